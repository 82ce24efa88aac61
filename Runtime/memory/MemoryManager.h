#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BucketAllocator;

// The allocator set to build, as the player's command line chooses it
// ("-debugallocator [0|1|2]", "-systemallocator"). The command line tells the memory
// manager each time it stores arguments (SetupCommandLine, Runtime/utilities), which is
// before the allocators are built; a program that never sets a command line gets the
// default set.
struct AllocatorOptions
{
    // Every label on the debug allocator in this guard mode (0, 1 or 2); -1: not used.
    // It wins over the system heap.
    int debugAllocatorMode = -1;
    // Every label on the system-heap allocators instead of the engine's pools.
    bool systemHeap = false;
};

// Writes the out-of-memory report to the log and returns.
void ReportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int line, const char* file);
class DualThreadAllocator;

// The process-wide allocation service. It is built on first use in static storage
// (by whichever allocation comes first) and serves every label from its fallback
// allocator until InitializeAllocators creates the real set; from then on the
// routing table maps each built-in label to its allocator, and custom labels map to
// the allocators registered in the custom slots.
//
// The routing table, the lists and the flags are written only during
// initialisation and the main thread's clean-up; every allocator guards itself.
// The custom slots are guarded by a mutex.
class MemoryManager
{
public:
    static constexpr int kMaxAllocators = 16;

    MemoryManager();

    void* Allocate(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line);
    void* Reallocate(void* ptr, size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line);
    void Deallocate(void* ptr, MemoryLabel label);

    // The same, with the common case (a regular built-in label once the routing
    // is live) inline: a routing-table read, then the shared bucket allocator's
    // thread cache or one call into the label's allocator. Defined in
    // internal/MemoryManagerInline.h, for the entry points.
    inline void* AllocateInline(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line);
    inline void DeallocateInline(void* ptr, MemoryLabel label);
    // The cheapest cases only, without calls: a small block from the calling
    // thread's bucket cache, a TempAlloc push or pop on its stack. Null (false)
    // with nothing changed sends the request down the full path.
    inline void* TryAllocateFast(size_t size, uint32_t alignment, MemoryLabel label);
    inline bool TryDeallocateFast(void* ptr, MemoryLabel label);

    // The set InitializeAllocators builds; the options are read there only, so a
    // change once the allocators exist changes nothing.
    void SetAllocatorOptions(const AllocatorOptions& options) { m_Options = options; }
    const AllocatorOptions& GetAllocatorOptions() const { return m_Options; }
    // Builds the allocator set the options choose (the debug allocator, the system
    // heap, else the default set). Runs once.
    void InitializeAllocators();
    // From the player's run-time initialisation, on the main thread.
    void InitializeMainThread();
    // Called by every thread the engine starts, on that thread, before its entry
    // function runs and after it returns.
    void ThreadInitialize(size_t stackSize);
    void ThreadCleanup();

    void FrameMaintenance(bool cleanup);
    void ThreadFrameMaintenance();

    BaseAllocator* GetAllocatorContainingPtr(const void* ptr);
    BaseAllocator* GetAllocator(MemoryLabel label);
    // The label for memory another thread may release.
    MemoryLabel GetCrossThreadLabel(MemoryLabel label) const;

    // Custom labels: 144 + slot index; at most 512 at once.
    MemoryLabel AddCustomAllocator(BaseAllocator* allocator);
    BaseAllocator* RemoveCustomAllocator(MemoryLabel label);
    BaseAllocator* GetCustomAllocator(MemoryLabel label);

    uint64_t GetTotalAllocatedMemory();
    uint64_t GetTotalReservedMemory();
    uint64_t GetTotalUnusedReservedMemory();

    size_t GetTempAllocatorSize() const;
    bool SetTempAllocatorRequestedSize(size_t size);

    // Per-label allocation counts, for tests that check what a piece of code
    // allocates: while counting, every request takes the full path (no bucket or
    // thread-cache shortcut) and adds one to its label's count, from any thread, or
    // with kCallingThread only the requests of the thread that switched counting on
    // (the code under test runs there, while the process's other threads, a worker
    // starting or a loader, may allocate at any moment).
    // Requests of TempAlloc served from the calling thread's stack are not counted;
    // custom labels share one count, read with any custom label.
    enum class LabelCountingThreads
    {
        kAll,
        kCallingThread,
    };
    void SetLabelCounting(bool counting, LabelCountingThreads threads = LabelCountingThreads::kAll);
    bool IsLabelCounting() const { return m_LabelCounting.load(std::memory_order_relaxed); }
    uint64_t GetLabelAllocationCount(MemoryLabel label) const;
    void ResetLabelAllocationCounts();

    bool IsInitialized() const { return m_Initialized; }
    bool IsDebugRouting() const { return m_DebugRouting; }
    int GetDebugAllocatorMode() const { return m_DebugAllocatorMode; }
    int GetAllocatorCount() const { return m_NumAllocators; }
    BaseAllocator* GetAllocatorAt(int index) const { return m_Allocators[index]; }
    BaseAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }
    BaseAllocator* GetTempAllocator() const { return m_TempAllocator; }
    // Null in the system-heap and debug set-ups.
    BaseAllocator* GetBucketAllocator() const { return m_BucketAllocator; }

private:
    struct LabelRoute
    {
        BaseAllocator* allocator;
        MemoryLabel crossThreadLabel; // 0: none
        // The bucket allocator in front of the allocator, when it has one: small
        // requests of the label are served there first.
        BucketAllocator* smallBlocks;
        // The allocator as a dual-thread allocator, when it is one with that
        // bucket allocator in front: what the bucket does not serve goes straight
        // to its heaps.
        DualThreadAllocator* dualThread;
    };

    // A regular built-in label with the routing live and no debug routing.
    bool IsRoutedLabel(MemoryLabel label) const
    {
        return uint32_t(label - (kMemTempBackgroundJobAlloc + 1)) < uint32_t(kMemLabelCount - (kMemTempBackgroundJobAlloc + 1)) && m_FastRouting.load(std::memory_order_relaxed);
    }
    // m_FastRouting: initialised, no debug routing and no label counting; one flag
    // for the hot paths. The counting flags are relaxed atomics: other threads may
    // allocate while a test switches counting (a plain load on x86).
    void UpdateFastRouting()
    {
        m_FastRouting.store(m_Initialized && !m_DebugRouting && !m_LabelCounting.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    // Adds the request to its label's count while counting (and the request is the
    // counted thread's, when one thread is counted). Defined with the slow paths.
    inline void CountLabel(MemoryLabel label);
    void* AllocateSlow(size_t size, uint32_t alignment, MemoryLabel label, uint32_t options, const char* file, int line);
    // TempAlloc when the calling thread's stack gave nothing.
    void* AllocateTempOverflow(size_t size, uint32_t alignment, uint32_t options, const char* file, int line);
    void DeallocateSlow(void* ptr, MemoryLabel label);
    // A block its label's allocator does not own: the allocator containing it
    // releases it, else the system heap.
    void DeallocateForeign(void* ptr);

    void InitializeDefaultAllocators();
    void InitializeDebugAllocator(int mode);
    void AddAllocator(BaseAllocator* allocator, BaseAllocator* mainHeap = nullptr, BaseAllocator* threadHeap = nullptr);
    void AddDualThreadAllocator(DualThreadAllocator* allocator);
    void Route(MemoryLabel label, BaseAllocator* allocator, MemoryLabel crossThreadLabel = 0, BucketAllocator* smallBlocks = nullptr, DualThreadAllocator* dualThread = nullptr);
    void Route(MemoryLabel label, DualThreadAllocator* allocator, MemoryLabel crossThreadLabel = 0);
    BaseAllocator* AllocatorForLabel(MemoryLabel label);

    BaseAllocator* m_Allocators[kMaxAllocators];
    BaseAllocator* m_MainThreadHeaps[kMaxAllocators];
    BaseAllocator* m_WorkerThreadHeaps[kMaxAllocators];
    int m_NumAllocators = 0;

    bool m_AllocatorsInitialized = false;
    bool m_Initialized = false;
    bool m_DebugRouting = false;
    std::atomic<bool> m_LabelCounting{false};
    // The counted thread's marker (a thread-local of the manager's), null while every
    // thread counts.
    std::atomic<const void*> m_LabelCountingThread{nullptr};
    std::atomic<bool> m_FastRouting{false};
    int m_DebugAllocatorMode = 2;
    AllocatorOptions m_Options;
    // One slot per built-in label and one for all custom labels.
    std::atomic<uint64_t> m_LabelCounts[kMemLabelCount + 1] = {};

    BaseAllocator* m_TempAllocator = nullptr;
    BaseAllocator* m_BucketAllocator = nullptr;
    BaseAllocator* m_FallbackAllocator = nullptr;

    Mutex m_CustomAllocatorMutex;
    // A free slot holds the index of the next free slot (1 to 512, 512 ends the
    // chain); a value of 512 or less is therefore never an allocator.
    uintptr_t m_CustomAllocators[kMaxCustomAllocators];
    uintptr_t m_FirstFreeCustomSlot = 0;

    LabelRoute m_Routes[kMemLabelCount];
};

// The manager, built on first use (in practice by a static initialiser).
extern MemoryManager* g_MemoryManager;
MemoryManager& CreateMemoryManager();

inline MemoryManager& GetMemoryManager()
{
    MemoryManager* manager = g_MemoryManager;
    if (__builtin_expect(manager != nullptr, 1))
        return *manager;
    return CreateMemoryManager();
}


