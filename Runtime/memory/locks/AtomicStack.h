#pragma once

#include "Runtime/memory/locks/AtomicNode.h"

#include <cstdint>

// A lock-free last-in first-out list of intrusive nodes: any number of threads may
// push and pop at once. The top pointer and a tag that every successful change
// increments form one 16-byte pair changed by 16-byte compare-and-swap, so a node
// that was popped and pushed again no longer matches a stale view of the top.
//
// The stack writes only the link word of its nodes and never allocates or frees
// them. A node must stay readable memory while any thread may still be popping
// (owners recycle nodes through free lists instead of freeing them). A losing
// thread retries at once, without back-off.
class alignas(16) AtomicStack
{
public:
    // An empty stack; a zero-initialised stack in static storage is empty too.
    constexpr AtomicStack() : m_Pair(0) {}
    AtomicStack(const AtomicStack&) = delete;
    AtomicStack& operator=(const AtomicStack&) = delete;

    bool IsEmpty() { return Top(AtomicPairRead(&m_Pair)) == nullptr; }
    // A read of the top alone that writes nothing: a hint for threads polling for
    // work, which may already be stale when it returns.
    bool IsEmptyHint() const
    {
        typedef uint64_t __attribute__((may_alias)) Word;
        return __atomic_load_n(reinterpret_cast<const Word*>(&m_Pair), __ATOMIC_RELAXED) == 0;
    }

    void Push(AtomicLink* node)
    {
        AtomicPair current = AtomicPairReadRelaxed(&m_Pair);
        for (;;)
        {
            node->SetNext(Top(current));
            const AtomicPair seen = AtomicPairCompareExchange(&m_Pair, current, Make(node, Tag(current) + 1));
            if (seen == current)
                return;
            current = seen;
        }
    }

    // Pushes a chain already linked from first to last in one step; first becomes
    // the new top.
    void PushAll(AtomicLink* first, AtomicLink* last)
    {
        AtomicPair current = AtomicPairReadRelaxed(&m_Pair);
        for (;;)
        {
            last->SetNext(Top(current));
            const AtomicPair seen = AtomicPairCompareExchange(&m_Pair, current, Make(first, Tag(current) + 1));
            if (seen == current)
                return;
            current = seen;
        }
    }

    // The top node, or null when empty.
    AtomicLink* Pop()
    {
        AtomicPair current = AtomicPairReadRelaxed(&m_Pair);
        while (AtomicLink* top = Top(current))
        {
            const AtomicPair seen = AtomicPairCompareExchange(&m_Pair, current, Make(top->Next(), Tag(current) + 1));
            if (seen == current)
                return top;
            current = seen;
        }
        return nullptr;
    }

    // Detaches the whole chain and returns its former top, or null when empty.
    AtomicLink* PopAll()
    {
        AtomicPair current = AtomicPairReadRelaxed(&m_Pair);
        while (AtomicLink* top = Top(current))
        {
            const AtomicPair seen = AtomicPairCompareExchange(&m_Pair, current, Make(nullptr, Tag(current) + 1));
            if (seen == current)
                return top;
            current = seen;
        }
        return nullptr;
    }

    // Empties the stack and clears the tag, unconditionally. Only for an owner
    // that knows no other thread is using the stack.
    void Reset() { m_Pair = 0; AtomicFullFence(); }

    uint64_t GetTag() { return Tag(AtomicPairRead(&m_Pair)); }

private:
    static AtomicLink* Top(AtomicPair pair) { return reinterpret_cast<AtomicLink*>(uintptr_t(AtomicPairLow(pair))); }
    static uint64_t Tag(AtomicPair pair) { return AtomicPairHigh(pair); }
    static AtomicPair Make(AtomicLink* top, uint64_t tag) { return MakeAtomicPair(uintptr_t(top), tag); }

    AtomicPair m_Pair;
};

// A stack of its own, allocated under the Thread label. Destroying it does not
// touch the nodes still in it.
AtomicStack* CreateAtomicStack();
void DestroyAtomicStack(AtomicStack* stack);
