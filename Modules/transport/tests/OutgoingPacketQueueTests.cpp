#include "Modules/transport/OutgoingPacketQueue.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace qnet;

namespace
{
// A socket bound to 127.0.0.1 that the queue's packets are sent to.
struct Receiver
{
    Receiver()
    {
        socket.Bind("127.0.0.1", 0);
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(networking::GetSocketPort(socket.GetDescriptor())));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    const uint8_t* Address() const { return reinterpret_cast<const uint8_t*>(&address); }
    // The datagrams waiting, in arrival order: 'expected' of them are waited for
    // (loopback delivers within sendto, so the wait is only a guard), then whatever
    // else is already there is taken without waiting.
    std::vector<std::string> Drain(size_t expected = 0)
    {
        std::vector<std::string> received;
        while (socket.WaitForReadable(received.size() < expected ? 1000 : 0))
        {
            char buffer[2048];
            sockaddr_storage from;
            uint32_t fromLength = sizeof(from);
            int64_t length = socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength);
            if (length < 0)
                break;
            received.emplace_back(buffer, static_cast<size_t>(length));
        }
        return received;
    }

    networking::UdpSocket socket;
    sockaddr_in address;
};

bool QueueText(OutgoingPacketQueue& queue, const Receiver& to, const std::string& text)
{
    return queue.QueuePacketForSending(reinterpret_cast<const uint8_t*>(text.data()), text.size(), to.Address(), sizeof(to.address));
}

void CountWake(void* counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}
} // namespace

TEST(TransportOutgoingQueue, HoldsAtMostItsCapacityAndSendsInOrder)
{
    Receiver receiver;
    networking::UdpSocket sender;
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0));
    struct Case
    {
        uint32_t capacity;
        int queued; // packets offered before the flush
        int accepted;
        int32_t reportedCapacity;
        uint32_t preparedAtStart;
    };
    const Case cases[] = {
        {3, 5, 3, 3, 3},
        {1, 2, 1, 1, 1},
        // No limit: nothing made in advance, every packet taken.
        {0, 40, 40, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        OutgoingPacketQueue queue(c.capacity, 1676, nullptr, nullptr);
        EXPECT_EQ(c.reportedCapacity, queue.GetCapacity());
        EXPECT_EQ(c.preparedAtStart, queue.GetPreparedCount());
        std::vector<std::string> expected;
        for (int i = 0; i < c.queued; ++i)
        {
            std::string text = "packet " + std::to_string(i);
            bool accepted = QueueText(queue, receiver, text);
            EXPECT_EQ(i < c.accepted, accepted) << i;
            if (accepted)
                expected.push_back(text);
        }
        EXPECT_EQ(static_cast<uint32_t>(c.accepted), queue.GetCount());
        EXPECT_TRUE(receiver.Drain().empty()) << "nothing leaves before the flush";

        EXPECT_EQ(static_cast<uint32_t>(c.accepted), queue.Flush(&sender));
        EXPECT_EQ(0u, queue.GetCount());
        EXPECT_EQ(expected, receiver.Drain(expected.size()));
        // The buffers are kept for the next packets, as many as the queue may hold.
        EXPECT_EQ(c.capacity != 0 ? c.capacity : static_cast<uint32_t>(c.accepted), queue.GetPreparedCount());
        EXPECT_TRUE(QueueText(queue, receiver, "after"));
        EXPECT_EQ(1u, queue.Flush(&sender));
        EXPECT_EQ(std::vector<std::string>{"after"}, receiver.Drain(1));
    }
}

TEST(TransportOutgoingQueue, WakesItsOwnerOncePerFlushAndReleasesWithoutASocket)
{
    Receiver receiver;
    std::atomic<int> wakes{0};
    OutgoingPacketQueue queue(4, 1676, &CountWake, &wakes);
    EXPECT_EQ(0u, queue.Flush(nullptr)) << "nothing asked for";
    ASSERT_TRUE(QueueText(queue, receiver, "one"));
    ASSERT_TRUE(QueueText(queue, receiver, "two"));
    EXPECT_EQ(1, wakes.load());
    // A flush without a socket (the host's is closed) lets the packets go unsent.
    EXPECT_EQ(2u, queue.Flush(nullptr));
    EXPECT_EQ(0u, queue.GetCount());
    EXPECT_EQ(4u, queue.GetPreparedCount());
    ASSERT_TRUE(QueueText(queue, receiver, "three"));
    EXPECT_EQ(2, wakes.load());
    EXPECT_TRUE(receiver.Drain().empty());
    // The destructor releases what still waits.
}

TEST(TransportOutgoingQueue, ProducersOnManyThreadsKeepTheirOrderThroughOneFlusher)
{
    Receiver receiver;
    networking::UdpSocket sender;
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0));
    constexpr int kProducers = 4;
    constexpr int kEach = 200;
    // Small enough that producers meet a full queue and wait for the flusher.
    OutgoingPacketQueue queue(8, 64, nullptr, nullptr);
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach;)
            {
                uint8_t bytes[2] = {static_cast<uint8_t>(p), static_cast<uint8_t>(i)};
                if (queue.QueuePacketForSending(bytes, 2, receiver.Address(), sizeof(receiver.address)))
                    ++i;
                else
                    std::this_thread::yield();
            }
            done.fetch_add(1);
        });
    }
    // Without a socket the flusher only counts; the order is checked on the nodes it
    // takes, through a second queue that sends for real below.
    uint32_t flushed = 0;
    while (done.load() < kProducers || queue.GetCount() != 0)
        flushed += queue.Flush(nullptr);
    for (std::thread& producer : producers)
        producer.join();
    flushed += queue.Flush(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(kProducers * kEach), flushed);
    EXPECT_EQ(0u, queue.GetCount());
    EXPECT_LE(queue.GetPreparedCount(), 8u);

    // Each producer's packets keep their order: two producers, real datagrams.
    OutgoingPacketQueue ordered(0, 64, nullptr, nullptr);
    std::thread a([&] {
        for (int i = 0; i < 50; ++i)
        {
            uint8_t bytes[2] = {0, static_cast<uint8_t>(i)};
            ordered.QueuePacketForSending(bytes, 2, receiver.Address(), sizeof(receiver.address));
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i)
        {
            uint8_t bytes[2] = {1, static_cast<uint8_t>(i)};
            ordered.QueuePacketForSending(bytes, 2, receiver.Address(), sizeof(receiver.address));
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(100u, ordered.Flush(&sender));
    std::vector<std::string> received = receiver.Drain(100);
    ASSERT_EQ(100u, received.size());
    int next[2] = {0, 0};
    for (const std::string& datagram : received)
    {
        ASSERT_EQ(2u, datagram.size());
        int producer = datagram[0];
        EXPECT_EQ(next[producer], static_cast<uint8_t>(datagram[1]));
        ++next[producer];
    }
}
