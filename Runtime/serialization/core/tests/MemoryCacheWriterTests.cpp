/*
 * Tests a cache that keeps written bytes in separate blocks of 256. One test sends data through
 * CachedWriter into the cache and reads it back through BlockListCacheReader and CachedReader. The
 * other drives the cache directly with LockBlock, Resize and FinishWriting, and checks which
 * blocks exist after each step.
 */
#include "Runtime/serialization/core/MemoryCacheWriter.h"

#include "Runtime/serialization/core/BlockListCacheReader.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Written across several blocks and read back through the block list.
TEST(MemoryCacheWriterTest, WritesIntoBlocksThatReadBackThroughTheBlockList)
{
    MemoryCacheWriter cache;
    EXPECT_EQ(cache.GetPathName(), "MemoryStream");
    EXPECT_EQ(cache.GetBlockSize(), 256u);
    EXPECT_EQ(cache.GetBlockCount(), 0u);

    std::vector<uint8_t> expected(700);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint8_t(i * 7);
    CachedWriter writer;
    writer.InitWrite(&cache);
    const uint32_t head = 0x01020304u;
    writer.Write(head);
    writer.Write(expected.data(), expected.size());
    // The position counts the 4-byte head and the 700 bytes after it.
    const size_t written = writer.GetPosition();
    EXPECT_TRUE(writer.FinishWriting());
    ASSERT_EQ(written, 704u);
    // 704 bytes reach into the third block.
    ASSERT_EQ(cache.GetBlockCount(), 3u);
    for (size_t i = 0; i < cache.GetBlockCount(); ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cache.GetBlocks()[i]) % 16, 0u);

    BlockListCacheReader blocks(cache.GetBlocks(), int32_t(written), MemoryCacheWriter::kBlockSize);
    CachedReader reader;
    reader.InitRead(&blocks, 0, written);
    uint32_t headBack = 0;
    reader.Read(&headBack, sizeof(headBack));
    std::vector<uint8_t> back(expected.size());
    reader.Read(back.data(), back.size());
    EXPECT_EQ(headBack, head);
    EXPECT_EQ(back, expected);
}

// Resizing keeps exactly size / 256 + 1 blocks, making or freeing the difference;
// blocks kept keep their contents.
TEST(MemoryCacheWriterTest, ResizeKeepsTheBlocksTheSizeReachesInto)
{
    struct Case
    {
        size_t size;
        size_t blocks;
    };
    // The sizes go up and down so that blocks are both made and freed. A multiple of 256 counts
    // one block more, as 256 / 256 + 1 = 2, and size 0 still keeps one.
    const Case cases[] = {{0, 1}, {255, 1}, {256, 2}, {1000, 4}, {300, 2}, {0, 1}};
    MemoryCacheWriter cache;
    char* start = nullptr;
    char* end = nullptr;
    cache.LockBlock(0, &start, &end);
    EXPECT_EQ(end - start, 256);
    std::memset(start, 0x5a, 256);
    cache.UnlockBlock(0);
    for (const Case& c : cases)
    {
        cache.Resize(c.size);
        ASSERT_EQ(cache.GetBlockCount(), c.blocks) << c.size;
        for (size_t i = 0; i < cache.GetBlockCount(); ++i)
            EXPECT_NE(cache.GetBlocks()[i], nullptr) << c.size << " block " << i;
        // The address must stay the same as well as the contents: a kept block is not moved when
        // the list changes its length.
        EXPECT_EQ(cache.GetBlocks()[0], start) << c.size;
        EXPECT_EQ(cache.GetBlocks()[0][255], 0x5a) << c.size;
    }
    // A block past the end is made when its index is first locked, the gap left empty
    // until then.
    cache.LockBlock(5, &start, &end);
    // One block was left by the last resize, so locking index 5 extends the list to six entries,
    // with 1 to 4 empty.
    EXPECT_EQ(cache.GetBlockCount(), 6u);
    EXPECT_EQ(cache.GetBlocks()[3], nullptr);
    EXPECT_EQ(cache.GetBlocks()[5], start);
    // Finishing at 512 bytes trims the list to 512 / 256 + 1 = 3 blocks and fills the gap at index
    // 1, which had no block until now.
    EXPECT_TRUE(cache.FinishWriting(512));
    EXPECT_EQ(cache.GetBlockCount(), 3u);
    EXPECT_NE(cache.GetBlocks()[1], nullptr);
}
