/*
 * Grows the output array as structures are opened and writes relative offsets into it. Push
 * appends a region and makes it the top of the stack, and fields and offset pointers then go to
 * its start plus its cursor. TransferOffsetPointer predicts where the next Push will land, so
 * nothing may be appended between the two. Places are kept as positions and not addresses, because
 * growing the array can move its bytes.
 */
#include "Runtime/serialization/core/BlobWriteTransfer.h"

namespace
{
uint64_t RoundUpBlob(uint64_t value, uint64_t alignment)
{
    if (alignment <= 1)
        return value;
    // Works only for powers of two: 13 rounded to 8 is 20 with the low three bits cleared, which
    // is 16.
    return (value + alignment - 1) & ~(alignment - 1);
}

// Targets whose offset pointers take 8 bytes: the player's own layout (-2) and the
// 64-bit platform selections.
bool TargetHasWideOffsets(int32_t target)
{
    return target == -2 || target == 19 || target == 24 || target == 25;
}
}

BlobWriteTransfer::BlobWriteTransfer(dynamic_array<uint8_t>& output, uint32_t flags, int32_t target)
    : m_Flags(flags), m_Output(&output), m_Target(target), m_WideOffsets(TargetHasWideOffsets(target)),
      m_Swap((flags & kSwapEndianess) != 0), m_Stack(kMemDynamicArray)
{
}

void BlobWriteTransfer::Push(uint64_t size, const void* source, uint64_t alignment)
{
    const uint64_t start = RoundUpBlob(m_Output->size(), alignment);
    m_Stack.push_back(OpenStructure{start, 0, source, size});
    // Grown geometrically, so that a blob of many structures is not copied once per
    // push; the spare room goes when the root is popped. New bytes are zero.
    m_Output->resize_initialized(size_t(start + size));
    // The fields that follow belong to this structure and must not open one of their own.
    m_PushPending = false;
}

void BlobWriteTransfer::Pop()
{
    m_Stack.pop_back();
    if (m_Stack.empty())
        m_Output->shrink_to_fit();
}

void BlobWriteTransfer::WriteOffsetAt(uint64_t position, int64_t value)
{
    uint8_t* at = m_Output->data() + position;
    if (m_WideOffsets)
    {
        if (m_Swap)
            SwapEndianBytes(value);
        memcpy(at, &value, 8);
    }
    else
    {
        int32_t narrow = int32_t(value);
        if (m_Swap)
            SwapEndianBytes(narrow);
        memcpy(at, &narrow, 4);
    }
}

void BlobWriteTransfer::TransferOffsetPointer(bool present, BlobOffsetPointerRecord* record, uint64_t pointeeAlignment)
{
    m_PushPending = present;
    OpenStructure& top = m_Stack.back();
    const uint64_t position = top.start + top.cursor;
    const uint64_t outputSize = m_Output->size();
    const uint64_t target = RoundUpBlob(outputSize, pointeeAlignment);
    // With the field at 8, a blob of 20 bytes and alignment 8, the pointee lands at 24 and 16 is
    // stored.
    WriteOffsetAt(position, present ? int64_t(target - position) : 0);
    if (record != nullptr)
        *record = present ? BlobOffsetPointerRecord{position, target, outputSize} : BlobOffsetPointerRecord{};
    // The field was written at the cursor as it stood, so the caller has to align beforehand.
    top.cursor += GetOffsetPointerSize();
}

void BlobWriteTransfer::ReduceCopy(const BlobOffsetPointerRecord& record, uint64_t step)
{
    if (!m_ReduceCopy || record.target == 0 || record.target == BlobOffsetPointerRecord::kNullOffsetPointerMark)
        return;
    const uint8_t* bytes = m_Output->data();
    // The pointee must already be popped and still be the last thing in the blob, as everything
    // from its start to the end is compared.
    const uint64_t length = m_Output->size() - record.target;
    if (step == 0)
        step = 1;
    for (uint64_t candidate = 0; candidate < record.target; candidate += step)
    {
        if (memcmp(bytes + candidate, bytes + record.target, size_t(length)) != 0)
            continue;
        // Offsets to earlier data are negative: a field at 40 that reuses bytes at 16 stores -24.
        WriteOffsetAt(record.position, int64_t(candidate) - int64_t(record.position));
        m_Output->resize_uninitialized(size_t(record.outputSize));
        return;
    }
}
