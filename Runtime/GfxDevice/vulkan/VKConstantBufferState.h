#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class VKUploadRing;
struct GpuConstantBuffer;

// Where one constant buffer of the bound program currently lives in the constants
// ring.
struct VKConstantBufferRecord
{
    // Name id in the low 32 bits, byte size in the high 32 bits.
    uint64_t identity = 0;
    // The buffer's binding word in the program; -1 when not bound.
    int32_t bindingWord = -1;
    uint8_t* contents = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    // The contents were allocated after the last bind and may change in place.
    bool fresh = false;
};

inline uint64_t MakeConstantBufferIdentity(int32_t nameId, int32_t size)
{
    return uint64_t(uint32_t(nameId)) | (uint64_t(uint32_t(size)) << 32);
}

// The constant buffers of one render state's program, in the per-frame constants
// ring. A buffer bound for a draw is copied to fresh ring memory before it changes,
// so draws already recorded keep their values; rewriting equal bytes copies
// nothing. One thread: the one recording with the render state.
class VKConstantBufferState
{
public:
    VKConstantBufferState(VKUploadRing* ring, uint32_t alignment);

    void SetRing(VKUploadRing* ring) { m_Ring = ring; }
    // One record per buffer of the list, all in one new ring allocation.
    void Prepare(uint64_t fenceValue, const dynamic_array<GpuConstantBuffer>& buffers, uint32_t totalSize);
    // Writes count bytes at offset; null when the bytes were there already (unless
    // forced) or the ring had no memory.
    uint8_t* Write(uint64_t fenceValue, int32_t index, const void* data, size_t count, size_t offset, bool force)
    {
        // Memory allocated since the last bind is written in place: the common case of
        // a program's values, here without a call.
        if (index >= 0 && size_t(index) < m_Records.size())
        {
            VKConstantBufferRecord& record = m_Records[size_t(index)];
            if (record.fresh && record.contents != nullptr && offset <= record.size && count <= record.size - offset)
            {
                memcpy(record.contents + offset, data, count);
                return record.contents + offset;
            }
        }
        return WriteRenewing(fenceValue, index, data, count, offset, force);
    }
    // Where the whole buffer may be rewritten; null when the ring had no memory.
    uint8_t* GetWritablePointer(uint64_t fenceValue, int32_t index);
    int32_t FindByIdentity(uint64_t identity) const;
    // Moves the bindings of replaced buffers to their replacements, each in fresh
    // memory (one ring allocation for all).
    void SwitchBuffers(uint64_t fenceValue, const uint64_t* previous, const uint64_t* replacements, int32_t count);

    // Binds every bound record as a uniform buffer of the descriptor state
    // (BindUniformBuffer(word, buffer info, contents)); their contents stop being fresh.
    template<typename DescriptorState>
    void BindAll(DescriptorState& descriptors)
    {
        for (VKConstantBufferRecord& record : m_Records)
        {
            if (record.bindingWord == -1)
                continue;
            const VkDescriptorBufferInfo info = {record.buffer, record.offset, record.size};
            descriptors.BindUniformBuffer(record.bindingWord, info, record.contents);
            record.fresh = false;
        }
    }

    size_t GetRecordCount() const { return m_Records.size(); }
    const VKConstantBufferRecord& GetRecord(size_t index) const { return m_Records[index]; }

private:
    // Write for every other case: out of range, bound memory (moved when the bytes
    // differ or the write is forced), or no memory.
    uint8_t* WriteRenewing(uint64_t fenceValue, int32_t index, const void* data, size_t count, size_t offset, bool force);
    // Moves the record to new ring memory, copying its contents when asked.
    bool Renew(uint64_t fenceValue, VKConstantBufferRecord& record, bool copy);
    // The device's uniform alignments are powers of two: those round by their mask.
    uint64_t Aligned(uint64_t size) const
    {
        if ((m_Alignment & (m_Alignment - 1)) == 0)
            return (size + m_Alignment - 1) & ~uint64_t(m_Alignment - 1);
        return (size + m_Alignment - 1) / m_Alignment * m_Alignment;
    }

    VKUploadRing* m_Ring;
    dynamic_array<VKConstantBufferRecord> m_Records;
    uint32_t m_Alignment;
};
