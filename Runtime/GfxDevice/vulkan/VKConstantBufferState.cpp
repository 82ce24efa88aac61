/*
 * Places a program's constant buffers in ring memory and decides for each write whether it may
 * happen in place. Prepare lays out all records in one allocation and marks them fresh; binding
 * ends that, and the next change moves the record to new memory through Renew. SwitchBuffers
 * exchanges some buffers for others and passes their binding words on. Fence values are only
 * handed to the ring with each allocation.
 */
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"

#include <cstring>

// An alignment of 0 would make Aligned return 0 for ordinary sizes and put all buffers at one
// offset; 1 leaves sizes unchanged.
VKConstantBufferState::VKConstantBufferState(VKUploadRing* ring, uint32_t alignment)
    : m_Ring(ring), m_Records(kMemGfxDevice), m_Alignment(alignment != 0 ? alignment : 1)
{
    m_Records.reserve(10);
}

void VKConstantBufferState::Prepare(uint64_t fenceValue, const dynamic_array<GpuConstantBuffer>& buffers, uint32_t totalSize)
{
    m_Records.resize_initialized(buffers.size());
    VKUploadAllocation allocation;
    if (totalSize != 0 && m_Ring != nullptr)
        allocation = m_Ring->Allocate(totalSize, nullptr, fenceValue);
    uint64_t offset = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        const GpuConstantBuffer& buffer = buffers[i];
        VKConstantBufferRecord& record = m_Records[i];
        record.identity = MakeConstantBufferIdentity(buffer.nameId, buffer.size);
        record.bindingWord = buffer.bindPoint;
        const uint64_t size = uint64_t(buffer.size > 0 ? buffer.size : 0);
        // A ring without memory leaves the records empty: writes then go nowhere.
        const bool fits = allocation.mapped != nullptr && offset + size <= allocation.size;
        record.contents = fits ? allocation.mapped + offset : nullptr;
        record.buffer = fits ? allocation.buffer : VK_NULL_HANDLE;
        record.offset = allocation.offset + offset;
        record.size = size;
        // Even a record without memory counts as fresh, so writes to it do not ask the ring again
        // before the next bind.
        record.fresh = true;
        // At alignment 256, sizes 100 and 300 get offsets 0 and 256, so the allocation needs at
        // least 556 bytes for both to fit.
        offset += Aligned(size);
    }
}

// On failure the record is left as it was, still pointing at its bound memory.
bool VKConstantBufferState::Renew(uint64_t fenceValue, VKConstantBufferRecord& record, bool copy)
{
    if (m_Ring == nullptr || record.size == 0)
        return false;
    const VKUploadAllocation allocation = m_Ring->Allocate(record.size, nullptr, fenceValue);
    if (allocation.mapped == nullptr)
        return false;
    if (copy && record.contents != nullptr)
        memcpy(allocation.mapped, record.contents, record.size);
    record.contents = allocation.mapped;
    record.buffer = allocation.buffer;
    record.offset = allocation.offset;
    record.fresh = true;
    return true;
}

uint8_t* VKConstantBufferState::WriteRenewing(uint64_t fenceValue, int32_t index, const void* data, size_t count, size_t offset, bool force)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return nullptr;
    VKConstantBufferRecord& record = m_Records[index];
    // Written as a subtraction because offset + count could wrap. With size 64 and offset 48, a
    // count of 32 exceeds the remaining 16 and is refused.
    if (offset > record.size || count > record.size - offset)
        return nullptr;
    if (!record.fresh)
    {
        if (!force && record.contents != nullptr && memcmp(record.contents + offset, data, count) == 0)
            return nullptr;
        // Copies the whole buffer, since the write below replaces only part of it.
        if (!Renew(fenceValue, record, true))
            return nullptr;
    }
    if (record.contents == nullptr)
        return nullptr;
    memcpy(record.contents + offset, data, count);
    return record.contents + offset;
}

uint8_t* VKConstantBufferState::GetWritablePointer(uint64_t fenceValue, int32_t index)
{
    if (index < 0 || size_t(index) >= m_Records.size())
        return nullptr;
    VKConstantBufferRecord& record = m_Records[index];
    // Nothing is copied, so after a move the caller must fill the entire buffer; the old values
    // are not there.
    if (!record.fresh && !Renew(fenceValue, record, false))
        return nullptr;
    return record.contents;
}

// Unbound records are found too, which lets SwitchBuffers return to a buffer it replaced earlier
// without adding a second record.
int32_t VKConstantBufferState::FindByIdentity(uint64_t identity) const
{
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        if (m_Records[i].identity == identity)
            return int32_t(i);
    }
    return -1;
}

void VKConstantBufferState::SwitchBuffers(uint64_t fenceValue, const uint64_t* previous, const uint64_t* replacements, int32_t count)
{
    if (count <= 0)
        return;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (previous[i] != replacements[i])
            total += Aligned(replacements[i] >> 32);
    }
    // A total of 0 does not prove the lists equal: replacements of size 0 add nothing, yet their
    // bindings still have to move.
    if (total == 0 && memcmp(previous, replacements, sizeof(uint64_t) * size_t(count)) == 0)
        return;
    VKUploadAllocation allocation;
    if (total != 0 && m_Ring != nullptr)
        allocation = m_Ring->Allocate(total, nullptr, fenceValue);
    uint64_t offset = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (previous[i] == replacements[i])
            continue;
        // Kept as indices, because push_back below may move the records; the reference is taken
        // only after it.
        const int32_t old = FindByIdentity(previous[i]);
        int32_t index = FindByIdentity(replacements[i]);
        if (index < 0)
        {
            VKConstantBufferRecord added;
            added.identity = replacements[i];
            m_Records.push_back(added);
            index = int32_t(m_Records.size() - 1);
        }
        VKConstantBufferRecord& record = m_Records[index];
        if (old >= 0)
        {
            record.bindingWord = m_Records[old].bindingWord;
            // The two identities differ, so this is never the record that just received the word.
            // Unbound, the old one is skipped by BindAll.
            m_Records[old].bindingWord = -1;
        }
        const uint64_t size = replacements[i] >> 32;
        const bool fits = allocation.mapped != nullptr && offset + size <= allocation.size;
        // The replaced buffer's values are not carried over; the replacement has to be written
        // before its contents mean anything.
        record.contents = fits ? allocation.mapped + offset : nullptr;
        record.buffer = fits ? allocation.buffer : VK_NULL_HANDLE;
        record.offset = allocation.offset + offset;
        record.size = size;
        record.fresh = true;
        offset += Aligned(size);
    }
}
