#include "Modules/networking/SocketStream.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace networking;

namespace
{
// Two connected stream descriptors: what one sends the other reads.
struct StreamPair
{
    int ends[2] = {-1, -1};
    StreamPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
};
} // namespace

TEST(SocketStreams, WholeBlocksGoAcrossADirectStream)
{
    StreamPair pair;
    ASSERT_GE(pair.ends[0], 0);
    SocketStream sender(pair.ends[0], true);
    SocketStream receiver(pair.ends[1], true);
    EXPECT_TRUE(sender.IsConnected());
    EXPECT_TRUE(sender.IsBlocking());
    EXPECT_FALSE(sender.IsDraining());
    EXPECT_TRUE(sender.CanSendNonBlocking(1u << 30));

    // No bytes: no system call, so errno keeps what it held.
    errno = EDOM;
    EXPECT_EQ(0, sender.Send("x", 0));
    EXPECT_EQ(EDOM, errno);

    std::vector<char> block(6000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    ASSERT_TRUE(SendAll(sender, block.data(), block.size(), 0));
    std::vector<char> read(block.size());
    ASSERT_TRUE(RecvAll(receiver, read.data(), read.size(), 0));
    EXPECT_EQ(block, read);
    EXPECT_TRUE(sender.Shutdown());
    EXPECT_FALSE(sender.IsConnected());
    EXPECT_TRUE(sender.Shutdown());
}

TEST(SocketStreams, RecvAllFailsWhenThePeerClosesMidway)
{
    StreamPair pair;
    SocketStream receiver(pair.ends[1], false);
    const char half[4] = {1, 2, 3, 4};
    ASSERT_EQ(4, write(pair.ends[0], half, 4));
    close(pair.ends[0]);
    char buffer[8];
    EXPECT_FALSE(RecvAll(receiver, buffer, sizeof(buffer), 0));
    EXPECT_FALSE(receiver.IsConnected());
    EXPECT_EQ(1, buffer[0]);
    // Ended: nothing more is tried.
    EXPECT_FALSE(RecvAll(receiver, buffer, 1, 0));
    EXPECT_FALSE(SendAll(receiver, buffer, 1, 0));
}

TEST(SocketStreams, ABufferedStreamTakesNoMoreThanItsLimitUntilPumped)
{
    StreamPair pair;
    BufferedSocketStream stream(pair.ends[0], 100, 100);
    SocketStream peer(pair.ends[1], false);
    const std::vector<char> bytes(150, 'b');
    EXPECT_EQ(60, stream.Send(bytes.data(), 60));
    EXPECT_EQ(40, stream.Send(bytes.data(), 90));
    EXPECT_EQ(0, stream.Send(bytes.data(), 10));
    EXPECT_FALSE(stream.CanSendNonBlocking(101));
    EXPECT_FALSE(stream.CanSendNonBlocking(1));
    EXPECT_TRUE(stream.CanSendNonBlocking(0));
    // Pumped, the bytes reach the peer and the room comes back.
    EXPECT_TRUE(stream.Poll(0));
    std::vector<char> read(100);
    ASSERT_TRUE(RecvAll(peer, read.data(), read.size(), 0));
    EXPECT_TRUE(stream.CanSendNonBlocking(100));
}

// The blocks, the first of each queue and every one added, are network memory.
TEST(SocketStreams, ABufferedSendQueueGrowsInDoublingBlocks)
{
    StreamPair pair;
    MemoryManager& memory = GetMemoryManager();
    // Labels are counted once the manager's allocators are up; no other suite of this
    // binary need have started them first.
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    BufferedSocketStream stream(pair.ends[0], 8192, 8192);
    const uint64_t firstBlocks = memory.GetLabelAllocationCount(kMemNetwork);
    const std::vector<char> bytes(3000, 'g');
    EXPECT_EQ(1024, stream.Send(bytes.data(), bytes.size()));
    EXPECT_EQ(2048u, stream.GetSendQueue().GetCapacity());
    EXPECT_EQ(1024, stream.Send(bytes.data(), bytes.size()));
    EXPECT_EQ(4096u, stream.GetSendQueue().GetCapacity());
    EXPECT_EQ(2048, stream.Send(bytes.data(), bytes.size()));
    EXPECT_EQ(4096u, stream.GetSendQueue().GetQueued());
    const uint64_t allBlocks = memory.GetLabelAllocationCount(kMemNetwork);
    memory.SetLabelCounting(false);
    EXPECT_GE(firstBlocks, 2u);
    EXPECT_GT(allBlocks, firstBlocks);
}

TEST(SocketStreams, ABufferedStreamWhosePeerLeftDrainsWhatArrivedFirst)
{
    StreamPair pair;
    BufferedSocketStream stream(pair.ends[1], 1024, 1024);
    const char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(10, write(pair.ends[0], ten, 10));
    close(pair.ends[0]);
    // The pump reads the ten bytes, then sees the close.
    stream.Poll(0);
    stream.Poll(0);
    EXPECT_TRUE(stream.IsDraining());
    EXPECT_TRUE(stream.IsConnected());
    char buffer[16];
    EXPECT_EQ(10, stream.Recv(buffer, sizeof(buffer)));
    EXPECT_EQ(9, buffer[9]);
    EXPECT_FALSE(stream.IsConnected());
    EXPECT_EQ(0, stream.Recv(buffer, sizeof(buffer)));
    EXPECT_FALSE(stream.IsDraining());
    EXPECT_EQ(-1, stream.Send(buffer, 1));
}

TEST(SocketStreams, AThreadedStreamMovesBytesByItselfAndEndsItsThreads)
{
    StreamPair pair;
    SocketStream peer(pair.ends[1], true);
    std::vector<char> block(20000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 13);
    {
        ThreadedSocketStream stream(pair.ends[0], 4096, 4096);
        // The caller's side never blocks: it hands over what fits and tries again.
        ASSERT_TRUE(SendAll(stream, block.data(), block.size(), 0));
        std::vector<char> read(block.size());
        ASSERT_TRUE(RecvAll(peer, read.data(), read.size(), 0));
        EXPECT_EQ(block, read);

        ASSERT_TRUE(SendAll(peer, "back", 4, 0));
        char answer[4] = {};
        ASSERT_TRUE(RecvAll(stream, answer, 4, 0));
        EXPECT_EQ(0, memcmp(answer, "back", 4));
        // The writer now waits for data; the end of the stream must wake and join it.
    }
    // The stream shut its side down: the peer reads the end.
    char rest = 0;
    EXPECT_EQ(0, read(pair.ends[1], &rest, 1));
}

// One thread appends while another takes, the queue's blocks linked and freed under
// them: every byte comes out, in order. A head block the taker drained just before the
// appender linked the next one was kept, empty, and the bytes behind it never came out
// (a threaded stream's writer spun on it while its peer waited for ever): the taker
// seeing nothing to take from a queue that holds bytes no one will add to is that fault.
TEST(SocketStreams, AQueueFilledAndEmptiedByTwoThreadsGivesEveryByte)
{
    constexpr uint32_t kTotal = 8u << 20;
    constexpr uint32_t kLimit = 64u * 1024u;
    const auto byteAt = [](uint32_t offset) { return uint8_t(offset * 7u + (offset >> 11)); };
    StreamByteQueue queue(kLimit);
    std::atomic<bool> appended{false};
    std::atomic<bool> stop{false};
    std::thread appender([&] {
        std::vector<uint8_t> chunk(4096);
        uint32_t sent = 0;
        while (sent < kTotal && !stop.load())
        {
            const uint32_t length = std::min<uint32_t>(uint32_t(chunk.size()), kTotal - sent);
            for (uint32_t i = 0; i < length; ++i)
                chunk[i] = byteAt(sent + i);
            sent += queue.Append(chunk.data(), length);
        }
        appended.store(true);
    });
    uint32_t received = 0;
    uint32_t wrong = 0;
    bool stuck = false;
    bool negative = false;
    uint8_t buffer[97];
    while (received < kTotal)
    {
        // Both read before the take, which is the only thing that lowers the count:
        // when the appender had finished, what the take does not see is lost; when the
        // queue held its limit, the appender can add nothing the take could still see.
        // (The count read after the take could include bytes appended since.)
        const bool finished = appended.load();
        const uint32_t queued = queue.GetQueued();
        const uint32_t taken = queue.Take(buffer, sizeof(buffer));
        for (uint32_t i = 0; i < taken; ++i)
            wrong += buffer[i] != byteAt(received + i) ? 1 : 0;
        received += taken;
        if (taken == 0 && queued > 0 && (finished || queued >= kLimit))
        {
            stuck = true;
            break;
        }
        // The count never drops below the bytes still to come out.
        if (queue.GetQueued() > kLimit)
        {
            negative = true;
            break;
        }
    }
    stop.store(true);
    appender.join();
    EXPECT_FALSE(stuck) << "stuck with " << queue.GetQueued() << " bytes queued after " << received;
    EXPECT_FALSE(negative) << "the queued count went below zero after " << received << " bytes";
    EXPECT_EQ(kTotal, received);
    EXPECT_EQ(0u, wrong);
}
