/*
 * Applies a force curve per axis to particles, either step by step or in closed form. Update adds
 * force times step to the velocity, while IntegrateOverAge adds the whole effect up to the current
 * age to velocity and position. Both take the curve modes from x and can draw from the particle's
 * seed, so the two paths see the same random force for a particle. With randomizePerFrame set,
 * Update advances the module's generators instead, and its results then depend on the order and
 * ranges of the calls.
 */
#include "Modules/particles/modules/ForceModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cstring>

namespace
{
// Indices 1 to 6 go in pairs per axis, the scalar on the odd index and the minimum on the even
// one; the accessors compute the axis from this order.
const char* const kPropertyNames[ForceModule::kPropertyCount] = {
    "ForceModule.enabled",
    "ForceModule.x.scalar",
    "ForceModule.x.minScalar",
    "ForceModule.y.scalar",
    "ForceModule.y.minScalar",
    "ForceModule.z.scalar",
    "ForceModule.z.minScalar",
    "ForceModule.randomizePerFrame",
};

// The first three draws of the particle's own stream, r_x = d3, r_y = d2, r_z = d1.
void PerParticleDraws(uint32_t seed, float out[3])
{
    // Rebuilt from the seed on each call, so a particle gets the same three numbers every time
    // without storing them.
    Rand random(seed + kParticleRandomForce);
    const float d1 = random.GetFloat();
    const float d2 = random.GetFloat();
    const float d3 = random.GetFloat();
    out[0] = d3;
    out[1] = d2;
    out[2] = d1;
}

} // namespace

ForceModule::ForceModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , inWorldSpace(0)
    , randomizePerFrame(0)
{
    // All four generators from 0 (not 0 + 367 k): ResetSeed gives each lane its own start.
    const uint32_t zeros[4] = { 0, 0, 0, 0 };
    perFrameRandom.InitFromSeeds(zeros);
    Reset();
}

void ForceModule::Reset()
{
    // perFrameRandom keeps its state here; ResetSeed is what restarts it.
    SetEnabled(false);
    inWorldSpace = 0;
    randomizePerFrame = 0;
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    z.Reset(kMinMaxCurveConstant, 0.0f);
}

void ForceModule::Update(ParticleArrays& particles, size_t first, size_t end, const Matrix3x3f& toSimulation, float dt, const float* steps)
{
    const uint16_t lead = x.GetMode();
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    const uint16_t modes[3] = { lead, FollowedCurveMode(lead, y), FollowedCurveMode(lead, z) };
    // A single axis without the optimized form turns it off for all three.
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    const size_t count = std::min(end, particles.GetParticleCount());
    // Groups start at first and run to end, not to count, so the generators advance by the
    // requested range even where no particle is live. A range 8..14 makes groups at 8 and 12; the
    // second uses two lanes but still draws all four.
    for (size_t group = first; group < end; group += 4)
    {
        float frameDraws[3][4] = {};
        if (randomizePerFrame)
            for (int d = 0; d < 3; ++d)
                perFrameRandom.GetFloat(frameDraws[d]);
        for (size_t k = 0; k < 4 && group + k < count; ++k)
        {
            const size_t p = group + k;
            float draws[3];
            if (randomizePerFrame)
                for (int a = 0; a < 3; ++a)
                    draws[a] = frameDraws[a][k];
            else
                PerParticleDraws(particles.randomSeed[p], draws);
            // Age is held in percent, while the curves take 0..1: 25 becomes 0.25.
            const float t = particles.agePercent[p] * 0.01f;
            Vector3f force;
            for (int a = 0; a < 3; ++a)
                force[a] = EvaluateCurveInMode(*axes[a], modes[a], optimized, t, draws[a]);
            const Vector3f change = toSimulation.MultiplyVector3(force) * (steps != nullptr ? steps[p - first] : dt);
            for (int c = 0; c < 3; ++c)
                particles.velocity[c][p] += change[c];
        }
    }
}

void ForceModule::IntegrateOverAge(ParticleArrays& particles, const Matrix3x3f& toSimulation) const
{
    const uint16_t lead = x.GetMode();
    const bool optimized = x.IsOptimized() && y.IsOptimized() && z.IsOptimized();
    // Built once per axis, outside the particle loop. FitsPolynomialForm tells whether these
    // integrals exist and is not checked here, so the caller must ask first.
    const CurveAgeIntegral integrals[3] = {
        CurveAgeIntegral(x, lead, optimized),
        CurveAgeIntegral(y, FollowedCurveMode(lead, y), optimized),
        CurveAgeIntegral(z, FollowedCurveMode(lead, z), optimized),
    };
    for (size_t p = 0; p < particles.GetParticleCount(); ++p)
    {
        const float t = particles.agePercent[p] * 0.01f;
        const float lifetime = 1.0f / particles.invStartLifetime[p];
        float draws[3];
        // Seed draws are used whatever randomizePerFrame says.
        PerParticleDraws(particles.randomSeed[p], draws);
        Vector3f single, twice;
        for (int a = 0; a < 3; ++a)
            integrals[a].Evaluate(t, draws[a], single[a], twice[a]);
        // The integrals run over normalised age, so each integration brings in one factor of
        // lifetime. For a constant force of 2, a lifetime of 5 and t = 0.4 (2 seconds), single is
        // 0.8 and gives velocity 4, and twice is 0.16 and gives displacement 0.16 * 25 = 4.
        const Vector3f velocity = toSimulation.MultiplyVector3(single * lifetime);
        const Vector3f position = toSimulation.MultiplyVector3(twice * (lifetime * lifetime));
        for (int c = 0; c < 3; ++c)
        {
            // Added to what is there, so a second call for the same particles would count the
            // force twice.
            particles.velocity[c][p] += velocity[c];
            particles.position[c][p] += position[c];
        }
    }
}

void ForceModule::CalculateBounds(MinMaxAABB& out, const Matrix4x4f& worldToLocal, float longestLifetime) const
{
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    for (int a = 0; a < 3; ++a)
    {
        float lo = 0.0f, hi = 0.0f;
        axes[a]->GetDoubleIntegralRange(lo, hi);
        // A double integral over normalised age scales with the lifetime squared: a range of
        // 0..0.5 over 4 seconds becomes 0..8.
        out.min[a] = lo * longestLifetime * longestLifetime;
        out.max[a] = hi * longestLifetime * longestLifetime;
    }
    if (inWorldSpace)
    {
        Matrix4x4f rotation = worldToLocal;
        // The box holds displacements, not places, so the system's position must not shift it.
        rotation.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        out = TransformMinMaxAABB(out, rotation);
    }
}

const char* ForceModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void ForceModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 || i == 7 });
}

float ForceModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[3] = { &x, &y, &z };
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // Index 3 is odd and (3 - 1) / 2 = 1, the scalar of y; index 4 also divides down to 1 and is
    // the minimum of y.
    if (index >= 1 && index <= 6)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    if (index == 7)
        return randomizePerFrame ? 1.0f : 0.0f;
    return 0.0f;
}

void ForceModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[3] = { &x, &y, &z };
    const bool flag = value > 0.001f || value < -0.001f;
    if (index == 0)
        SetEnabled(flag);
    else if (index == 7)
        randomizePerFrame = flag ? 1 : 0;
    else if (index >= 1 && index <= 6)
    {
        MinMaxCurve& target = *curves[(index - 1) / 2];
        if ((index % 2) == 1)
            target.SetScalar(value);
        else
            target.SetMinScalar(value);
        // The optimized curves derive from the scalars, so they are rebuilt after either changes.
        // The result becomes the flag that Update and IntegrateOverAge read.
        target.SetOptimized(target.RebuildOptimizedCurves());
    }
}
