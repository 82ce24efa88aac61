#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

// The start-up graphics values the command line writes before any device exists
// (main thread only, read afterwards).
extern GfxThreadingMode RequestedGfxThreadingMode; // 6: decide automatically
extern GfxRendererId ForcedGfxRenderer; // -1: none; 4 with "nographics"
extern int ForcedGLLevel; // 0: none; 5 to 12 the core profile versions 3.2 to 4.5

// The only place that constructs a back end: the device for a renderer id, or null
// (an id without a registered back end, or a back end that failed to start).
// Records the calling thread as the real device's owner first, even when creation
// then fails.
GfxDevice* CreateRealGfxDevice(GfxRendererId renderer);

// The table of back-end creators behind CreateRealGfxDevice. The null device is built
// in; the back ends above the device interface register theirs from above (the OpenGL
// family through RegisterGLBackendCreators and Vulkan through
// RegisterVulkanBackendCreator, which the device creation calls before it makes a
// device). A later registration for a renderer replaces the earlier one. Registration
// and creation run on the threads that create devices, one at a time.
typedef GfxDevice* (*GfxBackendCreator)(GfxRendererId renderer);
void RegisterGfxBackendCreator(GfxRendererId renderer, GfxBackendCreator create);
