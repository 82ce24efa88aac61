/*
 * Times parsing and printing a large JSON text with the engine's document functions, each against
 * plain RapidJSON on the same input. The text is generated once and shared unchanged by all four
 * benchmarks. The parse pair works on a private copy of it in each iteration, while the print pair
 * parses once before the timed loop. The engine's side sets up the memory manager for the main
 * thread before it creates a document.
 */
#include "bench/BenchPairs.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// About 10 MB of JSON as the script JSON utility and the services write it: an array
// of records with integers, doubles, short and long strings, flags and a small array.
const std::string& JsonBenchText()
{
    static const std::string text = [] {
        std::string out = "{\"records\":[";
        char buffer[512];
        // The size is checked before each record, so the text ends slightly above 10,000,000
        // bytes. Record 3 has x 0.750000, y -4.500, z 0.003, enabled true and weights 3, 0.300000
        // and -3.
        for (int i = 0; out.size() < 10u * 1000u * 1000u; ++i)
        {
            // A record has to fit the 512 bytes with its terminator; snprintf would cut a longer
            // one short and leave the JSON malformed.
            snprintf(buffer, sizeof(buffer),
                "%s{\"id\":%d,\"name\":\"record number %d\",\"position\":{\"x\":%.6f,\"y\":%.3f,\"z\":%g},"
                "\"enabled\":%s,\"tags\":[\"a\",\"bb\",\"a longer tag that lives on the heap\"],\"weights\":[%d,%f,%d]}",
                i == 0 ? "" : ",", i, i, i * 0.25, -i * 1.5, i * 1e-3, (i & 1) ? "true" : "false", i % 7, i * 0.1, -i);
            out += buffer;
        }
        out += "]}";
        return out;
    }();
    return text;
}

void BM_JsonParseInsitu(benchmark::State& state)
{
    GetMemoryManager().InitializeMainThread();
    const std::string& text = JsonBenchText();
    std::vector<char> buffer(text.size() + 1);
    for (auto _ : state)
    {
        // Parsing in place writes into the buffer, so each iteration needs a fresh copy,
        // terminator included. The baseline makes the same copy, so its cost is in both timings.
        memcpy(buffer.data(), text.c_str(), text.size() + 1);
        JsonDocument* document = CreateJsonDocument();
        const JsonParseResult result = ParseJsonInsitu(*document, buffer.data());
        benchmark::DoNotOptimize(result.code);
        DestroyJsonDocument(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonParseInsitu)->Unit(benchmark::kMillisecond);

// The library with its own pool allocator (what the engine's allocator replaces).
void BM_RapidjsonParseInsitu(benchmark::State& state)
{
    const std::string& text = JsonBenchText();
    std::vector<char> buffer(text.size() + 1);
    for (auto _ : state)
    {
        memcpy(buffer.data(), text.c_str(), text.size() + 1);
        // Declared inside the loop, so freeing the document is timed here as it is in the engine's
        // case.
        rapidjson::Document document;
        document.ParseInsitu<rapidjson::kParseNanAndInfFlag>(buffer.data());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RapidjsonParseInsitu)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_JsonParseInsitu, BM_RapidjsonParseInsitu, 1.3);

void BM_JsonPrint(benchmark::State& state)
{
    GetMemoryManager().InitializeMainThread();
    JsonDocument* document = CreateJsonDocument();
    ParseJson(*document, JsonBenchText().c_str());
    for (auto _ : state)
    {
        // A new array each time, so growing the output counts as part of printing, as it does with
        // the baseline's new string buffer.
        dynamic_array<char> out(kMemTempAlloc);
        PrintJson(*document, false, out);
        benchmark::DoNotOptimize(out.data());
    }
    DestroyJsonDocument(document);
}
BENCHMARK(BM_JsonPrint)->Unit(benchmark::kMillisecond);

// The library's own writer into its own string buffer, over the same document.
void BM_RapidjsonWriter(benchmark::State& state)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNanAndInfFlag>(JsonBenchText().c_str());
    for (auto _ : state)
    {
        rapidjson::StringBuffer out;
        // A writer is made per iteration because one that has finished a root value needs a reset
        // before it can write another.
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        document.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
}
BENCHMARK(BM_RapidjsonWriter)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_JsonPrint, BM_RapidjsonWriter, 1.3);
} // namespace
