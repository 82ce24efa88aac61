/*
 * Checks how ArchiveFileReader parses headers and serves byte ranges of the uncompressed data,
 * over archives built with ArchiveBytes. In most tests the archive stays in memory: MemoryReader
 * wraps the bytes in a file entry, reads the header at once and keeps the result for the test to
 * check before it reads. ReadHeader gives 0 for success, 1 when more bytes are needed and -1 for a
 * refused archive. Reads report success and byte count separately, so data that has not arrived
 * yet can be told from a failure. The last test uses a real file to follow the open count and the
 * block cache.
 */
#include "Runtime/files/archive/ArchiveFileReader.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace archive_test;

namespace
{
// A reader over archive bytes held in memory; it keeps its file open (a memory
// entry serves one open-close cycle).
struct MemoryReader
{
    // The entry is made over m_Bytes and not over the argument, which is often a temporary;
    // m_Bytes lives as long as the reader that uses it.
    explicit MemoryReader(const std::string& bytes) : m_Bytes(bytes)
    {
        FileEntry entry;
        CreateMemoryFileEntry(entry, kMemFile, kFileRead, m_Bytes.data(), m_Bytes.size(), false);
        m_Reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
        m_Result = m_Reader->ReadHeader(entry, 0, false);
    }
    ~MemoryReader() { m_Reader->Release(); }

    // Returns just the bytes that were read, so a short read gives a shorter string. Whether the
    // call succeeded is told by result, since an empty string can go with either outcome.
    std::string Read(uint64_t offset, uint64_t size, bool* result = nullptr)
    {
        std::string out(size, '\0');
        uint64_t read = 0;
        const bool ok = m_Reader->ReadData(offset, size, out.data(), &read);
        if (result != nullptr)
            *result = ok;
        out.resize(read);
        return out;
    }

    std::string m_Bytes;
    ArchiveFileReader* m_Reader;
    // What ReadHeader returned. Tests check it before they use m_Reader for reads.
    int32_t m_Result;
};

int32_t HeaderResult(const std::string& bytes)
{
    MemoryReader reader(bytes);
    return reader.m_Result;
}

// A size of npos takes the rest of the data; from must not lie past the end.
std::string Cut(const std::string& data, size_t from, size_t size)
{
    return data.substr(from, size);
}
} // namespace

TEST(ArchiveFileReader, ReadsRangesOfEveryBlockKind)
{
    // Six blocks of 70,000 bytes, one of each kind, then a short raw block.
    const size_t blockSize = 70000;
    // 7 x 70,000 - 30,000 = 460,000 bytes, which leaves 40,000 for the last block.
    const std::string data = MakeData(blockSize * 7 - 30000, 11);
    std::vector<Block> kinds = {
        RawBlock(Cut(data, 0, blockSize)),
        Lz4Block(Cut(data, blockSize, blockSize)),
        Lz4Block(Cut(data, 2 * blockSize, blockSize), true),
        LzmaBlock(Cut(data, 3 * blockSize, blockSize), false),
        LzmaBlock(Cut(data, 4 * blockSize, blockSize), true),
        RawBlock(Cut(data, 5 * blockSize, blockSize), true),
        RawBlock(Cut(data, 6 * blockSize, std::string::npos)),
    };
    struct Layout
    {
        bool infoAtEnd;
        int infoCompression;
    };
    // The info is placed before or after the data, and stored raw, as LZ4 (2) or as LZMA (1). The
    // blocks are the same each time, so the ranges below must give the same bytes.
    const Layout layouts[] = {{false, 0}, {true, 0}, {false, 2}, {false, 1}, {true, 2}};
    for (const Layout& layout : layouts)
    {
        ArchiveBytes archive;
        archive.blocks = kinds;
        archive.infoAtEnd = layout.infoAtEnd;
        archive.infoCompression = layout.infoCompression;
        archive.nodes = {{0, 10, 4, "first"}, {10, data.size() - 10, 0, "rest"}};
        MemoryReader reader(archive.Build());
        ASSERT_EQ(0, reader.m_Result) << layout.infoAtEnd << layout.infoCompression;
        ASSERT_EQ(7u, reader.m_Reader->GetBlocks().size());
        EXPECT_EQ(data.size(), reader.m_Reader->GetUncompressedDataSize());
        ASSERT_EQ(2u, reader.m_Reader->GetNodes().size());
        EXPECT_TRUE(reader.m_Reader->IsDirectoryReady());
        EXPECT_TRUE(reader.m_Reader->HasStreamedCompressedBlocks());
        ASSERT_NE(nullptr, reader.m_Reader->FindNode("rest"));
        // Names have to match whole: the beginning of an existing name finds nothing.
        EXPECT_EQ(nullptr, reader.m_Reader->FindNode("res"));
        EXPECT_EQ(4u, reader.m_Reader->FindNode("first")->m_Flags);

        // The ranges start and end inside blocks, on their borders and across them. For example 4
        // * blockSize + 69000 with 5,000 bytes takes the last 1,000 bytes of the streamed LZMA
        // block and the first 4,000 of the raw one after it. One reader serves them in this order,
        // so each read also has to cope with the state left by the one before.
        const struct
        {
            uint64_t offset;
            uint64_t size;
        } ranges[] = {
            {0, 1}, {5, 100}, {blockSize - 1, 2}, {blockSize, blockSize}, {blockSize + 3, blockSize}, {2 * blockSize - 7, 7},
            {3 * blockSize + 100, 50000}, {4 * blockSize, blockSize}, {4 * blockSize + 65530, 20}, {4 * blockSize + 69000, 5000},
            {5 * blockSize - 1, 1}, {100, data.size() - 100}, {0, data.size()}, {6 * blockSize + 10, 100},
        };
        for (const auto& range : ranges)
        {
            bool ok = false;
            EXPECT_EQ(Cut(data, range.offset, range.size), reader.Read(range.offset, range.size, &ok)) << range.offset << "+" << range.size;
            EXPECT_TRUE(ok);
        }
        // A streamed block read backwards starts its stream again.
        EXPECT_EQ(Cut(data, 4 * blockSize + 100, 10), reader.Read(4 * blockSize + 100, 10));
    }
}

// A read has to start before the end of the data. At 5,000 of 5,000 even a read of 0 bytes fails,
// while 0 bytes at offset 10 succeed, and 100 bytes at 4,990 succeed with the 10 that are left.
TEST(ArchiveFileReader, EndsOfTheDataAndEmptyArchives)
{
    const std::string data = MakeData(5000);
    ArchiveBytes archive;
    archive.blocks = {Lz4Block(Cut(data, 0, 3000)), RawBlock(Cut(data, 3000, 2000))};
    MemoryReader reader(archive.Build());
    ASSERT_EQ(0, reader.m_Result);
    bool ok = true;
    EXPECT_EQ("", reader.Read(5000, 1, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", reader.Read(5000, 0, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", reader.Read(6000, 10, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Cut(data, 4990, 10), reader.Read(4990, 100, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", reader.Read(10, 0, &ok));
    EXPECT_TRUE(ok);

    // An archive without blocks or directory is still valid: its directory counts as ready and
    // holds no nodes, and there is no offset to read from.
    ArchiveBytes empty;
    empty.withDirectory = false;
    MemoryReader none(empty.Build());
    ASSERT_EQ(0, none.m_Result);
    EXPECT_TRUE(none.m_Reader->IsDirectoryReady());
    EXPECT_TRUE(none.m_Reader->GetNodes().empty());
    EXPECT_EQ("", none.Read(0, 1, &ok));
    EXPECT_FALSE(ok);
}

TEST(ArchiveFileReader, ABlockThatDidNotShrinkIsReadRawWhateverItsType)
{
    const std::string data = MakeNoise(1000);
    ArchiveBytes archive;
    // The flags say LZ4 (2 and 3), but stored and uncompressed size are both 1,000. Equal sizes
    // mean the bytes are plain, and the decode count below confirms that no decoder ran.
    archive.blocks = {{data, 1000, 2}, {data, 1000, 3}};
    MemoryReader reader(archive.Build());
    ASSERT_EQ(0, reader.m_Result);
    EXPECT_EQ(data + data, reader.Read(0, 2000));
    EXPECT_EQ(0u, reader.m_Reader->GetBlockDecodeCount());
}

TEST(ArchiveFileReader, OneReaderDecodesEachBlockAgainOnEverySwitch)
{
    const std::string data = MakeData(200000, 5);
    ArchiveBytes archive;
    archive.blocks = {Lz4Block(Cut(data, 0, 100000)), Lz4Block(Cut(data, 100000, 100000))};
    MemoryReader reader(archive.Build());
    ASSERT_EQ(0, reader.m_Result);
    // The cache holds one block here, so going back and forth pushes the other block out each
    // time: 3 rounds x 2 blocks = 6 decodes.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Cut(data, 10, 10), reader.Read(10, 10));
        EXPECT_EQ(Cut(data, 100010, 10), reader.Read(100010, 10));
    }
    EXPECT_EQ(6u, reader.m_Reader->GetBlockDecodeCount());
    EXPECT_EQ(1u, reader.m_Reader->GetCacheEntryCount());
    // Reads inside the cached block decode nothing.
    EXPECT_EQ(Cut(data, 100500, 10), reader.Read(100500, 10));
    EXPECT_EQ(6u, reader.m_Reader->GetBlockDecodeCount());
}

TEST(ArchiveFileReader, WebVersionSixIsReadAsTheCurrentFormat)
{
    const std::string data = MakeData(3000);
    ArchiveBytes archive;
    archive.signature = "QuarnWeb";
    archive.blocks = {Lz4Block(data)};
    archive.nodes = {{0, 3000, 4, "CAB-1"}};
    // The header of such a file is one byte longer than the current format's rule.
    std::string bytes = archive.Build();
    // The signature is one letter longer than in the current format, so with its zero it takes 9
    // bytes and the header ends at 47, not 46.
    const size_t headerEnd = 9 + 4 + 6 + 8 + 8 + 12;
    bytes.insert(headerEnd, 1, '\0');
    // The total size covers the extra byte.
    bytes[9 + 4 + 6 + 8 + 7] = char(uint8_t(bytes[9 + 4 + 6 + 8 + 7]) + 1);
    MemoryReader reader(bytes);
    ASSERT_EQ(0, reader.m_Result);
    // The reader reports the current signature for such a file and keeps its origin as a flag.
    EXPECT_EQ("QuarnFS", std::string(reader.m_Reader->GetHeader().m_Signature.c_str()));
    EXPECT_TRUE(reader.m_Reader->GetHeader().m_Flags & kArchiveWebHeader);
    // 5 + 7 + 36 = 48: the header of 47 bytes and the inserted byte. The data begins after that
    // and the raw info.
    EXPECT_EQ(5u + 7u + 36u + archive.Info().size(), reader.m_Reader->GetDataBase());
    EXPECT_EQ(data, reader.Read(0, 3000));
}

// Each bad archive is the good one with a change meant to break one rule. In the good one the
// sizes are big-endian: the total size is at byte 26, the stored info size at 34, the uncompressed
// info size at 38, the flags at 42 and the info at 46.
TEST(ArchiveFileReader, InvalidHeadersAreRefusedWithTheHeaderMessage)
{
    const std::string data = MakeData(4000);
    ArchiveBytes good;
    good.blocks = {Lz4Block(Cut(data, 0, 2000)), RawBlock(Cut(data, 2000, 2000))};
    good.nodes = {{0, 4000, 0, "all"}};
    // Shows that the unchanged archive is accepted, so a refusal below comes from the change made
    // to it.
    ASSERT_EQ(0, HeaderResult(good.Build()));

    std::vector<std::string> bad;
    {
        ArchiveBytes a = good;
        a.signature = "QuarnXS";
        bad.push_back(a.Build());
    }
    {
        ArchiveBytes a = good;
        a.version = 7;
        bad.push_back(a.Build());
    }
    {
        // Uncompressed info size smaller than the stored size.
        std::string bytes = good.Build();
        // Byte 41 is the lowest byte of the uncompressed info size, which becomes one less than
        // the stored size.
        bytes[8 + 4 + 6 + 8 + 8 + 7] = char(uint8_t(bytes[8 + 4 + 6 + 8 + 8 + 7]) - 1);
        bad.push_back(bytes);
    }
    {
        // A block count beyond what the info holds.
        std::string bytes = good.Build();
        // The block count follows the first 16 bytes of the info; its highest byte turns 2 into
        // 0x10000002.
        bytes[46 + 16] = char(0x10);
        bad.push_back(bytes);
    }
    {
        // A node count beyond what the info holds.
        std::string bytes = good.Build();
        // After 16 + 4 bytes and two block records of 10 bytes comes the node count, which turns
        // from 1 into 0x7F000001.
        bytes[46 + 20 + 20] = char(0x7F);
        bad.push_back(bytes);
    }
    {
        // Stored block sizes past the end of the archive.
        ArchiveBytes a = good;
        a.blocks[1].stored = a.blocks[1].stored.substr(0, 1000);
        // Marked as LZ4 because a raw block with differing sizes would already be refused for that
        // reason.
        a.blocks[1].flags = 2;
        std::string bytes = a.Build();
        // This is the second lowest byte of the second block's stored size: 1,000 (0x03E8) becomes
        // 0x7FE8, or 32,744, far more than the archive's stated total leaves.
        bytes[46 + 20 + 10 + 6] = char(0x7F);
        bad.push_back(bytes);
    }
    {
        // A node past the end of the data.
        ArchiveBytes a = good;
        // 3,000 + 1,001 is one byte more than the 4,000 bytes of data.
        a.nodes = {{3000, 1001, 0, "beyond"}};
        bad.push_back(a.Build());
    }
    {
        ArchiveBytes a = good;
        // The sum of offset and size overflows 64 bits and comes out as 0x10, which would pass a
        // check that only compares the sum with the data size.
        a.nodes = {{0xFFFFFFFFFFFFFFF0ull, 0x20, 0, "wraps"}};
        bad.push_back(a.Build());
    }
    {
        // An info that does not decode.
        ArchiveBytes a = good;
        a.infoCompression = 2;
        std::string bytes = a.Build();
        // The LZ4 token asks for 15 literals plus the bytes that follow; with 0xFF that is at
        // least 270, more than the whole info of 68 bytes.
        bytes[46] = char(0xF0);
        bytes[47] = char(0xFF);
        bad.push_back(bytes);
    }
    {
        // A compressed info that claims to decode to far more than it can hold.
        ArchiveBytes a = good;
        a.infoCompression = 2;
        std::string bytes = a.Build();
        // Sets the highest byte of the uncompressed info size, so a few dozen stored bytes claim
        // to hold more than 1.8 billion.
        bytes[8 + 4 + 6 + 8 + 8 + 4] = char(0x70);
        bad.push_back(bytes);
    }
    {
        // An info type without a decompressor.
        ArchiveBytes a = good;
        std::string bytes = a.Build();
        // The lowest byte of the flags holds the compression type in its low bits; the directory
        // bit 0x40 is kept.
        bytes[8 + 4 + 6 + 8 + 8 + 8 + 3] |= 5;
        bad.push_back(bytes);
    }
    {
        // A block decoded whole that claims far more bytes than its stored bytes hold.
        ArchiveBytes a = good;
        // LZ4 can grow its input by a factor of about 255 at most, so this size cannot come from a
        // block that holds 2,000 bytes of data.
        a.blocks[0].uncompressed = 0x7FFFFFF0;
        bad.push_back(a.Build());
    }
    {
        // A raw block whose sizes differ.
        ArchiveBytes a = good;
        // The data grows to 4,500 stated bytes, so the node of 4,000 still fits and is not the
        // cause of the refusal.
        a.blocks[1].uncompressed = 2500;
        bad.push_back(a.Build());
    }
    for (size_t i = 0; i < bad.size(); ++i)
    {
        // A new capture for each archive, so that a message from an earlier one cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_EQ(-1, HeaderResult(bad[i])) << i;
        EXPECT_TRUE(log.Contains("Unable to read header from archive file: ")) << i;
    }
}

// A header that ends too early is no error, since the rest may still arrive: the result is 1 and
// nothing is logged.
TEST(ArchiveFileReader, AHeaderCutAnywhereAsksForMoreSilently)
{
    const std::string data = MakeData(3000);
    for (int layout = 0; layout < 3; ++layout)
    {
        ArchiveBytes archive;
        archive.blocks = {Lz4Block(data)};
        // The second node has no bytes at all and is still valid.
        archive.nodes = {{0, 3000, 0, "a"}, {0, 0, 1, "folder"}};
        archive.infoCompression = layout == 2 ? 2 : 0;
        archive.infoAtEnd = layout == 1;
        const std::string bytes = archive.Build();
        // With the info in front, everything before the stored block is needed: the 46 header
        // bytes and the stored info. With the info at the end, the cuts stay inside the 46 header
        // bytes.
        const size_t needed = layout == 1 ? 46 : 46 + (bytes.size() - 46 - archive.blocks[0].stored.size());
        for (size_t cut = 0; cut < needed; ++cut)
        {
            if (layout == 1 && cut >= 46)
                break;
            LogCapture log;
            EXPECT_EQ(1, HeaderResult(bytes.substr(0, cut))) << layout << " " << cut;
            EXPECT_EQ(0u, log.Count()) << layout << " " << cut;
        }
    }
}

TEST(ArchiveFileReader, DataThatIsNotThereYetGivesShortReads)
{
    const std::string data = MakeData(200000);
    ArchiveBytes archive;
    archive.blocks = {RawBlock(Cut(data, 0, 100000)), Lz4Block(Cut(data, 100000, 50000)), LzmaBlock(Cut(data, 150000, 50000), true)};
    const std::string bytes = archive.Build();
    const size_t dataStart = bytes.size() - archive.blocks[0].stored.size() - archive.blocks[1].stored.size() - archive.blocks[2].stored.size();
    // The file ends halfway through the first block, so the header and info are complete and two
    // blocks have no bytes yet.
    MemoryReader reader(bytes.substr(0, dataStart + 50000));
    ASSERT_EQ(0, reader.m_Result);
    bool ok = false;
    // Bytes that have not arrived shorten the read, down to nothing, but do not fail it. That
    // differs from a start past the end of the data, which returns false.
    EXPECT_EQ(Cut(data, 0, 50000), reader.Read(0, 200000, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", reader.Read(120000, 10, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", reader.Read(160000, 10, &ok));
    EXPECT_TRUE(ok);

    // Damaged bytes of a streamed block fail the read.
    std::string damaged = bytes;
    // The streamed block is the last one in the file. The loop leaves its 5 property bytes alone
    // and overwrites the 395 bytes after them.
    const size_t lzma = bytes.size() - archive.blocks[2].stored.size();
    for (size_t i = lzma + 5; i < lzma + 400; ++i)
        damaged[i] = char(0xFF);
    MemoryReader broken(damaged);
    ASSERT_EQ(0, broken.m_Result);
    // Damage in one block does not affect reads from another.
    EXPECT_EQ(Cut(data, 100, 10), broken.Read(100, 10));
    broken.Read(170000, 100, &ok);
    EXPECT_FALSE(ok);
}

namespace
{
// Archives whose tables state block sizes far beyond the bytes they hold: a block
// decoded whole stating 4 GiB - 1 from LZMA or LZ4 bytes, and a streamed LZMA block
// whose properties ask for a 4 GiB dictionary. The header states a total that fits
// the tables, so that they pass as an archive still arriving.
std::vector<std::pair<const char*, std::string>> LyingArchives()
{
    // 5 property bytes and 11 bytes of noise make the 16 bytes that are really there, whatever the
    // table says.
    const std::string junk = "\x5d\xff\xff\xff\xff" + MakeNoise(11);
    std::vector<std::pair<const char*, std::string>> archives;
    struct Lie
    {
        const char* name;
        uint16_t flags;
        uint32_t statedStored;
    };
    // The stored sizes are chosen so that the stated 4 GiB - 1 remains possible: 17 MiB of LZ4 at
    // a factor of 255 could give 4,335 MiB, while 16 MiB would stop at 4,080 MiB.
    const Lie lies[] = {{"lzma block decoded whole", 1, 1u << 20}, {"lz4 block", 2, 17u << 20}, {"streamed lzma block", 0x41, 1u << 20}};
    for (const Lie& lie : lies)
    {
        ArchiveBytes archive;
        archive.blocks = {Block{junk, 0xFFFFFFFFu, lie.flags, lie.statedStored}};
        archive.nodes = {{0, 16, 0, "lie"}};
        // Twice the stored size leaves room for the header and info as well, so the block does not
        // appear to run past the end of the archive.
        archive.statedTotal = uint64_t(lie.statedStored) * 2;
        archives.emplace_back(lie.name, archive.Build());
    }
    return archives;
}

// The peaks of the allocators behind the labels a read allocates under, so that a test
// can tell how much a call took at its highest.
class PeakWatch
{
public:
    // Notes the current size and the peak of each allocator at construction, so the object has to
    // be made before the work it measures. Several labels may share an allocator, which is then
    // watched once.
    PeakWatch()
    {
        for (MemoryLabel label : {kMemDynamicArray, kMemTempAlloc, kMemTempOverflow, kMemFile})
        {
            BaseAllocator* allocator = GetMemoryManager().GetAllocator(label);
            if (allocator == nullptr)
                continue;
            bool seen = false;
            for (const Watched& watched : m_Watched)
                seen = seen || watched.allocator == allocator;
            if (!seen)
                m_Watched.push_back({allocator, allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize()});
        }
    }
    // The most any of them grew above what it held at the start (0 while no peak was
    // passed).
    size_t Growth() const
    {
        size_t growth = 0;
        for (const Watched& watched : m_Watched)
        {
            const size_t peak = watched.allocator->GetPeakAllocatedMemorySize();
            // A peak is a high-water mark that may date from before the watch. With 10 MiB in use
            // and an old peak of 12, a rise to 15 counts as 5, but a rise to 11 leaves the peak
            // alone and counts as 0.
            if (peak > watched.peak)
                growth = std::max(growth, peak - watched.allocated);
        }
        return growth;
    }
    size_t Count() const { return m_Watched.size(); }

private:
    struct Watched
    {
        BaseAllocator* allocator;
        size_t allocated;
        size_t peak;
    };
    std::vector<Watched> m_Watched;
};
} // namespace

TEST(ArchiveFileReader, BlockSizesStatedBeyondTheFileReadShortWithoutReservingThem)
{
    for (const auto& [name, bytes] : LyingArchives())
    {
        SCOPED_TRACE(name);
        PeakWatch watch;
        // With no allocator to watch, Growth would be 0 and the limit below would prove nothing.
        ASSERT_GT(watch.Count(), 0u);
        MemoryReader reader(bytes);
        ASSERT_EQ(0, reader.m_Result);
        bool ok = false;
        EXPECT_EQ("", reader.Read(0, 16, &ok));
        EXPECT_TRUE(ok);
        // Offset 1,000 is past the 16 bytes present but within the size the table states, so the
        // read comes back empty without failing.
        EXPECT_EQ("", reader.Read(1000, 16, &ok));
        // The limit is 4 MiB, about a thousandth of what the tables state, so a buffer or
        // dictionary of the stated size taken from a watched allocator would exceed it.
        EXPECT_LE(watch.Growth(), size_t(4) << 20);
    }
}

// The bound leaves honest archives alone: a streamed LZMA block of a file still arriving
// decodes what is there, and all of it once the rest arrived.
TEST(ArchiveFileReader, AStreamedLzmaBlockStillArrivingDecodesWhatIsThere)
{
    const std::string data = MakeData(300000);
    ArchiveBytes archive;
    archive.blocks = {LzmaBlock(data, true)};
    const std::string bytes = archive.Build();
    const size_t dataStart = bytes.size() - archive.blocks[0].stored.size();
    // Half of the stored stream is enough to decode the first 1,000 of 300,000 bytes.
    MemoryReader arriving(bytes.substr(0, dataStart + archive.blocks[0].stored.size() / 2));
    ASSERT_EQ(0, arriving.m_Result);
    EXPECT_EQ(Cut(data, 0, 1000), arriving.Read(0, 1000));
    MemoryReader complete(bytes);
    EXPECT_EQ(data, complete.Read(0, data.size()));
}

// Adds nothing to its base but a suite name of its own, because GoogleTest does not allow TEST and
// TEST_F to share a suite.
class ArchiveFileReaderOnDisk : public FileSystemTest
{
};

TEST_F(ArchiveFileReaderOnDisk, OpensArchivesInsideALargerFileAndBalancesOpens)
{
    const std::string data = MakeData(10000);
    ArchiveBytes archive;
    archive.blocks = {Lz4Block(data)};
    archive.nodes = {{0, 10000, 0, "a"}};
    const std::string prefix(123, 'x');
    const std::string path = Path("file");
    WriteFile(path, prefix + archive.Build());
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    FileEntry entry(path.c_str());
    // The archive starts at byte 123 of the file, and the offsets given to ReadData below still
    // count from the start of the archive's data.
    ASSERT_EQ(0, reader->ReadHeader(entry, prefix.size(), true));
    EXPECT_EQ(1u, reader->GetOpenCount());
    EXPECT_TRUE(reader->IsFileOpen());
    std::string out(10000, '\0');
    uint64_t read = 0;
    EXPECT_TRUE(reader->ReadData(0, 10000, out.data(), &read));
    EXPECT_EQ(data, out);
    EXPECT_TRUE(reader->ReadData(5, 100, out.data(), &read));
    EXPECT_EQ(1u, reader->GetCacheEntryCount());
    // Gives back the open made by ReadHeader. With the file closed the cached block is dropped
    // too.
    reader->ReleaseFile();
    EXPECT_FALSE(reader->IsFileOpen());
    EXPECT_EQ(0u, reader->GetCacheEntryCount());
    reader->Release();

    LogCapture log;
    ArchiveFileReader* missing = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    EXPECT_EQ(-1, missing->ReadHeader((path + ".none").c_str(), 0));
    EXPECT_TRUE(log.Contains("Unable to open archive file: " + path + ".none"));
    // A file that cannot be opened gets its own message and not the one for a bad header, although
    // both return -1.
    EXPECT_FALSE(log.Contains("Unable to read header"));
    // ReadHeader takes back its open when it fails, so no ReleaseFile is needed before Release.
    EXPECT_EQ(0u, missing->GetOpenCount());
    missing->Release();
}
