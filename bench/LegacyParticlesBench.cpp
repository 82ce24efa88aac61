/*
 * Pits the legacy particle code against hand-written loops in three pairs: the frame step, the
 * quad writing and the sorted drawing. MakeRecords feeds all but the memcpy baseline, directly for
 * the step pair and through MakeDrawParticles for the drawing ones, so rivals start from the same
 * particles. The step benchmark swaps the global raycast module for a flat floor while it runs and
 * puts the old one back at the end. Constants such as the force, the damping and the rebirth
 * velocity are written out on both sides of the step pair and have to be changed together.
 */
#include "bench/BenchPairs.h"

#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// The legacy particles: one frame step of 16250 particles (emission of the dead ones'
// replacements, the animator's ageing, damping, force and colour, the world collider
// against the floor y = 0) against a plain loop doing the same physics over the same
// records; the quads of 65000 particles against copying the same bytes; the back-to-
// front order of mode 2 against sorting (depth, index) pairs alone.
namespace
{
void RegisterLegacyParticleBenchClasses()
{
    RegisterParticleAnimatorType();
    RegisterEllipsoidParticleEmitterType();
    RegisterWorldParticleColliderType();
    RegisterParticleEmitterType();
}
// A static object, so the function is handed over during static initialization, ahead of the
// StartBenchEngine call in the benchmark body.
BenchClasses s_LegacyParticleBenchClasses(RegisterLegacyParticleBenchClasses);

// Answers raycasts with the single plane y = 0 in closed form, so the step is timed without a real
// scene query. The two integer parameters are ignored, and a miss leaves hit unwritten.
class FloorRaycasts : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t, int32_t, RaycastModuleHit& hit, float maxDistance) override
    {
        // Only a ray that points down from on or above the floor can hit. Writing the test as a
        // negation also turns away a NaN direction, and it leaves a positive divisor for the next
        // line.
        if (!(direction.y < 0.0f) || origin.y < 0.0f)
            return false;
        // Solves origin.y + t * direction.y = 0: from height 2 with direction.y = -0.5, t is 4. It
        // is a distance comparable with maxDistance only if the direction has unit length.
        const float t = origin.y / -direction.y;
        if (t > maxDistance)
            return false;
        hit.point = origin + direction * t;
        hit.normal = Vector3f(0, 1, 0);
        hit.distance = t;
        return true;
    }
};
FloorRaycasts s_Floor;

constexpr float kStep = 1.0f / 60.0f;

// n particles in a box above the floor, falling, with lives spread over a second.
std::vector<LegacyScriptParticle> MakeRecords(int n)
{
    std::vector<LegacyScriptParticle> records(static_cast<size_t>(n));
    // The seed is fixed, so each call with the same n yields the same records and both sides of a
    // pair start alike.
    uint32_t x = 0x9E3779B9u;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, at most 16777215, so the result lies in [0, 1) and
        // fits a float exactly.
        return float(x >> 8) / 16777216.0f;
    };
    for (LegacyScriptParticle& p : records)
    {
        p = {};
        p.position = Vector3f(next() * 10.0f - 5.0f, next() * 0.5f, next() * 10.0f - 5.0f);
        p.velocity = Vector3f(next() - 0.5f, -next() * 8.0f, next() - 0.5f);
        p.size = 0.1f;
        p.startEnergy = 1.0f;
        // Lives run from 0.05 to just under 1.05 seconds, which spreads the first deaths over
        // about sixty steps instead of bunching them in one.
        p.energy = 0.05f + next();
        p.color[0] = p.color[1] = p.color[2] = p.color[3] = 1.0f;
    }
    return records;
}
} // namespace

static void BM_LegacyParticleStep(benchmark::State& state)
{
    StartBenchEngine();
    // The module is global state: it is kept here and restored after the loop, once the collider
    // is gone.
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&s_Floor);
    const int n = int(state.range(0));
    auto* emitter = static_cast<EllipsoidParticleEmitter*>(
        Object::Produce(&EllipsoidParticleEmitter::s_TypeRecord, &EllipsoidParticleEmitter::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    auto* animator = static_cast<ParticleAnimator*>(
        Object::Produce(&ParticleAnimator::s_TypeRecord, &ParticleAnimator::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    auto* collider = static_cast<WorldParticleCollider*>(
        Object::Produce(&WorldParticleCollider::s_TypeRecord, &WorldParticleCollider::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    collider->Reset();
    // A steady state of n: as many born per second as die.
    emitter->minEmission = emitter->maxEmission = float(n);
    // With lives of one second, 16250 births a second hold the count near n; at a step of 1/60
    // that is about 271 births per iteration.
    emitter->minEnergy = emitter->maxEnergy = 1.0f;
    emitter->worldVelocity = Vector3f(0, -4, 0);
    emitter->m_Ellipsoid = Vector3f(5, 0.25f, 5);
    animator->force = Vector3f(0, -9.8f, 0);
    // The plain loop uses the same 0.9, as a factor per second, and the same -9.8 force.
    animator->SetDamping(0.9f);
    const std::vector<LegacyScriptParticle> records = MakeRecords(n);
    emitter->SetParticles(records.data(), n);
    for (auto _ : state)
    {
        // Emission comes first, then movement, then collision, so the collider sees the positions
        // the animator has just produced. The particles are fetched again for each stage rather
        // than held across the emission.
        emitter->TimedEmit(kStep);
        animator->Update(emitter->GetParticles(), emitter->GetInfo(), kStep);
        collider->UpdateParticleCollisions(emitter->GetParticles(), emitter->GetInfo(), kStep);
        benchmark::DoNotOptimize(emitter->GetParticles().data());
    }
    // Counts the nominal n per step, not the live count, which keeps the rate comparable with the
    // plain loop.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    DeleteObject(collider);
    DeleteObject(animator);
    DeleteObject(emitter);
    SetRaycastModule(previous);
}
BENCHMARK(BM_LegacyParticleStep)->Arg(16250);

// The same records and physics in one plain loop: age, replace the dead in place, damp,
// push, move, bounce off the floor.
static void BM_NaiveParticleLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<LegacyScriptParticle> records = MakeRecords(n);
    std::vector<LegacyParticle> particles(static_cast<size_t>(n));
    for (size_t i = 0; i < particles.size(); ++i)
    {
        // Value-initialised first, so the fields not copied below, the colour among them, do not
        // hold garbage.
        particles[i] = LegacyParticle{};
        particles[i].position = records[i].position;
        particles[i].velocity = records[i].velocity;
        particles[i].size = records[i].size;
        particles[i].energy = records[i].energy;
        particles[i].startEnergy = 1.0f;
    }
    // Turns damping per second into damping per step: sixty factors of 0.9^(1/60), about 0.99825
    // each, multiply back to 0.9. It is computed once, outside the timed loop.
    const float d = std::pow(0.9f, kStep);
    const Vector3f f(0, -9.8f * kStep, 0);
    uint32_t x = 1u;
    for (auto _ : state)
    {
        for (LegacyParticle& p : particles)
        {
            p.energy -= kStep;
            if (p.energy <= 0.0f)
            {
                x = x * 1664525u + 1013904223u;
                // The shift leaves 12 bits, 0 to 4095, and 4095 / 409.6 is about 9.998, so x falls
                // between -5 and just under 5.
                p.position = Vector3f(float(x >> 20) / 409.6f - 5.0f, 0.25f, 0.0f);
                p.velocity = Vector3f(0, -4, 0);
                // A reborn particle is not skipped: it goes on through the damping, the move and
                // the floor test in the same step.
                p.energy = 1.0f;
            }
            // Velocity is updated before position, so the move already includes this step's force.
            p.velocity = p.velocity * d + f;
            p.position += p.velocity * kStep;
            if (p.position.y < 0.0f)
            {
                // The bounce flips the fall and halves all three components: a vertical speed of
                // -4 becomes 2.
                p.velocity.y = -p.velocity.y * 0.5f;
                p.velocity.x *= 0.5f;
                p.velocity.z *= 0.5f;
                // Puts the particle back a little over half its size above the floor, 0.051 for a
                // size of 0.1, so it starts the next step clear of the plane.
                p.position.y = 0.51f * p.size;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_NaiveParticleLoop)->Arg(16250);
QUARN_BENCHMARK_PAIR(BM_LegacyParticleStep, BM_NaiveParticleLoop, 1.3);

namespace
{
// Moves the records down the negative z axis by 20 to 116 units, depending on the index. With the
// original spread of 5 either way, z ends up between -121 and -15, so no particle sits at or
// behind the origin of the identity view.
std::vector<LegacyParticle> MakeDrawParticles(int n)
{
    const std::vector<LegacyScriptParticle> records = MakeRecords(n);
    std::vector<LegacyParticle> particles(static_cast<size_t>(n));
    for (size_t i = 0; i < particles.size(); ++i)
    {
        particles[i] = LegacyParticle{};
        particles[i].position = records[i].position + Vector3f(0, 0, -20.0f - float(i % 97));
        particles[i].size = 0.1f;
        particles[i].energy = particles[i].startEnergy = 1.0f;
        std::memset(particles[i].color, 200, 4);
    }
    return particles;
}

// The result borrows the vector's storage: particles must outlive it and must not be resized while
// it is in use.
LegacyParticleDrawData DrawData(std::vector<LegacyParticle>& particles, int32_t mode)
{
    LegacyParticleDrawData data = {};
    data.emitterMatrix = Matrix4x4f::identity;
    // With an identity view, depth is simply the position's z, which is why BM_StdSortPairs can
    // take position.z as its key.
    data.viewMatrix = Matrix4x4f::identity;
    data.cameraRotation = Quaternionf(0, 0, 0, 1);
    data.sizeLimitSlope = -0.05f;
    data.renderMode = mode;
    data.worldSpace = true;
    data.particleCount = int32_t(particles.size());
    data.particles = particles.data();
    return data;
}
} // namespace

static void BM_LegacyParticleQuads(benchmark::State& state)
{
    std::vector<LegacyParticle> particles = MakeDrawParticles(int(state.range(0)));
    // Four vertices per particle, 260,000 for 65,000. The writer gets a bare pointer, so the room
    // has to be there beforehand.
    std::vector<LegacyParticleVertex> out(particles.size() * 4);
    const LegacyParticleDrawData data = DrawData(particles, kLegacyParticleCameraFacing);
    for (auto _ : state)
    {
        WriteLegacyParticleQuads(data, out.data());
        benchmark::DoNotOptimize(out.data());
        // Together with DoNotOptimize this makes the compiler treat the buffer as read, so the
        // writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(LegacyParticleVertex)));
}
BENCHMARK(BM_LegacyParticleQuads)->Arg(65000);

static void BM_MemcpyQuads(benchmark::State& state)
{
    const size_t vertices = size_t(state.range(0)) * 4;
    std::vector<LegacyParticleVertex> source(vertices), out(vertices);
    std::memset(static_cast<void*>(source.data()), 1, vertices * sizeof(LegacyParticleVertex));
    for (auto _ : state)
    {
        std::memcpy(out.data(), source.data(), vertices * sizeof(LegacyParticleVertex));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vertices * sizeof(LegacyParticleVertex)));
}
BENCHMARK(BM_MemcpyQuads)->Arg(65000);
QUARN_BENCHMARK_PAIR(BM_LegacyParticleQuads, BM_MemcpyQuads, 4.0);

// Mode 2 for 16250 particles, quads included, against sorting their (depth, index) pairs
// and gathering the particles in that order.
static void BM_LegacyParticleSortMode2(benchmark::State& state)
{
    std::vector<LegacyParticle> particles = MakeDrawParticles(int(state.range(0)));
    std::vector<LegacyParticleVertex> out(particles.size() * 4);
    const LegacyParticleDrawData data = DrawData(particles, kLegacyParticleSortedCameraFacing);
    for (auto _ : state)
    {
        WriteLegacyParticleQuads(data, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles.size()));
}
BENCHMARK(BM_LegacyParticleSortMode2)->Arg(16250);

static void BM_StdSortPairs(benchmark::State& state)
{
    std::vector<LegacyParticle> particles = MakeDrawParticles(int(state.range(0)));
    std::vector<std::pair<float, int32_t>> keys(particles.size());
    std::vector<LegacyParticle> sorted(particles.size());
    for (auto _ : state)
    {
        // The keys are rebuilt in every iteration; otherwise all sorts after the first would run
        // on input already in order.
        for (size_t i = 0; i < particles.size(); ++i)
            keys[i] = {particles[i].position.z, int32_t(i)};
        // Ascending z puts the farthest particle first: -120 comes before -16. Equal depths may
        // land in either order, as the index is not compared.
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Copies whole particles into a second array, leaving the source unsorted for the next
        // iteration.
        for (size_t i = 0; i < keys.size(); ++i)
            sorted[i] = particles[size_t(keys[i].second)];
        benchmark::DoNotOptimize(sorted.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles.size()));
}
BENCHMARK(BM_StdSortPairs)->Arg(16250);
QUARN_BENCHMARK_PAIR(BM_LegacyParticleSortMode2, BM_StdSortPairs, 1.2);
