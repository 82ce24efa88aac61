/*
 * Times animation curve evaluation and float-to-half conversion over lists of one million inputs.
 * Each list is built on first use and then kept, from a formula or a fixed seed, so paired
 * benchmarks read identical data. The curve benchmarks all run through EvaluateAll and differ only
 * in the time list and in whether a cache is passed. The conversions fill an output array as long
 * as the input, and two of them test a condition before timing and skip themselves when it fails.
 */
#include "bench/BenchPairs.h"

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Half.h"
#include "Runtime/math/Random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <vector>

// Curve evaluation through the cache against the direct blend of the two keys, at
// rising times (the usual animation case: most times hit the cached segment or its
// neighbour) and at random times; FloatToHalf's table against a plain branching
// conversion, with the processor's F16C conversion beside it as the limit.
namespace
{
const int kEvaluations = 1000000;

// Sixteen keys 0.25 apart put the last one at 15 * 0.25 = 3.75. Both time lists scale by that same
// 3.75, so a change of key count or spacing has to be carried over to them.
AnimationCurve SixteenKeyCurve()
{
    AnimationCurve curve;
    for (int i = 0; i < 16; ++i)
        curve.AddKey(Keyframe(float(i) * 0.25f, std::sin(float(i)), std::cos(float(i)), std::cos(float(i) + 0.5f)));
    return curve;
}

const std::vector<float>& RisingTimes()
{
    static const std::vector<float> times = [] {
        std::vector<float> t(kEvaluations);
        // Rises from 0 to just under 3.75; i = 500000 gives 1.875. About 66,667 consecutive times
        // fall between two neighbouring keys.
        for (int i = 0; i < kEvaluations; ++i)
            t[size_t(i)] = 3.75f * float(i) / float(kEvaluations);
        return t;
    }();
    return times;
}

const std::vector<float>& RandomTimes()
{
    static const std::vector<float> times = [] {
        std::vector<float> t(kEvaluations);
        // The fixed seed gives the same sequence in every run, so results can be compared.
        Rand r(1234);
        for (float& v : t)
            v = r.GetFloat() * 3.75f;
        return t;
    }();
    return times;
}

const std::vector<float>& HalfInputs()
{
    static const std::vector<float> values = [] {
        std::vector<float> v(kEvaluations);
        Rand r(99);
        for (size_t i = 0; i < v.size(); ++i)
        {
            // Normal, subnormal and out-of-range magnitudes, both signs.
            const float scale = (i % 8 == 0) ? 1e-6f : (i % 8 == 1 ? 1e5f : 100.0f);
            // Spreads a draw from 0..1 over -1..1 before scaling. A draw of 0.9 becomes 0.8 and
            // ends as 8e-7, 80000 or 80: subnormal as a half, beyond the largest half of 65504, or
            // normal.
            v[i] = (r.GetFloat() * 2.0f - 1.0f) * scale;
        }
        return v;
    }();
    return values;
}

void EvaluateAll(benchmark::State& state, const std::vector<float>& times, bool cached)
{
    const AnimationCurve curve = SixteenKeyCurve();
    // Lives outside the timed loop, so its segment carries over from one pass to the next.
    AnimationCurve::Cache cache;
    for (auto _ : state)
    {
        float sum = 0.0f;
        // Tested once per pass and not per evaluation, which keeps the choice out of the inner
        // loops.
        if (cached)
            for (float t : times)
                sum += curve.Evaluate(t, &cache);
        else
            for (float t : times)
                sum += curve.EvaluateWithoutCache(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvaluations);
}

// The conversion written out with branches: the same results as the table (rounding
// to nearest, ties away from zero) for every non-NaN input.
uint16_t FloatToHalfBranching(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int exponent = int((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // Infinity and NaN. Setting 0x200 keeps a NaN a NaN even when its upper mantissa bits are all
    // zero.
    if (exponent == 255)
        return uint16_t(sign | 0x7C00 | (mantissa != 0 ? 0x200 | (mantissa >> 13) : 0));
    const int e = exponent - 127;
    if (e > 15)
        return uint16_t(sign | 0x7C00);
    if (e >= -14)
    {
        const uint32_t half = (uint32_t(e + 15) << 10) | (mantissa >> 13);
        // Adds the highest dropped bit. A carry may run into the exponent, and that is the right
        // result: 65520 gives 0x7BFF + 1 = 0x7C00, infinity.
        return uint16_t(sign | (half + ((mantissa >> 12) & 1)));
    }
    // Below 2^-25, half of the smallest subnormal, everything rounds to a signed zero. Zero itself
    // and subnormal floats arrive here with e = -127.
    if (e < -25)
        return sign;
    // The result is a subnormal half, which has no implied leading one, so the bit is made
    // explicit before shifting. For 2^-25 the shift is 24: the kept part is 0 and the rounding bit
    // 1, giving the smallest subnormal.
    mantissa |= 0x800000;
    const int shift = -(e + 1);
    return uint16_t(sign | ((mantissa >> shift) + ((mantissa >> (shift - 1)) & 1)));
}

// The attribute permits these instructions in this function alone, so the caller must check the
// processor first. Loads and stores are unaligned, and a remainder of fewer than eight values goes
// through the table conversion.
__attribute__((target("avx,f16c"))) void ConvertF16C(const float* in, uint16_t* out, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < count; ++i)
        out[i] = FloatToHalf(in[i]);
}
}

static void BM_CurveEvaluateCachedRising(benchmark::State& state) { EvaluateAll(state, RisingTimes(), true); }
BENCHMARK(BM_CurveEvaluateCachedRising)->Unit(benchmark::kMillisecond);
static void BM_CurveEvaluateWithoutCacheRising(benchmark::State& state) { EvaluateAll(state, RisingTimes(), false); }
BENCHMARK(BM_CurveEvaluateWithoutCacheRising)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CurveEvaluateCachedRising, BM_CurveEvaluateWithoutCacheRising);

static void BM_CurveEvaluateCachedRandom(benchmark::State& state) { EvaluateAll(state, RandomTimes(), true); }
BENCHMARK(BM_CurveEvaluateCachedRandom)->Unit(benchmark::kMillisecond);
static void BM_CurveEvaluateWithoutCacheRandom(benchmark::State& state) { EvaluateAll(state, RandomTimes(), false); }
BENCHMARK(BM_CurveEvaluateWithoutCacheRandom)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CurveEvaluateCachedRandom, BM_CurveEvaluateWithoutCacheRandom);

static void BM_FloatToHalfTable(benchmark::State& state)
{
    const std::vector<float>& in = HalfInputs();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = FloatToHalf(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_FloatToHalfTable)->Unit(benchmark::kMillisecond);

static void BM_FloatToHalfBranching(benchmark::State& state)
{
    const std::vector<float>& in = HalfInputs();
    std::vector<uint16_t> out(in.size());
    // Compares every input before timing starts, so the baseline is timed only if it gives the
    // table's results.
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (FloatToHalfBranching(in[i]) != FloatToHalf(in[i]))
        {
            state.SkipWithError("the branching baseline disagrees with the table");
            return;
        }
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = FloatToHalfBranching(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_FloatToHalfBranching)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_FloatToHalfTable, BM_FloatToHalfBranching);

// The limit: the processor's conversion (ties to even, so not the same results on
// exact midpoints).
static void BM_FloatToHalfF16C(benchmark::State& state)
{
    // The processor's own answer: clang 14 knows no "f16c" for __builtin_cpu_supports.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Both features are needed, because the conversion works on 256-bit AVX registers. __get_cpuid
    // returns 0 if the leaf is unavailable.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_F16C) == 0 || !__builtin_cpu_supports("avx"))
    {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const std::vector<float>& in = HalfInputs();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        ConvertF16C(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_FloatToHalfF16C)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_FloatToHalfF16C, BM_FloatToHalfTable);
