/*
 * Checks contact manifolds for the shape pairs, the distance query and the time of impact, using
 * layouts whose answers can be worked out by hand. At places one shape against another and a
 * manifold function fills in the entries, which some tests pass on to a world manifold or a point
 * comparison. The distance tests also hand a cache from one call to the next, and the impact tests
 * move shapes along sweeps instead of fixed transforms.
 */
#include "Modules/physics2d/engine/b2Collision.h"
#include "Modules/physics2d/engine/b2Distance.h"
#include "Modules/physics2d/engine/b2Shape.h"

#include <gtest/gtest.h>

namespace
{
b2Transform At(float x, float y, float angle = 0.0f)
{
    return b2Transform(b2Vec2(x, y), b2Rot(angle));
}

// A capsule is treated as a polygon of two vertices, its centre line, with the capsule's radius
// around it. This is the form the rounded polygon function takes.
b2PolygonShape Segment(const b2CapsuleShape& capsule)
{
    b2PolygonShape polygon;
    polygon.SetSegment(capsule.m_center1, capsule.m_center2);
    polygon.m_radius = capsule.m_radius;
    return polygon;
}
} // namespace

TEST(Physics2DManifolds, CirclesTouchAtTheirRadiusSum)
{
    b2CircleShape a, b;
    a.m_radius = 1.0f;
    b.m_radius = 1.0f;
    b2Manifold manifold;
    // A centre distance equal to the sum of the radii still counts as touching, and 2.0001 is just
    // beyond it.
    b2ManifoldCircles(&manifold, a, At(0, 0), b, At(2.0f, 0));
    ASSERT_EQ(manifold.entryCount, 1);
    EXPECT_EQ(manifold.kind, b2ManifoldType_PointPair);
    // Circles have no vertices or faces to tell contact points apart, so the key is zero.
    EXPECT_EQ(manifold.entries[0].feature.Key(), 0u);
    b2ManifoldCircles(&manifold, a, At(0, 0), b, At(2.0001f, 0));
    EXPECT_EQ(manifold.entryCount, 0);

    b2WorldManifold world;
    // A marker value that no unit normal could have, so any write by Build would show.
    world.normal = b2Vec2(7.0f, 7.0f);
    world.Build(manifold, At(0, 0), 1.0f, At(2.0001f, 0), 1.0f);
    EXPECT_EQ(world.normal.x, 7.0f); // empty manifold: unchanged
}

TEST(Physics2DManifolds, PolygonCircleInsideUsesClosestFace)
{
    b2PolygonShape box;
    box.SetBox(1.0f, 2.0f);
    b2CircleShape circle;
    circle.m_radius = 0.1f;
    b2Manifold manifold;
    // The centre is inside the box, 0.5 from the right face, 1.5 from the left and 2 from the top
    // and bottom. The right face wins, and its middle, (1, 0), is the reference point.
    b2ManifoldPolygonCircle(&manifold, box, At(0, 0), circle, At(0.5f, 0.0f));
    ASSERT_EQ(manifold.entryCount, 1);
    EXPECT_EQ(manifold.kind, b2ManifoldType_FaceOfA);
    EXPECT_NEAR(manifold.refNormal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(manifold.refPoint.x, 1.0f, 1e-6f);
    EXPECT_NEAR(manifold.refPoint.y, 0.0f, 1e-6f);
}

TEST(Physics2DManifolds, BoxesFaceToFace)
{
    b2PolygonShape a, b;
    a.SetBox(1.0f, 1.0f);
    b.SetBox(1.0f, 1.0f);
    b2Manifold manifold;
    b2ManifoldPolygons(&manifold, a, At(0, 0), b, At(0, 1.99f));
    ASSERT_EQ(manifold.entryCount, 2);
    EXPECT_EQ(manifold.kind, b2ManifoldType_FaceOfA); // a tie within 0.0005 goes to A
    // The keys must differ, since points are matched between two manifolds by key.
    EXPECT_NE(manifold.entries[0].feature.Key(), manifold.entries[1].feature.Key());
    b2WorldManifold world;
    world.Build(manifold, At(0, 0), a.m_radius, At(0, 1.99f), b.m_radius);
    EXPECT_NEAR(world.normal.y, 1.0f, 1e-5f);
    // The boxes overlap by 0.01, and the radius around each of them deepens the separation
    // further.
    EXPECT_NEAR(world.separations[0], -0.01f - 2.0f * a.m_radius, 1e-4f);

    b2ManifoldPointState s1[2], s2[2];
    // Comparing a manifold with itself finds each point in both. With a single entry, the unused
    // second slot must read as null.
    b2ClassifyManifoldPoints(s1, s2, manifold, manifold);
    EXPECT_EQ(s1[0], b2PointState_Persisted);
    EXPECT_EQ(s2[1], b2PointState_Persisted);
    b2Manifold one = manifold;
    one.entryCount = 1;
    b2ClassifyManifoldPoints(s1, s2, one, one);
    EXPECT_EQ(s1[1], b2PointState_Null);
}

TEST(Physics2DManifolds, EdgeCircleRegionsAndGhosts)
{
    b2EdgeShape edge;
    edge.SetEndpoints(b2Vec2(0, 0), b2Vec2(2, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Manifold manifold;
    // The centre lies above the middle of the edge at exactly the circle's radius, so the face is
    // hit and the reference point is the edge's first end.
    b2ManifoldEdgeCircle(&manifold, edge, At(0, 0), circle, At(1.0f, 0.5f));
    ASSERT_EQ(manifold.entryCount, 1);
    EXPECT_EQ(manifold.kind, b2ManifoldType_FaceOfA);
    EXPECT_EQ(manifold.refPoint.x, 0.0f);

    // The centre is beyond the first end, about 0.316 away from it and so within the radius of
    // 0.5.
    b2ManifoldEdgeCircle(&manifold, edge, At(0, 0), circle, At(-0.3f, 0.1f));
    EXPECT_EQ(manifold.entryCount, 1); // region a, no ghost
    // With a neighbour running from (-2, 0) to (0, 0), the centre at x = -0.3 lies over that edge.
    // Dropping the contact here avoids a second one at the shared vertex.
    edge.m_vertex0 = b2Vec2(-2.0f, 0.0f);
    edge.m_hasVertex0 = true;
    b2ManifoldEdgeCircle(&manifold, edge, At(0, 0), circle, At(-0.3f, 0.1f));
    EXPECT_EQ(manifold.entryCount, 0); // the previous edge claims it
}

TEST(Physics2DManifolds, EdgePolygonSidesAndCorners)
{
    b2EdgeShape edge;
    edge.SetEndpoints(b2Vec2(-5, 0), b2Vec2(5, 0));
    b2PolygonShape box;
    box.SetBox(0.5f, 0.5f);
    b2Manifold manifold;
    // The edge's normal (e.y, -e.x) points down: a box above lies on its back side.
    b2ManifoldEdgePolygon(&manifold, edge, At(0, 0), box, At(0, 0.505f));
    ASSERT_EQ(manifold.entryCount, 2);
    EXPECT_EQ(manifold.kind, b2ManifoldType_FaceOfA);
    // The reference normal is turned to the side the box is on, so it points up here.
    EXPECT_NEAR(manifold.refNormal.y, 1.0f, 1e-6f);
    // Standing on one corner: one entry.
    b2ManifoldEdgePolygon(&manifold, edge, At(0, 0), box, At(0, 0.7071f, b2_pi / 4.0f));
    EXPECT_EQ(manifold.entryCount, 1);
}

TEST(Physics2DManifolds, Capsules)
{
    b2CapsuleShape horizontal, vertical;
    // The radius is 0.5 and the centre line runs from -1 to 1 along x, or along y for the vertical
    // capsule.
    horizontal.SetHorizontal(0.5f, 2.0f);
    vertical.SetVertical(0.5f, 2.0f);
    b2PolygonShape a = Segment(horizontal);
    b2PolygonShape b = Segment(vertical);
    b2Manifold manifold;
    // The vertical line ends 0.9 above the horizontal one, less than the radius sum of 1.
    b2ManifoldRoundedPolygons(&manifold, a, At(0, 0), b, At(0, 1.9f));
    EXPECT_GE(manifold.entryCount, 1); // crossing at right angles

    b2ManifoldRoundedPolygons(&manifold, a, At(0, 0), a, At(0.5f, 0.99f));
    EXPECT_EQ(manifold.entryCount, 2); // parallel, lying on each other

    // The facing ends are 2.99 - 2 = 0.99 apart, just within the radius sum. At 3.1 the gap is 1.1
    // and there is no contact.
    b2ManifoldRoundedPolygons(&manifold, a, At(0, 0), a, At(2.99f, 0.0f));
    ASSERT_EQ(manifold.entryCount, 1); // end to end
    EXPECT_EQ(manifold.kind, b2ManifoldType_PointPair);
    EXPECT_NEAR(manifold.refPoint.x, 1.0f, 1e-5f);
    // The entry is kept in the second capsule's own frame, where its left end is at x = -1.
    EXPECT_NEAR(manifold.entries[0].point.x, -1.0f, 1e-5f);

    b2ManifoldRoundedPolygons(&manifold, a, At(0, 0), a, At(3.1f, 0.0f));
    EXPECT_EQ(manifold.entryCount, 0);
}

TEST(Physics2DDistance, CirclesWithAndWithoutRadii)
{
    b2CircleShape a, b;
    a.m_radius = 1.0f;
    b.m_radius = 1.0f;
    // The centres are 3 apart. With radii the distance is 3 - 1 - 1 = 1 between surface points at
    // x = 1 and x = 2. Without them the centres themselves are the closest points.
    for (bool useRadii : { true, false })
    {
        b2DistanceQuery query;
        query.shapeA.SetFromShape(a, 0);
        query.shapeB.SetFromShape(b, 0);
        query.transformA = At(0, 0);
        query.transformB = At(3, 0);
        query.useRadii = useRadii;
        b2DistanceCache cache;
        b2DistanceResult result;
        b2ShapeDistance(&result, &cache, query);
        EXPECT_NEAR(result.distance, useRadii ? 1.0f : 3.0f, 1e-5f);
        EXPECT_NEAR(result.pointA.x, useRadii ? 1.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(result.pointB.x, useRadii ? 2.0f : 3.0f, 1e-5f);
    }
}

TEST(Physics2DDistance, OverlapAndStaleCache)
{
    b2PolygonShape a, b;
    a.SetBox(1.0f, 1.0f);
    b.SetBox(1.0f, 1.0f);
    EXPECT_TRUE(b2ShapesOverlap(a, 0, b, 0, At(0, 0), At(0.5f, 0.5f)));
    EXPECT_FALSE(b2ShapesOverlap(a, 0, b, 0, At(0, 0), At(3.0f, 0.0f)));

    b2DistanceQuery query;
    query.shapeA.SetFromShape(a, 0);
    query.shapeB.SetFromShape(b, 0);
    query.transformA = At(0, 0);
    query.transformB = At(0.3f, 0.2f);
    b2DistanceCache cache;
    b2DistanceResult result;
    b2ShapeDistance(&result, &cache, query);
    EXPECT_EQ(result.distance, 0.0f);
    // For overlapping shapes the search ends with a triangle around the origin, so three points
    // are cached and the distance is zero.
    EXPECT_EQ(cache.count, 3);

    // Far apart now: the cached metric (an area) no longer fits and is discarded; the
    // answer is the fresh one.
    query.transformB = At(10.0f, 0.0f, 0.3f);
    // An empty cache gives the reference answer that the stale one has to match. The turned box
    // reaches about 1.25 to the left, so the gap is near 10 - 1 - 1.25 = 7.75.
    b2DistanceCache fresh;
    b2DistanceResult expected;
    b2ShapeDistance(&expected, &fresh, query);
    b2ShapeDistance(&result, &cache, query);
    EXPECT_NEAR(result.distance, expected.distance, 1e-4f);
    EXPECT_GT(result.distance, 7.0f);
}

TEST(Physics2DImpactTime, States)
{
    b2PolygonShape box;
    box.SetBox(0.5f, 0.5f);
    b2ImpactQuery query;
    query.shapeA.SetFromShape(box, 0);
    query.shapeB.SetFromShape(box, 0);
    // A sweep runs from c0 to c. The centres start 4 apart and would meet at the origin, but the
    // faces are just 3 apart.
    query.sweepA.c0 = b2Vec2(-2.0f, 0.0f);
    query.sweepA.c = b2Vec2(0.0f, 0.0f);
    query.sweepB.c0 = b2Vec2(2.0f, 0.0f);
    query.sweepB.c = b2Vec2(0.0f, 0.0f);
    query.tMax = 1.0f;
    b2ImpactResult result;
    b2ComputeImpactTime(&result, query);
    ASSERT_EQ(result.state, b2ImpactState_Touching);
    EXPECT_NEAR(result.t, 0.75f, 0.01f); // they meet with 3 of their 4 units covered
    b2Transform xfA = query.sweepA.TransformAt(result.t);
    b2Transform xfB = query.sweepB.TransformAt(result.t);
    float gap = (xfB.p.x - 0.5f) - (xfA.p.x + 0.5f);
    // The impact is reported at a small target gap instead of at zero: the sum of both radii less
    // three slops, but at least one slop. A quarter of a slop is allowed either way.
    float target = std::fmax(b2_linearSlop, 2.0f * box.m_radius - 3.0f * b2_linearSlop);
    EXPECT_NEAR(gap, target, 0.25f * b2_linearSlop + 1e-5f);

    // The boxes are 1 wide with centres 0.5 apart, so they overlap from the start and the time is
    // 0.
    query.sweepA.c0 = query.sweepA.c = b2Vec2(0.0f, 0.0f);
    query.sweepB.c0 = query.sweepB.c = b2Vec2(0.5f, 0.0f);
    b2ComputeImpactTime(&result, query);
    EXPECT_EQ(result.state, b2ImpactState_Overlapped);
    EXPECT_EQ(result.t, 0.0f);

    // The second box slides upwards at x = 5 and does not come near the first, so the time
    // returned is tMax itself.
    query.sweepB.c0 = b2Vec2(5.0f, 0.0f);
    query.sweepB.c = b2Vec2(5.0f, 3.0f);
    query.tMax = 0.8f;
    b2ComputeImpactTime(&result, query);
    EXPECT_EQ(result.state, b2ImpactState_Separated);
    EXPECT_EQ(result.t, 0.8f);
}

TEST(Physics2DImpactTime, ClosedChainLastChildWraps)
{
    const b2Vec2 points[3] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(0, 1) };
    b2ChainShape chain;
    chain.CreateClosedChain(points, 3);
    b2SupportShape support;
    // A closed chain of three points has three children, and the last one runs from point 2 at (0,
    // 1) back to point 0.
    support.SetFromShape(chain, 2);
    EXPECT_EQ(support.count, 2);
    EXPECT_EQ(support.Point(0).y, 1.0f);
    EXPECT_EQ(support.Point(1).x, 0.0f);
    // The points pointer refers to the object's own buffer, so a copy must be redirected to its
    // own, or it would depend on the source staying alive and unchanged.
    b2SupportShape copy = support;
    EXPECT_EQ(copy.points, copy.buffer);
}
