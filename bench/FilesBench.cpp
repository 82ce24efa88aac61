/*
 * Measures what the file layer adds to plain system calls and string operations. One pair reads a
 * 64 MiB temporary file through an accessor and through read; the others work on a list of 100,000
 * generated paths, finding their handler or binding entries to them. The file, the file system and
 * the path list are made on first use and then shared, so each benchmark fetches them before its
 * timed loop. Those that need the memory layer acquire it before the loop and release it after.
 */
#include "bench/BenchPairs.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The file size must stay a multiple of the chunk size: 64 writes of 1 MiB then end exactly at 64
// MiB, the figure used for the throughput.
constexpr size_t kFileSize = 64u << 20;
constexpr size_t kChunkSize = 1u << 20;
constexpr int kPathCount = 100000;

// A 64 MiB file in the temporary folder, written once for the whole run.
const std::string& LargeFile()
{
    static std::string path;
    // An empty path means the file has not been written yet.
    if (path.empty())
    {
        // mkstemp replaces the X characters in place, so this has to be a writable array, and
        // afterwards it holds the real name.
        char pattern[] = "/tmp/quarn-bench-XXXXXX";
        const int descriptor = mkstemp(pattern);
        std::vector<char> chunk(kChunkSize);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 131);
        for (size_t written = 0; written < kFileSize; written += kChunkSize)
        {
            // A short or failed write ends the run, because a smaller file would make the reported
            // throughput wrong.
            if (write(descriptor, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
                abort();
        }
        close(descriptor);
        path = pattern;
        // The handler is registered after the static string was constructed, so at exit it runs
        // before the string is destroyed and can still read the name.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

VirtualFileSystem& BenchFileSystem()
{
    // Creates the file system only if there is none, so the benchmarks can run in any order or
    // alone.
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    return *GetFileSystem();
}

// Paths as the engine binds them: half on disk, half in memory files.
const std::vector<std::string>& Paths()
{
    static std::vector<std::string> paths;
    if (paths.empty())
    {
        // Even numbers become memory paths and odd ones disk paths, such as
        // mem:/assets/level0.bytes and /data/game/assets/level1.bytes.
        // BM_BindMemoryEntries_100000Paths and its baseline rely on this order.
        for (int i = 0; i < kPathCount; ++i)
            paths.push_back((i % 2 == 0 ? "mem:/assets/level" : "/data/game/assets/level") + std::to_string(i) + ".bytes");
    }
    return paths;
}
} // namespace

// Reads the whole file in 1 MiB requests through an entry bound by the file system
// and a file accessor.
static void BM_ReadThroughFileAccessor_64MiB(benchmark::State& state)
{
    const std::string& path = LargeFile();
    // Called only to make sure the file system exists before the accessor opens a path.
    BenchFileSystem();
    std::vector<char> buffer(kChunkSize);
    for (auto _ : state)
    {
        // The accessor lives inside the loop, so opening and closing are timed along with the
        // reads, as they are in the POSIX loop.
        FileAccessor file;
        if (!file.Open(path.c_str(), kFileRead, 0))
            state.SkipWithError("open failed");
        uint64_t total = 0;
        uint64_t count = 0;
        // Each successful read adds the bytes it delivered; the first one to return false ends the
        // loop without being counted.
        while (file.Read(buffer.size(), buffer.data(), &count))
            total += count;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_ReadThroughFileAccessor_64MiB)->Unit(benchmark::kMillisecond);

static void BM_PosixReadLoop_64MiB(benchmark::State& state)
{
    const std::string& path = LargeFile();
    std::vector<char> buffer(kChunkSize);
    for (auto _ : state)
    {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t total = 0;
        ssize_t count;
        // Zero at the end of the file and a negative result on an error both end the loop.
        while ((count = read(descriptor, buffer.data(), buffer.size())) > 0)
            total += uint64_t(count);
        close(descriptor);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_PosixReadLoop_64MiB)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ReadThroughFileAccessor_64MiB, BM_PosixReadLoop_64MiB);

// Binds 100,000 paths to the layer that serves them (the memory layer mounted, the
// disk as default handler), against telling them apart by comparing the prefix.
static void BM_FindHandler_100000Paths(benchmark::State& state)
{
    VirtualFileSystem& fileSystem = BenchFileSystem();
    // The memory layer has to be mounted while the paths are looked up; the matching release comes
    // after the loop.
    fileSystem.AcquireMemoryFileSystem();
    const std::vector<std::string>& paths = Paths();
    for (auto _ : state)
    {
        // Counting the matches uses every lookup's result, so none can be dropped by the
        // optimiser.
        size_t memory = 0;
        for (const std::string& path : paths)
            memory += fileSystem.FindHandler(path.c_str()) == static_cast<FileSystemLayer*>(fileSystem.GetMemoryFileSystem());
        benchmark::DoNotOptimize(memory);
    }
    fileSystem.ReleaseMemoryFileSystem();
}
BENCHMARK(BM_FindHandler_100000Paths)->Unit(benchmark::kMicrosecond);

static void BM_PrefixCompare_100000Paths(benchmark::State& state)
{
    const std::vector<std::string>& paths = Paths();
    for (auto _ : state)
    {
        // A memory path matches at its first character, while a disk path has no match and is
        // scanned to its end.
        size_t memory = 0;
        for (const std::string& path : paths)
            memory += strstr(path.c_str(), "mem:") != nullptr;
        benchmark::DoNotOptimize(memory);
    }
}
BENCHMARK(BM_PrefixCompare_100000Paths)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_FindHandler_100000Paths, BM_PrefixCompare_100000Paths);

// Binding whole entries (path copy, layer lookup, attach) for the memory paths, which
// need no system call.
static void BM_BindMemoryEntries_100000Paths(benchmark::State& state)
{
    VirtualFileSystem& fileSystem = BenchFileSystem();
    fileSystem.AcquireMemoryFileSystem();
    const std::vector<std::string>& paths = Paths();
    for (auto _ : state)
    {
        size_t bound = 0;
        // Steps by two to visit the even positions, which hold the memory paths: 50,000 entries
        // per iteration.
        for (size_t i = 0; i < paths.size(); i += 2)
        {
            // The entry is destroyed at the end of each pass, so its teardown is part of the time.
            FileEntry entry(paths[i].c_str());
            bound += entry.IsBound();
        }
        benchmark::DoNotOptimize(bound);
    }
    fileSystem.ReleaseMemoryFileSystem();
}
BENCHMARK(BM_BindMemoryEntries_100000Paths)->Unit(benchmark::kMicrosecond);

static void BM_CopyPathAndCompare_100000Paths(benchmark::State& state)
{
    const std::vector<std::string>& paths = Paths();
    for (auto _ : state)
    {
        size_t bound = 0;
        for (size_t i = 0; i < paths.size(); i += 2)
        {
            char buffer[1040];
            // Stopping at 1,039 characters leaves the last byte of the buffer for the terminator.
            const size_t length = strnlen(paths[i].c_str(), 1039);
            memcpy(buffer, paths[i].c_str(), length);
            buffer[length] = '\0';
            // Makes the copy count as used, so the compiler cannot search the original string and
            // skip the memcpy.
            benchmark::DoNotOptimize(buffer);
            bound += strstr(buffer, "mem:") != nullptr;
        }
        benchmark::DoNotOptimize(bound);
    }
}
BENCHMARK(BM_CopyPathAndCompare_100000Paths)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_BindMemoryEntries_100000Paths, BM_CopyPathAndCompare_100000Paths);
