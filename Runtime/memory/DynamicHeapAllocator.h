#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstddef>
#include <cstdint>

class BucketAllocator;

// The general-purpose heap: large pools from the system heap, each managed by a
// TLSF control, and requests of a quarter of the pool size or more served by a
// system allocation of their own. Requests below the small-pool threshold live in
// pools apart from larger ones. A pool is returned to the system as soon as its
// last block is released.
//
// With the locking flag every operation holds the heap's recursive mutex. Without
// it only the main thread may allocate, reallocate and release; the pool and
// large-block lists are still changed under the mutex, so other threads may ask
// Contains and GetPtrSize (which then take the mutex).
class DynamicHeapAllocator final : public BaseAllocator
{
public:
    // bucketAllocator may be null; when set, requests it can serve go to it first.
    DynamicHeapAllocator(size_t poolSize, size_t smallPoolThreshold, bool useLocking, BucketAllocator* bucketAllocator, const char* name);
    ~DynamicHeapAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    bool CheckIntegrity() override;

    size_t GetPoolSize() const { return m_PoolSize; }
    // Pools currently held in the small-pool and the large-pool list.
    int GetPoolCount(bool smallPools) const;
    int GetLargeAllocationCount() const;

    // The size a request is rounded to before it goes to a pool: the alignment,
    // then (above 32 bytes) the step of its TLSF class. 0 when that overflows.
    static size_t RoundedRequestSize(size_t size, uint32_t alignment);

private:
    struct PoolRecord
    {
        PoolRecord* prev;
        PoolRecord* next;
        void* control;
        char* memory;
        uint32_t size;
        uint32_t liveBlocks;
    };

    struct LargeAllocation
    {
        LargeAllocation* next;
        void* memory;
        void* userPtr;
        size_t totalBytes;
        size_t requestedSize;
    };

    // Locks the heap's mutex when asked to.
    class ConditionalLock
    {
    public:
        ConditionalLock(Mutex& mutex, bool lock) : m_Mutex(lock ? &mutex : nullptr) { if (m_Mutex) m_Mutex->Lock(); }
        ~ConditionalLock() { if (m_Mutex) m_Mutex->Unlock(); }
        ConditionalLock(const ConditionalLock&) = delete;
        ConditionalLock& operator=(const ConditionalLock&) = delete;

    private:
        Mutex* m_Mutex;
    };

    // Held while the pool or large-block lists change. A locking heap already
    // holds its mutex for the whole operation, so only a heap without the
    // locking flag takes it here.
    class ListLock : public ConditionalLock
    {
    public:
        explicit ListLock(DynamicHeapAllocator& heap) : ConditionalLock(heap.m_Mutex, !heap.m_UseLocking) {}
    };

    // Ownership and size queries also lock when called off the main thread.
    bool QueryNeedsLock() const;

    void* AllocateFromPools(PoolRecord* list, size_t size, size_t rounded, uint32_t alignment, PoolRecord*& pool);
    PoolRecord* CreatePool(PoolRecord* list, size_t rounded);
    void ReleasePool(PoolRecord* pool);
    void MoveToFront(PoolRecord* list, PoolRecord* pool);
    void* AllocateLarge(size_t size, uint32_t alignment);

    PoolRecord* FindPool(const void* ptr) const;
    LargeAllocation* FindLarge(const void* ptr) const;

    static void LinkFront(PoolRecord* list, PoolRecord* pool);
    static void Unlink(PoolRecord* pool);

    BucketAllocator* m_BucketAllocator;
    size_t m_SmallPoolThreshold;
    PoolRecord m_SmallPools; // sentinels of two circular lists
    PoolRecord m_LargePools;
    mutable Mutex m_Mutex;
    bool m_UseLocking;
    size_t m_PoolSize;
    LargeAllocation* m_LargeAllocations = nullptr;
    // The record of the last pool released, kept for the next pool (a record
    // only: the pool's memory went back to the system).
    PoolRecord* m_SpareRecord = nullptr;
    // Heaps are built back to back in the manager's arena, a main-thread heap
    // right before its worker-thread twin: the padding keeps this heap's mutex
    // and lists off the cache line that holds the next allocator's counters, so
    // the two threads do not pass the line back and forth.
    [[maybe_unused]] char m_CacheLinePadding[64];
};
