/*
 * Times SortShadowCasterEntries against std::sort on the same 50,000 generated entries, each pass
 * starting again from an unsorted copy.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/shadows/ShadowCasterKeys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Keys as a slice of casters gives them: a few hundred materials, batch values,
// sub-meshes and depths, a tenth two-sided.
std::vector<ShadowCasterSortEntry> MakeShadowSortEntries(size_t count)
{
    // The fixed seed gives both benchmarks the same entries to sort.
    std::mt19937_64 random(11);
    std::vector<ShadowCasterSortEntry> entries(count);
    for (size_t i = 0; i < count; ++i)
    {
        // The parts occupy separate bits, so they can be joined with OR: 0 to 13, 16 to 17, 24 to
        // 29 and 40 to 48, as 300 needs nine bits. Of these, the part at bit 40 weighs most in a
        // comparison.
        const uint64_t key = (random() % 16384) | ((random() % 4) << 16) | ((random() % 64) << 24) | ((random() % 300) << 40) |
            (random() % 10 == 0 ? kShadowCasterKeyTwoSidedBit : 0);
        entries[i] = {key, static_cast<uint32_t>(i), static_cast<uint32_t>(i)};
    }
    return entries;
}
} // namespace

static void BM_SortShadowCasterKeys(benchmark::State& state)
{
    const std::vector<ShadowCasterSortEntry> source = MakeShadowSortEntries(static_cast<size_t>(state.range(0)));
    std::vector<ShadowCasterSortEntry> entries(source.size());
    std::vector<ShadowCasterSortEntry> scratch(source.size());
    for (auto _ : state)
    {
        // Without this copy, later passes would sort sorted input. Its cost is part of both
        // figures, and it needs no allocation since the sizes match.
        entries = source;
        SortShadowCasterEntries(entries.data(), entries.size(), scratch.data());
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_SortShadowCasterKeys)->Arg(50000);

static void BM_StdSortShadowCasterKeys(benchmark::State& state)
{
    const std::vector<ShadowCasterSortEntry> source = MakeShadowSortEntries(static_cast<size_t>(state.range(0)));
    std::vector<ShadowCasterSortEntry> entries(source.size());
    for (auto _ : state)
    {
        entries = source;
        // Compares the key alone, so entries with equal keys may end up in any order.
        std::sort(entries.begin(), entries.end(), [](const ShadowCasterSortEntry& a, const ShadowCasterSortEntry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_StdSortShadowCasterKeys)->Arg(50000);
QUARN_BENCHMARK_PAIR(BM_SortShadowCasterKeys, BM_StdSortShadowCasterKeys, 1.3);
