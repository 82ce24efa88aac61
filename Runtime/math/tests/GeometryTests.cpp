/*
 * Pins down polyline simplification, triangle area, the closest point on a triangle and the
 * four-wide sphere and box batches with small inputs whose answers can be worked out by hand. The
 * polyline tests go through two helpers that run a simplifier and hand back the kept indices, so
 * an expectation reads as a plain index list. The batch tests fill raw lanes and read them back as
 * elements, or the reverse, to fix the mapping from element number to batch and lane. The tests
 * share no mutable state, so they can run in any order.
 */
#include "Runtime/math/PolylineSimplification.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/math/TriangleArea.h"
#include "Runtime/math/TriangleClosestPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Copies the kept indices into a std::vector, which gtest can compare with a braced list and print
// on failure. The tolerance fills all four components of the vector argument. An empty input is
// passed on with a count of 0.
std::vector<int32_t> Keep2D(const std::vector<Vector2f>& points, float tolerance)
{
    dynamic_array<int32_t> keep;
    SimplifyPolyline2D(points.data(), int(points.size()), Vector4f(tolerance, tolerance, tolerance, tolerance), keep);
    return std::vector<int32_t>(keep.begin(), keep.end());
}

std::vector<int32_t> Keep3D(const std::vector<Vector3f>& points, float tolerance)
{
    dynamic_array<int32_t> keep;
    SimplifyPolyline3D(points.data(), int(points.size()), Vector4f(tolerance, tolerance, tolerance, tolerance), keep);
    return std::vector<int32_t>(keep.begin(), keep.end());
}

typedef std::vector<int32_t> Indices;
}

TEST(SimplifyPolyline, CollinearAndOffsetPoints)
{
    EXPECT_EQ(Indices({ 0, 2 }), Keep2D({ { 0, 0 }, { 1, 0 }, { 2, 0 } }, 0.5f));
    // The middle point lies 1 unit from the chord along y = 0: beyond the tolerance of 0.5, so it
    // stays, but within 1.5 on the next line, so it goes.
    EXPECT_EQ(Indices({ 0, 1, 2 }), Keep2D({ { 0, 0 }, { 1, 1 }, { 2, 0 } }, 0.5f));
    EXPECT_EQ(Indices({ 0, 2 }), Keep2D({ { 0, 0 }, { 1, 1 }, { 2, 0 } }, 1.5f));
    EXPECT_EQ(Indices({ 0, 2 }), Keep3D({ { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }, 0.5f));
    EXPECT_EQ(Indices({ 0, 1, 2 }), Keep3D({ { 0, 0, 0 }, { 1, 0, 1 }, { 2, 0, 0 } }, 0.5f));
    EXPECT_EQ(Indices({ 0, 2 }), Keep3D({ { 0, 0, 0 }, { 1, 0, 1 }, { 2, 0, 0 } }, 1.5f));
}

TEST(SimplifyPolyline, SplitsRecursivelyAtTheFarthestPoint)
{
    // A zig-zag with one small wiggle: the wiggle goes, the corners stay.
    const std::vector<Vector2f> line = { { 0, 0 }, { 1, 0.01f }, { 2, 0 }, { 3, 3 }, { 4, 0 }, { 5, 0 } };
    // Index 3 is farthest from the chord (0,0)-(5,0), at distance 3. Left of it, index 2 is about
    // 1.41 from the line to (3,3), and then index 1 is 0.01 from the segment between 0 and 2,
    // under the tolerance of 0.1. Right of it, index 4 is about 0.83 from the line (3,3)-(5,0) and
    // stays.
    EXPECT_EQ(Indices({ 0, 2, 3, 4, 5 }), Keep2D(line, 0.1f));
    std::vector<Vector3f> line3;
    // Moves the second coordinate to z and leaves y at 0. Distances are unchanged, so the 3D form
    // must keep the same indices as the 2D one.
    for (const Vector2f& p : line)
        line3.push_back(Vector3f(p.x, 0.0f, p.y));
    EXPECT_EQ(Indices({ 0, 2, 3, 4, 5 }), Keep3D(line3, 0.1f));
}

TEST(SimplifyPolyline, ClosedLoopsAndShortLines)
{
    // The closing point equals the first: the first segment ends at the last point
    // that differs (index 3, which as a segment end is not itself kept), and the
    // closing index stays.
    const std::vector<Vector2f> loop = { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } };
    EXPECT_EQ(Indices({ 0, 1, 2, 4 }), Keep2D(loop, 0.1f));
    EXPECT_EQ(Indices({ 0, 1 }), Keep2D({ { 0, 0 }, { 5, 5 } }, 0.1f));
    // A single point yields an empty list, not index 0, while two points are both kept.
    EXPECT_EQ(Indices(), Keep2D({ { 0, 0 } }, 0.1f));
    EXPECT_EQ(Indices(), Keep3D({}, 0.1f));
    // Every point on the first: only the ends.
    EXPECT_EQ(Indices({ 0, 3 }), Keep3D({ { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 } }, 0.1f));
}

TEST(TriangleArea, SignFollowsTheWinding)
{
    // Counterclockwise order, with x to the right and y up, gives the negative sign; swapping the
    // last two points flips it.
    EXPECT_EQ(-0.5f, TriangleArea2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)));
    EXPECT_EQ(0.5f, TriangleArea2D(Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 0)));
    EXPECT_EQ(0.0f, TriangleArea2D(Vector2f(0, 0), Vector2f(1, 1), Vector2f(2, 2)));
    // The triangle has base 1 and height 2, and z is 5 throughout. The result has size 1, so the
    // height above the plane plays no part in it.
    const Vector3f raised[3] = { Vector3f(0, 0, 5), Vector3f(1, 0, 5), Vector3f(0, 2, 5) };
    EXPECT_EQ(-1.0f, TriangleArea2D(raised));

    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // The 3D area carries no sign: reversing or rotating the vertices still gives 0.5.
    EXPECT_EQ(0.5f, TriangleArea3D(a, b, c));
    EXPECT_EQ(0.5f, TriangleArea3D(c, b, a));
    EXPECT_EQ(0.5f, TriangleArea3D(b, c, a));
    EXPECT_EQ(0.0f, TriangleArea3D(a, b, Vector3f(2, 0, 0)));
    // An equilateral triangle with side sqrt(2) has area sqrt(3) / 4 * 2, which is sqrt(3) / 2.
    EXPECT_FLOAT_EQ(std::sqrt(3.0f) / 2.0f, TriangleArea3D(Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)));
}

// Each Voronoi region of a right triangle in the x-y plane, with points off the plane:
// the nearest point drops the height and stops at the region's vertex or edge.
TEST(ClosestPointOnTriangle, EachRegionGivesItsVertexEdgeOrFacePoint)
{
    // The edge bc lies on x + y = 4, so (3, 3, 5) drops its height and moves back along (1, 1) to
    // (2, 2, 0). The last row puts the point exactly on b, where the distance is zero.
    const Vector3f a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    const struct
    {
        const char* region;
        Vector3f p;
        Vector3f expected;
    } cases[] = {
        {"vertex a", Vector3f(-1, -1, 2), a},
        {"vertex b", Vector3f(6, -1, 0), b},
        {"vertex c", Vector3f(-1, 7, -3), c},
        {"edge ab", Vector3f(1, -2, 1), Vector3f(1, 0, 0)},
        {"edge ac", Vector3f(-2, 3, 0), Vector3f(0, 3, 0)},
        {"edge bc", Vector3f(3, 3, 5), Vector3f(2, 2, 0)},
        {"face", Vector3f(1, 1, -2), Vector3f(1, 1, 0)},
        {"on a vertex", b, b},
    };
    for (const auto& test : cases)
    {
        const Vector3f q = ClosestPointOnTriangle(test.p, a, b, c);
        EXPECT_FLOAT_EQ(q.x, test.expected.x) << test.region;
        EXPECT_FLOAT_EQ(q.y, test.expected.y) << test.region;
        EXPECT_FLOAT_EQ(q.z, test.expected.z) << test.region;
    }
}

TEST(SweptSphereBatch4, ElementsAreColumnsOfBatches)
{
    // Zeroing both batches matters: the components of element 5 that are not set below must read
    // back as 0, and so must the flag of element 4.
    SweptSphereBatch4 batches[2] = {};
    batches[1].index[1] = 77;
    batches[1].firstX[1] = 1.0f;
    batches[1].secondZ[1] = 2.0f;
    batches[1].radius[1] = 0.5f;
    // A non-zero value whose lowest byte is 0: the flag must be tested as a whole word, since
    // cutting it to one byte would read as false.
    batches[1].flag[1] = 0x100;
    // Element 5 is batch 5 / 4 = 1, lane 5 % 4 = 1, the lane filled above.
    const SweptSphereBatch4::Element e = SweptSphereBatch4::GetElement(batches, 5);
    EXPECT_EQ(77, e.index);
    EXPECT_EQ(Vector3f(1, 0, 0), e.first);
    EXPECT_EQ(Vector3f(0, 0, 2), e.second);
    EXPECT_EQ(0.5f, e.radius);
    EXPECT_TRUE(e.flag);
    EXPECT_FALSE(SweptSphereBatch4::GetElement(batches, 4).flag);
}

TEST(SweptSphereBatch4, SetElementWritesOnlyItsColumn)
{
    SweptSphereBatch4 batches[2];
    // Each cell starts as 0xEEEEEEEE, a pattern none of the written values has, so a changed cell
    // is a written cell.
    std::memset(batches, 0xEE, sizeof(batches));
    SweptSphereBatch4 untouched[2];
    std::memcpy(untouched, batches, sizeof(batches));
    const SweptSphereBatch4::Element written{ -3, Vector3f(1, 2, 3), Vector3f(4, 5, 6), 0.25f, true };
    SweptSphereBatch4::SetElement(batches, 6, written);

    const SweptSphereBatch4::Element e = SweptSphereBatch4::GetElement(batches, 6);
    EXPECT_EQ(-3, e.index);
    EXPECT_EQ(Vector3f(1, 2, 3), e.first);
    EXPECT_EQ(Vector3f(4, 5, 6), e.second);
    EXPECT_EQ(0.25f, e.radius);
    // True is stored as the number 1, not as a mask with every bit set.
    EXPECT_EQ(1u, batches[1].flag[2]);
    // Every other 32-bit cell keeps what it held: the element is one column of batch 1.
    const uint32_t* after = reinterpret_cast<const uint32_t*>(batches);
    const uint32_t* before = reinterpret_cast<const uint32_t*>(untouched);
    for (size_t cell = 0; cell < sizeof(batches) / 4; ++cell)
    {
        // A batch is nine rows of four 32-bit cells, 36 in total. Element 6 is batch 1, lane 2, so
        // the cells 38, 42 and so on up to 70 change.
        const bool inColumn = cell >= 36 && cell % 4 == 2;
        EXPECT_EQ(inColumn, after[cell] != before[cell]) << "cell " << cell;
    }
    SweptSphereBatch4::SetElement(batches, 6, SweptSphereBatch4::Element{ 0, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0.0f, false });
    EXPECT_EQ(0u, batches[1].flag[2]);
}

TEST(AnyBoxOverlapsBoxes4, TouchingCountsAndTheFirstHitEndsTheTest)
{
    // Each inner list holds one coordinate of all four boxes, so the centres are (0,0,0),
    // (10,0,0), (20,0,0) and (30,0,0), with half-sizes of 1.
    Vector3f4 center = { { 0, 10, 20, 30 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } };
    Vector3f4 extent = { { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } };
    EXPECT_FALSE(AnyBoxOverlapsBoxes4(center, extent, nullptr, 0));

    const BoxCenterExtent touching = { { 12.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f } };
    // The distance to the box at x = 10 is 2, exactly the sum of the half-sizes 1 + 1, and that
    // counts as overlap. Moving 0.001 further along x ends it.
    EXPECT_TRUE(AnyBoxOverlapsBoxes4(center, extent, &touching, 1));
    const BoxCenterExtent apart = { { 12.001f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f } };
    EXPECT_FALSE(AnyBoxOverlapsBoxes4(center, extent, &apart, 1));
    const BoxCenterExtent offInY = { { 30.0f, 2.5f, 0.0f }, { 1.0f, 0.4f, 1.0f } };
    // x and z coincide with the box at 30, but 2.5 in y exceeds 1 + 0.4. Overlap is needed on all
    // three axes.
    EXPECT_FALSE(AnyBoxOverlapsBoxes4(center, extent, &offInY, 1));
    const BoxCenterExtent nan = { { NAN, 0.0f, 0.0f }, { 100.0f, 100.0f, 100.0f } };
    // Comparisons with NaN are false, so a box with such a centre hits nothing, even with
    // half-sizes of 100.
    EXPECT_FALSE(AnyBoxOverlapsBoxes4(center, extent, &nan, 1));

    // The second box overlaps: the third, never read, may hold anything (here it lies
    // past the end of a two-box buffer that AddressSanitizer guards).
    std::vector<BoxCenterExtent> boxes = { apart, { { 31.0f, 0.5f, -1.5f }, { 0.5f, 0.5f, 0.5f } } };
    // The second box is 1, 0.5 and 1.5 away from the one at x = 30 against summed half-sizes of
    // 1.5, so it hits, just touching in z. The count of 3 is larger than the vector on purpose,
    // which makes the early exit part of what is checked.
    EXPECT_TRUE(AnyBoxOverlapsBoxes4(center, extent, boxes.data(), 3));
}
