/*
 * Checks that ArchiveEntryFile presents one node of an archive as a read-only file with its own
 * size and position. The fixture writes a two-entry archive to disk, reads its header with an
 * ObservedReader and closes the file again, so each test starts with one reference and no open.
 * Entry files then add a reference and an open to that shared reader and give both back on Close
 * or destruction, which the tests follow through the reader's counters and the m_Destroyed flag.
 * Log output goes to g_Logged while a test runs.
 */
#include "Runtime/files/archive/ArchiveEntryFile.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The hook is a free function with no object to store into, so the messages are gathered here;
// SetUp empties the list for each test.
std::vector<std::string> g_Logged;

bool CaptureLog(LogOutputKind, const char* format, va_list args)
{
    // Longer messages are cut to 2,047 characters by vsnprintf, which still ends them with a zero.
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Logged.push_back(buffer);
    return false;
}

// A reader that reports its destruction.
class ObservedReader : public ArchiveFileReader
{
public:
    // The flag is written from the destructor, so it has to outlive the last reference to the
    // reader, not just the fixture's own.
    ObservedReader(bool* destroyed) : ArchiveFileReader(kMemFile), m_Destroyed(destroyed) {}
    ~ObservedReader() override { *m_Destroyed = true; }

private:
    bool* m_Destroyed;
};

// An archive whose data is an 8-byte head, entry A (100 bytes) and entry B (20
// bytes, the data's last bytes), in a raw block and an LZ4 block.
class ArchiveEntryFileTest : public FileSystemTest
{
protected:
    // Builds 8 + 100 + 20 = 128 bytes of data. The raw block holds bytes 0 to 99 and the LZ4 block
    // bytes 100 to 127, so entry A (8 to 107) crosses from one block into the other, while entry B
    // (108 to 127) lies wholly in the LZ4 block.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        std::string bytes = "ARCHIVE!";
        for (int i = 0; i < 100; ++i)
            bytes += static_cast<char>('a' + i % 26);
        // The repeated pair of letters lets LZ4 shrink the block. A block whose stored size equals
        // its data size is read raw, and the damage test needs one that is really decoded.
        for (int i = 0; i < 20; ++i)
            bytes += static_cast<char>('A' + i % 2);
        m_Bytes = bytes;
        archive_test::ArchiveBytes archive;
        archive.blocks.push_back(archive_test::RawBlock(bytes.substr(0, 100)));
        archive.blocks.push_back(archive_test::Lz4Block(bytes.substr(100)));
        archive.nodes = {{8, 100, 0, "A"}, {108, 20, 0, "B"}};
        m_ArchivePath = Path("data.archive");
        WriteFile(m_ArchivePath, archive.Build());
        m_Reader = QUARN_NEW(ObservedReader, kMemFile)(&m_Destroyed);
        EXPECT_EQ(0, m_Reader->ReadHeader(m_ArchivePath.c_str(), 0));
        // Gives back the open taken by ReadHeader, so that the open counts in the tests come from
        // the entries alone. The nodes stay available.
        m_Reader->ReleaseFile();
        // These pointers refer to nodes of the reader and must not be used once it is destroyed.
        m_EntryA = m_Reader->FindNode("A");
        m_EntryB = m_Reader->FindNode("B");
        g_Logged.clear();
        // Installed after the archive has been prepared, so g_Logged holds what the test itself
        // causes.
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureLog);
    }

    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        // The pointer is null when the test has already given up the fixture's reference.
        if (m_Reader != nullptr)
            m_Reader->Release();
        FileSystemTest::TearDown();
    }

    // The creator's reference is dropped; the entries keep the reader alive.
    void DropCreatorReference()
    {
        m_Reader->Release();
        // Cleared so that TearDown does not release the same reference twice.
        m_Reader = nullptr;
    }

    // The position counts from the start of the entry: position 15 in entry B is byte 123 of the
    // data.
    std::string EntryBytes(const ArchiveNode& node, uint64_t position, uint64_t size) const
    {
        return m_Bytes.substr(node.m_Offset + position, size);
    }

    std::string m_Bytes;
    std::string m_ArchivePath;
    ObservedReader* m_Reader = nullptr;
    bool m_Destroyed = false;
    LogOutputHook m_SavedHook = nullptr;
    const ArchiveNode* m_EntryA = nullptr;
    const ArchiveNode* m_EntryB = nullptr;
};

TEST_F(ArchiveEntryFileTest, OpensReadsAndClosesAnEntry)
{
    // The constructor opens the archive and takes a reference, with no separate Open call.
    ArchiveEntryFile file(m_Reader, m_EntryA);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(m_Reader->IsFileOpen());
    EXPECT_EQ(file.Size(), 100u);
    EXPECT_EQ(file.Position(), 0u);
    EXPECT_TRUE(file.IsDirectAccess());

    char buffer[64] = {};
    uint64_t count = 0;
    ASSERT_TRUE(file.Read(30, buffer, &count));
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(std::string(buffer, 30), EntryBytes(*m_EntryA, 0, 30));
    // The count is optional, and the read goes on from position 30 where the last one ended.
    ASSERT_TRUE(file.Read(10, buffer, nullptr));
    EXPECT_EQ(std::string(buffer, 10), EntryBytes(*m_EntryA, 30, 10));
    EXPECT_EQ(file.Position(), 40u);

    EXPECT_FALSE(file.WriteAt(0, 1, "x", &count));
    EXPECT_FALSE(file.Write(1, "x", &count));
    EXPECT_FALSE(file.Truncate(0));

    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(m_Reader->IsFileOpen());
    // Close has given back the entry's reference, leaving the fixture's.
    EXPECT_EQ(m_Reader->GetReferenceCount(), 1);
    EXPECT_FALSE(file.Read(10, buffer, &count));
    // Closing again succeeds but must not release again, since the one reference left belongs to
    // the fixture.
    EXPECT_TRUE(file.Close());
}

TEST_F(ArchiveEntryFileTest, ReadsAreCutAtTheEntrysEnd)
{
    struct Case
    {
        const ArchiveNode* node;
        uint64_t position;
        uint64_t size;
        bool result;
        uint64_t count;
    };
    // Reads are cut to what is left: 10 bytes at 95 of entry A give 5. Position 20 of entry B
    // equals its size and passes the entry's own check, but it is byte 128 of the data, where the
    // reader refuses to read.
    const Case cases[] = {
        {m_EntryA, 0, 100, true, 100},
        {m_EntryA, 95, 10, true, 5}, // the next entry's bytes are not reached
        {m_EntryA, 101, 10, false, 0},
        {m_EntryB, 15, 64, true, 5},
        {m_EntryB, 21, 1, false, 0},
        {m_EntryB, 20, 1, false, 0}, // the entry's end is the archive's end
    };
    for (const Case& c : cases)
    {
        ArchiveEntryFile file(m_Reader, c.node);
        file.Seek(3, kFileSeekBegin);
        char buffer[128] = {};
        // Starts at 99 so that a refused read is seen to set the count to 0.
        uint64_t count = 99;
        EXPECT_EQ(file.ReadAt(c.position, c.size, buffer, &count), c.result) << c.node->m_Offset << " " << c.position;
        EXPECT_EQ(count, c.count) << c.node->m_Offset << " " << c.position;
        if (c.count > 0)
        {
            EXPECT_EQ(std::string(buffer, count), EntryBytes(*c.node, c.position, count));
        }
        // A position beyond the entry is refused before any read; a read the
        // archive refuses still moves to the requested position.
        const uint64_t expected = c.position > c.node->m_Size ? 3u : c.position + c.count;
        EXPECT_EQ(file.Position(), expected) << c.node->m_Offset << " " << c.position;
    }
}

TEST_F(ArchiveEntryFileTest, SeekStaysInsideTheEntry)
{
    struct Case
    {
        int64_t offset;
        int32_t origin;
        bool result;
        uint64_t position;
    };
    // Valid positions are 0 to 99; the end itself, 100, is refused. An offset from the end is
    // subtracted: 10 gives 90, 100 gives 0 and 101 would give -1. From the current position 50,
    // -20 gives 30 and 50 would give 100. The last case passes an origin that is none of the three
    // constants.
    const Case cases[] = {
        {0, kFileSeekBegin, true, 0},     {99, kFileSeekBegin, true, 99},  {100, kFileSeekBegin, false, 50},
        {-1, kFileSeekBegin, false, 50},  {10, kFileSeekEnd, true, 90},    {0, kFileSeekEnd, false, 50},
        {100, kFileSeekEnd, true, 0},     {101, kFileSeekEnd, false, 50},  {-20, kFileSeekCurrent, true, 30},
        {49, kFileSeekCurrent, true, 99}, {50, kFileSeekCurrent, false, 50}, {0, 0, false, 50},
    };
    ArchiveEntryFile file(m_Reader, m_EntryA);
    for (const Case& c : cases)
    {
        // Every case starts from 50, so a refused seek shows as an unchanged 50.
        ASSERT_TRUE(file.Seek(50, kFileSeekBegin));
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result) << c.offset << " " << c.origin;
        EXPECT_EQ(file.Position(), c.position) << c.offset << " " << c.origin;
    }
    ASSERT_TRUE(file.Seek(10, kFileSeekEnd));
    char buffer[16] = {};
    uint64_t count = 0;
    ASSERT_TRUE(file.Read(16, buffer, &count));
    EXPECT_EQ(std::string(buffer, count), EntryBytes(*m_EntryA, 90, 10));
}

TEST_F(ArchiveEntryFileTest, AFailedArchiveReadKeepsTheRequestedPosition)
{
    // The same archive with its LZ4 block damaged: entry B cannot be decoded.
    std::string bytes = ReadFile(m_ArchivePath);
    // The info comes before the data here, so the last block ends the file. Compressing the same
    // 28 bytes again gives its stored size and with it the place where it starts.
    const size_t block = bytes.size() - archive_test::Lz4Compress(m_Bytes.substr(100)).size();
    bytes[block] = char(0xF0); // a literal run longer than the block
    bytes[block + 1] = char(0xFF);
    const std::string damagedPath = Path("damaged.archive");
    WriteFile(damagedPath, bytes);
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    ASSERT_EQ(0, reader->ReadHeader(damagedPath.c_str(), 0));
    {
        ArchiveEntryFile file(reader, reader->FindNode("B"));
        char buffer[8];
        uint64_t count = 99;
        EXPECT_FALSE(file.ReadAt(4, 8, buffer, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(file.Position(), 4u);
    }
    // Balances the open made by ReadHeader; the entry file above has already closed its own.
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveEntryFileTest, EntriesKeepTheReaderAliveAndOpen)
{
    // Allocated on the heap under kMemFile because the entry made below takes ownership and is
    // given the same label to free it with.
    ArchiveEntryFile* first = QUARN_NEW(ArchiveEntryFile, kMemFile)(m_Reader, m_EntryA);
    ArchiveEntryFile second(m_Reader, m_EntryB);
    // Kept because DropCreatorReference clears m_Reader. It stays valid as long as one of the
    // entries holds its reference.
    ObservedReader* reader = m_Reader;
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(reader->GetReferenceCount(), 3);
    EXPECT_EQ(reader->GetOpenCount(), 2u);
    DropCreatorReference();

    // The first entry is read the way an archive layer serves it: through an
    // accessor over an entry that owns the file object.
    {
        FileEntry entry;
        MakeFileObjectEntry(entry, kMemFile, first, true);
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(entry, kFileRead, 0));
        EXPECT_EQ(accessor.Size(), 100u);
        char buffer[4] = {};
        uint64_t count = 0;
        ASSERT_TRUE(accessor.ReadAt(96, 4, buffer, &count));
        EXPECT_EQ(std::string(buffer, count), EntryBytes(*m_EntryA, 96, 4));
        EXPECT_TRUE(accessor.Close());
    }
    EXPECT_FALSE(m_Destroyed);
    // Destroying the owning entry destroyed the first file, so the second file's reference and
    // open remain.
    EXPECT_EQ(reader->GetReferenceCount(), 1);
    EXPECT_EQ(reader->GetOpenCount(), 1u);
    EXPECT_TRUE(reader->IsFileOpen());

    char buffer[20] = {};
    uint64_t count = 0;
    ASSERT_TRUE(second.Read(20, buffer, &count));
    EXPECT_EQ(std::string(buffer, count), EntryBytes(*m_EntryB, 0, 20));

    // Releases the last reference and destroys the reader, so neither reader nor the node pointers
    // may be used after this.
    second.Close();
    EXPECT_TRUE(m_Destroyed);
}

TEST_F(ArchiveEntryFileTest, AnArchiveThatCannotBeOpenedLogsAndFailsReads)
{
    const std::string moved = Path("moved.archive");
    ASSERT_EQ(0, rename(m_ArchivePath.c_str(), moved.c_str()));
    {
        ArchiveEntryFile file(m_Reader, m_EntryA);
        ASSERT_EQ(g_Logged.size(), 1u);
        EXPECT_NE(g_Logged[0].find("Unable to open archive file: " + m_ArchivePath), std::string::npos) << g_Logged[0];
        EXPECT_FALSE(file.IsOpen());
        // A failed open is counted too, so that the close which follows has something to give back
        // and the count returns to 0.
        EXPECT_EQ(m_Reader->GetOpenCount(), 1u);
        char buffer[8];
        uint64_t count = 99;
        EXPECT_FALSE(file.Read(8, buffer, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(file.Position(), 0u);
    }
    EXPECT_EQ(m_Reader->GetOpenCount(), 0u);
    EXPECT_EQ(m_Reader->GetReferenceCount(), 1);

    // Once the file is there again, the next open succeeds.
    ASSERT_EQ(0, rename(moved.c_str(), m_ArchivePath.c_str()));
    // Called on the reader directly, so it needs its own ReleaseFile.
    EXPECT_TRUE(m_Reader->Open());
    EXPECT_TRUE(m_Reader->IsFileOpen());
    m_Reader->ReleaseFile();
    EXPECT_EQ(g_Logged.size(), 1u);
}
} // namespace
