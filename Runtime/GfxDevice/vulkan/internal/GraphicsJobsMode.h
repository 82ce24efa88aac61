#pragma once

// For the Vulkan device's own sources.

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

// Whether the device runs graphics jobs natively (threading mode 4): then it keeps
// jobs devices, flushes memory from several threads and submits on its own thread.
inline bool InGraphicsJobsMode()
{
    return GetGfxThreadingMode() == kGfxThreadingNativeJobs;
}
