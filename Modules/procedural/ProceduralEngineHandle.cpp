/*
 * Manages the record that linked materials share around one engine handle, and the counted block
 * of linked bytes behind it. The record holds its own reference on the block, so other holders can
 * keep the bytes after the record is gone. A cache size picks a starting budget level, the level
 * can be raised a step at a time, and the level is turned into a byte budget. Both objects are
 * built in labelled memory with placement new, so their last Release runs the destructor and frees
 * the memory by hand.
 */
#include "Modules/procedural/ProceduralEngineHandle.h"

#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <new>

SubstanceSharedBuffer* SubstanceSharedBuffer::Create(size_t size, size_t alignment)
{
    void* memory = MallocWithLabel(sizeof(SubstanceSharedBuffer), alignof(SubstanceSharedBuffer), kMemSubstance);
    if (memory == nullptr)
        return nullptr;
    SubstanceSharedBuffer* buffer = new (memory) SubstanceSharedBuffer();
    buffer->m_Data = size != 0 ? MallocWithLabel(size, alignment, kMemSubstance, kMemoryOptionNullAllowed) : nullptr;
    // Size and data always agree: a failed or zero-sized allocation leaves a valid object with
    // null data and size 0. Callers must therefore check the data as well as the returned pointer.
    buffer->m_Size = buffer->m_Data != nullptr ? size : 0;
    return buffer;
}

void SubstanceSharedBuffer::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' writes visible before the memory is freed.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, m_Label);
    this->~SubstanceSharedBuffer();
    FreeWithLabel(this, kMemSubstance);
}

uint64_t GetMemoryBudgetForLevel(int32_t level)
{
    switch (level)
    {
    case 0: return 134217728;
    case 1: return 268435456;
    case 2: return 536870912;
    case 3: return 0;
    default: return 1;
    }
}

int32_t GetSubstanceBudgetLevelForCacheSize(int32_t cacheSize)
{
    switch (cacheSize)
    {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 3: return 3;
    default: return 0;
    }
}

SubstanceHardwareResources MakeSubstanceResources(int32_t processorUsage, int32_t processorCount, uint64_t budget)
{
    SubstanceHardwareResources resources{};
    const int32_t count = std::max(processorCount, 1);
    int32_t allowed = 32;
    // With mode 2 on 8 processors the first 4 entries get 9 and the other 28 get 1. The modes
    // without a limit fill all 32 entries, whatever the processor count.
    if (processorUsage == 1)
        allowed = 1;
    else if (processorUsage == 2)
        allowed = std::max(count / 2, 1);
    for (int32_t i = 0; i < 32; ++i)
        resources.processors[i] = i < allowed ? 9 : 1;
    resources.memoryBudget = budget;
    return resources;
}

ProceduralEngineHandle* ProceduralEngineHandle::Create()
{
    void* memory = MallocWithLabel(sizeof(ProceduralEngineHandle), alignof(ProceduralEngineHandle), kMemSubstance);
    if (memory == nullptr)
        return nullptr;
    ProceduralEngineHandle* record = new (memory) ProceduralEngineHandle();
    record->Init();
    return record;
}

void ProceduralEngineHandle::Init()
{
    m_EngineHandle = nullptr;
    m_PackageBuffer = nullptr;
    // Unlike the shared buffer, the record starts with no references, so whoever creates it must
    // add one.
    m_References.store(0, std::memory_order_relaxed);
    m_PendingOutputs.store(0, std::memory_order_relaxed);
    m_BudgetLevel = 0;
    m_CacheSize = 4;
}

void ProceduralEngineHandle::Release()
{
    // The test is on the count before the decrement. A record nobody ever referenced is thus
    // destroyed by its first Release as well.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The system forgets the record and releases the engine handle, on the worker when
    // the worker may still be using it.
    if (SubstanceGenerationSystem* system = SubstanceGenerationSystem::Get())
    {
        system->ForgetHandle(this);
        system->ReleaseEngineHandle(m_EngineHandle);
    }
    else if (m_EngineHandle != nullptr)
        SubstanceEngine::ReleaseHandle(m_EngineHandle);
    if (m_PackageBuffer != nullptr)
        m_PackageBuffer->Release();
    this->~ProceduralEngineHandle();
    FreeWithLabel(this, kMemSubstance);
}

void ProceduralEngineHandle::AssignSharedBuffer(SubstanceSharedBuffer* buffer)
{
    // The new reference is taken before the old one is dropped. Otherwise assigning the buffer
    // already held could free it when this was its last reference.
    if (buffer != nullptr)
        buffer->AddReference();
    if (m_PackageBuffer != nullptr)
        m_PackageBuffer->Release();
    m_PackageBuffer = buffer;
}

void ProceduralEngineHandle::SetCacheSize(int32_t cacheSize)
{
    // Setting the size also resets a level raised earlier. Size 1 gives level 2, so 512 MiB while
    // generating, but GetCacheBudget reads the size itself as a level and gives 256 MiB
    // afterwards.
    m_CacheSize = cacheSize;
    m_BudgetLevel = GetSubstanceBudgetLevelForCacheSize(cacheSize);
}

bool ProceduralEngineHandle::RaiseBudgetLevel()
{
    if (m_BudgetLevel >= 3)
        return false;
    ++m_BudgetLevel;
    return true;
}

uint64_t ProceduralEngineHandle::GetGenerationBudget() const
{
    const uint64_t budget = GetMemoryBudgetForLevel(m_BudgetLevel);
    return budget == 1 ? 134217728 : budget;
}
