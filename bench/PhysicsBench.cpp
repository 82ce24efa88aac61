// The physics world's ray queries: the tree over 10,000 static boxes against the same
// ray test on every box, and one closest-hit ray into a caller's buffer.
#include "bench/BenchPairs.h"

#include "Modules/physics/world/PhysicsGeometry.h"
#include "Modules/physics/world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace physics;

// A 100 x 100 grid of boxes of varied heights, and rays from above at slants.
struct BoxField
{
    World world;
    std::vector<Vector3f> origins;
    std::vector<Vector3f> directions;

    BoxField()
    {
        ShapeDesc box;
        box.kind = ShapeKind::kBox;
        for (int x = 0; x < 100; ++x)
            for (int z = 0; z < 100; ++z)
            {
                box.halfExtents = Vector3f(0.4f, 0.2f + 0.1f * float((x * 7 + z * 13) % 9), 0.4f);
                const ActorId actor = world.AddActor(ActorKind::kStatic, {{float(x), 0.0f, float(z)}, Quaternionf::identity}, nullptr);
                world.AddShape(actor, box);
            }
        world.RebuildTree();
        for (int i = 0; i < 256; ++i)
        {
            origins.emplace_back(float((i * 37) % 100), 20.0f, float((i * 61) % 100));
            directions.push_back(Normalize(Vector3f(0.3f * float(i % 5 - 2), -1.0f, 0.2f * float(i % 3 - 1))));
        }
    }
};

BoxField& Field()
{
    static BoxField s_Field;
    return s_Field;
}

void BM_PhysicsRaycast(benchmark::State& state)
{
    BoxField& field = Field();
    size_t i = 0;
    Hit hit;
    for (auto _ : state)
    {
        const size_t ray = i++ & 255;
        benchmark::DoNotOptimize(field.world.Raycast(field.origins[ray], field.directions[ray], 1000.0f, {}, hit));
        benchmark::DoNotOptimize(hit.distance);
    }
}
BENCHMARK(BM_PhysicsRaycast);

// The same ray test against every box, nearest kept.
void BM_PhysicsRaycastBruteForce(benchmark::State& state)
{
    BoxField& field = Field();
    const size_t count = field.world.GetShapeCount();
    size_t i = 0;
    for (auto _ : state)
    {
        const size_t ray = i++ & 255;
        float nearest = 1000.0f;
        bool found = false;
        for (size_t shape = 0; shape < count; ++shape)
        {
            const PosedShape posed{&field.world.GetShape(ShapeId(shape))->desc, field.world.GetShapeWorldPose(ShapeId(shape))};
            Hit hit;
            if (RayShape(posed, field.origins[ray], field.directions[ray], nearest, false, hit))
            {
                nearest = hit.distance;
                found = true;
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_PhysicsRaycastBruteForce);
QUARN_BENCHMARK_PAIR(BM_PhysicsRaycast, BM_PhysicsRaycastBruteForce);
} // namespace
