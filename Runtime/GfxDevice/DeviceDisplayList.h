#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

class GfxPropertyValues;

// A recording of device commands (GfxDevice::BeginRecording ... EndRecording) that can
// be played again with fresh property values. Reference-counted: the last Release
// destroys it and frees it under its label (it must have been made with QUARN_NEW
// under that label). Played on the thread that owns the device.
class DeviceDisplayList
{
public:
    explicit DeviceDisplayList(MemoryLabel label) : m_MemoryLabel(label) {}
    virtual ~DeviceDisplayList() = default;
    DeviceDisplayList(const DeviceDisplayList&) = delete;
    DeviceDisplayList& operator=(const DeviceDisplayList&) = delete;

    // Re-issues the recorded commands on the calling thread's device, with the
    // values the recording took from properties refreshed from these (a sheet's
    // GetDeviceValues; null: defaults and built-ins only).
    virtual void Call(const GfxPropertyValues* properties) = 0;

    void AddRef() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_relaxed); }

private:
    MemoryLabel m_MemoryLabel;
    std::atomic<int32_t> m_ReferenceCount{1};
};
