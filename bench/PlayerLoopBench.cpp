/*
 * Times PlayerLoop with a table of empty functions and with the registered stages, both against
 * bare indirect calls, and then the time manager's frame wait against clock_nanosleep. The loop
 * table, graphics device, manager slots, startup clock and batch flag are shared by the whole
 * process, so each benchmark sets what it needs before its loop and clears it afterwards. Both
 * PlayerLoop benchmarks also report how far the number of live allocations moved during the loop.
 * Both frame waits collect one lateness sample per frame and hand them to ReportLateness.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CommandLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
// noinline keeps a real call, and the memory clobber gives the body an effect the compiler can't
// drop; without them the loops could be optimised to nothing.
__attribute__((noinline)) void EmptyEntry()
{
    benchmark::ClobberMemory();
}

// The calls PlayerLoop makes when no fixed step is due, in its order.
constexpr uint8_t kCallOrder[] = {0, 1, 3, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    36, 28, 29, 30, 31, 32, 33, 34, 35, 37, 52, 53, 54, 55, 60, 56, 57, 58, 59, 61, 63, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73,
    74, 75, 80, 81, 82, 113, 76, 77, 78, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 79, 93, 94, 114, 95, 96, 97, 98, 99, 100, 112, 102,
    103, 115, 104, 105, 106, 107, 108, 109, 110, 111};

// Live allocations of every allocator of the memory manager.
uint64_t LiveAllocations()
{
    MemoryManager& memory = GetMemoryManager();
    uint64_t count = 0;
    for (int i = 0; i < memory.GetAllocatorCount(); ++i)
        if (BaseAllocator* allocator = memory.GetAllocatorAt(i))
            count += allocator->GetNumberOfAllocations();
    return count;
}

void BM_PlayerLoopEmptyEntries(benchmark::State& state)
{
    for (PlayerLoopFunction& entry : PlayerLoopTable)
        entry = EmptyEntry;
    // Read after the table is filled, so the counter covers the loop alone. It is a net figure: a
    // block taken and freed within the loop leaves it at 0.
    const uint64_t before = LiveAllocations();
    for (auto _ : state)
        PlayerLoop();
    state.counters["allocations"] = double(LiveAllocations() - before);
    ClearPlayerLoopTable();
}
BENCHMARK(BM_PlayerLoopEmptyEntries);

void BM_BareIndirectCalls(benchmark::State& state)
{
    PlayerLoopFunction table[kPlayerLoopEntryCount];
    for (PlayerLoopFunction& entry : table)
        entry = EmptyEntry;
    // The pointer itself is volatile and is read again in each iteration, so the compiler can't
    // assume which functions the table holds and turn the calls into direct ones.
    PlayerLoopFunction* volatile calls = table;
    for (auto _ : state)
    {
        PlayerLoopFunction* entries = calls;
        for (uint8_t entry : kCallOrder)
            if (PlayerLoopFunction function = entries[entry])
                function();
    }
}
BENCHMARK(BM_BareIndirectCalls);
QUARN_BENCHMARK_PAIR(BM_PlayerLoopEmptyEntries, BM_BareIndirectCalls);

// A clock that is always past the frame's deadline: every reading is 2 ms later.
double s_BenchNow = 0.0;
double ReadAdvancingClock()
{
    // The value is kept between runs of the benchmark, so the clock never steps back; five
    // readings move it on by 10 ms.
    s_BenchNow += 0.002;
    return s_BenchNow;
}

// Every player stage in place, the null device, the time manager and the delayed
// calls in their slots; the frame wait never has to sleep.
void BM_PlayerLoopEmptyFrame(benchmark::State& state)
{
    StartBenchEngine();
    SetStartupClockReading(ReadAdvancingClock);
    GetTimeSinceStartup();
    NullGfxDevice* device = new NullGfxDevice;
    SetGfxDevice(device);
    GameManagerTable& managers = GetManagerContext();
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    time->Awake(0);
    time->ResetTime(true);
    DelayedCallManager* delayed = static_cast<DelayedCallManager*>(Object::Produce(
        &DelayedCallManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    managers.SetManager(kManagerTimeManager, time);
    managers.SetManager(kManagerDelayedCallManager, delayed);
    ClearPlayerLoopTable();
    RegisterPlayerLoopStages();
    ResetPlayerLoopFlags();
    // Sixteen untimed frames come before the allocation count is taken, so that blocks allocated
    // once in the first frames don't show up in the counter.
    for (int i = 0; i < 16; ++i)
        PlayerLoop();
    const uint64_t before = LiveAllocations();
    for (auto _ : state)
        PlayerLoop();
    state.counters["allocations"] = double(LiveAllocations() - before);
    ClearPlayerLoopTable();
    ResetPlayerLoopFlags();
    // The slots are emptied before the objects are deleted, so the table never holds a pointer to
    // a dead manager. The device below is detached before its delete for the same reason.
    managers.SetManager(kManagerTimeManager, nullptr);
    managers.SetManager(kManagerDelayedCallManager, nullptr);
    DeleteObject(delayed);
    DeleteObject(time);
    SetGfxDevice(nullptr);
    delete device;
    SetStartupClockReading(nullptr);
}
BENCHMARK(BM_PlayerLoopEmptyFrame);
QUARN_BENCHMARK_PAIR(BM_PlayerLoopEmptyFrame, BM_BareIndirectCalls);

double MonotonicSeconds()
{
    // Reads the clock that the nanosleep deadlines use, so the two can be compared directly; 5 s
    // and 250,000,000 ns become 5.25.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Each frame's lateness: how much longer than the period it took since the frame
// before, in µs.
void ReportLateness(benchmark::State& state, std::vector<double>& lateness)
{
    std::sort(lateness.begin(), lateness.end());
    // With no samples, size() - 1 would wrap round and the indexing below would read outside the
    // vector.
    if (lateness.empty())
        return;
    // Samples are in seconds, hence the factor 1e6. With 120 sorted samples the median is element
    // 60 and the 99th percentile element 118; with 2000 they are 1000 and 1980.
    state.counters["p50_late_us"] = lateness[lateness.size() / 2] * 1e6;
    state.counters["p99_late_us"] = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)] * 1e6;
}

// A batch run's frame wait: back-to-back waits of an interactive run would return at
// once every other frame (no time elapsed since the last one). The wait's own cadence
// is 0.1 ms shorter than 1 / rate.
void BM_WaitForTargetFrameRate(benchmark::State& state)
{
    StartBenchEngine();
    // Takes out any replacement clock, since the lateness has to be measured in real time.
    SetStartupClockReading(nullptr);
    SetIsBatchMode(true);
    const double rate = double(state.range(0));
    const double period = 1.0 / rate - 0.0001;
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    time->Awake(0);
    // One untimed wait first, so that previous lies on a frame boundary and the first sample spans
    // a whole period.
    time->WaitForTargetFrameRate(float(rate));
    double previous = GetTimeSinceStartup();
    std::vector<double> lateness;
    // Room for every sample is reserved up front, so push_back doesn't reallocate inside the timed
    // loop.
    lateness.reserve(size_t(state.max_iterations));
    for (auto _ : state)
    {
        time->WaitForTargetFrameRate(float(rate));
        const double now = GetTimeSinceStartup();
        lateness.push_back(now - previous - period);
        previous = now;
    }
    ReportLateness(state, lateness);
    DeleteObject(time);
    SetIsBatchMode(false);
}

// The baseline: clock_nanosleep to absolute deadlines on the monotonic clock.
void BM_ClockNanosleepFrames(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const double start = MonotonicSeconds();
    double previous = start;
    std::vector<double> lateness;
    lateness.reserve(size_t(state.max_iterations));
    int64_t frame = 0;
    for (auto _ : state)
    {
        ++frame;
        // Counted from start and not from the last wake-up, so one late frame doesn't push back
        // the later deadlines: at rate 60, frame 3 is due at start + 0.05 s. The samples are gaps
        // between wake-ups, so a frame 2 ms late followed by one on time gives +2 ms and then -2
        // ms.
        const double deadline = start + double(frame) / rate;
        timespec when;
        // The cast drops the fraction, which then becomes nanoseconds: 12.25 gives 12 s and
        // 250,000,000 ns.
        when.tv_sec = time_t(deadline);
        when.tv_nsec = long((deadline - double(when.tv_sec)) * 1e9);
        // A signal can end the sleep early with a nonzero result. The deadline is absolute, so the
        // same call can be repeated without lengthening the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0)
        {
        }
        const double now = MonotonicSeconds();
        lateness.push_back(now - previous - 1.0 / rate);
        previous = now;
    }
    ReportLateness(state, lateness);
}

// The iteration counts are fixed so that both rates run for about two seconds and the percentiles
// rest on a known number of samples.
BENCHMARK(BM_WaitForTargetFrameRate)->Arg(60)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitForTargetFrameRate)->Arg(1000)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockNanosleepFrames)->Arg(60)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockNanosleepFrames)->Arg(1000)->Iterations(2000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_WaitForTargetFrameRate, BM_ClockNanosleepFrames);
} // namespace
