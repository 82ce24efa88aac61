/*
 * Times an allocate and free pair of one block size through the labelled allocator and through the
 * system malloc, with both sides running the same HotPair loop.
 */
#include "bench/BenchPairs.h"
#include "bench/FreshProcess.h"

#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// One hot block allocated and freed again, on one thread, each in a process of
// its own (bench/FreshProcess.h). Arguments: size, threads (1).
namespace
{
template<typename Allocate, typename Free>
double HotPair(const std::vector<int64_t>& arguments, Allocate allocate, Free release)
{
    const size_t size = size_t(arguments[0]);
    // TimePerOperation chooses the count and the lambda performs that many pairs.
    return TimePerOperation(int(arguments[1]), [&](int64_t count) {
        for (int64_t i = 0; i < count; ++i)
        {
            void* block = allocate(size);
            // Makes the pointer escape, so the compiler cannot remove the pair.
            benchmark::DoNotOptimize(block);
            release(block);
        }
    });
}

double MallocWithLabelHot(const std::vector<int64_t>& arguments)
{
    // The block is freed under the label it was allocated with.
    return HotPair(arguments, [](size_t size) { return MallocWithLabel(size, 16, kMemDefault); }, [](void* ptr) { FreeWithLabel(ptr, kMemDefault); });
}

double SystemMallocHot(const std::vector<int64_t>& arguments)
{
    return HotPair(arguments, [](size_t size) { return malloc(size); }, [](void* ptr) { free(ptr); });
}
}

QUARN_FRESH_PROCESS_BENCHMARK(BM_MallocWithLabel, MallocWithLabelHot)->Args({16, 1})->Args({64, 1})->Args({1024, 1});
QUARN_FRESH_PROCESS_BENCHMARK(BM_SystemMalloc, SystemMallocHot)->Args({16, 1})->Args({64, 1})->Args({1024, 1});
QUARN_BENCHMARK_PAIR(BM_MallocWithLabel, BM_SystemMalloc);
