/*
 * Checks how a block pool counts bytes as blocks are taken, returned, created and freed, and when
 * it reports that it has grown too large. The fixture gives its tests a pool of 32 free blocks of
 * 0x4000 bytes, and the last test builds an empty pool of its own. Taking a pooled block lowers
 * the free count but leaves the allocated count alone, while a new block raises the allocated
 * count. On release, a block is kept or freed depending on the free bytes already held.
 */
#include "Runtime/profiler/ProfilerBlockPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct OverflowCall
{
    bool over;
    uint64_t bytes;
    int32_t allocatedAtCall;
};

struct OverflowLog
{
    ProfilerBlockPool* pool;
    std::vector<OverflowCall> calls;
};

void RecordOverflow(bool over, void* userData, uint64_t bytes)
{
    OverflowLog* log = static_cast<OverflowLog*>(userData);
    // The pool is read from inside the callback, so the log shows whether the allocated count
    // already includes the block that caused the call.
    log->calls.push_back({over, bytes, log->pool->GetAllocatedBytes()});
}

class ProfilerBlockPoolTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Pool.Initialize(kMemProfiler, 0x4000, 32); }
    void TearDown() override { m_Pool.Destroy(); }

    ProfilerBlockPool m_Pool;
};

TEST_F(ProfilerBlockPoolTest, StartsWithItsBlocksFreeAndServesSmallRequestsFromThem)
{
    EXPECT_EQ(m_Pool.GetFreeBytes(), 32 * 0x4000);
    EXPECT_EQ(m_Pool.GetAllocatedBytes(), 32 * 0x4000);
    EXPECT_EQ(m_Pool.GetMaxFreeBytes(), 32u * 0x4000);
    // The starting threshold is ten times the initial blocks: 10 * 524,288 = 5,242,880 bytes.
    EXPECT_EQ(m_Pool.GetOverflowThreshold(), 320u * 0x4000);
    ProfilerBlock* block = m_Pool.GetBlock(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetCapacity(), 0x4000u);
    EXPECT_EQ(block->GetReferenceCount(), 1u);
    EXPECT_EQ(m_Pool.GetFreeBytes(), 31 * 0x4000);
    EXPECT_EQ(m_Pool.GetAllocatedBytes(), 32 * 0x4000);
    block->SetUsed(77);
    m_Pool.ReleaseBlock(block);
    // A pooled block comes back as it was left.
    ProfilerBlock* again = m_Pool.GetBlock(0x4000);
    EXPECT_EQ(again->GetUsed(), 77u);
    m_Pool.ReleaseBlock(again);
}

TEST_F(ProfilerBlockPoolTest, LargerRequestsGetExactNewBlocksUpTo8MiB)
{
    ProfilerBlock* large = m_Pool.GetBlock(20000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->GetCapacity(), 20000u);
    EXPECT_EQ(large->GetUsed(), 0u);
    EXPECT_EQ(m_Pool.GetFreeBytes(), 32 * 0x4000);
    EXPECT_EQ(m_Pool.GetAllocatedBytes(), 32 * 0x4000 + 20000);
    // 0x800000 is the largest request served. One byte more yields null and adds nothing to the
    // allocated count, as the check after the release of the largest block shows.
    EXPECT_EQ(m_Pool.GetBlock(0x800001), nullptr);
    ProfilerBlock* largest = m_Pool.GetBlock(0x800000);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->GetCapacity(), 0x800000u);
    // Free bytes are at their limit, so this one is freed; once one is taken, the
    // large one is pooled.
    m_Pool.ReleaseBlock(largest);
    EXPECT_EQ(m_Pool.GetAllocatedBytes(), 32 * 0x4000 + 20000);
    ProfilerBlock* small = m_Pool.GetBlock(1);
    m_Pool.ReleaseBlock(large);
    // The sum is 507,904 + 20,000 = 527,904, which is above the limit of 524,288. The limit is
    // compared with the free bytes held before the release, so one block can take the pool past
    // it.
    EXPECT_EQ(m_Pool.GetFreeBytes(), 31 * 0x4000 + 20000);
    m_Pool.ReleaseBlock(small);
}

TEST_F(ProfilerBlockPoolTest, TheProfilersLimitsCallBackOnceAtTheThresholdAndOnceThroughTheMidpoint)
{
    m_Pool.SetMaxFreeBytes(0x100000);
    m_Pool.SetOverflowThreshold(0x1000000);
    OverflowLog log{&m_Pool, {}};
    m_Pool.SetOverflowCallback(RecordOverflow, &log);

    std::vector<ProfilerBlock*> taken;
    // The first 32 blocks come from the free list and leave the count unchanged. The loop ends
    // with 1,025 blocks taken, one more than the 1,024 that make up 16 MiB.
    while (m_Pool.GetAllocatedBytes() <= 0x1000000)
        taken.push_back(m_Pool.GetBlock(0x4000));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_TRUE(log.calls[0].over);
    EXPECT_EQ(log.calls[0].bytes, 0x1000000u);
    // Called on the allocation that takes the pool from at most 16 MiB to above it.
    EXPECT_EQ(log.calls[0].allocatedAtCall, 0x1000000 + 0x4000);
    for (int i = 0; i < 8; ++i)
        taken.push_back(m_Pool.GetBlock(0x4000));
    EXPECT_EQ(log.calls.size(), 1u);

    // (16 MiB + 1 MiB) / 2 is 0x880000, or 544 blocks. The first 64 releases fill the free list up
    // to its 1 MiB limit; later ones free their block and bring the allocated count down towards
    // this point.
    const int32_t midpoint = (0x1000000 + 0x100000) / 2;
    while (!taken.empty())
    {
        m_Pool.ReleaseBlock(taken.back());
        taken.pop_back();
        if (m_Pool.GetAllocatedBytes() > midpoint)
        {
            EXPECT_EQ(log.calls.size(), 1u);
        }
    }
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_FALSE(log.calls[1].over);
    // Together these two bounds place the reported count at the midpoint or less than one block
    // below it, so the call came on the release that reached it.
    EXPECT_LE(log.calls[1].bytes, uint64_t(midpoint));
    EXPECT_GT(log.calls[1].bytes + 0x4000, uint64_t(midpoint));
    EXPECT_EQ(m_Pool.GetFreeBytes(), 0x100000);
}

TEST_F(ProfilerBlockPoolTest, LimitsNeverFallBelowWhatTheyBuildOn)
{
    m_Pool.SetMaxFreeBytes(1);
    // Both requests for 1 byte are raised to 524,288, the size of the initial 32 blocks.
    EXPECT_EQ(m_Pool.GetMaxFreeBytes(), 32u * 0x4000);
    m_Pool.SetOverflowThreshold(1);
    EXPECT_EQ(m_Pool.GetOverflowThreshold(), 32u * 0x4000);
}

TEST(ProfilerBlockPoolExtraTest, CreatedAndAddedBlocksAreCounted)
{
    ProfilerBlockPool pool;
    pool.Initialize(kMemProfiler, 0x1000, 0);
    EXPECT_EQ(pool.GetAllocatedBytes(), 0);
    // A created block goes to the caller: it counts as allocated at its exact size, and the free
    // count below covers just the three added blocks.
    ProfilerBlock* block = pool.CreateBlock(100);
    EXPECT_EQ(block->GetCapacity(), 100u);
    EXPECT_EQ(pool.GetAllocatedBytes(), 100);
    pool.AddBlocks(3, 0x1000);
    EXPECT_EQ(pool.GetFreeBytes(), 3 * 0x1000);
    EXPECT_EQ(pool.GetAllocatedBytes(), 100 + 3 * 0x1000);
    pool.ReleaseBlock(block);  // free bytes at the limit: freed
    EXPECT_EQ(pool.GetAllocatedBytes(), 3 * 0x1000);
    pool.Destroy();
}
}
