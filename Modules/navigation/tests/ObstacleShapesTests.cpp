/*
 * Checks the geometry behind obstacle carving against cases worked out by hand: bounds of capsules
 * and boxes, a 2D convex hull, the outline a box or capsule leaves in a height band, and how deep
 * an agent's circle sinks into it. The box tests follow the data as it flows: corners come first,
 * a band on y cuts them into (x, z) points, and those points are wrapped into a hull. The circle
 * test is fed a square in the same clockwise order that the hull yields.
 */
#include "Modules/navigation/carving/ObstacleShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const Vector3f kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Copies into and out of dynamic_array because ComputeConvexHull2D takes that type and reorders
// the points it is given.
std::vector<Vector2f> Hull(std::vector<Vector2f> input)
{
    dynamic_array<Vector2f> points(kMemTempAlloc), hull(kMemTempAlloc);
    for (const Vector2f& p : input)
        points.push_back(p);
    ComputeConvexHull2D(points, hull);
    return std::vector<Vector2f>(hull.begin(), hull.end());
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}
}

TEST(ObstacleShapes, CapsuleAndBoxBounds)
{
    float r = 0, h = 0;
    // The radius is the larger of x and z, here 0.75; what remains of y is half the straight part:
    // 2 - 0.75 = 1.25.
    GetCapsuleDimensions(Vector3f(0.5f, 2.0f, 0.75f), r, h);
    EXPECT_EQ(0.75f, r);
    EXPECT_EQ(1.25f, h);
    // A y extent below the radius: no straight part, a ball.
    ExpectNear(Vector3f(1, 1, 1), CalculateCapsuleBoundsExtents(Vector3f(1, 0.5f, 1), kY));
    // At 45° the straight half length 2 - 0.5 = 1.5 contributes s * 1.5 on x and on y; the ball
    // radius 0.5 is then added on all three axes.
    const float s = std::sqrt(0.5f);
    ExpectNear(Vector3f(s * 1.5f + 0.5f, s * 1.5f + 0.5f, 0.5f), CalculateCapsuleBoundsExtents(Vector3f(0.5f, 2, 0.5f), Vector3f(s, s, 0)));
    const Vector3f e(1, 2, 3);
    // Flipped axes leave the bounds as they were, since an extent has no sign.
    ExpectNear(e, CalculateBoxBoundsExtents(e, -kX, kY, -kZ));
    // Turned 90° about y: x and z swap.
    ExpectNear(Vector3f(3, 2, 1), CalculateBoxBoundsExtents(e, kZ, kY, -kX));
    Vector3f corners[8];
    CalculateBoxCorners(corners, Vector3f(10, 0, 0), e, kX, kY, kZ);
    // Index 0 is minus on all three axes, 3 is plus on x and y, and 4 is plus on z alone.
    ExpectNear(Vector3f(9, -2, -3), corners[0]);
    ExpectNear(Vector3f(11, 2, -3), corners[3]);
    ExpectNear(Vector3f(9, -2, 3), corners[4]);
}

TEST(ObstacleShapes, HullsRunClockwiseWithoutRepeatsOrCollinearPoints)
{
    struct Case
    {
        std::vector<Vector2f> input;
        std::vector<Vector2f> hull;
    };
    // A non-empty hull starts at its lowest x, ties going to the lowest y. A lone point gives
    // nothing, two points give both, and a collinear run keeps just its two ends.
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{{1, 1}, {0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{{2, 2}}, {}},
        {{{0, 0}, {3, 1}}, {{0, 0}, {3, 1}}},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
        {{}, {}},
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        const std::vector<Vector2f> hull = Hull(cases[c].input);
        // Must stop the test on a mismatch, or the loop below could index past the shorter hull.
        ASSERT_EQ(cases[c].hull.size(), hull.size()) << c;
        for (size_t i = 0; i < hull.size(); ++i)
        {
            EXPECT_EQ(cases[c].hull[i].x, hull[i].x) << c << " " << i;
            EXPECT_EQ(cases[c].hull[i].y, hull[i].y) << c << " " << i;
        }
    }
    // The input comes back sorted.
    dynamic_array<Vector2f> points(kMemTempAlloc), hull(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(1, 0), Vector2f(0, 1), Vector2f(0, 0)})
        points.push_back(p);
    ComputeConvexHull2D(points, hull);
    // Sorted by x, then y: (0, 0), (0, 1), (1, 0). Sorting by y first would put (1, 0) second and
    // fail the next check.
    EXPECT_EQ(0.0f, points[0].y);
    EXPECT_EQ(1.0f, points[1].y);
    EXPECT_EQ(1.0f, points[2].x);
}

TEST(ObstacleShapes, BoxSlices)
{
    Vector3f corners[8];
    CalculateBoxCorners(corners, Vector3f(0, 1, 0), Vector3f(1, 1, 2), kX, kY, kZ); // y 0..2
    struct Case
    {
        float lower, upper;
        size_t points;
        int hullPoints;
    };
    // The band -1 to 3 takes in the eight corners. The band 0.5 to 1.5 holds no corner, but the
    // four upright edges each cross both its planes, 4 * 2 = 8. Seen from above, both sets
    // collapse to four distinct points.
    for (const Case c : {Case{-1, 3, 8, 4}, Case{0.5f, 1.5f, 8, 4}, Case{3, 4, 0, 0}, Case{-2, -1, 0, 0},
             // Corners exactly at the band's edges are not collected, and no edge crosses.
             Case{0, 2, 0, 0}})
    {
        dynamic_array<Vector2f> points(kMemTempAlloc);
        CollectBoxSlicePoints(corners, c.lower, c.upper, points);
        EXPECT_EQ(c.points, points.size()) << c.lower << " " << c.upper;
        // Room for twelve segments of four floats (x, z of each end) and twelve (x, z) vertices.
        float segments[48], vertices[24];
        EXPECT_EQ(c.hullPoints, BuildBoxSliceSegments(corners, c.lower, c.upper, 0.5f, segments, vertices)) << c.lower;
    }
    // The upright box's outline pushed out by 0.5: segment k starts at hull vertex k.
    float segments[48], vertices[24];
    ASSERT_EQ(4, BuildBoxSliceSegments(corners, -1, 3, 0.5f, segments, vertices));
    EXPECT_EQ(-1.0f, vertices[0]);
    EXPECT_EQ(-2.0f, vertices[1]);
    // From (-1, -2) to (-1, 2): the outward normal is -x.
    EXPECT_FLOAT_EQ(-1.5f, segments[0]);
    EXPECT_FLOAT_EQ(-2.0f, segments[1]);
    EXPECT_FLOAT_EQ(-1.5f, segments[2]);
    EXPECT_FLOAT_EQ(2.0f, segments[3]);

    // A box tilted about z: the band crosses its slanted faces.
    const float s = std::sqrt(0.5f);
    CalculateBoxCorners(corners, Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(s, s, 0), Vector3f(-s, s, 0), kZ);
    dynamic_array<Vector2f> points(kMemTempAlloc), hull(kMemTempAlloc);
    CollectBoxSlicePoints(corners, -0.1f, 0.1f, points);
    // Four corners lie at y 0 with x ±1.414. The edges cross the band's planes at x ±1.314, on the
    // straight lines between those corners, so the hull drops these points as collinear.
    ComputeConvexHull2D(points, hull);
    EXPECT_EQ(4u, hull.size());
}

TEST(ObstacleShapes, CircleAgainstConvexPolygon)
{
    dynamic_array<Vector2f> square(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(0, 0), Vector2f(0, 2), Vector2f(2, 2), Vector2f(2, 0)})
        square.push_back(p);
    struct Case
    {
        Vector2f point;
        float radius;
        bool contact;
        float depth;
    };
    // Inside, depth is the radius plus the distance to the nearest side: 0.25 + 0.5 = 0.75.
    // Outside, it is the radius minus the distance: 0.5 - 0.3 = 0.2. At x 2.5 the circle just
    // touches, which counts as no contact.
    for (const Case c : {Case{{1, 0.5f}, 0.25f, true, 0.75f}, Case{{2.5f, 1}, 0.5f, false, 0}, Case{{2.3f, 1}, 0.5f, true, 0.2f}, Case{{5, 5}, 0.5f, false, 0}})
    {
        // Starts at -1 so that a miss has to write the 0 itself.
        float depth = -1;
        EXPECT_EQ(c.contact, CircleConvexPolygonPenetration(square, c.point, c.radius, depth)) << c.point.x;
        EXPECT_NEAR(c.depth, depth, 1e-5f) << c.point.x;
    }
    Vector3f corners[8];
    CalculateBoxCorners(corners, Vector3f(1, 1, 1), Vector3f(1, 1, 1), kX, kY, kZ);
    float depth = -1;
    EXPECT_TRUE(BoxSlicePenetration(corners, Vector3f(2.3f, 0, 1), 0.5f, 0.5f, 1.5f, depth));
    EXPECT_NEAR(0.2f, depth, 1e-5f);
    // The box ends at y 2, below this band, so the slice is empty and depth has to drop from 0.2
    // back to 0.
    EXPECT_FALSE(BoxSlicePenetration(corners, Vector3f(1, 0, 1), 0.5f, 3, 4, depth));
    EXPECT_EQ(0.0f, depth);
}

TEST(ObstacleShapes, CapsuleBands)
{
    // Vertical capsule, radius 1, half height 2 (axis from y -1 to 1), at the origin.
    const Vector3f extents(1, 2, 1);
    struct Case
    {
        Vector3f up;
        float lower, upper;
        int kind;
        float width;
    };
    // Kind 0 is a miss, 1 a band that meets just an end ball of the upright capsule, 2 a band
    // across its axis. Width is the widest radius within the band: y 1.5 is 0.5 past the axis end,
    // so sqrt(1 - 0.25).
    for (const Case c : {Case{kY, 1.5f, 3, 1, std::sqrt(0.75f)}, Case{-kY, 1.5f, 3, 1, std::sqrt(0.75f)}, Case{kY, 2, 3, 1, 0.0f}, Case{kY, 2.1f, 3, 0, 0},
             Case{kY, -0.5f, 0.5f, 2, 1.0f}, Case{kY, -4, -1.5f, 1, std::sqrt(0.75f)}})
    {
        Vector2f first(9, 9), second(9, 9);
        float width = -1;
        EXPECT_EQ(c.kind, CapsuleSliceToSegment(Vector3f(0, 0, 0), extents, c.up, c.lower, c.upper, first, second, width)) << c.lower;
        if (c.kind != 0)
        {
            EXPECT_NEAR(c.width, width, 1e-5f) << c.lower;
        }
    }
    // k exactly 0.99 is not vertical: a segment.
    const Vector3f tilted(std::sqrt(1.0f - 0.99f * 0.99f), 0.99f, 0);
    Vector2f first, second;
    float width = 0;
    EXPECT_EQ(2, CapsuleSliceToSegment(Vector3f(0, 0, 0), extents, tilted, 1.5f, 3, first, second, width));

    // Depth: an agent exactly radius + width from the axis touches with depth 0.
    float depth = -1;
    // The band cuts the straight part, so the width is the full radius 1 and contact begins at 1 +
    // 0.5 = 1.5. Unlike the circle against a polygon, an exact touch counts here.
    EXPECT_TRUE(CapsuleSlicePenetration(Vector3f(0, 0, 0), extents, kY, Vector3f(1.5f, 0, 0), 0.5f, -0.5f, 0.5f, depth));
    EXPECT_EQ(0.0f, depth);
    EXPECT_TRUE(CapsuleSlicePenetration(Vector3f(0, 0, 0), extents, kY, Vector3f(1.2f, 0, 0), 0.5f, -0.5f, 0.5f, depth));
    EXPECT_NEAR(0.3f, depth, 1e-5f);
    EXPECT_FALSE(CapsuleSlicePenetration(Vector3f(0, 0, 0), extents, kY, Vector3f(1.6f, 0, 0), 0.5f, -0.5f, 0.5f, depth));
    // A miss reports 0 as well, so only the return value tells it from a touch.
    EXPECT_EQ(0.0f, depth);
}
