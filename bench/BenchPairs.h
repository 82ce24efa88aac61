#pragma once

// Declares that benchmark `name` is measured against `baseline`: after the run the
// ratio name/baseline is printed for every argument both were run with (matching
// "BM_Name/64" with "BM_Baseline/64"). An optional third argument is the ratio the
// pair must not exceed; such rows also print their verdict, "met" or "missed".
struct BenchmarkPair
{
    BenchmarkPair(const char* name, const char* baseline, double goal = 0.0);
};

#define QUARN_BENCHMARK_PAIR(name, baseline, ...) \
    static BenchmarkPair s_Pair_##name##_##baseline(#name, #baseline __VA_OPT__(, ) __VA_ARGS__)
