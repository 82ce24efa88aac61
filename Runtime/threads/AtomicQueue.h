#pragma once

#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// A lock-free first-in first-out list of AtomicNodes: any number of threads may
// enqueue and dequeue at once.
//
// The queue always holds one dummy node and is empty when the dummy has no
// successor. Dequeue moves the oldest payload one node back: the node handed out
// is the former dummy, carrying the three payload words, and the node that carried
// them becomes the new dummy. Users therefore treat a dequeued node as a fresh
// carrier of the payload, never as the node they enqueued.
//
// The head (dummy and a tag incremented by every dequeue) is one 16-byte pair
// changed by compare-and-swap; the tail changes by atomic exchange. Between a
// producer's exchange and its link a consumer sees the queue end at the previous
// tail; the node becomes visible a moment later.
class AtomicQueue
{
public:
    // Appends one node; returns the previous tail.
    AtomicNode* Enqueue(AtomicNode* node);
    // Appends a chain already linked from first to last.
    void EnqueueAll(AtomicNode* first, AtomicNode* last);
    // The node carrying the oldest payload, or null when empty.
    AtomicNode* Dequeue();
    bool IsEmpty();
    // A read that writes nothing: a hint for threads polling for work, which may
    // already be stale when it returns.
    bool IsEmptyHint() const;

private:
    friend AtomicQueue* CreateAtomicQueue(MemoryLabel label);
    friend void DestroyAtomicQueue(AtomicQueue* queue, MemoryLabel label);

    static AtomicNode* Dummy(AtomicPair pair) { return reinterpret_cast<AtomicNode*>(uintptr_t(AtomicPairLow(pair))); }

    alignas(16) AtomicPair m_Head;
    // Consumers change the head, producers the tail: each has a cache line of its
    // own (the queue may be only 16-byte aligned, hence a whole line of padding).
    [[maybe_unused]] char m_HeadPadding[64];
    AtomicNode* m_Tail;
    MemoryLabel m_Label;
};

// Allocates the queue and its dummy node under the label, which the queue keeps.
AtomicQueue* CreateAtomicQueue(MemoryLabel label);
// Frees the node now serving as dummy under the queue's label, then the queue under
// the given one. Nodes still queued are not freed: owners drain the queue first.
void DestroyAtomicQueue(AtomicQueue* queue, MemoryLabel label);
