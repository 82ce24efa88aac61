/*
 * Fills two custom-data streams from per-stream settings and exposes those settings to animation
 * as a flat list of numbers. UpdateParticles takes a particle's age and seed, evaluates curves or
 * a colour, and writes plain floats into the stream's component arrays. It keeps no state between
 * calls, so the same ages and seeds give the same values again. On the animation side one index
 * selects the enabled flag, a curve constant or a colour channel, and the name table, getter and
 * setter must agree on that order.
 */
#include "Modules/particles/modules/CustomDataModule.h"

#include "Modules/particles/modules/ModuleCurveProperties.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"

namespace
{
// The random offsets: each component of each stream, and each stream's colour, draws
// its own value from the particle's seed.
constexpr uint32_t kComponentRandom = 1940387771u;
// Colours subtract the stream index while components add theirs, so the ten offsets run from
// 1940387769 (stream 1's colour) to 1940387778 (stream 1's component 3) without meeting.
constexpr uint32_t kColorRandom = 1940387770u;

// A colour value of a mode past the random colour (a stored or scripted state the
// value does not clamp) is read as the random colour: the max gradient at the
// particle's random time.
ColorRGBA EvaluateStreamColor(const MinMaxGradient& value, float t, float r)
{
    if (value.GetMode() > kMinMaxGradientRandomColor)
    {
        // Here the random draw r takes the place of the age as the gradient time, so a particle
        // keeps one colour for life. Without a gradient the constant maximum colour stands in.
        const Gradient* maxGradient = value.GetMaxGradient();
        return maxGradient != nullptr ? maxGradient->Evaluate(r) : value.GetMaxColor();
    }
    return EvaluateMinMaxGradient(value, t, r);
}
} // namespace

CustomDataModule::CustomDataModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode { kModeDisabled, kModeDisabled }
    , vectorComponentCount { 4, 4 }
    , vector { MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label),
        MinMaxCurve(label), MinMaxCurve(label) }
    , color { MinMaxGradient(label), MinMaxGradient(label) }
{
    Reset();
}

void CustomDataModule::Reset()
{
    SetEnabled(false);
    for (int stream = 0; stream < kStreamCount; ++stream)
    {
        mode[stream] = kModeDisabled;
        vectorComponentCount[stream] = 4;
        color[stream].SetMode(kMinMaxGradientColor);
        for (int component = 0; component < kComponentCount; ++component)
            vector[stream * kComponentCount + component].Reset(kMinMaxCurveConstant, 0.0f);
    }
}

void CustomDataModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end) const
{
    const size_t count = particles.GetParticleCount();
    // Only end is limited to the live count; a first at or past it just leaves the vector loop
    // empty.
    end = std::min(end, count);
    const float* age = particles.agePercent.data();
    const uint32_t* seed = particles.randomSeed.data();
    for (int stream = 0; stream < kStreamCount; ++stream)
    {
        // The flag is tested before the arrays are touched, because a storage without the stream
        // has nothing to write into.
        if (!(stream == 0 ? particles.hasCustomData1 : particles.hasCustomData2))
            continue;
        ParticleArrays::FloatStream* out = stream == 0 ? particles.customData1 : particles.customData2;
        if (mode[stream] == kModeVector)
        {
            // The field is public and can change outside Transfer, so the count is limited again;
            // this keeps c inside both the curves and the output arrays.
            const int components = std::clamp(vectorComponentCount[stream], 1, kComponentCount);
            for (int c = 0; c < components; ++c)
            {
                const MinMaxCurve& curve = vector[stream * kComponentCount + c];
                // Stream 1, component 2 gets 1940387771 + 6. The draw comes from seed and offset
                // rather than a running generator, so a particle stays at the same place between
                // its two curves from step to step.
                const uint32_t offset = kComponentRandom + uint32_t(4 * stream + c);
                float* values = out[c].data();
                for (size_t i = first; i < end; ++i)
                    values[i] = EvaluateMinMaxCurve(curve, age[i] * 0.01f, ParticleRandomFromSeed(seed[i], offset));
            }
        }
        else if (mode[stream] == kModeColor)
        {
            const MinMaxGradient& value = color[stream];
            const uint32_t offset = kColorRandom - uint32_t(stream);
            // Ignoring first here is harmless to the result: a colour depends on age and seed
            // alone, so particles outside the range get the value that belongs to their current
            // age.
            for (size_t i = 0; i < count; ++i)
            {
                const ColorRGBA c = EvaluateStreamColor(value, age[i] * 0.01f, ParticleRandomFromSeed(seed[i], offset));
                out[0][i] = c.r;
                out[1][i] = c.g;
                out[2][i] = c.b;
                out[3][i] = c.a;
            }
        }
    }
}

namespace
{
// The position in this table is the property index: 0 the flag, 1 to 16 scalar and minScalar of
// the eight curves in the order of the vector array, 17 to 32 the colour channels. Reordering
// names without changing the getter and setter would animate the wrong value.
const char* const kCustomDataPropertyNames[CustomDataModule::kPropertyCount] = {
    "CustomDataModule.enabled",
    "CustomDataModule.vector0_0.scalar", "CustomDataModule.vector0_0.minScalar",
    "CustomDataModule.vector0_1.scalar", "CustomDataModule.vector0_1.minScalar",
    "CustomDataModule.vector0_2.scalar", "CustomDataModule.vector0_2.minScalar",
    "CustomDataModule.vector0_3.scalar", "CustomDataModule.vector0_3.minScalar",
    "CustomDataModule.vector1_0.scalar", "CustomDataModule.vector1_0.minScalar",
    "CustomDataModule.vector1_1.scalar", "CustomDataModule.vector1_1.minScalar",
    "CustomDataModule.vector1_2.scalar", "CustomDataModule.vector1_2.minScalar",
    "CustomDataModule.vector1_3.scalar", "CustomDataModule.vector1_3.minScalar",
    "CustomDataModule.color0.minColor.r", "CustomDataModule.color0.minColor.g",
    "CustomDataModule.color0.minColor.b", "CustomDataModule.color0.minColor.a",
    "CustomDataModule.color0.maxColor.r", "CustomDataModule.color0.maxColor.g",
    "CustomDataModule.color0.maxColor.b", "CustomDataModule.color0.maxColor.a",
    "CustomDataModule.color1.minColor.r", "CustomDataModule.color1.minColor.g",
    "CustomDataModule.color1.minColor.b", "CustomDataModule.color1.minColor.a",
    "CustomDataModule.color1.maxColor.r", "CustomDataModule.color1.maxColor.g",
    "CustomDataModule.color1.maxColor.b", "CustomDataModule.color1.maxColor.a",
};
constexpr int kCustomDataCurveCount = CustomDataModule::kStreamCount * CustomDataModule::kComponentCount;
} // namespace

const char* CustomDataModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kCustomDataPropertyNames[index] : nullptr;
}

void CustomDataModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    RegisterNamedProperties(kCustomDataPropertyNames, kPropertyCount, out);
}

float CustomDataModule::GetAnimatedProperty(int index) const
{
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // The shared curve helper works on a list of pointers; filling it in array order keeps it in
    // line with the names.
    const MinMaxCurve* curves[kCustomDataCurveCount];
    for (int i = 0; i < kCustomDataCurveCount; ++i)
        curves[i] = &vector[i];
    float value = 0.0f;
    if (GetCurveProperty(curves, kCustomDataCurveCount, index, value))
        return value;
    // 17 on: per stream the minimum colour's r, g, b, a, then the maximum's.
    const int k = index - 1 - 2 * kCustomDataCurveCount;
    // Index 30 gives k = 13: 13 / 8 selects stream 1, 13 % 8 = 5 its maximum colour, and 13 % 4 =
    // 1 green, matching color1.maxColor.g. Indices outside the table end here with 0.
    if (k < 0 || k >= 8 * kStreamCount)
        return 0.0f;
    const MinMaxGradient& gradient = color[k / 8];
    ColorRGBA value4 = (k % 8) < 4 ? gradient.GetMinColor() : gradient.GetMaxColor();
    return value4[k % 4];
}

void CustomDataModule::SetAnimatedProperty(int index, float value)
{
    if (index == 0)
    {
        SetEnabled(AnimatedFlag(value));
        return;
    }
    MinMaxCurve* curves[kCustomDataCurveCount];
    for (int i = 0; i < kCustomDataCurveCount; ++i)
        curves[i] = &vector[i];
    // A non-null result means the index belonged to a curve; null lets it go on to the colours.
    if (SetCurveProperty(curves, kCustomDataCurveCount, index, value) != nullptr)
        return;
    const int k = index - 1 - 2 * kCustomDataCurveCount;
    if (k < 0 || k >= 8 * kStreamCount)
        return;
    MinMaxGradient& gradient = color[k / 8];
    // Colours are set whole, so the current one is read first, one channel is replaced, and the
    // other three are written back unchanged.
    ColorRGBA written = (k % 8) < 4 ? gradient.GetMinColor() : gradient.GetMaxColor();
    written[k % 4] = value;
    if ((k % 8) < 4)
        gradient.SetMinColor(written);
    else
        gradient.SetMaxColor(written);
}
