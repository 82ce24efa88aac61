// The line batch of an event block against the plainest assembly of the same text:
// appending the header line and every event with its newline to one std::string.
#include "bench/BenchPairs.h"
#include "Modules/web/cloud/SessionEventBlock.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// The text starts with an opening brace and ends with a closing one, as the baseline's validity
// test requires. The index sets the level and, through its digits, the length.
std::string EventText(int index)
{
    return "{\"type\":\"analytics.custom.v1\",\"msg\":{\"name\":\"level_complete\",\"custom_params\":{\"level\":" +
           std::to_string(index) + ",\"score\":123456,\"time\":42.5},\"ts\":1700000000123,\"t_since_start\":987654}}";
}

const char* const kHeader = "{\"appid\":\"0a1b2c3d\",\"userid\":\"f00dfeed\",\"sessionid\":\"1234567890\",\"platform\":\"LinuxPlayer\"}";

void BM_BuildLineBatch(benchmark::State& state)
{
    SessionEventBlock block;
    block.headerText = kHeader;
    for (int i = 0; i < state.range(0); ++i)
    {
        EventRecord* record = EventRecord::Create(EventText(i).c_str(), 0);
        block.AddEvent(record);
        // Gives up the reference that Create returned; the block goes on using the event in the
        // timed loop.
        record->Release();
    }
    EngineString output(kMemString);
    uint64_t bitZero = 0, skipped = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(block.BuildLineBatch(size_t(state.range(0)), "common", output, bitZero, skipped));
        benchmark::DoNotOptimize(output.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}

void BM_StringAppendBatch(benchmark::State& state)
{
    std::vector<std::string> events;
    for (int i = 0; i < state.range(0); ++i)
        events.push_back(EventText(i));
    // Wraps the header in an object under the same name that BuildLineBatch is given, and ends the
    // line. It is built once, outside the timed loop.
    const std::string header = std::string("{\"common\":") + kHeader + "}\n";
    std::string output;
    for (auto _ : state)
    {
        // A fresh string without a reserve, so growing it from empty is part of the cost.
        std::string text;
        text += header;
        for (const std::string& event : events)
        {
            // The validity test the batch makes of every event.
            if (event.empty() || event.front() != '{' || event.back() != '}')
                continue;
            text += event;
            text += '\n';
        }
        // Copied and not moved, so the whole text is written a second time; output outlives the
        // loop because its size is needed below.
        output = text;
        benchmark::DoNotOptimize(output.data());
    }
    // Each iteration makes the same text, so the size of the last one holds for all.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
} // namespace

BENCHMARK(BM_BuildLineBatch)->Arg(300);
BENCHMARK(BM_StringAppendBatch)->Arg(300);
QUARN_BENCHMARK_PAIR(BM_BuildLineBatch, BM_StringAppendBatch, 1.0);
