/*
 * Benchmarks that come in pairs, a library call and a plain counterpart doing comparable work by
 * hand, with the sizes taken from the benchmark argument. The four file benchmarks build the same
 * synthetic image before timing, give each benchmark its own temporary file, and delete that file
 * once the timed loop has ended. The two readers both time a file produced by the cache writer, so
 * they decompress the same content. Throughput is reported in uncompressed image bytes, which
 * keeps the two sides of a pair comparable whatever the compressed size is. The last pair uses no
 * files: it creates the generation system, steps it with nothing queued by this code, and destroys
 * it.
 */
#include "bench/BenchPairs.h"

#include "Modules/procedural/ProceduralOutputCache.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The procedural output cache: writing and reading one output's file (a 20-byte header
// and an LZ4 block) against compressing the same image with LZ4 and writing it, and
// reading a file and decompressing it, directly; an idle generation system's frame
// step against one compare-and-swap.
namespace
{
// An RGBA8 image of side n: a checker with a soft gradient, about as compressible as
// a generated material.
std::vector<uint8_t> MakeImage(int n)
{
    // The factors are widened to size_t before multiplying, so the byte count is not computed in
    // int. For n = 2048 it is 2048 * 2048 * 4 = 16,777,216 bytes.
    std::vector<uint8_t> pixels(size_t(n) * size_t(n) * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * size_t(n) + size_t(x)) * 4];
            // Squares are 64 pixels wide. Pixel (64, 0) gives 1 + 0, which is odd and dark; pixel
            // (64, 64) gives 1 + 1, which is even and light.
            const bool dark = ((x / 64) + (y / 64)) % 2 != 0;
            p[0] = uint8_t(dark ? 40 : 200);
            // The ramp is scaled to n, so it fits a byte at any size: at n = 2048 the last column
            // gives 2047 * 255 / 2048 = 254.
            p[1] = uint8_t((x * 255) / n);
            p[2] = uint8_t((y * 255) / n);
            p[3] = 255;
        }
    return pixels;
}

std::string BenchPath(const char* name)
{
    // The process id keeps two bench processes running at once from writing to each other's files,
    // and the name keeps the benchmarks of one process apart.
    return std::string("/tmp/quarn-bench-") + std::to_string(getpid()) + "-" + name;
}

void BM_ProceduralCacheWrite(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> pixels = MakeImage(n);
    ProceduralCacheImage image;
    // The image only points at the vector's storage, so pixels must outlive it and must not be
    // resized while it is in use.
    image.pixels = pixels.data();
    // Width and height are 16-bit fields, so a benchmark argument above 65535 would be cut off
    // here.
    image.width = image.height = uint16_t(n);
    image.mipCount = 1;
    const std::string path = BenchPath("cache-write.cache");
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteProceduralCacheFile(path.c_str(), image, pixels.size()));
    std::remove(path.c_str());
    // Counts the uncompressed pixels, not the bytes that reach the disk.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_RawLz4FileWrite(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> pixels = MakeImage(n);
    const std::string path = BenchPath("raw-write.lz4");
    for (auto _ : state)
    {
        // The bound is LZ4's worst-case output size for this input, so even incompressible pixels
        // fit in the buffer.
        const int bound = LZ4_compressBound(int(pixels.size()));
        // Allocated and freed inside the loop, so the allocation is part of the measured time. The
        // extra 20 bytes leave room in front of the block for a header of the cache file's size,
        // and a single fwrite then covers both.
        auto* buffer = static_cast<char*>(std::malloc(size_t(bound) + 20));
        const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), buffer + 20, int(pixels.size()), bound);
        FILE* file = std::fopen(path.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(buffer, 1, size_t(compressed) + 20, file));
        std::fclose(file);
        std::free(buffer);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_ProceduralCacheRead(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> pixels = MakeImage(n);
    ProceduralCacheImage image;
    image.pixels = pixels.data();
    image.width = image.height = uint16_t(n);
    image.mipCount = 1;
    const std::string path = BenchPath("cache-read.cache");
    // Written once before the loop, so the timing covers reading and decompressing but not
    // compression.
    WriteProceduralCacheFile(path.c_str(), image, pixels.size());
    for (auto _ : state)
    {
        // A new image receives the result of each read and is released in the same iteration. The
        // release is therefore timed, as the two free calls are in the direct version.
        ProceduralCacheImage read;
        benchmark::DoNotOptimize(ReadProceduralCacheFile(path.c_str(), pixels.size(), read));
        FreeProceduralCacheImage(read);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_RawLz4FileRead(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> pixels = MakeImage(n);
    ProceduralCacheImage image;
    image.pixels = pixels.data();
    image.width = image.height = uint16_t(n);
    image.mipCount = 1;
    const std::string path = BenchPath("raw-read.cache");
    // The cache writer makes this file too, which is why the loop below has to step over a 20-byte
    // header before the LZ4 block.
    WriteProceduralCacheFile(path.c_str(), image, pixels.size());
    for (auto _ : state)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        // Seeking to the end and asking for the position gives the file's length; the second seek
        // returns to the start, without which the read would begin at the end and get nothing.
        std::fseek(file, 0, SEEK_END);
        const long length = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        auto* bytes = static_cast<char*>(std::malloc(size_t(length)));
        benchmark::DoNotOptimize(std::fread(bytes, 1, size_t(length), file));
        std::fclose(file);
        auto* out = static_cast<char*>(std::malloc(pixels.size()));
        // The block is what remains after the header, hence length - 20. The last argument is the
        // capacity of out, which LZ4 does not write past.
        benchmark::DoNotOptimize(LZ4_decompress_safe(bytes + 20, out, int(length - 20), int(pixels.size())));
        std::free(out);
        std::free(bytes);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_SubstanceIdleProcessQueue(benchmark::State& state)
{
    // The system must exist before Get is called, and the pointer is not used after
    // DestroySubstanceSystem.
    CreateSubstanceSystem();
    SubstanceGenerationSystem* system = SubstanceGenerationSystem::Get();
    for (auto _ : state)
        system->ProcessQueue(1);
    DestroySubstanceSystem();
}

void BM_SingleCompareExchange(benchmark::State& state)
{
    std::atomic<int32_t> lock{0};
    for (auto _ : state)
    {
        // Set again in each iteration because a failed exchange overwrites expected with the value
        // it found. The store below puts the lock back to 0, so each exchange finds 0 and
        // succeeds.
        int32_t expected = 0;
        benchmark::DoNotOptimize(lock.compare_exchange_strong(expected, 1));
        lock.store(0, std::memory_order_release);
    }
}
} // namespace

BENCHMARK(BM_ProceduralCacheWrite)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLz4FileWrite)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProceduralCacheRead)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLz4FileRead)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubstanceIdleProcessQueue);
BENCHMARK(BM_SingleCompareExchange);
QUARN_BENCHMARK_PAIR(BM_ProceduralCacheWrite, BM_RawLz4FileWrite, 1.1);
QUARN_BENCHMARK_PAIR(BM_ProceduralCacheRead, BM_RawLz4FileRead, 1.1);
QUARN_BENCHMARK_PAIR(BM_SubstanceIdleProcessQueue, BM_SingleCompareExchange);
