/*
 * Compares the engine's string formatting and case-insensitive comparison with the C library's.
 * The formatting benchmarks come in two lengths, since a short result stays inside the string
 * object and a long one needs an allocation, while the snprintf side writes to a stack buffer both
 * times. Inputs change or are hidden from the optimiser, so that no result can be worked out in
 * advance.
 */
#include "bench/BenchPairs.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <strings.h>

// A typical log line: longer than 15 characters, so the result needs its one
// allocation on top of the formatting.
static void BM_FormatString_ShortMessage(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state)
    {
        // The first result is "Loaded level1.quarn in 12.50 ms (frame 0)", 41 characters. The
        // growing frame number makes each call format something new.
        EngineString text = FormatString("Loaded %s in %.2f ms (frame %d)", "level1.quarn", 12.5, frame++);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_FormatString_ShortMessage);

static void BM_SnPrintfStackBuffer_ShortMessage(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state)
    {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "Loaded %s in %.2f ms (frame %d)", "level1.quarn", 12.5, frame++);
        benchmark::DoNotOptimize(buffer);
        // Forces the formatted characters to be written to the buffer although nothing here reads
        // them.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnPrintfStackBuffer_ShortMessage);
QUARN_BENCHMARK_PAIR(BM_FormatString_ShortMessage, BM_SnPrintfStackBuffer_ShortMessage);

// Results of up to 15 characters stay inline in the string.
static void BM_FormatString_Inline(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state)
    {
        // The mask keeps the number at 65535 or below, so the longest result, "id 65535", has 8
        // characters and stays under the inline limit.
        EngineString text = FormatString("id %d", value++ & 0xffff);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_FormatString_Inline);

static void BM_SnPrintfStackBuffer_Inline(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state)
    {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "id %d", value++ & 0xffff);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnPrintfStackBuffer_Inline);
QUARN_BENCHMARK_PAIR(BM_FormatString_Inline, BM_SnPrintfStackBuffer_Inline);

// Case-insensitive comparison of two equal-length paths differing at the end.
static const char kPathA[] = "Assets/Textures/Environment/RockDiffuse_01.png";
// The two strings differ only in letter case, so a comparison that ignores case finds no
// difference and has to walk all 46 characters.
static const char kPathB[] = "assets/textures/environment/rockdiffuse_01.PNG";

static void BM_StrICmp_Path(benchmark::State& state)
{
    for (auto _ : state)
    {
        const char* a = kPathA;
        const char* b = kPathB;
        // Hides which strings the pointers refer to, so the comparison cannot be evaluated at
        // compile time.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(StrICmp(a, b));
    }
}
BENCHMARK(BM_StrICmp_Path);

static void BM_SystemStrcasecmp_Path(benchmark::State& state)
{
    for (auto _ : state)
    {
        const char* a = kPathA;
        const char* b = kPathB;
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(strcasecmp(a, b));
    }
}
BENCHMARK(BM_SystemStrcasecmp_Path);
QUARN_BENCHMARK_PAIR(BM_StrICmp_Path, BM_SystemStrcasecmp_Path);
