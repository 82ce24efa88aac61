/*
 * Times StreamedClipKeyList, from adding keys to the packed clip, against copying and sorting the
 * same keys with std::sort. Both benchmarks read one constant key vector, made on first use from a
 * fixed seed, and fill a container of their own in each iteration. The input is therefore unsorted
 * as a whole each time, though it is already in time order within each curve.
 */
#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/StreamedClipKeyList.h"
#include "Runtime/memory/MemoryLabel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Packing a clip's streamed curves: 1,000,000 segment keys of 1,000 curves, added
// curve by curve as the builder does, sorted by time and curve and packed into
// frames, against std::sort of the same keys by the same order.
namespace
{
constexpr int kCurves = 1000;
constexpr int kKeysPerCurve = 1000;

std::vector<StreamedClipKey> MakeKeys()
{
    std::vector<StreamedClipKey> keys;
    keys.reserve(size_t(kCurves) * kKeysPerCurve);
    uint32_t seed = 12345u;
    for (int curve = 0; curve < kCurves; ++curve)
    {
        // Restarts for each curve and is advanced before use, so no key lies at 0 and times rise
        // strictly within a curve.
        float time = 0.0f;
        for (int k = 0; k < kKeysPerCurve; ++k)
        {
            // The top four bits are zero for about one value in sixteen, which picks the short
            // step.
            seed = seed * 1664525u + 1013904223u;
            // Most curves keyed at the clip's frames, some in between.
            time += (seed >> 28) == 0 ? 0.004f : 1.0f / 30.0f;
            keys.push_back(StreamedClipKey{time, curve, {0.0f, 0.0f, 1.0f, float(k)}});
        }
    }
    return keys;
}

const std::vector<StreamedClipKey>& Keys()
{
    static const std::vector<StreamedClipKey> s_Keys = MakeKeys();
    return s_Keys;
}

void BM_BuildStreamedClip(benchmark::State& state)
{
    const std::vector<StreamedClipKey>& keys = Keys();
    AnimationCurveCacheTpl<float> segment;
    for (auto _ : state)
    {
        StreamedClipKeyList list(kCurves, uint32_t(keys.size()));
        for (const StreamedClipKey& key : keys)
        {
            segment.time = key.time;
            std::copy(key.coeff, key.coeff + 4, segment.coeff);
            list.AddKeyFromSegment(segment, key.curveIndex);
        }
        // The clip's data lives in this allocator's memory, so the clip may only be read before
        // ReleaseAll.
        ChunkedBlobAllocator allocator(1 << 20, kMemAnimation);
        StreamedClip clip;
        benchmark::DoNotOptimize(list.Build(clip, allocator));
        benchmark::DoNotOptimize(clip.data.Get());
        allocator.ReleaseAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_BuildStreamedClip)->Unit(benchmark::kMillisecond);

void BM_StdSortKeys(benchmark::State& state)
{
    const std::vector<StreamedClipKey>& keys = Keys();
    for (auto _ : state)
    {
        std::vector<StreamedClipKey> copy;
        copy.reserve(keys.size());
        for (const StreamedClipKey& key : keys)
            copy.push_back(key);
        std::sort(copy.begin(), copy.end(), [](const StreamedClipKey& a, const StreamedClipKey& b) {
            // Keys at equal times are ordered by curve. Since no curve repeats a time, no two keys
            // compare equal and the unstable sort has just one possible result.
            return a.time < b.time || (a.time == b.time && a.curveIndex < b.curveIndex);
        });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_StdSortKeys)->Unit(benchmark::kMillisecond);
} // namespace

QUARN_BENCHMARK_PAIR(BM_BuildStreamedClip, BM_StdSortKeys, 1.3);
