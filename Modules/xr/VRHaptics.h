#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/utilities/EngineHashMap.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// What a back end's getHapticCapabilities entry writes for a device (a record shared
// with back ends: fixed layout).
struct VRHapticCapabilities
{
    uint64_t deviceHandle; // passed back to getHapticState and sendHapticImpulse
    int32_t channelCount;
    uint32_t reserved12;
    int32_t sampleCapacity; // the most samples the back end keeps queued per channel
    uint32_t reserved20;
    uint8_t supported; // 0: no usable haptics
    uint8_t reserved25[7];
};
static_assert(sizeof(VRHapticCapabilities) == 32);
static_assert(offsetof(VRHapticCapabilities, sampleCapacity) == 16 && offsetof(VRHapticCapabilities, supported) == 24);

enum VRHapticState : uint32_t
{
    kVRHapticIdle = 0,
    kVRHapticPlaying = 1,
    kVRHapticStopping = 2,
};

// The hash of a 64-bit device key in the XR tables: Robert Jenkins' integer hash of each
// 32-bit half, combined by exclusive or.
struct VRDeviceKeyHasher
{
    uint32_t operator()(uint64_t key) const { return HashInteger32(uint32_t(key)) ^ HashInteger32(uint32_t(key >> 32)); }
};

struct VRHapticChannel
{
    float amplitude = 0.0f; // 0 to 1
    uint32_t state = kVRHapticIdle;
};

// The controllers that vibrate: one amplitude per haptic channel, set by scripts through
// the native input system's device command, turned once a frame into a buffer of
// samples for the back end. Devices whose back end answers no capabilities, or lacks
// any of the three haptic entries, never enter the table. Main thread only. The table
// lives under the HashMap label, the channels under VR.
class alignas(16) VRHaptics
{
public:
    explicit VRHaptics(const VRDeviceBackendRecord& backend) : m_Backend(backend) {}

    // Asks the back end for the device's capabilities and (re)creates its entry with
    // that many idle channels; the supported flag, false when it has no haptics.
    bool AddDevice(uint64_t key);
    // Clamped to 0 to 1; unknown devices and channels are ignored.
    void SetChannelAmplitude(uint64_t key, int32_t channel, float amplitude);
    bool GetCapabilities(uint64_t key, VRHapticCapabilities& out) const;
    bool GetChannel(uint64_t key, int32_t channel, VRHapticChannel& out) const;
    // One buffer per channel that plays or has just stopped.
    void Update();
    // Every channel silent: one buffer of zeros at the next Update, then idle.
    void StopDevice(uint64_t key);
    void StopAll();
    size_t GetDeviceCount() const { return m_Devices.size(); }

private:
    struct Device
    {
        VRHapticCapabilities capabilities;
        dynamic_array<VRHapticChannel> channels{kMemVR};
        int32_t state = 0;
    };

    int32_t GetWritableSamples(const Device& device, int32_t channel) const;
    bool HasEntries() const
    {
        return m_Backend.getHapticCapabilities != nullptr && m_Backend.getHapticState != nullptr && m_Backend.sendHapticImpulse != nullptr;
    }

    const VRDeviceBackendRecord& m_Backend;
    EngineHashMap<uint64_t, Device, VRDeviceKeyHasher> m_Devices{kMemHashMap};
};
