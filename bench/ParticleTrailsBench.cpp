/*
 * Times the writing of camera-facing trail strips: the trail job's WriteParticleTrails against a
 * hand-written loop over the same points. TrailScene sets up both sides alike, with particles on a
 * grid, a ring of recorded points for each, and a job record that points back at the scene's own
 * arrays and modules. The vertex count is taken from the filled history, so it has to be computed
 * after the rings are written; it then sizes both output buffers.
 */
#include "bench/BenchPairs.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleTrails.h"
#include "Runtime/renderers/StripGeometry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kTrailPoints = 16;

// n particles, each with 15 recorded points along a gentle curve behind it (16 strip
// points with the head), size 1, white, seen from 10 units away.
struct TrailScene
{
    // record keeps pointers to this object's particles and modules, so a scene must stay where it
    // was built: the record of a copy would still point into the source. The benchmarks hold it
    // through unique_ptr.
    explicit TrailScene(size_t n)
        : modules(kMemParticles)
    {
        particles.Resize(n);
        ParticleTrailHistory& history = particles.trailHistory;
        history.Cover(n);
        history.GrowRings(kTrailPoints);
        for (size_t i = 0; i < n; ++i)
        {
            const float x = float(i % 100) * 0.1f;
            const float y = float(i / 100) * 0.1f;
            particles.position[0][i] = x;
            particles.position[1][i] = y;
            particles.startSize[0][i] = 0.05f;
            particles.color[i] = 0xFFFFFFFFu;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            particles.agePercent[i] = 50.0f;
            particles.invStartLifetime[i] = 1.0f;
            for (int k = kTrailPoints - 1; k >= 1; --k)
            {
                // Points go in oldest first, k = 15 down to 1, so newest ends on the point nearest
                // the head, (x - 0.05, y - 0.0025). Advancing before the write means newest names
                // a filled slot, not the next free one.
                history.newest[i] = (history.newest[i] + 1) % history.pointCapacity;
                const float t = float(k) * 0.05f;
                history.points[i * history.pointCapacity + history.newest[i]] = ParticleTrailPoint { x - t, y - t * t, 0.0f, 0.0f };
                ++history.count[i];
            }
        }
        particles.trailVertexCount = history.CountStripVertices(n);
        modules.trail.SetEnabled(true);
        record.particles = &particles;
        record.modules = &modules;
        Matrix4x4f cameraToWorld = Matrix4x4f::identity;
        cameraToWorld.SetPosition(Vector3f(5.0f, 5.0f, 10.0f));
        Matrix4x4f worldToCamera;
        cameraToWorld.InvertGeneral3D(worldToCamera);
        record.trailPointMatrix = worldToCamera;
        record.cameraToWorld = cameraToWorld;
        record.localToWorld = Matrix4x4f::identity;
    }

    ParticleArrays particles;
    ParticleSystemModules modules;
    ParticleTrailJobRecord record;
};
} // namespace

// 10,000 per-particle trails of 16 points through the trail job's writer.
static void BM_ParticleTrailStrips(benchmark::State& state)
{
    auto scene = std::make_unique<TrailScene>(size_t(state.range(0)));
    const uint32_t reserved = scene->particles.trailVertexCount;
    std::vector<uint8_t> chunk(size_t(reserved) * kStripVertexStride);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(WriteParticleTrails(scene->record, chunk.data(), reserved));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParticleTrailStrips)->Arg(10000);

// The same strips by the obvious loop: each point into camera space, the side
// perpendicular to its segment in the view plane, two vertices a point (three at the
// ends) through the camera's matrix, a fixed colour and u by point index.
static void BM_PlainStripWriter(benchmark::State& state)
{
    auto scene = std::make_unique<TrailScene>(size_t(state.range(0)));
    const ParticleArrays& particles = scene->particles;
    const ParticleTrailHistory& history = particles.trailHistory;
    const Matrix4x4f& toCamera = scene->record.trailPointMatrix;
    const Matrix4x4f& toWorld = scene->record.cameraToWorld;
    std::vector<uint8_t> chunk(size_t(particles.trailVertexCount) * kStripVertexStride);
    const size_t n = particles.GetParticleCount();
    Vector3f points[kTrailPoints];
    for (auto _ : state)
    {
        uint8_t* cursor = chunk.data();
        for (size_t i = 0; i < n; ++i)
        {
            // The head is not in the ring, hence the + 1. points has kTrailPoints places, so a
            // history may hold at most 15 points here.
            const int count = int(history.count[i]) + 1;
            points[0] = toCamera.MultiplyPoint3(Vector3f(particles.position[0][i], particles.position[1][i], particles.position[2][i]));
            for (int k = 1; k < count; ++k)
            {
                // Walks back from the newest point. The capacity is added before the subtraction
                // so the unsigned value can't drop below zero: with newest 2, capacity 16 and k =
                // 5, (2 + 16 - 4) % 16 = 14.
                const ParticleTrailPoint& p = history.Point(i, (history.newest[i] + history.pointCapacity - uint64_t(k - 1)) % history.pointCapacity);
                points[k] = toCamera.MultiplyPoint3(Vector3f(p.x, p.y, p.z));
            }
            const float half = 0.5f * particles.startSize[0][i];
            const uint32_t color = particles.color[i];
            for (int k = 0; k < count; ++k)
            {
                // The head borrows the direction of the first segment; the other points use the
                // segment leading to them. The side is that direction turned a quarter, (-dy, dx),
                // and two coinciding points fall back to the direction (1, 0).
                const Vector3f& a = points[k > 0 ? k - 1 : 0];
                const Vector3f& b = points[k > 0 ? k : 1];
                float dx = b.x - a.x, dy = b.y - a.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                dx = length > 0.0f ? dx / length : 1.0f;
                dy = length > 0.0f ? dy / length : 0.0f;
                const float u = float(k) / float(count - 1);
                const Vector4f up(points[k].x - dy * half, points[k].y + dx * half, points[k].z, 1.0f);
                const Vector4f down(points[k].x + dy * half, points[k].y - dx * half, points[k].z, 1.0f);
                // The repeated first and last vertices put zero-area triangles between
                // neighbouring trails, so that all trails can share one strip. That makes 2 * 16 +
                // 2 = 34 vertices a trail.
                if (k == 0)
                    PushStripVertex(cursor, toWorld, up, color, u, 1.0f);
                PushStripVertex(cursor, toWorld, up, color, u, 1.0f);
                PushStripVertex(cursor, toWorld, down, color, u, 0.0f);
                if (k == count - 1)
                    PushStripVertex(cursor, toWorld, down, color, u, 0.0f);
            }
        }
        benchmark::DoNotOptimize(chunk.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainStripWriter)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_ParticleTrailStrips, BM_PlainStripWriter, 1.3);
