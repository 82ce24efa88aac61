/*
 * Adds a speed-dependent spin to the particles' angular velocity and exposes the module's settings
 * by index for animation. UpdateParticles turns each speed into a curve position, then uses two
 * numbers drawn from the particle's seed: one blends each curve, the other picks the direction.
 * The animated property functions share one index order, that of kPropertyNames. Whatever changes
 * a curve or the range here rebuilds the optimized forms afterwards.
 */
#include "Modules/particles/modules/RotationBySpeedModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kBlendRandom = 0xDEC4AEA1u;

// The position in this table is the property index that GetAnimatedProperty and
// SetAnimatedProperty decode by arithmetic, so the scalar and minScalar pairs must stay in the
// order x, y, curve. The spelling matters too, because the registered hash is taken from it.
const char* const kPropertyNames[RotationBySpeedModule::kPropertyCount] = {
    "RotationBySpeedModule.enabled",
    "RotationBySpeedModule.x.scalar",
    "RotationBySpeedModule.x.minScalar",
    "RotationBySpeedModule.y.scalar",
    "RotationBySpeedModule.y.minScalar",
    "RotationBySpeedModule.curve.scalar",
    "RotationBySpeedModule.curve.minScalar",
    "RotationBySpeedModule.range.x",
    "RotationBySpeedModule.range.y",
};

void Rebuild(MinMaxCurve& value)
{
    value.SetOptimized(value.RebuildOptimizedCurves());
}
}

RotationBySpeedModule::RotationBySpeedModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , curve(label)
    , range(0.0f, 1.0f)
    , separateAxes(0)
{
    Reset();
}

void RotationBySpeedModule::Reset()
{
    SetEnabled(false);
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    curve.Reset(kMinMaxCurveConstant, 0.7853982f);
    range = Vector2f(0.0f, 1.0f);
    separateAxes = 0;
}

void RotationBySpeedModule::Clamp()
{
    Rebuild(x);
    Rebuild(y);
    Rebuild(curve);
    range.x = range.x < 0.0f ? 0.0f : range.x;
    range.y = range.y < 0.0f ? 0.0f : range.y;
}

void RotationBySpeedModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end, float randomizeRotationDirection) const
{
    if (!particles.hasAngularVelocity)
        return;
    float scale = 0.0f, offset = 0.0f;
    RangeToScaleOffset(range.x, range.y, scale, offset);
    // The x and y curves need both the setting and particles that carry 3D rotation; otherwise
    // only z is driven.
    const bool threeAxes = separateAxes && particles.has3DRotation;
    for (size_t i = first; i < end; ++i)
    {
        const float vx = particles.velocity[0][i] + particles.animatedVelocity[0][i];
        const float vy = particles.velocity[1][i] + particles.animatedVelocity[1][i];
        const float vz = particles.velocity[2][i] + particles.animatedVelocity[2][i];
        // With scale 0.1 and offset 0, speed 5 gives 0.5, while speed 20 gives 2 and is held at 1.
        // The argument order matters for NaN: std::max(0, NaN) returns its first argument, so t
        // becomes 0.
        const float t = std::min(1.0f, std::max(0.0f, std::sqrt(vx * vx + vy * vy + vz * vz) * scale + offset));
        const uint32_t seed = particles.randomSeed[i];
        const float r = ParticleRandomFromSeed(seed, kBlendRandom);
        // With a fraction of 0.25, a draw of 0.1 gives -1 and a draw of 0.6 gives 1.
        const float sign = randomizeRotationDirection < ParticleRandomFromSeed(seed, kParticleRandomRotationDirection) ? 1.0f : -1.0f;
        if (threeAxes)
        {
            // The streams are added to, not set, so a second call over the same particles adds the
            // spin again.
            particles.angularVelocity[0][i] += sign * EvaluateMinMaxCurve(x, t, r);
            particles.angularVelocity[1][i] += sign * EvaluateMinMaxCurve(y, t, r);
        }
        particles.angularVelocity[2][i] += sign * EvaluateMinMaxCurve(curve, t, r);
    }
}

const char* RotationBySpeedModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void RotationBySpeedModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float RotationBySpeedModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &x, &y, &curve };
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // Odd indices are scalars and even ones minScalars: index 4 gives (4 - 1) / 2 = 1, the y
    // curve, and being even reads its minScalar.
    if (index >= 1 && index <= 6)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    if (index == 7)
        return range.x;
    if (index == 8)
        return range.y;
    return 0.0f;
}

void RotationBySpeedModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &x, &y, &curve };
    if (index == 0)
    {
        // The flag arrives as a float, so values within 0.001 of zero, and NaN, count as disabled.
        SetEnabled(value > 0.001f || value < -0.001f);
    }
    else if (index >= 1 && index <= 6)
    {
        MinMaxCurve& target = *curves[(index - 1) / 2];
        if ((index % 2) == 1)
            target.SetScalar(value);
        else
            target.SetMinScalar(value);
        Rebuild(target);
    }
    else if (index == 7 || index == 8)
    {
        (index == 7 ? range.x : range.y) = value;
        Clamp();
    }
}
