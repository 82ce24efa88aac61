#include "bench/BenchPairs.h"

#include "Modules/transport/TransportLinearAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <vector>

using namespace qnet;

namespace
{
// Event records of the given size are made in batches of 256, held while a batch
// waits for the script and then freed in the order they were made.
constexpr int kBatch = 256;

// The baseline: every record a malloc and a free behind one mutex, as a shared pool
// guarded by a lock would do.
void BM_MutexMalloc(benchmark::State& state)
{
    std::mutex lock;
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> held(kBatch);
    for (auto _ : state)
    {
        for (void*& record : held)
        {
            std::lock_guard<std::mutex> guard(lock);
            record = malloc(size);
        }
        benchmark::DoNotOptimize(held.data());
        for (void* record : held)
        {
            std::lock_guard<std::mutex> guard(lock);
            free(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexMalloc)->Arg(56);

void BM_TransportLinearAllocator(benchmark::State& state)
{
    // The worker events allocator's blocks: 56 bytes for each of 1024 events.
    TransportLinearAllocator allocator(kMemQnet, 56 * 1024, 16, "Worker events allocator");
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> held(kBatch);
    for (auto _ : state)
    {
        for (void*& record : held)
            record = allocator.Allocate(size, 16);
        benchmark::DoNotOptimize(held.data());
        for (void* record : held)
            allocator.Deallocate(record);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransportLinearAllocator)->Arg(56);
QUARN_BENCHMARK_PAIR(BM_TransportLinearAllocator, BM_MutexMalloc, 1.0);
} // namespace
