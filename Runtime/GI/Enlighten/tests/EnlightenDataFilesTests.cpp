#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"
#include "Runtime/GI/Enlighten/EnlightenFileStream.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoStream.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileHandler.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/SpookyHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
const Hash128 kSystem(0x0123456789abcdefull, 0x1122334455667788ull);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Truncate(const std::string& path, size_t size)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(size);
    WriteBytes(path, bytes);
}

// A file that takes at most `limit` bytes a write and reports each short write as a
// failure, the way a device that fills up mid-write does; with limit 0 every write
// fails with nothing written.
class ShortWritingFile final : public FileHandler
{
public:
    explicit ShortWritingFile(uint64_t limit) : m_Limit(limit) {}

    bool Open(FileEntry&, int32_t, int32_t) override { return true; }
    bool ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t* count) override { *count = 0; return false; }
    bool Read(FileEntry&, uint64_t, void*, uint64_t* count) override { *count = 0; return false; }
    bool WriteAt(FileEntry&, uint64_t position, uint64_t size, const void* buffer, uint64_t* count) override
    {
        const uint64_t taken = size < m_Limit ? size : m_Limit;
        if (bytes.size() < position + taken)
            bytes.resize(size_t(position + taken));
        memcpy(bytes.data() + position, buffer, size_t(taken));
        *count = taken;
        return taken == size;
    }
    bool Write(FileEntry&, uint64_t, const void*, uint64_t* count) override { *count = 0; return false; }
    bool Close(FileEntry&) override { return true; }
    bool Seek(FileEntry&, int64_t, int32_t) override { return false; }
    uint64_t Position(FileEntry&) override { return 0; }
    bool Truncate(FileEntry&, uint64_t) override { return false; }
    uint64_t Size(FileEntry&) override { return bytes.size(); }

    std::vector<uint8_t> bytes;

private:
    uint64_t m_Limit;
};

std::string BlobPath(const GIFolderTest& test, const Hash128& hash, const char* extension)
{
    (void)test;
    return BuildGIFilePath(hash, EngineString(extension)).c_str();
}
} // namespace

using EnlightenDataFilesTest = GIFolderTest;

TEST(EnlightenDataNames, PlatformNamesAndRelativePaths)
{
    const struct
    {
        int32_t platform;
        const char* name;
    } names[] = {{1, "sse"}, {-1, "sse"}, {5, "neo"}, {0, "ref"}, {2, "nil"}, {-7, "nil"}};
    for (const auto& entry : names)
        EXPECT_STREQ(GetSolverTypeName(entry.platform), entry.name) << entry.platform;

    // Byte 0 first: the folder is the hex of the hash's first byte.
    const Hash128 hash(0x0aull | (0x3full << 8), 0);
    const EngineString path = BuildGIFilePath(hash, EngineString("iws.sse"));
    EXPECT_STREQ(path.c_str(), "0a/0a3f0000000000000000000000000000.iws.sse");
    EXPECT_STREQ(BuildGIFilePath(hash, EngineString("")).c_str(), "0a/0a3f0000000000000000000000000000");
}

TEST(EnlightenDataNames, ALoadedRecordIsNamedByItsFirstBlocksSolver)
{
    EXPECT_STREQ("ref", GetBlockSolverTypeName(static_cast<const Enlighten::InputWorkspace*>(nullptr)));
    EXPECT_STREQ("ref", GetBlockSolverTypeName(static_cast<const Enlighten::RadSystemCore*>(nullptr)));
    EXPECT_STREQ("ref", GetBlockSolverTypeName(static_cast<const Enlighten::RadProbeSetCore*>(nullptr)));

    // The later blocks' solvers are never asked; the stored word is unsigned, so no
    // block reads as "sse" through -1.
    const struct
    {
        uint16_t solver;
        const char* name;
    } cases[] = {{0, "ref"}, {1, "sse"}, {5, "neo"}, {2, "nil"}, {0xFFFF, "nil"}};
    for (const auto& c : cases)
    {
        Enlighten::InputWorkspace workspace;
        Enlighten::RadSystemCore systemCore;
        Enlighten::RadProbeSetCore probeSetCore;
        workspace.m_Blocks[0].m_SolverType = systemCore.m_Blocks[0].m_SolverType = probeSetCore.m_Blocks[0].m_SolverType = c.solver;
        workspace.m_Blocks[1].m_SolverType = systemCore.m_Blocks[1].m_SolverType = probeSetCore.m_Blocks[1].m_SolverType = 1;
        EXPECT_STREQ(c.name, GetBlockSolverTypeName(&workspace)) << c.solver;
        EXPECT_STREQ(c.name, GetBlockSolverTypeName(&systemCore)) << c.solver;
        EXPECT_STREQ(c.name, GetBlockSolverTypeName(&probeSetCore)) << c.solver;
    }
}

TEST_F(EnlightenDataFilesTest, OpeningReportsTheFullPathUnlessQuietAndFallsBackToLightmapsForArchives)
{
    FileAccessor file;
    const EngineString relative("ab/missing.vis");
    EXPECT_FALSE(OpenGIFile(Folder(), relative, true, file));
    EXPECT_TRUE(Messages().empty());

    FileAccessor again;
    EXPECT_FALSE(OpenGIFile(Folder(), relative, false, again));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Failed opening GI file at relative path: 'ab/missing.vis'. Absolute path: '" + Path("ab/missing.vis")
            + "'.\n");

    // An archive folder is tried again two levels up below "Lightmaps"; the message
    // names the last path tried.
    ClearMessages();
    FileAccessor archived;
    EXPECT_FALSE(OpenGIFile(EngineString("archive:/CAB-1/scene"), relative, false, archived));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("Lightmaps/ab/missing.vis'"), std::string::npos) << Messages()[0];
}

TEST_F(EnlightenDataFilesTest, WrittenSystemAndProbeSetLoadBack)
{
    GISystemFileDescription system;
    system.hash = kSystem;
    system.outputWidth = 16;
    system.outputHeight = 8;
    system.albedo[0] = 212;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), system));

    Enlighten::InputWorkspace* workspace = nullptr;
    ASSERT_TRUE(LoadInputWorkspace(workspace, Folder(), kSystem, -1, false));
    EXPECT_EQ(memcmp(workspace->m_Header, kSystem.bytes, 16), 0);
    Enlighten::ReleaseInputWorkspace(workspace);

    Enlighten::RadSystemCore* core = nullptr;
    ASSERT_TRUE(LoadSystemCore(core, Folder(), kSystem, -1, false));
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(Enlighten::GetTextureSize(core, 1, width, height));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    // The 2nd and 4th blocks are stepped over, the others kept.
    EXPECT_NE(core->m_Blocks[0].m_DataStart, nullptr);
    EXPECT_EQ(core->m_Blocks[1].m_DataStart, nullptr);
    EXPECT_NE(core->m_Blocks[2].m_DataStart, nullptr);
    EXPECT_EQ(core->m_Blocks[3].m_DataStart, nullptr);
    Enlighten::ReleaseRadSystemCore(core);

    Geo::GeoRGBXTexture* texture = nullptr;
    ASSERT_TRUE(LoadRGBXTexture(texture, Folder(), kSystem, -1, false));
    EXPECT_EQ(texture->GetWidth(), 8);
    EXPECT_EQ(texture->GetData()[0], 212);
    texture->Release();

    TexelMap* map = nullptr;
    ASSERT_TRUE(LoadTexelMap(map, Folder(), kSystem, -1, false));
    EXPECT_EQ(map->width * map->height, 32);
    EXPECT_EQ(map->entries[31], 31u);
    ReleaseTexelMap(map);

    const Vector3f positions[3] = {Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9)};
    ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), kSystem, positions, 3));
    ProbeSetPositions* loaded = nullptr;
    ASSERT_TRUE(LoadProbeSetPositions(loaded, Folder(), kSystem, -1, false));
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ(loaded->data()[2].y, 8.0f);
    EXPECT_EQ(loaded->data()[2].w, 0.0f);
    ProbeSetPositions::Destroy(loaded);
    Enlighten::RadProbeSetCore* probeCore = nullptr;
    ASSERT_TRUE(LoadProbeSetCore(probeCore, Folder(), kSystem, -1, false));
    EXPECT_EQ(Enlighten::GetProbeCount(probeCore), 3);
    Enlighten::ReleaseRadProbeSetCore(probeCore);
    EXPECT_TRUE(Messages().empty());
}

// A record file whose magic, version or length is wrong: the reader's own words (or
// none), then the loader's, and nothing left allocated.
TEST_F(EnlightenDataFilesTest, DamagedRecordsFailWithTheirMessages)
{
    GISystemFileDescription system;
    system.hash = kSystem;
    const std::string rsc = Path(BlobPath(*this, kSystem, "rsc.sse"));
    const std::string relative = BlobPath(*this, kSystem, "rsc.sse");
    const struct
    {
        const char* name;
        size_t offset; // byte to overwrite, or the size to cut to when `cut`
        bool cut;
        const char* kitMessage; // null: no message of the reader
    } cases[] = {
        {"wrong magic", 0, false, "ReadRadSystemCore failed : invalid data format"},
        {"wrong version", 4, false, nullptr},
        {"cut in a loaded block", 8 + 48 + 8 + 4, true, "ReadRadSystemCore failed : corrupt data"},
        {"empty file", 0, true, "ReadRadSystemCore failed : invalid data format"},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(WriteGISystemFiles(Folder(), system));
        if (entry.cut)
            Truncate(rsc, entry.offset);
        else
        {
            std::vector<uint8_t> bytes = ReadBytes(rsc);
            bytes[entry.offset] ^= 0x5a;
            WriteBytes(rsc, bytes);
        }
        ClearMessages();
        Enlighten::RadSystemCore* core = reinterpret_cast<Enlighten::RadSystemCore*>(1);
        EXPECT_FALSE(LoadSystemCore(core, Folder(), kSystem, -1, false));
        EXPECT_EQ(core, nullptr);
        std::vector<std::string> expected;
        if (entry.kitMessage != nullptr)
            expected.push_back(entry.kitMessage);
        expected.push_back("Failed reading from: '" + relative + "'.\n");
        EXPECT_EQ(Messages(), expected);
        // Quiet: the loader's own message is not logged.
        ClearMessages();
        EXPECT_FALSE(LoadSystemCore(core, Folder(), kSystem, -1, true));
        EXPECT_EQ(CountMessages("Failed reading from"), 0u);
    }
}

TEST_F(EnlightenDataFilesTest, ProbePositionsWithNoProbesAndAMissingFile)
{
    const Hash128 hash(7, 7);
    ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), hash, nullptr, 0));
    ProbeSetPositions* positions = nullptr;
    ASSERT_TRUE(LoadProbeSetPositions(positions, Folder(), hash, -1, false));
    EXPECT_EQ(positions->size(), 0u);
    // The hash of no elements is SpookyHash of zero bytes with zero seeds.
    Hash128 empty;
    SpookyHash::Hash128(nullptr, 0, &empty.u64[0], &empty.u64[1]);
    EXPECT_EQ(positions->GetHash(), empty);
    ProbeSetPositions::Destroy(positions);

    unlink(Path(BlobPath(*this, hash, "pos")).c_str());
    EXPECT_FALSE(LoadProbeSetPositions(positions, Folder(), hash, -1, false));
    EXPECT_EQ(CountMessages("Failed opening GI file"), 1u);
    Enlighten::RadProbeSetCore* core = nullptr;
    EXPECT_TRUE(LoadProbeSetCore(core, Folder(), hash, -1, false));
    Enlighten::ReleaseRadProbeSetCore(core);
}

// The page buffer: small reads come from it, reads crossing a page go straight to the
// file, and a blob of exactly n pages reads to its end with ok set.
TEST_F(EnlightenDataFilesTest, StreamReadsAcrossPagesAndToTheEndOfWholePages)
{
    for (size_t size : {size_t(4096), size_t(3 * 4096), size_t(4096 + 17)})
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7 + i / 4096);
        WriteBytes(Path("blob"), bytes);
        FileAccessor file;
        ASSERT_TRUE(file.Open(Path("blob").c_str(), 0, 0));
        EnlightenFileStream stream(file);
        std::vector<uint8_t> read(size);
        // Requests of 1000 bytes: some inside a page, some crossing one.
        size_t at = 0;
        while (at < size)
        {
            const size_t piece = size - at < 1000 ? size - at : 1000;
            ASSERT_EQ(stream.Read(read.data() + at, 1, piece), piece) << at;
            at += piece;
        }
        EXPECT_EQ(read, bytes);
        EXPECT_TRUE(stream.IsOk());
        EXPECT_EQ(stream.GetPosition(), size);
        // A jump back (as a skipped block's step does, the other way) reads from there.
        ASSERT_TRUE(stream.SetPosition(10));
        std::vector<uint8_t> again(size - 10);
        ASSERT_EQ(stream.Read(again.data(), 1, again.size()), again.size());
        EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin() + 10));
        // One byte past the end: nothing comes and ok is cleared, at once.
        uint8_t extra[5000];
        EXPECT_EQ(stream.Read(extra, 1, sizeof(extra)), 0u);
        EXPECT_FALSE(stream.IsOk());
        file.Close();
    }
}

// A direct read of a file cut short gets zero bytes from a successful file read: the
// read ends with ok cleared instead of asking again for ever.
TEST_F(EnlightenDataFilesTest, DirectReadOfATruncatedFileEndsWithOkCleared)
{
    WriteBytes(Path("short"), std::vector<uint8_t>(6000, 1));
    FileAccessor file;
    ASSERT_TRUE(file.Open(Path("short").c_str(), 0, 0));
    EnlightenFileStream stream(file);
    std::vector<uint8_t> destination(20000);
    EXPECT_EQ(stream.Read(destination.data(), 4, 5000), 0u);
    EXPECT_FALSE(stream.IsOk());
    file.Close();
}

TEST_F(EnlightenDataFilesTest, WritesThroughThePageAndFlushes)
{
    FileAccessor file;
    ASSERT_TRUE(file.Open(Path("written").c_str(), 1, 0));
    std::vector<uint8_t> expected;
    {
        EnlightenFileStream stream(file);
        for (int i = 0; i < 300; ++i)
        {
            const uint32_t word = uint32_t(i * 2654435761u);
            ASSERT_EQ(stream.Write(&word, 4, 1), 1u);
            expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4);
        }
        std::vector<uint8_t> large(10000, 0xee);
        ASSERT_EQ(stream.Write(large.data(), 1, large.size()), large.size());
        expected.insert(expected.end(), large.begin(), large.end());
        EXPECT_TRUE(stream.Flush());
    }
    file.Close();
    EXPECT_EQ(ReadBytes(Path("written")), expected);
}

// A direct write (more than a page) goes on past a piece that failed after taking some
// bytes; only a piece that took nothing fails the write and clears ok.
TEST_F(EnlightenDataFilesTest, ADirectWriteFailsOnlyOnAPieceThatWroteNothing)
{
    std::vector<uint8_t> source(10000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 13 + i / 256);
    struct Case
    {
        uint64_t limit;
        size_t returned;
        bool ok;
    };
    for (const Case& c : {Case{3000, 10000, true}, Case{1, 10000, true}, Case{0, 0, false}})
    {
        SCOPED_TRACE(c.limit);
        ShortWritingFile handler(c.limit);
        FileEntry entry;
        entry.SetFileHandler(&handler);
        FileAccessor file;
        ASSERT_TRUE(file.Open(entry, 1, 0));
        EnlightenFileStream stream(file);
        EXPECT_EQ(stream.Write(source.data(), 1, source.size()), c.returned);
        EXPECT_EQ(stream.IsOk(), c.ok);
        if (c.ok)
        {
            EXPECT_TRUE(handler.bytes == source) << "the file holds the whole source";
            EXPECT_EQ(stream.GetPosition(), source.size());
        }
        file.Close();
    }
}
