#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

class GfxDevice;

// The graphics options of the command line, the check that a renderer can run here,
// and device creation in the threading mode the options, the run and the machine ask for.

// Writes RequestedGfxThreadingMode, ForcedGfxRenderer and ForcedGLLevel.
void ParseGfxDeviceOptions();
// With "automation-web", true and its value (possibly empty) in `value`; the player
// stores it as the player-preferences string "automation.fake-web-address" once the
// first scene started. False and `value` untouched without the option.
bool GetAutomationWebOption(EngineString& value);
// Whether the renderer can run on this machine (window: the player's main window).
bool CheckRendererSupported(GfxRendererId renderer, int glLevel, void* window);
// 2 when a Vulkan instance can be made and reports a physical device, else 0.
int DetectVulkanSupport();
// The OpenGL core check: whether a core context of the level (5 to 12) can be made
// for the window. The window layer installs the probe; without one the answer is false.
typedef bool (*GLCoreSupportProbe)(int glLevel, void* window);
void SetGLCoreSupportProbe(GLCoreSupportProbe probe);
bool ProbeGLCoreSupport(int glLevel, void* window);

GfxDevice* TryCreateGfxDevice(GfxRendererId renderer);

// Says in the log, in one line, that the device made for the player's window draws
// nothing into it when its renderer is the null device (forced, or the one the build's
// list left), so that a black window is explained; nothing for a renderer that draws.
// The player calls it once, with a window only.
void ReportRendererForWindow(GfxRendererId renderer);

// What the code that creates the device hands in, so that the device reads no
// settings record and names no render texture itself: the renderers the game was
// built for, in the build's order (none without build settings), and the last step
// once the device is the main device (the render textures bind the back buffer; null:
// no step).
struct GfxDeviceCreationArgs
{
    const int32_t* builtRenderers = nullptr;
    size_t builtRendererCount = 0;
    void (*bindDefaultTargets)() = nullptr;
    // Called before a device of each renderer is tried (an XR headset picks its adapter):
    // the adapter the device is to be made on, or null for the driver's choice (for
    // Vulkan a VkPhysicalDevice).
    void* (*beforeRendererCreated)(int32_t renderer) = nullptr;
    // The player settings' graphics jobs: whether they are wanted, and their kind (0
    // native, any other value legacy).
    bool graphicsJobs = false;
    int32_t graphicsJobMode = 0;
};

// Decides the threading mode, creates the device and makes it the main device; null
// when none could be created. A forced renderer must be one of the built renderers
// (unless "force-gfx-without-build"); without a forced one the built renderers are
// tried in order, then OpenGL core.
GfxDevice* InitializeGfxDevice(const GfxDeviceCreationArgs& args);
// The device's player-loop stage.
void GfxDeviceUpdateStage();

// The threading mode a request gives, with what the run and the machine say.
GfxThreadingMode DecideGfxThreadingMode(GfxThreadingMode requested, bool interactive, bool graphicsJobs,
    int graphicsJobMode, int processorCount);
// The mode a renderer runs in when the current one is given.
GfxThreadingMode AdjustGfxThreadingModeForRenderer(GfxThreadingMode mode, GfxRendererId renderer);
