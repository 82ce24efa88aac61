/*
 * Writes archives with ArchiveFileWriter and reads them back, either straight through an
 * ArchiveFileReader or through an ArchiveFileSystem layer. The writer is driven in a fixed order:
 * Open, then a Begin call that chooses the block form, then data and nodes, then Finish, which
 * writes out what is still buffered. Nodes are ranges over the uncompressed data and need not line
 * up with the blocks that store it. The last two tests cover empty blocks, overlapping or repeated
 * nodes, and the messages logged when a step fails.
 */
#include "Runtime/files/archive/ArchiveFileWriter.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ArchiveFileWriterTest : public FileSystemTest
{
protected:
    // The reader keeps its file here, because ReadRange still needs it. Callers end with
    // ReleaseFile and then Release.
    ArchiveFileReader* OpenReader(const std::string& path)
    {
        ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
        EXPECT_EQ(0, reader->ReadHeader(path.c_str(), 0));
        return reader;
    }

    // Offsets count uncompressed data across the whole archive, not within a node.
    static std::string ReadRange(ArchiveFileReader* reader, uint64_t offset, uint64_t size)
    {
        std::string out(size, '\0');
        uint64_t read = 0;
        EXPECT_TRUE(reader->ReadData(offset, size, out.data(), &read));
        out.resize(read);
        return out;
    }

    // The path is not bound to a layer, so it resolves through the global file system and the
    // layer must be mounted there first. The marker text keeps a failed open from passing as an
    // empty file.
    static std::string ReadThroughAccessor(const char* path)
    {
        FileAccessor file;
        if (!file.Open(path, kFileRead, 0))
            return "<not opened>";
        std::string out(file.Size(), '\0');
        uint64_t read = 0;
        file.Read(out.size(), out.data(), &read);
        out.resize(read);
        return out;
    }
};

struct Mode
{
    // Also used as the archive's file name, so it must be unique among the modes.
    const char* name;
    bool streamed;
    int compression;
    bool infoBeforeData;
};
} // namespace

TEST_F(ArchiveFileWriterTest, EveryModeReadsBackByteExact)
{
    const uint32_t chunk = 65536;
    // Compressible text, then a chunk of noise that LZ4 cannot shrink.
    const std::string data = MakeData(3 * chunk, 9) + MakeNoise(chunk) + MakeData(5000, 2);
    const Mode modes[] = {
        {"chunked-0", false, 0, true}, {"chunked-2", false, 2, true}, {"chunked-2-end", false, 2, false}, {"streamed-0", true, 0, true},
        {"streamed-0-end", true, 0, false},
    };
    for (const Mode& mode : modes)
    {
        const std::string path = Path(mode.name);
        ArchiveFileWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str(), mode.infoBeforeData));
        ASSERT_TRUE(writer.BeginBlock(mode.streamed, mode.compression, 1, chunk));
        ASSERT_TRUE(writer.AddNodeWithData("first", 4, data.data(), 1000));
        ASSERT_TRUE(writer.AddNodeWithData("second", 0, data.data() + 1000, data.size() - 1000));
        // Starts at a value other than zero, so the modes that expect 0 show that Finish really
        // wrote it.
        uint32_t crc = 12345;
        ASSERT_TRUE(writer.Finish(&crc));
        // The checksum covers the uncompressed data and is reported only when the info comes
        // before the data.
        EXPECT_EQ(mode.infoBeforeData ? CRC32End(CRC32Update(CRC32Begin(), data.data(), data.size())) : 0u, crc) << mode.name;
        // With the info in front, the writer works on a file with this extra ending, and it must
        // be gone after Finish.
        EXPECT_FALSE(PathExists(path + ".tmp"));

        ArchiveFileReader* reader = OpenReader(path);
        const auto& blocks = reader->GetBlocks();
        if (mode.streamed)
        {
            // The streamed form gives one block however long the data is.
            ASSERT_EQ(1u, blocks.size());
            EXPECT_EQ(0x40u, blocks[0].m_Flags);
        }
        else
        {
            // 3 chunks of text, one of noise, the shorter rest.
            ASSERT_EQ(5u, blocks.size()) << mode.name;
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ(chunk, blocks[i].m_UncompressedSize);
            EXPECT_EQ(5000u, blocks[4].m_UncompressedSize);
            EXPECT_EQ(mode.compression, blocks[0].GetCompression());
            EXPECT_EQ(mode.compression, blocks[4].GetCompression());
            EXPECT_EQ(0, blocks[3].GetCompression()) << "a chunk that does not shrink is stored raw";
            EXPECT_EQ(chunk, blocks[3].m_CompressedSize);
        }
        // Chosen around the seams. {999, 2} crosses from the first node to the second, {65535, 2}
        // crosses the first two chunks, and {262141, 10} takes 3 bytes of raw noise and 7 of the
        // last chunk. {12345, 196608} ends at 208953 and so touches four blocks.
        const uint64_t ranges[][2] = {{0, 1000}, {999, 2}, {chunk - 1, 2}, {chunk, chunk}, {4 * chunk - 3, 10}, {4 * chunk, 5000},
            {0, data.size()}, {12345, 3 * chunk}};
        for (const auto& range : ranges)
            EXPECT_EQ(data.substr(range[0], range[1]), ReadRange(reader, range[0], range[1])) << mode.name << " " << range[0];
        ASSERT_EQ(2u, reader->GetNodes().size());
        EXPECT_EQ(1000u, reader->FindNode("second")->m_Offset);
        EXPECT_EQ(4u, reader->FindNode("first")->m_Flags);
        // Data begins at byte 46 when the info is at the end; otherwise the compressed info lies
        // in between and pushes it back by its size.
        EXPECT_EQ(46u + (mode.infoBeforeData ? reader->GetHeader().m_CompressedInfoSize : 0), reader->GetDataBase());
        // The two values differ in bit 0x80, which is set when the info follows the data.
        EXPECT_EQ(mode.infoBeforeData ? 0x40u : 0xC0u, reader->GetHeader().m_Flags);
        reader->ReleaseFile();
        reader->Release();
    }
}

TEST_F(ArchiveFileWriterTest, ArchivesReadThroughTheLayersFromDiskAndMemory)
{
    mkdir(Path("source").c_str(), 0755);
    mkdir(Path("source/folder").c_str(), 0755);
    const std::string big = MakeData(300000, 4);
    WriteFile(Path("source/folder/big.bin"), big);
    WriteFile(Path("source/small.txt"), "small file");
    const std::string path = Path("files.archive");
    ArchiveFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.BeginChunkedBlock(2, 1, 131072));
    // Added with flags 0, yet the entry checked below is a directory: the writer takes that from
    // the source on disk.
    ASSERT_TRUE(writer.AddFile(Path("source/folder").c_str(), "folder", 0));
    ASSERT_TRUE(writer.AddFile(Path("source/folder/big.bin").c_str(), "folder/big.bin", 4));
    ASSERT_TRUE(writer.AddFile(Path("source/small.txt").c_str(), "small.txt", 0));
    {
        LogCapture log;
        // A file that cannot be added does not spoil the archive, and Finish still succeeds. The
        // text of the log is not checked here.
        EXPECT_FALSE(writer.AddFile(Path("source/none").c_str(), "none", 0));
    }
    ASSERT_TRUE(writer.Finish(nullptr));

    // From disk, through an archive layer mounted in the file system.
    ArchiveFileSystem layer(kMemFile, "archive:/");
    // The mount point becomes part of the key, hence "bundle/" in the paths read below.
    ASSERT_TRUE(layer.MountArchive(path.c_str(), "bundle/"));
    ASSERT_TRUE(FileSystem().Mount(&layer));
    EXPECT_EQ(big, ReadThroughAccessor("archive:/bundle/folder/big.bin"));
    EXPECT_EQ("small file", ReadThroughAccessor("archive:/bundle/small.txt"));
    FileEntry folder("archive:/bundle/folder");
    EXPECT_TRUE(folder.IsDirectory());
    // The layer is a local object, so it has to leave the global file system before it is
    // destroyed.
    EXPECT_TRUE(FileSystem().Unmount(&layer));

    // From memory.
    const std::string bytes = ReadFile(path);
    ArchiveFileSystem memory(kMemFile, "mem-archive:/");
    ASSERT_TRUE(memory.MountMemoryArchive(bytes.data(), bytes.size(), false));
    // Bound to its layer, so this one is never mounted globally.
    FileEntry entry("mem-archive:/folder/big.bin", &memory);
    FileAccessor file;
    ASSERT_TRUE(file.Open(entry, kFileRead, 0));
    std::string out(1000, '\0');
    uint64_t read = 0;
    // big.bin is the first data in the archive and chunks are 131072 bytes, so this read takes 72
    // bytes from the first block and 928 from the second.
    ASSERT_TRUE(file.ReadAt(131000, 1000, out.data(), &read));
    EXPECT_EQ(big.substr(131000, 1000), out);
}

TEST_F(ArchiveFileWriterTest, BlockAndNodeEdgeCases)
{
    const std::string path = Path("edges.archive");
    ArchiveFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    // An ended chunked block with nothing buffered and a streamed block without data add no block.
    ASSERT_TRUE(writer.BeginChunkedBlock(2, 1, 100));
    // Beginning a block ends the one before it, so these calls close two blocks that never
    // received data.
    ASSERT_TRUE(writer.BeginStreamedBlock(0, 1));
    ASSERT_TRUE(writer.BeginChunkedBlock(0, 1, 100));
    EXPECT_TRUE(writer.GetBlocks().empty());
    // One call spanning several chunks: whole chunks, the rest stays buffered.
    const std::string data = MakeData(350);
    ASSERT_TRUE(writer.AddData(data.data(), data.size()));
    // 350 bytes in chunks of 100 give three blocks at once; the other 50 bytes become the fourth
    // block in Finish.
    EXPECT_EQ(3u, writer.GetBlocks().size());

    {
        LogCapture log;
        // AddNode only records a range, offset then size, over data that was added separately.
        ASSERT_TRUE(writer.AddNode("a", 0, 0, 10));
        ASSERT_TRUE(writer.AddNode("b", 0, 10, 10));
        // Even an empty node is refused when it starts inside another: 5 lies within a's range of
        // 0 to 10.
        EXPECT_FALSE(writer.AddNode("c", 0, 5, 0));
        EXPECT_TRUE(log.Contains("Node 'c' overlaps with existing node 'a' in the archive"));
        // The range 100 to 110 is free, so this fails by name alone: the refused attempt above has
        // already used up "c".
        EXPECT_FALSE(writer.AddNode("c", 0, 100, 10));
        EXPECT_TRUE(log.Contains("Node 'c' already exists in the archive"));
        EXPECT_FALSE(writer.AddNode("a", 0, 200, 1));
        // An empty node exactly at the end of b, at 20, does not overlap it.
        EXPECT_TRUE(writer.AddNode("d", 0, 20, 0));
        // Placed at 20, its 330 bytes run to 350, the full length of the data.
        EXPECT_TRUE(writer.AddNodeAtEnd("e", 0, 330));
        EXPECT_EQ(20u, writer.GetNodes().back().m_Offset);
    }
    ASSERT_TRUE(writer.Finish(nullptr));
    ASSERT_EQ(4u, writer.GetBlocks().size());
    EXPECT_EQ(50u, writer.GetBlocks()[3].m_UncompressedSize);

    ArchiveFileReader* reader = OpenReader(path);
    EXPECT_EQ(data, ReadRange(reader, 0, 350));
    // a, b, d and e; the refused nodes are not in the list.
    EXPECT_EQ(4u, reader->GetNodes().size());
    reader->ReleaseFile();
    reader->Release();
}

TEST_F(ArchiveFileWriterTest, FailuresAreLogged)
{
    // One writer serves the whole test, so a failed Open must leave it fit to be opened again.
    // Each step has its own log capture, so an earlier message cannot satisfy a later check.
    ArchiveFileWriter writer;
    {
        LogCapture log;
        EXPECT_FALSE(writer.Open(Path("missing/dir/a.archive").c_str(), false));
        EXPECT_TRUE(log.Contains("Unable to open archive file for writing: '" + Path("missing/dir/a.archive") + "'"));
    }
    {
        LogCapture log;
        EXPECT_FALSE(writer.Open(Path("missing/dir/b.archive").c_str(), true));
        // With the info in front the writer opens the temporary name, and the message shows that
        // name.
        EXPECT_TRUE(log.Contains("Unable to open archive file for writing: '" + Path("missing/dir/b.archive") + ".tmp'"));
    }
    const std::string path = Path("a.archive");
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    {
        LogCapture log;
        EXPECT_FALSE(writer.AddData("x", 1));
        EXPECT_TRUE(log.Contains("BeginBlock must be called before adding any data to the archive '" + path + "'!"));
    }
    {
        LogCapture log;
        // Finish fails too when no block was begun, and logs both the cause and its own message.
        EXPECT_FALSE(writer.Finish(nullptr));
        EXPECT_TRUE(log.Contains("BeginBlock must be called before adding any data to the archive '" + path + "'!"));
        EXPECT_TRUE(log.Contains("Unable to process final block of to archive file: '" + path + "'"));
    }
    {
        LogCapture log;
        // Compression 1 is refused when the block begins, before any data is taken.
        EXPECT_FALSE(writer.BeginChunkedBlock(1, 1, 100));
        EXPECT_TRUE(log.Contains("Compressing this format (1) is not supported on this platform."));
    }
    // LZ4 has no stream form.
    EXPECT_FALSE(writer.BeginStreamedBlock(2, 1));
}
