/*
 * Passes callbacks from the queuing threads to the draining thread through two lock-free stacks of
 * nodes. A node comes from the free stack, or is allocated when that is empty, is filled and
 * pushed on the queued stack. RunQueued detaches the queued chain, reverses it and gives each node
 * back before calling its function. Nodes return to the allocator only in the destructor.
 */
#include "Runtime/GfxDevice/vulkan/VKDeferredCallbacks.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicNode.h"

#include <new>

namespace
{
// Payload words of a queued node.
constexpr int kFunctionWord = 0;
constexpr int kDataWord = 1;

void FreeChain(AtomicLink* link)
{
    while (link != nullptr)
    {
        // The next link is read first, since it lies in the memory freed below.
        AtomicLink* next = link->Next();
        FreeWithLabel(link, kMemGfxDevice);
        link = next;
    }
}
}

VKDeferredCallbacks::~VKDeferredCallbacks()
{
    FreeChain(m_Queued.PopAll());
    FreeChain(m_FreeNodes.PopAll());
}

void VKDeferredCallbacks::QueueDeferredCallback(const VKQueuedCallback& callback)
{
    AtomicNode* node = static_cast<AtomicNode*>(m_FreeNodes.Pop());
    if (node == nullptr)
    {
        node = new (NewWithLabel(sizeof(AtomicNode), kMemGfxDevice, alignof(AtomicNode))) AtomicNode();
        m_NodeCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Both words are written before the push, as the draining thread may take the node once it is
    // on the stack.
    node->SetPointer(kFunctionWord, reinterpret_cast<const void*>(callback.function));
    node->SetPointer(kDataWord, callback.data);
    m_Queued.Push(node);
}

size_t VKDeferredCallbacks::RunQueued()
{
    // The stack hands its chain newest first: turned round, it runs in queue order.
    AtomicLink* newest = m_Queued.PopAll();
    AtomicLink* oldest = nullptr;
    while (newest != nullptr)
    {
        AtomicLink* next = newest->Next();
        newest->SetNext(oldest);
        oldest = newest;
        newest = next;
    }
    size_t count = 0;
    while (oldest != nullptr)
    {
        AtomicNode* node = static_cast<AtomicNode*>(oldest);
        // The next link and the payload are read before the node goes back, since the push relinks
        // it and another thread may refill it at once.
        oldest = node->Next();
        VKQueuedCallback callback;
        callback.function = reinterpret_cast<void (*)(void*)>(node->GetPointer(kFunctionWord));
        callback.data = node->GetPointer(kDataWord);
        // Back on the free list before the call, for a callback that queues another.
        m_FreeNodes.Push(node);
        ++count;
        if (callback.function != nullptr)
            callback.function(callback.data);
    }
    return count;
}
