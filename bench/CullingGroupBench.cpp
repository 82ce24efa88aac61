/*
 * Compares CalculateCullingGroupBands with its scalar counterpart on 100,000 spheres. Each
 * benchmark builds its own input outside the timed loop, and the fixed random seed gives both the
 * same spheres. The state bytes are written in place and carried from one iteration to the next.
 */
#include "bench/BenchPairs.h"

#include "Runtime/cameras/CullingGroup.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// Spheres spread over a 200-unit cube around the reference, four distance bands.
struct CullingGroupBandsInput
{
    // Four floats per sphere: x, y, z, then radius. The length must be four times that of states,
    // whose size is passed as the sphere count.
    std::vector<float> spheres;
    std::vector<float> thresholds;
    std::vector<uint8_t> states;
};

CullingGroupBandsInput MakeCullingGroupBandsInput(size_t count)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-100, 100), radius(0.1f, 3);
    CullingGroupBandsInput input;
    for (size_t i = 0; i < count; ++i)
        input.spheres.insert(input.spheres.end(), {position(random), position(random), position(random), radius(random)});
    // Stores squared distances, each four times in a row: 100 four times, then 900, 3,600 and
    // 8,100, making 16 floats for 4 bands. Centers near the cube's far corner lie about 176 units
    // from the reference, beyond the last distance.
    for (float d : {10.0f, 30.0f, 60.0f, 90.0f})
        for (int c = 0; c < 4; ++c)
            input.thresholds.push_back(d * d);
    input.states.resize(count);
    return input;
}
} // namespace

static void BM_CullingGroupBands(benchmark::State& state)
{
    CullingGroupBandsInput input = MakeCullingGroupBandsInput(size_t(state.range(0)));
    for (auto _ : state)
    {
        CalculateCullingGroupBands(input.spheres.data(), input.states.size(), Vector3f(1, 2, 3), input.thresholds.data(), 4, input.states.data());
        benchmark::DoNotOptimize(input.states.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullingGroupBands)->Arg(100000);

static void BM_CullingGroupBandsScalar(benchmark::State& state)
{
    CullingGroupBandsInput input = MakeCullingGroupBandsInput(size_t(state.range(0)));
    for (auto _ : state)
    {
        CalculateCullingGroupBandsScalar(input.spheres.data(), input.states.size(), Vector3f(1, 2, 3), input.thresholds.data(), 4,
            input.states.data());
        benchmark::DoNotOptimize(input.states.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullingGroupBandsScalar)->Arg(100000);
QUARN_BENCHMARK_PAIR(BM_CullingGroupBands, BM_CullingGroupBandsScalar, 0.5);
