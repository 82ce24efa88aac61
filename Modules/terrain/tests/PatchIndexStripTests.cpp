// The patch index variants: triangle counts per stitched side, exact cover with one
// winding, only even vertices on stitched sides, the strips' faithfulness and caching.
#include "Modules/terrain/PatchIndexStrips.h"
#include "Runtime/math/StripToTriangles.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace
{
int32_t StitchedSides(uint32_t mask)
{
    return 4 - __builtin_popcount(mask & 15u);
}

// A triangle up to rotation (winding kept).
std::array<uint32_t, 3> Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    std::array<uint32_t, 3> t = {a, b, c};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}
} // namespace

TEST(PatchIndexStripTest, EveryMaskCoversThePatchOnceWithOneWinding)
{
    for (uint32_t mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(mask);
        dynamic_array<uint32_t> list;
        BuildPatchTriangleList(mask, list);
        ASSERT_EQ(size_t(3 * (512 - 8 * StitchedSides(mask))), list.size());
        int32_t doubledArea = 0;
        // Which unit quads' centres each triangle covers, counted.
        int32_t covered[16][16] = {};
        for (size_t t = 0; t < list.size(); t += 3)
        {
            int32_t i[3], j[3];
            for (int k = 0; k < 3; ++k)
            {
                i[k] = int32_t(list[t + k]) / 17;
                j[k] = int32_t(list[t + k]) % 17;
            }
            const int32_t cross = (i[1] - i[0]) * (j[2] - j[0]) - (j[1] - j[0]) * (i[2] - i[0]);
            // The winding of ((i, j), (i, j + 1), (i + 1, j + 1)) is negative here.
            EXPECT_LT(cross, 0) << t / 3;
            doubledArea -= cross;
            for (int k = 0; k < 3; ++k)
            {
                const bool onSide = i[k] == 0 ? (mask & 1) == 0 : i[k] == 16 ? (mask & 2) == 0 : false;
                const bool onTop = j[k] == 16 ? (mask & 4) == 0 : j[k] == 0 ? (mask & 8) == 0 : false;
                if (onSide)
                {
                    EXPECT_EQ(0, j[k] % 2) << "stitched side i uses odd vertex " << i[k] << "," << j[k];
                }
                if (onTop)
                {
                    EXPECT_EQ(0, i[k] % 2) << "stitched side j uses odd vertex " << i[k] << "," << j[k];
                }
            }
            // Quarter points of the unit quads inside the triangle (strictly).
            for (int32_t qi = 0; qi < 16; ++qi)
                for (int32_t qj = 0; qj < 16; ++qj)
                {
                    const float px = float(qi) + 0.3f, py = float(qj) + 0.6f;
                    auto side = [&](int a, int b) {
                        return (float(i[b] - i[a])) * (py - float(j[a])) - (float(j[b] - j[a])) * (px - float(i[a]));
                    };
                    if (side(0, 1) < 0 && side(1, 2) < 0 && side(2, 0) < 0)
                        ++covered[qi][qj];
                }
        }
        EXPECT_EQ(2 * 256, doubledArea);
        for (int32_t qi = 0; qi < 16; ++qi)
            for (int32_t qj = 0; qj < 16; ++qj)
                EXPECT_EQ(1, covered[qi][qj]) << qi << "," << qj;
    }
}

TEST(PatchIndexStripTest, StripsHoldTheListsTrianglesAndAreShared)
{
    for (uint32_t mask : {0u, 5u, 14u, 15u})
    {
        SCOPED_TRACE(mask);
        uint32_t count = 0;
        const uint16_t* strip = GetPatchIndexStrip(mask, count);
        ASSERT_NE(nullptr, strip);
        EXPECT_EQ(uint32_t(512 - 8 * StitchedSides(mask)), CountStripTriangles16(strip, count));
        dynamic_array<uint16_t> expanded;
        AppendStripAsTriangles16(strip, count, expanded);
        std::set<std::array<uint32_t, 3>> fromStrip, fromList;
        for (size_t t = 0; t < expanded.size(); t += 3)
            fromStrip.insert(Canonical(expanded[t], expanded[t + 1], expanded[t + 2]));
        dynamic_array<uint32_t> list;
        BuildPatchTriangleList(mask, list);
        for (size_t t = 0; t < list.size(); t += 3)
            fromList.insert(Canonical(list[t], list[t + 1], list[t + 2]));
        EXPECT_EQ(fromList, fromStrip);

        uint32_t again = 0;
        EXPECT_EQ(strip, GetPatchIndexStrip(mask, again));
        EXPECT_EQ(count, again);
        // Only the low four bits choose the variant.
        EXPECT_EQ(strip, GetPatchIndexStrip(mask | 0x30u, again));
    }
}

// The cache's entries are Default memory and its strips VertexData; building a strip
// takes one VertexData block for the triangle list, with room for every variant,
// besides the strip itself. Clean-up empties the cache; the next request refills it.
TEST(PatchIndexStripTest, TheCacheAllocatesUnderItsLabelsAndEmptiesAtCleanup)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    CleanupPatchIndexStripCache();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    InitializePatchIndexStripCache();
    const uint64_t entries = memory.GetLabelAllocationCount(kMemDefault);
    uint32_t count = 0;
    const uint16_t* strip = GetPatchIndexStrip(15, count);
    const uint64_t vertexData = memory.GetLabelAllocationCount(kMemVertexData);
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, entries);
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(2u, vertexData);

    for (uint32_t mask : {0u, 6u, 15u})
    {
        dynamic_array<uint32_t> list(kMemVertexData);
        BuildPatchTriangleList(mask, list);
        EXPECT_EQ(kPatchTriangleListRoom, list.capacity()) << mask;
    }

    CleanupPatchIndexStripCache();
    uint32_t again = 0;
    const uint16_t* rebuilt = GetPatchIndexStrip(15, again);
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(count, again);
    EXPECT_EQ(512u, CountStripTriangles16(rebuilt, again));
}
