#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/networking/tests/NetworkTestObjects.h"
#include "Modules/networking/tests/PeerKitHelpers.h"
#include "Runtime/objects/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
// A relay proxy for tests: the server asks it for relay service (136); a client asks
// it for a server (132) and from then on every message between the two passes
// through here: what a client sends behind 133 reaches the server as 135 with the
// client's address, what the server sends behind 134 reaches the client it names.
struct RelayProxy
{
    struct Request
    {
        SystemAddress server;
        std::string password;
        bool useNat = false;
    };
    RakPeer peer;
    SystemAddress server;
    std::vector<SystemAddress> clients;
    std::vector<Request> requests;
    // Calls that came without a relay prefix, which the proxy passes nowhere.
    std::vector<SystemAddress> bareCalls;

    RelayProxy()
    {
        peer.Startup(8, 1, 0, 0);
        peer.SetMaximumIncomingConnections(8);
    }
    SystemAddress Address() const { return LoopbackAddress(peer.GetLocalPort()); }
    void ToServer(const SystemAddress& client, const uint8_t* message, size_t length)
    {
        BitStream relayed;
        WriteRelayHeader(relayed, kProxyRelayedFromClient, client);
        relayed.WriteBytes(message, length);
        peer.Send(&relayed, kHighPriority, kReliableOrdered, 0, server, false);
    }
    bool IsClient(const SystemAddress& address) const
    {
        return std::find(clients.begin(), clients.end(), address) != clients.end();
    }
    void Pump()
    {
        for (const ReceivedPacket& packet : Drain(peer))
        {
            BitStream in(packet.data.data(), packet.data.size());
            switch (packet.Identifier())
            {
                case kProxyRelayService:
                {
                    server = packet.from;
                    BitStream reply;
                    WriteRelayServiceReply(reply, 3, 30000);
                    peer.Send(&reply, kHighPriority, kReliableOrdered, 0, server, false);
                    break;
                }
                case kProxyInitializationRequest:
                {
                    Request request;
                    if (!ReadProxyInitializationRequest(in, request.server, request.password, request.useNat))
                        break;
                    requests.push_back(request);
                    clients.push_back(packet.from);
                    // The server hears the client's request behind the proxy's version.
                    const uint8_t initialisation[] = {131, 0, 0, 0, 3, 0, 0, 0, 1};
                    ToServer(packet.from, initialisation, sizeof(initialisation));
                    break;
                }
                case kProxyRelayToServer:
                    if (IsClient(packet.from))
                        ToServer(packet.from, packet.data.data() + 1, packet.data.size() - 1);
                    break;
                case kProxyRelayToClient:
                {
                    SystemAddress client;
                    if (packet.from == server && ReadRelayHeader(in, kProxyRelayToClient, client) && IsClient(client))
                        peer.Send(packet.data.data() + 7, uint32_t(packet.data.size() - 7), kHighPriority,
                                  kReliableOrdered, 0, client, false);
                    break;
                }
                case kIdDisconnectionNotification:
                case kIdConnectionLost:
                    if (IsClient(packet.from))
                    {
                        const uint8_t gone[] = {kIdDisconnectionNotification};
                        ToServer(packet.from, gone, 1);
                        clients.erase(std::find(clients.begin(), clients.end(), packet.from));
                    }
                    break;
                case kIdRemoteProcedureCall:
                    bareCalls.push_back(packet.from);
                    break;
                default:
                    break;
            }
        }
    }
};

// A player of the proxied game: its manager, its script messages, the test's calls
// that reached it ("value from player"), and a view observing a transform of its own.
// On the server the call handler passes calls on by mode, as a view's does.
struct ProxiedPlayer
{
    networking::NetworkManager manager;
    Messages scripts;
    std::vector<std::string> calls;
    Transform* transform = MakeAwakeObject<Transform>();
    NetworkView* view = nullptr;

    explicit ProxiedPlayer(const RelayProxy& proxy)
    {
        manager.SetDebugLevel(2);
        manager.SetScriptMessageSink(&Messages::Record, &scripts);
        manager.SetUseProxy(true);
        manager.SetProxyAddress(proxy.Address());
        manager.SetSendRate(0.0f);
        manager.RegisterRPC("Say", &ProxiedPlayer::Say, this);
        view = MakeObservingView(manager, transform);
    }
    ~ProxiedPlayer()
    {
        DeleteObject(view);
        DeleteObject(transform);
    }
    ProxiedPlayer(const ProxiedPlayer&) = delete;

    static void Say(RPCParameters* parameters)
    {
        ProxiedPlayer& self = *static_cast<ProxiedPlayer*>(parameters->userData);
        RecordAndRelaySay(self.manager, self.calls, parameters);
    }
    static BitStream SayParameters(int32_t mode, int32_t value)
    {
        BitStream parameters;
        parameters.WriteInt32(mode);
        parameters.WriteInt32(value);
        return parameters;
    }
    void Call(int32_t mode, int32_t value)
    {
        manager.SendRPC("Say", mode, SayParameters(mode, value), NetworkViewID{0, 60, 0}, 0);
    }
    template<typename Vector>
    Vector Take(Vector& from)
    {
        Vector taken;
        taken.swap(from);
        return taken;
    }
    std::vector<std::string> TakeCalls() { return Take(calls); }
    std::vector<std::string> TakeScripts() { return Take(scripts.sent); }
};

typedef std::vector<std::string> Texts;

void Pump(RelayProxy& proxy, std::initializer_list<ProxiedPlayer*> players, int rounds = 8)
{
    for (int i = 0; i < rounds; ++i)
    {
        proxy.Pump();
        for (ProxiedPlayer* player : players)
            player->manager.NetworkUpdate();
    }
}
} // namespace

// A server and two clients that each reach it only through the proxy: the clients get
// their players, calls and states pass both ways relayed, and a client leaving is the
// server's proxied disconnection.
TEST(LegacyProxy, ClientsPlayWithTheServerThroughTheProxy)
{
    LogLines lines;
    RelayProxy proxy;
    ProxiedPlayer server(proxy);
    ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
    Pump(proxy, {&server});
    EXPECT_EQ(Texts{"OnServerInitialized(-2)"}, server.TakeScripts());
    server.Call(kRPCAll | kRPCBuffered, 20);

    ProxiedPlayer first(proxy);
    ProxiedPlayer second(proxy);
    const uint16_t serverPort = server.manager.GetPeer().GetLocalPort();
    ASSERT_EQ(0, first.manager.Connect("127.0.0.1", serverPort, 0, "secret"));
    EXPECT_TRUE(lines.Contains("Sent connect request to proxy at " + AddressText(proxy.Address(), true)));
    Pump(proxy, {&server, &first});
    ASSERT_EQ(0, second.manager.Connect("127.0.0.1", serverPort, 0, ""));
    Pump(proxy, {&server, &first, &second});

    // The proxy heard which server each client wants and the first one's password.
    ASSERT_EQ(2u, proxy.requests.size());
    EXPECT_EQ(LoopbackAddress(serverPort), proxy.requests[0].server);
    EXPECT_EQ("secret", proxy.requests[0].password);
    EXPECT_EQ("", proxy.requests[1].password);
    EXPECT_TRUE(lines.Contains("Sending init req. to 127.0.0.1:" + std::to_string(serverPort) + ", relayed through proxy"));
    // The server knows them as proxied players at their own addresses, under the
    // proxy's GUID; each client talks to the proxy as its server and got the server's
    // buffered call through it.
    EXPECT_EQ((Texts{"OnPlayerConnected(1)", "OnPlayerConnected(2)"}), server.TakeScripts());
    ASSERT_EQ(2u, server.manager.GetPlayers().size());
    for (size_t i = 0; i < 2; ++i)
    {
        const ConnectedPlayer& player = server.manager.GetPlayers()[i];
        EXPECT_TRUE(player.proxied);
        EXPECT_EQ(proxy.clients[i], player.address);
        EXPECT_EQ(proxy.peer.GetMyGUID().ToString(), player.guidText);
    }
    EXPECT_TRUE(lines.Contains("Registering new proxied client " + AddressText(proxy.clients[0], true)));
    for (ProxiedPlayer* client : {&first, &second})
    {
        EXPECT_EQ(kPeerClient, client->manager.GetPeerType());
        EXPECT_EQ(proxy.Address(), client->manager.GetServerAddress());
        EXPECT_EQ(Texts{"OnConnectedToServer"}, client->TakeScripts());
        EXPECT_EQ(Texts{"20 from 0"}, client->TakeCalls());
    }
    EXPECT_EQ(1, first.manager.GetPlayerID());
    EXPECT_EQ(2, second.manager.GetPlayerID());

    // Calls by mode, and to one player, relayed both ways.
    struct Case
    {
        const char* what;
        void (*send)(ProxiedPlayer& server, ProxiedPlayer& first);
        Texts atServer, atFirst, atSecond;
    };
    const Case cases[] = {
        {"a client's call to the server", [](ProxiedPlayer&, ProxiedPlayer& f) { f.Call(kRPCServer, 10); },
         {"10 from 1"}, {}, {}},
        {"a client's call to the others", [](ProxiedPlayer&, ProxiedPlayer& f) { f.Call(kRPCOthers, 11); },
         {"11 from 1"}, {}, {"11 from 0"}},
        {"the server's call to everyone", [](ProxiedPlayer& s, ProxiedPlayer&) { s.Call(kRPCAll, 12); },
         {}, {"12 from 0"}, {"12 from 0"}},
        {"the server's call to one player",
         [](ProxiedPlayer& s, ProxiedPlayer&) {
             s.manager.SendRPCToPlayer("Say", s.manager.GetPlayers()[1], ProxiedPlayer::SayParameters(0, 13), 0);
         },
         {}, {}, {"13 from 0"}},
        {"a client's call while its sending to the server is off goes bare to the proxy",
         [](ProxiedPlayer&, ProxiedPlayer& f) {
             f.manager.SetSendingEnabled(0, 0, false);
             f.Call(kRPCServer, 15);
             f.manager.SetSendingEnabled(0, 0, true);
         },
         {}, {}, {}},
        {"a call the server passes to one player",
         [](ProxiedPlayer& s, ProxiedPlayer&) {
             s.manager.RelayRPCToPlayer("Say", ProxiedPlayer::SayParameters(0, 14), 1);
         },
         {}, {"14 from 0"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.send(server, first);
        Pump(proxy, {&server, &first, &second});
        EXPECT_EQ(c.atServer, server.TakeCalls());
        EXPECT_EQ(c.atFirst, first.TakeCalls());
        EXPECT_EQ(c.atSecond, second.TakeCalls());
    }
    EXPECT_EQ(std::vector<SystemAddress>{proxy.clients[0]}, proxy.bareCalls);
    EXPECT_TRUE(lines.Contains("Performing proxied RPC 'Say' to server " + AddressText(proxy.Address(), true)));
    EXPECT_TRUE(lines.Contains("Server sending proxied relay specific target RPC 'Say' to "));

    // The server's view state reaches both clients relayed: the initial state, then a
    // delta.
    const NetworkViewID serverView = server.manager.AllocateViewID();
    for (ProxiedPlayer* player : {&server, &first, &second})
        player->view->SetViewID(serverView);
    for (float x : {3.0f, 5.0f})
    {
        server.transform->SetLocalPosition(Vector3f(x, 1, 0));
        server.manager.SendStateUpdates();
        Pump(proxy, {&server, &first, &second});
        EXPECT_EQ(Vector3f(x, 1, 0), first.transform->GetLocalPosition());
        EXPECT_EQ(Vector3f(x, 1, 0), second.transform->GetLocalPosition());
    }
    EXPECT_TRUE(lines.Contains("Sending initial state relay message through proxy, destination is " +
                               AddressText(proxy.clients[0], true)));
    EXPECT_TRUE(lines.Contains("Sending state update relay message through proxy, destination is "));

    // A client's own view: its state reaches the server behind the relay prefix, and
    // the view ID batch it asks for on the way comes back through the proxy.
    // The second number leaves fewer free than the minimum, so the client asks for more.
    first.manager.AllocateViewID();
    const NetworkViewID clientView = first.manager.AllocateViewID();
    EXPECT_EQ(1, first.manager.GetAllocator().GetRequestedBatches());
    first.view->SetViewID(clientView);
    server.view->SetViewID(clientView);
    first.transform->SetLocalPosition(Vector3f(7, 0, 0));
    first.manager.SendStateUpdates();
    Pump(proxy, {&server, &first, &second});
    EXPECT_EQ(Vector3f(7, 0, 0), server.transform->GetLocalPosition());
    EXPECT_TRUE(lines.Contains("State update from client " + AddressText(proxy.clients[0], true) + ", through proxy"));
    EXPECT_EQ(0, first.manager.GetAllocator().GetRequestedBatches());
    EXPECT_EQ(148, first.manager.GetAllocator().GetFreeCount());

    // The first client leaves: the proxy tells the server.
    const std::string firstAddress = AddressText(proxy.clients[0], true);
    first.manager.Disconnect(100, true);
    Pump(proxy, {&server, &second});
    EXPECT_EQ(Texts{"OnPlayerDisconnected(1)"}, server.TakeScripts());
    EXPECT_TRUE(lines.Contains("A proxied client has disconnected from this server. Player ID 1, IP " + firstAddress));
    ASSERT_EQ(1u, server.manager.GetPlayers().size());
    EXPECT_EQ(2, server.manager.GetPlayers()[0].playerID);
    EXPECT_EQ(Texts{}, second.TakeScripts());

    // With the server's connection to the proxy gone, the relayed state sends fail and
    // say that they were relayed: a new view's initial state, then its change.
    server.manager.GetPeer().CloseConnection(proxy.Address(), false, 0, kHighPriority);
    Transform* moved = MakeAwakeObject<Transform>();
    NetworkView* fresh = MakeObservingView(server.manager, moved);
    fresh->SetViewID(server.manager.AllocateViewID());
    lines.Clear();
    server.manager.SendStateUpdates();
    EXPECT_TRUE(lines.Contains("Failed to send relayed initial update"));
    moved->SetLocalPosition(Vector3f(9, 1, 0));
    server.manager.SendStateUpdates();
    EXPECT_TRUE(lines.Contains("Failed to send relayed state update"));
    EXPECT_FALSE(lines.Contains("Failed to send initial update"));
    EXPECT_FALSE(lines.Contains("Failed to send state update"));
    DeleteObject(fresh);
    DeleteObject(moved);
}

// A client that cannot reach the proxy, whose proxy refuses its password, or that
// loses its proxy, hears of it with the proxy's own messages.
TEST(LegacyProxy, AClientsProxyFailuresReachItsScripts)
{
    LogLines lines;
    {
        // No proxy to ask: the default host does not resolve.
        networking::NetworkManager client;
        Messages scripts;
        client.SetScriptMessageSink(&Messages::Record, &scripts);
        client.SetUseProxy(true);
        EXPECT_EQ(kConnectionStartFailed, client.Connect("127.0.0.1", 9000, 0, ""));
        EXPECT_TRUE(lines.Contains("Failed to connect to proxy server at 0.0.0.0:10746\n"));
        EXPECT_EQ(kPeerDisconnected, client.GetPeerType());
    }
    {
        // A proxy address where nobody answers: the connection attempts run out.
        UdpSocket silent;
        ASSERT_TRUE(silent.Bind("127.0.0.1", 0));
        const uint16_t silentPort = uint16_t(GetSocketPort(silent.GetDescriptor()));
        ManualClock clock;
        RelayProxy proxy;
        ProxiedPlayer client(proxy);
        client.manager.SetProxyAddress(LoopbackAddress(silentPort));
        client.manager.SetClock(&ManualClock::Read, &clock);
        ASSERT_EQ(0, client.manager.Connect("127.0.0.1", 9000, 0, ""));
        for (int i = 0; i < 14; ++i)
        {
            clock.now += 500;
            client.manager.NetworkUpdate();
        }
        EXPECT_EQ(Texts{"OnFailedToConnect(15)"}, client.TakeScripts());
        EXPECT_TRUE(lines.Contains("The connection request to 127.0.0.1:" + std::to_string(silentPort) + " failed."));
    }
    {
        // The proxy wants another password.
        lines.Clear();
        RelayProxy proxy;
        proxy.peer.SetIncomingPassword("right", 5);
        ProxiedPlayer client(proxy);
        client.manager.SetProxyPassword("wrong");
        ASSERT_EQ(0, client.manager.Connect("127.0.0.1", 9000, 0, ""));
        Pump(proxy, {&client});
        EXPECT_EQ(Texts{"OnFailedToConnect(23)"}, client.TakeScripts());
        EXPECT_TRUE(lines.Contains("The proxy server is using a password and has refused our connection because we "
                                   "did not set it correctly."));
        EXPECT_TRUE(proxy.requests.empty());
    }
    {
        // The proxy goes away under a connected client, and under its server.
        lines.Clear();
        RelayProxy proxy;
        ProxiedPlayer server(proxy);
        ProxiedPlayer client(proxy);
        ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
        Pump(proxy, {&server});
        ASSERT_EQ(0, client.manager.Connect("127.0.0.1", server.manager.GetPeer().GetLocalPort(), 0, ""));
        Pump(proxy, {&server, &client});
        ASSERT_EQ(kPeerClient, client.manager.GetPeerType());
        client.TakeScripts();
        server.TakeScripts();
        const std::string proxyText = AddressText(proxy.Address(), true);
        proxy.peer.Shutdown(100, 0, kLowPriority);
        Pump(proxy, {&server, &client});
        EXPECT_EQ(Texts{"OnDisconnectedFromServer(19)"}, client.TakeScripts());
        EXPECT_EQ(kPeerDisconnected, client.manager.GetPeerType());
        EXPECT_EQ(Texts{}, server.TakeScripts());
        EXPECT_EQ(kPeerServer, server.manager.GetPeerType());
        EXPECT_TRUE(lines.Contains("Lost connection to proxy server at " + proxyText));
        EXPECT_FALSE(lines.Contains("The server has disconnected from the client."));
    }
}

namespace
{
struct Node
{
    networking::NetworkManager manager;
    Messages scripts;
    Node() { manager.SetScriptMessageSink(&Messages::Record, &scripts); }
};

void UpdateAll(std::initializer_list<Node*> nodes, int rounds = 4)
{
    for (int i = 0; i < rounds; ++i)
        for (Node* node : nodes)
            node->manager.NetworkUpdate();
}
} // namespace

TEST(LegacyProxy, APlayerCannotRelayForAnotherPlayer)
{
    for (bool useProxy : {false, true})
    {
        SCOPED_TRACE(useProxy ? "server using the proxy" : "server without the proxy");
        LogLines lines;
        Node server;
        Node sender;
        Node victim;
        server.manager.SetUseProxy(useProxy);
        ASSERT_EQ(0, server.manager.InitializeServer(4, 0, false));
        const uint16_t port = server.manager.GetPeer().GetLocalPort();
        ASSERT_EQ(0, sender.manager.Connect("127.0.0.1", port, 0, ""));
        ASSERT_EQ(0, victim.manager.Connect("127.0.0.1", port, 0, ""));
        UpdateAll({&server, &sender, &victim});
        ASSERT_EQ(2u, server.manager.GetPlayers().size());
        const SystemAddress proxy = server.manager.GetProxyAddress();
        server.scripts.sent.clear();

        // A player sends what a proxy would relay: the other player's disconnection.
        BitStream relayed;
        relayed.WriteUInt8(135);
        relayed.WriteAddress(server.manager.GetPlayers()[1].address);
        relayed.WriteUInt8(kIdDisconnectionNotification);
        sender.manager.GetPeer().Send(&relayed, kHighPriority, kReliableOrdered, 0, LoopbackAddress(port), false);
        UpdateAll({&sender, &server});
        EXPECT_EQ(2u, server.manager.GetPlayers().size());
        EXPECT_TRUE(server.scripts.sent.empty());
        EXPECT_EQ(proxy, server.manager.GetProxyAddress());
        EXPECT_TRUE(lines.Contains("Unhandled message 135 from"));
    }
}
