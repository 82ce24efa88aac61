/*
 * Creates the graphics device for the current threading mode, and recycles the secondary clients
 * and the memory blocks of their queues. Two modes hand back the real device itself; the others
 * wrap it in a client with a worker, whose thread starts in the threaded modes alone. Secondary
 * clients move between a free and an in-use list under the pool's mutex, while blocks go through
 * atomic stacks without one. Clean-up destroys the clients first and empties the block cache after
 * them.
 */
#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/ChainedCommandRingBuffer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <atomic>
#include <new>

namespace
{
// While this is set it replaces the factory altogether, and the back ends are not registered by
// this path.
RealGfxDeviceCreator s_RealDeviceCreator = nullptr;

GfxDevice* MakeRealDevice(GfxRendererId renderer)
{
    if (s_RealDeviceCreator != nullptr)
    {
        SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        return s_RealDeviceCreator(renderer);
    }
    // The back ends this player offers join the factory's table before the first
    // device is made (once, whichever thread makes it).
    static const bool s_BackendsRegistered = [] {
        RegisterGLBackendCreators();
        RegisterVulkanBackendCreator();
        return true;
    }();
    (void)s_BackendsRegistered;
    return CreateRealGfxDevice(renderer);
}

void CleanupPoolBeforeMainDevice(GfxDevice* mainDevice)
{
    CleanupClientDevicePool(GetClientDevicePool(), mainDevice);
}

// The main device's tear-down frees the pooled clients and the cached queue blocks
// first, once any client or block exists.
void InstallTeardownHook()
{
    SetGfxDeviceTeardownHook(CleanupPoolBeforeMainDevice);
}

GfxDeviceClient* NewClient(uint32_t flags, uint32_t bufferSize)
{
    InstallTeardownHook();
    // Raw memory at alignment 32 with placement new; DestroyClientGfxDevice must release it under
    // the same label.
    void* memory = MallocWithLabel(sizeof(GfxDeviceClient), 32, kMemGfxDevice);
    return new (memory) GfxDeviceClient(kMemGfxDevice, flags, bufferSize);
}
}

void SetRealGfxDeviceCreator(RealGfxDeviceCreator creator)
{
    s_RealDeviceCreator = creator;
}

void DestroyClientGfxDevice(GfxDeviceClient* client)
{
    QuarnDelete(client, kMemGfxDevice);
}

GfxDevice* CreateClientGfxDevice(GfxRendererId renderer, uint32_t flags)
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode == kGfxThreadingDirect || mode == kGfxThreadingNativeJobs)
    {
        GfxDevice* device = MakeRealDevice(renderer);
        if (device != nullptr)
        {
            SetRealGfxDevice(device);
            SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
        }
        return device;
    }
    const bool threaded = mode == kGfxThreadingThreaded || mode == kGfxThreadingLegacyJobs;
    PrintToLog("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
    GfxDeviceClient* client = NewClient(flags, kGfxClientRingSize);
    GfxDevice* real = MakeRealDevice(renderer);
    // The client was made first, so a back end that fails to start has it destroyed again before
    // null goes to the caller.
    if (real == nullptr)
    {
        DestroyClientGfxDevice(client);
        return nullptr;
    }
    // Worker and client both get the real device before Startup, so the new thread does not begin
    // without one.
    client->GetWorker()->SetRealDevice(real);
    client->AttachRealDevice(real);
    SetRealGfxDevice(real);
    if (threaded)
        client->GetWorker()->Startup();
    // The worker thread may be running by now, so the calling thread takes ownership for the back
    // end call below and hands it back afterwards.
    client->AcquireThreadOwnership();
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(real))
        backend->BindToWorkerThread(false);
    client->ReleaseThreadOwnership();
    return client;
}

// ---- The pool of secondary clients ----

ClientDevicePool& GetClientDevicePool()
{
    static ClientDevicePool pool;
    return pool;
}

GfxDeviceClient* AcquireClientDevice(ClientDevicePool& pool, GfxDeviceWorker* worker)
{
    {
        // The lock ends before a new client is built, so construction does not hold up other
        // threads; two that find the list empty each build their own.
        MutexAutoLock lock(pool.mutex);
        if (!pool.free.empty())
        {
            // A recycled client keeps the worker and real device it was built with; the worker
            // argument counts for new clients alone, so callers of one pool should pass the same
            // worker.
            GfxDeviceClient* client = pool.free.back();
            pool.free.pop_back();
            pool.inUse.push_back(client);
            return client;
        }
    }
    GfxDeviceClient* client = NewClient(GfxDeviceClient::kClientSecondary, 0);
    client->SetWorker(worker);
    client->AttachRealDeviceOrNull(worker != nullptr ? worker->GetRealDevice() : nullptr);
    MutexAutoLock lock(pool.mutex);
    pool.inUse.push_back(client);
    return client;
}

void ReleaseClientDevice(ClientDevicePool& pool, GfxDeviceClient* client)
{
    // On the main thread nothing is released, and the client stays listed as in use.
    if (CurrentThreadIsMainThread())
        return;
    MutexAutoLock lock(pool.mutex);
    for (size_t i = 0; i < pool.inUse.size(); ++i)
    {
        if (pool.inUse[i] != client)
            continue;
        // Only a client the pool holds is touched: its blocks go back and its queue
        // starts empty for the next job.
        client->WaitForJobRecordingEnd();
        CommandRingBuffer* queue = client->GetCurrentQueue();
        // The cast is valid for a chained queue alone, hence the mode check. The wait above has to
        // come first, as Reset must not run under a job that is still recording.
        if (queue != nullptr && queue->GetMode() == CommandRingBuffer::kModeChained)
            static_cast<ChainedCommandRingBuffer*>(queue)->Reset();
        // Dropped so that the next job to get this client does not inherit the hook.
        if (queue != nullptr)
            queue->SetReaderPollHook(nullptr);
        pool.free.push_back(client);
        pool.inUse.erase(pool.inUse.begin() + i);
        return;
    }
    // Reached when the client is not in use in this pool, for example on a second release.
    LogMessage("Didn't find device in ReleaseClientDevice()", 0, "", 0, 1);
}

void CleanupClientDevicePool(ClientDevicePool& pool, GfxDevice* mainDevice)
{
    MutexAutoLock lock(pool.mutex);
    // Null when the main device is null or not a client; the shared resources step is then
    // skipped.
    GfxDeviceClient* primary = dynamic_cast<GfxDeviceClient*>(mainDevice);
    const auto destroy = [primary](GfxDeviceClient* client) {
        if (primary != nullptr)
            client->ReleaseSharedResourcesThrough(*primary);
        DestroyClientGfxDevice(client);
    };
    for (GfxDeviceClient* client : pool.free)
        destroy(client);
    // Clients still in use are destroyed as well, so no job may be using one by now.
    for (GfxDeviceClient* client : pool.inUse)
        destroy(client);
    pool.free.clear();
    pool.free.shrink_to_fit();
    pool.inUse.clear();
    pool.inUse.shrink_to_fit();
    // Comes after the clients are destroyed, so that blocks their queues hand back are freed too.
    ReleaseCachedClientStreamBlocks();
}

// ---- The block pool behind the secondary clients' queues ----

namespace
{
// A node in freeBlocks carries the address of a cached block in its data slot 0; a node in
// spareNodes carries nothing useful and waits for reuse. blockCount covers cached blocks and those
// handed out: allocate two and free one, and it stays 2 until the cache is released, then drops to
// 1.
struct BlockPool
{
    AtomicStack* freeBlocks = nullptr;
    AtomicStack* spareNodes = nullptr;
    int32_t blockCount = 0;
};

std::atomic<BlockPool*> s_BlockPool{nullptr};

// Blocks handed out to queues are in neither stack, so they are left alone and stay counted.
void FreeCachedBlocks(BlockPool& pool)
{
    while (AtomicNode* node = static_cast<AtomicNode*>(pool.freeBlocks->Pop()))
    {
        FreeWithLabel(reinterpret_cast<void*>(uintptr_t(node->GetData(0))), kMemGfxThread);
        __atomic_sub_fetch(&pool.blockCount, 1, __ATOMIC_ACQ_REL);
        FreeWithLabel(node, kMemThread);
    }
    while (AtomicNode* node = static_cast<AtomicNode*>(pool.spareNodes->Pop()))
        FreeWithLabel(node, kMemThread);
}

void DeleteBlockPool(BlockPool* pool)
{
    FreeCachedBlocks(*pool);
    DestroyAtomicStack(pool->freeBlocks);
    DestroyAtomicStack(pool->spareNodes);
    QuarnDelete(pool, kMemGfxThread);
}

// Made at start-up; a queue that asks for a block before then, or gives one back after
// the clean-up, makes it anew (whichever thread gets there first keeps its pool).
BlockPool& Blocks()
{
    BlockPool* pool = s_BlockPool.load(std::memory_order_acquire);
    if (pool != nullptr)
        return *pool;
    BlockPool* created = QUARN_NEW(BlockPool, kMemGfxThread)();
    created->freeBlocks = CreateAtomicStack();
    created->spareNodes = CreateAtomicStack();
    // A failed exchange writes the winner's pointer into pool, which is what the last line
    // returns; the loser's own pool is still empty and is deleted.
    if (s_BlockPool.compare_exchange_strong(pool, created, std::memory_order_acq_rel))
        return *created;
    DeleteBlockPool(created);
    return *pool;
}

RegisterRuntimeInitializeAndCleanup s_BlockPoolRegistration([](void*) { Blocks(); }, [](void*) { DestroyClientStreamBlockPool(); });
}

void* AllocateClientStreamBlock(uint32_t size)
{
    InstallTeardownHook();
    // Other sizes bypass the cache and the count and use another label. The free call picks its
    // label by size too, so it must be given the size that was allocated.
    if (size != kClientStreamBlockSize)
        return MallocWithLabel(size, 16, kMemTempJobAlloc);
    BlockPool& pool = Blocks();
    if (AtomicNode* node = static_cast<AtomicNode*>(pool.freeBlocks->Pop()))
    {
        void* block = reinterpret_cast<void*>(uintptr_t(node->GetData(0)));
        // The emptied node is kept, so a later free can use it without allocating.
        pool.spareNodes->Push(node);
        return block;
    }
    // Counted for new memory alone; a block from the cache was counted when it was first made.
    __atomic_add_fetch(&pool.blockCount, 1, __ATOMIC_ACQ_REL);
    return MallocWithLabel(size, 16, kMemGfxThread);
}

void FreeClientStreamBlock(void* block, uint32_t size)
{
    if (size != kClientStreamBlockSize)
    {
        FreeWithLabel(block, kMemTempJobAlloc);
        return;
    }
    BlockPool& pool = Blocks();
    AtomicNode* node = static_cast<AtomicNode*>(pool.spareNodes->Pop());
    // The first free finds no spare node and allocates one. Reusing that block moves the node to
    // spareNodes, and the next free picks it up there.
    if (node == nullptr)
        node = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread)) AtomicNode();
    // The address goes in before Push makes the node visible to other threads.
    node->SetData(0, uint64_t(reinterpret_cast<uintptr_t>(block)));
    pool.freeBlocks->Push(node);
}

void ReleaseCachedClientStreamBlocks()
{
    // Empties the pool but keeps it for later blocks, and does not create one if there is none.
    if (BlockPool* pool = s_BlockPool.load(std::memory_order_acquire))
        FreeCachedBlocks(*pool);
}

int32_t GetClientStreamBlockCount()
{
    BlockPool* pool = s_BlockPool.load(std::memory_order_acquire);
    return pool != nullptr ? __atomic_load_n(&pool->blockCount, __ATOMIC_ACQUIRE) : 0;
}

void DestroyClientStreamBlockPool()
{
    // The exchange gives the pointer to one caller, so a repeated call does nothing. No other
    // thread may still be working with the old pool, since references from Blocks() are not
    // tracked.
    if (BlockPool* pool = s_BlockPool.exchange(nullptr, std::memory_order_acq_rel))
        DeleteBlockPool(pool);
}
