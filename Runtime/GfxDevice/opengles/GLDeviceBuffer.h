#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class DataBufferGLES;

// The device's vertex, index and compute buffers on pooled GL storage. The
// description's target word holds the kind flags (bit 0 vertex, bit 1 index, any of
// 0x7C compute, 0x30 compute with a counter) and its usage word the update mode.
class GLDeviceBuffer : public GfxBuffer
{
public:
    // hasCompute: whether the device runs compute shaders (without, a compute buffer
    // gets no storage).
    GLDeviceBuffer(const GfxBufferDesc& desc, const void* initialData, bool hasCompute, ComputeBufferID id);
    ~GLDeviceBuffer() override;

    // Storage of at least the size that the GPU does not use, exchanged when needed.
    DataBufferGLES* EnsureWritableStorage(uint64_t size);

    uint64_t m_Size;
    uint32_t m_Flags;
    uint32_t m_UpdateMode;
    uint64_t m_Stride;
    ComputeBufferID m_ComputeID;
    DataBufferGLES* m_Storage = nullptr;
    DataBufferGLES* m_Counter = nullptr;
    int32_t m_UsageKind = 0;
    uint64_t m_LastWrittenAt = 0;
    // The append/consume counter while bound: its binding point, its byte offset in
    // the device's atomic-counter buffer, the slot it holds there (-1 none) and the
    // clock of its last write.
    int32_t m_CounterBinding = -1;
    int32_t m_CounterOffset = 0;
    int32_t m_CounterSlot = -1;
    uint64_t m_CounterLastWrittenAt = 0;
    // The buffer texture that shows the contents to shaders as R32 float texels, made
    // on first use (0 until then).
    TextureID m_TextureView = 0;
    dynamic_array<uint8_t> m_Scratch{kMemDynamicArray};
    uint64_t m_WriteOffset = 0;
    bool m_Mapped = false;
};
