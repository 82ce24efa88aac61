#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/internal/TempAllocFastPath.h"

#include <cstddef>
#include <cstdint>

// One thread's temporary memory: allocations are pushed on top of a single block
// and normally released newest first. A block released out of order is only
// flagged; its space comes back once everything above it is gone. A request the
// block cannot hold, and its later release and reallocation, go to the allocator
// of the overflow label.
//
// Used only by its own thread; no lock. The block is resized only while the stack
// is empty, so live pointers never move.
class StackAllocator final : public BaseAllocator
{
public:
    StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override { return AllocateInline(size, alignment); }
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override { ReleaseInline(ptr); }
    // Always true: foreign pointers go to the overflow label's allocator.
    bool TryDeallocate(void* ptr) override
    {
        ReleaseInline(ptr);
        return true;
    }
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    // The counters live in the push-and-pop state; the overhead is 16 bytes per
    // live allocation.
    size_t GetAllocatedMemorySize() const override { return m_Stack.allocatedBytes; }
    size_t GetPeakAllocatedMemorySize() const override { return m_Stack.peakAllocatedBytes; }
    size_t GetOverheadMemorySize() const override { return size_t(m_Stack.numAllocations) * sizeof(StackAllocatorTop::Header); }
    uint32_t GetNumberOfAllocations() const override { return m_Stack.numAllocations; }
    // Applies a waiting block size once the stack is empty.
    void FrameMaintenance(bool cleanup) override;

    // Takes effect at once when the stack is empty, else at the first frame
    // maintenance after it became empty.
    void SetRequestedSize(size_t size);

    // The push and the pop of the top, inline for the manager's TempAlloc path.
    inline void* AllocateInline(size_t size, uint32_t alignment);
    inline void ReleaseInline(void* ptr);
    // Only inside the block: null (nothing changed) when the request does not fit.
    void* TryAllocateInBlock(size_t size, uint32_t alignment) { return m_Stack.TryPush(size, alignment); }
    // Only the top: false (nothing changed) for any other pointer.
    bool TryReleaseTop(void* ptr) { return m_Stack.TryPopTop(ptr); }

    size_t GetBlockSize() const { return size_t(m_Stack.blockEnd - m_Stack.block); }
    size_t GetRequestedBlockSize() const { return m_RequestedBlockSize; }
    MemoryLabel GetOverflowLabel() const { return m_OverflowLabel; }
    const void* GetBlock() const { return m_Stack.block; }
    bool IsEmpty() const { return m_Stack.top == nullptr; }
    // The state the inline entry points push on and pop from.
    StackAllocatorTop* GetTop() { return &m_Stack; }

private:
    static size_t SizeOf(const void* ptr) { return StackAllocatorTop::SizeOf(ptr); }
    bool InBlock(const void* ptr) const
    {
        const char* address = static_cast<const char*>(ptr);
        return address >= m_Stack.block && address < m_Stack.blockEnd;
    }
    BaseAllocator* OverflowAllocator() const;
    void* AllocateOverflow(size_t size, uint32_t alignment);
    // A pointer other than the top: flagged inside the block, else the overflow
    // label's allocator releases it.
    void ReleaseBelowTop(void* ptr);
    void ResizeBlock(size_t size);

    StackAllocatorTop m_Stack;
    size_t m_RequestedBlockSize;
    MemoryLabel m_OverflowLabel;
};

inline void* StackAllocator::AllocateInline(size_t size, uint32_t alignment)
{
    if (void* ptr = m_Stack.TryPush(size, alignment))
        return ptr;
    return AllocateOverflow(size, alignment);
}

inline void StackAllocator::ReleaseInline(void* ptr)
{
    if (!m_Stack.TryPopTop(ptr))
        ReleaseBelowTop(ptr);
}
