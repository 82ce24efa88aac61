/*
 * Serves small fixed-size elements from pages cut out of large malloc blocks, with one bucket for
 * each element size. Elements travel in batches: Grow cuts a page into them, PushBatch and
 * TakeBatch move them through a bucket's shared list, and a bin of a thread's cache holds what
 * that thread is using up. m_Mutex guards the blocks, the record chunks and the list of caches;
 * growMutex guards a bucket's growth and spill. growMutex may be held when m_Mutex is taken, so
 * the reverse order must not be introduced.
 */
#include "Runtime/memory/BucketAllocator.h"

#include "Runtime/memory/Allocation.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Elements start 16 bytes into a page, behind the page's element-size word.
constexpr uint32_t kPageHeaderBytes = 16;
// The low 8 bits of m_PageCursor name the block and the bits above them hold the page offset. This
// needs block indices below 256 and a page size that is a multiple of 256.
constexpr uint32_t kBucketBlockIndexMask = 0xFF;

// Rounds down, four bits at a time: 48 becomes 3 after one shift, giving 4 + 1 = 5. The
// granularity must be a power of two for the shift to stand for it exactly; 0 gives 0.
uint32_t Log2(uint32_t value)
{
    static const uint8_t kLeadingBit[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    uint32_t result = 0;
    while (value >= 16)
    {
        value >>= 4;
        result += 4;
    }
    return result + kLeadingBit[value];
}

// Batch records come from the system heap in chunks of this size; the first
// record's place holds the link to the next chunk.
constexpr size_t kRecordChunkBytes = 16384;

inline void RaisePeak(std::atomic<int32_t>& peak, int32_t value)
{
    int32_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a peak
    // at least as high.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}
}

// Gives a thread's cache back when the thread ends; armed when the cache is bound.
struct BucketThreadCacheExit
{
    bool armed = false;
    ~BucketThreadCacheExit()
    {
        BucketAllocator::ThreadCache& cache = t_BucketThreadCache;
        if (cache.owner != nullptr)
            cache.owner->ReleaseThreadCache(cache);
        // Destructors of other thread-local objects may still allocate or free after this one. The
        // mark keeps the slow paths from binding the cache again, when no exit hook would be left
        // to give it back.
        cache.exited = true;
    }
};

namespace
{
thread_local BucketThreadCacheExit t_BucketThreadCacheExit;
}

BucketAllocator::BucketAllocator(const char* name, uint32_t granularity, uint32_t bucketCount, uint32_t blockSize, uint32_t maxBlocks)
    : BaseAllocator(name)
    , m_GranularityShift(Log2(granularity))
    , m_MaxBucketSize(granularity * bucketCount)
    , m_BlockSize(blockSize)
    , m_MaxBlocks(int32_t(maxBlocks))
    , m_PagesPerBlock(blockSize / kPageSize + 1)
{
    m_Buckets = static_cast<Bucket**>(MallocWithLabel(sizeof(Bucket*) * (bucketCount > 0 ? bucketCount : 1), alignof(Bucket*), kMemDynamicArray));
    for (uint32_t i = 0; i < bucketCount; ++i)
    {
        Bucket* bucket = new (MallocWithLabel(sizeof(Bucket), 16, kMemDefault)) Bucket();
        bucket->elementSize = int32_t(granularity * (i + 1));
        // The stride is rounded up to 16 so that each element keeps 16-byte alignment: elements of
        // 24 bytes lie 32 bytes apart, while elementSize stays 24.
        bucket->elementStride = (bucket->elementSize + 15) & ~15;
        m_Buckets[m_BucketCount++] = bucket;
    }
    m_Blocks = static_cast<BlockRecord*>(MallocWithLabel(sizeof(BlockRecord) * maxBlocks, 16, kMemDefault));
    m_PageBuckets = static_cast<uint16_t*>(CallocWithLabel(size_t(maxBlocks) * m_PagesPerBlock, sizeof(uint16_t), 16, kMemDefault));
    AddBlock();
}

BucketAllocator::~BucketAllocator()
{
    {
        // The elements in thread caches are gone with the blocks.
        MutexAutoLock lock(m_Mutex);
        for (ThreadCache* cache = m_ThreadCaches; cache != nullptr;)
        {
            ThreadCache* next = cache->nextOfOwner;
            // Clearing the owner keeps the exit hook of a thread that outlives this allocator from
            // calling into it. No thread may be allocating or freeing here meanwhile, since the
            // bins are reset without its cooperation.
            cache->owner = nullptr;
            cache->nextOfOwner = nullptr;
            cache->spareRecords = nullptr;
            cache->spareRecordCount = 0;
            for (ThreadCache::Bin& bin : cache->bins)
                bin = ThreadCache::Bin{nullptr, 0};
            cache = next;
        }
        m_ThreadCaches = nullptr;
    }
    for (uint32_t i = 0; i < m_BucketCount; ++i)
    {
        Bucket* bucket = m_Buckets[i];
        bucket->~Bucket();
        FreeWithLabel(bucket, kMemDefault);
    }
    const int count = m_NumBlocks.load(std::memory_order_acquire);
    // The pointer malloc returned is the one to free, not firstPage, which may have been moved up
    // for alignment.
    for (int i = 0; i < count; ++i)
        free(m_Blocks[i].first);
    for (void* chunk = m_RecordChunks; chunk != nullptr;)
    {
        // The link lies inside the chunk, so it has to be read before the chunk is freed.
        void* next = *static_cast<void**>(chunk);
        free(chunk);
        chunk = next;
    }
    FreeWithLabel(m_Blocks, kMemDefault);
    FreeWithLabel(m_PageBuckets, kMemDefault);
    FreeWithLabel(m_Buckets, kMemDynamicArray);
}

// ---------------------------------------------------------------------------
// Blocks and pages

// Called with m_Mutex held, or by construction.
bool BucketAllocator::AddBlock()
{
    const int index = m_NumBlocks.load(std::memory_order_relaxed);
    if (index >= m_MaxBlocks)
        return false;
    char* first = static_cast<char*>(malloc(m_BlockSize));
    if (first == nullptr)
        return false;
    BlockRecord& record = m_Blocks[index];
    record.first = first;
    record.end = first + m_BlockSize;
    record.firstPage = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(first) + kPageSize - 1) & ~uintptr_t(kPageSize - 1));
    // The record is filled before the count is released, and the count before the cursor, so a
    // thread that draws this index from the cursor finds a complete record. The cursor starts at
    // kPageSize, which means offset 0 of a block is not handed out.
    m_NumBlocks.store(index + 1, std::memory_order_release);
    m_PageCursor.store(uint32_t(index) | kPageSize, std::memory_order_release);
    return true;
}

// Claims one page for the bucket and cuts it up. TakeBatch calls this with the bucket's growMutex
// held, but other buckets may grow at the same moment and compete for the same cursor.
bool BucketAllocator::Grow(Bucket* bucket)
{
    for (;;)
    {
        // The atomic add gives each page to one thread without a lock. Threads may push the cursor
        // past the block's end; they then fail the test below, and AddBlock replaces the cursor.
        const uint32_t seen = m_PageCursor.fetch_add(kPageSize, std::memory_order_acq_rel);
        const uint32_t blockIndex = seen & kBucketBlockIndexMask;
        const uint32_t offset = seen & ~kBucketBlockIndexMask;
        // With a block of 8 pages the last offset accepted is 6 pages, which ends 7 pages behind
        // firstPage. The page left over absorbs the shift of firstPage, so the last page still
        // ends inside the block.
        if (blockIndex < uint32_t(m_NumBlocks.load(std::memory_order_acquire)) && offset + kPageSize < m_BlockSize)
        {
            char* page = m_Blocks[blockIndex].firstPage + offset;
            *reinterpret_cast<uint32_t*>(page) = uint32_t(bucket->elementSize);
            m_PageBuckets[blockIndex * m_PagesPerBlock + offset / kPageSize] = uint16_t(BucketIndex(uint32_t(bucket->elementSize)));
            const uint32_t stride = uint32_t(bucket->elementStride);
            const uint32_t count = (kPageSize - kPageHeaderBytes) / stride;
            char* elements = page + kPageHeaderBytes;
            auto element = [elements, stride](uint32_t i) { return reinterpret_cast<AtomicLink*>(elements + size_t(i) * stride); };

            // Cut the page into batches linked in address order.
            for (uint32_t start = 0; start < count; start += kBatchSize)
            {
                const uint32_t batchCount = count - start < uint32_t(kBatchSize) ? count - start : uint32_t(kBatchSize);
                // The batch's last element is left unlinked here because PushBatch sets its link.
                for (uint32_t i = start; i + 1 < start + batchCount; ++i)
                    element(i)->SetNext(element(i + 1));
                PushBatch(bucket, element(start), element(start + batchCount - 1), batchCount);
            }
            bucket->pages.fetch_add(1, std::memory_order_relaxed);
            return true;
        }

        // The current block is used up: add one, unless another thread did.
        MutexAutoLock lock(m_Mutex);
        // If the cursor already names another block, a different thread has added one while this
        // one waited, and the loop simply tries again. Without the test both would add a block and
        // the rest of the first would be lost.
        if ((m_PageCursor.load(std::memory_order_acquire) & kBucketBlockIndexMask) == blockIndex)
        {
            if (!AddBlock())
            {
                // From here on TakeBatch and AllocateSlow refuse this bucket without taking a lock
                // once its list and spill are empty. Other buckets learn of the limit through
                // their own failed growth.
                bucket->canGrow.store(0, std::memory_order_relaxed);
                return false;
            }
        }
    }
}

// Returns a null-terminated list and its length in count, looking first in the shared list, then
// in the spill, then in a new page. The caller has to add the count to usedElements.
AtomicLink* BucketAllocator::TakeBatch(Bucket* bucket, uint32_t& count)
{
    for (;;)
    {
        if (AtomicLink* node = bucket->freeList.Pop())
        {
            BatchRecord* record = static_cast<BatchRecord*>(node);
            AtomicLink* first = static_cast<AtomicLink*>(record->GetPointer(0));
            count = uint32_t(record->GetData(1));
            ThreadCache& cache = t_BucketThreadCache;
            // The emptied record stays with the thread for its next PushBatch, which saves a round
            // trip through the shared record list; past the limit it goes back there.
            if (cache.owner == this && cache.spareRecordCount < kSpareRecordLimit)
            {
                record->SetNext(cache.spareRecords);
                cache.spareRecords = record;
                ++cache.spareRecordCount;
            }
            else
                m_FreeRecords.Push(record);
            return first;
        }
        // A bucket that cannot grow fails at once while nothing waits in its spill.
        if (bucket->canGrow.load(std::memory_order_relaxed) == 0 && __atomic_load_n(&bucket->spillCount, __ATOMIC_RELAXED) == 0)
            return nullptr;
        // The page count is read before waiting for the lock. If two threads both see 3 and the
        // first grows the bucket to 4, the second finds 4 and goes back to the list instead of
        // adding another page.
        const int32_t pages = bucket->pages.load(std::memory_order_relaxed);
        MutexAutoLock lock(bucket->growMutex);
        if (bucket->spill != nullptr)
        {
            // Up to a batch from the elements that found no record.
            AtomicLink* first = bucket->spill;
            AtomicLink* last = first;
            count = 1;
            while (count < uint32_t(kBatchSize) && last->Next() != nullptr)
            {
                last = last->Next();
                ++count;
            }
            bucket->spill = last->Next();
            // Writers hold growMutex, but the count is also read without it, hence the atomic
            // store.
            __atomic_store_n(&bucket->spillCount, bucket->spillCount - int32_t(count), __ATOMIC_RELAXED);
            last->SetNext(nullptr);
            return first;
        }
        if (bucket->canGrow.load(std::memory_order_relaxed) == 0)
            return nullptr;
        // Another thread may have grown the bucket while this one waited.
        if (bucket->pages.load(std::memory_order_relaxed) == pages && !Grow(bucket))
            return nullptr;
    }
}

// Takes count elements already linked from first to last and overwrites the link of last. It
// leaves usedElements alone, so callers giving back used elements must subtract them.
void BucketAllocator::PushBatch(Bucket* bucket, AtomicLink* first, AtomicLink* last, uint32_t count)
{
    BatchRecord* record;
    ThreadCache& cache = t_BucketThreadCache;
    if (cache.owner == this && cache.spareRecords != nullptr)
    {
        record = static_cast<BatchRecord*>(cache.spareRecords);
        cache.spareRecords = record->Next();
        --cache.spareRecordCount;
    }
    else
        record = TakeRecord();
    if (record == nullptr)
    {
        MutexAutoLock lock(bucket->growMutex);
        // Without a record the elements are chained through their own links, which needs no
        // memory, so handing elements back cannot fail.
        last->SetNext(bucket->spill);
        bucket->spill = first;
        __atomic_store_n(&bucket->spillCount, bucket->spillCount + int32_t(count), __ATOMIC_RELAXED);
        return;
    }
    last->SetNext(nullptr);
    // The record must be complete before Push, because another thread may pop it at once.
    record->SetPointer(0, first);
    record->SetData(1, count);
    bucket->freeList.Push(record);
}

BucketAllocator::BatchRecord* BucketAllocator::TakeRecord()
{
    // Other threads may empty a new chunk before this one pops from it, so it tries again; null
    // means that no chunk could be allocated.
    for (;;)
    {
        if (AtomicLink* record = m_FreeRecords.Pop())
            return static_cast<BatchRecord*>(record);
        if (!AddRecordChunk())
            return nullptr;
    }
}

bool BucketAllocator::AddRecordChunk()
{
    MutexAutoLock lock(m_Mutex);
    // Another thread may have added a chunk while this one waited.
    if (!m_FreeRecords.IsEmptyHint())
        return true;
    char* chunk = static_cast<char*>(aligned_alloc(alignof(BatchRecord), kRecordChunkBytes));
    if (chunk == nullptr)
        return false;
    *reinterpret_cast<void**>(chunk) = m_RecordChunks;
    m_RecordChunks = chunk;
    constexpr size_t kRecords = kRecordChunkBytes / sizeof(BatchRecord);
    BatchRecord* records = reinterpret_cast<BatchRecord*>(chunk);
    // Place 0 holds the chunk link, so the usable records run from 1 to kRecords - 1.
    for (size_t i = 1; i + 1 < kRecords; ++i)
        records[i].SetNext(&records[i + 1]);
    m_FreeRecords.PushAll(&records[1], &records[kRecords - 1]);
    return true;
}

// ---------------------------------------------------------------------------
// Thread caches

void BucketAllocator::BindThreadCache(ThreadCache& cache)
{
    // A thread-local object with a destructor is set up on first use in a thread, so this write is
    // what makes the exit hook run for it.
    t_BucketThreadCacheExit.armed = true;
    MutexAutoLock lock(m_Mutex);
    cache.owner = this;
    cache.nextOfOwner = m_ThreadCaches;
    m_ThreadCaches = &cache;
}

// Must run on the thread the cache belongs to, since the bins are changed without a lock. The
// owner stays set during the flush so that PushBatch can use up the spare records; what remains of
// them is returned afterwards.
void BucketAllocator::ReleaseThreadCache(ThreadCache& cache)
{
    for (uint32_t index = 0; index < m_BucketCount && index < uint32_t(kCachedBuckets); ++index)
        while (cache.bins[index].count > 0)
            FlushBin(cache, index, cache.bins[index].count < kBatchSize ? cache.bins[index].count : kBatchSize);
    while (AtomicLink* record = cache.spareRecords)
    {
        cache.spareRecords = record->Next();
        m_FreeRecords.Push(record);
    }
    cache.spareRecordCount = 0;
    // Taken only after the flush, because PushBatch may reach AddRecordChunk, which locks m_Mutex
    // itself.
    MutexAutoLock lock(m_Mutex);
    for (ThreadCache** link = &m_ThreadCaches; *link != nullptr; link = &(*link)->nextOfOwner)
    {
        if (*link == &cache)
        {
            *link = cache.nextOfOwner;
            break;
        }
    }
    cache.owner = nullptr;
    cache.nextOfOwner = nullptr;
}

// Cuts the first count elements off the bin; count must lie between 1 and the bin's own count, as
// the walk does not check for the list's end.
void BucketAllocator::FlushBin(ThreadCache& cache, uint32_t index, int32_t count)
{
    ThreadCache::Bin& bin = cache.bins[index];
    AtomicLink* first = bin.head;
    AtomicLink* last = first;
    for (int32_t i = 1; i < count; ++i)
        last = last->Next();
    bin.head = last->Next();
    // GetAllocatedMemorySize reads this count from other threads, so it is stored atomically
    // although one thread changes it.
    __atomic_store_n(&bin.count, bin.count - count, __ATOMIC_RELAXED);
    Bucket* bucket = m_Buckets[index];
    PushBatch(bucket, first, last, uint32_t(count));
    bucket->usedElements.fetch_sub(count, std::memory_order_relaxed);
}

void BucketAllocator::ThreadCleanup()
{
    ThreadCache& cache = t_BucketThreadCache;
    // Unlike the exit hook this does not set exited, so a later allocation on the thread binds the
    // cache again.
    if (cache.owner == this)
        ReleaseThreadCache(cache);
}

int BucketAllocator::GetThreadCacheCount(size_t elementSize) const
{
    const ThreadCache& cache = t_BucketThreadCache;
    const uint32_t index = BucketIndex(elementSize);
    // Tells about the calling thread alone, and gives 0 when its cache serves another allocator.
    return cache.owner == this && index < uint32_t(kCachedBuckets) ? cache.bins[index].count : 0;
}

void* BucketAllocator::AllocateSlow(uint32_t index)
{
    // A bucket that can no longer grow, with nothing in its shared list or its
    // spill, gives null at once: past the block's last page every request of the
    // size comes here before the heap serves it.
    Bucket* bucket = m_Buckets[index];
    if (bucket->canGrow.load(std::memory_order_relaxed) == 0 && bucket->freeList.IsEmptyHint() && __atomic_load_n(&bucket->spillCount, __ATOMIC_RELAXED) == 0)
        return nullptr;

    ThreadCache& cache = t_BucketThreadCache;
    if (cache.owner != this && !cache.exited)
    {
        // A thread's cache serves one allocator at a time.
        if (cache.owner != nullptr)
            cache.owner->ReleaseThreadCache(cache);
        BindThreadCache(cache);
    }

    uint32_t count = 0;
    AtomicLink* batch = TakeBatch(bucket, count);
    if (batch == nullptr)
        return nullptr;
    // The whole batch counts as used, including what will sit idle in the bin;
    // GetAllocatedMemorySize takes the idle part off again.
    const int32_t used = bucket->usedElements.fetch_add(int32_t(count), std::memory_order_relaxed) + int32_t(count);
    // The link lives inside the element, so it must be read before the caller gets the element and
    // writes over it.
    AtomicLink* rest = batch->Next();

    if (cache.owner != this || index >= uint32_t(kCachedBuckets))
    {
        // Past the thread's clean-up, or a size no cache holds: keep one element
        // and give the rest back.
        if (rest != nullptr)
        {
            AtomicLink* last = rest;
            while (last->Next() != nullptr)
                last = last->Next();
            PushBatch(bucket, rest, last, count - 1);
            bucket->usedElements.fetch_sub(int32_t(count - 1), std::memory_order_relaxed);
        }
        // Just one element really went out: with 10 used before and a batch of 8, used is 18 and
        // the peak is tried with 18 - 7 = 11.
        RaisePeak(bucket->peakUsedElements, used - int32_t(count - 1));
        return batch;
    }

    // The bin is empty here: the rest of the batch becomes its list.
    ThreadCache::Bin& bin = cache.bins[index];
    bin.head = rest;
    __atomic_store_n(&bin.count, int32_t(count) - 1, __ATOMIC_RELAXED);
    RaisePeak(bucket->peakUsedElements, used - bin.count);
    PrefetchNextElement(rest, index);
    return batch;
}

void BucketAllocator::DeallocateSlow(AtomicLink* element, uint32_t index)
{
    ThreadCache& cache = t_BucketThreadCache;
    // Only an unbound cache is bound here. A free does not take the cache away from another
    // allocator, as an allocation in AllocateSlow does.
    if (cache.owner == nullptr && !cache.exited && index < uint32_t(kCachedBuckets))
    {
        BindThreadCache(cache);
        TryDeallocateInline(element);
        return;
    }
    // The thread's cache serves another allocator, the thread is past its
    // clean-up or no cache holds the size: straight back to the shared list.
    Bucket* bucket = m_Buckets[index];
    // A batch of one: the element is both first and last.
    PushBatch(bucket, element, element, 1);
    bucket->usedElements.fetch_sub(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Queries and reallocation

size_t BucketAllocator::GetPtrSize(const void* ptr) const
{
    return ContainsInline(ptr) ? ElementSizeOf(ptr) : 0;
}

void* BucketAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }
    const size_t oldSize = ElementSizeOf(ptr);
    // oldSize is the bucket's element size, not the size once requested, so a block in a 32-byte
    // bucket can grow from 20 to 30 bytes without moving. A shrinking block keeps its element too.
    if (oldSize >= size && alignment <= kMaxAlignment)
        return ptr;
    void* moved = Allocate(size, alignment);
    // The old block has not been touched and still belongs to the caller.
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}

size_t BucketAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    // Elements in thread caches are free.
    MutexAutoLock lock(const_cast<Mutex&>(m_Mutex));
    for (uint32_t i = 0; i < m_BucketCount; ++i)
    {
        // With 40 elements used and 5 and 3 idle in two caches, 32 count as allocated. The
        // counters are read one by one while threads go on, so the difference may briefly fall
        // below zero and is then skipped.
        int64_t used = m_Buckets[i]->usedElements.load(std::memory_order_relaxed);
        if (i < uint32_t(kCachedBuckets))
            for (const ThreadCache* cache = m_ThreadCaches; cache != nullptr; cache = cache->nextOfOwner)
                used -= __atomic_load_n(&cache->bins[i].count, __ATOMIC_RELAXED);
        if (used > 0)
            total += size_t(m_Buckets[i]->elementSize) * size_t(used);
    }
    return total;
}

size_t BucketAllocator::GetPeakAllocatedMemorySize() const
{
    // Adds up peaks that the buckets may have reached at different times: 100 elements of 16 bytes
    // and later 50 of 32 give 3200, even if both were never in use together.
    size_t total = 0;
    for (uint32_t i = 0; i < m_BucketCount; ++i)
        total += size_t(m_Buckets[i]->elementSize) * size_t(m_Buckets[i]->peakUsedElements.load(std::memory_order_relaxed));
    return total;
}

size_t BucketAllocator::GetReservedMemorySize() const
{
    // Counts whole blocks as taken from malloc, page headers and unused pages included.
    return size_t(m_BlockSize) * size_t(m_NumBlocks.load(std::memory_order_relaxed));
}
