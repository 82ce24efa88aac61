/*
 * Turns triangle lists into strips and back, and checks that the same triangles return with the
 * same winding. Stripify is compared through a sorted, canonical list, since the order of
 * triangles and their starting vertex may change on the way. The remaining tests fix the parts by
 * exact values: the edge links between triangles, the radix sort, the decoding of strips and the
 * reuse of a TriangleStripifier, whose Init must succeed before Compute can.
 */
#include "Runtime/math/StripToTriangles.h"
#include "Runtime/math/TriangleStripifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace
{
typedef std::array<uint32_t, 3> Triangle;

// The rotation of a triangle that starts at its smallest index: the same triangle
// with the same winding compares equal.
Triangle Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    // Only rotates, never swaps, so (2, 1, 3) becomes (1, 3, 2) and stays different from (1, 2,
    // 3), which has the opposite winding.
    if (b < a && b < c)
        return { b, c, a };
    if (c < a && c < b)
        return { c, a, b };
    return { a, b, c };
}

std::vector<Triangle> TrianglesOf(const std::vector<uint32_t>& indices)
{
    std::vector<Triangle> triangles;
    // One or two leftover indices at the end are ignored. Duplicates survive the sort, so a
    // triangle that was emitted twice makes the comparison fail.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back(Canonical(indices[i], indices[i + 1], indices[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<Triangle> StripTriangles(const dynamic_array<uint32_t>& strip)
{
    // The count must come first: StripToTriangles32 writes through a bare pointer and is not told
    // how much room there is.
    std::vector<uint32_t> list(size_t(CountStripTriangles32(strip.data(), uint32_t(strip.size()))) * 3);
    StripToTriangles32(strip.data(), uint32_t(strip.size()), list.data());
    return TrianglesOf(list);
}

std::vector<uint32_t> Grid(int n)
{
    std::vector<uint32_t> indices;
    const uint32_t row = uint32_t(n + 1);
    for (uint32_t y = 0; y < uint32_t(n); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(n); ++x)
        {
            // Both triangles of a cell share the diagonal from i + row to i + 1 and run along it
            // in opposite directions, as consistent winding requires. For n = 2 the first cell
            // gives 0, 3, 1 and 1, 3, 4.
            const uint32_t i = y * row + x;
            indices.insert(indices.end(), { i, i + row, i + 1, i + 1, i + row, i + row + 1 });
        }
    }
    return indices;
}

// A closed cube, every face wound outwards.
std::vector<uint32_t> Cube()
{
    return { 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7 };
}

void ExpectStripCoversEachTriangleOnce(const std::vector<uint32_t>& indices)
{
    dynamic_array<uint32_t> strip;
    // ASSERT_TRUE leaves only this helper, not the test that called it, so later meshes are still
    // tried.
    ASSERT_TRUE(Stripify(indices.data(), uint32_t(indices.size()), strip));
    EXPECT_EQ(TrianglesOf(indices), StripTriangles(strip));
    // The output must be sized exactly, with no spare capacity.
    EXPECT_EQ(strip.size(), strip.capacity());
}
}

TEST(Stripify, TwoTrianglesSharingAnEdgeMakeOneStripOfFour)
{
    const uint32_t indices[] = { 0, 1, 2, 2, 1, 3 };
    dynamic_array<uint32_t> strip;
    ASSERT_TRUE(Stripify(indices, 6, strip));
    EXPECT_EQ(4u, strip.size());
    EXPECT_EQ(TrianglesOf({ 0, 1, 2, 2, 1, 3 }), StripTriangles(strip));
}

TEST(Stripify, SeparateTrianglesAreJoinedByDegenerateTriangles)
{
    // The seventh index does not complete a triangle and must not turn up in the strip.
    const uint32_t indices[] = { 0, 1, 2, 3, 4, 5, 9 };
    dynamic_array<uint32_t> strip;
    ASSERT_TRUE(Stripify(indices, 7, strip));
    // 3 + 2 joining vertices + 1 for parity + 3.
    EXPECT_EQ(9u, strip.size());
    EXPECT_EQ(TrianglesOf({ 0, 1, 2, 3, 4, 5 }), StripTriangles(strip));
    EXPECT_EQ(strip.end(), std::find(strip.begin(), strip.end(), 9u));
}

TEST(Stripify, FailuresLeaveTheOutputEmpty)
{
    dynamic_array<uint32_t> strip;
    strip.push_back(42);
    // Three triangles share the edge 0-1, which a link to a single neighbour cannot express, so
    // the build fails. The 42 shows that old contents are cleared too. An index count of zero is
    // also a failure.
    const uint32_t fan[] = { 0, 1, 2, 1, 0, 3, 0, 1, 4 };
    EXPECT_FALSE(Stripify(fan, 9, strip));
    EXPECT_TRUE(strip.empty());
    EXPECT_FALSE(Stripify(fan, 0, strip));
}

TEST(Stripify, OppositeWindingEndsTheStrip)
{
    // The second triangle shares edge 1-2 in the same direction: not a strip neighbour.
    const uint32_t indices[] = { 0, 1, 2, 1, 2, 3 };
    // Using the class directly shows the two strips before they are joined; Stripify returns a
    // single one. Init takes the number of triangles, Stripify the number of indices.
    TriangleStripifier stripifier;
    ASSERT_TRUE(stripifier.Init(indices, 2));
    TriangleStripifier::Result result;
    ASSERT_TRUE(stripifier.Compute(result));
    EXPECT_EQ(2u, stripifier.GetStripLengths().size());
    dynamic_array<uint32_t> strip;
    ASSERT_TRUE(Stripify(indices, 6, strip));
    EXPECT_EQ(TrianglesOf({ 0, 1, 2, 1, 2, 3 }), StripTriangles(strip));
}

TEST(Stripify, KnownMeshesComeBackTriangleForTriangle)
{
    ExpectStripCoversEachTriangleOnce(Grid(16));
    ExpectStripCoversEachTriangleOnce(Grid(3));
    ExpectStripCoversEachTriangleOnce(Cube());
    // Two separate islands of different sizes.
    std::vector<uint32_t> islands = Grid(2);
    for (uint32_t i : { 100u, 101u, 102u, 102u, 101u, 103u, 200u, 201u, 202u })
        islands.push_back(i);
    ExpectStripCoversEachTriangleOnce(islands);
}

TEST(TriangleAdjacency, LinksAndEdgeQueries)
{
    const uint32_t indices[] = { 0, 1, 2, 2, 1, 3 };
    TriangleAdjacency adjacency;
    ASSERT_TRUE(adjacency.Build(indices, 2));
    // A link holds the neighbour's triangle number in the low 30 bits and the neighbour's edge
    // number in the top two. Edge 0 joins the first and second vertex, edge 1 the first and third,
    // edge 2 the second and third. So edge 2 of triangle 0 (1-2) meets edge 0 of triangle 1 (2-1),
    // and each points at the other.
    EXPECT_EQ(1u | (0u << 30), adjacency.GetFace(0).link[2]);
    EXPECT_EQ(0u | (2u << 30), adjacency.GetFace(1).link[0]);
    EXPECT_EQ(TriangleAdjacency::kBoundary, adjacency.GetFace(0).link[0]);
    EXPECT_EQ(0u, adjacency.OppositeVertex(0, 2, 1));
    // Vertices that form no edge of the triangle give 0xFFFFFFFF here and 255 from the edge
    // searches.
    EXPECT_EQ(0xFFFFFFFFu, adjacency.OppositeVertex(0, 0, 3));
    EXPECT_EQ(1, adjacency.FindEdge(0, 2, 0));
    EXPECT_EQ(255, adjacency.FindEdge(0, 3, 0));
    // The oriented search follows the winding 0-1, 1-2, 2-0, so 1-0 is found only when the last
    // argument flips the direction. Edge 1 therefore matches as 2-0, not 0-2.
    EXPECT_EQ(0, adjacency.FindOrientedEdge(0, 0, 1, false));
    EXPECT_EQ(255, adjacency.FindOrientedEdge(0, 1, 0, false));
    EXPECT_EQ(0, adjacency.FindOrientedEdge(0, 1, 0, true));
    EXPECT_EQ(1, adjacency.FindOrientedEdge(0, 2, 0, false));
    EXPECT_EQ(2, adjacency.FindOrientedEdge(0, 1, 2, false));
}

TEST(RadixSorter, OrdersByTheLastKeyWithTiesInThePreviousOrder)
{
    const int32_t first[] = { 3, 1, 2, 0, 4, 5 };
    const int32_t second[] = { 7, -1, 7, 300000, -1, -70000 };
    RadixSorter sorter;
    // The sorter keeps its order between calls. The first sort puts element 2 before element 0, so
    // their equal keys of 7 come out as 2, 0 in the second; a new sorter would leave them as 0, 2.
    sorter.Sort(first, 6, true);
    const uint32_t* ranks = sorter.Sort(second, 6, true);
    const uint32_t expected[] = { 5, 1, 4, 2, 0, 3 };
    EXPECT_TRUE(std::equal(expected, expected + 6, ranks));

    // Unsigned: negative words are the largest.
    RadixSorter unsignedSorter;
    ranks = unsignedSorter.Sort(second, 6, false);
    const uint32_t expectedUnsigned[] = { 0, 2, 3, 5, 1, 4 };
    EXPECT_TRUE(std::equal(expectedUnsigned, expectedUnsigned + 6, ranks));

    const float values[] = { 2.5f, -1.0f, -3.5f, 0.0f, -1.5f, 10.0f, -0.25f };
    RadixSorter floatSorter;
    ranks = floatSorter.Sort(values, 7);
    for (int i = 1; i < 7; ++i)
        EXPECT_LE(values[ranks[i - 1]], values[ranks[i]]) << i;
    // Among negative floats the larger bit pattern is the smaller number, so their order must be
    // reversed. This set has no positive value, and it is shorter than the previous one sorted by
    // the same object.
    const float negatives[] = { -1.0f, -1.5f, -1.25f };
    ranks = floatSorter.Sort(negatives, 3);
    EXPECT_EQ(1u, ranks[0]);
    EXPECT_EQ(2u, ranks[1]);
    EXPECT_EQ(0u, ranks[2]);
}

TEST(StripToTriangles, DropsDegenerateTrianglesAndUndoesTheAlternation)
{
    const uint16_t quad[] = { 0, 1, 2, 3 };
    uint16_t out16[6];
    ASSERT_EQ(2u, CountStripTriangles16(quad, 4));
    StripToTriangles16To16(quad, 4, out16);
    const uint16_t expected[] = { 0, 1, 2, 2, 1, 3 };
    EXPECT_TRUE(std::equal(expected, expected + 6, out16));

    // The window (1, 2, 2) and the next, (2, 2, 3), are dropped but still count for the
    // alternation. The last one, (2, 3, 4), is at odd position 3, so its first two vertices are
    // swapped to 3, 2, 4.
    const uint32_t joined[] = { 0, 1, 2, 2, 3, 4 };
    ASSERT_EQ(2u, CountStripTriangles32(joined, 6));
    uint32_t out32[6];
    StripToTriangles32(joined, 6, out32);
    const uint32_t expectedJoined[] = { 0, 1, 2, 3, 2, 4 };
    EXPECT_TRUE(std::equal(expectedJoined, expectedJoined + 6, out32));

    // 0xFFFF is an ordinary vertex index here, not a strip restart, and widens without sign
    // extension.
    const uint16_t wide[] = { 0xFFFF, 1, 2 };
    uint32_t widened[3];
    StripToTriangles16(wide, 3, widened);
    EXPECT_EQ(0xFFFFu, widened[0]);
    // Fewer than three indices must give 0; an unsigned count - 2 would wrap for shorter input.
    EXPECT_EQ(0u, CountStripTriangles32(joined, 2));
}

TEST(StripToTriangles, AppendKeepsWhatTheArrayHeld)
{
    dynamic_array<uint32_t> list;
    for (uint32_t i = 0; i < 6; ++i)
        list.push_back(100 + i);
    // Two indices make no triangle, so the array must stay as it was.
    const uint16_t two[] = { 0, 1 };
    AppendStripAsTriangles16To32(two, 2, list);
    EXPECT_EQ(6u, list.size());
    const uint32_t quad[] = { 0, 1, 2, 3 };
    AppendStripAsTriangles32(quad, 4, list);
    ASSERT_EQ(12u, list.size());
    EXPECT_EQ(105u, list[5]);
    EXPECT_EQ(2u, list[9]);
    EXPECT_EQ(3u, list[11]);
    dynamic_array<uint16_t> small;
    const uint16_t quad16[] = { 0, 1, 2, 3 };
    AppendStripAsTriangles16(quad16, 4, small);
    EXPECT_EQ(6u, small.size());
}

TEST(TriangleStripifier, SixteenBitIndicesAndReuse)
{
    const uint16_t pair[] = { 0, 1, 2, 2, 1, 3 };
    TriangleStripifier stripifier;
    TriangleStripifier::Result result;
    // Compute fails until an Init has succeeded.
    EXPECT_FALSE(stripifier.Compute(result));
    ASSERT_TRUE(stripifier.Init(pair, 2));
    ASSERT_TRUE(stripifier.Compute(result));
    EXPECT_EQ(1u, result.stripCount);
    EXPECT_EQ(4u, result.lengths[0]);
    // A second Init replaces the first adjacency; a failed one leaves none.
    const uint16_t fan[] = { 0, 1, 2, 1, 0, 3, 0, 1, 4 };
    EXPECT_FALSE(stripifier.Init(fan, 3));
    EXPECT_FALSE(stripifier.Compute(result));
}
