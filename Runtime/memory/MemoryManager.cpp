/*
 * Hands each labelled allocation to an allocator chosen from a table of routes, and finds the
 * owner of a block again when it is freed or resized. The manager and its own allocators sit in a
 * static arena, so requests made during static initialisation are served from a fallback heap
 * before any set-up has run. Main-thread set-up then builds one of three sets (debug, default or
 * system heap), fills the routes and adds the per-thread temporary allocator. Cleanup on the main
 * thread reverses this and points the routes back at the fallback heap. Custom labels bypass the
 * routes and index a mutex-guarded slot table that doubles as its own free list.
 */
#include "Runtime/memory/MemoryManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/BucketAllocator.h"
#include "Runtime/memory/DebugAllocator.h"
#include "Runtime/memory/DualThreadAllocator.h"
#include "Runtime/memory/DynamicHeapAllocator.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/SystemHeapAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/memory/ThreadsafeLinearAllocator.h"
#include "Runtime/memory/internal/MemoryManagerInline.h"
#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/locks/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace
{
// The manager and every allocator built during initialisation live in one static
// buffer, taken from its start in 16-byte steps and never given back. It holds the
// manager and the allocators of the largest set-up.
constexpr size_t ArenaBytes(size_t size)
{
    // Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
    return (size + 15) & ~size_t(15);
}
// Must match what the first branch of InitializeDefaultAllocators builds: one bucket allocator,
// five dual-thread allocators with two heaps each, and two linear allocators. Adding an allocator
// there means raising a count here, or ArenaAllocate aborts at start-up if this set is the
// largest.
constexpr size_t kDefaultSetBytes = ArenaBytes(sizeof(BucketAllocator)) + 5 * ArenaBytes(sizeof(DualThreadAllocator))
    + 10 * ArenaBytes(sizeof(DynamicHeapAllocator)) + 2 * ArenaBytes(sizeof(ThreadsafeLinearAllocator));
// The system-heap branch: default, game object, graphics and profiler heaps, plus the two linear
// job allocators.
constexpr size_t kSystemHeapSetBytes = 4 * ArenaBytes(sizeof(SystemHeapAllocator)) + 2 * ArenaBytes(sizeof(ThreadsafeLinearAllocator));
constexpr size_t kDebugSetBytes = ArenaBytes(sizeof(DebugAllocator));
// The maximum of the three sets. One set is built per process, so they can share the same space.
constexpr size_t kLargestSetBytes = kDefaultSetBytes > kSystemHeapSetBytes
    ? (kDefaultSetBytes > kDebugSetBytes ? kDefaultSetBytes : kDebugSetBytes)
    : (kSystemHeapSetBytes > kDebugSetBytes ? kSystemHeapSetBytes : kDebugSetBytes);
// The fallback heap, the largest set and the temporary allocator.
constexpr size_t kArenaAllocatorBytes = ArenaBytes(sizeof(DynamicHeapAllocator)) + kLargestSetBytes + ArenaBytes(sizeof(TLSAllocator));
// The manager's size is rounded just as ArenaAllocate rounds it, so the sum agrees with the bytes
// really taken.
constexpr size_t kArenaSize = ((sizeof(MemoryManager) + 15) & ~size_t(15)) + kArenaAllocatorBytes;
// The manager is the first block taken and so gets the full 64-byte alignment; later blocks are
// assured of 16.
alignas(64) unsigned char s_Arena[kArenaSize];
// Constant-initialised, so the arena is usable before any dynamic initialiser runs. It is a plain
// counter without a lock and relies on set-up happening on one thread.
size_t s_ArenaUsed = 0;

// Advances a single offset through the arena. No block can be returned, which is why ThreadCleanup
// runs destructors but frees no storage.
void* ArenaAllocate(size_t size)
{
    size = (size + 15) & ~size_t(15);
    if (s_ArenaUsed + size > kArenaSize)
    {
        // Only the fixed allocator sets are built here; running out is a build fault.
        fputs("The memory manager's static arena is too small.\n", stderr);
        abort();
    }
    void* block = s_Arena + s_ArenaUsed;
    s_ArenaUsed += size;
    return block;
}

// Arguments are taken by value and passed on as copies. The object's storage is not from the heap,
// so it must be ended by an explicit destructor call and not by delete.
template<typename T, typename... Args>
T* ArenaNew(Args... args)
{
    return new (ArenaAllocate(sizeof(T))) T(args...);
}

// A custom slot holds either an allocator's address or, while free, the index of the next free
// slot. Indices run from 0 to 511, and 512 marks the end of the chain.
constexpr uintptr_t kCustomSlotChainEnd = kMaxCustomAllocators;

// Tells the two uses of a slot apart by size: values up to 512 are links, larger ones are
// addresses. This rests on no allocator object living in the first 512 bytes of the address space.
inline bool IsAllocatorSlot(uintptr_t value)
{
    return value > kCustomSlotChainEnd;
}

constexpr size_t kMainThreadTempAllocatorSize = 1024 * 1024;
// SetTempAllocatorRequestedSize refuses anything smaller.
constexpr size_t kMinimumTempAllocatorSize = 1024 * 1024;
constexpr size_t MiB = 1024 * 1024;
}

MemoryManager* g_MemoryManager = nullptr;

// The arena block is taken before the constructor runs, and the constructor takes the fallback
// heap from the same arena, so the manager comes first and the fallback heap second.
MemoryManager& CreateMemoryManager()
{
    // Construction on first use is not guarded: it happens during static
    // initialisation, before any second thread exists.
    if (g_MemoryManager == nullptr)
        g_MemoryManager = new (ArenaAllocate(sizeof(MemoryManager))) MemoryManager();
    return *g_MemoryManager;
}

// Leaves a manager that can already serve requests: each built-in label leads to the fallback heap
// until InitializeAllocators replaces the routes.
MemoryManager::MemoryManager()
{
    for (int i = 0; i < kMaxAllocators; ++i)
        m_Allocators[i] = m_MainThreadHeaps[i] = m_WorkerThreadHeaps[i] = nullptr;
    // Kept out of m_Allocators on purpose of lifetime: the loops over that table pass it by, so it
    // outlives ThreadCleanup and must be searched separately in GetAllocatorContainingPtr.
    m_FallbackAllocator = ArenaNew<DynamicHeapAllocator>(size_t(MiB), size_t(0), true, static_cast<BucketAllocator*>(nullptr), "ALLOC_FALLBACK");
    // Chains the free slots: slot 0 holds 1, slot 1 holds 2, and slot 511 holds 512, the end mark.
    for (int i = 0; i < kMaxCustomAllocators; ++i)
        m_CustomAllocators[i] = uintptr_t(i + 1);
    m_FirstFreeCustomSlot = 0;
    for (int label = 0; label < kMemLabelCount; ++label)
        m_Routes[label] = LabelRoute{m_FallbackAllocator, 0, nullptr, nullptr};
}

// ---------------------------------------------------------------------------
// Set-up

void MemoryManager::AddAllocator(BaseAllocator* allocator, BaseAllocator* mainHeap, BaseAllocator* threadHeap)
{
    // The three arrays share one index, so an allocator and its two heaps can be destroyed
    // together. The default set-up fills eight entries: five dual-thread allocators, two linear
    // ones and the temporary allocator.
    m_Allocators[m_NumAllocators] = allocator;
    m_MainThreadHeaps[m_NumAllocators] = mainHeap;
    m_WorkerThreadHeaps[m_NumAllocators] = threadHeap;
    ++m_NumAllocators;
}

// Replaces the label's whole record, cross-thread label included. The last call for a label wins,
// so set-up routes all labels first and the exceptions after.
void MemoryManager::Route(MemoryLabel label, BaseAllocator* allocator, MemoryLabel crossThreadLabel, BucketAllocator* smallBlocks, DualThreadAllocator* dualThread)
{
    m_Routes[label] = LabelRoute{allocator, crossThreadLabel, smallBlocks, dualThread};
}

// Chosen by overload when the caller holds a DualThreadAllocator pointer. The bucket and the
// dual-thread pointer are stored as a pair, both set or both null, so a route with small blocks
// also names the allocator that goes with them.
void MemoryManager::Route(MemoryLabel label, DualThreadAllocator* allocator, MemoryLabel crossThreadLabel)
{
    BucketAllocator* bucket = allocator->GetBucketAllocator();
    Route(label, static_cast<BaseAllocator*>(allocator), crossThreadLabel, bucket, bucket != nullptr ? allocator : nullptr);
}

// Runs its body once. ThreadInitialize calls it again on the main thread, and the flag turns that
// into a no-op.
void MemoryManager::InitializeAllocators()
{
    if (m_AllocatorsInitialized)
        return;

    // A negative mode means no debug allocator; 0 and above select it and are passed on as its
    // guard mode.
    if (m_Options.debugAllocatorMode >= 0)
        InitializeDebugAllocator(m_Options.debugAllocatorMode);
    else
    {
        InitializeDefaultAllocators();
    }

    // In every set-up TempAlloc goes to the calling thread's stack allocator
    // through the temporary allocator; its blocks may cross threads as TempJobAlloc.
    m_TempAllocator = ArenaNew<TLSAllocator>("ALLOC_TEMP_THREAD");
    // Added after the chosen set, so that under debug routing entry 0 remains the debug allocator,
    // which AllocatorForLabel depends on.
    AddAllocator(m_TempAllocator);
    Route(kMemTempAlloc, m_TempAllocator, kMemTempJobAlloc);

    // Not cleared by ThreadCleanup, so the set is not built a second time after tear-down; the
    // arena space it used is not recovered either.
    m_AllocatorsInitialized = true;
    // Set once the routes are complete, because from here on AllocateSlow trusts them instead of
    // going to the fallback heap.
    m_Initialized = true;
    UpdateFastRouting();
}

void MemoryManager::InitializeDebugAllocator(int mode)
{
    DebugAllocator* debugAllocator = ArenaNew<DebugAllocator>("ALLOC_DEBUG");
    debugAllocator->SetGuardMode(mode);
    // Has to be the first allocator added: debug routing reads m_Allocators[0] directly.
    AddAllocator(debugAllocator);
    for (int label = 0; label < kMemLabelCount; ++label)
        Route(label, debugAllocator);
    // Makes AllocatorForLabel ignore the routes for built-in labels, so TempAlloc reaches the
    // debug allocator even though InitializeAllocators later routes it to the temporary allocator.
    m_DebugRouting = true;
    UpdateFastRouting();
    m_DebugAllocatorMode = mode;
}

namespace
{
// A dual-thread allocator over its two heaps, all in the arena.
DualThreadAllocator* NewDualThreadAllocator(const char* name, BucketAllocator* bucket, const char* mainName, size_t mainPoolSize,
    const char* threadName, size_t threadPoolSize, size_t smallPoolThreshold)
{
    // The heaps are given no bucket allocator of their own; the bucket goes to the dual-thread
    // allocator above them.
    DynamicHeapAllocator* mainHeap = ArenaNew<DynamicHeapAllocator>(mainPoolSize, smallPoolThreshold, false, static_cast<BucketAllocator*>(nullptr), mainName);
    DynamicHeapAllocator* threadHeap = ArenaNew<DynamicHeapAllocator>(threadPoolSize, smallPoolThreshold, true, static_cast<BucketAllocator*>(nullptr), threadName);
    return ArenaNew<DualThreadAllocator>(name, bucket, mainHeap, threadHeap);
}

constexpr MemoryLabel kGraphicsLabels[] = {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry, kMemBatchedGeometry, kMemTexture};
// Used in the default set-up alone. With system heaps these labels stay on the default allocator.
constexpr MemoryLabel kCacheObjectLabels[] = {kMemTextureCache, kMemSerialization, kMemFile};
constexpr MemoryLabel kProfilerLabels[] = {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString};
constexpr int kJobBlockSize = 1024 * 1024;
constexpr int kJobMaxBlocks = 64;
}

// Registers the heaps beside their owner, not as entries of their own, so the loops over
// m_Allocators see the pair through the dual-thread allocator while ThreadCleanup can still
// destroy them.
void MemoryManager::AddDualThreadAllocator(DualThreadAllocator* allocator)
{
    AddAllocator(allocator, allocator->GetMainThreadHeap(), allocator->GetWorkerThreadHeap());
}

void MemoryManager::InitializeDefaultAllocators()
{
    const bool systemHeap = m_Options.systemHeap;

    if (!systemHeap)
    {
        // Shared by all five dual-thread allocators below and not entered in m_Allocators.
        // Statistics and cleanup therefore handle m_BucketAllocator separately.
        BucketAllocator* bucket = ArenaNew<BucketAllocator>("ALLOC_BUCKET", 16u, 8u, uint32_t(4 * MiB), 1u);
        m_BucketAllocator = bucket;
        DualThreadAllocator* defaultAllocator = NewDualThreadAllocator("ALLOC_DEFAULT", bucket, "ALLOC_DEFAULT_MAIN", 4 * MiB, "ALLOC_DEFAULT_THREAD", MiB, 1024);
        ThreadsafeLinearAllocator* tempJob = ArenaNew<ThreadsafeLinearAllocator>(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_JOB");
        ThreadsafeLinearAllocator* tempBackgroundJob = ArenaNew<ThreadsafeLinearAllocator>(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_BACKGROUND_JOB");
        DualThreadAllocator* gfx = NewDualThreadAllocator("ALLOC_GFX", bucket, "ALLOC_GFX_MAIN", 4 * MiB, "ALLOC_GFX_THREAD", MiB, 0);
        DualThreadAllocator* cacheObjects = NewDualThreadAllocator("ALLOC_CACHEOBJECTS", bucket, "ALLOC_CACHEOBJECTS_MAIN", 8 * MiB, "ALLOC_CACHEOBJECTS_THREAD", 2 * MiB, 0);
        DualThreadAllocator* typeTree = NewDualThreadAllocator("ALLOC_TYPETREE", bucket, "ALLOC_TYPETREE_MAIN", 4 * MiB, "ALLOC_TYPETREE_THREAD", MiB, 0);
        DualThreadAllocator* profiler = NewDualThreadAllocator("ALLOC_PROFILER", bucket, "ALLOC_PROFILER_MAIN", 4 * MiB, "ALLOC_PROFILER_THREAD", 4 * MiB, 0);
        // Registration order is also the order in which GetAllocatorContainingPtr asks the
        // allocators.
        AddDualThreadAllocator(defaultAllocator);
        AddAllocator(tempJob);
        AddAllocator(tempBackgroundJob);
        AddDualThreadAllocator(gfx);
        AddDualThreadAllocator(cacheObjects);
        AddDualThreadAllocator(typeTree);
        AddDualThreadAllocator(profiler);

        // Every label routed to the default allocator may be released by another
        // thread under "Thread".
        for (int label = 0; label < kMemLabelCount; ++label)
            Route(label, defaultAllocator, kMemThread);
        // From here on the calls override single labels set by the loop above and must stay after
        // it.
        Route(kMemTempJobAlloc, tempJob);
        Route(kMemTempBackgroundJobAlloc, tempBackgroundJob);
        for (MemoryLabel label : kGraphicsLabels)
            Route(label, gfx, kMemGfxThread);
        // Straight to the graphics worker-thread heap.
        Route(kMemGfxThread, gfx->GetWorkerThreadHeap());
        for (MemoryLabel label : kCacheObjectLabels)
            Route(label, cacheObjects);
        Route(kMemTypeTree, typeTree);
        for (MemoryLabel label : kProfilerLabels)
            Route(label, profiler);
        // Keeps Bootstrap on the heap that also served it before set-up and will serve it after
        // tear-down, so its blocks have the same owner throughout.
        Route(kMemBootstrap, m_FallbackAllocator, kMemThread);
    }
    else
    {
        // Held as BaseAllocator pointers, so Route resolves to the general overload and these
        // routes carry no bucket or dual-thread allocator.
        BaseAllocator* defaultAllocator = ArenaNew<SystemHeapAllocator>("ALLOC_DEFAULT");
        BaseAllocator* tempJob = ArenaNew<ThreadsafeLinearAllocator>(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_JOB");
        BaseAllocator* tempBackgroundJob = ArenaNew<ThreadsafeLinearAllocator>(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_BACKGROUND_JOB");
        BaseAllocator* gameObject = ArenaNew<SystemHeapAllocator>("ALLOC_GAMEOBJECT");
        BaseAllocator* gfx = ArenaNew<SystemHeapAllocator>("ALLOC_GFX");
        BaseAllocator* profiler = ArenaNew<SystemHeapAllocator>("ALLOC_PROFILER");
        AddAllocator(defaultAllocator);
        AddAllocator(tempJob);
        AddAllocator(tempBackgroundJob);
        AddAllocator(gameObject);
        AddAllocator(gfx);
        AddAllocator(profiler);

        for (int label = 0; label < kMemLabelCount; ++label)
            Route(label, defaultAllocator);
        Route(kMemTempJobAlloc, tempJob);
        Route(kMemTempBackgroundJobAlloc, tempBackgroundJob);
        // BaseObject has a heap of its own in this set-up; in the other branch it shares the
        // default allocator.
        Route(kMemBaseObject, gameObject);
        for (MemoryLabel label : kGraphicsLabels)
            Route(label, gfx);
        for (MemoryLabel label : kProfilerLabels)
            Route(label, profiler);
        Route(kMemBootstrap, m_FallbackAllocator);
    }
}

// The set must exist before the thread gets its stack allocator, since ThreadInitialize registers
// the stack with m_TempAllocator. A second call does nothing.
void MemoryManager::InitializeMainThread()
{
    if (m_AllocatorsInitialized)
        return;
    InitializeAllocators();
    ThreadInitialize(kMainThreadTempAllocatorSize);
}

void MemoryManager::ThreadInitialize(size_t stackSize)
{
    // Where the stack allocator turns when it is full: TempOverflow on worker threads,
    // TempJobAlloc on the main thread.
    MemoryLabel overflowLabel = kMemTempOverflow;
    if (CurrentThreadIsMainThread())
    {
        // Must come before the test of m_TempAllocator below, which is null until set-up has run.
        InitializeAllocators();
        overflowLabel = kMemTempJobAlloc;
    }
    // Under debug routing threads get no stack allocator: every label, TempAlloc
    // included, is served by the debug allocator.
    if (m_DebugRouting || m_TempAllocator == nullptr)
        return;

    // The stack allocator object is itself an ordinary labelled allocation, made by the thread
    // that will use it, and not part of the arena.
    void* memory = Allocate(sizeof(StackAllocator), 16, kMemManager, 0, "", __LINE__);
    if (memory == nullptr)
        return; // reported; the thread runs without a stack allocator
    StackAllocator* stack = new (memory) StackAllocator(stackSize, overflowLabel, "ALLOC_TEMP_THREAD");
    m_TempAllocator->ThreadInitialize(stack);
}

// Does two jobs: each thread calls it to let the allocators drop their per-thread state, and on
// the main thread it goes on to destroy the whole set. Other threads must have finished with the
// allocators by then.
void MemoryManager::ThreadCleanup()
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->ThreadCleanup();

    if (!CurrentThreadIsMainThread())
    {
        // The bucket allocator is absent from m_Allocators, so the loop above has not reached it.
        if (m_BucketAllocator != nullptr)
            m_BucketAllocator->ThreadCleanup();
        return;
    }

    // The main thread tears the set down. The allocators live in the static arena,
    // so only their destructors run; blocks they still hold are gone with them.
    m_TempAllocator = nullptr;
    // Cleared before any destructor runs, so that a request made during tear-down goes to the
    // fallback heap and not to an allocator being destroyed.
    m_Initialized = false;
    UpdateFastRouting();
    // Reverse order of registration: the temporary allocator goes first, and each dual-thread
    // allocator goes before the two heaps it works on.
    for (int i = m_NumAllocators - 1; i >= 0; --i)
    {
        m_Allocators[i]->~BaseAllocator();
        if (m_MainThreadHeaps[i] != nullptr)
            m_MainThreadHeaps[i]->~BaseAllocator();
        if (m_WorkerThreadHeaps[i] != nullptr)
            m_WorkerThreadHeaps[i]->~BaseAllocator();
        m_Allocators[i] = m_MainThreadHeaps[i] = m_WorkerThreadHeaps[i] = nullptr;
    }
    m_NumAllocators = 0;
    if (m_BucketAllocator != nullptr)
    {
        // Destroyed after the loop because the dual-thread allocators hold pointers to it.
        m_BucketAllocator->~BaseAllocator();
        m_BucketAllocator = nullptr;
    }
    // The old routes point at destroyed allocators; the fallback heap is still alive and takes
    // over every built-in label.
    for (int label = 0; label < kMemLabelCount; ++label)
        m_Routes[label] = LabelRoute{m_FallbackAllocator, 0, nullptr, nullptr};
    // With the flag left on, AllocatorForLabel would return entry 0 of the table, which is now
    // null.
    m_DebugRouting = false;
    UpdateFastRouting();
}

namespace
{
// One per thread; its address tells the threads apart for the label counts.
constinit thread_local char t_LabelCountingMarker = 0;
}

// Costs one load and a predicted branch while counting is off. Custom labels share the one counter
// behind the built-in ones: label 200 is counted at index 144.
inline void MemoryManager::CountLabel(MemoryLabel label)
{
    // Acquire: a thread that sees counting on sees the counted thread chosen with it.
    if (__builtin_expect(m_LabelCounting.load(std::memory_order_acquire), 0))
    {
        // Null means that all threads are counted; otherwise it is the address of the chosen
        // thread's marker. The relaxed load suffices because the acquire load above already orders
        // it.
        const void* counted = m_LabelCountingThread.load(std::memory_order_relaxed);
        if (counted == nullptr || counted == &t_LabelCountingMarker)
            m_LabelCounts[label < kMemLabelCount ? label : kMemLabelCount].fetch_add(1, std::memory_order_relaxed);
    }
}

void MemoryManager::SetLabelCounting(bool counting, LabelCountingThreads threads)
{
    // The thread is chosen before counting starts, so that no other thread's request
    // slips in between.
    if (counting)
        m_LabelCountingThread.store(threads == LabelCountingThreads::kCallingThread ? &t_LabelCountingMarker : nullptr, std::memory_order_relaxed);
    // The release store pairs with the acquire load in CountLabel and publishes the thread choice
    // made above. Switching off leaves that choice in place, where it has no effect.
    m_LabelCounting.store(counting, std::memory_order_release);
    UpdateFastRouting();
}

uint64_t MemoryManager::GetLabelAllocationCount(MemoryLabel label) const
{
    // For a custom label this is the sum over all custom labels.
    return m_LabelCounts[label < kMemLabelCount ? label : kMemLabelCount].load(std::memory_order_relaxed);
}

// Clears the counters one by one, so an allocation counted by another thread meanwhile may or may
// not survive the reset.
void MemoryManager::ResetLabelAllocationCounts()
{
    for (std::atomic<uint64_t>& count : m_LabelCounts)
        count.store(0, std::memory_order_relaxed);
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    for (int i = 0; i < m_NumAllocators; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::ThreadFrameMaintenance()
{
    // Touches the calling thread's stack alone and does nothing on a thread without one.
    if (StackAllocator* stack = TLSAllocator::GetCurrentAllocator())
        stack->FrameMaintenance(false);
}

// ---------------------------------------------------------------------------
// Routing

BaseAllocator* MemoryManager::AllocatorForLabel(MemoryLabel label)
{
    // Built-in labels are resolved without a lock. Custom labels keep their own allocator even
    // under debug routing, and the result is null when their slot is free.
    if (label < kMemLabelCount)
        return m_DebugRouting ? m_Allocators[0] : m_Routes[label].allocator;
    return GetCustomAllocator(label);
}

BaseAllocator* MemoryManager::GetAllocator(MemoryLabel label)
{
    return AllocatorForLabel(label);
}

MemoryLabel MemoryManager::GetCrossThreadLabel(MemoryLabel label) const
{
    if (label >= kMemLabelCount)
        return label;
    const MemoryLabel crossThread = m_Routes[label].crossThreadLabel;
    // Zero stands for no cross-thread label, in which case the block is released under its own
    // label.
    return crossThread != 0 ? crossThread : label;
}

// Finds the owner by asking each allocator in turn, so it is a slow path for blocks whose label
// does not lead to their allocator. Null means that no known allocator holds the block.
BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* ptr)
{
    for (int i = 0; i < m_NumAllocators; ++i)
    {
        // An allocator may have nothing assigned for the calling thread, as the temporary one does
        // on a thread without a stack; it is passed over here.
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator->IsAssigned() && allocator->Contains(ptr))
            return allocator;
    }
    if (m_FallbackAllocator->Contains(ptr))
        return m_FallbackAllocator;
    {
        // Held while the custom allocators are asked, so none can be removed from its slot in the
        // middle of the search.
        MutexAutoLock lock(m_CustomAllocatorMutex);
        for (int slot = 0; slot < kMaxCustomAllocators; ++slot)
        {
            if (!IsAllocatorSlot(m_CustomAllocators[slot]))
                continue;
            BaseAllocator* allocator = reinterpret_cast<BaseAllocator*>(m_CustomAllocators[slot]);
            if (allocator->Contains(ptr))
                return allocator;
        }
    }
    if (m_TempAllocator != nullptr && m_TempAllocator->Contains(ptr))
        return m_TempAllocator;
    return nullptr;
}

// Takes the head of the free chain. The first call uses slot 0, returns label 144 and leaves slot
// 1 as the head.
MemoryLabel MemoryManager::AddCustomAllocator(BaseAllocator* allocator)
{
    MutexAutoLock lock(m_CustomAllocatorMutex);
    const uintptr_t slot = m_FirstFreeCustomSlot;
    // The link must be read out before the next line overwrites it with the allocator's address.
    m_FirstFreeCustomSlot = m_CustomAllocators[slot];
    m_CustomAllocators[slot] = reinterpret_cast<uintptr_t>(allocator);
    return MemoryLabel(kFirstCustomMemoryLabel + slot);
}

// Puts the slot at the head of the free chain, so it is the next to be reused: after label 146 is
// removed, the next allocator added gets 146 again. The allocator is returned, not destroyed.
BaseAllocator* MemoryManager::RemoveCustomAllocator(MemoryLabel label)
{
    MutexAutoLock lock(m_CustomAllocatorMutex);
    const int slot = label - kFirstCustomMemoryLabel;
    // Read before the slot is turned back into a link.
    const uintptr_t value = m_CustomAllocators[slot];
    m_CustomAllocators[slot] = m_FirstFreeCustomSlot;
    m_FirstFreeCustomSlot = uintptr_t(slot);
    return IsAllocatorSlot(value) ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

BaseAllocator* MemoryManager::GetCustomAllocator(MemoryLabel label)
{
    const int slot = label - kFirstCustomMemoryLabel;
    // Label 143 gives slot -1 and label 656 gives slot 512; both lie outside the table and yield
    // null.
    if (slot < 0 || slot >= kMaxCustomAllocators)
        return nullptr;
    MutexAutoLock lock(m_CustomAllocatorMutex);
    const uintptr_t value = m_CustomAllocators[slot];
    return IsAllocatorSlot(value) ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

// ---------------------------------------------------------------------------
// Allocation

void* MemoryManager::Allocate(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    return AllocateInline(size, alignment, label, options, file, line);
}

void MemoryManager::Deallocate(void* ptr, MemoryLabel label)
{
    DeallocateInline(ptr, label);
}

void* MemoryManager::AllocateSlow(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    // Before set-up and after tear-down the label is ignored, nothing is counted, and a failure
    // returns null without a report.
    if (!m_Initialized)
        return m_FallbackAllocator->Allocate(size, alignment);

    // TempAlloc is handled inline: its stack, then AllocateTempOverflow.
    CountLabel(label);
    void* ptr = nullptr;
    // A custom label whose slot is free has no allocator; the request then fails and is reported
    // like an exhausted heap.
    if (BaseAllocator* allocator = AllocatorForLabel(label))
        ptr = allocator->Allocate(size, alignment);
    if (ptr == nullptr && (options & kMemoryOptionNullAllowed) == 0)
        ReportOutOfMemory(size, alignment, label, line, file);
    return ptr;
}

// Serves a TempAlloc request that its stack could not. A failure is reported under TempOverflow,
// the label whose allocator really refused.
void* MemoryManager::AllocateTempOverflow(size_t size, uint32_t alignment, uint32_t options, const char* file, int line)
{
    void* ptr = AllocatorForLabel(kMemTempOverflow)->Allocate(size, alignment);
    if (ptr == nullptr && (options & kMemoryOptionNullAllowed) == 0)
        ReportOutOfMemory(size, alignment, kMemTempOverflow, line, file);
    return ptr;
}

void MemoryManager::DeallocateSlow(void* ptr, MemoryLabel label)
{
    if (ptr == nullptr)
        return;

    if (!m_Initialized)
    {
        // After tear-down a block from a destroyed allocator has no owner any more and is dropped
        // silently, its memory having gone with the set.
        if (BaseAllocator* allocator = GetAllocatorContainingPtr(ptr))
            allocator->Deallocate(ptr);
        return;
    }

    // TempAlloc is handled inline.
    if (label <= kMemTempBackgroundJobAlloc)
    {
        // Temporary labels get no ownership check: the block must come from this label's
        // allocator.
        AllocatorForLabel(label)->Deallocate(ptr);
        return;
    }

    // The label is treated as a likely owner. TryDeallocate returns false for a block it does not
    // release, and the slower search follows.
    BaseAllocator* allocator = AllocatorForLabel(label);
    if (allocator != nullptr && allocator->TryDeallocate(ptr))
        return;
    DeallocateForeign(ptr);
}

void MemoryManager::DeallocateForeign(void* ptr)
{
    // A block without an owner is taken to come from the system heap, the same rule that
    // Reallocate follows.
    if (BaseAllocator* owner = GetAllocatorContainingPtr(ptr))
        owner->Deallocate(ptr);
    else
        free(ptr);
}

// Resizes in place of ownership when the label's allocator holds the block, and otherwise moves it
// to that allocator. Temporary labels skip the ownership test and go straight to their allocator.
void* MemoryManager::Reallocate(void* ptr, size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    if (!m_Initialized)
        return m_FallbackAllocator->Reallocate(ptr, size, alignment);

    CountLabel(label);
    void* result = nullptr;
    MemoryLabel usedLabel = label;
    if (label > kMemTempBackgroundJobAlloc)
    {
        BaseAllocator* allocator = AllocatorForLabel(label);
        if (allocator != nullptr && allocator->Contains(ptr))
        {
            result = allocator->Reallocate(ptr, size, alignment);
            if (result == nullptr && (options & kMemoryOptionNullAllowed) == 0)
                ReportOutOfMemory(size, alignment, label, line, file);
            return result;
        }

        // The block belongs to another allocator: move it under this label.
        void* moved = Allocate(size, alignment, label, options, file, line);
        // The old block is untouched at this point, so the caller still owns it when the move
        // fails.
        if (moved == nullptr)
            return nullptr;
        BaseAllocator* owner = GetAllocatorContainingPtr(ptr);
        // A block no allocator contains came straight from the system heap.
        const size_t oldSize = owner != nullptr ? owner->GetPtrSize(ptr) : malloc_usable_size(ptr);
        // Copies the smaller of the two sizes: 100 bytes resized to 40 copy 40, resized to 400
        // copy 100. The old block is released only after this.
        memcpy(moved, ptr, oldSize < size ? oldSize : size);
        if (owner != nullptr)
            owner->Deallocate(ptr);
        else
            free(ptr);
        return moved;
    }

    if (label == kMemTempAlloc)
    {
        if (m_TempAllocator != nullptr && m_TempAllocator->IsAssigned())
            result = m_TempAllocator->Reallocate(ptr, size, alignment);
        else
        {
            // Changes the label for the report below, so that it names the allocator that was
            // asked.
            usedLabel = kMemTempOverflow;
            result = AllocatorForLabel(kMemTempOverflow)->Reallocate(ptr, size, alignment);
        }
    }
    else
    {
        result = AllocatorForLabel(label)->Reallocate(ptr, size, alignment);
    }

    if (result == nullptr && (options & kMemoryOptionNullAllowed) == 0)
        ReportOutOfMemory(size, alignment, usedLabel, line, file);
    return result;
}

// ---------------------------------------------------------------------------
// Statistics

uint64_t MemoryManager::GetTotalAllocatedMemory()
{
    // Added on its own because the bucket allocator is not in the table. The fallback heap is not
    // part of the total.
    uint64_t total = m_BucketAllocator != nullptr ? m_BucketAllocator->GetAllocatedMemorySize() : 0;
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetAllocatedMemorySize();
    MutexAutoLock lock(m_CustomAllocatorMutex);
    for (int slot = 0; slot < kMaxCustomAllocators; ++slot)
        if (IsAllocatorSlot(m_CustomAllocators[slot]))
            total += reinterpret_cast<BaseAllocator*>(m_CustomAllocators[slot])->GetAllocatedMemorySize();
    return total;
}

uint64_t MemoryManager::GetTotalReservedMemory()
{
    uint64_t total = m_BucketAllocator != nullptr ? m_BucketAllocator->GetReservedMemorySize() : 0;
    for (int i = 0; i < m_NumAllocators; ++i)
        total += m_Allocators[i]->GetReservedMemorySize();
    // Keeps custom allocators registered while their sizes are read; the built-in table is walked
    // without a lock.
    MutexAutoLock lock(m_CustomAllocatorMutex);
    for (int slot = 0; slot < kMaxCustomAllocators; ++slot)
        if (IsAllocatorSlot(m_CustomAllocators[slot]))
            total += reinterpret_cast<BaseAllocator*>(m_CustomAllocators[slot])->GetReservedMemorySize();
    return total;
}

uint64_t MemoryManager::GetTotalUnusedReservedMemory()
{
    // Comes from two separate walks over the allocators, so it is approximate while other threads
    // are allocating.
    return GetTotalReservedMemory() - GetTotalAllocatedMemory();
}

size_t MemoryManager::GetTempAllocatorSize() const
{
    // Gives 0 after tear-down as well as on a thread that has no stack allocator.
    if (m_TempAllocator == nullptr)
        return 0;
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    return stack != nullptr ? stack->GetBlockSize() : 0;
}

bool MemoryManager::SetTempAllocatorRequestedSize(size_t size)
{
    // A request of 512 KiB is refused and 1 MiB is accepted. True means that the calling thread's
    // stack received the request; other threads keep their sizes.
    if (m_TempAllocator == nullptr || size < kMinimumTempAllocatorSize)
        return false;
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    if (stack == nullptr)
        return false;
    stack->SetRequestedSize(size);
    return true;
}

// ---------------------------------------------------------------------------
// Out-of-memory report

void ReportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int line, const char* file)
{
    // Fixed text that needs no formatting, for the case where the detailed head does not fit the
    // buffer.
    static const char kHeadOnly[] = "Could not allocate memory: System out of memory!\n";
    constexpr size_t kHeapBufferSize = 32768;
    constexpr size_t kStackBufferSize = 512;

    MemoryManager& manager = GetMemoryManager();
    // TempAlloc falls to the TempOverflow allocator by itself (the fallback
    // allocator before initialisation); the request must not report again.
    char* heapBuffer = static_cast<char*>(manager.Allocate(kHeapBufferSize, 16, kMemTempAlloc, kMemoryOptionNullAllowed, "", __LINE__));
    // Lets the report go out when even 32768 bytes cannot be had; it then carries the head without
    // the memory overview.
    char stackBuffer[kStackBufferSize];
    char* buffer = heapBuffer != nullptr ? heapBuffer : stackBuffer;
    const size_t bufferSize = heapBuffer != nullptr ? kHeapBufferSize : kStackBufferSize;

    const int headLength = snprintf(buffer, bufferSize,
        "Could not allocate memory: System out of memory!\nTrying to allocate: %zuB with %zu alignment. MemoryLabel: %s\nAllocation happend at: Line:%d in %s\n",
        size, alignment, GetMemoryLabelName(label), line, file != nullptr ? file : "");

    // snprintf returns the length the full text needs, without its terminator, so a result equal
    // to the buffer size already means truncation.
    if (headLength < 0 || size_t(headLength) >= bufferSize)
    {
        PrintThroughHook("%s", kHeadOnly);
        LogThroughHook(kHeadOnly, 0, "", 630, 0x8011);
    }
    else
    {
        if (heapBuffer != nullptr && bufferSize - size_t(headLength) > 16)
        {
            size_t used = size_t(headLength);
            // The heading has 17 characters. With exactly 17 bytes left it is cut by one, yet the
            // full 17 are added; used then equals bufferSize, the space left is 0, and the first
            // allocator line ends the loop.
            used += size_t(snprintf(buffer + used, bufferSize - used, "Memory overview\n\n"));
            for (int i = 0; i < manager.GetAllocatorCount(); ++i)
            {
                BaseAllocator* allocator = manager.GetAllocatorAt(i);
                char lineBuffer[256];
                const int lineLength = snprintf(lineBuffer, sizeof(lineBuffer), "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n",
                    allocator->GetName(), allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize(), allocator->GetReservedMemorySize());
                // Up to 255 characters fit beside the terminator. A longer line was cut short and
                // is left out whole, and the loop goes on.
                if (lineLength < 0 || lineLength > 255)
                    continue;
                // Equality is refused too, because the terminator needs a byte: with 80 bytes
                // left, a line of 79 characters fits and one of 80 does not.
                if (size_t(lineLength) >= bufferSize - used)
                    break;
                // Copies the terminator along, so the buffer is a complete string after each line;
                // used does not count it, and the next line overwrites it.
                memcpy(buffer + used, lineBuffer, size_t(lineLength) + 1);
                used += size_t(lineLength);
            }
        }
        // Passed as an argument to "%s" because the text contains a file path and allocator names,
        // where a percent sign would otherwise be read as a format directive.
        PrintThroughHook("%s", buffer);
        LogThroughHook(buffer, 0, "", 653, 0x8011);
    }

    // Released after both hooks have read the text, and under the label it was requested with.
    if (heapBuffer != nullptr)
        manager.Deallocate(heapBuffer, kMemTempAlloc);
}
