/*
 * Follows blocks from a writer through a dispatcher to in-memory streams and back to the pool. The
 * writer takes its blocks from the dispatcher and queues them on commit; they wait there until a
 * pump, a switch-off or the worker thread delivers them. Four of the tests run without a worker,
 * so the moment of delivery is theirs to choose. Streams are declared after the dispatcher and are
 * destroyed before it, so each is removed from its list before the test ends.
 */
#include "Runtime/profiler/ProfilerDispatcher.h"

#include "Runtime/profiler/ProfilerStream.h"
#include "Runtime/profiler/tests/ProfilerRawReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A stream into memory that can be told to refuse writes.
class MemoryStream : public ProfilerStream
{
public:
    MemoryStream(ProfilerDispatcher* dispatcher) : ProfilerStream(kMemProfiler, nullptr, nullptr, dispatcher) {}
    // Shutdown is called here rather than left to the base destructor, because by then Write would
    // no longer resolve to this class and its members would be gone.
    ~MemoryStream() override { Shutdown(); }

    bool Write(const void* data, uint64_t size) override
    {
        if (refuse)
            return false;
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }

    // While set, Write fails before it appends anything, so a refused block leaves no partial
    // bytes behind.
    bool refuse = false;
    std::string bytes;
};

// Blocks as a thread buffer would commit them, each holding one sample whose marker
// id numbers the block.
class TestWriter : public ProfilerBlockWriter
{
public:
    explicit TestWriter(ProfilerDispatcher& dispatcher) : m_Dispatcher(dispatcher)
    {
        m_ThreadId = 7;
        SetShared(false);
    }
    ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) override { return m_Dispatcher.GetBlock(bytes); }
    void ReleaseBlock(ProfilerBlock* block) override { m_Dispatcher.Enqueue(block); }

    void CommitNumbered(uint32_t number)
    {
        // The number serves as marker id and as time. The commit follows at once, so blocks and
        // numbers match one to one.
        WriteSample(36, 0, number, number);
        CommitBlock();
    }

private:
    ProfilerDispatcher& m_Dispatcher;
};

// Returns the marker ids of the samples in stream order and skips other messages, such as the
// state messages the streams write. Gaps in the block index count as failures unless allowed,
// which a test needs when blocks were dropped while the streams were off.
std::vector<uint32_t> SampleNumbers(const std::string& bytes, bool allowIndexGaps = false)
{
    RawReader reader(bytes, allowIndexGaps);
    EXPECT_TRUE(reader.failures.empty()) << (reader.failures.empty() ? "" : reader.failures.front());
    std::vector<uint32_t> numbers;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 36)
            numbers.push_back(m.markerId);
    return numbers;
}

class ProfilerDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Pool.Initialize(kMemProfiler, 0x4000, 4);
        // Raises the limit on free bytes to 1 MiB, or 64 blocks, so blocks made beyond the first
        // four are pooled on return rather than freed.
        m_Pool.SetMaxFreeBytes(0x100000);
    }
    void TearDown() override { m_Pool.Destroy(); }

    ProfilerBlockPool m_Pool;
};

TEST_F(ProfilerDispatcherTest, WithoutStreamsBlocksGoBackToThePoolAtOnce)
{
    ProfilerDispatcher dispatcher(kMemProfiler, &m_Pool, false);
    dispatcher.Start();
    TestWriter writer(dispatcher);
    for (uint32_t i = 0; i < 3; ++i)
        writer.CommitNumbered(i);
    // Three of the four blocks sit in the queue. It takes the pump to return them, even with no
    // stream to deliver to.
    EXPECT_EQ(m_Pool.GetFreeBytes(), 0x4000);
    dispatcher.Pump();
    EXPECT_EQ(m_Pool.GetFreeBytes(), 4 * 0x4000);
}

TEST_F(ProfilerDispatcherTest, BlocksAfterDisablingNeverReachAStreamAndDisablingDeliversTheQueue)
{
    ProfilerDispatcher dispatcher(kMemProfiler, &m_Pool, false);
    MemoryStream stream(&dispatcher);
    dispatcher.AddStream(&stream);
    dispatcher.EnableStreams(0);
    TestWriter writer(dispatcher);
    writer.CommitNumbered(1);
    writer.CommitNumbered(2);
    // Queued before the switch-off: delivered, then the stream's state 0.
    dispatcher.DisableStreams(5, false);
    writer.CommitNumbered(3);
    // Block 3 was committed while the streams were off. Switching them on before the pump must not
    // let it through, so the result is 1, 2, 4 with a gap in the index.
    dispatcher.EnableStreams(6);
    dispatcher.Pump();
    writer.CommitNumbered(4);
    dispatcher.Pump();
    dispatcher.DisableStreams(7, false);
    EXPECT_EQ(SampleNumbers(stream.bytes, true), (std::vector<uint32_t>{1, 2, 4}));
    RawReader reader(stream.bytes, true);
    std::vector<std::pair<uint32_t, uint32_t>> states;
    for (const RawMessage& m : reader.messages)
        if (m.kind == 0)
            states.push_back({m.value, m.value2});
    // Each pair is the new state and the number passed to the call: {0, 5} comes from
    // DisableStreams(5, false) and {1, 6} from EnableStreams(6).
    EXPECT_EQ(states, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 5}, {1, 6}, {0, 7}}));
    dispatcher.RemoveStream(&stream);
}

TEST_F(ProfilerDispatcherTest, ARefusingStreamKeepsItsBlocksWhileTheOtherReceivesEveryOne)
{
    ProfilerDispatcher dispatcher(kMemProfiler, &m_Pool, false);
    MemoryStream good(&dispatcher), refusing(&dispatcher);
    dispatcher.AddStream(&good);
    dispatcher.AddStream(&refusing);
    dispatcher.EnableStreams(0);
    // Set after the streams are enabled, so the five pending blocks counted below are the five
    // samples.
    refusing.refuse = true;
    TestWriter writer(dispatcher);
    for (uint32_t i = 1; i <= 5; ++i)
        writer.CommitNumbered(i);
    dispatcher.Pump();
    EXPECT_EQ(SampleNumbers(good.bytes), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(refusing.GetPendingCount(), 5u);
    // The good stream is done with these blocks, but the pool cannot have them back while the
    // other still holds them. The free count is noted here to show that it rises after the flush.
    const int32_t freeWhilePending = m_Pool.GetFreeBytes();
    // Once it writes again, the pending blocks go out first, in order, and return.
    refusing.refuse = false;
    EXPECT_TRUE(dispatcher.FlushStreams());
    EXPECT_EQ(refusing.GetPendingCount(), 0u);
    EXPECT_GT(m_Pool.GetFreeBytes(), freeWhilePending);
    EXPECT_EQ(SampleNumbers(refusing.bytes), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // Switching off drops what is still pending.
    refusing.refuse = true;
    writer.CommitNumbered(6);
    dispatcher.Pump();
    EXPECT_EQ(refusing.GetPendingCount(), 1u);
    // Block 6 is dropped, but the state block made by the switch-off is refused in turn. The count
    // is 1 before and after, for two different blocks.
    dispatcher.DisableStreams(1, true);
    EXPECT_EQ(refusing.GetPendingCount(), 1u); // its own state-0 block
    refusing.DropPending();
    dispatcher.RemoveStream(&good);
    dispatcher.RemoveStream(&refusing);
}

TEST_F(ProfilerDispatcherTest, RemovingAStreamFromTheMiddleMovesTheLastIntoItsPlace)
{
    ProfilerDispatcher dispatcher(kMemProfiler, &m_Pool, false);
    MemoryStream a(&dispatcher), b(&dispatcher), c(&dispatcher);
    dispatcher.AddStream(&a);
    dispatcher.AddStream(&b);
    dispatcher.AddStream(&c);
    dispatcher.EnableStreams(0);
    dispatcher.RemoveStream(&a);
    // The list is now {c, b}: a refusing c does not keep b from receiving, and both
    // see the block.
    TestWriter writer(dispatcher);
    writer.CommitNumbered(9);
    dispatcher.Pump();
    EXPECT_EQ(SampleNumbers(b.bytes), (std::vector<uint32_t>{9}));
    EXPECT_EQ(SampleNumbers(c.bytes), (std::vector<uint32_t>{9}));
    EXPECT_TRUE(SampleNumbers(a.bytes).empty());
    dispatcher.DisableStreams(1, false);
    dispatcher.RemoveStream(&b);
    dispatcher.RemoveStream(&c);
}

TEST_F(ProfilerDispatcherTest, TheWorkerDeliversInOrder)
{
    ProfilerDispatcher dispatcher(kMemProfiler, &m_Pool, true);
    dispatcher.Start();
    MemoryStream stream(&dispatcher);
    dispatcher.AddStream(&stream);
    dispatcher.EnableStreams(0);
    TestWriter writer(dispatcher);
    std::vector<uint32_t> expected;
    // Fifty blocks are far more than the four the pool starts with, and no pump is called, so the
    // worker and the switch-off do all the delivering.
    for (uint32_t i = 1; i <= 50; ++i)
    {
        writer.CommitNumbered(i);
        expected.push_back(i);
    }
    // Switching off waits for the worker and delivers whatever it has not yet.
    dispatcher.DisableStreams(1, false);
    EXPECT_EQ(SampleNumbers(stream.bytes), expected);
    dispatcher.RemoveStream(&stream);
}
}
