/*
 * Times the engine's property-name hash on UTF-16 input beside zlib's crc32 on the same characters
 * as bytes. Both benchmarks take their input from one cached table and run over the same list of
 * lengths. Before timing, the engine side checks that the two functions agree on that input.
 */
#include "bench/BenchPairs.h"

#include "Runtime/utilities/PropertyNameHash.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Property-name ids as scripts make them, from the UTF-16 units of a managed string,
// against zlib's crc32 of the same names' bytes already packed: names of 8, 24 and 96
// characters.
namespace
{
struct PropertyNameBenchInput
{
    std::vector<uint16_t> units;
    std::string bytes;
};

const PropertyNameBenchInput& PropertyNameInput(size_t length)
{
    static PropertyNameBenchInput inputs[3];
    // Each length has a slot of its own, and any length other than 8 and 24 goes to the last one.
    // A slot is filled once, so a new length in PropertyNameLengths needs a new slot here as well.
    PropertyNameBenchInput& input = inputs[length == 8 ? 0 : (length == 24 ? 1 : 2)];
    if (input.bytes.empty())
    {
        const char* stem = "_MainTex_ST_BumpScale_DetailNormalMap_";
        // The stem has 38 characters and repeats as needed: length 8 gives "_MainTex", and length
        // 96 gives the stem twice and then its first 20 characters.
        for (size_t i = 0; i < length; ++i)
            input.bytes.push_back(stem[i % 38]);
        // Widens each byte to one 16-bit unit. The stem is plain ASCII, so both forms hold the
        // same values and have the same length.
        input.units.assign(input.bytes.begin(), input.bytes.end());
    }
    return input;
}

void PropertyNameLengths(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(8)->Arg(24)->Arg(96);
}
}

static void BM_PropertyNameFromString(benchmark::State& state)
{
    const PropertyNameBenchInput& input = PropertyNameInput(size_t(state.range(0)));
    // Runs once, outside the timed loop. After SkipWithError the loop below does not iterate, so a
    // hash that disagrees gets an error instead of a time.
    if (PropertyNameHashFromUTF16(input.units.data(), input.units.size()) !=
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.bytes.data()), uInt(input.bytes.size()))))
        state.SkipWithError("the ids differ from zlib's crc32");
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyNameHashFromUTF16(input.units.data(), input.units.size()));
}
BENCHMARK(BM_PropertyNameFromString)->Apply(PropertyNameLengths);

static void BM_ZlibCrc32PropertyName(benchmark::State& state)
{
    const PropertyNameBenchInput& input = PropertyNameInput(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(input.bytes.data()), uInt(input.bytes.size())));
}
BENCHMARK(BM_ZlibCrc32PropertyName)->Apply(PropertyNameLengths);
QUARN_BENCHMARK_PAIR(BM_PropertyNameFromString, BM_ZlibCrc32PropertyName, 1.2);
