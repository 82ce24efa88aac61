#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"

#include <benchmark/benchmark.h>

#include <vector>

// The controller runtime's per-frame blend: a cartesian freeform node of nine children
// on a 3 x 3 grid weighted through its precomputed neighbour lists, against the same
// weights from every pair term.
namespace
{
struct GridNode
{
    HeapRuntimeAllocator heap{kMemAnimation};
    BlendTreeNodeConstant* node = nullptr;
    std::vector<Vector2f> coordinates = std::vector<Vector2f>(9);
    std::vector<float> weights = std::vector<float>(9);
    std::vector<Vector2f> inputs;

    GridNode()
    {
        std::vector<Vector2f> positions;
        std::vector<uint32_t> children;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
            {
                positions.push_back(Vector2f(float(x), float(y)));
                children.push_back(uint32_t(children.size() + 1));
            }
        node = CreateBlendTreeNode2D(1, 2, kBlend2DFreeformCartesian, 9, children.data(), positions.data(), heap);
        for (int i = 0; i < 64; ++i)
            inputs.push_back(Vector2f(-1.2f + 0.037f * float(i), 1.1f - 0.033f * float(i)));
    }
    ~GridNode() { DestroyBlendTreeNode(node, heap); }
};

void BM_FreeformBlendTree(benchmark::State& state)
{
    GridNode grid;
    const Blend2dDataConstant& data = *grid.node->m_Blend2dData;
    for (auto _ : state)
        for (const Vector2f& input : grid.inputs)
        {
            ComputeFreeformCartesianWeights(data, grid.weights.data(), nullptr, grid.coordinates.data(), false, input.x, input.y);
            benchmark::DoNotOptimize(grid.weights.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid.inputs.size()));
}

void BM_FreeformBlendAllPairs(benchmark::State& state)
{
    GridNode grid;
    const Blend2dDataConstant& data = *grid.node->m_Blend2dData;
    const uint32_t n = data.m_ChildPositionCount;
    for (auto _ : state)
        for (const Vector2f& input : grid.inputs)
        {
            for (uint32_t i = 0; i < n; ++i)
                grid.coordinates[i] = input - data.m_ChildPositionArray[i];
            float sum = 0.0f;
            for (uint32_t i = 0; i < n; ++i)
            {
                float w = 1.0f;
                for (uint32_t j = 0; j < n; ++j)
                {
                    if (j == i)
                        continue;
                    const uint32_t m = i + j * n;
                    const float h = 1.0f - Dot(data.m_ChildPairVectorArray[m], grid.coordinates[i]) * data.m_ChildPairAvgMagInvArray[m];
                    if (h < 0.0f)
                    {
                        w = 0.0f;
                        break;
                    }
                    w = w < h ? w : h;
                }
                grid.weights[i] = w;
                sum += w;
            }
            const float inverse = 1.0f / sum;
            for (float& w : grid.weights)
                w *= inverse;
            benchmark::DoNotOptimize(grid.weights.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid.inputs.size()));
}
} // namespace

BENCHMARK(BM_FreeformBlendTree);
BENCHMARK(BM_FreeformBlendAllPairs);
QUARN_BENCHMARK_PAIR(BM_FreeformBlendTree, BM_FreeformBlendAllPairs);
