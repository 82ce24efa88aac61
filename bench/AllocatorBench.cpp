// The allocators behind the labelled entry points, against the C library's heap
// and mimalloc: one hot block and 1,024 live blocks at several sizes on one and
// two threads, temporary memory in stack order, and job memory released on
// another thread.
//
// The hot-block and live-block pairs, and small blocks once the small-block
// allocator's block is full, are measured in a process of their own each
// (bench/FreshProcess.h): what earlier benchmarks left in the allocators would
// otherwise decide their figures.
//
// mimalloc is a baseline only. Its Debian library also exports malloc and free,
// so linking it would replace the system heap for the whole process; it is loaded
// at run time without adding its symbols to the global scope, and only mi_malloc
// and mi_free are called.

#include "bench/BenchPairs.h"
#include "bench/FreshProcess.h"

#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
struct Mimalloc
{
    void* (*allocate)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
};

const Mimalloc& GetMimalloc()
{
    static const Mimalloc mimalloc = [] {
        Mimalloc loaded;
#ifdef QUARN_MIMALLOC_LIBRARY
        if (void* library = dlopen(QUARN_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL))
        {
            loaded.allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
            loaded.release = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
#endif
        return loaded;
    }();
    return mimalloc;
}

struct LabelHeap
{
    static bool Available() { return true; }
    static void* Allocate(size_t size) { return MallocWithLabel(size, 16, kMemDefault); }
    static void Free(void* ptr) { FreeWithLabel(ptr, kMemDefault); }
};

struct GlibcHeap
{
    static bool Available() { return true; }
    static void* Allocate(size_t size) { return malloc(size); }
    static void Free(void* ptr) { free(ptr); }
};

struct MimallocHeap
{
    static bool Available() { return GetMimalloc().allocate != nullptr; }
    static void* Allocate(size_t size) { return GetMimalloc().allocate(size); }
    static void Free(void* ptr) { GetMimalloc().release(ptr); }
};

// One block allocated and freed again. Arguments: size, threads.
template<typename Heap>
double HotBlock(const std::vector<int64_t>& arguments)
{
    if (!Heap::Available())
        return -1;
    const size_t size = size_t(arguments[0]);
    return TimePerOperation(int(arguments[1]), [size](int64_t count) {
        for (int64_t i = 0; i < count; ++i)
        {
            void* block = Heap::Allocate(size);
            benchmark::DoNotOptimize(block);
            Heap::Free(block);
        }
    });
}

// 1,024 blocks allocated, then freed in allocation order. Time per block.
template<typename Heap>
double LiveBlocks(const std::vector<int64_t>& arguments)
{
    if (!Heap::Available())
        return -1;
    constexpr int kBlocks = 1024;
    const size_t size = size_t(arguments[0]);
    return TimePerOperation(int(arguments[1]), [size](int64_t count) {
        std::vector<void*> blocks(kBlocks);
        for (int64_t round = 0; round < (count + kBlocks - 1) / kBlocks; ++round)
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                // An input-only barrier: with the array element itself as the
                // in-out operand, GCC 12 has dropped the stores to blocks[].
                void* const block = Heap::Allocate(size);
                benchmark::DoNotOptimize(block);
                blocks[i] = block;
            }
            for (int i = 0; i < kBlocks; ++i)
                Heap::Free(blocks[i]);
        }
    });
}

// One hot block after enough blocks of its size are live to fill the small-block
// allocator's 4 MiB block (the elements of 260 of its 16 KiB pages, 4.2 MB), as in
// a scene with a few megabytes of small objects. Arguments: size, threads (1).
template<typename Heap>
double HotBlockPastSmallBlocks(const std::vector<int64_t>& arguments)
{
    const size_t size = size_t(arguments[0]);
    const size_t liveBlocks = 260 * (16368 / ((size + 15) & ~size_t(15)));
    std::vector<void*> live(liveBlocks);
    for (void*& block : live)
        block = Heap::Allocate(size);
    const double time = HotBlock<Heap>(arguments);
    for (void* block : live)
        Heap::Free(block);
    return time;
}

// Every size on one and on two threads (the library crosses the two lists).
void SizesAndThreads(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t size : {16, 64, 128, 1024, 65536})
        for (int64_t threads : {1, 2})
            benchmark->Args({size, threads});
}

void SmallSizesOneThread(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t size : {16, 64, 128})
        benchmark->Args({size, 1});
}
}

QUARN_FRESH_PROCESS_BENCHMARK(BM_LabelHot, HotBlock<LabelHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_GlibcHot, HotBlock<GlibcHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_MimallocHot, HotBlock<MimallocHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_LabelLive1024, LiveBlocks<LabelHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_GlibcLive1024, LiveBlocks<GlibcHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_MimallocLive1024, LiveBlocks<MimallocHeap>)->Apply(SizesAndThreads);
QUARN_FRESH_PROCESS_BENCHMARK(BM_LabelHotPastSmallBlocks, HotBlockPastSmallBlocks<LabelHeap>)->Apply(SmallSizesOneThread);
QUARN_FRESH_PROCESS_BENCHMARK(BM_GlibcHotPastSmallBlocks, HotBlockPastSmallBlocks<GlibcHeap>)->Apply(SmallSizesOneThread);
QUARN_BENCHMARK_PAIR(BM_LabelHot, BM_GlibcHot);
QUARN_BENCHMARK_PAIR(BM_LabelHot, BM_MimallocHot);
QUARN_BENCHMARK_PAIR(BM_LabelLive1024, BM_GlibcLive1024);
QUARN_BENCHMARK_PAIR(BM_LabelLive1024, BM_MimallocLive1024);
QUARN_BENCHMARK_PAIR(BM_LabelHotPastSmallBlocks, BM_GlibcHotPastSmallBlocks);

// ---------------------------------------------------------------------------
// Temporary memory on the main thread: a burst of blocks of mixed sizes freed
// newest first. Time per block.

namespace
{
constexpr size_t kBurstSizes[] = {32, 200, 64, 1000, 16, 128, 500, 48};

template<typename Allocate, typename Free>
void StackOrderBurst(benchmark::State& state, Allocate allocate, Free release)
{
    const int depth = int(state.range(0));
    void* blocks[64];
    for (auto _ : state)
    {
        for (int i = 0; i < depth; ++i)
        {
            // An input-only barrier (see LiveBlocks).
            void* const block = allocate(kBurstSizes[i % 8]);
            benchmark::DoNotOptimize(block);
            blocks[i] = block;
        }
        for (int i = depth - 1; i >= 0; --i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
}

static void BM_TempAllocStack(benchmark::State& state)
{
    StackOrderBurst(state, [](size_t size) { return MallocWithLabel(size, 16, kMemTempAlloc); }, [](void* ptr) { FreeWithLabel(ptr, kMemTempAlloc); });
}

static void BM_GlibcStack(benchmark::State& state)
{
    StackOrderBurst(state, [](size_t size) { return malloc(size); }, [](void* ptr) { free(ptr); });
}

BENCHMARK(BM_TempAllocStack)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_GlibcStack)->Arg(1)->Arg(16)->Arg(64);
QUARN_BENCHMARK_PAIR(BM_TempAllocStack, BM_GlibcStack);

// ---------------------------------------------------------------------------
// Job memory allocated on the benchmark thread and freed on another one, through
// a single-producer single-consumer ring. Time per block.

namespace
{
class ReleaseThread
{
public:
    template<typename Free>
    explicit ReleaseThread(Free release)
        : m_Thread([this, release] {
            for (;;)
            {
                const uint64_t tail = m_Tail.load(std::memory_order_relaxed);
                if (tail == m_Head.load(std::memory_order_acquire))
                {
                    if (m_Stop.load(std::memory_order_acquire) && tail == m_Head.load(std::memory_order_acquire))
                        return;
                    continue;
                }
                release(m_Ring[tail % kCapacity]);
                m_Tail.store(tail + 1, std::memory_order_release);
            }
        })
    {
    }

    ~ReleaseThread()
    {
        m_Stop.store(true, std::memory_order_release);
        m_Thread.join();
    }

    void Push(void* ptr)
    {
        const uint64_t head = m_Head.load(std::memory_order_relaxed);
        while (head - m_Tail.load(std::memory_order_acquire) >= kCapacity)
        {
        }
        m_Ring[head % kCapacity] = ptr;
        m_Head.store(head + 1, std::memory_order_release);
    }

private:
    static constexpr uint64_t kCapacity = 1024;
    void* m_Ring[kCapacity];
    alignas(64) std::atomic<uint64_t> m_Head{0};
    alignas(64) std::atomic<uint64_t> m_Tail{0};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

template<typename Allocate, typename Free>
void CrossThreadRelease(benchmark::State& state, Allocate allocate, Free release)
{
    const size_t size = size_t(state.range(0));
    {
        ReleaseThread releaser(release);
        for (auto _ : state)
        {
            void* block = allocate(size);
            benchmark::DoNotOptimize(block);
            releaser.Push(block);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
}

static void BM_TempJobAllocCrossThread(benchmark::State& state)
{
    CrossThreadRelease(state, [](size_t size) { return MallocWithLabel(size, 16, kMemTempJobAlloc); }, [](void* ptr) { FreeWithLabel(ptr, kMemTempJobAlloc); });
}

static void BM_GlibcCrossThread(benchmark::State& state)
{
    CrossThreadRelease(state, [](size_t size) { return malloc(size); }, [](void* ptr) { free(ptr); });
}

BENCHMARK(BM_TempJobAllocCrossThread)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_GlibcCrossThread)->Arg(64)->Arg(1024)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_TempJobAllocCrossThread, BM_GlibcCrossThread);
