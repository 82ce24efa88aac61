/*
 * Compares two engine sorts with std::sort on the same generated records and the same ordering
 * rules. GetSortBenchScene makes nodes, objects and motion-vector records once, linked by index,
 * and each benchmark sorts a private copy. That copy is renewed with the timer paused, so each
 * iteration starts from the same unsorted order. The shared scene is const and has to stay
 * unsorted, since the records' indices refer to positions in it.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/DeferredShading.h"
#include "Runtime/cameras/MotionVectors.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Sorting 50,000 G-buffer and motion-vector records (a scene of a few hundred nodes,
// materials, static batches and spread distances) with the loops' own quicksort,
// against std::sort with the same comparators.
namespace
{
constexpr uint32_t kSortBenchNodes = 512;
constexpr size_t kSortBenchRecords = 50000;

// A chain of indices: a motion-vector record names an object by objectIndex, and an object names a
// node by nodeIndex. Reordering nodes or objects in place would make the links point at the wrong
// entries.
struct SortBenchScene
{
    std::vector<RenderNode> nodes;
    std::vector<RenderObjectData> objects;
    std::vector<MotionVectorRecord> records;
};

const SortBenchScene& GetSortBenchScene()
{
    static const SortBenchScene s_Scene = [] {
        SortBenchScene scene;
        // A fixed seed gives the same scene in each run of the same build.
        uint32_t state = 2026;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            // Unsigned arithmetic wraps, and the shift drops the low bits, whose patterns repeat
            // soonest in this kind of generator.
            return state >> 8;
        };
        scene.nodes.resize(kSortBenchNodes);
        // All fields draw from one sequence, and some draws depend on earlier ones, so adding or
        // moving a draw changes the whole scene after it. The value ranges are far smaller than
        // 512, so many nodes share values.
        for (RenderNode& node : scene.nodes)
        {
            // Zeroing must come before the constructor below, or it would erase the defaults the
            // constructor sets.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            new (&node.rendererData) RendererData();
            node.rendererData.staticBatchSubMeshCount = next() % 4 == 0 ? 1 : 0;
            node.rendererData.staticBatchFirstSubMesh = uint16_t(next() % 8);
            node.rendererData.lightmapIndex[0] = next() % 3 == 0 ? uint16_t(next() % 4) : 0xFFFF;
            node.typeWord = next() % 32;
            node.drawOrder = uint16_t(next() % 16);
        }
        for (size_t i = 0; i < kSortBenchRecords; ++i)
        {
            RenderObjectData r{};
            r.nodeIndex = next() % kSortBenchNodes;
            // Forty-eight distinct keys, held in bits 20 to 25 with the low 20 bits zero. Spread
            // over 50,000 records, they give about a thousand records per key.
            r.batchKey = (next() % 48) << 20;
            // About one record in four gets 2450, the others 2000.
            r.renderQueue = int16_t(2000 + (next() % 4 == 0 ? 450 : 0));
            r.subsetAndSortWord = next() % 3;
            // Ranges from 1 to 1000.99 in steps of 0.01.
            const float distance = 1.0f + float(next() % 100000) * 0.01f;
            // Negating the square makes nearer objects compare greater: distance 2 gives -4,
            // distance 10 gives -100. viewDepth keeps the plain positive distance.
            r.sortDistance = -distance * distance;
            r.viewDepth = distance;
            scene.objects.push_back(r);
            MotionVectorRecord record;
            record.objectIndex = int32_t(i);
            scene.records.push_back(record);
        }
        return scene;
    }();
    return s_Scene;
}

void BM_SortGBufferRecords(benchmark::State& state)
{
    const SortBenchScene& scene = GetSortBenchScene();
    std::vector<RenderObjectData> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Without a fresh copy, later iterations would sort data already in order.
        items = scene.objects;
        state.ResumeTiming();
        SortGBufferRecords(items.data(), items.data() + items.size(), scene.nodes.data(), true);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_SortGBufferRecords);

void BM_StdSortGBufferRecords(benchmark::State& state)
{
    const SortBenchScene& scene = GetSortBenchScene();
    const RenderNode* nodes = scene.nodes.data();
    std::vector<RenderObjectData> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        items = scene.objects;
        state.ResumeTiming();
        // The comparator gets the same nodes and the same true flag as the engine's sort, so only
        // the algorithm differs.
        std::sort(items.begin(), items.end(),
            [nodes](const RenderObjectData& a, const RenderObjectData& b) { return CompareGBufferRecords(a, b, nodes, true); });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_StdSortGBufferRecords);
QUARN_BENCHMARK_PAIR(BM_SortGBufferRecords, BM_StdSortGBufferRecords);

void BM_SortMotionVectorRecords(benchmark::State& state)
{
    const SortBenchScene& scene = GetSortBenchScene();
    std::vector<MotionVectorRecord> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        items = scene.records;
        state.ResumeTiming();
        // Only the small index records move. The objects and nodes are passed along for lookup,
        // because a record holds no sort key of its own.
        SortMotionVectorRecords(items.data(), items.data() + items.size(), scene.objects.data(), scene.nodes.data());
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_SortMotionVectorRecords);

void BM_StdSortMotionVectorRecords(benchmark::State& state)
{
    const SortBenchScene& scene = GetSortBenchScene();
    const RenderObjectData* objects = scene.objects.data();
    const RenderNode* nodes = scene.nodes.data();
    std::vector<MotionVectorRecord> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        items = scene.records;
        state.ResumeTiming();
        // Each comparison follows the indices through objects and nodes, just as the engine's sort
        // has the same two arrays to work with.
        std::sort(items.begin(), items.end(),
            [objects, nodes](const MotionVectorRecord& a, const MotionVectorRecord& b) { return CompareMotionVectorRecords(a, b, objects, nodes); });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_StdSortMotionVectorRecords);
QUARN_BENCHMARK_PAIR(BM_SortMotionVectorRecords, BM_StdSortMotionVectorRecords);
}
