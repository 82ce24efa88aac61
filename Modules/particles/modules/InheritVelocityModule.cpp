/*
 * Passes the emitter's velocity on to particles, scaled by a multiplier curve. ApplyAtBirth either
 * adds the scaled velocity once or stores the emitter velocity per particle, and UpdateParticles
 * later scales the stored or the current velocity by the multiplier at each particle's age.
 * ApplyAtBirth must therefore have run on new particles before UpdateParticles reads their
 * streams. Only the birth step tests the enabled flag itself.
 */
#include "Modules/particles/modules/InheritVelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// Combined with the particle's seed, this gives one fixed draw per particle, the same at birth and
// in every later step.
constexpr uint32_t kInheritVelocityRandom = 3401255u;

const char* const kPropertyNames[InheritVelocityModule::kPropertyCount] = {
    "InheritVelocityModule.enabled",
    "InheritVelocityModule.m_Curve.scalar",
    "InheritVelocityModule.m_Curve.minScalar",
};

// In these two modes the multiplier does not change with age, so applying it once at birth is
// enough.
bool IsConstantMode(uint16_t mode)
{
    return mode == kMinMaxCurveConstant || mode == kMinMaxCurveTwoConstants;
}
}

InheritVelocityModule::InheritVelocityModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , m_Mode(kModeInitial)
    , m_Curve(label)
{
    Reset();
}

void InheritVelocityModule::Reset()
{
    SetEnabled(false);
    m_Mode = kModeInitial;
    m_Curve.Reset(kMinMaxCurveConstant, 0.0f);
}

void InheritVelocityModule::Clamp()
{
    // Out-of-range modes go to the nearer end: 7 becomes 1 and -3 becomes 0.
    m_Mode = std::clamp(m_Mode, 0, 1);
    m_Curve.SetScalar(std::clamp(m_Curve.GetScalar(), -100000.0f, 100000.0f));
    m_Curve.SetOptimized(m_Curve.RebuildOptimizedCurves());
    m_Curve.SetMinScalar(std::clamp(m_Curve.GetMinScalar(), -100000.0f, 100000.0f));
}

bool InheritVelocityModule::NeedsInheritedVelocityStream() const
{
    return GetEnabled() && m_Mode == kModeInitial && !IsConstantMode(m_Curve.GetMode());
}

float InheritVelocityModule::Multiplier(const ParticleArrays& particles, size_t i) const
{
    const float r = ParticleRandomFromSeed(particles.randomSeed[i], kInheritVelocityRandom);
    return EvaluateMinMaxCurve(m_Curve, particles.agePercent[i] * 0.01f, r);
}

void InheritVelocityModule::ApplyAtBirth(ParticleArrays& particles, size_t first, size_t end, const Vector3f& emitterVelocity, bool worldSpace) const
{
    if (!GetEnabled() || m_Mode != kModeInitial)
        return;
    // Outside world space the code still runs with zero, so the streams of new particles are
    // written rather than left holding old values.
    const Vector3f velocity = worldSpace ? emitterVelocity : Vector3f(0, 0, 0);
    if (IsConstantMode(m_Curve.GetMode()))
    {
        for (size_t i = first; i < end; ++i)
        {
            const float m = Multiplier(particles, i);
            particles.velocity[0][i] += m * velocity.x;
            particles.velocity[1][i] += m * velocity.y;
            particles.velocity[2][i] += m * velocity.z;
        }
        return;
    }
    // The streams must exist before the loop writes to them.
    particles.EnsureInheritedVelocity();
    for (size_t i = first; i < end; ++i)
    {
        particles.inheritedVelocity[0][i] = velocity.x;
        particles.inheritedVelocity[1][i] = velocity.y;
        particles.inheritedVelocity[2][i] = velocity.z;
    }
}

void InheritVelocityModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end, const Vector3f& emitterVelocity, bool worldSpace) const
{
    if (!worldSpace)
        return;
    // A constant multiplier already went into the velocity at birth and would count twice here.
    // Without the streams there is no birth velocity to read.
    if (m_Mode == kModeInitial && (IsConstantMode(m_Curve.GetMode()) || !particles.hasInheritedVelocity))
        return;
    for (size_t i = first; i < end; ++i)
    {
        const Vector3f source = m_Mode == kModeCurrent
            ? emitterVelocity
            : Vector3f(particles.inheritedVelocity[0][i], particles.inheritedVelocity[1][i], particles.inheritedVelocity[2][i]);
        const float m = Multiplier(particles, i);
        // Goes into the animated velocity, leaving the particle's own velocity alone, so the
        // effect can follow the curve: a birth velocity of 4 adds 2 while the multiplier is 0.5
        // and nothing once it reaches 0.
        particles.animatedVelocity[0][i] += m * source.x;
        particles.animatedVelocity[1][i] += m * source.y;
        particles.animatedVelocity[2][i] += m * source.z;
    }
}

const char* InheritVelocityModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void InheritVelocityModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    // Only index 0 is marked as on/off; the two curve constants are plain numbers.
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float InheritVelocityModule::GetAnimatedProperty(int index) const
{
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 1: return m_Curve.GetScalar();
        case 2: return m_Curve.GetMinScalar();
        default: return 0.0f;
    }
}

void InheritVelocityModule::SetAnimatedProperty(int index, float value)
{
    if (index == 0)
        SetEnabled(value > 0.001f || value < -0.001f);
    else if (index == 1)
        m_Curve.SetScalar(value);
    else if (index == 2)
        m_Curve.SetMinScalar(value);
    else
        return;
    // Animated values obey the same limits as stored ones, so 250000 is kept as 100000, and the
    // optimized curve is rebuilt. An unknown index returns before this.
    Clamp();
}
