// Particle motion: one step of 100,000 particles with a force, a speed limit, rotation
// over lifetime and 3D noise through the system's own step, against the same
// arithmetic as a plain structure-of-arrays loop with a scalar noise; the noise
// module's 3D pass alone against a scalar reference noise; and stretched billboards
// through the geometry job's writer against a plain stretched-quad loop.
#include "bench/BenchPairs.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/math/Random.h"
#include "Runtime/objects/Object.h"
#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace particle_motion_bench
{
constexpr int kParticles = 100000;
constexpr float kStep = 0.02f;
constexpr float kForceY = -4.0f;
constexpr float kSpeedLimit = 4.0f;
constexpr float kDampen = 0.5f;
constexpr float kSpin = 1.5f; // rad/s over lifetime
constexpr float kNoiseStrength = 0.3f;
constexpr float kNoiseFrequency = 0.5f;

void RegisterMotionBenchClasses()
{
    RegisterParticleSystemType();
    RegisterParticleSystemRendererType();
}
// Handed over during static initialisation, so the callback is in place before MakeMovingSystem
// calls StartBenchEngine.
BenchClasses s_MotionBenchClasses(RegisterMotionBenchClasses);

// The particles of every case: spread over a box of 10, moving at 2 to 6 units a
// second in scattered directions, size 0.1, living far longer than the run.
struct MotionStart
{
    std::vector<float> p[3], v[3];
    std::vector<uint32_t> seed;
    explicit MotionStart(size_t n)
    {
        // A linear congruential generator with a fixed start value, so every MotionStart of the
        // same n holds identical particles and both sides of a pair begin from the same data. The
        // recurrence relies on unsigned overflow wrapping.
        uint32_t x = 0x9E3779B9u;
        for (int c = 0; c < 3; ++c)
        {
            p[c].resize(n);
            v[c].resize(n);
        }
        seed.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                x = x * 1664525u + 1013904223u;
                // Dropping the low 8 bits leaves 0 to 16777215; the division gives 0 to 10 and the
                // shift moves that to -5 to 5.
                p[c][i] = float(x >> 8) / 1677721.6f - 5.0f;
                x = x * 1664525u + 1013904223u;
                v[c][i] = float(x >> 8) / 16777216.0f * 4.0f - 2.0f;
            }
            // Lifts the y velocity from -2..2 to 1..5, so no particle starts at rest and each has
            // a direction to stretch along.
            v[1][i] += 3.0f;
            seed[i] = x;
        }
    }
};

// Builds a system filled from MotionStart. With motionModules the force, speed limit, rotation and
// noise modules run with the constants above; without, the arrays are only filled, which is enough
// for the billboard case. The caller frees the system with DeleteObject.
ParticleSystem* MakeMovingSystem(int n, bool motionModules)
{
    StartBenchEngine();
    auto* system = static_cast<ParticleSystem*>(
        Object::Produce(&ParticleSystem::s_TypeRecord, &ParticleSystem::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ParticleSystemModules& modules = system->GetModules();
    modules.emission.SetEnabled(false);
    modules.initial.maxNumParticles = n;
    if (motionModules)
    {
        modules.force.SetEnabled(true);
        modules.force.y.Reset(kMinMaxCurveConstant, kForceY);
        modules.clampVelocity.SetEnabled(true);
        modules.clampVelocity.magnitude.Reset(kMinMaxCurveConstant, kSpeedLimit);
        modules.clampVelocity.dampen = kDampen;
        modules.rotation.SetEnabled(true);
        modules.rotation.curve.Reset(kMinMaxCurveConstant, kSpin);
        modules.noise.SetEnabled(true);
        modules.noise.quality = 2;
        modules.noise.frequency = kNoiseFrequency;
        modules.noise.strength.Reset(kMinMaxCurveConstant, kNoiseStrength);
    }
    const MotionStart start{size_t(n)};
    ParticleArrays& particles = system->GetParticleArrays();
    size_t requested = size_t(n), old = 0;
    const size_t first = particles.BeginAddParticles(requested, old, n);
    for (size_t i = 0; i < requested; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][first + i] = start.p[c][i];
            particles.velocity[c][first + i] = start.v[c][i];
        }
        particles.startSize[0][first + i] = 0.1f;
        // A lifetime of 1e7 seconds: by the plain loop's ageing a step of 0.02 adds 2e-7 percent,
        // so about 5e8 steps would be needed to reach 100.
        particles.invStartLifetime[first + i] = 1e-7f;
        particles.color[first + i] = 0xFF2080FFu;
        particles.randomSeed[first + i] = start.seed[i];
    }
    particles.EndAddParticles(first, old, requested);
    system->GetState().playState = 1;
    system->GetState().firstUpdatePending = 0;
    system->GetSettings().moveWithTransform = 1;
    return system;
}

// The textbook gradient noise of the reference: improved Perlin noise with the
// quintic fade, its two partial derivatives along x and y, one point at a time.
const float kReferenceGradients[16][3] = { { 1, 1, 0 }, { -1, 1, 0 }, { 1, -1, 0 }, { -1, -1, 0 }, { 1, 0, 1 }, { -1, 0, 1 }, { 1, 0, -1 },
    { -1, 0, -1 }, { 0, 1, 1 }, { 0, -1, 1 }, { 0, 1, -1 }, { 0, -1, -1 }, { 1, 1, 0 }, { -1, 1, 0 }, { 0, -1, 1 }, { 0, -1, -1 } };

// Gives the derivatives along the first and second argument only. Each of the eight cell corners
// adds its gradient times its weight; the other half of the product rule, the slope of the weight
// times the corner value, is gathered in slopeX and slopeY and scaled after the loop.
void ReferenceNoiseDerivatives(float x, float y, float z, float& dx, float& dy)
{
    // floor rather than a cast, so that negative coordinates work: for x = -0.3 the cell is -1,
    // which & 255 turns into 255, and tx is 0.7. A cast would give tx = -0.3, outside the fade's
    // range of 0 to 1.
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = int(fx) & 255, iy = int(fy) & 255, iz = int(fz) & 255;
    const float tx = x - fx, ty = y - fy, tz = z - fz;
    // At t = 0.5 fade is 0.125 * 4 = 0.5 and fadeSlope is 30 * 0.25 * 0.25 = 1.875. The slope is 0
    // at both 0 and 1, so the derivatives stay continuous from one cell to the next.
    const auto fade = [](float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); };
    const auto fadeSlope = [](float t) { return 30.0f * t * t * ((t - 2.0f) * t + 1.0f); };
    const float sx = fade(tx), sy = fade(ty), sz = fade(tz);
    dx = 0.0f;
    dy = 0.0f;
    float slopeX = 0.0f, slopeY = 0.0f;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
            {
                // The nested lookups hash the corner's three coordinates. With entries of 0 to 255
                // the index reaches 255 + 255 + 1 = 511, so the table has to hold 512. The low
                // four bits pick one of 16 gradients, the last four of which repeat earlier ones.
                const int h = kPerlinPermutation[kPerlinPermutation[kPerlinPermutation[ix + a] + iy + b] + iz + c] & 15;
                const float* g = kReferenceGradients[h];
                const float wx = a ? sx : 1.0f - sx, wy = b ? sy : 1.0f - sy, wz = c ? sz : 1.0f - sz;
                const float corner = g[0] * (tx - float(a)) + g[1] * (ty - float(b)) + g[2] * (tz - float(c));
                dx += wx * wy * wz * g[0];
                dy += wx * wy * wz * g[1];
                // The weight's slope along x is +fadeSlope(tx) for a = 1 and -fadeSlope(tx) for a
                // = 0; the common factor is left out here and applied once at the end.
                slopeX += (a ? 1.0f : -1.0f) * wy * wz * corner;
                slopeY += (b ? 1.0f : -1.0f) * wx * wz * corner;
            }
    dx += fadeSlope(tx) * slopeX;
    dy += fadeSlope(ty) * slopeY;
}

// The curl of three noise fields at one point, as the noise module takes it.
void ReferenceCurl(float x, float y, float z, float n[3])
{
    const float f = kNoiseFrequency;
    float ad1, ad2, bd1, bd2, cd1, cd2;
    // The argument order is chosen so that the two derivatives computed are the two the curl
    // needs: the first call gives d/dz and d/dy, the second d/dx and d/dz, the third d/dy and
    // d/dx. The shift by 100 makes the second and third field sample another part of the noise.
    ReferenceNoiseDerivatives(z * f, y * f, x * f, ad1, ad2);
    ReferenceNoiseDerivatives((x + 100.0f) * f, z * f, y * f, bd1, bd2);
    ReferenceNoiseDerivatives(y * f, (x + 100.0f) * f, z * f, cd1, cd2);
    // With fields A, B and C this is (dC/dy - dB/dz, dA/dz - dC/dx, dB/dx - dA/dy). The factor f
    // is the chain rule's, because the samples were taken at coordinates scaled by f.
    n[0] = (cd1 - bd2) * f;
    n[1] = (ad1 - cd2) * f;
    n[2] = (bd1 - ad2) * f;
}

void BM_ParticleMotionStep(benchmark::State& state)
{
    ParticleSystem* system = MakeMovingSystem(int(state.range(0)), true);
    ParticleSystemUpdateData data;
    data.system = system;
    data.settings = &system->GetSettings();
    data.state = &system->GetState();
    for (auto _ : state)
    {
        ParticleSystem::UpdateSystem(data, 0, 0, kStep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(system);
}
BENCHMARK(BM_ParticleMotionStep)->Arg(kParticles);

// Redoes the step's arithmetic in the order noise, force, speed limit, ageing, rotation,
// integration, dead count and bounds. The bounds start from particle 0, so n must be at least 1.
void BM_PlainSoAMotionLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    MotionStart start(n);
    std::vector<float>* p = start.p;
    std::vector<float>* v = start.v;
    std::vector<float> animated[3], age(n, 0.0f), inverse(n, 1e-7f), size(n, 0.1f), spin(n, 0.0f), angle(n, 0.0f);
    for (int c = 0; c < 3; ++c)
        animated[c].assign(n, 0.0f);
    // The dampening is a fraction per 1/30 s, so it is raised to 30 * 0.02 = 0.6 for this step: 1
    // - 0.5^0.6 is about 0.34. A particle at speed 6 with limit 4 is slowed to 6 - 2 * 0.34 =
    // 5.32.
    const float kept = 1.0f - std::pow(1.0f - kDampen, 30.0f * kStep);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // The noise velocity is rebuilt from zero in each step and kept apart from v, so it
            // moves the particle without building up in the particle's own velocity.
            animated[0][i] = animated[1][i] = animated[2][i] = 0.0f;
            spin[i] += kSpin;
            float curl[3];
            ReferenceCurl(p[0][i], p[1][i], p[2][i], curl);
            for (int c = 0; c < 3; ++c)
                animated[c][i] += curl[c] * kNoiseStrength;
            v[1][i] += kForceY * kStep;
            // The limit applies to the total of own and noise velocity; after scaling, the noise
            // part is subtracted again, since the integration below adds it back.
            const float tx = v[0][i] + animated[0][i], ty = v[1][i] + animated[1][i], tz = v[2][i] + animated[2][i];
            const float speed = std::sqrt(tx * tx + ty * ty + tz * tz);
            const float limited = speed > kSpeedLimit ? speed - (speed - kSpeedLimit) * kept : speed;
            const float factor = speed > 1e-15f ? limited / speed : 0.0f;
            v[0][i] = tx * factor - animated[0][i];
            v[1][i] = ty * factor - animated[1][i];
            v[2][i] = tz * factor - animated[2][i];
        }
        // The cap of 100.00001 rounds to a float just above 100, so a particle held there still
        // passes the age > 100 test of the dead count.
        for (size_t i = 0; i < n; ++i)
            age[i] = std::min(age[i] + inverse[i] * 100.0f * kStep, 100.00001f);
        for (size_t i = 0; i < n; ++i)
            angle[i] += spin[i] * kStep;
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < n; ++i)
                p[c][i] += (v[c][i] + animated[c][i]) * kStep;
        size_t dead = 0;
        for (size_t i = 0; i < n; ++i)
            dead += age[i] > 100.0f ? 1 : 0;
        float lo[3] = { p[0][0], p[1][0], p[2][0] }, hi[3] = { lo[0], lo[1], lo[2] }, largest = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                lo[c] = std::min(lo[c], p[c][i]);
                hi[c] = std::max(hi[c], p[c][i]);
            }
            largest = std::max(largest, size[i]);
        }
        benchmark::DoNotOptimize(dead);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::DoNotOptimize(largest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainSoAMotionLoop)->Arg(kParticles);
QUARN_BENCHMARK_PAIR(BM_ParticleMotionStep, BM_PlainSoAMotionLoop, 1.0);

// The noise module's pass alone (quality 3D, one octave, strength 0.3): three noise
// samples a particle, their curl added to the animated velocity.
void BM_ParticleNoise3D(benchmark::State& state)
{
    ParticleSystem* system = MakeMovingSystem(int(state.range(0)), true);
    ParticleArrays& particles = system->GetParticleArrays();
    NoiseModule& noise = system->GetModules().noise;
    const size_t n = particles.GetParticleCount();
    for (auto _ : state)
    {
        // Only the noise pass runs, so nothing moves the particles and the same positions are
        // sampled in each iteration, as in the scalar reference.
        noise.UpdateParticles(particles, 0, n, 0, 0.0f, false, kStep, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(system);
}
BENCHMARK(BM_ParticleNoise3D)->Arg(kParticles);

void BM_ScalarNoiseReference(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    MotionStart start(n);
    std::vector<float> animated[3];
    for (int c = 0; c < 3; ++c)
        animated[c].assign(n, 0.0f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            float curl[3];
            ReferenceCurl(start.p[0][i], start.p[1][i], start.p[2][i], curl);
            for (int c = 0; c < 3; ++c)
                animated[c][i] += curl[c] * kNoiseStrength;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScalarNoiseReference)->Arg(kParticles);
QUARN_BENCHMARK_PAIR(BM_ParticleNoise3D, BM_ScalarNoiseReference, 0.4);

// Stretched billboards: the head at the particle, the tail back along its view-space
// velocity (length scale 2), the width across that line; 36-byte vertices.
void BM_ParticleStretchedBillboards(benchmark::State& state)
{
    ParticleSystem* system = MakeMovingSystem(int(state.range(0)), false);
    auto* renderer = static_cast<ParticleSystemRenderer*>(
        Object::Produce(&ParticleSystemRenderer::s_TypeRecord, &ParticleSystemRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    renderer->m_RenderMode = kParticleRenderStretch;
    renderer->BuildVertexLayout();
    ParticleGeometryJobRecord record;
    record.particles = &system->GetParticleArrays();
    record.modules = &system->GetModules();
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    PrepareGeometryJobRecord(record, *renderer, *system, worldToCamera, cameraToWorld, cameraToWorld.GetPosition());
    // Room for whole groups of four particles, 16 vertices a group: 100,000 particles make 25,000
    // groups and 400,000 vertices. The stride is read only after PrepareGeometryJobRecord has been
    // given the record.
    std::vector<uint8_t> chunk(size_t((state.range(0) + 3) / 4) * 16 * record.vertexStride);
    for (auto _ : state)
    {
        WriteParticleBillboards(record, chunk.data());
        benchmark::DoNotOptimize(chunk.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(renderer);
    DeleteObject(system);
}
BENCHMARK(BM_ParticleStretchedBillboards)->Arg(kParticles);

void BM_PlainStretchedQuadWriter(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    MotionStart start(n);
    struct Vertex
    {
        float position[3];
        float normal[3];
        uint32_t color;
        float uv[2];
    };
    std::vector<Vertex> out(((n + 3) & ~size_t(3)) * 4);
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    const float lengthScale = 2.0f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const Vector3f c(start.p[0][i], start.p[1][i], start.p[2][i]);
            const Vector3f v = worldToCamera.MultiplyVector3(Vector3f(start.v[0][i], start.v[1][i], start.v[2][i]));
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            const float inverse = speed > 1e-15f ? 1.0f / speed : 0.0f;
            const float size = 0.1f;
            const Vector3f head = worldToCamera.MultiplyPoint3(c);
            // The tail lies size * 2 = 0.2 behind the head whatever the speed, because v is
            // divided by its own length.
            const Vector3f tail = head - v * (size * lengthScale * inverse);
            // In view space the eye is the origin, so the cross product is perpendicular to the
            // plane through the eye and the segment. Only x and y are used, which keeps the width
            // parallel to the screen. When the segment points straight at the eye both are 0, and
            // the width becomes zero instead of a division by zero.
            const Vector3f across = Cross(tail, head);
            const float acrossLength = std::sqrt(across.x * across.x + across.y * across.y);
            const float half = size * 0.5f;
            const Vector3f w = acrossLength > 1e-15f ? Vector3f(across.x / acrossLength * half, across.y / acrossLength * half, 0.0f) : Vector3f(0, 0, 0);
            const Vector3f width = cameraToWorld.MultiplyVector3(w);
            const Vector3f headWorld = cameraToWorld.MultiplyPoint3(head);
            const Vector3f tailWorld = cameraToWorld.MultiplyPoint3(tail);
            // Goes round the quad: head and tail on the +width side, then tail and head on the
            // other. So u is 1 at the tail (corners 1 and 2) and v is 1 on the +width side (0 and
            // 1).
            const Vector3f corners[4] = { headWorld + width, tailWorld + width, tailWorld - width, headWorld - width };
            for (int k = 0; k < 4; ++k)
            {
                Vertex& vertex = out[i * 4 + size_t(k)];
                vertex.position[0] = corners[k].x;
                vertex.position[1] = corners[k].y;
                vertex.position[2] = corners[k].z;
                vertex.normal[0] = 0.0f;
                vertex.normal[1] = 0.0f;
                vertex.normal[2] = 1.0f;
                vertex.color = 0xFF2080FFu;
                vertex.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                vertex.uv[1] = (k == 0 || k == 1) ? 1.0f : 0.0f;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainStretchedQuadWriter)->Arg(kParticles);
QUARN_BENCHMARK_PAIR(BM_ParticleStretchedBillboards, BM_PlainStretchedQuadWriter, 1.2);
} // namespace particle_motion_bench
