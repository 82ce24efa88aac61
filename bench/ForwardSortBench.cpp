/*
 * Times the sorting of 50,000 opaque pass entries by the forward loop's own sort and by std::sort,
 * both with the same comparator. The scene is generated once and stays constant; each iteration
 * copies its entries into a scratch vector and sorts that. An entry refers to its object by index
 * and the object to its node, so the sorter is given both arrays and the scene must outlive it.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/ForwardShaderRenderLoop.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// 50,000 pass entries as an opaque forward list gives them: 25,000 objects of one to
// three passes over a few queues, a few hundred materials, some lightmapped and
// statically batched nodes, spread-out distances.
struct ForwardSortScene
{
    std::vector<RenderNode> nodes;
    std::vector<RenderObjectData> objects;
    std::vector<ForwardPassEntry> entries;

    ForwardSortScene()
    {
        // The fixed seed makes the generator give the same sequence in every run. An added or
        // removed draw shifts all the values after it.
        std::mt19937 random(23);
        constexpr size_t kObjects = 25000;
        nodes.resize(kObjects);
        objects.resize(kObjects);
        for (size_t i = 0; i < kObjects; ++i)
        {
            RenderNode& node = nodes[i];
            // Clears the whole node, so every field not set below is zero.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            // About one node in four gets a lightmap index from 0 to 7; the others get 0xFFFF.
            node.rendererData.lightmapIndex[0] = random() % 4 == 0 ? uint16_t(random() % 8) : 0xFFFF;
            node.rendererData.lightmapIndex[1] = 0xFFFF;
            node.rendererData.staticBatchSubMeshCount = random() % 10 == 0 ? 4 : 0;
            node.drawOrder = uint16_t(random() % 4);
            RenderObjectData& object = objects[i];
            std::memset(static_cast<void*>(&object), 0, sizeof(object));
            object.nodeIndex = uint32_t(i);
            // Gives one of three queues: 2000, 2450 or 2900.
            object.renderQueue = int16_t(2000 + (random() % 3) * 450);
            // The upper 12 bits take one of 300 values and the lower 20 bits are random, so many
            // objects share the upper part while whole keys seldom match.
            object.batchKey = uint32_t(random() % 300) << 20 | (random() & 0xFFFFFu);
            object.sortDistance = -std::uniform_real_distribution<float>(0.5f, 500.0f)(random);
            // The same for all objects, so this key never decides an order here.
            object.layeringKey = 0x80008000u;
        }
        for (size_t i = 0; i < kObjects && entries.size() < 50000; ++i)
        {
            // Even objects have two passes and odd ones one to three, about two on average, which
            // brings 25,000 objects close to 50,000 entries. The first pass of each object also
            // carries the first-pass flag.
            const uint32_t passes = i % 2 == 0 ? 2 : 1 + random() % 3;
            for (uint32_t p = 0; p < passes && entries.size() < 50000; ++p)
                entries.push_back(ForwardPassEntry{nullptr, int32_t(i), p | (p == 0 ? uint32_t(kForwardEntryFirstPass) : 0u)});
        }
        // Fills up the count if the random passes fell short, so there are always exactly 50,000
        // entries to sort.
        while (entries.size() < 50000)
            entries.push_back(ForwardPassEntry{nullptr, int32_t(entries.size() % kObjects), 3});
    }
};

const ForwardSortScene& GetForwardSortScene()
{
    static const ForwardSortScene s_Scene;
    return s_Scene;
}
} // namespace

// The forward loop's opaque sort of 50,000 entries.
static void BM_SortOpaqueEntries(benchmark::State& state)
{
    const ForwardSortScene& scene = GetForwardSortScene();
    const ForwardOpaqueSorter sorter(scene.objects.data(), scene.nodes.data(), true);
    std::vector<ForwardPassEntry> entries;
    for (auto _ : state)
    {
        // Sorting works in place, so each iteration needs the unsorted order back. The copy is
        // timed, equally in both benchmarks, and reuses the vector's memory after the first
        // iteration.
        entries = scene.entries;
        SortForwardOpaqueEntries(entries.data(), uint32_t(entries.size()), sorter);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_SortOpaqueEntries)->Unit(benchmark::kMicrosecond);

// Baseline: std::sort with the same comparator.
static void BM_StdSortOpaqueEntries(benchmark::State& state)
{
    const ForwardSortScene& scene = GetForwardSortScene();
    const ForwardOpaqueSorter sorter(scene.objects.data(), scene.nodes.data(), true);
    std::vector<ForwardPassEntry> entries;
    for (auto _ : state)
    {
        entries = scene.entries;
        std::sort(entries.begin(), entries.end(), sorter);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_StdSortOpaqueEntries)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_SortOpaqueEntries, BM_StdSortOpaqueEntries, 1.3);
