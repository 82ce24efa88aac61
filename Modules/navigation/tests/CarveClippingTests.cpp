// Cutting loops by planes and convex volumes, and outline simplification.
#include "Modules/navigation/carving/CarveClipping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A loop in the xz plane with side 2. The winding matters to the expected labels, since they
// follow the order of the vertices.
dynamic_array<Vector3f> Square()
{
    dynamic_array<Vector3f> loop(kMemTempAlloc);
    loop.push_back(Vector3f(0, 0, 0));
    loop.push_back(Vector3f(2, 0, 0));
    loop.push_back(Vector3f(2, 0, 2));
    loop.push_back(Vector3f(0, 0, 2));
    return loop;
}
}

TEST(CarveClipping, ASquareCutByAPlaneKeepsTheNegativeHalfWithItsEdgeLabels)
{
    const dynamic_array<Vector3f> square = Square();
    dynamic_array<Vector3f> out(kMemTempAlloc);
    dynamic_array<uint8_t> labels(kMemTempAlloc);
    for (uint8_t i = 0; i < 4; ++i)
        labels.push_back(i);
    // The plane stands for x - 1, so the vertices at x 2 are at distance +1 and are cut away,
    // while those at x 0 are kept.
    const Plane cut{1, 0, 0, -1};
    ASSERT_EQ(0, ClipPolygonByPlane(out, square, cut, &labels, 5, 0.001f));
    const Vector3f expected[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}, {0, 0, 2}};
    // A label belongs to the edge that arrives at its vertex. Vertex (1, 0, 0) ends the shortened
    // edge from the origin and keeps 1; (1, 0, 2) ends the new edge along the cut and gets the
    // passed label 5 with the top bit set.
    const uint8_t expectedLabels[4] = {0, 1, 0x80 | 5, 3};
    ASSERT_EQ(4u, out.size());
    ASSERT_EQ(4u, labels.size());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i].x, out[i].x) << i;
        EXPECT_EQ(expected[i].z, out[i].z) << i;
        EXPECT_EQ(expectedLabels[i], labels[i]) << i;
    }
    // Wholly on one side: the output is left alone.
    out.clear();
    // The result tells the sides apart, as the untouched output cannot: x - 3 is negative at every
    // vertex and gives -1, x + 3 is positive and gives 1. Labels may be null.
    EXPECT_EQ(-1, ClipPolygonByPlane(out, square, Plane{1, 0, 0, -3}, nullptr, 0, 0.001f));
    EXPECT_EQ(1, ClipPolygonByPlane(out, square, Plane{1, 0, 0, 3}, nullptr, 0, 0.001f));
    EXPECT_TRUE(out.empty());
    // A vertex half the tolerance outside counts as on the plane.
    EXPECT_EQ(-1, ClipPolygonByPlane(out, square, Plane{1, 0, 0, -2 + 0.0005f}, nullptr, 0, 0.001f));
}

TEST(CarveClipping, VolumesKeepInsideLoopsAndEmptyOutsideOnes)
{
    struct Case
    {
        const char* what;
        float offset;
        size_t vertices;
    };
    // A box x, z in [-offset, offset] around the square's corner region.
    for (const Case c : {Case{"inside", 5, 4}, Case{"outside", -0.5f, 0}})
    {
        dynamic_array<Plane> volume(kMemTempAlloc);
        // With offset -0.5 this plane is x + 0.5, which is at least 0.5 over the whole square, so
        // the loop is emptied.
        volume.push_back(Plane{1, 0, 0, -c.offset});
        volume.push_back(Plane{-1, 0, 0, -c.offset});
        volume.push_back(Plane{0, 0, 1, -c.offset});
        volume.push_back(Plane{0, 0, -1, -c.offset});
        dynamic_array<Vector3f> loop = Square();
        dynamic_array<Vector3f> scratch(kMemTempAlloc);
        dynamic_array<uint8_t> labels(kMemTempAlloc);
        ClipPolygonByHull(loop, volume, scratch, labels, 0.001f);
        EXPECT_EQ(c.vertices, loop.size()) << c.what;
        if (c.vertices == 4)
        {
            // The label array starts empty; the hull clip numbers the edges itself, and an uncut
            // loop keeps 0 to 3.
            for (uint8_t i = 0; i < 4; ++i)
                EXPECT_EQ(i, labels[i]) << c.what;
        }
    }
}

// Loops longer than 32 vertices are cut like short ones (the storage grows).
TEST(CarveClipping, LongLoopsAreCutWithTheSameRule)
{
    dynamic_array<Vector3f> loop(kMemTempAlloc);
    const int n = 48;
    for (int i = 0; i < n; ++i)
    {
        // The negative angle winds this loop the opposite way to Square().
        const float a = -6.2831853f * float(i) / float(n);
        loop.push_back(Vector3f(std::cos(a), 0, std::sin(a)));
    }
    dynamic_array<Plane> volume(kMemTempAlloc);
    for (int p = 0; p < 40; ++p)
    {
        // Each plane lies 0.9 from the centre and cuts a cap about 26 degrees to either side of
        // its normal. Normals are 9 degrees apart, so no point of the unit circle survives.
        const float a = 6.2831853f * float(p) / 40.0f;
        volume.push_back(Plane{std::cos(a), 0, std::sin(a), -0.9f});
    }
    dynamic_array<Vector3f> scratch(kMemTempAlloc);
    dynamic_array<uint8_t> labels(kMemTempAlloc);
    ClipPolygonByHull(loop, volume, scratch, labels, 1e-4f);
    // The caps overlap: what is left is the volume's own 40-gon.
    ASSERT_EQ(40u, loop.size());
    ASSERT_EQ(loop.size(), labels.size());
    for (const Vector3f& v : loop)
        for (const Plane& plane : volume)
            EXPECT_LE(plane.a * v.x + plane.c * v.z + plane.d, 1e-4f);
}

TEST(CarveClipping, SimplifyOutlineDropsPointsNearTheirNeighboursSegment)
{
    dynamic_array<Vector2f> outline(kMemTempAlloc);
    for (const Vector2f p : {Vector2f(0, 0), Vector2f(1, 0.05f), Vector2f(2, 0), Vector2f(2, 2), Vector2f(0, 2)})
        outline.push_back(p);
    SimplifyOutline2D(outline, 0.1f);
    // The point (1, 0.05) is 0.05 from the segment between its neighbours, under the tolerance of
    // 0.1, so (2, 0) moves up to index 1.
    ASSERT_EQ(4u, outline.size());
    EXPECT_EQ(2.0f, outline[1].x);
    EXPECT_EQ(0.0f, outline[1].y);
    dynamic_array<Vector2f> line(kMemTempAlloc);
    for (const Vector2f p : {Vector2f(0, 0), Vector2f(1, 0), Vector2f(2, 0)})
        line.push_back(p);
    SimplifyOutline2D(line, 0.1f);
    // A flat outline shrinks to two points, so a result need not have an area.
    EXPECT_EQ(2u, line.size());
}
