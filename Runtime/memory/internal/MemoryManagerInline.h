/*
 * Picks an allocator from the label of each call. A routed label uses its entry in m_Routes, the
 * small-block buckets first and then the heap behind them, while kMemTempAlloc uses the calling
 * thread's stack and whatever remains goes to the Slow functions. Release makes the same choice
 * again from the label. The two Try functions attempt only the cheapest step and leave the rest to
 * the caller.
 */
#pragma once

// The inline fast paths of the memory manager, for the allocation entry points.

#include "Runtime/memory/BucketAllocator.h"
#include "Runtime/memory/DualThreadAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"

inline void* MemoryManager::AllocateInline(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    if (__builtin_expect(IsRoutedLabel(label), 1))
    {
        const LabelRoute& route = m_Routes[label];
        if (route.smallBlocks != nullptr && route.smallBlocks->CanServe(size, alignment))
        {
            // A null from the bucket is not a failure yet: the request falls through to the heap
            // below.
            if (void* ptr = route.smallBlocks->AllocateFromBucket(size))
                return ptr;
        }
        void* ptr = route.dualThread != nullptr ? route.dualThread->AllocateFromHeaps(size, alignment) : route.allocator->Allocate(size, alignment);
        if (ptr != nullptr)
            return ptr;
        // Without kMemoryOptionNullAllowed the failure is reported before null is returned.
        if ((options & kMemoryOptionNullAllowed) == 0)
            ReportOutOfMemory(size, alignment, label, line, file);
        return nullptr;
    }
    if (label == kMemTempAlloc && m_Initialized)
    {
        // The calling thread's stack; a thread without one, or a failed overflow,
        // falls to TempOverflow.
        if (m_TempAllocator != nullptr)
        {
            if (StackAllocator* stack = TLSAllocator::GetCurrentAllocator())
            {
                if (void* ptr = stack->Allocate(size, alignment))
                    return ptr;
            }
        }
        return AllocateTempOverflow(size, alignment, options, file, line);
    }
    return AllocateSlow(size, alignment, label, options, file, line);
}

inline void MemoryManager::DeallocateInline(void* ptr, MemoryLabel label)
{
    if (__builtin_expect(IsRoutedLabel(label), 1))
    {
        const LabelRoute& route = m_Routes[label];
        // Null stops here, so the heap calls below never see it. A small block that came from the
        // heap is refused by the buckets and goes on.
        if (ptr == nullptr || (route.smallBlocks != nullptr && route.smallBlocks->TryDeallocateInline(ptr)))
            return;
        const bool released = route.dualThread != nullptr ? route.dualThread->TryDeallocateFromHeaps(ptr) : route.allocator->TryDeallocate(ptr);
        if (!released)
            DeallocateForeign(ptr);
        return;
    }
    if (label == kMemTempAlloc && m_Initialized && ptr != nullptr)
    {
        // The choice depends on whether this thread has a stack now, not on where the block came
        // from, so Release also receives blocks AllocateTempOverflow gave after a failed push.
        StackAllocator* stack = m_TempAllocator != nullptr ? TLSAllocator::GetCurrentAllocator() : nullptr;
        if (stack != nullptr)
            stack->Release(ptr);
        else
            AllocatorForLabel(kMemTempOverflow)->Deallocate(ptr);
        return;
    }
    DeallocateSlow(ptr, label);
}

// Null means only that the shortcut did not apply; nothing is reported, and the caller still has
// to take the full path.
inline void* MemoryManager::TryAllocateFast(size_t size, uint32_t alignment, MemoryLabel label)
{
    if (IsRoutedLabel(label))
    {
        BucketAllocator* bucket = m_Routes[label].smallBlocks;
        return bucket != nullptr && bucket->CanServe(size, alignment) ? bucket->TryAllocateCached(size) : nullptr;
    }
    if (label == kMemTempAlloc && m_Initialized && m_TempAllocator != nullptr)
    {
        StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
        return stack != nullptr ? stack->TryAllocateInBlock(size, alignment) : nullptr;
    }
    return nullptr;
}

// On false the block has not been released, and the caller must still do so.
inline bool MemoryManager::TryDeallocateFast(void* ptr, MemoryLabel label)
{
    if (IsRoutedLabel(label))
    {
        BucketAllocator* bucket = m_Routes[label].smallBlocks;
        return bucket != nullptr && bucket->TryDeallocateCached(ptr);
    }
    if (label == kMemTempAlloc && m_Initialized && m_TempAllocator != nullptr)
    {
        StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
        return stack != nullptr && stack->TryReleaseTop(ptr);
    }
    return false;
}
