#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/threads/Mutex.h"

#include <cstddef>
#include <cstdint>

class BaseAllocator;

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

    // Builds the allocator set chosen by the command line ("debugallocator",
    // "systemallocator", else the default set). Runs once.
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

    bool IsInitialized() const { return m_Initialized; }
    bool IsDebugRouting() const { return m_DebugRouting; }
    int GetDebugAllocatorMode() const { return m_DebugAllocatorMode; }
    int GetAllocatorCount() const { return m_NumAllocators; }
    BaseAllocator* GetAllocatorAt(int index) const { return m_Allocators[index]; }
    BaseAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }

private:
    struct LabelRoute
    {
        BaseAllocator* allocator;
        MemoryLabel crossThreadLabel; // 0: none
    };

    void InitializeDefaultAllocators();
    void InitializeDebugAllocator(int mode);
    void AddAllocator(BaseAllocator* allocator, BaseAllocator* mainHeap = nullptr, BaseAllocator* threadHeap = nullptr);
    void Route(MemoryLabel label, BaseAllocator* allocator, MemoryLabel crossThreadLabel = 0);
    BaseAllocator* AllocatorForLabel(MemoryLabel label);

    BaseAllocator* m_Allocators[kMaxAllocators];
    BaseAllocator* m_MainThreadHeaps[kMaxAllocators];
    BaseAllocator* m_WorkerThreadHeaps[kMaxAllocators];
    int m_NumAllocators = 0;

    bool m_AllocatorsInitialized = false;
    bool m_Initialized = false;
    bool m_DebugRouting = false;
    int m_DebugAllocatorMode = 2;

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

MemoryManager& GetMemoryManager();

// Writes the out-of-memory report to the log and returns.
void ReportOutOfMemory(size_t size, size_t alignment, MemoryLabel label, int line, const char* file);
