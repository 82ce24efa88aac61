/*
 * Checks the frustum helpers on shapes whose answers can be worked out by hand. The early cases
 * build the eight corners, slice them and fit spheres; the middle ones clip segments and polygons
 * by a plane; the last ones run ClipFrustumToBoxAndExtrude, which cuts the faces to a box and
 * extends their vertices towards the light. Corner order is shared throughout: 0 to 3 are the near
 * face, 4 to 7 the far face, and corner k + 4 lies across from corner k. Boxes from BoxCorners
 * follow the same order and serve as simple frustums.
 */
#include "Runtime/math/FrustumGeometry.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual;
}

// Stands in for a frustum with parallel sides: min z is the near face and max z the far one.
void BoxCorners(const Vector3f& min, const Vector3f& max, Vector3f out[8])
{
    MinMaxAABB(min, max).GetCorners(out);
}
} // namespace

TEST(FrustumGeometry, CornersOfAnAffineInverseAreABoxInCornerOrder)
{
    // Inverse of an orthographic projection: scale (2, 3, 4) about (10, 0, -5).
    Matrix4x4f m;
    m.Get(0, 0) = 2.0f;
    m.Get(1, 1) = 3.0f;
    m.Get(2, 2) = 4.0f;
    m.SetPosition(Vector3f(10.0f, 0.0f, -5.0f));
    Vector3f corners[8];
    CalculateFrustumCorners(m, corners);
    Vector3f expected[8];
    // The clip cube runs from -1 to 1 on each axis, so x spans 10 - 2 to 10 + 2 and z spans -5 - 4
    // to -5 + 4.
    BoxCorners(Vector3f(8, -3, -9), Vector3f(12, 3, -1), expected);
    for (int k = 0; k < 8; ++k)
        ExpectNear(corners[k], expected[k]);
}

TEST(FrustumGeometry, CornerWithZeroWIsTheOrigin)
{
    // w = z + 1: the near corners have w 0, the far ones w 2.
    Matrix4x4f m;
    m.Get(3, 2) = 1.0f;
    Vector3f corners[8];
    CalculateFrustumCorners(m, corners);
    // Dividing by w = 0 would give infinities or NaN, so the origin is returned instead. The far
    // corners are halved by w = 2.
    for (int k = 0; k < 4; ++k)
        ExpectNear(corners[k], Vector3f(0, 0, 0));
    ExpectNear(corners[6], Vector3f(0.5f, 0.5f, 0.5f));
    ExpectNear(corners[4], Vector3f(-0.5f, -0.5f, 0.5f));
}

TEST(FrustumGeometry, LerpCornersSlicesEveryEdge)
{
    Vector3f corners[8];
    BoxCorners(Vector3f(-1, -1, 0), Vector3f(1, 1, 8), corners);
    Vector3f same[8];
    LerpFrustumCorners(corners, 0.0f, 1.0f, same);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(same[k], corners[k]);

    Vector3f slice[8];
    // Both fractions are measured from the near corner along the edge: 0.25 * 8 = 2 and 0.5 * 8 =
    // 4.
    LerpFrustumCorners(corners, 0.25f, 0.5f, slice);
    for (int k = 0; k < 4; ++k)
    {
        ExpectNear(slice[k], Vector3f(corners[k].x, corners[k].y, 2.0f));
        ExpectNear(slice[k + 4], Vector3f(corners[k].x, corners[k].y, 4.0f));
    }
}

TEST(FrustumGeometry, SliceSphereChoosesFarDiagonalOrCircumsphere)
{
    struct Case
    {
        const char* name;
        float nearHalf, farHalf;
        Vector3f center;
        float radius;
    };
    // Near face at z 0, far face at z 1, both squares of the given half sizes.
    const Case cases[] = {
        // The far diagonal's sphere (centre (0, 0, 1), radius sqrt 200) holds the small near face.
        {"wide far face", 0.1f, 10.0f, Vector3f(0, 0, 1), std::sqrt(200.0f)},
        // A cube: neither face's sphere holds the other face, so all corners lie on the circumsphere.
        {"cube", 0.5f, 0.5f, Vector3f(0, 0, 0.5f), std::sqrt(0.75f)},
    };
    for (const Case& c : cases)
    {
        Vector3f corners[8];
        for (int k = 0; k < 4; ++k)
        {
            // Walks round the face as (-, -), (+, -), (+, +), (-, +). The order matters because a
            // face diagonal is taken between opposite corners.
            const float sx = (k == 1 || k == 2) ? 1.0f : -1.0f;
            const float sy = (k >= 2) ? 1.0f : -1.0f;
            corners[k] = Vector3f(sx * c.nearHalf, sy * c.nearHalf, 0.0f);
            corners[k + 4] = Vector3f(sx * c.farHalf, sy * c.farHalf, 1.0f);
        }
        Vector3f center;
        float radius = 0.0f;
        // The radius comes back both as the return value and through the reference, and the two
        // must agree.
        EXPECT_NEAR(CalculateFrustumSliceSphere(corners, center, radius), c.radius, 1e-4f) << c.name;
        EXPECT_NEAR(radius, c.radius, 1e-4f) << c.name;
        ExpectNear(center, c.center, 1e-4f);
    }
}

TEST(FrustumGeometry, TetrahedronCircumsphere)
{
    const Vector3f offset(5, 2, -3);
    Vector3f center;
    float radius = 0.0f;
    // The four points are each 2 away from the offset, which makes it the centre. Shifting them
    // off the origin exposes a solution that forgets to add the translation back.
    CalculateTetrahedronCircumsphere(Vector3f(2, 0, 0) + offset, Vector3f(0, 2, 0) + offset, Vector3f(0, 0, 2) + offset,
        Vector3f(-2, 0, 0) + offset, center, radius);
    ExpectNear(center, offset, 1e-4f);
    EXPECT_NEAR(radius, 2.0f, 1e-4f);
}

TEST(FrustumGeometry, SpotPyramidAndConeSphere)
{
    Matrix4x4f light;
    light.SetPosition(Vector3f(1, 2, 3));
    Vector3f points[5];
    CalculateSpotPyramidPoints(light, 2.0f, 1.0f, points); // 90 degree spot: h = range
    // The apex comes first, then the base corners in the same winding as a frustum face. The base
    // lies at z = 3 + 2 and reaches 2 to each side of (1, 2).
    ExpectNear(points[0], Vector3f(1, 2, 3));
    ExpectNear(points[1], Vector3f(-1, 0, 5));
    ExpectNear(points[2], Vector3f(3, 0, 5));
    ExpectNear(points[3], Vector3f(3, 4, 5));
    ExpectNear(points[4], Vector3f(-1, 4, 5));

    // Base radius 2 at range 2: the sphere through apex and rim has radius 2, centred on the base.
    const Sphere s = CalculateSpotConeSphere(light, 2.0f, 1.0f);
    EXPECT_NEAR(s.radius, 2.0f, 1e-6f);
    ExpectNear(s.center, Vector3f(1, 2, 5));
}

TEST(FrustumGeometry, IntersectSegmentPlaneCases)
{
    // The plane stores the constant on the left side: x - 1 = 0.
    const Plane plane{1, 0, 0, -1}; // x = 1
    struct Case
    {
        Vector3f a, b;
        bool hit;
        Vector3f point;
    };
    // Both ends of the segment count as hits. In the first case the distances are -1 and 1, so t =
    // 0.5 and the point is (1, 2, 0).
    const Case cases[] = {
        {Vector3f(0, 0, 0), Vector3f(2, 4, 0), true, Vector3f(1, 2, 0)},
        {Vector3f(1, 3, 0), Vector3f(5, 0, 0), true, Vector3f(1, 3, 0)}, // t exactly 0
        {Vector3f(-3, 0, 0), Vector3f(1, 7, 0), true, Vector3f(1, 7, 0)}, // t exactly 1
        {Vector3f(2, 0, 0), Vector3f(3, 0, 0), false, {}},               // beyond the far end
        {Vector3f(0, 0, 0), Vector3f(0, 5, 0), false, {}},               // parallel
    };
    for (const Case& c : cases)
    {
        Vector3f p;
        ASSERT_EQ(IntersectSegmentPlane(c.a, c.b, plane, p), c.hit) << c.a << " " << c.b;
        // The point is not compared on a miss, so its value there is left open.
        if (c.hit)
            ExpectNear(p, c.point);
    }
}

TEST(FrustumGeometry, ClipPolygonByPlaneCases)
{
    const Plane plane{1, 0, 0, -1}; // keeps x >= 1
    struct Case
    {
        const char* name;
        std::vector<Vector3f> in;
        std::vector<Vector3f> out;
        std::vector<Vector3f> collected;
    };
    // Each edge contributes its crossing point and then its end vertex if that is kept, which is
    // why an uncut polygon comes back starting at its second vertex. In the half cut, edge (0, 0,
    // 0) to (2, 0, 0) gives (1, 0, 0) and then (2, 0, 0). Vertices merely lying on the plane are
    // not collected, and fewer than three vertices give no polygon.
    const Case cases[] = {
        {"inside, one edge on the plane: rotated by one",
            {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}}, {{2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {1, 0, 0}}, {}},
        {"outside", {{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}}, {}, {}},
        {"cut in half", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}},
            {{1, 0, 0}, {1, 2, 0}}},
        {"two vertices", {{2, 0, 0}, {3, 0, 0}}, {}, {}},
    };
    for (const Case& c : cases)
    {
        Vector3f out[8];
        Vector3f collected[8];
        // Receives the points where edges cross the plane, starting from a count of zero.
        PolygonClipCollector collector{collected, 0};
        // A value that no case expects, so the count must be written even when the polygon is
        // rejected.
        int count = -1;
        EXPECT_EQ(ClipPolygonByPlane(c.in.data(), static_cast<int>(c.in.size()), plane, out, count, collector), !c.out.empty()) << c.name;
        ASSERT_EQ(count, static_cast<int>(c.out.size())) << c.name;
        for (int i = 0; i < count; ++i)
            ExpectNear(out[i], c.out[i]);
        ASSERT_EQ(collector.count, c.collected.size()) << c.name;
        for (size_t i = 0; i < c.collected.size(); ++i)
            ExpectNear(collected[i], c.collected[i]);
    }
}

TEST(FrustumGeometry, ClipSpaceBoundsClipsAndClamps)
{
    // Identity: clip space is world space with w 1; z + w >= 0 cuts below z = -1.
    const Vector3f triangle[3] = {{-2, 0, -3}, {1, 0, 0}, {0, 1, 0}};
    const uint8_t counts[1] = {3};
    MinMaxAABB bounds;
    CalculateClipSpaceBounds(triangle, counts, 1, Matrix4x4f::identity, bounds);
    // The cut at z = -1 replaces the first vertex with (0, 0, -1) and (-2/3, 2/3, -1), and the
    // second of these sets the smallest x.
    ExpectNear(bounds.min, Vector3f(-2.0f / 3.0f, 0, -1));
    ExpectNear(bounds.max, Vector3f(1, 1, 0));

    // Everything behind the camera (w -1): only the final clamp touches the box.
    Matrix4x4f behind;
    behind.Get(3, 3) = -1.0f;
    // The box is passed in already filled: the call extends it rather than starting afresh, so
    // earlier contents survive apart from the clamp to [-1, 1].
    MinMaxAABB running(Vector3f(-3, -0.5f, 0), Vector3f(0.25f, 4, 0.5f));
    CalculateClipSpaceBounds(triangle, counts, 1, behind, running);
    EXPECT_EQ(running.min, Vector3f(-1, -0.5f, 0));
    EXPECT_EQ(running.max, Vector3f(0.25f, 1, 0.5f));

    // With no polygons the pointers may be null, and the clamp still applies.
    MinMaxAABB wide(Vector3f(-5, -5, -5), Vector3f(5, 5, 5));
    CalculateClipSpaceBounds(nullptr, nullptr, 0, Matrix4x4f::identity, wide);
    EXPECT_EQ(wide.min, Vector3f(-1, -1, -1));
    EXPECT_EQ(wide.max, Vector3f(1, 1, 1));
}

TEST(FrustumGeometry, FrustumOutsideTheBoxYieldsNothing)
{
    Vector3f corners[8];
    BoxCorners(Vector3f(10, 10, 10), Vector3f(11, 11, 11), corners);
    dynamic_array<Vector3f> points;
    EXPECT_EQ(ClipFrustumToBoxAndExtrude(corners, Vector3f(0, -1, 0), MinMaxAABB(Vector3f(-2, -2, -2), Vector3f(2, 2, 2)), points), 0);
    EXPECT_EQ(points.size(), 0u);
}

TEST(FrustumGeometry, FrustumInsideTheBoxExtrudesEveryFaceCorner)
{
    Vector3f corners[8];
    BoxCorners(Vector3f(-1, -1, -1), Vector3f(1, 1, 1), corners);
    dynamic_array<Vector3f> points;
    // Light shining down: each vertex's ray towards the light leaves the box at y = 2.
    ASSERT_EQ(ClipFrustumToBoxAndExtrude(corners, Vector3f(0, -1, 0), MinMaxAABB(Vector3f(-2, -2, -2), Vector3f(2, 2, 2)), points), 6);
    // Six faces of four vertices, each stored as a pair: the vertex, then its extruded point.
    ASSERT_EQ(points.size(), 48u);
    int uses[8] = {};
    for (size_t i = 0; i < points.size(); i += 2)
    {
        // Faces may come in any order, so the first point of each pair is matched to a corner and
        // counted. A cube corner belongs to three faces, hence three uses each.
        int match = -1;
        for (int k = 0; k < 8; ++k)
            if (points[i] == corners[k])
                match = k;
        ASSERT_GE(match, 0) << points[i];
        ++uses[match];
        // The ray runs against the light direction, here straight up, so only y changes.
        ExpectNear(points[i + 1], Vector3f(points[i].x, 2.0f, points[i].z));
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(uses[k], 3) << "corner " << k;
}

TEST(FrustumGeometry, AFrustumThatFoldsOverItselfStaysWithinTheClipBuffers)
{
    // Corners no projection of a camera gives: self-crossing faces whose pieces multiply
    // with every plane.
    const Vector3f corners[8] = {
        {-3.54746795f, -1.76210761f, -5.40177727f},
        {0.689291179f, 3.82140017f, 2.46102309f},
        {-2.38351798f, -3.4519577f, -3.69401908f},
        {1.17898059f, 2.42097259f, 3.18362331f},
        {4.55606031f, -0.869051218f, 3.65510583f},
        {-2.00969887f, -2.15959811f, -0.0610219687f},
        {1.4855777f, 3.68712258f, 2.91397023f},
        {0.771601856f, -1.67723691f, -3.99928474f},
    };
    const MinMaxAABB box(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    dynamic_array<Vector3f> points;
    // The light direction is not of unit length here. The exact polygon count is not fixed, only
    // that something remains and that the number of points stays bounded.
    EXPECT_GT(ClipFrustumToBoxAndExtrude(corners, Vector3f(-14.4076166f, -6.61479855f, -13.9564514f), box, points), 0);
    EXPECT_LE(points.size(), 512u);
    // A margin of 0.001 absorbs rounding at the cuts, since clipped points may land just outside a
    // face of the box.
    const MinMaxAABB near(Vector3f(-1.001f, -1.001f, -1.001f), Vector3f(1.001f, 1.001f, 1.001f));
    for (const Vector3f& p : points)
        EXPECT_TRUE(near.ContainsPoint(p)) << p;
}

TEST(FrustumGeometry, FrustumCutByTheBoxGetsACap)
{
    Vector3f corners[8];
    BoxCorners(Vector3f(-1, -1, -1), Vector3f(1, 1, 1), corners);
    dynamic_array<Vector3f> points;
    // The box's floor at y = 0 halves the four side faces, drops the bottom face and
    // closes the cut with one cap polygon.
    const MinMaxAABB box(Vector3f(-5, 0, -5), Vector3f(5, 5, 5));
    // Four halved sides, the untouched top and the cap make six. The rays lean towards -x: from y
    // = 0 they climb 5 and shift 2.5, so from x = -1 they leave through the top at x = -3.5, still
    // inside the box.
    ASSERT_EQ(ClipFrustumToBoxAndExtrude(corners, Vector3f(0.5f, -1, 0), box, points), 6);
    int onFloor = 0;
    for (const Vector3f& p : points)
    {
        EXPECT_GE(p.y, 0.0f) << p;
        EXPECT_TRUE(box.ContainsPoint(p)) << p;
        onFloor += p.y == 0.0f;
    }
    // The cap and the lower edges of the cut sides must lie exactly on the floor; without them the
    // count would stay zero.
    EXPECT_GT(onFloor, 0);
}
