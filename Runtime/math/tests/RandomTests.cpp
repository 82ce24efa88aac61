/*
 * Pins down the random generators and the gradient noise by exact values. The generators are
 * checked through their four state words: a draw is compared with the xorshift step worked out
 * here, or with a second generator in the same state. The noise is held to a tolerance against a
 * double-precision reference and bit for bit against a float form. Both read the same
 * kPerlinPermutation as the engine, so a wrong entry is left for the table's own test to find.
 */
#include "Runtime/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Ken Perlin's improved noise in three dimensions, in double precision, over the
// engine's table: the reference the two-dimensional float form is measured against.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
double Lerp(double t, double a, double b) { return a + t * (b - a); }
// The low four bits of the hash pick two coordinates and their signs. Hash 5 takes u = x and v =
// z, and bit 0 negates u, giving z - x.
double Grad(int hash, double x, double y, double z)
{
    const int h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}
double ReferenceNoise(double x, double y, double z)
{
    const int32_t* p = kPerlinPermutation;
    // The cell must be taken before the coordinates are reduced to fractions. Flooring makes
    // negatives wrap: -0.5 lies in cell -1, which masks to 255.
    const int X = int(std::floor(x)) & 255, Y = int(std::floor(y)) & 255, Z = int(std::floor(z)) & 255;
    x -= std::floor(x);
    y -= std::floor(y);
    z -= std::floor(z);
    const double u = Fade(x), v = Fade(y), w = Fade(z);
    // The sums are not masked again: 255 + 255 + 1 reaches index 511, so the table has to hold its
    // 256 entries twice.
    const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z, B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    return Lerp(w, Lerp(v, Lerp(u, Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z)), Lerp(u, Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z))),
        Lerp(v, Lerp(u, Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1)), Lerp(u, Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1))));
}
}

TEST(Rand, SeedZeroAndTheFirstDraws)
{
    Rand r(0);
    uint32_t state[4];
    r.GetState(state);
    EXPECT_EQ(0u, state[0]);
    EXPECT_EQ(1u, state[1]);
    EXPECT_EQ(1812433254u, state[2]);
    EXPECT_EQ(1900727103u, state[3]);
    EXPECT_EQ(0u, r.GetSeed());

    // The xorshift step written out on the words.
    const uint32_t t = state[0] ^ (state[0] << 11);
    // With seed 0 the first word is 0, so t is 0 and the draw reduces to the last word xored with
    // itself shifted right by 19.
    const uint32_t expected = state[3] ^ (state[3] >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(expected, r.Get());
    Rand copy;
    r.GetState(state);
    copy.SetState(state);
    EXPECT_EQ(r.Get(), copy.Get());
}

TEST(Rand, RangedIntCases)
{
    Rand r(12345);
    uint32_t before[4], after[4];
    r.GetState(before);
    // An empty range returns its bound without consuming a draw, which the unchanged state words
    // prove.
    EXPECT_EQ(5, r.RangedInt(5, 5));
    r.GetState(after);
    EXPECT_TRUE(std::equal(before, before + 4, after));

    for (int i = 0; i < 200; ++i)
    {
        // The first bound is included and the second excluded in either direction, so (5, 2) gives
        // 3 to 5 and (2, 5) gives 2 to 4.
        const int32_t down = r.RangedInt(5, 2);
        EXPECT_TRUE(down >= 3 && down <= 5) << down;
        const int32_t up = r.RangedInt(2, 5);
        EXPECT_TRUE(up >= 2 && up <= 4) << up;
        // The full range: a difference only unsigned arithmetic can hold.
        r.RangedInt(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        r.RangedInt(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min());
    }
    Rand a(7), b(7);
    const uint32_t draw = b.Get();
    // The span is 0xFFFFFFFF, and the offset is added unsigned before converting back. A draw of
    // 0xFFFFFFFF wraps to offset 0, so the upper bound is never returned.
    EXPECT_EQ(int32_t(uint32_t(-2147483647 - 1) + draw % 0xFFFFFFFFu), a.RangedInt(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

TEST(Rand, FloatsSpanZeroToOneInclusive)
{
    uint32_t allOnes[4] = { 0, 0, 0, 0 };
    // Find a state whose next draw has all 23 low bits set or clear by construction:
    // with w = 0x7FFFFF and x = y = z = 0 the next word is 0x7FFFFF ^ (0x7FFFFF >> 19).
    allOnes[3] = 0x7FFFFF;
    Rand r;
    r.SetState(allOnes);
    // The draw is 0x7FFFFF ^ 15 = 0x7FFFF0, which scales to about 0.999998.
    const float f = r.GetFloat();
    EXPECT_FLOAT_EQ(float(0x7FFFFFu ^ (0x7FFFFFu >> 19)) * 1.1920930376163597e-07f, f);
    uint32_t zero[4] = { 0, 0, 0, 0 };
    r.SetState(zero);
    EXPECT_EQ(0.0f, r.GetFloat());
    r.SetState(zero);
    EXPECT_EQ(1.0f, r.RangedFloat(0.0f, 1.0f)); // t = 0 gives max
    // The largest 23-bit value times the scale rounds to exactly 1, so the top of the range can be
    // reached.
    EXPECT_EQ(1.0f, float(0x7FFFFF) * 1.1920930376163597e-07f);
}

TEST(Rand4, GeneratorsAreRandsWithSpacedSeeds)
{
    Rand4 four(1000);
    // Neighbouring seeds lie 367 apart.
    Rand reference[4] = { Rand(1000), Rand(1367), Rand(1734), Rand(2101) };
    for (int step = 0; step < 16; ++step)
    {
        uint32_t draws[4];
        four.Get(draws);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(reference[k].Get(), draws[k]) << step << " " << k;
    }
    uint32_t a[4], b[4];
    four.GetGenerator(1).GetState(a);
    reference[1].GetState(b);
    EXPECT_TRUE(std::equal(a, a + 4, b));
}

TEST(ScriptingRand, IsOneSeededGenerator)
{
    EXPECT_EQ(&GetScriptingRand(), &GetScriptingRand());
    uint32_t state[4];
    // The check needs the seeded words still in place, so earlier draws from this shared generator
    // in the same process can break it.
    GetScriptingRand().GetState(state);
    // Seeded: the words follow from the first.
    EXPECT_EQ(state[0] * 1812433253u + 1u, state[1]);
}

TEST(PerlinNoise, TableIsThePublishedPermutationRepeated)
{
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i)
    {
        // Asserted rather than expected, because the value indexes seen on the next lines.
        ASSERT_TRUE(kPerlinPermutation[i] >= 0 && kPerlinPermutation[i] < 256);
        EXPECT_FALSE(seen[kPerlinPermutation[i]]);
        seen[kPerlinPermutation[i]] = true;
        EXPECT_EQ(kPerlinPermutation[i], kPerlinPermutation[i + 256]);
    }
    const int32_t first[] = { 151, 160, 137, 91, 90, 15, 131, 13 };
    EXPECT_TRUE(std::equal(first, first + 8, kPerlinPermutation));
    // The value the reference implementation prints for (3.14, 42, 7).
    EXPECT_NEAR(0.13691995878400012, ReferenceNoise(3.14, 42, 7), 1e-12);
}

TEST(PerlinNoise, FollowsTheReferenceAndIsSymmetric)
{
    for (float x = -7.3f; x < 9.0f; x += 0.37f)
    {
        for (float y = -3.1f; y < 300.0f; y += 13.7f)
        {
            const float n = PerlinNoise(x, y);
            // The noise mirrors negative coordinates while the reference floors them, hence the
            // absolute values. At z = 0 the reference's outer blend keeps only the lower layer.
            EXPECT_NEAR(ReferenceNoise(std::fabs(x), std::fabs(y), 0.0), n, 2e-5) << x << ", " << y;
            EXPECT_EQ(n, PerlinNoise(-x, y));
            EXPECT_EQ(n, PerlinNoise(x, -y));
        }
    }
    // At whole coordinates the offset from the selected corner is zero, so the result is exactly 0
    // whatever the hash.
    for (int i = -5; i < 300; i += 7)
        EXPECT_EQ(0.0f, PerlinNoise(float(i), float(i / 3)));
}

// The noise against its plain float form (the gradient chosen by branches), bit for
// bit: cells of every hash, whole and half coordinates, signed zeros and values
// near the cell edges.
TEST(PerlinNoise, MatchesThePlainFloatFormBitForBit)
{
    auto grad = [](int32_t hash, float x, float y) {
        const int32_t h = hash & 15;
        const float a = h < 8 ? x : y;
        const float b = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
        return ((h & 1) != 0 ? -a : a) + ((h & 2) != 0 ? -b : b);
    };
    auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
    auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
    auto plain = [&](float x, float y) {
        const int32_t* p = kPerlinPermutation;
        x = std::fabs(x);
        y = std::fabs(y);
        const int32_t ix = int32_t(x), iy = int32_t(y);
        const float fx = x - float(ix), fy = y - float(iy);
        // Only the fade input is clamped; the gradients take the raw fraction.
        const float u = fade(std::fmin(fx, 1.0f)), v = fade(std::fmin(fy, 1.0f));
        const int32_t A = p[ix & 255] + (iy & 255), B = p[(ix & 255) + 1] + (iy & 255);
        return lerp(v, lerp(u, grad(p[p[A]], fx, fy), grad(p[p[B]], fx - 1.0f, fy)),
            lerp(u, grad(p[p[A + 1]], fx, fy - 1.0f), grad(p[p[B + 1]], fx - 1.0f, fy - 1.0f)));
    };
    // Comparing bits tells -0 from +0, which == would treat as equal.
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    };
    // 0.99999994f and 1.0000001f are the floats next to 1; 255.5f needs the neighbour at index
    // 256, and 256.0f wraps to cell 0.
    std::vector<float> values = {0.0f, -0.0f, 0.5f, 1.0f, 0.99999994f, 1.0000001f, 255.5f, 256.0f, 1e6f + 0.25f};
    for (int i = 0; i < 600; ++i)
        values.push_back(float(i) * 0.4375f - 37.0f);
    int mismatches = 0;
    for (const float x : values)
        for (size_t j = 0; j < values.size(); j += 7)
            mismatches += bits(PerlinNoise(x, values[j])) != bits(plain(x, values[j])) ? 1 : 0;
    EXPECT_EQ(0, mismatches);
}

TEST(PerlinNoise, OutOfRangeInputsTruncateLikeTheProcessor)
{
    // Beyond 2^31 the integer part is 0x80000000: cell 0, fraction x + 2^31 (UBSan
    // would stop a plain cast here).
    const float big = 3e9f;
    // NaN never equals itself, so this also demands a result that is a number.
    EXPECT_EQ(PerlinNoise(big, 0.5f), PerlinNoise(big, 0.5f));
    EXPECT_TRUE(std::isnan(PerlinNoise(NAN, 0.5f)));
    EXPECT_EQ(PerlinNoise(1e20f, 1e20f), PerlinNoise(-1e20f, 1e20f));
}
