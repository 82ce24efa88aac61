/*
 * Turns one amplitude per haptic channel into buffers of equal samples for the back end. AddDevice
 * must succeed for a key first, since the other methods look the key up in m_Devices and do
 * nothing for a missing one. SetChannelAmplitude and StopDevice only change the stored channels;
 * Update is the one place that sends, and it moves channels between idle and playing. A channel
 * that falls silent while playing gets one last buffer of zeros, after which Update skips it until
 * its amplitude rises again.
 */
#include "Modules/xr/VRHaptics.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Amplitudes below this count as silence: 0.00005 stops a playing channel just as 0 does.
constexpr float kSilentAmplitude = 0.0001f;
} // namespace

bool VRHaptics::AddDevice(uint64_t key)
{
    // A back end without any one of the three entries has no haptics at all.
    if (!HasEntries())
        return false;
    VRHapticCapabilities capabilities{};
    if (!m_Backend.getHapticCapabilities(key, &capabilities) || capabilities.supported == 0)
        return false;
    if (m_Devices.find(key) == nullptr)
        m_Devices.insert({key, Device()});
    Device& device = *m_Devices.find(key);
    // A device added again starts over with idle channels at amplitude 0. A negative channel count
    // becomes none, as the cast to size_t would make it huge.
    device.channels.clear();
    device.channels.resize_initialized(size_t(std::max(capabilities.channelCount, 0)), VRHapticChannel());
    device.capabilities = capabilities;
    device.state = 0;
    return true;
}

void VRHaptics::SetChannelAmplitude(uint64_t key, int32_t channel, float amplitude)
{
    Device* found = m_Devices.find(key);
    if (found == nullptr || channel < 0 || size_t(channel) >= found->channels.size())
        return;
    // NaN is no amplitude: silence.
    const float clamped = std::isnan(amplitude) ? 0.0f : std::clamp(amplitude, 0.0f, 1.0f);
    found->channels[size_t(channel)].amplitude = clamped;
}

bool VRHaptics::GetCapabilities(uint64_t key, VRHapticCapabilities& out) const
{
    const Device* found = m_Devices.find(key);
    if (found == nullptr)
        return false;
    out = found->capabilities;
    return true;
}

bool VRHaptics::GetChannel(uint64_t key, int32_t channel, VRHapticChannel& out) const
{
    const Device* found = m_Devices.find(key);
    if (found == nullptr || channel < 0 || size_t(channel) >= found->channels.size())
        return false;
    out = found->channels[size_t(channel)];
    return true;
}

// The smaller of state[0] and the room left under the capacity. With a capacity of 256 and a state
// of {100, 200}, 56 samples are writable; with 300 in state[1] the room is cut to 0. In 64 bits
// the subtraction can't wrap.
int32_t VRHaptics::GetWritableSamples(const Device& device, int32_t channel) const
{
    uint32_t state[2] = {0, 0};
    m_Backend.getHapticState(device.capabilities.deviceHandle, channel, state);
    const int64_t room = std::max<int64_t>(0, int64_t(device.capabilities.sampleCapacity) - int64_t(state[1]));
    return int32_t(std::min<int64_t>(int64_t(state[0]), room));
}

void VRHaptics::Update()
{
    if (!HasEntries())
        return;
    float* samples = nullptr;
    int32_t capacity = 0;
    for (auto& [key, device] : m_Devices)
    {
        if (device.capabilities.supported == 0)
            continue;
        for (size_t c = 0; c < device.channels.size(); ++c)
        {
            VRHapticChannel& channel = device.channels[c];
            bool stopping;
            if (channel.amplitude < kSilentAmplitude)
            {
                if (channel.state == kVRHapticIdle)
                    continue;
                // A playing channel falls silent; a stopping one submits what it holds.
                if (channel.state == kVRHapticPlaying)
                    channel.amplitude = 0.0f;
                stopping = true;
            }
            else
                stopping = channel.state == kVRHapticStopping;
            const int32_t count = GetWritableSamples(device, int32_t(c));
            // One buffer serves the whole call and only grows; it is refilled before each send, so
            // nothing is carried over. A failed allocation leaves capacity at 0, and filled is
            // then 0 too.
            if (count > capacity)
            {
                if (samples != nullptr)
                    FreeWithLabel(samples, kMemTempAlloc);
                samples = static_cast<float*>(MallocWithLabel(size_t(count) * sizeof(float), 4, kMemTempAlloc, 0, __FILE__, __LINE__));
                capacity = samples != nullptr ? count : 0;
            }
            const int32_t filled = std::min(count, capacity);
            std::fill(samples, samples + filled, channel.amplitude);
            m_Backend.sendHapticImpulse(device.capabilities.deviceHandle, int32_t(c), samples, filled);
            channel.state = stopping ? kVRHapticIdle : kVRHapticPlaying;
        }
        device.state = device.channels.empty() ? 0 : 1;
    }
    if (samples != nullptr)
        FreeWithLabel(samples, kMemTempAlloc);
}

void VRHaptics::StopDevice(uint64_t key)
{
    Device* found = m_Devices.find(key);
    // A device at state 0 has had nothing sent since AddDevice, so there is nothing to stop.
    if (found == nullptr || found->capabilities.supported == 0 || found->state == 0)
        return;
    for (VRHapticChannel& channel : found->channels)
    {
        channel.amplitude = 0.0f;
        channel.state = kVRHapticStopping;
    }
    found->state = 2;
}

void VRHaptics::StopAll()
{
    for (auto& entry : m_Devices)
        StopDevice(entry.first);
}
