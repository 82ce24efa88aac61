#include "bench/BenchPairs.h"

#include "Modules/ui/CanvasBatching.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// A full-HD canvas of n elements 20 to 200 units wide, four materials, two textures:
// the cell size the sort job would choose (a tenth of the extent).
std::vector<CanvasRenderElement> MakeCanvasElements(size_t n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, 1920.0f);
    std::uniform_real_distribution<float> y(0.0f, 1080.0f);
    std::uniform_real_distribution<float> size(20.0f, 200.0f);
    std::vector<CanvasRenderElement> elements(n);
    for (size_t i = 0; i < n; ++i)
    {
        const float x0 = x(random);
        const float y0 = y(random);
        const float x1 = x0 + size(random);
        const float y1 = y0 + size(random);
        CanvasRenderElement& e = elements[i];
        e.m_ElementIndex = int32_t(i);
        e.m_MaterialID = int32_t(random() % 4);
        e.m_TextureID = uint32_t(random() % 2);
        e.m_OverlapMin = Vector4f(x0, y0, -x1, -y1);
        e.m_OverlapMax = Vector4f(x1, y1, -x0, -y0);
        e.m_Visible = 1;
    }
    return elements;
}

void BM_CanvasBatchSort(benchmark::State& state)
{
    const std::vector<CanvasRenderElement> elements = MakeCanvasElements(size_t(state.range(0)));
    std::vector<CanvasRenderElement> out(elements.size());
    for (auto _ : state)
    {
        CanvasBatchSort(elements.data(), elements.size(), out.data(), 192);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CanvasBatchSort)->Arg(10000)->Unit(benchmark::kMillisecond);

// The baseline: every element against every earlier one for its depth, then the
// same key sort.
void BM_NaiveOverlapDepths(benchmark::State& state)
{
    const std::vector<CanvasRenderElement> elements = MakeCanvasElements(size_t(state.range(0)));
    std::vector<int32_t> depth(elements.size());
    std::vector<int32_t> order(elements.size());
    for (auto _ : state)
    {
        for (size_t j = 0; j < elements.size(); ++j)
        {
            const CanvasRenderElement& e = elements[j];
            int32_t top = -1;
            bool breaks = false;
            for (size_t i = 0; i < j; ++i)
            {
                const CanvasRenderElement& o = elements[i];
                if (!(o.m_OverlapMin.x < e.m_OverlapMax.x && o.m_OverlapMin.y < e.m_OverlapMax.y && o.m_OverlapMin.z < e.m_OverlapMax.z &&
                        o.m_OverlapMin.w < e.m_OverlapMax.w))
                    continue;
                if (depth[i] > top)
                {
                    top = depth[i];
                    breaks = false;
                }
                if (depth[i] == top && BatchBreakReason(e, o) != 0)
                    breaks = true;
            }
            depth[j] = top < 0 ? 0 : top + (breaks ? 1 : 0);
        }
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = int32_t(k);
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            if (depth[size_t(a)] != depth[size_t(b)])
                return depth[size_t(a)] < depth[size_t(b)];
            if (elements[size_t(a)].m_MaterialID != elements[size_t(b)].m_MaterialID)
                return elements[size_t(a)].m_MaterialID < elements[size_t(b)].m_MaterialID;
            if (elements[size_t(a)].m_TextureID != elements[size_t(b)].m_TextureID)
                return elements[size_t(a)].m_TextureID < elements[size_t(b)].m_TextureID;
            return a < b;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_NaiveOverlapDepths)->Arg(10000)->Unit(benchmark::kMillisecond);

QUARN_BENCHMARK_PAIR(BM_CanvasBatchSort, BM_NaiveOverlapDepths);
} // namespace
