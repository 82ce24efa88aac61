// Bytes of any kind reach a legacy server and a legacy client that are connected:
// as messages of a connected peer (each legacy message, named calls with their
// parameter streams, state updates), as raw datagrams of the peer kit, and as state
// and parameter streams read by the state packer. Everything malformed must be
// refused, and nothing may read past what arrived.
//
// Network instantiation and destruction arrive as the named calls they travel as. A
// second server and client play through a relay proxy: the proxy's messages (the
// relay service reply, relayed messages of a proxied client, anything else) reach that
// server and client, and the proxy messages' readers read the bytes.
//
// An input is a sequence of chunks, each a 16-bit big-endian length, one byte
// choosing the road (bits 0-2: to the server as a connected client's message, to the
// client as its server's message, a raw datagram to the server's socket, a packer
// read; to the proxied server as the proxy's message, to the proxied client as the
// proxy's message, to the proxied server behind the relay header of its proxied
// player, the proxy message readers) and the bytes.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus there with the layer's own message writers instead of fuzzing.
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkViewID.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace networking;

namespace
{
networking::NetworkManager* s_Server = nullptr;
networking::NetworkManager* s_Client = nullptr;
// A client of the server that sends what the input holds, and a server of the client.
RakPeer* s_Attacker = nullptr;
RakPeer* s_FakeServer = nullptr;
SystemAddress s_ClientAtFakeServer;
UdpSocket* s_Raw = nullptr;
// The relay proxy between a proxied server and a proxied client, and where each of
// them is as the proxy sees it.
RakPeer* s_Proxy = nullptr;
networking::NetworkManager* s_ProxiedServer = nullptr;
networking::NetworkManager* s_ProxiedClient = nullptr;
SystemAddress s_ServerAtProxy;
SystemAddress s_ClientAtProxy;
// The proxied player's address as the proxy reports it.
const SystemAddress kProxiedPlayer{0x0100007Fu, 40000};

SystemAddress Loopback(uint16_t port)
{
    SystemAddress address;
    AddressFromText("127.0.0.1", port, address);
    return address;
}

void Drain(RakPeer& peer)
{
    while (Packet* packet = peer.Receive())
    {
        if (packet->data[0] == kIdNewIncomingConnection)
            s_ClientAtFakeServer = packet->systemAddress;
        peer.DeallocatePacket(packet);
    }
}

// Brings both pairs back to connected, initialised peers.
void Connect()
{
    if (s_Server->GetPeerType() != kPeerServer)
        s_Server->InitializeServer(8, 0, false);
    const uint16_t serverPort = s_Server->GetPeer().GetLocalPort();
    if (!s_Attacker->IsConnected(Loopback(serverPort), true, false))
    {
        s_Attacker->Shutdown(0, 0, kLowPriority);
        s_Attacker->Startup(2, 1, 0, 0);
        s_Attacker->Connect("127.0.0.1", serverPort, nullptr, 0, 0, 12, 500, 0);
        s_Server->NetworkUpdate();
        Drain(*s_Attacker);
        BitStream request;
        request.WriteUInt8(131);
        request.WriteInt32(1);
        s_Attacker->Send(&request, kHighPriority, kReliableOrdered, 0, Loopback(serverPort), false);
        s_Server->NetworkUpdate();
        Drain(*s_Attacker);
    }
    if (s_Client->GetPeerType() != kPeerClient)
    {
        s_Client->Connect("127.0.0.1", s_FakeServer->GetLocalPort(), 0, "");
        Drain(*s_FakeServer);
        s_Client->NetworkUpdate();
        Drain(*s_FakeServer);
        BitStream initialization;
        initialization.WriteUInt8(129);
        initialization.WriteInt32(1);
        initialization.WriteInt32(0);
        initialization.WriteInt32(1);
        initialization.WriteInt32(50);
        initialization.WriteUInt32(2);
        initialization.WriteUInt32(1);
        initialization.WriteUInt32(2);
        s_FakeServer->Send(&initialization, kHighPriority, kReliableOrdered, 0, s_ClientAtFakeServer, false);
        s_Client->NetworkUpdate();
    }
}

void DrainProxy()
{
    while (Packet* packet = s_Proxy->Receive())
    {
        if (packet->data[0] == kIdNewIncomingConnection)
        {
            if (packet->systemAddress.port == s_ProxiedServer->GetPeer().GetLocalPort())
                s_ServerAtProxy = packet->systemAddress;
            else
                s_ClientAtProxy = packet->systemAddress;
        }
        s_Proxy->DeallocatePacket(packet);
    }
}

void FromProxy(const SystemAddress& to, const BitStream& message)
{
    s_Proxy->Send(&message, kHighPriority, kReliableOrdered, 0, to, false);
}

// A relayed initialisation request of the proxied player: 131, the proxy's version,
// the protocol version.
BitStream RelayedInitializationRequest()
{
    BitStream message;
    WriteRelayHeader(message, kProxyRelayedFromClient, kProxiedPlayer);
    message.WriteUInt8(131);
    message.WriteUInt32(3);
    message.WriteInt32(1);
    return message;
}

BitStream ProxiedInitialization()
{
    BitStream message;
    message.WriteUInt8(129);
    for (int32_t field : {1, 0, 2, 50})
        message.WriteInt32(field);
    message.WriteUInt32(2);
    message.WriteUInt32(3);
    message.WriteUInt32(4);
    return message;
}

// Brings the proxied pair back to a server with its relay port and proxied player, and
// a client that took the proxy as its server.
void ConnectThroughProxy()
{
    const SystemAddress proxy = Loopback(s_Proxy->GetLocalPort());
    if (s_ProxiedServer->GetPeerType() != kPeerServer || !s_Proxy->IsConnected(s_ServerAtProxy, false, false))
    {
        s_ProxiedServer->SetUseProxy(true);
        s_ProxiedServer->SetProxyAddress(proxy);
        s_ProxiedServer->InitializeServer(8, 0, false);
        DrainProxy();
        s_ProxiedServer->NetworkUpdate();
        DrainProxy();
        BitStream reply;
        WriteRelayServiceReply(reply, 3, 30000);
        FromProxy(s_ServerAtProxy, reply);
        s_ProxiedServer->NetworkUpdate();
    }
    if (s_ProxiedServer->FindPlayerByAddress(kProxiedPlayer) == nullptr)
    {
        FromProxy(s_ServerAtProxy, RelayedInitializationRequest());
        s_ProxiedServer->NetworkUpdate();
        DrainProxy();
    }
    if (s_ProxiedClient->GetPeerType() != kPeerClient)
    {
        s_ProxiedClient->SetUseProxy(true);
        s_ProxiedClient->SetProxyAddress(proxy);
        s_ProxiedClient->Connect("127.0.0.1", s_ProxiedServer->GetPeer().GetLocalPort(), 0, "");
        DrainProxy();
        s_ProxiedClient->NetworkUpdate();
        DrainProxy();
        FromProxy(s_ClientAtProxy, ProxiedInitialization());
        s_ProxiedClient->NetworkUpdate();
    }
}

// Reads the bytes as each proxy message.
void ReadProxyMessages(const uint8_t* data, size_t size)
{
    SystemAddress address;
    std::string password;
    bool useNat = false;
    uint32_t version = 0;
    uint16_t port = 0;
    uint32_t testedPort = 0;
    BitStream request(data, size);
    ReadProxyInitializationRequest(request, address, password, useNat);
    for (uint8_t identifier : {uint8_t(kProxyRelayToClient), uint8_t(kProxyRelayedFromClient)})
    {
        BitStream header(data, size);
        ReadRelayHeader(header, identifier, address);
    }
    BitStream reply(data, size);
    ReadRelayServiceReply(reply, version, port);
    BitStream tester(data, size);
    ReadConnectionTesterRequest(tester, testedPort);
}

// Reads one state of each kind the views send, in delta mode against a previous state
// taken from the bytes' end, then as full arguments.
void ReadStates(const uint8_t* data, size_t size)
{
    const size_t split = size / 2;
    BitStream stream(data, split);
    std::vector<uint8_t> recorded;
    StatePacker delta(stream, &recorded, data + split, int32_t(size - split), true);
    bool flag = false;
    char letter = 0;
    int16_t small = 0;
    int32_t number = 0;
    float value = 0;
    Vector3f position{0, 0, 0};
    Quaternionf rotation{0, 0, 0, 1};
    NetworkViewID view;
    EngineString text;
    uint8_t block[16] = {};
    int32_t blockLength = 16;
    delta.Serialize(flag);
    delta.Serialize(letter);
    delta.Serialize(small);
    delta.Serialize(number);
    delta.Serialize(value, 0.01f);
    delta.Serialize(position, 0.00001f);
    delta.Serialize(rotation, 0.0001f);
    delta.Serialize(view);
    delta.Serialize(text);
    delta.Serialize(block, blockLength);

    BitStream arguments(data, size);
    StatePacker full(arguments, true);
    full.Serialize(number);
    full.Serialize(text);
    full.Serialize(view);
    full.Serialize(position, 0.0f);
    blockLength = 16;
    full.Serialize(block, blockLength);
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    s_Server = new networking::NetworkManager();
    s_Client = new networking::NetworkManager();
    s_Attacker = new RakPeer();
    s_FakeServer = new RakPeer();
    s_Raw = new UdpSocket();
    if (!s_FakeServer->Startup(4, 1, 0, 0) || !s_Raw->Bind("127.0.0.1", 0))
    {
        std::fprintf(stderr, "the fuzzed peers could not open their sockets\n");
        std::exit(1);
    }
    s_FakeServer->SetMaximumIncomingConnections(2);
    s_Proxy = new RakPeer();
    s_ProxiedServer = new networking::NetworkManager();
    s_ProxiedClient = new networking::NetworkManager();
    if (!s_Proxy->Startup(4, 1, 0, 0))
    {
        std::fprintf(stderr, "the fuzzed proxy could not open its socket\n");
        std::exit(1);
    }
    s_Proxy->SetMaximumIncomingConnections(4);
    Connect();
    ConnectThroughProxy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Connect();
    ConnectThroughProxy();
    const uint16_t serverPort = s_Server->GetPeer().GetLocalPort();
    size_t position = 0;
    while (size - position >= 3)
    {
        size_t length = size_t(data[position] << 8 | data[position + 1]);
        const uint8_t choice = data[position + 2];
        position += 3;
        if (length > size - position)
            length = size - position;
        // Each chunk in a buffer of exactly its length, so reads past it show.
        const std::vector<uint8_t> chunk(data + position, data + position + length);
        position += length;
        switch (choice & 7)
        {
            case 0:
                if (!chunk.empty())
                    s_Attacker->Send(chunk.data(), uint32_t(chunk.size()), kHighPriority, kReliableOrdered, 0,
                                     Loopback(serverPort), false);
                s_Server->NetworkUpdate();
                Drain(*s_Attacker);
                break;
            case 1:
                if (!chunk.empty())
                    s_FakeServer->Send(chunk.data(), uint32_t(chunk.size()), kHighPriority, kReliableOrdered, 0,
                                       s_ClientAtFakeServer, false);
                s_Client->NetworkUpdate();
                Drain(*s_FakeServer);
                break;
            case 2:
            {
                sockaddr_in to;
                memset(&to, 0, sizeof(to));
                to.sin_family = AF_INET;
                to.sin_port = htons(serverPort);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (!chunk.empty())
                    s_Raw->SendTo(chunk.data(), chunk.size(), reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                s_Server->NetworkUpdate();
                break;
            }
            case 3:
                ReadStates(chunk.data(), chunk.size());
                break;
            case 4:
            case 5:
            {
                networking::NetworkManager& target = (choice & 7) == 4 ? *s_ProxiedServer : *s_ProxiedClient;
                if (!chunk.empty())
                    s_Proxy->Send(chunk.data(), uint32_t(chunk.size()), kHighPriority, kReliableOrdered, 0,
                                  (choice & 7) == 4 ? s_ServerAtProxy : s_ClientAtProxy, false);
                target.NetworkUpdate();
                DrainProxy();
                break;
            }
            case 6:
            {
                BitStream relayed;
                WriteRelayHeader(relayed, kProxyRelayedFromClient, kProxiedPlayer);
                relayed.WriteBytes(chunk.data(), chunk.size());
                FromProxy(s_ServerAtProxy, relayed);
                s_ProxiedServer->NetworkUpdate();
                DrainProxy();
                break;
            }
            default:
                ReadProxyMessages(chunk.data(), chunk.size());
                break;
        }
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    struct Seed
    {
        uint8_t road;
        BitStream bytes;
    };
    std::vector<Seed> seeds(21);
    seeds[0].road = 0; // an initialisation request
    seeds[0].bytes.WriteUInt8(131);
    seeds[0].bytes.WriteInt32(1);
    seeds[1].road = 0; // a remove request for any player's calls
    seeds[1].bytes.WriteUInt8(130);
    seeds[1].bytes.WriteInt32(-1);
    WriteCompactViewID(seeds[1].bytes, NetworkViewID{0, 60, 0});
    seeds[1].bytes.WriteUInt32(0xFFFFFFFFu);
    seeds[2].road = 0; // a named call asking for a view ID batch
    {
        // The kit's call packet: the name, no parameter bits, no timestamp.
        seeds[2].bytes.WriteUInt8(kIdRemoteProcedureCall);
        const char name[] = "__RPCRequestViewIDBatch";
        seeds[2].bytes.WriteUInt8(uint8_t(sizeof(name) - 1));
        seeds[2].bytes.WriteBytes(name, sizeof(name) - 1);
        seeds[2].bytes.WriteUInt32(0);
        seeds[2].bytes.WriteUInt8(0);
    }
    seeds[3].road = 1; // an initialisation with two batches
    seeds[3].bytes.WriteUInt8(129);
    for (int32_t field : {1, 0, 3, 50})
        seeds[3].bytes.WriteInt32(field);
    seeds[3].bytes.WriteUInt32(2);
    seeds[3].bytes.WriteUInt32(5);
    seeds[3].bytes.WriteUInt32(6);
    seeds[4].road = 1; // a batch handed to the client
    seeds[4].bytes.WriteUInt8(kIdRemoteProcedureCall);
    {
        const char name[] = "__RPCReceiveViewIDBatch";
        seeds[4].bytes.WriteUInt8(uint8_t(sizeof(name) - 1));
        seeds[4].bytes.WriteBytes(name, sizeof(name) - 1);
        seeds[4].bytes.WriteUInt32(32);
        seeds[4].bytes.WriteUInt8(1);
        seeds[4].bytes.WriteUInt64(1234);
        seeds[4].bytes.WriteUInt32(9);
    }
    seeds[5].road = 0; // a timestamped state update
    seeds[5].bytes.WriteUInt8(27);
    seeds[5].bytes.WriteUInt64(5000);
    seeds[5].bytes.WriteUInt8(127);
    WriteCompactViewID(seeds[5].bytes, NetworkViewID{0, 1, 1});
    seeds[6].road = 2; // a connection request datagram of the kit
    seeds[6].bytes.WriteUInt8(0xA1);
    seeds[6].bytes.WriteUInt64(77);
    seeds[6].bytes.WriteUInt16(0);
    seeds[7].road = 3; // a state of each kind, written by the packer itself
    {
        BitStream state;
        std::vector<uint8_t> recorded;
        StatePacker writer(state, &recorded, nullptr, 0, false);
        bool flag = true;
        char letter = 'q';
        int16_t small = 0x1234;
        int32_t number = -5;
        float value = 2.5f;
        Vector3f position{1, 2, 3};
        Quaternionf rotation{0, 0, 0, 1};
        NetworkViewID view{3, 1000, 1};
        EngineString text("hello");
        uint8_t block[16] = {1, 2, 3};
        int32_t blockLength = 16;
        writer.Serialize(flag);
        writer.Serialize(letter);
        writer.Serialize(small);
        writer.Serialize(number);
        writer.Serialize(value, 0.01f);
        writer.Serialize(position, 0.00001f);
        writer.Serialize(rotation, 0.0001f);
        writer.Serialize(view);
        writer.Serialize(text);
        writer.Serialize(block, blockLength);
        seeds[7].bytes.WriteStream(state);
    }
    seeds[8].road = 1; // a remove request where only a server takes one
    seeds[8].bytes.WriteUInt8(130);
    seeds[8].bytes.WriteInt32(0);
    // A named call packet of the kit around parameter bits, with a timestamp.
    auto call = [](BitStream& packet, const char* name, const BitStream& parameters) {
        packet.WriteUInt8(kIdRemoteProcedureCall);
        packet.WriteUInt8(uint8_t(strlen(name)));
        packet.WriteBytes(name, strlen(name));
        packet.WriteUInt32(uint32_t(parameters.GetNumberOfBitsUsed()));
        packet.WriteUInt8(1);
        packet.WriteUInt64(4321);
        packet.WriteBytes(parameters.GetData(), parameters.GetNumberOfBytesUsed());
    };
    // An instantiation: group, prefab GUID, component index, pose, the view ID count
    // and the IDs.
    auto instantiation = [](int32_t count, const std::vector<NetworkViewID>& ids) {
        BitStream payload;
        StatePacker writer(payload, false);
        int32_t group = 0;
        writer.Serialize(group);
        for (int32_t word : {0x10, 0x20, 0x30, 0x40})
            writer.Serialize(word);
        char index = char(255);
        writer.Serialize(index);
        Vector3f position{1, 2, 3};
        Quaternionf rotation{0, 0, 0, 1};
        writer.Serialize(position, 0.0f);
        writer.Serialize(rotation, 0.0f);
        writer.Serialize(count);
        for (NetworkViewID id : ids)
            writer.Serialize(id);
        return payload;
    };
    seeds[9].road = 0; // a client's instantiation under its own batch
    call(seeds[9].bytes, "__RPCNetworkInstantiate", instantiation(2, {NetworkViewID{0, 50, 0}, NetworkViewID{0, 51, 0}}));
    seeds[10].road = 0; // a client's destruction of a server's view
    {
        BitStream viewID;
        WriteCompactViewID(viewID, NetworkViewID{0, 1, 0});
        call(seeds[10].bytes, "__RPCNetworkDestroy", viewID);
    }
    seeds[11].road = 1; // an instantiation claiming 2^31 view IDs
    call(seeds[11].bytes, "__RPCNetworkInstantiate", instantiation(int32_t(0x80000000u), {}));
    seeds[12].road = 4; // the relay service reply
    WriteRelayServiceReply(seeds[12].bytes, 3, 30000);
    seeds[13].road = 4; // a relayed initialisation request of another client
    {
        SystemAddress other;
        AddressFromText("10.0.0.1", 7777, other);
        WriteRelayHeader(seeds[13].bytes, kProxyRelayedFromClient, other);
        seeds[13].bytes.WriteUInt8(131);
        seeds[13].bytes.WriteUInt32(3);
        seeds[13].bytes.WriteInt32(1);
    }
    seeds[14].road = 6; // the proxied player's timestamped state update
    seeds[14].bytes.WriteUInt8(27);
    seeds[14].bytes.WriteUInt64(5000);
    seeds[14].bytes.WriteUInt8(128);
    WriteCompactViewID(seeds[14].bytes, NetworkViewID{0, 100, 0});
    seeds[15].road = 6; // the proxied player's call asking for a view ID batch
    {
        BitStream none;
        call(seeds[15].bytes, "__RPCRequestViewIDBatch", none);
    }
    seeds[16].road = 6; // the proxied player leaves
    seeds[16].bytes.WriteUInt8(kIdDisconnectionNotification);
    seeds[17].road = 5; // an initialisation through the proxy
    seeds[17].bytes.WriteStream(ProxiedInitialization());
    seeds[18].road = 7; // a client's initialisation request to the proxy, with a password
    {
        SystemAddress server;
        AddressFromText("10.0.0.1", 7777, server);
        WriteProxyInitializationRequest(seeds[18].bytes, server, "door", true);
    }
    seeds[19].road = 4; // a relayed message from a client the server does not know
    {
        SystemAddress other;
        AddressFromText("10.0.0.2", 7777, other);
        WriteRelayHeader(seeds[19].bytes, kProxyRelayedFromClient, other);
        seeds[19].bytes.WriteUInt8(127);
        WriteCompactViewID(seeds[19].bytes, NetworkViewID{0, 1, 0});
    }
    seeds[20].road = 5; // the server's call relayed to the proxied client
    {
        BitStream batch;
        batch.WriteUInt32(11);
        call(seeds[20].bytes, "__RPCReceiveViewIDBatch", batch);
    }
    int index = 0;
    for (const Seed& seed : seeds)
    {
        const size_t length = seed.bytes.GetNumberOfBytesUsed();
        std::vector<uint8_t> input = {uint8_t(length >> 8), uint8_t(length), seed.road};
        input.insert(input.end(), seed.bytes.GetData(), seed.bytes.GetData() + length);
        FILE* file = std::fopen((folder + "/legacy-network-" + std::to_string(index++)).c_str(), "wb");
        if (file == nullptr)
            return 1;
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    return 0;
}
