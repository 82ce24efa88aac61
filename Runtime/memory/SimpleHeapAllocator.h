#pragma once

#include "Runtime/memory/BaseAllocator.h"

#include <atomic>

// A thread-safe heap over the system allocator that knows exactly which blocks it
// handed out, so that the memory manager's ownership queries (Contains,
// TryDeallocate) are exact. Every block gets a small header in front of it and an
// entry in an open-addressing table of live blocks; the table lives in pages mapped
// straight from the system so the heap never recurses into the memory manager.
//
// It serves the memory manager's fallback and the routed labels until the
// specialised allocators (bucket, TLSF heaps, stack and linear allocators) take
// their places behind the same interface.
class SimpleHeapAllocator : public BaseAllocator
{
public:
    explicit SimpleHeapAllocator(const char* name);
    // Returns every block still held to the system.
    ~SimpleHeapAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

private:
    struct BlockHeader
    {
        void* systemBlock;  // what the system allocator returned
        uint64_t size : 56; // bytes requested
        uint64_t alignmentShift : 8;
    };

    class SpinLock
    {
    public:
        void Lock();
        void Unlock() { m_Locked.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_Locked{false};
    };

    class ScopedLock
    {
    public:
        explicit ScopedLock(SpinLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
        ~ScopedLock() { m_Lock.Unlock(); }

    private:
        SpinLock& m_Lock;
    };

    // Bytes added to a request: the header and, above 16, the alignment slack.
    static size_t ExtraBytes(uint32_t alignment) { return sizeof(BlockHeader) + (alignment > 16 ? alignment : 0); }
    static BlockHeader* HeaderOf(const void* ptr) { return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(BlockHeader)); }

    // Table of live user pointers. Callers hold m_Lock.
    size_t FindSlot(const void* ptr) const;
    bool InsertLocked(void* ptr);
    bool RemoveLocked(const void* ptr);
    bool GrowTableLocked();
    void ReleaseBlockLocked(void* ptr);

    mutable SpinLock m_Lock;
    const void** m_Table = nullptr; // null: free slot, kTombstone: removed entry
    size_t m_TableCapacity = 0;     // power of two
    size_t m_TableUsed = 0;         // live entries + tombstones
    size_t m_TableLive = 0;
};
