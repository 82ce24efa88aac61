#include "bench/BenchPairs.h"

#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// One hot block allocated and freed again, on one thread.
static void BM_MallocWithLabel(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = MallocWithLabel(size, 16, kMemDefault);
        benchmark::DoNotOptimize(block);
        FreeWithLabel(block, kMemDefault);
    }
}

static void BM_SystemMalloc(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = malloc(size);
        benchmark::DoNotOptimize(block);
        free(block);
    }
}

BENCHMARK(BM_MallocWithLabel)->Arg(16)->Arg(64)->Arg(1024);
BENCHMARK(BM_SystemMalloc)->Arg(16)->Arg(64)->Arg(1024);
QUARN_BENCHMARK_PAIR(BM_MallocWithLabel, BM_SystemMalloc);
