#pragma once

#include "Modules/xr/VRDeviceRecords.h"

#include <cstdint>

// The three figures a back end may publish in its record's statistics block: the GPU
// time of the last frame, the dropped frames and the presented frames. A reference is
// empty while the device is not active; each reader answers the value and true for a
// valid entry, else 0 and false (the value is always written).
class XRStatsRef
{
public:
    XRStatsRef() = default;
    explicit XRStatsRef(const VRStatValue* block) : m_Block(block) {}
    void Clear() { m_Block = nullptr; }
    void Set(const VRStatValue* block) { m_Block = block; }
    const VRStatValue* Get() const { return m_Block; }

private:
    const VRStatValue* m_Block = nullptr;
};

bool XRStatsTryGetGPUTimeLastFrame(const XRStatsRef& stats, float& value);
bool XRStatsTryGetDroppedFrameCount(const XRStatsRef& stats, int32_t& value);
bool XRStatsTryGetFramePresentCount(const XRStatsRef& stats, int32_t& value);
