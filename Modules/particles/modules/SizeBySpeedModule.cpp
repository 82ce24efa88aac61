/*
 * Scales particle sizes by a curve factor looked up at each particle's speed, for one particle at
 * a time or as a pass over the particle arrays. Both routes turn range into a scale and offset,
 * clamp the resulting fraction to 0..1 and evaluate the curves with a random value derived from
 * the particle's seed. The array pass can build on sizes already in currentSize, so it has to run
 * after the lifetime pass when both apply. The remaining methods expose the enabled flag, the
 * curve scalars and the range to animation by index.
 */
#include "Modules/particles/modules/SizeBySpeedModule.h"

#include "Modules/particles/modules/ModuleCurveProperties.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/modules/SizeModule.h"

#include <algorithm>
#include <cmath>

SizeBySpeedModule::SizeBySpeedModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , curve(label)
    , y(label)
    , z(label)
    , range(0.0f, 1.0f)
    , separateAxes(0)
{
    Reset();
}

void SizeBySpeedModule::Reset()
{
    SetEnabled(false);
    range = Vector2f(0.0f, 1.0f);
    separateAxes = 0;
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    y.Reset(kMinMaxCurveCurve, 1.0f);
    z.Reset(kMinMaxCurveCurve, 1.0f);
}

// Each component is clamped by itself and the two are not put in order, so range.x may still
// exceed range.y afterwards.
void SizeBySpeedModule::Clamp()
{
    range.x = AtLeast(range.x, 0.0f);
    range.y = AtLeast(range.y, 0.0f);
}

void SizeBySpeedModule::EvaluateParticleSize(const Vector3f& velocity, uint32_t randomSeed, bool threeAxes, Vector3f& size) const
{
    float scale = 0.0f, offset = 0.0f;
    RangeToScaleOffset(range.x, range.y, scale, offset);
    const float speed = std::sqrt((velocity.x * velocity.x + velocity.y * velocity.y) + velocity.z * velocity.z);
    // With range (2, 6) the scale is 0.25 and the offset -0.5, so speed 3 gives 0.25 and speed 10
    // is held at 1. A NaN also ends as 0, because std::max keeps its first argument when the
    // comparison fails.
    const float t = std::min(1.0f, std::max(0.0f, speed * scale + offset));
    ScaleParticleSize(curve, y, z, separateAxes != 0, t, ParticleRandomFromSeed(randomSeed, kSizeBySpeedRandom), threeAxes, size);
}

void SizeBySpeedModule::UpdateSizes(ParticleArrays& particles, size_t begin, size_t end, bool sizeAlreadyScaled) const
{
    // Sampled before EnsureCurrentSize so that it tells whether current sizes existed on entry.
    // Without them the pass falls back to the start sizes, even if the caller passes
    // sizeAlreadyScaled.
    const bool hadCurrent = particles.hasCurrentSize != 0;
    particles.EnsureCurrentSize();
    const bool fromCurrent = sizeAlreadyScaled && hadCurrent;
    end = std::min(end, particles.GetParticleCount());
    float scale = 0.0f, offset = 0.0f;
    RangeToScaleOffset(range.x, range.y, scale, offset);
    const int axes = particles.has3DSize ? 3 : 1;
    const MinMaxCurve* curves[3] = { &curve, separateAxes ? &y : &curve, separateAxes ? &z : &curve };
    const uint32_t* seed = particles.randomSeed.data();
    for (int a = 0; a < axes; ++a)
    {
        const MinMaxCurve& value = *curves[a];
        const bool random = value.GetMode() == kMinMaxCurveTwoConstants || value.GetMode() == kMinMaxCurveTwoCurves;
        // Constant modes don't depend on time, so they skip the square root and evaluate at 0.
        const bool bySpeed = value.GetMode() == kMinMaxCurveCurve || value.GetMode() == kMinMaxCurveTwoCurves;
        // When input is currentSize it is the same array as output, and each element is read
        // before it is overwritten. Start size 2 halved by the lifetime pass and halved again here
        // ends at 0.5.
        const float* input = fromCurrent ? particles.currentSize[a].data() : particles.startSize[a].data();
        float* output = particles.currentSize[a].data();
        for (size_t i = begin; i < end; ++i)
        {
            float t = 0.0f;
            if (bySpeed)
            {
                const float vx = particles.velocity[0][i] + particles.animatedVelocity[0][i];
                const float vy = particles.velocity[1][i] + particles.animatedVelocity[1][i];
                const float vz = particles.velocity[2][i] + particles.animatedVelocity[2][i];
                const float speed = std::sqrt((vx * vx + vy * vy) + vz * vz);
                t = std::min(1.0f, std::max(0.0f, speed * scale + offset));
            }
            const float r = random ? ParticleRandomFromSeed(seed[i], kSizeBySpeedRandom) : 0.0f;
            output[i] = ParticleSizeFactor(value, t, r) * input[i];
        }
    }
}

namespace
{
// The order is the index contract of the getter and setter below: 0 enabled, 1 to 6 the curve
// scalars, 7 and 8 the range.
const char* const kSizeBySpeedPropertyNames[SizeBySpeedModule::kPropertyCount] = {
    "SizeBySpeedModule.enabled",
    "SizeBySpeedModule.curve.scalar",
    "SizeBySpeedModule.curve.minScalar",
    "SizeBySpeedModule.y.scalar",
    "SizeBySpeedModule.y.minScalar",
    "SizeBySpeedModule.z.scalar",
    "SizeBySpeedModule.z.minScalar",
    "SizeBySpeedModule.range.x",
    "SizeBySpeedModule.range.y",
};
} // namespace

const char* SizeBySpeedModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kSizeBySpeedPropertyNames[index] : nullptr;
}

void SizeBySpeedModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    RegisterNamedProperties(kSizeBySpeedPropertyNames, kPropertyCount, out);
}

float SizeBySpeedModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &curve, &y, &z };
    float value = 0.0f;
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 7: return range.x;
        case 8: return range.y;
        default: return GetCurveProperty(curves, 3, index, value) ? value : 0.0f;
    }
}

void SizeBySpeedModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &curve, &y, &z };
    switch (index)
    {
        case 0: SetEnabled(AnimatedFlag(value)); return;
        // Clamping after the write keeps an animated range valid: -2 is stored as 0.
        case 7: range.x = value; Clamp(); return;
        case 8: range.y = value; Clamp(); return;
        default: SetCurveProperty(curves, 3, index, value); return;
    }
}
