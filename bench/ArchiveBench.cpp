/*
 * Measures archive reading against the bare system and library calls that do the same job, for LZ4
 * chunks, one LZMA stream and an uncompressed archive. The archives are made on first use from
 * generated data, kept in temporary directories for the whole process and deleted at exit. The LZ4
 * and LZMA cases share ReadWholeArchive, while the raw case goes through a mounted layer and a
 * file accessor. Archives are fetched ahead of the timed loops, so building them is not measured.
 */
#include "bench/BenchPairs.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <lz4.h>

extern "C" {
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
}

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The sizes divide evenly: 64 MiB is 512 blocks or 64 requests, and eight blocks fill one request
// buffer. The loops below count on this.
constexpr size_t kArchiveDataSize = 64u << 20;
constexpr uint32_t kBlockSize = 128u << 10;
constexpr size_t kRequestSize = 1u << 20;
constexpr size_t kLzmaDataSize = 8u << 20;

// Creates the file system on first use, so any benchmark can run first or alone. Some callers
// ignore the result and call it just for that effect.
VirtualFileSystem& FileSystem()
{
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    return *GetFileSystem();
}

// Text-like bytes that LZ4 compresses to about a third.
std::vector<char> MakeData(size_t size)
{
    std::vector<char> data(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        // About a quarter of the bytes are noise from the generator; the rest are letters in step
        // with the position, eleven of each: 'a' for 0 to 10, 'b' for 11 to 21, starting over
        // after 286 bytes.
        data[i] = (state >> 16) % 4 == 0 ? char(state >> 8) : char('a' + (i / 11) % 26);
    }
    return data;
}

std::string TemporaryPath(const char* name)
{
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal. Each call gets a directory of its own.
    char pattern[] = "/tmp/quarn-archive-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    return std::string(pattern) + "/" + name;
}

void RemoveAtExit(const std::string& path)
{
    static std::vector<std::string> paths;
    // The handler is registered once, with the first path. The list is constructed before that,
    // and exit works backwards, so the handler runs while the list still exists. It is static, so
    // the lambda needs no capture, which atexit could not accept.
    if (paths.empty())
        atexit([] {
            for (const std::string& p : paths)
            {
                // The file goes first because rmdir removes only an empty directory; the directory
                // is the path up to its last slash.
                unlink(p.c_str());
                rmdir(p.substr(0, p.rfind('/')).c_str());
            }
        });
    paths.push_back(path);
}

// A 64 MiB archive of the writer, in 128 KiB chunks of the given compression.
const std::string& ChunkedArchive(int compression)
{
    // Indexed by the compression number, so only 0 to 2 are valid. A non-empty path marks an
    // archive that has already been written.
    static std::string paths[3];
    std::string& path = paths[compression];
    if (path.empty())
    {
        FileSystem();
        path = TemporaryPath(compression == 0 ? "raw.archive" : "lz4.archive");
        const std::vector<char> data = MakeData(kArchiveDataSize);
        ArchiveFileWriter writer;
        // The calls run strictly from left to right and stop at the first failure, which ends the
        // process, since there would be nothing to measure.
        if (!writer.Open(path.c_str(), false) || !writer.BeginChunkedBlock(compression, 1, kBlockSize) ||
            !writer.AddNodeWithData("data", 0, data.data(), data.size()) || !writer.Finish(nullptr))
            abort();
        RemoveAtExit(path);
    }
    return path;
}

// Has the signature that the LZMA library expects of an allocator callback; the unused first
// parameter is the library's allocator object. The decoding benchmark uses the same pair.
void* EncoderAlloc(void*, size_t size)
{
    return malloc(size);
}

void EncoderFree(void*, void* address)
{
    free(address);
}

// Holds the same compressed stream twice: in the file at path, for the archive reader, and in
// memory, for the direct decode.
struct LzmaArchive
{
    std::string path;
    std::string stream; // properties and data, as the block stores it
};

// One streamed LZMA block of 8 MiB in a hand-made archive.
const LzmaArchive& StreamedLzmaArchive()
{
    static LzmaArchive archive;
    if (archive.path.empty())
    {
        const std::vector<char> data = MakeData(kLzmaDataSize);
        ISzAlloc alloc = {EncoderAlloc, EncoderFree};
        CLzmaEncProps props;
        LzmaEncProps_Init(&props);
        props.level = 1;
        props.dictSize = 1 << 20;
        // The extra 4096 bytes leave room for output that is a little larger than its input.
        std::vector<unsigned char> out(data.size() + 4096);
        SizeT outSize = out.size();
        unsigned char properties[5];
        // An in-out value: the capacity goes in and the written length comes back. The same holds
        // for outSize, which then cuts the output to its real length.
        SizeT propertiesSize = 5;
        LzmaEncode(out.data(), &outSize, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &props, properties, &propertiesSize,
            0, nullptr, &alloc, &alloc);
        archive.stream = std::string(reinterpret_cast<char*>(properties), 5) + std::string(reinterpret_cast<char*>(out.data()), outSize);

        // Appends a number with its highest byte first, so 1 becomes 00 00 00 01.
        auto u32 = [](std::string& s, uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                s.push_back(char(v >> shift));
        };
        // The block information comes to 34 bytes: these 16, three numbers of 4, two single bytes
        // and a last number of 4.
        std::string info(16, '\0');
        u32(info, 1);
        u32(info, uint32_t(kLzmaDataSize));
        u32(info, uint32_t(archive.stream.size()));
        info.push_back(0);
        info.push_back(0x41);
        u32(info, 0);
        // The explicit length keeps the terminating zero in the string, which the constructor
        // without a length would drop. The two version strings below need the same.
        std::string header("QuarnFS\0", 8);
        u32(header, 6);
        header += std::string("5.x.x\0", 6) + std::string("1.8.3k2\0", 8);
        // 46 is the length of the finished header: 8 + 4 for the signature and number, 6 + 8 for
        // the strings, 8 for this total, 4 + 4 for the two sizes and 4 for the last number. Any
        // change to a header field has to change it too.
        const uint64_t total = 46 + info.size() + archive.stream.size();
        // The 64-bit total is written as two halves, the high one first, which keeps the byte
        // order of u32.
        u32(header, uint32_t(total >> 32));
        u32(header, uint32_t(total));
        // The information goes into the file as it is, so both size fields get the same value, 34.
        u32(header, uint32_t(info.size()));
        u32(header, uint32_t(info.size()));
        u32(header, 0x40);
        archive.path = TemporaryPath("lzma.archive");
        FILE* file = fopen(archive.path.c_str(), "wb");
        const std::string bytes = header + info + archive.stream;
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        RemoveAtExit(archive.path);
    }
    return archive;
}

// Reads the archive's data from start to end in each iteration, one request after another into the
// same buffer. dataSize should be a multiple of the request size, because each request asks for
// the full megabyte. The header is read once, outside the timing.
void ReadWholeArchive(benchmark::State& state, const std::string& path, size_t dataSize)
{
    FileSystem();
    std::vector<char> buffer(kRequestSize);
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    // Zero means success. After an error here the loop body is not entered, and the reader is
    // still released below.
    if (reader->ReadHeader(path.c_str(), 0) != 0)
        state.SkipWithError("header");
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (uint64_t offset = 0; offset < dataSize; offset += kRequestSize)
        {
            uint64_t read = 0;
            reader->ReadData(offset, kRequestSize, buffer.data(), &read);
            total += read;
        }
        if (total != dataSize)
            state.SkipWithError("short");
        benchmark::DoNotOptimize(total);
    }
    reader->ReleaseFile();
    reader->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dataSize));
}
} // namespace

// Reads the 64 MiB of an archive of 128 KiB LZ4 blocks in 1 MiB requests.
static void BM_ArchiveReadData_Lz4_64MiB(benchmark::State& state)
{
    ReadWholeArchive(state, ChunkedArchive(2), kArchiveDataSize);
}
BENCHMARK(BM_ArchiveReadData_Lz4_64MiB)->Unit(benchmark::kMillisecond);

// The same blocks read with pread and decoded with LZ4_decompress_safe.
static void BM_PreadLz4Decompress_64MiB(benchmark::State& state)
{
    const std::string& path = ChunkedArchive(2);
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    if (reader->ReadHeader(path.c_str(), 0) != 0)
        state.SkipWithError("header");
    // Taken as a copy because the reader is released before the loop walks the blocks.
    const dynamic_array<ArchiveBlock> blocks = reader->GetBlocks();
    const uint64_t dataBase = reader->GetDataBase();
    reader->ReleaseFile();
    reader->Release();
    // The compressed size of a 128 KiB block cannot exceed this bound, so any block fits.
    std::vector<char> input(LZ4_compressBound(kBlockSize));
    std::vector<char> output(kRequestSize);
    for (auto _ : state)
    {
        // Opening and closing are part of each iteration here, while the archive reader above
        // opens its file before the loop.
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Compressed blocks lie back to back from the data base, so each one starts where the sum
        // of the earlier compressed sizes ends.
        uint64_t stored = dataBase;
        uint64_t total = 0;
        size_t filled = 0;
        for (const ArchiveBlock& block : blocks)
        {
            if (pread(descriptor, input.data(), block.m_CompressedSize, off_t(stored)) != ssize_t(block.m_CompressedSize))
                state.SkipWithError("pread");
            stored += block.m_CompressedSize;
            const int produced = LZ4_decompress_safe(input.data(), output.data() + filled, int(block.m_CompressedSize), int(block.m_UncompressedSize));
            // A failed decode returns a negative number, which throws the total off and shows up
            // in the check after the loop.
            total += uint64_t(produced);
            // After eight blocks the position returns to 0. As the block size divides the buffer
            // size, no block runs over the end.
            filled = (filled + block.m_UncompressedSize) % kRequestSize;
        }
        close(descriptor);
        if (total != kArchiveDataSize)
            state.SkipWithError("short");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveDataSize));
}
BENCHMARK(BM_PreadLz4Decompress_64MiB)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ArchiveReadData_Lz4_64MiB, BM_PreadLz4Decompress_64MiB);

// Reads an 8 MiB streamed LZMA block in 1 MiB requests (64 KiB decode windows).
static void BM_ArchiveReadData_Lzma_8MiB(benchmark::State& state)
{
    ReadWholeArchive(state, StreamedLzmaArchive().path, kLzmaDataSize);
}
BENCHMARK(BM_ArchiveReadData_Lzma_8MiB)->Unit(benchmark::kMillisecond);

// The same stream decoded with one LzmaDecode call.
static void BM_LzmaDecode_8MiB(benchmark::State& state)
{
    const LzmaArchive& archive = StreamedLzmaArchive();
    ISzAlloc alloc = {EncoderAlloc, EncoderFree};
    std::vector<unsigned char> output(kLzmaDataSize);
    for (auto _ : state)
    {
        // Both sizes are in-out values that LzmaDecode overwrites, so they are set again in every
        // iteration.
        SizeT produced = output.size();
        // The first five bytes of the stream are the properties, which are passed separately; only
        // the rest is compressed data.
        SizeT consumed = archive.stream.size() - 5;
        ELzmaStatus status;
        LzmaDecode(output.data(), &produced, reinterpret_cast<const unsigned char*>(archive.stream.data()) + 5, &consumed,
            reinterpret_cast<const unsigned char*>(archive.stream.data()), 5, LZMA_FINISH_ANY, &status, &alloc);
        if (produced != kLzmaDataSize)
            state.SkipWithError("short");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLzmaDataSize));
}
BENCHMARK(BM_LzmaDecode_8MiB)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ArchiveReadData_Lzma_8MiB, BM_LzmaDecode_8MiB);

// A raw (type 0) archive's node read through the file system: the archive layer
// mounted, a file accessor on the node, 1 MiB reads.
static void BM_ArchiveVfsRead_Raw_64MiB(benchmark::State& state)
{
    const std::string& path = ChunkedArchive(0);
    ArchiveFileSystem layer(kMemFile, "archive-bench:/");
    // The archive is mounted into the layer before the layer joins the file system. The layer's
    // prefix is the one used in the path opened below.
    if (!layer.MountArchive(path.c_str(), nullptr) || !FileSystem().Mount(&layer))
        state.SkipWithError("mount");
    std::vector<char> buffer(kRequestSize);
    for (auto _ : state)
    {
        // A new accessor per iteration starts at the beginning of the node, and makes opening it
        // part of the measured time.
        FileAccessor file;
        if (!file.Open("archive-bench:/data", kFileRead, 0))
            state.SkipWithError("open");
        uint64_t total = 0;
        uint64_t count = 0;
        // The end of the node shows as a successful read of zero bytes, so the loop must test the
        // count as well as the result.
        while (file.Read(buffer.size(), buffer.data(), &count) && count > 0)
            total += count;
        if (total != kArchiveDataSize)
            state.SkipWithError("short");
        benchmark::DoNotOptimize(total);
    }
    // The layer is a local object, so it has to leave the global file system before this function
    // returns.
    FileSystem().Unmount(&layer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveDataSize));
}
BENCHMARK(BM_ArchiveVfsRead_Raw_64MiB)->Unit(benchmark::kMillisecond);

// The archive file itself read with a plain read loop of 1 MiB requests.
static void BM_PlainReadLoop_Raw_64MiB(benchmark::State& state)
{
    const std::string& path = ChunkedArchive(0);
    std::vector<char> buffer(kRequestSize);
    for (auto _ : state)
    {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t total = 0;
        ssize_t count;
        // read gives 0 at the end of the file and -1 on an error, and both end the loop.
        while ((count = read(descriptor, buffer.data(), buffer.size())) > 0)
            total += uint64_t(count);
        close(descriptor);
        benchmark::DoNotOptimize(total);
    }
    // The loop reads the whole file, header included, so slightly more than the 64 MiB counted
    // here; using the node's size gives both sides the same byte count.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArchiveDataSize));
}
BENCHMARK(BM_PlainReadLoop_Raw_64MiB)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_ArchiveVfsRead_Raw_64MiB, BM_PlainReadLoop_Raw_64MiB);
