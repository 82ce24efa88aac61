#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The small-block allocator: requests of up to granularity x bucket count bytes
// (128 for the manager's instance) with alignment up to 16, served from free lists
// of equal-sized elements cut out of 16 KiB pages of a few large blocks. The first
// 4 bytes of every page hold its element size, so an element's bucket is found
// from its address alone.
//
// Each bucket's shared free list is a lock-free AtomicStack of batches of up to 32
// elements. The stack's nodes are batch records kept beside the blocks, never the
// elements: a thread that loses a race to pop may still read the link of a node
// another thread has just taken, and an element's first word belongs to its new
// owner as soon as it is handed out. Records are read and written only through
// their atomic accessors, so those reads are defined. Records come from the
// system heap in chunks; when none can be had, a batch waits in the bucket's
// spill list under its mutex. In front of the shared lists every thread keeps a
// cache per bucket, so that the common allocation and release are a few plain
// loads and stores; a thread takes a whole batch from the shared list when its
// cache is empty and gives one back when its cache holds more than 32 batches.
// The cache is that deep so that a thread's working set of a thousand or so live
// blocks of a size cycles through its own cache instead of passing batches to
// other cores through the shared lists; at most 1,024 free elements of each size
// (576 KiB over the eight sizes) stay with a thread. A thread's cache belongs to one bucket
// allocator at a time and is given back at the thread's clean-up (ThreadCleanup,
// or thread exit). Any thread may release any element.
//
// Growth of one bucket is serialised by the bucket's mutex, creation of blocks by
// the allocator's mutex. A bucket that cannot get another page gives null from then
// on (the caller serves the request elsewhere); no message is written.
//
// The bucket array holds one pointer per size the caller asks for, with no upper
// bound (it is a plain array under the DynamicArray label: dynamic_array lives in
// the utilities, above this area). Thread caches serve the first kCachedBuckets
// sizes; larger sizes of an allocator built with more buckets trade with the
// shared lists directly.
//
// Statistics: the used bytes are exact; the peak is raised when a thread takes a
// batch and does not subtract what other threads hold in their caches.
class BucketAllocator : public BaseAllocator
{
public:
    static constexpr uint32_t kPageSize = 16384;
    static constexpr uint32_t kMaxAlignment = 16;
    static constexpr int kCachedBuckets = 16;
    static constexpr int32_t kBatchSize = 32;
    static constexpr int32_t kThreadCacheLimit = 32 * kBatchSize;
    static constexpr int32_t kSpareRecordLimit = 8;

    BucketAllocator(const char* name, uint32_t granularity, uint32_t bucketCount, uint32_t blockSize, uint32_t maxBlocks);
    // Every thread cache that holds elements of this allocator is emptied.
    ~BucketAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override { return CanServe(size, alignment) ? AllocateFromBucket(size) : nullptr; }
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override { TryDeallocateInline(ptr); }
    bool TryDeallocate(void* ptr) override { return TryDeallocateInline(ptr); }
    bool Contains(const void* ptr) const override { return ContainsInline(ptr); }
    size_t GetPtrSize(const void* ptr) const override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetPeakAllocatedMemorySize() const override;
    size_t GetOverheadMemorySize() const override { return 0; }
    // Gives the calling thread's cache back to the shared free lists.
    void ThreadCleanup() override;

    uint32_t GetMaxBucketSize() const { return m_MaxBucketSize; }
    uint32_t GetBucketCount() const { return m_BucketCount; }
    bool CanServe(size_t size, uint32_t alignment) const { return size <= m_MaxBucketSize && alignment <= kMaxAlignment; }
    int GetBlockCount() const { return m_NumBlocks.load(std::memory_order_acquire); }
    // Pages cut for the bucket of the given element size.
    int GetPageCount(size_t elementSize) const { return m_Buckets[BucketIndex(elementSize)]->pages.load(std::memory_order_relaxed); }
    bool CanGrow(size_t elementSize) const { return m_Buckets[BucketIndex(elementSize)]->canGrow.load(std::memory_order_relaxed) != 0; }
    // Elements of the given size the calling thread holds in its cache.
    int GetThreadCacheCount(size_t elementSize) const;

    // Fast paths for the allocators this one sits in front of.
    inline void* AllocateFromBucket(size_t size);
    // The calling thread's cache only: null (nothing changed) when it has no
    // element of the size, and false when the element must take the full path.
    inline void* TryAllocateCached(size_t size);
    inline bool TryDeallocateCached(void* ptr);
    // Releases the element and answers true when it lies in one of the blocks.
    inline bool TryDeallocateInline(void* ptr);
    inline bool ContainsInline(const void* ptr) const { return BlockIndexOf(ptr) >= 0; }

    // One thread's cached elements; lives in thread-local storage.
    struct ThreadCache
    {
        struct Bin
        {
            AtomicLink* head;
            int32_t count; // read by other threads for the statistics
        };

        BucketAllocator* owner;
        ThreadCache* nextOfOwner;
        bool exited; // the thread is past its clean-up: no more caching
        // A few batch records of the owner, so that a thread trading batches with
        // the shared lists does not go to the shared records for each one.
        AtomicLink* spareRecords;
        int32_t spareRecordCount;
        Bin bins[kCachedBuckets];
    };

private:
    struct BlockRecord
    {
        char* first;
        char* end;
        char* firstPage; // the first 16 KiB-aligned address at or after first
    };

    // A batch in a shared free list: payload word 0 is its first element (the
    // elements are linked through their first words, the last one to null), word 1
    // its element count.
    struct BatchRecord : AtomicNode
    {
    };

    struct alignas(16) Bucket
    {
        AtomicStack freeList; // batch records
        // Batches that found no record, under growMutex; the count is also read
        // without it.
        AtomicLink* spill = nullptr;
        int32_t spillCount = 0;
        // Elements outside the shared free list: in use or in thread caches.
        std::atomic<int32_t> usedElements{0};
        std::atomic<int32_t> pages{0};
        std::atomic<int32_t> peakUsedElements{0};
        std::atomic<int32_t> canGrow{1};
        int32_t elementSize;
        int32_t elementStride;
        Mutex growMutex;
    };

    uint32_t BucketIndex(size_t size) const { return size == 0 ? 0 : uint32_t((size - 1) >> m_GranularityShift); }
    // A hint only: the cache's next element of the bucket is fetched for writing
    // while the caller uses the one just handed out. Its link is read by the next
    // allocation and its bytes are written by the caller after that; when another
    // thread released it (its lines sit in that core's cache) the transfer then
    // overlaps work instead of stalling the next allocation.
    void PrefetchNextElement(const AtomicLink* next, uint32_t index) const
    {
        if (next == nullptr)
            return;
        const char* first = reinterpret_cast<const char*>(next);
        const char* last = first + ((index + 1) << m_GranularityShift) - 1;
#if defined(__x86_64__)
        __asm__ volatile("prefetchw %0" : : "m"(*first));
        if ((reinterpret_cast<uintptr_t>(first) ^ reinterpret_cast<uintptr_t>(last)) >= 64)
            __asm__ volatile("prefetchw %0" : : "m"(*last));
#else
        __builtin_prefetch(first, 1);
        __builtin_prefetch(last, 1);
#endif
    }
    static uint32_t ElementSizeOf(const void* ptr)
    {
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(ptr) & ~uintptr_t(kPageSize - 1));
    }
    inline int BlockIndexOf(const void* ptr) const;
    // The bucket of an element of the given block. Read from a table beside the
    // blocks rather than from the page head: the page head shares a cache line
    // with the page's first element, which another thread may be writing.
    uint32_t BucketIndexOf(const void* ptr, int block) const
    {
        const size_t page = size_t(static_cast<const char*>(ptr) - m_Blocks[block].firstPage) / kPageSize;
        return m_PageBuckets[size_t(block) * m_PagesPerBlock + page];
    }

    void* AllocateSlow(uint32_t index);
    void DeallocateSlow(AtomicLink* element, uint32_t index);
    // Pops a batch from the bucket's shared list, growing the bucket when it is
    // empty; null when it cannot grow.
    AtomicLink* TakeBatch(Bucket* bucket, uint32_t& count);
    // Gives a chain of count elements, linked from first to last, to the shared list.
    void PushBatch(Bucket* bucket, AtomicLink* first, AtomicLink* last, uint32_t count);
    // A batch record from the free records, or null when the system heap has no
    // memory for more.
    BatchRecord* TakeRecord();
    bool AddRecordChunk();
    bool Grow(Bucket* bucket);
    bool AddBlock();
    void FlushBin(ThreadCache& cache, uint32_t index, int32_t count);
    void BindThreadCache(ThreadCache& cache);
    void ReleaseThreadCache(ThreadCache& cache);

    friend struct BucketThreadCacheExit;

    uint32_t m_GranularityShift;
    uint32_t m_MaxBucketSize;
    uint32_t m_BlockSize;
    BlockRecord* m_Blocks = nullptr;
    std::atomic<int32_t> m_NumBlocks{0};
    // Bits 0 to 7: the block being cut into pages; above: the byte offset of the
    // next page from that block's first aligned address.
    std::atomic<uint32_t> m_PageCursor{0};
    int32_t m_MaxBlocks;
    uint32_t m_PagesPerBlock;
    uint16_t* m_PageBuckets = nullptr; // bucket index of every page cut, per block
    Bucket** m_Buckets = nullptr; // m_BucketCount pointers, under kMemDynamicArray
    uint32_t m_BucketCount = 0;
    Mutex m_Mutex;
    ThreadCache* m_ThreadCaches = nullptr; // caches bound to this allocator, under m_Mutex
    AtomicStack m_FreeRecords;
    void* m_RecordChunks = nullptr; // chained through their first word, under m_Mutex
};

// Zero-initialised per thread; bound to a bucket allocator on first use.
inline thread_local BucketAllocator::ThreadCache t_BucketThreadCache;

inline int BucketAllocator::BlockIndexOf(const void* ptr) const
{
    const char* address = static_cast<const char*>(ptr);
    const int count = m_NumBlocks.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= m_Blocks[i].first && address < m_Blocks[i].end)
            return i;
    return -1;
}

inline void* BucketAllocator::AllocateFromBucket(size_t size)
{
    const uint32_t index = BucketIndex(size);
    ThreadCache& cache = t_BucketThreadCache;
    if (__builtin_expect(cache.owner == this && index < uint32_t(kCachedBuckets), 1))
    {
        ThreadCache::Bin& bin = cache.bins[index];
        AtomicLink* element = bin.head;
        if (__builtin_expect(element != nullptr, 1))
        {
            AtomicLink* next = element->Next();
            bin.head = next;
            __atomic_store_n(&bin.count, bin.count - 1, __ATOMIC_RELAXED);
            PrefetchNextElement(next, index);
            return element;
        }
    }
    return AllocateSlow(index);
}

inline bool BucketAllocator::TryDeallocateInline(void* ptr)
{
    const int block = BlockIndexOf(ptr);
    if (block < 0)
        return false;
    const uint32_t index = BucketIndexOf(ptr, block);
    AtomicLink* element = static_cast<AtomicLink*>(ptr);
    ThreadCache& cache = t_BucketThreadCache;
    if (__builtin_expect(cache.owner == this && index < uint32_t(kCachedBuckets), 1))
    {
        ThreadCache::Bin& bin = cache.bins[index];
        element->SetNext(bin.head);
        bin.head = element;
        const int32_t count = bin.count + 1;
        __atomic_store_n(&bin.count, count, __ATOMIC_RELAXED);
        if (__builtin_expect(count > kThreadCacheLimit, 0))
            FlushBin(cache, index, kBatchSize);
        return true;
    }
    DeallocateSlow(element, index);
    return true;
}

inline void* BucketAllocator::TryAllocateCached(size_t size)
{
    ThreadCache& cache = t_BucketThreadCache;
    const uint32_t index = BucketIndex(size);
    if (cache.owner != this || index >= uint32_t(kCachedBuckets))
        return nullptr;
    ThreadCache::Bin& bin = cache.bins[index];
    AtomicLink* element = bin.head;
    if (element != nullptr)
    {
        AtomicLink* next = element->Next();
        bin.head = next;
        __atomic_store_n(&bin.count, bin.count - 1, __ATOMIC_RELAXED);
        PrefetchNextElement(next, index);
    }
    return element;
}

inline bool BucketAllocator::TryDeallocateCached(void* ptr)
{
    ThreadCache& cache = t_BucketThreadCache;
    if (cache.owner != this)
        return false;
    const int block = BlockIndexOf(ptr);
    if (block < 0)
        return false;
    const uint32_t index = BucketIndexOf(ptr, block);
    if (index >= uint32_t(kCachedBuckets))
        return false;
    ThreadCache::Bin& bin = cache.bins[index];
    if (bin.count >= kThreadCacheLimit)
        return false;
    AtomicLink* element = static_cast<AtomicLink*>(ptr);
    element->SetNext(bin.head);
    bin.head = element;
    __atomic_store_n(&bin.count, bin.count + 1, __ATOMIC_RELAXED);
    return true;
}
