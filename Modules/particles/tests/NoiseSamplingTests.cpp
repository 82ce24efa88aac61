#include "Modules/particles/modules/NoiseSampling.h"

#include "Runtime/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Four
{
    float v[4];
};

Four Splat(float value)
{
    return Four { { value, value, value, value } };
}
} // namespace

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
    const NoiseSampleX4 at = SampleNoise1DX4(onLattice.v, frequency.v);
    for (int k = 0; k < 4; ++k)
    {
        const int32_t cell = int32_t(std::floor(onLattice.v[k] * 2.0f)) & 255;
        const float g0 = (kPerlinPermutation[cell] & 1) == 0 ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ(2.0f * 2.0f * g0, at.d1[k]) << k;
        EXPECT_EQ(0.0f, at.d2[k]) << "1D has no second derivative";
    }
    // Continuous across a lattice line.
    const Four around = { { 0.5f - 1e-4f, 0.5f + 1e-4f, 0.0f, 0.0f } };
    const NoiseSampleX4 near = SampleNoise1DX4(around.v, frequency.v);
    EXPECT_NEAR(near.d1[0], near.d1[1], 1e-2f);

    // The lattice repeats every 256 units of p, in every kind.
    const Four a = { { 0.25f, 0.25f, 0.25f, 0.25f } };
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
    for (const OctaveCase& c : { OctaveCase { 0, &half }, OctaveCase { 1, &half }, OctaveCase { -1, &half }, OctaveCase { 4, &nothing } })
    {
        const NoiseSampleX4 sum = SampleNoiseOctaves3DX4(x.v, y.v, z.v, frequency.v, c.octaves, scale.v, c.multiplier->v);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(single.d1[k], sum.d1[k]) << c.octaves;
    }
    // Two octaves: (s(f) + 0.5 s(2f)) / 1.5.
    const Four doubled = Splat(1.6f);
    const NoiseSampleX4 second = SampleNoise2DX4(x.v, y.v, doubled.v);
    const NoiseSampleX4 first = SampleNoise2DX4(x.v, y.v, frequency.v);
    const NoiseSampleX4 two = SampleNoiseOctaves2DX4(x.v, y.v, frequency.v, 2, scale.v, half.v);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR((first.d1[k] + 0.5f * second.d1[k]) / 1.5f, two.d1[k], 1e-5f) << k;
        EXPECT_NEAR((first.d2[k] + 0.5f * second.d2[k]) / 1.5f, two.d2[k], 1e-5f) << k;
    }
    const NoiseSampleX4 one = SampleNoiseOctaves1DX4(x.v, frequency.v, 1, scale.v, half.v);
    EXPECT_EQ(SampleNoise1DX4(x.v, frequency.v).d1[2], one.d1[2]);
}
