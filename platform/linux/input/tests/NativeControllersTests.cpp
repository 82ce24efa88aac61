/*
 * Checks how SDL joysticks and game controllers become devices and event records of the native
 * input system, and tests the USB name database and the controller mapping texts beside it.
 * ControllerRecorder supplies callbacks that decode what the system sends into two vectors. A
 * fixture test changes a virtual device, pumps so that the engine queues native records, then
 * calls Flush to have them delivered and reads the vectors. The database and mapping tests call
 * their functions directly and need no device.
 */
#include "platform/linux/input/EventPump.h"
#include "platform/linux/input/Joysticks.h"
#include "platform/linux/input/NativeControllers.h"
#include "platform/linux/input/NativeKeyboardMouse.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/utilities/FormatString.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One delivered event in decoded form. The control stays -1 for a record too short to carry one,
// such as a connect or disconnect.
struct ControllerRecord
{
    std::string type;
    int32_t device, control, raw;
    double value;
};
std::vector<ControllerRecord> s_ControllerRecords;
std::vector<std::pair<int32_t, std::string>> s_ControllerDevices;

// The table is static because its address is handed out and must outlive this call. Its callbacks
// are lambdas without captures, as plain function pointers require, so they write to the vectors
// above.
const NativeInputNotifications* ControllerRecorder()
{
    static const NativeInputNotifications notifications = {
        [](int32_t id, const EngineString& description) { s_ControllerDevices.emplace_back(id, description.c_str()); },
        [](int32_t count, const void* first) {
            // Records of varying size lie one after another: type at byte 0, size at 4, device at
            // 8, then control at 20, raw value at 24 and the double at 28. Fields are copied out
            // with memcpy because the cursor promises no alignment, least of all for a double at
            // offset 28.
            const uint8_t* cursor = static_cast<const uint8_t*>(first);
            for (int32_t i = 0; i < count; ++i)
            {
                uint32_t type, size;
                memcpy(&type, cursor, 4);
                memcpy(&size, cursor + 4, 4);
                // The type packs four characters with the first in the highest byte, so shifting
                // by 24, 16, 8 and 0 spells it in reading order, as in "GENR".
                ControllerRecord c{{char(type >> 24), char(type >> 16), char(type >> 8), char(type)}, 0, -1, 0, 0.0};
                memcpy(&c.device, cursor + 8, 4);
                // The double ends at 28 + 8 = 36, so a shorter record is not read beyond its
                // header.
                if (size >= 36)
                {
                    memcpy(&c.control, cursor + 20, 4);
                    memcpy(&c.raw, cursor + 24, 4);
                    memcpy(&c.value, cursor + 28, 8);
                }
                s_ControllerRecords.push_back(c);
                // The size counts the header too, so adding it lands on the next record.
                cursor += size;
            }
        },
        nullptr};
    return &notifications;
}

// A path that does not exist keeps the expected device descriptions independent of any USB
// database installed on the machine.
const char* const kNoUsbDatabase[] = {"/nonexistent/usb.ids"};

// SDL's virtual devices through the pump with the native back ends on: the mouse and
// the keyboard are devices 1 and 2, the first joystick 3.
class NativeControllersTest : public PlatformInputTest
{
protected:
    // The order matters. Restarting the native system starts device ids again at 1, and the
    // remembered ids must go with it. The provider and the discovery flag are in place before
    // InitializeInputSystemWith reports the mouse and the keyboard, and the last Flush delivers
    // those two reports so that they do not mix with a test's own.
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        ForgetNativeKeyboardMouseDevices();
        ForgetNativeJoysticks();
        SetUsbIdDatabasePaths(kNoUsbDatabase, 1);
        ClearUsbIdDatabase();
        SetNativeInputNotificationProvider(ControllerRecorder);
        NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
        InitializeInputSystemWith(true, true, true);
        Flush();
    }
    // The removals are pumped while the native records still exist, and only then are the records
    // forgotten and the handles closed. The recorder is taken out before the system restarts,
    // which gives the next test fresh device ids.
    void TearDown() override
    {
        for (SDL_JoystickID instance : attached)
            for (int index = 0; index < SDL_NumJoysticks(); ++index)
                if (SDL_JoystickGetDeviceInstanceID(index) == instance)
                {
                    SDL_JoystickDetachVirtual(index);
                    break;
                }
        PumpPlatformEvents();
        ForgetNativeJoysticks();
        CloseAllJoysticks();
        SetNativeInputNotificationProvider(nullptr);
        SetUsbIdDatabasePaths(nullptr, 0);
        ClearUsbIdDatabase();
        ForgetNativeKeyboardMouseDevices();
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        PlatformInputTest::TearDown();
    }
    // Clears first and sends afterwards, so the vectors hold this one delivery until the next
    // Flush.
    void Flush()
    {
        s_ControllerRecords.clear();
        s_ControllerDevices.clear();
        NativeInputSystem::SendEvents();
    }
    // The pump makes the engine queue the device report, but the recorder sees it only at the next
    // Flush.
    SDL_JoystickID Attach(SDL_JoystickType type, int axes, int buttons, int hats)
    {
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        attached.push_back(instance);
        PumpPlatformEvents();
        return instance;
    }
    int IndexOf(SDL_JoystickID instance) const
    {
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            if (SDL_JoystickGetDeviceInstanceID(index) == instance)
                return index;
        return -1;
    }
    static SDL_Joystick* Handle(SDL_JoystickID instance) { return SDL_JoystickFromInstanceID(instance); }
    std::vector<SDL_JoystickID> attached;
};

// Bytes 12 and 13 of the GUID hold the version, low byte first. It is printed as a signed 16-bit
// number, matching the text the engine puts in the description.
std::string Version(SDL_JoystickID instance)
{
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(instance));
    return FormatString("%hd", short(guid.data[12] | guid.data[13] << 8)).c_str();
}
} // namespace

// At start-up the joysticks already connected are reported first, then the mouse and
// the keyboard: a joystick plugged in before the start is device 1.
TEST_F(NativeControllersTest, JoysticksConnectedAtTheStartAreReportedBeforeTheMouseAndTheKeyboard)
{
    // SetUp has already given ids 1 and 2 to the mouse and the keyboard, so the system is
    // restarted to see the numbering from the beginning.
    ForgetNativeKeyboardMouseDevices();
    ForgetNativeJoysticks();
    NativeInputSystem::Cleanup();
    NativeInputSystem::Initialize();
    NativeInputSystem::SetHasDeviceDiscoveredCallback(true);
    Flush();
    // Attached directly and not through Attach, whose pump would take the device's event before
    // the start-up could find the joystick.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 1, 1, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
    {
        InputLogCapture log;
        InitializeInputSystemWith(true, true, true);
    }
    EXPECT_EQ(2, GetNativeMouseDeviceId());
    EXPECT_EQ(3, GetNativeKeyboardDeviceId());
    Flush();
    ASSERT_EQ(3u, s_ControllerDevices.size());
    const char* const types[] = {"\"type\":\"Joystick\"", "\"type\":\"Mouse\"", "\"type\":\"Keyboard\""};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(i + 1, s_ControllerDevices[size_t(i)].first);
        EXPECT_NE(std::string::npos, s_ControllerDevices[size_t(i)].second.find(types[i])) << s_ControllerDevices[size_t(i)].second;
    }
    // The start-up took its event: pumping reports nothing more.
    PumpPlatformEvents();
    s_ControllerDevices.clear();
    s_ControllerRecords.clear();
    NativeInputSystem::SendEvents();
    EXPECT_TRUE(s_ControllerDevices.empty());
    // Motion or resting values may still arrive here, so only a second connect record counts as a
    // failure.
    for (const ControllerRecord& record : s_ControllerRecords)
        EXPECT_NE("DCON", record.type) << "device " << record.device << " connected again";
}

TEST_F(NativeControllersTest, AJoystickIsDescribedWarnedAboutAndSendsRawControls)
{
    InputLogCapture log;
    const SDL_JoystickID stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    EXPECT_TRUE(log.Contains("Joystick 3 (Virtual Joystick) is unrecognized and will use raw control indices as reported by the driver"))
        << log.Text();
    Flush();
    ASSERT_EQ(1u, s_ControllerDevices.size());
    EXPECT_EQ(3, s_ControllerDevices[0].first);
    // The GUID version and the instance id come from SDL at run time, so the expected text is
    // built from the device itself.
    EXPECT_EQ(FormatString("{\"interface\":\"SDL\",\"type\":\"Joystick\",\"product\":\"Virtual Joystick\",\"manufacturer\":\"\","
                           "\"serial\":\"\",\"version\":\"%s\",\"sdlJoystickID\":%d}",
                  Version(stick).c_str(), int(stick))
                  .c_str(),
        s_ControllerDevices[0].second);

    // Axes 0 and 1, buttons 2 to 5, the hat's x and y 6 and 7.
    SDL_JoystickSetVirtualAxis(Handle(stick), 0, 16384);
    SDL_JoystickSetVirtualButton(Handle(stick), 1, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(Handle(stick), 0, SDL_HAT_RIGHT);
    PumpPlatformEvents();
    Flush();
    struct Expected
    {
        int32_t control, raw;
        double value;
    };
    // Button 1 is control 2 + 1 = 3, after the two axes. The hat follows the four buttons at 2 + 4
    // = 6 and reports both directions at once, so three changes make four records, the last being
    // y at 0.
    const Expected expected[] = {{0, 16384, 0.5}, {3, 1, 1.0}, {6, 1, 1.0}, {7, 0, 0.0}};
    // SDL sends an axis's resting value once before its first motion.
    if (!s_ControllerRecords.empty() && s_ControllerRecords[0].control == 0 && s_ControllerRecords[0].raw == 0)
        s_ControllerRecords.erase(s_ControllerRecords.begin());
    ASSERT_EQ(4u, s_ControllerRecords.size());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ("GENR", s_ControllerRecords[i].type);
        EXPECT_EQ(3, s_ControllerRecords[i].device);
        EXPECT_EQ(expected[i].control, s_ControllerRecords[i].control) << i;
        EXPECT_EQ(expected[i].raw, s_ControllerRecords[i].raw) << i;
        EXPECT_EQ(expected[i].value, s_ControllerRecords[i].value) << i;
    }
    EXPECT_FALSE(input->GetKey(KeyNameToKeyCode("joystick 1 button 1"))) << "the old input manager is off";
}

TEST_F(NativeControllersTest, AGamepadIsHandledOnceWithItsStandardLayout)
{
    const SDL_JoystickID pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    Flush();
    // SDL announces a game controller both as a joystick and as a controller; the engine must
    // report one device for the two events.
    ASSERT_EQ(1u, s_ControllerDevices.size()) << "once, as a game controller";
    EXPECT_NE(std::string::npos, s_ControllerDevices[0].second.find("\"type\":\"Gamepad\"")) << s_ControllerDevices[0].second;
    const int32_t id = s_ControllerDevices[0].first;
    // Takes whatever the attach left behind, so the next delivery holds only the two changes made
    // below.
    PumpPlatformEvents();
    Flush();
    SDL_JoystickSetVirtualButton(Handle(pad), 0, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(Handle(pad), 1, -32768);
    PumpPlatformEvents();
    Flush();
    ASSERT_EQ(2u, s_ControllerRecords.size());
    // SDL sends the axis first: button 0 is control 6, axis 1 control 1.
    std::sort(s_ControllerRecords.begin(), s_ControllerRecords.end(), [](const ControllerRecord& a, const ControllerRecord& b) { return a.control > b.control; });
    EXPECT_EQ(id, s_ControllerRecords[0].device);
    EXPECT_EQ(id, s_ControllerRecords[1].device);
    // The controller's six axes take controls 0 to 5, so button 0 becomes 6.
    EXPECT_EQ(6, s_ControllerRecords[0].control);
    EXPECT_EQ(1, s_ControllerRecords[0].raw);
    EXPECT_EQ(1.0, s_ControllerRecords[0].value);
    EXPECT_EQ(1, s_ControllerRecords[1].control);
    EXPECT_EQ(-32768, s_ControllerRecords[1].raw);
    EXPECT_EQ(-1.0, s_ControllerRecords[1].value);

    // The configuration query parses SDL's mapping and still has no text to give.
    EngineString text;
    EXPECT_FALSE(NativeInputSystem::GetControlConfiguration(id, 0, text));
    EXPECT_EQ(0, NativeInputSystem::SendOutput(id, 1, nullptr, 0));
}

// A device removed and added again under its instance id is the same device: a
// disconnect, then a connect for the old id and nothing newly reported.
TEST_F(NativeControllersTest, RemovalsDisconnectAndAReturnReconnectsTheSameDevice)
{
    const SDL_JoystickID stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    Flush();
    const int32_t id = s_ControllerDevices.at(0).first;
    // The removal is only announced: the virtual device stays attached in SDL, so the following
    // add finds it under the same instance id.
    SDL_Event removed = {};
    removed.type = SDL_JOYDEVICEREMOVED;
    removed.jdevice.which = stick;
    Push(removed);
    SDL_Event added = {};
    added.type = SDL_JOYDEVICEADDED;
    // SDL puts a device index in the added event but an instance id in the removed one, hence the
    // look-up.
    added.jdevice.which = IndexOf(stick);
    Push(added);
    // An instance no record holds.
    removed.jdevice.which = stick + 1000;
    Push(removed);
    PumpPlatformEvents();
    Flush();
    EXPECT_TRUE(s_ControllerDevices.empty());
    // Exactly two records: the removal with the unknown id must leave no trace.
    ASSERT_EQ(2u, s_ControllerRecords.size());
    EXPECT_EQ("DDIS", s_ControllerRecords[0].type);
    EXPECT_EQ(id, s_ControllerRecords[0].device);
    EXPECT_EQ("DCON", s_ControllerRecords[1].type);
    EXPECT_EQ(id, s_ControllerRecords[1].device);
}

TEST(UsbIdDatabaseTest, NamesComeFromLowercaseIdsOfTheDatabase)
{
    ClearUsbIdDatabase();
    // A line with one tab names a product and a line with none a vendor. The text also holds lines
    // to be passed over: a comment, an interface line with two tabs, an id with an upper-case
    // letter, a line without the two spaces and an empty one. The id 045e comes twice, and the
    // later name wins.
    const char text[] = "# comment\n"
                        "045e  Microsoft Corp.\n"
                        "\t028e  Xbox360 Controller\n"
                        "\t\t0001  an interface line\n"
                        "054C  Upper Case Vendor\n"
                        "no-two-spaces here\n"
                        "\n"
                        "045e  Microsoft Corporation\n";
    LoadUsbIdDatabaseText(text, sizeof(text) - 1);
    struct Case
    {
        uint16_t vendor, product, version;
        const char* manufacturer;
        const char* productName;
        const char* versionText;
    };
    // Version 0x0114 is 256 + 20 = 276, and 0x8001 as a signed number is 32769 - 65536 = -32767.
    // The last case finds a product name under a vendor that is not in the text, because products
    // are looked up by their own id alone.
    const Case cases[] = {{0x045e, 0x028e, 0x0114, "Microsoft Corporation", "Xbox360 Controller", "276"},
        {0x054c, 0x0001, 0x8001, "", "", "-32767"}, {0x1234, 0x028e, 0, "", "Xbox360 Controller", "0"}};
    for (const Case& c : cases)
    {
        uint8_t guid[16] = {};
        // Within the 16 bytes, the vendor sits at 4, the product at 8 and the version at 12, two
        // bytes each.
        memcpy(guid + 4, &c.vendor, 2);
        memcpy(guid + 8, &c.product, 2);
        memcpy(guid + 12, &c.version, 2);
        EngineString manufacturer, product, version;
        LookUpUsbIdNames(guid, manufacturer, product, version);
        EXPECT_STREQ(c.manufacturer, manufacturer.c_str()) << c.vendor;
        EXPECT_STREQ(c.productName, product.c_str()) << c.vendor;
        EXPECT_STREQ(c.versionText, version.c_str()) << c.vendor;
    }
    // The database is shared by the process, so the names loaded here must not stay for other
    // tests.
    ClearUsbIdDatabase();
}

TEST(UsbIdDatabaseTest, TheFirstDatabaseFileThatExistsIsRead)
{
    const std::string path = testing::TempDir() + "/quarn-usb.ids";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fputs("28de  Valve Software\n", file);
    std::fclose(file);
    // The first path cannot be opened, so the search has to go on to the second.
    const char* const paths[] = {"/nonexistent/usb.ids", path.c_str()};
    SetUsbIdDatabasePaths(paths, 2);
    // A loaded database is kept between look-ups; clearing it makes the next one read from the new
    // paths.
    ClearUsbIdDatabase();
    uint8_t guid[16] = {};
    // The vendor id is stored low byte first: de, 28 stands for 28de.
    guid[4] = 0xde;
    guid[5] = 0x28;
    EngineString manufacturer, product, version;
    LookUpUsbIdNames(guid, manufacturer, product, version);
    EXPECT_STREQ("Valve Software", manufacturer.c_str());
    // Without a file the names stay empty, and the next look-up tries again.
    SetUsbIdDatabasePaths(kNoUsbDatabase, 1);
    ClearUsbIdDatabase();
    // The strings still hold the earlier result, so this also shows that a look-up without a match
    // empties them.
    LookUpUsbIdNames(guid, manufacturer, product, version);
    EXPECT_STREQ("", manufacturer.c_str());
    // The database is deliberately not cleared before this look-up: a failed attempt must not
    // count as loaded.
    SetUsbIdDatabasePaths(paths, 2);
    LookUpUsbIdNames(guid, manufacturer, product, version);
    EXPECT_STREQ("Valve Software", manufacturer.c_str());
    // The path list goes back to its default before the temporary file is deleted.
    SetUsbIdDatabasePaths(nullptr, 0);
    ClearUsbIdDatabase();
    std::remove(path.c_str());
}

TEST(ControllerMappingTest, MappingTextsParseFormatAndComeFromJson)
{
    InputLogCapture log;
    EXPECT_EQ(nullptr, ParseControllerMapping("030000,Pad"));
    EXPECT_TRUE(log.Contains("Error parsing SDL gamepad configuration string '030000,Pad'")) << log.Text();

    // The sample covers an empty item, a key without a value, a value with a colon of its own, a
    // key outside the field table and a repeated key. The value is what follows the first colon,
    // so x becomes "b2:extra", and the later a replaces b0 with b1.
    ControllerMapping* mapping = ParseControllerMapping("030000,Pad,a:b0,,guide:,x:b2:extra,platform:Linux,a:b1");
    ASSERT_NE(nullptr, mapping);
    EXPECT_STREQ("030000", mapping->fields[0].c_str());
    EXPECT_STREQ("Pad", mapping->fields[1].c_str());
    // Starts at 2 because fields 0 and 1 are the GUID and the name, which stand in the text
    // without a key.
    for (int f = 2; f < ControllerMapping::kFieldCount; ++f)
    {
        const std::string name = ControllerMapping::kFieldNames[f];
        const char* expected = name == "a" ? "b1" : name == "x" ? "b2:extra" : "";
        EXPECT_STREQ(expected, mapping->fields[f].c_str()) << name;
    }
    const std::string formatted = FormatControllerMapping(*mapping).c_str();
    // Formatting writes the fields in table order, empty ones included, each followed by a comma.
    // The platform item is lost on the way, so parsing and formatting do not give back the same
    // text.
    EXPECT_EQ("030000,Pad,leftx:,lefty:,lefttrigger:,rightx:,righty:,righttrigger:,dpdown:,dpup:,dpleft:,dpright:,a:b1,b:,x:b2:extra,y:,"
              "leftshoulder:,rightshoulder:,back:,guide:,start:,leftstick:,rightstick:,",
        formatted);
    // The parser hands over ownership, so the mapping is freed here; the formatted text is a
    // separate copy.
    FreeControllerMapping(mapping);

    EngineString fromJson;
    // Plain JSON values become text, true as "true" and 3 as "3", while an array or null leaves
    // the field empty without failing the conversion.
    ASSERT_TRUE(ControllerMappingFromJson("{\"guid\":\"0300\",\"name\":\"Pad\",\"a\":\"b0\",\"b\":true,\"x\":3,\"y\":[1],\"back\":null}", fromJson));
    EXPECT_NE(std::string::npos, std::string(fromJson.c_str()).find("0300,Pad,"));
    EXPECT_NE(std::string::npos, std::string(fromJson.c_str()).find(",a:b0,b:true,x:3,y:,"));
    EXPECT_NE(std::string::npos, std::string(fromJson.c_str()).find(",back:,"));
    // A valid JSON array is refused just like broken text: the root must be an object.
    EXPECT_FALSE(ControllerMappingFromJson("[1, 2]", fromJson));
    EXPECT_FALSE(ControllerMappingFromJson("not json", fromJson));
}
