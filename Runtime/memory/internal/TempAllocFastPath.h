#pragma once

// The push and the pop of a thread's temporary stack, and the thread-local state
// they work on, in a form the inline TempAlloc paths of the allocation entry
// points can reach without the allocator classes. Kept light: Allocation.h
// includes it.

#include <cstddef>
#include <cstdint>

class StackAllocator;

// The state of a StackAllocator that a push and a pop touch. Used only by the
// stack's own thread; no lock.
//
// A push and a pop are a handful of instructions, and a push followed by the pop
// of the same block must not pass a value through memory twice (pop stores,
// push loads and stores again, pop loads): each such round trip is a
// store-to-load forwarding on the critical path. So:
// - `topEnd` is kept rounded up to 16. Every alignment is at least 16, so the
//   next allocation lands exactly where it would after the unrounded end, and a
//   pop of a block with a 16-byte header area can restore it as the block's
//   address - 16 without reading memory.
// - After such a pop `top` only holds kTopInHeader: the reference to the new top
//   is then the previous-top link of the header at `topEnd` (the header of the
//   block just popped, which nothing overwrites before the next push), read only
//   when needed.
// - References to blocks (`top` and the previous-top links) carry kSlowPop on
//   blocks that must be released through the full path, which works from the
//   headers: blocks with a wider header area (alignment above 16), and, while a
//   block below is released out of order or shrunk in place, the top (each full
//   release passes the tag down to the new top until nothing is pending). A
//   tagged reference never equals a block's address, so the inline pop just
//   fails for them. The empty stack's reference is a tagged null.
// - The usage counters are two sums that only grow, one added to by pushes and
//   one by releases, so neither a push nor a pop reads what the other just wrote.
//   Each addend is (size << kCountBits) + 1: the difference of the sums holds the
//   live bytes above kCountBits and the live count below, and comparing whole
//   differences finds the peak of the bytes.
struct StackAllocatorTop
{
    // The last 16 bytes before every allocation.
    struct Header
    {
        uintptr_t previousTop; // a reference, see above
        uint32_t sizeAndReleased; // size * 2, bit 0: released
        uint32_t unused;
    };

    static constexpr unsigned kCountBits = 30;
    static constexpr uint64_t kCountMask = (uint64_t(1) << kCountBits) - 1;
    // Larger blocks could let the byte or count fields of the sums overflow.
    static constexpr size_t kMaxBlockSize = (size_t(1) << (64 - kCountBits)) - 16;

    static constexpr uintptr_t kTopInHeader = 1;
    static constexpr uintptr_t kSlowPop = 2;
    static constexpr uintptr_t kEmpty = kSlowPop; // a tagged null

    char* block = nullptr;
    char* blockEnd = nullptr;
    // The reference to the newest live allocation, or kTopInHeader (see above).
    uintptr_t top = kEmpty;
    // The end of the top allocation rounded up to 16 (the block start when
    // empty).
    char* topEnd = nullptr;
    uint64_t pushedSum = 0;
    uint64_t releasedSum = 0;
    uint64_t peakUsage = 0;
    // Kept by the full paths only: blocks released out of order and not yet
    // reclaimed, and whether a block below the top was shrunk in place since the
    // stack was last empty.
    uint32_t pendingReleases = 0;
    bool pendingShrink = false;
    // The stack allocator this state belongs to while it is a thread's
    // t_TempStack, else null.
    StackAllocator* owner = nullptr;

    static Header* HeaderOf(const void* ptr) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(Header)); }
    static size_t SizeOf(const void* ptr) { return HeaderOf(ptr)->sizeAndReleased >> 1; }
    static char* RoundUp16(char* ptr) { return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(ptr) + 15) & ~uintptr_t(15)); }
    static char* BlockOf(uintptr_t reference) { return reinterpret_cast<char*>(reference & ~kSlowPop); }
    static uint64_t UsageOf(size_t size) { return (uint64_t(size) << kCountBits) + 1; }

    // The reference to the newest live allocation.
    uintptr_t TopReference() const { return top == kTopInHeader ? reinterpret_cast<const Header*>(topEnd)->previousTop : top; }
    // The newest live allocation, null when the stack is empty.
    char* Top() const { return BlockOf(TopReference()); }
    uint64_t Usage() const { return pushedSum - releasedSum; }
    // The owner's writes of the sums and the peak. Other threads read them while the
    // owner works (UsageFromAnyThread), so they are atomic stores (plain moves on
    // x86-64); release, so that a reader that sees one sum also sees every earlier
    // write of the other. Only the owner writes them, so its own reads stay plain.
    // The new sum is returned, so that the peak test does not read it back.
    uint64_t AddPushed(uint64_t usage)
    {
        const uint64_t pushed = pushedSum + usage;
        __atomic_store_n(&pushedSum, pushed, __ATOMIC_RELEASE);
        return pushed;
    }
    void AddReleased(uint64_t usage) { __atomic_store_n(&releasedSum, releasedSum + usage, __ATOMIC_RELEASE); }
    void RaisePeak(uint64_t usage)
    {
        if (__builtin_expect(usage > peakUsage, 0))
            __atomic_store_n(&peakUsage, usage, __ATOMIC_RELAXED);
    }
    // The usage as another thread may read it while the owner pushes and pops:
    // the released sum read while the pushed sum did not change gives the usage of
    // that moment. A reader that never catches such a moment answers 0 rather than
    // a difference of sums from different moments.
    uint64_t UsageFromAnyThread() const
    {
        for (int attempt = 0; attempt < 64; ++attempt)
        {
            const uint64_t pushed = __atomic_load_n(&pushedSum, __ATOMIC_ACQUIRE);
            const uint64_t released = __atomic_load_n(&releasedSum, __ATOMIC_ACQUIRE);
            if (__atomic_load_n(&pushedSum, __ATOMIC_RELAXED) == pushed)
                return pushed >= released ? pushed - released : 0;
        }
        return 0;
    }
    size_t AllocatedBytes() const { return size_t(UsageFromAnyThread() >> kCountBits); }
    uint32_t NumAllocations() const { return uint32_t(UsageFromAnyThread() & kCountMask); }
    size_t PeakAllocatedBytes() const { return size_t(__atomic_load_n(&peakUsage, __ATOMIC_RELAXED) >> kCountBits); }

    // A push inside the block of 0 < size < 2^31 bytes: null (nothing changed)
    // when the request does not fit.
    inline void* TryPush(size_t size, uint32_t alignment);
    // The pop of the top when it needs no header below it: false (nothing
    // changed) otherwise, for any other pointer and for null.
    inline bool TryPopTop(void* ptr);
};

inline void* StackAllocatorTop::TryPush(size_t size, uint32_t alignment)
{
    // topEnd is a multiple of 16: only alignments above 16 move the candidate.
    // Integer arithmetic, as the empty state has null pointers.
    const uintptr_t mask = uintptr_t(alignment) - 1;
    const uintptr_t wideMask = mask & ~uintptr_t(15);
    const uintptr_t candidate = (reinterpret_cast<uintptr_t>(topEnd) + wideMask) & ~wideMask;
    const size_t headerArea = sizeof(Header) + wideMask;
    const uintptr_t address = candidate + headerArea;
    // The room needed is the size rounded up to the alignment after the header
    // area: for alignment 16 that is exactly up to the new end. Without a block
    // (blockEnd null) nothing fits.
    const uintptr_t end = (address + size + 15) & ~uintptr_t(15);
    const uintptr_t needed = wideMask == 0 ? end : address + ((size + mask) & ~mask);
    if (__builtin_expect(needed > reinterpret_cast<uintptr_t>(blockEnd), 0))
        return nullptr;
    char* const ptr = reinterpret_cast<char*>(address);
    Header* header = HeaderOf(ptr);
    header->previousTop = TopReference();
    header->sizeAndReleased = uint32_t(size * 2);
    top = wideMask == 0 ? address : address | kSlowPop;
    topEnd = reinterpret_cast<char*>(end);
    RaisePeak(AddPushed(UsageOf(size)) - releasedSum);
    return ptr;
}

inline bool StackAllocatorTop::TryPopTop(void* ptr)
{
    const uintptr_t reference = TopReference();
    if (reinterpret_cast<uintptr_t>(ptr) != reference)
        return false;
    // The size is read through the reference, which is never null (this keeps
    // GCC from warning about a null header on paths that never match).
    AddReleased(UsageOf(reinterpret_cast<const Header*>(reference - sizeof(Header))->sizeAndReleased >> 1));
    top = kTopInHeader;
    topEnd = static_cast<char*>(ptr) - sizeof(Header);
    return true;
}

// The calling thread's temporary stack. A thread without a stack allocator has
// the empty state (no block, no top): every push and pop fails and goes to the
// full path. The stack allocator installed on a thread works on this state
// directly; the temporary allocator empties it when the allocator goes.
inline constinit thread_local StackAllocatorTop t_TempStack;

// The calling thread's temporary stack for the inline paths. The address goes
// through a register: folded into every access instead, each load and store on
// the push-to-pop chain carries the thread-segment addition, which costs a cycle
// of latency each on some processors; this way the address is computed once and
// can be kept across a loop.
inline StackAllocatorTop* CurrentThreadTempStack()
{
    StackAllocatorTop* stack = &t_TempStack;
    asm("" : "+r"(stack));
    return stack;
}

// The calling thread's stack allocator for the full paths, or null.
inline StackAllocator* CurrentThreadStackAllocator()
{
    return t_TempStack.owner;
}
