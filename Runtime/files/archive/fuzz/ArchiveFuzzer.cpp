// Fuzz target of the archive reader: every input is a memory file read as an archive
// (ArchiveFileReader::ReadHeader), and the bytes of each of its nodes (up to
// kMaximumNodes, at most kMaximumNodeBytes each) are read back with ReadData in a
// few pieces, so that the header, the block table, the directory, the legacy
// layouts and every block decoder see the input.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (archives of the engine's own writer and the legacy layouts) into that folder
// instead of fuzzing.

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void StartEngine()
{
    StartFuzzRuntime();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
constexpr size_t kMaximumNodes = 32;
constexpr uint64_t kMaximumNodeBytes = 1 << 20;
const char* const kFuzzPath = "mem:/fuzz/input.archive";
MemoryFileSystem* s_Memory = nullptr;
std::vector<uint8_t> s_Buffer;

bool SilenceLog(LogOutputKind, const char*, va_list)
{
    return false;
}

void ReadRange(ArchiveFileReader* reader, uint64_t offset, uint64_t size)
{
    if (size > kMaximumNodeBytes)
        size = kMaximumNodeBytes;
    uint64_t read = 0;
    // Whole, then in two pieces: the second read starts inside a block.
    reader->ReadData(offset, size, s_Buffer.data(), &read);
    reader->ReadData(offset + size / 2, size - size / 2, s_Buffer.data(), &read);
    reader->ReadData(offset, size / 3 + 1, s_Buffer.data(), &read);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    SetLogOutputHook(SilenceLog);
    SetAllStackTraceLogTypes(StackTraceLogType_None);
    s_Memory = GetFileSystem()->AcquireMemoryFileSystem();
    // One destination for every read: filling a new one per read would cost more
    // than the reads.
    s_Buffer.resize(kMaximumNodeBytes + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_Memory->AddFile(kFuzzPath, const_cast<uint8_t*>(data), size, false);
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    if (reader->ReadHeader(kFuzzPath, 0) == 0)
    {
        ReadRange(reader, 0, reader->GetUncompressedDataSize());
        const ArchiveNodeList& nodes = reader->GetNodes();
        for (size_t i = 0; i < nodes.size() && i < kMaximumNodes; ++i)
            ReadRange(reader, nodes[i].m_Offset, nodes[i].m_Size);
        // A legacy stream's directory appears during the reads.
        if (reader->IsDirectoryReady())
        {
            const ArchiveNodeList& found = reader->GetNodes();
            for (size_t i = 0; i < found.size() && i < kMaximumNodes; ++i)
                ReadRange(reader, found[i].m_Offset, found[i].m_Size);
        }
        reader->ReleaseFile();
    }
    reader->Release();
    return 0;
}

extern "C" {
#include <lzma/LzmaEnc.h>
}

namespace
{
void U32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(value >> shift));
}

void U64(std::string& out, uint64_t value)
{
    U32(out, uint32_t(value >> 32));
    U32(out, uint32_t(value));
}

void Str(std::string& out, const char* text)
{
    out += text;
    out.push_back('\0');
}

std::string Text(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        data[i] = (seed >> 16) % 5 == 0 ? char(seed >> 8) : char('a' + (i / 7) % 26);
    }
    return data;
}

void* EncoderAlloc(void*, size_t size)
{
    return malloc(size);
}

void EncoderFree(void*, void* address)
{
    free(address);
}

std::string Lzma(const std::string& data)
{
    ISzAlloc alloc = {EncoderAlloc, EncoderFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = 1 << 16;
    std::vector<unsigned char> out(data.size() * 2 + 1024);
    SizeT outSize = out.size();
    unsigned char properties[5];
    SizeT propertiesSize = 5;
    LzmaEncode(out.data(), &outSize, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &props, properties, &propertiesSize, 0,
        nullptr, &alloc, &alloc);
    return std::string(reinterpret_cast<char*>(properties), 5) + std::string(reinterpret_cast<char*>(out.data()), outSize);
}

void Save(const std::string& folder, const char* name, const std::string& bytes)
{
    FILE* file = fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::string ReadWhole(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, read);
    fclose(file);
    remove(path.c_str());
    return bytes;
}

// An archive of the engine's writer in one of its modes.
std::string Written(const std::string& folder, bool streamed, int compression, bool infoBeforeData, uint32_t chunk)
{
    const std::string path = folder + "/writer.tmp-archive";
    ArchiveFileWriter writer;
    writer.Open(path.c_str(), infoBeforeData);
    writer.BeginBlock(streamed, compression, 1, chunk);
    const std::string a = Text(3000, 1);
    const std::string b = Text(1500, 2);
    writer.AddNodeWithData("CAB-seed", 4, a.data(), a.size());
    writer.AddNodeWithData("CAB-seed.resS", 0, b.data(), b.size());
    writer.AddNodeAtEnd("folder", 1, 0);
    writer.Finish(nullptr);
    return ReadWhole(path);
}

// A "QuarnFS" archive with hand-made LZMA blocks, one streamed.
std::string WithLzmaBlocks()
{
    const std::string one = Text(2000, 3);
    const std::string two = Text(2500, 4);
    const std::string storedOne = Lzma(one);
    const std::string storedTwo = Lzma(two);
    std::string info(16, '\0');
    U32(info, 2);
    U32(info, uint32_t(one.size()));
    U32(info, uint32_t(storedOne.size()));
    info.push_back(0);
    info.push_back(1);
    U32(info, uint32_t(two.size()));
    U32(info, uint32_t(storedTwo.size()));
    info.push_back(0);
    info.push_back(0x41);
    U32(info, 1);
    U64(info, 0);
    U64(info, one.size() + two.size());
    U32(info, 4);
    Str(info, "all");
    std::string header;
    Str(header, "QuarnFS");
    U32(header, 6);
    Str(header, "5.x.x");
    Str(header, "1.8.3k2");
    U64(header, 46 + info.size() + storedOne.size() + storedTwo.size());
    U32(header, uint32_t(info.size()));
    U32(header, uint32_t(info.size()));
    U32(header, 0x40);
    return header + info + storedOne + storedTwo;
}

// A "QuarnFS" archive whose one block states 4 GiB - 1 decoded bytes from a stored
// size (and a header total) far beyond the 16 bytes it holds: a block decoded whole of
// the given compression (flags 1 LZMA, 2 LZ4), or a streamed LZMA block (0x41) whose
// properties ask for a 4 GiB dictionary.
std::string LyingBlock(uint16_t flags, uint32_t statedStored)
{
    const std::string stored = std::string("\x5d\xff\xff\xff\xff", 5) + Text(11, 8);
    std::string info(16, '\0');
    U32(info, 1);
    U32(info, 0xFFFFFFFFu);
    U32(info, statedStored);
    info.push_back(char(flags >> 8));
    info.push_back(char(flags));
    U32(info, 1);
    U64(info, 0);
    U64(info, 16);
    U32(info, 4);
    Str(info, "lie");
    std::string header;
    Str(header, "QuarnFS");
    U32(header, 6);
    Str(header, "5.x.x");
    Str(header, "1.8.3k2");
    U64(header, uint64_t(statedStored) * 2);
    U32(header, uint32_t(info.size()));
    U32(header, uint32_t(info.size()));
    U32(header, 0x40);
    return header + info + stored;
}

// "QuarnRaw" and "QuarnWeb": a legacy directory at the start of the data.
std::string LegacyStream(bool web)
{
    const std::string file = Text(1200, 5);
    std::string directory;
    U32(directory, 1);
    Str(directory, "CAB-legacy");
    const uint32_t offset = uint32_t(directory.size() + 8);
    U32(directory, offset);
    U32(directory, uint32_t(file.size()));
    const std::string payload = directory + file;
    std::string stored = payload;
    if (web)
    {
        const std::string stream = Lzma(payload);
        stored = stream.substr(0, 5) + std::string(8, '\0') + stream.substr(5);
    }
    std::string header;
    Str(header, web ? "QuarnWeb" : "QuarnRaw");
    U32(header, 3);
    Str(header, "5.x.x");
    Str(header, "1.8.3k2");
    U32(header, 0);
    const uint32_t headerSize = uint32_t(header.size() + 4 * 7);
    U32(header, headerSize);
    U32(header, 1);
    U32(header, 1);
    U32(header, uint32_t(stored.size()));
    U32(header, uint32_t(payload.size()));
    U32(header, uint32_t(headerSize + stored.size()));
    U32(header, 0);
    return header + stored;
}

// "QuarnArchive": header at 40, directory 60 bytes further, one raw block.
std::string LegacyArchive()
{
    const std::string data = Text(900, 6);
    std::string out;
    Str(out, "QuarnArchive");
    U64(out, 40);
    out.resize(40, '\0');
    U32(out, 5);
    Str(out, "5.x.x");
    Str(out, "1.8.3k2");
    out += std::string(16, '\0');
    U32(out, 0);
    U32(out, 0);
    U32(out, 60);
    out.resize(100, '\0');
    std::string directory;
    U32(directory, 1);
    U64(directory, 0);
    U64(directory, data.size());
    U32(directory, 4);
    Str(directory, "CAB-old");
    U32(directory, 1);
    U64(directory, 0);
    U64(directory, data.size());
    U64(directory, 0);
    U32(directory, 0);
    U32(directory, 0);
    U64(directory, data.size());
    U32(directory, 0);
    U32(directory, 0);
    U32(out, uint32_t(100 + 4 + directory.size()));
    return out + directory + data;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    Save(folder, "writer-chunked-lz4", Written(folder, false, 2, true, 1024));
    Save(folder, "writer-chunked-raw-info-at-end", Written(folder, false, 0, false, 2048));
    Save(folder, "writer-streamed-raw", Written(folder, true, 0, true, 0));
    Save(folder, "lzma-blocks", WithLzmaBlocks());
    Save(folder, "legacy-raw", LegacyStream(false));
    Save(folder, "legacy-web", LegacyStream(true));
    Save(folder, "legacy-archive", LegacyArchive());
    Save(folder, "lying-lzma-block", LyingBlock(1, 1u << 20));
    Save(folder, "lying-lz4-block", LyingBlock(2, 17u << 20));
    Save(folder, "lying-streamed-lzma-dictionary", LyingBlock(0x41, 1u << 20));
    return 0;
}
