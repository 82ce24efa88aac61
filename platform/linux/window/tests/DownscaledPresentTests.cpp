#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/services/PlayerPrefs.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// A 64 x 64 desktop whose full screen at 32 x 32 renders into the downscaled target,
// on the GL device of a real window (SDL's offscreen driver, in a fresh process like
// the other real-context cases), called directly or through the device client with
// and without its worker thread. The exit status names the first check that failed.
bool PixelIs(GfxDevice& device, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t rgba[4] = {};
    device.CaptureScreenshot(x, y, 1, 1, rgba);
    return rgba[0] == r && rgba[1] == g && rgba[2] == b && rgba[3] == 255;
}

// A frame into the back buffer: red, its left half green.
void DrawFrame(GfxDevice& device)
{
    device.SetViewport(RectInt{0, 0, 32, 32});
    device.Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    device.SetScissorRect(RectInt{0, 0, 16, 32});
    device.Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
    device.DisableScissor();
}

// The real device was given the target: it binds it whenever the back buffer is bound.
bool TargetStandsInForTheBackBuffer(ScreenManagerLinux& screen)
{
    GfxDeviceGLES* real = dynamic_cast<GfxDeviceGLES*>(GetRealGfxDevice());
    return screen.HasDownscaledViewport() && real != nullptr && real->GetBackBufferStandInColor() != nullptr;
}

int DownscaledChecks(ScreenManagerLinux& screen, GfxThreadingMode mode)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_ResetAttributes();
    SetGLContextAttributes(0);
    SetGLFramebufferAttributes(false);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr || !ProbeGLCoreSupportForWindow(window))
        return 2;
    GLContext* context = GetMainGLContext();
    SetMasterGraphicsContext(context);
    SetCurrentGraphicsContext(context);
    SetGfxThreadingMode(mode);
    GfxDevice* device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
    if (device == nullptr || (mode != kGfxThreadingDirect) != (dynamic_cast<GfxDeviceClient*>(device) != nullptr))
        return 3;
    SetGfxDevice(device);

    screen.SetDesktopForTests(64, 64, 60);
    screen.SetResolutionImmediate(32, 32, true, 0);
    if (!TargetStandsInForTheBackBuffer(screen) || screen.GetRealWidth() != 64)
        return 4;
    // The frame draws into the target through the back buffer.
    DrawFrame(*device);
    if (!PixelIs(*device, 20, 20, 255, 0, 0) || !PixelIs(*device, 4, 4, 0, 255, 0))
        return 5;
    // The present stretches the target onto the window on the device's thread.
    device->PresentFrame();
    if (!PixelIs(*device, 20, 20, 0, 0, 0))
        return 6; // the target starts the next frame cleared
    // The full-screen window grows: the target is made again, at the same size.
    screen.OnWindowSizeChanged(48, 48);
    if (!TargetStandsInForTheBackBuffer(screen) || screen.GetRealWidth() != 48)
        return 7;
    screen.OnWindowSizeChanged(64, 64);
    if (!TargetStandsInForTheBackBuffer(screen) || screen.GetRealWidth() != 64)
        return 8;
    DrawFrame(*device);
    device->PresentFrame();
    // Windowed again: the back buffer is the window, of the window's size, which holds
    // the stretched frame.
    screen.SetResolutionImmediate(64, 64, false, 0);
    if (screen.HasDownscaledViewport() || device->GetBackBufferColorSurface()->width != 64 ||
        !device->GetBackBufferColorSurface()->backBuffer)
        return 9;
    for (int y : {2, 30, 61})
    {
        if (!PixelIs(*device, 3, y, 0, 255, 0) || !PixelIs(*device, 28, y, 0, 255, 0))
            return 10;
        if (!PixelIs(*device, 36, y, 255, 0, 0) || !PixelIs(*device, 62, y, 255, 0, 0))
            return 11;
    }
    // Without a target nothing is drawn over the window.
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    device->PresentFrame();
    if (!PixelIs(*device, 40, 40, 0, 0, 255))
        return 12;
    return 0;
}

class DownscaledPresentTest : public PlatformInputTest, public ::testing::WithParamInterface<GfxThreadingMode>
{
};

TEST_P(DownscaledPresentTest, TheTargetIsStretchedOntoTheWindowAndCleared)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(DownscaledChecks(*screen, GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(ThreadingModes, DownscaledPresentTest,
    ::testing::Values(kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded));
}
