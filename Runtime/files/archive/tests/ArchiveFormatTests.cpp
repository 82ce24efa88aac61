/*
 * Builds archive bytes by hand and runs them through the block table, stream header, directory and
 * blocked archive parsers, both directly and through ArchiveFileReader. The byte builders come
 * first, then thin wrappers that put the bytes in a memory file entry, open it and call one
 * parser, then the tests that compare the parsed fields. A result of 0 means parsed; the truncated
 * inputs give 1, while an unexpected signature or a legacy count larger than its data gives -1.
 * Integers are big-endian throughout, and strings end at a null byte. Tests that go through the
 * reader must release it before the next one takes its place.
 */
#include "Runtime/files/archive/ArchiveFormat.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The declared count and the records really written are separate arguments, so a table can claim
// more than it holds. BlockTable(3, 2) is a 16-byte head, the count 3 and two 10-byte records, 40
// bytes in all.
std::string BlockTable(uint32_t declared, uint32_t present)
{
    std::string table(16, 'h');
    // The highest byte goes first: a count of 2 is written as 00 00 00 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        table.push_back(char(declared >> shift));
    for (uint32_t i = 0; i < present; ++i)
    {
        // Four bytes of uncompressed size (256), four of compressed size (0x10 + i) and two of
        // flags (3). The compressed size differs from record to record, so a test can tell which
        // record it got.
        const unsigned char record[10] = {0, 0, 1, 0, 0, 0, 0, uint8_t(0x10 + i), 0, 3};
        table.append(reinterpret_cast<const char*>(record), 10);
    }
    return table;
}

// The parser reads from a local copy, because the memory entry is given a writable pointer and the
// argument is const. The copy outlives the accessor, being declared before it.
int32_t ReadTable(const std::string& table, ArchiveBlocksInfo& header)
{
    FileEntry entry;
    std::string copy = table;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, copy.data(), copy.size(), false);
    FileAccessor file;
    file.Open(entry, kFileRead, 0);
    return ReadArchiveBlockTable(file, header);
}
} // namespace

TEST(ArchiveBlockTable, ReadsBigEndianRecordsAndReportsShortTables)
{
    ArchiveBlocksInfo header;
    EXPECT_EQ(0, ReadTable(BlockTable(2, 2), header));
    ASSERT_EQ(2u, header.m_Blocks.size());
    EXPECT_EQ('h', header.m_Head[15]);
    // The bytes 00 00 01 00 are 256 only when read big-endian; the other order would give 65536.
    EXPECT_EQ(256u, header.m_Blocks[1].m_UncompressedSize);
    EXPECT_EQ(0x11u, header.m_Blocks[1].m_CompressedSize);
    EXPECT_EQ(3u, header.m_Blocks[1].m_Flags);

    ArchiveBlocksInfo empty;
    EXPECT_EQ(0, ReadTable(BlockTable(0, 0), empty));
    EXPECT_TRUE(empty.m_Blocks.empty());

    ArchiveBlocksInfo shortTable;
    // A short table is reported with 1, yet the records that arrived are kept. The size is checked
    // only from below, since the two whole records are what matters here.
    EXPECT_EQ(1, ReadTable(BlockTable(3, 2), shortTable));
    ASSERT_GE(shortTable.m_Blocks.size(), 2u);
    EXPECT_EQ(0x10u, shortTable.m_Blocks[0].m_CompressedSize);
    EXPECT_EQ(0x11u, shortTable.m_Blocks[1].m_CompressedSize);

    // A damaged count does not reserve records the file cannot hold.
    ArchiveBlocksInfo damaged;
    EXPECT_EQ(1, ReadTable(BlockTable(0xFFFFFFFFu, 1), damaged));
    EXPECT_EQ(1u, damaged.m_Blocks.size());
    // Ten bytes end inside the 16-byte head, so reading fails before there is a count to look at.
    EXPECT_EQ(1, ReadTable(std::string(10, 'h'), damaged));
}

#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/memory/Allocation.h"

using namespace archive_test;

namespace
{
// Parses bytes in memory with one of the stream parsers; the accessor stands after
// the signature, which is already in the header.
struct Parsed
{
    ArchiveHeader header;
    ArchiveBlocksInfo blocks;
    ArchiveNodeList nodes{kMemFile};
    int32_t result = 0;
};

// Reads the signature first and puts it in the header, because the parsers expect it there and
// start at the byte behind its terminator. The parser's return value lands in the result field,
// next to whatever it filled in before it stopped.
template<typename Parse>
Parsed ParseBytes(const std::string& bytes, Parse parse)
{
    Parsed parsed;
    std::string copy = bytes;
    FileEntry entry;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, copy.data(), copy.size(), false);
    FileAccessor file;
    file.Open(entry, kFileRead, 0);
    EngineString signature;
    // The return value is not looked at, so the input must hold a whole signature for the parser
    // to start at a known position.
    ReadNullTerminatedString(file, signature);
    parsed.header.m_Signature = signature;
    parsed.result = parse(file, parsed);
    return parsed;
}

Parsed StreamHeader(const std::string& bytes)
{
    return ParseBytes(bytes, [](FileAccessor& file, Parsed& p) { return ReadLegacyStreamHeader(file, p.header, p.blocks); });
}

Parsed HeaderAndDirectory(const std::string& bytes)
{
    return ParseBytes(bytes, [](FileAccessor& file, Parsed& p) { return ReadLegacyHeaderAndDirectory(file, p.header, p.blocks, p.nodes); });
}

// A "QuarnWeb"/"QuarnRaw" header of the given version with one level record.
std::string StreamHeaderBytes(const char* signature, uint32_t version, uint32_t headerSize, uint32_t firstCount, uint32_t levelCount,
    uint32_t storedEnd, uint32_t uncompressedEnd, uint32_t completeSize)
{
    std::string out;
    Str(out, signature);
    U32(out, version);
    Str(out, "5.x.x");
    Str(out, "1.8.3k2");
    // From version 4 on, 16 bytes and one more integer stand before the fields that older versions
    // have at this point. A parser that does not skip them reads every later field from the wrong
    // place.
    if (version >= 4)
    {
        out += std::string(16, 'h');
        U32(out, 0xC0FFEE);
    }
    U32(out, 77);
    U32(out, headerSize);
    U32(out, firstCount);
    U32(out, levelCount);
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        // Only the last record gets the caller's values; those before it get 1 and 2. A parser
        // that takes its sizes from the wrong record is then caught by the value it returns.
        U32(out, i + 1 == levelCount ? storedEnd : 1);
        U32(out, i + 1 == levelCount ? uncompressedEnd : 2);
    }
    // Version 1 ends with the level records, version 2 adds the complete size and version 3 one
    // more integer. That is why the version 1 test expects a total size of 0 although it passes
    // 1234.
    if (version >= 2)
        U32(out, completeSize);
    if (version >= 3)
        U32(out, 0xDEAD);
    return out;
}

// Each entry is a path, a 32-bit offset and a 32-bit size. There is no flags field, so the flags
// the parser reports have to come from the path.
std::string LegacyDirectory(const std::vector<Node>& nodes)
{
    std::string out;
    U32(out, uint32_t(nodes.size()));
    for (const Node& node : nodes)
    {
        Str(out, node.path);
        U32(out, uint32_t(node.offset));
        U32(out, uint32_t(node.size));
    }
    return out;
}

// A legacy uncompressed data stream: the directory, then the files' bytes.
std::string LegacyPayload(const std::vector<std::pair<std::string, std::string>>& files, std::vector<Node>& nodes)
{
    // Offsets count from the start of the payload, directory included, so they depend on the
    // directory's own length. For "CAB-level" and "CAB-level.resS" the directory takes 4 + 18 + 23
    // = 45 bytes, so the first file starts at 45 and the second, behind 20000 bytes, at 20045.
    nodes.clear();
    for (const auto& file : files)
        nodes.push_back({0, file.second.size(), 0, file.first});
    // This first directory has placeholder offsets and serves only for its length. Offsets have a
    // fixed width, so the one built again below with the real values is just as long.
    uint64_t offset = LegacyDirectory(nodes).size();
    for (Node& node : nodes)
    {
        node.offset = offset;
        offset += node.size;
    }
    std::string payload = LegacyDirectory(nodes);
    for (const auto& file : files)
        payload += file.second;
    return payload;
}

// The bytes go into the caller's storage, so that they are still in place for reads made after
// this returns. A reader is created even when the header is rejected; the caller releases it in
// both cases, and does so before calling again with the same pointer or storage.
int32_t ReadHeaderOf(const std::string& bytes, ArchiveFileReader*& reader, std::string& storage)
{
    storage = bytes;
    FileEntry entry;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, storage.data(), storage.size(), false);
    reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    return reader->ReadHeader(entry, 0, false);
}
} // namespace

TEST(LegacyArchiveFormats, StreamHeadersByVersion)
{
    // Bytes behind the header must not disturb it. The single block takes its sizes from the level
    // record, and 0x41 is type 1 together with the 0x40 bit that marks a streamed block.
    Parsed v1 = StreamHeader(StreamHeaderBytes("QuarnWeb", 1, 60, 1, 1, 500, 900, 1234) + "trailing");
    ASSERT_EQ(0, v1.result);
    EXPECT_EQ(0u, v1.header.m_TotalSize);
    EXPECT_EQ(60u, v1.header.m_CompressedInfoSize);
    EXPECT_EQ(60u, v1.header.m_UncompressedInfoSize);
    EXPECT_EQ(0u, v1.header.m_Flags);
    ASSERT_EQ(1u, v1.blocks.m_Blocks.size());
    EXPECT_EQ(500u, v1.blocks.m_Blocks[0].m_CompressedSize);
    EXPECT_EQ(900u, v1.blocks.m_Blocks[0].m_UncompressedSize);
    EXPECT_EQ(0x41u, v1.blocks.m_Blocks[0].m_Flags);
    EXPECT_STREQ("1.8.3k2", v1.header.m_EngineRevision.c_str());

    // Of the three level records the last one counts: the block is 70 bytes, not the 1 and 2 of
    // the records before it. "QuarnRaw" gives flags 0x40, streamed but with no compression type.
    Parsed raw = StreamHeader(StreamHeaderBytes("QuarnRaw", 3, 80, 2, 3, 70, 70, 4321));
    ASSERT_EQ(0, raw.result);
    EXPECT_EQ(4321u, raw.header.m_TotalSize);
    EXPECT_EQ(0x40u, raw.blocks.m_Blocks[0].m_Flags);
    EXPECT_EQ(70u, raw.blocks.m_Blocks[0].m_UncompressedSize);

    Parsed v4 = StreamHeader(StreamHeaderBytes("QuarnWeb", 4, 100, 0, 2, 10, 20, 99));
    ASSERT_EQ(0, v4.result);
    EXPECT_EQ(99u, v4.header.m_TotalSize);

    // Without level records there is still one block, with both sizes zero, so code that looks at
    // the first block finds one.
    Parsed none = StreamHeader(StreamHeaderBytes("QuarnWeb", 2, 60, 0, 0, 0, 0, 5));
    ASSERT_EQ(0, none.result);
    ASSERT_EQ(1u, none.blocks.m_Blocks.size());
    EXPECT_EQ(0u, none.blocks.m_Blocks[0].m_UncompressedSize);
    EXPECT_EQ(0u, none.blocks.m_Blocks[0].m_CompressedSize);

    // A first count of 2 with one level record gives 1, not the -1 of a wrong signature.
    EXPECT_EQ(1, StreamHeader(StreamHeaderBytes("QuarnWeb", 2, 60, 2, 1, 1, 1, 5)).result);
    EXPECT_EQ(-1, StreamHeader(StreamHeaderBytes("QuarnFS", 2, 60, 0, 1, 1, 1, 5)).result);
    // More level records than the header can hold.
    EXPECT_EQ(-1, StreamHeader(StreamHeaderBytes("QuarnWeb", 2, 60, 0, 100, 1, 1, 5)).result);
    const std::string full = StreamHeaderBytes("QuarnWeb", 3, 60, 0, 1, 1, 1, 5);
    // The cuts start at 9 because "QuarnWeb" and its terminator fill 9 bytes, so the signature is
    // whole each time. Every shorter form of the rest must give 1, wherever the cut falls.
    for (size_t cut = 9; cut < full.size(); ++cut)
        EXPECT_EQ(1, StreamHeader(full.substr(0, cut)).result) << cut;
}

TEST(LegacyArchiveFormats, DirectoryFlagsFollowTheExtension)
{
    std::string bytes;
    Str(bytes, "QuarnRaw");
    // The paths cover the cases of the extension rule. No extension, ".assets" and ".sharedAssets"
    // give 4; ".resS" gives 0; ".ASSETS" gives 0 as well, since case matters; and the dot in
    // "folder.x/level" belongs to the folder, so that path counts as having no extension.
    const std::vector<Node> nodes = {{0, 1, 0, "CAB-abc"}, {1, 1, 0, "sharedassets0.assets"}, {2, 1, 0, "a.sharedAssets"},
        {3, 1, 0, "CAB-abc.resS"}, {4, 1, 0, "x.ASSETS"}, {5, 1, 0, "folder.x/level"}};
    const std::string directory = LegacyDirectory(nodes);
    Parsed parsed = ParseBytes(bytes + directory, [](FileAccessor& file, Parsed& p) { return ReadLegacyDirectory(file, p.nodes); });
    ASSERT_EQ(0, parsed.result);
    ASSERT_EQ(6u, parsed.nodes.size());
    const uint32_t flags[] = {4, 4, 4, 0, 0, 4};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(flags[i], parsed.nodes[i].m_Flags) << parsed.nodes[i].m_Path.c_str();
    EXPECT_EQ(3u, parsed.nodes[3].m_Offset);
    // One byte less cuts into the last entry's size field, which is reported as short data.
    EXPECT_EQ(1, ParseBytes(bytes + directory.substr(0, directory.size() - 1), [](FileAccessor& file, Parsed& p) {
        return ReadLegacyDirectory(file, p.nodes);
    }).result);
    // A count the data cannot hold.
    EXPECT_EQ(-1, ParseBytes(bytes + directory, [](FileAccessor& file, Parsed& p) { return ReadLegacyDirectory(file, p.nodes, 20); }).result);

    // The lambda replaces the signature before it calls the parser, so the header names another
    // format than the bytes began with.
    Parsed archive = ParseBytes(bytes + directory, [](FileAccessor& file, Parsed& p) {
        p.header.m_Signature = "QuarnArchive";
        return ReadArchiveDirectory(file, p.header, p.nodes);
    });
    EXPECT_EQ(-1, archive.result);

    // The string reader keeps what arrived before the stream ended.
    std::string cut = "abc";
    FileEntry entry;
    CreateMemoryFileEntry(entry, kMemFile, kFileRead, cut.data(), cut.size(), false);
    FileAccessor file;
    file.Open(entry, kFileRead, 0);
    EngineString text;
    EXPECT_FALSE(ReadNullTerminatedString(file, text));
    EXPECT_STREQ("abc", text.c_str());
}

namespace
{
// A "QuarnArchive" file: header at H, directory at H + D, then the data; or, with
// dataFirst, the data right after the signature and the header and directory after it.
std::string LegacyArchiveBytes(uint32_t version, const std::vector<Node>& nodes, const std::vector<Block>& blocks, bool dataFirst = false)
{
    // The three fillers 'p', 'q' and 'z' occupy gaps that a parser can cross only by following the
    // stored positions. One that assumes the parts are adjacent reads filler instead of fields.
    std::string out;
    Str(out, "QuarnArchive");
    std::string storedData;
    for (const Block& block : blocks)
        storedData += block.stored;
    const uint64_t dataFirstOffset = 40;
    const uint64_t headerPosition = dataFirst ? dataFirstOffset + storedData.size() : 40;
    // The signature with its terminator takes 13 bytes and this position 8, so 21 bytes are in use
    // and the padding to 40 cuts nothing off.
    U64(out, headerPosition);
    if (dataFirst)
    {
        out.resize(dataFirstOffset, 'p');
        out += storedData;
    }
    out.resize(headerPosition, 'p');
    U32(out, version);
    Str(out, "5.x.x");
    Str(out, "1.8.3k2");
    out += std::string(16, 'h');
    U32(out, 1);
    U32(out, 2);
    const uint32_t distance = 60;
    U32(out, distance);
    // The header fields take 46 bytes, so this adds 14 bytes of filler. The distance must stay at
    // least that large, or the resize would drop header bytes.
    out.resize(headerPosition + distance, 'q');
    std::string directory;
    U32(directory, uint32_t(nodes.size()));
    for (const Node& node : nodes)
    {
        U64(directory, node.offset);
        U64(directory, node.size);
        U32(directory, node.flags);
        Str(directory, node.path);
    }
    U32(directory, uint32_t(blocks.size()));
    // Sizes are stored as running ends, not one by one. Blocks of 40000 and 50000 bytes are
    // written as 0, 40000 and 90000, and the parser gets each size as a difference. With no blocks
    // neither table is written, only the zero count.
    if (!blocks.empty())
    {
        uint64_t uncompressed = 0;
        U64(directory, 0);
        for (const Block& block : blocks)
            U64(directory, uncompressed += block.uncompressed);
        uint64_t stored = 0;
        // The loop runs one past the last block, because the stored size of the last block also
        // needs an end offset to subtract from.
        for (size_t i = 0; i <= blocks.size(); ++i)
        {
            U64(directory, stored);
            // The closing record matters only for its offset. Its 9 and 1 belong to no block and
            // would show up in the flags if it were taken for one.
            U32(directory, i < blocks.size() ? (blocks[i].flags & 0x3F) : 9);
            U32(directory, i < blocks.size() ? ((blocks[i].flags & 0x40) ? 1 : 0) : 1);
            if (i < blocks.size())
                stored += blocks[i].stored.size();
        }
    }
    if (dataFirst)
    {
        U32(out, uint32_t(dataFirstOffset));
        out += directory;
        return out;
    }
    // The offset field itself takes 4 bytes, and 3 bytes of filler follow the directory, so the
    // data is found only through this offset.
    const uint32_t dataOffset = uint32_t(out.size() + 4 + directory.size() + 3);
    U32(out, dataOffset);
    out += directory;
    out.resize(dataOffset, 'z');
    out += storedData;
    return out;
}
} // namespace

TEST(LegacyArchiveFormats, BlockedArchiveLayout)
{
    const std::string data = MakeData(90000);
    // One LZ4 block and one streamed LZMA block, so that both the type and the 0x40 bit have to
    // come through for each block on its own.
    const std::vector<Block> blocks = {Lz4Block(data.substr(0, 40000)), LzmaBlock(data.substr(40000), true)};
    const std::vector<Node> nodes = {{0, 100, 4, "CAB-x"}, {100, 89900, 0, "CAB-x.resS"}};
    Parsed parsed = HeaderAndDirectory(LegacyArchiveBytes(5, nodes, blocks));
    ASSERT_EQ(0, parsed.result);
    EXPECT_EQ(0x40u, parsed.header.m_Flags);
    EXPECT_EQ(0u, parsed.header.m_TotalSize);
    ASSERT_EQ(2u, parsed.blocks.m_Blocks.size());
    EXPECT_EQ(40000u, parsed.blocks.m_Blocks[0].m_UncompressedSize);
    EXPECT_EQ(blocks[0].stored.size(), parsed.blocks.m_Blocks[0].m_CompressedSize);
    EXPECT_EQ(2u, parsed.blocks.m_Blocks[0].m_Flags);
    EXPECT_EQ(0x41u, parsed.blocks.m_Blocks[1].m_Flags);
    ASSERT_EQ(2u, parsed.nodes.size());
    EXPECT_EQ(4u, parsed.nodes[0].m_Flags);

    // The same bytes marked version 4 are rejected, while an archive with nodes but no blocks
    // parses.
    EXPECT_EQ(-1, HeaderAndDirectory(LegacyArchiveBytes(4, nodes, blocks)).result);
    Parsed empty = HeaderAndDirectory(LegacyArchiveBytes(5, nodes, {}));
    EXPECT_EQ(0, empty.result);
    EXPECT_TRUE(empty.blocks.m_Blocks.empty());

    // Through the reader: the data base is the stored data offset.
    ArchiveFileReader* reader = nullptr;
    std::string storage;
    ASSERT_EQ(0, ReadHeaderOf(LegacyArchiveBytes(5, nodes, blocks), reader, storage));
    EXPECT_TRUE(reader->IsDirectoryReady());
    std::string out(data.size(), '\0');
    uint64_t read = 0;
    // One read covers both blocks, so it crosses from LZ4 to LZMA at offset 40000.
    EXPECT_TRUE(reader->ReadData(0, data.size(), out.data(), &read));
    EXPECT_EQ(data, out);
    reader->Release();

    // Counts beyond the tables' room are damage.
    std::string damaged = LegacyArchiveBytes(5, nodes, blocks);
    // The header is at 40, the directory 60 bytes on, and its first 4 bytes are the data offset,
    // which puts the node count at 104. The new high byte turns 2 into 0x40000002.
    damaged[104] = char(0x40); // the node count's high byte
    {
        LogCapture log;
        ASSERT_EQ(-1, ReadHeaderOf(damaged, reader, storage));
        EXPECT_TRUE(log.Contains("Unable to read header from archive file: "));
        reader->Release();
    }

    // The header and directory may follow the data: their room then runs to the end
    // of the file, and a count beyond it is damage still.
    const std::string dataFirst = LegacyArchiveBytes(5, nodes, blocks, true);
    ASSERT_EQ(0, ReadHeaderOf(dataFirst, reader, storage));
    std::string first(data.size(), '\0');
    EXPECT_TRUE(reader->ReadData(0, data.size(), first.data(), &read));
    EXPECT_EQ(data, first);
    reader->Release();
    std::string damagedFirst = dataFirst;
    // The same sum as for 104, moved on by the stored data that now stands in front of the header.
    // The check of the low byte below proves that the index hits the node count before it is
    // damaged.
    const size_t nodeCountAt = 40 + (blocks[0].stored.size() + blocks[1].stored.size()) + 60 + 4;
    ASSERT_EQ(2, damagedFirst[nodeCountAt + 3]);
    damagedFirst[nodeCountAt] = char(0x40);
    EXPECT_EQ(-1, ReadHeaderOf(damagedFirst, reader, storage));
    reader->Release();
}

TEST(LegacyArchiveFormats, RawAndWebStreamsThroughTheReader)
{
    std::vector<Node> nodes;
    const std::string level = MakeData(20000, 4);
    const std::string payload = LegacyPayload({{"CAB-level", level}, {"CAB-level.resS", "resource"}}, nodes);

    // "QuarnRaw": the directory is read with the header.
    const uint32_t rawHeaderSize = uint32_t(StreamHeaderBytes("QuarnRaw", 3, 0, 1, 1, 0, 0, 0).size() + 4);
    std::string raw = StreamHeaderBytes("QuarnRaw", 3, rawHeaderSize, 1, 1, uint32_t(payload.size()), uint32_t(payload.size()),
        uint32_t(rawHeaderSize + payload.size()));
    // The header size given is 4 bytes more than the fields need, and zeros fill the gap. The
    // payload is then found only by the size in the header. Measuring a header made with zeros
    // works because the integers have a fixed width.
    raw.resize(rawHeaderSize, '\0');
    raw += payload;
    ArchiveFileReader* reader = nullptr;
    std::string storage;
    ASSERT_EQ(0, ReadHeaderOf(raw, reader, storage));
    EXPECT_TRUE(reader->IsDirectoryReady());
    ASSERT_NE(nullptr, reader->FindNode("CAB-level.resS"));
    std::string out(8, '\0');
    uint64_t read = 0;
    EXPECT_TRUE(reader->ReadData(reader->FindNode("CAB-level.resS")->m_Offset, 8, out.data(), &read));
    EXPECT_EQ("resource", out);
    reader->Release();

    // "QuarnWeb": one LZMA stream with an 8-byte length after its properties; the
    // directory is found in the first bytes read.
    const std::string stream = LzmaCompress(payload);
    // The 8 length bytes go between the 5 property bytes and the compressed data. They hold 0x11
    // throughout, which is no true length, so the reader has to step over them; the block's
    // compressed size below is accordingly the stored size less 8.
    const std::string stored = stream.substr(0, 5) + std::string(8, '\x11') + stream.substr(5);
    const uint32_t webHeaderSize = uint32_t(StreamHeaderBytes("QuarnWeb", 3, 0, 1, 1, 0, 0, 0).size());
    std::string web = StreamHeaderBytes("QuarnWeb", 3, webHeaderSize, 1, 1, uint32_t(stored.size()), uint32_t(payload.size()),
        uint32_t(webHeaderSize + stored.size()));
    web += stored;
    ASSERT_EQ(0, ReadHeaderOf(web, reader, storage));
    EXPECT_FALSE(reader->IsDirectoryReady());
    EXPECT_TRUE(reader->HasStreamedCompressedBlocks());
    EXPECT_EQ(stream.size(), reader->GetBlocks()[0].m_CompressedSize);
    // The directory arrives in pieces: two short reads from the start.
    out.assign(10, '\0');
    // Ten bytes hold the count and six characters of the first path, far short of the 45-byte
    // directory, so it cannot be ready yet.
    EXPECT_TRUE(reader->ReadData(0, 10, out.data(), &read));
    EXPECT_FALSE(reader->IsDirectoryReady());
    std::string rest(payload.size() - 10, '\0');
    // The second read goes on exactly where the first ended and completes the directory. The
    // reader has to keep the first piece until then.
    EXPECT_TRUE(reader->ReadData(10, rest.size(), rest.data(), &read));
    EXPECT_EQ(payload, out + rest);
    EXPECT_TRUE(reader->IsDirectoryReady());
    ASSERT_EQ(2u, reader->GetNodes().size());
    EXPECT_EQ(4u, reader->GetNodes()[0].m_Flags);
    EXPECT_EQ(0u, reader->GetNodes()[1].m_Flags);
    reader->Release();
}
