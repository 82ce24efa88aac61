/*
 * Measures SortDrawItems against std::sort on the same shuffled draw items. Both benchmarks take
 * their input from one shared, read-only DrawSortInput and sort a fresh copy in each iteration.
 * They use the same nodes and sort flags, so they order by the same criteria.
 */
#include "bench/BenchPairs.h"
#include "Runtime/cameras/DrawRenderersJob.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

// The draw-renderers sort: 100,000 draw items over as many render nodes, sorted by
// sorting layer, render queue, coarse front-to-back and batching, the way a script's
// opaque draw asks; the draw's own sort against std::sort with CompareDrawItems on one
// thread.

namespace
{
constexpr size_t kDrawItemCount = 100000;
constexpr uint32_t kOpaqueSortFlags = kDrawSortSortingLayer | kDrawSortRenderQueue | kDrawSortCoarseFrontToBack | kDrawSortBatching;

struct DrawSortInput
{
    // Fills nodes and items in step, with item i pointing at node i. Most keys have few distinct
    // values, so ties are common and later criteria get used: three sorting keys, three render
    // queues (2000, 2050, 2100) and 256 batch keys held in the top byte.
    DrawSortInput()
    {
        std::mt19937 random(94);
        nodes.resize(kDrawItemCount);
        items.resize(kDrawItemCount);
        for (size_t i = 0; i < kDrawItemCount; ++i)
        {
            RenderNode& node = nodes[i];
            node.rendererData.sortingKey = 0x80008000u + uint32_t(random() % 3);
            node.rendererData.staticBatchSubMeshCount = uint16_t(random() % 4 == 0 ? 1 : 0);
            node.typeWord = uint32_t(random() % 64);
            DrawItem& item = items[i];
            item = DrawItem{};
            item.nodeIndex = uint32_t(i);
            item.renderQueue = int16_t(2000 + random() % 3 * 50);
            item.batchKey = uint32_t(random() % 256) << 24;
            item.distance = -float(random() % 100000) * 0.01f;
            // Repeats the node's type word in the upper 16 bits, so type 5 gives 0x50000. The two
            // must agree, as they describe the same node.
            item.subMeshAndBatch = node.typeWord << 16;
        }
    }
    std::vector<RenderNode> nodes;
    std::vector<DrawItem> items;
};

const DrawSortInput& Input()
{
    // Built on first use and const, so neither benchmark can hand the other an already sorted
    // array.
    static const DrawSortInput input;
    return input;
}

void BM_DrawItemSort(benchmark::State& state)
{
    const DrawSortInput& input = Input();
    std::vector<DrawItem> items;
    for (auto _ : state)
    {
        // Sorting works in place, so the unsorted order has to be restored before every run. The
        // copy is timed, but the baseline pays for it as well, and the vector's memory is reused
        // after the first iteration.
        items = input.items;
        SortDrawItems(items.data(), items.size(), input.nodes.data(), kOpaqueSortFlags);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_DrawItemSort)->Unit(benchmark::kMillisecond);

void BM_StdSortDrawItems(benchmark::State& state)
{
    const DrawSortInput& input = Input();
    const RenderNode* nodes = input.nodes.data();
    std::vector<DrawItem> items;
    for (auto _ : state)
    {
        items = input.items;
        // The lambda supplies the node array that CompareDrawItems needs besides the two items,
        // since std::sort passes only the items.
        std::sort(items.begin(), items.end(), [nodes](const DrawItem& a, const DrawItem& b) { return CompareDrawItems(a, b, nodes, kOpaqueSortFlags); });
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_StdSortDrawItems)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_DrawItemSort, BM_StdSortDrawItems, 1.1);
} // namespace
