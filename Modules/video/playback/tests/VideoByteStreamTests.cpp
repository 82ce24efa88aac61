#include "Modules/video/playback/VideoByteStream.h"

#include "VideoTestSupport.h"

#include <cstdint>
#include <numeric>
#include <vector>

TEST(VideoByteStreamPath, DownloadsEveryUrlButFileOnes)
{
    struct Case
    {
        const char* path;
        bool download;
    };
    const Case cases[] = {
        {"http://example.invalid/clip.webm", true},
        {"https://example.invalid/clip.webm", true},
        {"ftp://host/clip.webm", true},
        {"file:///data/clip.webm", false},
        {"FILE:///data/clip.webm", false},
        {"FiLe://clip.webm", false},
        {"/data/clip.webm", false},
        {"clip.webm", false},
        {"://nothing", false},
        {"C:/clip.webm", false},
        {"h2p://odd", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(IsVideoDownloadPath(test.path), test.download) << test.path;
}

class VideoFileStreamTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        std::vector<uint8_t> bytes(5000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        m_Path = WriteFile("range.bin", bytes);
    }
    std::string m_Path;
};

TEST_F(VideoFileStreamTest, RangeFromAnOffsetToTheEnd)
{
    VideoByteStream* stream = nullptr;
    ASSERT_EQ(OpenVideoByteStream(stream, m_Path.c_str(), 1000, 0), 1);
    EXPECT_EQ(stream->GetLength(), 4000u);
    EXPECT_EQ(stream->GetPosition(), 0u);
    uint8_t buffer[100] = {};
    EXPECT_EQ(stream->ReadAt(3990, 100, buffer), 10u);
    EXPECT_EQ(buffer[0], uint8_t(4990 * 7));
    // Reads at or past the end give nothing.
    EXPECT_EQ(stream->ReadAt(4000, 100, buffer), 0u);
    EXPECT_EQ(stream->ReadAt(90000, 100, buffer), 0u);
    // Read follows the position.
    ASSERT_TRUE(stream->Seek(3998));
    EXPECT_EQ(stream->GetPosition(), 3998u);
    EXPECT_EQ(stream->Read(100, buffer), 2u);
    EXPECT_EQ(stream->GetPosition(), 4000u);
    EXPECT_EQ(stream->Read(100, buffer), 0u);
    DestroyVideoByteStream(stream);
}

// A range given a size keeps it even past the end of the file (a resource file cut
// short): the bytes that are there read, the rest come back short. Only an offset past
// the end with no size (nothing to run to) and a missing file fail.
TEST_F(VideoFileStreamTest, RangesPastTheEndKeepTheirSizeAndMissingFilesFail)
{
    struct Case
    {
        uint64_t offset;
        uint64_t size;
        int32_t opened;
        uint64_t length;
        uint64_t readable; // bytes a read of the whole range gives
    };
    const Case cases[] = {
        {0, 0, 1, 5000, 5000},
        {4000, 1000, 1, 1000, 1000},
        {5000, 0, 1, 0, 0},
        {4000, 1001, 1, 1001, 1000},
        {4990, 100, 1, 100, 10},
        {6000, 10, 1, 10, 0},
        // Past the end with no size: no wrap-around of the length.
        {6000, 0, 0, 0, 0},
        // A range whose end does not fit in 64 bits.
        {10, UINT64_MAX, 0, 0, 0},
    };
    for (const Case& test : cases)
    {
        VideoByteStream* stream = nullptr;
        EXPECT_EQ(OpenVideoByteStream(stream, m_Path.c_str(), test.offset, test.size), test.opened) << test.offset << " " << test.size;
        EXPECT_EQ(stream->GetLength(), test.length) << test.offset << " " << test.size;
        std::vector<uint8_t> buffer(size_t(test.length) + 1);
        EXPECT_EQ(stream->ReadAt(0, test.length, buffer.data()), test.readable) << test.offset << " " << test.size;
        if (test.readable != 0)
            EXPECT_EQ(buffer[0], uint8_t(test.offset * 7));
        DestroyVideoByteStream(stream);
    }
    VideoByteStream* stream = nullptr;
    EXPECT_EQ(OpenVideoByteStream(stream, nullptr, 0, 0), -1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(OpenVideoByteStream(stream, (m_Path + ".missing").c_str(), 0, 0), 0);
    DestroyVideoByteStream(stream);
}

TEST_F(VideoFileStreamTest, MemoryFileHoldsTheRange)
{
    VideoMemoryFileStream stream;
    ASSERT_TRUE(stream.Open(m_Path.c_str(), 1000, 10));
    EXPECT_EQ(stream.GetLength(), 10u);
    uint8_t buffer[20] = {};
    EXPECT_EQ(stream.ReadAt(5, 20, buffer), 5u);
    EXPECT_EQ(buffer[0], uint8_t(1005 * 7));
    // Read leaves the position where it is.
    stream.Seek(8);
    EXPECT_EQ(stream.Read(20, buffer), 2u);
    EXPECT_EQ(stream.GetPosition(), 8u);
    // A range past the end would read short: the memory file holds nothing.
    EXPECT_FALSE(stream.Open(m_Path.c_str(), 4990, 11));
    EXPECT_EQ(stream.GetLength(), 0u);
    EXPECT_EQ(stream.ReadAt(0, 20, buffer), 0u);
    EXPECT_FALSE(stream.Open(m_Path.c_str(), 10, uint64_t(1) << 40));
    EXPECT_EQ(stream.GetLength(), 0u);
}
