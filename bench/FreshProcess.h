#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// Measurements that must not depend on what ran before them in the same process
// (the allocators keep state for the life of the process: the small-block
// allocator's pages, once cut, stay with their size) run in a process of their
// own. The benchmark's body starts this executable again with a measurement's
// name and arguments; the new process sets up the memory manager as every run
// does, runs the measurement alone and prints its time per operation, which the
// benchmark then reports as the time of each of its iterations (manual time).
//
// Register a benchmark with QUARN_FRESH_PROCESS_BENCHMARK and give it two
// arguments per run (Args({a, b})); the measurement gets them and returns
// nanoseconds per operation, or a negative value when it cannot run. Each
// repetition is one process.
typedef double (*FreshProcessMeasurement)(const std::vector<int64_t>& arguments);

struct FreshProcessRegistration
{
    FreshProcessRegistration(const char* name, FreshProcessMeasurement measurement);
};

// The body of a benchmark whose figure comes from a fresh process.
void ReportFreshProcessMeasurement(benchmark::State& state, const char* name);

// In main, before the benchmark library starts: when the command line asks for a
// fresh-process measurement, runs it, prints its figure and returns true.
bool RunFreshProcessMeasurementIfAsked(int argc, char** argv);

// Runs operations(count) on `threads` threads at once (the calling thread is one
// of them) and returns the wall time per operation of each thread, in
// nanoseconds: the count grows until a round takes about 50 ms, and the median of
// three such rounds is returned.
template<typename Operations>
double TimePerOperation(int threads, Operations operations)
{
    auto round = [&](int64_t count) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> others;
        for (int i = 1; i < threads; ++i)
        {
            others.emplace_back([&] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                {
                }
                operations(count);
            });
        }
        while (ready.load() != threads - 1)
        {
        }
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        operations(count);
        for (std::thread& other : others)
            other.join();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    int64_t count = 1000;
    while (round(count) < 5e6 && count < (int64_t(1) << 40))
        count *= 2;
    count *= 10;
    double times[3];
    for (double& time : times)
        time = round(count) / double(count);
    if (times[0] > times[1])
        std::swap(times[0], times[1]);
    if (times[1] > times[2])
        std::swap(times[1], times[2]);
    if (times[0] > times[1])
        std::swap(times[0], times[1]);
    return times[1];
}

#define QUARN_FRESH_PROCESS_BENCHMARK(name, measurement)                                                       \
    static FreshProcessRegistration s_FreshProcess_##name(#name, measurement);                                 \
    static void name(benchmark::State& state) { ReportFreshProcessMeasurement(state, #name); }                 \
    BENCHMARK(name)->UseManualTime()->Iterations(1)
