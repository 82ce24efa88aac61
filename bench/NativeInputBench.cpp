/*
 * Measures the cost of passing input records from a producer to a handler through
 * NativeInputSystem, against writing the same bytes by hand. Records queued by the main thread or
 * a worker come out in FlushEvents, which reaches CountEvents through the notification table that
 * Counter provides. CountEvents adds to s_Delivered, and the worker benchmark uses that total to
 * tell when a batch has arrived. A ScopedNativeInput must be alive while events are queued and
 * flushed.
 */
#include "bench/BenchPairs.h"

#include "Runtime/input/NativeInputSystem.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Counts what a flush hands over, as a managed handler would read it.
std::atomic<int64_t> s_Delivered{0};
// The records are not read; DoNotOptimize only makes the pointer count as used. Relaxed order is
// enough, as the counter publishes no other data.
void CountEvents(int32_t count, const void* first)
{
    benchmark::DoNotOptimize(first);
    s_Delivered.fetch_add(count, std::memory_order_relaxed);
}
const NativeInputNotifications* Counter()
{
    // Static, because the caller gets a pointer that must stay valid after the return.
    static const NativeInputNotifications notifications = {nullptr, CountEvents, nullptr};
    return &notifications;
}

// Starts each run from a newly initialized input system and a zero total, whatever the run before
// left behind. The destructor only removes the provider; the system stays initialized until the
// next scope cleans it up.
struct ScopedNativeInput
{
    ScopedNativeInput()
    {
        NativeInputSystem::Cleanup();
        NativeInputSystem::Initialize();
        SetNativeInputNotificationProvider(Counter);
        s_Delivered.store(0);
    }
    ~ScopedNativeInput() { SetNativeInputNotificationProvider(nullptr); }
};

// Queueing n control records on the main thread and flushing them to the handler.
void BM_NativeInputQueueAndFlush(benchmark::State& state)
{
    ScopedNativeInput scope;
    const int32_t count = int32_t(state.range(0));
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, 1, i & 7, i, 1.0, 0.5);
        NativeInputSystem::FlushEvents();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same records queued by a worker through the ring while the main thread flushes.
void BM_NativeInputQueueAndFlushFromWorker(benchmark::State& state)
{
    ScopedNativeInput scope;
    const int32_t count = int32_t(state.range(0));
    // Counts batches, not records. The worker compares it with its own `done` and queues one batch
    // for each step it is behind.
    std::atomic<int64_t> requested{0};
    std::atomic<bool> quit{false};
    std::thread worker([&] {
        int64_t done = 0;
        while (!quit.load(std::memory_order_acquire))
        {
            if (requested.load(std::memory_order_acquire) == done)
                continue;
            for (int32_t i = 0; i < count; ++i)
                NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, 1, i & 7, i, 1.0, 0.5);
            ++done;
        }
    });
    int64_t target = 0;
    for (auto _ : state)
    {
        target += count;
        requested.fetch_add(1, std::memory_order_release);
        // Flushing is repeated because the worker may still be queueing. With 1,000 records a
        // batch, the third iteration waits for a total of 3,000, so the loop relies on every
        // record reaching CountEvents.
        while (s_Delivered.load(std::memory_order_relaxed) < target)
            NativeInputSystem::FlushEvents();
    }
    // The worker must be joined before this function returns: it uses the locals by reference, and
    // destroying a joinable std::thread ends the program.
    quit.store(true, std::memory_order_release);
    worker.join();
    state.SetItemsProcessed(state.iterations() * count);
}

// The baseline: the same 36-byte records written into a reused buffer and handed over.
void BM_MemcpyInputRecords(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    std::vector<uint8_t> buffer(size_t(count) * 36);
    for (auto _ : state)
    {
        uint8_t* cursor = buffer.data();
        for (int32_t i = 0; i < count; ++i, cursor += 36)
        {
            const uint32_t type = kNativeInputGenericControl, size = 36;
            const int32_t device = 1, control = i & 7;
            const double time = 1.0, value = 0.5;
            // The fields are packed without padding, which puts the 8-byte time at offset 12, so
            // they are copied bytewise rather than stored through a struct.
            memcpy(cursor, &type, 4);
            memcpy(cursor + 4, &size, 4);
            memcpy(cursor + 8, &device, 4);
            memcpy(cursor + 12, &time, 8);
            memcpy(cursor + 20, &control, 4);
            memcpy(cursor + 24, &i, 4);
            memcpy(cursor + 28, &value, 8);
        }
        CountEvents(count, buffer.data());
        // Makes the compiler treat the buffer as read, so that the writes of each iteration are
        // really carried out.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
} // namespace

BENCHMARK(BM_NativeInputQueueAndFlush)->Arg(1000);
BENCHMARK(BM_NativeInputQueueAndFlushFromWorker)->Arg(1000);
BENCHMARK(BM_MemcpyInputRecords)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_NativeInputQueueAndFlush, BM_MemcpyInputRecords, 3.0);
QUARN_BENCHMARK_PAIR(BM_NativeInputQueueAndFlushFromWorker, BM_MemcpyInputRecords, 10.0);
