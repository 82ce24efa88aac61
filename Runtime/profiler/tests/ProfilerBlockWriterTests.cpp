/*
 * Checks the bytes a block writer produces, either against bytes built by hand or by parsing them
 * with RawReader. A message first reserves room, which may fetch a block through
 * AcquireBlockFromSource; a commit then passes the block to ReleaseBlock, where its used bytes are
 * appended to a string and the block returns to the pool. The writer keeps a reference to the
 * fixture's pool, so it must be gone before TearDown destroys the pool; as a local of the test
 * body, it is.
 */
#include "Runtime/profiler/ProfilerBlockWriter.h"

#include "Runtime/profiler/tests/ProfilerRawReader.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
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
        // The header is 36 bytes, zero except for the magic at offset 0, a 1 at offset 4 and the
        // version at offset 8. Blocks are appended straight after it.
        m_Bytes.assign(36, '\0');
        const uint32_t magic = 0x51524E50u, version = 0x20170327u;
        memcpy(&m_Bytes[0], &magic, 4);
        m_Bytes[4] = 1;
        memcpy(&m_Bytes[8], &version, 4);
        // This id goes into the head of each block, where the tests look for 42.
        m_ThreadId = 42;
        SetShared(false);
    }
    // A block still held at the end goes back to the pool without being appended, so bytes that
    // were not committed do not show up in the stream.
    ~CollectingWriter() override
    {
        if (m_Block != nullptr)
            m_Pool.ReleaseBlock(m_Block);
    }

    // The request is logged even when the pool returns null, with a capacity of 0, so a refused
    // reservation also leaves a trace in both vectors.
    ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) override
    {
        ProfilerBlock* block = m_Pool.GetBlock(bytes);
        requestedBytes.push_back(bytes);
        acquiredCapacities.push_back(block != nullptr ? block->GetCapacity() : 0);
        return block;
    }
    void ReleaseBlock(ProfilerBlock* block) override
    {
        // The bytes are copied before the block is released, because the pool may free it or hand
        // it out again. GetUsed bounds the copy, so unused capacity stays out of the stream.
        m_Bytes.append(reinterpret_cast<const char*>(block->GetData()), block->GetUsed());
        m_Pool.ReleaseBlock(block);
    }

    const std::string& Bytes() const { return m_Bytes; }
    std::vector<uint32_t> acquiredCapacities;
    std::vector<uint32_t> requestedBytes;

private:
    ProfilerBlockPool& m_Pool;
    std::string m_Bytes;
};

// Little-endian fields appended in order, as the writer lays them out.
class ExpectedBytes
{
public:
    // Copies the value's own bytes with no padding between fields. The template argument sets the
    // width: Field<uint16_t>(36) adds two bytes, while a plain Field(36) would add the size of an
    // int.
    template<typename T>
    ExpectedBytes& Field(T value)
    {
        m_Bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
    ExpectedBytes& Raw(const void* bytes, size_t length)
    {
        m_Bytes.append(static_cast<const char*>(bytes), length);
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }

private:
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
    // The two samples held so far are committed first, so the boundary lands in block 1 and the
    // next sample has to open block 2.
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
    // A sample takes 2 + 1 + 4 + 8 = 15 bytes, so the first block holds 30. The boundary takes 2 +
    // 4 + 8 = 14, and the last block holds one sample.
    EXPECT_EQ(reader.blocks[0].payloadSize, 30u);
    EXPECT_EQ(reader.blocks[1].payloadSize, 14u);
    EXPECT_EQ(reader.blocks[2].payloadSize, 15u);
    ASSERT_EQ(reader.messages.size(), 4u);
    EXPECT_EQ(reader.messages[2].kind, 34);
    EXPECT_EQ(reader.messages[2].value, 0u);
    EXPECT_EQ(reader.messages[2].time, 2000u);
    EXPECT_EQ(reader.messages[1].markerId, 7u);
    EXPECT_EQ(reader.messages[1].time, 1010u);
    // The counter matches the three blocks read back, so the second commit above used up no index.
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
    // The 28 bytes are the block's framing, 20 ahead of the payload and 8 behind it. The request
    // comes to 16,436 bytes, more than a 16,384-byte pooled block holds, so a block of exactly
    // that size is made.
    EXPECT_EQ(writer.acquiredCapacities[0], 8u + 4 * 4100 + 28);
    writer.CommitBlock();

    // A 20,000-byte string written into an empty block fills it to the end and goes on
    // in the next one.
    std::string text(20000, 'x');
    // A repeating alphabet makes bytes lost or repeated where the string crosses into the next
    // block show up in the final comparison, which a run of equal letters would hide.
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
    // Blocks 0 to 2 hold the array, the marker and the sample. The string message is 1 + 4 +
    // 20,000 = 20,005 bytes: 16,356 fill block 3, and the other 3,649 go into block 4.
    EXPECT_EQ(reader.blocks[3].payloadSize, 0x4000u - 28);
    EXPECT_EQ(reader.blocks[4].index, reader.blocks[3].index + 1);
    EXPECT_EQ(reader.blocks[4].payloadSize, 20000u + 5 - (0x4000 - 28));
    // The reader reports metadata kinds with kMetadataBase added, which keeps metadata kind 8
    // apart from a message of kind 8. The text is whole again although it came from two blocks.
    ASSERT_EQ(reader.messages.back().kind, RawReader::kMetadataBase + 8);
    EXPECT_EQ(reader.messages.back().text, text);
    // Descriptions carry the marker's fields.
    EXPECT_EQ(reader.messages[1].kind, 1);
    EXPECT_EQ(reader.messages[1].markerId, 9u);
    EXPECT_EQ(reader.messages[1].text, "Text");
    EXPECT_EQ(reader.messages[1].descriptorCount, 1);
    const ProfilerMarkerMetadataDesc* descs = marker.GetMetadataDescs();
    // Freeing the array runs no destructors, so its one element is destroyed by hand first. The
    // cast is needed because the marker hands out a const pointer.
    descs[0].~ProfilerMarkerMetadataDesc();
    FreeWithLabel(const_cast<ProfilerMarkerMetadataDesc*>(descs), kMemProfiler);
}

// Every message kind, each alone in its own block: the whole stream matches its layout
// byte for byte, and each message asks its first block for its own reservation.
TEST_F(ProfilerBlockWriterTest, EveryMessageKindIsWrittenInItsLayoutWithItsReservation)
{
    CollectingWriter writer(m_Pool);
    const EngineString group("Group"), thread("Main");
    dynamic_array<int32_t> ints(kMemProfiler);
    ints.push_back(-1);
    ints.push_back(7);
    // The third array stays empty, so the layout with a count of 0 and no elements after it is
    // covered too.
    dynamic_array<uint32_t> first(kMemProfiler), second(kMemProfiler), third(kMemProfiler);
    first.push_back(11);
    second.push_back(21);
    second.push_back(22);
    dynamic_array<uint8_t> records(kMemProfiler), bytes(kMemProfiler), values(kMemProfiler);
    records.push_back(1);
    records.push_back(2);
    records.push_back(3);
    bytes.push_back(9);
    values.push_back(5);
    values.push_back(6);
    const uint64_t addresses[] = {0x1122334455667788ull, 0x99};
    ProfilerMarker marker(kMemProfiler, EngineString("Mark"), 12, 3, 4); // category 3, flags 4
    marker.ReserveMetadataDescs(1);
    marker.AddMetadataDesc(EngineString("ms"), 2);
    const char blob[] = {'a', 'b', 'c'};

    // One message with what it should reserve and write. The steps are run in array order, since
    // the block counter in the expected stream rises by one for each.
    struct Step
    {
        // Called later, in the loop below. It captures the test's locals by reference, so the
        // arrays, strings and marker must stay alive and unchanged until then.
        std::function<void()> write;
        // Bytes asked for, without the framing. This need not equal the payload: a sample asks for
        // 20 and writes 15, while the three-byte blob asks for 5 and writes 8, because its
        // contents may continue in another block.
        uint32_t reservation;
        ExpectedBytes payload;
    };
    const uint16_t kMarkerInfo = kProfilerMessageMarkerInfo;
    // The payloads list fields in stream order, which can differ from argument order. The marker
    // is built with category 3 and then flags 4, but its message holds the flags first, then the
    // category, the name and a one-byte count of descriptions.
    Step steps[] = {
        {[&] { writer.WriteSample(36, 1, 7, 1000); }, 20, ExpectedBytes().Field<uint16_t>(36).Field<uint8_t>(1).Field<uint32_t>(7).Field<uint64_t>(1000)},
        {[&] { writer.WriteSampleWithByte(40, 2, 8, 1001, 0xAB); }, 24,
            ExpectedBytes().Field<uint16_t>(40).Field<uint8_t>(2).Field<uint32_t>(8).Field<uint64_t>(1001).Field<uint8_t>(0xAB)},
        {[&] { writer.WriteSampleWithWord(41, 3, 9, 1002, 0xCAFEu); }, 24,
            ExpectedBytes().Field<uint16_t>(41).Field<uint8_t>(3).Field<uint32_t>(9).Field<uint64_t>(1002).Field<uint32_t>(0xCAFEu)},
        {[&] { writer.WriteThreadInfoFor(77, group, thread, 1); }, 24 + 5 + 4,
            ExpectedBytes().Field<uint16_t>(33).Field<uint64_t>(77).Field<uint32_t>(1).Field<uint32_t>(5).Raw("Group", 5).Field<uint32_t>(4).Raw("Main", 4)},
        {[&] { writer.WriteIntArray(ints); }, 8 + 8, ExpectedBytes().Field<uint16_t>(4).Field<uint32_t>(2).Field<int32_t>(-1).Field<int32_t>(7)},
        {[&] { writer.WriteRecordArrays5(first, second, third, bytes); }, 20 + 12 + 1,
            ExpectedBytes().Field<uint16_t>(5).Field<uint32_t>(1).Field<uint32_t>(11).Field<uint32_t>(2).Field<uint32_t>(21).Field<uint32_t>(22)
                .Field<uint32_t>(0).Field<uint32_t>(1).Field<uint8_t>(9)},
        {[&] { writer.WriteRecordArrays6(records, bytes); }, 12 + 3 + 1,
            ExpectedBytes().Field<uint16_t>(6).Field<uint32_t>(3).Raw("\x01\x02\x03", 3).Field<uint32_t>(1).Field<uint8_t>(9)},
        {[&] { writer.WriteRecordArrays7(records, bytes, values); }, 16 + 3 + 1 + 2,
            ExpectedBytes().Field<uint16_t>(7).Field<uint32_t>(3).Raw("\x01\x02\x03", 3).Field<uint32_t>(1).Field<uint8_t>(9).Field<uint32_t>(2).Raw("\x05\x06", 2)},
        {[&] { writer.WriteGCAllocation(4096); }, 8, ExpectedBytes().Field<uint16_t>(52).Field<uint32_t>(4096)},
        {[&] { writer.WriteGPUSampleBeginMessage(5); }, 8, ExpectedBytes().Field<uint16_t>(53).Field<uint32_t>(5)},
        {[&] { writer.WriteGPUSampleResult(5, 250, 2); }, 16, ExpectedBytes().Field<uint16_t>(55).Field<uint32_t>(5).Field<uint32_t>(250).Field<uint8_t>(2)},
        {[&] { writer.WriteCallstack(3, addresses, 2); }, 12 + 16,
            ExpectedBytes().Field<uint16_t>(3).Field<uint32_t>(3).Field<uint8_t>(2).Field<uint64_t>(addresses[0]).Field<uint64_t>(addresses[1])},
        {[&] { writer.WriteProfilerState(1, 3000, 17); }, 28, ExpectedBytes().Field<uint16_t>(0).Field<uint32_t>(1).Field<uint64_t>(3000).Field<uint32_t>(17)},
        {[&] { writer.WriteMarkerInfo(marker); }, 20 + 4 + 8 + 2,
            ExpectedBytes().Field<uint16_t>(kMarkerInfo).Field<uint32_t>(12).Field<uint16_t>(4).Field<uint16_t>(3).Field<uint32_t>(4).Raw("Mark", 4).Field<uint8_t>(1)
                .Field<uint16_t>(2).Field<uint32_t>(2).Raw("ms", 2)},
        {[&] { writer.WriteMetadataValue<uint64_t>(4, 0x0102030405060708ull); }, 12, ExpectedBytes().Field<uint8_t>(4).Field<uint64_t>(0x0102030405060708ull)},
        {[&] { writer.WriteMetadataValue<float>(5, 1.5f); }, 8, ExpectedBytes().Field<uint8_t>(5).Field<float>(1.5f)},
        {[&] { writer.WriteMetadataBytes(8, blob, 3); }, 5, ExpectedBytes().Field<uint8_t>(8).Field<uint32_t>(3).Raw("abc", 3)},
    };

    ExpectedBytes stream;
    // Starting from the writer's header lets the final comparison cover the whole string. It is
    // copied before the first step, while the header is still all there is.
    stream.Raw(writer.Bytes().data(), writer.Bytes().size());
    uint32_t counter = 0;
    for (Step& step : steps)
    {
        step.write();
        // Committing after each step gives each message its own block, so each has to make a fresh
        // request that can be checked against its reservation.
        writer.CommitBlockIfHoldsData();
        const std::string& payload = step.payload.Bytes();
        // The head is 4 + 4 + 8 + 4 = 20 bytes: mark, index, thread id and payload size. The size
        // is that of the bytes written, not reserved; for the first step it is 15, with index 0
        // here and 1 behind the payload.
        stream.Field<uint32_t>(kProfilerBlockHead).Field<uint32_t>(counter).Field<uint64_t>(42).Field<uint32_t>(uint32_t(payload.size()));
        stream.Raw(payload.data(), payload.size()).Field<uint32_t>(counter + 1).Field<uint32_t>(kProfilerBlockFoot);
        ++counter;
    }
    // The frame boundary commits what is held, then stands alone in a block of its own.
    writer.WriteSample(36, 0, 1, 1);
    writer.WriteFrameBoundary(4000, 3);
    // Two blocks come out of the one boundary call, in this order: the held sample with 15 bytes,
    // then the boundary with 14.
    for (const ExpectedBytes& payload : {ExpectedBytes().Field<uint16_t>(36).Field<uint8_t>(0).Field<uint32_t>(1).Field<uint64_t>(1),
             ExpectedBytes().Field<uint16_t>(34).Field<uint32_t>(3).Field<uint64_t>(4000)})
    {
        stream.Field<uint32_t>(kProfilerBlockHead).Field<uint32_t>(counter).Field<uint64_t>(42).Field<uint32_t>(uint32_t(payload.Bytes().size()));
        stream.Raw(payload.Bytes().data(), payload.Bytes().size()).Field<uint32_t>(counter + 1).Field<uint32_t>(kProfilerBlockFoot);
        ++counter;
    }
    EXPECT_EQ(writer.Bytes(), stream.Bytes());

    // One request for each step, plus one for the last sample and one for the frame boundary.
    ASSERT_EQ(writer.requestedBytes.size(), std::size(steps) + 2);
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(writer.requestedBytes[i], steps[i].reservation + kProfilerBlockOverhead) << "step " << i;
    // The boundary reserves 20 bytes although it writes 14, so 48 are requested with the framing.
    EXPECT_EQ(writer.requestedBytes.back(), 20u + kProfilerBlockOverhead);

    const ProfilerMarkerMetadataDesc* descs = marker.GetMetadataDescs();
    descs[0].~ProfilerMarkerMetadataDesc();
    FreeWithLabel(const_cast<ProfilerMarkerMetadataDesc*>(descs), kMemProfiler);
}

TEST_F(ProfilerBlockWriterTest, AMessageTooLargeForAnyBlockIsDropped)
{
    CollectingWriter writer(m_Pool);
    dynamic_array<uint8_t> huge(kMemProfiler);
    // Passed twice below, this asks for two times 8 MiB plus the fixed fields, far above the 8 MiB
    // that the pool serves in one block.
    huge.resize_initialized(0x800000);
    writer.WriteRecordArrays6(huge, huge);
    // With no block to write into, the writer holds nothing afterwards. The sample that follows is
    // still written normally, and the reader finds it as the sole message.
    EXPECT_FALSE(writer.HasBlock());
    writer.WriteSample(36, 0, 1, 1);
    writer.CommitBlock();
    RawReader reader(writer.Bytes());
    EXPECT_TRUE(reader.failures.empty());
    EXPECT_EQ(reader.messages.size(), 1u);
}
}
