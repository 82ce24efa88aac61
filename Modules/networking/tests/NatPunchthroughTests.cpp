#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/NatPunchthroughClient.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/PeerKitHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace networking;

namespace
{
// A facilitator for tests: takes connections, records punch-through requests and the
// GUID each asks for, and sends the results the test gives.
struct FakeFacilitator
{
    RakPeer peer;
    std::vector<uint64_t> requestedTargets;
    std::vector<SystemAddress> clients;

    FakeFacilitator()
    {
        peer.Startup(8, 1, 0, 0);
        peer.SetMaximumIncomingConnections(8);
    }
    SystemAddress Address() const { return LoopbackAddress(peer.GetLocalPort()); }
    void Pump()
    {
        for (const ReceivedPacket& packet : Drain(peer))
        {
            if (packet.Identifier() == kIdNewIncomingConnection)
                clients.push_back(packet.from);
            if (packet.Identifier() != kIdNatPunchthroughRequest)
                continue;
            BitStream in(packet.data.data(), packet.data.size());
            in.IgnoreBits(8);
            uint64_t target = 0;
            in.ReadUInt64(target);
            requestedTargets.push_back(target);
        }
    }
    void Send(const BitStream& message, const SystemAddress& to)
    {
        peer.Send(&message, kHighPriority, kReliableOrdered, 0, to, false);
    }
};

struct Messages
{
    std::vector<std::string> sent;
    static void Record(void* self, LegacyScriptMessage message, bool hasArgument, int32_t argument)
    {
        std::string text = LegacyScriptMessageName(message);
        if (hasArgument)
            text += "(" + std::to_string(argument) + ")";
        static_cast<Messages*>(self)->sent.push_back(text);
    }
};

void Pump(FakeFacilitator& facilitator, networking::NetworkManager& manager, int rounds = 6)
{
    for (int i = 0; i < rounds; ++i)
    {
        facilitator.Pump();
        manager.NetworkUpdate();
    }
}

RakNetGUID Target()
{
    RakNetGUID guid;
    guid.g = 77;
    return guid;
}

// A peer that sends the client an initiated punch-through success. The kit hands over
// a message only from a connected peer, so the sender reaches the client over a
// connection of its own (the punched hole) and closes it as it sends the result,
// leaving the way free for a real connection. Returns what reached the sender while
// the client updated, by identifier.
std::vector<uint8_t> SendInitiatedSuccess(networking::NetworkManager& client, RakPeer& sender)
{
    sender.Startup(4, 1, 0, 0);
    sender.SetMaximumIncomingConnections(4);
    sender.SetIncomingPassword("door", 4);
    client.GetPeer().SetMaximumIncomingConnections(1);
    EXPECT_TRUE(sender.Connect("127.0.0.1", client.GetPeer().GetLocalPort(), nullptr, 0, 0, 12, 500, 0));
    // The hole: accepted by the client's kit before its manager sees anything.
    std::vector<ReceivedPacket> atClient = Drain(client.GetPeer());
    EXPECT_EQ(1u, atClient.size());
    EXPECT_TRUE(!atClient.empty() && atClient[0].Identifier() == kIdNewIncomingConnection);
    EXPECT_EQ(kIdConnectionRequestAccepted, Drain(sender).at(0).Identifier());
    const uint8_t result[] = {kIdNatPunchthroughSucceeded, 1};
    EXPECT_TRUE(sender.Send(result, 2, kHighPriority, kReliableOrdered, 0, LoopbackAddress(client.GetPeer().GetLocalPort()), false));
    sender.CloseConnection(LoopbackAddress(client.GetPeer().GetLocalPort()), true, 0, kLowPriority);

    std::vector<uint8_t> atSender;
    for (int i = 0; i < 6; ++i)
    {
        client.NetworkUpdate();
        for (const ReceivedPacket& packet : Drain(sender))
            atSender.push_back(packet.Identifier());
    }
    return atSender;
}
} // namespace

TEST(LegacyNatPunchthrough, AClientAsksTheFacilitatorForItsTargetOnceConnected)
{
    LogLines lines;
    FakeFacilitator facilitator;
    networking::NetworkManager client;
    client.SetDebugLevel(1);
    client.StoreFacilitatorAddress(facilitator.Address());
    ASSERT_EQ(0, client.Connect(Target(), "door"));
    EXPECT_TRUE(client.GetUseNat());
    EXPECT_TRUE(facilitator.requestedTargets.empty());
    Pump(facilitator, client);
    EXPECT_EQ((std::vector<uint64_t>{77}), facilitator.requestedTargets);
    EXPECT_TRUE(lines.Contains("Sent connect request to facilitator at " + AddressText(facilitator.Address(), true)));
    EXPECT_TRUE(lines.Contains("Doing NAT punch through to 77 using " + AddressText(facilitator.Address(), false)));
    EXPECT_EQ(kPeerDisconnected, client.GetPeerType());
}

TEST(LegacyNatPunchthrough, EachPunchthroughResultHasItsMessageAndScriptMessage)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::string message;
        std::vector<std::string> scripts;
    };
    const std::string at = "%FACILITATOR%";
    const std::vector<uint8_t> guid77 = {0, 0, 0, 0, 0, 0, 0, 77};
    auto with = [](uint8_t identifier, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> bytes{identifier};
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    const Case cases[] = {
        {with(kIdNatTargetNotConnected, guid77), "NAT target 77 not connected to NAT facilitator " + at,
         {"OnFailedToConnect(69)"}},
        {with(kIdNatTargetUnresponsive, guid77), "Connection to target 77 lost\n", {"OnFailedToConnect(71)"}},
        {with(kIdNatPunchthroughFailed, {0x80}), "Initiating NAT punchthrough attempt to target", {"OnFailedToConnect(73)"}},
        {with(kIdNatPunchthroughFailed, {0x00}), "Receiving NAT punchthrough attempt from target", {}},
        {with(kIdNatPunchthroughSucceeded, {0}), "Successfully accepted NAT punchthrough connection from " + at, {}},
    };
    for (const Case& c : cases)
    {
        LogLines lines;
        FakeFacilitator facilitator;
        networking::NetworkManager client;
        Messages scripts;
        client.SetDebugLevel(1);
        client.SetScriptMessageSink(&Messages::Record, &scripts);
        client.StoreFacilitatorAddress(facilitator.Address());
        ASSERT_EQ(0, client.Connect(Target(), ""));
        Pump(facilitator, client);
        ASSERT_EQ(1u, facilitator.clients.size());
        BitStream result;
        result.WriteBytes(c.bytes.data(), c.bytes.size());
        facilitator.Send(result, facilitator.clients[0]);
        Pump(facilitator, client);
        std::string message = c.message;
        if (message.find(at) != std::string::npos)
            message.replace(message.find(at), at.size(), AddressText(facilitator.Address(), true));
        EXPECT_TRUE(lines.Contains(message)) << message;
        EXPECT_EQ(c.scripts, scripts.sent) << message;
        EXPECT_FALSE(lines.Contains("Unhandled message")) << message;
    }
}

TEST(LegacyNatPunchthrough, AServerWithNatStaysConnectedToTheFacilitator)
{
    LogLines lines;
    FakeFacilitator facilitator;
    networking::NetworkManager server;
    server.SetDebugLevel(1);
    server.StoreFacilitatorAddress(facilitator.Address());
    ASSERT_EQ(0, server.InitializeServer(4, 0, true));
    Pump(facilitator, server);
    ASSERT_EQ(1u, facilitator.clients.size());
    EXPECT_TRUE(lines.Contains("Connected to facilitator at " + AddressText(facilitator.Address(), true) + "\n"));

    // Losing it, the server connects again; the facilitator is no player.
    facilitator.peer.CloseConnection(facilitator.clients[0], true, 0, kLowPriority);
    Pump(facilitator, server);
    EXPECT_TRUE(lines.Contains("Connection lost to NAT facilitator, reconnecting.\n"));
    EXPECT_FALSE(lines.Contains("???"));
    EXPECT_EQ(2u, facilitator.clients.size());

    // A redirect moves a connected server to the new facilitator.
    FakeFacilitator moved;
    server.SetFacilitatorAddress(moved.Address());
    for (int i = 0; i < 6; ++i)
    {
        moved.Pump();
        Pump(facilitator, server, 1);
    }
    EXPECT_EQ(1u, moved.clients.size());
    EXPECT_EQ(kPeerServer, server.GetPeerType());
    // The old facilitator's goodbye is ignored, not answered by reconnecting to it.
    EXPECT_EQ(2u, facilitator.clients.size());
}

TEST(LegacyNatPunchthrough, ConnectingToAnAddressTurnsNatOff)
{
    FakeFacilitator server;
    networking::NetworkManager client;
    client.SetUseNat(true);
    ASSERT_EQ(0, client.Connect("127.0.0.1", server.peer.GetLocalPort(), 0, ""));
    EXPECT_FALSE(client.GetUseNat());
}

TEST(LegacyNatPunchthrough, ReadingTheFacilitatorResolvesItsDefaultHostWritingDoesNot)
{
    const char* const unresolved = "Cannot resolve facilitator address";
    LogLines lines;
    networking::NetworkManager manager;
    manager.StoreFacilitatorAddress(SystemAddress{0, 1234});
    EXPECT_FALSE(lines.Contains(unresolved));
    EXPECT_EQ(0u, manager.GetStoredFacilitatorAddress().binaryAddress);
    EXPECT_EQ(1234, manager.GetFacilitatorAddress().port);
    EXPECT_TRUE(lines.Contains(unresolved));
    // Quitting forgets the setting and the use of NAT.
    manager.SetUseNat(true);
    manager.NetworkShutdown();
    EXPECT_FALSE(manager.GetUseNat());
    EXPECT_EQ(networking::NetworkManager::kDefaultFacilitatorPort, manager.GetStoredFacilitatorAddress().port);
}

// The punch-through that this peer initiated succeeds: the result comes from the
// target, and the client connects on to it with its connect password and asks it for
// its initialisation.
TEST(LegacyNatPunchthrough, AnInitiatedPunchthroughConnectsOnToTheTarget)
{
    LogLines lines;
    FakeFacilitator facilitator;
    networking::NetworkManager client;
    client.SetDebugLevel(1);
    client.StoreFacilitatorAddress(facilitator.Address());
    ASSERT_EQ(0, client.Connect(Target(), "door"));
    Pump(facilitator, client);
    ASSERT_EQ((std::vector<uint64_t>{77}), facilitator.requestedTargets);

    RakPeer target;
    const std::vector<uint8_t> atTarget = SendInitiatedSuccess(client, target);
    const SystemAddress targetAddress = LoopbackAddress(target.GetLocalPort());
    EXPECT_TRUE(lines.Contains("Successfully performed NAT punchthrough to " + AddressText(targetAddress, true) + "\n"));
    EXPECT_FALSE(lines.Contains("Failed to connect. This is caused by"));
    EXPECT_EQ(targetAddress, client.GetServerAddress());
    // The password opened the target's door, and the client asked for its player.
    EXPECT_EQ((std::vector<uint8_t>{kIdNewIncomingConnection, 131}), atTarget);
    EXPECT_TRUE(lines.Contains("Connected to " + AddressText(targetAddress, true) + "\n"));
}

// A connected peer that sends an initiated success while this client has asked the
// facilitator for nothing (its request was never sent): the client stays where it was
// and connects to no one.
TEST(LegacyNatPunchthrough, AnInitiatedSuccessNobodyAskedForIsIgnored)
{
    LogLines lines;
    FakeFacilitator facilitator;
    networking::NetworkManager client;
    client.SetDebugLevel(1);
    client.StoreFacilitatorAddress(facilitator.Address());
    ASSERT_EQ(0, client.Connect(Target(), "door"));
    const SystemAddress serverBefore = client.GetServerAddress();

    RakPeer stranger;
    const std::vector<uint8_t> atStranger = SendInitiatedSuccess(client, stranger);
    EXPECT_TRUE(lines.Contains("Ignoring NAT punchthrough result from " + AddressText(LoopbackAddress(stranger.GetLocalPort()), true) +
                               ": no punchthrough was requested\n"));
    EXPECT_FALSE(lines.Contains("Successfully performed NAT punchthrough"));
    EXPECT_EQ(serverBefore, client.GetServerAddress());
    EXPECT_TRUE(atStranger.empty());
}
