// The allocators behind the labelled entry points, against the C library's heap
// and mimalloc: one hot block and 1,024 live blocks at several sizes on one and
// two threads, temporary memory in stack order, and job memory released on
// another thread.
//
// mimalloc is a baseline only. Its Debian library also exports malloc and free,
// so linking it would replace the system heap for the whole process; it is loaded
// at run time without adding its symbols to the global scope, and only mi_malloc
// and mi_free are called.

#include "bench/BenchPairs.h"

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
    static bool Available(benchmark::State&) { return true; }
    static void* Allocate(size_t size) { return MallocWithLabel(size, 16, kMemDefault); }
    static void Free(void* ptr) { FreeWithLabel(ptr, kMemDefault); }
};

struct GlibcHeap
{
    static bool Available(benchmark::State&) { return true; }
    static void* Allocate(size_t size) { return malloc(size); }
    static void Free(void* ptr) { free(ptr); }
};

struct MimallocHeap
{
    static bool Available(benchmark::State& state)
    {
        if (GetMimalloc().allocate != nullptr)
            return true;
        state.SkipWithError("mimalloc is not installed");
        return false;
    }
    static void* Allocate(size_t size) { return GetMimalloc().allocate(size); }
    static void Free(void* ptr) { GetMimalloc().release(ptr); }
};

// One block allocated and freed again.
template<typename Heap>
void HotBlock(benchmark::State& state)
{
    if (!Heap::Available(state))
        return;
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = Heap::Allocate(size);
        benchmark::DoNotOptimize(block);
        Heap::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// 1,024 blocks allocated, then freed in allocation order. Time per block.
template<typename Heap>
void LiveBlocks(benchmark::State& state)
{
    if (!Heap::Available(state))
        return;
    constexpr int kBlocks = 1024;
    const size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state)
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
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Every size on one and on two threads (the library crosses the two lists).
void SizesAndThreads(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t size : {16, 64, 128, 1024, 65536})
        benchmark->Arg(size);
    benchmark->Threads(1)->Threads(2)->UseRealTime();
}
}

static void BM_LabelHot(benchmark::State& state) { HotBlock<LabelHeap>(state); }
static void BM_GlibcHot(benchmark::State& state) { HotBlock<GlibcHeap>(state); }
static void BM_MimallocHot(benchmark::State& state) { HotBlock<MimallocHeap>(state); }
static void BM_LabelLive1024(benchmark::State& state) { LiveBlocks<LabelHeap>(state); }
static void BM_GlibcLive1024(benchmark::State& state) { LiveBlocks<GlibcHeap>(state); }
static void BM_MimallocLive1024(benchmark::State& state) { LiveBlocks<MimallocHeap>(state); }

BENCHMARK(BM_LabelHot)->Apply(SizesAndThreads);
BENCHMARK(BM_GlibcHot)->Apply(SizesAndThreads);
BENCHMARK(BM_MimallocHot)->Apply(SizesAndThreads);
BENCHMARK(BM_LabelLive1024)->Apply(SizesAndThreads);
BENCHMARK(BM_GlibcLive1024)->Apply(SizesAndThreads);
BENCHMARK(BM_MimallocLive1024)->Apply(SizesAndThreads);
QUARN_BENCHMARK_PAIR(BM_LabelHot, BM_GlibcHot);
QUARN_BENCHMARK_PAIR(BM_LabelHot, BM_MimallocHot);
QUARN_BENCHMARK_PAIR(BM_LabelLive1024, BM_GlibcLive1024);
QUARN_BENCHMARK_PAIR(BM_LabelLive1024, BM_MimallocLive1024);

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
