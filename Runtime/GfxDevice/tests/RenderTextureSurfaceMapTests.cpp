/*
 * Drives the static surface-to-owner map with made-up pointers, which serve only as keys and
 * values and are never dereferenced here. The fixture creates the map before each of its tests and
 * destroys it afterwards, so those tests start empty and leave no map behind. The last test skips
 * the fixture because it needs the map to be absent at first.
 */
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// The map only compares and hashes the pointers it is given.
const RenderSurfaceBase* Surface(uintptr_t n)
{
    return reinterpret_cast<const RenderSurfaceBase*>(n * 48);
}

// The 0x1000 offset keeps these owners non-null, so a found entry can't be mistaken for the null
// that Find returns on a miss.
RenderTexture* Owner(uintptr_t n)
{
    return reinterpret_cast<RenderTexture*>(n * 16 + 0x1000);
}

class SurfaceMapTest : public ::testing::Test
{
protected:
    void SetUp() override { RenderTextureSurfaceMap::Create(); }
    void TearDown() override { RenderTextureSurfaceMap::Destroy(); }
};
} // namespace

TEST_F(SurfaceMapTest, InsertReplacesFindsAndErases)
{
    RenderTextureSurfaceMap::Insert(Surface(1), Owner(1));
    RenderTextureSurfaceMap::Insert(Surface(2), Owner(2));
    RenderTextureSurfaceMap::Insert(Surface(1), Owner(3));
    EXPECT_EQ(Owner(3), RenderTextureSurfaceMap::Find(Surface(1)));
    EXPECT_EQ(Owner(2), RenderTextureSurfaceMap::Find(Surface(2)));
    EXPECT_EQ(2u, RenderTextureSurfaceMap::GetCount());
    RenderTextureSurfaceMap::Erase(Surface(1));
    // Surface 9 was never inserted, so this erase must leave the count alone: two entries minus
    // surface 1 gives 1.
    RenderTextureSurfaceMap::Erase(Surface(9));
    EXPECT_EQ(nullptr, RenderTextureSurfaceMap::Find(Surface(1)));
    EXPECT_EQ(Owner(2), RenderTextureSurfaceMap::Find(Surface(2)));
    EXPECT_EQ(nullptr, RenderTextureSurfaceMap::Find(nullptr));
    EXPECT_EQ(1u, RenderTextureSurfaceMap::GetCount());
}

TEST_F(SurfaceMapTest, GrowingAndChurningKeepEveryEntry)
{
    // Past the 64 buckets it starts with, then many erase-insert rounds that fill the
    // table with erased buckets, which a rebuild drops.
    constexpr uintptr_t kLive = 1000;
    for (uintptr_t i = 1; i <= kLive; ++i)
        RenderTextureSurfaceMap::Insert(Surface(i), Owner(i));
    for (uintptr_t round = 0; round < 20; ++round)
    {
        for (uintptr_t i = 1; i <= kLive; i += 2)
        {
            RenderTextureSurfaceMap::Erase(Surface(i + round * kLive));
            // Each round moves the odd entries to fresh keys: 3 becomes 1003, then 2003, and ends
            // at 20003 with 19003 erased. Even keys stay put, so the count holds at 1000.
            RenderTextureSurfaceMap::Insert(Surface(i + (round + 1) * kLive), Owner(i));
        }
    }
    EXPECT_EQ(unsigned(kLive), RenderTextureSurfaceMap::GetCount());
    size_t wrong = 0;
    for (uintptr_t i = 1; i <= kLive; ++i)
    {
        const bool odd = (i & 1) != 0;
        wrong += RenderTextureSurfaceMap::Find(Surface(odd ? i + 20 * kLive : i)) != Owner(i);
        if (odd)
            wrong += RenderTextureSurfaceMap::Find(Surface(i + 19 * kLive)) != nullptr;
    }
    EXPECT_EQ(0u, wrong);
}

TEST(SurfaceMapWithoutDeviceTest, WithoutTheMapNothingIsFoundOrKept)
{
    ASSERT_FALSE(RenderTextureSurfaceMap::Exists());
    RenderTextureSurfaceMap::Insert(Surface(1), Owner(1));
    EXPECT_EQ(nullptr, RenderTextureSurfaceMap::Find(Surface(1)));
    EXPECT_EQ(0u, RenderTextureSurfaceMap::GetCount());
    RenderTextureSurfaceMap::Create();
    // Repeated Create and Destroy calls must both be tolerated, and the Insert made before Create
    // must not reappear.
    RenderTextureSurfaceMap::Create();
    EXPECT_TRUE(RenderTextureSurfaceMap::Exists());
    EXPECT_EQ(nullptr, RenderTextureSurfaceMap::Find(Surface(1)));
    RenderTextureSurfaceMap::Destroy();
    RenderTextureSurfaceMap::Destroy();
    EXPECT_FALSE(RenderTextureSurfaceMap::Exists());
}
