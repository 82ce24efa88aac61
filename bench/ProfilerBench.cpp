/*
 * Measures what a begin/end sample pair costs a thread in three states (no buffer, a disabled
 * buffer, a recording buffer), and what finding a marker by name costs. The first two states are
 * paired with an empty loop and the recording state with two bare clock reads. Each sample
 * benchmark creates its own profiler and destroys it at the end, so none depends on the state
 * another one left. The look-up benchmarks use a local registry and a local map filled with the
 * same 512 names.
 */
#include "bench/BenchPairs.h"

#include "Runtime/profiler/Profiler.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/ProfilerTime.h"

#include <benchmark/benchmark.h>

#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// --- Profiler::WriteSample: one begin/end pair on one thread ---

namespace
{
// The Profiler is made on a thread of its own, so that the benchmark's thread starts
// without a buffer.
void CreateProfilerElsewhere()
{
    // The join makes creation complete before this returns, so callers can ask for the profiler
    // straight away.
    std::thread([] { CreateProfiler(); }).join();
}

void DestroyProfilerAndSlots()
{
    // The profiler goes first and the per-thread slots are reset after it. Each benchmark that
    // creates a profiler ends here, so the next one can start again without a buffer.
    DestroyProfiler();
    ResetThreadProfilerBufferSlots();
}

// A callback that does nothing, for InitializeThread, so that no callback work enters the timings.
void NoFrames(int32_t, void*) {}
}

static void BM_ProfilerEmptyLoop(benchmark::State& state)
{
    // The id is fetched before the loop, here and in the sample benchmarks, so that GetId is not
    // part of the measured work.
    uint32_t id = g_ProfilerMarkerGCCollect.GetId();
    for (auto _ : state)
    {
        // These two calls keep the compiler from deleting the loop; their cost is the floor that
        // the cheap sample paths are compared with.
        benchmark::DoNotOptimize(id);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProfilerEmptyLoop);

static void BM_ProfilerSamplePairWithoutBuffer(benchmark::State& state)
{
    CreateProfilerElsewhere();
    Profiler* profiler = GetProfiler();
    const uint32_t id = g_ProfilerMarkerGCCollect.GetId();
    for (auto _ : state)
    {
        // InitializeThread has not been called on this thread, so both writes take the path for a
        // thread without a buffer.
        profiler->WriteSample(id, 36);
        profiler->WriteSample(id, 37);
        benchmark::ClobberMemory();
    }
    DestroyProfilerAndSlots();
}
BENCHMARK(BM_ProfilerSamplePairWithoutBuffer);
QUARN_BENCHMARK_PAIR(BM_ProfilerSamplePairWithoutBuffer, BM_ProfilerEmptyLoop);

static void BM_ProfilerSamplePairDisabledBuffer(benchmark::State& state)
{
    CreateProfilerElsewhere();
    Profiler* profiler = GetProfiler();
    profiler->InitializeThread("Bench", "Disabled", NoFrames, nullptr);
    // The thread is registered first and then switched off, so the writes meet a buffer that
    // exists but is disabled, unlike in the benchmark above.
    profiler->SetThreadEnabled(false);
    const uint32_t id = g_ProfilerMarkerGCCollect.GetId();
    for (auto _ : state)
    {
        profiler->WriteSample(id, 36);
        profiler->WriteSample(id, 37);
        benchmark::ClobberMemory();
    }
    // Undoes InitializeThread while the profiler still exists; it has to come before the profiler
    // is destroyed.
    profiler->CleanupThread();
    DestroyProfilerAndSlots();
}
BENCHMARK(BM_ProfilerSamplePairDisabledBuffer);
QUARN_BENCHMARK_PAIR(BM_ProfilerSamplePairDisabledBuffer, BM_ProfilerEmptyLoop);

// The two clock reads a recorded pair makes.
static void BM_ProfilerTwoClockReads(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(GetProfilerTicks());
        benchmark::DoNotOptimize(GetProfilerTicks());
    }
}
BENCHMARK(BM_ProfilerTwoClockReads);

// Recording into the thread's own (unshared) buffer; the filled blocks go to the
// dispatcher, which, without streams, gives them back to the pool.
static void BM_ProfilerSamplePairRecording(benchmark::State& state)
{
    CreateProfilerElsewhere();
    Profiler* profiler = GetProfiler();
    profiler->InitializeThread("Bench", "Recording", NoFrames, nullptr);
    // Recording is switched on after the thread has its buffer, and the two steps are undone in
    // the opposite order after the loop.
    profiler->SetEnabled(true);
    const uint32_t id = g_ProfilerMarkerGCCollect.GetId();
    for (auto _ : state)
    {
        profiler->WriteSample(id, 36);
        profiler->WriteSample(id, 37);
        benchmark::ClobberMemory();
    }
    profiler->SetEnabled(false);
    profiler->CleanupThread();
    DestroyProfilerAndSlots();
}
BENCHMARK(BM_ProfilerSamplePairRecording);
QUARN_BENCHMARK_PAIR(BM_ProfilerSamplePairRecording, BM_ProfilerTwoClockReads);

// --- Marker look-up by name: the registry (read lock) against a standard hash map of
// strings behind a standard reader-writer lock ---

namespace
{
std::vector<std::string> MarkerNames()
{
    std::vector<std::string> names;
    // The count is a power of two, and both look-up loops wrap with & 511: after index 511, 512 &
    // 511 is 0. A different count needs a different mask. The names share their first 23
    // characters, so comparing two of them has to reach the digits.
    for (int i = 0; i < 512; ++i)
        names.push_back("Subsystem.Update.Marker" + std::to_string(i));
    return names;
}
}

static void BM_ProfilerFindSampler(benchmark::State& state)
{
    ProfilerMarkerRegistry registry(kMemProfiler);
    const std::vector<std::string> names = MarkerNames();
    // The keys are converted to EngineString ahead of time, so that the loop times the look-up and
    // not the construction of a string.
    std::vector<EngineString> keys;
    for (const std::string& name : names)
    {
        registry.GetOrCreateSampler(EngineString(name.c_str()), 1, 0);
        keys.emplace_back(name.c_str());
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(registry.FindSampler(keys[i]));
        i = (i + 1) & 511;
    }
}
BENCHMARK(BM_ProfilerFindSampler);

static void BM_StdUnorderedMapFindNameShared(benchmark::State& state)
{
    std::unordered_map<std::string, void*> map;
    std::shared_mutex lock;
    const std::vector<std::string> names = MarkerNames();
    for (const std::string& name : names)
        map[name] = nullptr;
    size_t i = 0;
    for (auto _ : state)
    {
        // Taken and released for each look-up, to match the read lock inside the registry. A
        // single thread runs the loop, so the lock is never contended.
        std::shared_lock<std::shared_mutex> guard(lock);
        // Uses find rather than operator[], which could insert and so must not run under a shared
        // lock.
        benchmark::DoNotOptimize(map.find(names[i]));
        i = (i + 1) & 511;
    }
}
BENCHMARK(BM_StdUnorderedMapFindNameShared);
QUARN_BENCHMARK_PAIR(BM_ProfilerFindSampler, BM_StdUnorderedMapFindNameShared);
