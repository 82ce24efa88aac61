// Particle world collision: one query of 10,000 particles against 64 boxes of the
// physics world (the colliders gathered once for all the segments, then each sphere
// swept against them) against one world sweep per particle.
#include "bench/BenchPairs.h"

#include "Modules/physics/PhysicsParticleQueries.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/math/SweptSphereBatch4.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace particle_world_collision_bench
{
using namespace physics;

// An 8 x 8 grid of boxes on the plane y = 0 and particles falling onto it: each moves
// 0.3 down in a step from heights spread over 0 to 2, so that about a sixth hit.
struct FallingOntoBoxes
{
    World world;
    std::vector<SweptSphereBatch4> blocks;

    explicit FallingOntoBoxes(size_t count)
    {
        ShapeDesc box;
        box.kind = ShapeKind::kBox;
        box.halfExtents = Vector3f(0.45f, 0.25f, 0.45f);
        for (int x = 0; x < 8; ++x)
            for (int z = 0; z < 8; ++z)
                world.AddShape(world.AddActor(ActorKind::kStatic, {{float(x), 0.0f, float(z)}, Quaternionf::identity}, nullptr), box);
        world.PrepareConcurrentQueries();
        blocks.resize((count + 3) / 4);
        for (size_t i = 0; i < blocks.size() * 4; ++i)
        {
            const float x = float((i * 37) % 800) / 100.0f - 0.5f;
            const float z = float((i * 61) % 800) / 100.0f - 0.5f;
            const float y = 0.25f + float((i * 13) % 200) / 100.0f;
            SweptSphereBatch4::SetElement(blocks.data(), i, {int32_t(i), Vector3f(x, y, z), Vector3f(x, y - 0.3f, z), 0.05f, true});
        }
    }
};

void BM_ParticleWorldCollision(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    FallingOntoBoxes scene(count);
    ParticleCollisionQuerySettings settings;
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    dynamic_array<ParticleColliderForce> forces(kMemTempAlloc);
    for (auto _ : state)
    {
        records.clear();
        CollideParticlesWithWorld(scene.world, false, 0.02f, scene.blocks.data(), scene.blocks.size(), uint32_t(count), settings, records, forces);
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["hits"] = double(records.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_ParticleWorldCollision)->Arg(10000);

// The obvious form: one sweep of the world per particle.
void BM_PhysicsSweepPerParticle(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    FallingOntoBoxes scene(count);
    const QueryFilter filter{0xFFFFFFFFu, 1};
    size_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (size_t i = 0; i < count; ++i)
        {
            const SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(scene.blocks.data(), i);
            const Vector3f travel = slot.second - slot.first;
            const float length = Magnitude(travel);
            Hit hit;
            hits += scene.world.SweepCapsule(slot.first, slot.first, slot.radius, travel / length, length, filter, hit) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_PhysicsSweepPerParticle)->Arg(10000);

QUARN_BENCHMARK_PAIR(BM_ParticleWorldCollision, BM_PhysicsSweepPerParticle, 0.5);
} // namespace particle_world_collision_bench
