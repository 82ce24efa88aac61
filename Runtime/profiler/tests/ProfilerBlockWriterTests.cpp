#include "Runtime/profiler/ProfilerBlockWriter.h"

#include "Runtime/profiler/tests/ProfilerRawReader.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A writer whose blocks come from a pool and whose committed blocks are appended,
// as a stream would write them, to a byte string behind a file header.
class CollectingWriter : public ProfilerBlockWriter
{
public:
    explicit CollectingWriter(ProfilerBlockPool& pool) : m_Pool(pool)
    {
        m_Bytes.assign(36, '\0');
        const uint32_t magic = 0x51524E50u, version = 0x20170327u;
        memcpy(&m_Bytes[0], &magic, 4);
        m_Bytes[4] = 1;
        memcpy(&m_Bytes[8], &version, 4);
        m_ThreadId = 42;
        SetShared(false);
    }
    ~CollectingWriter() override
    {
        if (m_Block != nullptr)
            m_Pool.ReleaseBlock(m_Block);
    }

    ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) override
    {
        ProfilerBlock* block = m_Pool.GetBlock(bytes);
        acquiredCapacities.push_back(block != nullptr ? block->GetCapacity() : 0);
        return block;
    }
    void ReleaseBlock(ProfilerBlock* block) override
    {
        m_Bytes.append(reinterpret_cast<const char*>(block->GetData()), block->GetUsed());
        m_Pool.ReleaseBlock(block);
    }

    const std::string& Bytes() const { return m_Bytes; }
    std::vector<uint32_t> acquiredCapacities;

private:
    ProfilerBlockPool& m_Pool;
    std::string m_Bytes;
};

class ProfilerBlockWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Pool.Initialize(kMemProfiler, 0x4000, 4); }
    void TearDown() override { m_Pool.Destroy(); }

    ProfilerBlockPool m_Pool;
};

TEST_F(ProfilerBlockWriterTest, BlocksCountFromZeroAndFrameBoundariesStandAlone)
{
    CollectingWriter writer(m_Pool);
    writer.WriteSample(36, 0, 7, 1000);
    writer.WriteSample(37, 0, 7, 1010);
    writer.WriteFrameBoundary(2000, 0);
    writer.WriteSample(36, 0, 7, 2010);
    writer.CommitBlock();
    writer.CommitBlock(); // nothing to commit

    const std::string bytes = writer.Bytes();
    RawReader reader(bytes);
    EXPECT_TRUE(reader.failures.empty()) << reader.failures.front();
    ASSERT_EQ(reader.blocks.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(reader.blocks[i].index, i);
        EXPECT_EQ(reader.blocks[i].writer, 42u);
    }
    EXPECT_EQ(reader.blocks[0].payloadSize, 30u);
    EXPECT_EQ(reader.blocks[1].payloadSize, 14u);
    EXPECT_EQ(reader.blocks[2].payloadSize, 15u);
    ASSERT_EQ(reader.messages.size(), 4u);
    EXPECT_EQ(reader.messages[2].kind, 34);
    EXPECT_EQ(reader.messages[2].value, 0u);
    EXPECT_EQ(reader.messages[2].time, 2000u);
    EXPECT_EQ(reader.messages[1].markerId, 7u);
    EXPECT_EQ(reader.messages[1].time, 1010u);
    EXPECT_EQ(writer.GetBlockCounter(), 3u);
}

TEST_F(ProfilerBlockWriterTest, LargeReservationsGetExactBlocksAndLongStringsContinue)
{
    CollectingWriter writer(m_Pool);
    // 16 KiB - 28 does not fit an IntArray of 4100 values (8 + 16400 bytes).
    dynamic_array<int32_t> values(kMemProfiler);
    values.resize_initialized(4100);
    writer.WriteIntArray(values);
    ASSERT_EQ(writer.acquiredCapacities.size(), 1u);
    EXPECT_EQ(writer.acquiredCapacities[0], 8u + 4 * 4100 + 28);
    writer.CommitBlock();

    // A 20,000-byte string written into an empty block fills it to the end and goes on
    // in the next one.
    std::string text(20000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    ProfilerMarker marker(kMemProfiler, EngineString("Text"), 9, 1, 0);
    marker.ReserveMetadataDescs(1);
    marker.AddMetadataDesc(EngineString("text"), 8);
    writer.WriteMarkerInfo(marker);
    writer.CommitBlock();
    writer.WriteSample(36, 0, 9, 5);
    writer.CommitBlock();
    writer.WriteMetadataBytes(8, text.data(), uint32_t(text.size()));
    writer.CommitBlock();

    const std::string bytes = writer.Bytes();
    RawReader reader(bytes);
    ASSERT_TRUE(reader.failures.empty()) << reader.failures.front();
    ASSERT_EQ(reader.blocks.size(), 5u);
    EXPECT_EQ(reader.blocks[3].payloadSize, 0x4000u - 28);
    EXPECT_EQ(reader.blocks[4].index, reader.blocks[3].index + 1);
    EXPECT_EQ(reader.blocks[4].payloadSize, 20000u + 5 - (0x4000 - 28));
    ASSERT_EQ(reader.messages.back().kind, RawReader::kMetadataBase + 8);
    EXPECT_EQ(reader.messages.back().text, text);
    // Descriptions carry the marker's fields.
    EXPECT_EQ(reader.messages[1].kind, 1);
    EXPECT_EQ(reader.messages[1].markerId, 9u);
    EXPECT_EQ(reader.messages[1].text, "Text");
    EXPECT_EQ(reader.messages[1].descriptorCount, 1);
    const ProfilerMarkerMetadataDesc* descs = marker.GetMetadataDescs();
    descs[0].~ProfilerMarkerMetadataDesc();
    FreeWithLabel(const_cast<ProfilerMarkerMetadataDesc*>(descs), kMemProfiler);
}

TEST_F(ProfilerBlockWriterTest, AMessageTooLargeForAnyBlockIsDropped)
{
    CollectingWriter writer(m_Pool);
    dynamic_array<uint8_t> huge(kMemProfiler);
    huge.resize_initialized(0x800000);
    writer.WriteRecordArrays6(huge, huge);
    EXPECT_FALSE(writer.HasBlock());
    writer.WriteSample(36, 0, 1, 1);
    writer.CommitBlock();
    RawReader reader(writer.Bytes());
    EXPECT_TRUE(reader.failures.empty());
    EXPECT_EQ(reader.messages.size(), 1u);
}
}
