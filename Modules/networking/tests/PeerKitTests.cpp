/*
 * Tests of the peer kit: connecting and parting, refusals, offline pings, named calls, timeouts
 * and the limit on held-back messages. The tests treat draining a peer as the step in which it
 * reads its socket, answers and acts on its timers, so the order of drains is the order of events.
 * Most tests set two RakPeer objects against each other; the last ones replace one side with a
 * bare UDP socket, to count requests or to send sequences a real peer would not. Time limits are
 * tested with a clock moved by hand, so those tests never sleep.
 */
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/PeerKitHelpers.h"
#include "Modules/networking/Socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

using namespace networking;

namespace
{
// Reduces the packets to their first bytes, in order of arrival. Comparing the whole list makes a
// test fail on an extra or misplaced packet as well as on a missing one.
std::vector<uint8_t> Identifiers(const std::vector<ReceivedPacket>& packets)
{
    std::vector<uint8_t> result;
    for (const ReceivedPacket& packet : packets)
        result.push_back(packet.Identifier());
    return result;
}

// A server and a client with the packets each has received so far. Start only sends the connection
// request; nobody is connected until Exchange has pumped both sides.
struct ConnectedPair
{
    RakPeer server;
    RakPeer client;
    std::vector<ReceivedPacket> serverPackets;
    std::vector<ReceivedPacket> clientPackets;

    bool Start(const char* password = nullptr)
    {
        // Both peers must be started first: the server's port is known only after its Startup, and
        // the client's Connect below needs it.
        if (!server.Startup(4, 1, 0, 0) || !client.Startup(2, 1, 0, 0))
            return false;
        // This must come before the server reads the request, since a server that allows no
        // incoming connections refuses it.
        server.SetMaximumIncomingConnections(2);
        return client.Connect("127.0.0.1", server.GetLocalPort(), password, password ? int32_t(strlen(password)) : 0,
                              0, 12, 500, 0);
    }
    // The request, its answer and the first ping, in turn.
    void Exchange(int rounds = 3)
    {
        // The server is drained first, so one round carries what the client has sent to the server
        // and the server's answer back to the client. Packets are added to the lists of earlier
        // calls, so a test that wants only the new ones clears the list beforehand.
        for (int i = 0; i < rounds; ++i)
        {
            for (ReceivedPacket& packet : Drain(server))
                serverPackets.push_back(packet);
            for (ReceivedPacket& packet : Drain(client))
                clientPackets.push_back(packet);
        }
    }
};
} // namespace

// Follows one connection from request to farewell. The three default rounds of Exchange finish the
// handshake; after that a single round is enough for each step.
TEST(LegacyPeerKit, AConnectedPairCarriesReliableMessagesInOrderAndSaysGoodbye)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.Start());
    pair.Exchange();
    ASSERT_EQ(std::vector<uint8_t>{kIdNewIncomingConnection}, Identifiers(pair.serverPackets));
    ASSERT_EQ(std::vector<uint8_t>{kIdConnectionRequestAccepted}, Identifiers(pair.clientPackets));
    // Each side knows the other's identity and the route back.
    EXPECT_EQ(pair.client.GetMyGUID(), pair.serverPackets[0].guid);
    EXPECT_EQ(pair.server.GetMyGUID(), pair.clientPackets[0].guid);
    EXPECT_EQ(LoopbackAddress(pair.server.GetLocalPort()), pair.clientPackets[0].from);
    const SystemAddress clientAddress = pair.serverPackets[0].from;
    EXPECT_EQ(pair.client.GetLocalPort(), clientAddress.port);
    EXPECT_TRUE(pair.server.IsConnected(clientAddress, false, false));
    // The client's external address is the one the server sees it at, so both sides must name the
    // same address and port.
    EXPECT_EQ(clientAddress, pair.client.GetExternalID());
    // A result of zero or more shows that a ping was measured during the exchange; an address
    // without a connection gives -1.
    EXPECT_GE(pair.client.GetLastPing(LoopbackAddress(pair.server.GetLocalPort())), 0);
    EXPECT_EQ(-1, pair.client.GetLastPing(LoopbackAddress(1)));

    for (uint8_t i = 0; i < 20; ++i)
    {
        const uint8_t message[3] = {uint8_t(130 + (i & 1)), i, uint8_t(i * 3)};
        // Odd messages go as reliable ordered and even ones as plain reliable. The check below
        // expects all twenty in the order sent, so the two kinds must not overtake each other.
        ASSERT_TRUE(pair.server.Send(message, 3, kHighPriority, i % 2 ? kReliableOrdered : kReliable, 0, clientAddress,
                                     false));
    }
    // The acceptance packet is still in the list and would shift every index checked below.
    pair.clientPackets.clear();
    pair.Exchange(1);
    ASSERT_EQ(20u, pair.clientPackets.size());
    for (uint8_t i = 0; i < 20; ++i)
        EXPECT_EQ((std::vector<uint8_t>{uint8_t(130 + (i & 1)), i, uint8_t(i * 3)}), pair.clientPackets[i].data);

    // A broadcast leaves out the address it names: here the one client.
    const uint8_t lone[1] = {200};
    // Send reports false when no recipient is left. In the second call the address is simply not
    // connected.
    EXPECT_FALSE(pair.server.Send(lone, 1, kHighPriority, kReliableOrdered, 0, clientAddress, true));
    EXPECT_FALSE(pair.server.Send(lone, 1, kHighPriority, kReliableOrdered, 0, LoopbackAddress(9), false));

    pair.client.CloseConnection(LoopbackAddress(pair.server.GetLocalPort()), true, 0, kLowPriority);
    // The list still holds the new-connection packet, and the comparison below allows the
    // disconnection notice alone.
    pair.serverPackets.clear();
    pair.Exchange(1);
    ASSERT_EQ(std::vector<uint8_t>{kIdDisconnectionNotification}, Identifiers(pair.serverPackets));
    EXPECT_FALSE(pair.server.IsConnected(clientAddress, true, true));
}

// The last arguments of Connect allow 12 tries, 500 ms apart. The first goes out at 0 ms, the
// twelfth at 5500 ms, and the failure is reported at 6000 ms, after the twelfth has also had its
// full wait.
TEST(LegacyPeerKit, ARequestNobodyAnswersIsTriedTwelveTimesThenFails)
{
    UdpSocket silent;
    ASSERT_TRUE(silent.Bind("127.0.0.1", 0));
    const uint16_t silentPort = uint16_t(GetSocketPort(silent.GetDescriptor()));
    ManualClock clock;
    RakPeer client;
    // The clock is set before Connect so that the first try is already timed by it.
    client.SetClock(&ManualClock::Read, &clock);
    ASSERT_TRUE(client.Startup(2, 1, 0, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", silentPort, nullptr, 0, 0, 12, 500, 0));
    // A second request to an address that is still being tried is refused. The first flag of
    // IsConnected decides whether such a pending attempt counts as connected.
    EXPECT_FALSE(client.Connect("127.0.0.1", silentPort, nullptr, 0, 0, 12, 500, 0));
    EXPECT_TRUE(client.IsConnected(LoopbackAddress(silentPort), true, false));
    EXPECT_FALSE(client.IsConnected(LoopbackAddress(silentPort), false, false));

    // Empties the silent socket and returns how many datagrams it held. The loop ends when
    // RecvFrom returns zero or less, and the address length is reset each time because the call
    // writes to it.
    auto countRequests = [&silent]() {
        int count = 0;
        char buffer[256];
        sockaddr_in from;
        uint32_t length = sizeof(from);
        while (silent.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), length) > 0)
        {
            ++count;
            length = sizeof(from);
        }
        return count;
    };
    // Connect itself sends the first request, so this count is 1 before the client is drained at
    // all.
    int requests = countRequests();
    for (int step = 1; step < 12; ++step)
    {
        // At 499 ms nothing may be due, and one millisecond later exactly one more request is.
        // Step 1 brings the total to 2 and step 11 to 12.
        clock.now += 499;
        EXPECT_TRUE(Drain(client).empty());
        clock.now += 1;
        EXPECT_TRUE(Drain(client).empty());
        requests += countRequests();
        EXPECT_EQ(step + 1, requests);
    }
    clock.now += 499;
    EXPECT_TRUE(Drain(client).empty());
    clock.now += 1;
    const std::vector<ReceivedPacket> packets = Drain(client);
    // The last interval ends in the failure packet and not in a thirteenth request.
    EXPECT_EQ(0, countRequests());
    ASSERT_EQ(std::vector<uint8_t>{kIdConnectionAttemptFailed}, Identifiers(packets));
    EXPECT_EQ(LoopbackAddress(silentPort), packets[0].from);
    EXPECT_FALSE(client.IsConnected(LoopbackAddress(silentPort), true, true));
}

// Each case makes new peers, so no password, limit or connection carries over to the next one.
TEST(LegacyPeerKit, RefusedRequestsAndOfflinePingsAnswerWithTheirIdentifiers)
{
    struct Case
    {
        const char* name;
        const char* serverPassword;
        const char* clientPassword;
        uint16_t maximumIncoming;
        uint8_t expected;
    };
    const Case cases[] = {
        {"matching password", "secret", "secret", 2, kIdConnectionRequestAccepted},
        {"wrong password", "secret", "guess", 2, kIdInvalidPassword},
        {"missing password", "secret", nullptr, 2, kIdInvalidPassword},
        {"no free slot", nullptr, nullptr, 0, kIdNoFreeIncomingConnections},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RakPeer server;
        RakPeer client;
        ASSERT_TRUE(server.Startup(4, 1, 0, 0));
        ASSERT_TRUE(client.Startup(2, 1, 0, 0));
        server.SetMaximumIncomingConnections(c.maximumIncoming);
        server.SetIncomingPassword(c.serverPassword, c.serverPassword ? int32_t(strlen(c.serverPassword)) : 0);
        ASSERT_TRUE(client.Connect("127.0.0.1", server.GetLocalPort(), c.clientPassword,
                                   c.clientPassword ? int32_t(strlen(c.clientPassword)) : 0, 0, 12, 500, 0));
        // The server has to read the request before the client can find an answer. The server's
        // own packets are not looked at here.
        Drain(server);
        const std::vector<ReceivedPacket> packets = Drain(client);
        ASSERT_EQ(std::vector<uint8_t>{c.expected}, Identifiers(packets));
        EXPECT_EQ(c.expected == kIdConnectionRequestAccepted,
                  client.IsConnected(LoopbackAddress(server.GetLocalPort()), true, false));

        // An offline ping is answered unless the peer accepts nobody and was asked so.
        ASSERT_TRUE(client.Ping("127.0.0.1", server.GetLocalPort(), true, 0));
        // The two pings differ only in the flag that asks for an answer from peers accepting
        // connections. A server with a limit of 0 answers just the second, which gives one pong;
        // the other cases give two.
        ASSERT_TRUE(client.Ping("127.0.0.1", server.GetLocalPort(), false, 0));
        Drain(server);
        const std::vector<ReceivedPacket> pongs = Drain(client);
        const size_t expectedPongs = c.maximumIncoming == 0 ? 1 : 2;
        ASSERT_EQ(expectedPongs, pongs.size());
        EXPECT_EQ(kIdPong, pongs[0].Identifier());
        // A pong is the identifier and eight more bytes.
        EXPECT_EQ(9u, pongs[0].data.size());
    }
    RakPeer idle;
    // A peer that has not been started cannot ping. Once started, it still refuses host text that
    // is not a numeric address, both in Ping and in Connect.
    EXPECT_FALSE(idle.Ping("127.0.0.1", 9, false, 0));
    ASSERT_TRUE(idle.Startup(1, 1, 0, 0));
    EXPECT_FALSE(idle.Ping("-c", 9, false, 0));
    EXPECT_FALSE(idle.Connect("localhost", 9, nullptr, 0, 0, 12, 500, 0));
}

namespace
{
struct CallRecord
{
    int calls = 0;
    std::vector<uint8_t> input;
    uint32_t bits = 0;
    uint64_t timestamp = 0;
    SystemAddress sender;
};

// Counts the call and copies its parameters into the CallRecord given at registration, so that the
// test can read them after the handler has returned. Bits are rounded up to whole bytes: 33 bits
// take (33 + 7) / 8 = 5 bytes.
void RecordCall(RPCParameters* parameters)
{
    CallRecord& record = *static_cast<CallRecord*>(parameters->userData);
    ++record.calls;
    record.bits = parameters->numberOfBitsOfData;
    record.input.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    record.timestamp = parameters->remoteTimestamp;
    record.sender = parameters->sender;
}
} // namespace

// Receiving a call does not run it: the packet comes out of Receive like any other, and the
// handler runs only when the packet is passed to HandleRPCPacket, which returns an empty text on
// success and the error otherwise.
TEST(LegacyPeerKit, NamedCallsReachTheirHandlerWithBitsAndTimestamp)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.Start());
    pair.Exchange();
    const SystemAddress serverAddress = LoopbackAddress(pair.server.GetLocalPort());
    CallRecord record;
    pair.server.RegisterAsRemoteProcedureCall("__Test", &RecordCall, &record);

    // One bit for the flag and 32 for the number make the 33 bits expected below. The reader must
    // take them in the same order, since the number does not start on a byte boundary.
    BitStream parameters;
    parameters.WriteBool(true);
    parameters.WriteUInt32(0x12345678);
    const uint64_t time = 4242;
    ASSERT_TRUE(pair.client.RPC("__Test", &parameters, kHighPriority, kReliableOrdered, 0, serverAddress, false, &time));
    ASSERT_TRUE(pair.client.RPC("__Missing", nullptr, kHighPriority, kReliableOrdered, 0, serverAddress, false, nullptr));
    const std::vector<ReceivedPacket> packets = Drain(pair.server);
    ASSERT_EQ((std::vector<uint8_t>{kIdRemoteProcedureCall, kIdRemoteProcedureCall}), Identifiers(packets));
    // Drain has already given the original packets back to the peer, so this one points into the
    // copied bytes, which must outlive the call.
    Packet packet;
    packet.systemAddress = packets[0].from;
    packet.data = const_cast<uint8_t*>(packets[0].data.data());
    packet.length = uint32_t(packets[0].data.size());
    EXPECT_EQ("", pair.server.HandleRPCPacket(packet));
    EXPECT_EQ(1, record.calls);
    EXPECT_EQ(33u, record.bits);
    EXPECT_EQ(4242u, record.timestamp);
    EXPECT_EQ(pair.client.GetLocalPort(), record.sender.port);
    BitStream read(record.input.data(), record.input.size());
    bool flag = false;
    uint32_t value = 0;
    ASSERT_TRUE(read.ReadBool(flag));
    ASSERT_TRUE(read.ReadUInt32(value));
    EXPECT_TRUE(flag);
    EXPECT_EQ(0x12345678u, value);

    packet.data = const_cast<uint8_t*>(packets[1].data.data());
    packet.length = uint32_t(packets[1].data.size());
    EXPECT_EQ("Remote procedure call __Missing is not registered", pair.server.HandleRPCPacket(packet));
    // A parameter count that claims more bits than the packet holds calls nothing.
    std::vector<uint8_t> lying(packets[0].data);
    // The bit count starts at offset 8: the six letters of the name and two other bytes come
    // before it.
    const size_t bitsAt = 2 + strlen("__Test");
    lying[bitsAt] = 0x7F;
    packet.data = lying.data();
    packet.length = uint32_t(lying.size());
    EXPECT_EQ("Malformed parameters of remote procedure call __Test", pair.server.HandleRPCPacket(packet));
    // Neither the unknown name nor the false bit count reached the handler.
    EXPECT_EQ(1, record.calls);
}

// The loss is noticed through a reliable message that is never acknowledged, so the test has to
// send one after the client has gone.
TEST(LegacyPeerKit, APeerThatVanishesIsLostOnceItsMessagesGoUnacknowledged)
{
    ManualClock clock;
    ConnectedPair pair;
    // Only the server runs on the manual clock, and it does so from before the connection is made,
    // so that all its times come from one source.
    pair.server.SetClock(&ManualClock::Read, &clock);
    ASSERT_TRUE(pair.Start());
    pair.Exchange();
    const SystemAddress clientAddress = pair.serverPackets.at(0).from;
    pair.client.Shutdown(0, 0, kLowPriority);
    const uint8_t message[2] = {131, 1};
    ASSERT_TRUE(pair.server.Send(message, 2, kHighPriority, kReliableOrdered, 0, clientAddress, false));
    clock.now += RakPeer::kTimeoutMs;
    // At exactly the timeout the connection still stands; it is lost one millisecond later. The
    // empty result also shows that the client's shutdown sent no disconnection notice.
    EXPECT_TRUE(Drain(pair.server).empty());
    clock.now += 1;
    const std::vector<ReceivedPacket> packets = Drain(pair.server);
    ASSERT_EQ(std::vector<uint8_t>{kIdConnectionLost}, Identifiers(packets));
    EXPECT_EQ(clientAddress, packets[0].from);
    EXPECT_FALSE(pair.server.IsConnected(clientAddress, true, true));
}

namespace
{
// A peer of the kit's wire format driven by hand: it connects, sends reliable messages
// with whatever sequence it likes and reads back the acknowledgements.
struct RawReliablePeer
{
    // The first byte of each datagram tells its kind. These values must match the kit's, or the
    // server would not understand this peer.
    static constexpr uint8_t kConnectRequest = 0xA1;
    static constexpr uint8_t kConnectAccept = 0xA2;
    static constexpr uint8_t kReliableMessage = 0xA4;
    static constexpr uint8_t kAcknowledgement = 0xA6;

    UdpSocket socket;
    sockaddr_in server{};

    // Binds a free local port, remembers the server's address and sends the request. True means
    // only that the request was sent: the server must then be drained, and its answer is picked up
    // by TakeAcknowledgements.
    bool Connect(uint16_t port)
    {
        if (!socket.Bind("127.0.0.1", 0))
            return false;
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        BitStream request;
        request.WriteUInt8(kConnectRequest);
        request.WriteUInt64(0x5eed);
        request.WriteUInt16(0);
        return SendRaw(request.GetData(), request.GetNumberOfBytesUsed());
    }
    // True only when the whole datagram was handed over in one send.
    bool SendRaw(const uint8_t* data, size_t length)
    {
        return socket.SendTo(data, length, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) ==
               int64_t(length);
    }
    // The body is the sequence's low byte repeated, after a user identifier.
    bool SendReliable(uint32_t sequence, size_t bodyLength)
    {
        // Five header bytes, the kind and the sequence with its high byte first, come before the
        // body. Sequence 258 gives the header A4 00 00 01 02, then 140, then bytes of 2. The body
        // needs at least one byte, because the identifier is written into it.
        std::vector<uint8_t> datagram(5 + bodyLength, uint8_t(sequence));
        datagram[0] = kReliableMessage;
        for (int i = 0; i < 4; ++i)
            datagram[1 + i] = uint8_t(sequence >> (24 - 8 * i));
        datagram[5] = 140;
        return SendRaw(datagram.data(), datagram.size());
    }
    // The datagram kinds and acknowledged sequences that arrived since the last call.
    std::vector<uint32_t> TakeAcknowledgements(bool* accepted = nullptr)
    {
        // Reads until the socket is empty. The flag is only ever set to true, so the caller starts
        // it at false; an acceptance that arrives when no flag was passed is dropped, as is any
        // other kind of datagram.
        std::vector<uint32_t> sequences;
        uint8_t buffer[256];
        sockaddr_in from;
        uint32_t fromLength = sizeof(from);
        int64_t received;
        while ((received = socket.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength)) > 0)
        {
            fromLength = sizeof(from);
            if (buffer[0] == kConnectAccept && accepted != nullptr)
                *accepted = true;
            // The sequence is put together high byte first: A6 00 00 07 D0 acknowledges 2000. The
            // casts come before the shifts so that a high byte of 128 or more does not reach the
            // sign bit of an int.
            if (buffer[0] == kAcknowledgement && received == 5)
                sequences.push_back(uint32_t(buffer[1]) << 24 | uint32_t(buffer[2]) << 16 | uint32_t(buffer[3]) << 8 |
                                    buffer[4]);
        }
        return sequences;
    }
};
} // namespace

// A reliable message ahead of the next one expected is held back until the gap closes,
// but only so far ahead and so many bytes: a peer that skips one sequence and sends on
// made the connection keep everything (2,000 messages of 30,000 bytes held 58 MiB and
// delivered nothing). A message beyond the bound is not acknowledged, so a sender sends
// it again and it is delivered, in order and once, when its turn comes.
TEST(LegacyPeerKit, AConnectionHoldsBackABoundedRunOfReliableMessagesAndRefusesTheRestUnacknowledged)
{
    RakPeer server;
    ASSERT_TRUE(server.Startup(4, 1, 0, 0));
    server.SetMaximumIncomingConnections(2);
    RawReliablePeer peer;
    ASSERT_TRUE(peer.Connect(server.GetLocalPort()));
    ASSERT_EQ(std::vector<uint8_t>{kIdNewIncomingConnection}, Identifiers(Drain(server)));
    bool accepted = false;
    peer.TakeAcknowledgements(&accepted);
    ASSERT_TRUE(accepted);

    // Sequence 0 skipped: each message is read before the next is sent (the socket's
    // buffer would drop most of them otherwise).
    constexpr uint32_t kSent = 2000;
    constexpr size_t kBody = 30000;
    std::vector<uint32_t> acknowledged;
    for (uint32_t sequence = 1; sequence <= kSent; ++sequence)
    {
        ASSERT_TRUE(peer.SendReliable(sequence, kBody));
        // Nothing may be delivered while sequence 0 is missing, whether the message was kept or
        // refused.
        EXPECT_TRUE(Drain(server).empty()) << sequence;
        for (uint32_t ack : peer.TakeAcknowledgements())
            acknowledged.push_back(ack);
    }
    // A held message is acknowledged when it arrives and a refused one is not, so the number of
    // acknowledgements is the number of messages held.
    const uint32_t held = uint32_t(acknowledged.size());
    ASSERT_GT(held, 0u);
    // With bodies of this size the byte limit is reached before the window is full. The held
    // messages are an unbroken run from 1: once one has been refused, no later one was taken in
    // its place.
    EXPECT_LE(held, RakPeer::kHeldBackBytes / kBody);
    EXPECT_LT(held, RakPeer::kHeldBackWindow);
    for (uint32_t i = 0; i < held; ++i)
        EXPECT_EQ(i + 1, acknowledged[i]);

    // Far ahead, even small, and not within the window: refused too.
    const uint32_t farAhead[] = {RakPeer::kHeldBackWindow, 0x7fffffffu};
    // With 0 still the next sequence expected, the window covers 0 to kHeldBackWindow - 1, so the
    // first value here is the nearest one outside it.
    for (uint32_t sequence : farAhead)
    {
        ASSERT_TRUE(peer.SendReliable(sequence, 8));
        EXPECT_TRUE(Drain(server).empty());
        EXPECT_TRUE(peer.TakeAcknowledgements().empty()) << sequence;
    }

    // The gap closes: what was held comes out behind it; then the sender's repeats of
    // what went unacknowledged, and one repeat of a delivered message, which is only
    // acknowledged again.
    std::vector<uint32_t> delivered;
    // Sends one sequence, collects whatever the server then delivers and expects an
    // acknowledgement of that sequence alone. Messages released from the held run add none, since
    // theirs were sent on arrival. An ASSERT in here leaves only the lambda, not the test.
    auto deliver = [&](uint32_t sequence) {
        ASSERT_TRUE(peer.SendReliable(sequence, kBody));
        for (const ReceivedPacket& packet : Drain(server))
        {
            ASSERT_EQ(kBody, packet.data.size());
            ASSERT_EQ(140u, packet.Identifier());
            // The delivered data starts at the identifier, so byte 1 is the first that carries the
            // sequence's low byte.
            delivered.push_back(packet.data[1]);
        }
        EXPECT_EQ(std::vector<uint32_t>{sequence}, peer.TakeAcknowledgements());
    };
    deliver(0);
    // Sequence 0 itself and the whole held run behind it come out in a single drain.
    EXPECT_EQ(held + 1, delivered.size());
    for (uint32_t sequence = held + 1; sequence <= kSent; ++sequence)
        deliver(sequence);
    // Sequence 7 was delivered long ago, so it must be acknowledged but add nothing; the total
    // stays at 2001.
    deliver(7);
    ASSERT_EQ(kSent + 1, delivered.size());
    // Only the low byte travels in the body, so sequence 258 shows up as 2. Together with the
    // exact total, this checks that the messages came in order and once each.
    for (uint32_t sequence = 0; sequence <= kSent; ++sequence)
        EXPECT_EQ(uint8_t(sequence), delivered[sequence]) << sequence;
}
