#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/SwapChain.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/tests/ScreenManagerChecks.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The null device reporting the OpenGL core renderer: surfaces are made and recorded
// like a real GL device's, without GL. It counts the surface records alive.
class CoreProfileStandIn : public NullGfxDevice
{
public:
    // The renderer value is what makes the screen manager set up a downscaled target: with this
    // device a full screen request below the desktop gets one, with the plain null device it does
    // not.
    CoreProfileStandIn() { m_Renderer = kGfxRendererOpenGLCore; }
    // Counts up here and down in DeallocRenderSurface, so a test that compares liveRecords before
    // and after a sequence finds any surface record that was not given back.
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override
    {
        ++liveRecords;
        return NullGfxDevice::AllocRenderSurface(colorSurface);
    }
    void DeallocRenderSurface(RenderSurfaceBase* surface) override
    {
        --liveRecords;
        NullGfxDevice::DeallocRenderSurface(surface);
    }
    // The ID is only recorded and not passed to the base class. Repeats are kept, so a texture
    // deleted twice shows up as two entries.
    void DeleteTexture(TextureID texture) override { deletedTextures.push_back(texture); }
    // A GL device reads the back buffer's size from the screen manager when told of
    // its context: the size it would read then.
    void SetActiveContext(GraphicsContextHandle* context) override
    {
        // With no screen manager installed the size is recorded as "-1x-1", which cannot be
        // mistaken for a real size.
        const ScreenManager* screenManager = GetScreenManagerPtr();
        sizesSeen.push_back(std::to_string(screenManager != nullptr ? screenManager->GetWidth() : -1) + "x" +
            std::to_string(screenManager != nullptr ? screenManager->GetHeight() : -1));
        contextsSeen.push_back(context);
    }
    // These members are public so that tests can read them and clear the lists midway, to look
    // only at the calls that follow.
    int liveRecords = 0;
    std::vector<TextureID> deletedTextures;
    std::vector<std::string> sizesSeen;
    std::vector<GraphicsContextHandle*> contextsSeen;
};

// The null device reporting the Vulkan renderer.
class VulkanStandIn : public NullGfxDevice
{
public:
    // Selects the path where both sizes go to the swap chain request and no downscaled target is
    // made.
    VulkanStandIn() { m_Renderer = kGfxRendererVulkan; }
};

// Counts the screen-aspect changes the cameras are told of.
class AspectCountingCameras final : public CameraManager
{
public:
    // The first three overrides are inert; only UpdateScreenAspects leaves a trace.
    bool NeedsCameraUpdate() override { return false; }
    void UpdateCameras() override {}
    void ClearIntermediateRenderers() override {}
    void UpdateScreenAspects() override { ++aspectUpdates; }
    int aspectUpdates = 0;
};

// Under SDL's dummy video driver (no GL: window creation fails, which also shows the
// screen working without a window).
class ScreenManagerTest : public PlatformInputTest
{
protected:
    // The base set-up runs first because the screen used below comes from it. The store is emptied
    // so that a key read later was written by the test itself.
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        PlayerPrefs::ResetStore();
        screen->SetDesktopForTests(1920, 1080, 60);
    }
    void TearDown() override
    {
        // The order matters: the target's surfaces belong to the device, so they are released
        // while it is still registered, then it is unregistered, and only then deleted. A test
        // that has already deleted its device sets the pointer to null to skip this block.
        if (device != nullptr)
        {
            screen->ReleaseDownscaledViewport();
            SetGfxDevice(nullptr);
            delete device;
        }
        PlayerPrefs::ResetStore();
        PlatformInputTest::TearDown();
    }
    void UseCoreProfileDevice()
    {
        device = new CoreProfileStandIn;
        SetGfxDevice(device);
    }
    // A missing key reads as -99. That differs from the values the tests expect to be stored,
    // including -1, so "not written" and "written as -1" can be told apart.
    static int32_t Pref(const char* key) { return PlayerPrefs::GetInt(EngineString(key), -99); }
    // Owned by the fixture once UseCoreProfileDevice has run; null in tests that run without it or
    // install a Vulkan device of their own.
    CoreProfileStandIn* device = nullptr;
};

TEST_F(ScreenManagerTest, KeepsTheBaseBehaviour)
{
    // The shared checks know nothing of this platform's input object, so the lambda gives them a
    // way to place the mouse.
    CheckScreenManagerBaseBehaviour(*screen, [this](float x, float y) { input->m_MousePosition = Vector2f(x, y); });
}

TEST_F(ScreenManagerTest, FullScreenRequestsAgainstTheDesktop)
{
    // A request is native when a side is zero or negative, or when one side reaches the desktop's:
    // 1600 x 1080 becomes 1920 x 1080 because its height already equals 1080, and -1 x 500 does
    // because of its width. Only 1280 x 720, below the desktop on both sides, is kept as asked.
    const struct
    {
        int32_t width, height;
        int32_t logicalWidth, logicalHeight;
        bool native;
    } kCases[] = {{0, 0, 1920, 1080, true}, {-1, -1, 1920, 1080, true}, {-1, 500, 1920, 1080, true}, {2560, 1440, 1920, 1080, true},
        {1600, 1080, 1920, 1080, true}, {1280, 720, 1280, 720, false}};
    for (const auto& c : kCases)
    {
        InputLogCapture log;
        EXPECT_TRUE(screen->SetResolutionImmediate(c.width, c.height, true, 0));
        EXPECT_EQ(c.logicalWidth, screen->GetWidth()) << c.width << "x" << c.height;
        EXPECT_EQ(c.logicalHeight, screen->GetHeight());
        // The real size stays the desktop's in each case; only the logical size follows the
        // request.
        EXPECT_EQ(1920, screen->GetRealWidth());
        EXPECT_EQ(1080, screen->GetRealHeight());
        EXPECT_EQ(c.native, screen->IsNativeFullscreen());
        EXPECT_EQ(c.native, log.Contains("Using native desktop resolution 1920 x 1080"));
        EXPECT_TRUE(screen->IsFullScreen());
        EXPECT_FALSE(screen->HasDownscaledViewport()); // no OpenGL core device
        // The stored size is the logical one after adjustment, so a 2560 x 1440 request is saved
        // as 1920 x 1080.
        EXPECT_EQ(c.logicalWidth, Pref("Screenmanager Resolution Width"));
        EXPECT_EQ(c.logicalHeight, Pref("Screenmanager Resolution Height"));
        EXPECT_EQ(1, Pref("Screenmanager Is Fullscreen mode"));
        EXPECT_EQ(-1, Pref("QuarnSelectMonitor"));
    }
    // Leaving full screen makes the real size follow the request again and stores 0 for the mode.
    EXPECT_TRUE(screen->SetResolutionImmediate(800, 600, false, 0));
    EXPECT_FALSE(screen->IsFullScreen());
    EXPECT_EQ(800, screen->GetRealWidth());
    EXPECT_EQ(0, Pref("Screenmanager Is Fullscreen mode"));
}

// What a windowed request stores is what the next start opens: never a side the
// window system refuses to make.
TEST_F(ScreenManagerTest, AWindowedRequestKeepsASizeTheNextStartCanMake)
{
    // Each side is limited to 16384 on its own: 16385 x 300 keeps its height of 300, and 16384
    // itself passes unchanged.
    const struct
    {
        int32_t width, height, keptWidth, keptHeight;
    } kCases[] = {{16385, 300, 16384, 300}, {100000, 100000, 16384, 16384}, {16384, 16384, 16384, 16384}, {800, 600, 800, 600}};
    for (const auto& c : kCases)
    {
        InputLogCapture log;
        EXPECT_TRUE(screen->SetResolutionImmediate(c.width, c.height, false, 0));
        EXPECT_EQ(c.keptWidth, screen->GetWidth()) << c.width << "x" << c.height;
        EXPECT_EQ(c.keptHeight, screen->GetHeight());
        EXPECT_EQ(c.keptWidth, screen->GetRealWidth());
        EXPECT_EQ(c.keptHeight, screen->GetRealHeight());
        EXPECT_EQ(c.keptWidth, Pref("Screenmanager Resolution Width"));
        EXPECT_EQ(c.keptHeight, Pref("Screenmanager Resolution Height"));
        // The log line carries the limited size, not the one asked for.
        EXPECT_TRUE(log.Contains("resizing window to " + std::to_string(c.keptWidth) + " x " + std::to_string(c.keptHeight))) << log.Text();
    }
}

// Full screen where the window system did not give the window the desktop (a display
// without a window manager keeps the window as it was made; SDL still answers with the
// desktop's size): the picture is drawn at the window's own size on both devices, and
// SDL's resize event of the desktop's size changes nothing.
TEST_F(ScreenManagerTest, FullScreenFillsTheWindowTheWindowSystemGave)
{
    screen->SetDesktopForTests(1280, 720, 60);
    // The desktop is 1280 x 720. A 640 x 360 request in a 1280 x 720 window needs a target, but in
    // a 640 x 360 window it already fits and gets none. A 0 x 0 request takes the window's 800 x
    // 600 instead of the desktop's size, and 1024 x 768 stands although its height exceeds the
    // desktop's.
    const struct
    {
        int32_t width, height;     // the request
        int32_t windowWidth, windowHeight; // what the window system gave
        int32_t logicalWidth, logicalHeight;
        bool downscaled;
    } kCases[] = {{640, 360, 1280, 720, 640, 360, true}, {640, 360, 640, 360, 640, 360, false}, {1024, 768, 1024, 768, 1024, 768, false},
        {1024, 600, 1280, 720, 1024, 600, true}, {0, 0, 800, 600, 800, 600, false}};
    for (const bool vulkan : {false, true})
    {
        // Lives for one pass of the loop, so it has to be unregistered before the pass ends.
        VulkanStandIn vulkanDevice;
        if (vulkan)
            SetGfxDevice(&vulkanDevice);
        else
            UseCoreProfileDevice();
        for (const auto& c : kCases)
        {
            const std::string what = std::string(vulkan ? "Vulkan " : "GL ") + std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                                     std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight);
            InputLogCapture log;
            // Must come before the request, which reads the window's size while it is being
            // applied.
            screen->SetWindowSystemSizeForTests(c.windowWidth, c.windowHeight);
            EXPECT_TRUE(screen->SetResolutionImmediate(c.width, c.height, true, 0)) << what;
            EXPECT_EQ(c.windowWidth, screen->GetRealWidth()) << what;
            EXPECT_EQ(c.windowHeight, screen->GetRealHeight()) << what;
            EXPECT_EQ(c.logicalWidth, screen->GetWidth()) << what;
            EXPECT_EQ(c.logicalHeight, screen->GetHeight()) << what;
            // The same rows run on both devices, but only the OpenGL one gets a target; under
            // Vulkan the expectation is false throughout.
            EXPECT_EQ(c.downscaled && !vulkan, screen->HasDownscaledViewport()) << what;
            // Comparing the width alone is enough here, because each row whose window differs from
            // the desktop also differs in width.
            EXPECT_EQ(c.windowWidth != 1280, log.Contains("The full screen window is " + std::to_string(c.windowWidth) + " x " +
                                                              std::to_string(c.windowHeight) + ", not the desktop's 1280 x 720"))
                << what << log.Text();
            // Under Vulkan the request carries the window's size as the real size and the smaller
            // picture as the plain one, for example 1280 and 640 in the first row.
            if (vulkan)
            {
                EXPECT_EQ(c.windowWidth, GetLastSwapChainRequest().realWidth) << what;
                EXPECT_EQ(c.logicalWidth, GetLastSwapChainRequest().width) << what;
            }
            // SDL's event of the size it asked for: the window system still has the window's.
            screen->OnWindowSizeChanged(1280, 720);
            EXPECT_EQ(c.windowWidth, screen->GetRealWidth()) << what;
            EXPECT_EQ(c.logicalWidth, screen->GetWidth()) << what;
            EXPECT_EQ(c.downscaled && !vulkan, screen->HasDownscaledViewport()) << what;
        }
        screen->SetWindowSystemSizeForTests(0, 0);
        if (vulkan)
            SetGfxDevice(nullptr);
        else
        {
            // Same order as in TearDown. The pointer is cleared so that TearDown does not delete
            // the device a second time.
            screen->ReleaseDownscaledViewport();
            SetGfxDevice(nullptr);
            delete device;
            device = nullptr;
        }
    }
}

TEST_F(ScreenManagerTest, DownscaledViewportScalesTheMouse)
{
    UseCoreProfileDevice();
    InputLogCapture log;
    screen->SetResolutionImmediate(1280, 720, true, 0);
    EXPECT_TRUE(log.Contains("Setting up downscaled viewport at 1280 x 720"));
    EXPECT_TRUE(screen->HasDownscaledViewport());
    EXPECT_TRUE(device->GetBackBufferColorSurface() != nullptr);
    // The window is 1920 x 1080 and the picture 1280 x 720, so both coordinates shrink by two
    // thirds: 960 * 1280 / 1920 = 640 and 540 * 720 / 1080 = 360.
    const Vector2f point = screen->WindowToScreenPoint(Vector2f(960, 540));
    EXPECT_FLOAT_EQ(640.0f, point.x);
    EXPECT_FLOAT_EQ(360.0f, point.y);

    // A smaller real size waits for the full screen; a larger one rebuilds the target.
    screen->OnWindowSizeChanged(800, 600);
    EXPECT_TRUE(log.Contains("Ignoring window size change to 800x600 : waiting for fullscreen at 1280x720"));
    // The real size is updated even though the change is otherwise put off.
    EXPECT_EQ(800, screen->GetRealWidth());
    screen->OnWindowSizeChanged(1920, 1080);
    EXPECT_TRUE(screen->HasDownscaledViewport());
    EXPECT_EQ(1280, screen->GetWidth());

    // Back to native: the target goes.
    screen->SetResolutionImmediate(0, 0, true, 0);
    EXPECT_FALSE(screen->HasDownscaledViewport());
    // Asking for the desktop's size outright gives the same result as 0 x 0: no target.
    screen->SetResolutionImmediate(1920, 1080, true, 0);
    EXPECT_FALSE(screen->HasDownscaledViewport());
}

TEST_F(ScreenManagerTest, EveryScreenChangeReachesTheCamerasTheDeviceAndTheListeners)
{
    UseCoreProfileDevice();
    AspectCountingCameras cameras;
    SetCameraManager(&cameras);
    // Static so that the listener can reach it without a capture. It outlives the test, so it is
    // cleared before use in case the test is repeated in one process.
    static std::vector<std::string> s_Heard;
    s_Heard.clear();
    auto listener = [](int32_t width, int32_t height, bool fullScreen) {
        s_Heard.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullScreen ? " full" : ""));
    };
    GetGlobalCallbacks().screenSizeChanged.Register(listener);
    struct Case
    {
        int32_t width, height;
        bool fullScreen;
        int32_t logicalWidth, logicalHeight;
    };
    // Counts the changes made so far; the cameras must be told exactly once for each, so a skipped
    // or doubled notification fails at once.
    int changes = 0;
    for (const Case& c : {Case{800, 600, false, 800, 600}, Case{1280, 720, true, 1280, 720}, Case{0, 0, true, 1920, 1080}})
    {
        screen->SetResolutionImmediate(c.width, c.height, c.fullScreen, 0);
        ++changes;
        const GfxDeviceStats& stats = device->GetFrameStats();
        EXPECT_EQ(c.logicalWidth, stats.screenWidth) << c.width << "x" << c.height;
        EXPECT_EQ(c.logicalHeight, stats.screenHeight);
        // Twelve bytes are expected for each logical pixel, so 800 x 600 gives 5,760,000. The
        // product is widened to 64 bits before the multiplication.
        EXPECT_EQ(int64_t(c.logicalWidth) * c.logicalHeight * 12, stats.screenBytes);
        EXPECT_EQ(changes, cameras.aspectUpdates);
    }
    // Starting without a window counts as a screen change too: it sets 640 x 480 and reaches the
    // device, the cameras and the listener like a request.
    EXPECT_TRUE(screen->InitializeWithoutWindow());
    EXPECT_EQ(640, device->GetFrameStats().screenWidth);
    EXPECT_EQ(480, device->GetFrameStats().screenHeight);
    EXPECT_EQ(changes + 1, cameras.aspectUpdates);
    EXPECT_EQ((std::vector<std::string>{"800x600", "1280x720 full", "1920x1080 full", "640x480"}), s_Heard);
    // Both registrations are global while the cameras object is local, so they are undone before
    // the test returns.
    GetGlobalCallbacks().screenSizeChanged.Unregister(listener);
    SetCameraManager(nullptr);
}

TEST_F(ScreenManagerTest, AResizedWindowHandsItsNewSizeToTheDeviceWithItsContext)
{
    UseCoreProfileDevice();
    GLContext context;
    // Reports success for whatever context it is given, so a plain GLContext can be current
    // without a window or GL behind it.
    SetGLContextActivator([](const GLContext*) { return true; });
    SetCurrentGraphicsContext(&context);
    screen->SetResolutionImmediate(640, 480, false, 0);
    // Drops what the first request recorded, leaving just the resize event and the second request
    // to be compared.
    device->sizesSeen.clear();
    device->contextsSeen.clear();
    screen->OnWindowSizeChanged(700, 500);
    screen->SetResolutionImmediate(800, 600, false, 0);
    // The sizes are read at the moment the device is told of its context, so the screen manager
    // must have stored the new size before it makes that call. In the reverse order the first
    // entry would be 640x480.
    EXPECT_EQ((std::vector<std::string>{"700x500", "800x600"}), device->sizesSeen);
    EXPECT_EQ((std::vector<GraphicsContextHandle*>(2, reinterpret_cast<GraphicsContextHandle*>(&context))), device->contextsSeen);
    SetCurrentGraphicsContext(nullptr);
    SetGLContextActivator(nullptr);
}

TEST_F(ScreenManagerTest, TheDownscaledTargetFollowsTheColourSpaceAndTakesTheProxyTextureAlong)
{
    UseCoreProfileDevice();
    // Static because the query lambda below captures nothing; changing it switches the colour
    // space that the next target is made with.
    static int s_Space = kGammaColorSpace;
    SetActiveColorSpaceQuery([] { return s_Space; });
    ASSERT_NE(screen->GetBackBufferTexture(), nullptr);
    // Taken once before the loop and expected in both passes, so the proxy's ID has to stay the
    // same when its device texture is deleted.
    const TextureID backBufferTexture = screen->GetBackBufferTextureID();
    ASSERT_NE(backBufferTexture, 0);
    for (const int space : {int(kGammaColorSpace), int(kLinearColorSpace)})
    {
        s_Space = space;
        // Emptied for each pass, so the list holds one entry after the full screen request and two
        // after the return to a window.
        device->deletedTextures.clear();
        // Every release of the target deletes the proxy's device texture: the request
        // releases the old target before it sets up the new one, and so does going
        // windowed.
        screen->SetResolutionImmediate(1280, 720, true, 0);
        ASSERT_TRUE(screen->HasDownscaledViewport());
        EXPECT_EQ(std::vector<TextureID>{backBufferTexture}, device->deletedTextures);
        // The target stands in as the device's back buffer.
        const bool srgb = (device->GetBackBufferColorSurface()->flags & kGLSurfaceSRGB) != 0;
        EXPECT_EQ(space == kLinearColorSpace, srgb) << space;
        screen->SetResolutionImmediate(800, 600, false, 0);
        EXPECT_FALSE(screen->HasDownscaledViewport());
        EXPECT_EQ((std::vector<TextureID>{backBufferTexture, backBufferTexture}), device->deletedTextures);
    }
    SetActiveColorSpaceQuery(nullptr);
}

TEST_F(ScreenManagerTest, AtQuitTheDownscaledTargetIsHandedBackBeforeTheDeviceGoes)
{
    UseCoreProfileDevice();
    // Measured after the device is installed, so that records it already holds are not counted as
    // the target's.
    const int before = device->liveRecords;
    screen->SetResolutionImmediate(1280, 720, true, 0);
    ASSERT_TRUE(screen->HasDownscaledViewport());
    // The target's colour and depth, and the copies of the device's own back buffer.
    EXPECT_EQ(before + 4, device->liveRecords);

    // A quit tears the device down before the screen, which then leaves it alone; the
    // screen gives everything back when the engine's clean-up starts.
    input->RequestQuit();
    // The target has to be released by this callback, while the device is still registered and can
    // take its surfaces back.
    GetGlobalCallbacks().engineCleanupStarted.Invoke();
    EXPECT_FALSE(screen->HasDownscaledViewport());
    EXPECT_EQ(before, device->liveRecords);
    // The device goes only after the counts are checked, and the null pointer makes TearDown skip
    // its own release and delete.
    SetGfxDevice(nullptr);
    delete device;
    device = nullptr;
    SetScreenManager(nullptr);
}

TEST_F(ScreenManagerTest, UnderVulkanTheSwapChainTakesBothSizesAndNothingIsDownscaled)
{
    VulkanStandIn vulkan;
    SetGfxDevice(&vulkan);
    struct Case
    {
        const char* what;
        int32_t width, height;
        bool fullScreen;
        bool resize;
        int32_t realWidth, realHeight, logicalWidth, logicalHeight;
    };
    // The order of the rows matters. The resize event carries neither a refresh rate nor a mode,
    // so the last row expects the 30 and the windowed state left by the row before it.
    const Case cases[] = {
        {"full screen below the desktop", 1280, 720, true, false, 1920, 1080, 1280, 720},
        {"native full screen", 0, 0, true, false, 1920, 1080, 1920, 1080},
        {"windowed", 800, 600, false, false, 800, 600, 800, 600},
        {"a resized window", 700, 500, false, true, 700, 500, 700, 500},
    };
    for (const Case& c : cases)
    {
        InputLogCapture log;
        if (c.resize)
            screen->OnWindowSizeChanged(c.width, c.height);
        else
            screen->SetResolutionImmediate(c.width, c.height, c.fullScreen, 30);
        const SwapChainRequest& request = GetLastSwapChainRequest();
        // The log names the logical size: the first row logs 1280x720 although the window is 1920
        // x 1080.
        EXPECT_TRUE(log.Contains("InitializeOrResetSwapChain " + std::to_string(c.logicalWidth) + "x" +
                                 std::to_string(c.logicalHeight) + " samples=1"))
            << c.what;
        // The back buffer is always asked for single-sampled.
        EXPECT_EQ(1, request.samples) << c.what;
        EXPECT_EQ(c.realWidth, request.realWidth) << c.what;
        EXPECT_EQ(c.realHeight, request.realHeight) << c.what;
        EXPECT_EQ(c.logicalWidth, request.width) << c.what;
        EXPECT_EQ(c.logicalHeight, request.height) << c.what;
        EXPECT_EQ(30, request.refreshRate) << c.what;
        EXPECT_EQ(c.fullScreen, request.fullScreen) << c.what;
        EXPECT_FALSE(screen->HasDownscaledViewport()) << c.what;
        EXPECT_EQ(c.logicalWidth, Pref("Screenmanager Resolution Width")) << c.what;
    }
    // The device is a local object, so the global pointer is cleared before it goes out of scope.
    SetGfxDevice(nullptr);
}

TEST_F(ScreenManagerTest, AnXRDeviceAsksForAStereoVisual)
{
    // Stands in for an XR module; only the stereo answer varies, the others are fixed.
    struct StereoXR final : VRDeviceModuleInterface
    {
        bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
        void SetPlayerPaused(bool) override {}
        bool WantsRunInBackground() override { return false; }
        bool IsDeviceActive() override { return false; }
        bool IsStereoEnabled() override { return stereo; }
        bool stereo = false;
    } xr;
    SetVRDeviceModule(&xr);
    for (const bool stereo : {false, true})
    {
        xr.stereo = stereo;
        // A new screen manager for each value, so that the result of one start cannot carry over
        // to the next.
        ScreenManagerLinux fresh;
        fresh.SetDesktopForTests(1920, 1080, 60);
        fresh.Initialize(false, 640, 480, false, 0, -1, false);
        EXPECT_EQ(stereo, fresh.IsStereoscopic());
    }
    SetVRDeviceModule(nullptr);
}

// The present hook runs on the thread that presents the real device while the main
// thread sets the target up and releases it (run under ThreadSanitizer too).
TEST_F(ScreenManagerTest, ThePresentingThreadReadsTheTargetWhileTheMainThreadChangesIt)
{
    UseCoreProfileDevice();
    const int recordsBefore = device->liveRecords;
    InputLogCapture log;
    std::atomic<int> presents{0};
    std::atomic<bool> stop{false};
    // Presents in a tight loop without any lock of its own, so whatever keeps the target valid
    // during a present has to be inside the screen manager.
    std::thread presenter([&] {
        while (!stop.load(std::memory_order_acquire))
        {
            screen->PresentDownscaled();
            presents.fetch_add(1, std::memory_order_release);
        }
    });
    // Each change waits for a present after the one before, so that the two overlap.
    for (int change = 0; change < 40; ++change)
    {
        // Waits until the counter moves past the value just read, which proves that the presenter
        // is running. Without this, all forty changes could finish before its first present.
        const int seen = presents.load(std::memory_order_acquire);
        while (presents.load(std::memory_order_acquire) == seen)
            std::this_thread::yield();
        // Even steps ask for 1280 x 720 and odd ones for the native size, while each third step
        // reports an 800 x 600 window and the others 1920 x 1080. With periods of two and three,
        // the four combinations all occur within six steps.
        screen->SetResolutionImmediate(change % 2 == 0 ? 1280 : 0, change % 2 == 0 ? 720 : 0, true, 0);
        screen->OnWindowSizeChanged(change % 3 == 0 ? 800 : 1920, change % 3 == 0 ? 600 : 1080);
    }
    // The presenter is stopped and joined first, so the log, the target and the record count are
    // read with no other thread at work.
    stop.store(true, std::memory_order_release);
    presenter.join();
    // The target really changed under the presenting thread: one was set up at each of
    // the twenty changes to 1280 x 720, and the last change, back to the native size,
    // released every surface record made for them.
    const std::string& text = log.Text();
    const std::string setUp = "Setting up downscaled viewport at 1280 x 720";
    int setUps = 0;
    for (size_t at = text.find(setUp); at != std::string::npos; at = text.find(setUp, at + 1))
        ++setUps;
    // A lower bound: forty steps hold twenty even ones, and a target set up again at the same size
    // by a window event may log the line once more.
    EXPECT_GE(setUps, 20);
    EXPECT_FALSE(screen->HasDownscaledViewport());
    EXPECT_EQ(recordsBefore, device->liveRecords);
}

TEST_F(ScreenManagerTest, WindowEventsAndDisplays)
{
    screen->SetResolutionImmediate(640, 480, false, 0);
    // Emptied after the request, so that a key still reading -99 shows that the following event
    // stored nothing.
    PlayerPrefs::ResetStore();
    screen->OnWindowSizeChanged(640, 480); // the current size: nothing
    EXPECT_EQ(-99, Pref("Screenmanager Resolution Width"));
    screen->OnWindowSizeChanged(700, 500);
    EXPECT_EQ(700, screen->GetWidth());
    EXPECT_EQ(700, Pref("Screenmanager Resolution Width"));

    PlayerPrefs::ResetStore();
    // Moving to another display stores the display alone and leaves the resolution keys untouched.
    screen->OnDisplayChanged(0);
    EXPECT_EQ(0, Pref("QuarnSelectMonitor"));
    EXPECT_EQ(-99, Pref("Screenmanager Resolution Width"));

    // Once displays are activated, window events no longer count: the 300 x 300 resize is not
    // taken over, and the display index stays at the 0 set above instead of becoming 1.
    EXPECT_TRUE(screen->EnsureFullscreenForDisplays());
    EXPECT_TRUE(screen->AreDisplaysActivated());
    screen->OnWindowSizeChanged(300, 300);
    screen->OnDisplayChanged(1);
    EXPECT_NE(300, screen->GetRealWidth());
    EXPECT_EQ(0, screen->GetDisplayIndex());

    // In batch mode a resolution request is still logged but refused, which the false result
    // shows.
    screen->SetBatchMode(true);
    InputLogCapture log;
    EXPECT_FALSE(screen->SetResolutionImmediate(1024, 768, false, 0));
    EXPECT_TRUE(log.Contains("requesting resize 1024 x 768"));
}

TEST_F(ScreenManagerTest, InitializeChecksTheSizeAndLogsAFailedWindow)
{
    {
        InputLogCapture log;
        ScreenManagerLinux fresh;
        // The start succeeds although no window can be made: the failure is logged and GetWindow
        // returns null, but the result stays true.
        EXPECT_TRUE(fresh.Initialize(false, -1, -1, false, 0, -1, true));
        EXPECT_TRUE(log.Contains("Invalid initial resolution -1 x -1 - forcing to 100 x 100"));
        EXPECT_TRUE(log.Contains("Desktop is "));
        EXPECT_TRUE(fresh.GetPopupWindow());
        // The dummy video driver has no OpenGL: SDL refuses the window, and says why.
        EXPECT_EQ(nullptr, fresh.GetWindow());
        EXPECT_TRUE(log.Contains("Unable to create the game window: ")) << log.Text();
    }
    InputLogCapture log;
    ScreenManagerLinux fresh;
    // The same -1 x -1 with the fourth argument true is accepted without the message about an
    // invalid size.
    fresh.Initialize(false, -1, -1, true, 0, -1, false);
    EXPECT_FALSE(log.Contains("Invalid initial resolution"));
    // The same object can still be started without a window afterwards, and then takes 640 x 480.
    EXPECT_TRUE(fresh.InitializeWithoutWindow());
    EXPECT_EQ(640, fresh.GetWidth());
    EXPECT_EQ(480, fresh.GetHeight());
}

TEST_F(ScreenManagerTest, ResolutionListOfTheDesktop)
{
    // The list runs upwards from 640 x 480 and ends with the desktop's own size, here 1366 x 768
    // as the nineteenth entry.
    screen->BuildResolutionList(1366, 768);
    dynamic_array<Resolution> list;
    screen->GetResolutions(list);
    ASSERT_EQ(19u, list.size());
    EXPECT_EQ(640, list[0].width);
    EXPECT_EQ(480, list[0].height);
    EXPECT_EQ(1366, list[18].width);
    // The rate is the 60 given for the desktop in SetUp.
    for (const Resolution& r : list)
        EXPECT_EQ(60, r.refreshRate);
    // A desktop far larger than usual lets many more sizes in. The same list object is reused, so
    // GetResolutions has to replace its contents and not append to them.
    screen->BuildResolutionList(122880, 69120);
    screen->GetResolutions(list);
    EXPECT_EQ(71u, list.size());

    // Only the fourth flag is set, which admits sizes close to 16:9. The match allows a small
    // difference: 1366 / 768 is 1.7786 and 1136 / 640 is 1.775, against 1.7778.
    const bool onlyWide[kAspectRatioFlagCount] = {false, false, false, true, false};
    screen->BuildResolutionList(1366, 768, onlyWide);
    screen->GetResolutions(list);
    const int32_t kWide[][2] = {{854, 480}, {960, 540}, {1024, 576}, {1136, 640}, {1280, 720}, {1366, 768}};
    ASSERT_EQ(6u, list.size());
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(kWide[i][0], list[i].width);
        EXPECT_EQ(kWide[i][1], list[i].height);
    }
    // The last flag admits sizes that match none of the other ratios. 1920 x 1080 matches one and
    // is refused, 1000 x 1000 matches none. A zero width gives a ratio of 0, so it counts as one
    // of the others and fails the wide filter.
    const bool othersOnly[kAspectRatioFlagCount] = {false, false, false, false, true};
    EXPECT_FALSE(IsAspectRatioAllowed(othersOnly, 1920, 1080));
    EXPECT_TRUE(IsAspectRatioAllowed(othersOnly, 1000, 1000));
    EXPECT_TRUE(IsAspectRatioAllowed(othersOnly, 0, 1080));
    EXPECT_FALSE(IsAspectRatioAllowed(onlyWide, 0, 1080));
    EXPECT_FALSE(IsAspectRatioAllowed(othersOnly, 1300, 1000)); // 1.3 matches 4:3
}

TEST_F(ScreenManagerTest, CursorVisibilityAndLocking)
{
    screen->SetResolutionImmediate(640, 480, false, 0);
    // The request to hide is remembered, but in a window it takes effect only while the cursor is
    // set as inside the window.
    screen->SetCursorVisible(false);
    EXPECT_FALSE(screen->GetCursorVisible());
    EXPECT_TRUE(screen->IsCursorShown()); // windowed and not hidden in windows
    screen->SetCursorInsideWindow(true);
    EXPECT_FALSE(screen->IsCursorShown());
    screen->SetCursorInsideWindow(false);
    EXPECT_TRUE(screen->IsCursorShown());
    screen->SetResolutionImmediate(0, 0, true, 0);
    EXPECT_FALSE(screen->IsCursorShown()); // full screen hides it
    // This overrides both the hide request and full screen: the cursor is shown although it was
    // just set invisible again.
    screen->SetAllowCursorHide(false);
    screen->SetCursorVisible(false);
    EXPECT_TRUE(screen->IsCursorShown());

    // The value is kept as given with no range check, so even 7 reads back unchanged.
    for (int32_t mode : {1, 2, 0, 7})
    {
        screen->SetCursorLockState(mode);
        EXPECT_EQ(mode, screen->GetCursorLockState());
    }
    screen->SetCursorLockState(1);
    // Forbidding the lock drops the current state to 0 at once, and a later request for 2 is
    // ignored, not saved up.
    screen->SetAllowCursorLock(false);
    EXPECT_EQ(0, screen->GetCursorLockState());
    screen->SetCursorLockState(2);
    EXPECT_EQ(0, screen->GetCursorLockState());
}

TEST_F(ScreenManagerTest, PendingRequestsFillTheirGaps)
{
    screen->SetResolutionImmediate(800, 600, false, 0);
    // A -1 means "keep what is there": the width stays 800 and the mode windowed, and only the
    // height becomes 700. Nothing changes until ApplyRequestedResolution runs.
    screen->RequestResolution(-1, 700, -1, -1);
    screen->ApplyRequestedResolution();
    EXPECT_EQ(800, screen->GetWidth());
    EXPECT_EQ(700, screen->GetHeight());
    EXPECT_FALSE(screen->IsFullScreen());
    PlayerPrefs::ResetStore();
    // The first call used the request up. With the store just emptied, -99 shows that the second
    // one did not apply it again.
    screen->ApplyRequestedResolution(); // nothing pending
    EXPECT_EQ(-99, Pref("Screenmanager Resolution Width"));
}
} // namespace

// Kept out of the fixture, which works with a screen of its own; this test has to start with none
// installed.
TEST(CreateScreenManagerTest, InstallsTheLinuxScreenManagerUntilItIsReleased)
{
    ASSERT_EQ(GetScreenManagerPtr(), nullptr);
    CreateScreenManager();
    ScreenManager* screen = GetScreenManagerPtr();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(dynamic_cast<ScreenManagerLinux*>(screen), nullptr);
    // The typed accessor must return the same object as the general one, and releasing it has to
    // leave the global pointer null.
    EXPECT_EQ(GetScreenManagerLinuxPtr(), screen);
    ReleaseScreenManager();
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
}
