#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Short-lived job memory that any thread may allocate and any thread may release,
// for at most four frames. Requests bump an offset in the current block with
// atomic adds; each block counts its live allocations and is reused as a whole
// once that count is back at zero. Requests that no block can take go to the
// TempOverflow label.
//
// Lock-free in the common case; the mutex is taken only to change the current
// block. Frame maintenance runs on the main thread once per frame and warns about
// allocations older than four frames.
class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    // Releases without an ownership test; always true.
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    void FrameMaintenance(bool cleanup) override;

    int GetBlocksCreated() const { return m_BlocksCreated.load(std::memory_order_relaxed); }
    int GetCurrentBlockIndex() const { return m_CurrentBlock.load(std::memory_order_relaxed); }
    int GetOverflowAllocationCount() const { return m_OverflowAllocations.load(std::memory_order_relaxed); }
    // Whether the allocation went to TempOverflow (from its header).
    static bool IsOverflowAllocation(const void* ptr);

private:
    struct Block
    {
        char* memory;
        std::atomic<int32_t> usedOffset;
        std::atomic<int32_t> liveAllocations;
    };

    // Called with m_Mutex held, or by construction. False when no block can take
    // requests.
    bool SwitchBlock();
    void Release(void* ptr);

    Block* m_Blocks;
    std::atomic<int32_t> m_CurrentBlock{-1};
    std::atomic<int32_t> m_BlocksCreated{0};
    std::atomic<int32_t> m_OverflowAllocations{0};
    int32_t m_BlockSize;
    int32_t m_MaxBlocks;
    Mutex m_Mutex;
    int32_t m_FrameIndex = 0;
    std::atomic<int32_t> m_FrameAllocations[4];
};
