#include "Modules/transport/BandwidthLimiter.h"
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/ReliabilityWindows.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/transport/TransportLinearAllocator.h"
#include "Modules/transport/TransportPools.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/networking/Socket.h"

#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qnet;

TEST(TransportWindows, PacketIdWindowAcrossItsEdges)
{
    struct Case
    {
        const char* name;
        int32_t offset; // from the newest id
        PacketIdWindow::Result result;
    };
    const Case cases[] = {
        {"513 ahead", 513, PacketIdWindow::kEnormousJump},
        {"512 ahead", 512, PacketIdWindow::kNewer},
        {"one ahead", 1, PacketIdWindow::kNewer},
        {"the newest again", 0, PacketIdWindow::kDuplicate},
        {"511 behind, in the map", -511, PacketIdWindow::kDuplicate},
        {"512 behind, beyond the map", -512, PacketIdWindow::kTooOld},
        {"600 behind", -600, PacketIdWindow::kTooOld},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PacketIdWindow window;
        window.Start(0xFFF0);
        uint32_t lost = 99;
        EXPECT_EQ(c.result, window.Receive(static_cast<uint16_t>(0xFFF0 + c.offset), lost));
    }

    // Skipped ids count as lost once they leave the map unreceived.
    PacketIdWindow window;
    window.Start(100);
    uint32_t lost = 0;
    EXPECT_EQ(PacketIdWindow::kNewer, window.Receive(105, lost));
    EXPECT_EQ(0u, lost);
    EXPECT_EQ(PacketIdWindow::kOlder, window.Receive(103, lost));
    EXPECT_EQ(PacketIdWindow::kDuplicate, window.Receive(103, lost));
    // 511 ahead pushes out every position but the newest: 101, 102 and 104 leave
    // unreceived.
    EXPECT_EQ(PacketIdWindow::kNewer, window.Receive(105 + 511, lost));
    EXPECT_EQ(3u, lost);
    EXPECT_EQ(PacketIdWindow::kNewer, window.Receive(105 + 512, lost));
    EXPECT_EQ(0u, lost);
}

TEST(TransportWindows, ReliableIdWindowsAcceptAdvanceAndAcknowledge)
{
    ReceivedReliableWindow received;
    received.Reset(1);
    EXPECT_EQ(32, received.Top());
    EXPECT_TRUE(received.Accept(1));
    EXPECT_FALSE(received.Accept(1)); // duplicate
    EXPECT_TRUE(received.Accept(32));
    // 33 would move the window by a byte whose ids 1-8 are not all in.
    EXPECT_FALSE(received.Accept(33));
    for (uint16_t id = 2; id <= 8; ++id)
        EXPECT_TRUE(received.Accept(id));
    EXPECT_TRUE(received.Accept(33));
    EXPECT_EQ(40, received.Top());
    EXPECT_FALSE(received.Accept(8)); // left the window
    EXPECT_FALSE(received.Accept(40 + 33)); // beyond it

    SentReliableWindow sent;
    sent.Reset(1);
    std::vector<uint16_t> ids;
    uint16_t next = 0;
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_TRUE(sent.NextId(next));
        ids.push_back(next);
    }
    EXPECT_EQ(1, ids.front());
    EXPECT_EQ(32, ids.back());
    EXPECT_FALSE(sent.NextId(next)); // full until the oldest byte is acknowledged

    uint8_t section[6];
    received.Reset(1);
    for (uint16_t id = 1; id <= 8; ++id)
        received.Accept(id);
    received.Accept(20);
    received.Write(section);
    std::vector<uint16_t> released;
    EXPECT_TRUE(sent.Acknowledge(ReadBigEndian16(section), section + 2, [&](uint16_t id) { released.push_back(id); }));
    EXPECT_EQ(9u, released.size());
    EXPECT_EQ(40, sent.Top());
    EXPECT_TRUE(sent.NextId(next));
    EXPECT_EQ(33, next);
    EXPECT_TRUE(sent.IsAcknowledged(20));
    EXPECT_FALSE(sent.IsAcknowledged(21));

    // Acknowledgements for ids never sent.
    uint8_t beyond[6] = {0, 80, 0, 0, 0, 0};
    EXPECT_FALSE(sent.Acknowledge(80, beyond + 2, [](uint16_t) {}));
}

// A script may store any AcksType. Beyond 4 the windows took 4 x AcksType bytes of
// their 16, the acknowledgement section was written past them, and the order rings
// held 2 sequences: any value without a window sizes everything as 0 does.
TEST(TransportWindows, AnAcksTypeBeyondFourSizesTheWindowsAsZeroDoes)
{
    struct Case
    {
        uint32_t acksType;
        uint32_t bytes;
        size_t ring;
        bool legacyMask;
    };
    const Case cases[] = {{0, 0, 32, false}, {1, 4, 34, true}, {4, 16, 130, true}, {5, 0, 32, false},
        {0xFFFFFFFFu, 0, 32, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.acksType);
        ConnectionReliability reliability;
        reliability.Reset(c.acksType, 1);
        EXPECT_EQ(c.bytes, reliability.received.ByteCount());
        EXPECT_EQ(c.bytes, reliability.sent.ByteCount());
        EXPECT_EQ(8 * c.bytes, reliability.received.Top());
        ASSERT_EQ(1u, reliability.channels.size());
        EXPECT_EQ(c.ring, reliability.channels[0].ring.size());
        EXPECT_EQ(c.ring, reliability.channels[0].fragments.size());
        EXPECT_EQ(c.legacyMask, reliability.legacyMask != nullptr);
        uint8_t section[2 + 16 + 1] = {};
        section[2 + c.bytes] = 0xEE;
        EXPECT_EQ(2 + c.bytes, reliability.received.Write(section));
        EXPECT_EQ(0xEE, section[2 + c.bytes]);
        EXPECT_EQ(c.bytes != 0, reliability.received.Accept(1));
        // The host's processor gives the state slots back when it goes; here the test does.
        FreeWithLabel(reliability.latestStates, kMemQnet);
    }
}

// Reliable ids run on modulo 65536 for the connection's whole life: after 65535 the
// sender hands out 0 and the receiver takes it, so a long-lived connection keeps
// delivering. Every window size, the ids sent one at a time and acknowledged as they
// arrive, then a full window in flight across the wrap.
TEST(TransportWindows, ReliableIdsRunOnPastTheWrap)
{
    for (uint32_t acksType = 1; acksType <= 4; ++acksType)
    {
        SCOPED_TRACE(acksType);
        SentReliableWindow sent;
        ReceivedReliableWindow received;
        sent.Reset(acksType);
        received.Reset(acksType);
        uint8_t section[2 + 16];
        auto acknowledge = [&] {
            received.Write(section);
            return sent.Acknowledge(ReadBigEndian16(section), section + 2, [](uint16_t) {});
        };
        uint16_t expected = 1;
        uint32_t handedOut = 0;
        for (; handedOut < 70000; ++handedOut, ++expected)
        {
            uint16_t id = 0;
            ASSERT_TRUE(sent.NextId(id)) << "id " << expected;
            ASSERT_EQ(expected, id);
            ASSERT_TRUE(received.Accept(id)) << "id " << id;
            ASSERT_TRUE(acknowledge());
        }
        // A whole window in flight across the next wrap: the ids the window holds
        // from 65530 on, then each is taken in, acknowledged together.
        const uint32_t window = 32 * acksType;
        for (; static_cast<uint16_t>(expected) != 65530; ++expected)
        {
            uint16_t id = 0;
            ASSERT_TRUE(sent.NextId(id));
            ASSERT_TRUE(received.Accept(id));
            ASSERT_TRUE(acknowledge());
        }
        std::vector<uint16_t> inFlight;
        uint16_t id = 0;
        while (inFlight.size() < window && sent.NextId(id))
            inFlight.push_back(id);
        ASSERT_FALSE(inFlight.empty());
        EXPECT_EQ(65530, inFlight.front());
        EXPECT_NE(inFlight.end(), std::find(inFlight.begin(), inFlight.end(), uint16_t(0)));
        for (uint16_t flying : inFlight)
            EXPECT_TRUE(received.Accept(flying)) << "id " << flying;
        ASSERT_TRUE(acknowledge());
        for (uint16_t flying : inFlight)
            EXPECT_TRUE(sent.IsAcknowledged(flying)) << "id " << flying;
        ASSERT_TRUE(sent.NextId(id));
        EXPECT_EQ(static_cast<uint16_t>(inFlight.back() + 1), id);
    }
}

namespace
{
struct RecordingTasks : ConnectionTaskSink
{
    std::vector<TransportTask> tasks;
    uint8_t AssignWorker(int32_t, uint16_t) override { return 0; }
    void PostTask(uint8_t, const TransportTask& task) override { tasks.push_back(task); }
};

ConnectionConfig ReliableConfig()
{
    ConnectionConfig config;
    config.AddChannel(kQosReliable); // 0
    config.AddChannel(kQosReliableSequenced); // 1
    config.AddChannel(kQosStateUpdate); // 2
    config.AddChannel(kQosUnreliable); // 3
    config.AddChannel(kQosAllCostDelivery); // 4
    return config;
}

struct Peer
{
    Peer() : Peer(HostTopology(ReliableConfig(), 2)) {}
    explicit Peer(const HostTopology& topology) : host(topology, &tasks)
    {
        initialised = host.Initialise("127.0.0.1", 0);
        processor = host.GetProcessor();
    }
    void Step(uint32_t now)
    {
        std::vector<TransportTask> pending;
        pending.swap(tasks.tasks);
        for (const TransportTask& task : pending)
            processor->RunTask(task, now);
        processor->ReceiveAll(now);
        processor->RunTimers(now);
        processor->FlushOutgoing();
    }
    void Collect()
    {
        TransportEventRecord event;
        while (processor->PopEvent(event))
            events.push_back(event);
    }
    std::vector<std::string> Payloads(uint8_t channel) const
    {
        std::vector<std::string> payloads;
        for (const TransportEventRecord& event : events)
        {
            if (event.type == kDataEvent && event.channel == channel)
                payloads.emplace_back(event.data.begin(), event.data.end());
        }
        return payloads;
    }

    RecordingTasks tasks;
    TransportHost host;
    HostPacketProcessor* processor = nullptr;
    bool initialised = false;
    std::vector<TransportEventRecord> events;
};

// Runs both peers on a clock that moves 5 ms a round until 'done' (at most 2000
// rounds); each round waits at most 5 ms for a datagram.
bool RunPeers(Peer& a, Peer& b, uint32_t& now, const std::function<bool()>& done, bool collectB = true)
{
    for (int round = 0; round < 2000; ++round)
    {
        a.Step(now);
        b.Step(now);
        a.Collect();
        if (collectB)
            b.Collect();
        if (done())
            return true;
        if (!a.host.GetSocket()->WaitForReadable(0))
            b.host.GetSocket()->WaitForReadable(5);
        now += 5;
    }
    return done();
}

uint16_t Connect(Peer& client, Peer& server, uint32_t& now)
{
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", static_cast<uint16_t>(server.host.GetPort()), 0, error);
    bool connected = RunPeers(client, server, now, [&] {
        return client.host.IsConnected(id) && server.host.IsConnected(1);
    });
    return connected ? id : 0;
}

// Both ends of a connection made with the current variant are switched to the
// legacy one, whose reliable messages carry ids of their own.
uint16_t ConnectLegacy(Peer& client, Peer& server, uint32_t& now)
{
    uint16_t id = Connect(client, server, now);
    if (id == 0)
        return 0;
    for (auto side : {std::make_pair(&client, id), std::make_pair(&server, static_cast<uint16_t>(1))})
    {
        side.first->host.GetConnection(side.second).variant = kLegacyVariant;
        const RuntimeConnectionConfig& config = *side.first->host.GetSlot(side.second).config;
        const_cast<ConnectionReliability&>(side.first->processor->GetReliability(side.second))
            .Reset(config.config.acksType, config.channelCount);
    }
    return id;
}

bool Send(Peer& peer, uint16_t id, uint8_t channel, const std::string& text)
{
    uint8_t error = 0;
    return peer.processor->Send(id, channel, reinterpret_cast<const uint8_t*>(text.data()),
        static_cast<uint16_t>(text.size()), error);
}

// Drops user packets: a chosen count of the first ones carrying a reliable
// container, or a share of all of them drawn from a fixed seed.
struct LossFilter
{
    int dropFirstContainers = 0;
    // User packets whose first item is a message of this channel, while set.
    int dropChannel = -1;
    uint32_t lossPercent = 0;
    uint32_t seed = 12345;
    int dropped = 0;
    // The user header's length: 12 for acks type 1.
    size_t header = 12;

    static bool Filter(void* self, const uint8_t* data, size_t length)
    {
        LossFilter& filter = *static_cast<LossFilter*>(self);
        if (length < 2 || (data[0] == 0 && data[1] == 0))
            return true;
        const size_t header = filter.header;
        bool container = length > header && data[header] == 255;
        if (filter.dropChannel >= 0 && length > header && data[header] == filter.dropChannel)
        {
            ++filter.dropped;
            return false;
        }
        if (container && filter.dropFirstContainers > 0)
        {
            --filter.dropFirstContainers;
            ++filter.dropped;
            return false;
        }
        if (filter.lossPercent == 0)
            return true;
        filter.seed ^= filter.seed << 13;
        filter.seed ^= filter.seed >> 17;
        filter.seed ^= filter.seed << 5;
        if (filter.seed % 100 < filter.lossPercent)
        {
            ++filter.dropped;
            return false;
        }
        return true;
    }
};
} // namespace

// The worker's close of a connection, after the script's disconnect or once the
// script has reached its loss, releases what the connection still held: a reliable
// message the peer never acknowledged no longer counts against the host's outgoing
// pool, nor waits for a resend. It stayed until the slot was used again, and a host
// whose connections ended that way refused sends on its others (error 4) once the
// pool's count was reached.
TEST(TransportReliability, ClosingAConnectionReleasesWhatItStillHeld)
{
    for (bool lost : {false, true})
    {
        SCOPED_TRACE(lost ? "lost" : "the script's disconnect");
        Peer client, server;
        ASSERT_TRUE(client.initialised && server.initialised);
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        client.events.clear();
        LossFilter filter;
        filter.lossPercent = 100;
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &filter);
        ASSERT_TRUE(Send(client, id, 0, "never acknowledged"));
        client.Step(now);
        EXPECT_EQ(1u, client.processor->GetOutgoingInUse());
        uint8_t error = 0;
        if (lost)
            now += 2 * client.host.GetSlot(id).config->config.disconnectTimeout;
        else
            ASSERT_TRUE(client.host.Disconnect(id, error));
        for (int step = 0; step < 3; ++step)
        {
            client.Step(now);
            client.Collect();
        }
        ASSERT_EQ(1u, client.events.size());
        EXPECT_EQ(kDisconnectEvent, client.events[0].type);
        EXPECT_EQ(lost ? kTransportTimeout : kTransportOk, client.events[0].error);
        EXPECT_EQ(kConnectionFree, client.host.GetSlot(id).state.load());
        EXPECT_EQ(0u, client.processor->GetOutgoingInUse());
        EXPECT_TRUE(client.processor->GetReliability(id).unacknowledged.empty());
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

TEST(TransportReliability, SequencedMessagesAreDeliveredInOrderAfterALoss)
{
    Peer client, server;
    ASSERT_TRUE(client.initialised && server.initialised);
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    LossFilter filter;
    filter.dropFirstContainers = 1;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &filter);
    ASSERT_TRUE(Send(client, id, 1, "one"));
    ASSERT_TRUE(Send(client, id, 1, "two"));
    ASSERT_TRUE(Send(client, id, 1, "three"));
    // Two and three arrive first and wait for one, which comes with its resend.
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(1).size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), server.Payloads(1));
    EXPECT_EQ(1, filter.dropped);
    // Everything was acknowledged in the end.
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).unacknowledged.empty(); }));
}

// Messages sent at once, one container each, on a window of 32 containers (acks type
// 1): after 'before' messages delivered without loss, 'count' more of which the first
// container is lost once. Two faults lost messages for good: the window's oldest id
// unacknowledged held back the 33rd, which then went to the back of the waiting
// messages (the later ones left first, beyond the receiver's order ring, and were
// dropped after their containers were acknowledged: 66 of 120 arrived); and the order
// ring took its slot from the sequence modulo its 34 places, two sequences of a window
// across the 8-bit wrap sharing one (258 of 270).
TEST(TransportReliability, EveryMessageArrivesOnceInOrderWhenTheWindowHoldsMessagesBack)
{
    struct Case
    {
        const char* name;
        uint8_t channel; // 0 reliable, 1 reliable sequenced
        int before;
        int count;
        int lost;
    };
    const Case cases[] = {
        {"no loss", 1, 0, 120, 0},
        {"one loss, nothing waiting", 1, 0, 34, 1},
        {"plain reliable, one loss, messages waiting", 0, 0, 120, 1},
        {"one loss, messages waiting", 1, 0, 120, 1},
        {"one loss across the sequence wrap", 1, 240, 30, 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Peer client, server;
        ASSERT_TRUE(client.initialised && server.initialised);
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        EXPECT_EQ(1u, client.host.GetSlot(id).config->config.acksType);
        std::vector<std::string> expected;
        auto sendSome = [&](int count) {
            for (int i = 0; i < count; ++i)
            {
                expected.push_back("message " + std::to_string(expected.size()));
                ASSERT_TRUE(Send(client, id, test.channel, expected.back()));
            }
        };
        sendSome(test.before);
        ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(test.channel).size() == expected.size(); }));
        LossFilter filter;
        filter.dropFirstContainers = test.lost;
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &filter);
        sendSome(test.count);
        const ConnectionReliability& sender = client.processor->GetReliability(id);
        // Until the sender holds nothing: every message was acknowledged.
        EXPECT_TRUE(RunPeers(client, server, now, [&] { return sender.unacknowledged.empty() && sender.waiting.empty(); }));
        EXPECT_EQ(test.lost, filter.dropped);
        std::vector<std::string> received = server.Payloads(test.channel);
        if (test.channel == 0)
        {
            // A plain reliable channel delivers as the messages come: each once.
            std::sort(received.begin(), received.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(expected.size(), received.size());
        EXPECT_EQ(expected, received);
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

// A message the full waiting list refuses (error 4) takes no sequence: it took one,
// and the receiver waited for it for ever, delivering nothing of the channel after it.
TEST(TransportReliability, AMessageRefusedForWantOfRoomTakesNoSequence)
{
    ConnectionConfig config = ReliableConfig();
    config.maxSentMessageQueueSize = 4;
    Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
    ASSERT_TRUE(client.initialised && server.initialised);
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    // A window of 32 containers and 4 waiting behind it: the next one is refused.
    std::vector<std::string> expected;
    for (int i = 0; i < 36; ++i)
    {
        expected.push_back("message " + std::to_string(i));
        ASSERT_TRUE(Send(client, id, 1, expected.back()));
    }
    uint8_t error = 0;
    const std::string refused = "refused";
    EXPECT_FALSE(client.processor->Send(id, 1, reinterpret_cast<const uint8_t*>(refused.data()),
        static_cast<uint16_t>(refused.size()), error));
    EXPECT_EQ(kTransportNoResources, error);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(1).size() == expected.size(); }));
    expected.push_back("after");
    ASSERT_TRUE(Send(client, id, 1, expected.back()));
    EXPECT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(1).size() == expected.size(); }));
    EXPECT_EQ(expected, server.Payloads(1));
}

TEST(TransportReliability, ANewerStateReplacesTheUnreadOne)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    ASSERT_TRUE(Send(client, id, 2, "state five"));
    ASSERT_TRUE(Send(client, id, 2, "state six"));
    ASSERT_TRUE(Send(client, id, 3, "marker"));
    // The server is stepped without reading its events until the marker is queued.
    uint32_t before = server.host.GetConnection(1).receivedPackets;
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.host.GetConnection(1).receivedPackets >= before + 3; }, false));
    server.Collect();
    EXPECT_EQ(std::vector<std::string>{"state six"}, server.Payloads(2));
    EXPECT_EQ(std::vector<std::string>{"marker"}, server.Payloads(3));
}

TEST(TransportReliability, OneReliableMessageIsAcknowledgedByThreeAckOnlyPackets)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    ASSERT_TRUE(Send(client, id, 0, "reliable"));
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(0).size() == 1; }));
    const ConnectionReliability& reliability = server.processor->GetReliability(1);
    uint32_t ackDelay = server.host.GetSlot(1).config->config.ackDelay;
    EXPECT_EQ(33u, ackDelay);
    // Steps of one millisecond: the ack-only packets leave 16 ms apart.
    std::vector<uint32_t> times;
    for (uint32_t t = now; t < now + 200; ++t)
    {
        uint32_t before = reliability.ackOnlyPackets;
        server.processor->RunTimers(t);
        if (reliability.ackOnlyPackets != before)
            times.push_back(t);
    }
    ASSERT_EQ(3u, times.size());
    EXPECT_EQ(16u, times[1] - times[0]);
    EXPECT_EQ(16u, times[2] - times[1]);
    EXPECT_EQ(0, reliability.ackPending);
}

TEST(TransportReliability, InOrderAtTwentyPercentLossWithAFixedSeed)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    // Both directions lose a fifth of their packets and take 5 to 40 ms.
    SeedTransportRandom(2024);
    NetworkSimulator clientNetwork(2000, 64, 1, 12000, now);
    NetworkSimulator serverNetwork(2000, 64, 1, 12000, now);
    SimulatedConnection clientPath(ConnectionSimulatorConfig(5, 20, 0, 0, 20.0f));
    SimulatedConnection serverPath(ConnectionSimulatorConfig(5, 20, 0, 0, 20.0f));
    client.processor->SetSimulator(&clientNetwork, &clientPath);
    server.processor->SetSimulator(&serverNetwork, &serverPath);
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i)
    {
        expected.push_back("message " + std::to_string(i));
        ASSERT_TRUE(Send(client, id, 1, expected.back()));
    }
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(1).size() == expected.size(); }));
    EXPECT_EQ(expected, server.Payloads(1));
    EXPECT_GT(client.host.GetConnection(id).packets.load(), 60u); // resends happened
    client.processor->SetSimulator(nullptr, nullptr);
    server.processor->SetSimulator(nullptr, nullptr);
    ForgetTransportRandomSeed();
}

namespace
{
ConnectionConfig FragmentConfig(uint16_t fragmentSize, uint16_t queueSize)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliableFragmented); // 0
    config.AddChannel(kQosUnreliableFragmented); // 1
    config.AddChannel(kQosReliable); // 2
    config.fragmentSize = fragmentSize;
    config.maxSentMessageQueueSize = queueSize;
    return config;
}
} // namespace

TEST(TransportFragments, FortyThousandBytesInEightyFragments)
{
    uint32_t now = 1000;
    // The reliable fragmented channel at the default sizes (500-byte pieces, 1024
    // queued messages).
    std::vector<uint8_t> message(40000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 7);
    Peer a(HostTopology(FragmentConfig(500, 1024), 2)), b(HostTopology(FragmentConfig(500, 1024), 2));
    ASSERT_TRUE(a.initialised && b.initialised);
    uint16_t connection = Connect(a, b, now);
    ASSERT_NE(0, connection);
    uint32_t packetsBefore = a.host.GetStatistics().packets.load();
    uint8_t error = 0;
    ASSERT_TRUE(a.processor->Send(connection, 0, message.data(), 40000, error));
    ASSERT_TRUE(RunPeers(a, b, now, [&] { return !b.Payloads(0).empty(); }));
    // Two 500-byte pieces share each 1500-byte packet.
    EXPECT_GE(a.host.GetStatistics().packets.load() - packetsBefore, 40u);
    EXPECT_LT(a.host.GetStatistics().packets.load() - packetsBefore, 80u);
    ASSERT_EQ(1u, b.Payloads(0).size());
    EXPECT_EQ(std::string(message.begin(), message.end()), b.Payloads(0)[0]);
}

TEST(TransportFragments, AReassembledMessageWaitsInTheFragmentedMessageAllocator)
{
    GlobalConfig global;
    TransportPools pools;
    pools.Init(global);
    uint32_t now = 1000;
    Peer a(HostTopology(FragmentConfig(500, 1024), 2)), b(HostTopology(FragmentConfig(500, 1024), 2));
    ASSERT_TRUE(a.initialised && b.initialised);
    uint16_t connection = Connect(a, b, now);
    ASSERT_NE(0, connection);
    b.processor->SetPools(&pools);
    std::vector<uint8_t> message(40000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 13);
    auto deliverOne = [&](uint8_t channel, size_t length) {
        uint8_t error = 0;
        ASSERT_TRUE(a.processor->Send(connection, channel, message.data(), static_cast<uint16_t>(length), error));
        ASSERT_TRUE(RunPeers(a, b, now, [&] { return b.processor->GetQueuedEventCount() != 0; }, false));
    };

    // A message of many fragments is held in the allocator's memory, its record in
    // the worker events allocator's; a one-packet message in a pooled buffer.
    deliverOne(0, message.size());
    deliverOne(2, 100);
    EXPECT_EQ(1u, pools.fragmentedMessages->GetBlockCount());
    EXPECT_GE(pools.workerEvents->GetBlockCount(), 1u);
    TransportEventRecord event;
    ASSERT_TRUE(b.processor->PopEvent(event));
    ASSERT_EQ(kDataEvent, event.type);
    EXPECT_TRUE(event.data.IsInAllocator());
    EXPECT_TRUE(TransportLinearAllocator::IsBlockAllocation(event.data.data()));
    EXPECT_EQ(message, event.data);
    ASSERT_TRUE(b.processor->PopEvent(event));
    EXPECT_FALSE(event.data.IsInAllocator());
    EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 100), event.data);
    event = TransportEventRecord();

    // Taken off the pools, the host keeps what waits: the message moves to the heap.
    deliverOne(0, message.size());
    b.processor->SetPools(nullptr);
    ASSERT_TRUE(b.processor->PopEvent(event));
    EXPECT_FALSE(event.data.IsInAllocator());
    EXPECT_EQ(message, event.data);
}

TEST(TransportFragments, FragmentCountsThatCannotBeQueued)
{
    struct Case
    {
        const char* name;
        uint16_t fragmentSize;
        uint16_t queueSize;
        uint8_t error;
        const char* message;
        uint16_t poolSize = 1024; // SentMessagePoolSize
    };
    const Case cases[] = {
        {"134 fragments", 300, 1024, kTransportNoResources, "no free events for long message in the event queue"},
        {"267 fragments", 150, 1024, kTransportNoResources, "no free events for long message in the event queue"},
        {"more fragments than the queue holds", 150, 200, kTransportMessageTooLong,
            "Number of fragments {267} is greater than maximum allowed {200}"},
        // The queue is asked first: with both too small its message is the one.
        {"134 fragments and a pool of 100", 300, 1024, kTransportNoResources,
            "no free events for long message in the event queue", 100},
        {"80 fragments and a pool of 50", 500, 1024, kTransportNoResources, "no free events for long message in the pool", 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines log;
        RecordingTasks tasks;
        HostTopology topology(FragmentConfig(c.fragmentSize, c.queueSize), 2);
        topology.sentMessagePoolSize = c.poolSize;
        TransportHost host(topology, &tasks);
        ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
        host.GetSlot(1).state.store(kConnectionConnected);
        std::vector<uint8_t> message(40000);
        uint8_t error = 0;
        EXPECT_FALSE(host.GetProcessor()->Send(1, 0, message.data(), 40000, error));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(log.Contains(c.message));
    }

    LogLines log;
    RecordingTasks tasks;
    TransportHost host(HostTopology(FragmentConfig(500, 1024), 2), &tasks);
    ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
    host.GetSlot(1).state.store(kConnectionConnected);
    std::vector<uint8_t> message(1463);
    uint8_t error = 0;
    EXPECT_FALSE(host.GetProcessor()->Send(1, 2, message.data(), 1463, error));
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_TRUE(log.Contains("Channel {2} for connection {1} does not support fragmented messages; MTU: {1500}, "
                             "message length: {1463}, max length {1462} "));
}

// Every refusal leaves nothing queued and the send counters as they were: a message
// counts once it is taken.
TEST(TransportFragments, RefusedMessagesAreNotCounted)
{
    struct Case
    {
        const char* name;
        uint32_t queuedBefore; // unreliable messages queued on channel 3 first
        bool queueIt; // QueueMessageForSending rather than Send
        uint8_t channel;
        uint16_t length;
        bool withData;
        uint8_t error;
        const char* message;
    };
    // Pieces of 150 bytes, a queue of 4 messages.
    const Case cases[] = {
        {"more fragments than the queue holds", 0, false, 0, 40000, true, kTransportMessageTooLong,
            "Number of fragments {267} is greater than maximum allowed {4}"},
        {"unreliable fragments beyond the queue's room", 3, false, 1, 300, true, kTransportNoResources,
            "no free events for long message in the event queue"},
        {"reliable fragments beyond the queue's room", 3, false, 0, 300, true, kTransportNoResources,
            "no free events for long message in the event queue"},
        {"a message beyond the queue's room", 4, true, 3, 10, true, kTransportNoResources,
            "no free events for message in the queue"},
        {"no data to send", 0, false, 3, 10, false, kTransportWrongOperation, "Data buffer is not initialized"},
        {"no data to queue", 0, true, 3, 10, false, kTransportWrongOperation, "Data buffer is not initialized"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines log;
        RecordingTasks tasks;
        ConnectionConfig config;
        config.AddChannel(kQosReliableFragmented); // 0
        config.AddChannel(kQosUnreliableFragmented); // 1
        config.AddChannel(kQosStateUpdate); // 2
        config.AddChannel(kQosUnreliable); // 3
        config.fragmentSize = 150;
        config.maxSentMessageQueueSize = 4;
        TransportHost host(HostTopology(config, 2), &tasks);
        ASSERT_TRUE(host.Initialise("127.0.0.1", 0));
        host.GetSlot(1).state.store(kConnectionConnected);
        std::vector<uint8_t> message(c.length);
        uint8_t error = 0;
        for (uint32_t i = 0; i < c.queuedBefore; ++i)
            ASSERT_TRUE(host.GetProcessor()->Queue(1, 3, message.data(), 1, error));
        const uint8_t* data = c.withData ? message.data() : nullptr;
        EXPECT_FALSE(c.queueIt ? host.GetProcessor()->Queue(1, c.channel, data, c.length, error)
                               : host.GetProcessor()->Send(1, c.channel, data, c.length, error));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_EQ(c.queuedBefore, host.GetProcessor()->GetReliability(1).queued.size());
        EXPECT_EQ(0u, host.GetStatistics().messages.load());
        EXPECT_EQ(0u, host.GetStatistics().userBytes.load());
    }
}

// Queued state updates of one channel leave as the newest alone, and only it counts.
TEST(TransportPacking, OnlyTheStateUpdateThatLeavesIsCounted)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    const uint32_t messages = client.host.GetStatistics().messages.load();
    const uint32_t bytes = client.host.GetStatistics().userBytes.load();
    uint8_t error = 0;
    for (const std::string& state : {"state 1", "state 22", "state 333"})
        ASSERT_TRUE(client.processor->Queue(id, 2, reinterpret_cast<const uint8_t*>(state.data()),
            static_cast<uint16_t>(state.size()), error));
    client.processor->SendQueued(id, now);
    EXPECT_EQ(1u, client.host.GetStatistics().messages.load() - messages);
    EXPECT_EQ(9u, client.host.GetStatistics().userBytes.load() - bytes);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return !server.Payloads(2).empty(); }));
    EXPECT_EQ(std::vector<std::string>{"state 333"}, server.Payloads(2));
}

TEST(TransportReliability, ARepeatedPacketIdIsADuplicateWhateverItCarries)
{
    LogLines log;
    Peer client, server;
    uint32_t now = 1000;
    uint16_t connection = Connect(client, server, now);
    ASSERT_NE(0, connection);
    TransportConnection& toServer = client.host.GetConnection(connection);
    const uint16_t packetId = ++toServer.packetCounter;
    // A user packet of that id, sent raw from the client's socket: header,
    // acknowledgement section (acks type 1) and one Unreliable message.
    auto sendRaw = [&](size_t payload) {
        std::vector<uint8_t> packet(kBareUserHeaderLength + 2 + 4);
        WriteBigEndian16(packet.data(), toServer.peerConnectionId);
        WriteBigEndian16(packet.data() + 2, packetId);
        memcpy(packet.data() + 4, &client.host.GetSlot(connection).session, 2);
        client.processor->GetReliability(connection).received.Write(packet.data() + kBareUserHeaderLength);
        std::vector<uint8_t> body(payload, 0xAB);
        std::vector<uint8_t> framed(payload + 4);
        framed.resize(WriteMessageVariant2(framed.data(), 3, false, body.data(), static_cast<uint16_t>(payload)));
        packet.insert(packet.end(), framed.begin(), framed.end());
        client.host.GetSocket()->SendTo(packet.data(), packet.size(), reinterpret_cast<const sockaddr*>(toServer.address),
            toServer.addressLength);
        ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
        server.processor->ReceiveAll(now);
    };
    sendRaw(4);
    const uint32_t arrived = now;
    EXPECT_EQ(arrived, server.host.GetConnection(1).lastReceiveTime);

    struct Case
    {
        const char* name;
        size_t payload;
    };
    // The second one is longer than any packet of the host: still only a duplicate.
    const Case cases[] = {{"the same datagram again", 4}, {"longer than any packet of the host", 1700}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        now += 500;
        sendRaw(c.payload);
        EXPECT_TRUE(log.Contains("Log: Packet has been already received, connection {1}\n"));
        EXPECT_FALSE(log.Contains("received not well-formed packet"));
        EXPECT_TRUE(server.host.IsConnected(1));
        // A repeat is no sign of life of the peer.
        EXPECT_EQ(arrived, server.host.GetConnection(1).lastReceiveTime);
    }
}

TEST(TransportFragments, FragmentHeadersOutsideTheirMessageAreRefused)
{
    Peer client(HostTopology(FragmentConfig(500, 1024), 2)), server(HostTopology(FragmentConfig(500, 1024), 2));
    uint32_t now = 1000;
    uint16_t connection = Connect(client, server, now);
    ASSERT_NE(0, connection);
    TransportHost& a = client.host;
    TransportHost& b = server.host;

    // Unreliable fragments of message 1 with headers (id, index, count) sent raw
    // from the client's socket in the connection's packet-id order.
    struct Case
    {
        const char* name;
        uint8_t index;
        uint8_t count;
        bool delivered;
    };
    const Case cases[] = {
        {"index 128 of 200", 128, 200, false},
        {"index 5 of 3", 5, 3, false},
        {"count 0", 0, 0, false},
        {"count 129", 0, 129, false},
        {"index 0 of 1", 0, 1, true},
    };
    TransportConnection& toServer = a.GetConnection(connection);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packet(kBareUserHeaderLength + 2 + 4);
        WriteBigEndian16(packet.data(), toServer.peerConnectionId);
        WriteBigEndian16(packet.data() + 2, ++toServer.packetCounter);
        memcpy(packet.data() + 4, &a.GetSlot(connection).session, 2);
        a.GetProcessor()->GetReliability(connection).received.Write(packet.data() + kBareUserHeaderLength);
        const uint8_t body[5] = {1, c.index, c.count, 0xAB, 0xCD};
        uint8_t framed[8];
        size_t length = WriteMessageVariant2(framed, 1, false, body, 5);
        packet.insert(packet.end(), framed, framed + length);
        a.GetSocket()->SendTo(packet.data(), packet.size(), reinterpret_cast<const sockaddr*>(toServer.address),
            toServer.addressLength);
        ASSERT_TRUE(b.GetSocket()->WaitForReadable(2000));
        b.GetProcessor()->ReceiveAll(now);
        TransportEventRecord event;
        bool got = false;
        while (b.GetProcessor()->PopEvent(event))
            got = got || event.type == kDataEvent;
        EXPECT_EQ(c.delivered, got);
        EXPECT_TRUE(b.IsConnected(1));
    }
}

TEST(TransportReliability, ResendTimeoutFollowsTheRoundTrip)
{
    Peer peer;
    ASSERT_TRUE(peer.initialised);
    struct Case
    {
        uint32_t rtt;
        uint32_t resendTimeout;
        uint32_t expected;
    };
    // 100 x 1.14 + 33 x 1.5 + 2 = 165.5, truncated; capped by ResendTimeout.
    const Case cases[] = {{100, 1200, 165}, {0, 1200, 51}, {2000, 1200, 1200}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rtt);
        peer.host.GetConnection(1).roundTripTime = c.rtt;
        const_cast<RuntimeConnectionConfig*>(peer.host.GetSlot(1).config)->config.resendTimeout = c.resendTimeout;
        EXPECT_EQ(c.expected, peer.processor->ResendTimeout(1));
    }
}

namespace
{
// The fragmented-message ids of the first pieces of 'channel' in a user packet of the
// current variant whose messages start at 'header'.
void CollectFirstPieceIds(const uint8_t* data, size_t length, size_t header, uint8_t channel, std::vector<bool>& seen)
{
    size_t at = header;
    while (at < length)
    {
        uint8_t first = data[at];
        if (first == 254)
        {
            ++at;
            continue;
        }
        size_t lengthAt = at + 1;
        if (lengthAt >= length)
            return;
        size_t bodyLength = data[lengthAt];
        size_t taken = 1;
        if ((bodyLength & 0x80) != 0)
        {
            if (lengthAt + 1 >= length)
                return;
            bodyLength = ReadBigEndian16(data + lengthAt) & 0x7FFF;
            taken = 2;
        }
        size_t body = lengthAt + taken;
        if (first == 255)
        {
            at = body + 2; // the container's items follow its id
            continue;
        }
        if (first == channel && bodyLength >= 3 && body + 3 <= length && data[body + 1] == 0)
            seen[data[body]] = true;
        at = body + bodyLength;
    }
}
} // namespace

TEST(TransportFragments, MessageIdsRunThroughEveryEightBitValue)
{
    // 300 two-piece messages on the reliable fragmented channel: the ids pass 255 and
    // go on at 0, as a plain 8-bit counter does, except to a legacy peer, whose ids run
    // 1 to 255; every message arrives either way.
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        Peer a(HostTopology(FragmentConfig(8, 1024), 2)), b(HostTopology(FragmentConfig(8, 1024), 2));
        uint32_t now = 1000;
        uint16_t connection = legacy ? ConnectLegacy(a, b, now) : Connect(a, b, now);
        ASSERT_NE(0, connection);
        struct Recorder
        {
            std::vector<bool> seen = std::vector<bool>(256, false);
            static bool Filter(void* self, const uint8_t* data, size_t length)
            {
                if (length >= 2 && !(data[0] == 0 && data[1] == 0))
                    CollectFirstPieceIds(data, length, UserHeaderLength(1, false), 0, static_cast<Recorder*>(self)->seen);
                return true;
            }
        } recorder;
        if (!legacy)
            a.processor->SetOutgoingFilter(&Recorder::Filter, &recorder);
        const uint8_t message[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint8_t error = 0;
        for (size_t i = 0; i < 300; ++i)
        {
            ASSERT_TRUE(a.processor->Send(connection, 0, message, 16, error)) << i;
            ASSERT_TRUE(RunPeers(a, b, now, [&] { return b.Payloads(0).size() == i + 1; })) << "message " << i;
        }
        a.processor->SetOutgoingFilter(nullptr, nullptr);
        for (int value = 0; value < 256 && !legacy; ++value)
            EXPECT_TRUE(recorder.seen[static_cast<size_t>(value)]) << "id " << value << " never sent";
    }
}

// A peer that numbers its fragmented messages with a plain 8-bit counter sends id 0
// after 255. It was refused, and a sequenced fragmented channel then went on past it
// as if the ids ran 1 to 255.
TEST(TransportFragments, OnePieceMessagesAcrossTheIdWrapAreDeliveredInOrder)
{
    ConnectionConfig config;
    config.AddChannel(kQosUnreliableFragmented); // 0
    config.AddChannel(kQosUnreliableFragmentedSequenced); // 1
    Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
    uint32_t now = 1000;
    uint16_t connection = Connect(client, server, now);
    ASSERT_NE(0, connection);
    TransportHost& a = client.host;
    TransportHost& b = server.host;
    TransportConnection& toServer = a.GetConnection(connection);
    const uint8_t channels[] = {0, 1};
    for (uint8_t channel : channels)
    {
        SCOPED_TRACE(static_cast<int>(channel));
        std::vector<std::string> expected;
        std::vector<std::string> delivered;
        // Ids 1 to 255, then 0 to 4: one piece each, sent raw in packet-id order.
        for (uint32_t n = 1; n <= 260; ++n)
        {
            std::vector<uint8_t> packet(UserHeaderLength(0, false));
            WriteBigEndian16(packet.data(), toServer.peerConnectionId);
            WriteBigEndian16(packet.data() + 2, ++toServer.packetCounter);
            memcpy(packet.data() + 4, &a.GetSlot(connection).session, 2);
            const uint8_t body[5] = {static_cast<uint8_t>(n), 0, 1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            uint8_t framed[8];
            size_t length = WriteMessageVariant2(framed, channel, false, body, 5);
            packet.insert(packet.end(), framed, framed + length);
            a.GetSocket()->SendTo(packet.data(), packet.size(), reinterpret_cast<const sockaddr*>(toServer.address),
                toServer.addressLength);
            ASSERT_TRUE(b.GetSocket()->WaitForReadable(2000));
            b.GetProcessor()->ReceiveAll(now);
            expected.emplace_back(reinterpret_cast<const char*>(body + 3), 2);
        }
        TransportEventRecord event;
        while (b.GetProcessor()->PopEvent(event))
        {
            if (event.type == kDataEvent)
                delivered.emplace_back(event.data.begin(), event.data.end());
        }
        EXPECT_EQ(expected.size(), delivered.size());
        EXPECT_EQ(expected, delivered);
        EXPECT_TRUE(b.IsConnected(1));
    }
}

TEST(TransportReliability, AllCostMessagesAreResentEveryAllCostTimeoutAndDeliveredOnce)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    EXPECT_EQ(20u, client.host.GetSlot(id).config->config.allCostTimeout);

    // Every all-cost packet of the client is lost: it goes out again each 20 ms, not
    // at the reliable resend interval.
    LossFilter lost;
    lost.dropChannel = 4;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
    ASSERT_TRUE(Send(client, id, 4, "at all costs"));
    ASSERT_EQ(1, lost.dropped);
    EXPECT_EQ(1u, client.processor->GetReliability(id).unacknowledged.size());
    std::vector<uint32_t> resends;
    for (uint32_t t = now; t <= now + 70; ++t)
    {
        int before = lost.dropped;
        client.processor->RunTimers(t);
        if (lost.dropped != before)
            resends.push_back(t);
    }
    // Each repeat is copied into the open packet when due and leaves with it
    // MinTimerTimeout (1 ms) later: the timer wheel's next bucket, which runs at the
    // second timer pass of a clock that moves 1 ms a pass.
    EXPECT_EQ((std::vector<uint32_t>{now + 22, now + 42, now + 62}), resends);
    now += 71;

    // The message gets through while the server's acknowledgements are lost: the
    // repeats that follow are acknowledged again but delivered only once.
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    LossFilter deaf;
    deaf.lossPercent = 100;
    server.processor->SetOutgoingFilter(&LossFilter::Filter, &deaf);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return !server.Payloads(4).empty(); }));
    uint32_t until = now + 100;
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return now >= until; }));
    server.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).unacknowledged.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"at all costs"}, server.Payloads(4));
    EXPECT_GT(deaf.dropped, 0);
}

// An all-cost message leaves one reliable id free for a container: with one id left
// it waits, and the reliable message sent after it still leaves.
TEST(TransportReliability, AnAllCostMessageLeavesTheLastIdToAContainer)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    const uint32_t window = GetAcksWindowSize(client.host.GetSlot(id).config->config.acksType);
    // Nothing reaches the server: no id comes back.
    LossFilter lost;
    lost.lossPercent = 100;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
    for (uint32_t i = 0; i + 1 < window; ++i)
        ASSERT_TRUE(Send(client, id, 4, "all cost " + std::to_string(i)));
    const ConnectionReliability& reliability = client.processor->GetReliability(id);
    ASSERT_EQ(window - 1, reliability.unacknowledged.size());
    ASSERT_TRUE(reliability.waiting.empty());
    ASSERT_TRUE(Send(client, id, 4, "one id left"));
    EXPECT_EQ(window - 1, reliability.unacknowledged.size());
    EXPECT_EQ(1u, reliability.waiting.size());
    ASSERT_TRUE(Send(client, id, 0, "reliable"));
    EXPECT_EQ(window, reliability.unacknowledged.size());
    EXPECT_EQ(1u, reliability.waiting.size());
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

// Messages the full window holds back are tried again half a round trip plus
// AckDelay later (when an acknowledgement can have come), not at every timer tick;
// an acknowledgement that arrives sends them at once.
TEST(TransportReliability, HeldBackMessagesAreTriedAgainAfterHalfARoundTripAndAckDelay)
{
    ConnectionConfig config = ReliableConfig();
    config.ackDelay = 40;
    HostTopology topology(config, 2);
    Peer client(topology), server(topology);
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    client.host.GetConnection(id).roundTripTime = 60;
    const uint32_t window = GetAcksWindowSize(client.host.GetSlot(id).config->config.acksType);
    LossFilter lost;
    lost.lossPercent = 100;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
    for (uint32_t i = 0; i < window; ++i)
        ASSERT_TRUE(Send(client, id, 0, "in the window " + std::to_string(i)));
    const ConnectionReliability& reliability = client.processor->GetReliability(id);
    ASSERT_TRUE(reliability.waiting.empty());
    ASSERT_TRUE(Send(client, id, 0, "held back"));
    ASSERT_EQ(1u, reliability.waiting.size());
    EXPECT_TRUE(reliability.sendTimer.IsLinked());
    EXPECT_EQ(now + 60 / 2 + 40, reliability.sendDeadline);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(0).size() == window + 1; }));
    EXPECT_EQ("held back", server.Payloads(0).back());
}

namespace
{
bool Queue(Peer& peer, uint16_t id, uint8_t channel, const std::string& text)
{
    uint8_t error = 0;
    return peer.processor->Queue(id, channel, reinterpret_cast<const uint8_t*>(text.data()),
        static_cast<uint16_t>(text.size()), error);
}

// Keeps a copy of every user packet a host sends.
struct PacketRecorder
{
    std::vector<std::vector<uint8_t>> packets;
    static bool Filter(void* self, const uint8_t* data, size_t length)
    {
        if (length >= 2 && !(data[0] == 0 && data[1] == 0))
            static_cast<PacketRecorder*>(self)->packets.emplace_back(data, data + length);
        return true;
    }
};
} // namespace

// Messages of a reliable sequenced channel queued together share containers, as many
// as a packet holds; after the first container is lost, the next one carried messages
// far beyond the receiver's order ring, which it dropped although their container was
// acknowledged, and sequences 256 on took the places of the lost ones (227 of 400
// arrived, message 256 first). Now a message leaves only within the ring's span of the
// oldest one not acknowledged; the others wait, in order.
TEST(TransportReliability, QueuedSequencedMessagesBeyondTheOrderRingWaitForAcknowledgements)
{
    struct Case
    {
        const char* name;
        uint32_t acksType;
        int count;
    };
    const Case cases[] = {
        {"one packet's worth, ring of 34", 1, 150},
        {"more than the sequences, ring of 34", 1, 400},
        {"more than the sequences, ring of 130", 4, 400},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ConnectionConfig config = ReliableConfig();
        config.acksType = test.acksType;
        Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
        ASSERT_TRUE(client.initialised && server.initialised);
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        LossFilter filter;
        filter.dropFirstContainers = 1;
        filter.header = UserHeaderLength(test.acksType, false);
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &filter);
        std::vector<std::string> expected;
        for (int i = 0; i < test.count; ++i)
        {
            expected.push_back("m" + std::to_string(i));
            ASSERT_TRUE(Queue(client, id, 1, expected.back()));
        }
        client.processor->SendQueued(id, now);
        const ConnectionReliability& sender = client.processor->GetReliability(id);
        EXPECT_TRUE(RunPeers(client, server, now, [&] { return sender.unacknowledged.empty() && sender.waiting.empty(); }));
        EXPECT_EQ(1, filter.dropped);
        EXPECT_EQ(expected.size(), server.Payloads(1).size());
        EXPECT_EQ(expected, server.Payloads(1));
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

// Messages of a reliable sequenced channel that took their sequences from Queue and
// from Send, in any mix, arrive once each and in sequence order, and a message of
// another channel never waits for them. A Send after 40 queued messages took sequence
// 41 and left first: beyond the peer's order ring of 34 it waited at the head of the
// connection's waiting list, the queued messages went behind it, and nothing of the
// connection was sent again, the plain reliable message of channel 0 included (0 of
// 42 arrived).
TEST(TransportReliability, SequencedMessagesArriveInOrderWhicheverCallGaveThemTheirSequence)
{
    struct Case
    {
        const char* name;
        // Each character one message of channel 1: 'q' queued, 's' sent, '|' not a
        // message but SendQueued.
        std::string calls;
        // Containers lost on their first way.
        int lost;
        // Whether the message of channel 0 is the server's first: it leaves at once
        // while the window has room.
        bool otherFirst;
    };
    const Case cases[] = {
        {"ten queued, then one sent", std::string(10, 'q') + "s|", 0, false},
        {"forty queued, then one sent", std::string(40, 'q') + "s|", 0, false},
        {"forty queued, then one sent, the first container lost", std::string(40, 'q') + "s|", 1, true},
        {"a mix across the sequence wrap", [] {
             std::string calls;
             for (int i = 0; i < 300; ++i)
                 calls += i % 7 < 4 ? (i % 50 == 49 ? "q|" : "q") : "s";
             return calls + "|";
         }(),
            2, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Peer client, server;
        ASSERT_TRUE(client.initialised && server.initialised);
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        ASSERT_EQ(1u, client.host.GetSlot(id).config->config.acksType);
        ASSERT_EQ(34u, client.processor->GetReliability(id).channels[1].ring.size());
        LossFilter filter;
        filter.dropFirstContainers = test.lost;
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &filter);
        std::vector<std::string> expected;
        for (char call : test.calls)
        {
            if (call == '|')
            {
                client.processor->SendQueued(id, now);
                continue;
            }
            expected.push_back("m" + std::to_string(expected.size()));
            ASSERT_TRUE(call == 'q' ? Queue(client, id, 1, expected.back()) : Send(client, id, 1, expected.back()));
        }
        // A plain reliable message behind them: with the window's room it leaves at
        // once, ahead of the channel's messages whose first container comes again.
        ASSERT_TRUE(Send(client, id, 0, "other channel"));
        const ConnectionReliability& sender = client.processor->GetReliability(id);
        EXPECT_TRUE(RunPeers(client, server, now, [&] { return sender.unacknowledged.empty() && sender.waiting.empty(); }));
        EXPECT_EQ(test.lost, filter.dropped);
        EXPECT_EQ(std::vector<std::string>{"other channel"}, server.Payloads(0));
        EXPECT_EQ(expected, server.Payloads(1));
        if (test.otherFirst)
        {
            auto first = std::find_if(server.events.begin(), server.events.end(),
                [](const TransportEventRecord& event) { return event.type == kDataEvent; });
            ASSERT_NE(server.events.end(), first);
            EXPECT_EQ(0, first->channel);
        }
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

TEST(TransportReliability, ASendableNotificationWaitsForRoomInTheOutgoingQueue)
{
    ConnectionConfig config = ReliableConfig();
    config.maxSentMessageQueueSize = 4;
    Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    EXPECT_FALSE(client.processor->TakeSendableNotification(id));
    client.host.GetConnection(id).sendableRequested.store(1);
    // Four queued messages fill the queue: the script is not told it may send yet.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Queue(client, id, 0, "queued " + std::to_string(i)));
    EXPECT_FALSE(client.processor->TakeSendableNotification(id));
    EXPECT_FALSE(client.processor->TakeSendableNotification(id));
    // Once they are packed, it is, once.
    client.processor->SendQueued(id, now);
    EXPECT_TRUE(client.processor->TakeSendableNotification(id));
    EXPECT_FALSE(client.processor->TakeSendableNotification(id));
}

TEST(TransportPacking, QueuedMessagesShareOnePacket)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);

    struct Case
    {
        const char* name;
        std::vector<std::pair<uint8_t, std::string>> messages;
        // The first item byte of the packet: 254 a flagged message, 255 the container,
        // else a channel.
        uint8_t firstItem;
        bool hasContainer;
    };
    const Case cases[] = {
        {"two unreliable messages of one channel: one flagged message", {{3, "a"}, {3, "bb"}}, 254, false},
        {"reliable messages of two channels: one container", {{0, "first"}, {1, "second"}, {0, "third"}}, 255, true},
        {"both kinds: the plain items, then the container", {{3, "u"}, {0, "r"}, {3, "v"}, {1, "s"}}, 254, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        recorder.packets.clear();
        server.events.clear();
        for (const auto& message : c.messages)
            ASSERT_TRUE(Queue(client, id, message.first, message.second));
        EXPECT_TRUE(recorder.packets.empty());
        client.processor->SendQueued(id, now);
        ASSERT_EQ(1u, recorder.packets.size());
        const std::vector<uint8_t>& packet = recorder.packets[0];
        size_t header = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
        ASSERT_GT(packet.size(), header);
        EXPECT_EQ(c.firstItem, packet[header]);
        // The container, when there is one, is the last item: its length reaches the end.
        bool container = false;
        for (size_t i = header; i + 1 < packet.size(); ++i)
        {
            uint16_t length = 0;
            size_t taken = ReadItemLength(packet.data() + i + 1, packet.size() - i - 1, length);
            if (packet[i] == 255 && taken != 0 && i + 1 + taken + length == packet.size())
                container = true;
        }
        EXPECT_EQ(c.hasContainer, container);
        size_t want = c.messages.size();
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            size_t got = 0;
            for (const TransportEventRecord& event : server.events)
                got += event.type == kDataEvent ? 1 : 0;
            return got == want;
        }));
        // Each channel's messages arrive in their order.
        for (uint8_t channel : {0, 1, 3})
        {
            std::vector<std::string> expected;
            for (const auto& message : c.messages)
            {
                if (message.first == channel)
                    expected.push_back(message.second);
            }
            EXPECT_EQ(expected, server.Payloads(channel));
        }
    }
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

// Inside the container each channel's reliable messages form one item: a channel
// with one message frames it alone, one with several sends a flagged item (254)
// whose body holds them behind their lengths, in their order.
TEST(TransportPacking, TheContainerHoldsOneItemPerChannel)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    // Channel 0 is reliable, 1 reliable sequenced (a sequence byte before each body).
    const std::pair<uint8_t, std::string> sent[] = {{0, "first"}, {1, "second"}, {0, "third"}, {1, "fourth"}, {0, "last"}};
    for (const auto& message : sent)
        ASSERT_TRUE(Queue(client, id, message.first, message.second));
    client.processor->SendQueued(id, now);
    ASSERT_EQ(1u, recorder.packets.size());
    const std::vector<uint8_t>& packet = recorder.packets[0];
    size_t position = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
    ASSERT_LT(position, packet.size());
    ASSERT_EQ(255, packet[position]);
    uint16_t containerLength = 0;
    size_t taken = ReadItemLength(packet.data() + position + 1, packet.size() - position - 1, containerLength);
    ASSERT_NE(0u, taken);
    // Behind the container's id, to the packet's end.
    position += 1 + taken + 2;
    ASSERT_EQ(packet.size(), position + containerLength - 2);

    struct Item
    {
        bool flagged;
        uint8_t channel;
        std::vector<std::string> bodies; // without the sequence byte
    };
    std::vector<Item> items;
    while (position < packet.size())
    {
        Item item;
        item.flagged = packet[position] == 254;
        position += item.flagged ? 1 : 0;
        ASSERT_LT(position + 1, packet.size());
        item.channel = packet[position];
        uint16_t length = 0;
        taken = ReadItemLength(packet.data() + position + 1, packet.size() - position - 1, length);
        ASSERT_NE(0u, taken);
        const uint8_t* body = packet.data() + position + 1 + taken;
        position += 1 + taken + length;
        ASSERT_LE(position, packet.size());
        size_t skip = item.channel == 1 ? 1 : 0;
        if (!item.flagged)
            item.bodies.emplace_back(body + skip, body + length);
        for (size_t inner = 0; item.flagged && inner < length;)
        {
            uint16_t messageLength = 0;
            size_t prefix = ReadItemLength(body + inner, length - inner, messageLength);
            ASSERT_NE(0u, prefix);
            ASSERT_LE(inner + prefix + messageLength, length);
            item.bodies.emplace_back(body + inner + prefix + skip, body + inner + prefix + messageLength);
            inner += prefix + messageLength;
        }
        items.push_back(std::move(item));
    }
    ASSERT_EQ(2u, items.size());
    EXPECT_TRUE(items[0].flagged);
    EXPECT_EQ(0, items[0].channel);
    EXPECT_EQ((std::vector<std::string>{"first", "third", "last"}), items[0].bodies);
    EXPECT_TRUE(items[1].flagged);
    EXPECT_EQ(1, items[1].channel);
    EXPECT_EQ((std::vector<std::string>{"second", "fourth"}), items[1].bodies);

    // The peer takes them all, each channel in its order.
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(0).size() + server.Payloads(1).size() == 5; }));
    EXPECT_EQ((std::vector<std::string>{"first", "third", "last"}), server.Payloads(0));
    EXPECT_EQ((std::vector<std::string>{"second", "fourth"}), server.Payloads(1));
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

// An all-cost message queued with others is framed into their packet with its own
// reliable id, ahead of the other plain items, and is resent on its own timeout.
TEST(TransportPacking, AQueuedAllCostMessageSharesThePacket)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    ASSERT_TRUE(Queue(client, id, 3, "plain"));
    ASSERT_TRUE(Queue(client, id, 4, "at all costs"));
    ASSERT_TRUE(Queue(client, id, 0, "reliable"));
    EXPECT_TRUE(recorder.packets.empty());
    client.processor->SendQueued(id, now);
    ASSERT_EQ(1u, recorder.packets.size());
    const std::vector<uint8_t>& packet = recorder.packets[0];
    size_t header = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
    // Channel 4, the length, the 2-byte id and the payload.
    ASSERT_GT(packet.size(), header + 4);
    EXPECT_EQ(4, packet[header]);
    EXPECT_EQ(2 + 12, packet[header + 1]);
    EXPECT_EQ(0, memcmp(packet.data() + header + 4, "at all costs", 12));
    const ConnectionReliability& reliability = client.processor->GetReliability(id);
    size_t allCost = 0;
    for (const auto& entry : reliability.unacknowledged)
        allCost += entry.second.allCost ? 1 : 0;
    EXPECT_EQ(1u, allCost);
    EXPECT_EQ(2u, reliability.unacknowledged.size());
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] {
        return !server.Payloads(0).empty() && !server.Payloads(3).empty() && !server.Payloads(4).empty();
    }));
    EXPECT_EQ(std::vector<std::string>{"at all costs"}, server.Payloads(4));
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return reliability.unacknowledged.empty(); }));
}

// A packet packed to within 5 bytes of its room leaves and ends the packing run: a
// message that would still have fitted waits for the next timer pass.
TEST(TransportPacking, APacketAlmostFullEndsThePackingRun)
{
    ConnectionConfig config = ReliableConfig();
    config.sendDelay = 0;
    HostTopology topology(config, 2);
    Peer client(topology), server(topology);
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    const size_t header = UserHeaderLength(config.acksType, false);
    ASSERT_EQ(1500u, config.packetSize);
    // One flagged item of channel 3: 254, the channel, a 2-byte length, then each
    // body behind a 2-byte length: 4 + 1002 + 480 = 1486 bytes, 2 short of the room
    // of 1488. A 1-byte message would take the last 2.
    ASSERT_TRUE(Queue(client, id, 3, std::string(1000, 'a')));
    ASSERT_TRUE(Queue(client, id, 3, std::string(478, 'b')));
    ASSERT_TRUE(Queue(client, id, 3, "c"));
    const TransportConnection& connection = client.host.GetConnection(id);
    uint32_t messagesBefore = connection.messages.load();
    client.processor->SendQueued(id, now);
    ASSERT_EQ(1u, recorder.packets.size());
    EXPECT_EQ(header + 1486, recorder.packets[0].size());
    EXPECT_EQ(1u, client.processor->GetReliability(id).queued.size());
    // Only the packed messages count; the one left for the next pass counts once,
    // when it is packed.
    EXPECT_EQ(messagesBefore + 2, connection.messages.load());
    client.processor->RunTimers(now + 1);
    client.processor->RunTimers(now + 2);
    EXPECT_EQ(2u, recorder.packets.size());
    EXPECT_TRUE(client.processor->GetReliability(id).queued.empty());
    EXPECT_EQ(messagesBefore + 3, connection.messages.load());
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(3).size() == 3; }));
    EXPECT_EQ("c", server.Payloads(3).back());
}

TEST(TransportPacking, QueuedMessagesLeaveBySendDelayAndFillPackets)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    uint32_t sendDelay = client.host.GetSlot(id).config->config.sendDelay;
    EXPECT_EQ(10u, sendDelay);

    // A state is replaced by a newer one queued after it; nothing leaves before
    // SendDelay has passed.
    ASSERT_TRUE(Queue(client, id, 2, "state five"));
    ASSERT_TRUE(Queue(client, id, 2, "state six"));
    client.processor->RunTimers(now + sendDelay - 1);
    EXPECT_TRUE(recorder.packets.empty());
    client.processor->RunTimers(now + sendDelay);
    EXPECT_EQ(1u, recorder.packets.size());
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return !server.Payloads(2).empty(); }));
    EXPECT_EQ(std::vector<std::string>{"state six"}, server.Payloads(2));

    // Ten 400-byte messages do not fit one 1500-byte packet: three to a packet.
    recorder.packets.clear();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
    {
        expected.push_back(std::string(400, static_cast<char>('a' + i)));
        ASSERT_TRUE(Queue(client, id, 3, expected.back()));
    }
    client.processor->SendQueued(id, now);
    EXPECT_EQ(4u, recorder.packets.size());
    for (const std::vector<uint8_t>& packet : recorder.packets)
        EXPECT_LE(packet.size(), 1500u);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(3).size() == expected.size(); }));
    EXPECT_EQ(expected, server.Payloads(3));
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

// The script's flush request packs the queued messages at once only with no
// SendDelay and no acknowledgement due; otherwise they leave with the connection's
// next send: SendDelay after the first was queued, or at a later timer pass no later
// than the acknowledgement (AckDelay / 2 after the reliable message came).
TEST(TransportPacking, AFlushRequestWaitsForSendDelayOrAnAcknowledgementDue)
{
    struct Case
    {
        const char* name;
        uint32_t sendDelay;
        bool acknowledgementDue;
        // When the packet leaves, in ms after the request: not before the first, not
        // after the second.
        uint32_t earliest;
        uint32_t latest;
    };
    const Case cases[] = {
        {"no delay, nothing due: at once", 0, false, 0, 0},
        {"a SendDelay of 40", 40, false, 40, 40},
        {"no delay but an acknowledgement due", 0, true, 1, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionConfig config = ReliableConfig();
        config.sendDelay = c.sendDelay;
        config.ackDelay = 33;
        HostTopology topology(config, 2);
        Peer client(topology), server(topology);
        ASSERT_TRUE(client.initialised && server.initialised);
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).queued.empty(); }));
        if (c.acknowledgementDue)
        {
            ASSERT_TRUE(Send(server, 1, 0, "to acknowledge"));
            server.processor->FlushOutgoing();
            ASSERT_TRUE(client.host.GetSocket()->WaitForReadable(2000));
            client.processor->ReceiveAll(now);
            ASSERT_TRUE(client.processor->GetReliability(id).ackFlushArmed);
        }
        client.processor->RunTimers(now);
        client.tasks.tasks.clear();
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        ASSERT_TRUE(Queue(client, id, 3, "one"));
        ASSERT_TRUE(Queue(client, id, 3, "two"));
        uint8_t error = 0;
        ASSERT_TRUE(client.host.RequestFlush(id, error));
        ASSERT_EQ(1u, client.tasks.tasks.size());
        client.processor->RunTask(client.tasks.tasks[0], now);
        uint32_t after = 0;
        while (recorder.packets.empty() && after < c.latest)
            client.processor->RunTimers(now + ++after);
        EXPECT_GE(after, c.earliest);
        // Both messages in the one packet.
        EXPECT_EQ(1u, recorder.packets.size());
        EXPECT_TRUE(client.processor->GetReliability(id).queued.empty());
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

TEST(TransportPacking, PackedPacketsOfARelayedConnectionLeaveRoomForTheRoutingPrefix)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    // The connection now goes through a relay: each datagram carries the routing
    // prefix in front of the packet, and the whole must stay within PacketSize.
    TransportConnection& connection = client.host.GetConnection(id);
    connection.relayState = TransportConnection::kRelayed;
    connection.peerRelayNode = 5;
    connection.ownRelayNode = 6;
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    size_t packetSize = client.host.GetSlot(id).config->config.packetSize;

    // Small messages fill a packet to within a few bytes of its room, one item's
    // step at a time.
    struct Case
    {
        const char* name;
        uint8_t channel;
        size_t length;
        size_t step; // what one more message adds to the packet
    };
    const Case cases[] = {
        {"unreliable, 1 byte each", 3, 1, 2},
        {"unreliable, 2 bytes each", 3, 2, 3},
        {"reliable, 1 byte each: one flagged item in the container", 0, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        recorder.packets.clear();
        for (size_t i = 0; i < packetSize / c.step + 20; ++i)
            ASSERT_TRUE(Queue(client, id, c.channel, std::string(c.length, 'q')));
        client.processor->SendQueued(id, now);
        // A packet filled to within a few bytes ends the run; the rest leave at the
        // next timer passes.
        for (uint32_t tick = 1; tick < 100 && !client.processor->GetReliability(id).queued.empty(); ++tick)
            client.processor->RunTimers(now + tick);
        EXPECT_TRUE(client.processor->GetReliability(id).queued.empty());
        ASSERT_GE(recorder.packets.size(), 2u);
        size_t fullest = 0;
        for (const std::vector<uint8_t>& packet : recorder.packets)
        {
            EXPECT_EQ(5, ReadBigEndian16(packet.data()));
            EXPECT_LE(packet.size(), packetSize);
            fullest = std::max(fullest, packet.size());
        }
        // Packets are still filled, not cut short: to within a message's step, or to
        // the 5 bytes of room below which packing stops.
        EXPECT_GT(fullest + std::max<size_t>(c.step, 5), packetSize);
    }
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

TEST(TransportPacing, TheBandwidthLimiterHoldsPacketsBackInOrder)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    // 10000 bytes a second and a bucket of as much; about 1050 bytes a packet with
    // the headers, so nine leave at once and the rest at the rate.
    client.host.GetConnection(id).limiter.Init(now, 10000, true, 1.0f);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
    {
        expected.push_back(std::string(1000, static_cast<char>('A' + i)));
        ASSERT_TRUE(Send(client, id, 3, expected.back()));
    }
    EXPECT_EQ(9u, recorder.packets.size());
    client.processor->RunTimers(now + 500);
    size_t afterHalfASecond = recorder.packets.size();
    EXPECT_GE(afterHalfASecond, 12u);
    EXPECT_LE(afterHalfASecond, 14u);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(3).size() == expected.size(); }));
    EXPECT_EQ(expected, server.Payloads(3));

    // A wait longer than the disconnect time-out ends the connection (time-out): an
    // empty bucket of 300 bytes filling at 100 a second.
    client.processor->RunTimers(now);
    client.host.GetConnection(id).limiter.Init(now, 100, true, 3.0f);
    client.host.GetConnection(id).limiter.available = 0;
    ASSERT_TRUE(Send(client, id, 3, std::string(1000, 'z')));
    // The receive that meets the loss hands it to the connection's worker, whose
    // close is reported by the next one.
    client.Collect();
    client.Step(now);
    client.Collect();
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(kDisconnectEvent, client.events.back().type);
    EXPECT_EQ(kTransportTimeout, client.events.back().error);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

TEST(TransportPacing, EachPacketCostsItsDatagramAndTheFixedPacketOverhead)
{
    // Every packet sent costs its datagram and the limiter's 48 bytes of packet
    // overhead, over IPv4 too. A relayed connection's datagram carries the routing
    // prefix in front of the packet: the limiter is charged for those bytes too.
    for (bool relayed : {false, true})
    {
        SCOPED_TRACE(relayed ? "through a relay" : "direct");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        TransportConnection& connection = client.host.GetConnection(id);
        if (relayed)
        {
            connection.relayState = TransportConnection::kRelayed;
            connection.peerRelayNode = 5;
            connection.ownRelayNode = 6;
        }
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        connection.limiter.Init(now, 1000000, true, 1.0f);
        uint32_t before = connection.limiter.available;
        for (size_t length : {1u, 100u, 1000u})
        {
            SCOPED_TRACE(length);
            ASSERT_TRUE(Send(client, id, 3, std::string(length, 'c')));
            ASSERT_FALSE(recorder.packets.empty());
            EXPECT_EQ(recorder.packets.back().size() + 48, before - connection.limiter.available);
            before = connection.limiter.available;
        }
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

// Every byte of a paced packet, its datagram and the 48 bytes of packet overhead, is
// taken from the limiter before the packet leaves, so what leaves in a span never
// exceeds the bucket plus the refill of that span. The overhead used to be charged
// after the send from what was left, down to 0, and a shortfall under one
// millisecond's refill read as taken: 20-byte messages every millisecond at 1000
// bytes a second sent 2.56 times the limit, 300-byte ones at 100000 a second twice it.
TEST(TransportPacing, WhatLeavesNeverExceedsTheBucketAndItsRefill)
{
    struct Case
    {
        const char* name;
        uint32_t rate;
        size_t length;
    };
    const Case cases[] = {
        {"small messages at 1000 bytes a second", 1000, 20},
        {"larger messages at 100000 bytes a second", 100000, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        TransportConnection& connection = client.host.GetConnection(id);
        connection.limiter.Init(now, c.rate, true, 1.0f);
        const uint32_t start = now;
        const uint32_t span = 1500;
        // One message a millisecond, the clock moving 1 ms a step; those the full
        // outgoing pool refuses are simply not sent.
        for (; now < start + span; ++now)
        {
            Send(client, id, 3, std::string(c.length, 'p'));
            client.Step(now);
            server.Step(now);
        }
        ASSERT_TRUE(client.host.IsConnected(id));
        uint64_t charged = 0;
        for (const std::vector<uint8_t>& packet : recorder.packets)
            charged += packet.size() + BandwidthLimiter::kPacketOverhead;
        // The bucket was full at the start and refills at the rate.
        const uint64_t allowed = connection.limiter.capacity + static_cast<uint64_t>(c.rate) * span / 1000;
        EXPECT_LE(charged, allowed);
        // Pacing holds back only what is over the limit: the sender was always behind.
        EXPECT_GE(charged, allowed - allowed / 10);
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

namespace
{
// One item in a user packet of the sender's connection 'fromId' (acknowledgement
// type 1: ack id 'ackId', every bit of the mask set), handed to the receiver's
// connection 'toId' directly from the sender's address; the receiver's events are
// collected.
void HandOver(Peer& from, uint16_t fromId, Peer& to, uint16_t toId, const std::vector<uint8_t>& item, uint32_t now,
    uint16_t ackId = 0)
{
    std::vector<uint8_t> packet(UserHeaderLength(1, false) + item.size());
    WriteBigEndian16(packet.data(), from.host.GetConnection(fromId).peerConnectionId);
    WriteBigEndian16(packet.data() + 2, ++from.host.GetConnection(fromId).packetCounter);
    memcpy(packet.data() + 4, &from.host.GetSlot(fromId).session, 2);
    WriteBigEndian16(packet.data() + 6, ackId);
    memset(packet.data() + 8, 0xff, 4);
    memcpy(packet.data() + 12, item.data(), item.size());
    const TransportConnection& peer = to.host.GetConnection(toId);
    sockaddr_storage address;
    memset(&address, 0, sizeof(address));
    memcpy(&address, peer.address, peer.addressLength);
    to.processor->HandleDatagram(packet.data(), packet.size(), reinterpret_cast<sockaddr*>(&address),
        peer.addressLength, now);
    to.Collect();
}
} // namespace

TEST(TransportPacking, QueuedMessagesWaitWhileTheSendPoolIsOverItsLimit)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy peer" : "current peer");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        GlobalConfig global;
        global.reactorMaximumSentMessages = 2;
        TransportPools pools;
        pools.Init(global);
        client.processor->SetPools(&pools);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);

        // Three packets are out somewhere else: more than the pool's two.
        std::vector<dynamic_array<uint8_t>> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(pools.send.Take());
        ASSERT_TRUE(Queue(client, id, 0, "first"));
        ASSERT_TRUE(Queue(client, id, 0, "second"));
        {
            LogLines log;
            client.processor->SendQueued(id, now);
            EXPECT_TRUE(log.Contains("Error: Cannot allocate new packet for sending\n"));
        }
        EXPECT_TRUE(recorder.packets.empty());
        EXPECT_EQ(2u, client.processor->GetReliability(id).queued.size());

        // Once one comes back the next timer pass sends them.
        pools.send.Give(std::move(out.back()));
        out.pop_back();
        client.processor->RunTimers(now + client.host.GetSlot(id).config->config.sendDelay);
        EXPECT_EQ(1u, recorder.packets.size());
        EXPECT_TRUE(client.processor->GetReliability(id).queued.empty());
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        client.processor->SetPools(nullptr);
        for (dynamic_array<uint8_t>& buffer : out)
            pools.send.Give(std::move(buffer));
    }
}

TEST(TransportPacking, PacketsTheFullOutgoingQueueRefusesWaitForTheNextTimerPass)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy peer" : "current peer");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        // Room for one packet until the reactor's next flush.
        client.processor->SetOutgoingQueue(std::make_unique<OutgoingPacketQueue>(1, 1676, nullptr, nullptr));
        OutgoingPacketQueue& queue = *client.processor->GetOutgoingQueue();
        ASSERT_TRUE(Send(client, id, 3, "first"));
        {
            // Towards a legacy peer the reliable message leaves at once.
            LogLines log;
            ASSERT_TRUE(Queue(client, id, 0, "second"));
            ASSERT_TRUE(Queue(client, id, 3, "third"));
            client.processor->SendQueued(id, now);
            EXPECT_TRUE(log.Contains("Error: Socket output queue is full\n"));
        }
        EXPECT_EQ(1u, queue.GetCount());
        EXPECT_FALSE(client.processor->GetReliability(id).paced.empty());

        // Nothing is lost: after the flush the held packet leaves at the next pass,
        // and every message arrives.
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            return server.Payloads(3).size() == 2 && server.Payloads(0).size() == 1;
        }));
        EXPECT_EQ((std::vector<std::string>{"first", "third"}), server.Payloads(3));
        EXPECT_EQ(std::vector<std::string>{"second"}, server.Payloads(0));
        EXPECT_TRUE(client.processor->GetReliability(id).paced.empty());
    }
}

TEST(TransportPacking, AnAcknowledgementTheFullOutgoingQueueRefusesLeavesWithTheNextOne)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    client.processor->SetOutgoingQueue(std::make_unique<OutgoingPacketQueue>(1, 1676, nullptr, nullptr));
    // The client's queue is full when a reliable message of the server arrives.
    ASSERT_TRUE(Send(client, id, 3, "filler"));
    ASSERT_TRUE(Send(server, 1, 0, "reliable"));
    ASSERT_TRUE(client.host.GetSocket()->WaitForReadable(1000));
    client.processor->ReceiveAll(now);
    ASSERT_EQ(3u, client.processor->GetReliability(id).ackPending);
    {
        LogLines log;
        client.processor->RunTimers(now + client.host.GetSlot(id).config->config.ackDelay);
        EXPECT_TRUE(log.Contains("Error: sent failed\n"));
    }
    EXPECT_EQ(0u, client.processor->GetReliability(id).ackOnlyPackets);
    EXPECT_EQ(3u, client.processor->GetReliability(id).ackPending) << "nothing was acknowledged";
    // Once the queue has room the acknowledgements follow and release the message.
    now += client.host.GetSlot(id).config->config.ackDelay;
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.processor->GetOutgoingInUse() == 0; }));
    EXPECT_EQ(std::vector<std::string>{"reliable"}, client.Payloads(0));
}

// A connection whose AcksType has no window (one beyond 4 reaching the processor)
// sends the bare 6-byte header the receiver expects: the acknowledgement section was
// written behind it anyway, and the peer read its bytes as messages.
TEST(TransportReliability, WithoutAnAcknowledgementWindowPacketsCarryTheBareHeader)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        for (auto side : {std::make_pair(&client, id), std::make_pair(&server, static_cast<uint16_t>(1))})
        {
            RuntimeConnectionConfig& config = const_cast<RuntimeConnectionConfig&>(*side.first->host.GetSlot(side.second).config);
            config.config.acksType = 5;
            const_cast<ConnectionReliability&>(side.first->processor->GetReliability(side.second)).Reset(5, config.channelCount);
        }
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        ASSERT_TRUE(Send(client, id, 3, "plain"));
        ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(3).size() == 1; }));
        EXPECT_EQ(std::vector<std::string>{"plain"}, server.Payloads(3));
        EXPECT_TRUE(server.host.IsConnected(1));
        ASSERT_FALSE(recorder.packets.empty());
        size_t framed = legacy ? 3 + 5 : 2 + 5; // channel, length and the payload
        EXPECT_EQ(kBareUserHeaderLength + framed, recorder.packets.front().size());
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

TEST(TransportLegacyReliability, InOrderAtTwentyPercentLossWithIdsOfTheirOwn)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    LossFilter clientLoss, serverLoss;
    clientLoss.lossPercent = 20;
    serverLoss.lossPercent = 20;
    serverLoss.seed = 777;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &clientLoss);
    server.processor->SetOutgoingFilter(&LossFilter::Filter, &serverLoss);
    // 60 messages: more than the 32 ids of one window, so some wait for room.
    std::vector<std::string> sequenced, reliable;
    for (int i = 0; i < 60; ++i)
    {
        sequenced.push_back("sequenced " + std::to_string(i));
        ASSERT_TRUE(Send(client, id, 1, sequenced.back()));
        if (i % 3 == 0)
        {
            reliable.push_back("reliable " + std::to_string(i));
            ASSERT_TRUE(Send(client, id, 0, reliable.back()));
        }
    }
    ASSERT_TRUE(RunPeers(client, server, now, [&] {
        return server.Payloads(1).size() == sequenced.size() && server.Payloads(0).size() == reliable.size();
    }));
    EXPECT_EQ(sequenced, server.Payloads(1));
    std::vector<std::string> got = server.Payloads(0);
    std::sort(got.begin(), got.end());
    std::sort(reliable.begin(), reliable.end());
    EXPECT_EQ(reliable, got);
    EXPECT_GT(clientLoss.dropped, 0);
    // Every message is acknowledged in the end.
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).legacySent.empty(); }));
    EXPECT_TRUE(client.processor->GetReliability(id).waiting.empty());
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    server.processor->SetOutgoingFilter(nullptr, nullptr);
}

// A legacy peer's reliable messages wait for acknowledgement each with its own id:
// the ack buffer count is theirs while the peer hears nothing, and falls to 0 once
// it has acknowledged them all.
TEST(TransportLegacyReliability, TheAckBufferCountsMessagesNotYetAcknowledged)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    LossFilter all;
    all.lossPercent = 100;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &all);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Send(client, id, 0, "reliable " + std::to_string(i)));
    client.Step(now);
    uint8_t error = 0xff;
    EXPECT_EQ(3u, client.host.GetAckBufferCount(id, error));
    EXPECT_EQ(kTransportOk, error);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).legacySent.empty(); }));
    EXPECT_EQ(0u, client.host.GetAckBufferCount(id, error));
    EXPECT_EQ(0u, client.host.GetAckBufferCount(static_cast<uint16_t>(id + 1), error));
    EXPECT_EQ(kTransportWrongConnection, error);
}

TEST(TransportLegacyReliability, TheReceiveWindowRefusesIdsBeyondIt)
{
    uint32_t now = 1000;
    Peer a, b;
    uint16_t id = ConnectLegacy(a, b, now);
    ASSERT_NE(0, id);
    LogLines log;
    // Ids 33 ahead of the newest (window 32), and far behind it, are refused.
    struct Case
    {
        const char* name;
        uint16_t messageId;
        const char* warning;
    };
    const Case cases[] = {
        {"33 ahead", 33, "Warning: receive reliable message younger than window size last was {0} incoming is {33}\n"},
        {"older than the window", static_cast<uint16_t>(0 - 40), "Warning: receive reliable message older then window size\n"},
    };
    const ConnectionReliability& reliability = b.processor->GetReliability(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        std::vector<uint8_t> body = {static_cast<uint8_t>(c.messageId >> 8), static_cast<uint8_t>(c.messageId), 'x'};
        std::vector<uint8_t> item(body.size() + 3);
        item.resize(WriteMessageVariant0(item.data(), 0, false, body.data(), static_cast<uint16_t>(body.size())));
        size_t before = b.Payloads(0).size();
        HandOver(a, id, b, 1, item, now);
        EXPECT_EQ(before, b.Payloads(0).size());
        EXPECT_TRUE(log.Contains(c.warning));
        EXPECT_EQ(0, reliability.legacyNewest);
    }

    // A combined message on the plain reliable channel: two payloads behind one-byte
    // lengths, after the message's own id (1).
    {
        std::vector<uint8_t> body = {0, 1, 3, 'o', 'n', 'e', 3, 't', 'w', 'o'};
        std::vector<uint8_t> item(body.size() + 3);
        item.resize(WriteMessageVariant0(item.data(), 0, true, body.data(), static_cast<uint16_t>(body.size())));
        HandOver(a, id, b, 1, item, now);
        EXPECT_EQ((std::vector<std::string>{"one", "two"}), b.Payloads(0));
        b.events.clear();
    }

    // The window moved on to id 1; the client's own first message (id 1 too) is a
    // repeat, its second (id 2) arrives.
    ASSERT_TRUE(Send(a, id, 0, "first"));
    ASSERT_TRUE(Send(a, id, 0, "second"));
    ASSERT_TRUE(RunPeers(a, b, now, [&] { return b.Payloads(0).size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"second"}, b.Payloads(0));
    EXPECT_EQ(2, reliability.legacyNewest);
}

// A legacy peer's AllCostDelivery message carries one reliable id, as its other
// reliable messages do. It was checked, then its payload's first two bytes were read
// as a second id: most payloads were dropped, the others delivered two bytes short.
TEST(TransportLegacyReliability, AnAllCostMessageCarriesOneReliableId)
{
    uint32_t now = 1000;
    Peer a, b;
    uint16_t id = ConnectLegacy(a, b, now);
    ASSERT_NE(0, id);
    struct Case
    {
        const char* name;
        uint16_t messageId;
        std::string payload;
        bool delivered;
    };
    const Case cases[] = {
        {"letters", 1, "all cost", true},
        {"starting like an id in the window", 2, std::string("\0\x03xy", 4), true},
        {"a repeat", 1, "all cost", false},
    };
    const uint8_t allCost = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        b.events.clear();
        std::vector<uint8_t> body = {static_cast<uint8_t>(c.messageId >> 8), static_cast<uint8_t>(c.messageId)};
        body.insert(body.end(), c.payload.begin(), c.payload.end());
        std::vector<uint8_t> item(body.size() + 3);
        item.resize(WriteMessageVariant0(item.data(), allCost, false, body.data(), static_cast<uint16_t>(body.size())));
        HandOver(a, id, b, 1, item, now);
        EXPECT_EQ(c.delivered ? std::vector<std::string>{c.payload} : std::vector<std::string>{}, b.Payloads(allCost));
        EXPECT_TRUE(b.host.IsConnected(1));
    }
    EXPECT_EQ(2, b.processor->GetReliability(1).legacyNewest);
}

// An acknowledged legacy message is freed at once; only its place in the resend ring
// waits for the older ones. Held with its bytes until the oldest was acknowledged, it
// counted against the host's pool and the script's next send was refused.
TEST(TransportLegacyReliability, AcknowledgedMessagesBehindALostOneLeaveThePool)
{
    HostTopology topology(ReliableConfig(), 2);
    topology.sentMessagePoolSize = 3;
    Peer limited(topology), server;
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(limited, server, now);
    ASSERT_NE(0, id);
    // Every packet whose first message is reliable id 1 is lost.
    struct LoseFirst
    {
        static bool Filter(void*, const uint8_t* data, size_t length)
        {
            const size_t header = UserHeaderLength(1, false);
            bool user = length >= 2 && (data[0] != 0 || data[1] != 0);
            return !(user && length >= header + 5 && data[header] == 0 && ReadBigEndian16(data + header + 3) == 1);
        }
    };
    limited.processor->SetOutgoingFilter(&LoseFirst::Filter, nullptr);
    const ConnectionReliability& reliability = limited.processor->GetReliability(id);
    // Each in a packet of its own.
    for (const char* text : {"one", "two", "three"})
    {
        ASSERT_TRUE(Send(limited, id, 0, text));
        limited.Step(now);
    }
    ASSERT_TRUE(RunPeers(limited, server, now, [&] {
        return reliability.legacySent.size() == 3 && reliability.legacySent[1].released && reliability.legacySent[2].released;
    }));
    EXPECT_EQ(1u, limited.processor->GetOutgoingInUse());
    uint8_t error = 0;
    EXPECT_TRUE(limited.processor->Send(id, 0, reinterpret_cast<const uint8_t*>("four"), 4, error));
    EXPECT_EQ(kTransportOk, error);
    limited.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(limited, server, now, [&] { return server.Payloads(0).size() == 4; }));
    std::vector<std::string> got = server.Payloads(0);
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<std::string>{"four", "one", "three", "two"}), got);
    ASSERT_TRUE(RunPeers(limited, server, now, [&] { return reliability.legacySent.empty(); }));
}

TEST(TransportLegacyReliability, AcknowledgementsFarBehindTheNewestIdAreIgnored)
{
    uint32_t now = 1000;
    Peer client, server;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    // Three reliable messages the server never sees: out id 3, all unacknowledged.
    LossFilter lost;
    lost.lossPercent = 100;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(Send(client, id, 0, text));
    const ConnectionReliability& reliability = client.processor->GetReliability(id);
    ASSERT_EQ(3u, reliability.legacySent.size());
    LogLines log;
    struct Case
    {
        const char* name;
        uint16_t ackId;
        const char* warning; // null: none
        size_t unacknowledged;
    };
    const Case cases[] = {
        {"513 behind the out id", static_cast<uint16_t>(3 - 513),
            "Warning: Incoming message has out of window acknowledged id; connection {1} ack Id {65026} out Id {3}\n", 3},
        {"512 behind: inside the window, nothing of it was sent", static_cast<uint16_t>(3 - 512), nullptr, 3},
        {"the out id itself", 3, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        client.events.clear();
        // An unreliable item after the section: it is read past the section either way.
        std::vector<uint8_t> body = {'u'};
        std::vector<uint8_t> item(body.size() + 3);
        item.resize(WriteMessageVariant0(item.data(), 3, false, body.data(), 1));
        HandOver(server, 1, client, id, item, now, c.ackId);
        EXPECT_EQ(std::vector<std::string>{"u"}, client.Payloads(3));
        EXPECT_EQ(c.unacknowledged, reliability.legacySent.size());
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning));
        else
            EXPECT_FALSE(log.Contains("out of window acknowledged id"));
    }
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

TEST(TransportReliability, APacketTooShortForItsAcknowledgementsClosesTheConnection)
{
    LogLines log;
    for (bool legacy : {true, false})
    {
        SCOPED_TRACE(legacy ? "legacy peer" : "current peer");
        log.Clear();
        uint32_t now = 1000;
        Peer client, server;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        client.events.clear();
        // The bare header and five of the six bytes of an acks-type-1 section.
        std::vector<uint8_t> packet(UserHeaderLength(1, false) - 1, 0);
        WriteBigEndian16(packet.data(), id);
        WriteBigEndian16(packet.data() + 2, ++server.host.GetConnection(1).packetCounter);
        memcpy(packet.data() + 4, &server.host.GetSlot(1).session, 2);
        const TransportConnection& peer = client.host.GetConnection(id);
        sockaddr_storage address;
        memset(&address, 0, sizeof(address));
        memcpy(&address, peer.address, peer.addressLength);
        client.processor->HandleDatagram(packet.data(), packet.size(), reinterpret_cast<sockaddr*>(&address),
            peer.addressLength, now);
        client.Collect();
        client.Step(now);
        client.Collect();
        ASSERT_EQ(1u, client.events.size());
        EXPECT_EQ(kDisconnectEvent, client.events[0].type);
        EXPECT_EQ(kTransportBadMessage, client.events[0].error);
        EXPECT_EQ(legacy, log.Contains("Warning: received packet too short to hold regular acks, connection {1} will be closed\n"));
        EXPECT_FALSE(log.Contains("not well formed"));
    }
}

TEST(TransportReliability, MessagesDueForResendingTogetherShareAPacket)
{
    // The open packet of the resends leaves a timer tick after it was started: from
    // the timer wheel's next bucket, 2 ms on for a wheel of 1 ms ticks. A resend that
    // does not fit it waits MinUpdateTimeout (10 ms, no acknowledgement being due)
    // and leaves in the next packet, a tick later again.
    struct Case
    {
        const char* name;
        bool legacy;
        size_t size; // of each message
        std::vector<uint32_t> leaves; // ms after the resend was due, per packet
    };
    const Case cases[] = {
        {"three containers in one packet", false, 20, {2}},
        {"three legacy messages in one packet", true, 20, {2}},
        {"three 600-byte containers: two packets at MTU 1500", false, 600, {2, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = c.legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        ASSERT_EQ(10u, client.host.GetSlot(id).config->config.minUpdateTimeout);
        // The first sends are lost, one packet each.
        LossFilter lost;
        lost.lossPercent = 100;
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
        std::vector<std::string> expected;
        for (char letter : {'a', 'b', 'c'})
        {
            expected.push_back(std::string(c.size, letter));
            ASSERT_TRUE(Send(client, id, 0, expected.back()));
        }
        ASSERT_EQ(3, lost.dropped);
        uint32_t due = now + client.processor->ResendTimeout(id);
        std::vector<uint32_t> leaves;
        for (uint32_t after = 0; after <= c.leaves.back() + 2; ++after)
        {
            int before = lost.dropped;
            client.processor->RunTimers(due + after);
            if (lost.dropped != before)
                leaves.push_back(after);
        }
        EXPECT_EQ(c.leaves, leaves);
        // Resent again and let through, they arrive once each.
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        now = due + c.leaves.back() + 3;
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            return server.Payloads(0).size() == expected.size() && client.processor->GetOutgoingInUse() == 0;
        }));
        std::vector<std::string> got = server.Payloads(0);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
    }
}

TEST(TransportReliability, AResendWaitsWhileTheSendPoolIsOverItsLimit)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy peer" : "current peer");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        LossFilter lost;
        lost.lossPercent = 100;
        client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
        ASSERT_TRUE(Send(client, id, 0, "one"));
        ASSERT_TRUE(Send(client, id, 0, "two"));
        ASSERT_EQ(2, lost.dropped);

        GlobalConfig global;
        global.reactorMaximumSentMessages = 2;
        TransportPools pools;
        pools.Init(global);
        client.processor->SetPools(&pools);
        std::vector<dynamic_array<uint8_t>> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(pools.send.Take());
        uint32_t due = now + client.processor->ResendTimeout(id);
        // A resend tried again takes the timer wheel's next bucket, which runs 2 ms on.
        {
            LogLines log;
            client.processor->RunTimers(due);
            client.processor->RunTimers(due + 2);
            std::vector<std::string> lines = log.Lines();
            EXPECT_EQ(2, std::count(lines.begin(), lines.end(), std::string("Error: no free messages for send packet\n")));
        }
        EXPECT_EQ(2, lost.dropped);

        // With a packet back in the pool the next pass resends both, still due.
        pools.send.Give(std::move(out.back()));
        out.pop_back();
        client.processor->RunTimers(due + 4);
        client.processor->RunTimers(due + 6);
        EXPECT_EQ(3, lost.dropped);
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        client.processor->SetPools(nullptr);
        for (dynamic_array<uint8_t>& buffer : out)
            pools.send.Give(std::move(buffer));
    }
}

TEST(TransportReliability, ResendsStayInTheOpenPacketForATimerTick)
{
    struct Case
    {
        const char* name;
        bool secondResend; // a second message falls due 5 ms after the first
        bool packing; // a message is packed before the tick is over
    };
    const Case cases[] = {
        {"resends of two passes share the packet", true, false},
        {"a packing takes the open packet along", false, true},
    };
    // Keeps the bytes of every user packet; drops them while 'drop' is set.
    struct Sink
    {
        std::vector<std::string> packets;
        bool drop = true;
        static bool Filter(void* self, const uint8_t* data, size_t length)
        {
            Sink& sink = *static_cast<Sink*>(self);
            if (length < 2 || (data[0] == 0 && data[1] == 0))
                return true;
            sink.packets.emplace_back(reinterpret_cast<const char*>(data), length);
            return !sink.drop;
        }
        size_t Carrying(const std::string& text) const
        {
            size_t count = 0;
            for (const std::string& packet : packets)
                count += packet.find(text) != std::string::npos ? 1 : 0;
            return count;
        }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        constexpr uint32_t kTick = 10;
        client.processor->SetTimerTimeouts(kTick, 12000);
        uint32_t resendTimeout = client.processor->ResendTimeout(id);
        Sink sink;
        client.processor->SetOutgoingFilter(&Sink::Filter, &sink);
        uint32_t start = now;
        client.processor->RunTimers(start);
        ASSERT_TRUE(Send(client, id, 0, "aaaaaaaa"));
        if (c.secondResend)
        {
            client.processor->RunTimers(start + 5);
            ASSERT_TRUE(Send(client, id, 0, "bbbbbbbb"));
        }
        sink.packets.clear();
        // The resends get through.
        sink.drop = false;

        client.processor->RunTimers(start + resendTimeout);
        if (c.secondResend)
            client.processor->RunTimers(start + 5 + resendTimeout);
        EXPECT_EQ(0u, sink.Carrying("aaaaaaaa")) << "the open packet waits for its tick";
        if (c.packing)
        {
            ASSERT_TRUE(Queue(client, id, 3, "xxxxxxxx"));
            client.processor->SendQueued(id, start + resendTimeout + 1);
        }
        client.processor->RunTimers(start + resendTimeout + kTick);
        ASSERT_EQ(1u, sink.Carrying("aaaaaaaa"));
        const char* partner = c.secondResend ? "bbbbbbbb" : "xxxxxxxx";
        EXPECT_EQ(1u, sink.Carrying(partner));
        bool together = false;
        for (const std::string& packet : sink.packets)
            together = together || (packet.find("aaaaaaaa") != std::string::npos && packet.find(partner) != std::string::npos);
        EXPECT_TRUE(together);
        // The peer reads both out of the shared packet.
        now = start + resendTimeout + kTick;
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            return server.Payloads(0).size() + server.Payloads(3).size() == 2;
        }));
        if (c.secondResend)
            EXPECT_EQ((std::vector<std::string>{"aaaaaaaa", "bbbbbbbb"}), server.Payloads(0));
        else
        {
            EXPECT_EQ(std::vector<std::string>{"aaaaaaaa"}, server.Payloads(0));
            EXPECT_EQ(std::vector<std::string>{"xxxxxxxx"}, server.Payloads(3));
        }
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

TEST(TransportPools, OutgoingMessagesBeyondThePoolAreRefusedUntilAcknowledged)
{
    // Four outgoing messages for the host: unacknowledged ones stay in use.
    HostTopology topology(ReliableConfig(), 2);
    topology.sentMessagePoolSize = 4;
    Peer limited(topology), server;
    ASSERT_TRUE(limited.initialised);
    uint32_t now = 1000;
    uint16_t connection = Connect(limited, server, now);
    ASSERT_NE(0, connection);
    HostPacketProcessor* processor = limited.processor;

    LogLines log;
    LossFilter deaf;
    deaf.lossPercent = 100;
    server.processor->SetOutgoingFilter(&LossFilter::Filter, &deaf);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Send(limited, connection, 0, "held"));
    uint8_t error = 0;
    EXPECT_FALSE(processor->Send(connection, 0, reinterpret_cast<const uint8_t*>("held"), 4, error));
    EXPECT_EQ(kTransportNoResources, error);
    EXPECT_TRUE(log.Contains("no free events for message in the pool"));

    // The acknowledgements come through: the pool is whole again.
    server.processor->SetOutgoingFilter(nullptr, nullptr);
    EXPECT_TRUE(RunPeers(limited, server, now, [&] { return processor->GetOutgoingInUse() == 0; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Send(limited, connection, 0, "held"));
}

namespace
{
// The variant-0 messages of a user packet behind its header: each one's channel and
// whether its combined flag is set.
std::vector<std::pair<uint8_t, bool>> LegacyMessages(const std::vector<uint8_t>& packet, size_t header)
{
    std::vector<std::pair<uint8_t, bool>> messages;
    size_t position = header;
    while (position + 3 <= packet.size())
    {
        uint16_t word = ReadBigEndian16(packet.data() + position + 1);
        uint16_t total = word & 0x7FFF;
        if (total < 3)
            break;
        messages.emplace_back(packet[position], (word & 0x8000) != 0);
        position += total;
    }
    return messages;
}
} // namespace

TEST(TransportLegacyReliability, QueuedReliableMessagesLeaveCombined)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    EXPECT_EQ(100u, client.host.GetSlot(id).config->config.maxCombinedReliableMessageSize);
    // Three 20-byte messages of the plain reliable channel: one combined message with
    // three one-byte lengths. A 150-byte one is above MaxCombinedReliableMessageSize:
    // it follows as a message of its own, in the same packet.
    std::vector<std::string> expected = {std::string(20, 'a'), std::string(20, 'b'), std::string(20, 'c')};
    for (const std::string& text : expected)
        ASSERT_TRUE(Queue(client, id, 0, text));
    ASSERT_TRUE(Queue(client, id, 0, std::string(150, 'z')));
    EXPECT_TRUE(recorder.packets.empty());
    client.processor->SendQueued(id, now);
    ASSERT_EQ(1u, recorder.packets.size());
    const std::vector<uint8_t>& packet = recorder.packets[0];
    size_t header = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
    // Channel, the combined flag in the length word, the id, then length-prefixed
    // payloads; then channel, length word, id and the long payload.
    ASSERT_EQ(header + 3 + 2 + 3 * 21 + 3 + 2 + 150, packet.size());
    EXPECT_EQ(0, packet[header]);
    EXPECT_NE(0, packet[header + 1] & 0x80);
    EXPECT_EQ(20, packet[header + 5]);
    EXPECT_EQ((std::vector<std::pair<uint8_t, bool>>{{0, true}, {0, false}}), LegacyMessages(packet, header));
    expected.push_back(std::string(150, 'z'));
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(0).size() == expected.size(); }));
    std::vector<std::string> got = server.Payloads(0);
    EXPECT_EQ(expected, got);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}

// A queued message that cannot share a packet with others waits for the packing all
// the same: nothing leaves, and nothing is counted, before SendQueued.
TEST(TransportPacking, MessagesThatCannotShareAPacketWaitForThePacking)
{
    struct Case
    {
        const char* name;
        bool legacy;
        uint8_t channel;
        size_t length;
    };
    const Case cases[] = {
        {"fragmented", false, 1, 1200},
        {"all-cost", false, 2, 10},
        {"unreliable, towards a legacy peer", true, 3, 10},
        {"reliable above the combined size, towards a legacy peer", true, 0, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionConfig config;
        config.AddChannel(kQosReliable); // 0
        config.AddChannel(kQosUnreliableFragmented); // 1
        config.AddChannel(kQosAllCostDelivery); // 2
        config.AddChannel(kQosUnreliable); // 3
        Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
        uint32_t now = 1000;
        uint16_t id = c.legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        const uint32_t messages = client.host.GetStatistics().messages.load();
        const std::string text(c.length, 'q');
        ASSERT_TRUE(Queue(client, id, c.channel, text));
        client.Step(now);
        EXPECT_TRUE(recorder.packets.empty());
        EXPECT_EQ(messages, client.host.GetStatistics().messages.load());
        client.processor->SendQueued(id, now);
        EXPECT_FALSE(recorder.packets.empty());
        EXPECT_EQ(messages + 1, client.host.GetStatistics().messages.load());
        ASSERT_TRUE(RunPeers(client, server, now, [&] { return !server.Payloads(c.channel).empty(); }));
        EXPECT_EQ(std::vector<std::string>{text}, server.Payloads(c.channel));
        client.processor->SetOutgoingFilter(nullptr, nullptr);
    }
}

// A disconnect request packs what was queued before it, messages that cannot share a
// packet too, though the slot is no longer connected by then.
TEST(TransportPacking, AQueuedFragmentedMessageLeavesAheadOfADisconnect)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliableFragmented);
    Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    LogLines log;
    const std::string text(1200, 'f');
    ASSERT_TRUE(Queue(client, id, 0, text));
    uint8_t error = 0;
    ASSERT_TRUE(client.host.Disconnect(id, error));
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return !server.Payloads(0).empty(); }));
    EXPECT_EQ(std::vector<std::string>{text}, server.Payloads(0));
    EXPECT_FALSE(log.Contains("Attempt to send to not connected connection {" + std::to_string(id) + "}"));
}

namespace
{
// One message item of a current-variant packet: whether it is inside the reliable
// container and flagged (254), its channel, and its body.
struct PackedItem
{
    bool contained = false;
    bool flagged = false;
    uint8_t channel = 0;
    std::vector<uint8_t> body;
};

std::vector<PackedItem> PackedItems(const std::vector<uint8_t>& packet, size_t header)
{
    std::vector<PackedItem> items;
    bool contained = false;
    size_t position = header;
    while (position < packet.size())
    {
        uint16_t length = 0;
        if (packet[position] == 255)
        {
            size_t taken = ReadItemLength(packet.data() + position + 1, packet.size() - position - 1, length);
            if (taken == 0)
                break;
            position += 1 + taken + 2;
            contained = true;
            continue;
        }
        PackedItem item;
        item.contained = contained;
        item.flagged = packet[position] == 254;
        position += item.flagged ? 1 : 0;
        if (position + 1 >= packet.size())
            break;
        item.channel = packet[position];
        size_t taken = ReadItemLength(packet.data() + position + 1, packet.size() - position - 1, length);
        if (taken == 0 || position + 1 + taken + length > packet.size())
            break;
        const uint8_t* body = packet.data() + position + 1 + taken;
        item.body.assign(body, body + length);
        position += 1 + taken + length;
        items.push_back(std::move(item));
    }
    return items;
}
} // namespace

// Fragmented messages are packed with the connection's other queued messages: a
// message of one piece as a flagged message whose 1-byte header is its id, the pieces
// of a longer one as items of their own with the full header (id, index, count), in
// the packet or, on a reliable channel, in its container; a message longer than one
// packet fills the first and goes on in the next. Each fragment left in a packet of
// its own, framed with the full header.
TEST(TransportPacking, FragmentsShareThePacketWithTheOtherMessages)
{
    struct Expected
    {
        bool contained;
        bool flagged;
        uint8_t channel;
        std::vector<uint8_t> head; // the fragment header, or nothing
        size_t payload;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint8_t, std::string>> messages;
        size_t packets;
        std::vector<Expected> items; // of every packet, in order
    };
    const std::string piece(400, 'p');
    // Channels: 0 reliable fragmented, 1 unreliable fragmented, 2 reliable, 3 unreliable.
    const Case cases[] = {
        {"an unreliable message of one piece", {{3, "u"}, {1, "short"}}, 1,
            {{false, false, 3, {}, 1}, {false, true, 1, {1}, 5}}},
        {"a reliable message of one piece, in the container", {{2, "r"}, {0, "short"}}, 1,
            {{true, false, 2, {}, 1}, {true, true, 0, {1}, 5}}},
        {"an unreliable message of three pieces", {{3, "u"}, {1, piece + piece + "tail"}}, 1,
            {{false, false, 3, {}, 1}, {false, false, 1, {1, 0, 3}, 400}, {false, false, 1, {1, 1, 3}, 400},
                {false, false, 1, {1, 2, 3}, 4}}},
        {"a reliable message of three pieces, in the container", {{0, piece + piece + "tail"}, {3, "u"}}, 1,
            {{false, false, 3, {}, 1}, {true, false, 0, {1, 0, 3}, 400}, {true, false, 0, {1, 1, 3}, 400},
                {true, false, 0, {1, 2, 3}, 4}}},
        {"five pieces: three fill the first packet", {{1, piece + piece + piece + piece + "tail"}}, 2,
            {{false, false, 1, {1, 0, 5}, 400}, {false, false, 1, {1, 1, 5}, 400}, {false, false, 1, {1, 2, 5}, 400},
                {false, false, 1, {1, 3, 5}, 400}, {false, false, 1, {1, 4, 5}, 4}}},
        {"two messages of one piece on one channel: two flagged items", {{1, "one"}, {1, "two"}}, 1,
            {{false, true, 1, {1}, 3}, {false, true, 1, {2}, 3}}},
    };
    ConnectionConfig config;
    config.AddChannel(kQosReliableFragmented);
    config.AddChannel(kQosUnreliableFragmented);
    config.AddChannel(kQosReliable);
    config.AddChannel(kQosUnreliable);
    config.fragmentSize = 400;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
        uint32_t now = 1000;
        uint16_t id = Connect(client, server, now);
        ASSERT_NE(0, id);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        const uint32_t messages = client.host.GetStatistics().messages.load();
        for (const auto& message : c.messages)
            ASSERT_TRUE(Queue(client, id, message.first, message.second));
        client.processor->SendQueued(id, now);
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        ASSERT_EQ(c.packets, recorder.packets.size());
        EXPECT_EQ(messages + c.messages.size(), client.host.GetStatistics().messages.load());
        std::vector<PackedItem> items;
        for (const std::vector<uint8_t>& packet : recorder.packets)
        {
            EXPECT_LE(packet.size(), config.packetSize);
            for (PackedItem& item : PackedItems(packet, UserHeaderLength(config.acksType, false)))
                items.push_back(std::move(item));
        }
        ASSERT_EQ(c.items.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Expected& want = c.items[i];
            EXPECT_EQ(want.contained, items[i].contained);
            EXPECT_EQ(want.flagged, items[i].flagged);
            EXPECT_EQ(want.channel, items[i].channel);
            ASSERT_EQ(want.head.size() + want.payload, items[i].body.size());
            EXPECT_EQ(want.head, std::vector<uint8_t>(items[i].body.begin(), items[i].body.begin() + want.head.size()));
        }
        // The peer takes every message whole, each channel in its order.
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            size_t got = 0;
            for (const TransportEventRecord& event : server.events)
                got += event.type == kDataEvent ? 1 : 0;
            return got == c.messages.size();
        }));
        for (uint8_t channel = 0; channel < 4; ++channel)
        {
            std::vector<std::string> expected;
            for (const auto& message : c.messages)
            {
                if (message.first == channel)
                    expected.push_back(message.second);
            }
            EXPECT_EQ(expected, server.Payloads(channel)) << "channel " << static_cast<int>(channel);
        }
    }
}

// A queued message takes its channel's next sequence when it is packed, not when it
// is queued: state updates a newer one replaced in the queue use up no number, and
// the first message of the channel that leaves carries 1, the next 2. They carried 3
// and 5.
TEST(TransportPacking, ASequenceIsTakenWhenTheMessageIsPacked)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        Peer client, server;
        uint32_t now = 1000;
        uint16_t id = legacy ? ConnectLegacy(client, server, now) : Connect(client, server, now);
        ASSERT_NE(0, id);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        const size_t header = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
        const std::vector<std::vector<std::string>> runs = {{"s1", "s2", "s3"}, {"s4", "s5"}};
        for (size_t run = 0; run < runs.size(); ++run)
        {
            recorder.packets.clear();
            for (const std::string& state : runs[run])
                ASSERT_TRUE(Queue(client, id, 2, state));
            client.processor->SendQueued(id, now);
            ASSERT_EQ(1u, recorder.packets.size());
            const std::vector<uint8_t>& packet = recorder.packets[0];
            // The body of the channel's one message: its sequence, then the state.
            std::vector<uint8_t> body;
            if (legacy)
            {
                ASSERT_GE(packet.size(), header + 3);
                EXPECT_EQ(2, packet[header]);
                body.assign(packet.begin() + static_cast<ptrdiff_t>(header + 3), packet.end());
            }
            else
            {
                std::vector<PackedItem> items = PackedItems(packet, header);
                ASSERT_EQ(1u, items.size());
                EXPECT_EQ(2, items[0].channel);
                body = items[0].body;
            }
            ASSERT_EQ(3u, body.size());
            EXPECT_EQ(run + 1, body[0]) << "run " << run;
            EXPECT_EQ(runs[run].back(), std::string(body.begin() + 1, body.end()));
        }
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        ASSERT_TRUE(RunPeers(client, server, now, [&] {
            return !server.Payloads(2).empty() && server.Payloads(2).back() == "s5";
        }));
    }
}

// Towards a legacy peer the fragments of queued messages are framed into the shared
// packet like its other messages, those of a reliable channel each with an id of its
// own; each left in a packet of its own.
TEST(TransportLegacyReliability, QueuedFragmentsSharePackets)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliableFragmented); // 0
    config.AddChannel(kQosUnreliableFragmented); // 1
    config.AddChannel(kQosReliable); // 2
    config.AddChannel(kQosUnreliable); // 3
    config.fragmentSize = 400;
    Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    const std::string unreliable = std::string(400, 'u') + "tail";
    const std::string reliable = std::string(400, 'r') + "tail";
    ASSERT_TRUE(Queue(client, id, 3, "plain"));
    ASSERT_TRUE(Queue(client, id, 1, unreliable));
    ASSERT_TRUE(Queue(client, id, 0, reliable));
    client.processor->SendQueued(id, now);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_EQ(1u, recorder.packets.size());
    std::vector<uint8_t> channels;
    for (const auto& message : LegacyMessages(recorder.packets[0], UserHeaderLength(config.acksType, false)))
        channels.push_back(message.first);
    EXPECT_EQ((std::vector<uint8_t>{3, 1, 1, 0, 0}), channels);
    EXPECT_EQ(2u, client.processor->GetReliability(id).legacySent.size());
    ASSERT_TRUE(RunPeers(client, server, now, [&] {
        return !server.Payloads(0).empty() && !server.Payloads(1).empty() && !server.Payloads(3).empty();
    }));
    EXPECT_EQ(std::vector<std::string>{unreliable}, server.Payloads(1));
    EXPECT_EQ(std::vector<std::string>{reliable}, server.Payloads(0));
}

TEST(TransportLegacyReliability, CombinedMessagesTakeAtMostTheCountAfterTheFirst)
{
    struct Case
    {
        const char* name;
        uint16_t count;
        std::vector<bool> combined; // per message of the packet, in order
    };
    const Case cases[] = {
        {"a count of 10: all three in one", 10, {true}},
        {"a count of 1: the first two, then the third alone", 1, {true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionConfig config = ReliableConfig();
        config.maxCombinedReliableMessageCount = c.count;
        Peer client(HostTopology(config, 2)), server(HostTopology(config, 2));
        uint32_t now = 1000;
        uint16_t id = ConnectLegacy(client, server, now);
        ASSERT_NE(0, id);
        PacketRecorder recorder;
        client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
        std::vector<std::string> expected = {std::string(20, 'a'), std::string(20, 'b'), std::string(20, 'c')};
        for (const std::string& text : expected)
            ASSERT_TRUE(Queue(client, id, 0, text));
        client.processor->SendQueued(id, now);
        ASSERT_EQ(1u, recorder.packets.size());
        std::vector<bool> combined;
        for (const auto& message : LegacyMessages(recorder.packets[0], UserHeaderLength(config.acksType, false)))
            combined.push_back(message.second);
        EXPECT_EQ(c.combined, combined);
        client.processor->SetOutgoingFilter(nullptr, nullptr);
        ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(0).size() == expected.size(); }));
        EXPECT_EQ(expected, server.Payloads(0));
    }
}

// Towards a legacy peer the queued messages of every channel share packets, as many
// as a packet holds, the way they were queued.
TEST(TransportLegacyReliability, QueuedMessagesOfEveryKindSharePackets)
{
    Peer client, server;
    uint32_t now = 1000;
    uint16_t id = ConnectLegacy(client, server, now);
    ASSERT_NE(0, id);
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    size_t header = UserHeaderLength(client.host.GetSlot(id).config->config.acksType, false);
    // Unreliable (3), reliable (0), reliable sequenced (1), unreliable again.
    const std::pair<uint8_t, std::string> sent[] = {{3, "u1"}, {0, "r1"}, {1, "s1"}, {3, "u2"}};
    for (const auto& message : sent)
        ASSERT_TRUE(Queue(client, id, message.first, message.second));
    EXPECT_TRUE(recorder.packets.empty());
    client.processor->SendQueued(id, now);
    ASSERT_EQ(1u, recorder.packets.size());
    std::vector<uint8_t> channels;
    for (const auto& message : LegacyMessages(recorder.packets[0], header))
        channels.push_back(message.first);
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 1, 3}), channels);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] {
        return server.Payloads(0).size() + server.Payloads(1).size() + server.Payloads(3).size() == 4;
    }));
    EXPECT_EQ((std::vector<std::string>{"u1", "u2"}), server.Payloads(3));
    EXPECT_EQ(std::vector<std::string>{"r1"}, server.Payloads(0));
    EXPECT_EQ(std::vector<std::string>{"s1"}, server.Payloads(1));

    // Ten 400-byte messages do not fit one 1500-byte packet: three to a packet.
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    recorder.packets.clear();
    server.events.clear();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
    {
        expected.push_back(std::string(400, static_cast<char>('a' + i)));
        ASSERT_TRUE(Queue(client, id, 3, expected.back()));
    }
    client.processor->SendQueued(id, now);
    EXPECT_EQ(4u, recorder.packets.size());
    for (const std::vector<uint8_t>& packet : recorder.packets)
        EXPECT_LE(packet.size(), 1500u);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return server.Payloads(3).size() == expected.size(); }));
    EXPECT_EQ(expected, server.Payloads(3));
}

// A connection's timers are on its host's timer wheel: a timeout longer than the
// wheel is logged by its list, waits in the farthest bucket and still runs at its
// own time, not when that bucket comes round.
TEST(TransportTimers, TimeoutsLongerThanTheWheelAreLoggedAndRunAtTheirTime)
{
    ConnectionConfig config = ReliableConfig();
    // Acknowledgements 150 ms after a reliable message, resends about 450 ms after it.
    config.ackDelay = 300;
    config.sendDelay = 150;
    HostTopology topology(config, 2);
    Peer client(topology), server(topology);
    ASSERT_TRUE(client.initialised && server.initialised);
    // Wheels of 100 ms: the connect time-out (2000 ms) and the ping interval (500 ms)
    // are longer too.
    client.processor->SetTimerTimeouts(1, 100);
    server.processor->SetTimerTimeouts(1, 100);
    LogLines log;
    uint32_t now = 1000;
    uint16_t id = Connect(client, server, now);
    ASSERT_NE(0, id);
    EXPECT_TRUE(log.Contains("Requested timeout for connecting request is to big: {"));
    EXPECT_TRUE(log.Contains("Requested timeout for ping is to big: {"));

    // The server acknowledges a reliable message AckDelay / 2 after it arrived.
    log.Clear();
    ASSERT_TRUE(Send(client, id, 0, "acknowledge me"));
    client.processor->FlushOutgoing();
    ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
    uint32_t arrived = now;
    ASSERT_EQ(1, server.processor->ReceiveAll(arrived));
    EXPECT_TRUE(log.Contains("Requested timeout for ping is to big: {"));
    const ConnectionReliability& serverSide = server.processor->GetReliability(1);
    uint32_t acknowledgedAt = 0;
    for (uint32_t t = arrived; t <= arrived + 200 && acknowledgedAt == 0; ++t)
    {
        server.processor->RunTimers(t);
        if (serverSide.ackOnlyPackets > 0)
            acknowledgedAt = t;
    }
    EXPECT_EQ(arrived + 150, acknowledgedAt);

    // Queued messages leave SendDelay after the first was queued.
    PacketRecorder recorder;
    client.processor->SetOutgoingFilter(&PacketRecorder::Filter, &recorder);
    uint32_t queued = client.processor->GetReliability(id).queued.empty() ? now : 0;
    ASSERT_TRUE(Queue(client, id, 3, "queued"));
    uint32_t leftAt = 0;
    for (uint32_t t = queued; t <= queued + 200 && leftAt == 0; ++t)
    {
        client.processor->RunTimers(t);
        if (!recorder.packets.empty())
            leftAt = t;
    }
    EXPECT_EQ(queued + 150, leftAt);

    // A reliable message the network loses is copied into the open packet when its
    // resend is due, and leaves with it a timer tick later.
    client.processor->SetOutgoingFilter(nullptr, nullptr);
    now = queued + 200;
    ASSERT_TRUE(RunPeers(client, server, now, [&] { return client.processor->GetReliability(id).unacknowledged.empty(); }));
    log.Clear();
    LossFilter lost;
    lost.lossPercent = 100;
    client.processor->SetOutgoingFilter(&LossFilter::Filter, &lost);
    uint32_t sent = now;
    ASSERT_TRUE(Send(client, id, 0, "lost once"));
    ASSERT_EQ(1, lost.dropped);
    uint32_t resendTimeout = client.processor->ResendTimeout(id);
    ASSERT_GT(resendTimeout, 100u);
    EXPECT_TRUE(log.Contains("Requested timeout for RTO timer is too big: {"));
    uint32_t resentAt = 0;
    for (uint32_t t = sent; t <= sent + resendTimeout + 10 && resentAt == 0; ++t)
    {
        client.processor->RunTimers(t);
        if (lost.dropped > 1)
            resentAt = t;
    }
    EXPECT_EQ(sent + resendTimeout + 2, resentAt);
    client.processor->SetOutgoingFilter(nullptr, nullptr);
}
