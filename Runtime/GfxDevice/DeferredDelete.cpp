/*
 * Releases objects on the draining thread some time after other code has let go of them.
 * EnqueueDeferredDelete wraps the object in a small node and puts it on one of two queues;
 * ProcessDeferredDeletes empties the current queue and then makes the other one current. Both
 * reach the queues through one global pointer, which is null before creation and after
 * destruction, and then an enqueue releases at once while a drain does nothing.
 */
#include "Runtime/GfxDevice/DeferredDelete.h"

#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <atomic>
#include <new>

namespace
{
struct DeferredDeleteQueues
{
    // Index of the queue the next drain releases. Producers on other threads read
    // it while the main thread's drain switches it, hence atomic; a producer that
    // reads the old value still has its object released within two drains.
    std::atomic<int32_t> current;
    AtomicQueue* queues[2];
};

std::atomic<DeferredDeleteQueues*> s_Queues{nullptr};

void DrainQueue(AtomicQueue* queue)
{
    while (AtomicNode* node = queue->Dequeue())
    {
        // The object pointer is read out first because the node that holds it is freed before the
        // release.
        DeferredDeletable* object = static_cast<DeferredDeletable*>(node->GetPointer(0));
        FreeWithLabel(node, kMemThread);
        object->Release();
    }
}

void InitializeDeferredDeleteQueues(void*)
{
    CreateDeferredDeleteQueues();
}

void CleanupDeferredDeleteQueues(void*)
{
    DestroyDeferredDeleteQueues();
}

RegisterRuntimeInitializeAndCleanup s_DeferredDeleteRegistration(InitializeDeferredDeleteQueues, CleanupDeferredDeleteQueues, 0);
}

void CreateDeferredDeleteQueues()
{
    if (s_Queues.load(std::memory_order_acquire) != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(DeferredDeleteQueues), 16, kMemDefault, 0, "", __LINE__);
    DeferredDeleteQueues* queues = new (memory) DeferredDeleteQueues;
    // Relaxed is enough here: the release store of s_Queues below publishes this value and both
    // queue pointers together.
    queues->current.store(0, std::memory_order_relaxed);
    queues->queues[0] = CreateAtomicQueue(kMemThread);
    queues->queues[1] = CreateAtomicQueue(kMemThread);
    s_Queues.store(queues, std::memory_order_release);
}

void DestroyDeferredDeleteQueues()
{
    DeferredDeleteQueues* queues = s_Queues.load(std::memory_order_acquire);
    if (queues == nullptr)
        return;
    // Each call empties one queue and flips the index, so it takes two to cover both, whichever
    // was current.
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
    // Cleared before the queues are destroyed, so that later enqueues take the immediate release
    // path.
    s_Queues.store(nullptr, std::memory_order_release);
    DestroyAtomicQueue(queues->queues[0], kMemThread);
    DestroyAtomicQueue(queues->queues[1], kMemThread);
    FreeWithLabel(queues, kMemDefault);
}

void EnqueueDeferredDelete(DeferredDeletable* object, bool nextFrame)
{
    if (object == nullptr)
        return;
    DeferredDeleteQueues* queues = s_Queues.load(std::memory_order_acquire);
    if (queues == nullptr)
    {
        object->Release();
        return;
    }
    AtomicNode* node = static_cast<AtomicNode*>(MallocWithLabel(sizeof(AtomicNode), 16, kMemThread, 0, "", __LINE__));
    node->SetNext(nullptr);
    node->SetPointer(0, object);
    const int32_t current = queues->current.load(std::memory_order_relaxed);
    // With current 1, an object for the next frame goes to (1 + 1) % 2 = 0, the queue that becomes
    // current after the coming drain.
    const int32_t index = nextFrame ? (current + 1) % 2 : current;
    queues->queues[index]->Enqueue(node);
}

void ProcessDeferredDeletes()
{
    DeferredDeleteQueues* queues = s_Queues.load(std::memory_order_acquire);
    if (queues == nullptr)
        return;
    const int32_t current = queues->current.load(std::memory_order_relaxed);
    DrainQueue(queues->queues[current]);
    // Switched only after the drain: an object that a Release enqueues for this frame still lands
    // on the queue being emptied and goes in the same loop.
    queues->current.store((current + 1) % 2, std::memory_order_relaxed);
}
