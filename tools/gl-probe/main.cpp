// gl-probe: opens a window, creates the OpenGL device from the command line's graphics
// options as the player does (threading mode, forced renderer and level), clears the
// back buffer red and prints the device line and the pixel read back:
// "pixel=255,0,0,255" when the device works. Exit code 0 on success.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// "-force-glcore32" ... "-force-glcore45": the core level to ask for, 0 for none.
int ForcedCoreLevel(int argc, char** argv)
{
    static const char* const kOptions[] = {"-force-glcore32", "-force-glcore33", "-force-glcore40", "-force-glcore41",
        "-force-glcore42", "-force-glcore43", "-force-glcore44", "-force-glcore45"};
    for (int i = 1; i < argc; ++i)
        for (int level = 0; level < 8; ++level)
            if (strcmp(argv[i], kOptions[level]) == 0)
                return kGLLevelCore32 + level;
    return 0;
}
}

int main(int argc, char** argv)
{
    SetupCommandLine(argc, const_cast<const char**>(argv));
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();

    const int forced = ForcedCoreLevel(argc, argv);
    const GLContextLevelInfo& version = GetGLContextLevelInfo(forced != 0 ? forced : kGLLevelCore45);
    if (!InitializeVideoSystem())
    {
        fprintf(stderr, "gl-probe: no video: %s\n", GetWindowSystemError());
        return 1;
    }
    // Hold the GL library to exit: unloading it leaves the driver's own allocations
    // without a module to name them in leak reports.
    HoldGLLibrary();
    SetGLContextAttributes(GLLevelOfVersion(version.major, version.minor));
    SetGLFramebufferAttributes(false);
    SDL_Window* window = CreateOffscreenWindow(64, 64);
    PlatformGLContext context = window != nullptr ? CreateSDLGLContext(window) : nullptr;
    if (context == nullptr)
    {
        fprintf(stderr, "gl-probe: no GL context: %s\n", GetWindowSystemError());
        return 1;
    }
    GLContext master{window, context};
    SetMasterGraphicsContext(&master);

    ParseGfxDeviceOptions();
    GfxDevice* device = InitializeGfxDevice();
    if (device == nullptr)
    {
        fprintf(stderr, "gl-probe: the OpenGL device could not be created\n");
        return 1;
    }
    device->SetViewport(RectInt{0, 0, 64, 64});
    device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    uint8_t pixel[4] = {};
    device->CaptureScreenshot(32, 32, 1, 1, pixel);
    device->PresentFrame();
    printf("pixel=%d,%d,%d,%d\n", pixel[0], pixel[1], pixel[2], pixel[3]);
    fflush(stdout);
    const bool red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 255;

    // A client takes its worker and the real device with it.
    DestroyGfxDevice();
    SetRealGfxDevice(nullptr);
    SetMasterGraphicsContext(nullptr);
    SetCurrentGraphicsContext(nullptr);
    DeleteGLContext(context);
    DestroyWindow(window);
    return red ? 0 : 1;
}
