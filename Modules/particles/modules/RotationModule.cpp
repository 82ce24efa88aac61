/*
 * Applies an age-dependent spin in two ways: Update adds the current angular speed to the velocity
 * streams, while IntegrateOverAge adds the rotation already built up to the rotation itself. Both
 * draw the blend and the direction from the particle's seed in the same way, so the rotation given
 * at creation agrees with the spin that follows. The animated property functions address the
 * enabled flag and the curve constants by their position in kPropertyNames.
 */
#include "Modules/particles/modules/RotationModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// Update and IntegrateOverAge must both use this constant, or a particle would be integrated with
// one blend and then spun with another.
constexpr uint32_t kValueRandom = 0x6AED452Eu;

// The index arithmetic in the property getter and setter depends on this order: the flag first,
// then a scalar and minScalar pair for each curve.
const char* const kPropertyNames[RotationModule::kPropertyCount] = {
    "RotationModule.enabled",
    "RotationModule.x.scalar",
    "RotationModule.x.minScalar",
    "RotationModule.y.scalar",
    "RotationModule.y.minScalar",
    "RotationModule.curve.scalar",
    "RotationModule.curve.minScalar",
};

float Sign(uint32_t seed, float randomizeRotationDirection)
{
    return randomizeRotationDirection < ParticleRandomFromSeed(seed, kParticleRandomRotationDirection) ? 1.0f : -1.0f;
}

// The integral of a value over normalised age 0..t, blended by r.
float IntegrateValue(const MinMaxCurve& value, float t, float r)
{
    const uint16_t mode = value.GetMode();
    if (mode == kMinMaxCurveConstant)
        return value.GetScalar() * t;
    // With constants 1 and 3, r 0.25 and t 0.5, the speed is 1.5 and the integral 0.75.
    if (mode == kMinMaxCurveTwoConstants)
        return (value.GetMinScalar() + r * (value.GetScalar() - value.GetMinScalar())) * t;
    const MinMaxCurveStorage* maxCurve = value.GetMaxCurveStorage();
    // A curve mode without stored curves is treated as the constant scalar.
    if (maxCurve == nullptr)
        return value.GetScalar() * t;
    // Outside the two-curve mode, or when the lower curve is absent, both bounds come from the
    // same curve, so upper equals lower and r has no effect.
    const MinMaxCurveStorage* minCurve = mode == kMinMaxCurveTwoCurves && value.GetMinCurveStorage() != nullptr ? value.GetMinCurveStorage() : maxCurve;
    float upper, lower;
    if (value.IsOptimized())
    {
        upper = IntegrateOptimizedCurve(maxCurve->optimized, t);
        lower = IntegrateOptimizedCurve(minCurve->optimized, t);
    }
    else
    {
        // Without an optimized form the polynomial is built and integrated on each call, which
        // costs more. The lower curve is scaled by GetScalar as well; minScalar counts only in the
        // two-constants mode. The form is reused, so it has to be built again before the second
        // Integrate.
        PolynomialCurve form;
        form.BuildFromCurve(maxCurve->curve, value.GetScalar());
        form.Integrate();
        upper = form.EvaluateIntegral(t);
        form.BuildFromCurve(minCurve->curve, value.GetScalar());
        form.Integrate();
        lower = form.EvaluateIntegral(t);
    }
    return lower + r * (upper - lower);
}
}

RotationModule::RotationModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , curve(label)
    , separateAxes(0)
{
    Reset();
}

void RotationModule::Reset()
{
    SetEnabled(false);
    separateAxes = 0;
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    curve.Reset(kMinMaxCurveConstant, 0.7853982f);
}

void RotationModule::Update(ParticleArrays& particles, size_t first, size_t end, float randomizeRotationDirection) const
{
    if (!particles.hasAngularVelocity)
        return;
    const bool threeAxes = separateAxes && particles.has3DRotation;
    for (size_t i = first; i < end; ++i)
    {
        const uint32_t seed = particles.randomSeed[i];
        // agePercent runs to 100, while the curves are evaluated over 0..1.
        const float t = particles.agePercent[i] * 0.01f;
        const float r = ParticleRandomFromSeed(seed, kValueRandom);
        const float sign = Sign(seed, randomizeRotationDirection);
        if (threeAxes)
        {
            particles.angularVelocity[0][i] += EvaluateMinMaxCurve(x, t, r) * sign;
            particles.angularVelocity[1][i] += EvaluateMinMaxCurve(y, t, r) * sign;
        }
        particles.angularVelocity[2][i] += EvaluateMinMaxCurve(curve, t, r) * sign;
    }
}

void RotationModule::IntegrateOverAge(ParticleArrays& particles, float randomizeRotationDirection) const
{
    // There is no check of hasAngularVelocity here, since only the rotation streams are written.
    const bool threeAxes = separateAxes && particles.has3DRotation;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        const uint32_t seed = particles.randomSeed[i];
        const float t = particles.agePercent[i] * 0.01f;
        // IntegrateValue works over normalised age, so its result is multiplied by the lifetime to
        // turn radians per second into radians. A constant 0.785 at t 0.5 with a lifetime of 4
        // seconds gives 0.785 x 0.5 x 4 = 1.57, a quarter turn.
        const float lifetime = 1.0f / particles.invStartLifetime[i];
        const float r = ParticleRandomFromSeed(seed, kValueRandom);
        const float scale = Sign(seed, randomizeRotationDirection) * lifetime;
        if (threeAxes)
        {
            particles.rotation[0][i] += scale * IntegrateValue(x, t, r);
            particles.rotation[1][i] += scale * IntegrateValue(y, t, r);
        }
        particles.rotation[2][i] += scale * IntegrateValue(curve, t, r);
    }
}

const char* RotationModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void RotationModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float RotationModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &x, &y, &curve };
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // Index 5 gives (5 - 1) / 2 = 2, the z curve, and being odd reads its scalar; index 6 reads
    // the minScalar of the same curve.
    if (index >= 1 && index <= 6)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    return 0.0f;
}

void RotationModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &x, &y, &curve };
    if (index == 0)
    {
        SetEnabled(value > 0.001f || value < -0.001f);
        return;
    }
    // Unknown indices are ignored, and this also keeps the array access below within its three
    // entries.
    if (index < 1 || index > 6)
        return;
    MinMaxCurve& target = *curves[(index - 1) / 2];
    if ((index % 2) == 1)
        target.SetScalar(value);
    else
        target.SetMinScalar(value);
    // The optimized form is derived from the constants, so it has to be rebuilt after either one
    // changes.
    target.SetOptimized(target.RebuildOptimizedCurves());
}
