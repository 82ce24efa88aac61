#include "bench/BenchPairs.h"

#include "Modules/particles/MinMaxCurve.h"
#include "Runtime/math/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Particle curve evaluation: a three-key curve over 0..1 for 4096 particles at
// scattered ages, four at a time through the optimized two-segment form, against the
// plain per-particle AnimationCurve evaluation (each particle with its own cache, as
// jobs that share a curve must).
namespace
{
constexpr int kParticles = 4096;

const Keyframe kKeys[3] = { Keyframe(0.0f, 0.0f, 0.0f, 2.0f), Keyframe(0.4f, 1.0f, 0.0f, 0.0f), Keyframe(1.0f, 0.2f, -1.0f, 0.0f) };

struct Ages
{
    std::vector<float> t;
    std::vector<float> r;
    Ages() : t(kParticles), r(kParticles)
    {
        uint32_t x = 0x2545F491u;
        for (int i = 0; i < kParticles; ++i)
        {
            x = x * 1664525u + 1013904223u;
            t[size_t(i)] = float(x >> 8) / 16777216.0f;
            r[size_t(i)] = float((x * 7u) >> 8) / 16777216.0f;
        }
    }
};

const Ages& GetAges()
{
    static const Ages ages;
    return ages;
}
}

static void BM_EvaluateMinMaxCurveX4(benchmark::State& state)
{
    MinMaxCurve curve;
    curve.Reset(kMinMaxCurveCurve, 3.0f);
    curve.EditMaxCurve().Assign(kKeys, kKeys + 3);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    const Ages& ages = GetAges();
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; i += 4)
            EvaluateMinMaxCurveX4(curve, &ages.t[size_t(i)], &ages.r[size_t(i)], &out[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_EvaluateMinMaxCurveX4);

static void BM_AnimationCurvePerParticle(benchmark::State& state)
{
    AnimationCurve curve;
    curve.Assign(kKeys, kKeys + 3);
    const Ages& ages = GetAges();
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; ++i)
        {
            AnimationCurve::Cache cache;
            out[size_t(i)] = curve.Evaluate(ages.t[size_t(i)], &cache) * 3.0f;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_AnimationCurvePerParticle);
QUARN_BENCHMARK_PAIR(BM_EvaluateMinMaxCurveX4, BM_AnimationCurvePerParticle);
