#include "Runtime/threads/AtomicQueue.h"

#include "Runtime/memory/Allocation.h"

#include <new>

AtomicNode* AtomicQueue::Enqueue(AtomicNode* node)
{
    node->SetNext(nullptr);
    AtomicNode* previous = __atomic_exchange_n(&m_Tail, node, __ATOMIC_SEQ_CST);
    __atomic_store_n(&previous->next, static_cast<AtomicLink*>(node), __ATOMIC_RELEASE);
    return previous;
}

void AtomicQueue::EnqueueAll(AtomicNode* first, AtomicNode* last)
{
    last->SetNext(nullptr);
    AtomicNode* previous = __atomic_exchange_n(&m_Tail, last, __ATOMIC_SEQ_CST);
    __atomic_store_n(&previous->next, static_cast<AtomicLink*>(first), __ATOMIC_RELEASE);
}

AtomicNode* AtomicQueue::Dequeue()
{
    // The head is read without a lock: a torn pair makes the swap below fail and
    // return the true one, and the dummy it names is read as speculatively as after
    // a locked read (another consumer may take it at any moment either way). One
    // locked instruction less on the line every consumer and producer of an
    // almost empty queue contends for.
    AtomicPair current = AtomicPairReadRelaxed(&m_Head);
    for (;;)
    {
        AtomicNode* dummy = Dummy(current);
        AtomicNode* next = static_cast<AtomicNode*>(__atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE));
        if (next == nullptr)
            return nullptr;
        const uint64_t payload0 = next->GetData(0);
        const uint64_t payload1 = next->GetData(1);
        const uint64_t payload2 = next->GetData(2);
        const AtomicPair desired = MakeAtomicPair(uintptr_t(next), AtomicPairHigh(current) + 1);
        const AtomicPair seen = AtomicPairCompareExchange(&m_Head, current, desired);
        if (seen == current)
        {
            dummy->SetData(0, payload0);
            dummy->SetData(1, payload1);
            dummy->SetData(2, payload2);
            return dummy;
        }
        current = seen;
    }
}

bool AtomicQueue::IsEmpty()
{
    const AtomicPair current = AtomicPairRead(&m_Head);
    return __atomic_load_n(&Dummy(current)->next, __ATOMIC_ACQUIRE) == nullptr;
}

bool AtomicQueue::IsEmptyHint() const
{
    typedef uint64_t __attribute__((may_alias)) Word;
    // Acquire, so that the dummy named by the head is seen as initialised.
    const AtomicNode* dummy = reinterpret_cast<const AtomicNode*>(uintptr_t(__atomic_load_n(reinterpret_cast<const Word*>(&m_Head), __ATOMIC_ACQUIRE)));
    return __atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE) == nullptr;
}

AtomicQueue* CreateAtomicQueue(MemoryLabel label)
{
    void* memory = NewWithLabel(sizeof(AtomicQueue), label, 16, "", __LINE__);
    void* dummyMemory = NewWithLabel(sizeof(AtomicNode), label, 16, "", __LINE__);
    if (memory == nullptr || dummyMemory == nullptr)
    {
        FreeWithLabel(memory, label);
        FreeWithLabel(dummyMemory, label);
        return nullptr;
    }
    AtomicQueue* queue = new (memory) AtomicQueue();
    AtomicNode* dummy = new (dummyMemory) AtomicNode();
    dummy->SetNext(nullptr);
    queue->m_Label = label;
    queue->m_Tail = dummy;
    AtomicPairCompareExchange(&queue->m_Head, AtomicPairRead(&queue->m_Head), MakeAtomicPair(uintptr_t(dummy), 0));
    return queue;
}

void DestroyAtomicQueue(AtomicQueue* queue, MemoryLabel label)
{
    if (queue == nullptr)
        return;
    FreeWithLabel(queue->m_Tail, queue->m_Label);
    queue->~AtomicQueue();
    FreeWithLabel(queue, label);
}
