/*
 * Checks the TLSF functions on pools built in plain memory: the minimum pool size, rounding,
 * alignment, merging on release, reallocation and the pool walker. After a series of calls the
 * tests mostly ask tlsf_check for 0, its answer for a consistent pool, and count blocks through
 * Walk. One free block at the end means that everything was released and merged again.
 */
#include "Runtime/memory/Tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Totals of one pass over a pool. They start at zero and are added up by CountBlock, so a new
// PoolWalk is needed for each pass.
struct PoolWalk
{
    int used = 0;
    int free = 0;
    size_t freeBytes = 0;
    size_t largestFree = 0;
};

// Called once per block by tlsf_walk_pool; user is the PoolWalk that Walk passed in.
void CountBlock(void*, size_t size, int used, void* user)
{
    PoolWalk& walk = *static_cast<PoolWalk*>(user);
    if (used)
        ++walk.used;
    else
    {
        ++walk.free;
        walk.freeBytes += size;
        walk.largestFree = size > walk.largestFree ? size : walk.largestFree;
    }
}

PoolWalk Walk(tlsf_t tlsf)
{
    PoolWalk walk;
    tlsf_walk_pool(tlsf, CountBlock, &walk);
    return walk;
}

// A pool in 16-byte aligned memory, as the heaps make them.
class TlsfPool
{
public:
    explicit TlsfPool(size_t bytes) : m_Memory(aligned_alloc(16, bytes)), m_Tlsf(tlsf_create(m_Memory, bytes)) {}
    // The control data lies inside the pool's memory, so freeing the memory is all there is to
    // tear down.
    ~TlsfPool() { free(m_Memory); }
    tlsf_t Get() const { return m_Tlsf; }

private:
    // Must stay declared before m_Tlsf: members are initialised in declaration order, and
    // tlsf_create needs the memory.
    void* m_Memory;
    tlsf_t m_Tlsf;
};
}

TEST(TlsfTest, CreateRefusesPoolsBelowTheMinimum)
{
    alignas(16) static unsigned char memory[8192];
    // The refusals print to stdout, so capturing has to start before the first call. Two refused
    // pools give the same line twice.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, tlsf_create(memory, kTlsfMinimumCreateBytes - 1));
    EXPECT_EQ(nullptr, tlsf_create(memory, 100));
    EXPECT_EQ("tlsf_create: Pool size must be at least 6576 bytes.\ntlsf_create: Pool size must be at least 6576 bytes.\n", testing::internal::GetCapturedStdout());

    // The smallest pool holds exactly one minimum block.
    tlsf_t tlsf = tlsf_create(memory, kTlsfMinimumCreateBytes);
    ASSERT_NE(nullptr, tlsf);
    void* only = tlsf_malloc(tlsf, 24);
    ASSERT_NE(nullptr, only);
    // The 24-byte block takes up the whole pool, so even 8 more bytes must fail.
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, 8));
    tlsf_free(tlsf, only);
    EXPECT_EQ(0, tlsf_check(tlsf));
}

TEST(TlsfTest, RequestsAreRoundedToTheGranuleAndTheMinimumBlock)
{
    TlsfPool pool(64 * 1024);
    // Sizes round up to a multiple of 8 and to at least 24: 1 becomes 24, 25 becomes 32 and 1001
    // becomes 1008, while 1000 stays as it is.
    const struct { size_t request, blockSize; } cases[] = {{1, 24}, {24, 24}, {25, 32}, {100, 104}, {1000, 1000}, {1001, 1008}};
    for (const auto& c : cases)
    {
        void* ptr = tlsf_malloc(pool.Get(), c.request);
        ASSERT_NE(nullptr, ptr);
        EXPECT_EQ(c.blockSize, tlsf_block_size(ptr)) << c.request;
        tlsf_free(pool.Get(), ptr);
    }
    EXPECT_EQ(0u, tlsf_block_size(nullptr));
    EXPECT_EQ(nullptr, tlsf_malloc(pool.Get(), 0));
    EXPECT_EQ(nullptr, tlsf_memalign(pool.Get(), 16, size_t(1) << 32));
}

TEST(TlsfTest, AlignedAllocationsAreAlignedAndLeaveTheListsConsistent)
{
    TlsfPool pool(1024 * 1024);
    std::vector<void*> blocks;
    for (size_t alignment : {16, 32, 64, 256, 4096})
    {
        for (size_t size : {1, 40, 500, 3000})
        {
            void* ptr = tlsf_memalign(pool.Get(), alignment, size);
            ASSERT_NE(nullptr, ptr);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(ptr) % alignment) << alignment;
            EXPECT_GE(tlsf_block_size(ptr), size);
            // Writes the full requested size, so a block that is too short would damage its
            // neighbour's header and upset the checks that follow.
            memset(ptr, 0x5A, size);
            blocks.push_back(ptr);
        }
    }
    EXPECT_EQ(0, tlsf_check(pool.Get()));
    // Gaps left in front of aligned blocks are free blocks, so they must not add to the used
    // count.
    EXPECT_EQ(int(blocks.size()), Walk(pool.Get()).used);
    for (void* ptr : blocks)
        tlsf_free(pool.Get(), ptr);
    EXPECT_EQ(0, tlsf_check(pool.Get()));
    // Every leading gap and tail merged back into one free block.
    const PoolWalk walk = Walk(pool.Get());
    EXPECT_EQ(0, walk.used);
    EXPECT_EQ(1, walk.free);
}

TEST(TlsfTest, ReleaseMergesWithFreeNeighbours)
{
    TlsfPool pool(64 * 1024);
    const size_t initialFree = Walk(pool.Get()).freeBytes;
    void* a = tlsf_malloc(pool.Get(), 1000);
    void* b = tlsf_malloc(pool.Get(), 1000);
    void* c = tlsf_malloc(pool.Get(), 1000);
    tlsf_free(pool.Get(), b);
    EXPECT_EQ(2, Walk(pool.Get()).free); // b and the tail
    tlsf_free(pool.Get(), a);
    EXPECT_EQ(2, Walk(pool.Get()).free); // a+b and the tail
    // c lies between the free a+b and the free tail, so this one release has to merge in both
    // directions.
    tlsf_free(pool.Get(), c);
    const PoolWalk walk = Walk(pool.Get());
    EXPECT_EQ(1, walk.free);
    // Equal bytes mean that the headers added by splitting were won back as well.
    EXPECT_EQ(initialFree, walk.freeBytes);
}

TEST(TlsfTest, AlignedReallocationGrowsInPlaceMovesOrTrims)
{
    TlsfPool pool(64 * 1024);
    tlsf_t tlsf = pool.Get();

    // Null allocates, size 0 frees.
    void* fresh = tlsf_realloc_aligned(tlsf, nullptr, 16, 100);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(nullptr, tlsf_realloc_aligned(tlsf, fresh, 16, 0));

    // Growing into a free next block keeps the pointer.
    void* a = tlsf_memalign(tlsf, 16, 200);
    void* b = tlsf_memalign(tlsf, 16, 200);
    // c stays in use as a barrier: a can grow into the space of b, but no further.
    void* c = tlsf_memalign(tlsf, 16, 200);
    memset(a, 'a', 200);
    tlsf_free(tlsf, b);
    // 300 bytes are more than a holds but fit in a and b together, so no copy is needed.
    void* grown = tlsf_realloc_aligned(tlsf, a, 16, 300);
    EXPECT_EQ(a, grown);
    EXPECT_GE(tlsf_block_size(grown), 300u);
    EXPECT_EQ('a', static_cast<char*>(grown)[199]);

    // Growing past a used neighbour moves the block and keeps its contents.
    void* moved = tlsf_realloc_aligned(tlsf, grown, 16, 5000);
    ASSERT_NE(nullptr, moved);
    EXPECT_NE(grown, moved);
    EXPECT_EQ('a', static_cast<char*>(moved)[0]);
    EXPECT_EQ('a', static_cast<char*>(moved)[199]);

    // Shrinking keeps the pointer and gives the tail back.
    const size_t before = Walk(tlsf).freeBytes;
    void* shrunk = tlsf_realloc_aligned(tlsf, moved, 16, 1000);
    EXPECT_EQ(moved, shrunk);
    // The limit of 1100 leaves some room for rounding above the requested 1000.
    EXPECT_LT(tlsf_block_size(shrunk), 1100u);
    EXPECT_GT(Walk(tlsf).freeBytes, before);

    // A block not aligned to the new alignment moves; a size of 2^32 fails and
    // leaves the block alone.
    void* realigned = tlsf_realloc_aligned(tlsf, shrunk, 4096, 1000);
    ASSERT_NE(nullptr, realigned);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(realigned) % 4096);
    EXPECT_EQ('a', static_cast<char*>(realigned)[0]);
    EXPECT_EQ(nullptr, tlsf_realloc_aligned(tlsf, realigned, 16, size_t(1) << 32));
    EXPECT_EQ('a', static_cast<char*>(realigned)[0]);

    tlsf_free(tlsf, realigned);
    tlsf_free(tlsf, c);
    EXPECT_EQ(0, tlsf_check(tlsf));
    // A single free block also shows that the old places of the moved block were released by the
    // reallocations.
    EXPECT_EQ(1, Walk(tlsf).free);
}

TEST(TlsfTest, RandomWorkloadKeepsBlocksDisjointAndIntact)
{
    TlsfPool pool(4 * 1024 * 1024);
    std::mt19937 random(1234);
    struct Live
    {
        // fill is the byte written over the whole block; finding it unchanged at release shows
        // that no other block overlapped it.
        unsigned char* ptr;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step)
    {
        // About two steps in three allocate, so the number of live blocks tends to grow and the
        // pool comes under pressure.
        if (live.empty() || random() % 3 != 0)
        {
            // One request in eight may reach 20000 bytes and the others stay at 300 or less, which
            // mixes large and small free blocks. Alignments run from 8 to 128.
            const size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 300);
            const size_t alignment = size_t(8) << (random() % 5);
            unsigned char* ptr = static_cast<unsigned char*>(tlsf_memalign(pool.Get(), alignment, size));
            // A full pool is a normal outcome here; the step is skipped and later releases make
            // room.
            if (ptr == nullptr)
                continue;
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(ptr) % alignment);
            const unsigned char fill = static_cast<unsigned char>(random());
            memset(ptr, fill, size);
            live.push_back({ptr, size, fill});
        }
        else
        {
            const size_t index = random() % live.size();
            const Live block = live[index];
            for (size_t i = 0; i < block.size; i += 7)
                ASSERT_EQ(block.fill, block.ptr[i]) << "block overwritten";
            tlsf_free(pool.Get(), block.ptr);
            // The last entry fills the hole, so removal takes constant time; the order of the list
            // does not matter.
            live[index] = live.back();
            live.pop_back();
        }
    }
    EXPECT_EQ(0, tlsf_check(pool.Get()));
    for (const Live& block : live)
        tlsf_free(pool.Get(), block.ptr);
    EXPECT_EQ(1, Walk(pool.Get()).free);
}

TEST(TlsfTest, AControlBuiltOverUsedMemoryIgnoresWhatItHeld)
{
    // The heaps rebuild pools in memory the system heap hands back dirty; nothing
    // the memory held before may be taken for a free list.
    constexpr size_t kBytes = 256 * 1024;
    void* memory = aligned_alloc(16, kBytes);
    // A non-zero pattern, so any list head or flag that tlsf_create leaves unset would read as
    // garbage instead of as empty.
    memset(memory, 0xA5, kBytes);
    tlsf_t tlsf = tlsf_create(memory, kBytes);
    ASSERT_NE(nullptr, tlsf);
    EXPECT_EQ(0, tlsf_check(tlsf));

    std::mt19937 random(7);
    std::vector<void*> blocks;
    for (int round = 0; round < 2000; ++round)
    {
        if (blocks.empty() || random() % 3 != 0)
        {
            if (void* block = tlsf_memalign(tlsf, size_t(16) << (random() % 4), 24 + random() % 3000))
                blocks.push_back(block);
        }
        else
        {
            const size_t index = random() % blocks.size();
            tlsf_free(tlsf, blocks[index]);
            blocks[index] = blocks.back();
            blocks.pop_back();
        }
    }
    EXPECT_EQ(0, tlsf_check(tlsf));
    for (void* block : blocks)
        tlsf_free(tlsf, block);
    EXPECT_EQ(0, tlsf_check(tlsf));
    const PoolWalk walk = Walk(tlsf);
    EXPECT_EQ(0, walk.used);
    EXPECT_EQ(1, walk.free);
    // Comes last, because the control data lies in this memory and the calls above still use it.
    free(memory);
}

TEST(TlsfTest, DefaultWalkerPrintsEveryBlock)
{
    TlsfPool pool(16 * 1024);
    void* used = tlsf_malloc(pool.Get(), 64);
    testing::internal::CaptureStdout();
    // Without a callback the walker prints the blocks to stdout.
    tlsf_walk_pool(pool.Get(), nullptr, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[64];
    // The size is printed in hexadecimal, so the 64-byte block appears as 40.
    snprintf(expected, sizeof(expected), "\t%p used size: 40 (", used);
    // Position 0 means that the used block is printed first, so it was cut from the start of the
    // pool and the free rest follows it.
    EXPECT_EQ(0u, printed.find(expected)) << printed;
    EXPECT_NE(std::string::npos, printed.find(" free size: "));
    tlsf_free(pool.Get(), used);
}
