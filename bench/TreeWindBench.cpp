#include "bench/BenchPairs.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/TreeRendererPool.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Sheets of windless trees, laid out with the full wind layout and filled once.
std::vector<std::unique_ptr<ShaderPropertySheet>> WindlessSheets(int64_t count)
{
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    std::vector<std::unique_ptr<ShaderPropertySheet>> sheets;
    const SpeedTreeWindPhases phases;
    for (int64_t i = 0; i < count; ++i)
    {
        sheets.push_back(std::make_unique<ShaderPropertySheet>(kMemTerrain));
        SetupWindPropertyLayout(*sheets.back(), false);
        FillWindProperties(*sheets.back(), false, nullptr, phases);
    }
    return sheets;
}

// Every frame each windless tree asks for its sheet to say no wind: recognised by the
// hash and left alone.
void BM_SpeedTreeWindNoWindSkip(benchmark::State& state)
{
    auto sheets = WindlessSheets(state.range(0));
    const SpeedTreeWindPhases phases;
    for (auto _ : state)
        for (auto& sheet : sheets)
            FillWindProperties(*sheet, false, nullptr, phases);
    benchmark::DoNotOptimize(sheets.front()->GetHash());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpeedTreeWindNoWindSkip)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The obvious way: write the sixteen zero values and hash the sheet again every frame.
void BM_RewriteWindSheets(benchmark::State& state)
{
    auto sheets = WindlessSheets(state.range(0));
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (auto _ : state)
        for (auto& sheet : sheets)
        {
            sheet->SetFloat(GetWindEnabledPropertyName(), 0.0f);
            for (int32_t vector = 0; vector < kSpeedTreeWindConstantCount; ++vector)
                sheet->SetVector(GetWindVectorPropertyName(vector), zero);
            sheet->ComputeHash();
        }
    benchmark::DoNotOptimize(sheets.front()->GetHash());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RewriteWindSheets)->Arg(1000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_SpeedTreeWindNoWindSkip, BM_RewriteWindSheets, 0.2);
} // namespace

namespace
{
// A tree renderer's per-instance renderers made and destroyed as a rebuild does: from
// the pool, destroyed in place, the pool cleared.
void BM_TreeRendererPool(benchmark::State& state)
{
    TreeLayerRenderer owner;
    TreeRendererPool pool;
    std::vector<LODTreeBillboardRenderer*> renderers(size_t(state.range(0)));
    for (auto _ : state)
    {
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i] = pool.Create<LODTreeBillboardRenderer>(&owner, int32_t(i), -1, 1);
        benchmark::DoNotOptimize(renderers.back());
        for (LODTreeBillboardRenderer* renderer : renderers)
            TreeRendererPool::Destroy(renderer);
        pool.Clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeRendererPool)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The obvious way: one heap allocation per renderer.
void BM_MallocFreeTreeRenderers(benchmark::State& state)
{
    TreeLayerRenderer owner;
    std::vector<LODTreeBillboardRenderer*> renderers(size_t(state.range(0)));
    for (auto _ : state)
    {
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i] = new LODTreeBillboardRenderer(&owner, int32_t(i), -1, 1);
        benchmark::DoNotOptimize(renderers.back());
        for (LODTreeBillboardRenderer* renderer : renderers)
            delete renderer;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MallocFreeTreeRenderers)->Arg(10000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TreeRendererPool, BM_MallocFreeTreeRenderers, 0.5);
} // namespace
