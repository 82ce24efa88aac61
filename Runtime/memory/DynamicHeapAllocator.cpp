/*
 * Carves blocks out of malloc'ed pools and gives a request its own malloc when the pools cannot
 * take it. A request is rounded, assigned to the small or large pool list by its rounded size,
 * then tried in the front pool, the other pools and a new pool. A release finds the owner by
 * address, first among the pool ranges and then among the large-block records. Each pool counts
 * its live blocks and goes back to the system when the count returns to zero. List changes happen
 * under the mutex in either locking mode, which is what lets other threads look up pointers.
 */
#include "Runtime/memory/DynamicHeapAllocator.h"

#include "Runtime/memory/BucketAllocator.h"
#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/Tlsf.h"
#include "Runtime/memory/internal/HeaderedBlock.h"
#include "Runtime/memory/locks/MainThread.h"

#include <time.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Five attempts mean four pauses of 50, 100, 150 and 200 ms, so a request fails after about half a
// second.
constexpr int kLargeAllocationAttempts = 5;

// Index of the highest set bit: 40 gives 5. The value must not be 0, for which the builtin is
// undefined.
inline int Log2(size_t value)
{
    return 63 - __builtin_clzll(value);
}
}

DynamicHeapAllocator::DynamicHeapAllocator(size_t poolSize, size_t smallPoolThreshold, bool useLocking, BucketAllocator* bucketAllocator, const char* name)
    : BaseAllocator(name)
    , m_BucketAllocator(bucketAllocator)
    , m_SmallPoolThreshold(smallPoolThreshold)
    , m_UseLocking(useLocking)
    , m_PoolSize(poolSize)
{
    // An empty list is a sentinel linked to itself, so linking and unlinking need no null checks.
    // The sentinel's other fields stay unset, and walks stop before reading them.
    m_SmallPools.prev = m_SmallPools.next = &m_SmallPools;
    m_LargePools.prev = m_LargePools.next = &m_LargePools;
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
    MutexAutoLock lock(m_Mutex);
    for (PoolRecord* list : {&m_SmallPools, &m_LargePools})
    {
        while (list->next != list)
        {
            PoolRecord* pool = list->next;
            Unlink(pool);
            free(pool->memory);
            free(pool);
        }
    }
    // Large blocks still held go back too, so that nothing the heap took from the
    // system outlives it.
    while (m_LargeAllocations != nullptr)
    {
        LargeAllocation* record = m_LargeAllocations;
        m_LargeAllocations = record->next;
        free(record->memory);
        free(record);
    }
    free(m_SpareRecord);
}

// ---------------------------------------------------------------------------
// Pool lists

void DynamicHeapAllocator::LinkFront(PoolRecord* list, PoolRecord* pool)
{
    // The order matters: the old first record is reached through list->next, so that link is
    // overwritten last.
    pool->prev = list;
    pool->next = list->next;
    list->next->prev = pool;
    list->next = pool;
}

void DynamicHeapAllocator::Unlink(PoolRecord* pool)
{
    pool->prev->next = pool->next;
    pool->next->prev = pool->prev;
    // Linked to itself, the record no longer points into the list, and unlinking it again would
    // change nothing.
    pool->prev = pool->next = pool;
}

void DynamicHeapAllocator::MoveToFront(PoolRecord* list, PoolRecord* pool)
{
    // Read without the lock, since the threads that may change the list are already serialised by
    // the caller's lock or by the main-thread rule.
    if (list->next == pool)
        return;
    ListLock lock(*this);
    Unlink(pool);
    LinkFront(list, pool);
}

int DynamicHeapAllocator::GetPoolCount(bool smallPools) const
{
    MutexAutoLock lock(m_Mutex);
    const PoolRecord* list = smallPools ? &m_SmallPools : &m_LargePools;
    int count = 0;
    for (const PoolRecord* pool = list->next; pool != list; pool = pool->next)
        ++count;
    return count;
}

int DynamicHeapAllocator::GetLargeAllocationCount() const
{
    MutexAutoLock lock(m_Mutex);
    int count = 0;
    for (const LargeAllocation* record = m_LargeAllocations; record != nullptr; record = record->next)
        ++count;
    return count;
}

DynamicHeapAllocator::PoolRecord* DynamicHeapAllocator::FindPool(const void* ptr) const
{
    // A linear walk over half-open ranges. It accepts an address anywhere inside a pool, not just
    // the start of a live block. The caller holds the mutex or is the one thread that may change
    // the lists.
    const char* address = static_cast<const char*>(ptr);
    for (const PoolRecord* list : {&m_SmallPools, &m_LargePools})
        for (PoolRecord* pool = list->next; pool != list; pool = pool->next)
            if (address >= pool->memory && address < pool->memory + pool->size)
                return pool;
    return nullptr;
}

DynamicHeapAllocator::LargeAllocation* DynamicHeapAllocator::FindLarge(const void* ptr) const
{
    // Unlike the pool look-up, this matches only the exact pointer that was handed out.
    for (LargeAllocation* record = m_LargeAllocations; record != nullptr; record = record->next)
        if (record->userPtr == ptr)
            return record;
    return nullptr;
}

bool DynamicHeapAllocator::QueryNeedsLock() const
{
    // On a heap without the locking flag the main thread is the only one that changes the lists,
    // so it can read them unlocked; any other thread needs the mutex.
    return m_UseLocking || !CurrentThreadIsMainThread();
}

// ---------------------------------------------------------------------------
// Allocation

size_t DynamicHeapAllocator::RoundedRequestSize(size_t size, uint32_t alignment)
{
    // The alignment must be a power of two: 100 bytes at alignment 16 become 112. Near the top of
    // the range the sum wraps and comes out below size, which is reported as 0. A size of 0 yields
    // 0 as well, so Allocate answers null for it unless the bucket allocator served it.
    size_t rounded = (size + alignment - 1) & ~size_t(alignment - 1);
    if (rounded < size)
        return 0;
    if (rounded > 32)
    {
        // Each power of two is split into 32 steps. For 1040, Log2 is 10 and the step 32, so the
        // request becomes 1056. The result stays a multiple of the alignment, because step and
        // alignment are both powers of two.
        const size_t step = size_t(1) << (Log2(rounded) - 5);
        const size_t stepped = (rounded + step - 1) & ~(step - 1);
        if (stepped < rounded)
            return 0;
        rounded = stepped;
    }
    return rounded;
}

DynamicHeapAllocator::PoolRecord* DynamicHeapAllocator::CreatePool(PoolRecord* list, size_t rounded)
{
    // Halve the pool while the system refuses, down to twice the request.
    size_t candidate = m_PoolSize;
    void* memory = nullptr;
    // With 16 MiB pools and a 3 MiB request, 16 and then 8 MiB are tried; 4 MiB is not, as it does
    // not exceed twice the request. If even the full pool size does not exceed it, no memory is
    // asked for and the result is null.
    while (rounded * 2 < candidate)
    {
        memory = malloc(candidate);
        if (memory != nullptr)
            break;
        candidate /= 2;
    }
    if (memory == nullptr)
        return nullptr;

    // The record of the last pool released is reused: a lone block that makes
    // and frees a pool again and again costs no record allocation.
    PoolRecord* pool = m_SpareRecord;
    m_SpareRecord = nullptr;
    if (pool == nullptr)
        pool = static_cast<PoolRecord*>(malloc(sizeof(PoolRecord)));
    void* control = pool != nullptr ? tlsf_create(memory, candidate) : nullptr;
    if (control == nullptr)
    {
        // The record may be the former spare, a new one or null. The spare slot was cleared above,
        // so it does not keep a pointer to the freed record.
        free(pool);
        free(memory);
        return nullptr;
    }
    m_ReservedBytes += candidate;
    pool->control = control;
    pool->memory = static_cast<char*>(memory);
    // The record holds the size in 32 bits, so a pool has to stay below 4 GiB.
    pool->size = uint32_t(candidate);
    pool->liveBlocks = 0;
    // Linked last, with every field set: another thread's look-up may read the record as soon as
    // it is in the list.
    ListLock lock(*this);
    LinkFront(list, pool);
    return pool;
}

void DynamicHeapAllocator::ReleasePool(PoolRecord* pool)
{
    {
        // Unlinked before anything is freed, so that a look-up on another thread cannot walk into
        // a dead pool.
        ListLock lock(*this);
        Unlink(pool);
    }
    m_ReservedBytes -= pool->size;
    tlsf_destroy(pool->control);
    free(pool->memory);
    // At most one record is kept; when the slot is taken, this one is freed.
    if (m_SpareRecord == nullptr)
        m_SpareRecord = pool;
    else
        free(pool);
}

void* DynamicHeapAllocator::AllocateFromPools(PoolRecord* list, size_t size, size_t rounded, uint32_t alignment, PoolRecord*& pool)
{
    PoolRecord* first = list->next;
    // The front pool is tried even for requests of a quarter of the pool size or more. With 16 MiB
    // pools, a 5 MiB request takes free room there if it finds it; otherwise the check below
    // returns null and it becomes a large block rather than the start of a new pool.
    if (size < m_PoolSize && first != list)
    {
        if (void* ptr = tlsf_memalign(first->control, alignment, rounded))
        {
            pool = first;
            return ptr;
        }
    }
    if (size >= m_PoolSize / 4)
        return nullptr;

    // The pool that serves the request goes to the front, so that the next
    // request tries it first.
    for (PoolRecord* candidate = list->prev; candidate != list; candidate = candidate->prev)
    {
        if (candidate == first)
            continue;
        if (void* ptr = tlsf_memalign(candidate->control, alignment, rounded))
        {
            // Relinking inside the loop is harmless because the function returns right after it.
            MoveToFront(list, candidate);
            pool = candidate;
            return ptr;
        }
    }

    PoolRecord* created = CreatePool(list, rounded);
    if (created == nullptr)
        return nullptr;
    pool = created;
    // If even the new pool cannot place the block, null makes Allocate fall back to a large block.
    return tlsf_memalign(created->control, alignment, rounded);
}

void* DynamicHeapAllocator::AllocateLarge(size_t size, uint32_t alignment)
{
    // The total covers the header and alignment room as well as the user's bytes; the difference
    // is booked as overhead.
    const size_t total = HeaderedBlock::SystemBytes(size, alignment);
    void* memory = nullptr;
    for (int attempt = 1; attempt <= kLargeAllocationAttempts; ++attempt)
    {
        memory = malloc(total);
        if (memory != nullptr)
            break;
        if (attempt < kLargeAllocationAttempts)
        {
            PrintThroughHook("DynamicHeapAllocator allocation probe %d failed - Could not get memory for large allocation %llu.\n", attempt, (unsigned long long)size);
            // 50 ms more before each further attempt (at most 200 ms).
            const timespec pause = {0, 50000000L * attempt};
            nanosleep(&pause, nullptr);
        }
        else
        {
            PrintThroughHook("DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n", (unsigned long long)size);
            return nullptr;
        }
    }

    LargeAllocation* record = static_cast<LargeAllocation*>(malloc(sizeof(LargeAllocation)));
    if (record == nullptr)
    {
        // Without a record the block could not be found again for release, so it goes back at
        // once.
        free(memory);
        return nullptr;
    }
    record->memory = memory;
    // The user pointer can lie inside the system block, so a release must pass record->memory to
    // free, not this pointer.
    record->userPtr = HeaderedBlock::Layout(memory, size, alignment);
    record->totalBytes = total;
    record->requestedSize = size;
    {
        // The record is complete before it is linked, as other threads may read it from then on.
        ListLock lock(*this);
        record->next = m_LargeAllocations;
        m_LargeAllocations = record;
    }
    // Booked by requested size, with the rest as overhead. TryDeallocate subtracts the same
    // amounts from the record, so the two must change together.
    ++m_NumAllocations;
    m_AllocatedBytes += size;
    m_ReservedBytes += size;
    m_OverheadBytes += total - size;
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
    return record->userPtr;
}

void* DynamicHeapAllocator::Allocate(size_t size, uint32_t alignment)
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->CanServe(size, alignment))
    {
        if (void* ptr = m_BucketAllocator->Allocate(size, alignment))
            return ptr;
    }

    ConditionalLock lock(m_Mutex, m_UseLocking);
    const size_t rounded = RoundedRequestSize(size, alignment);
    if (rounded == 0)
    {
        LogThroughHook("Size overflow in allocator.", 0, "", 291, 0x11);
        return nullptr;
    }

    // The rounded size decides: with a threshold of 1024, a request for 1020 bytes at alignment 16
    // rounds to 1024 and goes to the large pools.
    PoolRecord* list = rounded < m_SmallPoolThreshold ? &m_SmallPools : &m_LargePools;
    PoolRecord* pool = nullptr;
    void* ptr = AllocateFromPools(list, size, rounded, alignment, pool);
    // Null means either that the request is too big for the pools or that no pool could be made;
    // both end in a system allocation.
    if (ptr == nullptr)
        return AllocateLarge(size, alignment);

    ++pool->liveBlocks;
    ++m_NumAllocations;
    // Counts the size TLSF really gave, which may exceed the request. A release can only ask TLSF
    // for that size, so booking the request would make the counter drift.
    m_AllocatedBytes += tlsf_block_size(ptr);
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
    return ptr;
}

// ---------------------------------------------------------------------------
// Release

bool DynamicHeapAllocator::TryDeallocate(void* ptr)
{
    // Null counts as released, so a caller does not go on to look for another owner.
    if (ptr == nullptr)
        return true;
    if (m_BucketAllocator != nullptr && m_BucketAllocator->TryDeallocateInline(ptr))
        return true;

    ConditionalLock lock(m_Mutex, m_UseLocking);
    if (PoolRecord* pool = FindPool(ptr))
    {
        // The size must be read before tlsf_free, which may merge the block with its neighbours.
        m_AllocatedBytes -= tlsf_block_size(ptr);
        --m_NumAllocations;
        --pool->liveBlocks;
        tlsf_free(pool->control, ptr);
        // The last block takes the pool with it, so the pool must not be touched after this call.
        if (pool->liveBlocks == 0)
            ReleasePool(pool);
        return true;
    }

    LargeAllocation* record = nullptr;
    {
        ListLock listLock(*this);
        // Walks the links rather than the records, so removing the first record and a later one is
        // the same assignment.
        for (LargeAllocation** link = &m_LargeAllocations; *link != nullptr; link = &(*link)->next)
        {
            if ((*link)->userPtr == ptr)
            {
                record = *link;
                *link = record->next;
                break;
            }
        }
    }
    // False tells the caller that the pointer belongs to someone else; DualThreadAllocator relies
    // on it to try its other heap.
    if (record == nullptr)
        return false;
    --m_NumAllocations;
    m_AllocatedBytes -= record->requestedSize;
    m_ReservedBytes -= record->requestedSize;
    m_OverheadBytes -= record->totalBytes - record->requestedSize;
    free(record->memory);
    free(record);
    return true;
}

void DynamicHeapAllocator::Deallocate(void* ptr)
{
    TryDeallocate(ptr);
}

// ---------------------------------------------------------------------------
// Queries

bool DynamicHeapAllocator::Contains(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
        return true;
    ConditionalLock lock(m_Mutex, QueryNeedsLock());
    return FindPool(ptr) != nullptr || FindLarge(ptr) != nullptr;
}

size_t DynamicHeapAllocator::GetPtrSize(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
        return m_BucketAllocator->GetPtrSize(ptr);
    ConditionalLock lock(m_Mutex, QueryNeedsLock());
    // Pool membership does not prove a block start, so the caller must pass a pointer it got from
    // this heap. A pool block reports its TLSF size, which may exceed the request.
    if (FindPool(ptr) != nullptr)
        return tlsf_block_size(ptr);
    if (FindLarge(ptr) != nullptr)
        return HeaderedBlock::UserSize(ptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Reallocation

void* DynamicHeapAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(ptr);
        return nullptr;
    }

    if (m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr))
    {
        if (m_BucketAllocator->CanServe(size, alignment))
        {
            if (void* resized = m_BucketAllocator->Reallocate(ptr, size, alignment))
                return resized;
        }
        // Allocate, copy, then release: if the allocation fails, the caller still owns the old
        // block with its contents.
        void* moved = Allocate(size, alignment);
        if (moved == nullptr)
            return nullptr;
        const size_t oldSize = m_BucketAllocator->GetPtrSize(ptr);
        memcpy(moved, ptr, oldSize < size ? oldSize : size);
        m_BucketAllocator->Deallocate(ptr);
        return moved;
    }

    size_t oldSize = 0;
    {
        ConditionalLock lock(m_Mutex, m_UseLocking);
        if (PoolRecord* pool = FindPool(ptr))
        {
            // Read before the resize, because the copy below and the byte counter both need the
            // old size.
            oldSize = tlsf_block_size(ptr);
            const size_t rounded = (size + alignment - 1) & ~size_t(alignment - 1);
            // When rounding wraps, the resize is skipped and Allocate below gets the oversized
            // request.
            if (rounded >= size)
            {
                if (void* resized = tlsf_realloc_aligned(pool->control, ptr, alignment, rounded))
                {
                    // The block stays in the same pool whether TLSF grew or moved it, so only the
                    // bytes change, not the live-block or allocation counts.
                    m_AllocatedBytes = m_AllocatedBytes - oldSize + tlsf_block_size(resized);
                    if (m_AllocatedBytes > m_PeakAllocatedBytes)
                        m_PeakAllocatedBytes = m_AllocatedBytes;
                    return resized;
                }
            }
        }
        else if (FindLarge(ptr) != nullptr)
        {
            oldSize = HeaderedBlock::UserSize(ptr);
        }
    }

    // A large block, or a pool block TLSF could not resize: move it.
    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    // Copies the smaller of the two sizes: shrinking 8000 bytes to 5000 copies 5000, growing them
    // to 9000 copies 8000.
    memcpy(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}

bool DynamicHeapAllocator::CheckIntegrity()
{
    // On a heap without the locking flag this mutex protects the lists but not the blocks inside
    // the pools, so the check belongs on the main thread there.
    MutexAutoLock lock(m_Mutex);
    for (const PoolRecord* list : {&m_SmallPools, &m_LargePools})
    {
        for (PoolRecord* pool = list->next; pool != list; pool = pool->next)
        {
            tlsf_check(pool->control);
            tlsf_walk_pool(pool->control, [](void*, size_t, int, void*) {}, nullptr);
        }
    }
    return true;
}
