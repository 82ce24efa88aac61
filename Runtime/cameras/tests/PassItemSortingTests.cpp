// The depth and depth-normals passes' item keys and sorts.

#include "Runtime/cameras/PassItemSorting.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
uint32_t SortTestDepthBits(float depth)
{
    uint32_t bits;
    memcpy(&bits, &depth, sizeof(bits));
    return bits;
}

uint64_t SortTestKey(int32_t subshader, uint32_t mesh, bool inBatch, float depth, int32_t material = 0, uint32_t firstSubMesh = 0)
{
    return MakePassItemSortKey(subshader, mesh, inBatch ? 1u : 0u, firstSubMesh, SortTestDepthBits(depth), material);
}

TEST(PassItemSortKey, FieldsLandInTheirBits)
{
    const uint64_t key = MakePassItemSortKey(0x1A3, 0x12345, 2, 0x1F7, 0xBF800000u, 0x3FF);
    EXPECT_EQ(key >> 56, 0xA3u) << "only the subshader's low 8 bits";
    EXPECT_EQ((key >> 42) & 0x3FFFu, 0x12345u & 0x3FFFu);
    EXPECT_EQ((key >> 32) & 0x3FFu, 0xBF800000u >> 22);
    EXPECT_EQ((key >> 24) & 0xFFu, (0x3FFu & 0x1FEu) >> 1);
    EXPECT_EQ((key >> 16) & 0xFFu, 0xF7u);
    EXPECT_EQ(key & 0xFFFFu, 0x2345u);
    EXPECT_EQ((MakePassItemSortKey(0, 0x12345, 0, 0, 0, 0) >> 42) & 0x3FFFu, 0x3FFFu) << "outside a static batch";
}

TEST(PassItemSortKey, TheDepthOfAPointIsRowTwoOfTheWorldToCameraMatrix)
{
    Matrix4x4f worldToCamera;
    worldToCamera.SetIdentity();
    worldToCamera.Get(2, 2) = -1.0f;
    worldToCamera.Get(2, 3) = 2.0f;
    EXPECT_EQ(ComputePassItemDepthBits(worldToCamera, Vector3f(5, 7, 3)), SortTestDepthBits(-1.0f));
    EXPECT_EQ(ComputePassItemDepthBits(worldToCamera, Vector3f(0, 0, 1)), SortTestDepthBits(1.0f));
}

TEST(PassItemSorting, DepthItemsOrderByBatchThenNearerFirstThenSlot)
{
    // Expected order by name: within subshader 0 the static batch (mesh 7) comes before
    // unbatched nodes whatever their depth; geometry behind the camera (positive depth)
    // before geometry in front; nearer in front before farther; equal keys by slot.
    std::vector<ShadowCasterPassItem> items = {
        {SortTestKey(1, 3, false, -1.0f), 0, 1, nullptr, 0},     // subshader 1: last
        {SortTestKey(0, 3, false, -20.0f), 1, 0, nullptr, 0},    // unbatched, far
        {SortTestKey(0, 7, true, -50.0f), 2, 0, nullptr, 0},     // batched, far
        {SortTestKey(0, 3, false, -2.0f), 3, 0, nullptr, 1},     // unbatched, near, slot 1
        {SortTestKey(0, 7, true, -5.0f), 4, 0, nullptr, 0},      // batched, near
        {SortTestKey(0, 3, false, -2.0f), 5, 0, nullptr, 0},     // unbatched, near, slot 0
        {SortTestKey(0, 3, false, 4.0f), 6, 0, nullptr, 0},      // unbatched, behind the camera
        {SortTestKey(0x100, 3, false, -1.0f), 7, 0x100, nullptr, 0}, // subshader 256 keeps 0
    };
    SortShadowCasterPassItems(items.data(), items.data() + items.size(), ptrdiff_t(items.size()));
    std::vector<int32_t> nodes;
    for (const ShadowCasterPassItem& item : items)
        nodes.push_back(item.node);
    EXPECT_EQ(nodes, (std::vector<int32_t>{4, 2, 6, 7, 5, 3, 1, 0}));
}

TEST(PassItemSorting, DepthNormalsItemsOrderBySortingLayerFirstAndLargerDrawOrderOnTies)
{
    const uint32_t layer0 = 0x80008000u, layer1 = 0x80018000u;
    std::vector<ReplacementPassItem> items = {
        {SortTestKey(0, 1, false, -1.0f), 0, 0, nullptr, 0, 0, layer1, 0, 0},
        {SortTestKey(5, 1, false, -90.0f), 1, 5, nullptr, 0, 0, layer0, 0, 0},
        {SortTestKey(0, 1, false, -3.0f), 2, 0, nullptr, 0, 0, layer0, 0, 1},
        {SortTestKey(0, 1, false, -3.0f), 3, 0, nullptr, 0, 0, layer0, 0, 4},
        {SortTestKey(0, 1, false, -2.0f), 4, 0, nullptr, 0, 0, layer0 - 1, 0, 0},
    };
    SortReplacementPassItems(items.data(), items.data() + items.size(), ptrdiff_t(items.size()));
    std::vector<int32_t> nodes;
    for (const ReplacementPassItem& item : items)
        nodes.push_back(item.node);
    EXPECT_EQ(nodes, (std::vector<int32_t>{4, 3, 2, 1, 0}));
}

// The sort's result against std::sort with the same ordering, on lists around the
// insertion-sort and pivot thresholds, with many equal keys, sorted, reversed and with
// a budget that forces the heap-sort fallback.
TEST(PassItemSorting, AgreesWithStdSortOnEveryShapeOfList)
{
    uint32_t state = 7;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 65u, 66u, 200u, 1000u, 5000u})
    {
        for (int shape = 0; shape < 4; ++shape)
        {
            for (ptrdiff_t budget : {ptrdiff_t(n), ptrdiff_t(0), ptrdiff_t(3)})
            {
                std::vector<ShadowCasterPassItem> items;
                for (size_t i = 0; i < n; ++i)
                {
                    const uint64_t key = shape == 1 ? next() % 4 : (uint64_t(next()) << 20 | next());
                    items.push_back(ShadowCasterPassItem{key, int32_t(i), 0, nullptr, int32_t(next() % 3)});
                }
                if (shape == 2)
                    std::sort(items.begin(), items.end(), ShadowCasterPassItemLess);
                if (shape == 3)
                    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return ShadowCasterPassItemLess(b, a); });
                std::vector<ShadowCasterPassItem> expected = items;
                std::sort(expected.begin(), expected.end(), ShadowCasterPassItemLess);
                std::vector<int32_t> nodes(n);
                SortShadowCasterPassItems(items.data(), items.data() + n, budget);
                for (size_t i = 0; i < n; ++i)
                {
                    ASSERT_EQ(items[i].key, expected[i].key) << n << " items, shape " << shape << ", at " << i;
                    ASSERT_EQ(items[i].slot, expected[i].slot) << n << " items, shape " << shape << ", at " << i;
                    nodes[i] = items[i].node;
                }
                std::sort(nodes.begin(), nodes.end());
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(nodes[i], int32_t(i)) << "every item is kept once";
            }
        }
    }
}

// Insertion sort keeps equal items in place; partitioning moves them. 31 equal items
// therefore stay in node order, 32 do not.
TEST(PassItemSorting, ThirtyOneItemsAreOnlyInsertionSortedThirtyTwoArePartitioned)
{
    for (size_t n : {31u, 32u})
    {
        std::vector<ShadowCasterPassItem> items;
        for (size_t i = 0; i < n; ++i)
            items.push_back(ShadowCasterPassItem{42, int32_t(i), 0, nullptr, 0});
        SortShadowCasterPassItems(items.data(), items.data() + n, ptrdiff_t(n));
        bool inOrder = true;
        for (size_t i = 0; i < n; ++i)
            inOrder = inOrder && items[i].node == int32_t(i);
        EXPECT_EQ(inOrder, n == 31u) << n;
    }
}

// The sort job sorts its list and frees its own record (a leak would fail the run
// under the leak checker).
TEST(PassItemSorting, TheSortJobSortsItsRangeAndFreesItsRecord)
{
    std::vector<ReplacementPassItem> items;
    for (int32_t i = 0; i < 40; ++i)
        items.push_back(ReplacementPassItem{uint64_t(40 - i), i, 0, nullptr, 0, 0.0f, 0x80008000u, 0, 0});
    auto* job = QUARN_NEW(PassItemSortJobData<ReplacementPassItem>, kMemTempJobAlloc)();
    *job = PassItemSortJobData<ReplacementPassItem>{items.data(), items.data() + items.size(), ptrdiff_t(items.size())};
    SortReplacementPassListJob(job);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].key, uint64_t(i + 1));
}
}
