// The buddy block allocator: its levels, splitting and merging, the handle form,
// refused double frees, totals too large for the handle, and two threads at once.

#include "Runtime/GfxDevice/vulkan/BuddyAllocator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Keeps the offset part of a handle and drops the level stored above it. Allocate(256) at offset 0
// answers 1 << 26, so level 0 is stored as 1, and a handle of zero can mean that there is no
// block.
uint32_t OffsetOf(uint32_t handle)
{
    return handle & BuddyAllocator::kOffsetMask;
}

// The level has to be at most GetTopLevel(): GetLevel answers null one above it, and the result is
// dereferenced here unchecked.
int64_t FreeCountAt(const BuddyAllocator& allocator, uint32_t level)
{
    return allocator.GetLevel(level)->freeCount.load();
}
}

TEST(BuddyAllocatorTest, InitializeRoundsSizesAndMakesOneLevelPerBlockSize)
{
    struct Case
    {
        uint32_t minimum, maximum, count;
        uint32_t minBlock, maxBlock, topCount, topLevel;
    };
    // Sizes round up to powers of two and the top level is log2(max / min): 4096 / 256 is 16, so
    // level 4. Zeros become 1. In the third row 300 rounds to 512 and the smaller maximum is
    // raised to it, leaving the single level 0. In the last, 5000 rounds to 8192, which is 2^13
    // blocks of size 1.
    const Case cases[] = {
        {256, 4096, 2, 256, 4096, 2, 4},
        {0, 0, 0, 1, 1, 1, 0},
        {300, 100, 1, 512, 512, 1, 0},
        {1, 5000, 3, 1, 8192, 3, 13},
    };
    for (const Case& c : cases)
    {
        BuddyAllocator allocator;
        allocator.Initialize(kMemDefault, c.minimum, c.maximum, c.count);
        SCOPED_TRACE(testing::Message() << c.minimum << ", " << c.maximum << ", " << c.count);
        EXPECT_EQ(allocator.GetMinBlockSize(), c.minBlock);
        EXPECT_EQ(allocator.GetMaxBlockSize(), c.maxBlock);
        EXPECT_EQ(allocator.GetTopBlockCount(), c.topCount);
        EXPECT_EQ(allocator.GetTopLevel(), c.topLevel);
        EXPECT_EQ(FreeCountAt(allocator, c.topLevel), c.topCount);
        EXPECT_EQ(allocator.GetLevel(c.topLevel + 1), nullptr);
        EXPECT_TRUE(allocator.IsAllFree());
    }
}

TEST(BuddyAllocatorTest, SplitsTopBlocksAndMergesBuddiesBack)
{
    BuddyAllocator allocator;
    allocator.Initialize(kMemDefault, 256, 4096, 2);

    const uint32_t first = allocator.Allocate(256);
    EXPECT_EQ(first, (1u << 26) | 0u);
    // Four splits left one free buddy on each level below the top, and one top block.
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(FreeCountAt(allocator, level), 1) << level;
    EXPECT_EQ(FreeCountAt(allocator, 4), 1);

    // Takes the buddy the first allocation left at offset 256, so level 0 empties and level 1
    // keeps its free block: no further split was needed.
    const uint32_t second = allocator.Allocate(256);
    EXPECT_EQ(OffsetOf(second), 256u);
    EXPECT_EQ(FreeCountAt(allocator, 0), 0);
    EXPECT_EQ(FreeCountAt(allocator, 1), 1);
    EXPECT_FALSE(allocator.IsAllFree());

    // The buddy at 256 is still held, so this block cannot merge and waits on level 0.
    allocator.Free(first);
    EXPECT_EQ(FreeCountAt(allocator, 0), 1);
    // Now both halves are free. They merge into 512, which finds its own free buddy, and so on
    // through 1024 and 2048 up to the 4096 top block.
    allocator.Free(second);
    EXPECT_TRUE(allocator.IsAllFree());
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(FreeCountAt(allocator, level), 0) << level;
}

TEST(BuddyAllocatorTest, SizesPickTheirLevelAndHandlesGiveTheBlockSize)
{
    struct Case
    {
        uint32_t size, blockSize;
    };
    // A size of 0 still gets the smallest block, and 257 already needs the next level. 4097 is
    // above the largest block: the handle is 0, its block size and offset read as 0, and freeing
    // it below has to change nothing.
    const Case cases[] = {{0, 256}, {1, 256}, {256, 256}, {257, 512}, {300, 512}, {2048, 2048}, {4096, 4096}, {4097, 0}};
    for (const Case& c : cases)
    {
        BuddyAllocator allocator;
        allocator.Initialize(kMemDefault, 256, 4096, 2);
        const uint32_t handle = allocator.Allocate(c.size);
        EXPECT_EQ(allocator.GetBlockSize(handle), c.blockSize) << c.size;
        EXPECT_EQ(OffsetOf(handle), 0u) << c.size;
        allocator.Free(handle);
        EXPECT_TRUE(allocator.IsAllFree()) << c.size;
    }
}

TEST(BuddyAllocatorTest, RunsOutAndHandsOutEachBlockOnce)
{
    BuddyAllocator allocator;
    // Three top blocks of 1024 hold four blocks of 256 each, which gives the 12 entries of taken.
    // A request for 200 rounds up to 256.
    allocator.Initialize(kMemDefault, 256, 1024, 3);
    std::vector<bool> taken(12, false);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 12; ++i)
    {
        const uint32_t handle = allocator.Allocate(200);
        ASSERT_NE(handle, 0u);
        const uint32_t block = OffsetOf(handle) / 256;
        ASSERT_LT(block, 12u);
        EXPECT_FALSE(taken[block]) << block;
        taken[block] = true;
        handles.push_back(handle);
    }
    // With all 12 blocks out even a single byte fails, and the failure is the zero handle.
    EXPECT_EQ(allocator.Allocate(1), 0u);
    for (uint32_t handle : handles)
        allocator.Free(handle);
    EXPECT_TRUE(allocator.IsAllFree());
    // Succeeds only if four neighbouring blocks of 256 have merged back into one of 1024.
    EXPECT_NE(allocator.Allocate(1024), 0u);
}

TEST(BuddyAllocatorTest, HandlesWithoutALevelAreIgnored)
{
    BuddyAllocator allocator;
    allocator.Initialize(kMemDefault, 256, 4096, 2);
    const uint32_t held = allocator.Allocate(4096);
    // No bit above the offset is set in these, so they name no level: zero, a plausible offset
    // alone, and all offset bits at once.
    for (uint32_t handle : {0u, 256u, BuddyAllocator::kOffsetMask})
    {
        allocator.Free(handle);
        EXPECT_EQ(allocator.GetBlockSize(handle), 0u);
    }
    // One top block is held and one is free. Had a bad handle been taken for the held block, the
    // count would be 2.
    EXPECT_EQ(FreeCountAt(allocator, 4), 1);
    allocator.Free(held);
    EXPECT_TRUE(allocator.IsAllFree());
}

TEST(BuddyAllocatorTest, ASecondFreeOfABlockIsRefused)
{
    struct Case
    {
        const char* name;
        uint32_t size;
    };
    // A top block, and a small block whose buddy is still held (so it does not merge).
    const Case cases[] = {{"top block", 4096}, {"split block", 256}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuddyAllocator allocator;
        allocator.Initialize(kMemDefault, 256, 4096, 2);
        const uint32_t handle = allocator.Allocate(c.size);
        // For the small case the handle is at 0 and this one at 256, its buddy. While it is held,
        // the freed block stays on level 0, where the second Free finds it already free.
        const uint32_t neighbour = allocator.Allocate(c.size);
        allocator.Free(handle);
        allocator.Free(handle);
        // The freed block comes back exactly once.
        EXPECT_EQ(allocator.Allocate(c.size), handle);
        // If the second Free had counted, the same block would be handed out again here and two
        // owners would share its memory.
        const uint32_t next = allocator.Allocate(c.size);
        EXPECT_NE(next, handle);
        allocator.Free(next);
        allocator.Free(handle);
        allocator.Free(neighbour);
        EXPECT_TRUE(allocator.IsAllFree());
        EXPECT_EQ(FreeCountAt(allocator, 4), 2);
    }
}

TEST(BuddyAllocatorTest, TotalsBeyondTheHandlesOffsetBitsMakeNoBlocks)
{
    struct Case
    {
        uint32_t maximum, count;
        bool usable;
    };
    // The end of the last block has to stay below 1 << 26. One block of 1 << 25 fits, while two
    // reach exactly 1 << 26 and are refused. 1 << 31 times 4 is 2^33, which is 0 in 32 bits, so a
    // total worked out in 32 bits would look small.
    const Case cases[] = {{1u << 25, 1, true}, {1u << 25, 2, false}, {1u << 26, 1, false}, {1u << 31, 4, false}, {4096, 0xFFFFFFFFu, false}};
    for (const Case& c : cases)
    {
        BuddyAllocator allocator;
        allocator.Initialize(kMemDefault, 1u << 20, c.maximum, c.count);
        const uint32_t handle = allocator.Allocate(1);
        EXPECT_EQ(handle != 0, c.usable) << c.maximum << " x " << c.count;
        if (c.usable)
        {
            EXPECT_LT(OffsetOf(handle) + allocator.GetBlockSize(handle), 1u << 26);
        }
        // Also runs with the zero handle of the unusable cases, and an allocator without blocks
        // still counts as all free.
        allocator.Free(handle);
        EXPECT_TRUE(allocator.IsAllFree());
    }
}

TEST(BuddyAllocatorTest, TwoThreadsAllocatingAndFreeingEndAllFree)
{
    BuddyAllocator allocator;
    allocator.Initialize(kMemDefault, 256, 1u << 16, 4);
    constexpr int kOperations = 1000000;
    // Each thread works on its own eight handles, so the allocator is the one thing shared. The
    // generator is seeded with a constant per thread, which repeats the same requests on each run,
    // though not the same interleaving.
    auto work = [&allocator](uint32_t seed) {
        uint32_t held[8] = {};
        uint32_t state = seed;
        for (int i = 0; i < kOperations / 2; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // Slot and size come from different bits of the state. The sizes run from 256 << 0 to
            // 256 << 5, that is 256 to 8192, so blocks of six levels split and merge against each
            // other.
            uint32_t& slot = held[(state >> 8) & 7];
            // A slot starts as 0 and may hold 0 after a failed allocation; freeing that is
            // ignored.
            allocator.Free(slot);
            slot = allocator.Allocate(256u << ((state >> 16) % 6));
        }
        for (uint32_t handle : held)
            allocator.Free(handle);
    };
    std::thread other(work, 7u);
    work(11u);
    // The counts can be judged only once both threads have given back their handles.
    other.join();
    EXPECT_TRUE(allocator.IsAllFree());
    for (uint32_t level = 0; level < allocator.GetTopLevel(); ++level)
        EXPECT_EQ(FreeCountAt(allocator, level), 0) << level;
}
