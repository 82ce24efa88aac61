/*
 * Exercises a hash map from a voxel of space plus a facing direction to a remembered hit: normal,
 * point, collider and body. Cases insert through world positions and read back with Find, while
 * the static helpers MakeKey, VoxelCoordinate, DirectionCode and HomeBucket are checked on their
 * own, since they decide which queries share an entry. Growth, overwriting, colliding home buckets
 * and misses are covered, each case on its own cache.
 */
#include "Runtime/math/CollisionVoxelCache.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

namespace
{
const Vector3f kRight(1.0f, 0.0f, 0.0f);

TEST(CollisionVoxelCacheTest, FirstInsertAllocates64BucketsAndThe43rdKeyGrowsTo128)
{
    CollisionVoxelCache cache;
    EXPECT_EQ(cache.bucket_count(), 0u);
    cache.Insert(Vector3f(0.0f, 0.0f, 0.0f), kRight, Vector3f(), Vector3f(), 0, 1.0f, 0);
    EXPECT_EQ(cache.bucket_count(), 64u);
    // 64 buckets take 42 keys, about two thirds, so 41 are left after the first.
    EXPECT_EQ(cache.insert_budget(), 41);
    // Brings the map to exactly 42 keys, the last count that fits without growing.
    for (int i = 1; i < 42; ++i)
        cache.Insert(Vector3f(float(i), 0.0f, 0.0f), kRight, Vector3f(), Vector3f(), i, 1.0f, i);
    EXPECT_EQ(cache.size(), 42u);
    EXPECT_EQ(cache.bucket_count(), 64u);
    cache.Insert(Vector3f(42.0f, 0.0f, 0.0f), kRight, Vector3f(), Vector3f(), 42, 1.0f, 42);
    EXPECT_EQ(cache.bucket_count(), 128u);
    // 128 buckets take 85 keys, and the 43 present count against that.
    EXPECT_EQ(cache.insert_budget(), 85 - 43);
    for (int i = 0; i < 43; ++i)
    {
        Vector3f normal, point;
        int32_t collider = -1, body = -1;
        // The query point differs from the inserted corner but lies in the same voxel; finding
        // each key shows that growth rehashed the old entries.
        ASSERT_TRUE(cache.Find(Vector3f(float(i) + 0.5f, 0.5f, 0.5f), kRight, normal, point, collider, 1.0f, body)) << i;
        EXPECT_EQ(collider, i);
        EXPECT_EQ(body, i);
    }
}

TEST(CollisionVoxelCacheTest, ASecondInsertOfTheSameKeyOverwritesItsValues)
{
    CollisionVoxelCache cache;
    const Vector3f position(0.5f, 0.5f, 0.5f);
    cache.Insert(position, kRight, Vector3f(0, 1, 0), Vector3f(1, 2, 3), 7, 1.0f, 8);
    cache.Insert(position, kRight, Vector3f(0, 0, 1), Vector3f(4, 5, 6), 9, 1.0f, 10);
    EXPECT_EQ(cache.size(), 1u);
    Vector3f normal, point;
    int32_t collider = 0, body = 0;
    ASSERT_TRUE(cache.Find(position, kRight, normal, point, collider, 1.0f, body));
    EXPECT_EQ(normal.z, 1.0f);
    EXPECT_EQ(point.x, 4.0f);
    EXPECT_EQ(point.z, 6.0f);
    EXPECT_EQ(collider, 9);
    EXPECT_EQ(body, 10);
}

TEST(CollisionVoxelCacheTest, VoxelsAreFourTimesTallerThanWideAndRoundDown)
{
    // With size 1 a voxel is 4 high: 3.9 and 0.1 both give y index 0, while 4.1 gives 1.
    const uint64_t a = CollisionVoxelCache::MakeKey(Vector3f(0.5f, 3.9f, 0.5f), kRight, 1.0f);
    EXPECT_EQ(CollisionVoxelCache::MakeKey(Vector3f(0.9f, 0.1f, 0.9f), kRight, 1.0f), a);
    EXPECT_NE(CollisionVoxelCache::MakeKey(Vector3f(0.5f, 4.1f, 0.5f), kRight, 1.0f), a);
    // Truncation would give 0 here and merge the voxels on both sides of the origin.
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(-0.1f, 1.0f), -1);
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(0.1f, 1.0f), 0);
    // Beyond int32, and NaN, without an undefined conversion.
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(1e30f, 1.0f), INT32_MIN);
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(-1e30f, 1.0f), INT32_MIN);
    // 2^31 is the first float too large for int32; 2147483520, tested below, is the largest float
    // under it and converts exactly.
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(2147483648.0f, 1.0f), INT32_MIN);
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(NAN, 1.0f), INT32_MIN);
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(-2147483648.0f, 1.0f), INT32_MIN);
    EXPECT_EQ(CollisionVoxelCache::VoxelCoordinate(2147483520.0f, 1.0f), 2147483520);
}

TEST(CollisionVoxelCacheTest, DirectionCodeFollowsTheDominantAxisAndItsSign)
{
    struct Case
    {
        Vector3f direction;
        uint32_t code;
    };
    // Codes pair up as +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5. On a tie X wins over Y and Z, and Y
    // over Z. A zero vector counts as negative X, because its x is not above zero.
    const Case cases[] = {
        {Vector3f(1, 0, 0), 0}, {Vector3f(1, 0.99f, -1), 0}, {Vector3f(1, 1, 0), 0}, {Vector3f(0, 1, 1), 2},
        {Vector3f(0, 0, 0), 1}, {Vector3f(0, -2, 1), 3}, {Vector3f(-1, 0, 0), 1}, {Vector3f(0, 0, 2), 4},
        {Vector3f(0, 0, -2), 5}, {Vector3f(NAN, 0, 0), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollisionVoxelCache::DirectionCode(c.direction), c.code)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
}

TEST(CollisionVoxelCacheTest, SixDirectionsOfOneVoxelAreSixEntriesWithOneHomeBucket)
{
    CollisionVoxelCache cache;
    const Vector3f position(3.5f, 1.0f, -2.5f);
    const Vector3f directions[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
        Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    std::set<uint32_t> homes;
    for (int i = 0; i < 6; ++i)
    {
        cache.Insert(position, directions[i], Vector3f(), Vector3f(), 100 + i, 1.0f, i);
        // The direction is part of the key but does not move the home bucket, so the six entries
        // collide and must be told apart by comparing whole keys.
        homes.insert(CollisionVoxelCache::HomeBucket(CollisionVoxelCache::MakeKey(position, directions[i], 1.0f), 64));
    }
    EXPECT_EQ(cache.size(), 6u);
    EXPECT_EQ(homes.size(), 1u);
    for (int i = 0; i < 6; ++i)
    {
        Vector3f normal, point;
        int32_t collider = 0, body = 0;
        ASSERT_TRUE(cache.Find(position, directions[i], normal, point, collider, 1.0f, body));
        EXPECT_EQ(collider, 100 + i);
    }
}

TEST(CollisionVoxelCacheTest, FindOnAnEmptyMapOrAnotherVoxelSizeWritesNothing)
{
    CollisionVoxelCache cache;
    Vector3f normal(9, 9, 9), point(8, 8, 8);
    int32_t collider = 77, body = 66;
    EXPECT_FALSE(cache.Find(Vector3f(), kRight, normal, point, collider, 1.0f, body));
    // A failed lookup must not allocate buckets.
    EXPECT_EQ(cache.bucket_count(), 0u);
    cache.Insert(Vector3f(5.0f, 5.0f, 5.0f), kRight, Vector3f(), Vector3f(), 1, 1.0f, 1);
    // At size 3 the point falls in voxel (1, 0, 1) instead of (5, 1, 5), so the key differs.
    EXPECT_FALSE(cache.Find(Vector3f(5.0f, 5.0f, 5.0f), kRight, normal, point, collider, 3.0f, body));
    EXPECT_EQ(normal.x, 9.0f);
    EXPECT_EQ(point.y, 8.0f);
    EXPECT_EQ(collider, 77);
    EXPECT_EQ(body, 66);
}
}
