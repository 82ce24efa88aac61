/*
 * Computes a colour from a gradient value for each particle and multiplies it into the particle's
 * colour. Array calls go through ApplyColorValue, which uses merged key tables for the gradient
 * modes and EvaluateColorValueX4 for the rest; single-particle calls go through
 * EvaluateColorValueForParticle, which uses EvaluateColorValueX4 alone. Randomness comes from the
 * particle's seed plus a module offset, so repeated calls give the same colour. ColorModule
 * supplies normalised age as the time, while other modules can pass their own time and offset.
 */
#include "Modules/particles/modules/ColorModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/renderer/ParticleGradientX4.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Added to the particle seed; changing it changes the colour picked for existing seeds.
constexpr uint32_t kColorRandom = 0x591BC05Cu;

// The index order is decoded by number in the getter and setter: 0 enabled, then r, g, b, a of the
// minimum colour and of the maximum colour.
const char* const kPropertyNames[ColorModule::kPropertyCount] = {
    "ColorModule.enabled",
    "ColorModule.gradient.minColor.r",
    "ColorModule.gradient.minColor.g",
    "ColorModule.gradient.minColor.b",
    "ColorModule.gradient.minColor.a",
    "ColorModule.gradient.maxColor.r",
    "ColorModule.gradient.maxColor.g",
    "ColorModule.gradient.maxColor.b",
    "ColorModule.gradient.maxColor.a",
};

inline uint8_t LerpByte(uint8_t x, uint8_t y, int w)
{
    // The difference must be signed, since y may be below x. From 200 to 100 at w = 128: (-12800 +
    // 128) >> 8 = -50, giving 150.
    const int d = int(y) - int(x);
    // Division rounding toward minus infinity: an arithmetic shift.
    return uint8_t(int(x) + ((d * w + 128) >> 8));
}

inline uint8_t RenderMultiply(uint8_t c, uint8_t g)
{
    // Divides by 255 with rounding but without a division. For 128 x 128, p = 16512 and (16512 +
    // 64) >> 8 = 64. A factor of 255 leaves c unchanged.
    const uint32_t p = uint32_t(c) * uint32_t(g) + 128u;
    return uint8_t((p + (p >> 8)) >> 8);
}

inline uint8_t ScriptMultiply(uint8_t c, uint8_t g)
{
    // Truncates where RenderMultiply rounds: c = 1 with g = 254 gives 255 >> 8 = 0 here but 1
    // there. Adding 1 to g makes 255 an exact identity.
    return uint8_t((uint32_t(c) * (uint32_t(g) + 1u)) >> 8);
}

int LerpWeight(float r)
{
    // Truncates, so 0.5 becomes 127.
    return int(255.0f * r);
}

// The blend and fixed rules over a merged table at time a.
ColorRGBA32 BlendRule(const OptimizedGradient& table, float a)
{
    const int last = table.count - 1;
    // Starts at 1 so that key j - 1 exists, and stops at the last key, so a time beyond it still
    // uses the final segment.
    int j = 1;
    while (j < last && !(a < table.times[j]))
        ++j;
    // With a single key there is no segment, and colors[1] must not be read.
    if (last < 1)
        return table.colors[0];
    // inverseDeltas[j] belongs to the segment ending at key j. With keys at 0.2 and 0.6, time 0.3
    // gives 0.1 x 2.5 x 255 = 63.75, cut to 63. Times before the first key give 0.
    const float w = std::min(1.0f, std::max(0.0f, a - table.times[j - 1])) * table.inverseDeltas[j] * 255.0f;
    // Keys at one time (an infinite inverse delta) give NaN or a huge weight: the blend
    // stays within the two keys.
    return LerpColorBytes(table.colors[j - 1], table.colors[j], w > 0.0f ? int(std::min(w, 255.0f)) : 0);
}

ColorRGBA32 FixedRule(const OptimizedGradient& table, float a)
{
    const int last = table.count - 1;
    // Picks the first key whose time is above a, so a key's colour holds up to its time, not
    // including it. With keys at 0.5 and 1, time 0.49 takes the first and 0.5 the second. Times
    // past the end keep the last key.
    int k = 0;
    while (k < last && !(a < table.times[k]))
        ++k;
    return table.colors[k < 0 ? 0 : k];
}

ColorRGBA32 TableRule(const OptimizedGradient& table, bool fixed, float a)
{
    return fixed ? FixedRule(table, a) : BlendRule(table, a);
}
}

ColorRGBA32 LerpColorBytes(ColorRGBA32 x, ColorRGBA32 y, int w)
{
    return ColorRGBA32(LerpByte(x.r, y.r, w), LerpByte(x.g, y.g, w), LerpByte(x.b, y.b, w), LerpByte(x.a, y.a, w));
}

ColorModule::ColorModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , gradient(label)
{
    Reset();
}

void ColorModule::Reset()
{
    SetEnabled(false);
    gradient.SetMode(kMinMaxGradientSingleGradient);
}

// Cases that return or fill out leave early; a gradient mode whose gradient is null breaks out
// instead and gets the plain maximum colour at the end.
void EvaluateColorValueX4(const MinMaxGradient& gradient, uint32_t randomOffset, const float t[4], const uint32_t seeds[4], ColorRGBA32 out[4])
{
    float r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = ParticleRandomFromSeed(seeds[k], randomOffset);
    const Gradient* maxGradient = gradient.GetMaxGradient();
    const Gradient* minGradient = gradient.GetMinGradient();
    // Each gradient is evaluated by its own key mode, so in the two-gradient case one may blend
    // while the other does not.
    const auto byMode = [](const Gradient& g, const float at[4], ColorRGBA32 colors[4]) {
        if (g.GetMode() == Gradient::kModeBlend)
            EvaluateOptimizedGradientX4(colors, g, at);
        else
            EvaluateGradientX4(colors, g, at);
    };
    switch (gradient.GetMode())
    {
        case kMinMaxGradientSingleGradient:
            if (maxGradient != nullptr)
                return byMode(*maxGradient, t, out);
            break;
        case kMinMaxGradientTwoColors:
        {
            ColorRGBA32 lower, upper;
            ColorRGBAfToRGBA32(lower, gradient.GetMinColor());
            ColorRGBAfToRGBA32(upper, gradient.GetMaxColor());
            // The time is not used here: a particle keeps one mix of the two colours for as long
            // as its seed stays the same.
            for (int k = 0; k < 4; ++k)
                out[k] = LerpColorBytes(lower, upper, LerpWeight(r[k]));
            return;
        }
        case kMinMaxGradientTwoGradients:
            if (maxGradient != nullptr && minGradient != nullptr)
            {
                ColorRGBA32 lower[4], upper[4];
                byMode(*minGradient, t, lower);
                byMode(*maxGradient, t, upper);
                for (int k = 0; k < 4; ++k)
                    out[k] = LerpColorBytes(lower[k], upper[k], LerpWeight(r[k]));
                return;
            }
            break;
        case kMinMaxGradientRandomColor:
            if (maxGradient != nullptr)
                return byMode(*maxGradient, r, out);
            break;
        default:
            break;
    }
    // Also the normal path for modes without a case above.
    ColorRGBA32 color;
    ColorRGBAfToRGBA32(color, gradient.GetMaxColor());
    for (int k = 0; k < 4; ++k)
        out[k] = color;
}

void ApplyColorValue(const MinMaxGradient& gradient, uint32_t randomOffset, const float* times, const uint32_t* seeds, size_t count, ColorRGBA32* colors)
{
    const uint16_t mode = gradient.GetMode();
    const Gradient* maxGradient = gradient.GetMaxGradient();
    const Gradient* minGradient = gradient.GetMinGradient();
    // Tables are built only when every gradient the mode reads exists; otherwise the direct
    // evaluation handles the null case.
    const bool tables = (mode == kMinMaxGradientSingleGradient && maxGradient != nullptr)
        || (mode == kMinMaxGradientTwoGradients && maxGradient != nullptr && minGradient != nullptr);
    OptimizedGradient merged[2];
    if (tables)
        gradient.InitializeOptimized(merged);
    const bool maxFixed = maxGradient != nullptr && maxGradient->GetMode() != Gradient::kModeBlend;
    const bool minFixed = minGradient != nullptr && minGradient->GetMode() != Gradient::kModeBlend;
    for (size_t i = 0; i < count; i += 4)
    {
        float t[4];
        uint32_t groupSeeds[4];
        for (size_t k = 0; k < 4; ++k)
        {
            // The last group is padded by repeating the final slot: with count 6 the second group
            // reads slots 4, 5, 5, 5. A count of 0 never enters the loop, so count - 1 cannot
            // wrap.
            const size_t slot = std::min(i + k, count - 1);
            t[k] = times[slot];
            groupSeeds[k] = seeds[slot];
        }
        ColorRGBA32 g[4];
        if (!tables)
        {
            EvaluateColorValueX4(gradient, randomOffset, t, groupSeeds, g);
        }
        else
        {
            for (int k = 0; k < 4; ++k)
            {
                // merged[0] holds the maximum gradient and merged[1] the minimum, so the blend
                // below runs from minimum to maximum as the random weight grows.
                g[k] = TableRule(merged[0], maxFixed, t[k]);
                if (mode == kMinMaxGradientTwoGradients)
                {
                    const ColorRGBA32 lower = TableRule(merged[1], minFixed, t[k]);
                    g[k] = LerpColorBytes(lower, g[k], LerpWeight(ParticleRandomFromSeed(groupSeeds[k], randomOffset)));
                }
            }
        }
        // Padded lanes are dropped here; writing them would go past count or tint the last
        // particle more than once.
        for (size_t k = 0; k < 4 && i + k < count; ++k)
        {
            ColorRGBA32& c = colors[i + k];
            c = ColorRGBA32(RenderMultiply(c.r, g[k].r), RenderMultiply(c.g, g[k].g), RenderMultiply(c.b, g[k].b), RenderMultiply(c.a, g[k].a));
        }
    }
}

ColorRGBA32 EvaluateColorValueForParticle(const MinMaxGradient& gradient, uint32_t randomOffset, float t, uint32_t seed, ColorRGBA32 color)
{
    // The evaluator works on four lanes, so all are given the same input and the first is used.
    const float times[4] = { t, t, t, t };
    const uint32_t seeds[4] = { seed, seed, seed, seed };
    ColorRGBA32 g[4];
    EvaluateColorValueX4(gradient, randomOffset, times, seeds, g);
    return ColorRGBA32(ScriptMultiply(color.r, g[0].r), ScriptMultiply(color.g, g[0].g), ScriptMultiply(color.b, g[0].b), ScriptMultiply(color.a, g[0].a));
}

void ColorModule::ApplyToColors(const ParticleArrays& particles, ColorRGBA32* colors) const
{
    const size_t count = particles.GetParticleCount();
    dynamic_array<float> ages(kMemTempAlloc);
    ages.resize_uninitialized(count);
    // agePercent runs in hundredths of the lifetime: 25 becomes time 0.25.
    for (size_t i = 0; i < count; ++i)
        ages[i] = particles.agePercent[i] * 0.01f;
    ApplyColorValue(gradient, kColorRandom, ages.data(), particles.randomSeed.data(), count, colors);
}

ColorRGBA32 ColorModule::EvaluateParticleColor(float remainingLifetime, float startLifetime, uint32_t randomSeed, ColorRGBA32 color) const
{
    // A start lifetime of 4 with 1 remaining gives 0.75.
    const float t = startLifetime != 0.0f ? (startLifetime - remainingLifetime) / startLifetime : 0.0f;
    return EvaluateColorValueForParticle(gradient, kColorRandom, t, randomSeed, color);
}

const char* ColorModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void ColorModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    // The hash covers the name without its terminating zero, so renaming a property changes its
    // identifier. Only the enabled entry has the last field set.
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float ColorModule::GetAnimatedProperty(int index) const
{
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // Index 3 reads the minimum colour's blue: (3 - 1) % 4 = 2.
    if (index >= 1 && index <= 8)
        return (index <= 4 ? gradient.GetMinColor() : gradient.GetMaxColor())[(index - 1) % 4];
    return 0.0f;
}

void ColorModule::SetAnimatedProperty(int index, float value)
{
    if (index == 0)
    {
        // Values within 0.001 of zero count as off; negative values beyond that count as on.
        SetEnabled(value > 0.001f || value < -0.001f);
        return;
    }
    if (index < 1 || index > 8)
        return;
    // Edits a copy and stores it back, so the other three channels keep their values.
    ColorRGBA color = index <= 4 ? gradient.GetMinColor() : gradient.GetMaxColor();
    color[(index - 1) % 4] = value;
    if (index <= 4)
        gradient.SetMinColor(color);
    else
        gradient.SetMaxColor(color);
}
