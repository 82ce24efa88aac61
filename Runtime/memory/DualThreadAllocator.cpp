/*
 * Routes each request by the calling thread, and passes main-thread heap blocks that workers
 * release back to the main thread. A worker appends such a block to a list made on first need; the
 * main thread empties that list under the list's mutex. The list pointer and the use count work as
 * a pair: a worker raises the count before it loads the pointer, and clean-up swaps the pointer
 * out before it reads the count. Locks nest in one direction, the list mutex outside and a heap's
 * mutex inside.
 */
#include "Runtime/memory/DualThreadAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/MainThread.h"
#include "Runtime/memory/locks/Mutex.h"

#include <sched.h>

#include <cstring>
#include <new>

// Main-thread heap blocks waiting for the main thread. The mutex guards the array, count and
// capacity; count does not exceed capacity.
struct DualThreadAllocator::DeferredReleaseList
{
    void** pointers = nullptr; // held by the worker-thread heap
    uint32_t count = 0;
    uint32_t capacity = 0;
    // A flag of 0 or 1, not a count. It lets the main thread see without taking the mutex that
    // nothing waits.
    std::atomic<int32_t> pending{0};
    DynamicHeapAllocator* owningHeap;
    // Workers grow the array, so it has to come from the heap they may use.
    DynamicHeapAllocator* arrayHeap;
    Mutex mutex;
};

namespace
{
constexpr uint32_t kMinimumDeferredCapacity = 128;

// Counts a thread as a user of the deferred list while it lives.
class ListUse
{
public:
    // Sequential consistency pairs this with the exchange in ThreadCleanup: either the worker
    // loads the pointer after the swap, or the clean-up sees the raised count. With weaker orders
    // both could miss each other and a list in use would be freed.
    explicit ListUse(std::atomic<int32_t>& users) : m_Users(users) { m_Users.fetch_add(1, std::memory_order_seq_cst); }
    ~ListUse() { m_Users.fetch_sub(1, std::memory_order_seq_cst); }
    ListUse(const ListUse&) = delete;
    ListUse& operator=(const ListUse&) = delete;

private:
    std::atomic<int32_t>& m_Users;
};

// Serialises the creation of every dual allocator's deferred list.
Mutex& DeferredListCreationMutex()
{
    static Mutex mutex;
    return mutex;
}
}

DualThreadAllocator::DualThreadAllocator(const char* name, BucketAllocator* bucketAllocator, DynamicHeapAllocator* mainHeap, DynamicHeapAllocator* threadHeap)
    : BaseAllocator(name)
    , m_BucketAllocator(bucketAllocator)
    , m_MainHeap(mainHeap)
    , m_ThreadHeap(threadHeap)
{
    // Constructs the function-local mutex now, so that for an allocator with static storage it is
    // destroyed after the allocator, not before.
    DeferredListCreationMutex();
}

DualThreadAllocator::~DualThreadAllocator()
{
    if (CurrentThreadIsMainThread())
        ThreadCleanup();
}

DynamicHeapAllocator* DualThreadAllocator::CurrentHeap() const
{
    return CurrentThreadIsMainThread() ? m_MainHeap : m_ThreadHeap;
}

DualThreadAllocator::DeferredReleaseList* DualThreadAllocator::GetOrCreateDeferredList()
{
    DeferredReleaseList* list = m_DeferredList.load(std::memory_order_seq_cst);
    if (list != nullptr)
        return list;
    MutexAutoLock lock(DeferredListCreationMutex());
    // Checked again under the mutex: another worker may have published a list since the first
    // load, and a second one would replace it and lose its entries.
    list = m_DeferredList.load(std::memory_order_seq_cst);
    if (list == nullptr)
    {
        void* memory = NewWithLabel(sizeof(DeferredReleaseList), kMemManager, alignof(DeferredReleaseList), "", __LINE__);
        if (memory == nullptr)
            return nullptr;
        list = new (memory) DeferredReleaseList();
        list->owningHeap = m_MainHeap;
        list->arrayHeap = m_ThreadHeap;
        // Published only once both heap pointers are set, because other threads load the list
        // without the creation mutex.
        m_DeferredList.store(list, std::memory_order_seq_cst);
    }
    return list;
}

void DualThreadAllocator::ReleasePendingLocked(DeferredReleaseList* list)
{
    for (uint32_t i = 0; i < list->count; ++i)
        list->owningHeap->TryDeallocate(list->pointers[i]);
    // Array and capacity are kept, so later appends reuse them.
    list->count = 0;
    list->pending.store(0, std::memory_order_release);
}

void DualThreadAllocator::ReleasePending()
{
    // No ListUse is needed here: only the main thread retires a list, and this runs on it.
    DeferredReleaseList* list = m_DeferredList.load(std::memory_order_acquire);
    if (list == nullptr)
        return;
    MutexAutoLock lock(list->mutex);
    ReleasePendingLocked(list);
}

uint32_t DualThreadAllocator::GetPendingReleaseCount() const
{
    // A caller on another thread may overlap a clean-up, so it counts as a user for as long as it
    // reads the list.
    ListUse use(m_ListUsers);
    DeferredReleaseList* list = m_DeferredList.load(std::memory_order_seq_cst);
    if (list == nullptr)
        return 0;
    MutexAutoLock lock(list->mutex);
    return list->count;
}

void* DualThreadAllocator::Allocate(size_t size, uint32_t alignment)
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->CanServe(size, alignment))
    {
        if (void* ptr = m_BucketAllocator->AllocateFromBucket(size))
            return ptr;
    }
    return AllocateFromHeaps(size, alignment);
}

void* DualThreadAllocator::AllocateFromHeaps(size_t size, uint32_t alignment)
{
    if (CurrentThreadIsMainThread())
    {
        // Waiting blocks are released first so that their memory can serve this very request. An
        // append that lands just after the flag is read waits for the next opportunity.
        DeferredReleaseList* list = m_DeferredList.load(std::memory_order_acquire);
        if (list != nullptr && list->pending.load(std::memory_order_acquire) != 0)
            ReleasePending();
        return m_MainHeap->Allocate(size, alignment);
    }
    return m_ThreadHeap->Allocate(size, alignment);
}

bool DualThreadAllocator::TryDeallocate(void* ptr)
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->TryDeallocateInline(ptr))
        return true;
    return TryDeallocateFromHeaps(ptr);
}

bool DualThreadAllocator::TryDeallocateFromHeaps(void* ptr)
{
    if (CurrentThreadIsMainThread())
        return m_MainHeap->TryDeallocate(ptr) || m_ThreadHeap->TryDeallocate(ptr);
    // Null ends here too, since the heap answers true for it.
    if (m_ThreadHeap->TryDeallocate(ptr))
        return true;

    // A worker thread may not touch the main-thread heap; a block of it waits for
    // the main thread. Anything else is not this allocator's.
    if (!m_MainHeap->Contains(ptr))
        return false;
    // Announced before the list is loaded: the main thread's clean-up frees a list
    // only once no thread that may have loaded it is still using it.
    ListUse use(m_ListUsers);
    DeferredReleaseList* list = GetOrCreateDeferredList();
    if (list == nullptr)
        return true; // cannot record it: the block stays allocated
    // Declared after the ListUse and so destroyed before it: the mutex is unlocked before the use
    // count drops, and a clean-up that sees zero cannot destroy a held mutex.
    MutexAutoLock lock(list->mutex);
    if (list->count == list->capacity)
    {
        // Capacity goes 0, 128, 256, 512. The first growth passes a null array, which Reallocate
        // treats as a plain allocation.
        const uint32_t capacity = list->capacity == 0 ? kMinimumDeferredCapacity : list->capacity * 2;
        void* grown = list->arrayHeap->Reallocate(list->pointers, sizeof(void*) * capacity, 16);
        // A failed growth leaves the old array and its entries intact; only this block goes
        // unrecorded and stays allocated.
        if (grown == nullptr)
            return true;
        list->pointers = static_cast<void**>(grown);
        list->capacity = capacity;
    }
    list->pointers[list->count++] = ptr;
    list->pending.store(1, std::memory_order_release);
    return true;
}

bool DualThreadAllocator::Contains(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->ContainsInline(ptr))
        return true;
    DynamicHeapAllocator* current = CurrentHeap();
    DynamicHeapAllocator* other = current == m_MainHeap ? m_ThreadHeap : m_MainHeap;
    return current->Contains(ptr) || other->Contains(ptr);
}

size_t DualThreadAllocator::GetPtrSize(const void* ptr) const
{
    if (m_BucketAllocator != nullptr && m_BucketAllocator->ContainsInline(ptr))
        return m_BucketAllocator->GetPtrSize(ptr);
    if (m_MainHeap->Contains(ptr))
        return m_MainHeap->GetPtrSize(ptr);
    if (m_ThreadHeap->Contains(ptr))
        return m_ThreadHeap->GetPtrSize(ptr);
    return 0;
}

void* DualThreadAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (size == 0)
    {
        TryDeallocate(ptr);
        return nullptr;
    }

    if (m_BucketAllocator != nullptr && m_BucketAllocator->ContainsInline(ptr))
    {
        if (m_BucketAllocator->CanServe(size, alignment))
        {
            if (void* resized = m_BucketAllocator->Reallocate(ptr, size, alignment))
                return resized;
        }
        // The bucket allocator cannot hold the new size, so the block moves to wherever Allocate
        // places it. The old block is released only after the copy, and survives if the allocation
        // fails.
        void* moved = Allocate(size, alignment);
        if (moved == nullptr)
            return nullptr;
        const size_t oldSize = m_BucketAllocator->GetPtrSize(ptr);
        memcpy(moved, ptr, oldSize < size ? oldSize : size);
        m_BucketAllocator->TryDeallocateInline(ptr);
        return moved;
    }

    DynamicHeapAllocator* current = CurrentHeap();
    if (current->Contains(ptr))
        return current->Reallocate(ptr, size, alignment);

    // The block belongs to the other thread's heap, so it moves to the caller's. When a worker
    // grows a 300-byte main-heap block to 500, the new block comes from the worker heap, at least
    // 300 bytes are copied, and TryDeallocate puts the old block on the deferred list.
    DynamicHeapAllocator* other = current == m_MainHeap ? m_ThreadHeap : m_MainHeap;
    const size_t oldSize = other->GetPtrSize(ptr);
    void* moved = current->Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, ptr, oldSize < size ? oldSize : size);
    TryDeallocate(ptr);
    return moved;
}

bool DualThreadAllocator::CheckIntegrity()
{
    bool valid = m_ThreadHeap->CheckIntegrity();
    // A worker skips the main-thread heap, whose blocks can change without a lock. The call stands
    // left of the && so that this heap is checked even after the other one failed.
    if (CurrentThreadIsMainThread())
        valid = m_MainHeap->CheckIntegrity() && valid;
    return valid;
}

size_t DualThreadAllocator::GetAllocatedMemorySize() const
{
    // Sums the two heaps only; the bucket allocator is not asked.
    return m_MainHeap->GetAllocatedMemorySize() + m_ThreadHeap->GetAllocatedMemorySize();
}

size_t DualThreadAllocator::GetReservedMemorySize() const
{
    return m_MainHeap->GetReservedMemorySize() + m_ThreadHeap->GetReservedMemorySize();
}

size_t DualThreadAllocator::GetOverheadMemorySize() const
{
    return m_MainHeap->GetOverheadMemorySize() + m_ThreadHeap->GetOverheadMemorySize();
}

void DualThreadAllocator::FrameMaintenance(bool cleanup)
{
    if (cleanup)
    {
        // Clean-up gives back the list and its array as well, while the plain path below empties
        // the list and keeps both for the next frame.
        ThreadCleanup();
        return;
    }
    ReleasePending();
}

void DualThreadAllocator::ThreadCleanup()
{
    if (!CurrentThreadIsMainThread())
        return;
    // Unpublish the list first; a worker that loads the pointer from now on finds
    // none and makes a new one. Then wait for the workers that may still hold the
    // old one (each holds it for one append), release what they left and free it.
    DeferredReleaseList* list = m_DeferredList.exchange(nullptr, std::memory_order_seq_cst);
    if (list == nullptr)
        return;
    // Users finish within one append or one count read, so yielding is enough. No new user can
    // reach this list, because its pointer is already swapped out.
    while (m_ListUsers.load(std::memory_order_seq_cst) != 0)
        sched_yield();
    {
        MutexAutoLock lock(list->mutex);
        ReleasePendingLocked(list);
    }
    // Deallocated through the heap that grew it. The list itself was built by placement new, hence
    // the explicit destructor call before its memory goes back under the same label.
    if (list->pointers != nullptr)
        list->arrayHeap->Deallocate(list->pointers);
    list->~DeferredReleaseList();
    FreeWithLabel(list, kMemManager);
}
