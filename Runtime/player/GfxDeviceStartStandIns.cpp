/*
 * Turns command-line options into a renderer choice and installs a device for it.
 * ParseGfxDeviceOptions must run before InitializeGfxDevice, which reads the ForcedGfxRenderer it
 * writes.
 */
#include "Runtime/player/GfxDeviceStartStandIns.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/utilities/CommandLine.h"

void ParseGfxDeviceOptions()
{
    // The first match wins, so Vulkan beats the others when several are given; without a match the
    // earlier value stays.
    if (HasCommandLineArgument("force-vulkan"))
        ForcedGfxRenderer = kGfxRendererVulkan;
    else if (HasCommandLineArgument("force-glcore"))
        ForcedGfxRenderer = kGfxRendererOpenGLCore;
    else if (HasCommandLineArgument("force-gles"))
        ForcedGfxRenderer = kGfxRendererOpenGLES3x;
}

bool CheckRendererSupported(GfxRendererId renderer, int, SDL_Window*)
{
    return renderer == kGfxRendererNull;
}

bool InitializeGfxDevice()
{
    const GfxRendererId renderer = ForcedGfxRenderer == kGfxRendererNone ? kGfxRendererNull : ForcedGfxRenderer;
    GfxDevice* device = CreateRealGfxDevice(renderer);
    if (device == nullptr)
        return false;
    SetGfxDevice(device);
    return true;
}
