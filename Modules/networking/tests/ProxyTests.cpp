#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/PeerKitHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace networking;

namespace
{
// A proxy server for tests: takes the server's connection and records its relay
// service requests; the test sends the replies and relayed messages.
struct FakeProxy
{
    RakPeer peer;
    std::vector<int32_t> serviceRequests;
    SystemAddress server;

    FakeProxy()
    {
        peer.Startup(8, 1, 0, 0);
        peer.SetMaximumIncomingConnections(8);
    }
    SystemAddress Address() const { return LoopbackAddress(peer.GetLocalPort()); }
    void Pump()
    {
        for (const ReceivedPacket& packet : Drain(peer))
        {
            if (packet.Identifier() == kIdNewIncomingConnection || packet.Identifier() == kIdConnectionRequestAccepted)
                server = packet.from;
            if (packet.Identifier() != 136)
                continue;
            BitStream in(packet.data.data(), packet.data.size());
            in.IgnoreBits(8);
            int32_t request = 0;
            in.ReadInt32(request);
            serviceRequests.push_back(request);
        }
    }
    void Send(const BitStream& message) { peer.Send(&message, kHighPriority, kReliableOrdered, 0, server, false); }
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

struct ProxyRig
{
    FakeProxy proxy;
    networking::NetworkManager server;
    Messages scripts;

    ProxyRig()
    {
        server.SetDebugLevel(2);
        server.SetScriptMessageSink(&Messages::Record, &scripts);
        server.SetUseProxy(true);
        server.SetProxyAddress(proxy.Address());
    }
    void Pump(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i)
        {
            proxy.Pump();
            server.NetworkUpdate();
        }
    }
};
} // namespace

TEST(LegacyProxy, AServerIsInitialisedOnceTheProxyGivesItARelayPort)
{
    struct Case
    {
        uint16_t port;
        std::string message;
        std::vector<std::string> scripts;
        uint16_t relayPort;
    };
    const Case cases[] = {
        {30000, "Successfully initialized relay service from proxy server. Using port 30000.", {"OnServerInitialized(-2)"},
         30000},
        {0, "Failed to initialize relay service from proxy server. No available ports reported.",
         {"OnServerInitialized(-1)"}, 0},
    };
    for (const Case& c : cases)
    {
        LogLines lines;
        ProxyRig rig;
        ASSERT_EQ(0, rig.server.InitializeServer(4, 0, false));
        EXPECT_TRUE(rig.scripts.sent.empty());
        rig.Pump();
        EXPECT_EQ((std::vector<int32_t>{1}), rig.proxy.serviceRequests);
        EXPECT_TRUE(lines.Contains("Sending init req. to proxy server at " + AddressText(rig.proxy.Address(), true)));

        BitStream reply;
        reply.WriteUInt8(136);
        reply.WriteUInt32(3);
        reply.WriteUInt16(c.port);
        rig.proxy.Send(reply);
        rig.Pump();
        EXPECT_TRUE(lines.Contains("Proxy version 3")) << c.message;
        EXPECT_TRUE(lines.Contains(c.message)) << c.message;
        EXPECT_EQ(c.scripts, rig.scripts.sent) << c.message;
        EXPECT_EQ(c.relayPort, rig.server.GetRelayPort()) << c.message;
        // Scripts see the server's public endpoint as player -2: the proxy's address and
        // GUID with the relay port.
        EXPECT_EQ(c.relayPort, rig.server.GetPort(-2)) << c.message;
        EXPECT_EQ("127.0.0.1", rig.server.GetPlayerIPAddress(-2)) << c.message;
        EXPECT_EQ(rig.proxy.peer.GetMyGUID().ToString(), rig.server.GetPlayerGUID(-2)) << c.message;
    }
}

TEST(LegacyProxy, WithoutAProxyToReachTheServerStillRunsButIsNeverInitialised)
{
    LogLines lines;
    networking::NetworkManager server;
    Messages scripts;
    server.SetScriptMessageSink(&Messages::Record, &scripts);
    server.SetUseProxy(true);
    ASSERT_EQ(0, server.InitializeServer(4, 0, false));
    EXPECT_TRUE(lines.Contains("Failed to connect to proxy server at 0.0.0.0:10746."));
    EXPECT_TRUE(scripts.sent.empty());
    EXPECT_EQ(kPeerServer, server.GetPeerType());
    // Quitting forgets the proxy settings.
    server.NetworkShutdown();
    EXPECT_FALSE(server.GetUseProxy());
    EXPECT_EQ(networking::NetworkManager::kDefaultProxyPort, server.GetProxyAddress().port);
}

TEST(LegacyProxy, AProxyWithAnotherPasswordRefusesTheServerWithItsOwnMessage)
{
    LogLines lines;
    ProxyRig rig;
    rig.proxy.peer.SetIncomingPassword("right", 5);
    rig.server.SetProxyPassword("wrong");
    ASSERT_EQ(0, rig.server.InitializeServer(4, 0, false));
    rig.Pump();
    EXPECT_TRUE(lines.Contains("The proxy server is using a password and has refused our connection because we did "
                               "not set it correctly."));
    EXPECT_FALSE(lines.Contains("The remote system is using a password"));
    EXPECT_EQ((std::vector<std::string>{"OnFailedToConnect(23)"}), rig.scripts.sent);
    EXPECT_TRUE(rig.proxy.serviceRequests.empty());
}

TEST(LegacyProxy, RelayedMessagesComeFromTheLatestProxyAndMalformedOnesAreRefused)
{
    LogLines lines;
    ProxyRig rig;
    ASSERT_EQ(0, rig.server.InitializeServer(4, 0, false));
    rig.Pump();

    // Another proxy connects and relays: its address becomes the proxy's.
    FakeProxy other;
    other.peer.Connect("127.0.0.1", rig.server.GetPeer().GetLocalPort(), nullptr, 0, 0, 12, 500, 0);
    for (int i = 0; i < 6; ++i)
    {
        other.Pump();
        rig.Pump(1);
    }
    SystemAddress client;
    AddressFromText("10.0.0.1", 7777, client);
    BitStream relayed;
    relayed.WriteUInt8(135);
    relayed.WriteAddress(client);
    relayed.WriteUInt8(99);
    other.Send(relayed);
    for (int i = 0; i < 6; ++i)
    {
        other.Pump();
        rig.Pump(1);
    }
    EXPECT_TRUE(lines.Contains("Unhandled relayed message 99 from " + AddressText(other.Address(), true)));
    EXPECT_EQ(other.Address(), rig.server.GetProxyAddress());

    // A relayed state update is the client's, and a client that is no player owns no
    // view: refused like any other.
    lines.Clear();
    BitStream state;
    state.WriteUInt8(135);
    state.WriteAddress(client);
    state.WriteUInt8(kIdTimestamp);
    state.WriteUInt64(5000);
    state.WriteUInt8(127);
    state.WriteUInt8(0);
    state.WriteUInt8(0);
    other.Send(state);
    for (int i = 0; i < 6; ++i)
    {
        other.Pump();
        rig.Pump(1);
    }
    EXPECT_TRUE(lines.Contains("State update from client 10.0.0.1:7777, through proxy"));
    EXPECT_FALSE(lines.Contains("Unhandled relayed message 127"));

    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {{135, 0xF5, 0xFF, 0xFF}, "Malformed relayed message from"},
        {{135, 0xF5, 0xFF, 0xFF, 0xFE, 0x1E, 0x61}, "Malformed relayed message from"},
        {{136, 0, 0, 0, 3, 0x75}, "Malformed relay service reply from"},
    };
    for (const Case& c : cases)
    {
        lines.Clear();
        BitStream message;
        message.WriteBytes(c.bytes.data(), c.bytes.size());
        other.Send(message);
        for (int i = 0; i < 6; ++i)
        {
            other.Pump();
            rig.Pump(1);
        }
        EXPECT_TRUE(lines.Contains(c.message)) << c.message;
    }
    EXPECT_TRUE(rig.scripts.sent.empty());
}
