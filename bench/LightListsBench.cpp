/*
 * Times finding and ranking the point lights that touch each node, by the engine's jobs and by a
 * plain loop. Both work on one scene that GetLightListScene builds at the first call and then
 * shares, so neither may change it. Each publishes its number of pairs as a counter, which lets
 * the two results be compared next to the times.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The per-object light lists of 10,000 nodes and 64 point lights: the jobs of
// BuildPerObjectLightLists against a double loop with one sort per node on the
// calling thread. Both find the same pairs.
namespace
{
// The entries in lights point at the same SharedLightData objects that records lists, so those
// have to stay alive as long as lights is used.
struct LightListScene
{
    std::unique_ptr<RenderNodeQueue> queue;
    std::vector<SharedLightData*> records;
    ActiveLights lights;
};

LightListScene& GetLightListScene()
{
    // Built once and never deleted, so the references handed out stay valid until the process
    // ends.
    static LightListScene* s_Scene = [] {
        // Another benchmark in the same process may already have created the job system.
        if (!JobQueueExists())
            CreateJobSystem();
        auto* scene = new LightListScene;
        scene->queue = std::make_unique<RenderNodeQueue>(kMemTempAlloc);
        dynamic_array<RenderNode>& nodes = scene->queue->GetNodeArray();
        constexpr int kNodes = 10000;
        nodes.resize_uninitialized(kNodes);
        for (int i = 0; i < kNodes; ++i)
        {
            RenderNode& node = nodes[size_t(i)];
            // The array was resized without initialising, so the node is zeroed first and
            // rendererData constructed second. The other order would wipe what the constructor
            // set.
            memset(static_cast<void*>(&node), 0, sizeof(node));
            new (&node.rendererData) RendererData();
            // A grid of 100 by 100 in the xz plane: node 1234 stands at (34, 0, 12).
            const Vector3f centre(float(i % 100), 0.0f, float(i / 100));
            node.rendererData.transformInfo.worldMatrix.SetTranslate(centre);
            node.rendererData.transformInfo.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            // The world box is the local one moved to centre, which holds because the matrix only
            // translates.
            node.rendererData.transformInfo.worldAABB = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
        }
        scene->queue->SetNodeCount(kNodes);
        for (int i = 0; i < 64; ++i)
        {
            SharedLightData* record = QUARN_NEW(SharedLightData, kMemRenderer)();
            scene->records.push_back(record);
            ActiveLight& entry = scene->lights.lights.emplace_back();
            entry.light = record;
            entry.lightType = kLightPoint;
            // 37 and 53 share no factor with 100, so no two of the 64 lights have the same x or
            // the same z. Light 3 lands at (11, 1, 59).
            entry.position = Vector3f(float(i * 37 % 100), 1.0f, float(i * 53 % 100));
            entry.range = 12.0f;
            entry.luminance = 1.0f + float(i % 7);
            entry.renderMode = i % 3;
            entry.boundingSphere[0] = entry.position.x;
            entry.boundingSphere[1] = entry.position.y;
            entry.boundingSphere[2] = entry.position.z;
            entry.boundingSphere[3] = entry.range;
        }
        return scene;
    }();
    return *s_Scene;
}

void BM_BuildPerObjectLightLists(benchmark::State& state)
{
    LightListScene& scene = GetLightListScene();
    // The lists are grown by the build's completion job on a worker: a label whose
    // memory any thread may free.
    PerObjectLightLists lists(kMemTempJobAlloc);
    for (auto _ : state)
    {
        BuildPerObjectLightListsNow(1, *scene.queue, scene.lights, lists);
        benchmark::DoNotOptimize(lists.lightIndices.data());
    }
    state.counters["pairs"] = double(lists.lightIndices.size());
}
// Wall-clock time is needed because the work runs on job threads, which the calling thread's CPU
// time would not show.
BENCHMARK(BM_BuildPerObjectLightLists)->UseRealTime();

void BM_PerObjectLightsNaive(benchmark::State& state)
{
    LightListScene& scene = GetLightListScene();
    std::vector<LightIndexAndScore> pairs;
    std::vector<int32_t> offsets;
    for (auto _ : state)
    {
        // Clearing keeps the capacity, so only the early iterations pay for growth.
        pairs.clear();
        offsets.clear();
        for (uint32_t n = 0; n < scene.queue->GetNodeCount(); ++n)
        {
            const TransformInfo& transform = scene.queue->GetNode(n).rendererData.transformInfo;
            const size_t first = pairs.size();
            // Taken before the node's pairs are added; a node without lights therefore has the
            // same offset as the one after it.
            offsets.push_back(int32_t(first));
            for (size_t i = 0; i < scene.lights.lights.size(); ++i)
            {
                const ActiveLight& light = scene.lights.lights[i];
                const Sphere sphere{light.position, light.range};
                // The oriented box test runs only for lights that pass the world box test.
                if (!IntersectAABBSphere(transform.worldAABB, sphere) ||
                    !IntersectTransformedAABBSphere(transform.localAABB, transform.worldMatrix, transform.transformType, sphere))
                    continue;
                const float d2 = SqrMagnitude(transform.worldAABB.m_Center - light.position);
                // The score falls with squared distance: luminance 1 and range 12 at distance 6
                // give 1 / (1 + 25 * 36 / 144), about 0.138, before the bias.
                const float score = light.luminance / (1.0f + 25.0f * d2 / (light.range * light.range)) + GetLightImportanceBias(light.renderMode);
                pairs.push_back(LightIndexAndScore{int32_t(i), score});
            }
            // Sorts only the tail added for this node, strongest light first; earlier nodes' pairs
            // stay put.
            std::sort(pairs.begin() + std::ptrdiff_t(first), pairs.end(),
                [](const LightIndexAndScore& a, const LightIndexAndScore& b) { return a.score > b.score; });
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = double(pairs.size());
}
BENCHMARK(BM_PerObjectLightsNaive)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_BuildPerObjectLightLists, BM_PerObjectLightsNaive, 0.5);
} // namespace
