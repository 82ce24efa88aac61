/*
 * Fixes how boxes, spheres and planes behave at the edges of their definitions, where they just
 * touch, are empty, unbounded or NaN, and checks that faster versions of a test agree with simpler
 * ones. An AABB is a centre with half sizes, a MinMaxAABB two corners. The four-wide plane tests
 * read groups that PackPlanes4 must fill first; the other plane tests take the plane array
 * directly.
 */
#include "Runtime/math/AABB.h"

#include "Runtime/math/Intersection.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(Bounds, FacePointsAreInsideAndNaNIsNeverOutside)
{
    // Spans 0 to 2, 1 to 3 and 2 to 4 on the three axes.
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    const MinMaxAABB minMax(box);
    const Vector3f faces[] = {{2, 2, 3}, {0, 2, 3}, {1, 3, 3}, {1, 2, 2}, {2, 3, 4}};
    for (const Vector3f& p : faces)
    {
        EXPECT_TRUE(box.ContainsPoint(p)) << p;
        EXPECT_TRUE(minMax.ContainsPoint(p)) << p;
    }
    EXPECT_FALSE(box.ContainsPoint(Vector3f(2.001f, 2, 3)));
    // A point is outside only when a comparison proves it, and comparisons with NaN are false.
    // Callers that must reject NaN points have to check for them separately.
    EXPECT_TRUE(box.ContainsPoint(Vector3f(kNaN, 2, 3)));
    EXPECT_TRUE(minMax.ContainsPoint(Vector3f(1, kNaN, 3)));

    BoundsInt integer;
    integer.size[0] = integer.size[1] = integer.size[2] = 2;
    // The far face belongs to an integer box as well: with size 2, coordinate 2 is inside and 3 is
    // not.
    const int32_t maxFace[3] = {2, 2, 2};
    const int32_t past[3] = {3, 0, 0};
    EXPECT_TRUE(integer.ContainsPoint(maxFace));
    EXPECT_FALSE(integer.ContainsPoint(past));

    // An inside point comes back bit for bit.
    const Vector3f inside(1.1f, 2.3f, 2.7f);
    Vector3f closest;
    // Starts at a value no distance can have, so a missing write would be noticed.
    float distance = -1;
    box.ClosestPoint(inside, closest, distance);
    EXPECT_EQ(0, memcmp(&inside, &closest, sizeof(inside)));
    EXPECT_EQ(0.0f, distance);
    box.ClosestPoint(Vector3f(4, 2, 3), closest, distance);
    EXPECT_EQ(Vector3f(2, 2, 3), closest);
    // The distance is squared: the point is 2 away from the face at x = 2, which gives 4.
    EXPECT_EQ(4.0f, distance);
}

TEST(Bounds, BoxesSharingAFace)
{
    const AABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const AABB b(Vector3f(2, 0, 0), Vector3f(1, 1, 1));
    // Both boxes contain the plane x = 1 and nothing more in common. The plain tests call that a
    // miss, while the Inclusive and min-max ones call it a hit.
    EXPECT_FALSE(IntersectAABBAABB(a, b));
    EXPECT_TRUE(IntersectAABBAABBInclusive(a, b));
    EXPECT_TRUE(IntersectMinMaxAABBs(MinMaxAABB(a), MinMaxAABB(b)));
    MinMaxAABB overlap;
    ASSERT_TRUE(IntersectMinMaxAABB(MinMaxAABB(a), MinMaxAABB(b), overlap));
    // The overlap has zero thickness on x, yet the call still succeeds.
    EXPECT_EQ(1.0f, overlap.min.x);
    EXPECT_EQ(1.0f, overlap.max.x);
    // The object is the inner box and the argument the outer one. Both start at x = -1, and a
    // shared face still counts as inside.
    EXPECT_TRUE(a.IsInside(AABB(Vector3f(0.5f, 0, 0), Vector3f(1.5f, 1, 1))));
    EXPECT_FALSE(b.IsInside(a));

    const Sphere touching{Vector3f(3, 0, 0), 2.0f};
    EXPECT_FALSE(IntersectAABBSphere(a, touching));
    EXPECT_TRUE(IntersectAABBSphereInclusive(a, touching));
    EXPECT_FALSE(IntersectSpheres(Sphere{Vector3f::zero, 1}, Sphere{Vector3f(2, 0, 0), 1}));
    EXPECT_TRUE(IntersectSpheresInclusive(Sphere{Vector3f::zero, 1}, Sphere{Vector3f(2, 0, 0), 1}));
}

TEST(Bounds, TransformsAndPointSets)
{
    // Rotation together with unequal scales makes several matrix terms feed each axis, so a
    // mistake in one of them shows against the corner-based result.
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.7f), Vector3f(2, 1, 0.5f));
    const AABB box(Vector3f(0.5f, -1, 2), Vector3f(1, 2, 3));
    const AABB fast = TransformAABB(box, m);
    const AABB corners = TransformAABBByCorners(box, m);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(corners.m_Center[i], fast.m_Center[i], 1e-4f);
        EXPECT_NEAR(corners.m_Extent[i], fast.m_Extent[i], 1e-4f);
    }
    const Quaternionf q = AxisAngleToQuaternion(Normalize(Vector3f(1, 1, 0)), 1.1f);
    const AABB rotated = RotateAABB(box, Vector3f(3, 0, 0), q);
    // Only the centre is compared. Boxing a rotated box makes it larger, so turning it back would
    // not restore the original extents.
    const AABB back = InverseRotateAABB(AABB(rotated.m_Center, Vector3f::zero), Vector3f(3, 0, 0), q);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(box.m_Center[i], back.m_Center[i], 1e-4f);

    // No points means no known limits, so the result is an infinite box and not an empty one. It
    // passes even the plane below, with the centre 1000 units on the wrong side.
    const AABB unbounded = CalculateBoundsOfPoints(Matrix4x4f::identity, nullptr, 0);
    EXPECT_EQ(Vector3f::zero, unbounded.m_Center);
    EXPECT_TRUE(std::isinf(unbounded.m_Extent.x) && std::isinf(unbounded.m_Extent.z));
    const Plane far[1] = {{0, 0, -1, -1000}};
    EXPECT_TRUE(IntersectAABBPlanes(unbounded, far, 1));
    const Vector3f points[] = {{1, 2, 3}, {-1, 0, 5}};
    const AABB pointBox = CalculateBoundsOfPoints(Matrix4x4f::identity, points, 2);
    EXPECT_EQ(Vector3f(0, 1, 4), pointBox.m_Center);
    EXPECT_EQ(Vector3f(1, 1, 1), pointBox.m_Extent);
}

TEST(Bounds, PlaneTestsTouchingAndPacking)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // s = 0: touching from outside still passes.
    const Plane touching = {1, 0, 0, 1};
    const Plane outside = {1, 0, 0, -1.5f};
    // The signed distance of the centre plus the box's reach along the normal is -2 + 1 + 1 = 0,
    // and only a negative sum rejects.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), &touching, 1));
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(-0.6f, 0, 0), Vector3f(0.1f, 1, 1)), &outside, 1));
    EXPECT_TRUE(IntersectAABBPlanes(box, &outside, 0));
    const Plane two[2] = {outside, touching};
    // Bit i of the mask selects plane i. 0x2 tests only the touching plane and passes; 0x3 adds
    // the first, where -2 - 1.5 + 1 = -2.5 rejects.
    EXPECT_TRUE(IntersectAABBPlaneMask(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), two, 0x2));
    EXPECT_FALSE(IntersectAABBPlaneMask(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), two, 0x3));

    Plane five[5];
    for (int i = 0; i < 5; ++i)
        five[i] = Plane{float(i), 1, 0, float(10 + i)};
    PlaneGroup4 groups[3] = {};
    // A marker in the third group shows that packing five planes writes no further than the two
    // groups it needs.
    groups[2].nx[0] = 99;
    EXPECT_EQ(8, PackPlanes4(five, 5, groups));
    EXPECT_EQ(99.0f, groups[2].nx[0]);
    // The three spare slots repeat the last plane, index 4, so testing them cannot change a
    // result. The returned 8 counts these slots too.
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_EQ(4.0f, groups[1].nx[k]);
        EXPECT_EQ(14.0f, groups[1].d[k]);
    }
    EXPECT_EQ(0, PackPlanes4(five, 0, groups));
    EXPECT_EQ(4, PackPlanes4Entry(five, 4, groups));

    const Sphere onEdge{Vector3f(-2, 0, 0), 1.0f};
    PlaneGroup4 single[1];
    PackPlanes4(&touching, 1, single);
    EXPECT_TRUE(IntersectSpherePlanesSIMD(onEdge, single, 1));
    EXPECT_TRUE(IntersectAABBPlanesSIMD(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), single, 1));
}

TEST(Bounds, SimdAndScalarPlaneTestsAgree)
{
    // The fixed seed repeats the same sequence on each run with a given standard library.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    Plane planes[7];
    for (Plane& p : planes)
    {
        const Vector3f n = Normalize(Vector3f(unit(random), unit(random), unit(random)));
        // The distance lies between 2 and 4, so the origin is inside every plane, while box
        // centres reach out to 5 on each axis and fall on both sides.
        p = Plane{n.x, n.y, n.z, 3 + unit(random)};
    }
    // Seven planes leave one padded slot in the second group, so padding is tested as well.
    PlaneGroup4 groups[2];
    PackPlanes4(planes, 7, groups);
    int disagreements = 0;
    int passed = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const AABB box(Vector3f(unit(random) * 5, unit(random) * 5, unit(random) * 5), Vector3f(std::fabs(unit(random)), 0.5f, 0.25f));
        const Sphere sphere{box.m_Center, std::fabs(unit(random))};
        const bool simd = IntersectAABBPlanesSIMD(box, groups, 7);
        passed += simd;
        disagreements += simd != IntersectAABBPlanesScalar4(box, groups, 7);
        disagreements += simd != IntersectAABBPlanes(box, planes, 7);
        disagreements += IntersectSpherePlanesSIMD(sphere, groups, 7) != IntersectSpherePlanesScalar4(sphere, groups, 7);
    }
    EXPECT_EQ(0, disagreements);
    // Both outcomes must occur; agreement would prove little if every box passed or every box
    // failed.
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 2000);
}

TEST(Bounds, SphereAgainstTransformedBox)
{
    const AABB box(Vector3f::zero, Vector3f(1, 1, 1));
    Matrix4x4f uniform;
    uniform.SetTRS(Vector3f(10, 0, 0), Quaternionf::identity, Vector3f(2, 2, 2));
    // The box covers 8 to 12 on x. A unit sphere at 12.5 reaches back to 11.5 and hits; at 13.5 it
    // reaches only 12.5 and misses.
    EXPECT_TRUE(IntersectTransformedAABBSphere(box, uniform, 1, Sphere{Vector3f(12.5f, 0, 0), 1.0f}));
    EXPECT_FALSE(IntersectTransformedAABBSphere(box, uniform, 1, Sphere{Vector3f(13.5f, 0, 0), 1.0f}));
    Matrix4x4f stretched;
    stretched.SetTRS(Vector3f::zero, Quaternionf::identity, Vector3f(3, 1, 1));
    EXPECT_TRUE(IntersectTransformedAABBSphere(box, stretched, 2, Sphere{Vector3f(3.5f, 0, 0), 1.0f}));
    // Only x is stretched, to 3, while y still ends at 1. The sphere reaches down to 1.5 and
    // misses, but would hit if the largest scale were used on every axis.
    EXPECT_FALSE(IntersectTransformedAABBSphere(box, stretched, 2, Sphere{Vector3f(0, 2.5f, 0), 1.0f}));
}
