/*
 * Runs single triangles through the two steps of tangent generation:
 * ComputeTriangleTangentContribution fills one accumulator per corner, and
 * OrthonormalizeTangentFrame turns a sum of them and a normal into a unit tangent, with the
 * handedness in w. Triangles without usable UVs or with a zero-length edge, and empty sums, must
 * still give defined results.
 */
#include "Runtime/math/TangentFrame.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TangentFrame, CollinearUVsContributeNothingAndMirroredUVsFlipHandedness)
{
    const Vector3f p[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    // These UVs lie on one line, so the UV determinant is 0 and no tangent direction exists. The
    // magnitudes add up to 0 only if both vectors are zero.
    const Vector2f collinear[3] = {Vector2f(0, 0), Vector2f(1, 1), Vector2f(2, 2)};
    TangentAccumulator corners[3];
    ComputeTriangleTangentContribution(p, collinear, corners);
    for (const TangentAccumulator& c : corners)
        EXPECT_EQ(0.0, Vector3d::Magnitude(c.tangent) + Vector3d::Magnitude(c.binormal));

    struct Case
    {
        Vector2f uv[3];
        float tangentX;
        float w;
    };
    // In the second row u grows towards -X while v still follows +Y. The normal crossed with the
    // tangent, (0, 0, 1) x (-1, 0, 0), is -Y, opposite to the binormal, so w is -1.
    const Case cases[] = {
        {{Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)}, 1.0f, 1.0f},
        {{Vector2f(0, 0), Vector2f(-1, 0), Vector2f(0, 1)}, -1.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        ComputeTriangleTangentContribution(p, c.uv, corners);
        // Corner 0 is a right angle: weight pi/2 times |det| = 1.
        EXPECT_NEAR(M_PI / 2, Vector3d::Magnitude(corners[0].tangent), 1e-9);
        TangentAccumulator sum;
        for (const TangentAccumulator& k : corners)
        {
            sum.tangent += k.tangent;
            sum.binormal += k.binormal;
        }
        const Vector4f t = OrthonormalizeTangentFrame(sum, Vector3f(0, 0, 1));
        EXPECT_NEAR(c.tangentX, t.x, 1e-6f);
        EXPECT_EQ(c.w, t.w);
    }
}

TEST(TangentFrame, DegenerateSumsFallBackToTheNormalAxes)
{
    struct Case
    {
        Vector3f normal;
        Vector4f expected;
    };
    // A normal along X cannot take X as its tangent, so Y is used there.
    const Case cases[] = {
        {Vector3f(0, 0, 1), Vector4f(1, 0, 0, 1)},
        {Vector3f(1, 0, 0), Vector4f(0, 1, 0, 1)},
    };
    for (const Case& c : cases)
    {
        const Vector4f t = OrthonormalizeTangentFrame(TangentAccumulator(), c.normal);
        EXPECT_EQ(c.expected.x, t.x);
        EXPECT_EQ(c.expected.y, t.y);
        EXPECT_EQ(c.expected.z, t.z);
        EXPECT_EQ(c.expected.w, t.w);
    }
}

TEST(TangentFrame, ZeroLengthEdgeGivesARightAngleAtItsCorners)
{
    const Vector3f p[3] = {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 1, 0)};
    const Vector2f uv[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    TangentAccumulator corners[3];
    ComputeTriangleTangentContribution(p, uv, corners);
    // T = (e1*t2 - e2*t1)/det = 0, B = e2 normalised; corner 0 sees a zero edge: acos(0).
    EXPECT_NEAR(M_PI / 2, Vector3d::Magnitude(corners[0].binormal), 1e-9);
}
