/*
 * Slows particles by pulling the part of their speed above a curve-driven limit towards that
 * limit, then subtracting a drag. UpdateParticles does this work on the particle streams; the
 * other methods set up, restrict or expose the curves and flags it reads. Both passes act in turn
 * on one total velocity, so the drag sees the speed already limited. Random curve values come from
 * a generator seeded per particle, and the module keeps no state between updates, so a particle
 * draws the same numbers in every step as long as its seed stays the same.
 */
#include "Modules/particles/modules/ClampVelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/modules/CurveModeEvaluation.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/CRC32.h"

#include <cmath>
#include <cstring>

ClampVelocityModule::ClampVelocityModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , magnitude(label)
    , drag(label)
    , inWorldSpace(0)
    , separateAxis(0)
    , multiplyDragByParticleSize(1)
    , multiplyDragByParticleVelocity(1)
    , dampen(0.0f)
{
    x.Reset(kMinMaxCurveConstant, 1.0f);
    y.Reset(kMinMaxCurveConstant, 1.0f);
    z.Reset(kMinMaxCurveConstant, 1.0f);
    magnitude.Reset(kMinMaxCurveConstant, 1.0f);
    Reset();
}

void ClampVelocityModule::Reset()
{
    SetEnabled(false);
    inWorldSpace = 0;
    separateAxis = 0;
    multiplyDragByParticleSize = 1;
    multiplyDragByParticleVelocity = 1;
    dampen = 0.0f;
    drag.Reset(kMinMaxCurveConstant, 0.0f);
}

void ClampVelocityModule::Clamp()
{
    // The limits stop at the largest finite value, not infinity: in a curve mode the
    // scalar multiplies the keys, and infinity times a zero key would limit by NaN.
    const float limitMax = std::numeric_limits<float>::max();
    ClampModuleCurve(x, 0.0f, limitMax);
    ClampModuleCurve(y, 0.0f, limitMax);
    ClampModuleCurve(z, 0.0f, limitMax);
    ClampModuleCurve(magnitude, 0.0f, limitMax);
    dampen = std::clamp(dampen, 0.0f, 1.0f);
    ClampModuleCurve(drag, 0.0f, kMaxDrag);
}

namespace
{
// Added to a particle's seed so that the limit and the drag start from different seeds. With one
// shared offset both would draw the same first number, tying the two random choices together.
constexpr uint32_t kLimitRandom = 0x13371337u;
constexpr uint32_t kDragRandom = 0xA6790296u;
constexpr float kPi = 3.14159265358979323846f;

// The position in this table is the property index that GetAnimatedProperty and
// SetAnimatedProperty decode, and the text is what gets hashed, so entries can't be reordered or
// inserted here alone.
const char* const kPropertyNames[ClampVelocityModule::kPropertyCount] = {
    "ClampVelocityModule.enabled",
    "ClampVelocityModule.x.scalar",
    "ClampVelocityModule.x.minScalar",
    "ClampVelocityModule.y.scalar",
    "ClampVelocityModule.y.minScalar",
    "ClampVelocityModule.z.scalar",
    "ClampVelocityModule.z.minScalar",
    "ClampVelocityModule.magnitude.scalar",
    "ClampVelocityModule.magnitude.minScalar",
    "ClampVelocityModule.dampen",
    "ClampVelocityModule.drag.scalar",
    "ClampVelocityModule.drag.minScalar",
};

// |v| moved towards the limit by the share k of the excess; at or below it, unchanged.
float Limited(float speed, float limit, float k)
{
    // Speed 10, limit 4 and k 0.5 give 10 + (4 - 10) * 0.5 = 7; with k 1 the speed lands on the
    // limit.
    return limit < speed ? speed + (limit - speed) * k : speed;
}

// The largest current (or, without that stream, start) size of particle p.
float ParticleSize(const ParticleArrays& particles, size_t p)
{
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    float size = sizes[0][p];
    if (particles.has3DSize)
        size = std::max(size, std::max(sizes[1][p], sizes[2][p]));
    return size;
}
} // namespace

void ClampVelocityModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end, bool simulationInWorld, const Matrix4x4f& localToWorld,
    const Matrix4x4f& worldToLocal, float dt, const float* steps) const
{
    end = std::min(end, particles.GetParticleCount());
    if (first >= end)
        return;
    // The modes and optimized flags prepared here are read only in the per-axis branch, where the
    // x curve's mode leads and is handed to FollowedCurveMode for y and z.
    const uint16_t lead = separateAxis ? x.GetMode() : magnitude.GetMode();
    const MinMaxCurve* const axes[3] = { &x, &y, &z };
    uint16_t modes[3];
    bool optimized[3];
    for (int a = 0; a < 3; ++a)
    {
        modes[a] = a == 0 ? lead : FollowedCurveMode(lead, *axes[a]);
        optimized[a] = x.IsOptimized() && axes[a]->IsOptimized();
    }
    // The helper answers the simulation's own matrix first (local-to-world for a world
    // simulation) and the other second: the limits' space is reached through the second
    // and left through the first.
    Matrix3x3f back, into;
    // Without separate axes the short circuit skips the helper, so back and into may be used only
    // where rotate is true.
    const bool rotate = separateAxis && SelectModuleSpaceMatrices(back, into, simulationInWorld, inWorldSpace != 0, localToWorld, worldToLocal);
    // A drag scalar of 0 skips the drag pass, with its random draw, for the whole range.
    const bool dragging = drag.GetScalar() != 0.0f;
    // The share of the excess removed over each particle's step: 1 - (1 - dampen)^(30 dt).
    const float kept = 1.0f - dampen;
    // The power makes the result independent of how time is divided: with dampen 0.5, a step of
    // 1/30 s removes 0.5 of the excess and one of 1/15 s removes 0.75, just as two short steps
    // would. With a common dt one value serves all particles.
    const float uniformShare = 1.0f - std::pow(kept, 30.0f * dt);
    for (size_t p = first; p < end; ++p)
    {
        const float step = steps != nullptr ? steps[p - first] : dt;
        const float t = particles.agePercent[p] * 0.01f;
        Vector3f animated(particles.animatedVelocity[0][p], particles.animatedVelocity[1][p], particles.animatedVelocity[2][p]);
        Vector3f v = Vector3f(particles.velocity[0][p], particles.velocity[1][p], particles.velocity[2][p]) + animated;
        if (dampen > 0.0f)
        {
            const float k = steps != nullptr ? 1.0f - std::pow(kept, 30.0f * step) : uniformShare;
            Rand random(particles.randomSeed[p] + kLimitRandom);
            if (separateAxis)
            {
                // The draws are taken in the order z, y, x. Swapping these lines would give each
                // axis another number and change how existing effects look.
                const float rz = random.GetFloat();
                const float ry = random.GetFloat();
                const float rx = random.GetFloat();
                const float draws[3] = { rx, ry, rz };
                Vector3f limited = rotate ? into.MultiplyVector3(v) : v;
                for (int a = 0; a < 3; ++a)
                {
                    const float limit = EvaluateCurveInMode(*axes[a], modes[a], optimized[a], t, draws[a]);
                    const float speed = std::fabs(limited[a]);
                    // The limit is compared with the absolute speed on this axis and the sign is
                    // put back afterwards: -10 with limit 4 and k 0.5 becomes -7.
                    limited[a] = std::copysign(Limited(speed, limit, k), limited[a]);
                }
                v = rotate ? back.MultiplyVector3(limited) : limited;
            }
            else
            {
                const float limit = EvaluateCurveInMode(magnitude, magnitude.GetMode(), magnitude.IsOptimized(), t, random.GetFloat());
                const float squared = SqrMagnitude(v);
                const float speed = std::sqrt(squared);
                // Scaling the whole vector keeps its direction. A speed of about 1e-15 or less
                // becomes zero instead, which avoids dividing by zero for a resting particle.
                v = squared > 1e-30f ? v * (Limited(speed, limit, k) / speed) : Vector3f(0.0f, 0.0f, 0.0f);
            }
        }
        if (dragging)
        {
            Rand random(particles.randomSeed[p] + kDragRandom);
            const float coefficient = EvaluateCurveInMode(drag, drag.GetMode(), drag.IsOptimized(), t, random.GetFloat());
            const float speed = Magnitude(v);
            const float half = multiplyDragByParticleSize ? ParticleSize(particles, p) * 0.5f : 0.0f;
            // The area of a circle whose diameter is the particle's size. Size 2, coefficient 0.1,
            // speed 3 and step 0.02 take off about 3.14 * 0.1 * 9 * 0.02 = 0.057 when both flags
            // are set.
            const float area = multiplyDragByParticleSize ? kPi * half * half : 1.0f;
            const float weight = multiplyDragByParticleVelocity ? speed * speed : 1.0f;
            // The floor at 0 lets a strong drag stop a particle but not push it backwards.
            const float slowed = std::max(0.0f, speed - area * coefficient * weight * step);
            v = speed > 1e-15f ? v * (slowed / speed) : Vector3f(0.0f, 0.0f, 0.0f);
        }
        // Only the own velocity changes: the animated part stays as it was.
        for (int c = 0; c < 3; ++c)
            particles.velocity[c][p] = v[c] - animated[c];
    }
}

const char* ClampVelocityModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void ClampVelocityModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float ClampVelocityModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[5] = { &x, &y, &z, &magnitude, nullptr };
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    // Odd indices are scalars and even ones minimum scalars, two per curve: index 6 gives (6 - 1)
    // / 2 = 2, the z curve, and its minimum scalar.
    if (index >= 1 && index <= 8)
        return (index % 2) == 1 ? curves[(index - 1) / 2]->GetScalar() : curves[(index - 1) / 2]->GetMinScalar();
    if (index == 9)
        return dampen;
    if (index == 10)
        return drag.GetScalar();
    if (index == 11)
        return drag.GetMinScalar();
    return 0.0f;
}

void ClampVelocityModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[4] = { &x, &y, &z, &magnitude };
    if (index == 0)
        SetEnabled(value > 0.001f || value < -0.001f);
    else if (index == 9)
        dampen = std::clamp(value, 0.0f, 1.0f);
    else if (index >= 1 && index <= 11)
    {
        MinMaxCurve& target = index <= 8 ? *curves[(index - 1) / 2] : drag;
        // For the drag the parity is reversed, because its scalar sits at the even index 10 and
        // its minimum at 11.
        if ((index % 2) == (index <= 8 ? 1 : 0))
            target.SetScalar(value);
        else
            target.SetMinScalar(value);
        // An animated value can be any float, so the curve is brought back into the range that
        // Clamp enforces after each write.
        if (index <= 8)
            ClampModuleCurve(target, 0.0f, std::numeric_limits<float>::max());
        else
            ClampModuleCurve(target, 0.0f, kMaxDrag);
    }
}
