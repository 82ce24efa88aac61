/*
 * Checks the vector helpers that build perpendicular frames, step or turn one vector towards
 * another, and normalise extreme lengths. Ordinary inputs are compared with hand-worked values.
 * Degenerate ones (zero, parallel, opposite or barely above zero) must take a defined fallback,
 * and several of these rest on OrthoNormalVector, which is why it is tested first. Where a
 * fallback is free to choose an axis, the tests check only angle and length.
 */
#include "Runtime/math/VectorGeometry.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
::testing::AssertionResult IsOrthonormal(const Vector3f& u, const Vector3f& v, const Vector3f& w)
{
    const float e = 1e-5f;
    if (std::fabs(Magnitude(u) - 1) > e || std::fabs(Magnitude(v) - 1) > e || std::fabs(Magnitude(w) - 1) > e
        || std::fabs(Dot(u, v)) > e || std::fabs(Dot(u, w)) > e || std::fabs(Dot(v, w)) > e)
        return ::testing::AssertionFailure() << u << v << w << " is not orthonormal";
    return ::testing::AssertionSuccess();
}

float AngleBetween(const Vector3f& a, const Vector3f& b)
{
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN,
    // hence the clamp.
    return std::acos(Clamp(Dot(Normalize(a), Normalize(b)), -1.0f, 1.0f));
}
}

TEST(OrthoNormalVector, IsUnitAndPerpendicularInBothPlanes)
{
    const Vector3f normals[] = { Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
        Normalize(Vector3f(0.1f, 0.2f, 0.9f)), Normalize(Vector3f(1, 1, 1)), Normalize(Vector3f(-0.3f, 0.8f, -0.6f)) };
    for (const Vector3f& n : normals)
    {
        const Vector3f p = OrthoNormalVector(n);
        EXPECT_NEAR(Magnitude(p), 1.0f, 1e-6f) << n;
        EXPECT_NEAR(Dot(p, n), 0.0f, 1e-6f) << n;
        // Above the threshold the result lies in the YZ plane (x = 0), otherwise in the XY plane
        // (z = 0). In both cases the squares of the two components used add up to at least about
        // 0.5, so the division is never by a tiny length.
        EXPECT_EQ(std::fabs(n.z) > 0.70710677f ? p.x : p.z, 0.0f) << n;
    }
}

TEST(OrthoNormalize, TwoVectorsIncludingDegenerateInputs)
{
    // A zero u becomes the X axis. Then v = (3, 0, 0) lies wholly along it, nothing is left after
    // the projection, and v is replaced by a perpendicular of u.
    Vector3f u = Vector3f::zero, v(3, 0, 0);
    OrthoNormalize(u, v);
    EXPECT_EQ(u, Vector3f(1, 0, 0));
    EXPECT_EQ(v, Vector3f(0, 1, 0));
    // Floating-point comparison treats -0 and 0 as equal, so only the sign bit can show the
    // difference.
    EXPECT_TRUE(std::signbit(v.x));  // OrthoNormalVector((1, 0, 0)) = (-0, 1, 0)

    u = Vector3f(0, 2, 0);
    v = Vector3f(1, 5, 0);
    // Subtracting 5 * (0, 1, 0) from v leaves (1, 0, 0).
    OrthoNormalize(u, v);
    EXPECT_TRUE(VectorsNear(u, Vector3f(0, 1, 0), 0.0f));
    EXPECT_TRUE(VectorsNear(v, Vector3f(1, 0, 0), 1e-6f));
}

TEST(OrthoNormalize, ThreeVectors)
{
    struct Case { Vector3f u, v, w; bool wReplaced; };
    // wReplaced marks the rows where nothing of w survives the projections. In the third row v is
    // replaced by a vector along Y, yet w = (-1, 0, 0) is already perpendicular to both and must
    // be kept.
    const Case cases[] = {
        { Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 2), Vector3f(0.1f, 0.1f, -4), false },
        { Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), true },
        { Vector3f(0, 0, 5), Vector3f(0, 0, -2), Vector3f(-1, 0, 0), false },
        { Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(2, 3, 0), true },  // w in the plane of u and v
    };
    for (const Case& c : cases)
    {
        Vector3f u = c.u, v = c.v, w = c.w;
        OrthoNormalize(u, v, w);
        EXPECT_TRUE(IsOrthonormal(u, v, w)) << c.u << c.v << c.w;
        if (c.wReplaced)
        {
            EXPECT_NEAR(Dot(Cross(u, v), w), 1.0f, 1e-6f) << "w = u x v when nothing of w is left";
        }

        // The record form must give the same bits as the three separate vectors.
        OrthoNormalAxes record = { { c.u, c.v, c.w } };
        OrthoNormalizeAxes(record);
        EXPECT_EQ(record.axes[0], u);
        EXPECT_EQ(record.axes[1], v);
        EXPECT_EQ(record.axes[2], w);
    }

    Vector3f u(1, 0, 0), v(0, 1, 0), w(2, 3, 0);
    OrthoNormalize(u, v, w);
    EXPECT_EQ(w, Cross(u, v));
}

TEST(OrthoNormalize, ExactEpsilonLengthDiffersBetweenForms)
{
    // v left with a length of exactly 1e-5 after removing its u part.
    Vector3f u2(1, 0, 0), v2(5, 1e-5f, 0);
    Vector3f u3(1, 0, 0), v3(5, 1e-5f, 0), w3(0, 0, 1);
    // Confirms that the length comes out as exactly 1e-5 in float arithmetic; otherwise the calls
    // below would not hit the boundary. At that length the two-vector form still divides, while
    // the three-vector form already falls back.
    ASSERT_EQ(Magnitude(Vector3f(0, 1e-5f, 0)), 1e-5f);
    OrthoNormalize(u2, v2);
    OrthoNormalize(u3, v3, w3);
    EXPECT_TRUE(VectorsNear(v2, Vector3f(0, 1, 0), 1e-6f));   // divided
    EXPECT_EQ(v3, OrthoNormalVector(Vector3f(1, 0, 0)));      // perpendicular
}

TEST(OrthoNormalizeFast, GramSchmidt)
{
    // The inputs are linearly independent, so no step ends with a zero vector: v loses (1, 0, 0),
    // then w loses its parts along u and v.
    Vector3f u(2, 0, 0), v(1, 1, 0), w(1, 1, 1);
    OrthoNormalizeFast(u, v, w);
    EXPECT_TRUE(VectorsNear(u, Vector3f(1, 0, 0), 0.0f));
    EXPECT_TRUE(VectorsNear(v, Vector3f(0, 1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(w, Vector3f(0, 0, 1), 1e-6f));
}

TEST(MoveTowards, StepsByMaxDistanceAndReachesTargetExactly)
{
    struct Case { Vector3f current, target; float maxDistance; Vector3f expected; };
    const Case cases[] = {
        { Vector3f(0, 0, 0), Vector3f(10, 0, 0), 3, Vector3f(3, 0, 0) },
        { Vector3f(1, 1, 1), Vector3f(1, 1, -3), 1, Vector3f(1, 1, 0) },
        { Vector3f(0.1f, 0.2f, 0.3f), Vector3f(0.4f, -0.6f, 0.7f), 100, Vector3f(0.4f, -0.6f, 0.7f) },
        { Vector3f(1, 2, 3), Vector3f(1, 2, 3), 0, Vector3f(1, 2, 3) },
        { Vector3f(0, 0, 0), Vector3f(0, 0, 5e-6f), 1e-7f, Vector3f(0, 0, 0) },  // too short to step
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorsNear(MoveTowards(c.current, c.target, c.maxDistance), c.expected, 1e-6f)) << c.current << c.target;

    // Within reach the target comes back bit for bit.
    const Vector3f target(0.1f, 0.7f, -0.3f);
    // Returning the target itself, and not current plus a rounded difference, lets a caller detect
    // arrival with ==.
    EXPECT_EQ(MoveTowards(Vector3f(0.3f, 0.3f, 0.3f), target, 5), target);
}

TEST(RotateTowards, BoundedAngleAndMagnitude)
{
    const Vector3f a(1, 0, 0);
    const Vector3f b(0, 0, 3);
    EXPECT_EQ(RotateTowards(a, Vector3f(0, 1, 0), 0, 0), a);

    // Angle and length have separate limits: the direction turns 0.25 of the available pi/2
    // radians, while the length grows from 1 towards 3 by at most 0.5.
    const Vector3f step = RotateTowards(a, b, 0.25f, 0.5f);
    EXPECT_NEAR(AngleBetween(step, a), 0.25f, 1e-5f);
    EXPECT_NEAR(Magnitude(step), 1.5f, 1e-5f);
    EXPECT_NEAR(step.y, 0.0f, 1e-6f);  // stays in the plane of a and b

    // Enough angle and magnitude: arrives at the target.
    EXPECT_TRUE(VectorsNear(RotateTowards(a, b, 10, 10), b, 1e-5f));
    // Shrinking towards a shorter target.
    EXPECT_NEAR(Magnitude(RotateTowards(b, a, 0.1f, 0.5f)), 2.5f, 1e-5f);

    // Opposite vectors turn by maxRadians about a perpendicular axis.
    const Vector3f turned = RotateTowards(a, -a * 2.0f, 0.5f, 0);
    EXPECT_NEAR(AngleBetween(turned, a), 0.5f, 1e-5f);
    EXPECT_NEAR(Magnitude(turned), 1.0f, 1e-6f);

    // Zero-length or parallel inputs move linearly.
    EXPECT_TRUE(VectorsNear(RotateTowards(Vector3f::zero, b, 1, 1), Vector3f(0, 0, 1), 1e-6f));
    // In the linear case the last argument is the distance moved: from 1 towards 4 by 1 gives 2.
    EXPECT_TRUE(VectorsNear(RotateTowards(a, a * 4.0f, 1, 1), Vector3f(2, 0, 0), 1e-6f));
}

TEST(SlerpVector3, InterpolatesDirectionAndLength)
{
    const Vector3f a(1, 0, 0), b(0, 2, 0);
    // Direction and length are interpolated separately: half of the right angle, and a length
    // midway between 1 and 2. A straight blend would give (0.5, 1, 0), only about 1.12 long.
    const Vector3f half = SlerpVector3(a, b, 0.5f);
    EXPECT_NEAR(Magnitude(half), 1.5f, 1e-6f);
    EXPECT_NEAR(AngleBetween(half, a), 0.25f * kPI, 1e-6f);
    EXPECT_NEAR(half.z, 0.0f, 1e-6f);

    // Unclamped t continues past b: at t = 2 the direction is -a and the length 3.
    EXPECT_TRUE(VectorsNear(SlerpVector3(a, b, 2), Vector3f(-3, 0, 0), 1e-5f));
    EXPECT_TRUE(VectorsNear(SlerpVector3(a, b, 0), a, 1e-6f));
    EXPECT_TRUE(VectorsNear(SlerpVector3(a, b, 1), b, 1e-6f));

    // Opposite directions: half a turn about a perpendicular axis.
    const Vector3f across = SlerpVector3(a, -a * 3.0f, 0.5f);
    EXPECT_NEAR(Magnitude(across), 2.0f, 1e-5f);
    EXPECT_NEAR(Dot(across, a), 0.0f, 1e-5f);

    // Zero-length and parallel inputs blend linearly.
    EXPECT_TRUE(VectorsNear(SlerpVector3(Vector3f::zero, b, 0.25f), Vector3f(0, 0.5f, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(SlerpVector3(a, a * 3.0f, 0.5f), Vector3f(2, 0, 0), 1e-6f));
}

TEST(NormalizeRobust, NoOverflowNoUnderflow)
{
    struct Case { Vector3f v; float epsilon; Vector3f expected; float invLength; };
    // Squaring 1e30 would overflow a float and squaring 1e-30 would underflow to 0, so lengths
    // cannot be taken directly. A vector too short to normalise gives (0, 1, 0) with an inverse
    // length of 0, which a caller can use to recognise the fallback.
    const Case cases[] = {
        { Vector3f(1e30f, 1e30f, 0), 1e-5f, Vector3f(0.70710677f, 0.70710677f, 0), 7.0710677e-31f },
        { Vector3f(1e-30f, 0, 0), 1e-5f, Vector3f(0, 1, 0), 0.0f },
        { Vector3f(-3, 0, 4), 1e-5f, Vector3f(-0.6f, 0, 0.8f), 0.2f },
        { Vector3f(0, -2, 0), 1e-5f, Vector3f(0, -1, 0), 0.5f },
        { Vector3f(5, 5, 5), 1e-5f, Vector3f(0.57735026f, 0.57735026f, 0.57735026f), 0.115470052f },  // ties go to x
        { Vector3f(2, 1e-6f, 0), 1e-5f, Vector3f(1, 0, 0), 0.5f },  // at most epsilon counts as zero
        { Vector3f(0, 0, 0), 1e-5f, Vector3f(0, 1, 0), 0.0f },
    };
    for (const Case& c : cases)
    {
        float invLength = -1;
        const Vector3f result = NormalizeRobust(c.v, invLength, c.epsilon);
        EXPECT_TRUE(VectorsNear(result, c.expected, 1e-6f)) << c.v;
        // The tolerance is relative, since a fixed 1e-6 would accept nearly anything for 7e-31.
        // For an expected 0 it demands an exact 0.
        EXPECT_NEAR(invLength, c.invLength, c.invLength * 1e-6f) << c.v;
        EXPECT_EQ(NormalizeRobust(c.v), result);
    }
    float invLength;
    // With epsilon 0 the small component is kept: 1e-6 / 2 = 5e-7. The table drops the same
    // component at 1e-5.
    EXPECT_EQ(NormalizeRobust(Vector3f(2, 1e-6f, 0), invLength, 0.0f).y, 5e-7f);
}
