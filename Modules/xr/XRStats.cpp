/*
 * Reads one figure at a time from a back end's statistics block; a missing block and an entry
 * marked invalid go through the same check and look alike to the caller.
 */
#include "Modules/xr/XRStats.h"

namespace
{
// Indices into the block, so they must match the order a back end writes: the OpenVR pass stores
// GPU milliseconds at 0, dropped frames at 1.
enum XRStatEntry : int32_t
{
    kXRStatGPUTime = 0,
    kXRStatDroppedFrames = 1,
    kXRStatPresentCount = 2,
};

const VRStatValue* ValidEntry(const XRStatsRef& stats, int32_t entry)
{
    const VRStatValue* block = stats.Get();
    return block != nullptr && block[entry].valid != 0 ? &block[entry] : nullptr;
}

bool TryGetCount(const XRStatsRef& stats, int32_t entry, int32_t& value)
{
    const VRStatValue* stat = ValidEntry(stats, entry);
    value = stat != nullptr ? int32_t(stat->value.u) : 0;
    return stat != nullptr;
}
} // namespace

bool XRStatsTryGetGPUTimeLastFrame(const XRStatsRef& stats, float& value)
{
    const VRStatValue* stat = ValidEntry(stats, kXRStatGPUTime);
    value = stat != nullptr ? stat->value.f : 0.0f;
    return stat != nullptr;
}

bool XRStatsTryGetDroppedFrameCount(const XRStatsRef& stats, int32_t& value)
{
    return TryGetCount(stats, kXRStatDroppedFrames, value);
}

bool XRStatsTryGetFramePresentCount(const XRStatsRef& stats, int32_t& value)
{
    return TryGetCount(stats, kXRStatPresentCount, value);
}
