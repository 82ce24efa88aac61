#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/internal/TempAllocFastPath.h"

#include <cstddef>
#include <new>
#include <cstdint>

// The rounded alignment every entry point hands to the allocators:
// ((alignment - 1) | 15) + 1, so at least 16.
constexpr size_t RoundAllocationAlignment(size_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}

// The out-of-line bodies of MallocWithLabel and FreeWithLabel; call those instead.
void* MallocWithLabelFullPath(size_t size, size_t alignment, MemoryLabel label, uint32_t options, const char* file, int line);
void FreeWithLabelFullPath(void* ptr, MemoryLabel label);

// The only allocation entry points of the engine. All of them may be called from
// any thread, never throw, and return null on failure (after the out-of-memory
// report unless kMemoryOptionNullAllowed is given). The alignment is rounded up to
// at least 16 bytes; a block must be freed under the label it was allocated with.
//
// For TempAlloc the push on the calling thread's stack and the pop of its top are
// done inline, without a call or a lock (the label test folds away wherever the
// label is another constant); every other label, and every request the stack
// cannot take that way, goes to the full path.
inline void* MallocWithLabel(size_t size, size_t alignment, MemoryLabel label, uint32_t options = 0, const char* file = "", int line = 0)
{
    // One compare for 0 < size < 2^31, the sizes the stack takes.
    if (label == kMemTempAlloc && size - 1 < (size_t(1) << 31) - 1 && alignment <= (size_t(1) << 31))
    {
        if (void* ptr = CurrentThreadTempStack()->TryPush(size, uint32_t(RoundAllocationAlignment(alignment))))
            return ptr;
    }
    return MallocWithLabelFullPath(size, alignment, label, options, file, line);
}

inline void FreeWithLabel(void* ptr, MemoryLabel label)
{
    if (label == kMemTempAlloc && CurrentThreadTempStack()->TryPopTop(ptr))
        return;
    FreeWithLabelFullPath(ptr, label);
}

// What the calling thread has taken from and handed back to the engine's allocators
// through the entry points below and the global new and delete: a reallocation of a
// live block counts once each way. TempAlloc blocks pushed on and popped off the
// thread's stack inline are not counted (they are the thread's temporaries). Counts
// of other threads never show here, so a test can check that a piece of work on this
// thread allocates nothing while other threads go on.
struct ThreadAllocationCounts
{
    uint64_t allocations = 0;
    uint64_t releases = 0;
};
ThreadAllocationCounts GetCurrentThreadAllocationCounts();

void* CallocWithLabel(size_t count, size_t size, size_t alignment, MemoryLabel label, uint32_t options = 0, const char* file = "", int line = 0);
// For a large block about to be written from end to end: asks the system to back
// its whole pages at once, one call instead of a page fault for every page. Only a
// speed hint: nothing happens for small blocks or where the system cannot.
void PrepareBlockForWriting(void* ptr, size_t size);
// Object construction: always reports a failure.
void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file = "", int line = 0);
// Null pointer: allocates. Size 0: frees and returns null. On failure the old block stays valid.
void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, uint32_t options = 0, const char* file = "", int line = 0);

// Zeroed memory straight from the system heap, 16-byte aligned, for allocator
// bookkeeping that must not recurse into the memory manager. A count x size that
// does not fit in 64 bits is logged as an overflow and gives null. Free it with
// LowLevelFree.
void* LowLevelCalloc(size_t count, size_t size);
void LowLevelFree(void* ptr);

// Placement construction and destruction of objects under a label.
#define QUARN_NEW(Type, label) new (NewWithLabel(sizeof(Type), label, alignof(Type), "", __LINE__)) Type
template<typename T>
inline void QuarnDelete(T* object, MemoryLabel label)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeWithLabel(object, label);
}
