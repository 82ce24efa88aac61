// The run-time nav-mesh builder: a rebuild whose inputs did not change (every tile's
// hash matches, nothing is voxelised) against the first build of the same sources.

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The lookup by class id comes first so that a type already registered by another part of the
// program is not registered a second time.
const BenchClasses s_BuilderBenchNavMeshData([] {
    if (FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
});

NavMeshBuildSource BenchBox(float x, float y, float z, float sx, float sy, float sz)
{
    NavMeshBuildSource source{};
    source.transform = Matrix4x4f::identity;
    source.transform.Get(0, 3) = x;
    source.transform.Get(1, 3) = y;
    source.transform.Get(2, 3) = z;
    source.size = Vector3f(sx, sy, sz);
    source.shape = kBuildSourceBox;
    return source;
}

// A 40 x 40 floor with a row of pillars: 16 tiles of 64 cells.
struct BuilderScene
{
    // The floor is sources[0] and the eight pillars follow. Both benchmarks build this scene from
    // the same constants, so they work on equal input.
    std::vector<NavMeshBuildSource> sources;
    NavMeshBuildSettings settings;
    AABB bounds{Vector3f(0, 0, 0), Vector3f(25, 10, 25)};

    BuilderScene()
    {
        sources.push_back(BenchBox(0, -0.5f, 0, 40, 1, 40));
        // The pillars step along x from -14 to 14, while z cycles through -5, 0 and 5. For i = 5
        // the pillar stands at x = 6 and z = 5.
        for (int i = 0; i < 8; ++i)
            sources.push_back(BenchBox(-14.0f + 4.0f * float(i), 1, float(i % 3) * 5.0f - 5.0f, 1, 2, 1));
        settings.manualTileSize = 1;
        settings.tileSize = 64;
    }
};

NavMeshData* NewBenchNavMeshData()
{
    StartBenchEngine();
    return static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The build before the loop fills the data with tiles, so each timed call finds results for the
// same settings, sources and bounds. Without it the first iteration would time a full build.
void BM_NavMeshBuilder_UnchangedRebuild(benchmark::State& state)
{
    const BuilderScene scene;
    NavMeshData* data = NewBenchNavMeshData();
    RuntimeNavMeshBuilder::UpdateNavMeshData(*data, scene.settings, scene.sources.data(), scene.sources.size(), scene.bounds);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RuntimeNavMeshBuilder::UpdateNavMeshData(*data, scene.settings, scene.sources.data(), scene.sources.size(), scene.bounds));
    DeleteObject(data);
}
BENCHMARK(BM_NavMeshBuilder_UnchangedRebuild)->Unit(benchmark::kMillisecond);

// One data object serves all iterations. Its tile list is emptied before each build, because tiles
// left from the previous round would turn the call into the unchanged rebuild that the other
// benchmark measures.
void BM_NavMeshBuilder_FirstBuild(benchmark::State& state)
{
    const BuilderScene scene;
    NavMeshData* data = NewBenchNavMeshData();
    for (auto _ : state)
    {
        // Freeing the old tiles stays outside the timing, so only the build itself is counted.
        state.PauseTiming();
        data->m_NavMeshTiles.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            RuntimeNavMeshBuilder::UpdateNavMeshData(*data, scene.settings, scene.sources.data(), scene.sources.size(), scene.bounds));
    }
    DeleteObject(data);
}
BENCHMARK(BM_NavMeshBuilder_FirstBuild)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_NavMeshBuilder_UnchangedRebuild, BM_NavMeshBuilder_FirstBuild);
} // namespace
