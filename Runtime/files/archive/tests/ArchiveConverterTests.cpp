/*
 * Drives ArchiveConverter with archives built in memory and checks the file it writes, its
 * counters and its failures. A test builds the source with ArchiveBytes and pushes it through Feed
 * in pieces; the converter calls back into Owner, which picks the output by calling Init from the
 * header callback. After Finish the output is compared byte for byte or read back through
 * ArchiveFileReader. The converter is given a pointer to its Owner, so the tests create the owner
 * first and let the converter go first.
 */
#include "Runtime/files/archive/ArchiveConverter.h"

#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>

using namespace archive_test;

namespace
{
// Calls Init from the header callback with the target it was given.
class Owner : public ArchiveConverterCallbacks
{
public:
    Owner(std::string destination, int32_t compression, bool choose = true)
        : m_Destination(std::move(destination)), m_Compression(compression), m_Choose(choose)
    {
    }

    // Returns true even when Init failed and keeps that result in m_InitResult, so it is the
    // converter that has to notice that it has no output.
    bool OnHeaderRead(ArchiveConverter* converter, ArchiveFileReader*) override
    {
        ++m_HeaderCalls;
        // With m_Choose false the left side is already true: Init is skipped and m_InitResult
        // becomes true although no output was opened.
        m_InitResult = !m_Choose || converter->Init(m_Destination.c_str(), m_Compression, 131072);
        return true;
    }
    bool OnDirectoryRead(ArchiveConverter*, ArchiveFileReader*) override
    {
        ++m_DirectoryCalls;
        return true;
    }

    std::string m_Destination;
    int32_t m_Compression;
    bool m_Choose;
    bool m_InitResult = false;
    int m_HeaderCalls = 0;
    int m_DirectoryCalls = 0;
};

class ArchiveConverterTest : public FileSystemTest
{
protected:
    // Feeds the bytes in 1,000-byte pieces; the last result of Write.
    static int32_t Feed(ArchiveConverter& converter, const std::string& bytes)
    {
        int32_t result = 0;
        for (size_t at = 0; at < bytes.size(); at += 1000)
        {
            // The last piece may be shorter: 2,500 bytes go in as 1,000, 1,000 and 500.
            result = converter.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
            // Stops at the first failure, so that the result of a later piece cannot hide the
            // negative one.
            if (result < 0)
                return result;
        }
        return result;
    }

    // Reads the whole data of an archive through a new reader. If out is given, the caller
    // receives the reader and must Release it; its nodes and blocks can still be looked at
    // although its file was released.
    std::string ReadArchiveData(const std::string& path, ArchiveFileReader** out = nullptr)
    {
        ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
        EXPECT_EQ(0, reader->ReadHeader(path.c_str(), 0));
        std::string data(reader->GetUncompressedDataSize(), '\0');
        uint64_t read = 0;
        // A read that starts at the end of the data fails, so an archive without data is not read
        // at all.
        if (!data.empty())
        {
            EXPECT_TRUE(reader->ReadData(0, data.size(), data.data(), &read));
        }
        reader->ReleaseFile();
        if (out != nullptr)
            *out = reader;
        else
            reader->Release();
        return data;
    }
};
} // namespace

TEST_F(ArchiveConverterTest, AnAllLz4SourceIsCopiedByteForByte)
{
    const std::string data = MakeData(400000, 3);
    ArchiveBytes source;
    // Blocks 0 and 2 are plain LZ4 (type 2), blocks 1 and 3 high compression LZ4 (type 3); the
    // copy has to keep both types as they are.
    for (size_t at = 0; at < data.size(); at += 100000)
        source.blocks.push_back(Lz4Block(data.substr(at, 100000), at / 100000 % 2 == 1));
    source.nodes = {{0, 1000, 4, "CAB-x"}, {1000, data.size() - 1000, 0, "CAB-x.resS"}};
    // The info is stored raw here. The header takes 8 + 4 + 6 + 8 + 8 + 12 = 46 bytes, the info
    // starts with 16 + 4 bytes, then come four block records of 10 bytes, the node count of 4
    // bytes, and 21 bytes plus the name for each node. The size estimate below adds up the same
    // parts.
    const std::string bytes = source.Build();
    for (int threaded = 0; threaded < 2; ++threaded)
    {
        const std::string destination = Path("copy" + std::to_string(threaded));
        Owner owner(destination, 2);
        ArchiveConverter converter(&owner, threaded == 1);
        EXPECT_EQ(0u, converter.GetSourceSize());
        EXPECT_GE(Feed(converter, bytes), 0);
        ASSERT_TRUE(converter.Finish(nullptr)) << threaded;
        EXPECT_TRUE(owner.m_InitResult);
        EXPECT_EQ(1, owner.m_HeaderCalls);
        EXPECT_EQ(1, owner.m_DirectoryCalls);
        EXPECT_EQ(bytes, ReadFile(destination)) << threaded;
        EXPECT_EQ(bytes.size(), converter.GetSourceSize());
        EXPECT_FLOAT_EQ(1.0f, converter.GetProgress());
        EXPECT_EQ(bytes.size(), converter.GetProcessedPosition());
        // The copied bytes plus the source's header, block table and directory.
        EXPECT_EQ(bytes.size() + 46 + 20 + 40 + 4 + (21 + 5) + (21 + 10), converter.EstimateOutputSize());
        ASSERT_NE(nullptr, converter.GetSourceBlocks());
        EXPECT_EQ(4u, converter.GetSourceBlocks()->size());
        ASSERT_NE(nullptr, converter.GetNodes());
        EXPECT_EQ(2u, converter.GetNodes()->size());
    }
}

TEST_F(ArchiveConverterTest, AStreamedLzmaSourceIsRewritten)
{
    const std::string data = MakeData(300000, 8);
    ArchiveBytes source;
    // The second block holds 200,000 bytes as one LZMA stream, so its stored bytes cannot be
    // passed on to an output that asks for type 2 or 0.
    source.blocks = {Lz4Block(data.substr(0, 100000)), LzmaBlock(data.substr(100000), true)};
    source.nodes = {{0, 500, 4, "CAB-y"}, {500, data.size() - 500, 0, "CAB-y.resS"}};
    const std::string bytes = source.Build();
    const struct
    {
        int compression;
        bool threaded;
    } cases[] = {{2, false}, {2, true}, {0, false}, {0, true}};
    for (const auto& c : cases)
    {
        const std::string destination = Path("out-" + std::to_string(c.compression) + (c.threaded ? "t" : ""));
        Owner owner(destination, c.compression);
        ArchiveConverter converter(&owner, c.threaded);
        EXPECT_GE(Feed(converter, bytes), 0);
        // Starts at 7 so that the 0 expected below must have been written by Finish.
        uint32_t crc = 7;
        ASSERT_TRUE(converter.Finish(&crc)) << c.compression << c.threaded;
        EXPECT_EQ(0u, crc);
        ArchiveFileReader* reader = nullptr;
        EXPECT_EQ(data, ReadArchiveData(destination, &reader));
        ASSERT_NE(nullptr, reader->FindNode("CAB-y.resS"));
        EXPECT_EQ(500u, reader->FindNode("CAB-y.resS")->m_Offset);
        EXPECT_FALSE(reader->HasStreamedCompressedBlocks());
        if (c.compression == 0)
        {
            // Uncompressed output is one block with the streamed bit 0x40, which
            // HasStreamedCompressedBlocks does not count because nothing in it is compressed.
            ASSERT_EQ(1u, reader->GetBlocks().size());
            EXPECT_EQ(0x40u, reader->GetBlocks()[0].m_Flags);
        }
        else
        {
            // Init was given blocks of 131,072 bytes, so 300,000 bytes become 131,072 + 131,072 +
            // 37,856.
            ASSERT_EQ(3u, reader->GetBlocks().size());
            EXPECT_EQ(2, reader->GetBlocks()[0].GetCompression());
        }
        reader->Release();
    }
}

TEST_F(ArchiveConverterTest, FailuresOfTheOwnersChoice)
{
    // Whole blocks of the pipe become readable as they fill: the source is larger
    // than one.
    ArchiveBytes source;
    source.blocks = {RawBlock(MakeNoise(50000))};
    source.nodes = {{0, 50000, 0, "a"}};
    const std::string bytes = source.Build();
    {
        // No output chosen by the time the callbacks have run.
        Owner owner(Path("none"), 2, false);
        ArchiveConverter converter(&owner, false);
        EXPECT_EQ(-1, Feed(converter, bytes));
    }
    {
        LogCapture log;
        Owner owner(Path("lzma"), 1);
        ArchiveConverter converter(&owner, false);
        // The result of Feed is left unchecked: this case is about Init returning false and the
        // message it logs.
        Feed(converter, bytes);
        EXPECT_FALSE(owner.m_InitResult);
        EXPECT_TRUE(log.Contains("Compressing this format (1) is not supported on this platform."));
    }
    {
        LogCapture log;
        Owner owner(Path("missing/dir/x"), 2);
        ArchiveConverter converter(&owner, false);
        Feed(converter, bytes);
        EXPECT_FALSE(owner.m_InitResult);
        EXPECT_TRUE(log.Contains("Unable to open archive file for writing: '" + Path("missing/dir/x") + "'"));
    }
    {
        // Not an archive at all.
        Owner owner(Path("garbage"), 2);
        ArchiveConverter converter(&owner, false);
        EXPECT_EQ(-1, Feed(converter, std::string(40000, 'g')));
    }
}

TEST_F(ArchiveConverterTest, DestroyingWakesAWorkerWaitingForData)
{
    {
        Owner owner(Path("never"), 2);
        ArchiveConverter converter(&owner, true);
        EXPECT_FALSE(converter.IsThreadRunning());
    }
    ArchiveBytes source;
    // The stored archive has to stay longer than the 33,000 bytes handed to Write below, or the
    // worker would have nothing left to wait for.
    source.blocks = {LzmaBlock(MakeData(200000), true)};
    const std::string bytes = source.Build();
    Owner owner(Path("half"), 2);
    ArchiveConverter* converter = QUARN_NEW(ArchiveConverter, kMemFile)(&owner, true);
    // Enough for the header: the worker then waits for the rest.
    EXPECT_EQ(0, converter->Write(bytes.data(), 33000));
    EXPECT_TRUE(converter->IsThreadRunning());
    // Deleted without Finish while the worker is still running, so the destructor has to end the
    // wait itself. The owner is on the stack and outlives the converter.
    QuarnDelete(converter, kMemFile);
}
