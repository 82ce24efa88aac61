/*
 * Checks the kernels that turn four particles at a time into facing quads, texture coordinates and
 * vertices, and those that write trail points into a triangle strip. Several quad tests splat one
 * input over the four lanes, run a kernel and read single lanes back; others fill each lane
 * differently, so that a mix-up between lanes shows. Expected values are worked by hand, taken
 * from the math library, or rebuilt by a scalar version inside the test. One test runs the whole
 * path: gather through a sort table, build corners, then emit interleaved vertices in both
 * layouts.
 */
#include "Modules/particles/ParticleQuadKernels.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/StripGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
Vector3x4 Splat(const Vector3f& v)
{
    Vector3x4 out;
    for (int k = 0; k < 4; ++k)
        out.SetLane(k, v);
    return out;
}

Float4 Splat(float f)
{
    return Float4 { { f, f, f, f } };
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual, const char* what, float tolerance = 2e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

const Matrix3Columns kIdentity = { { Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1) } };
}

// Both kernels build a frame of facing f, right r and up u = f x r, then place corner 0 at -r + u,
// 1 at +r + u, 2 at +r - u and 3 at -r - u, scaled by the two sizes passed. Those sizes are half
// extents: 0.5 and 0.25 give a quad 1 by 0.5.
TEST(ParticleQuadKernels, CornersAlongAVectorAndFacingTheEye)
{
    const Vector3f centre(1, 2, 3);
    QuadCorners4 quad;
    // Facing +x: right is +y, up +z.
    QuadCornersAlongVectorX4(quad, Splat(centre), Splat(0.0f), Vector3f(0, 0, 1), kIdentity, Splat(Vector3f(1, 0, 0)), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(0.5f), Splat(0.25f), Splat(Vector3f(0, 0, 0)));
    // -0.5 along right (+y) and 0.25 along up (+z) take (1, 2, 3) to (1, 1.5, 3.25); corner 2 is
    // the opposite one, (1, 2.5, 2.75).
    ExpectNear(centre + Vector3f(0, -0.5f, 0.25f), quad.corners[0].Lane(0), "corner 0");
    ExpectNear(centre + Vector3f(0, 0.5f, -0.25f), quad.corners[2].Lane(3), "corner 2");
    ExpectNear(Vector3f(0, 0.5f, 0.25f), quad.corner1Offset.Lane(1), "corner 1 offset");

    // A zero vector faces the fallback (0, 0, 1) itself; right (1, 0, 0) is the
    // fallback of the degenerate (-f.y, f.x, 0).
    QuadCornersAlongVectorX4(quad, Splat(Vector3f(0, 0, 0)), Splat(0.0f), Vector3f(0, 0, 1), kIdentity, Splat(Vector3f(0, 0, 0)), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(0.5f), Splat(0.5f), Splat(Vector3f(0, 0, 0)));
    ExpectNear(Vector3f(-0.5f, 0.5f, 0), quad.corners[0].Lane(2), "fallbacks");

    // Eye variant: the eye at the centre falls back too; up (0, 1, 0).
    QuadCornersFacingEyeX4(quad, Splat(Vector3f(0, 0, 5)), Splat(0.0f), Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(1.0f), Splat(1.0f), Splat(Vector3f(0, 0, 0)));
    // f = (0, 0, 1), r = up x f = (1, 0, 0), u = f x r = (0, 1, 0).
    ExpectNear(Vector3f(-1, 1, 5), quad.corners[0].Lane(0), "facing the eye");
    // Centre minus eye is now zero and has no direction. The fallback facing (0, 0, 1) yields the
    // same frame as before, so only z differs: 0 here, 5 above.
    QuadCornersFacingEyeX4(quad, Splat(Vector3f(0, 0, 0)), Splat(0.0f), Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(1.0f), Splat(1.0f), Splat(Vector3f(0, 0, 0)));
    ExpectNear(Vector3f(-1, 1, 0), quad.corners[0].Lane(0), "eye at the particle");
}

// Both corner kernels get (0, 0, 9) as their fourth argument, but the one-angle form takes its
// length into the depth axis and the three-angle form does not. The direction (0, 0, 1) is not
// zero, so that argument is not serving as the fallback facing here.
TEST(ParticleQuadKernels, RotationsAndTheLocalDepthAxis)
{
    // Facing +z through the vector variant: R = (1, 0, 0)... with f = (0, 0, 1) the
    // right is the fallback (1, 0, 0) and up = f x r = (0, 1, 0).
    const float pi = 3.14159265f;
    QuadCorners4 quad;
    // The pivot's depth of 1 shifts the corners along the local depth axis. With zero depth that
    // axis would drop out and the two kernels would give the same corner.
    const Vector3x4 pivot = Splat(Vector3f(0, 0, 1));
    QuadCornersAlongVectorX4(quad, Splat(Vector3f(0, 0, 0)), Splat(pi / 2), Vector3f(0, 0, 9), kIdentity, Splat(Vector3f(0, 0, 1)), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(1.0f), Splat(0.0f), pivot);
    // X' = -U, Y' = R, Z' = 9 F: corner 0 at -X' + 1 Z' = (0, 1, 9).
    ExpectNear(Vector3f(0, 1, 9), quad.corners[0].Lane(0), "one angle", 2e-3f);
    Vector3x4 rotation = Splat(Vector3f(0, 0, pi / 2));
    QuadCornersAlongVectorEulerX4(quad, Splat(Vector3f(0, 0, 0)), rotation, Vector3f(0, 0, 9), kIdentity, Splat(Vector3f(0, 0, 1)), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), Splat(1.0f), Splat(0.0f), pivot);
    ExpectNear(Vector3f(0, 1, 1), quad.corners[0].Lane(0), "euler keeps the depth axis", 2e-3f);

    struct Case
    {
        float angle, sine, cosine;
    };
    const Case cases[] = { { 0.0f, 0.0f, 1.0f }, { pi / 6, 0.5f, 0.866025f }, { -pi / 2, -1.0f, 0.0f }, { 3 * pi, 0.0f, -1.0f } };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.sine, FastSin(c.angle), 1e-4f) << c.angle;
        EXPECT_NEAR(c.cosine, FastCos(c.angle), 1e-4f) << c.angle;
    }
}

// The polynomial sine and cosine follow the library's over many turns either side of
// zero: the angle's turns are rounded to the nearest whole turn at every magnitude.
TEST(ParticleQuadKernels, PolynomialSineAndCosineOverManyTurns)
{
    // The tolerance grows with the range because floats get sparser: near 200000 neighbouring
    // values are 1/64 apart, so rounding while the whole turns are removed can move the angle by
    // around a hundredth of a radian. Near 7 the spacing is below 1e-6.
    const struct
    {
        float from, to, step, tolerance;
    } kSweeps[] = {
        {-7.0f, 7.0f, 0.013f, 1e-4f},
        {-1000.0f, 1000.0f, 0.37f, 5e-4f},
        {-200000.0f, 200000.0f, 97.3f, 0.05f},
    };
    for (const auto& sweep : kSweeps)
        for (float angle = sweep.from; angle <= sweep.to; angle += sweep.step)
        {
            // The library gets the same float as the kernel, widened to double, so rounding in the
            // accumulated step does not count as an error. ASSERT ends the sweep at the first
            // miss.
            ASSERT_NEAR(std::sin(double(angle)), FastSin(angle), sweep.tolerance) << angle;
            ASSERT_NEAR(std::cos(double(angle)), FastCos(angle), sweep.tolerance) << angle;
        }
}

// The three-angle corners turn the quad by Ry(-y) Rx(-x) Rz(-z): with the facing +z,
// the right +x and the up +y, corner 1's offset of a quad 1 wide and 0 high is the
// rotation's first column and corner 0's of one 0 wide and 1 high its second.
TEST(ParticleQuadKernels, ThreeAnglesTurnTheQuadByTheirProduct)
{
    // Builds the expected matrix in double from library sines, independent of the polynomial ones.
    // a, b and g turn about x, y and z, each negated; in the product Ry Rx Rz the z turn acts on
    // the quad first.
    const auto rotation = [](double a, double b, double g) {
        const double rx[3][3] = {{1, 0, 0}, {0, std::cos(-a), -std::sin(-a)}, {0, std::sin(-a), std::cos(-a)}};
        const double ry[3][3] = {{std::cos(-b), 0, std::sin(-b)}, {0, 1, 0}, {-std::sin(-b), 0, std::cos(-b)}};
        const double rz[3][3] = {{std::cos(-g), -std::sin(-g), 0}, {std::sin(-g), std::cos(-g), 0}, {0, 0, 1}};
        const auto multiply = [](const double (&x)[3][3], const double (&y)[3][3]) {
            std::array<std::array<double, 3>, 3> out {};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    out[size_t(r)][size_t(c)] = x[r][0] * y[0][c] + x[r][1] * y[1][c] + x[r][2] * y[2][c];
            return out;
        };
        const auto yx = multiply(ry, rx);
        double yxPlain[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                yxPlain[r][c] = yx[size_t(r)][size_t(c)];
        return multiply(yxPlain, rz);
    };
    // With a single angle set the other two matrices are the identity and every order of
    // multiplication agrees. Only the last two entries, with all three angles set, can tell Ry Rx
    // Rz from another order.
    const Vector3f kAngles[] = {{0.0f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}, {0.0f, -1.2f, 0.0f}, {0.0f, 0.0f, 2.5f}, {0.7f, -0.4f, 1.9f}, {-3.0f, 2.2f, -0.6f}};
    for (const Vector3f& angles : kAngles)
    {
        const auto q = rotation(angles.x, angles.y, angles.z);
        // Two quads are needed because a corner offset sums both axes: zeroing one size leaves the
        // other axis alone. The zero pivot hides the depth column, which the bit-for-bit test
        // below reaches through pivots of 0.3.
        QuadCorners4 wide, high;
        QuadCornersAlongVectorEulerX4(wide, Splat(Vector3f(0, 0, 0)), Splat(angles), Vector3f(0, 0, 1), kIdentity, Splat(Vector3f(0, 0, 1)),
            Vector3f(1, 0, 0), Vector3f(1, 1, 1), Splat(1.0f), Splat(0.0f), Splat(Vector3f(0, 0, 0)));
        QuadCornersAlongVectorEulerX4(high, Splat(Vector3f(0, 0, 0)), Splat(angles), Vector3f(0, 0, 1), kIdentity, Splat(Vector3f(0, 0, 1)),
            Vector3f(1, 0, 0), Vector3f(1, 1, 1), Splat(0.0f), Splat(1.0f), Splat(Vector3f(0, 0, 0)));
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_NEAR(q[size_t(row)][0], wide.corner1Offset.Lane(2)[row], 2e-4) << angles.x << " " << angles.y << " " << angles.z;
            EXPECT_NEAR(q[size_t(row)][1], high.corner0Offset.Lane(2)[row], 2e-4) << angles.x << " " << angles.y << " " << angles.z;
        }
    }
}

// Corners are compared with memcmp, so the last bit and the sign of a zero count. The scalar form
// therefore has to round as the kernel does; a rearrangement that is equal on paper, in either
// place, can round differently and fail.
TEST(ParticleQuadKernels, EyeFacingThreeAngleCornersAreEachLanesOwnFormBitForBit)
{
    // One lane the long way: facing and right normalised with their fallbacks, the
    // rotation Ry(-b) Rx(-a) Rz(-g) from the polynomial sine and cosine, the corners
    // from the pivot and the half sizes.
    const Vector3f eye(0.5f, -1.0f, -8.0f), up(0.0f, 1.0f, 0.0f), fallbackFacing(0, 0, 1), fallbackRight(1, 0, 0), scale(1.0f, 2.0f, 0.5f);
    const auto lane = [&](const Vector3f& centre, const Vector3f& angles, float hx, float hy, const Vector3f& pivot, Vector3f corners[4]) {
        // Facing points from the eye to the particle. It is zero when the centre is the eye, and
        // the cross product below is zero when facing runs along up, so each has its own fallback.
        const Vector3f f = SafeNormalizeFast(centre - eye, fallbackFacing);
        const Vector3f r = SafeNormalizeFast(Cross(up, f), fallbackRight);
        const Vector3f u = Cross(f, r);
        // Scale goes on the axes before the rotation and so stays with the unturned frame: after a
        // quarter turn about z the quad's width runs along U and takes its factor 2.
        const Vector3f R = r * scale.x, U = u * scale.y, F = f * scale.z;
        const float ca = FastCos(-angles.x), sa = FastSin(-angles.x);
        const float cb = FastCos(-angles.y), sb = FastSin(-angles.y);
        const float cg = FastCos(-angles.z), sg = FastSin(-angles.z);
        // Ry times Rx, already multiplied out. The zero entry still takes part in the sums below,
        // where adding a zero product can decide the sign of a zero result.
        const float yx[3][3] = { { cb, sb * sa, sb * ca }, { 0.0f, ca, -sa }, { -sb, cb * sa, cb * ca } };
        float q[3][3];
        for (int row = 0; row < 3; ++row)
        {
            q[row][0] = yx[row][0] * cg + yx[row][1] * sg;
            q[row][1] = yx[row][0] * -sg + yx[row][1] * cg;
            q[row][2] = yx[row][2];
        }
        const Vector3f X = R * q[0][0] + U * q[1][0] + F * q[2][0];
        const Vector3f Y = R * q[0][1] + U * q[1][1] + F * q[2][1];
        const Vector3f Z = R * q[0][2] + U * q[1][2] + F * q[2][2];
        const Vector3f local[4] = { Vector3f(pivot.x - hx, pivot.y + hy, pivot.z), Vector3f(pivot.x + hx, pivot.y + hy, pivot.z),
            Vector3f(pivot.x + hx, pivot.y - hy, pivot.z), Vector3f(pivot.x - hx, pivot.y - hy, pivot.z) };
        // The three axis terms are summed before the centre is added. At a centre of 1e6 floats
        // are 0.0625 apart, so adding the centre first would round away small parts of the offset.
        for (int i = 0; i < 4; ++i)
            corners[i] = centre + (X * local[i].x + Y * local[i].y + Z * local[i].z);
    };
    // Ordinary lanes, a centre at the eye (the fallback facing), one straight above it
    // (the fallback right), zero and huge angles, negative zeros.
    const Vector3f centres[] = { { 1, 2, 3 }, eye, { 0.5f, 5.0f, -8.0f }, { -4, 0.25f, 9 }, { -0.0f, -0.0f, 0 }, { 1e6f, -3e5f, 2 }, { 0.1f, 0.2f, 0.3f },
        { 7, -7, 7 } };
    const Vector3f angles[] = { { 0, 0, 0 }, { 0.3f, -1.2f, 2.5f }, { -0.0f, 0.0f, -0.0f }, { 1e7f, -2e6f, 3.1415927f }, { -3.0f, 2.2f, -0.6f },
        { 9.42f, 0.5f, -12.0f }, { 1.5707964f, 1.5707964f, 1.5707964f }, { 100.0f, -100.0f, 0.001f } };
    for (int group = 0; group < 2; ++group)
    {
        Vector3x4 centre, rotation, pivot;
        Float4 hx, hy;
        for (int k = 0; k < 4; ++k)
        {
            const int n = group * 4 + k;
            centre.SetLane(k, centres[n]);
            // Steps of 3 modulo 8 visit 0, 3, 6, 1, 4, 7, 2, 5, so each angle set is used once.
            // The centre at the eye, n = 1, meets the huge angles.
            rotation.SetLane(k, angles[(n * 3) % 8]);
            pivot.SetLane(k, Vector3f(0.1f * float(n), -0.2f, n % 2 == 0 ? 0.0f : 0.3f));
            hx.v[k] = 0.5f + 0.25f * float(n);
            hy.v[k] = 1.0f - 0.125f * float(n);
        }
        QuadCorners4 quad;
        QuadCornersFacingEyeEulerX4(quad, centre, rotation, fallbackFacing, eye, up, fallbackRight, scale, hx, hy, pivot);
        for (int k = 0; k < 4; ++k)
        {
            Vector3f expected[4];
            lane(centre.Lane(k), rotation.Lane(k), hx.v[k], hy.v[k], pivot.Lane(k), expected);
            for (int i = 0; i < 4; ++i)
            {
                const Vector3f got = quad.corners[i].Lane(k);
                EXPECT_EQ(0, std::memcmp(&expected[i], &got, sizeof(got))) << "group " << group << " lane " << k << " corner " << i;
            }
            const Vector3f offset0 = quad.corner0Offset.Lane(k) + centre.Lane(k);
            EXPECT_EQ(0, std::memcmp(&expected[0], &offset0, sizeof(offset0))) << "group " << group << " lane " << k;
        }
    }
}

// A frame's whole part picks the cell or sprite, its fraction becomes the blend weight, and the
// following frame fills the second set of coordinates. In the checks the first index is the corner
// and the second the particle's lane.
TEST(ParticleQuadKernels, SheetCoordinatesFlipsAndSprites)
{
    QuadUVs4 primary {};
    QuadBlendUVs4 blend {};
    const Float4 frames = { { 5.25f, 7.9f, 0.0f, 3.0f } };
    TextureSheetUVsX4(primary, blend, 4, 0, 0.25f, 0.5f, frames, 3u, ParticleSheetInfo(), false);
    // Frame 5.25 on a 4 x 2 grid: row 1, column 1.
    EXPECT_FLOAT_EQ(0.25f, primary.u[0].v[0]);
    // Frame 5 is column 5 mod 4 = 1 and row 5 / 4 = 1. Rows count from the top, so v runs from 1 -
    // 1 x 0.5 = 0.5 at corner 0 down to 0 at corner 2.
    EXPECT_FLOAT_EQ(0.5f, primary.u[1].v[0]);
    EXPECT_FLOAT_EQ(0.0f, primary.v[2].v[0]);
    EXPECT_FLOAT_EQ(0.5f, primary.v[0].v[0]);
    EXPECT_FLOAT_EQ(0.25f, blend.blend[0].v[0]);
    // Frame 7.9: the next frame lies below the sheet.
    EXPECT_FLOAT_EQ(0.0f, blend.u[0].v[1]);
    // Frame 8 is column 0, row 2, and is not wrapped: v goes from 1 - 2 x 0.5 = 0 down to -0.5.
    EXPECT_FLOAT_EQ(0.25f, blend.u[1].v[1]);
    EXPECT_FLOAT_EQ(-0.5f, blend.v[3].v[1]);
    EXPECT_FLOAT_EQ(0.0f, blend.v[0].v[1]);

    const float rects[3][4] = { { 0, 0, 0.1f, 0.1f }, { 0.2f, 0.2f, 0.3f, 0.3f }, { 0.4f, 0.4f, 0.5f, 0.5f } };
    ParticleSheetInfo sheet;
    sheet.mode = 1;
    sheet.spriteRects = rects;
    sheet.spriteCount = 3;
    const Float4 spriteFrames = { { 2.25f, 1.0f, 0.0f, 3.0f } };
    TextureSheetUVsX4(primary, blend, 3, 3, 1.0f, 1.0f, spriteFrames, 3u, sheet, false);
    EXPECT_FLOAT_EQ(0.4f, primary.u[0].v[0]);
    // After sprite 2 of three the next one wraps to sprite 0, whose u starts at 0, while the grid
    // form above runs on past its last cell.
    EXPECT_FLOAT_EQ(0.0f, blend.u[0].v[0]);
    EXPECT_FLOAT_EQ(0.2f, primary.u[0].v[1]);
    // A sheet frame of exactly 1 (3 of 3 frames) is the last sprite, not one past it.
    EXPECT_FLOAT_EQ(0.4f, primary.u[0].v[3]);
    EXPECT_FLOAT_EQ(0.5f, primary.v[0].v[3]);

    struct Case
    {
        float flipU, flipV;
        int32_t expected[4];
    };
    // Draws do not exceed 1, so a fraction of 2 flips whatever the seed. Flipping u swaps corner 0
    // with 1 and 2 with 3, flipping v swaps 0 with 3 and 1 with 2, and both together swap opposite
    // corners.
    const Case cases[] = { { 0.0f, 0.0f, { 0, 1, 2, 3 } }, { 2.0f, 0.0f, { 1, 0, 3, 2 } }, { 0.0f, 2.0f, { 3, 2, 1, 0 } }, { 2.0f, 2.0f, { 2, 3, 0, 1 } } };
    const Int4 seeds = { { 1, 2, 3, -4 } };
    for (const Case& c : cases)
    {
        CornerPermutation4 permutation;
        RandomUVFlipX4(permutation, seeds, c.flipU, c.flipV);
        for (int corner = 0; corner < 4; ++corner)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(c.expected[corner], permutation.corner[corner].v[k]) << c.flipU << " " << c.flipV;
    }
}

TEST(ParticleQuadKernels, FlipsDrawEachAxisFromItsOwnOffsetOfTheSeed)
{
    // The draws of the four seeds (u from seed + 693089735, v from seed + 13945730):
    // seed 6251849 draws u exactly 1 and v 0.8437; seed 33327084 u 0.9268 and v exactly
    // 1; seed 1 u 0.9090, v 0.6182; seed 2 u 0.5271, v 0.4451. A draw of 1 is not below a
    // fraction of 1, so even a fraction of 1 leaves those particles unflipped on that axis.
    const Int4 seeds = { { 6251849, 33327084, 1, 2 } };
    const int32_t none[4] = { 0, 1, 2, 3 }, u[4] = { 1, 0, 3, 2 }, v[4] = { 3, 2, 1, 0 }, both[4] = { 2, 3, 0, 1 };
    struct Case
    {
        float flipU, flipV;
        const int32_t* expected[4]; // by particle: the order of its four corners
    };
    // At 0.9 the third particle, seed 1, keeps u because 0.9090 is not below 0.9, and flips v
    // because 0.6182 is. At 0.5 only seed 2 changes, through its v draw of 0.4451.
    const Case cases[] = {
        { 1.0f, 1.0f, { v, u, both, both } },
        { 1.0f, 0.0f, { none, u, u, u } },
        { 0.9f, 0.9f, { v, none, v, both } },
        { 0.5f, 0.5f, { none, none, none, v } },
    };
    for (const Case& c : cases)
    {
        CornerPermutation4 permutation;
        RandomUVFlipX4(permutation, seeds, c.flipU, c.flipV);
        for (int k = 0; k < 4; ++k)
            for (int corner = 0; corner < 4; ++corner)
                EXPECT_EQ(c.expected[k][corner], permutation.corner[corner].v[k])
                    << "fractions " << c.flipU << " " << c.flipV << " particle " << k << " corner " << corner;
    }
}

// Follows particles from storage to vertex bytes. Position x and the red channel equal the
// particle's index, so a wrong lookup shows which particle was taken instead.
TEST(ParticleQuadKernels, GatherAndVertexOutput)
{
    ParticleArrays particles;
    particles.Resize(8);
    for (size_t i = 0; i < 8; ++i)
    {
        particles.position[0][i] = float(i);
        particles.velocity[1][i] = 1.0f;
        particles.animatedVelocity[1][i] = float(i);
        particles.startSize[0][i] = 0.5f;
        particles.randomSeed[i] = uint32_t(100 + i);
    }
    // New speed modifiers are 1: only particle 5 is sped up.
    particles.EnsureVelocityScale();
    particles.velocityScale[5] = 2.0f;
    // The low 32 bits hold the particle index: the third entry has other bits set above them and
    // still has to gather particle 2.
    const uint64_t sortTable[4] = { 7, 5, 0x1234567800000002ull, 1 };
    GatheredParticles4 gathered;
    GatherParticlesX4(gathered, nullptr, sortTable, 0, particles, particles.startSize[0].data(), particles.startSize[0].data());
    EXPECT_EQ(7.0f, gathered.position.x.v[0]);
    EXPECT_EQ(2.0f, gathered.position.x.v[2]);
    // The two stored velocity parts are summed before the speed modifier applies: (1 + 5) x 2 =
    // 12.
    EXPECT_EQ(12.0f, gathered.velocity.y.v[1]);
    EXPECT_EQ(105, gathered.seed.v[1]);

    QuadCorners4 quad;
    QuadCornersFacingEyeX4(quad, gathered.position, gathered.rotation.z, Vector3f(0, 0, 1), Vector3f(0, 0, -10), Vector3f(0, 1, 0), Vector3f(1, 0, 0),
        Vector3f(1, 1, 1), gathered.a, gathered.a, Splat(Vector3f(0, 0, 0)));
    ColorRGBA32 colors[8];
    for (int i = 0; i < 8; ++i)
        colors[i] = ColorRGBA32(uint8_t(i), 0, 0, 255);
    QuadEmitInput input;
    // The input points at the sort table, the gathered centre and velocity and the corner offsets,
    // so these must stay alive and unchanged until both emit calls are done.
    input.sortTable = sortTable;
    input.centre = &gathered.position;
    input.velocity = &gathered.velocity;
    input.cornerA = &quad.corner0Offset;
    input.cornerB = &quad.corner1Offset;
    input.normalBend = Splat(1.0f);
    input.corners = quad.corners;
    input.colors = colors;
    // Sixteen vertices of 36 bytes: position 12, normal 12, colour 4, u and v 8. The four extra
    // bytes are a guard, the first of which is checked for a write past the end.
    std::vector<uint8_t> vertices(16 * 36 + 4, 0xee);
    uint8_t* end = EmitQuadVerticesX4(input, vertices.data());
    ASSERT_EQ(vertices.data() + 16 * 36, end);
    EXPECT_EQ(0xee, vertices[16 * 36]);
    // Vertex 4 is particle 5's corner 0; its colour and default u, v follow the normal.
    ColorRGBA32 color;
    std::memcpy(&color, vertices.data() + 4 * 36 + 24, 4);
    EXPECT_EQ(5, color.r);
    float uv[2];
    std::memcpy(uv, vertices.data() + 4 * 36 + 28, 8);
    EXPECT_EQ(0.0f, uv[0]);
    EXPECT_EQ(1.0f, uv[1]);

    // The configurable layout: position, colour, the scratch floats, the tangent.
    std::vector<float> scratch(8 * 3, 0.0f);
    input.fastLayout = false;
    // Scratch is laid out by particle, not by lane: 3 floats, 12 bytes, for each of the 8
    // particles. Speed goes into the first float and the vertex index into the third. In the
    // 44-byte vertex they follow position and colour, from byte 16.
    input.scratchBase = reinterpret_cast<uint8_t*>(scratch.data());
    input.stride = 12;
    input.customFloatCount = 3;
    input.targets.color = true;
    input.targets.tangent = true;
    input.targets.vertexIndex = input.scratchBase + 8;
    input.targets.speed = input.scratchBase;
    input.velocityMatrix = kIdentity;
    std::vector<uint8_t> custom(16 * 44, 0);
    EXPECT_EQ(custom.data() + 16 * (12 + 4 + 12 + 16), EmitQuadVerticesX4(input, custom.data()));
    float last[3];
    std::memcpy(last, custom.data() + 3 * 44 + 16, 12);
    EXPECT_EQ(8.0f, scratch[7 * 3 + 0]);
    EXPECT_EQ(12.0f, scratch[5 * 3 + 0]);
    // The vertex index changes with the corner, so it has to be in scratch before that corner's
    // vertex copies it. The fourth vertex, particle 7's corner 3, carries 3 beside the speed 1 + 7
    // = 8.
    EXPECT_EQ(3.0f, last[2]);
    EXPECT_EQ(8.0f, last[0]);
}

TEST(ParticleQuadKernels, TrailPointsShareOneStrip)
{
    struct Case
    {
        int points;
        size_t vertices;
    };
    // n points make 2n + 2 vertices: two per point and one repeat at each end. A single point is
    // both ends, hence 4.
    const Case cases[] = { { 1, 4 }, { 2, 6 }, { 5, 12 } };
    for (const Case& c : cases)
    {
        std::vector<float> positions(size_t(c.points) * 4, 0.0f);
        std::vector<float> segments(size_t(c.points) * 2, 0.0f);
        std::vector<float> joints(size_t(c.points) * 2, 0.0f);
        for (int i = 0; i < c.points; ++i)
        {
            positions[size_t(i) * 4] = float(i);
            positions[size_t(i) * 4 + 2] = 7.0f;
            segments[size_t(i) * 2 + 1] = 1.0f;
            joints[size_t(i) * 2 + 1] = 1.0f;
        }
        // 24-byte strip vertices: position, colour, u, v.
        struct StripVertex
        {
            Vector3f position;
            ColorRGBA32 color;
            float u, v;
        };
        static_assert(sizeof(StripVertex) == kStripVertexStride);
        std::vector<StripVertex> out(16);
        uint8_t* cursor = reinterpret_cast<uint8_t*>(out.data());
        // Each call returns where the next one writes, so the points go through one cursor in
        // ascending order.
        for (int i = 0; i < c.points; ++i)
            cursor = EmitTrailPoint(i, cursor, Matrix4x4f::identity, c.points, reinterpret_cast<const float(*)[4]>(positions.data()),
                reinterpret_cast<const float(*)[2]>(segments.data()), reinterpret_cast<const float(*)[2]>(joints.data()), 2.0f, 0.5f,
                ColorRGBA32(1, 2, 3, 4));
        EXPECT_EQ(c.vertices, size_t(cursor - reinterpret_cast<uint8_t*>(out.data())) / kStripVertexStride) << c.points;
        // The strip starts and ends on a repeated vertex; only x and y are offset.
        EXPECT_EQ(out[0].position, out[1].position) << c.points;
        EXPECT_EQ(out[c.vertices - 1].position, out[c.vertices - 2].position) << c.points;
        EXPECT_EQ(7.0f, out[0].position.z);
        EXPECT_EQ(1.0f, out[0].position.y);
        EXPECT_EQ(1.0f, out[0].v);
        EXPECT_EQ(0.5f, out[0].u);
        EXPECT_EQ(ColorRGBA32(1, 2, 3, 4).GetUInt32(), out[c.vertices - 1].color.GetUInt32());
    }
    void* block = MallocWithLabel(64, 16, kMemTempJobAlloc);
    FreeGeometryJobData(block);
}

TEST(ParticleQuadKernels, LitTrailPointsWriteTheStripThroughTheLightingWriter)
{
    // Each point's vertices as (which offset: joint or segment, its index, sign, v); the
    // lighting writer takes them, w kept, with the direction S[min(i + 1, n - 1)].
    struct Expected
    {
        bool joint;
        int offsetIndex;
        float sign;
        float v;
    };
    struct Case
    {
        int points;
        std::vector<std::vector<Expected>> vertices; // per point
    };
    // The first point is offset by segment 1, or by 0 when it is alone, and the last by its own
    // segment. A point i between them uses joint i - 1 with the signs turned round: its v = 1
    // vertex lies on the negative side.
    const Case cases[] = {
        { 1, { { { false, 0, 1, 1 }, { false, 0, 1, 1 }, { false, 0, -1, 0 }, { false, 0, -1, 0 } } } },
        { 2, { { { false, 1, 1, 1 }, { false, 1, 1, 1 }, { false, 1, -1, 0 } }, { { false, 1, 1, 1 }, { false, 1, -1, 0 }, { false, 1, -1, 0 } } } },
        { 4,
            { { { false, 1, 1, 1 }, { false, 1, 1, 1 }, { false, 1, -1, 0 } }, { { true, 0, -1, 1 }, { true, 0, 1, 0 } },
                { { true, 1, -1, 1 }, { true, 1, 1, 0 } }, { { false, 3, 1, 1 }, { false, 3, -1, 0 }, { false, 3, -1, 0 } } } },
    };
    Matrix4x4f matrix;
    matrix.SetTRS(Vector3f(1.0f, -2.0f, 3.0f), Quaternionf(0.0f, 0.38268343f, 0.0f, 0.92387953f), Vector3f(1.0f, 2.0f, 0.5f));
    const float width = 3.0f;
    const ColorRGBA32 color(10, 20, 30, 40);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        std::vector<float> positions, segments, joints;
        for (int i = 0; i < c.points; ++i)
        {
            const float angle = 0.7f * float(i);
            // w differs from point to point, 1 then 1.25 and so on, so dropping it would show. The
            // joints are not unit length, so normalising them would show too.
            positions.insert(positions.end(), { float(i), 0.5f * float(i * i), -4.0f - float(i), 1.0f + 0.25f * float(i) });
            segments.insert(segments.end(), { std::cos(angle), std::sin(angle) });
            joints.insert(joints.end(), { -std::sin(angle + 0.3f), std::cos(angle + 0.3f) * 1.5f });
        }
        const auto* p4 = reinterpret_cast<const float(*)[4]>(positions.data());
        const auto* s2 = reinterpret_cast<const float(*)[2]>(segments.data());
        const auto* j2 = reinterpret_cast<const float(*)[2]>(joints.data());
        std::vector<uint8_t> expected, actual(size_t(2 * c.points + 2) * kStripLitVertexStride + 64, 0xAB);
        uint8_t* cursor = actual.data();
        for (int i = 0; i < c.points; ++i)
        {
            const float u = 0.125f * float(i);
            uint8_t* before = cursor;
            cursor = EmitTrailPointLit(i, cursor, matrix, c.points, p4, s2, j2, width, u, color);
            EXPECT_EQ(c.vertices[size_t(i)].size() * kStripLitVertexStride, size_t(cursor - before)) << "point " << i;
            // The last point has no following segment and takes its own again: four points use 1,
            // 2, 3, 3.
            const float* direction = s2[std::min(i + 1, c.points - 1)];
            for (const Expected& e : c.vertices[size_t(i)])
            {
                const float* o = e.joint ? j2[e.offsetIndex] : s2[e.offsetIndex];
                const float h = 0.5f * width * e.sign;
                const Vector4f at(p4[i][0] + o[0] * h, p4[i][1] + o[1] * h, p4[i][2], p4[i][3]);
                // Grow first and take the pointer afterwards, since resize may move the buffer.
                expected.resize(expected.size() + kStripLitVertexStride);
                uint8_t* out = expected.data() + expected.size() - kStripLitVertexStride;
                // The expected bytes come from the same lighting writer, so this checks the
                // position, direction, u and v handed to it, not the lighting arithmetic.
                PushStripVertexWithLighting(out, matrix, at, color.GetUInt32(), u, Vector2f(direction[0], direction[1]), e.v);
            }
        }
        ASSERT_EQ(expected.size(), size_t(cursor - actual.data()));
        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size())) << "the vertices the steps give";
        EXPECT_EQ(0xAB, actual[expected.size()]) << "nothing past them";
        EXPECT_EQ(0, std::memcmp(actual.data(), actual.data() + kStripLitVertexStride, kStripLitVertexStride)) << "the first vertex twice";
    }
}
