/*
 * Scales particle sizes by a curve factor looked up at normalised age, and supplies the factor and
 * scaling helpers that the speed-based module also calls. The single-particle route computes the
 * age from lifetimes in seconds, while the array pass reads agePercent and works four particles at
 * a time with a scalar tail. The array pass starts from startSize and overwrites currentSize, so
 * it must come before any pass that multiplies into currentSize. Animation reaches the enabled
 * flag and curve scalars through a fixed index order.
 */
#include "Modules/particles/modules/SizeModule.h"

#include "Modules/particles/modules/ModuleCurveProperties.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"

#include <algorithm>
#include <xmmintrin.h>

SizeModule::SizeModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , curve(label)
    , y(label)
    , z(label)
    , separateAxes(0)
{
    Reset();
}

void SizeModule::Reset()
{
    SetEnabled(false);
    separateAxes = 0;
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    y.Reset(kMinMaxCurveCurve, 1.0f);
    z.Reset(kMinMaxCurveCurve, 1.0f);
}

float ParticleSizeFactor(const MinMaxCurve& value, float t, float r)
{
    // Zero has to be the first argument: std::max returns it when the curve gives NaN, and a value
    // of -0.5 also becomes 0.
    return std::max(0.0f, EvaluateMinMaxCurve(value, t, r));
}

void ScaleParticleSize(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z, bool separateAxes, float t, float r, bool threeAxes,
    Vector3f& size)
{
    // The x factor is kept for reuse, so a shared curve is evaluated once. All axes take the same
    // t and r, which keeps a random uniform size in proportion.
    const float fx = ParticleSizeFactor(x, t, r);
    size.x *= fx;
    // In the one-axis form y and z are left exactly as the caller passed them.
    if (!threeAxes)
        return;
    size.y *= separateAxes ? ParticleSizeFactor(y, t, r) : fx;
    size.z *= separateAxes ? ParticleSizeFactor(z, t, r) : fx;
}

void SizeModule::EvaluateParticleSize(float remainingLifetime, float startLifetime, uint32_t randomSeed, bool threeAxes, Vector3f& size) const
{
    // A start lifetime of 5 with 2 remaining gives (5 - 2) / 5 = 0.6. The test for 0 avoids a
    // division by zero; the result is not clamped here.
    const float age = startLifetime != 0.0f ? (startLifetime - remainingLifetime) / startLifetime : 0.0f;
    ScaleParticleSize(curve, y, z, separateAxes != 0, age, ParticleRandomFromSeed(randomSeed, kSizeOverLifetimeRandom), threeAxes, size);
}

void SizeModule::UpdateSizes(ParticleArrays& particles, size_t begin, size_t end) const
{
    particles.EnsureCurrentSize();
    end = std::min(end, particles.GetParticleCount());
    const int axes = particles.has3DSize ? 3 : 1;
    // Without separate axes all three slots point at the x curve, so the loop below needs no
    // special case.
    const MinMaxCurve* curves[3] = { &curve, separateAxes ? &y : &curve, separateAxes ? &z : &curve };
    const float* age = particles.agePercent.data();
    const uint32_t* seed = particles.randomSeed.data();
    for (int a = 0; a < axes; ++a)
    {
        const MinMaxCurve& value = *curves[a];
        const bool random = value.GetMode() == kMinMaxCurveTwoConstants || value.GetMode() == kMinMaxCurveTwoCurves;
        const float* start = particles.startSize[a].data();
        float* current = particles.currentSize[a].data();
        // Four particles at a time: the four-wide form gives the scalar form's values,
        // and max(factor, 0) takes 0 for NaN as the scalar form does. The times are
        // written four at once, so that the evaluation's load of them is forwarded.
        const __m128 percent = _mm_set1_ps(0.01f);
        const __m128 zero = _mm_setzero_ps();
        // Stays all zero for modes without randomness, since the loop that fills it is then
        // skipped.
        alignas(16) float r[4] = {};
        size_t i = begin;
        // For begin 0 and end 10 this handles blocks at 0 and 4 and leaves 8 and 9 to the scalar
        // loop. No block reads or writes past end.
        for (; i + 4 <= end; i += 4)
        {
            alignas(16) float t[4];
            alignas(16) float factor[4];
            // begin may be any index, so the particle arrays use unaligned access; only the local
            // buffers are aligned. An age of 60 percent becomes 0.6.
            _mm_store_ps(t, _mm_mul_ps(_mm_loadu_ps(age + i), percent));
            if (random)
                for (int k = 0; k < 4; ++k)
                    r[k] = ParticleRandomFromSeed(seed[i + k], kSizeOverLifetimeRandom);
            EvaluateMinMaxCurveX4(value, t, r, factor);
            // Operand order matters: _mm_max_ps returns its second operand when either one is NaN,
            // so zero must come second.
            _mm_storeu_ps(current + i, _mm_mul_ps(_mm_max_ps(_mm_load_ps(factor), zero), _mm_loadu_ps(start + i)));
        }
        for (; i < end; ++i)
        {
            const float r = random ? ParticleRandomFromSeed(seed[i], kSizeOverLifetimeRandom) : 0.0f;
            current[i] = ParticleSizeFactor(value, age[i] * 0.01f, r) * start[i];
        }
    }
}

namespace
{
// Positions must agree with the indices used by the getter and setter: 0 is the enabled flag, and
// 1 to 6 go to the curve helpers.
const char* const kSizePropertyNames[SizeModule::kPropertyCount] = {
    "SizeModule.enabled",
    "SizeModule.curve.scalar",
    "SizeModule.curve.minScalar",
    "SizeModule.y.scalar",
    "SizeModule.y.minScalar",
    "SizeModule.z.scalar",
    "SizeModule.z.minScalar",
};
} // namespace

const char* SizeModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kSizePropertyNames[index] : nullptr;
}

void SizeModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    RegisterNamedProperties(kSizePropertyNames, kPropertyCount, out);
}

float SizeModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &curve, &y, &z };
    float value = 0.0f;
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    return GetCurveProperty(curves, 3, index, value) ? value : 0.0f;
}

void SizeModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &curve, &y, &z };
    if (index == 0)
        SetEnabled(AnimatedFlag(value));
    else
        SetCurveProperty(curves, 3, index, value);
}
