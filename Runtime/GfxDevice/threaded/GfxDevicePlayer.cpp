#include "Runtime/GfxDevice/threaded/GfxDevicePlayer.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"

#include <csignal>
#include <ctime>

bool WantsGfxDevicePlayer()
{
    if (HasCommandLineArgument("nographics"))
        ForcedGfxRenderer = kGfxRendererNull;
    ParseGfxDeviceOptions();
    return ForcedGfxRenderer != kGfxRendererNone;
}

int RunGfxDevicePlayer()
{
    // SIGTERM is taken synchronously below, so it must not end the process on arrival.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

    if (!CheckRendererSupported(ForcedGfxRenderer, ForcedGLLevel, nullptr))
    {
        LogMessage(FormatString("Forced renderer %d is not supported, exiting", ForcedGfxRenderer).c_str(), 0, "", 0, 1);
        return 1;
    }
    if (InitializeGfxDevice() == nullptr)
        return 1;
    for (;;)
    {
        GfxDeviceFrameStep();
        // One frame about every 16 ms; the wait ends early when SIGTERM arrives.
        const timespec frame = {0, 16 * 1000 * 1000};
        if (sigtimedwait(&terminate, nullptr, &frame) == SIGTERM)
            break;
    }
    DestroyGfxDevice();
    return 0;
}
