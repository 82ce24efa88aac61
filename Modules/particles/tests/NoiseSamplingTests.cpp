/*
 * Pins down the noise samplers that take four points per call and return two derivatives for each.
 * The tests go from the parts to the whole: first the split of a coordinate into cell and
 * fraction, then the 1D, 2D and 3D samples, then the octave sums. The last test recomputes the 3D
 * derivatives one point at a time and demands the same bits, so reordering float operations in the
 * sampler can fail it even where the mathematics stays the same.
 */
#include "Modules/particles/modules/NoiseSampling.h"

#include "Runtime/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Wraps the array so that four lanes can be returned by value and brace-initialised; the samplers
// get a pointer to v.
struct Four
{
    float v[4];
};

Four Splat(float value)
{
    return Four { { value, value, value, value } };
}
} // namespace

// The split must floor rather than truncate: -0.25 lies in cell -1 with 0.75 left over, where
// truncation would give cell 0 and a negative fraction. Values beyond the 32-bit range stop at its
// limits with fraction 0.
TEST(NoiseSampling, LatticeCellsFloorMaskAndSaturate)
{
    struct CellCase
    {
        float p;
        int32_t cell;
        float t;
    };
    const CellCase cases[] = {
        { 0.5f, 0, 0.5f },
        { -0.25f, -1, 0.75f },
        { 3.0f, 3, 0.0f },
        { -3.0f, -3, 0.0f },
        { 256.5f, 256, 0.5f },
        { 1e12f, INT32_MAX, 0.0f },
        { -1e12f, INT32_MIN, 0.0f },
    };
    for (const CellCase& c : cases)
    {
        // Starts outside the range of a fraction, so a call that leaves t unwritten fails the
        // comparison.
        float t = -1.0f;
        EXPECT_EQ(c.cell, NoiseLatticeCell(c.p, t)) << c.p;
        EXPECT_EQ(c.t, t) << c.p;
    }
    float t = 0.0f;
    EXPECT_EQ(0, NoiseLatticeCell(std::numeric_limits<float>::quiet_NaN(), t)) << "NaN takes the cell at 0";
    EXPECT_EQ(255, NoiseLatticeCell(-0.25f, t) & 255) << "the cell left of the origin is 255";
}

TEST(NoiseSampling, DerivativesFollowTheLatticeAndTheFrequency)
{
    const Four frequency = Splat(2.0f);
    // On a lattice point the 1D derivative is 2 f g0, g0 the point's gradient.
    const Four onLattice = { { 0.0f, 1.5f, -2.0f, 10.0f } };
    // At frequency 2 the four points land on p = 0, 3, -4 and 20, all whole numbers.
    const NoiseSampleX4 at = SampleNoise1DX4(onLattice.v, frequency.v);
    for (int k = 0; k < 4; ++k)
    {
        // The mask wraps negative cells too: x = -2 gives p = -4, which becomes 252.
        const int32_t cell = int32_t(std::floor(onLattice.v[k] * 2.0f)) & 255;
        // In 1D the lowest bit of the permutation entry alone picks the gradient, +1 for even and
        // -1 for odd, so the derivative expected below is 4 or -4.
        const float g0 = (kPerlinPermutation[cell] & 1) == 0 ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ(2.0f * 2.0f * g0, at.d1[k]) << k;
        EXPECT_EQ(0.0f, at.d2[k]) << "1D has no second derivative";
    }
    // Continuous across a lattice line.
    const Four around = { { 0.5f - 1e-4f, 0.5f + 1e-4f, 0.0f, 0.0f } };
    // Lanes 0 and 1 sit at p = 1 - 0.0002 and 1 + 0.0002, in two different cells; the other lanes
    // are filler.
    const NoiseSampleX4 near = SampleNoise1DX4(around.v, frequency.v);
    EXPECT_NEAR(near.d1[0], near.d1[1], 1e-2f);

    // The lattice repeats every 256 units of p, in every kind.
    const Four a = { { 0.25f, 0.25f, 0.25f, 0.25f } };
    // 128.25 x 2 = 256.5 against 0.25 x 2 = 0.5: exactly 256 apart with the same fraction, which
    // is why exact equality can be asked for.
    const Four b = { { 128.25f, 128.25f, 128.25f, 128.25f } };
    const Four y = Splat(0.3f);
    const Four z = Splat(0.7f);
    const NoiseSampleX4 pairs[3][2] = {
        { SampleNoise1DX4(a.v, frequency.v), SampleNoise1DX4(b.v, frequency.v) },
        { SampleNoise2DX4(a.v, y.v, frequency.v), SampleNoise2DX4(b.v, y.v, frequency.v) },
        { SampleNoise3DX4(a.v, y.v, z.v, frequency.v), SampleNoise3DX4(b.v, y.v, z.v, frequency.v) },
    };
    for (int kind = 0; kind < 3; ++kind)
    {
        EXPECT_EQ(pairs[kind][0].d1[0], pairs[kind][1].d1[0]) << "kind " << kind;
        EXPECT_EQ(pairs[kind][0].d2[0], pairs[kind][1].d2[0]) << "kind " << kind;
    }
    // 3D depends on z although it returns only two derivatives.
    const Four otherZ = Splat(0.2f);
    const NoiseSampleX4 moved = SampleNoise3DX4(a.v, y.v, otherZ.v, frequency.v);
    EXPECT_NE(pairs[2][0].d1[0], moved.d1[0]);

    // Frequency 0 puts every point on the origin and scales the result to 0.
    const Four none = Splat(0.0f);
    // The points differ widely, so a result that still depended on position would show up in some
    // lane.
    const Four spread = { { 3.7f, -12.1f, 0.4f, 99.9f } };
    for (const NoiseSampleX4& zero :
        { SampleNoise1DX4(spread.v, none.v), SampleNoise2DX4(spread.v, spread.v, none.v), SampleNoise3DX4(spread.v, spread.v, spread.v, none.v) })
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(0.0f, zero.d1[k]);
            EXPECT_EQ(0.0f, zero.d2[k]);
        }
}

TEST(NoiseSampling, OctavesSumScaledSamplesAndNormalise)
{
    const Four x = { { 0.31f, 1.7f, -4.2f, 8.05f } };
    const Four y = Splat(0.45f);
    const Four z = Splat(-0.6f);
    const Four frequency = Splat(0.8f);
    const Four scale = Splat(2.0f);
    const Four half = Splat(0.5f);
    const Four nothing = Splat(0.0f);
    const NoiseSampleX4 single = SampleNoise3DX4(x.v, y.v, z.v, frequency.v);
    // 0, 1 and negative counts, and a multiplier of 0, give the single sample.
    struct OctaveCase
    {
        int32_t octaves;
        const Four* multiplier;
    };
    // The results must equal the single sample exactly. With four octaves and multiplier 0 the
    // later octaves weigh nothing, and the sum of the weights stays 1.
    for (const OctaveCase& c : { OctaveCase { 0, &half }, OctaveCase { 1, &half }, OctaveCase { -1, &half }, OctaveCase { 4, &nothing } })
    {
        const NoiseSampleX4 sum = SampleNoiseOctaves3DX4(x.v, y.v, z.v, frequency.v, c.octaves, scale.v, c.multiplier->v);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(single.d1[k], sum.d1[k]) << c.octaves;
    }
    // Two octaves: (s(f) + 0.5 s(2f)) / 1.5.
    const Four doubled = Splat(1.6f);
    // The second octave computed by hand: 0.8 x 2 = 1.6 is the frequency after one step of the
    // scale.
    const NoiseSampleX4 second = SampleNoise2DX4(x.v, y.v, doubled.v);
    const NoiseSampleX4 first = SampleNoise2DX4(x.v, y.v, frequency.v);
    const NoiseSampleX4 two = SampleNoiseOctaves2DX4(x.v, y.v, frequency.v, 2, scale.v, half.v);
    // The weights 1 and 0.5 add up to 1.5, the divisor. A tolerance is used because this formula
    // need not round in the same order as the sampler.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR((first.d1[k] + 0.5f * second.d1[k]) / 1.5f, two.d1[k], 1e-5f) << k;
        EXPECT_NEAR((first.d2[k] + 0.5f * second.d2[k]) / 1.5f, two.d2[k], 1e-5f) << k;
    }
    const NoiseSampleX4 one = SampleNoiseOctaves1DX4(x.v, frequency.v, 1, scale.v, half.v);
    EXPECT_EQ(SampleNoise1DX4(x.v, frequency.v).d1[2], one.d1[2]);
}

namespace
{
// The one-point form of the 3D derivatives: the lattice cell of each coordinate, the
// quintic fade, and the eight corners' gradients in the order a, b, c.
void OnePoint3D(float px, float py, float pz, float& dx, float& dy)
{
    // The twelve edge directions of a cube, four of them repeated to fill sixteen places, so that
    // masking a hash with 15 is enough to pick one.
    static const float kGradients[16][3] = { { 1, 1, 0 }, { -1, 1, 0 }, { 1, -1, 0 }, { -1, -1, 0 }, { 1, 0, 1 }, { -1, 0, 1 }, { 1, 0, -1 },
        { -1, 0, -1 }, { 0, 1, 1 }, { 0, -1, 1 }, { 0, 1, -1 }, { 0, -1, -1 }, { 1, 1, 0 }, { -1, 1, 0 }, { 0, -1, 1 }, { 0, -1, -1 } };
    const auto fade = [](float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); };
    // Equals 30 t² (t - 1)², which is 0 at both ends of a cell, so the slope terms vanish on
    // lattice points. The grouping of the factors affects the last bits.
    const auto fadeDerivative = [](float t) { return 30.0f * t * t * ((t - 2.0f) * t + 1.0f); };
    const int32_t* const P = kPerlinPermutation;
    float tx, ty, tz;
    // After the mask lx is at most 255, so lx + 1 can reach 256; the sums below index the table
    // without being masked again.
    const int32_t lx = NoiseLatticeCell(px, tx) & 255;
    const int32_t ly = NoiseLatticeCell(py, ty) & 255;
    const int32_t lz = NoiseLatticeCell(pz, tz) & 255;
    const float sx = fade(tx), sy = fade(ty), sz = fade(tz);
    const float wx[2] = { 1.0f - sx, sx };
    const float wy[2] = { 1.0f - sy, sy };
    const float wz[2] = { 1.0f - sz, sz };
    float gradientX = 0.0f, gradientY = 0.0f, slopeX = 0.0f, slopeY = 0.0f;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
            {
                const float* g = kGradients[P[P[P[lx + a] + ly + b] + lz + c] & 15];
                // Dot product of the corner's gradient with the offset from that corner to the
                // point.
                const float corner = g[0] * (tx - float(a)) + g[1] * (ty - float(b)) + g[2] * (tz - float(c));
                gradientX += wx[a] * wy[b] * wz[c] * g[0];
                gradientY += wx[a] * wy[b] * wz[c] * g[1];
                // The signs are the derivatives of the weights 1 - s and s by s, so this axis's
                // own weight is left out of the product.
                slopeX += (a == 0 ? -1.0f : 1.0f) * wy[b] * wz[c] * corner;
                slopeY += (b == 0 ? -1.0f : 1.0f) * wx[a] * wz[c] * corner;
            }
    // Product rule: the blended gradients, plus the change of the fade weights times the
    // difference between the two sides of the cell.
    dx = gradientX + fadeDerivative(tx) * slopeX;
    dy = gradientY + fadeDerivative(ty) * slopeY;
}

// NaNs match whatever their payload; otherwise the bits decide, so 0 and -0 count as different.
bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(a)) == 0;
}
} // namespace

TEST(NoiseSampling, FourPoints3DGiveTheOnePointFormBitForBit)
{
    // Scattered points at several scales, and the lattice's edges: integers, -0, the
    // last fractional floats, the 32-bit limits, infinities and NaN.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 255.0f, 256.0f, -256.5f, 8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f,
        16777216.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 3e9f, -3e9f, 1e-30f, -1e-30f, inf, -inf, nan };
    // A fixed seed repeats the same points on each run, so a failure can be reproduced.
    Rand random(12345);
    for (int i = 0; i < 400; ++i)
    {
        const float scale = i < 200 ? 10.0f : (i < 300 ? 1000.0f : 1e7f);
        values.push_back((random.GetFloat() * 2.0f - 1.0f) * scale);
    }
    const float frequencies[] = { 1.0f, 0.5f, 3.7f };
    size_t compared = 0;
    for (const float frequency : frequencies)
        for (size_t i = 0; i < values.size(); ++i)
        {
            // Four points mixing the values over the three axes.
            float x[4], y[4], z[4], f[4];
            // The different strides pair unlike values: i = 0 takes entries 0 to 3 for x, 1, 4, 7,
            // 10 for y and 2, 7, 12, 17 for z. Special values thus share a call with ordinary
            // ones, and one lane must not disturb another.
            for (size_t k = 0; k < 4; ++k)
            {
                x[k] = values[(i + k) % values.size()];
                y[k] = values[(i * 7 + k * 3 + 1) % values.size()];
                z[k] = values[(i * 13 + k * 5 + 2) % values.size()];
                f[k] = frequency;
            }
            const NoiseSampleX4 four = SampleNoise3DX4(x, y, z, f);
            for (int k = 0; k < 4; ++k)
            {
                float dx, dy;
                // The one-point form knows no frequency: it gets scaled coordinates, and the chain
                // rule's factor f is applied in the comparisons.
                OnePoint3D(x[k] * f[k], y[k] * f[k], z[k] * f[k], dx, dy);
                ASSERT_TRUE(SameFloat(f[k] * dx, four.d1[k])) << x[k] << ", " << y[k] << ", " << z[k] << " f " << frequency << ": " << f[k] * dx << " against "
                                                               << four.d1[k];
                ASSERT_TRUE(SameFloat(f[k] * dy, four.d2[k])) << x[k] << ", " << y[k] << ", " << z[k] << " f " << frequency;
                ++compared;
            }
        }
    // 25 listed and 400 random values make 3 x 425 x 4 = 5100 comparisons; the count proves that
    // the loops ran in full.
    EXPECT_EQ(3u * values.size() * 4u, compared);
}
