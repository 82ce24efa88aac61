/*
 * Compares three pieces of realtime GI support code with simpler equivalents: streamed file reads
 * with pread, a sorted set's content hash with a sort followed by SpookyHash, and a dilating image
 * reduction with a plain box reduction. The input of each pair comes from a shared helper, so both
 * sides see identical data. The helpers for the blob file and the capture image keep their result
 * in a static and build it on first use, outside the timed loops. Steps that change their input
 * get a new copy or a new set in every iteration.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GI/Enlighten/EnlightenFileStream.h"
#include "Runtime/GI/Enlighten/GIImageFilter.h"
#include "Runtime/GI/Enlighten/SortedHashSet.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/SpookyHash.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr size_t kBlobSize = 4u << 20;
// Requests as the kit's readers make them for large blocks: each crosses a page.
constexpr size_t kRequestSize = 6000;

const std::string& GIBlobFile()
{
    // Both read benchmarks share this file. An empty path means that it has not been made yet.
    static std::string path;
    if (path.empty())
    {
        // mkstemp replaces the X characters in place, so the pattern has to be a writable array,
        // and it holds the real name only after the call.
        char pattern[] = "/tmp/quarn-gi-bench-XXXXXX";
        const int descriptor = mkstemp(pattern);
        std::vector<char> bytes(kBlobSize);
        // The conversion to char keeps the low eight bits, so the content repeats every 256 bytes:
        // i = 2 gives 262, stored as 6.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131);
        // A short write counts as a failure. If mkstemp failed, its -1 descriptor makes write
        // fail, so that case also ends here.
        if (write(descriptor, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            abort();
        close(descriptor);
        path = pattern;
        // The lambda needs no capture because path is static. It is registered after path was
        // constructed, so at exit it runs before path is destroyed.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

std::vector<Hash128> RandomHashes(size_t count)
{
    // The fixed seed gives the same sequence on each call, so both hash benchmarks sort the same
    // values.
    std::mt19937_64 random(116);
    std::vector<Hash128> hashes(count);
    for (Hash128& hash : hashes)
        hash = Hash128(random(), random());
    return hashes;
}
} // namespace

// A 4 MiB blob read through the GI file stream in requests that cross pages.
static void BM_EnlightenFileStreamRead(benchmark::State& state)
{
    const std::string& path = GIBlobFile();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    std::vector<char> buffer(kRequestSize);
    for (auto _ : state)
    {
        // Opening and closing are inside the loop here and in the pread version, so both times
        // include them.
        FileAccessor file;
        if (!file.Open(path.c_str(), kFileRead, 0))
            state.SkipWithError("open failed");
        // The stream reads through file, so the file may be closed only after the last Read.
        EnlightenFileStream stream(file);
        // Only whole requests are made: 699 of them cover 4,194,000 of the 4,194,304 bytes. The
        // pread loop has the same bound.
        for (size_t at = 0; at + kRequestSize <= kBlobSize; at += kRequestSize)
            benchmark::DoNotOptimize(stream.Read(buffer.data(), 1, kRequestSize));
        file.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlobSize));
}
BENCHMARK(BM_EnlightenFileStreamRead);

// The same requests with pread on a descriptor.
static void BM_PreadRead(benchmark::State& state)
{
    const std::string& path = GIBlobFile();
    std::vector<char> buffer(kRequestSize);
    for (auto _ : state)
    {
        const int descriptor = open(path.c_str(), O_RDONLY);
        // pread takes the offset as an argument, so the loop needs no seek and the descriptor's
        // own position does not matter.
        for (size_t at = 0; at + kRequestSize <= kBlobSize; at += kRequestSize)
            benchmark::DoNotOptimize(pread(descriptor, buffer.data(), kRequestSize, off_t(at)));
        close(descriptor);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlobSize));
}
BENCHMARK(BM_PreadRead);
QUARN_BENCHMARK_PAIR(BM_EnlightenFileStreamRead, BM_PreadRead, 1.2);

// The content hash of an unsorted set: sorting, dropping duplicates and the hash chain.
static void BM_SortedHashSetContentHash(benchmark::State& state)
{
    const std::vector<Hash128> hashes = RandomHashes(size_t(state.range(0)));
    for (auto _ : state)
    {
        // The set is built anew with the clock stopped. Reusing one set would let later iterations
        // start from a set that has already been hashed once.
        state.PauseTiming();
        SortedHashSet set;
        for (const Hash128& hash : hashes)
            set.Insert(hash);
        state.ResumeTiming();
        benchmark::DoNotOptimize(set.GetContentHash());
    }
}
BENCHMARK(BM_SortedHashSetContentHash)->Arg(10000);

// std::sort of the array, then one SpookyHash over it.
static void BM_SortAndSpookyHash(benchmark::State& state)
{
    const std::vector<Hash128> hashes = RandomHashes(size_t(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        // std::sort works in place, so without a new copy the second iteration would sort data
        // that is already in order.
        std::vector<Hash128> items = hashes;
        state.ResumeTiming();
        std::sort(items.begin(), items.end());
        // SpookyHash reads its two seeds from these variables and then writes the result into
        // them, so they must be zeroed before each call.
        uint64_t first = 0;
        uint64_t second = 0;
        SpookyHash::Hash128(items.data(), items.size() * sizeof(Hash128), &first, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_SortAndSpookyHash)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_SortedHashSetContentHash, BM_SortAndSpookyHash, 1.2);

namespace
{
// A 1024 x 1024 albedo capture: covered charts with one-pixel gaps between them.
const std::vector<uint8_t>& CaptureImage(int32_t size)
{
    static std::vector<uint8_t> pixels;
    // The cache holds one size. Asking for another size rebuilds the same vector, which
    // invalidates references to the earlier content.
    if (pixels.size() != size_t(size) * size_t(size) * 4)
    {
        // Everything starts at zero, so the gap pixels, which the loop skips, keep an alpha of 0
        // while covered ones get 255.
        pixels.assign(size_t(size) * size_t(size) * 4, 0);
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                if (x % 17 != 0 && y % 13 != 0)
                {
                    // Columns 0, 17, 34 and so on and rows 0, 13, 26 and so on stay empty. Pixel
                    // (18, 14) is covered and gets 18, 14, 18 ^ 14 = 28 and 255.
                    uint8_t* p = &pixels[(size_t(y) * size_t(size) + size_t(x)) * 4];
                    p[0] = uint8_t(x);
                    p[1] = uint8_t(y);
                    p[2] = uint8_t(x ^ y);
                    p[3] = 255;
                }
    }
    return pixels;
}
} // namespace

// One dilation pass and one reduction of an RGBA32 capture.
static void BM_GIDilateReduce(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<uint8_t>& image = CaptureImage(size);
    // Half the side in both directions: a capture of 1024 needs 512 * 512 * 4 = 1,048,576 bytes.
    std::vector<uint8_t> out(size_t(size / 2) * size_t(size / 2) * 4);
    for (auto _ : state)
    {
        FilterAndReduceRGBA32(image.data(), size, size, 1, 1, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GIDilateReduce)->Arg(1024);

// The reduction alone, on a copy of the same image.
static void BM_BoxReduce(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<uint8_t>& image = CaptureImage(size);
    std::vector<uint8_t> buffer(image.size());
    for (auto _ : state)
    {
        // The reduction writes into the buffer it reads, so the image is restored every time. This
        // copy is timed, 4 MiB for a side of 1024.
        memcpy(buffer.data(), image.data(), image.size());
        ReduceBox2xRGBA32(buffer.data(), size, size, size);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_BoxReduce)->Arg(1024);
QUARN_BENCHMARK_PAIR(BM_GIDilateReduce, BM_BoxReduce, 3.0);
