/*
 * Times particle operations of the engine against simpler reference code, from curve evaluation
 * and the simulation step through quad writing, spawning, sorting and looks to mesh particles and
 * mesh sampling. A section typically has a scene builder or constants in an unnamed namespace, one
 * benchmark through the engine and one reference, joined by QUARN_BENCHMARK_PAIR. Fixed seeds keep
 * the inputs repeatable, and builders shared by both sides give them the same data. Scenes are
 * built outside the timed loops or refilled between PauseTiming and ResumeTiming, while
 * DoNotOptimize and ClobberMemory keep the written results from being optimised away.
 */
#include "bench/BenchPairs.h"

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleQuadKernels.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/modules/ShapeModule.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleMeshParticles.h"
#include "Modules/particles/renderer/ParticleSorting.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Particle curve evaluation: a three-key curve over 0..1 for 4096 particles at
// scattered ages, four at a time through the optimized two-segment form, against the
// plain per-particle AnimationCurve evaluation (each particle with its own cache, as
// jobs that share a curve must).
namespace
{
// Must be a multiple of 4: the four-wide loop reads and writes whole groups, and 4096 gives 1024
// of them.
constexpr int kParticles = 4096;

// Three keys make two segments, 0 to 0.4 and 0.4 to 1, which is as many as the two-segment
// optimized form has.
const Keyframe kKeys[3] = { Keyframe(0.0f, 0.0f, 0.0f, 2.0f), Keyframe(0.4f, 1.0f, 0.0f, 0.0f), Keyframe(1.0f, 0.2f, -1.0f, 0.0f) };

struct Ages
{
    std::vector<float> t;
    std::vector<float> r;
    Ages() : t(kParticles), r(kParticles)
    {
        uint32_t x = 0x2545F491u;
        for (int i = 0; i < kParticles; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32, giving the same sequence on each run. The top
            // 24 bits fit a float exactly, and divided by 2^24 they lie in 0 to just under 1.
            x = x * 1664525u + 1013904223u;
            t[size_t(i)] = float(x >> 8) / 16777216.0f;
            r[size_t(i)] = float((x * 7u) >> 8) / 16777216.0f;
        }
    }
};

// Built on the first call and then shared, so both benchmarks evaluate the same ages whichever
// runs first.
const Ages& GetAges()
{
    static const Ages ages;
    return ages;
}
}

static void BM_EvaluateMinMaxCurveX4(benchmark::State& state)
{
    MinMaxCurve curve;
    curve.Reset(kMinMaxCurveCurve, 3.0f);
    curve.EditMaxCurve().Assign(kKeys, kKeys + 3);
    // The optimized form is derived from the keys, so it has to be rebuilt after Assign; the flag
    // takes whatever the rebuild reports.
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    const Ages& ages = GetAges();
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; i += 4)
            EvaluateMinMaxCurveX4(curve, &ages.t[size_t(i)], &ages.r[size_t(i)], &out[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_EvaluateMinMaxCurveX4);

static void BM_AnimationCurvePerParticle(benchmark::State& state)
{
    AnimationCurve curve;
    curve.Assign(kKeys, kKeys + 3);
    const Ages& ages = GetAges();
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; ++i)
        {
            AnimationCurve::Cache cache;
            // The factor 3 matches the scalar given to Reset in the four-wide case, so both sides
            // compute the same values.
            out[size_t(i)] = curve.Evaluate(ages.t[size_t(i)], &cache) * 3.0f;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_AnimationCurvePerParticle);
QUARN_BENCHMARK_PAIR(BM_EvaluateMinMaxCurveX4, BM_AnimationCurvePerParticle, 0.2);

// One simulation step of 100,000 particles with gravity, through the system's own step
// (UpdateSystem: sub-step, over-lifetime pass with gravity, aging, integration, removal
// scan and bounds), against the same arithmetic as a plain structure-of-arrays loop.
// And the billboard writer of the geometry job (36-byte view-aligned quads) against a
// plain loop writing the same vertices.
namespace
{
constexpr int kSimulated = 100000;

void RegisterParticleBenchClasses()
{
    RegisterParticleSystemType();
    RegisterParticleSystemRendererType();
}
// Built during static initialisation, so that the callback is handed over before a benchmark calls
// StartBenchEngine.
BenchClasses s_ParticleBenchClasses(RegisterParticleBenchClasses);

// A playing system (no GameObject: the step needs none) holding n particles that live
// far longer than the run, spread over a box and moving up.
ParticleSystem* MakeFilledSystem(int n)
{
    StartBenchEngine();
    auto* system = static_cast<ParticleSystem*>(
        Object::Produce(&ParticleSystem::s_TypeRecord, &ParticleSystem::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ParticleSystemModules& modules = system->GetModules();
    // Emission is off so that the count stays what the fill below makes it, and a step has the
    // same number of particles in each iteration.
    modules.emission.SetEnabled(false);
    modules.initial.maxNumParticles = n;
    modules.initial.gravityModifier.Reset(kMinMaxCurveConstant, 1.0f);
    ParticleArrays& particles = system->GetParticleArrays();
    // requested and old are read again after BeginAddParticles, by the fill loop and by
    // EndAddParticles, so the values that count are the ones this call leaves. With n = 0 the loop
    // writes nothing and the system stays empty, which is how the sub-emitter target is made.
    size_t requested = size_t(n), old = 0;
    const size_t start = particles.BeginAddParticles(requested, old, n);
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < requested; ++i)
    {
        // Draws come in the order particle, then axis. BM_PlainSoAParticleStep repeats the order
        // and the seed, so both start from the same positions; changing one means changing the
        // other.
        for (int c = 0; c < 3; ++c)
        {
            x = x * 1664525u + 1013904223u;
            particles.position[c][start + i] = float(x >> 8) / 1677721.6f - 5.0f;
            particles.velocity[c][start + i] = c == 1 ? 3.0f : 0.0f;
        }
        particles.startSize[0][start + i] = 0.1f;
        // A lifetime of 1e7 s, so that no particle dies during a run: a step of 0.02 s ages it by
        // 1e-7 * 100 * 0.02 = 2e-7 percent.
        particles.invStartLifetime[start + i] = 1e-7f;
        particles.color[start + i] = 0xFF2080FFu;
        particles.rotation[2][start + i] = float(i % 7) * 0.3f;
    }
    particles.EndAddParticles(start, old, requested);
    system->GetState().playState = 1;
    system->GetState().firstUpdatePending = 0;
    system->GetSettings().moveWithTransform = 1;
    return system;
}
} // namespace

// One call is one 0.02 s step, and the system is not reset between iterations, so velocities and
// positions run on, as they do in the plain loop.
static void BM_ParticleSimulate(benchmark::State& state)
{
    ParticleSystem* system = MakeFilledSystem(int(state.range(0)));
    ParticleSystemUpdateData data;
    data.system = system;
    data.settings = &system->GetSettings();
    data.state = &system->GetState();
    for (auto _ : state)
    {
        ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(system);
}
BENCHMARK(BM_ParticleSimulate)->Arg(kSimulated);

// The step's passes as separate loops, in the order gravity, ageing, integration, dead count,
// bounds. Gravity goes first so that the positions move with the velocity already updated. The
// bounds start from particle 0, so n must be at least 1.
static void BM_PlainSoAParticleStep(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<float> p[3], v[3], age(n, 0.0f), inverse(n, 1e-7f), size(n, 0.1f);
    uint32_t x = 0x9E3779B9u;
    for (int c = 0; c < 3; ++c)
    {
        p[c].resize(n);
        v[c].assign(n, c == 1 ? 3.0f : 0.0f);
    }
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
        {
            x = x * 1664525u + 1013904223u;
            p[c][i] = float(x >> 8) / 1677721.6f - 5.0f;
        }
    const float dt = 0.02f;
    const float gravity = -9.81f * dt;
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
            v[1][i] += gravity;
        // The limit is stored as a float just above 100: capping at exactly 100 would make the age
        // > 100 test below miss particles that have reached their end.
        for (size_t i = 0; i < n; ++i)
            age[i] = std::min(age[i] + inverse[i] * 100.0f * dt, 100.00001f);
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < n; ++i)
                p[c][i] += v[c][i] * dt;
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
BENCHMARK(BM_PlainSoAParticleStep)->Arg(kSimulated);
QUARN_BENCHMARK_PAIR(BM_ParticleSimulate, BM_PlainSoAParticleStep, 1.5);

static void BM_ParticleBillboardVertices(benchmark::State& state)
{
    ParticleSystem* system = MakeFilledSystem(int(state.range(0)));
    auto* renderer = static_cast<ParticleSystemRenderer*>(
        Object::Produce(&ParticleSystemRenderer::s_TypeRecord, &ParticleSystemRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The layout has to be built before the record is prepared, and the record before the buffer
    // is sized, because vertexStride is read from it.
    renderer->BuildVertexLayout();
    ParticleGeometryJobRecord record;
    record.particles = &system->GetParticleArrays();
    record.modules = &system->GetModules();
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    PrepareGeometryJobRecord(record, *renderer, *system, worldToCamera, cameraToWorld, cameraToWorld.GetPosition());
    // Output goes in groups of four quads, so the count is rounded up: 10 particles take 3 groups,
    // 48 vertices. For 100,000 particles at 36 bytes a vertex that is 14.4 million bytes.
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
BENCHMARK(BM_ParticleBillboardVertices)->Arg(kSimulated);

static void BM_PlainQuadVertexWriter(benchmark::State& state)
{
    ParticleSystem* system = MakeFilledSystem(int(state.range(0)));
    const ParticleArrays& particles = system->GetParticleArrays();
    const size_t n = particles.GetParticleCount();
    struct Vertex
    {
        float position[3];
        float normal[3];
        uint32_t color;
        float uv[2];
    };
    std::vector<Vertex> out(((n + 3) & ~size_t(3)) * 4);
    // Corners run top left, top right, bottom right, bottom left. The uv tests below follow from
    // this order: u is 1 for the right corners 1 and 2, v is 1 for the top corners 0 and 1.
    const float cornerX[4] = { -1.0f, 1.0f, 1.0f, -1.0f };
    const float cornerY[4] = { 1.0f, 1.0f, -1.0f, -1.0f };
    // 0.017453292 turns degrees into radians. At 90 degrees the cosine is about 0 and the sine 1,
    // so the normals come out as very nearly (0, 0, 1), yet the sideways bend is still computed
    // for each vertex.
    const float bendCos = std::cos(90.0f * 0.017453292f) * 0.70710677f;
    const float bendZ = std::sin(90.0f * 0.017453292f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float half = particles.startSize[0][i] * 0.5f;
            const float c = std::cos(particles.rotation[2][i]);
            const float s = std::sin(particles.rotation[2][i]);
            for (int k = 0; k < 4; ++k)
            {
                // Camera right (1, 0, 0), up (0, 1, 0), rotated.
                const float ox = (c * cornerX[k] - s * cornerY[k]) * half;
                // With half = 0.05 and no rotation corner 0 sits at (-0.05, 0.05); a quarter turn
                // (c = 0, s = 1) takes it to (-0.05, -0.05).
                const float oy = (s * cornerX[k] + c * cornerY[k]) * half;
                const float length = std::sqrt(ox * ox + oy * oy);
                Vertex& v = out[i * 4 + size_t(k)];
                v.position[0] = particles.position[0][i] + ox;
                v.position[1] = particles.position[1][i] + oy;
                v.position[2] = particles.position[2][i];
                // A particle of size 0 has a zero offset, so the sideways part of its normal is
                // left at 0 rather than divided by that length.
                v.normal[0] = length > 0.00001f ? ox / length * bendCos : 0.0f;
                v.normal[1] = length > 0.00001f ? oy / length * bendCos : 0.0f;
                v.normal[2] = bendZ;
                v.color = particles.color[i];
                v.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                v.uv[1] = (k == 0 || k == 1) ? 1.0f : 0.0f;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(system);
}
BENCHMARK(BM_PlainQuadVertexWriter)->Arg(kSimulated);
QUARN_BENCHMARK_PAIR(BM_ParticleBillboardVertices, BM_PlainQuadVertexWriter, 1.2);

// 100,000 particles placed on a cone body with their rotation aligned to their
// direction (three Euler angles each), written as camera-facing quads through the
// geometry writers' 3D-rotation kernels (gather with the three angles, corners facing
// the eye rotated by them, 36-byte vertices), against a plain loop that builds the same
// rotation with std::sin and std::cos and writes the same vertices.
namespace
{
constexpr float kAlignedEyeZ = -12.0f;

// The aligned particles: the cone body's placement and alignment, sizes 0.1, coloured.
void FillAlignedParticles(ParticleArrays& particles, size_t n)
{
    particles.Ensure3DRotation();
    particles.Resize(n);
    ShapeModule shape;
    shape.Restart(4321);
    shape.type = ShapeModule::kConeBody;
    shape.radius.value = 1.0f;
    shape.length = 5.0f;
    shape.angle = 25.0f;
    shape.alignToDirection = 1;
    shape.Emit(particles, 0, n, Matrix4x4f::identity, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, n, false);
    for (size_t i = 0; i < n; ++i)
    {
        particles.startSize[0][i] = 0.1f;
        // Varies the colour with the particle. The low byte is already 0xFF, so the sum carries: i
        // = 1 gives 0xFF208100.
        particles.color[i] = 0xFF2080FFu + uint32_t(i & 0xFF);
    }
}

// Nine 4-byte fields without padding. The engine's case uses the type only for its size, as its
// kernels write through a byte cursor; the plain loop stores through it.
struct AlignedVertex
{
    float position[3];
    float normal[3];
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(AlignedVertex) == 36, "the default particle vertex");
} // namespace

// Runs the kernels directly, one group of four at a time: gather the particles, build the corners,
// emit 16 vertices. Only full groups are written, so with a count that isn't a multiple of 4 the
// last particles are left out; the plain loop stops at (n / 4) * 4 to match.
static void BM_ParticleAlignedBillboards(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    ParticleArrays particles;
    FillAlignedParticles(particles, n);
    // Without the three angles the kernels would be timed on the wrong input. SkipWithError keeps
    // the timed loop from iterating, so the function can run on to its end.
    if (!particles.has3DRotation)
        state.SkipWithError("the shape wrote no 3D rotations");
    std::vector<uint8_t> vertices(((n + 3) / 4) * 16 * sizeof(AlignedVertex));
    const Vector3x4 noPivot{};
    const Vector3f eye(0.0f, 0.0f, kAlignedEyeZ);
    for (auto _ : state)
    {
        uint8_t* cursor = vertices.data();
        for (size_t first = 0; first + 4 <= n; first += 4)
        {
            GatheredParticles4 gathered;
            GatherParticles3DRotationX4(gathered, nullptr, nullptr, first, particles, particles.startSize[0].data(), particles.startSize[0].data());
            Float4 half;
            for (int k = 0; k < 4; ++k)
                half.v[k] = gathered.a.v[k] * 0.5f;
            QuadCorners4 quad;
            QuadCornersFacingEyeEulerX4(quad, gathered.position, gathered.rotation, Vector3f(0.0f, 0.0f, 1.0f), eye, Vector3f(0.0f, 1.0f, 0.0f),
                Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), half, half, noPivot);
            // input holds pointers into gathered and quad, which live only for this pass, so it
            // has to be used up by EmitQuadVerticesX4 before they go. Two corner offsets are
            // passed for four corners: in a quad centred on its particle the opposite corners are
            // their negatives, as in the plain loop's offsets.
            QuadEmitInput input;
            input.first = first;
            input.centre = &gathered.position;
            input.velocity = &gathered.velocity;
            input.cornerA = &quad.corner0Offset;
            input.cornerB = &quad.corner1Offset;
            input.normalBend = Float4{{0.0f, 0.0f, 0.0f, 0.0f}};
            input.normalBase = Vector3f(0.0f, 0.0f, -1.0f);
            input.corners = quad.corners;
            input.colors = reinterpret_cast<const ColorRGBA32*>(particles.color.data());
            cursor = EmitQuadVerticesX4(input, cursor);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParticleAlignedBillboards)->Arg(kSimulated);

static void BM_PlainRotatedQuadWriter(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    ParticleArrays particles;
    FillAlignedParticles(particles, n);
    std::vector<AlignedVertex> vertices(((n + 3) / 4) * 16);
    const Vector3f eye(0.0f, 0.0f, kAlignedEyeZ);
    const Vector3f worldUp(0.0f, 1.0f, 0.0f);
    // Below a length of 1e-5 there is no usable direction, so the fallback axis is taken: a centre
    // on the eye gets +z, and one straight above or below the eye, where the cross product with
    // worldUp vanishes, gets +x.
    const auto normalizeOr = [](const Vector3f& v, const Vector3f& fallback) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return length > 1e-5f ? v / length : fallback;
    };
    for (auto _ : state)
    {
        for (size_t i = 0; i < (n / 4) * 4; ++i)
        {
            const Vector3f centre(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
            const Vector3f f = normalizeOr(centre - eye, Vector3f(0.0f, 0.0f, 1.0f));
            const Vector3f r = normalizeOr(Cross(worldUp, f), Vector3f(1.0f, 0.0f, 0.0f));
            const Vector3f u = Cross(f, r);
            // Rotation y x then z, each by the negated angle (the quad turns against the
            // particle's Euler angles, as the writer's does).
            const float ca = std::cos(-particles.rotation[0][i]), sa = std::sin(-particles.rotation[0][i]);
            const float cb = std::cos(-particles.rotation[1][i]), sb = std::sin(-particles.rotation[1][i]);
            const float cg = std::cos(-particles.rotation[2][i]), sg = std::sin(-particles.rotation[2][i]);
            // The y rotation times the x rotation, with a for x, b for y and g for z. The loop
            // below multiplies it by the z rotation on the right, which mixes only the first two
            // columns and leaves the third as it is.
            const float yx[3][3] = {{cb, sb * sa, sb * ca}, {0.0f, ca, -sa}, {-sb, cb * sa, cb * ca}};
            float q[3][3];
            for (int row = 0; row < 3; ++row)
            {
                q[row][0] = yx[row][0] * cg + yx[row][1] * sg;
                q[row][1] = -yx[row][0] * sg + yx[row][1] * cg;
                q[row][2] = yx[row][2];
            }
            // The first two columns of q, expressed in the r, u, f basis, are the quad's own right
            // and up axes. With all angles 0, q is the identity and X = r, Y = u.
            const Vector3f X = r * q[0][0] + u * q[1][0] + f * q[2][0];
            const Vector3f Y = r * q[0][1] + u * q[1][1] + f * q[2][1];
            const float half = particles.startSize[0][i] * 0.5f;
            const Vector3f offsets[4] = {(Y - X) * half, (X + Y) * half, (X - Y) * half, (-X - Y) * half};
            for (int k = 0; k < 4; ++k)
            {
                AlignedVertex& v = vertices[i * 4 + size_t(k)];
                const Vector3f at = centre + offsets[k];
                v.position[0] = at.x;
                v.position[1] = at.y;
                v.position[2] = at.z;
                v.normal[0] = 0.0f;
                v.normal[1] = 0.0f;
                v.normal[2] = -1.0f;
                v.color = particles.color[i];
                v.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                v.uv[1] = (k == 0 || k == 1) ? 1.0f : 0.0f;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainRotatedQuadWriter)->Arg(kSimulated);
QUARN_BENCHMARK_PAIR(BM_ParticleAlignedBillboards, BM_PlainRotatedQuadWriter, 1.3);

// Placing 100,000 new particles on a cone body (random arc, thickness 0.5) through the
// shape module, whose sine and cosine are its polynomial, against the same placement
// written as a plain loop with std::sin and std::cos.
namespace
{
constexpr float kConeRadius = 1.0f;
constexpr float kConeLength = 5.0f;
constexpr float kConeAngleDegrees = 25.0f;
}

static void BM_ParticleConeEmit(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    ShapeModule shape;
    shape.Restart(1234);
    shape.type = ShapeModule::kConeBody;
    shape.radius.value = kConeRadius;
    shape.length = kConeLength;
    shape.angle = kConeAngleDegrees;
    shape.radiusThickness = 0.5f;
    ParticleArrays particles;
    particles.Resize(n);
    for (auto _ : state)
    {
        shape.Emit(particles, 0, n, Matrix4x4f::identity, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, n, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParticleConeEmit)->Arg(kSimulated);

static void BM_StdSinCosConePlacement(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<float> p[3], v[3];
    for (int c = 0; c < 3; ++c)
    {
        p[c].assign(n, 0.0f);
        v[c].assign(n, 0.0f);
    }
    Rand random(1234);
    const float opening = kConeAngleDegrees * 0.017453292f;
    const float sinA = std::sin(opening);
    const float cosA = std::cos(opening);
    const float inner = 0.5f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float theta = random.GetFloat() * 6.2831855f;
            const float u = random.GetFloat();
            // Makes f squared fall evenly from 1 to inner as u goes from 0 to 1, which spreads the
            // points evenly over the ring's area. With inner = 0.5, f lies between 0.707 and 1.
            const float f = std::sqrt(inner * u + (1.0f - u));
            const float c = std::cos(theta);
            const float s = std::sin(theta);
            // The tilt grows with the distance from the axis. On the rim, f = 1, the vector
            // already has length 1 and leans 25 degrees; at f = 0.707 it leans about 18 degrees
            // and is shorter than 1, hence the division that follows.
            Vector3f d(sinA * f * c, sinA * f * s, cosA);
            d = d / Magnitude(d);
            const Vector3f at = Vector3f(c * f * kConeRadius, s * f * kConeRadius, 0.0f) + d * (random.GetFloat() * kConeLength);
            for (int k = 0; k < 3; ++k)
            {
                // The position is added to what is there, zero in the first iteration, while the
                // velocity is overwritten with the unit direction.
                p[k][i] += at[k];
                v[k][i] = d[k];
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdSinCosConePlacement)->Arg(kSimulated);
QUARN_BENCHMARK_PAIR(BM_ParticleConeEmit, BM_StdSinCosConePlacement, 0.5);

// One step in which 100,000 particles die into a target whose burst is one particle,
// through the system's death path (an event per death, the target's emission of one
// particle), against a plain structure-of-arrays loop that appends one particle to the
// target per death.
static void BM_ParticleSubEmitterDeaths(benchmark::State& state)
{
    const int n = int(state.range(0));
    ParticleSystem* parent = MakeFilledSystem(n);
    // Starts empty and with maxNumParticles at 0, which is why the limit is set to n below: the
    // target has to take one particle from each of the n deaths.
    ParticleSystem* target = MakeFilledSystem(0);
    ParticleSystemModules& targetModules = target->GetModules();
    targetModules.shape.SetEnabled(false);
    targetModules.initial.maxNumParticles = n;
    // One burst with a constant count of 1 makes a death spawn one particle; the check after the
    // loop counts on it.
    targetModules.emission.SetBurstCount(1);
    targetModules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 1.0f);
    SubEmitterTargetEntry entry { 0, target };
    ParticleSystemUpdateData data;
    data.system = parent;
    data.settings = &parent->GetSettings();
    data.state = &parent->GetState();
    data.subEmitterTargets = &entry;
    data.subEmitterTargetCount = 1;
    data.deathCount = 1;
    ParticleArrays& particles = parent->GetParticleArrays();
    for (auto _ : state)
    {
        // The kills empty the parent, so it has to be refilled for each iteration, off the clock.
        state.PauseTiming();
        // The parent full again, every particle past its end; the target empty.
        particles.Clear();
        size_t requested = size_t(n), old = 0;
        const size_t start = particles.BeginAddParticles(requested, old, n);
        for (size_t i = 0; i < requested; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                particles.position[c][start + i] = float(i % 97) * 0.1f;
                particles.velocity[c][start + i] = c == 1 ? 3.0f : 0.0f;
            }
            particles.invStartLifetime[start + i] = 1.0f;
            particles.agePercent[start + i] = 101.0f;
            particles.randomSeed[start + i] = uint32_t(i) * 2654435761u;
        }
        particles.EndAddParticles(start, old, requested);
        target->GetParticleArrays().Clear();
        state.ResumeTiming();
        // Kills from the last index down until none are left. KillParticle is handed count itself
        // and has to lower it, or the loop wouldn't end. The inner block closes before the target
        // is looked at, so the batch's lifetime, its destruction included, falls inside the timed
        // part.
        size_t count = particles.GetParticleCount();
        {
            // The deaths of one pass spawn together, as in the step.
            SubEmitterEventBatch batch(data);
            while (count > 0)
                ParticleSystem::KillParticle(data, particles, count - 1, count);
        }
        benchmark::DoNotOptimize(target->GetParticleArrays().GetParticleCount());
        benchmark::ClobberMemory();
    }
    // The target is cleared before each iteration, so this count is the last iteration's alone and
    // has to equal n.
    if (target->GetParticleArrays().GetParticleCount() != size_t(n))
        state.SkipWithError("the target did not get one particle per death");
    // entry names target, which is deleted next, so data stops pointing at it first.
    data.subEmitterTargets = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    DeleteObject(target);
    DeleteObject(parent);
}
BENCHMARK(BM_ParticleSubEmitterDeaths)->Arg(kSimulated);

static void BM_PlainSoASpawnLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    struct Streams
    {
        std::vector<float> p[3], v[3], age, inverse, size;
        std::vector<uint32_t> color, seed;
        // Capacity is reserved once, and clear keeps it, so the push_back calls don't reallocate
        // within the timed part.
        void Reserve(size_t count)
        {
            for (int c = 0; c < 3; ++c)
            {
                p[c].reserve(count);
                v[c].reserve(count);
            }
            age.reserve(count);
            inverse.reserve(count);
            size.reserve(count);
            color.reserve(count);
            seed.reserve(count);
        }
    };
    Streams parent, target;
    parent.Reserve(n);
    target.Reserve(n);
    Rand random(99);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int c = 0; c < 3; ++c)
        {
            parent.p[c].assign(n, 1.0f);
            parent.v[c].assign(n, 0.5f);
            target.p[c].clear();
            target.v[c].clear();
        }
        target.age.clear();
        target.inverse.clear();
        target.size.clear();
        target.color.clear();
        target.seed.clear();
        state.ResumeTiming();
        // The test comes before the decrement, so the unsigned i runs from n - 1 to 0 and stops
        // there, and n = 0 does nothing. At each turn i is the last index of parent.p, so the
        // pop_back calls remove just the particle that was copied.
        for (size_t i = n; i-- > 0;)
        {
            for (int c = 0; c < 3; ++c)
            {
                target.p[c].push_back(parent.p[c][i]);
                target.v[c].push_back(parent.v[c][i] * 5.0f);
            }
            target.age.push_back(0.0f);
            target.inverse.push_back(0.2f);
            target.size.push_back(1.0f);
            target.color.push_back(0xFFFFFFFFu);
            target.seed.push_back(random.Get());
            for (int c = 0; c < 3; ++c)
                parent.p[c].pop_back();
        }
        benchmark::DoNotOptimize(target.seed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainSoASpawnLoop)->Arg(kSimulated);
QUARN_BENCHMARK_PAIR(BM_ParticleSubEmitterDeaths, BM_PlainSoASpawnLoop, 2.0);

// Simulate with a restart to 1000 s of a system living 5 s per particle (a cycle of
// 2000 s, 100 a second): only the last 5 s are simulated, the emission before them is
// only counted. Against Simulate to 5 s, which simulates the same window from the start.
namespace
{
ParticleSystem* MakeSimulatedSystem(GameObject*& gameObject)
{
    StartBenchEngine();
    auto* system = static_cast<ParticleSystem*>(
        Object::Produce(&ParticleSystem::s_TypeRecord, &ParticleSystem::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ParticleSystemSettings& settings = system->GetSettings();
    // One cycle of 2000 s without looping keeps both target times, 5 s and 1000 s, inside the
    // first cycle, and the fixed seed makes repeated runs alike.
    settings.looping = 0;
    settings.lengthInSec = 2000.0f;
    settings.autoRandomSeed = 0;
    settings.randomSeed = 77;
    ParticleSystemModules& modules = system->GetModules();
    modules.shape.SetEnabled(false);
    // At 100 a second and 5 s each, about 500 particles are alive once 5 s have passed, far below
    // the limit of 100,000, so the limit doesn't hold emission back.
    modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    modules.initial.maxNumParticles = 100000;
    modules.emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
    gameObject = CreateGameObjectWithComponents("Simulated", "Transform", nullptr);
    gameObject->AddComponentAtEnd(system);
    return system;
}

void RunSimulate(benchmark::State& state, float t)
{
    GameObject* gameObject = nullptr;
    ParticleSystem* system = MakeSimulatedSystem(gameObject);
    size_t alive = 0;
    for (auto _ : state)
    {
        system->Simulate(3u, t);
        alive = system->GetParticleCount();
        benchmark::DoNotOptimize(alive);
    }
    // About 500 are expected; 400 leaves some room at the edges of the window while still catching
    // a run that lost its emission.
    if (alive < 400)
        state.SkipWithError("the window's particles are missing");
    system->Stop(0);
    // The system was added at the end, so it is the last component. It is taken off and its back
    // pointer cleared before the GameObject is destroyed, so that the two can be freed separately.
    gameObject->RemoveComponentAtIndex(gameObject->GetComponentCount() - 1);
    system->SetGameObjectInternal(nullptr);
    DestroyObjectImmediate(gameObject);
    DeleteObject(system);
}
} // namespace

static void BM_ParticlePrewarm1000s(benchmark::State& state)
{
    RunSimulate(state, 1000.0f);
}
BENCHMARK(BM_ParticlePrewarm1000s);

static void BM_ParticleSimulateWindow(benchmark::State& state)
{
    RunSimulate(state, 5.0f);
}
BENCHMARK(BM_ParticleSimulateWindow);
QUARN_BENCHMARK_PAIR(BM_ParticlePrewarm1000s, BM_ParticleSimulateWindow, 1.5);

// Sorting 100,000 particles back to front along the view axis through the renderer's
// sort (keys built from the positions, counting passes over the keys' bits), against
// std::sort of the same ready-made keys by their bit patterns.
namespace
{
// Depths along z run from 0 to just above -100 and x from 0 to 40.95. The fixed seed gives both
// sorts the same depths in the same order.
struct DepthParticles
{
    ParticleArrays particles;
    explicit DepthParticles(size_t n)
    {
        particles.Resize(n);
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < n; ++i)
        {
            x = x * 1664525u + 1013904223u;
            particles.position[0][i] = float(x >> 20) * 0.01f;
            particles.position[2][i] = -float(x >> 8) / 16777216.0f * 100.0f;
        }
    }
};
} // namespace

static void BM_SortParticlesByDepth(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    DepthParticles depth(n);
    std::vector<ParticleSortEntry> entries((n + 3) & ~size_t(3));
    for (auto _ : state)
    {
        SortParticles(Matrix4x4f::identity, Matrix4x4f::identity, depth.particles, 1, entries.data());
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_SortParticlesByDepth)->Arg(100000);

static void BM_StdSortParticleKeys(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    DepthParticles depth(n);
    std::vector<ParticleSortEntry> keys(n);
    // Capping at -0.000001 keeps the sign bit set in every key, even for a depth of 0, which the
    // comparison of bit patterns below depends on.
    for (size_t i = 0; i < n; ++i)
        keys[i] = ParticleSortEntry { uint32_t(i), std::min(depth.particles.position[2][i], -0.000001f) };
    std::vector<ParticleSortEntry> entries(n);
    for (auto _ : state)
    {
        // The copy is inside the timing because each iteration needs unsorted input; sorting the
        // sorted result again would be a different job.
        entries = keys;
        // For negative floats a larger magnitude means a larger bit pattern, so descending bits
        // put the farthest first: -100 is 0xC2C80000 and comes before -1, 0xBF800000. memcpy reads
        // the bits without breaking the aliasing rules.
        std::sort(entries.begin(), entries.end(), [](const ParticleSortEntry& a, const ParticleSortEntry& b) {
            uint32_t x, y;
            std::memcpy(&x, &a.key, sizeof(x));
            std::memcpy(&y, &b.key, sizeof(y));
            return x > y;
        });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_StdSortParticleKeys)->Arg(100000);
QUARN_BENCHMARK_PAIR(BM_SortParticlesByDepth, BM_StdSortParticleKeys, 0.8);

// The looks passes over 100,000 particles: colour over lifetime (white to red) on the
// render colours, size over lifetime (the ramp) into the current sizes and the texture
// sheet's positions (2 x 2, the default frame curve), against a plain
// structure-of-arrays loop doing the same arithmetic inline.
namespace
{
struct LooksParticles
{
    ParticleArrays particles;
    ColorModule color;
    SizeModule size;
    UVModule sheet;
    std::vector<ColorRGBA32> colors;
    std::vector<float> frames;
    explicit LooksParticles(size_t n) : colors((n + 3) & ~size_t(3), ColorRGBA32(255, 255, 255, 255)), frames((n + 3) & ~size_t(3))
    {
        particles.Resize(n);
        uint32_t x = 0x1234567u;
        for (size_t i = 0; i < n; ++i)
        {
            x = x * 1664525u + 1013904223u;
            particles.agePercent[i] = float(x >> 8) / 16777216.0f * 100.0f;
            particles.randomSeed[i] = x;
            particles.startSize[0][i] = 1.0f;
        }
        // The current sizes are separate from the start sizes. Both benchmarks write to them, the
        // plain loop through a raw pointer, so they must exist before either runs.
        particles.EnsureCurrentSize();
        color.SetEnabled(true);
        color.gradient.SetMode(kMinMaxGradientSingleGradient);
        Gradient& gradient = *color.gradient.GetMaxGradient();
        const GradientColorKey keys[] = { { ColorRGBA(1, 1, 1, 1), 0.0f }, { ColorRGBA(1, 0, 0, 1), 1.0f } };
        const GradientAlphaKey alphas[] = { { 1.0f, 0.0f }, { 1.0f, 1.0f } };
        gradient.SetKeys(keys, 2, alphas, 2);
        gradient.SetColorTime(1, 65535);
        size.SetEnabled(true);
        sheet.SetEnabled(true);
        sheet.tilesX = 2;
        sheet.tilesY = 2;
    }
};
} // namespace

static void BM_ParticleLooksPasses(benchmark::State& state)
{
    LooksParticles looks(size_t(state.range(0)));
    for (auto _ : state)
    {
        looks.color.ApplyToColors(looks.particles, looks.colors.data());
        looks.size.UpdateSizes(looks.particles, 0, looks.particles.GetParticleCount());
        looks.sheet.UpdateFrames(looks.particles, looks.frames.data());
        benchmark::DoNotOptimize(looks.colors.data());
        benchmark::DoNotOptimize(looks.frames.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleLooksPasses)->Arg(100000);

static void BM_PlainSoALooksLoop(benchmark::State& state)
{
    LooksParticles looks(size_t(state.range(0)));
    const size_t n = looks.particles.GetParticleCount();
    const float* age = looks.particles.agePercent.data();
    const float* start = looks.particles.startSize[0].data();
    float* size = looks.particles.currentSize[0].data();
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float t = age[i] * 0.01f;
            // White to red: green and blue fall with the age.
            const float fade = 1.0f - t;
            ColorRGBA32& c = looks.colors[i];
            // The fade multiplies the colour already there, so it carries over from one iteration
            // to the next: at t = 0.25 green goes from 255 to 191 and then to 143. Adding 0.5
            // rounds to the nearest value, where the cast alone would cut off.
            c.g = uint8_t((float(c.g) * fade) + 0.5f);
            c.b = uint8_t((float(c.b) * fade) + 0.5f);
            size[i] = std::max(0.0f, t) * start[i];
            // The factor 0.9999 keeps the end of life at the end of the sheet: t = 1 gives 0.9999,
            // where 1 would wrap to 0 in the next line.
            const float v = t * 0.9999f;
            looks.frames[i] = v - std::floor(v);
        }
        benchmark::DoNotOptimize(looks.colors.data());
        benchmark::DoNotOptimize(looks.frames.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_PlainSoALooksLoop)->Arg(100000);
QUARN_BENCHMARK_PAIR(BM_ParticleLooksPasses, BM_PlainSoALooksLoop, 1.5);

// Mesh particles: 2,000 particles each writing a 300-vertex mesh with normals and
// colours through the mesh vertex writer, against a plain per-vertex matrix loop writing
// the same 28-byte layout from float arrays.
namespace
{
constexpr uint32_t kMeshVertices = 300;

// Holds the mesh twice, with the same values: interleaved in SharedMeshData for the engine's
// writer and as flat arrays for the plain loop. The destructor releases data, so the struct must
// not be copied, or the same data would be released twice.
struct BenchMesh
{
    SharedMeshData* data = SharedMeshData::Create(kMemTempAlloc);
    MeshParticleEntry entry;
    std::vector<float> positions, normals;
    std::vector<uint32_t> colors;
    BenchMesh() : positions(kMeshVertices * 3), normals(kMeshVertices * 3), colors(kMeshVertices, 0xFF808080u)
    {
        VertexFormatPair formats[kShaderChannelCount] = {};
        formats[kShaderChannelVertex] = VertexFormatPair { kChannelFormatFloat, 3 };
        formats[kShaderChannelNormal] = VertexFormatPair { kChannelFormatFloat, 3 };
        formats[kShaderChannelColor] = VertexFormatPair { kChannelFormatColor, 4 };
        // All channels share stream 0, so position (12 bytes), normal (12) and colour (4) lie
        // interleaved, and the copies below step by the channel's stride rather than by its size.
        const uint32_t masks[kMaxVertexStreams] = { kShaderChannelsAll, 0, 0, 0 };
        VertexData& vertices = data->m_VertexData;
        vertices.Resize(kMeshVertices, kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskColor, 0, masks, formats);
        for (uint32_t i = 0; i < kMeshVertices; ++i)
        {
            const float p[3] = { float(i % 7), float(i % 5), float(i % 3) };
            const float n[3] = { 0.0f, 1.0f, 0.0f };
            std::copy(p, p + 3, positions.begin() + i * 3);
            std::copy(n, n + 3, normals.begin() + i * 3);
            std::memcpy(vertices.GetChannelPointer(kShaderChannelVertex) + i * vertices.GetChannelStride(kShaderChannelVertex), p, sizeof(p));
            std::memcpy(vertices.GetChannelPointer(kShaderChannelNormal) + i * vertices.GetChannelStride(kShaderChannelNormal), n, sizeof(n));
            std::memcpy(vertices.GetChannelPointer(kShaderChannelColor) + i * vertices.GetChannelStride(kShaderChannelColor), &colors[i], 4);
        }
        entry.mesh = data;
        entry.vertexCount = kMeshVertices;
    }
    ~BenchMesh() { data->Release(); }
};

// A rotation about y and a shift along x. (0, sin a, 0, cos a) is a unit quaternion turning by 2a,
// with a = p * 0.01: particle 100 is turned by 2 radians and placed at (100, 0, 1).
Matrix4x4f ParticleTransform(int p)
{
    Matrix4x4f m;
    m.SetTR(Vector3f(float(p), 0.0f, 1.0f), Quaternionf(0.0f, std::sin(float(p) * 0.01f), 0.0f, std::cos(float(p) * 0.01f)));
    return m;
}
} // namespace

static void BM_ParticleMeshVertices(benchmark::State& state)
{
    const int particles = int(state.range(0));
    BenchMesh mesh;
    ParticleArrays arrays;
    arrays.Resize(1);
    std::vector<uint8_t> out(size_t(kMeshVertices) * 28 * size_t(particles));
    MeshParticleVertexInput input;
    input.mesh = &mesh.entry;
    input.particles = &arrays;
    input.normal = true;
    input.colorStream = true;
    for (auto _ : state)
    {
        uint8_t* cursor = out.data();
        for (int p = 0; p < particles; ++p)
        {
            input.transform = ParticleTransform(p);
            // The transform has no scale, so the same matrix serves the normals.
            input.directions = input.transform;
            input.color = ColorRGBA32(255, uint8_t(p), 128, 255);
            cursor = WriteMeshParticleVertices(input, cursor);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * particles * int64_t(kMeshVertices));
}
BENCHMARK(BM_ParticleMeshVertices)->Arg(2000);

static void BM_PlainMeshVertexWriter(benchmark::State& state)
{
    const int particles = int(state.range(0));
    BenchMesh mesh;
    std::vector<uint8_t> out(size_t(kMeshVertices) * 28 * size_t(particles));
    for (auto _ : state)
    {
        uint8_t* cursor = out.data();
        for (int p = 0; p < particles; ++p)
        {
            const Matrix4x4f m = ParticleTransform(p);
            const uint8_t tint[4] = { 255, uint8_t(p), 128, 255 };
            for (uint32_t i = 0; i < kMeshVertices; ++i)
            {
                const Vector3f v = m.MultiplyPoint3(Vector3f(&mesh.positions[i * 3]));
                const Vector3f n = m.MultiplyVector3(Vector3f(&mesh.normals[i * 3]));
                const float f[6] = { v.x, v.y, v.z, n.x, n.y, n.z };
                std::memcpy(cursor, f, sizeof(f));
                uint8_t c[4];
                std::memcpy(c, &mesh.colors[i], 4);
                // Multiplies two bytes and scales back with a shift. The + 1 makes 255 neutral:
                // (255 + 1) * tint >> 8 is tint itself, while 128 with tint 255 gives 129 * 255 >>
                // 8 = 128. The colour follows the six floats, hence byte 24.
                for (int k = 0; k < 4; ++k)
                    cursor[24 + k] = uint8_t(((uint32_t(c[k]) + 1u) * tint[k]) >> 8);
                cursor += 28;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * particles * int64_t(kMeshVertices));
}
BENCHMARK(BM_PlainMeshVertexWriter)->Arg(2000);
QUARN_BENCHMARK_PAIR(BM_ParticleMeshVertices, BM_PlainMeshVertexWriter, 1.0);

// Shape mesh sampling: 4,096 start points on a mesh of 600 triangles of many sizes over
// 400 vertices with normals and colours, by area inside the triangles and at vertices,
// four particles at a time, against the same placement one particle at a time.
namespace
{
// Builds the mesh, then the shape's snapshot of it; the destructor goes the other way, releasing
// the shape's data before the mesh is destroyed.
struct SampledMesh
{
    Mesh* mesh = nullptr;
    ShapeModule shape;
    explicit SampledMesh(int32_t placement)
    {
        StartBenchEngine();
        mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        std::vector<Vector3f> positions, normals;
        std::vector<ColorRGBA32> colours;
        for (uint32_t i = 0; i < 400; ++i)
        {
            // 400 steps of 0.0157 make about one turn. The radii change with i % 5 and i % 3, so
            // neighbouring vertices lie at different distances and the triangles differ in area.
            const float a = float(i) * 0.0157f;
            positions.push_back(Vector3f(std::cos(a) * float(1 + i % 5), std::sin(a) * float(1 + i % 3), 0.01f * float(i)));
            normals.push_back(Vector3f(std::cos(a), 0.0f, std::sin(a)));
            colours.push_back(ColorRGBA32(uint8_t(i), uint8_t(255 - i % 256), uint8_t(i * 3), 255));
        }
        std::vector<uint32_t> triangles;
        // The modulo keeps the indexes within the 400 vertices while scattering the corners: i =
        // 100 gives 100, 313 and 1.
        for (uint32_t i = 0; i < 600; ++i)
            triangles.insert(triangles.end(), {i % 400, (i * 7 + 13) % 400, (i * 31 + 101) % 400});
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        mesh->SetNormals(normals.data(), uint32_t(normals.size()));
        mesh->SetColors32(colours.data(), uint32_t(colours.size()));
        mesh->SetSubMeshCount(1, false);
        mesh->SetTriangles(triangles.data(), uint32_t(triangles.size()), 0, kPrimitiveTriangles, 0, 0);
        shape.Restart(1234);
        shape.type = ShapeModule::kMeshAsset;
        shape.m_Mesh = mesh->GetInstanceID();
        shape.placementMode = placement;
        // The snapshot is made from the mesh as it is now, so it comes after the vertices, the
        // triangles and the shape's settings are in place.
        shape.PrepareMeshSnapshot(*mesh, Matrix4x4f::identity);
    }
    ~SampledMesh()
    {
        shape.ReleaseMeshData();
        DestroyObjectImmediate(mesh);
    }
};
} // namespace

static void BM_ShapeMeshSampleFourLanes(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    SampledMesh sampled(int32_t(state.range(1)));
    if (sampled.shape.m_SampleRows.empty())
        state.SkipWithError("the mesh gave no sampling table");
    Rand4 random(99);
    for (auto _ : state)
    {
        // Steps by whole groups, so n has to be a multiple of 4 for the item count to be right;
        // 4096 is.
        for (size_t group = 0; group < n; group += 4)
        {
            MeshSampleLanes lanes;
            sampled.shape.SampleMeshGroup(random, lanes);
            benchmark::DoNotOptimize(lanes);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
// The second argument picks the placement, inside triangles or at vertices, so the benchmark is
// run once for either.
BENCHMARK(BM_ShapeMeshSampleFourLanes)->Args({4096, ShapeModule::kMeshTriangle})->Args({4096, ShapeModule::kMeshVertex});

static void BM_ShapeMeshSampleOneByOne(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    SampledMesh sampled(int32_t(state.range(1)));
    if (sampled.shape.m_SampleRows.empty())
        state.SkipWithError("the mesh gave no sampling table");
    Rand4 random(99);
    for (auto _ : state)
    {
        for (size_t group = 0; group < n; group += 4)
        {
            // One set of draws serves the whole group and k picks the particle within it, so the
            // random numbers come from Rand4 here too; what differs is the sampling done with
            // them.
            ShapeGroupDraws draws(random);
            for (size_t k = 0; k < 4; ++k)
            {
                Vector3f position, normal;
                uint8_t colour[4];
                sampled.shape.SampleMesh(draws, k, position, normal, colour);
                benchmark::DoNotOptimize(position);
                benchmark::DoNotOptimize(normal);
                benchmark::DoNotOptimize(colour);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_ShapeMeshSampleOneByOne)->Args({4096, ShapeModule::kMeshTriangle})->Args({4096, ShapeModule::kMeshVertex});
QUARN_BENCHMARK_PAIR(BM_ShapeMeshSampleFourLanes, BM_ShapeMeshSampleOneByOne);
