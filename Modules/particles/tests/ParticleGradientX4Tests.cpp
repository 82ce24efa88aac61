/*
 * Pins down the exact bytes produced by the colour conversion, the byte blend and the evaluators
 * that handle four particles at a time. The cases go from single colours through gradients with
 * one, two and three keys up to MinMaxGradient::Evaluate4, which combines them by mode. Results
 * are compared byte for byte, so a change of rounding in a lower step also shows in the later
 * tests.
 */
#include "Modules/particles/renderer/ParticleGradientX4.h"

#include "Modules/particles/MinMaxGradient.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Colour and alpha keys share their times, and the alpha keys take the alpha of the two colours,
// so one ColorRGBA describes a whole key.
Gradient TwoKeys(const ColorRGBA& first, float t0, const ColorRGBA& second, float t1)
{
    Gradient gradient;
    const GradientColorKey colors[] = { { first, t0 }, { second, t1 } };
    const GradientAlphaKey alphas[] = { { first.a, t0 }, { second.a, t1 } };
    gradient.SetKeys(colors, 2, alphas, 2);
    return gradient;
}
}

TEST(ParticleGradientX4, ByteConversionAndBlend)
{
    struct Case
    {
        ColorRGBA color;
        ColorRGBA32 expected;
    };
    // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.2
    // gives 51, -1 gives 0 and 2 gives 255.
    const Case cases[] = {
        { ColorRGBA(0.5f, 0.0f, 1.0f, 1.0f), ColorRGBA32(128, 0, 255, 255) },
        { ColorRGBA(-1.0f, 2.0f, 0.2f, 0.0f), ColorRGBA32(0, 255, 51, 0) },
        // A stored NaN channel gives 0, not an out-of-range conversion.
        { ColorRGBA(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 1.0f), ColorRGBA32(0, 255, 0, 255) },
    };
    for (const Case& c : cases)
    {
        ColorRGBA32 out;
        ColorRGBAfToRGBA32(out, c.color);
        EXPECT_EQ(c.expected, out);
    }

    MinMaxGradient value;
    value.SetMode(kMinMaxGradientTwoColors);
    value.SetMinColor(ColorRGBA(0, 0, 0, 0));
    value.SetMaxColor(ColorRGBA(1, 1, 1, 1));
    // The byte blend stops just short of its far end: from 0 to 255 a weight of 1 gives 254, and
    // 0.9999 gives 253.
    const float r[4] = { 0.0f, 0.9999f, 1.0f, 0.5f };
    ColorRGBA32 out[4];
    EvaluateColorLerpX4(out, value, r);
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), out[0]);
    EXPECT_EQ(ColorRGBA32(253, 253, 253, 253), out[1]);
    EXPECT_EQ(ColorRGBA32(254, 254, 254, 254), out[2]);
    EXPECT_EQ(127, out[3].r);
    // Downwards too: from 255 to 0.
    EXPECT_EQ(2, BlendColorBytes(ColorRGBA32(255, 0, 0, 0), ColorRGBA32(0, 0, 0, 0), 0.9999f).r);
}

TEST(ParticleGradientX4, GradientsInBlendAndFixedModes)
{
    Gradient gradient = TwoKeys(ColorRGBA(1, 0, 0, 1), 0.25f, ColorRGBA(0, 0, 1, 0), 0.75f);
    // The times lie before the first key, half way between the keys, on the last key and past it.
    // Times outside 0.25..0.75 take the nearest key's colour.
    const float t[4] = { 0.0f, 0.5f, 0.75f, 1.0f };
    ColorRGBA32 blend[4];
    EvaluateOptimizedGradientX4(blend, gradient, t);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), blend[0]);
    EXPECT_EQ(ColorRGBA32(128, 0, 128, 128), blend[1]);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), blend[2]);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), blend[3]);

    // The same gradient without blending: at 0.5, between the keys at 0.25 and 0.75, the later
    // key's colour comes out whole, where the blend above gave 128, 0, 128, 128.
    ColorRGBA32 fixed[4];
    EvaluateGradientX4(fixed, gradient, t);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), fixed[1]);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), fixed[3]);

    // One key of each kind: white, opaque.
    Gradient single;
    // The key's own colour is far from white, so the result shows that it is not used.
    const GradientColorKey color[] = { { ColorRGBA(0.2f, 0.3f, 0.4f, 1), 0.5f } };
    single.SetColorKeys(color, 1);
    single.SetColorKeyCount(1);
    single.SetAlphaKeyCount(1);
    ColorRGBA32 white[4];
    EvaluateOptimizedGradientX4(white, single, t);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), white[2]);

    // Two keys at one time: the span is taken as 0.000001 wide and every time clamps
    // onto it, so the weight is 0 and no division by zero happens.
    Gradient same = TwoKeys(ColorRGBA(1, 1, 1, 1), 0.5f, ColorRGBA(0, 0, 0, 1), 0.5f);
    ColorRGBA32 edge[4];
    EvaluateOptimizedGradientX4(edge, same, t);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), edge[0]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), edge[3]);

    // Three keys with the four particles spread over both segments (the middle key
    // stands at 32768 of 65535, so the quarter points fall just short of half way).
    Gradient three;
    const GradientColorKey keys[] = { { ColorRGBA(0, 0, 0, 1), 0.0f }, { ColorRGBA(1, 0, 0, 1), 0.5f }, { ColorRGBA(1, 1, 0, 1), 1.0f } };
    three.SetColorKeys(keys, 3);
    // The times are out of order and fall in different segments, so the segment has to be found
    // for each particle separately. For the last one, 0.1 is a fifth of the way to the middle key:
    // 0.2 * 255 = 51.
    const float spread[4] = { 0.25f, 0.5f, 0.75f, 0.1f };
    ColorRGBA32 walk[4];
    EvaluateOptimizedGradientX4(walk, three, spread);
    EXPECT_EQ(ColorRGBA32(127, 0, 0, 255), walk[0]);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), walk[1]);
    EXPECT_EQ(ColorRGBA32(255, 127, 0, 255), walk[2]);
    EXPECT_EQ(ColorRGBA32(51, 0, 0, 255), walk[3]);
}

TEST(ParticleGradientX4, MinMaxGradientFourAtATimeByMode)
{
    MinMaxGradient value;
    // The mode is set first because the next two lines write through both gradient pointers.
    value.SetMode(kMinMaxGradientTwoGradients);
    *value.GetMinGradient() = TwoKeys(ColorRGBA(0, 0, 0, 1), 0.0f, ColorRGBA(0, 0, 0, 1), 1.0f);
    *value.GetMaxGradient() = TwoKeys(ColorRGBA(1, 0, 0, 1), 0.0f, ColorRGBA(0, 1, 0, 1), 1.0f);
    value.SetMaxColor(ColorRGBA(0, 0, 1, 1));
    // Together t and r cover the four pairings of 0 and 1, so the expected bytes tell which of the
    // two a mode uses.
    const float t[4] = { 0.0f, 1.0f, 0.0f, 1.0f };
    const float r[4] = { 1.0f, 1.0f, 0.0f, 0.0f };
    struct Case
    {
        uint16_t mode;
        ColorRGBA32 expected[4];
    };
    // The plain colour ignores t and r. The single gradient follows t. Two gradients are evaluated
    // at t and blended by r, where r = 1 gives 254 because of the byte blend and r = 0 gives the
    // black minimum. The random colour uses r as the time in the max gradient, so particle 0, with
    // t = 0 and r = 1, is green.
    const Case cases[] = {
        { kMinMaxGradientColor, { ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 255, 255) } },
        { kMinMaxGradientSingleGradient, { ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255) } },
        { kMinMaxGradientTwoGradients, { ColorRGBA32(254, 0, 0, 255), ColorRGBA32(0, 254, 0, 255), ColorRGBA32(0, 0, 0, 255), ColorRGBA32(0, 0, 0, 255) } },
        { kMinMaxGradientRandomColor, { ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255) } },
    };
    for (const Case& c : cases)
    {
        // One value serves all rows, so the max gradient's keys must outlast the switches of mode,
        // the plain colour included.
        value.PrepareForMode(c.mode);
        ColorRGBA32 out[4];
        value.Evaluate4(out, t, r);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.expected[k], out[k]) << c.mode << " particle " << k;
    }
}
