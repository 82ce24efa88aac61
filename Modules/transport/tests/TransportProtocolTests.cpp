/*
 * Runs whole hosts against each other, or against a hand-driven UDP socket, over loopback and in
 * one thread. Time is a number passed to each call, so time-outs are reached by raising it and not
 * by sleeping; real waiting happens only until a datagram has arrived. A Peer collects the tasks
 * its host posts and runs them when told, then receives and pops events. PumpUntil repeats those
 * steps but never runs timers, so tests about pings and time-outs call RunTimers themselves. Other
 * tests fill in connection 1 by hand and pass bytes straight to HandleDatagram, which takes the
 * handshake and the sockets out of the result.
 */
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/transport/TransportPools.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qnet;

namespace
{
// Connections are put on worker 0, and posted tasks wait in the vector until the test runs them.
// The task is copied, so the list does not depend on the caller's object.
struct RecordingTasks : ConnectionTaskSink
{
    std::vector<TransportTask> tasks;
    uint8_t AssignWorker(int32_t, uint16_t) override { return 0; }
    void PostTask(uint8_t, const TransportTask& task) override { tasks.push_back(task); }
};

// With a single channel, 0 is the only valid number, which is why the tests use channel 1 as the
// missing one.
ConnectionConfig UnreliableConfig()
{
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable);
    return config;
}

// A host with its protocol engine, driven by the test on a clock it sets.
struct Peer
{
    explicit Peer(const ConnectionConfig& config = UnreliableConfig(), uint16_t connections = 4)
        : host(HostTopology(config, connections), &tasks)
    {
        // Port 0 lets the system choose a free port, so several peers can exist at once; Port()
        // tells which one it was.
        initialised = host.Initialise("127.0.0.1", 0);
        processor = host.GetProcessor();
    }

    void RunTasks(uint32_t now)
    {
        // The list is swapped out before it is run. A task that posts another one then appends to
        // the emptied member instead of the vector being walked, and the new task waits for the
        // next call.
        std::vector<TransportTask> pending;
        pending.swap(tasks.tasks);
        for (const TransportTask& task : pending)
            processor->RunTask(task, now);
    }
    uint16_t Port() const { return static_cast<uint16_t>(host.GetPort()); }

    // Must stay declared before the host: the host is constructed with this object's address, and
    // members are destroyed in reverse order, so the sink also outlives it.
    RecordingTasks tasks;
    TransportHost host;
    HostPacketProcessor* processor = nullptr;
    bool initialised = false;
    // Filled by PumpUntil and kept for the peer's whole life, so counts add up over several pumps
    // unless a test clears the list.
    std::vector<TransportEventRecord> events;
};

// Moves datagrams between the peers until 'done' holds; each round waits (bounded)
// for one of the sockets to become readable.
bool PumpUntil(std::vector<Peer*> peers, uint32_t now, const std::function<bool()>& done)
{
    // The round limit turns a lost datagram into a failed assertion instead of a test that hangs.
    for (int round = 0; round < 200; ++round)
    {
        for (Peer* peer : peers)
        {
            // Tasks run before receiving, so a connect or disconnect the test has just asked for
            // goes out in the first round.
            peer->RunTasks(now);
            peer->processor->ReceiveAll(now);
            TransportEventRecord event;
            while (peer->processor->PopEvent(event))
                peer->events.push_back(event);
        }
        if (done())
            return true;
        for (Peer* peer : peers)
        {
            // One readable socket is enough to start the next round. With several peers each gets
            // a short wait, so that a quiet first peer does not hold up the second for long; a
            // lone peer can wait longer.
            if (peer->host.GetSocket()->WaitForReadable(peers.size() == 1 ? 50 : 5))
                break;
        }
    }
    // Asked once more because the condition may look at a raw socket, which can become readable
    // during the last wait.
    return done();
}

size_t CountEvents(const Peer& peer, TransportEventType type)
{
    size_t count = 0;
    for (const TransportEventRecord& event : peer.events)
        count += event.type == type ? 1 : 0;
    return count;
}

// A plain UDP socket that plays a peer by hand.
struct RawPeer
{
    RawPeer() { bound = socket.Bind("127.0.0.1", 0); }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes)
    {
        // The structure is zeroed first, and the port and address are stored in network byte
        // order, as the socket calls require.
        sockaddr_in to;
        memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket.SendTo(bytes.data(), bytes.size(), reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // Every datagram waiting now.
    std::vector<std::vector<uint8_t>> Drain()
    {
        // Reading goes on until RecvFrom reports a negative result, so it relies on a socket that
        // returns when nothing is waiting. An empty datagram gives 0 and is kept as an empty
        // vector.
        std::vector<std::vector<uint8_t>> datagrams;
        uint8_t buffer[2048];
        for (;;)
        {
            sockaddr_storage from;
            // Set again on each pass, because the call receives the length of the address through
            // it.
            uint32_t length = sizeof(from);
            int64_t received = socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), length);
            if (received < 0)
                break;
            datagrams.emplace_back(buffer, buffer + received);
        }
        return datagrams;
    }
    uint16_t Port() const { return static_cast<uint16_t>(networking::GetSocketPort(socket.GetDescriptor())); }

    networking::UdpSocket socket;
    bool bound = false;
};

// The version can be combined with either checksum order, including pairs BuildConnect would not
// produce. The packet is built in the current variant and then patched: bytes 11 to 14 hold the
// version and bytes 15 to 18 the checksum.
std::vector<uint8_t> ConnectRequest(const uint8_t version[4], uint32_t storedCrc, bool reverseCrc, uint16_t senderId,
    uint8_t sessionLow = 0x11)
{
    std::vector<uint8_t> bytes(kConnectLength);
    SystemPacketHead head;
    head.packetId = 1;
    head.session[0] = sessionLow;
    head.session[1] = 0x22;
    head.senderId = senderId;
    BuildConnect(bytes.data(), head, kCurrentVariant, storedCrc, nullptr);
    memcpy(bytes.data() + 11, version, 4);
    // Swapping the outer and the inner pair reverses the four checksum bytes. The comma joins both
    // swaps into one statement, so both depend on the condition.
    if (reverseCrc)
        std::swap(bytes[15], bytes[18]), std::swap(bytes[16], bytes[17]);
    return bytes;
}

// A request passes the configuration check when it carries the server's own checksum, so the tests
// take it from there.
uint32_t OwnCrc(const Peer& peer)
{
    return peer.host.GetTopology().defaultConfig.configCrc;
}
} // namespace

TEST(TransportProtocol, TwoHostsConnectExchangeAndDisconnect)
{
    Peer server;
    Peer client;
    ASSERT_TRUE(server.initialised && client.initialised);
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
    // Id 0 means that no connection was made; real slots are numbered from 1.
    ASSERT_NE(0, id);
    ASSERT_TRUE(PumpUntil({&client, &server}, 100,
        [&] { return CountEvents(client, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    // Each side numbers its own slots, so the server's id has to be read from its event. The
    // connect event is the first in the list because nothing else has happened yet.
    uint16_t serverSide = server.events[0].connectionId;
    EXPECT_EQ(kConnectionConnected, client.host.GetSlot(id).state.load());
    EXPECT_EQ(kConnectionConnected, server.host.GetSlot(serverSide).state.load());
    EXPECT_EQ(kCurrentVariant, server.host.GetConnection(serverSide).variant);

    // The contents run from 0 to 99 one way and from 255 down to 156 the other way. The two ranges
    // share no value, so data delivered to the wrong side, or echoed back, cannot match.
    std::vector<uint8_t> toServer(100), toClient(100);
    for (int i = 0; i < 100; ++i)
    {
        toServer[i] = static_cast<uint8_t>(i);
        toClient[i] = static_cast<uint8_t>(255 - i);
    }
    ASSERT_TRUE(client.processor->Send(id, 0, toServer.data(), 100, error));
    ASSERT_TRUE(server.processor->Send(serverSide, 0, toClient.data(), 100, error));
    ASSERT_TRUE(PumpUntil({&client, &server}, 110,
        [&] { return CountEvents(client, kDataEvent) == 1 && CountEvents(server, kDataEvent) == 1; }));
    // The list also holds the earlier connect event, so the data event is picked out by type.
    for (const TransportEventRecord& event : server.events)
    {
        if (event.type == kDataEvent)
        {
            EXPECT_EQ(toServer, event.data);
        }
    }
    for (const TransportEventRecord& event : client.events)
    {
        if (event.type == kDataEvent)
        {
            EXPECT_EQ(toClient, event.data);
        }
    }

    // Sends the transport refuses.
    EXPECT_FALSE(client.processor->Send(id, 0, toServer.data(), 0, error));
    EXPECT_EQ(kTransportBadMessage, error);
    EXPECT_FALSE(client.processor->Send(id, 1, toServer.data(), 10, error));
    EXPECT_EQ(kTransportWrongChannel, error);
    // The limit is exact for this configuration: 1462 bytes are accepted on channel 0 and 1463 are
    // too long.
    std::vector<uint8_t> large(1463);
    EXPECT_FALSE(client.processor->Send(id, 0, large.data(), 1463, error));
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_TRUE(client.processor->Send(id, 0, large.data(), 1462, error));

    ASSERT_TRUE(client.host.Disconnect(id, error));
    ASSERT_TRUE(PumpUntil({&client, &server}, 120,
        [&] { return CountEvents(client, kDisconnectEvent) == 1 && CountEvents(server, kDisconnectEvent) == 1; }));
    // A requested disconnect is no failure, so the other side sees error 0, and both slots are
    // free again once the events have been taken.
    EXPECT_EQ(0, server.events.back().error);
    EXPECT_EQ(kConnectionFree, client.host.GetSlot(id).state.load());
    EXPECT_EQ(kConnectionFree, server.host.GetSlot(serverSide).state.load());
}

// Connect and disconnect events reach the script on channel 0 (they travel on the
// system channel, 255, which scripts were told). Delivering a disconnect hands the
// slot's last error over and clears it: a client accepted into the slot of one that
// timed out reported the time-out (6) again when it disconnected normally.
TEST(TransportProtocol, ConnectionEventsComeOnChannelZeroAndADisconnectTakesTheLastErrorAlong)
{
    Peer server(UnreliableConfig(), 2);
    ASSERT_TRUE(server.initialised);
    uint32_t now = 100;
    uint16_t serverSide = 0;
    {
        // The inner scope destroys this peer without a call to Disconnect, so the server learns
        // nothing of its end and has to find out by time-out. The server's id is stored outside
        // because it is needed afterwards.
        Peer first;
        uint8_t error = 0;
        first.host.Connect("127.0.0.1", server.Port(), 0, error);
        ASSERT_TRUE(PumpUntil({&first, &server}, now,
            [&] { return CountEvents(first, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
        serverSide = server.events.back().connectionId;
        EXPECT_EQ(0, first.events.back().channel);
        EXPECT_EQ(0, server.events.back().channel);
    }
    // The first client is gone without a word: the server times it out.
    const uint32_t timeout = server.host.GetSlot(serverSide).config->config.disconnectTimeout;
    // Only timers run here, in steps of 50, with a limit of four time-outs in case the event never
    // comes. The clock keeps its last value, and the second client below continues from it so that
    // time does not run backwards for the server.
    for (uint32_t end = now + 4 * timeout; now < end && CountEvents(server, kDisconnectEvent) == 0; now += 50)
    {
        server.processor->RunTimers(now);
        TransportEventRecord event;
        while (server.processor->PopEvent(event))
            server.events.push_back(event);
    }
    ASSERT_EQ(1u, CountEvents(server, kDisconnectEvent));
    EXPECT_EQ(kTransportTimeout, server.events.back().error);
    EXPECT_EQ(0, server.events.back().channel);
    // Taking the event has cleared the slot's error. A value left here would be reported again by
    // the next client in the same slot.
    EXPECT_EQ(0, server.host.GetSlot(serverSide).lastError);

    // The next client takes the same slot and leaves in order: no error.
    server.events.clear();
    Peer second;
    uint8_t error = 0;
    uint16_t id = second.host.Connect("127.0.0.1", server.Port(), 0, error);
    ASSERT_TRUE(PumpUntil({&second, &server}, now,
        [&] { return CountEvents(second, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    // The check is meaningful only if the slot is the one that timed out, so the test stops when
    // the server chose another.
    ASSERT_EQ(serverSide, server.events.back().connectionId);
    ASSERT_TRUE(second.host.Disconnect(id, error));
    ASSERT_TRUE(PumpUntil({&second, &server}, now,
        [&] { return CountEvents(second, kDisconnectEvent) == 1 && CountEvents(server, kDisconnectEvent) == 1; }));
    EXPECT_EQ(kTransportOk, server.events.back().error);
    EXPECT_EQ(0, server.events.back().channel);
    EXPECT_EQ(kTransportOk, second.events.back().error);
    EXPECT_EQ(0, second.events.back().channel);
}

TEST(TransportProtocol, SendsToNoSlotNoChannelOrNoConnectionAreRefused)
{
    Peer server;
    Peer client;
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
    ASSERT_TRUE(PumpUntil({&client, &server}, 100,
        [&] { return CountEvents(client, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    // The client has one connection, so the slot after it should be unused; the next line makes
    // sure of that before the table relies on it.
    const uint16_t free = static_cast<uint16_t>(id + 1);
    ASSERT_EQ(kConnectionFree, client.host.GetSlot(free).state.load());
    const uint16_t beyond = static_cast<uint16_t>(client.host.GetSlotCount());
    struct Case
    {
        const char* name;
        uint16_t connection;
        uint8_t channel;
        uint8_t error;
        std::string message; // empty: silent
    };
    // An id outside the slots is reported as a wrong channel and logs nothing. A valid but
    // unconnected slot gives the wrong connection error, and there the log line names the slot.
    const Case cases[] = {
        {"connection id 0", 0, 0, kTransportWrongChannel, ""},
        {"one above the last slot", beyond, 0, kTransportWrongChannel, ""},
        {"a channel the connection lacks", id, 1, kTransportWrongChannel,
            "Wrong channelId {1} for connectionId {" + std::to_string(id) + "}"},
        {"a free slot", free, 0, kTransportWrongConnection,
            "Attempt to send to not connected connection {" + std::to_string(free) + "}"},
    };
    const uint8_t body[3] = {1, 2, 3};
    // Queue and Send must refuse the same calls with the same code and message, so the whole table
    // runs through both.
    for (bool queued : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (queued ? ", queued" : ", sent"));
            LogLines log;
            // Reset so that the code of the previous case cannot satisfy the check.
            error = 0;
            bool accepted = queued ? client.processor->Queue(c.connection, c.channel, body, 3, error)
                                   : client.processor->Send(c.connection, c.channel, body, 3, error);
            EXPECT_FALSE(accepted);
            EXPECT_EQ(c.error, error);
            std::vector<std::string> lines = log.Lines();
            if (c.message.empty())
            {
                // The streamed lines[0] is evaluated only when the check fails, and in that case
                // the vector has an element.
                EXPECT_TRUE(lines.empty()) << lines[0];
            }
            else
            {
                ASSERT_EQ(1u, lines.size());
                EXPECT_NE(std::string::npos, lines[0].find(c.message)) << lines[0];
            }
        }
    }
}

TEST(TransportProtocol, AnEventOfAReleasedSlotsConnectionIsDropped)
{
    Peer server;
    Peer client;
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
    ASSERT_TRUE(PumpUntil({&client, &server}, 100,
        [&] { return CountEvents(client, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    uint16_t serverSide = server.events[0].connectionId;
    const uint8_t body[2] = {7, 8};
    // The kept slot comes first because releasing it ends the connection on the server and leaves
    // nothing for another round.
    for (bool released : {false, true})
    {
        SCOPED_TRACE(released ? "slot released" : "slot kept");
        LogLines log;
        ASSERT_TRUE(client.processor->Send(id, 0, body, 2, error));
        ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
        server.processor->ReceiveAll(120);
        // The message has become an event but has not been taken yet. The slot is released in
        // exactly this gap.
        ASSERT_EQ(1u, server.processor->GetQueuedEventCount());
        if (released)
            server.host.ReleaseSlot(serverSide);
        TransportEventRecord event;
        // A dropped event makes PopEvent return false although one was queued. It is still
        // removed, so the count falls to 0 in both rounds.
        EXPECT_EQ(!released, server.processor->PopEvent(event));
        EXPECT_EQ(released, log.Contains("Log: Dropping evnt belonging wrong session\n"));
        EXPECT_EQ(0u, server.processor->GetQueuedEventCount());
    }
}

TEST(TransportProtocol, ConnectAttemptsOnTheirTimeoutThenTimeOut)
{
    LogLines log;
    ConnectionConfig config = UnreliableConfig();
    // Three attempts 2000 apart put requests at 0, 2000 and 4000, and the failure at 6000, once
    // the last attempt has had its full time as well.
    config.maxConnectionAttempt = 3;
    config.connectTimeout = 2000;
    Peer client(config);
    RawPeer silent;
    ASSERT_TRUE(client.initialised && silent.bound);
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", silent.Port(), 0, error);
    ASSERT_NE(0, id);

    struct Step
    {
        uint32_t now;
        size_t requests; // kConnect packets that arrive at this step
        bool failed;
    };
    // The steps at 1999 and 5999 lie one unit before a deadline and must show no request and no
    // event.
    const Step steps[] = {{0, 1, false}, {1999, 0, false}, {2000, 1, false}, {4000, 1, false}, {5999, 0, false}, {6000, 0, true}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.now);
        // The connect task exists only in the first step. Running tasks and timers at time 0 must
        // still send a single request.
        client.RunTasks(step.now);
        client.processor->RunTimers(step.now);
        if (step.requests > 0)
        {
            // Waiting makes sense only when a request is due; in the other steps the socket is
            // read at once and must be empty.
            ASSERT_TRUE(silent.socket.WaitForReadable(2000));
        }
        std::vector<std::vector<uint8_t>> datagrams = silent.Drain();
        ASSERT_EQ(step.requests, datagrams.size());
        for (const std::vector<uint8_t>& datagram : datagrams)
        {
            EXPECT_EQ(kConnectLength, datagram.size());
            EXPECT_EQ(kConnect, datagram[2]);
        }
        TransportEventRecord event;
        bool gotEvent = client.processor->PopEvent(event);
        EXPECT_EQ(step.failed, gotEvent);
        if (gotEvent)
        {
            EXPECT_EQ(kDisconnectEvent, event.type);
            EXPECT_EQ(kTransportTimeout, event.error);
        }
    }
    EXPECT_TRUE(log.Contains("Log: cannot connect after {3} attempt address {127.0.0.1:"));
}

TEST(TransportProtocol, VersionAndConfigurationNegotiation)
{
    struct Case
    {
        const char* name;
        uint8_t version[4];
        bool reverseCrc;
        // For a refusal this is the reason byte of the answer. The variant beside it is compared
        // only for accepted requests, so its value 3 in the refused rows is never looked at.
        int32_t reason; // -1: accepted
        uint8_t variant;
    };
    // The legacy version is recognised in both byte orders and is accepted with either checksum
    // order. The current version is stricter: the same checksum reversed is refused as a mismatch.
    const Case cases[] = {
        {"legacy request form", {0x00, 0x01, 0x00, 0x01}, false, -1, kLegacyVariant},
        {"legacy word in memory order", {0x01, 0x00, 0x01, 0x00}, false, -1, kLegacyVariant},
        {"current version", {0x01, 0x00, 0x03, 0x00}, false, -1, kCurrentVariant},
        {"unknown version", {0x01, 0x00, 0x02, 0x00}, false, kTransportVersionMismatch, 3},
        {"current version, reversed checksum", {0x01, 0x00, 0x03, 0x00}, true, kTransportCrcMismatch, 3},
        {"legacy version, reversed checksum", {0x00, 0x01, 0x00, 0x01}, true, -1, kLegacyVariant},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer server;
        RawPeer requester;
        ASSERT_TRUE(server.initialised && requester.bound);
        // The sender id 9 has to come back as the receiver id, bytes 9 and 10 of the answer, so
        // that the requester can tell which of its slots is meant.
        requester.SendTo(server.Port(), ConnectRequest(c.version, OwnCrc(server), c.reverseCrc, 9));
        ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
        server.processor->ReceiveAll(0);
        ASSERT_TRUE(requester.socket.WaitForReadable(2000));
        std::vector<std::vector<uint8_t>> answers = requester.Drain();
        ASSERT_EQ(1u, answers.size());
        const std::vector<uint8_t>& answer = answers[0];
        if (c.reason < 0)
        {
            // Acceptance is announced by a ping. The slot is accepted but not yet connected,
            // because the requester has not confirmed it.
            ASSERT_EQ(kPingLength, answer.size());
            EXPECT_EQ(kPing, answer[2]);
            EXPECT_EQ(9, ReadBigEndian16(answer.data() + 9));
            EXPECT_EQ(kConnectionAccepted, server.host.GetSlot(1).state.load());
            EXPECT_EQ(c.variant, server.host.GetConnection(1).variant);
        }
        else
        {
            // A refusal leaves slot 1 free, so refused requests use up nothing. The answer carries
            // the legacy library version, whichever version was asked for, and a session of zero.
            ASSERT_EQ(kDisconnectLength, answer.size());
            EXPECT_EQ(kDisconnect, answer[2]);
            EXPECT_EQ(c.reason, answer[15]);
            EXPECT_EQ(kLegacyLibraryVersion, ReadBigEndian32(answer.data() + 11));
            EXPECT_EQ(0, answer[5]);
            EXPECT_EQ(0, answer[6]);
            EXPECT_EQ(kConnectionFree, server.host.GetSlot(1).state.load());
        }
    }
}

TEST(TransportProtocol, FullHostAnswersWithNoResources)
{
    LogLines log;
    // With one connection slot, the request of the first socket fills the host and the second
    // finds nothing free.
    Peer server(UnreliableConfig(), 1);
    RawPeer first;
    RawPeer second;
    const uint8_t version[4] = {0x01, 0x00, 0x03, 0x00};
    first.SendTo(server.Port(), ConnectRequest(version, OwnCrc(server), false, 3));
    second.SendTo(server.Port(), ConnectRequest(version, OwnCrc(server), false, 4));
    // The condition looks at the second requester's socket without waiting; the pump waits on the
    // server's socket between rounds.
    ASSERT_TRUE(PumpUntil({&server}, 0, [&] { return second.socket.WaitForReadable(0); }));
    std::vector<std::vector<uint8_t>> answers = second.Drain();
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(kDisconnect, answers[0][2]);
    // A disconnect has its reason in the last byte, offset 15.
    EXPECT_EQ(kTransportNoResources, answers[0][15]);
    EXPECT_EQ(4, ReadBigEndian16(answers[0].data() + 9));
    EXPECT_TRUE(log.Contains("Warning: no free slot for incoming connection\n"));
}

TEST(TransportProtocol, RepeatedRequestIsAnsweredFromItsSlotAndAnUnconfirmedSlotPingsOnce)
{
    ConnectionConfig config = UnreliableConfig();
    config.disconnectTimeout = 2000;
    config.reducedPingTimeout = 100;
    Peer server(config, 3);
    RawPeer requester;
    const uint8_t version[4] = {0x01, 0x00, 0x03, 0x00};
    // The same source, sender id and session come three times, as when a requester repeats itself
    // because an answer is late.
    for (int i = 0; i < 3; ++i)
    {
        requester.SendTo(server.Port(), ConnectRequest(version, OwnCrc(server), false, 3));
        ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
        server.processor->ReceiveAll(static_cast<uint32_t>(i));
    }
    // One slot for the one source and session; each request answered once.
    EXPECT_EQ(kConnectionAccepted, server.host.GetSlot(1).state.load());
    EXPECT_EQ(kConnectionFree, server.host.GetSlot(2).state.load());
    ASSERT_TRUE(requester.socket.WaitForReadable(2000));
    size_t answers = 0;
    // The three answers need not be waiting at the same moment, so reading is repeated until they
    // are counted, with a limit on the waits.
    for (int i = 0; i < 3 && answers < 3; ++i)
    {
        answers += requester.Drain().size();
        if (answers < 3)
            requester.socket.WaitForReadable(2000);
    }
    EXPECT_EQ(3u, answers);

    // The unconfirmed slot sends nothing more until its time-out ends it.
    for (uint32_t now = 100; now <= 2000; now += 100)
        server.processor->RunTimers(now);
    // The clock has passed the reduced ping time of 100 many times, yet nothing was sent. At 2000
    // the slot has not outlived its time-out, and at 2100 it has.
    EXPECT_TRUE(requester.Drain().empty());
    server.processor->RunTimers(2100);
    // The disconnect event is not taken here, so the lost slot is not free. The next request
    // therefore lands in slot 2.
    EXPECT_EQ(kConnectionLost, server.host.GetSlot(1).state.load());
    EXPECT_TRUE(requester.Drain().empty());

    // Another session word from the same source is another request.
    requester.SendTo(server.Port(), ConnectRequest(version, OwnCrc(server), false, 3, 0x55));
    ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
    server.processor->ReceiveAll(2200);
    EXPECT_EQ(kConnectionAccepted, server.host.GetSlot(2).state.load());
}

TEST(TransportProtocol, PacketsOfAConnectionFromAnotherSourceAreDropped)
{
    Peer server;
    Peer client;
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
    ASSERT_TRUE(PumpUntil({&client, &server}, 100,
        [&] { return CountEvents(client, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    uint16_t serverSide = server.events[0].connectionId;

    // A third party that learnt the ids and the session word.
    RawPeer spoofer;
    SystemPacketHead head;
    head.packetId = 0;
    // The session is copied as it lies in memory, since the head holds two raw bytes. With the ids
    // and the session right, only the source address gives the packet away.
    memcpy(head.session, &client.host.GetSlot(id).session, 2);
    head.senderId = id;
    head.receiverId = serverSide;
    std::vector<uint8_t> disconnect(kDisconnectLength);
    BuildDisconnect(disconnect.data(), head, kCurrentLibraryVersion, 0);
    spoofer.SendTo(server.Port(), disconnect);
    // Six header bytes hold the connection id, the packet id and the session. The message adds
    // three: channel, length and one body byte.
    std::vector<uint8_t> user(6 + 3);
    WriteBigEndian16(user.data(), serverSide);
    // The connection's next packet id, so that the peer's own copy is in order.
    WriteBigEndian16(user.data() + 2, static_cast<uint16_t>(client.host.GetConnection(id).packetCounter + 1));
    memcpy(user.data() + 4, &client.host.GetSlot(id).session, 2);
    const uint8_t body[1] = {0x42};
    WriteMessageVariant2(user.data() + 6, 0, false, body, 1);
    spoofer.SendTo(server.Port(), user);
    ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
    // Two datagrams were sent but the wait ends with the first, so a second pass gives the other a
    // further chance to be seen.
    server.processor->ReceiveAll(130);
    server.processor->ReceiveAll(130);
    TransportEventRecord event;
    EXPECT_FALSE(server.processor->PopEvent(event));
    EXPECT_EQ(kConnectionConnected, server.host.GetSlot(serverSide).state.load());

    // The same packets from the peer itself are taken.
    client.host.GetSocket()->SendTo(user.data(), user.size(), reinterpret_cast<const sockaddr*>(client.host.GetConnection(id).address),
        client.host.GetConnection(id).addressLength);
    // The data event appears although the same bytes came before from the wrong source, so the
    // source was what decided.
    ASSERT_TRUE(PumpUntil({&server}, 140, [&] { return CountEvents(server, kDataEvent) == 1; }));
}

TEST(TransportProtocol, VersionRejectionsChooseTheNextRequestsVariant)
{
    // The peer answers each request with reason 9 and the version bytes of the
    // case's steps in turn; the requester retries in the variant the version names
    // (read as sent, or byte-reversed) with fresh attempts, falls back to the
    // legacy variant for an unknown one, and gives up when even that is refused.
    struct Case
    {
        const char* name;
        std::vector<std::array<uint8_t, 4>> answers;
        bool ended;
        uint8_t variant; // of the next request when not ended
    };
    // In the third case the legacy answer moves the requester to the legacy variant, and the next
    // answer, naming the current version in reversed bytes, moves it back. In the last case the
    // first unknown version leads to legacy, and the second ends the attempt.
    const Case cases[] = {
        {"legacy version", {{0x00, 0x01, 0x00, 0x01}}, false, kLegacyVariant},
        {"unknown version", {{0x00, 0x02, 0x00, 0x01}}, false, kLegacyVariant},
        {"legacy, then the current version byte-reversed", {{0x00, 0x01, 0x00, 0x01}, {0x01, 0x00, 0x03, 0x00}}, false,
            kCurrentVariant},
        {"unknown twice", {{0x00, 0x02, 0x00, 0x01}, {0x00, 0x02, 0x00, 0x01}}, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines log;
        ConnectionConfig config = UnreliableConfig();
        config.maxConnectionAttempt = 3;
        Peer client(config);
        RawPeer peer;
        ASSERT_TRUE(client.initialised && peer.bound);
        uint8_t error = 0;
        uint16_t id = client.host.Connect("127.0.0.1", peer.Port(), 0, error);
        ASSERT_NE(0, id);
        // The first request is a posted task, so it leaves here, before the loop waits for it.
        client.RunTasks(0);
        uint32_t now = 0;
        for (const std::array<uint8_t, 4>& version : c.answers)
        {
            ASSERT_TRUE(peer.socket.WaitForReadable(2000));
            std::vector<std::vector<uint8_t>> requests = peer.Drain();
            ASSERT_EQ(1u, requests.size());
            std::vector<uint8_t> rejection(kDisconnectLength);
            SystemPacketHead head;
            // The requester's own id is in bytes 7 and 8 of its request, and the refusal has to
            // name it as the receiver to reach that slot.
            head.receiverId = ReadBigEndian16(requests[0].data() + 7);
            // The version argument 0 only fills the space; the next line overwrites those four
            // bytes with the ones of the case.
            BuildDisconnect(rejection.data(), head, 0, kTransportVersionMismatch);
            memcpy(rejection.data() + 11, version.data(), 4);
            peer.SendTo(client.Port(), rejection);
            ASSERT_TRUE(client.host.GetSocket()->WaitForReadable(2000));
            client.processor->ReceiveAll(now);
            // The rejection is handled first and the clock then moves on by one connect timeout,
            // so the timer pass is able to send. Together the two calls must yield one request, as
            // the next round checks.
            now += config.connectTimeout;
            client.processor->RunTimers(now);
        }
        TransportEventRecord event;
        ASSERT_EQ(c.ended, client.processor->PopEvent(event));
        if (c.ended)
        {
            EXPECT_EQ(kTransportVersionMismatch, event.error);
            EXPECT_TRUE(log.Contains("Log: Library version mismatch\n"));
            // An ended connection sends no further request, so there is nothing left to compare.
            continue;
        }
        ASSERT_TRUE(peer.socket.WaitForReadable(2000));
        std::vector<std::vector<uint8_t>> requests = peer.Drain();
        ASSERT_EQ(1u, requests.size());
        const uint8_t current[4] = {0x01, 0x00, 0x03, 0x00};
        const uint8_t legacy[4] = {0x00, 0x01, 0x00, 0x01};
        EXPECT_EQ(0, memcmp(requests[0].data() + 11, c.variant == kCurrentVariant ? current : legacy, 4));
        // The retry starts the attempts afresh: this request is the first of three.
        EXPECT_EQ(2u, client.host.GetConnection(id).attemptsLeft);
    }
}

TEST(TransportProtocol, DisconnectReasons)
{
    LogLines log;
    struct Case
    {
        uint8_t reason;
        uint8_t lastError;
        const char* message;
    };
    // The first two reasons are passed to the script as they came. Reason 7 is not a known one, so
    // it is logged as an error and reported as a bad message.
    const Case cases[] = {
        {kTransportNoResources, kTransportNoResources, "Log: Connected peer has not got free resources\n"},
        {kTransportCrcMismatch, kTransportCrcMismatch, "Log: Channel configuration mismatch\n"},
        {7, kTransportBadMessage, "Error: Hack attack in disconnect packet\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.reason));
        log.Clear();
        Peer server;
        Peer client;
        uint8_t error = 0;
        uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
        ASSERT_TRUE(PumpUntil({&client, &server}, 100, [&] { return CountEvents(client, kConnectEvent) == 1; }));
        // On a fresh server the connection should be in slot 1. The stored peer id confirms it,
        // and 0 makes the next assertion fail otherwise.
        uint16_t serverSide = server.host.GetConnection(1).peerConnectionId == id ? 1 : 0;
        ASSERT_EQ(1, serverSide);
        SystemPacketHead head;
        memcpy(head.session, &server.host.GetSlot(serverSide).session, 2);
        head.senderId = serverSide;
        head.receiverId = id;
        std::vector<uint8_t> disconnect(kDisconnectLength);
        BuildDisconnect(disconnect.data(), head, kCurrentLibraryVersion, c.reason);
        // The packet leaves through the server's own socket, because the client drops packets that
        // come from another source. Only the client is pumped afterwards, so the server takes no
        // further part.
        const TransportConnection& toClient = server.host.GetConnection(serverSide);
        server.host.GetSocket()->SendTo(disconnect.data(), disconnect.size(),
            reinterpret_cast<const sockaddr*>(toClient.address), toClient.addressLength);
        ASSERT_TRUE(PumpUntil({&client}, 110, [&] { return CountEvents(client, kDisconnectEvent) == 1; }));
        EXPECT_EQ(c.lastError, client.events.back().error);
        EXPECT_TRUE(log.Contains(c.message));
    }
}

TEST(TransportProtocol, RoundTripTimeFromTheEchoedClock)
{
    Peer server;
    ASSERT_TRUE(server.initialised);
    // Connection 1 connected to a peer at 127.0.0.1:9 with id 11 and session 0x2211.
    TransportConnection& connection = server.host.GetConnection(1);
    sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(connection.address, &peer, sizeof(peer));
    connection.addressLength = sizeof(peer);
    connection.peerConnectionId = 11;
    connection.peerSession = 0x2211;
    connection.variant = kCurrentVariant;
    // Storing the state is what makes the engine treat the slot as connected, without a handshake
    // or a connect event.
    server.host.GetSlot(1).state.store(kConnectionConnected);

    struct Case
    {
        const char* name;
        uint32_t now;
        uint32_t echo;
        uint32_t elapsed;
        uint32_t rtt;
    };
    // The round trip is now minus the echoed time minus the time the peer held it: 1000 - 800 - 50
    // = 150. The second row would give 2000 - 1900 - 150 = -50, which is cut to 0 and does not
    // wrap round to a huge unsigned value.
    const Case cases[] = {
        {"150 ms there and back", 1000, 800, 50, 150},
        {"the peer held the ping longer than the whole trip", 2000, 1900, 150, 0},
    };
    uint16_t packetId = 40;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PingPacket ping;
        // Raised before use, so the pings carry 41 and 42 and the second counts as newer than the
        // first.
        ping.head.packetId = ++packetId;
        memcpy(ping.head.session, &connection.peerSession, 2);
        ping.head.senderId = 11;
        ping.head.receiverId = 1;
        ping.sentTime = 5000;
        ping.echoedPeerTime = c.echo;
        ping.elapsedSinceEcho = c.elapsed;
        // The ping has to name this slot's own session as well as carry the peer's in its head.
        ping.receiverSession = server.host.GetSlot(1).session;
        uint8_t bytes[kPingLength];
        BuildPing(bytes, ping);
        server.processor->HandleDatagram(bytes, sizeof(bytes), reinterpret_cast<sockaddr*>(&peer), sizeof(peer), c.now);
        EXPECT_EQ(c.rtt, connection.roundTripTime);
        EXPECT_EQ(5000u, connection.peerClock);
        EXPECT_EQ(c.now, connection.peerPingReceiveTime);
    }
    // The clock offset is taken at the smallest round trip: 2000 - 5000 - 0.
    EXPECT_EQ(static_cast<uint32_t>(2000 - 5000), connection.bestTimeOffset);
}

TEST(TransportProtocol, PingsCarryTheHostManagersOverflowDropRate)
{
    Peer server;
    Peer client;
    uint8_t error = 0;
    uint16_t id = client.host.Connect("127.0.0.1", server.Port(), 0, error);
    ASSERT_TRUE(PumpUntil({&client, &server}, 100,
        [&] { return CountEvents(client, kConnectEvent) == 1 && CountEvents(server, kConnectEvent) == 1; }));
    std::atomic<uint8_t> rate{40};
    // The processor is given the address and not the value, so the variable must live for as long
    // as the pointer is set.
    server.processor->SetOverflowDropRate(&rate);
    const uint32_t allowed = client.host.GetConnection(id).limiter.currentRate;
    // Time moves on until the server's next ping reaches the client.
    bool arrived = false;
    // Both sides run their timers, and the check for a datagram does not wait. A ping that is late
    // on the socket is picked up in a following step.
    for (uint32_t now = 200; now < 20000 && !arrived; now += 100)
    {
        server.processor->RunTimers(now);
        client.processor->RunTimers(now);
        if (client.host.GetSocket()->WaitForReadable(0))
            client.processor->ReceiveAll(now);
        arrived = client.host.GetConnection(id).peerOverflowRate == 40;
    }
    ASSERT_TRUE(arrived);
    // At 40 % (above the threshold of 5) the client's allowed rate steps down.
    EXPECT_LT(client.host.GetConnection(id).limiter.currentRate, allowed);
    // The variable is destroyed before the server, which was declared earlier, so the pointer has
    // to be taken back here.
    server.processor->SetOverflowDropRate(nullptr);
}

TEST(TransportPacket, OverflowDropPercentOfTheReadDatagrams)
{
    // Each row holds the datagrams read, those dropped and the percentage. The result is rounded
    // down: 1 of 3 gives 33 and 999 of 1000 gives 99. Nothing read gives 0 instead of a division
    // by zero.
    const uint32_t rows[][3] = {{0, 0, 0}, {10, 1, 10}, {3, 1, 33}, {1000, 999, 99}, {7, 7, 100}, {200, 0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(row[2], OverflowDropPercent(row[0], row[1])) << row[0] << " " << row[1];
}

TEST(TransportProtocol, BandwidthStepsFromThePeersOverflowRate)
{
    LogLines log;
    struct Case
    {
        const char* name;
        uint32_t rate;
        uint8_t overflow;
        uint32_t expected; // 0: the connection ends
    };
    // An eighth of 1000 is 125, hence 1125 and 875; the change of direction lies between 4 and 5
    // percent. For a rate of 4 an integer eighth would be 0 and the rate could never grow, so it
    // doubles to 8. A rate of 1 falls to 0, which closes the connection.
    const Case cases[] = {
        {"little overflow raises by an eighth", 1000, 4, 1125},
        {"at the threshold lowers by an eighth", 1000, 5, 875},
        {"a small rate doubles", 4, 0, 8},
        {"a rate of 1 under overflow", 1, 9, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer server;
        TransportConnection& connection = server.host.GetConnection(1);
        sockaddr_in peer;
        memset(&peer, 0, sizeof(peer));
        peer.sin_family = AF_INET;
        peer.sin_port = htons(9);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        memcpy(connection.address, &peer, sizeof(peer));
        connection.addressLength = sizeof(peer);
        connection.peerConnectionId = 11;
        connection.peerSession = 0x2211;
        server.host.GetSlot(1).state.store(kConnectionConnected);
        // Far above the expected results, so the upper limit plays no part in them.
        connection.limiter.maximumRate = 100000;
        connection.limiter.currentRate = c.rate;

        PingPacket ping;
        ping.head.packetId = 7;
        memcpy(ping.head.session, &connection.peerSession, 2);
        ping.head.senderId = 11;
        ping.head.receiverId = 1;
        ping.overflowDropRate = c.overflow;
        ping.receiverSession = server.host.GetSlot(1).session;
        uint8_t bytes[kPingLength];
        BuildPing(bytes, ping);
        log.Clear();
        server.processor->HandleDatagram(bytes, sizeof(bytes), reinterpret_cast<sockaddr*>(&peer), sizeof(peer), 1000);
        if (c.expected != 0)
        {
            EXPECT_EQ(c.expected, connection.limiter.currentRate);
            EXPECT_EQ(kConnectionConnected, server.host.GetSlot(1).state.load());
        }
        else
        {
            EXPECT_TRUE(log.Contains("Warning: From ping, allowed bandwidth is zero; connection {1} will be closed\n"));
            EXPECT_EQ(kConnectionLost, server.host.GetSlot(1).state.load());
            // Closing for lack of bandwidth is reported to the script as a time-out.
            EXPECT_EQ(kTransportTimeout, server.host.GetSlot(1).lastError);
        }
    }
}

namespace
{
// Connection 1 of 'peer' connected by hand to a peer at 127.0.0.1:9 with id 11 and
// session 0x2211; 'address' is that peer's address.
void ConnectByHand(Peer& peer, sockaddr_in& address)
{
    // The caller keeps the address, since a datagram passed to HandleDatagram must come from it to
    // be taken for this connection. No event is queued, and the slot's own session stays as the
    // host set it.
    TransportConnection& connection = peer.host.GetConnection(1);
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(connection.address, &address, sizeof(address));
    connection.addressLength = sizeof(address);
    connection.peerConnectionId = 11;
    connection.peerSession = 0x2211;
    connection.variant = kCurrentVariant;
    peer.host.GetSlot(1).state.store(kConnectionConnected);
}
} // namespace

TEST(TransportProtocol, EveryPingThatArrivesCountsAsReceivedOutOfOrderOnesToo)
{
    Peer server;
    ASSERT_TRUE(server.initialised);
    sockaddr_in peer;
    ConnectByHand(server, peer);
    TransportConnection& connection = server.host.GetConnection(1);
    struct Step
    {
        uint16_t packetId;
        uint32_t received; // the count after it
    };
    // 51 and 52 are missing after 53; 51 comes late, then again.
    const Step steps[] = {{50, 1}, {53, 2}, {51, 3}, {51, 3}, {54, 4}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.packetId);
        PingPacket ping;
        ping.head.packetId = step.packetId;
        memcpy(ping.head.session, &connection.peerSession, 2);
        ping.head.senderId = 11;
        ping.head.receiverId = 1;
        // The sent time is derived from the packet id, so the stored clock tells which ping it was
        // taken from.
        ping.sentTime = 5000 + step.packetId;
        ping.receiverSession = server.host.GetSlot(1).session;
        uint8_t bytes[kPingLength];
        BuildPing(bytes, ping);
        server.processor->HandleDatagram(bytes, sizeof(bytes), reinterpret_cast<sockaddr*>(&peer), sizeof(peer), 1000);
        EXPECT_EQ(step.received, connection.receivedPackets);
        // The gap is not booked as loss: 52 never arrives, and the lost count is still 0 after the
        // last step.
        EXPECT_EQ(0u, connection.lostPackets);
    }
    // Only the newest ping's clock is kept.
    EXPECT_EQ(5054u, connection.peerClock);
}

TEST(TransportProtocol, TheFirstPingTellsTheTimeSinceTheResetAsItsHoldTime)
{
    Peer server;
    RawPeer requester;
    ASSERT_TRUE(server.initialised && requester.bound);
    const uint8_t version[4] = {0x01, 0x00, 0x03, 0x00};
    requester.SendTo(server.Port(), ConnectRequest(version, OwnCrc(server), false, 3));
    ASSERT_TRUE(server.host.GetSocket()->WaitForReadable(2000));
    // The clock stands at 700 when the request is accepted, which makes the hold time differ from
    // zero.
    server.processor->ReceiveAll(700);
    ASSERT_TRUE(requester.socket.WaitForReadable(2000));
    std::vector<std::vector<uint8_t>> answers = requester.Drain();
    ASSERT_EQ(1u, answers.size());
    PingPacket acceptance;
    ASSERT_TRUE(ParsePing(answers[0].data(), answers[0].size(), acceptance));
    EXPECT_EQ(700u, acceptance.sentTime);
    // Zero, because no clock of the requester has been received that could be echoed.
    EXPECT_EQ(0u, acceptance.echoedPeerTime);
    // No ping came yet: the time since the reset's receive time of 0.
    EXPECT_EQ(700u, acceptance.elapsedSinceEcho);
}

TEST(TransportProtocol, RelayAnswersAboutAConnection)
{
    // A relay server's answer naming connection 1, from the connection's address,
    // by the connection's state and relay state.
    struct Case
    {
        const char* name;
        uint32_t state;
        uint32_t relayState;
        uint8_t error;
        bool fromPeer;
        const char* message; // or null for none
        uint32_t stateAfter;
    };
    // An error code other than 0 ends the connection in whichever of these states it is, but only
    // when the answer comes from the connection's own address. With error 0 the state is kept, and
    // a log line appears only if the connection does not belong to the relay.
    const Case cases[] = {
        {"a connection not through the relay", kConnectionConnected, TransportConnection::kRelayNone, 0, true,
            "Error: receive relay packet for connection {1} which in the wrong state {1}\n", kConnectionConnected},
        {"a refusal ends a connection that is no longer connecting", kConnectionConnected,
            TransportConnection::kRelayNone, 3, true,
            "Error: relay connection request for connection {1} failed with error code {3}\n", kConnectionLost},
        {"a refusal ends an accepted one too", kConnectionAccepted, TransportConnection::kRelayed, 2, true,
            "Error: relay connection request for connection {1} failed with error code {2}\n", kConnectionLost},
        {"a repeated answer of a relayed connection", kConnectionConnected, TransportConnection::kRelayed, 0, true,
            nullptr, kConnectionConnected},
        {"a refusal from another address", kConnectionConnected, TransportConnection::kRelayed, 3, false, nullptr,
            kConnectionConnected},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogLines log;
        Peer server;
        ASSERT_TRUE(server.initialised);
        sockaddr_in peer;
        ConnectByHand(server, peer);
        server.host.GetSlot(1).state.store(c.state);
        server.host.GetConnection(1).relayState = c.relayState;
        sockaddr_in from = peer;
        // The host stays the same and only the port differs, which is enough to make it another
        // source.
        if (!c.fromPeer)
            from.sin_port = htons(10);
        // Byte 3 is the error code, and bytes 4 and 5 name connection 1.
        const uint8_t answer[kRelayConnectAnswerLength] = {0, 0, kRelayConnect, c.error, 0, 1, 0, 7, 0, 8};
        server.processor->HandleDatagram(answer, sizeof(answer), reinterpret_cast<sockaddr*>(&from), sizeof(from), 1000);
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message));
        else
            EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(c.stateAfter, server.host.GetSlot(1).state.load());
        // None of these answers changes the relay state, not even one that ends the connection.
        EXPECT_EQ(c.relayState, server.host.GetConnection(1).relayState);
    }
}

// While the host's send pool is over its limit, a relay session's keep-alive and its
// leaving are not sent (the leaving still ends the session); the keep-alive goes
// once the pool has room again.
TEST(TransportProtocol, RelayKeepAlivesAndLeavingWaitForTheSendPool)
{
    Peer host;
    RawPeer relay;
    ASSERT_TRUE(host.initialised && relay.bound);
    RelayRecord& record = host.host.GetRelayRecord();
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(relay.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(record.address, &address, sizeof(address));
    record.addressLength = sizeof(address);
    record.nodeId = 0x1234;
    // With the last keep-alive at 0, the clock value interval + 1 used below is past the due time.
    record.lastKeepAlive = 0;
    record.state.store(kConnectionConnected);
    const uint32_t interval = host.host.GetTopology().defaultConfig.config.relayKeepAliveTimeout;

    GlobalConfig global;
    global.reactorMaximumSentMessages = 1;
    TransportPools pools;
    pools.Init(global);
    std::vector<dynamic_array<uint8_t>> out;
    // The limit is one buffer and the pool still hands out a second, which puts it over the limit
    // for as long as both are held.
    for (int i = 0; i < 2; ++i)
        out.push_back(pools.send.Take());
    ASSERT_TRUE(pools.send.IsOverLimit());
    host.processor->SetPools(&pools);
    host.processor->RunTimers(interval + 1);
    EXPECT_TRUE(relay.Drain().empty());

    // Without pools there is no limit to respect. The keep-alive goes out one unit later, so the
    // suppressed one had not been counted as sent; otherwise a full interval would have to pass
    // first.
    host.processor->SetPools(nullptr);
    host.processor->RunTimers(interval + 2);
    ASSERT_TRUE(relay.socket.WaitForReadable(2000));
    std::vector<std::vector<uint8_t>> sent = relay.Drain();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kRelayKeepAlive, sent[0][2]);

    host.processor->SetPools(&pools);
    // Leaving is a state that the next timer pass acts on. With the pool over its limit the packet
    // is omitted, but the session still reaches its closed state and is not left waiting.
    record.state.store(kConnectionDisconnectRequested);
    host.processor->RunTimers(interval + 3);
    EXPECT_EQ(kConnectionClosed, record.state.load());
    EXPECT_TRUE(relay.Drain().empty());
    // The pools are declared after the host and destroyed before it, so the processor must let go
    // of them first. The two buffers then go back to the pool they were taken from.
    host.processor->SetPools(nullptr);
    for (dynamic_array<uint8_t>& buffer : out)
        pools.send.Give(std::move(buffer));
}
