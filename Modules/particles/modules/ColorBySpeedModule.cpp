/*
 * Tints particles by how fast they move. A velocity is turned into a fraction from 0 to 1 through
 * range, and that fraction serves as the gradient time in the evaluation code shared with
 * ColorModule. ApplyToColors does this for a whole array and EvaluateParticleColor for one
 * particle; the two use different integer rounding. The animated property functions share one
 * index order with the name table.
 */
#include "Modules/particles/modules/ColorBySpeedModule.h"

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/ColorModule.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Differs from the offset in ColorModule, so one seed gives each module its own random draw.
constexpr uint32_t kColorBySpeedRandom = 0x40EB95E4u;

// The position is the property index that the getter and setter decode by number: 0 enabled, 1 to
// 4 minimum colour, 5 to 8 maximum colour, 9 and 10 range. Reordering needs changes there too.
const char* const kPropertyNames[ColorBySpeedModule::kPropertyCount] = {
    "ColorBySpeedModule.enabled",
    "ColorBySpeedModule.gradient.minColor.r",
    "ColorBySpeedModule.gradient.minColor.g",
    "ColorBySpeedModule.gradient.minColor.b",
    "ColorBySpeedModule.gradient.minColor.a",
    "ColorBySpeedModule.gradient.maxColor.r",
    "ColorBySpeedModule.gradient.maxColor.g",
    "ColorBySpeedModule.gradient.maxColor.b",
    "ColorBySpeedModule.gradient.maxColor.a",
    "ColorBySpeedModule.range.x",
    "ColorBySpeedModule.range.y",
};
}

ColorBySpeedModule::ColorBySpeedModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , gradient(label)
    , range(0.0f, 1.0f)
{
    Reset();
}

void ColorBySpeedModule::Reset()
{
    SetEnabled(false);
    range = Vector2f(0.0f, 1.0f);
    gradient.SetMode(kMinMaxGradientSingleGradient);
}

void ColorBySpeedModule::Clamp()
{
    // Each end is limited by itself; x is not forced below y.
    range.x = range.x < 0.0f ? 0.0f : range.x;
    range.y = range.y < 0.0f ? 0.0f : range.y;
}

float ColorBySpeedModule::SpeedFraction(const Vector3f& v) const
{
    float scale = 0.0f, offset = 0.0f;
    RangeToScaleOffset(range.x, range.y, scale, offset);
    const float speed = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    // With range (2, 6) a speed of 4 gives 4 x 0.25 - 0.5 = 0.5. The argument order also matters:
    // max(0, NaN) returns 0, so a NaN product ends as fraction 0.
    return std::min(1.0f, std::max(0.0f, speed * scale + offset));
}

void ColorBySpeedModule::ApplyToColors(const ParticleArrays& particles, ColorRGBA32* colors) const
{
    const size_t count = particles.GetParticleCount();
    dynamic_array<float> fractions(kMemTempAlloc);
    fractions.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        fractions[i] = SpeedFraction(Vector3f(particles.velocity[0][i] + particles.animatedVelocity[0][i],
            particles.velocity[1][i] + particles.animatedVelocity[1][i], particles.velocity[2][i] + particles.animatedVelocity[2][i]));
    // Multiplies into colors in place, so whatever tint is already there is kept.
    ApplyColorValue(gradient, kColorBySpeedRandom, fractions.data(), particles.randomSeed.data(), count, colors);
}

ColorRGBA32 ColorBySpeedModule::EvaluateParticleColor(const Vector3f& velocity, uint32_t randomSeed, ColorRGBA32 color) const
{
    return EvaluateColorValueForParticle(gradient, kColorBySpeedRandom, SpeedFraction(velocity), randomSeed, color);
}

const char* ColorBySpeedModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void ColorBySpeedModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float ColorBySpeedModule::GetAnimatedProperty(int index) const
{
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    if (index >= 1 && index <= 8)
        return (index <= 4 ? gradient.GetMinColor() : gradient.GetMaxColor())[(index - 1) % 4];
    // Indices past the eight colour channels address the range.
    if (index == 9)
        return range.x;
    if (index == 10)
        return range.y;
    return 0.0f;
}

void ColorBySpeedModule::SetAnimatedProperty(int index, float value)
{
    if (index == 0)
    {
        SetEnabled(value > 0.001f || value < -0.001f);
    }
    else if (index >= 1 && index <= 8)
    {
        ColorRGBA color = index <= 4 ? gradient.GetMinColor() : gradient.GetMaxColor();
        // Index 6 is the maximum colour's green: (6 - 1) % 4 = 1. The colour is edited as a copy
        // and stored back whole, which keeps the other three channels.
        color[(index - 1) % 4] = value;
        if (index <= 4)
            gradient.SetMinColor(color);
        else
            gradient.SetMaxColor(color);
    }
    else if (index == 9 || index == 10)
    {
        (index == 9 ? range.x : range.y) = value;
        // An animated value of -2 is therefore stored as 0.
        Clamp();
    }
}
