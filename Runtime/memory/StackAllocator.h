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
    // Block sizes are kept between 16 bytes and StackAllocatorTop::kMaxBlockSize.
    StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override { Release(ptr); }
    // Always true: foreign pointers go to the overflow label's allocator.
    bool TryDeallocate(void* ptr) override
    {
        Release(ptr);
        return true;
    }
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    // The counters live in the push-and-pop state; the overhead is 16 bytes per
    // live allocation.
    size_t GetAllocatedMemorySize() const override { return m_State->AllocatedBytes(); }
    size_t GetPeakAllocatedMemorySize() const override { return m_State->PeakAllocatedBytes(); }
    size_t GetOverheadMemorySize() const override { return size_t(m_State->NumAllocations()) * sizeof(StackAllocatorTop::Header); }
    uint32_t GetNumberOfAllocations() const override { return m_State->NumAllocations(); }
    // Applies a waiting block size once the stack is empty.
    void FrameMaintenance(bool cleanup) override;

    // Takes effect at once when the stack is empty, else at the first frame
    // maintenance after it became empty.
    void SetRequestedSize(size_t size);

    // The release of TryDeallocate, inline for the manager's TempAlloc path.
    inline void Release(void* ptr);
    // Only inside the block: null (nothing changed) when the request does not fit.
    void* TryAllocateInBlock(size_t size, uint32_t alignment);
    // Only the top, when its pop needs no header below it: false (nothing
    // changed) otherwise.
    bool TryReleaseTop(void* ptr) { return m_State->TryPopTop(ptr); }

    size_t GetBlockSize() const { return size_t(m_State->blockEnd - m_State->block); }
    size_t GetRequestedBlockSize() const { return m_RequestedBlockSize; }
    MemoryLabel GetOverflowLabel() const { return m_OverflowLabel; }
    const void* GetBlock() const { return m_State->block; }
    bool IsEmpty() const { return m_State->Top() == nullptr; }

    // Moves the push-and-pop state into the calling thread's t_TempStack, where
    // the inline entry points find it, or back into the allocator (emptying the
    // thread's state). Only the temporary allocator does this, under its table
    // lock; it detaches an allocator before destroying it.
    void AttachToCurrentThread();
    void DetachFromThread();
    bool IsAttached() const { return m_State != &m_OwnState; }

private:
    static size_t SizeOf(const void* ptr) { return StackAllocatorTop::SizeOf(ptr); }
    bool InBlock(const void* ptr) const
    {
        const char* address = static_cast<const char*>(ptr);
        return address >= m_State->block && address < m_State->blockEnd;
    }
    BaseAllocator* OverflowAllocator() const;
    void* AllocateOverflow(size_t size, uint32_t alignment);
    // The release of any pointer that the inline pop did not take.
    void ReleaseSlow(void* ptr);
    // The top is from now on released through ReleaseSlow.
    void TagTopForSlowRelease();
    void ResizeBlock(size_t size);

    friend class TLSAllocator;

    // The state: m_OwnState, or the owning thread's t_TempStack while attached.
    StackAllocatorTop* m_State;
    // The temporary allocator's list of attached stack allocators. An attached
    // allocator is destroyed only by the temporary allocator, which detaches and
    // unlinks it first.
    StackAllocator* m_NextAttached = nullptr;
    StackAllocatorTop m_OwnState;
    size_t m_RequestedBlockSize;
    MemoryLabel m_OverflowLabel;
};

inline void StackAllocator::Release(void* ptr)
{
    if (!m_State->TryPopTop(ptr))
        ReleaseSlow(ptr);
}
