#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Runtime/memory/MemoryLabel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

// A clip's compiled blobs come from a chunked allocator that bumps a position and
// frees all blocks at once: 10,000 small blocks allocated and all released, against
// the same blocks through malloc and free.
namespace
{
constexpr int kBlocks = 10000;

size_t BlockSize(int i)
{
    return size_t(8 + (i * 13) % 56);
}

void BM_ChunkedBlobAllocate(benchmark::State& state)
{
    for (auto _ : state)
    {
        ChunkedBlobAllocator allocator(4096, kMemAnimation);
        for (int i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(allocator.Allocate(BlockSize(i), 4));
        allocator.ReleaseAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}
BENCHMARK(BM_ChunkedBlobAllocate);

void BM_MallocFreeSmall(benchmark::State& state)
{
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            blocks[size_t(i)] = std::malloc(BlockSize(i));
            benchmark::DoNotOptimize(blocks[size_t(i)]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}
BENCHMARK(BM_MallocFreeSmall);
} // namespace

QUARN_BENCHMARK_PAIR(BM_ChunkedBlobAllocate, BM_MallocFreeSmall, 0.2);
