#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/transport/tests/StepLatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qnet;

namespace
{
struct Latch
{
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t count = 0;
    void Raise()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool WaitBeyond(uint32_t seen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return count > seen; });
    }
    uint32_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

Latch* g_DiscoveryLatch = nullptr;
void OnDiscoveryEvent(int32_t)
{
    if (g_DiscoveryLatch != nullptr)
        g_DiscoveryLatch->Raise();
}

struct Event
{
    int32_t type;
    int32_t host;
    int32_t connection;
    int32_t channel;
    std::vector<uint8_t> data;
};

// Receives from one host (or all, for -1) until 'want' events of 'type' came or the
// latch stops moving for 5 s.
std::vector<Event> ReceiveUntil(Latch& latch, int32_t host, int32_t type, size_t want)
{
    std::vector<Event> events;
    HostManager* manager = GetQNetTransportHostManager();
    size_t matching = 0;
    while (matching < want)
    {
        uint32_t seen = latch.Count();
        for (;;)
        {
            Event event{kNothingEvent, host, 0, 0, {}};
            int32_t received = 0;
            uint8_t error = 0;
            uint8_t buffer[2048];
            event.type = host < 0 ? manager->Receive(event.host, event.connection, event.channel, buffer, sizeof(buffer),
                                        received, error)
                                  : manager->ReceiveFromHost(host, event.connection, event.channel, buffer,
                                        sizeof(buffer), received, error);
            if (event.type == kNothingEvent)
                break;
            event.data.assign(buffer, buffer + received);
            matching += event.type == type ? 1 : 0;
            events.push_back(std::move(event));
            if (matching == want)
                break;
        }
        if (matching < want && !latch.WaitBeyond(seen))
            break;
    }
    return events;
}

HostTopology SmallTopology(uint16_t packetSize, uint8_t channels)
{
    ConnectionConfig config;
    config.SetPacketSize(packetSize);
    for (uint8_t i = 0; i < channels; ++i)
        config.AddChannel(kQosUnreliable);
    return HostTopology(config, 4);
}

class TransportMulticast : public ::testing::Test
{
protected:
    void Start(uint16_t maxPacketSize, uint16_t maximumReceivedMessages = 1024)
    {
        g_DiscoveryLatch = &m_Latch;
        GlobalConfig config;
        config.maxPacketSize = maxPacketSize;
        config.reactorMaximumReceivedMessages = maximumReceivedMessages;
        config.eventAvailable = OnDiscoveryEvent;
        ASSERT_TRUE(QNetTransportInit(&config));
        m_Manager = GetQNetTransportHostManager();
    }
    void TearDown() override
    {
        QNetTransportShutdown();
        g_DiscoveryLatch = nullptr;
    }

    Latch m_Latch;
    HostManager* m_Manager = nullptr;
};
} // namespace

TEST_F(TransportMulticast, OneMessageReachesTwoConnectionsWhole)
{
    // At MaxPacketSize 512 the buffer's 512 x 128 bytes are 65536, which must not
    // wrap to an empty buffer: the capacity is 65527.
    Start(512);
    int32_t server = m_Manager->AddHost(SmallTopology(512, 2), "127.0.0.1", 0);
    int32_t first = m_Manager->AddHost(SmallTopology(512, 2), "127.0.0.1", 0);
    int32_t second = m_Manager->AddHost(SmallTopology(512, 2), "127.0.0.1", 0);
    ASSERT_GE(second, 0);
    uint8_t error = 0;
    TransportHost* serverHost = m_Manager->FindHost(server, error);
    EXPECT_EQ(65527u, serverHost->GetMulticastCapacity());
    int32_t port = serverHost->GetPort();
    ASSERT_NE(0, m_Manager->Connect(first, "127.0.0.1", port, 0, error));
    ASSERT_NE(0, m_Manager->Connect(second, "127.0.0.1", port, 0, error));
    std::vector<Event> events = ReceiveUntil(m_Latch, -1, kConnectEvent, 4);
    std::vector<int32_t> serverConnections;
    for (const Event& event : events)
    {
        if (event.host == server)
            serverConnections.push_back(event.connection);
    }
    ASSERT_EQ(2u, serverConnections.size());

    std::vector<uint8_t> message(300);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(m_Manager->StartSendMulticast(server, 1, message.data(), 300, error));
    for (int32_t connection : serverConnections)
        EXPECT_TRUE(m_Manager->SendMulticast(server, connection, error));
    EXPECT_TRUE(m_Manager->FinishSendMulticast(server, error));
    for (int32_t client : {first, second})
    {
        SCOPED_TRACE(client);
        events = ReceiveUntil(m_Latch, client, kDataEvent, 1);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(1, events[0].channel);
        EXPECT_EQ(message, events[0].data);
    }
}

TEST_F(TransportMulticast, RefusedCalls)
{
    Start(1024);
    LogLines log;
    // Slot 1 takes the special configuration of one channel; the default has two.
    HostTopology topology = SmallTopology(1000, 2);
    ConnectionConfig single;
    single.SetPacketSize(1000);
    single.AddChannel(kQosUnreliable);
    topology.AddSpecialConnectionConfig(single);
    int32_t host = m_Manager->AddHost(topology, "127.0.0.1", 0);
    ASSERT_GE(host, 0);
    uint8_t error = 0;
    EXPECT_EQ(65527u, m_Manager->FindHost(host, error)->GetMulticastCapacity());
    uint8_t bytes[8] = {};

    struct Case
    {
        const char* name;
        int32_t host;
        int32_t channel;
        const uint8_t* data;
        int32_t size;
        uint8_t error;
        const char* message;
    };
    const Case cases[] = {
        {"channel equal to the channel count", host, 2, bytes, 8, kTransportWrongChannel, "Channel not exist"},
        {"no data", host, 0, nullptr, 8, kTransportWrongOperation, "Data buffer is not initialized"},
        {"no bytes", host, 0, bytes, 0, kTransportBadMessage, "Cannot send message of 0 bytes length"},
        {"65528 bytes", host, 0, bytes, 65528, kTransportMessageTooLong, "Max message size cannot be greater than 65527"},
        {"no bytes to a host that does not exist", 7, 0, bytes, 0, kTransportWrongHost, "host id out of bound"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_FALSE(m_Manager->StartSendMulticast(c.host, c.channel, c.data, c.size, error));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(log.Contains(c.message));
    }

    EXPECT_FALSE(m_Manager->SendMulticast(host, 1, error));
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("No multicast messages were initialized"));

    ASSERT_TRUE(m_Manager->StartSendMulticast(host, 1, bytes, 8, error));
    EXPECT_FALSE(m_Manager->StartSendMulticast(host, 1, bytes, 8, error));
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("Previous multicast sending has not finished yet"));
    EXPECT_FALSE(m_Manager->SendMulticast(host, 0, error));
    EXPECT_EQ(kTransportWrongChannel, error);
    // Channel 1 does not exist for the one-channel connection; the multicast goes on.
    EXPECT_FALSE(m_Manager->SendMulticast(host, 1, error));
    EXPECT_EQ(kTransportWrongChannel, error);
    EXPECT_TRUE(log.Contains("Wrong channelId {1} for connectionId {1}"));
    EXPECT_TRUE(m_Manager->FindHost(host, error)->IsMulticastStarted());
    EXPECT_TRUE(m_Manager->FinishSendMulticast(host, error));
    EXPECT_FALSE(m_Manager->FinishSendMulticast(host, error));
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("No Multicast operation was invoked"));
}

namespace
{
// Sends one datagram from a socket of the test's own to 127.0.0.1:port.
void SendToLoopback(const std::vector<uint8_t>& datagram, int32_t port)
{
    networking::UdpSocket socket;
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(static_cast<int64_t>(datagram.size()),
        socket.SendTo(datagram.data(), datagram.size(), reinterpret_cast<sockaddr*>(&to), sizeof(to)));
}

std::vector<uint8_t> Discovery(uint16_t port, uint32_t key, uint32_t version, uint32_t subversion, const char* payload)
{
    size_t length = strlen(payload);
    std::vector<uint8_t> packet(kBroadcastHeaderLength + length);
    BuildBroadcast(packet.data(), packet.size(), port, key, version, subversion,
        reinterpret_cast<const uint8_t*>(payload), length);
    return packet;
}
} // namespace

TEST_F(TransportMulticast, DiscoveryMessagesAtTheHostsPort)
{
    Start(2000);
    LogLines log;
    int32_t host = m_Manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = m_Manager->FindHost(host, error)->GetPort();
    int32_t senderPort = 0;
    uint8_t buffer[64];
    int32_t received = 0;

    // Nothing received yet: both getters refuse.
    EXPECT_EQ("", std::string(m_Manager->GetBroadcastConnectionInfo(host, senderPort, error).c_str()));
    EXPECT_EQ(kTransportWrongOperation, error);
    m_Manager->GetBroadcastConnectionMessage(host, buffer, sizeof(buffer), received, error);
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("No diecovery message received"));

    m_Manager->SetBroadcastCredentials(host, 7, 1, 2, error);
    EXPECT_EQ(kTransportOk, error);
    // Wrong credentials first (dropped with a line), then the right ones.
    SendToLoopback(Discovery(4321, 8, 1, 2, "nope"), port);
    SendToLoopback(Discovery(4321, 7, 1, 2, "hello"), port);
    std::vector<Event> events = ReceiveUntil(m_Latch, host, kBroadcastEvent, 1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(kBroadcastEvent, events[0].type);
    EXPECT_EQ(0, events[0].connection);
    EXPECT_TRUE(log.Contains("incoming broadcast packet has wrong credentials\n"));

    // The sender's address with the port its packet names, and the payload.
    EXPECT_EQ("127.0.0.1", std::string(m_Manager->GetBroadcastConnectionInfo(host, senderPort, error).c_str()));
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(4321, senderPort);
    uint8_t small[3];
    m_Manager->GetBroadcastConnectionMessage(host, small, sizeof(small), received, error);
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_EQ(5, received);
    m_Manager->GetBroadcastConnectionMessage(host, buffer, sizeof(buffer), received, error);
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ("hello", std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(received)));

    // The next receive lets go of it.
    int32_t connection = 0, channel = 0;
    EXPECT_EQ(kNothingEvent, m_Manager->ReceiveFromHost(host, connection, channel, buffer, sizeof(buffer), received, error));
    m_Manager->GetBroadcastConnectionMessage(host, buffer, sizeof(buffer), received, error);
    EXPECT_EQ(kTransportWrongOperation, error);
}

// A datagram is read with at most MaxPacketSize bytes: a longer discovery packet
// reaches the script cut to what fits (it came whole, up to 64 KiB a packet).
TEST_F(TransportMulticast, DatagramsAreReadWithAtMostMaxPacketSizeBytes)
{
    Start(600);
    int32_t host = m_Manager->AddHost(SmallTopology(500, 1), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = m_Manager->FindHost(host, error)->GetPort();
    m_Manager->SetBroadcastCredentials(host, 7, 1, 2, error);
    struct Case
    {
        size_t payload;
        int32_t kept;
    };
    // 600 bytes less the 49-byte head: 551.
    const Case cases[] = {{551, 551}, {700, 551}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payload);
        std::string payload(c.payload, 'p');
        SendToLoopback(Discovery(4321, 7, 1, 2, payload.c_str()), port);
        std::vector<Event> events = ReceiveUntil(m_Latch, host, kBroadcastEvent, 1);
        ASSERT_EQ(1u, events.size());
        uint8_t buffer[1024];
        int32_t received = 0;
        m_Manager->GetBroadcastConnectionMessage(host, buffer, sizeof(buffer), received, error);
        EXPECT_EQ(kTransportOk, error);
        EXPECT_EQ(c.kept, received);
    }
}

// Discovery messages nobody reads are held up to ReactorMaximumReceivedMessages: any
// host on the network may broadcast, as fast as it likes, and with a limit of 16 a
// host kept all of 1,000 packets of 30 KB. Beyond the limit they are dropped and
// counted; once the script has read, they are taken again.
TEST_F(TransportMulticast, DiscoveryMessagesBeyondTheReceiveLimitAreDroppedAndCounted)
{
    constexpr uint16_t kLimit = 16;
    constexpr uint32_t kSent = 100;
    Start(2000, kLimit);
    int32_t host = m_Manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = m_Manager->FindHost(host, error)->GetPort();
    m_Manager->SetBroadcastCredentials(host, 7, 1, 2, error);
    const std::string payload(1500, 'd');
    StepLatch& steps = StepLatch::Install(*m_Manager);
    // One at a time, each taken in or dropped before the next: the socket's buffer
    // drops nothing of its own.
    for (uint32_t i = 0; i < kSent; ++i)
    {
        const uint32_t handled = m_Latch.Count() + m_Manager->GetDroppedPacketCount();
        SendToLoopback(Discovery(4321, 7, 1, 2, payload.c_str()), port);
        ASSERT_TRUE(steps.WaitUntil([&] { return m_Latch.Count() + m_Manager->GetDroppedPacketCount() > handled; }))
            << i;
    }
    EXPECT_EQ(kLimit, m_Latch.Count());
    EXPECT_EQ(kSent - kLimit, m_Manager->GetDroppedPacketCount());

    std::vector<Event> events = ReceiveUntil(m_Latch, host, kBroadcastEvent, kSent);
    ASSERT_EQ(kLimit, events.size());
    for (const Event& event : events)
        EXPECT_EQ(kBroadcastEvent, event.type);
    // The last one read is still current; the next receive lets go of it too.
    SendToLoopback(Discovery(4321, 7, 1, 2, "again"), port);
    events = ReceiveUntil(m_Latch, host, kBroadcastEvent, 1);
    ASSERT_EQ(1u, events.size());
    uint8_t buffer[64];
    int32_t received = 0;
    m_Manager->GetBroadcastConnectionMessage(host, buffer, sizeof(buffer), received, error);
    EXPECT_EQ("again", std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(received)));
    EXPECT_EQ(kSent - kLimit, m_Manager->GetDroppedPacketCount());
}

// Discovery messages and the messages of connections are held under limits of their
// own, each of ReactorMaximumReceivedMessages: a host whose script has not read its
// connections' messages still takes in discovery messages, and any host on the
// network that broadcasts as fast as it likes never has a connection's packets
// dropped. Under one shared limit either kind filled it for the other.
TEST_F(TransportMulticast, DiscoveryAndConnectionMessagesAreHeldUnderLimitsOfTheirOwn)
{
    constexpr uint32_t kLimit = 3;
    struct Case
    {
        const char* name;
        bool discoveryFirst;
    };
    const Case cases[] = {{"discovery messages first", true}, {"connection messages first", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(2000, kLimit);
        int32_t server = m_Manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
        int32_t client = m_Manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
        uint8_t error = 0;
        TransportHost* serverHost = m_Manager->FindHost(server, error);
        int32_t port = serverHost->GetPort();
        m_Manager->SetBroadcastCredentials(server, 7, 1, 2, error);
        int32_t connection = m_Manager->Connect(client, "127.0.0.1", port, 0, error);
        ASSERT_EQ(2u, ReceiveUntil(m_Latch, -1, kConnectEvent, 2).size());

        StepLatch& steps = StepLatch::Install(*m_Manager);
        // Each sent once the one before was taken in or dropped, so that none share a
        // packet and the socket's buffer drops nothing of its own. The reactor counts
        // the server's packets under the host's protocol lock.
        auto sendDiscovery = [&] {
            const uint32_t handled = m_Latch.Count() + m_Manager->GetDroppedPacketCount();
            SendToLoopback(Discovery(4321, 7, 1, 2, "d"), port);
            return steps.WaitUntil([&] { return m_Latch.Count() + m_Manager->GetDroppedPacketCount() > handled; });
        };
        auto receivedPackets = [&] {
            MutexAutoLock lock(serverHost->GetProtocolLock());
            return serverHost->GetConnection(1).receivedPackets;
        };
        auto sendMessage = [&] {
            const uint32_t before = receivedPackets();
            const uint8_t byte = 42;
            return m_Manager->Send(client, connection, 0, &byte, 1, error)
                && steps.WaitUntil([&] { return receivedPackets() > before; });
        };
        // Both kinds up to their limits, one kind first; then one more of each, which
        // its own limit drops.
        for (int kind = 0; kind < 2; ++kind)
        {
            const bool discovery = (kind == 0) == c.discoveryFirst;
            for (uint32_t i = 0; i < kLimit; ++i)
                ASSERT_TRUE(discovery ? sendDiscovery() : sendMessage()) << i;
        }
        EXPECT_EQ(0u, m_Manager->GetDroppedPacketCount());
        ASSERT_TRUE(sendDiscovery());
        ASSERT_TRUE(sendMessage());
        EXPECT_EQ(2u, m_Manager->GetDroppedPacketCount());

        // Everything kept is queued by now.
        uint32_t discoveries = 0, messages = 0;
        for (;;)
        {
            int32_t from = 0, channel = 0, received = 0;
            uint8_t buffer[64];
            int32_t type = m_Manager->ReceiveFromHost(server, from, channel, buffer, sizeof(buffer), received, error);
            if (type == kNothingEvent)
                break;
            discoveries += type == kBroadcastEvent ? 1 : 0;
            messages += type == kDataEvent ? 1 : 0;
        }
        EXPECT_EQ(kLimit, discoveries);
        EXPECT_EQ(kLimit, messages);
        QNetTransportShutdown();
    }
}

namespace
{
std::atomic<double> g_RateClock{500.0};
double RateClock()
{
    return g_RateClock.load();
}
} // namespace

// The share of read datagrams dropped for want of room goes into every ping; it is
// taken again when a datagram arrives more than a second after the last time.
TEST(TransportOverflowRate, TheShareOfDroppedDatagramsIsTakenAboutOnceASecond)
{
    g_RateClock.store(500.0);
    SetTransportClockReading(&RateClock);
    Latch latch;
    g_DiscoveryLatch = &latch;
    GlobalConfig config;
    config.reactorMaximumReceivedMessages = 1;
    config.eventAvailable = OnDiscoveryEvent;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    {
        LogLines log;
        int32_t host = manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
        uint8_t error = 0;
        int32_t port = manager->FindHost(host, error)->GetPort();
        manager->SetBroadcastCredentials(host, 7, 1, 2, error);
        StepLatch& steps = StepLatch::Install(*manager);
        auto sendAndWait = [&](const std::vector<uint8_t>& datagram) {
            const uint32_t read = manager->GetReceivedPacketCount();
            SendToLoopback(datagram, port);
            return steps.WaitUntil([&] { return manager->GetReceivedPacketCount() > read; });
        };
        // One discovery message is held for the script, three are dropped.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(sendAndWait(Discovery(4321, 7, 1, 2, "x")));
        EXPECT_EQ(3u, manager->GetDroppedPacketCount());
        EXPECT_EQ(0, manager->GetOverflowDropRate());
        // A second later a malformed datagram arrives: 3 of 5 were dropped.
        const std::vector<uint8_t> junk = {0, 0, 0, 0, 0, 0};
        g_RateClock.store(1600.0);
        ASSERT_TRUE(sendAndWait(junk));
        EXPECT_EQ(60, manager->GetOverflowDropRate());
        // Within the next second nothing is taken again; after it, none of 2 dropped.
        g_RateClock.store(2500.0);
        ASSERT_TRUE(sendAndWait(junk));
        EXPECT_EQ(60, manager->GetOverflowDropRate());
        g_RateClock.store(2700.0);
        ASSERT_TRUE(sendAndWait(junk));
        EXPECT_EQ(0, manager->GetOverflowDropRate());
    }
    QNetTransportShutdown();
    g_DiscoveryLatch = nullptr;
    SetTransportClockReading(nullptr);
}

// Adding a host starts the receive statistics again, the share of the last period
// with them: pings stop carrying the earlier share at once, and the next one covers
// what arrived since the host was added.
TEST(TransportOverflowRate, AddingAHostStartsTheShareAgain)
{
    g_RateClock.store(500.0);
    SetTransportClockReading(&RateClock);
    Latch latch;
    g_DiscoveryLatch = &latch;
    GlobalConfig config;
    config.reactorMaximumReceivedMessages = 1;
    config.eventAvailable = OnDiscoveryEvent;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    {
        LogLines log;
        int32_t host = manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
        uint8_t error = 0;
        int32_t port = manager->FindHost(host, error)->GetPort();
        manager->SetBroadcastCredentials(host, 7, 1, 2, error);
        StepLatch& steps = StepLatch::Install(*manager);
        auto sendAndWait = [&](const std::vector<uint8_t>& datagram) {
            const uint32_t read = manager->GetReceivedPacketCount();
            SendToLoopback(datagram, port);
            return steps.WaitUntil([&] { return manager->GetReceivedPacketCount() > read; });
        };
        const std::vector<uint8_t> junk = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(sendAndWait(Discovery(4321, 7, 1, 2, "x")));
        g_RateClock.store(1600.0);
        ASSERT_TRUE(sendAndWait(junk));
        ASSERT_EQ(60, manager->GetOverflowDropRate());
        g_RateClock.store(1700.0);
        ASSERT_GE(manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0), 0);
        EXPECT_EQ(0, manager->GetOverflowDropRate());
        // Both discovery messages read since then are dropped: a second after the
        // restart the share is 2 of the 4 read, not measured against earlier counts.
        ASSERT_TRUE(sendAndWait(Discovery(4321, 7, 1, 2, "x")));
        ASSERT_TRUE(sendAndWait(Discovery(4321, 7, 1, 2, "x")));
        g_RateClock.store(2600.0);
        ASSERT_TRUE(sendAndWait(junk));
        EXPECT_EQ(0, manager->GetOverflowDropRate());
        g_RateClock.store(2800.0);
        ASSERT_TRUE(sendAndWait(junk));
        EXPECT_EQ(50, manager->GetOverflowDropRate());
    }
    QNetTransportShutdown();
    g_DiscoveryLatch = nullptr;
    SetTransportClockReading(nullptr);
}

TEST(TransportDiscoverySending, StartsStopsAndReachesAHostOnLoopback)
{
    // The poll model: broadcasts leave only from the test's own reactor steps, so a
    // stop is still pending until the next one. The address table is 127.0.0.1
    // alone: nothing goes to the machine's networks.
    Latch latch;
    g_DiscoveryLatch = &latch;
    GlobalConfig config;
    config.reactorModel = 2;
    config.eventAvailable = OnDiscoveryEvent;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    LogLines log;
    int32_t sender = manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
    int32_t listener = manager->AddHost(SmallTopology(1500, 1), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t senderPort = manager->FindHost(sender, error)->GetPort();
    int32_t listenerPort = manager->FindHost(listener, error)->GetPort();
    const uint8_t payload[] = {'h', 'i'};

    manager->SetBroadcastAddresses(nullptr, 0);
    EXPECT_FALSE(manager->StartBroadcastDiscovery(sender, listenerPort, 0, 0, 0, payload, 2, 0, error));
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_TRUE(log.Contains("By some reason host doesn't have broadcast addreses"));
    uint32_t loopback = htonl(INADDR_LOOPBACK);
    manager->SetBroadcastAddresses(&loopback, 1);

    std::vector<uint8_t> longest(2000 - kBroadcastHeaderLength + 1, 1);
    struct Case
    {
        const char* name;
        int32_t host;
        int32_t port;
        int32_t key;
        int32_t payloadSize;
        uint8_t error;
    };
    const Case cases[] = {
        {"port 0", sender, 0, 1, 2, kTransportWrongOperation},
        {"port 65535", sender, 65535, 1, 2, kTransportWrongOperation},
        {"a key of 2^31", sender, listenerPort, INT32_MIN, 2, kTransportWrongOperation},
        {"a host that does not exist", 9, listenerPort, 1, 2, kTransportWrongHost},
        {"a payload one byte beyond MaxPacketSize - 49", sender, listenerPort, 1,
            static_cast<int32_t>(longest.size()), kTransportMessageTooLong},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager->StartBroadcastDiscovery(c.host, c.port, c.key, 0, 0, longest.data(), c.payloadSize, 0, error));
        EXPECT_EQ(c.error, error);
    }
    EXPECT_FALSE(manager->IsBroadcastDiscoveryRunning());

    // A key of 0 is taken; the listener's credentials are all zero as well.
    ASSERT_TRUE(manager->StartBroadcastDiscovery(sender, listenerPort, 0, 0, 0, payload, 2, 0, error));
    EXPECT_TRUE(manager->IsBroadcastDiscoveryRunning());
    EXPECT_FALSE(manager->StartBroadcastDiscovery(sender, listenerPort, 0, 0, 0, payload, 2, 0, error));
    EXPECT_TRUE(log.Contains("Broadcast discovery has been already running. Stop discovery first before repeat this call"));
    bool discovered = false;
    uint8_t buffer[64];
    for (int round = 0; round < 5000 && !discovered; ++round)
    {
        manager->PollReactor();
        int32_t connection = 0, channel = 0, received = 0;
        if (manager->ReceiveFromHost(listener, connection, channel, buffer, sizeof(buffer), received, error) == kBroadcastEvent)
            discovered = true;
        else
            manager->FindHost(listener, error)->GetSocket()->WaitForReadable(1);
    }
    ASSERT_TRUE(discovered);
    int32_t port = 0;
    EXPECT_EQ("127.0.0.1", std::string(manager->GetBroadcastConnectionInfo(listener, port, error).c_str()));
    EXPECT_EQ(senderPort, port);
    int32_t received = 0;
    manager->GetBroadcastConnectionMessage(listener, buffer, sizeof(buffer), received, error);
    EXPECT_EQ(std::string("hi"), std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(received)));

    // A stop waits for the reactor's next step; until then a start is refused.
    manager->StopBroadcastDiscovery();
    EXPECT_TRUE(manager->IsBroadcastDiscoveryRunning());
    EXPECT_FALSE(manager->StartBroadcastDiscovery(sender, listenerPort, 0, 0, 0, payload, 2, 0, error));
    manager->PollReactor();
    EXPECT_FALSE(manager->IsBroadcastDiscoveryRunning());
    EXPECT_TRUE(manager->StartBroadcastDiscovery(sender, listenerPort, 0, 0, 0, nullptr, 0, 1000, error));

    QNetTransportShutdown();
    g_DiscoveryLatch = nullptr;
    EXPECT_EQ(nullptr, GetQNetTransportHostManager());
}

TEST(TransportDiscoverySending, StopWithoutAStart)
{
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    LogLines log;
    GetQNetTransportHostManager()->StopBroadcastDiscovery();
    EXPECT_TRUE(log.Contains("Broadcasting socket doesn't exist"));
    QNetTransportShutdown();
}

namespace
{
// A relay server of the test's own on 127.0.0.1: it reads what the host sends.
struct TestRelay
{
    networking::UdpSocket socket;
    int32_t port = 0;
    sockaddr_in host;
    uint32_t hostLength = sizeof(sockaddr_in);

    TestRelay()
    {
        socket.Bind("127.0.0.1", 0);
        sockaddr_in bound;
        socklen_t length = sizeof(bound);
        getsockname(socket.GetDescriptor(), reinterpret_cast<sockaddr*>(&bound), &length);
        port = ntohs(bound.sin_port);
    }
    // The next datagram of the given kind, or an empty one after 5 s without it.
    std::vector<uint8_t> Next(uint8_t kind)
    {
        for (int round = 0; round < 500; ++round)
        {
            uint8_t buffer[64];
            hostLength = sizeof(host);
            int64_t received = socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&host), hostLength);
            if (received >= 3 && buffer[2] == kind)
                return std::vector<uint8_t>(buffer, buffer + received);
            if (received < 0)
                socket.WaitForReadable(10);
        }
        return {};
    }
    void Answer(const std::vector<uint8_t>& datagram)
    {
        socket.SendTo(datagram.data(), datagram.size(), reinterpret_cast<sockaddr*>(&host), hostLength);
    }
};

// The relay session's next event of the wanted kind, asked again after each step of
// the transport's threads (the reactor reads the relay's answers, the host's worker
// sends and ends the session).
int32_t RelayEvent(HostManager* manager, int32_t host, int32_t wanted)
{
    StepLatch& steps = StepLatch::Install(*manager);
    uint8_t error = 0;
    int32_t event = kNothingEvent;
    steps.WaitUntil([&] {
        event = manager->ReceiveRelayEventFromHost(host, error);
        return event == wanted;
    });
    return event;
}
} // namespace

TEST(TransportRelayHost, JoinsKeepsAliveAndLeavesARelayServer)
{
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    HostTopology topology = SmallTopology(1500, 1);
    topology.defaultConfig.relayConnectRetryTimeout = 20;
    topology.defaultConfig.relayKeepAliveTimeout = 30;
    int32_t host = manager->AddHost(topology, "127.0.0.1", 0);
    TestRelay relay;
    uint8_t error = 0;
    manager->ConnectAsNetworkHost(host, "127.0.0.1", relay.port, 0x1122334455667788ull, 0x99ull, 0, error);
    EXPECT_EQ(kTransportOk, error);

    std::vector<uint8_t> request = relay.Next(kRelayConnect);
    ASSERT_EQ(kRelayConnectLength, request.size());
    uint64_t network = 0;
    memcpy(&network, request.data() + 7, 8);
    EXPECT_EQ(0x1122334455667788ull, network);
    EXPECT_EQ(0, ReadBigEndian16(request.data() + 25));
    // A stranger's answer (node 9) is not the relay's; the relay's assigns node 7.
    std::vector<uint8_t> forged = {0, 0, kRelayConnect, 0, 0, 0, 0, 9, 0, 9};
    std::vector<uint8_t> answer = {0, 0, kRelayConnect, 0, 0, 0, 0, 7, 0, 7};
    {
        networking::UdpSocket stranger;
        stranger.SendTo(forged.data(), forged.size(), reinterpret_cast<sockaddr*>(&relay.host), relay.hostLength);
        relay.Answer(answer);
    }
    EXPECT_EQ(kConnectEvent, RelayEvent(manager, host, kConnectEvent));
    EXPECT_EQ(7, manager->FindHost(host, error)->GetRelayRecord().nodeId);

    std::vector<uint8_t> keepAlive = relay.Next(kRelayKeepAlive);
    ASSERT_EQ(kRelayKeepAliveLength, keepAlive.size());
    EXPECT_EQ(7, ReadBigEndian16(keepAlive.data() + 3));

    manager->DisconnectNetworkHost(host, error);
    EXPECT_EQ(kTransportOk, error);
    std::vector<uint8_t> leave = relay.Next(kRelayDisconnect);
    ASSERT_EQ(kRelayLeaveLength, leave.size());
    EXPECT_EQ(7, ReadBigEndian16(leave.data() + 3));
    EXPECT_EQ(kDisconnectEvent, RelayEvent(manager, host, kDisconnectEvent));
    QNetTransportShutdown();
}

namespace
{
// The transport's clock for the relay's refusals: it stands still until the test
// moves it, so a retry is due only when the test says so.
std::atomic<int64_t> g_RelayClockMs{100000};
double RelayClock()
{
    return static_cast<double>(g_RelayClockMs.load());
}
} // namespace

// A refusal (an error code, node ids that differ) ends the session, and so does a relay
// that never answers, after MaxConnectionAttempt requests the retry interval apart. The
// host's clock moves only when the test moves it: on the engine's clock, with requests
// 10 ms apart, a busy machine let the host give up before the reactor read the relay's
// answer, and the refusal's line never came.
TEST(TransportRelayHost, RefusalsEndTheSession)
{
    SetTransportClockReading(&RelayClock);
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    struct Restore
    {
        ~Restore()
        {
            QNetTransportShutdown();
            SetTransportClockReading(nullptr);
        }
    } restore;
    LogLines log;
    HostTopology topology = SmallTopology(1500, 1);
    topology.defaultConfig.relayConnectRetryTimeout = 10;
    topology.defaultConfig.maxConnectionAttempt = 2;
    int32_t host = manager->AddHost(topology, "127.0.0.1", 0);
    StepLatch& steps = StepLatch::Install(*manager);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> answer; // none: the relay stays silent
        const char* line;
    };
    const Case cases[] = {
        {"an error code", {0, 0, kRelayConnect, 3, 0, 0, 0, 7, 0, 7}, "Error: host connection request failed with error code {3}\n"},
        {"node ids that differ", {0, 0, kRelayConnect, 0, 0, 0, 0, 7, 0, 8},
            "Error: host connection request failed host nodeid assignment\n"},
        {"no answer at all", {}, "Warning: Cannot connect to relay server after {2} attempt\n"},
    };
    uint8_t error = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        // The next request to the relay, as the host's worker sends it and the reactor
        // passes it on.
        const auto nextRequest = [&] {
            std::vector<uint8_t> request;
            steps.WaitUntil([&] {
                uint8_t buffer[64];
                relay.hostLength = sizeof(relay.host);
                int64_t received =
                    relay.socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&relay.host), relay.hostLength);
                if (received >= 3 && buffer[2] == kRelayConnect)
                    request.assign(buffer, buffer + received);
                return !request.empty();
            });
            return request;
        };
        log.Clear();
        manager->ConnectAsNetworkHost(host, "127.0.0.1", relay.port, 1, 2, 0, error);
        ASSERT_EQ(kTransportOk, error);
        // The first request is due as soon as the clock moves on.
        g_RelayClockMs += 1;
        ASSERT_FALSE(nextRequest().empty());
        if (!c.answer.empty())
        {
            relay.Answer(c.answer);
        }
        else
        {
            // Silent: the second and last request one interval later, then the end.
            g_RelayClockMs += 11;
            ASSERT_FALSE(nextRequest().empty());
            g_RelayClockMs += 11;
        }
        EXPECT_EQ(kDisconnectEvent, RelayEvent(manager, host, kDisconnectEvent));
        EXPECT_TRUE(log.Contains(c.line));
    }
    // An address that cannot be read starts nothing.
    manager->ConnectAsNetworkHost(host, "not an address", 9, 1, 2, 0, error);
    EXPECT_EQ(kTransportWrongOperation, error);
    EXPECT_EQ(kConnectionFree, manager->FindHost(host, error)->GetRelayRecord().state.load());
}

namespace
{
// A relay of the test's own that forwards: it answers connection requests (the asker
// becomes node 5, its peer is node 6) and passes every prefixed packet, without its
// prefix, to the node the prefix names.
struct ForwardingRelay : TestRelay
{
    std::vector<std::pair<uint16_t, sockaddr_in>> nodes;
    uint32_t forwarded = 0;

    void Pump()
    {
        for (;;)
        {
            uint8_t buffer[2048];
            sockaddr_in from;
            uint32_t fromLength = sizeof(from);
            int64_t received = socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength);
            if (received < 0)
                return;
            if (received == static_cast<int64_t>(kRelayConnectLength) && buffer[2] == kRelayConnect)
            {
                nodes.push_back({5, from});
                uint8_t answer[kRelayConnectAnswerLength] = {0, 0, kRelayConnect, 0, buffer[25], buffer[26], 0, 5, 0, 6};
                socket.SendTo(answer, sizeof(answer), reinterpret_cast<sockaddr*>(&from), fromLength);
                continue;
            }
            if (received < 4)
                continue;
            uint16_t to = ReadBigEndian16(buffer);
            for (const auto& node : nodes)
            {
                if (node.first != to)
                    continue;
                socket.SendTo(buffer + 4, static_cast<size_t>(received - 4), reinterpret_cast<const sockaddr*>(&node.second),
                    sizeof(node.second));
                ++forwarded;
            }
        }
    }
};
} // namespace

TEST(TransportRelayPeer, TwoHostsTalkThroughARelay)
{
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    HostTopology topology = SmallTopology(1500, 1);
    topology.defaultConfig.relayConnectRetryTimeout = 20;
    int32_t client = manager->AddHost(topology, "127.0.0.1", 0);
    int32_t server = manager->AddHost(topology, "127.0.0.1", 0);
    uint8_t error = 0;
    ForwardingRelay relay;
    sockaddr_in serverAddress;
    memset(&serverAddress, 0, sizeof(serverAddress));
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    serverAddress.sin_port = htons(static_cast<uint16_t>(manager->FindHost(server, error)->GetPort()));
    relay.nodes.push_back({6, serverAddress});

    int32_t connection = manager->ConnectToNetworkPeer(client, "127.0.0.1", relay.port, 0, 0, 0xABCDull, 1, 0, 0, 0.0f, error);
    ASSERT_NE(0, connection);
    std::vector<Event> events;
    auto pumpUntil = [&](int32_t type, size_t want) {
        size_t matching = 0;
        for (int round = 0; round < 5000 && matching < want; ++round)
        {
            relay.Pump();
            Event event{kNothingEvent, -1, 0, 0, {}};
            int32_t received = 0;
            uint8_t buffer[256];
            event.type = manager->Receive(event.host, event.connection, event.channel, buffer, sizeof(buffer), received, error);
            if (event.type == kNothingEvent)
            {
                relay.socket.WaitForReadable(1);
                continue;
            }
            event.data.assign(buffer, buffer + received);
            matching += event.type == type ? 1 : 0;
            events.push_back(std::move(event));
        }
        return matching;
    };
    ASSERT_EQ(2u, pumpUntil(kConnectEvent, 2));
    int32_t serverConnection = events[0].host == server ? events[0].connection : events[1].connection;
    {
        TransportHost* serverHost = manager->FindHost(server, error);
        MutexAutoLock lock(serverHost->GetProtocolLock());
        EXPECT_EQ(TransportConnection::kRelayed, serverHost->GetConnection(static_cast<uint16_t>(serverConnection)).relayState);
        EXPECT_EQ(5, serverHost->GetConnection(static_cast<uint16_t>(serverConnection)).peerRelayNode);
    }

    events.clear();
    std::vector<uint8_t> hundred(100, 0x3C);
    ASSERT_TRUE(manager->Send(client, connection, 0, hundred.data(), 100, error));
    ASSERT_TRUE(manager->Send(server, serverConnection, 0, hundred.data(), 100, error));
    ASSERT_EQ(2u, pumpUntil(kDataEvent, 2));
    for (const Event& event : events)
        EXPECT_EQ(hundred, event.data);
    EXPECT_GT(relay.forwarded, 3u);

    events.clear();
    ASSERT_TRUE(manager->Disconnect(client, connection, error));
    EXPECT_EQ(2u, pumpUntil(kDisconnectEvent, 2));
    QNetTransportShutdown();
}

TEST(TransportRelayPeer, ARefusalTravelsBackThroughTheRelay)
{
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    // Different channels on the two sides: the server refuses with reason 10.
    HostTopology clientTopology = SmallTopology(1500, 1);
    clientTopology.defaultConfig.relayConnectRetryTimeout = 20;
    int32_t client = manager->AddHost(clientTopology, "127.0.0.1", 0);
    int32_t server = manager->AddHost(SmallTopology(1500, 2), "127.0.0.1", 0);
    uint8_t error = 0;
    ForwardingRelay relay;
    sockaddr_in serverAddress;
    memset(&serverAddress, 0, sizeof(serverAddress));
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    serverAddress.sin_port = htons(static_cast<uint16_t>(manager->FindHost(server, error)->GetPort()));
    relay.nodes.push_back({6, serverAddress});
    ASSERT_NE(0, manager->ConnectToNetworkPeer(client, "127.0.0.1", relay.port, 0, 0, 0xABCDull, 1, 0, 0, 0.0f, error));
    int32_t type = kNothingEvent;
    for (int round = 0; round < 5000 && type != kDisconnectEvent; ++round)
    {
        relay.Pump();
        int32_t host = -1, connection = 0, channel = 0, received = 0;
        uint8_t buffer[16];
        type = manager->Receive(host, connection, channel, buffer, sizeof(buffer), received, error);
        if (type == kNothingEvent)
            relay.socket.WaitForReadable(1);
    }
    EXPECT_EQ(kDisconnectEvent, type);
    EXPECT_EQ(kTransportCrcMismatch, error);
    QNetTransportShutdown();
}
