/*
 * Runs VKDisplayList against a scripted table of displays and a recording host, then compares
 * exact sequences of events. The window callbacks and TestHost write to the same list, so the
 * order between window and device work is checked too. Numbers identify the objects: the device's
 * own swap chain is 1, display n gets 10 + n, and windows count up from 256. Reading the events
 * empties the list, so a comparison covers just what happened since the last reading. Activating a
 * display does not change the table; a test marks the display active itself.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// The display table the window layer would give: per display whether it is there,
// active or refusing; windows are numbered handles.
struct TestDisplays
{
    std::vector<VKDisplayInfo> displays;
    std::vector<std::string> events;
    // Logged in decimal, so the first window appears as 256 and the second as 257.
    uintptr_t nextWindow = 0x100;
    bool windowsFail = false;
};
// The windowing callbacks are plain functions without a context argument, so they reach the
// running test's table through this pointer. They dereference it unchecked, so it must be set
// while they are installed.
TestDisplays* s_TestDisplays = nullptr;

int32_t TestDisplayCount()
{
    return int32_t(s_TestDisplays->displays.size());
}

bool DescribeTestDisplay(int32_t index, VKDisplayInfo& info)
{
    // An index outside the table describes nothing and leaves info as it was.
    if (index < 0 || index >= TestDisplayCount())
        return false;
    info = s_TestDisplays->displays[size_t(index)];
    return true;
}

void* CreateTestWindow(int32_t index, int32_t width, int32_t height)
{
    // The request is logged even when it fails, but a failed one uses up no window number.
    s_TestDisplays->events.push_back("window " + std::to_string(index) + " " + std::to_string(width) + "x" + std::to_string(height));
    return s_TestDisplays->windowsFail ? nullptr : reinterpret_cast<void*>(s_TestDisplays->nextWindow++);
}

void DestroyTestWindow(void* window)
{
    s_TestDisplays->events.push_back("close " + std::to_string(reinterpret_cast<uintptr_t>(window)));
}

VKSwapChain* TestSwapChain(uintptr_t number)
{
    // The number is only compared and printed, so no real swap chain has to exist behind it.
    return reinterpret_cast<VKSwapChain*>(number);
}

// The device side: records what the outputs ask of it.
class TestHost final : public VKDisplayHost
{
public:
    VKSwapChain* GetCurrentSwapChain() override { return current; }
    void SetCurrentSwapChain(VKSwapChain* swapChain) override
    {
        current = swapChain;
        Log("swap chain " + std::to_string(reinterpret_cast<uintptr_t>(swapChain)));
    }
    RenderSurfaceBase* GetDisplayBackBufferColor() override { return color; }
    RenderSurfaceBase* GetDisplayBackBufferDepth() override { return depth; }
    void SetBackBufferSurfaces(RenderSurfaceBase* newColor, RenderSurfaceBase* newDepth) override
    {
        // Not logged, so surface changes are missing from the expected events and the tests
        // compare color instead.
        color = newColor;
        depth = newDepth;
    }
    void SetDisplayViewport(int32_t width, int32_t height) override
    {
        Log("viewport " + std::to_string(width) + "x" + std::to_string(height));
    }
    void SetBackBufferImage(int32_t imageIndex) override { Log("image " + std::to_string(imageIndex)); }
    int32_t AcquireNextImage(VKSwapChain& swapChain) override
    {
        Log("acquire " + std::to_string(reinterpret_cast<uintptr_t>(&swapChain)));
        // One counter serves all swap chains, giving 0, 1, 2, 0 and so on, so the image a display
        // gets depends on the order of all acquires.
        return nextImage++ % 3;
    }
    void PresentBackBuffer(int32_t imageIndex, bool presentNow) override
    {
        Log("present " + std::to_string(reinterpret_cast<uintptr_t>(current)) + " image " + std::to_string(imageIndex) +
            (presentNow ? " now" : " queued"));
    }
    void* GetMainWindow() override { return reinterpret_cast<void*>(uintptr_t(1)); }
    bool CreateDisplaySwapChain(VKDisplayOutput& output) override
    {
        // Fails before it touches the output or the log, which leaves the caller with just the
        // window to undo.
        if (swapChainsFail)
            return false;
        output.swapChain = TestSwapChain(uintptr_t(10 + output.displayIndex));
        output.colorSurface = &ownedColor[output.displayIndex];
        output.depthSurface = &ownedDepth[output.displayIndex];
        Log("create swap chain " + std::to_string(output.displayIndex));
        return true;
    }
    void DestroyDisplaySwapChain(VKDisplayOutput& output) override { Log("destroy swap chain " + std::to_string(output.displayIndex)); }

    void Log(const std::string& event) { s_TestDisplays->events.push_back(event); }

    RenderSurfaceBase mainColor = {};
    RenderSurfaceBase mainDepth = {};
    RenderSurfaceBase ownedColor[kMaxVKDisplayOutputs] = {};
    RenderSurfaceBase ownedDepth[kMaxVKDisplayOutputs] = {};
    VKSwapChain* current = TestSwapChain(1);
    RenderSurfaceBase* color = &mainColor;
    RenderSurfaceBase* depth = &mainDepth;
    int32_t nextImage = 0;
    bool swapChainsFail = false;
};

class VKDisplayListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_TestDisplays = &m_Displays;
        VKDisplayWindowing windowing;
        windowing.displayCount = TestDisplayCount;
        windowing.describeDisplay = DescribeTestDisplay;
        windowing.createWindow = CreateTestWindow;
        windowing.destroyWindow = DestroyTestWindow;
        SetVKDisplayWindowing(windowing);
    }

    void TearDown() override
    {
        // The callbacks are taken out before the table they read goes away.
        SetVKDisplayWindowing(VKDisplayWindowing{});
        s_TestDisplays = nullptr;
    }

    void Displays(size_t count)
    {
        // The displays start available, inactive and willing to activate; display 0 is then made
        // the active one with a size of its own. The count must be at least 1, because entry 0 is
        // written without a check.
        m_Displays.displays.assign(count, VKDisplayInfo{true, false, false, 320, 240});
        m_Displays.displays[0].active = true;
        m_Displays.displays[0].width = 640;
        m_Displays.displays[0].height = 480;
    }

    std::vector<std::string> Events()
    {
        // The swap hands out the events and leaves the list empty, so a bare call to Events
        // discards what a test does not want to compare.
        std::vector<std::string> events;
        events.swap(m_Displays.events);
        return events;
    }

    TestDisplays m_Displays;
    TestHost m_Host;
};

// Only display 1 leads to real work. Display 0 counts as activated without a new window, display 2
// refuses, display 3 is unavailable and index 4 lies outside the table.
TEST_F(VKDisplayListTest, ActivationOfDisplays)
{
    Displays(4);
    m_Displays.displays[2].refusesActivation = true;
    m_Displays.displays[3].available = false;
    VKDisplayList list(m_Host);
    list.Resize();
    ASSERT_EQ(4, list.GetCount());
    LogCapture capture;
    const struct
    {
        int32_t index;
        bool activated;
        const char* logged;
    } cases[] = {
        {0, true, nullptr},
        {2, false, nullptr},
        {3, false, nullptr},
        {4, false, nullptr},
        {1, true, "Activating display 1\n"},
    };
    for (const auto& test : cases)
    {
        capture.Clear();
        EXPECT_EQ(test.activated, list.ActivateDisplay(test.index)) << test.index;
        if (test.logged == nullptr)
            EXPECT_TRUE(capture.Printed().empty()) << test.index;
        else
            EXPECT_EQ(std::vector<std::string>{test.logged}, capture.Printed());
    }
    // The new output's window, swap chain and first image; the device's own swap
    // chain stays current.
    EXPECT_EQ((std::vector<std::string>{"window 1 320x240", "create swap chain 1", "acquire 11"}), Events());
    EXPECT_EQ(TestSwapChain(1), m_Host.current);
    EXPECT_EQ(0, list.GetCurrent());

    // Once active, the display is not activated again.
    m_Displays.displays[1].active = true;
    capture.Clear();
    EXPECT_FALSE(list.ActivateDisplay(1));
    EXPECT_TRUE(capture.Printed().empty());

    // A window or swap chain that cannot be made keeps nothing.
    m_Displays.displays.push_back(VKDisplayInfo{true, false, false, 100, 100});
    // Adds the fifth display and keeps the output of display 1, whose swap chain and window are
    // still there for ReleaseAll to destroy.
    list.Resize();
    m_Host.swapChainsFail = true;
    Events();
    EXPECT_FALSE(list.ActivateDisplay(4));
    // The window is made before the swap chain, so a failing swap chain means closing it again.
    // Display 1 holds window 256, which makes this one 257.
    EXPECT_EQ((std::vector<std::string>{"window 4 100x100", "close 257"}), Events());
    EXPECT_EQ(nullptr, list.GetOutput(4)->window);

    list.ReleaseAll();
    EXPECT_EQ((std::vector<std::string>{"destroy swap chain 1", "close 256"}), Events()) << "only the further display's";
    EXPECT_EQ(&m_Host.mainColor, m_Host.color);
    EXPECT_EQ(TestSwapChain(1), m_Host.current);
}

TEST_F(VKDisplayListTest, PresentingEveryActiveDisplay)
{
    // Only display 0: presented once, ending the frame, nothing acquired.
    Displays(1);
    {
        VKDisplayList list(m_Host);
        list.Resize();
        EXPECT_EQ(1, list.GetCount());
        EXPECT_TRUE(list.PresentAll());
        // The main output's image index is -1 as long as no image was set for it.
        EXPECT_EQ((std::vector<std::string>{"present 1 image -1 now"}), Events());
        EXPECT_TRUE(list.GetOutput(0)->mainDisplay);
        EXPECT_FALSE(list.SetCurrentDisplay(0)) << "one display: the index only";
        EXPECT_FALSE(list.SetCurrentDisplay(3));
        // The index is stored although the call returned false and there is no display 3.
        EXPECT_EQ(3, list.GetCurrent());
        list.ReleaseAll();
        EXPECT_TRUE(Events().empty()) << "the main output owns nothing";
    }

    // Three displays, 1 and 2 active: from the last to the first, each further one
    // queued and acquired again, display 0 last and ending the frame.
    Displays(3);
    VKDisplayList list(m_Host);
    list.Resize();
    ASSERT_TRUE(list.ActivateDisplay(1));
    ASSERT_TRUE(list.ActivateDisplay(2));
    m_Displays.displays[1].active = true;
    m_Displays.displays[2].active = true;
    Events();
    // Activation gave image 0 to display 1 and image 1 to display 2, so 2 marks the main display's
    // image clearly in the events.
    list.GetOutput(0)->imageIndex = 2;
    EXPECT_TRUE(list.PresentAll());
    EXPECT_EQ((std::vector<std::string>{"swap chain 12", "image 1", "present 12 image 1 queued", "acquire 12", "swap chain 11", "image 0",
                  "present 11 image 0 queued", "acquire 11", "swap chain 1", "image 2", "present 1 image 2 now"}),
        Events());
    EXPECT_EQ(&m_Host.mainColor, m_Host.color);

    // A failed present (display 2 lost its window) skips the lower displays' presents,
    // but the further ones still acquire their next images.
    list.GetOutput(2)->window = nullptr;
    // Display 2 has no window and acquires nothing. Display 1 gets 4 % 3 = 1 from the shared
    // counter, the image seen when it is made current below.
    EXPECT_FALSE(list.PresentAll());
    EXPECT_EQ((std::vector<std::string>{"acquire 11"}), Events());
    // 0x101 is 257, the window display 2 was given, so ReleaseAll can close it at the end.
    list.GetOutput(2)->window = reinterpret_cast<void*>(uintptr_t(0x101));

    // Making a display current: its surfaces, viewport, swap chain and image; again
    // changes nothing.
    EXPECT_TRUE(list.SetCurrentDisplay(1));
    EXPECT_EQ((std::vector<std::string>{"viewport 320x240", "swap chain 11", "image 1"}), Events());
    EXPECT_EQ(&m_Host.ownedColor[1], m_Host.color);
    EXPECT_FALSE(list.SetCurrentDisplay(1));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(list.GetOutput(1), list.GetCurrentOutput());
    m_Displays.displays[2].active = false;
    EXPECT_FALSE(list.SetCurrentDisplay(2)) << "an inactive display";

    // Display 1 is still current, so ReleaseAll first goes back to display 0 with its viewport,
    // swap chain and image, and then destroys outputs 1 and 2. In the reverse order the host would
    // for a time have a destroyed swap chain as its current one.
    list.ReleaseAll();
    EXPECT_EQ((std::vector<std::string>{"viewport 640x480", "swap chain 1", "image 2", "destroy swap chain 1", "close 256",
                  "destroy swap chain 2", "close 257"}),
        Events());
}
}
