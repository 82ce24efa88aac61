#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/BucketAllocator.h"
#include "Runtime/memory/DynamicHeapAllocator.h"

#include <atomic>

// The allocator the regular labels are routed to: small requests go to the shared
// bucket allocator, the rest to the main-thread heap (no lock) when the caller is
// the main thread, else to the locked worker-thread heap.
//
// Only the main thread touches the main-thread heap's blocks. A worker thread that
// releases one appends it to a deferred-release list instead; the main thread
// releases those at its next heap allocation, at frame maintenance and at its
// thread clean-up. A block that neither heap nor the bucket allocator owns is not
// this allocator's: TryDeallocate answers false for it on every thread.
class DualThreadAllocator final : public BaseAllocator
{
public:
    // bucketAllocator may be null. The heaps are owned by the caller.
    DualThreadAllocator(const char* name, BucketAllocator* bucketAllocator, DynamicHeapAllocator* mainHeap, DynamicHeapAllocator* threadHeap);
    ~DualThreadAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override { TryDeallocate(ptr); }
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    bool CheckIntegrity() override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetOverheadMemorySize() const override;
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    // Allocate and TryDeallocate without their bucket step, for a caller that has
    // just tried the bucket allocator itself (the memory manager's inline paths):
    // the same heaps, deferred releases and answers, one bucket look-up fewer.
    void* AllocateFromHeaps(size_t size, uint32_t alignment);
    bool TryDeallocateFromHeaps(void* ptr);

    BucketAllocator* GetBucketAllocator() const { return m_BucketAllocator; }
    DynamicHeapAllocator* GetMainThreadHeap() const { return m_MainHeap; }
    DynamicHeapAllocator* GetWorkerThreadHeap() const { return m_ThreadHeap; }
    // Releases waiting in the deferred list.
    uint32_t GetPendingReleaseCount() const;

private:
    struct DeferredReleaseList;

    DynamicHeapAllocator* CurrentHeap() const;
    DeferredReleaseList* GetOrCreateDeferredList();
    // On the main thread only.
    void ReleasePending();
    static void ReleasePendingLocked(DeferredReleaseList* list);

    BucketAllocator* m_BucketAllocator;
    DynamicHeapAllocator* m_MainHeap;
    DynamicHeapAllocator* m_ThreadHeap;
    std::atomic<DeferredReleaseList*> m_DeferredList{nullptr};
    // Threads between loading the deferred list and their last use of it.
    mutable std::atomic<int32_t> m_ListUsers{0};
};
