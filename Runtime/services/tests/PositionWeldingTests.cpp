/*
 * Exercises WeldVertexPositions on empty, unique, duplicate and invalid input, and counts its
 * allocations. The function edits positions and indices in place, so tests compare against
 * expected tables or copies taken beforehand. The cube test checks the result by meaning: each
 * index must still lead to the position it led to before.
 */
#include "Runtime/services/settings/PositionWelding.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
dynamic_array<Vector3f> Positions(std::initializer_list<Vector3f> list)
{
    dynamic_array<Vector3f> positions;
    for (const Vector3f& p : list)
        positions.push_back(p);
    return positions;
}

dynamic_array<int32_t> Indices(std::initializer_list<int32_t> list)
{
    dynamic_array<int32_t> indices;
    for (int32_t i : list)
        indices.push_back(i);
    return indices;
}

// Uses float ==, so -0.0 equals 0.0 and NaN equals nothing, which is the rule of the weld itself;
// a bytewise comparison would differ on both.
bool SamePosition(const Vector3f& a, const Vector3f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

TEST(PositionWeldingTest, EmptyAndUniqueInputsAreLeftAlone)
{
    dynamic_array<Vector3f> positions;
    dynamic_array<int32_t> indices;
    dynamic_array<int32_t> remap;
    EXPECT_FALSE(WeldVertexPositions(positions, indices, remap));
    EXPECT_TRUE(remap.empty());

    // The second position has the first one's numbers in another order and the third differs in
    // one coordinate, so a match on part of the data or on a hash alone would show.
    positions = Positions({{1, 2, 3}, {3, 2, 1}, {1, 2, 4}});
    indices = Indices({2, 1, 0});
    EXPECT_FALSE(WeldVertexPositions(positions, indices, remap));
    ASSERT_EQ(3u, positions.size());
    EXPECT_EQ(2, indices[0]);
    ASSERT_EQ(3u, remap.size());
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(i, remap[i]);
}

TEST(PositionWeldingTest, SignedZerosMergeAndNaNsNever)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Vertices 0, 1 and 4 are all zero apart from sign and become vertex 0. The two NaN vertices
    // have equal contents but stay separate as 1 and 2, leaving three positions.
    dynamic_array<Vector3f> positions = Positions({{0, 0, 0}, {-0.0f, 0, 0}, {nan, 1, 1}, {nan, 1, 1}, {0, -0.0f, -0.0f}});
    dynamic_array<int32_t> indices = Indices({0, 1, 2, 3, 4});
    dynamic_array<int32_t> remap;
    EXPECT_TRUE(WeldVertexPositions(positions, indices, remap));
    ASSERT_EQ(3u, positions.size());
    // One table serves both checks: indices starts as 0 to 4, so after the weld each entry equals
    // the remap value of its own slot.
    const int32_t expected[] = {0, 0, 1, 2, 0};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expected[i], remap[i]) << i;
        EXPECT_EQ(expected[i], indices[i]) << i;
    }
    EXPECT_TRUE(std::isnan(positions[1].x) && std::isnan(positions[2].x));
}

TEST(PositionWeldingTest, ACubeOfFourVerticesPerFaceWeldsToItsEightCorners)
{
    dynamic_array<Vector3f> positions;
    dynamic_array<int32_t> indices;
    // Three axes, two sides and four corners give 24 vertices, and six indices per face give 36.
    // Every cube corner belongs to three faces, so 24 becomes 8.
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float side : {-0.5f, 0.5f})
        {
            const int32_t first = int32_t(positions.size());
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            for (const auto& corner : corners)
            {
                float coordinates[3];
                coordinates[axis] = side;
                // The other two axes follow cyclically: for axis 2 the corner values go to
                // coordinates 0 and 1.
                coordinates[(axis + 1) % 3] = corner[0];
                coordinates[(axis + 2) % 3] = corner[1];
                positions.push_back(Vector3f{coordinates[0], coordinates[1], coordinates[2]});
            }
            for (int32_t i : {0, 1, 2, 0, 2, 3})
                indices.push_back(first + i);
        }
    }
    // Copies are needed because the weld overwrites both arrays.
    const dynamic_array<Vector3f> original = positions;
    const dynamic_array<int32_t> originalIndices = indices;
    dynamic_array<int32_t> remap;
    ASSERT_TRUE(WeldVertexPositions(positions, indices, remap));
    ASSERT_EQ(8u, positions.size());
    ASSERT_EQ(36u, indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
    {
        // The cast turns a negative index into a huge number, so one comparison covers both ends.
        // It is an ASSERT because the index is used on the next line.
        ASSERT_LT(uint32_t(indices[i]), 8u);
        EXPECT_TRUE(SamePosition(positions[indices[i]], original[originalIndices[i]])) << i;
    }
    // Eight positions that all differ, together with the check above, mean that each corner was
    // kept once.
    for (size_t a = 0; a < 8; ++a)
        for (size_t b = a + 1; b < 8; ++b)
            EXPECT_FALSE(SamePosition(positions[a], positions[b]));
}

TEST(PositionWeldingTest, AnIndexOutsideTheVerticesRefusesTheWeld)
{
    // Tries the first index past two vertices, one far beyond and a negative one. The bad index
    // comes last and the vertices are duplicates, so a weld that began before checking would
    // already have turned indices[1] from 1 into 0.
    for (int32_t bad : {2, 1000000, -1})
    {
        dynamic_array<Vector3f> positions = Positions({{1, 1, 1}, {1, 1, 1}});
        dynamic_array<int32_t> indices = Indices({0, 1, bad});
        dynamic_array<int32_t> remap;
        EXPECT_FALSE(WeldVertexPositions(positions, indices, remap)) << bad;
        EXPECT_EQ(2u, positions.size());
        EXPECT_EQ(bad, indices[2]);
        EXPECT_EQ(1, indices[1]);
    }
}

// The hash table is one block of the global array allocator, whatever the input.
TEST(PositionWeldingTest, TheWorkingBlockIsOneGlobalArrayAllocation)
{
    dynamic_array<Vector3f> positions = Positions({{1, 1, 1}, {2, 2, 2}, {1, 1, 1}});
    dynamic_array<int32_t> indices = Indices({0, 1, 2});
    dynamic_array<int32_t> remap;
    // Reserved before counting starts, so that growing remap does not add to the count.
    remap.reserve(3);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    // Counts the calling thread alone, so allocations made by other threads do not disturb the
    // expected 1.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const bool welded = WeldVertexPositions(positions, indices, remap);
    // Counting stops before the expectations, which might allocate themselves.
    memory.SetLabelCounting(false);
    EXPECT_TRUE(welded);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemNewDelete));
}
