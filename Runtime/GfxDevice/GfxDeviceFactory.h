#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

// The start-up graphics values the command line writes before any device exists
// (main thread only, read afterwards).
extern GfxThreadingMode RequestedGfxThreadingMode; // 6: decide automatically
extern GfxRendererId ForcedGfxRenderer; // -1: none; 4 with "nographics"
extern int ForcedGLLevel; // 0: none; 5 to 12 the core profile versions 3.2 to 4.5

// The only place that constructs a back end: the device for a renderer id, or null
// (an id without a back end in this player, or a back end that failed to start).
// Records the calling thread as the real device's owner first, even when creation
// then fails.
GfxDevice* CreateRealGfxDevice(GfxRendererId renderer);

// The back ends not built yet answer null through these.
GfxDevice* CreateVulkanGfxDevice();
