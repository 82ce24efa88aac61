// The renderer's chunk map: where keys land in the table, how collisions probe on, and
// when the table grows or is rebuilt at its size.
#include "Modules/tilemap/TilemapChunkMap.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace
{
TilemapChunk* NewChunk()
{
    void* memory = MallocWithLabel(sizeof(TilemapChunk), 16, kMemTilemap, 0, __FILE__, __LINE__);
    return new (memory) TilemapChunk();
}

uint32_t StartOf(const TilemapChunkKey& key, uint32_t buckets)
{
    return (HashTilemapChunkKey(key.cx, key.cy) >> 3) & (buckets - 1);
}

// Bucket index of the key, or -1.
int32_t IndexOf(const TilemapChunkMap& map, const TilemapChunkKey& key)
{
    for (uint32_t i = 0; i < map.GetBucketCount(); ++i)
    {
        const TilemapChunkMap::Bucket& bucket = map.GetBuckets()[i];
        if (bucket.tag < TilemapChunkMap::kDeletedTag && bucket.cx == key.cx && bucket.cy == key.cy)
            return int32_t(i);
    }
    return -1;
}
} // namespace

// Three keys of one start bucket sit at start, start + 1 and start + 3; each bucket
// holds its hash with the two low bits cleared. An erased key leaves a deleted bucket
// that keeps the later ones reachable.
TEST(TilemapChunkMapTest, KeysProbeOnFromTheirHashsBucket)
{
    TilemapChunkMap map(kMemTilemap);
    EXPECT_EQ(1u, map.GetBucketCount());
    EXPECT_EQ(nullptr, map.Find(TilemapChunkKey{0, 0}));

    // The first three keys sharing key (0, 0)'s start bucket in a table of 64.
    std::vector<TilemapChunkKey> keys{TilemapChunkKey{0, 0}};
    const uint32_t start = StartOf(keys[0], 64);
    for (int32_t cx = 1; keys.size() < 3; ++cx)
        if (StartOf(TilemapChunkKey{cx, 7}, 64) == start)
            keys.push_back(TilemapChunkKey{cx, 7});
    std::vector<TilemapChunk*> chunks;
    for (const TilemapChunkKey& key : keys)
    {
        chunks.push_back(NewChunk());
        map.Insert(key, chunks.back());
    }
    ASSERT_EQ(64u, map.GetBucketCount());
    EXPECT_EQ(int32_t(start), IndexOf(map, keys[0]));
    EXPECT_EQ(int32_t((start + 1) & 63), IndexOf(map, keys[1]));
    EXPECT_EQ(int32_t((start + 3) & 63), IndexOf(map, keys[2]));
    const TilemapChunkMap::Bucket& first = map.GetBuckets()[start];
    EXPECT_EQ(HashTilemapChunkKey(keys[0].cx, keys[0].cy) & ~3u, first.tag);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(chunks[i], map.Find(keys[i])) << i;

    EXPECT_TRUE(map.Erase(keys[1]));
    EXPECT_FALSE(map.Erase(keys[1]));
    EXPECT_EQ(TilemapChunkMap::kDeletedTag, map.GetBuckets()[(start + 1) & 63].tag);
    EXPECT_EQ(nullptr, map.Find(keys[1]));
    EXPECT_EQ(chunks[2], map.Find(keys[2]));
    EXPECT_EQ(2u, map.size());
    map.Clear();
    EXPECT_EQ(1u, map.GetBucketCount());
    EXPECT_TRUE(map.empty());
}

// 64 buckets take 42 keys; the 43rd doubles the table when a third is live, and a
// table whose budget ran out among deleted buckets is rebuilt at its size.
TEST(TilemapChunkMapTest, TheTableGrowsOrIsRebuiltWhenItsBudgetIsSpent)
{
    TilemapChunkMap map(kMemTilemap);
    for (int32_t i = 0; i < 42; ++i)
        map.Insert(TilemapChunkKey{i, -i}, NewChunk());
    EXPECT_EQ(64u, map.GetBucketCount());
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(map.Erase(TilemapChunkKey{i, -i}));
    // Two live, the budget spent: rebuilt at 64 without the deleted buckets.
    map.Insert(TilemapChunkKey{100, 100}, NewChunk());
    EXPECT_EQ(64u, map.GetBucketCount());
    uint32_t deleted = 0;
    for (uint32_t i = 0; i < map.GetBucketCount(); ++i)
        deleted += map.GetBuckets()[i].tag == TilemapChunkMap::kDeletedTag ? 1 : 0;
    EXPECT_EQ(0u, deleted);
    EXPECT_EQ(3u, map.size());
    EXPECT_NE(nullptr, map.Find(TilemapChunkKey{41, -41}));

    // 42 live, budget spent again: doubled, every key still found.
    for (int32_t i = 0; map.size() < 42; ++i)
        map.Insert(TilemapChunkKey{200 + i, 3}, NewChunk());
    EXPECT_EQ(64u, map.GetBucketCount());
    map.Insert(TilemapChunkKey{-5, -5}, NewChunk());
    EXPECT_EQ(128u, map.GetBucketCount());
    size_t walked = 0;
    for (const auto& [key, chunk] : map)
    {
        EXPECT_EQ(chunk, map.Find(key));
        ++walked;
    }
    EXPECT_EQ(43u, walked);
}
