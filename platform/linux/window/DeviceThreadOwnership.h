#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

// Holds the real device's thread ownership while the calling thread does not own it:
// window and context changes made on the main thread need the device's GL context
// released by the thread that replays the device's commands.
class DeviceThreadOwnership
{
public:
    DeviceThreadOwnership() : m_Taken(IsGfxDevice() && GetRealGfxDeviceUnchecked() != nullptr && !IsRealGfxDeviceThreadOwner())
    {
        if (m_Taken)
            GetGfxDevice()->AcquireThreadOwnership();
    }
    ~DeviceThreadOwnership()
    {
        if (m_Taken)
            GetGfxDevice()->ReleaseThreadOwnership();
    }
    DeviceThreadOwnership(const DeviceThreadOwnership&) = delete;
    DeviceThreadOwnership& operator=(const DeviceThreadOwnership&) = delete;

private:
    bool m_Taken;
};
