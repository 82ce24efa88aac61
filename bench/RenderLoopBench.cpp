/*
 * Times two sorts of one fixed list of shadow caster items. The list is generated once from a
 * constant seed and never modified; each benchmark copies it into its own array with the clock
 * stopped and then sorts that array. The engine's sort and std::sort thus start from the same
 * unsorted order in every iteration.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/PassItemSorting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Sorting the depth pass's 10,000 items (keys as a scene of a few shaders, static
// batches and materials at spread depths would give) with SortShadowCasterPassItems,
// against std::sort with the same ordering.
namespace
{
const std::vector<ShadowCasterPassItem>& GetShadowCasterItems()
{
    // Built by the lambda on the first call and shared afterwards, so whichever benchmark runs
    // first does not change the input of the other.
    static const std::vector<ShadowCasterPassItem> s_Items = [] {
        std::vector<ShadowCasterPassItem> items;
        uint32_t state = 2024;
        auto next = [&] {
            // A linear congruential step that wraps at 32 bits. The low eight bits are dropped
            // because the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int32_t i = 0; i < 10000; ++i)
        {
            const uint32_t mesh = next() % 64;
            const uint32_t inBatch = next() % 4 == 0 ? 1u : 0u;
            // Depths run from -0.5 down to about -1000.49, in steps of 0.01.
            const float depth = -0.5f - float(next() % 100000) * 0.01f;
            uint32_t depthBits;
            // Copies the float's bit pattern into an integer; reading it through a cast pointer
            // would break the aliasing rules.
            __builtin_memcpy(&depthBits, &depth, sizeof(depthBits));
            // The mesh value is shifted to 1 to 64, so it is never 0, and the last value is even,
            // from 0 to 62. With so few distinct values, many items agree in the leading parts of
            // the key.
            const uint64_t key = MakePassItemSortKey(int32_t(next() % 3), mesh + 1, inBatch, next() % 4, depthBits, int32_t(next() % 32) * 2);
            items.push_back(ShadowCasterPassItem{key, i, 0, nullptr, int32_t(next() % 3)});
        }
        return items;
    }();
    return s_Items;
}

void BM_SortShadowCasterPassItems(benchmark::State& state)
{
    const std::vector<ShadowCasterPassItem>& source = GetShadowCasterItems();
    // Sized before the loop, so the assignment inside it reuses the storage.
    std::vector<ShadowCasterPassItem> items(source.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        // Restores the unsorted order; otherwise every iteration after the first would sort a
        // sorted array.
        items = source;
        state.ResumeTiming();
        SortShadowCasterPassItems(items.data(), items.data() + items.size(), ptrdiff_t(items.size()));
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_SortShadowCasterPassItems);

void BM_StdSortShadowCasterPassItems(benchmark::State& state)
{
    const std::vector<ShadowCasterPassItem>& source = GetShadowCasterItems();
    std::vector<ShadowCasterPassItem> items(source.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        items = source;
        state.ResumeTiming();
        std::sort(items.begin(), items.end(), ShadowCasterPassItemLess);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}
BENCHMARK(BM_StdSortShadowCasterPassItems);
QUARN_BENCHMARK_PAIR(BM_SortShadowCasterPassItems, BM_StdSortShadowCasterPassItems);
}
