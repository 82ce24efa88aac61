#include "Runtime/math/RayQueries.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
} // namespace

TEST(RayQueriesTest, RaysAgainstABox)
{
    struct Case
    {
        Vector3f origin, direction;
        bool hit;
        float tMin, tMax;
    };
    const Case cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, true, 4.0f, 6.0f},
        // From inside: the entry lies behind the origin.
        {{0.5f, 0, 0}, {1, 0, 0}, true, -1.5f, 0.5f},
        // Pointing away.
        {{5, 0, 0}, {1, 0, 0}, false, 0, 0},
        // Parallel to the x faces: outside their slab misses, inside it the infinite t
        // values do not reject.
        {{2, 0, -5}, {0, 0, 1}, false, 0, 0},
        {{0.5f, 0.5f, -5}, {0, 0, 1}, true, 4.0f, 6.0f},
        // Passes beside a corner.
        {{-5, 1.5f, 0}, {1, 0.1f, 0}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
        const Ray ray{c.origin, c.direction};
        float t0 = 99, t1 = 99, t = 99;
        EXPECT_EQ(c.hit, IntersectRayAABB(ray, kUnitBox));
        EXPECT_EQ(c.hit, IntersectRayAABBDistances(ray, kUnitBox, t0, t1));
        EXPECT_EQ(c.hit, IntersectRayAABBDistance(ray, kUnitBox, t));
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(c.tMin, t0);
            EXPECT_FLOAT_EQ(c.tMax, t1);
            EXPECT_FLOAT_EQ(c.tMin, t);
        }
    }
}

TEST(RayQueriesTest, RaysAgainstASphere)
{
    const Sphere sphere{Vector3f(0, 0, 10), 2.0f};
    float t0 = 0, t1 = 0;
    EXPECT_TRUE(IntersectRaySphereDistances(Ray{Vector3f(0, 0, 0), Vector3f(0, 0, 1)}, sphere, t0, t1));
    EXPECT_FLOAT_EQ(8.0f, t0);
    EXPECT_FLOAT_EQ(12.0f, t1);
    // Inside: t0 behind the origin.
    EXPECT_TRUE(IntersectRaySphereDistances(Ray{Vector3f(0, 0, 11), Vector3f(0, 0, 1)}, sphere, t0, t1));
    EXPECT_FLOAT_EQ(-3.0f, t0);
    EXPECT_FLOAT_EQ(1.0f, t1);
    // Tangent at x = 2 touches; beyond it and behind the origin miss.
    EXPECT_TRUE(IntersectRaySphere(Ray{Vector3f(2, 0, 0), Vector3f(0, 0, 1)}, sphere));
    EXPECT_FALSE(IntersectRaySphere(Ray{Vector3f(2.01f, 0, 0), Vector3f(0, 0, 1)}, sphere));
    EXPECT_FALSE(IntersectRaySphereDistances(Ray{Vector3f(2.01f, 0, 0), Vector3f(0, 0, 1)}, sphere, t0, t1));
    EXPECT_FALSE(IntersectRaySphere(Ray{Vector3f(0, 0, 20), Vector3f(0, 0, 1)}, sphere));
}

TEST(RayQueriesTest, RaysAgainstATriangle)
{
    const Vector3f v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case
    {
        Vector3f origin, direction;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, -2}, {0, 0, 1}, true, 2.0f},
        // Two-sided.
        {{0.25f, 0.25f, 2}, {0, 0, -1}, true, 2.0f},
        // Grazing the edges u = 0 and u + v = 1.
        {{0.5f, 0, -1}, {0, 0, 1}, true, 1.0f},
        {{0.5f, 0.5f, -1}, {0, 0, 1}, true, 1.0f},
        // A hit at the origin counts.
        {{0.25f, 0.25f, 0}, {0, 0, 1}, true, 0.0f},
        // In the triangle's plane.
        {{-1, 0.25f, 0}, {1, 0, 0}, false, 0},
        // Outside, and behind the origin.
        {{0.75f, 0.75f, -1}, {0, 0, 1}, false, 0},
        {{0.25f, 0.25f, 1}, {0, 0, 1}, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
        const Ray ray{c.origin, c.direction};
        float t = -7;
        EXPECT_EQ(c.hit, IntersectRayTriangle(ray, v0, v1, v2));
        EXPECT_EQ(c.hit, IntersectRayTriangleDistance(ray, v0, v1, v2, t));
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(c.t, t);
        }
    }
}

TEST(RayQueriesTest, RaysAgainstPlanes)
{
    // y >= 1 inside.
    const Plane floor{0, 1, 0, -1};
    float t = -7;
    EXPECT_TRUE(IntersectRayPlane(Ray{Vector3f(0, 5, 0), Vector3f(0, -1, 0)}, floor, t));
    EXPECT_FLOAT_EQ(4.0f, t);
    // Either side; from the back only through IntersectRayPlane.
    EXPECT_TRUE(IntersectRayPlane(Ray{Vector3f(0, -3, 0), Vector3f(0, 1, 0)}, floor, t));
    EXPECT_FLOAT_EQ(4.0f, t);
    t = -7;
    EXPECT_FALSE(IntersectRayPlaneFront(Ray{Vector3f(0, -3, 0), Vector3f(0, 1, 0)}, floor, t));
    EXPECT_EQ(-7.0f, t);
    EXPECT_TRUE(IntersectRayPlaneFront(Ray{Vector3f(0, 5, 0), Vector3f(0, -2, 0)}, floor, t));
    EXPECT_FLOAT_EQ(2.0f, t);
    // On the plane: t = 0 is written but is no hit.
    t = -7;
    EXPECT_FALSE(IntersectRayPlane(Ray{Vector3f(3, 1, 0), Vector3f(0, -1, 0)}, floor, t));
    EXPECT_EQ(0.0f, t);
    // Parallel: t untouched.
    t = -7;
    EXPECT_FALSE(IntersectRayPlane(Ray{Vector3f(0, 5, 0), Vector3f(1, 0, 0)}, floor, t));
    EXPECT_EQ(-7.0f, t);

    // Facing the ray at x = 4 and x = 2 (twice), behind it at x = -1, and facing away.
    const Plane planes[] = {{-1, 0, 0, 4}, {-1, 0, 0, 2}, {-1, 0, 0, 2}, {-1, 0, 0, -1}, {1, 0, 0, -3}};
    const Ray ray{Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    int32_t index = 7;
    EXPECT_FLOAT_EQ(2.0f, IntersectRayPlanesNearest(ray, planes, 5, index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(-1.0f, IntersectRayPlanesNearest(ray, planes + 3, 2, index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(-1.0f, IntersectRayPlanesNearest(ray, planes, 0, index));
    EXPECT_EQ(-1, index);
}

TEST(RayQueriesTest, PointsLinesAndPlanes)
{
    EXPECT_FLOAT_EQ(9.0f, (Ray{Vector3f(0, 0, 0), Vector3f(2, 0, 0)}).SqrDistToPoint(Vector3f(-5, 3, 0)));
    EXPECT_FALSE(std::isfinite((Ray{Vector3f(0, 0, 0), Vector3f(0, 0, 0)}).SqrDistToPoint(Vector3f(1, 0, 0))));

    // The segment (0,0)-(1,0) against vertical lines at x.
    struct Case
    {
        float x;
        bool hit;
    };
    for (const Case& c : {Case{0.5f, true}, Case{1.0f + 5e-6f, true}, Case{-5e-6f, true}, Case{1.0f + 1e-4f, false}, Case{-1e-4f, false}})
    {
        Vector2f point(-9, -9);
        // The line's own extent does not matter: it is infinite.
        EXPECT_EQ(c.hit, IntersectSegmentWithLine(Vector2f(0, 0), Vector2f(1, 0), Vector2f(c.x, 5), Vector2f(c.x, 6), point)) << c.x;
        if (c.hit)
        {
            EXPECT_NEAR(c.x, point.x, 1e-6f);
            EXPECT_EQ(0.0f, point.y);
        }
    }
    Vector2f point;
    EXPECT_FALSE(IntersectSegmentWithLine(Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1), point));

    // Behind x >= 0.5 by 0.5, behind x >= 2 by 2, in front of x <= 5.
    const Plane planes[] = {{1, 0, 0, -0.5f}, {1, 0, 0, -2.0f}, {-1, 0, 0, 5.0f}};
    EXPECT_FLOAT_EQ(0.5f, DepthBehindPlanes(Vector3f(0, 0, 0), planes, 3));
    EXPECT_EQ(0.0f, DepthBehindPlanes(Vector3f(3, 0, 0), planes, 3));
    EXPECT_EQ(0.0f, DepthBehindPlanes(Vector3f(0, 0, 0), planes, 0));

    EXPECT_EQ(0.0f, ClampedRatio(-1.0f, 4.0f));
    EXPECT_EQ(0.25f, ClampedRatio(1.0f, 4.0f));
    EXPECT_EQ(1.0f, ClampedRatio(4.0f, 4.0f));
}

TEST(RayQueriesTest, Capsules)
{
    const Capsule capsule{Vector3f(0, 0, 0), Vector3f(0, 4, 0), 1.0f};
    EXPECT_TRUE(capsule.ContainsPoint(Vector3f(0.5f, 2, 0)));
    EXPECT_TRUE(capsule.ContainsPoint(Vector3f(0, 4.9f, 0)));
    // On the surface: not inside; a sphere touching it there intersects.
    EXPECT_FALSE(capsule.ContainsPoint(Vector3f(1, 2, 0)));
    EXPECT_FALSE(capsule.ContainsPoint(Vector3f(0, -1, 0)));
    EXPECT_TRUE(IntersectCapsuleSphere(capsule, Sphere{Vector3f(3, 2, 0), 2.0f}));
    EXPECT_FALSE(IntersectCapsuleSphere(capsule, Sphere{Vector3f(3, 2, 0), 1.99f}));
    EXPECT_TRUE(IntersectCapsuleSphere(capsule, Sphere{Vector3f(0, 6, 0), 1.0f}));
    // Shorter than sqrt(1e-5): a sphere at a.
    const Capsule dot{Vector3f(0, 0, 0), Vector3f(0.001f, 0, 0), 1.0f};
    EXPECT_TRUE(dot.ContainsPoint(Vector3f(-0.999f, 0, 0)));
    EXPECT_FALSE(dot.ContainsPoint(Vector3f(1.0005f, 0, 0)));

    struct Case
    {
        Capsule other;
        bool hit;
    };
    const Case cases[] = {
        // Crossing at right angles 2 apart: touching.
        {{Vector3f(-5, 2, 2), Vector3f(5, 2, 2), 1.0f}, true},
        {{Vector3f(-5, 2, 2.01f), Vector3f(5, 2, 2.01f), 1.0f}, false},
        // Parallel beside it, overlapping in y.
        {{Vector3f(1.5f, 3, 0), Vector3f(1.5f, 9, 0), 0.5f}, true},
        // In line beyond the end: the end caps.
        {{Vector3f(0, 6.5f, 0), Vector3f(0, 9, 0), 1.5f}, true},
        {{Vector3f(0, 6.6f, 0), Vector3f(0, 9, 0), 1.5f}, false},
        // A skew segment whose nearest point is inside both.
        {{Vector3f(2, 1, -3), Vector3f(2, 3, 3), 1.0f}, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hit, IntersectCapsules(capsule, c.other)) << c.other.a.x << "," << c.other.a.y << "," << c.other.a.z;
        EXPECT_EQ(c.hit, IntersectCapsules(c.other, capsule));
    }
    Vector3f p, q;
    ClosestPointsOfSegments(Vector3f(0, 0, 0), Vector3f(0, 4, 0), Vector3f(2, 1, -3), Vector3f(2, 3, 3), p, q);
    EXPECT_FLOAT_EQ(2.0f, p.y);
    EXPECT_FLOAT_EQ(0.0f, q.z);
}

TEST(RayQueriesTest, OrientedFrustum)
{
    // Along +z from the origin, near 1, far 4, far face 2 x 1 half-extents.
    const OrientedFrustum frustum{Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), 2.0f, 1.0f, 1.0f, 4.0f};
    dynamic_array<Vector3f> corners(kMemTempAlloc);
    frustum.GetCorners(corners);
    ASSERT_EQ(8u, corners.size());
    EXPECT_EQ(Vector3f(-2, -1, 4), corners[0]);
    EXPECT_EQ(Vector3f(-0.5f, -0.25f, 1), corners[1]);
    EXPECT_EQ(Vector3f(-2, 1, 4), corners[2]);
    EXPECT_EQ(Vector3f(2, 1, 4), corners[6]);
    OrientedFrustum pyramid = frustum;
    pyramid.nearDistance = 0.0f;
    corners.clear();
    pyramid.GetCorners(corners);
    ASSERT_EQ(5u, corners.size());
    EXPECT_EQ(Vector3f(0, 0, 0), corners[4]);

    Vector3f point, direction;
    frustum.GetEdge(1, point, direction);
    EXPECT_EQ(Vector3f(2, -1, 4), point);
    EXPECT_EQ(Vector3f(2, -1, 4), direction);
    frustum.GetEdge(6, point, direction);
    EXPECT_EQ(Vector3f(2, 1, 4), point);
    EXPECT_EQ(Vector3f(-2, 0, 0), direction);
    frustum.GetEdge(11, point, direction);
    EXPECT_EQ(Vector3f(-0.5f, 0.25f, 1), point);
    EXPECT_EQ(Vector3f(0, -1, 0), direction);

    struct Case
    {
        Vector3f p;
        float sqrDistance;
    };
    const Case cases[] = {
        {{0, 0, 2}, 0.0f},
        {{0, 0, 6}, 4.0f},        // beyond the far face
        {{0, 0, 0}, 1.0f},        // before the near face
        {{3, 1, 5}, 2.0f},        // off the far face's corner edge
        {{-3, 1.5f, 4}, 1.25f},   // off a far corner
        {{0, 1.5f, 2}, 16.0f / 17.0f}, // off the top side y = z / 4: (4 x 1.5 - 2) / sqrt(17), squared
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.sqrDistance, frustum.SqrDistanceToPoint(c.p), 1e-5f) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_NEAR(1.0f, pyramid.SqrDistanceToPoint(Vector3f(0, 0, -1)), 1e-6f);
    EXPECT_TRUE(IntersectOrientedFrustumSphere(frustum, Sphere{Vector3f(0, 0, 6), 2.01f}));
    EXPECT_FALSE(IntersectOrientedFrustumSphere(frustum, Sphere{Vector3f(0, 0, 6), 2.0f}));

    OrientedFrustum other = frustum;
    // The same one moved along z: its near face at 3.9 lies inside, at 4.1 beyond.
    other.origin = Vector3f(0, 0, 2.9f);
    EXPECT_TRUE(IntersectOrientedFrusta(frustum, other));
    other.origin = Vector3f(0, 0, 3.1f);
    EXPECT_FALSE(IntersectOrientedFrusta(frustum, other));
    // Facing back at it from the side: the far faces overlap.
    other = OrientedFrustum{Vector3f(6, 0, 3), Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), 1.0f, 1.0f, 0.5f, 4.5f};
    EXPECT_TRUE(IntersectOrientedFrusta(frustum, other));
    other.origin = Vector3f(9, 0, 3);
    EXPECT_FALSE(IntersectOrientedFrusta(frustum, other));

    // Like every query here it allocates nothing. A thread of its own has no temporary
    // stack, so even a temporary block would show in its counts.
    uint64_t allocations = ~uint64_t(0);
    std::thread([&] {
        const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
        const bool overlap = IntersectOrientedFrusta(frustum, pyramid) && IntersectOrientedFrusta(pyramid, frustum);
        allocations = GetCurrentThreadAllocationCounts().allocations - before.allocations;
        EXPECT_TRUE(overlap);
    }).join();
    EXPECT_EQ(allocations, 0u);
}

TEST(RayQueriesTest, TriangleAgainstTriangle)
{
    // In z = 0, and a vertical one in x = 0.5 crossing it along y from 0 to 0.5 at
    // most (the first triangle's hypotenuse x + y = 1 ends it at y = 0.5).
    const Vector3f v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    bool coplanar = true;
    Vector3f start, end;
    ASSERT_TRUE(IntersectTriangleTriangle(v0, v1, v2, Vector3f(0.5f, -1, -1), Vector3f(0.5f, 2, -1), Vector3f(0.5f, -1, 2), coplanar, start, end));
    EXPECT_FALSE(coplanar);
    const float lowY = std::min(start.y, end.y), highY = std::max(start.y, end.y);
    EXPECT_NEAR(0.0f, lowY, 1e-6f);
    EXPECT_NEAR(0.5f, highY, 1e-6f);
    for (const Vector3f& p : {start, end})
    {
        EXPECT_NEAR(0.5f, p.x, 1e-6f);
        EXPECT_NEAR(0.0f, p.z, 1e-6f);
    }
    // The vertical one's segment ends first: from y = 0 to y = 0.25.
    ASSERT_TRUE(IntersectTriangleTriangle(v0, v1, v2, Vector3f(0.5f, 0, -1), Vector3f(0.5f, 0.5f, 1), Vector3f(0.5f, 0, 1), coplanar, start, end));
    EXPECT_NEAR(0.25f, std::max(start.y, end.y), 1e-6f);
    // Wholly above, and crossing the plane beside the triangle.
    EXPECT_FALSE(IntersectTriangleTriangle(v0, v1, v2, Vector3f(0, 0, 1), Vector3f(1, 0, 2), Vector3f(0, 1, 1), coplanar, start, end));
    EXPECT_FALSE(IntersectTriangleTriangle(v0, v1, v2, Vector3f(2, 0, -1), Vector3f(2, 1, 1), Vector3f(2, -1, 1), coplanar, start, end));

    struct Case
    {
        Vector3f u0, u1, u2;
        bool hit;
    };
    const Case coplanarCases[] = {
        // Overlapping edges, one inside the other, apart; 1e-7 off the plane still counts
        // as in it.
        {{0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {1.5f, 0, 0}, true},
        {{0.1f, 0.1f, 0}, {0.3f, 0.1f, 0}, {0.1f, 0.3f, 0}, true},
        {{-0.1f, -0.1f, 0}, {2, -0.1f, 0}, {-0.1f, 2, 0}, true},
        {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}, false},
        {{0.1f, 0.1f, 1e-7f}, {0.3f, 0.1f, 1e-7f}, {0.1f, 0.3f, 1e-7f}, true},
    };
    for (const Case& c : coplanarCases)
    {
        uint8_t flag = 0;
        EXPECT_EQ(c.hit, IntersectTriangleTriangleEntry(v0, v1, v2, c.u0, c.u1, c.u2, flag, start, end)) << c.u0.x << "," << c.u0.y;
        EXPECT_EQ(1, flag);
    }
}

TEST(BoundingSphereTest, AtTheOriginReachingTheFarthestPoint)
{
    const Vector3f points[] = {{1, 0, 0}, {0, -3, 4}, {2, 2, 0}};
    const Sphere sphere = CalculateBoundingSphereAtOrigin(points, 3);
    EXPECT_EQ(Vector3f(0, 0, 0), sphere.center);
    EXPECT_FLOAT_EQ(5.0f, sphere.radius);
    EXPECT_EQ(0.0f, CalculateBoundingSphereAtOrigin(points, 0).radius);
}
