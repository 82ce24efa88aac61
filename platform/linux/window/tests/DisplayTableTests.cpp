/*
 * Checks the display table against a scripted list of monitors instead of the real window system.
 * A test fills the table through a fake source, then queries records, sizes and flags or asks for
 * displays to be activated. A null-device subclass records which activations reach the graphics
 * device and gives a chosen answer. The table and the registered device are both global, so the
 * fixture resets them around each test.
 */
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/DisplayTable.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A scripted set of monitors.
struct FakeDisplay
{
    int32_t x, y, width, height, refresh;
    const char* name;
    bool modeKnown;
};
std::vector<FakeDisplay> s_Fake;
// Kept apart from the list's size so that a test can report an error as -1. It must not exceed the
// list's size, since the callbacks index without a check.
int32_t s_FakeCount = 0;

const DisplaySource kFakeSource = {
    [] { return s_FakeCount; },
    [](int32_t i, int32_t& w, int32_t& h, int32_t& hz) {
        // Returns before writing, so the caller's width, height and rate keep whatever they held.
        if (!s_Fake[i].modeKnown)
            return false;
        w = s_Fake[i].width;
        h = s_Fake[i].height;
        hz = s_Fake[i].refresh;
        return true;
    },
    [](int32_t i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        x = s_Fake[i].x;
        y = s_Fake[i].y;
        w = s_Fake[i].width;
        h = s_Fake[i].height;
        return true;
    },
    [](int32_t i) { return s_Fake[i].name; },
};

// Counts the activations it is asked for and answers as told.
class DisplayDevice : public NullGfxDevice
{
public:
    bool ActivateDisplay(int displayIndex) override
    {
        // Noted before answering, so a refused request still shows up; an empty list proves that
        // the request never got this far.
        asked.push_back(displayIndex);
        return answer;
    }
    std::vector<int> asked;
    bool answer = false;
};

class DisplayTableTest : public PlatformInputTest
{
protected:
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        ResetDisplayTable();
        // Differs from the 1280x720 first monitor some tests use, so a size taken from the desktop
        // would be noticed.
        screen->SetDesktopForTests(1920, 1080, 60);
        s_Fake.clear();
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            // Both registrations are cleared before the delete, or they would point at a freed
            // device.
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            delete device;
        }
        ForcedGfxRenderer = kGfxRendererNone;
        ResetDisplayTable();
        PlatformInputTest::TearDown();
    }
    // A negative count means the list's own size. An assertion failing in here ends only this
    // helper, not the test that called it.
    void Fill(std::vector<FakeDisplay> displays, int32_t count = -1)
    {
        s_Fake = std::move(displays);
        s_FakeCount = count >= 0 ? count : int32_t(s_Fake.size());
        ASSERT_TRUE(InitDisplayTableFrom(kFakeSource));
    }
    // Call at most once per test: TearDown deletes only the device the field holds last. The
    // answer can still be changed later through the field.
    void UseDevice(bool answer)
    {
        device = new DisplayDevice;
        device->answer = answer;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
    }
    DisplayDevice* device = nullptr;
};

TEST_F(DisplayTableTest, OneMonitorFillsDisplayZero)
{
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}});
    ASSERT_EQ(1, GetDisplayCount());
    const DisplayRecord* record = GetDisplayRecord(0);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1920, record->systemWidth);
    EXPECT_EQ(1080, record->systemHeight);
    EXPECT_EQ(1920, record->renderingWidth);
    EXPECT_EQ(1080, record->renderingHeight);
    EXPECT_EQ(60, record->refreshRate);
    EXPECT_STREQ("DP-1", record->name);
    EXPECT_EQ(1, record->present);
    EXPECT_EQ(1, record->active);
    EXPECT_EQ(1, record->primary);
    EXPECT_EQ(nullptr, GetDisplayRecord(1));
    EXPECT_EQ(nullptr, GetDisplayRecord(-1));
    // Odd start values show that a query for a missing display writes nothing.
    int32_t w = -7, h = -7;
    GetDisplaySystemSize(1, w, h);
    EXPECT_EQ(-7, w);
    GetDisplaySystemSize(0, w, h);
    EXPECT_EQ(1920, w);
    EXPECT_EQ(1080, h);
}

TEST_F(DisplayTableTest, NamesOriginsAndUnknownModes)
{
    // Has to stay alive while the table is filled, because the fake list holds just its pointer.
    const std::string longName(40, 'n');
    // Nine entries against a table of eight: indices 0 to 7 are kept and the ninth is dropped,
    // hence present at 7 and not at 8.
    std::vector<FakeDisplay> displays(9, FakeDisplay{0, 0, 800, 600, 75, "side", true});
    displays[1] = {1920, 0, 1280, 1024, 0, longName.c_str(), false};
    displays[2].name = nullptr;
    Fill(displays);
    EXPECT_EQ(8, GetDisplayCount()); // only the first eight
    const DisplayRecord* second = GetDisplayRecord(1);
    EXPECT_EQ(std::string(31, 'n'), second->name);
    EXPECT_EQ(0, second->refreshRate);
    EXPECT_EQ(1920, second->originX);
    EXPECT_EQ(1920, second->renderOriginX);
    EXPECT_EQ(1, second->systemDisplayIndex);
    EXPECT_EQ(0, second->primary);
    EXPECT_EQ(0, second->active);
    EXPECT_STREQ("", GetDisplayRecord(2)->name);
    EXPECT_FALSE(IsDisplayActive(1));
    EXPECT_TRUE(IsDisplayPresent(7));
    EXPECT_FALSE(IsDisplayPresent(8));
}

TEST_F(DisplayTableTest, EmptyTablesAndTheNullRenderer)
{
    // Display 0 counts as active even with no record behind it, before any fill and after a failed
    // count alike.
    EXPECT_TRUE(IsDisplayActive(0));
    EXPECT_EQ(nullptr, GetDisplayRecord(0));
    // Set directly, since Fill would turn -1 into the list's size.
    s_FakeCount = -1; // the window system reports an error
    EXPECT_TRUE(InitDisplayTableFrom(kFakeSource));
    EXPECT_EQ(0, GetDisplayCount());
    EXPECT_TRUE(IsDisplayActive(0));

    ResetDisplayTable();
    ForcedGfxRenderer = kGfxRendererNull;
    s_Fake = {{0, 0, 1920, 1080, 60, "DP-1", true}};
    s_FakeCount = 1;
    // A monitor is on offer this time, so the false and the empty table come from the forced null
    // renderer.
    EXPECT_FALSE(InitDisplayTableFrom(kFakeSource));
    EXPECT_EQ(0, GetDisplayCount());
}

TEST_F(DisplayTableTest, DisplayZeroRendersAtTheWindowsSize)
{
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}, {1920, 0, 1280, 720, 60, "HDMI-1", true}});
    // The window shrinks to 800x600 while monitor 0 stays 1920x1080, so the two possible sources
    // of display 0's size can be told apart; display 1 keeps its monitor's 1280x720.
    screen->SetResolutionImmediate(800, 600, false, 0);
    int32_t w = 0, h = 0;
    GetDisplayRenderingSize(0, w, h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    GetDisplayRenderingSize(1, w, h);
    EXPECT_EQ(1280, w);
    EXPECT_EQ(720, h);
    EXPECT_EQ(0, GetMainWindowDisplay());
    float rx = 5, ry = 5;
    EXPECT_EQ(0, GetRelativeMouseAt(10, 10, rx, ry));
    EXPECT_EQ(0.0f, rx);
    EXPECT_EQ(0.0f, ry);
}

TEST_F(DisplayTableTest, ActivationMarksWhatTheDeviceMadeAndAnswersTrueForAPresentDisplay)
{
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}});
    UseDevice(true);
    EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0)); // no such display: nothing asked
    EXPECT_TRUE(device->asked.empty());
    EXPECT_FALSE(screen->AreDisplaysActivated());

    // Only the table is rebuilt; the device stays registered, and its list is still empty for the
    // check of {1, 2} below.
    ResetDisplayTable();
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}, {1920, 0, 1280, 720, 60, "HDMI-1", true}, {0, 1080, 800, 600, 60, "DP-2", true}});
    device->answer = false;
    EXPECT_TRUE(ActivateDisplay(1, 0, 0, 0)); // the device made no output: asked, still inactive
    EXPECT_FALSE(IsDisplayActive(1));
    EXPECT_TRUE(screen->AreDisplaysActivated());
    device->answer = true;
    EXPECT_TRUE(ActivateDisplay(2, 0, 0, 0));
    EXPECT_TRUE(IsDisplayActive(2));
    EXPECT_EQ((std::vector<int>{1, 2}), device->asked);
    EXPECT_TRUE(ActivateDisplay(0, 0, 0, 0)); // the main window's full-screen switch alone
    EXPECT_EQ(2u, device->asked.size());
}
// What the Vulkan device's display list reads of each display: the main window's
// display refuses an output of its own, the others take one once present.
TEST_F(DisplayTableTest, TheVulkanDeviceReadsEachDisplaysFlagsAndSize)
{
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}, {1920, 0, 1280, 720, 60, "HDMI-1", true}});
    UseDevice(true);
    // Display 1 starts inactive, so it has to be activated for the active flag expected of it
    // below.
    ASSERT_TRUE(ActivateDisplay(1, 0, 0, 0));
    const struct
    {
        int32_t display;
        bool available, active, refuses;
        int32_t width, height;
    } cases[] = {
        {0, true, true, true, 1920, 1080},
        {1, true, true, false, 1280, 720},
    };
    const VKDisplayWindowing& windowing = GetVKDisplayWindowing();
    ASSERT_NE(nullptr, windowing.describeDisplay);
    for (const auto& c : cases)
    {
        VKDisplayInfo info;
        ASSERT_TRUE(windowing.describeDisplay(c.display, info)) << c.display;
        EXPECT_EQ(c.available, info.available) << c.display;
        EXPECT_EQ(c.active, info.active) << c.display;
        EXPECT_EQ(c.refuses, info.refusesActivation) << c.display;
        EXPECT_EQ(c.width, info.width) << c.display;
        EXPECT_EQ(c.height, info.height) << c.display;
    }
    VKDisplayInfo outside;
    EXPECT_FALSE(windowing.describeDisplay(2, outside));
}

// The main window goes full screen once, at display 0's rendering size, before the
// first further display: a failed switch is remembered, not tried again.
TEST_F(DisplayTableTest, AFailedFullScreenSwitchIsRememberedNotRetried)
{
    Fill({{0, 0, 1280, 720, 60, "DP-1", true}, {1280, 0, 800, 600, 60, "HDMI-1", true}});
    UseDevice(true);
    screen->SetBatchMode(true); // the switch fails
    EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0));
    screen->SetBatchMode(false);
    // Batch mode is off again, so this false comes from the remembered failure. Display 0 answers
    // false too, and the device is not asked in any of the three calls.
    EXPECT_FALSE(ActivateDisplay(1, 0, 0, 0));
    EXPECT_FALSE(ActivateDisplay(0, 0, 0, 0));
    EXPECT_TRUE(device->asked.empty());
    EXPECT_FALSE(IsDisplayActive(1));
}

TEST_F(DisplayTableTest, TheFullScreenSwitchTakesTheFirstDisplaysSizeNotTheDesktops)
{
    Fill({{0, 0, 1280, 720, 60, "DP-1", true}, {1280, 0, 800, 600, 60, "HDMI-1", true}});
    UseDevice(true);
    EXPECT_TRUE(ActivateDisplay(1, 0, 0, 0));
    EXPECT_EQ(1280, screen->GetWidth());
    EXPECT_EQ(720, screen->GetHeight());
    EXPECT_TRUE(IsDisplayActive(1));
}

// No back end made a device (the Vulkan renderer forced on a machine without a Vulkan
// driver): a secondary display gets no output and stays inactive.
TEST_F(DisplayTableTest, WithoutADeviceASecondaryDisplayStaysInactive)
{
    ForcedGfxRenderer = kGfxRendererVulkan;
    Fill({{0, 0, 1920, 1080, 60, "DP-1", true}, {1920, 0, 1280, 720, 60, "HDMI-1", true}});
    // The factory answered null: no device is registered.
    ASSERT_EQ(nullptr, GetRealGfxDeviceUnchecked());
    // True does not mean that an output was made: the display is present in the table, and its
    // active flag tells whether it got one.
    EXPECT_TRUE(ActivateDisplay(1, 0, 0, 0));
    EXPECT_FALSE(IsDisplayActive(1));
    EXPECT_TRUE(IsDisplayActive(0));
}
} // namespace
