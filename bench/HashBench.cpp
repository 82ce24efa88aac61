/*
 * Runs each hash over the first 16, 1024 or 1048576 bytes of one shared pseudo-random buffer and
 * reports bytes per second. The buffer is fetched before the timed loop, so building it is not
 * measured, and results go through DoNotOptimize so that the hashing cannot be dropped.
 */
#include "bench/BenchPairs.h"

#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/CityHash.h"
#include "Runtime/utilities/SpookyHash.h"

#include <benchmark/benchmark.h>

#include <xxhash.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

// Hashes and checksums over 16 B, 1 KiB and 1 MiB inputs. CRC-32 is measured against
// zlib's crc32 (same checksum, a faster multi-table algorithm); the engine's own
// fast hashes against xxHash's XXH64.
namespace
{
// Filled once, on first use, by a linear congruential generator with a fixed seed, so every run
// hashes the same bytes. The top byte of the state is taken because the low bits repeat after
// short periods; the first byte comes out as 117.
const std::vector<uint8_t>& Input()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> data(1 << 20);
        uint32_t x = 0x12345678u;
        for (uint8_t& b : data)
        {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return data;
    }();
    return bytes;
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The largest size equals the length of Input(); a bigger one would read past its end.
void InputSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(16)->Arg(1024)->Arg(1 << 20);
}
}

static void BM_CRC32Update(benchmark::State& state)
{
    const uint8_t* data = Input().data();
    const size_t length = size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32End(CRC32Update(CRC32Begin(), data, length)));
    SetBytes(state);
}
BENCHMARK(BM_CRC32Update)->Apply(InputSizes);

static void BM_ZlibCrc32(benchmark::State& state)
{
    const uint8_t* data = Input().data();
    const size_t length = size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data, uInt(length)));
    // Bytes per iteration are the benchmark's argument, which makes rates comparable across
    // hashes.
    SetBytes(state);
}
BENCHMARK(BM_ZlibCrc32)->Apply(InputSizes);
QUARN_BENCHMARK_PAIR(BM_CRC32Update, BM_ZlibCrc32);

static void BM_CityHash64(benchmark::State& state)
{
    const uint8_t* data = Input().data();
    const size_t length = size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CityHash64(data, length));
    SetBytes(state);
}
BENCHMARK(BM_CityHash64)->Apply(InputSizes);

static void BM_SpookyHash128(benchmark::State& state)
{
    const uint8_t* data = Input().data();
    const size_t length = size_t(state.range(0));
    for (auto _ : state)
    {
        // Hash128 reads these as seeds and overwrites them with the result, so they are reset for
        // each iteration.
        uint64_t hash1 = 0;
        uint64_t hash2 = 0;
        SpookyHash::Hash128(data, length, &hash1, &hash2);
        benchmark::DoNotOptimize(hash1);
        benchmark::DoNotOptimize(hash2);
    }
    SetBytes(state);
}
BENCHMARK(BM_SpookyHash128)->Apply(InputSizes);

static void BM_XXH64(benchmark::State& state)
{
    const uint8_t* data = Input().data();
    const size_t length = size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH64(data, length, 0));
    SetBytes(state);
}
BENCHMARK(BM_XXH64)->Apply(InputSizes);
QUARN_BENCHMARK_PAIR(BM_CityHash64, BM_XXH64);
QUARN_BENCHMARK_PAIR(BM_SpookyHash128, BM_XXH64);
