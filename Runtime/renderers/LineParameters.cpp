/*
 * Keeps the width curve and colour gradient of a strip in a usable state and translates between
 * them and plain start and end values. Construction and reset both give a constant-width white
 * line, and old two-width, two-colour data is rebuilt into the same curve and gradient form. The
 * free functions at the end edit the first and last keys in place and do no unsharing themselves.
 * Widths pass through the multiplier in both directions, and colours are rounded to 8-bit steps on
 * reading as well as on writing.
 */
#include "Runtime/renderers/LineParameters.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// One key at each end, rather than a single key, gives the start and end colour setters separate
// keys to write from the outset.
void LineParametersSetWhiteKeys(Gradient& gradient)
{
    const GradientColorKey colors[2] = { { ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), 0.0f }, { ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), 1.0f } };
    const GradientAlphaKey alphas[2] = { { 1.0f, 0.0f }, { 1.0f, 1.0f } };
    gradient.SetColorKeys(colors, 2);
    gradient.SetAlphaKeys(alphas, 2);
}

// For example -3 becomes 0, 12 stays 12 and 200 becomes 90. The consistency check and the build
// getters share this, so both apply the same range.
int32_t LineParametersClampCount(int32_t count)
{
    return std::clamp(count, int32_t(0), LineParameters::kMaxRoundVertices);
}
} // namespace

LineParameters::LineParameters(MemoryLabel label)
    : SharedStripRecord(label)
    , widthCurve(label)
{
    widthCurve.AddKey(Keyframe(0.0f, 1.0f));
    LineParametersSetWhiteKeys(colorGradient);
}

// The members are listed by hand, so a field added to the record must be added here too, or a copy
// silently falls back to its default.
LineParameters::LineParameters(const LineParameters& other)
    : SharedStripRecord(other)
    , widthMultiplier(other.widthMultiplier)
    , widthCurve(other.memoryLabel)
    , colorGradient(other.colorGradient)
    , numCornerVertices(other.numCornerVertices)
    , numCapVertices(other.numCapVertices)
    , alignment(other.alignment)
    , textureMode(other.textureMode)
    , generateLightingData(other.generateLightingData)
{
    widthCurve.GetKeysForEditing().reserve(other.widthCurve.GetKeys().size());
    widthCurve.Assign(other.widthCurve.GetKeys().begin(), other.widthCurve.GetKeys().end());
    // The keys alone don't define the curve: without these three values a copy could evaluate
    // differently outside its keys or lose its rotation order.
    widthCurve.SetPreInfinityInternal(other.widthCurve.GetPreInfinityInternal());
    widthCurve.SetPostInfinityInternal(other.widthCurve.GetPostInfinityInternal());
    widthCurve.SetRotationOrder(other.widthCurve.GetRotationOrder());
}

void LineParameters::ResetToDefaults()
{
    widthMultiplier = 1.0f;
    // The old keys must go first, since AddKey adds to the existing ones.
    widthCurve.GetKeysForEditing().clear();
    widthCurve.AddKey(Keyframe(0.0f, 1.0f));
    LineParametersSetWhiteKeys(colorGradient);
    numCornerVertices = 0;
    numCapVertices = 0;
    alignment = kAlignmentView;
    textureMode = kTextureStretch;
    generateLightingData = 0;
}

void LineParameters::CheckConsistency()
{
    numCornerVertices = LineParametersClampCount(numCornerVertices);
    numCapVertices = LineParametersClampCount(numCapVertices);
    // The not-a-number test has to come first: std::max(NaN, 0.0f) compares false and would return
    // the NaN.
    widthMultiplier = std::isnan(widthMultiplier) ? 0.0f : std::max(widthMultiplier, 0.0f);
}

int32_t LineParameters::GetBuildCornerVertices() const
{
    return LineParametersClampCount(numCornerVertices);
}

int32_t LineParameters::GetBuildCapVertices() const
{
    return LineParametersClampCount(numCapVertices);
}

void LineParameters::ConvertVersion1(float startWidth, float endWidth, const ColorRGBA32& startColor, const ColorRGBA32& endColor)
{
    // Dividing by the larger width keeps the keys at or below 1, but the multiplier never drops
    // under 1. Widths 0.5 and 2 give multiplier 2 with keys 0.25 and 1; widths 0.2 and 0.5 give
    // multiplier 1 and stay as they are.
    const float widest = std::max(startWidth, endWidth);
    widthMultiplier = widest > 1.0f ? widest : 1.0f;
    widthCurve.GetKeysForEditing().clear();
    widthCurve.AddKey(Keyframe(0.0f, startWidth / widthMultiplier));
    widthCurve.AddKey(Keyframe(1.0f, endWidth / widthMultiplier));

    const ColorRGBA start = startColor.ToColorRGBA();
    const ColorRGBA end = endColor.ToColorRGBA();
    const GradientColorKey colors[2] = { { start, 0.0f }, { end, 1.0f } };
    const GradientAlphaKey alphas[2] = { { start.a, 0.0f }, { end.a, 1.0f } };
    colorGradient.SetColorKeys(colors, 2);
    colorGradient.SetAlphaKeys(alphas, 2);
}

// Start and end widths and colours -------------------------------------------------------

namespace
{
float LineQuantizeChannel(float value)
{
    // Adding 0.5 before truncating rounds to the nearest step: 0.5 becomes 128.0, so the result is
    // 128/255, about 0.502. Values outside 0..1 are clamped first.
    return std::trunc(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f) / 255.0f;
}

ColorRGBA LineQuantizeColor(const ColorRGBA& c)
{
    return ColorRGBA(LineQuantizeChannel(c.r), LineQuantizeChannel(c.g), LineQuantizeChannel(c.b), LineQuantizeChannel(c.a));
}
} // namespace

float GetLineStartWidth(const LineParameters& params)
{
    const AnimationCurve& curve = params.widthCurve;
    return curve.GetKeyCount() != 0 ? curve.GetKey(0).value * params.widthMultiplier : 0.0f;
}

float GetLineEndWidth(const LineParameters& params)
{
    const AnimationCurve& curve = params.widthCurve;
    return curve.GetKeyCount() != 0 ? curve.GetKey(curve.GetKeyCount() - 1).value * params.widthMultiplier : 0.0f;
}

void SetLineStartWidth(LineParameters& params, float width)
{
    // The getter multiplies again, so width 3 under multiplier 2 is stored as 1.5 and reads back
    // as 3.
    const float value = width / params.widthMultiplier;
    if (params.widthCurve.GetKeyCount() == 0)
    {
        params.widthCurve.AddKey(Keyframe(0.0f, value));
        return;
    }
    params.widthCurve.GetKeysForEditing()[0].value = value;
    // The key was changed behind the curve's back, so evaluation data cached from the old value
    // has to be dropped.
    params.widthCurve.InvalidateCache();
}

void SetLineEndWidth(LineParameters& params, float width)
{
    const float value = width / params.widthMultiplier;
    const int count = params.widthCurve.GetKeyCount();
    // A lone key serves as the start, so the end gets a key of its own instead of overwriting it.
    if (count < 2)
    {
        params.widthCurve.AddKey(Keyframe(1.0f, value));
        return;
    }
    params.widthCurve.GetKeysForEditing()[size_t(count - 1)].value = value;
    params.widthCurve.InvalidateCache();
}

ColorRGBA GetLineStartColor(const LineParameters& params)
{
    const Gradient& gradient = params.colorGradient;
    // Takes the stored key whatever its time is, whereas the end colour is evaluated at 1.
    ColorRGBA color = gradient.GetKey(0);
    return LineQuantizeColor(color);
}

ColorRGBA GetLineEndColor(const LineParameters& params)
{
    return LineQuantizeColor(params.colorGradient.Evaluate(1.0f));
}

void SetLineStartColor(LineParameters& params, const ColorRGBA& color)
{
    const ColorRGBA quantized = LineQuantizeColor(color);
    Gradient& gradient = params.colorGradient;
    ColorRGBA& key = gradient.GetKey(0);
    key = ColorRGBA(quantized.r, quantized.g, quantized.b, quantized.a);
}

void SetLineEndColor(LineParameters& params, const ColorRGBA& color)
{
    const ColorRGBA quantized = LineQuantizeColor(color);
    Gradient& gradient = params.colorGradient;
    // The two kinds are counted separately, so either may need its second key. Only the time is
    // set here; the value follows below, once the raised count makes slot 1 the last key.
    if (gradient.GetColorKeyCount() < 2)
    {
        gradient.SetColorTime(1, 65535);
        gradient.SetColorKeyCount(2);
    }
    if (gradient.GetAlphaKeyCount() < 2)
    {
        gradient.SetAlphaTime(1, 65535);
        gradient.SetAlphaKeyCount(2);
    }
    // Colour and alpha keys share slots but may differ in number. With three colour keys and two
    // alpha keys, r, g and b go into slot 2 and alpha into slot 1, leaving the alpha in slot 2
    // alone.
    ColorRGBA& colorKey = gradient.GetKey(gradient.GetColorKeyCount() - 1);
    colorKey.r = quantized.r;
    colorKey.g = quantized.g;
    colorKey.b = quantized.b;
    gradient.GetKey(gradient.GetAlphaKeyCount() - 1).a = quantized.a;
}
