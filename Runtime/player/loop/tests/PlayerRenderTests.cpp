// The render stage: a lost device skips its frames, the cameras of every active
// display render after the off-screen ones, overlays run once per eye, and a frame
// drawn now is presented at once.

#include "Runtime/player/PlayerRender.h"

#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/player/loop/tests/LoopTestSupport.h"
#include "platform/linux/window/DisplayTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string>& RenderEvents()
{
    static std::vector<std::string> events;
    return events;
}

class RenderRecordingDevice : public NullGfxDevice
{
public:
    bool IsValidState() override { return valid; }
    // The result also becomes the device's state: a failed recovery leaves it invalid, so the next
    // frame asks again, while a successful one makes later IsValidState calls return true.
    bool HandleInvalidState() override
    {
        RenderEvents().push_back("handle invalid");
        valid = recovers;
        return recovers;
    }
    void PresentFrame() override { RenderEvents().push_back("present"); }
    void EndFrame() override
    {
        RenderEvents().push_back("end frame");
        NullGfxDevice::EndFrame();
    }
    // Eyes 0 and 1 come before their overlays; the stage passes -1 once both are done, and the
    // tests expect that reset too.
    void SetStereoTarget(int eye) override { RenderEvents().push_back("eye " + std::to_string(eye)); }
    bool valid = true;
    bool recovers = false;
};

class RecordingCameras final : public CameraManager
{
public:
    void RenderOffscreenCameras() override { RenderEvents().push_back("offscreen"); }
    void RenderCameras(int32_t display, CameraExtraRenderCallback) override
    {
        RenderEvents().push_back("display " + std::to_string(display));
    }
};

// Only the stereo answer matters here: it turns one GUI call per display into one per eye.
class StereoScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return false; }
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 64; }
    bool IsStereoscopic() const override { return true; }
};

// Leaves IsStereoscopic at its inherited answer, so its expected list holds no eye events.
class HookedScreen final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return false; }
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 64; }
    void OnPlayerRender() override { RenderEvents().push_back("screen hook"); }
};

void RecordGui()
{
    RenderEvents().push_back("gui");
}

// The entries are positional: count, mode, placement, name. Displays stand side by side, so
// display 2 starts at x = 64 * 2 = 128.
const DisplaySource kThreeDisplays = {
    [] { return 3; },
    [](int32_t, int32_t& w, int32_t& h, int32_t& hz) {
        w = 64;
        h = 64;
        hz = 60;
        return true;
    },
    [](int32_t i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        x = 64 * i;
        y = 0;
        w = 64;
        h = 64;
        return true;
    },
    [](int32_t) { return "test"; },
};

class PlayerRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RenderEvents().clear();
        ClearPlayerLoopTable();
        ResetPlayerLoopFlags();
        // Starts from false, so a test that finds the flag true knows its own frame set it.
        SetPresentAtNextFrameStart(false);
        m_SavedCameras = GetCameraManagerPtr();
        SetCameraManager(&cameras);
        SetGfxDevice(&device);
    }
    void TearDown() override
    {
        // The registries hold pointers to this fixture's members, so they must let go before the
        // members are destroyed.
        SetGfxDevice(nullptr);
        SetCameraManager(m_SavedCameras);
        // A stereo manager left installed would add eye events to the next test.
        SetScreenManager(nullptr);
        ResetDisplayTable();
        ClearPlayerLoopTable();
        ResetPlayerLoopFlags();
    }

    RenderRecordingDevice device;
    RecordingCameras cameras;
    CameraManager* m_SavedCameras = nullptr;
};
} // namespace

TEST_F(PlayerRenderTest, ALostDeviceSkipsEveryFrameAndPresentsNothing)
{
    LogCaptureForLoop log;
    device.valid = false;
    for (int frame = 0; frame < 3; ++frame)
        PlayerRender(true);
    EXPECT_EQ(3u, log.Count("Skipped rendering frame because GfxDevice is in invalid state (device lost)", 0x1));
    EXPECT_EQ((std::vector<std::string>{"handle invalid", "handle invalid", "handle invalid"}), RenderEvents());
    // Although presenting at once was asked for, a skipped frame must not leave a present for the
    // next frame either.
    EXPECT_FALSE(GetPresentAtNextFrameStart());

    // A device that recovers renders the frame.
    device.recovers = true;
    RenderEvents().clear();
    PlayerRender(false);
    // Recovery and drawing happen in the same call. With false there is no end of frame or present
    // in the list; the flag carries the present over to the next frame's start.
    EXPECT_EQ((std::vector<std::string>{"handle invalid", "offscreen", "display 0"}), RenderEvents());
    EXPECT_TRUE(GetPresentAtNextFrameStart());
}

TEST_F(PlayerRenderTest, OnlyActiveDisplaysGetCamerasAndOverlaysRunPerEye)
{
    // An assertion that stops the test, because the record fetched next is dereferenced.
    ASSERT_TRUE(InitDisplayTableFrom(kThreeDisplays));
    // Display 2 made its output; display 1 did not.
    const_cast<DisplayRecord*>(GetDisplayRecord(2))->active = 1;
    PlayerLoopTable[kPlayerLoopHookImmediateGui] = RecordGui;
    PlayerRender(false);
    EXPECT_EQ((std::vector<std::string>{"offscreen", "display 0", "gui", "display 2", "gui"}), RenderEvents());
    EXPECT_TRUE(GetPresentAtNextFrameStart());

    SetScreenManager(new StereoScreen);
    RenderEvents().clear();
    PlayerRender(true);
    EXPECT_EQ((std::vector<std::string>{"offscreen", "display 0", "eye 0", "gui", "eye 1", "gui", "eye -1", "display 2",
                  "eye 0", "gui", "eye 1", "gui", "eye -1", "end frame", "present"}),
        RenderEvents());
    // The first frame left this flag true; presenting at once has to clear it, or the next frame
    // would present again.
    EXPECT_FALSE(GetPresentAtNextFrameStart());
}

// A frame drawn to be presented at once goes to the window even while an XR device
// presents the loop's frames itself.
TEST_F(PlayerRenderTest, AFramePresentedNowIgnoresAnXRDevicesOwnPresent)
{
    // Every answer but HandlesPresent is false, so no eye events appear and only the choice of who
    // presents is tested.
    class PresentingXR final : public VRDeviceModuleInterface
    {
    public:
        bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
        void SetPlayerPaused(bool) override {}
        bool WantsRunInBackground() override { return false; }
        bool IsDeviceActive() override { return false; }
        bool IsStereoEnabled() override { return false; }
        bool HandlesPresent() override { return true; }
    } xr;
    SetVRDeviceModule(&xr);
    PlayerRender(true);
    // Unregistered before the checks, since the module is a local object that dies with this test.
    SetVRDeviceModule(nullptr);
    EXPECT_EQ((std::vector<std::string>{"offscreen", "display 0", "end frame", "present"}), RenderEvents());
    EXPECT_FALSE(GetPresentAtNextFrameStart());
}

TEST_F(PlayerRenderTest, TheScreenManagerHookRunsOnceAFrameAfterTheDisplays)
{
    ASSERT_TRUE(InitDisplayTableFrom(kThreeDisplays));
    const_cast<DisplayRecord*>(GetDisplayRecord(1))->active = 1;
    SetScreenManager(new HookedScreen);
    PlayerRender(true);
    // Two displays are drawn but the hook appears once, after the last of them and before the
    // frame ends. Display 2 was never made active, so it is absent.
    EXPECT_EQ((std::vector<std::string>{"offscreen", "display 0", "display 1", "screen hook", "end frame", "present"}),
        RenderEvents());

    // A lost device renders nothing, so the hook does not run either.
    device.valid = false;
    RenderEvents().clear();
    LogCaptureForLoop log;
    PlayerRender(true);
    EXPECT_EQ((std::vector<std::string>{"handle invalid"}), RenderEvents());
}
