/*
 * Turns a particle colour setting into RGBA32 bytes for four particles at once, each lane with its
 * own time and random value. MinMaxGradient::Evaluate4 picks the path by state: gradients go
 * through EvaluateByMode to EvaluateX4, which walks colour keys and alpha keys separately and then
 * rounds to bytes. Pairs of colours or gradients are turned into bytes first and then mixed by
 * BlendColorBytes. Nothing is kept between calls, so lanes and calls do not influence each other's
 * results.
 */
#include "Modules/particles/renderer/ParticleGradientX4.h"

#include "Modules/particles/MinMaxGradient.h"

#include <algorithm>

namespace
{
inline uint8_t ToByte(float v)
{
    // NaN (a stored colour can hold one) gives 0 rather than an undefined conversion.
    if (!(v > 0.0f))
        return 0;
    // Capping at 1 before the conversion keeps the result inside a byte: 1.0 gives 255.5, cut to
    // 255, and 0.5 gives 128.
    return uint8_t(int(std::min(v, 1.0f) * 255.0f + 0.5f));
}

inline uint8_t BlendByte(uint8_t a, uint8_t b, int f)
{
    const int16_t delta = int16_t(int(b) - int(a));
    // The 16-bit product may wrap, but that moves the step by a multiple of 256, which the final
    // cast to a byte drops. From 0 to 255 with f = 255, 65025 wraps to -511, the step is -2 and
    // the result is 254.
    const int16_t step = int16_t((int16_t(delta * f) + 128) >> 8);
    return uint8_t(int(a) + step);
}

// One channel set (colour or alpha) of a gradient at e = 65535 t. count < 2 gives 1.
// keyValue(i) reads key i's channel, keyTime(i) its 16-bit time.
template<typename Value, typename Time>
void WalkKeys(int count, Value keyValue, Time keyTime, const float e[4], bool blend, float out[4][3], int channels)
{
    if (count < 2)
    {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < channels; ++c)
                out[k][c] = 1.0f;
        return;
    }
    const int last = count - 1;
    float clamped[4];
    // Times outside the keys take the value of the nearest end key. Key times must ascend, since
    // this clamp and the searches below rely on it.
    for (int k = 0; k < 4; ++k)
        clamped[k] = std::clamp(e[k], float(keyTime(0)), float(keyTime(last)));
    // The search starts at key 1 and moves on while all four lie beyond the key.
    int start = 1;
    while (start < last)
    {
        bool allBeyond = true;
        for (int k = 0; k < 4; ++k)
            allBeyond &= clamped[k] > float(keyTime(start));
        if (!allBeyond)
            break;
        ++start;
    }
    for (int k = 0; k < 4; ++k)
    {
        if (!blend)
        {
            // Fixed mode: the first key whose time is not below the time, so a time on
            // a key takes that key.
            int i = 0;
            // With keys at 0, 32768 and 65535, t = 0.25 (16383.75) stops at key 1, so a key's
            // value covers the span before it.
            while (i < last && clamped[k] > float(keyTime(i)))
                ++i;
            for (int c = 0; c < channels; ++c)
                out[k][c] = keyValue(i, c);
            continue;
        }
        // Each lane goes on alone from the shared start, where its time is already at or past key
        // i - 1, so the weight cannot be negative.
        int i = start;
        while (i < last && clamped[k] > float(keyTime(i)))
            ++i;
        const float t0 = float(keyTime(i - 1));
        // The floor on the divisor covers two keys at the same time. Between keys at 0 and 65535,
        // t = 0.25 gives a weight of 0.25.
        const float w = std::min((clamped[k] - t0) / std::max(float(keyTime(i)) - t0, 0.000001f), 1.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float a = keyValue(i - 1, c);
            out[k][c] = a + (keyValue(i, c) - a) * w;
        }
    }
}

void EvaluateX4(ColorRGBA32 out[4], const Gradient& gradient, const float t[4], bool blend)
{
    float e[4];
    for (int k = 0; k < 4; ++k)
        e[k] = 65535.0f * t[k];
    float rgb[4][3];
    float alpha[4][3];
    WalkKeys(
        gradient.GetColorKeyCount(), [&](int i, int c) { return gradient.GetKey(i)[c]; }, [&](int i) { return gradient.GetColorTime(i); }, e, blend,
        rgb, 3);
    WalkKeys(
        gradient.GetAlphaKeyCount(), [&](int i, int) { return gradient.GetKey(i).a; }, [&](int i) { return gradient.GetAlphaTime(i); }, e, blend,
        alpha, 1);
    for (int k = 0; k < 4; ++k)
        ColorRGBAfToRGBA32(out[k], ColorRGBA(rgb[k][0], rgb[k][1], rgb[k][2], alpha[k][0]));
}

void EvaluateByMode(ColorRGBA32 out[4], const Gradient& gradient, const float t[4])
{
    if (gradient.GetMode() == Gradient::kModeFixed)
        EvaluateGradientX4(out, gradient, t);
    else
        EvaluateOptimizedGradientX4(out, gradient, t);
}
}

void ColorRGBAfToRGBA32(ColorRGBA32& out, const ColorRGBA& color)
{
    out = ColorRGBA32(ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a));
}

ColorRGBA32 BlendColorBytes(ColorRGBA32 a, ColorRGBA32 b, float r)
{
    // The fraction is cut, not rounded: r = 0.5 gives 127, so going from 0 towards 200 yields
    // (25400 + 128) >> 8 = 99.
    const int f = int(255.0f * r);
    return ColorRGBA32(BlendByte(a.r, b.r, f), BlendByte(a.g, b.g, f), BlendByte(a.b, b.b, f), BlendByte(a.a, b.a, f));
}

void EvaluateColorLerpX4(ColorRGBA32 out[4], const MinMaxGradient& value, const float r[4])
{
    ColorRGBA32 a, b;
    ColorRGBAfToRGBA32(a, value.GetMinColor());
    ColorRGBAfToRGBA32(b, value.GetMaxColor());
    for (int k = 0; k < 4; ++k)
        out[k] = BlendColorBytes(a, b, r[k]);
}

void EvaluateOptimizedGradientX4(ColorRGBA32 out[4], const Gradient& gradient, const float t[4])
{
    EvaluateX4(out, gradient, t, true);
}

void EvaluateGradientX4(ColorRGBA32 out[4], const Gradient& gradient, const float t[4])
{
    EvaluateX4(out, gradient, t, false);
}

void MinMaxGradient::Evaluate4(ColorRGBA32 out[4], const float t[4], const float r[4]) const
{
    switch (m_MinMaxState)
    {
        case kMinMaxGradientSingleGradient:
            if (m_MaxGradient != nullptr)
            {
                EvaluateByMode(out, *m_MaxGradient, t);
                return;
            }
            break;
        case kMinMaxGradientTwoColors:
            EvaluateColorLerpX4(out, *this, r);
            return;
        case kMinMaxGradientTwoGradients:
            if (m_MaxGradient != nullptr && m_MinGradient != nullptr)
            {
                // Each gradient follows its own mode; both are sampled at t before r mixes them.
                ColorRGBA32 lower[4], upper[4];
                EvaluateByMode(lower, *m_MinGradient, t);
                EvaluateByMode(upper, *m_MaxGradient, t);
                for (int k = 0; k < 4; ++k)
                    out[k] = BlendColorBytes(lower[k], upper[k], r[k]);
                return;
            }
            break;
        case kMinMaxGradientRandomColor:
            if (m_MaxGradient != nullptr)
            {
                // The random value takes the place of time, so t has no effect in this state.
                EvaluateByMode(out, *m_MaxGradient, r);
                return;
            }
            break;
        default:
            break;
    }
    // Colour mode, and modes whose gradients are missing: the max colour.
    ColorRGBA32 color;
    ColorRGBAfToRGBA32(color, m_MaxColor);
    for (int k = 0; k < 4; ++k)
        out[k] = color;
}
