// The lock-free buddy allocator against the same block scheme kept in per-level
// free lists under one mutex, both on two threads allocating and freeing blocks of
// mixed sizes (256 bytes to 8 KiB out of four 64 KiB top blocks).

#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/BuddyAllocator.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <mutex>
#include <vector>

namespace
{
constexpr uint32_t kBuddyBenchMinBlock = 256;
constexpr uint32_t kBuddyBenchMaxBlock = 1u << 16;
constexpr uint32_t kBuddyBenchTopBlocks = 4;

// Buddy blocks in doubly linked free lists, one per level, behind one mutex: the
// textbook form. Handles use the same level + offset form as BuddyAllocator.
class MutexFreeListBuddy
{
public:
    MutexFreeListBuddy()
    {
        // 65536 / 256 is 256, which has 8 trailing zero bits, so the levels run from 0 (256 bytes)
        // to 8 (64 KiB).
        m_TopLevel = uint32_t(std::countr_zero(kBuddyBenchMaxBlock / kBuddyBenchMinBlock));
        m_Levels.resize(m_TopLevel + 1);
        for (uint32_t level = 0; level <= m_TopLevel; ++level)
        {
            // Level 0 has 1024 blocks, and each level above has half as many, down to the 4 top
            // blocks.
            const uint32_t blocks = (kBuddyBenchMaxBlock / kBuddyBenchMinBlock * kBuddyBenchTopBlocks) >> level;
            m_Levels[level].next.assign(blocks, kNone);
            m_Levels[level].prev.assign(blocks, kNone);
            m_Levels[level].isFree.assign(blocks, 0);
        }
        for (uint32_t k = 0; k < kBuddyBenchTopBlocks; ++k)
            Push(m_TopLevel, k);
    }

    uint32_t Allocate(uint32_t size)
    {
        // Rounds up to a power of two: 800 bytes gives a bit width of 10, so level 2, a 1024-byte
        // block. A size above 64 KiB lands past the top level and returns 0 below.
        const uint32_t level = size <= kBuddyBenchMinBlock ? 0 : uint32_t(std::bit_width(size - 1)) - 8;
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint32_t from = level;
        while (from <= m_TopLevel && m_Levels[from].head == kNone)
            ++from;
        if (from > m_TopLevel)
            return 0;
        uint32_t index = m_Levels[from].head;
        Remove(from, index);
        // Splits down to the wanted level, keeping the left half and freeing the right. Top block
        // 3 split to level 5 becomes 6, 12, then 24, and blocks 7, 13 and 25 go onto their lists.
        for (; from > level; --from)
        {
            index *= 2;
            Push(from - 1, index + 1);
        }
        // The level is stored plus one, so 0 can mean failure. Offsets stay below 256 KiB and
        // never reach bit 26.
        return ((level + 1) << 26) | (index << (level + 8));
    }

    void Free(uint32_t handle)
    {
        // Accepts the 0 of an empty slot or a failed allocation.
        if (handle < (1u << 26))
            return;
        uint32_t level = (handle >> 26) - 1;
        uint32_t index = (handle & ((1u << 26) - 1)) >> (level + 8);
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Flipping the lowest index bit gives the buddy. Merging goes on while the buddy is free
        // and stops at the top level, since top blocks have no parent.
        while (level < m_TopLevel && m_Levels[level].isFree[index ^ 1])
        {
            Remove(level, index ^ 1);
            index /= 2;
            ++level;
        }
        Push(level, index);
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // The arrays are indexed by block number, and a block's links mean something only while its
    // isFree is set.
    struct Level
    {
        std::vector<uint32_t> next, prev;
        std::vector<uint8_t> isFree;
        uint32_t head = kNone;
    };

    // Push and Remove take no lock themselves, so Allocate and Free must hold the mutex around
    // them.
    void Push(uint32_t level, uint32_t index)
    {
        Level& l = m_Levels[level];
        l.isFree[index] = 1;
        l.prev[index] = kNone;
        l.next[index] = l.head;
        if (l.head != kNone)
            l.prev[l.head] = index;
        l.head = index;
    }

    // A merging buddy may sit anywhere in its list, and the prev links let it be unlinked without
    // a search.
    void Remove(uint32_t level, uint32_t index)
    {
        Level& l = m_Levels[level];
        l.isFree[index] = 0;
        if (l.prev[index] != kNone)
            l.next[l.prev[index]] = l.next[index];
        else
            l.head = l.next[index];
        if (l.next[index] != kNone)
            l.prev[l.next[index]] = l.prev[index];
    }

    std::mutex m_Mutex;
    std::vector<Level> m_Levels;
    uint32_t m_TopLevel = 0;
};

BuddyAllocator& BuddyBenchAllocator()
{
    // Initialisation of a local static is thread-safe, so both benchmark threads may arrive here
    // first. The allocator is never deleted, so no destructor runs at exit.
    static BuddyAllocator* s_Allocator = [] {
        auto* allocator = new BuddyAllocator();
        allocator->Initialize(kMemDefault, kBuddyBenchMinBlock, kBuddyBenchMaxBlock, kBuddyBenchTopBlocks);
        return allocator;
    }();
    return *s_Allocator;
}

MutexFreeListBuddy& MutexFreeListBenchAllocator()
{
    static MutexFreeListBuddy s_Allocator;
    return s_Allocator;
}

// Each iteration frees one of the thread's 16 held blocks and allocates another of a
// size drawn from 256 bytes to 8 KiB.
template<typename Allocator>
void RunMixedBuddyWork(benchmark::State& state, Allocator& allocator)
{
    uint32_t held[16] = {};
    // Adding one gives thread 0 a non-zero seed, and the threads draw different sequences.
    uint32_t seed = 0x9E3779B9u * uint32_t(state.thread_index() + 1);
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        uint32_t& slot = held[(seed >> 8) & 15];
        allocator.Free(slot);
        // Requests run from 200 to 6400 bytes, which round up to blocks of 256 bytes to 8 KiB. Two
        // threads with 16 blocks each thus hold at most 256 KiB, the allocator's whole capacity.
        slot = allocator.Allocate(200u << ((seed >> 20) % 6));
        benchmark::DoNotOptimize(slot);
    }
    // The allocator outlives the run, so blocks kept here would shrink what the next run can use.
    for (uint32_t handle : held)
        allocator.Free(handle);
}
}

static void BM_BuddyAllocatorMixed(benchmark::State& state)
{
    RunMixedBuddyWork(state, BuddyBenchAllocator());
}

static void BM_MutexFreeListMixed(benchmark::State& state)
{
    RunMixedBuddyWork(state, MutexFreeListBenchAllocator());
}

// Both registrations need the same options, because these become part of the run name that the
// ratio table matches.
BENCHMARK(BM_BuddyAllocatorMixed)->Threads(2)->UseRealTime();
BENCHMARK(BM_MutexFreeListMixed)->Threads(2)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_BuddyAllocatorMixed, BM_MutexFreeListMixed);
