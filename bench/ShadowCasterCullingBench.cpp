/*
 * Times finding the shadow casters of one light in two ways, over a scene that is built on first
 * use and then only read. The builder starts the job system if nobody has, lays the nodes out on a
 * grid, and derives the camera's planes and from them the light's caster planes. The job version
 * gets the camera planes and the light, then waits on the record's fence and frees its lists; the
 * loop uses the ready caster planes. Both report how many nodes they kept, so a difference in
 * results shows up beside the times.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

// The casters of a directional light over 100,000 nodes: the light's culling jobs
// (ranges of 4096 nodes on the workers) against the same plane and filter tests in a
// plain loop on the calling thread. Both keep the same nodes.
namespace
{
// Nodes and bounds run in parallel, with index i describing one object in both. The culling
// parameters keep raw pointers into the two vectors, so neither may be resized once the scene is
// set up.
struct CasterCullingScene
{
    RendererBase renderer{kRendererIntermediate};
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    SceneCullingParameters parameters;
    ShadowCullingInput input;
    SharedLightData light;
    Plane planes[10];
    int planeCount = 0;
};

CasterCullingScene& GetCasterCullingScene()
{
    static CasterCullingScene* s_Scene = [] {
        if (!JobQueueExists())
            CreateJobSystem();
        auto* scene = new CasterCullingScene;
        constexpr int kNodes = 100000;
        scene->nodes.resize(kNodes);
        scene->bounds.resize(kNodes);
        for (int i = 0; i < kNodes; ++i)
        {
            SceneNode& node = scene->nodes[size_t(i)];
            node.renderer = &scene->renderer;
            // Every tenth node has mode 0, which the filter rejects, so 10,000 of the nodes drop
            // out whatever the planes say.
            node.SetShadowCastingMode(i % 10 == 0 ? 0 : 1);
            // A grid of 400 columns and 250 rows, with x from -200 to 199 and z from -50 to 199.
            // Node 1000 lands at x = 0, y = 6, z = -48, behind the camera.
            scene->bounds[size_t(i)] = AABB(Vector3f(float(i % 400) - 200.0f, float(i % 7), float(i / 400) - 50.0f), Vector3f(0.5f, 0.5f, 0.5f));
        }
        // A camera at the origin looking along +z, 100 units deep.
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
        Matrix4x4f view = Matrix4x4f::identity;
        // The projection looks along -z in view space, so z is negated to put world +z in front: a
        // point at z = 10 gets view z = -10.
        view.Get(2, 2) = -1.0f;
        MultiplyMatrices4x4(projection, view, scene->input.worldToClip);
        InvertMatrix4x4Full(scene->input.worldToClip.GetPtr(), scene->input.clipToWorld.GetPtr());
        ExtractProjectionPlanes(scene->input.worldToClip, scene->parameters.cullingPlanes);
        scene->parameters.cullingPlaneCount = 6;
        scene->parameters.sources[kCullSourceDynamic] = SceneNodeSpan{scene->bounds.data(), scene->nodes.data(), uint64_t(kNodes)};
        // The two have to agree: 40 of the camera's 100 units is the ratio 0.4.
        scene->input.shadowDistance = 40.0f;
        scene->input.shadowDistanceRatio = 0.4f;
        // Straight down and a little forward.
        scene->light.m_Type = kLightDirectional;
        Matrix4x4f lightToWorld;
        lightToWorld.SetPositionAndBasis(Vector3f(0, 10, 0), Vector3f(1, 0, 0), Vector3f(0, 0.6f, 0.8f), Vector3f(0, -0.8f, 0.6f));
        scene->light.localToWorld = lightToWorld;
        scene->planeCount = CalculateShadowCasterPlanes(scene->parameters.cullingPlanes, scene->input.clipToWorld, Vector3f(0, 0, 0), false, true,
            scene->light.GetForward(), 1.0f, scene->input.shadowDistanceRatio, scene->planes);
        return scene;
    }();
    return *s_Scene;
}
} // namespace

static void BM_CullDirectionalCasters(benchmark::State& state)
{
    CasterCullingScene& scene = GetCasterCullingScene();
    uint32_t kept = 0;
    for (auto _ : state)
    {
        ShadowCullingRecord record;
        ScheduleLightCasterCulling(scene.parameters, scene.input, scene.light, record);
        // The counts are valid only after the jobs have finished, and the lists are freed only
        // after the count is read.
        WaitForJobs(record.fence);
        kept = record.visibleLists[kCullSourceDynamic].count;
        for (IndexList& list : record.visibleLists)
            FreeIndexList(list);
    }
    state.counters["kept"] = double(kept);
}
// The work runs on other threads, so the calling thread's processor time would miss most of it;
// wall time counts it all.
BENCHMARK(BM_CullDirectionalCasters)->UseRealTime()->Repetitions(5);

static void BM_CullDirectionalCastersOneThread(benchmark::State& state)
{
    CasterCullingScene& scene = GetCasterCullingScene();
    // Room for every node, so the unchecked writes fit even if nothing is culled.
    std::vector<int32_t> out(scene.nodes.size());
    uint32_t kept = 0;
    for (auto _ : state)
    {
        kept = 0;
        for (size_t i = 0; i < scene.nodes.size(); ++i)
        {
            const SceneNode& node = scene.nodes[i];
            if (TestBoxAgainstPlanes(scene.planes, scene.planeCount, scene.bounds[i]) && node.GetShadowCastingMode() != 0 && node.renderer != nullptr &&
                !node.IsRemovalPending() && (node.sceneCullingMask & scene.parameters.sceneMask) != 0)
                out[kept++] = int32_t(i);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_CullDirectionalCastersOneThread)->UseRealTime()->Repetitions(5);
QUARN_BENCHMARK_PAIR(BM_CullDirectionalCasters, BM_CullDirectionalCastersOneThread, 0.5);
