#include "Runtime/threads/EventRingBuffer.h"

#include "Runtime/threads/tests/ThreadLayerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
class EventRingBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Ring.Initialize(64); }
    void TearDown() override { m_Ring.Free(); }

    // Reserves and commits a record whose payload bytes are first, first+1, ...
    uint32_t* Append(uint32_t length, uint8_t first)
    {
        uint32_t* record = m_Ring.Reserve(length);
        if (record == nullptr)
            return nullptr;
        std::vector<uint8_t> payload(length);
        for (uint32_t i = 0; i < length; ++i)
            payload[i] = uint8_t(first + i);
        m_Ring.Commit(record, payload.data(), 0, length);
        return record;
    }

    // Reads the next record and checks its payload pattern.
    void ExpectRecord(uint32_t length, uint8_t first)
    {
        std::vector<uint8_t> destination(64, 0xEE);
        uint32_t read = 0;
        ASSERT_TRUE(m_Ring.Read(destination.data(), uint32_t(destination.size()), &read));
        ASSERT_EQ(read, length);
        for (uint32_t i = 0; i < length; ++i)
            ASSERT_EQ(destination[i], uint8_t(first + i)) << i;
    }

    uint32_t Offset(const uint32_t* record) const
    {
        // Offsets between records follow from their lengths; the first record of
        // a fresh ring sits at its start.
        return uint32_t(reinterpret_cast<const uint8_t*>(record) - reinterpret_cast<const uint8_t*>(m_First));
    }

    EventRingBuffer m_Ring;
    const uint32_t* m_First = nullptr;
};

TEST_F(EventRingBufferTest, RecordsOccupyTheirLengthWordAndThePaddedPayload)
{
    uint32_t* first = Append(8, 1);
    ASSERT_NE(first, nullptr);
    m_First = first;
    EXPECT_EQ(*first, 8u);
    ExpectRecord(8, 1);
    uint32_t length;
    EXPECT_FALSE(m_Ring.PeekNextLength(length));
    EXPECT_FALSE(m_Ring.Read(&length, sizeof(length)));

    // A payload of 5 bytes occupies 4 + 8: the reader receives 8 bytes.
    uint32_t* five = Append(5, 10);
    EXPECT_EQ(Offset(five), 12u);
    uint32_t* next = Append(0, 0);
    EXPECT_EQ(Offset(next), 24u);
    uint8_t destination[8];
    memset(destination, 0xEE, sizeof(destination));
    ASSERT_TRUE(m_Ring.Read(destination, sizeof(destination)));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(destination[i], uint8_t(10 + i));
    ExpectRecord(0, 0);
}

TEST_F(EventRingBufferTest, PayloadRunningPastTheEndContinuesAtTheStartAndReadsBackIntact)
{
    m_First = Append(40, 0);
    ExpectRecord(40, 0); // read and commit positions now at 44
    uint32_t* wrapped = Append(24, 100);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(Offset(wrapped), 44u);
    ExpectRecord(24, 100);
    // The next record starts after the wrapped part of the payload.
    EXPECT_EQ(Offset(Append(4, 7)), 8u);
    ExpectRecord(4, 7);
}

TEST_F(EventRingBufferTest, ReserveKeepsAFourByteGapBeforeTheReadPosition)
{
    m_First = Append(40, 0);
    ExpectRecord(40, 0);                  // R = 44
    ASSERT_NE(Append(12, 0), nullptr);    // W = 60
    ASSERT_NE(Append(40, 0), nullptr);    // wraps, W = 40 = R - 4
    ReportCapture reports;
    EXPECT_EQ(m_Ring.Reserve(0), nullptr);
    // A full ring is not an error.
    EXPECT_TRUE(reports.Reports().empty());
    ExpectRecord(12, 0);
    EXPECT_NE(m_Ring.Reserve(0), nullptr);
}

// Records read held keep their room until ReleaseRead gives back the room of all of
// them at once; a Read releases what was held before it with its own.
TEST_F(EventRingBufferTest, HeldReadsGiveTheirRoomBackTogetherOnRelease)
{
    m_First = Append(24, 0);
    ASSERT_NE(Append(24, 30), nullptr); // W = 56
    uint8_t destination[64];
    ASSERT_TRUE(m_Ring.ReadHeld(destination, sizeof(destination)));
    EXPECT_EQ(destination[0], 0);
    ASSERT_TRUE(m_Ring.ReadHeld(destination, sizeof(destination)));
    EXPECT_EQ(destination[0], 30);
    EXPECT_FALSE(m_Ring.ReadHeld(destination, sizeof(destination)));
    // Both records' room is still held: a third does not fit until it is released.
    // (Asserted: a reservation made here would never be committed, and every later
    // commit would wait for it.)
    ASSERT_EQ(m_Ring.Reserve(24), nullptr);
    m_Ring.ReleaseRead();
    ASSERT_NE(Append(24, 60), nullptr); // wraps, W = 20
    ASSERT_NE(Append(8, 90), nullptr);  // W = 32
    ASSERT_TRUE(m_Ring.ReadHeld(destination, sizeof(destination)));
    EXPECT_EQ(destination[0], 60);
    ASSERT_EQ(m_Ring.Reserve(24), nullptr);
    ExpectRecord(8, 90);
    ASSERT_NE(Append(24, 120), nullptr);
    ExpectRecord(24, 120);
}

// A record that can never fit is refused with an error, whatever the positions;
// without the check, positions reduced modulo the size would let some of these
// through and overwrite the unread record.
TEST_F(EventRingBufferTest, RecordThatCanNeverFitIsRefusedAndUnreadRecordsSurvive)
{
    m_First = Append(8, 0);
    ExpectRecord(8, 0);                 // R = 12
    ASSERT_NE(Append(8, 50), nullptr);  // unread record at 12, W = 24

    const uint32_t refused[] = {100, 60, 57, 64, 1000, 0xFFFFFFFFu};
    for (uint32_t length : refused)
    {
        ReportCapture reports;
        EXPECT_EQ(m_Ring.Reserve(length), nullptr) << length;
        const std::vector<ReportCapture::Report> logged = reports.Reports();
        ASSERT_EQ(logged.size(), 1u) << length;
        EXPECT_EQ(logged[0].type, LogType_Error);
    }
    ExpectRecord(8, 50);

    // The largest record that fits takes all but the gap.
    m_Ring.Free();
    m_Ring.Initialize(64);
    m_First = Append(56, 1);
    ASSERT_NE(m_First, nullptr);
    ExpectRecord(56, 1);
}

TEST_F(EventRingBufferTest, ReaderLearnsTheLengthAndATooSmallDestinationIsRefused)
{
    m_First = Append(10, 20);
    uint32_t length = 0;
    ASSERT_TRUE(m_Ring.PeekNextLength(length));
    EXPECT_EQ(length, 10u);

    ReportCapture reports;
    uint8_t small[9];
    uint32_t reported = 0;
    EXPECT_FALSE(m_Ring.Read(small, sizeof(small), &reported));
    EXPECT_EQ(reported, 10u);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].type, LogType_Error);

    // The refused record is still there; a destination of exactly the payload
    // size receives it without the padding.
    uint8_t exact[11];
    exact[10] = 0xEE;
    ASSERT_TRUE(m_Ring.Read(exact, 10));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(exact[i], uint8_t(20 + i));
    EXPECT_EQ(exact[10], 0xEE);
    EXPECT_FALSE(m_Ring.PeekNextLength(length));
}

TEST_F(EventRingBufferTest, CommitsBecomeVisibleInReservationOrder)
{
    uint32_t* a = m_Ring.Reserve(4);
    uint32_t* b = m_Ring.Reserve(4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint32_t valueA = 0xAAAAAAAA;
    const uint32_t valueB = 0xBBBBBBBB;

    std::atomic<bool> committedB{false};
    std::thread producerB([&] {
        m_Ring.Commit(b, &valueB, 0, 4);
        committedB = true;
    });
    // B cannot publish before A: the consumer sees nothing meanwhile.
    uint32_t length;
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(m_Ring.PeekNextLength(length));
    EXPECT_FALSE(committedB.load());

    m_Ring.Commit(a, &valueA, 0, 4);
    producerB.join();
    uint32_t value = 0;
    ASSERT_TRUE(m_Ring.Read(&value, 4));
    EXPECT_EQ(value, valueA);
    ASSERT_TRUE(m_Ring.Read(&value, 4));
    EXPECT_EQ(value, valueB);
    EXPECT_FALSE(m_Ring.Read(&value, 4));
}

// A producer may fill its payload itself and commit with no source, or copy a
// piece at an offset; a piece past the buffer end continues at its start.
TEST_F(EventRingBufferTest, CommitCopiesAtAnOffsetWrappingAtTheEnd)
{
    uint32_t* record = m_Ring.Reserve(6);
    memcpy(record + 1, "hello!", 6);
    m_Ring.Commit(record, nullptr, 0, 0);
    char destination[32] = {};
    ASSERT_TRUE(m_Ring.Read(destination, sizeof(destination)));
    EXPECT_EQ(std::string(destination, 6), "hello!");

    m_First = Append(30, 0); // at 12; after reading it, positions are at 12 + 4 + 32 = 48
    ExpectRecord(30, 0);
    record = m_Ring.Reserve(24); // payload from 52 to 64, then 0 to 12
    ASSERT_NE(record, nullptr);
    m_Ring.Commit(record, "ABCDEF", 10, 6); // payload bytes 10..15 lie at 62, 63, 0, 1, 2, 3
    uint32_t length = 0;
    ASSERT_TRUE(m_Ring.Read(destination, sizeof(destination), &length));
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(std::string(destination + 10, 6), "ABCDEF");
}

TEST(EventRingBufferStressTest, ManyProducersOneConsumerKeepEachProducersOrder)
{
    EventRingBuffer ring;
    ring.Initialize(4096);
    constexpr int kProducers = 4;
    constexpr uint32_t kPerProducer = 4000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back([&ring, p] {
            for (uint32_t sequence = 0; sequence < kPerProducer; ++sequence)
            {
                // Records of 8 to 8 + 4 * 7 bytes: producer, sequence, filler.
                uint32_t words[9] = {uint32_t(p), sequence};
                const uint32_t count = 2 + sequence % 8;
                for (uint32_t i = 2; i < count; ++i)
                    words[i] = sequence ^ i;
                uint32_t* record;
                while ((record = ring.Reserve(count * 4)) == nullptr)
                    sched_yield();
                ring.Commit(record, words, 0, count * 4);
            }
        });
    }

    uint32_t expected[kProducers] = {};
    uint32_t received = 0;
    int faults = 0;
    while (received < kProducers * kPerProducer)
    {
        uint32_t words[9];
        uint32_t length = 0;
        if (!ring.Read(words, sizeof(words), &length))
        {
            sched_yield();
            continue;
        }
        ++received;
        const uint32_t producer = words[0];
        const uint32_t sequence = words[1];
        if (producer >= kProducers || sequence != expected[producer] || length != (2 + sequence % 8) * 4)
        {
            ++faults;
            continue;
        }
        for (uint32_t i = 2; i < length / 4; ++i)
            faults += words[i] == (sequence ^ i) ? 0 : 1;
        ++expected[producer];
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(faults, 0);
    uint32_t length;
    EXPECT_FALSE(ring.PeekNextLength(length));
    ring.Free();
}

TEST(EventRingBufferSizeTest, SizeThatIsNotAPowerOfTwoIsRefused)
{
    ReportCapture reports;
    EventRingBuffer ring;
    ring.Initialize(100);
    EXPECT_EQ(ring.GetSize(), 0);
    EXPECT_EQ(ring.Reserve(0), nullptr);
    EXPECT_EQ(reports.Reports().size(), 2u);
    ring.Free();
}
}
