#pragma once

// The push and the pop of a thread's temporary stack, and the thread-local slot
// that finds the stack, in a form the inline TempAlloc paths of the allocation
// entry points can reach without the allocator classes. Kept light: Allocation.h
// includes it.

#include <cstddef>
#include <cstdint>

class StackAllocator;

// The state of a StackAllocator that a push and a pop touch: its block, its top
// and its usage counters. Used only by the stack's own thread; no lock.
struct StackAllocatorTop
{
    // The last 16 bytes before every allocation.
    struct Header
    {
        char* previousTop;
        uint32_t sizeAndReleased; // size * 2, bit 0: released
        // From the end of the previous top to this allocation, so that releasing
        // this top restores the previous end without reading the previous header.
        uint32_t previousEndDistance;
    };

    char* block;
    char* blockEnd;
    char* top; // the newest live allocation, null when the stack is empty
    // The end of the top allocation (the block start when empty), kept so that a
    // push does not have to read the top's header.
    char* topEnd;
    size_t allocatedBytes;
    size_t peakAllocatedBytes;
    uint32_t numAllocations;

    static Header* HeaderOf(const void* ptr) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(Header)); }
    static size_t SizeOf(const void* ptr) { return HeaderOf(ptr)->sizeAndReleased >> 1; }

    // A push inside the block: null (nothing changed) when the request does not fit.
    inline void* TryPush(size_t size, uint32_t alignment);
    // A pop of the top, reclaiming the released allocations below it: false
    // (nothing changed) for any other pointer, null included.
    inline bool TryPopTop(void* ptr);
};

inline void* StackAllocatorTop::TryPush(size_t size, uint32_t alignment)
{
    const uintptr_t mask = uintptr_t(alignment) - 1;
    const uintptr_t candidate = (reinterpret_cast<uintptr_t>(topEnd) + mask) & ~mask;
    const size_t headerArea = (sizeof(Header) + mask) & ~mask;
    const size_t needed = (size + headerArea + mask) & ~mask;
    // The candidate may lie past the block end by less than the alignment; the
    // signed room is then negative.
    const intptr_t room = intptr_t(reinterpret_cast<uintptr_t>(blockEnd) - candidate);
    if (__builtin_expect(room <= 0 || size_t(room) < needed || size >= (size_t(1) << 31), 0))
        return nullptr;
    char* ptr = reinterpret_cast<char*>(candidate + headerArea);
    Header* header = HeaderOf(ptr);
    header->previousTop = top;
    header->sizeAndReleased = uint32_t(size * 2);
    header->previousEndDistance = uint32_t(ptr - topEnd);
    top = ptr;
    topEnd = ptr + size;
    ++numAllocations;
    allocatedBytes += size;
    if (allocatedBytes > peakAllocatedBytes)
        peakAllocatedBytes = allocatedBytes;
    return ptr;
}

inline bool StackAllocatorTop::TryPopTop(void* ptr)
{
    if (ptr != top || ptr == nullptr)
        return false;
    Header* header = HeaderOf(ptr);
    --numAllocations;
    allocatedBytes -= header->sizeAndReleased >> 1;
    header->sizeAndReleased |= 1;
    char* previous = header->previousTop;
    char* end = static_cast<char*>(ptr) - header->previousEndDistance;
    if (__builtin_expect(previous != nullptr && (HeaderOf(previous)->sizeAndReleased & 1) != 0, 0))
    {
        do
            previous = HeaderOf(previous)->previousTop;
        while (previous != nullptr && (HeaderOf(previous)->sizeAndReleased & 1) != 0);
        end = previous != nullptr ? previous + SizeOf(previous) : block;
    }
    top = previous;
    topEnd = end;
    return true;
}

// The calling thread's stack allocator and its state. A slot is valid only while
// its generation is the current one: starting a new generation empties every
// thread's slot at once. A valid slot always names a live stack allocator: the
// thread's clean-up empties its own slot, and destroying the stacks of other
// threads starts a new generation.
struct StackAllocatorSlot
{
    StackAllocator* allocator;
    StackAllocatorTop* stack;
    uint32_t generation;
};
inline thread_local StackAllocatorSlot t_StackAllocatorSlot;
// Read and raised with relaxed atomic operations; slots start at 0, never valid.
inline uint32_t g_StackAllocatorGeneration = 1;

inline bool IsCurrentStackAllocatorSlot(const StackAllocatorSlot& slot)
{
    return slot.generation == __atomic_load_n(&g_StackAllocatorGeneration, __ATOMIC_RELAXED);
}

// The calling thread's stack state, or null.
inline StackAllocatorTop* CurrentThreadStackTop()
{
    const StackAllocatorSlot& slot = t_StackAllocatorSlot;
    return IsCurrentStackAllocatorSlot(slot) ? slot.stack : nullptr;
}
