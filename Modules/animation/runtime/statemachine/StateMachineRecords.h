#pragma once

// How the state machine and controller records are allocated: one default-made record
// (alignment at least 8, for its offset pointers), an array field pointing at given
// records, and a zero-filled array.

#include "Modules/animation/runtime/blob/Blob.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace smrecords
{
// Null when the allocator refuses.
template<typename T>
T* NewRecord(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(T), alignof(T) > 8 ? alignof(T) : 8);
    return memory != nullptr ? new (memory) T : nullptr;
}

// Points an array field at copies of the given record pointers (a null one stays
// null; none leaves the field empty); false when the allocator refuses.
template<typename T>
bool StorePointers(uint32_t& count, OffsetPtr<OffsetPtr<T>>& field, T* const* records, uint32_t n, RuntimeAllocator& allocator)
{
    count = 0;
    field.Set(nullptr);
    if (n == 0)
        return true;
    OffsetPtr<T>* array = static_cast<OffsetPtr<T>*>(allocator.Allocate(sizeof(OffsetPtr<T>) * n, 8));
    if (array == nullptr)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        new (array + i) OffsetPtr<T>;
        array[i].Set(records[i]);
    }
    field.Set(array);
    count = n;
    return true;
}

// Null for a count of 0 or when the allocator refuses.
template<typename T>
T* ZeroedArray(uint32_t count, RuntimeAllocator& allocator, size_t alignment)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(sizeof(T) * count, alignment);
    if (memory != nullptr)
        memset(memory, 0, sizeof(T) * count);
    return static_cast<T*>(memory);
}
} // namespace smrecords
