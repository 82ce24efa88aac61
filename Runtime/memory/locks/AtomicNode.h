#pragma once

#include <cstdint>

// Nodes of the lock-free containers, and the 16-byte compare-and-swap they are
// built on.
//
// A thread that loses a race may still read a node's words after another thread
// has taken the node and begun to rewrite it; the container's tag then makes its
// swap fail. So that those reads are defined behaviour (and visible as such to
// ThreadSanitizer), every word a container may read speculatively, the link and
// the payload, is read and written only through the atomic accessors below, by
// the containers and their users alike. The link is written with release order:
// a losing consumer of the queue may follow the link of a node that has since been
// recycled into some free list and read the payload of the node it names, and the
// release (matched by the consumer's acquire read of the link) makes that node's
// initialisation visible to it. On x86-64 they all compile to plain moves.

// The link word every node starts with. Records that live in the stacks derive
// from it, so that the link is their first word.
struct AtomicLink
{
    AtomicLink* next;

    AtomicLink* Next() const { return __atomic_load_n(&next, __ATOMIC_RELAXED); }
    void SetNext(AtomicLink* link) { __atomic_store_n(&next, link, __ATOMIC_RELEASE); }
};

// The node of the queue and of most stack users: the link and three payload words.
// Payload word 0 usually points to the record the node stands for.
struct alignas(16) AtomicNode : AtomicLink
{
    uint64_t data[3];

    uint64_t GetData(int index) const { return __atomic_load_n(&data[index], __ATOMIC_RELAXED); }
    void SetData(int index, uint64_t value) { __atomic_store_n(&data[index], value, __ATOMIC_RELAXED); }
    void* GetPointer(int index) const { return reinterpret_cast<void*>(GetData(index)); }
    void SetPointer(int index, const void* pointer) { SetData(index, reinterpret_cast<uintptr_t>(pointer)); }
};

// A 16-byte word changed only as one unit. With -mcx16 the __sync builtins on
// unsigned __int128 compile to an inline lock cmpxchg16b (a full barrier); the
// __atomic builtins and std::atomic of this size would call into libatomic.
typedef unsigned __int128 AtomicPair;

// Swaps *target from expected to desired; returns the value it held before, which
// equals expected exactly when the swap happened.
inline AtomicPair AtomicPairCompareExchange(AtomicPair* target, AtomicPair expected, AtomicPair desired)
{
    return __sync_val_compare_and_swap(target, expected, desired);
}

// An atomic read: a swap that expects {0, 0} and would store {0, 0}, so it either
// fails and returns the current value or rewrites a pair that already was zero.
inline AtomicPair AtomicPairRead(AtomicPair* target)
{
    return __sync_val_compare_and_swap(target, AtomicPair(0), AtomicPair(0));
}

// A read that may tear: each half is read atomically on its own, but the two may
// come from different moments. Good only as the expected value of a following
// compare-and-swap, which fails on a torn value and returns the true one; it
// saves the locked read of AtomicPairRead on the hot paths.
inline AtomicPair AtomicPairReadRelaxed(AtomicPair* target)
{
    typedef uint64_t __attribute__((may_alias)) Word;
    Word* words = reinterpret_cast<Word*>(target);
    const uint64_t low = __atomic_load_n(&words[0], __ATOMIC_ACQUIRE);
    const uint64_t high = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
    return AtomicPair(low) | (AtomicPair(high) << 64);
}

inline AtomicPair MakeAtomicPair(uint64_t low, uint64_t high)
{
    return AtomicPair(low) | (AtomicPair(high) << 64);
}

inline uint64_t AtomicPairLow(AtomicPair pair)
{
    return uint64_t(pair);
}

inline uint64_t AtomicPairHigh(AtomicPair pair)
{
    return uint64_t(pair >> 64);
}

// A full memory barrier: a locked no-op on the stack, which x86-64 orders like
// mfence for ordinary memory. Written out because ThreadSanitizer rejects
// atomic_thread_fence (it does not model fences; it sees the atomics themselves).
inline void AtomicFullFence()
{
    __asm__ __volatile__("lock orl $0, (%%rsp)" ::: "memory", "cc");
}
