/*
 * Keeps a list of pool pointers and builds or tears down the pools of pooled classes. The two are
 * separate: creating a pool does not list it, and destroying the list leaves the pools alone.
 */
#include "Runtime/objects/MemoryPoolList.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"

namespace
{
typedef dynamic_array<MemoryPool*> MemoryPoolArray;
MemoryPoolArray* s_MemoryPools = nullptr;

void CreateMemoryPoolList(void*)
{
    if (s_MemoryPools == nullptr)
        s_MemoryPools = QUARN_NEW(MemoryPoolArray, kMemPoolAlloc)(kMemPoolAlloc);
}

void DestroyMemoryPoolList(void*)
{
    QuarnDelete(s_MemoryPools, kMemPoolAlloc);
    s_MemoryPools = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_MemoryPoolListRegistration(CreateMemoryPoolList, DestroyMemoryPoolList, 0);
}

void RegisterMemoryPool(MemoryPool* pool)
{
    // Creates the list if the start-up callback has not run yet; that callback then keeps the
    // existing one.
    CreateMemoryPoolList(nullptr);
    s_MemoryPools->push_back(pool);
}

size_t GetRegisteredMemoryPoolCount()
{
    return s_MemoryPools != nullptr ? s_MemoryPools->size() : 0;
}

MemoryPool* CreatePooledClassMemoryPool(size_t instanceSize)
{
    void* memory = MallocWithLabel(sizeof(MemoryPool), 16, kMemPoolAlloc, 0, __FILE__, __LINE__);
    // Built in place in memory taken under kMemPoolAlloc, the label DestroyPooledClassMemoryPool
    // must pass when deleting it.
    return new (memory) MemoryPool(kMemPoolAlloc, true, "mempoolalloc", int(instanceSize), 32768, 16);
}

void DestroyPooledClassMemoryPool(MemoryPool* pool)
{
    if (pool == nullptr)
        return;
    pool->DeallocateAll();
    QuarnDelete(pool, kMemPoolAlloc);
}
