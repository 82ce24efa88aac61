// A custom event with its parameters turned into the line the event queue stores,
// against the same members written straight with rapidjson's writer.
#include "bench/BenchPairs.h"
#include "Modules/services/analytics/CustomEvents.h"

#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace
{
// Both timestamps are fixed and shared by the two benchmarks, so neither reads a clock and both
// write the same digits.
constexpr uint64_t kTs = 1700000000123ull;
constexpr uint64_t kSinceStart = 987654;

std::string ParamName(int64_t index)
{
    return "param_" + std::to_string(index);
}

void BM_CustomEventSerialize(benchmark::State& state)
{
    // The event is filled once, outside the loop, so the timing covers serialization and not the
    // adding of parameters.
    UserCustomEvent event(EngineString("level_complete"));
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        const EngineString name(ParamName(i).c_str());
        // Even parameters are integers and odd ones strings. With 10 parameters that makes five of
        // each, the integers being 0, 2000, 4000, 6000 and 8000; the rapidjson loop must keep the
        // same pattern.
        if (i % 2 == 0)
            event.AddInt32(name, int32_t(i * 1000));
        else
            event.AddString(name, EngineString("value"));
    }
    event.ts = kTs;
    event.t_since_start = kSinceStart;
    EngineString output(kMemString);
    for (auto _ : state)
    {
        SerializeServiceEvent(event, output, 1, "analytics");
        benchmark::DoNotOptimize(output.c_str());
    }
    // Uses the length of the text left by the last iteration, which stands for all of them because
    // the event doesn't change.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}

void BM_RapidJsonWriterEvent(benchmark::State& state)
{
    // Holds at most 64 names, so the benchmark's argument must not exceed 64; it is registered
    // with 10. Building the names here keeps string formatting out of the timed loop.
    std::string names[64];
    for (int64_t i = 0; i < state.range(0); ++i)
        names[i] = ParamName(i);
    std::string output;
    for (auto _ : state)
    {
        // A new buffer and writer in each iteration mean that the buffer's memory is allocated
        // again every time, while output keeps its capacity.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("type");
        writer.String("analytics.custom.v1");
        writer.Key("msg");
        writer.StartObject();
        writer.Key("ts");
        writer.Uint64(kTs);
        writer.Key("t_since_start");
        writer.Uint64(kSinceStart);
        writer.Key("name");
        writer.String("level_complete");
        writer.Key("custom_params");
        writer.StartObject();
        for (int64_t i = 0; i < state.range(0); ++i)
        {
            writer.Key(names[i].c_str(), rapidjson::SizeType(names[i].size()));
            if (i % 2 == 0)
                writer.Int(int(i * 1000));
            else
                writer.String("value");
        }
        // The three calls close custom_params, msg and the root object, in that order.
        writer.EndObject();
        writer.EndObject();
        writer.EndObject();
        output.assign(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
} // namespace

BENCHMARK(BM_CustomEventSerialize)->Arg(10);
BENCHMARK(BM_RapidJsonWriterEvent)->Arg(10);
QUARN_BENCHMARK_PAIR(BM_CustomEventSerialize, BM_RapidJsonWriterEvent, 1.5);
