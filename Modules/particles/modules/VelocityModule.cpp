#include "Modules/particles/modules/VelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/CurveModeEvaluation.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Random.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr uint32_t kVelocityRandom = 0xE0FBD834u;
constexpr uint32_t kSpeedRandom = 0xBA821F34u;

const char* const kPropertyNames[VelocityModule::kPropertyCount] = {
    "VelocityModule.enabled",
    "VelocityModule.x.scalar",
    "VelocityModule.x.minScalar",
    "VelocityModule.y.scalar",
    "VelocityModule.y.minScalar",
    "VelocityModule.z.scalar",
    "VelocityModule.z.minScalar",
    "VelocityModule.speedModifier.scalar",
    "VelocityModule.speedModifier.minScalar",
};

// The particle's draws for x, y, z: the third, second and first of its stream.
void AxisDraws(uint32_t seed, float out[3])
{
    Rand random(seed + kVelocityRandom);
    out[2] = random.GetFloat();
    out[1] = random.GetFloat();
    out[0] = random.GetFloat();
}

// The mode one axis is integrated in by the closed form: x's mode picks the kind of
// form; in the curve kinds the axis's own mode says whether its min curve joins (two
// curves) or its max curve stands alone (curve mode, even while it keeps a min curve
// from an earlier mode). An axis with no curve to read keeps its own mode.
uint16_t IntegratedMode(uint16_t lead, const MinMaxCurve& axis)
{
    if (lead != kMinMaxCurveCurve && lead != kMinMaxCurveTwoCurves)
        return lead;
    if (axis.GetMaxCurveStorage() == nullptr)
        return axis.GetMode();
    return axis.GetMode() != kMinMaxCurveCurve && axis.GetMinCurveStorage() != nullptr ? kMinMaxCurveTwoCurves : kMinMaxCurveCurve;
}
} // namespace

VelocityModule::VelocityModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , speedModifier(label)
    , inWorldSpace(0)
{
    Reset();
}

void VelocityModule::Reset()
{
    SetEnabled(false);
    inWorldSpace = 0;
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    z.Reset(kMinMaxCurveConstant, 0.0f);
    speedModifier.Reset(kMinMaxCurveConstant, 1.0f);
}

// Particle by particle through one evaluator for every mode: loops specialised by mode
// would give the same values. The speed factors are plain stores: the integration that
// reads them runs later in the same update, on the same thread.
void VelocityModule::Update(ParticleArrays& particles, size_t first, size_t end, const Matrix3x3f& toSimulation) const
{
    const uint16_t mode = x.GetMode();
    if (y.GetMode() != mode || z.GetMode() != mode)
    {
        LogMessage("Particle Velocity curves must all be in the same mode", 0, "", 111, 1);
        return;
    }
    end = std::min(end, particles.GetParticleCount());
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    for (size_t p = first; p < end; ++p)
    {
        const float t = particles.agePercent[p] * 0.01f;
        float draws[3];
        AxisDraws(particles.randomSeed[p], draws);
        Vector3f value;
        for (int a = 0; a < 3; ++a)
            value[a] = EvaluateCurveInMode(*axes[a], FollowedCurveMode(mode, *axes[a]), optimized, t, draws[a]);
        const Vector3f added = toSimulation.MultiplyVector3(value);
        for (int c = 0; c < 3; ++c)
            particles.animatedVelocity[c][p] += added[c];
        if (particles.hasVelocityScale)
        {
            Rand random(particles.randomSeed[p] + kSpeedRandom);
            particles.velocityScale[p] = EvaluateCurveInMode(speedModifier, speedModifier.GetMode(), speedModifier.IsOptimized(), t, random.GetFloat());
        }
    }
}

// The integrals are shared with the force module's closed form, which also reads the
// double integral; this pass reads only the single one.
void VelocityModule::UpdateProcedural(ParticleArrays& particles, const Matrix3x3f& toSimulation) const
{
    const uint16_t lead = x.GetMode();
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    const CurveAgeIntegral integrals[3] = {
        CurveAgeIntegral(x, IntegratedMode(lead, x), optimized),
        CurveAgeIntegral(y, IntegratedMode(lead, y), optimized),
        CurveAgeIntegral(z, IntegratedMode(lead, z), optimized),
    };
    for (size_t p = 0; p < particles.GetParticleCount(); ++p)
    {
        const float t = particles.agePercent[p] * 0.01f;
        const float lifetime = 1.0f / particles.invStartLifetime[p];
        float draws[3];
        AxisDraws(particles.randomSeed[p], draws);
        Vector3f displacement, velocity;
        for (int a = 0; a < 3; ++a)
        {
            float single = 0.0f, twice = 0.0f;
            integrals[a].Evaluate(t, draws[a], single, twice);
            displacement[a] = single * lifetime;
            velocity[a] = EvaluateCurveInMode(*axes[a], axes[a]->GetMode(), axes[a]->IsOptimized(), t, draws[a]);
        }
        const Vector3f moved = toSimulation.MultiplyVector3(displacement);
        const Vector3f added = toSimulation.MultiplyVector3(velocity);
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][p] += moved[c];
            particles.animatedVelocity[c][p] += added[c];
        }
    }
}

void VelocityModule::CalculateProceduralBounds(MinMaxAABB& out, const Matrix4x4f& worldToLocal, float longestLifetime) const
{
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    for (int a = 0; a < 3; ++a)
    {
        float lo = 0.0f, hi = 0.0f;
        axes[a]->GetValueRange(lo, hi);
        // The curve modes scale the keys' range by the scalar as it is, so a negative
        // scalar turns it over; the box takes the least value as its minimum.
        if (lo > hi)
            std::swap(lo, hi);
        out.min[a] = lo * longestLifetime;
        out.max[a] = hi * longestLifetime;
    }
    if (inWorldSpace)
    {
        Matrix4x4f rotation = worldToLocal;
        rotation.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        out = TransformMinMaxAABB(out, rotation);
    }
}

const char* VelocityModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void VelocityModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float VelocityModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[4] = { &x, &y, &z, &speedModifier };
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    if (index >= 1 && index <= 8)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    return 0.0f;
}

void VelocityModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[4] = { &x, &y, &z, &speedModifier };
    if (index == 0)
    {
        SetEnabled(value > 0.001f || value < -0.001f);
        return;
    }
    if (index < 1 || index > 8)
        return;
    MinMaxCurve& target = *curves[(index - 1) / 2];
    if ((index % 2) == 1)
        target.SetScalar(value);
    else
        target.SetMinScalar(value);
    target.SetOptimized(target.RebuildOptimizedCurves());
}
