#include "platform/linux/input/EventPump.h"
#include "platform/linux/input/NativeKeyboardMouse.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "Runtime/input/NativeInputSystem.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One native record as the flush hands it over.
struct Record
{
    std::string type;
    int32_t device = 0;
    std::vector<uint8_t> bytes;
    int32_t Int(size_t offset) const
    {
        int32_t value;
        memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    float Float(size_t offset) const
    {
        float value;
        memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    double Double(size_t offset) const
    {
        double value;
        memcpy(&value, bytes.data() + offset, 8);
        return value;
    }
};
std::vector<Record> s_Records;
std::vector<std::string> s_Devices;

const NativeInputNotifications* Recorder()
{
    static const NativeInputNotifications notifications = {
        [](int32_t id, const EngineString& description) { s_Devices.push_back(std::to_string(id) + " " + description.c_str()); },
        [](int32_t count, const void* first) {
            const uint8_t* cursor = static_cast<const uint8_t*>(first);
            for (int32_t i = 0; i < count; ++i)
            {
                Record record;
                uint32_t type, size;
                memcpy(&type, cursor, 4);
                memcpy(&size, cursor + 4, 4);
                record.type = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
                memcpy(&record.device, cursor + 8, 4);
                record.bytes.assign(cursor, cursor + size);
                s_Records.push_back(record);
                cursor += size;
            }
        },
        nullptr};
    return &notifications;
}

class NativeKeyboardMouseTest : public PlatformInputTest
{
protected:
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        ForgetNativeKeyboardMouseDevices();
        SetNativeInputNotificationProvider(Recorder);
        s_Records.clear();
        s_Devices.clear();
    }
    void TearDown() override
    {
        SetNativeInputNotificationProvider(nullptr);
        ForgetNativeKeyboardMouseDevices();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        PlatformInputTest::TearDown();
    }
    // Pumps the queued SDL events and flushes the native records.
    std::vector<Record> Pump()
    {
        s_Records.clear();
        PumpPlatformEvents();
        NativeInputSystem::FlushEvents();
        return s_Records;
    }
};
} // namespace

TEST_F(NativeKeyboardMouseTest, TheDevicesAreDescribedInCompactJsonMouseFirst)
{
    EXPECT_EQ("{\"interface\":\"SDL\",\"type\":\"Keyboard\",\"product\":\"\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"\"}",
        std::string(GetKeyboardDescription().c_str()));
    EXPECT_EQ("{\"interface\":\"SDL\",\"type\":\"Mouse\",\"product\":\"\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"\","
              "\"numButtons\":255,\"hasVerticalScrollWheel\":true,\"hasHorizontalScrollWheel\":true}",
        std::string(GetMouseDescription().c_str()));
    InitializeInputSystemWith(true, true, false);
    EXPECT_EQ(1, GetNativeMouseDeviceId());
    EXPECT_EQ(2, GetNativeKeyboardDeviceId());
    NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    NativeInputSystem::FlushDeviceDiscoveries();
    ASSERT_EQ(2u, s_Devices.size());
    EXPECT_EQ(std::string("1 ") + GetMouseDescription().c_str(), s_Devices[0]);
    EXPECT_EQ(std::string("2 ") + GetKeyboardDescription().c_str(), s_Devices[1]);
}

TEST_F(NativeKeyboardMouseTest, ScanCodesMapToNativeKeyIndices)
{
    ReportKeyboardDevice();
    struct Case
    {
        int32_t scanCode;
        int32_t index;
    };
    const Case cases[] = {{4, 97}, {29, 122}, {30, 49}, {38, 57}, {39, 48}, {40, 13}, {44, 32}, {53, 96}, {57, 301}, {58, 282},
        {69, 293}, {71, 302}, {72, 318}, {76, 127}, {82, 273}, {88, 271}, {89, 257}, {97, 265}, {98, 256}, {99, 266}, {103, 272},
        {122, 0}, {154, 307}, {156, 12}, {226, 308}, {229, 303}, {230, 0}, {231, 309}, {257, 313}, {100, 0}, {511, 0}, {512, 0},
        {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.index, GetNativeKeyIndex(c.scanCode)) << c.scanCode;
}

TEST_F(NativeKeyboardMouseTest, KeysAndTheirTextReachTheKeyboard)
{
    InitializeInputSystemWith(true, true, false);
    PushScanKey(true, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD);
    PushScanKey(false, SDL_SCANCODE_RALT, SDLK_RALT);
    std::vector<Record> records = Pump();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("KEYD", records[0].type);
    EXPECT_EQ(2, records[0].device);
    EXPECT_EQ(266, records[0].Int(20));
    EXPECT_EQ("KEYU", records[1].type);
    EXPECT_EQ(0, records[1].Int(20));

    // Only the first character of a text event is sent, decoded alone.
    struct Case
    {
        const char* text;
        int32_t codePoint;
    };
    const Case cases[] = {{"\xC3\xA9", 233}, {"ab", 97}, {"ab\xE2\x82\xAC", 97}, {"\xE2\x82\xAC", 8364}, {"\xF0\x9F\x98\x80x", 0x1F600},
        {"\xFF", 0}, {"\xE2\x82", 0},
        // Forms the engine's decoder refuses: a lone surrogate, an overlong form, past U+10FFFF.
        {"\xED\xA0\x80", 0}, {"\xC1\xBF", 0}, {"\xF4\x90\x80\x80", 0}};
    for (const Case& c : cases)
    {
        PushScanKey(true, SDL_SCANCODE_A, SDLK_a);
        PushText(c.text);
        records = Pump();
        ASSERT_EQ(2u, records.size()) << c.text;
        EXPECT_EQ("TEXT", records[1].type);
        EXPECT_EQ(2, records[1].device);
        EXPECT_EQ(c.codePoint, records[1].Int(20)) << c.text;
    }
    // Text without a key before it.
    PushText("z");
    records = Pump();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(122, records[0].Int(20));
}

TEST_F(NativeKeyboardMouseTest, MouseButtonsWheelAndMotionReachTheMouse)
{
    InitializeInputSystemWith(true, true, false);
    struct ButtonCase
    {
        uint8_t button;
        bool down;
        uint8_t clicks;
        const char* type;
        int32_t index;
    };
    const ButtonCase buttons[] = {{SDL_BUTTON_MIDDLE, true, 1, "GENR", 2}, {SDL_BUTTON_LEFT, false, 1, "GENR", 0},
        {SDL_BUTTON_RIGHT, true, 1, "GENR", 1}, {4, true, 1, "GENR", 6}, {SDL_BUTTON_LEFT, true, 2, "CLIK", 0},
        {SDL_BUTTON_LEFT, false, 2, "CLIK", 0}};
    for (const ButtonCase& c : buttons)
    {
        PushButton(c.down, c.button, c.clicks);
        const std::vector<Record> records = Pump();
        ASSERT_EQ(1u, records.size()) << int(c.button);
        EXPECT_EQ(c.type, records[0].type);
        EXPECT_EQ(1, records[0].device);
        if (records[0].type == "GENR")
        {
            EXPECT_EQ(c.index, records[0].Int(20));
            EXPECT_EQ(c.down ? 1 : 0, records[0].Int(24));
            EXPECT_EQ(c.down ? 1.0 : 0.0, records[0].Double(28));
        }
        else
        {
            EXPECT_EQ(c.down ? 1 : 0, records[0].bytes[20]);
            EXPECT_EQ(c.index, records[0].Int(24));
            EXPECT_EQ(2, records[0].Int(28));
        }
    }

    PushWheel(0, -1);
    std::vector<Record> records = Pump();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(4, records[0].Int(20));
    EXPECT_EQ(-1, records[0].Int(24));
    EXPECT_EQ(-1.0, records[0].Double(28));
    PushWheel(2, 3);
    records = Pump();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(3, records[0].Int(20));
    EXPECT_EQ(2.0, records[0].Double(28));
    EXPECT_EQ(4, records[1].Int(20));

    // Window (100, 50) on the 640 x 480 screen: y flipped, the delta as SDL gives it.
    PushMotion(100, 50, 3, -4);
    records = Pump();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("PTRM", records[0].type);
    EXPECT_EQ(1, records[0].device);
    EXPECT_EQ(100.0f, records[0].Float(24));
    EXPECT_EQ(430.0f, records[0].Float(28));
    EXPECT_EQ(3.0f, records[0].Float(36));
    EXPECT_EQ(-4.0f, records[0].Float(40));
    EXPECT_EQ(0, records[0].Int(76));
}

// Without the native back ends nothing is queued; with the old input manager switched
// off the native system alone is fed.
TEST_F(NativeKeyboardMouseTest, TheSwitchesDecideWhoIsFed)
{
    struct Case
    {
        bool native;
        bool disableOld;
        size_t records;
        bool oldFed;
    };
    // The old manager's key state is left as it was: the case that must not feed it runs first.
    const Case cases[] = {{true, true, 2, false}, {false, false, 0, true}, {true, false, 2, true}};
    for (const Case& c : cases)
    {
        GetLinuxInputState() = LinuxInputState();
        ForgetNativeKeyboardMouseDevices();
        input->Reset();
        InitializeInputSystemWith(true, c.native, c.disableOld);
        PushScanKey(true, SDL_SCANCODE_D, SDLK_d);
        PushButton(true, SDL_BUTTON_LEFT);
        const std::vector<Record> records = Pump();
        EXPECT_EQ(c.records, records.size()) << c.native << c.disableOld;
        EXPECT_EQ(c.oldFed, input->GetKey(kMouseButton0)) << c.native << c.disableOld;
        EXPECT_EQ(0, NativeInputSystem::GetPendingEventCount());
    }
}
