#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// An append-only byte buffer for recorded command streams: writers append
// variable-sized records one after another and readers walk them back in order.
// The storage is always 64-byte aligned and grows by a fixed step (never by
// doubling), at least by the span of the write that needed it, so large recordings
// do not over-allocate. Not thread-safe; a plain value owned by one recorder.
class GrowableBuffer
{
public:
    GrowableBuffer(MemoryLabel label, size_t initialCapacity, size_t growthStep);
    // A copy has the source's capacity and step; only the used bytes are copied.
    GrowableBuffer(const GrowableBuffer& other);
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // Replaces this buffer's contents with a copy of other's (label, capacity, used
    // bytes and step).
    void CopyFrom(const GrowableBuffer& other);
    // Raises the capacity by the larger of the growth step and to - from, keeping the
    // contents; the used size does not change.
    void Grow(size_t from, size_t to);
    // Reserves a record of size bytes at the used size rounded up to alignment (the
    // record's end is rounded up too) and returns where to write it; null only when
    // the storage could not grow (then nothing changes).
    void* Append(size_t size, size_t alignment);
    // Forgets the contents; the storage is kept.
    void Clear() { m_Used = 0; }

    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    size_t GetCapacity() const { return m_Capacity; }
    size_t GetUsed() const { return m_Used; }
    size_t GetGrowthStep() const { return m_GrowthStep; }
    MemoryLabel GetLabel() const { return m_Label; }

private:
    static constexpr size_t kAlignment = 64;

    MemoryLabel m_Label;
    uint8_t* m_Data = nullptr;
    // The capacity follows the growth rule above; the storage may run ahead of it
    // (m_Reserved) so that growth steps do not each copy the contents.
    size_t m_Capacity = 0;
    size_t m_Reserved = 0;
    size_t m_Used = 0;
    size_t m_GrowthStep;
};
