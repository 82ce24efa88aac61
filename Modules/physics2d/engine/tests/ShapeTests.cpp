/*
 * Checks the 2D shapes and segment helpers on their own, with no world or body involved. Each test
 * builds shapes on the stack, calls them with explicit inputs, using the identity transform where
 * one is needed, and compares the answers with numbers worked out by hand. Results come back
 * through out parameters that are often reused, so each answer is checked before the next call
 * overwrites it. The polygon tests also pin the corner order that Set produces, because other
 * tests index corners and face normals directly.
 */
#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Segment.h"
#include "Modules/physics2d/engine/b2Shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const b2Transform kIdentity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));

// Failures are non-fatal, so both components are reported. A tolerance of zero demands equal
// values.
void ExpectVec(const b2Vec2& actual, float x, float y, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}
} // namespace

// A circle grows its bounds by its whole radius even when the last argument is false. A polygon
// grows only when that argument is true, and then by an amount that depends on its radius.
TEST(Physics2DShapes, BoundsGrowByRadiusRule)
{
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2AABB box;
    circle.ComputeBounds(&box, kIdentity, 0, false);
    ExpectVec(box.lower, -0.5f, -0.5f);

    b2PolygonShape polygon;
    polygon.SetBox(1.0f, 1.0f);
    struct Case
    {
        float radius;
        bool include;
        float growth;
    };
    // A polygon radius of 0.01 counts in full, but 0.51 adds only 0.5: the upper x of the unit box
    // becomes 1.5 and the lower y becomes -1.5.
    for (Case c : { Case{ 0.01f, false, 0.0f }, Case{ 0.01f, true, 0.01f }, Case{ 0.51f, true, 0.5f } })
    {
        polygon.m_radius = c.radius;
        polygon.ComputeBounds(&box, kIdentity, 0, c.include);
        EXPECT_NEAR(box.upper.x, 1.0f + c.growth, 1e-6f) << c.radius << " " << c.include;
        EXPECT_NEAR(box.lower.y, -1.0f - c.growth, 1e-6f);
    }
}

TEST(Physics2DShapes, ChainChildrenGhostsAndCopy)
{
    const b2Vec2 points[5] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 1), b2Vec2(3, 1), b2Vec2(4, 3) };
    b2ChainShape chain;
    // Child i joins points i and i + 1, so five points give four edges and child 3 runs from (3,
    // 1) to (4, 3).
    chain.CreateChain(points, 5);
    EXPECT_EQ(chain.ChildCount(), 4);
    b2AABB box;
    chain.ComputeBounds(&box, kIdentity, 3, false);
    ExpectVec(box.lower, 3.0f, 1.0f);
    ExpectVec(box.upper, 4.0f, 3.0f);
    b2EdgeShape edge;
    // The first child of an open chain has no neighbour before it, while its following neighbour
    // is point 2. These extra vertices tell an edge how the chain continues.
    chain.ChildEdge(&edge, 0);
    EXPECT_FALSE(edge.m_hasVertex0);
    EXPECT_TRUE(edge.m_hasVertex3);
    ExpectVec(edge.m_vertex3, 2.0f, 1.0f);

    b2ChainShape closed;
    // Closing repeats the first point at the end, so four points are stored as five. Child 3 then
    // runs from (3, 1) back to (0, 0), and the vertex after it wraps round to (1, 0), not to the
    // repeated point.
    closed.CreateClosedChain(points, 4);
    EXPECT_EQ(closed.m_pointCount, 5);
    closed.ChildEdge(&edge, 0);
    EXPECT_TRUE(edge.m_hasVertex0);
    ExpectVec(edge.m_vertex0, 3.0f, 1.0f); // the last given point
    closed.ChildEdge(&edge, 3);
    EXPECT_TRUE(edge.m_hasVertex3);
    ExpectVec(edge.m_vertex3, 1.0f, 0.0f);

    b2ChainShape unchanged;
    unchanged.CreateChain(points, 3);
    // This call must leave the earlier three-point chain as it was, with no previous vertex set.
    unchanged.CreateClosedChain(points, 2);
    EXPECT_EQ(unchanged.m_pointCount, 3);
    EXPECT_FALSE(unchanged.m_hasPrevVertex);

    b2BlockAllocator allocator;
    b2Shape* copy = closed.Copy(allocator);
    EXPECT_EQ(static_cast<b2ChainShape*>(copy)->m_pointCount, 5);
    // The copy needs its own point array: with a shared one, destroying the copy would leave the
    // original pointing at freed memory.
    EXPECT_NE(static_cast<b2ChainShape*>(copy)->m_points, closed.m_points);
    b2Shape::Destroy(copy, allocator); // frees the copied points too (LeakSanitizer)
}

TEST(Physics2DShapes, MassProperties)
{
    b2CapsuleShape capsule;
    capsule.SetHorizontal(1.0f, 2.0f);
    b2MassProperties mass;
    capsule.ComputeMassProperties(&mass, 1.0f);
    // The straight part is 2 long and 2 wide, giving 4, and the two half-discs of radius 1
    // together add pi.
    EXPECT_NEAR(mass.area, 4.0f + b2_pi, 1e-5f);
    EXPECT_NEAR(mass.inertia, 4.0f * 5.0f / 12.0f + b2_pi * 1.5f, 1e-4f);

    b2PolygonShape box;
    // The half-extents 1 and 0.5 give an area of 2, so density 2 makes the mass 4. Inertia is
    // taken about the shape's local origin, not its centre, which is why the offset of 2 adds 4 *
    // 2 * 2 = 16.
    box.SetOrientedBox(1.0f, 0.5f, b2Vec2(2.0f, 0.0f), 0.0f);
    box.ComputeMassProperties(&mass, 2.0f);
    EXPECT_NEAR(mass.mass, 4.0f, 1e-5f);
    ExpectVec(mass.center, 2.0f, 0.0f);
    // Box inertia about its centre plus the parallel-axis term.
    EXPECT_NEAR(mass.inertia, 4.0f * (4.0f + 1.0f) / 12.0f + 4.0f * 4.0f, 1e-4f);

    b2CircleShape circle;
    circle.m_radius = 1.0f;
    circle.m_p = b2Vec2(1.0f, 0.0f);
    circle.ComputeMassProperties(&mass, 1.0f);
    // The mass is pi. A disc of radius 1 has pi * 0.5 about its own centre, and the offset of 1
    // adds pi * 1.
    EXPECT_NEAR(mass.inertia, b2_pi * 1.5f, 1e-5f);

    b2EdgeShape edge;
    edge.SetEndpoints(b2Vec2(0, 0), b2Vec2(2, 0));
    edge.ComputeMassProperties(&mass, 1.0f);
    // An edge has no area, so it gets no mass whatever the density, but its centre is still set to
    // the midpoint.
    EXPECT_EQ(mass.mass, 0.0f);
    ExpectVec(mass.center, 1.0f, 0.0f);
}

// A hit fraction is measured along p1 to p2, so it is a share of the ray's length and not a
// distance. The normal faces the side the ray came from.
TEST(Physics2DShapes, RayCasts)
{
    b2EdgeShape edge;
    edge.SetEndpoints(b2Vec2(-1, 0), b2Vec2(1, 0));
    struct Case
    {
        b2Vec2 p1;
        b2Vec2 p2;
        float maxFraction;
        bool hit;
        float normalY;
    };
    // Each ray meets the edge halfway, at fraction 0.5. The last one is limited to 0.4 and so has
    // to miss.
    const Case cases[] = {
        { b2Vec2(0, 1), b2Vec2(0, -1), 1.0f, true, 1.0f },  // from above
        { b2Vec2(0, -1), b2Vec2(0, 1), 1.0f, true, -1.0f }, // from below: two-sided
        { b2Vec2(0, 1), b2Vec2(0, -1), 0.4f, false, 0.0f }, // short of the edge
    };
    for (const Case& c : cases)
    {
        b2RayInput input;
        input.p1 = c.p1;
        input.p2 = c.p2;
        input.maxFraction = c.maxFraction;
        b2RayHit hit;
        // A fatal check, so that the hit is not read below when the cast did not give the expected
        // answer.
        ASSERT_EQ(edge.CastRay(&hit, input, kIdentity, 0), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
            EXPECT_NEAR(hit.normal.y, c.normalY, 1e-5f);
        }
    }

    b2PolygonShape box;
    box.SetBox(1.0f, 1.0f);
    // maxFraction is not set from here on, so these casts rely on its default reaching at least
    // 0.5, the largest fraction expected below.
    b2RayInput input;
    input.p1 = b2Vec2(0.0f, 0.0f);
    input.p2 = b2Vec2(3.0f, 0.0f);
    b2RayHit hit;
    EXPECT_FALSE(box.CastRay(&hit, input, kIdentity, 0)); // starts inside
    // p2 is still (3, 0), so the ray is 6 long and meets the left face at x -1 after 2.
    input.p1 = b2Vec2(-3.0f, 0.0f);
    ASSERT_TRUE(box.CastRay(&hit, input, kIdentity, 0));
    EXPECT_NEAR(hit.fraction, 2.0f / 6.0f, 1e-5f);
    ExpectVec(hit.normal, -1.0f, 0.0f);

    b2CapsuleShape capsule;
    capsule.SetHorizontal(0.5f, 2.0f);
    input.p1 = b2Vec2(0.0f, 2.0f);
    input.p2 = b2Vec2(0.0f, -2.0f);
    ASSERT_TRUE(capsule.CastRay(&hit, input, kIdentity, 0));
    // The flat top lies at y 0.5, so the ray covers 1.5 of its 4.
    EXPECT_NEAR(hit.fraction, 1.5f / 4.0f, 1e-5f);
    input.p1 = b2Vec2(3.0f, 0.0f);
    input.p2 = b2Vec2(0.0f, 0.0f);
    ASSERT_TRUE(capsule.CastRay(&hit, input, kIdentity, 0)); // cap at (1, 0)
    // The cap of radius 0.5 round (1, 0) reaches x 1.5, which is 1.5 along a ray of length 3.
    EXPECT_NEAR(hit.fraction, 1.5f / 3.0f, 1e-5f);
    input.p1 = b2Vec2(0.0f, 0.0f);
    EXPECT_FALSE(capsule.CastRay(&hit, input, kIdentity, 0)); // starts inside

    b2CircleShape circle;
    circle.m_radius = 1.0f;
    input.p1 = b2Vec2(-3.0f, 0.0f);
    input.p2 = b2Vec2(-3.0f, 0.0f);
    EXPECT_FALSE(circle.CastRay(&hit, input, kIdentity, 0)); // degenerate ray
}

TEST(Physics2DShapes, ContainsPoint)
{
    b2PolygonShape box;
    box.SetBox(1.0f, 1.0f);
    EXPECT_TRUE(box.ContainsPoint(kIdentity, b2Vec2(0.9f, 0.9f)));
    EXPECT_FALSE(box.ContainsPoint(kIdentity, b2Vec2(1.1f, 0.0f)));
    box.m_radius = 0.51f; // rounded by 0.5
    EXPECT_TRUE(box.ContainsPoint(kIdentity, b2Vec2(1.4f, 0.0f)));
    // The point is only 0.4 beyond each face, but about 0.57 from the corner (1, 1), so the
    // rounding of 0.5 does not reach it. Testing the faces one by one would wrongly accept it.
    EXPECT_FALSE(box.ContainsPoint(kIdentity, b2Vec2(1.4f, 1.4f)));
    // A polygon that was never given points has no face to reject a point, so even one 100 away
    // counts as inside.
    b2PolygonShape empty;
    EXPECT_TRUE(empty.ContainsPoint(kIdentity, b2Vec2(100.0f, 0.0f)));
}

// Near a blunt corner a point can lie in front of two faces while the rounding it
// sits in belongs to the second: the test takes the nearest of those faces, as the
// shape's ray cast does.
TEST(Physics2DShapes, RoundedPolygonContainsPointNearBluntCorners)
{
    b2Vec2 octagon[8];
    for (int i = 0; i < 8; ++i)
        octagon[i] = b2Vec2(std::cos(0.7853982f * float(i)), std::sin(0.7853982f * float(i)));
    b2PolygonShape polygon;
    polygon.Set(octagon, 8);
    ASSERT_EQ(polygon.m_pointCount, 8);
    // The skin is added because only the radius beyond it rounds the shape, which leaves a
    // rounding of 0.21.
    polygon.m_radius = b2Skin() + 0.21f;
    // 0.1 along face 1 from its start, 0.2 or 0.22 out along its normal: also in front
    // of face 0, whose segment is farther away than 0.21.
    const b2Vec2 start = polygon.m_points[1];
    const b2Vec2 along = b2Normalized(polygon.m_points[2] - start);
    const b2Vec2 normal = polygon.m_faceNormals[1];
    // At 0.2 out the point is 0.2 from face 1 but about 0.224 from the nearest end of face 0, the
    // square root of 0.1 squared plus 0.2 squared. Judging it by face 0 would wrongly put it
    // outside.
    for (float out : { 0.2f, 0.22f })
    {
        b2Vec2 point = start + 0.1f * along + out * normal;
        // Guards the premise: if the point were not in front of face 0 as well, the test would
        // pass without trying the choice between faces.
        ASSERT_GT(b2Dot(polygon.m_faceNormals[0], point - polygon.m_points[0]), 0.0f);
        bool inside = out < 0.21f;
        EXPECT_EQ(polygon.ContainsPoint(kIdentity, point), inside) << out;
        // The ray cast along the normal agrees.
        b2RayInput ray;
        // The ray starts 2 out and ends at the point, so it hits only if the rounded surface at
        // 0.21 comes before its end: yes for 0.2, no for 0.22.
        ray.p1 = start + 0.1f * along + 2.0f * normal;
        ray.p2 = point;
        ray.maxFraction = 1.0f;
        b2RayHit hit;
        EXPECT_EQ(polygon.CastRay(&hit, ray, kIdentity, 0), inside) << out;
    }
}

// The input winding must not matter: both orders give the same corners, starting at the same one.
// The corners are compared with zero tolerance because Set must keep the given coordinates
// unchanged.
TEST(Physics2DPolygon, SetBuildsCounterClockwiseHull)
{
    const b2Vec2 ccw[4] = { b2Vec2(1, -1), b2Vec2(1, 1), b2Vec2(-1, 1), b2Vec2(-1, -1) };
    const b2Vec2 cw[4] = { b2Vec2(-1, -1), b2Vec2(-1, 1), b2Vec2(1, 1), b2Vec2(1, -1) };
    b2PolygonShape a, b;
    a.Set(ccw, 4);
    b.Set(cw, 4);
    ASSERT_EQ(a.m_pointCount, 4);
    ASSERT_EQ(b.m_pointCount, 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        ExpectVec(b.m_points[i], a.m_points[i].x, a.m_points[i].y, 0.0f);
        ExpectVec(b.m_faceNormals[i], a.m_faceNormals[i].x, a.m_faceNormals[i].y);
    }
    ExpectVec(a.m_points[0], 1.0f, -1.0f); // rightmost, lowest
    ExpectVec(a.m_faceNormals[0], 1.0f, 0.0f);
    ExpectVec(a.m_center, 0.0f, 0.0f);
}

TEST(Physics2DPolygon, SetEdgeCases)
{
    b2Vec2 ten[10];
    for (int32_t i = 0; i < 10; ++i)
    {
        float angle = b2_twoPi * float(i) / 10.0f;
        ten[i] = b2Vec2(std::cos(angle), std::sin(angle));
    }
    b2PolygonShape polygon;
    polygon.Set(ten, 10);
    // All ten points are corners of a convex shape, so the drop to eight comes from the corner
    // limit and not from removing needless points.
    EXPECT_EQ(polygon.m_pointCount, 8);

    struct Case
    {
        float gap;
        int32_t count;
    };
    // The last two points are only the gap apart. At 0.002 they merge into one and leave a
    // triangle, while at 0.003 both stay. The polygon is reused, so each Set has to replace the
    // earlier result completely.
    for (Case c : { Case{ 0.002f, 3 }, Case{ 0.003f, 4 } })
    {
        const b2Vec2 points[4] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1 + c.gap, 1), b2Vec2(1, 1) };
        polygon.Set(points, 4);
        EXPECT_EQ(polygon.m_pointCount, c.count) << c.gap;
    }

    const b2Vec2 midFace[4] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 0), b2Vec2(1, 1) };
    polygon.Set(midFace, 4);
    EXPECT_EQ(polygon.m_pointCount, 3); // (1, 0) dropped, (2, 0) kept
    ExpectVec(polygon.m_points[0], 2.0f, 0.0f);

    const b2Vec2 collinear[3] = { b2Vec2(0, 0), b2Vec2(1, 1), b2Vec2(2, 2) };
    // Points on one line enclose no area, so Set falls back to a box with half-extents of 1
    // instead of leaving a flat polygon.
    polygon.Set(collinear, 3);
    EXPECT_EQ(polygon.m_pointCount, 4);
    ExpectVec(polygon.m_points[2], 1.0f, 1.0f); // the unit box

    // Box corners start at the lower left, unlike those from a hull. Corner (-1, -2) turned by 90
    // degrees is (2, -1), and adding the centre (3, 4) gives (5, 3).
    polygon.SetOrientedBox(1.0f, 2.0f, b2Vec2(3.0f, 4.0f), b2_pi / 2.0f);
    ExpectVec(polygon.m_points[0], 5.0f, 3.0f);
    ExpectVec(polygon.m_faceNormals[0], 1.0f, 0.0f);
}

// Unlike Set, this check repairs nothing: a line or a repeated point, which Set would replace or
// merge, is refused.
TEST(Physics2DPolygon, IsValidHull)
{
    const b2Vec2 square[4] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1), b2Vec2(0, 1) };
    EXPECT_TRUE(b2PolygonShape::IsValidHull(square, 4));
    b2Vec2 nine[9];
    for (int32_t i = 0; i < 9; ++i)
        nine[i] = b2Vec2(std::cos(float(i)), std::sin(float(i)));
    EXPECT_FALSE(b2PolygonShape::IsValidHull(nine, 9));
    const b2Vec2 collinear[3] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 0) };
    EXPECT_FALSE(b2PolygonShape::IsValidHull(collinear, 3));
    const b2Vec2 repeated[4] = { b2Vec2(0, 0), b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(0, 1) };
    EXPECT_FALSE(b2PolygonShape::IsValidHull(repeated, 4));
}

TEST(Physics2DSegments, CrossingAndClosestPoints)
{
    b2Vec2 normal;
    float fraction = 0.0f;
    ASSERT_TRUE(b2SegmentCrossing(b2Vec2(0, -1), b2Vec2(0, 1), b2Vec2(-1, 0), b2Vec2(1, 0), &normal, &fraction));
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    // The normal points back towards the start of the first segment, which comes from below.
    ExpectVec(normal, 0.0f, -1.0f);
    // The first segment ends exactly on the second, and merely touching at the end does not count
    // as crossing.
    EXPECT_FALSE(b2SegmentCrossing(b2Vec2(0, -1), b2Vec2(0, 0), b2Vec2(-1, 0), b2Vec2(1, 0), &normal, &fraction));

    b2Vec2 a, b;
    // Parallel segments have many equally close pairs. They overlap from x 1 to x 2, and the
    // middle is chosen, giving 1.5.
    b2SegmentClosestPoints(&a, &b, b2Vec2(0, 0), b2Vec2(2, 0), b2Vec2(1, 1), b2Vec2(3, 1));
    ExpectVec(a, 1.5f, 0.0f); // middle of the overlap
    ExpectVec(b, 1.5f, 1.0f);
    // Both segments have no length, so the result must not depend on dividing by a length.
    b2SegmentClosestPoints(&a, &b, b2Vec2(1, 1), b2Vec2(1, 1), b2Vec2(5, 5), b2Vec2(5, 5));
    ExpectVec(a, 1.0f, 1.0f);
    ExpectVec(b, 5.0f, 5.0f);
    b2SegmentClosestPoints(&a, &b, b2Vec2(0, 0), b2Vec2(2, 0), b2Vec2(1, 1), b2Vec2(1, 3));
    ExpectVec(a, 1.0f, 0.0f);
    ExpectVec(b, 1.0f, 1.0f);
}
