#pragma once

#include "Modules/procedural/kit/SubstanceKit.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/shaders/Material.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// A reference-counted block of linked package bytes. It keeps its size: an engine
// handle made again from reused linked data needs it. Created with one reference; the
// data is null when it could not be allocated.
struct SubstanceSharedBuffer
{
    static SubstanceSharedBuffer* Create(size_t size, size_t alignment);
    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    // Frees the buffer with its last reference.
    void Release();

    MemoryLabel m_Label = kMemSubstance;
    std::atomic<int32_t> m_References{1};
    void* m_Data = nullptr;
    size_t m_Size = 0;
};

// The memory budget the engine keeps for a handle at a budget level (0-3): 128 MiB,
// 256 MiB, 512 MiB, none (0); any other level 1 byte.
uint64_t GetMemoryBudgetForLevel(int32_t level);
// The budget level a cache size gives: 0 -> 1, 1 -> 2, 2 and 3 -> 3, others 0.
int32_t GetSubstanceBudgetLevelForCacheSize(int32_t cacheSize);
// The resource record for a processor usage mode on a machine of `processorCount`
// processors: mode 1 processor 0 only, mode 2 the first half (at least one), others all.
SubstanceHardwareResources MakeSubstanceResources(int32_t processorUsage, int32_t processorCount, uint64_t budget);

// The engine handle shared by the materials linked together, with the linked bytes it
// was made from, its holders and its budget. Counts are atomic (holders release on the
// main thread and on the worker); the budget level changes on the worker only.
class ProceduralEngineHandle final : public ProceduralSharedRecord
{
public:
    static ProceduralEngineHandle* Create();
    void Init();
    void AddReference() override { m_References.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the record, its engine handle and its reference on the linked bytes with
    // the last reference: the generation system forgets the record and releases the
    // engine handle (on the worker when the worker may still use it).
    void Release() override;
    void AddPendingOutput() { m_PendingOutputs.fetch_add(1, std::memory_order_relaxed); }
    void RemovePendingOutput() { m_PendingOutputs.fetch_sub(1, std::memory_order_relaxed); }
    int32_t GetPendingOutputs() const { return m_PendingOutputs.load(std::memory_order_relaxed); }
    // Takes a reference of the buffer, dropping the one held before.
    void AssignSharedBuffer(SubstanceSharedBuffer* buffer);
    SubstanceSharedBuffer* GetSharedBuffer() const { return m_PackageBuffer; }

    void SetCacheSize(int32_t cacheSize);
    int32_t GetCacheSize() const { return m_CacheSize; }
    int32_t GetBudgetLevel() const { return m_BudgetLevel; }
    // One step more while the engine computes, at most level 3; false at level 3.
    bool RaiseBudgetLevel();
    // While generating: the level's budget, 128 MiB where that would be 1 byte; after:
    // the budget the cache size names.
    uint64_t GetGenerationBudget() const;
    uint64_t GetCacheBudget() const { return GetMemoryBudgetForLevel(m_CacheSize); }
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }

    SubstanceHandle* m_EngineHandle = nullptr;

private:
    ProceduralEngineHandle() = default;
    ~ProceduralEngineHandle() = default;
    SubstanceSharedBuffer* m_PackageBuffer = nullptr;
    std::atomic<int32_t> m_References{0};
    std::atomic<int32_t> m_PendingOutputs{0};
    int32_t m_BudgetLevel = 0;
    int32_t m_CacheSize = 4;
};
