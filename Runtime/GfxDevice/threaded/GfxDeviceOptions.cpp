/*
 * Chooses a threading mode and a renderer from the command line and the creation arguments, then
 * creates the graphics device and the shared objects around it. ParseGfxDeviceOptions has to run
 * before InitializeGfxDevice, which reads the requested mode and forced renderer it stores in
 * globals. Creation tries the forced renderer, then the built ones in list order, then OpenGL
 * core. The first two go through TryCreateGfxDevice, which fits the global mode to the renderer
 * and restores it on failure. CheckRendererSupported is a separate query that relies on the
 * installed OpenGL probe and on Vulkan detection.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDetection.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <cstdint>

namespace
{
// A renderer missing from this list is forced to direct mode by AdjustGfxThreadingModeForRenderer,
// whatever was requested, so a new renderer stays unthreaded until its number is added.
bool IsThreadableRenderer(GfxRendererId renderer)
{
    switch (renderer)
    {
        case 2: case 4: case 8: case 11: case 12: case 13: case 14: case 16: case 17: case 18: case 20: case 21: case 22: case 23:
            return true;
        default:
            return false;
    }
}

// For these renderers a jobs mode is lowered to plain threading, not to direct mode, since all
// three are also in the threadable list.
bool HasNoGraphicsJobs(GfxRendererId renderer)
{
    return renderer == 8 || renderer == 11 || renderer == 22;
}

// Renderers that keep native jobs when asked for them. Others get legacy jobs, or less if the two
// lists above rule that out.
bool HasNativeGraphicsJobs(GfxRendererId renderer)
{
    return renderer == 13 || renderer == 18 || renderer == 21 || renderer == 23;
}

}

// Returns false and leaves the value untouched when the argument is absent, so a caller can set a
// default beforehand.
bool GetAutomationWebOption(EngineString& value)
{
    if (!HasCommandLineArgument("automation-web"))
        return false;
    value = GetFirstValueForCommandLineArgument("automation-web");
    return true;
}

// The requested mode is overwritten on every call, while the forced renderer and OpenGL level
// change only if a matching option is present. Among the three plain threading options, direct
// beats st and st beats mt, regardless of their order on the command line.
void ParseGfxDeviceOptions()
{
    GfxThreadingMode mode = kGfxThreadingAuto;
    if (HasCommandLineArgument("force-gfx-direct"))
        mode = kGfxThreadingDirect;
    else if (HasCommandLineArgument("force-gfx-st"))
        mode = kGfxThreadingClientOnly;
    else if (HasCommandLineArgument("force-gfx-mt"))
        mode = kGfxThreadingThreaded;
    // Tested after the plain options, so it overrides them: force-gfx-direct together with
    // force-gfx-jobs set to off ends as threaded. An unrecognised value leaves the choice to the
    // settings, which DecideGfxThreadingMode resolves later.
    if (HasCommandLineArgument("force-gfx-jobs"))
    {
        const EngineString value = GetFirstValueForCommandLineArgument("force-gfx-jobs");
        if (value == "native")
            mode = kGfxThreadingNativeJobs;
        else if (value == "legacy")
            mode = kGfxThreadingLegacyJobs;
        else if (value == "off")
            mode = kGfxThreadingThreaded;
        else
            mode = kGfxThreadingJobsFromSettings;
    }
    RequestedGfxThreadingMode = mode;

    static const struct
    {
        const char* option;
        int level;
    } kGLOptions[] = {
        {"force-glcore32", 5}, {"force-glcore33", 6}, {"force-glcore40", 7}, {"force-glcore41", 8},
        {"force-glcore42", 9}, {"force-glcore43", 10}, {"force-glcore44", 11}, {"force-glcore45", 12},
        {"force-glcore", 12}, {"force-opengl", 12},
    };
    // The first match in table order wins, not the first on the command line: with both
    // force-glcore45 and force-glcore33 present, the level is 6.
    for (const auto& option : kGLOptions)
    {
        if (HasCommandLineArgument(option.option))
        {
            ForcedGfxRenderer = kGfxRendererOpenGLCore;
            ForcedGLLevel = option.level;
            break;
        }
    }
    // Comes after the OpenGL table, so Vulkan wins when both kinds of option are given.
    if (HasCommandLineArgument("force-vulkan"))
        ForcedGfxRenderer = kGfxRendererVulkan;
}

int DetectVulkanSupport()
{
    return DetectVulkan();
}

namespace
{
GLCoreSupportProbe s_GLCoreSupportProbe = nullptr;
}

void SetGLCoreSupportProbe(GLCoreSupportProbe probe)
{
    s_GLCoreSupportProbe = probe;
}

// Until a probe is installed the answer is false, which makes CheckRendererSupported refuse OpenGL
// core.
bool ProbeGLCoreSupport(int glLevel, void* window)
{
    return s_GLCoreSupportProbe != nullptr && s_GLCoreSupportProbe(glLevel, window);
}

bool CheckRendererSupported(GfxRendererId renderer, int glLevel, void* window)
{
    switch (renderer)
    {
        case kGfxRendererOpenGLCore:
            // Level 0 means no particular level was asked for and is probed as 12, the level that
            // force-glcore without a version also selects.
            if (ProbeGLCoreSupport(glLevel == 0 ? 12 : glLevel, window))
                return true;
            PrintToLog("Failed to create valid graphics context: please ensure you meet the minimum requirements\n"
                       "E.g. OpenGL core profile 3.2 or later for OpenGL Core renderer\n");
            return false;
        case kGfxRendererVulkan:
            return DetectVulkanSupport() == 2;
        case kGfxRendererNull:
            return true;
        default:
            LogDeviceError(FormatString("Unknown renderer %d", renderer).c_str());
            return false;
    }
}

// Only the automatic request looks at the session, the jobs setting and the processors, in that
// order. An interactive session without jobs is threaded on two processors and direct on one.
// Other explicit modes are returned unchanged.
GfxThreadingMode DecideGfxThreadingMode(GfxThreadingMode requested, bool interactive, bool graphicsJobs,
    int graphicsJobMode, int processorCount)
{
    if (requested == kGfxThreadingAuto)
    {
        if (!interactive)
            return kGfxThreadingClientOnly;
        if (graphicsJobs)
            return graphicsJobMode == 0 ? kGfxThreadingNativeJobs : kGfxThreadingLegacyJobs;
        return processorCount >= 2 ? kGfxThreadingThreaded : kGfxThreadingDirect;
    }
    // An explicit request for jobs ignores the graphicsJobs switch and takes only the kind of job
    // from the settings.
    if (requested == kGfxThreadingJobsFromSettings)
        return graphicsJobMode == 0 ? kGfxThreadingNativeJobs : kGfxThreadingLegacyJobs;
    return requested;
}

// Native jobs become threaded on renderer 8, become legacy jobs on 2 and stay native on 21. The
// threadable test comes last so that it overrides the jobs rules.
GfxThreadingMode AdjustGfxThreadingModeForRenderer(GfxThreadingMode mode, GfxRendererId renderer)
{
    GfxThreadingMode result = mode;
    if (HasNoGraphicsJobs(renderer))
    {
        if (mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs || mode == kGfxThreadingJobsFromSettings)
            result = kGfxThreadingThreaded;
    }
    else if (mode == kGfxThreadingNativeJobs)
    {
        result = HasNativeGraphicsJobs(renderer) ? kGfxThreadingNativeJobs : kGfxThreadingLegacyJobs;
    }
    if (!IsThreadableRenderer(renderer))
        result = kGfxThreadingDirect;
    return result;
}

// The factory call takes no mode argument, so the adjusted mode has to be in place before it.
// Restoring it on failure lets the next candidate start from the original choice: native jobs
// lowered to threaded for a failed renderer 8 are native again when 21 is tried.
GfxDevice* TryCreateGfxDevice(GfxRendererId renderer)
{
    const GfxThreadingMode previous = GetGfxThreadingMode();
    SetGfxThreadingMode(AdjustGfxThreadingModeForRenderer(previous, renderer));
    GfxDevice* device = CreateClientGfxDevice(renderer, 0);
    if (device == nullptr)
        SetGfxThreadingMode(previous);
    return device;
}

void ReportRendererForWindow(GfxRendererId renderer)
{
    if (renderer == kGfxRendererNull)
        PrintToLog("GfxDevice: Null draws nothing into the window; the game lists no renderer that draws and runs here (OpenGL core 17, "
                   "Vulkan 21)\n");
}

namespace
{
// Whether the game was built for the renderer (18 also when built for 2).
// The adapter the last announcement of the Vulkan renderer answered: the GPU the
// Vulkan context is made on when it is enumerated.
void* s_AnnouncedVulkanAdapter = nullptr;

VkPhysicalDevice AnnouncedVulkanAdapter()
{
    return static_cast<VkPhysicalDevice>(s_AnnouncedVulkanAdapter);
}

// The pairing works one way: a build listing only 2 accepts 18, but one listing only 18 does not
// accept 2. An empty list accepts nothing.
bool IsRendererInBuild(const GfxDeviceCreationArgs& args, GfxRendererId renderer)
{
    for (size_t i = 0; i < args.builtRendererCount; ++i)
    {
        const int32_t listed = args.builtRenderers[i];
        if (listed == renderer || (renderer == 18 && listed == 2))
            return true;
    }
    return false;
}
} // namespace

// Returns null if the forced renderer is not in the build and the override option is absent, or if
// the final OpenGL core attempt fails. The threading mode and the device texture map are already
// set up by then.
GfxDevice* InitializeGfxDevice(const GfxDeviceCreationArgs& args)
{
    // Without player settings there are no graphics jobs; without build settings no
    // renderer list.
    SetGfxThreadingMode(DecideGfxThreadingMode(RequestedGfxThreadingMode, IsInteractiveSession(), args.graphicsJobs,
        args.graphicsJobMode, GetProcessorCount()));
    CreateDeviceTextureMap();

    // Has to run before each creation attempt, since it decides which adapter the Vulkan context
    // will ask for. A null adapter removes the query, so a choice from an earlier announcement
    // does not linger.
    const auto announce = [&args](int32_t renderer) {
        void* adapter = args.beforeRendererCreated != nullptr ? args.beforeRendererCreated(renderer) : nullptr;
        if (renderer == kGfxRendererVulkan)
        {
            s_AnnouncedVulkanAdapter = adapter;
            SetVKPreferredPhysicalDeviceQuery(adapter != nullptr ? AnnouncedVulkanAdapter : nullptr);
        }
    };
    GfxDevice* device = nullptr;
    if (ForcedGfxRenderer >= 0 && ForcedGfxRenderer <= 23)
    {
        const char* name = GetGfxDeviceTypeName(ForcedGfxRenderer);
        PrintToLog("Forcing GfxDevice: %s\n", name);
        if (ForcedGfxRenderer != kGfxRendererNull && !IsRendererInBuild(args, ForcedGfxRenderer))
        {
            LogDeviceError(FormatString("Forced GfxDevice '%s' was not built from editor, shaders will not be available\n", name).c_str());
            if (!HasCommandLineArgument("force-gfx-without-build"))
                return nullptr;
        }
        announce(ForcedGfxRenderer);
        device = TryCreateGfxDevice(ForcedGfxRenderer);
    }
    // A forced renderer that is allowed but cannot be created also ends up here, so forcing is a
    // first preference and not a guarantee.
    if (device == nullptr)
    {
        for (size_t i = 0; i < args.builtRendererCount && device == nullptr; ++i)
        {
            announce(args.builtRenderers[i]);
            device = TryCreateGfxDevice(args.builtRenderers[i]);
        }
    }
    if (device == nullptr)
    {
        // The last resort bypasses TryCreateGfxDevice, so it makes its own adjustment: native jobs
        // drop to legacy jobs, and other modes stay as they are.
        const GfxThreadingMode before = GetGfxThreadingMode();
        SetGfxThreadingMode(before == kGfxThreadingNativeJobs ? kGfxThreadingLegacyJobs : before);
        announce(kGfxRendererOpenGLCore);
        device = CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        if (device == nullptr)
        {
            SetGfxThreadingMode(before);
            return nullptr;
        }
    }
    SetGfxDevice(device);
    // Without threading the created device is itself the real one, and the calling thread becomes
    // its owner.
    if (GetGfxThreadingMode() == kGfxThreadingDirect)
    {
        SetRealGfxDevice(device);
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    }
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.FinishInitialization();
    CreateRenderTextureRegistry();
    // Only a device that has GPU fences gets the pool, as the device start-up is
    // described; the fence users' own description makes one in any case, but also says
    // that without a pool the script calls give a null fence, which is what a device
    // whose fences could never pass should give.
    if (caps.supportsGPUFence)
        CreateGPUFencePool();
    // Called last, so the callback finds the current device, the finished capabilities and the
    // render texture registry in place.
    if (args.bindDefaultTargets != nullptr)
        args.bindDefaultTargets();
    return device;
}

void GfxDeviceUpdateStage()
{
    GfxDeviceFrameStep();
}
