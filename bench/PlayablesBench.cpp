#include "bench/BenchPairs.h"

#include "Modules/director/PlayablePortPool.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

// A playable's port storage: one pooled node of class 0 (four inputs and four outputs
// of room) taken and returned, against allocating the two port arrays of the same
// room and freeing them, as a playable without the pool would.

static void BM_PlayablePortPoolAcquire(benchmark::State& state)
{
    PlayablePortPool pool;
    pool.Initialize(1.0f);
    pool.ReleasePortNode(pool.AcquirePortNode(0));
    for (auto _ : state)
    {
        PortNode* node = pool.AcquirePortNode(0);
        node->outputs.push_back({0.0f, nullptr, 0});
        benchmark::DoNotOptimize(node);
        pool.ReleasePortNode(node);
    }
}

static void BM_PortArraysMalloc(benchmark::State& state)
{
    for (auto _ : state)
    {
        PortEntry* inputs = static_cast<PortEntry*>(MallocWithLabel(4 * sizeof(PortEntry), 16, kMemDynamicArray));
        PortEntry* outputs = static_cast<PortEntry*>(MallocWithLabel(4 * sizeof(PortEntry), 16, kMemDynamicArray));
        outputs[0] = {0.0f, nullptr, 0};
        benchmark::DoNotOptimize(inputs);
        benchmark::DoNotOptimize(outputs);
        FreeWithLabel(outputs, kMemDynamicArray);
        FreeWithLabel(inputs, kMemDynamicArray);
    }
}

BENCHMARK(BM_PlayablePortPoolAcquire);
BENCHMARK(BM_PortArraysMalloc);
QUARN_BENCHMARK_PAIR(BM_PlayablePortPoolAcquire, BM_PortArraysMalloc, 0.5);
