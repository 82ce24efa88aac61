#pragma once

#include <cstdint>

// What instanced drawing may do on the active device: one process-wide word of flags
// and two limits, computed once the device's capabilities are final (the
// capabilities-ready callbacks) and only read afterwards.
enum InstancingCapabilityBits : uint32_t
{
    kInstancingSupported = 1u << 0,
    // Instance buffers are resized per draw to the instances it holds.
    kInstancingResizableBuffers = 1u << 1,
    // Resized buffers hold instance counts in buckets of 32, capped by the device's limit.
    kInstancingCountBuckets = 1u << 2,
    // Resized buffers take the exact size of the draw's data.
    kInstancingExactBufferSize = 1u << 3,
};

// The bucket the instance counts of resizable buffers are rounded up to.
constexpr uint32_t kInstanceCountBucket = 32;
// The most bytes of one instancing constant buffer, whatever the device allows.
constexpr uint32_t kInstancingMaxConstantBufferBytes = 65536;

uint32_t GetInstancingCapabilityFlags();
// Bytes of one instancing constant buffer; written whenever instancing is supported.
uint32_t GetInstancingMaxConstantBufferSize();
// The device's instance limit per draw, 0xFFFFFFFF for none.
uint32_t GetInstancingMaxInstanceCount();

// Recomputes the flags and the limits from the graphics capabilities and the calling
// thread's device.
void SetupInstancingCapabilities();
// The flags back to 0 and the limits to their start values (a device released).
void ResetInstancingCapabilities();

// Adds SetupInstancingCapabilities to the capabilities-ready callbacks (a full list
// refuses it with an error: instancing then stays unsupported); the clean-up removes it.
void RegisterInstancingSetup();
void UnregisterInstancingSetup();

bool IsInstancingSupported();
bool UsesInstanceCountBuckets();
