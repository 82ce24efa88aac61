/*
 * Compares two ways to keep tree billboards in back-to-front order for a walking camera. One
 * splits the forest into batches and sorts a leaf's trees again only when the camera enters
 * another view cell of that leaf; the other sorts all the trees by distance every frame. Both use
 * the same generated forest and camera path. The batch orders and each leaf's last cell live on
 * between frames, and that is where the saving comes from.
 */
#include "bench/BenchPairs.h"

#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Runtime/math/AABB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
const Vector3f kTerrainPosition(0.0f, 0.0f, 0.0f);
const Vector3f kTerrainSize(2000.0f, 100.0f, 2000.0f);

// A forest of mesh trees spread over the terrain by a fixed sequence.
std::unique_ptr<TreeInstanceStore> Forest(int64_t count)
{
    auto store = std::make_unique<TreeInstanceStore>();
    store->m_Prepared.emplace_back();
    store->m_Prepared.back().m_Kind = 1;
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed divided by 2^24 give a value from 0 up to but not including
        // 1. A float holds 24 bits exactly, so nothing rounds up to 1.
        return float(seed >> 8) / float(1u << 24);
    };
    for (int64_t i = 0; i < count; ++i)
    {
        TreeInstance instance;
        // Positions are fractions of the terrain size: an x of 0.5 lies at 1000 on this terrain.
        instance.position = Vector3f(next(), 0.0f, next());
        instance.widthScale = instance.heightScale = 1.0f;
        store->m_TreeInstances.push_back(instance);
    }
    return store;
}

// The camera walks across the terrain, half a unit a frame.
Vector3f CameraAt(int64_t frame)
{
    // The path restarts after 4000 frames. Frame 2000 stands at (1000, 20, 1250), and frame 3999
    // has x at 1999.5.
    const float step = float(frame % 4000) * 0.5f;
    return Vector3f(step, 20.0f, 1000.0f + 0.25f * step);
}

void CollectLeaves(TreeBillboardBatchNode* node, std::vector<TreeBillboardBatchNode*>& leaves)
{
    // A missing child ends the recursion, so callers need not check. The collected pointers still
    // belong to the tree and die with its root.
    if (node == nullptr)
        return;
    if (node->IsLeaf())
        leaves.push_back(node);
    CollectLeaves(node->positive, leaves);
    CollectLeaves(node->negative, leaves);
}

// The batches' back-to-front order: every frame each leaf finds the view cell the
// camera is in and orders its quads again only when that cell changed.
void BM_TreeBillboardViewOrder(benchmark::State& state)
{
    const auto store = Forest(state.range(0));
    TreeBillboardBatchNode* root = BuildTreeBillboardBatchTree(*store, kTerrainPosition, kTerrainSize, 500);
    std::vector<TreeBillboardBatchNode*> leaves;
    CollectLeaves(root, leaves);
    std::vector<std::vector<uint32_t>> orders(leaves.size());
    for (size_t i = 0; i < leaves.size(); ++i)
    {
        // Sized once, because ComputeViewCellOrder writes through a bare pointer and the timed
        // loop should not allocate.
        orders[i].resize(leaves[i]->trees.size());
        // Marks the leaf as not yet ordered, so that the first frame fills its order.
        leaves[i]->sortedCell = -1;
    }
    int64_t frame = 0;
    for (auto _ : state)
    {
        const Vector3f camera = CameraAt(frame++);
        for (size_t i = 0; i < leaves.size(); ++i)
        {
            TreeBillboardBatchNode& leaf = *leaves[i];
            const int32_t cell = ComputeViewCell(camera, leaf.bounds);
            if (cell == leaf.sortedCell)
                continue;
            ComputeViewCellOrder(*store, leaf.trees, cell, orders[i].data());
            leaf.sortedCell = cell;
        }
        benchmark::DoNotOptimize(orders.data());
    }
    delete root;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeBillboardViewOrder)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The obvious way: every frame all trees sorted far to near by their distance to the
// camera.
void BM_StdSortTreesByDistance(benchmark::State& state)
{
    const auto store = Forest(state.range(0));
    std::vector<uint32_t> order(store->m_TreeInstances.size());
    std::vector<float> distances(order.size());
    int64_t frame = 0;
    for (auto _ : state)
    {
        const Vector3f camera = CameraAt(frame++);
        for (size_t i = 0; i < order.size(); ++i)
        {
            // The order starts again from 0, 1, 2 each frame, so a sort does not profit from the
            // previous frame's result.
            order[i] = uint32_t(i);
            // Squared distances sort the same way as distances and save the square root. They are
            // indexed by tree, so they stay in place while the indices move.
            distances[i] = SqrMagnitude(Scale(store->m_TreeInstances[i].position, kTerrainSize) + kTerrainPosition - camera);
        }
        std::sort(order.begin(), order.end(), [&distances](uint32_t a, uint32_t b) { return distances[a] > distances[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortTreesByDistance)->Arg(100000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TreeBillboardViewOrder, BM_StdSortTreesByDistance, 0.2);
} // namespace
