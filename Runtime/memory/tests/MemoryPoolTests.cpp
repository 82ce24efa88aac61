#include "Runtime/memory/MemoryPool.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

TEST(MemoryPoolTest, BlockAndChunkSizes)
{
    // Block sizes are at least 8, whatever the alignment (which only the chunk
    // gets); chunks a multiple of 4096.
    const struct { int blockSize, chunkBytes, alignment, expectedBlock, expectedChunk, perChunk; } cases[] = {
        {4, 4096, 4, 8, 4096, 512},        {4, 4096, 8, 8, 4096, 512},          {4, 4096, 16, 8, 4096, 512},
        {392, 32768, 8, 392, 32768, 83},   {392, 32768, 16, 392, 32768, 83},    {40, 32768, 8, 40, 32768, 819},
        {40, 32768, 16, 40, 32768, 819},   {32, 4096, 16, 32, 4096, 128},       {100, 5000, 16, 100, 8192, 81},
    };
    for (const auto& c : cases)
    {
        MemoryPool pool(kMemPoolAlloc, true, "test", c.blockSize, c.chunkBytes, c.alignment);
        EXPECT_EQ(c.expectedBlock, pool.GetBlockSize()) << c.blockSize << "/" << c.alignment;
        EXPECT_EQ(c.expectedChunk, pool.GetChunkSize());
        EXPECT_EQ(c.perChunk, pool.GetBlocksPerChunk()) << c.blockSize << "/" << c.alignment;
    }
}

TEST(MemoryPoolTest, ChunksAreAddedWhenTheFreeListRunsOut)
{
    // 100-byte blocks put the links of all but every other block off 8-byte bounds.
    const struct { int blockSize, alignment, perChunk; } cases[] = {{392, 8, 83}, {392, 16, 83}, {100, 16, 327}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << "/" << c.alignment);
        MemoryPool pool(kMemPoolAlloc, false, "test", c.blockSize, 32768, c.alignment);
        EXPECT_EQ(0u, pool.GetChunkCount());
        std::vector<char*> blocks;
        for (int i = 0; i < c.perChunk; ++i)
            blocks.push_back(static_cast<char*>(pool.Allocate()));
        EXPECT_EQ(1u, pool.GetChunkCount());
        // From the start of the chunk upwards, one block size apart; the first has
        // the chunk's alignment.
        EXPECT_TRUE(IsAligned(blocks[0], size_t(c.alignment)));
        for (int i = 0; i < c.perChunk; ++i)
            EXPECT_EQ(blocks[0] + i * pool.GetBlockSize(), blocks[i]);
        blocks.push_back(static_cast<char*>(pool.Allocate()));
        EXPECT_EQ(2u, pool.GetChunkCount());
        pool.DeallocateAll();
        EXPECT_EQ(0u, pool.GetChunkCount());
        EXPECT_NE(nullptr, pool.Allocate());
        EXPECT_EQ(1u, pool.GetChunkCount());
    }
}

TEST(MemoryPoolTest, ReleasedBlocksComeBackLastReleasedFirst)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 64, 4096, 16);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    void* c = pool.Allocate();
    pool.Deallocate(b);
    pool.Deallocate(a);
    pool.Deallocate(c);
    pool.Deallocate(nullptr);
    EXPECT_EQ(c, pool.Allocate());
    EXPECT_EQ(a, pool.Allocate());
    EXPECT_EQ(b, pool.Allocate(64));
}

TEST(MemoryPoolTest, OversizedRequestIsLoggedAndRefused)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 392, 32768, 8);
    LogCapture capture;
    EXPECT_EQ(nullptr, pool.Allocate(393));
    LogOutputKind kind;
    ASSERT_TRUE(capture.Contains("requested larger amount than block size! requested: 393, blocksize: 392", &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind);
    EXPECT_EQ(0u, pool.GetChunkCount());
    EXPECT_NE(nullptr, pool.Allocate(392));
}

TEST(MemoryPoolTest, PoolWithoutGrowthStopsAtItsChunks)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 2048, 4096, 16);
    pool.AddChunk();
    pool.SetAllowGrowth(false);
    EXPECT_NE(nullptr, pool.Allocate());
    EXPECT_NE(nullptr, pool.Allocate());
    EXPECT_EQ(nullptr, pool.Allocate());
    EXPECT_EQ(1u, pool.GetChunkCount());
}

namespace
{
// Refuses everything, for a custom label.
class RefusingAllocator : public BaseAllocator
{
public:
    RefusingAllocator() : BaseAllocator("REFUSING") {}
    void* Allocate(size_t, uint32_t) override { return nullptr; }
    void* Reallocate(void*, size_t, uint32_t) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) const override { return false; }
    size_t GetPtrSize(const void*) const override { return 0; }
};
}

TEST(MemoryPoolTest, ChunkThatCannotBeHadIsReported)
{
    RunInFreshProcess({}, [] {
        GetMemoryManager().InitializeMainThread();
        static RefusingAllocator refusing;
        const MemoryLabel label = GetMemoryManager().AddCustomAllocator(&refusing);
        MemoryPool pool(label, false, "test", 64, 4096, 16);
        LogCapture capture;
        std::string failures;
        failures += Expect(pool.Allocate() == nullptr, "allocated without a chunk");
        failures += Expect(capture.Contains("Could not allocate memory: System out of memory!"), "no out-of-memory report");
        failures += Expect(capture.Contains("out of memory!"), "no pool message");
        failures += Expect(pool.GetChunkCount() == 0, "chunk recorded");
        return failures;
    });
}
