// Datagrams of any bytes reach a transport host whose connections are connected:
// the receive checks, the handshake and disconnect handling, the ping exchange, the
// packet-id map, the acknowledgement sections, the reliable windows, the order rings
// and the fragment windows must refuse what is malformed and lose nothing, with the
// timers run on a simulated clock between datagrams.
//
// An input is a sequence of datagrams, each a 16-bit big-endian length, one byte
// choosing the source (the connection's peer or a stranger) and the clock step, and
// the datagram's bytes. Discovery packets (the host has credentials) and all-cost
// messages with ids of their own are among them.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus there with the transport's own packet writers instead of fuzzing.
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/transport/TransportPacket.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qnet;

namespace
{
constexpr uint16_t kConnections = 3;

struct NoTasks : ConnectionTaskSink
{
    uint8_t AssignWorker(int32_t, uint16_t) override { return 0; }
    void PostTask(uint8_t, const TransportTask&) override {}
};

NoTasks s_Tasks;
TransportHost* s_Host = nullptr;
uint32_t s_Now = 1000;

sockaddr_in Peer(uint16_t port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Connection i talks to 127.0.0.1 port 9 + i, its peer's id is 10 + i and its
// peer's session word 0x1100 + i.
void ConnectAll()
{
    for (uint16_t id = 1; id <= kConnections; ++id)
    {
        ConnectionSlot& slot = s_Host->GetSlot(id);
        TransportConnection& connection = s_Host->GetConnection(id);
        sockaddr_in peer = Peer(static_cast<uint16_t>(9 + id));
        memcpy(connection.address, &peer, sizeof(peer));
        connection.addressLength = sizeof(peer);
        connection.peerConnectionId = static_cast<uint16_t>(10 + id);
        connection.peerSession = static_cast<uint16_t>(0x1100 + id);
        connection.variant = id == kConnections ? kLegacyVariant : kCurrentVariant;
        connection.lastReceiveTime = s_Now;
        slot.state.store(kConnectionConnected);
    }
}

void StartHost()
{
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable);
    config.AddChannel(kQosReliable);
    config.AddChannel(kQosReliableSequenced);
    config.AddChannel(kQosStateUpdate);
    config.AddChannel(kQosReliableFragmented);
    config.AddChannel(kQosUnreliableFragmentedSequenced);
    config.AddChannel(kQosUnreliableSequenced);
    config.AddChannel(kQosAllCostDelivery);
    s_Host = new TransportHost(HostTopology(config, kConnections + 1), &s_Tasks);
    if (!s_Host->Initialise("127.0.0.1", 0))
    {
        std::fprintf(stderr, "the fuzzed host could not open its socket\n");
        std::exit(1);
    }
    // Discovery packets with these credentials become broadcast events.
    s_Host->SetBroadcastCredentials(7, 1, 2);
    ConnectAll();
}

std::vector<uint8_t> UserPacket(uint16_t receiver, uint16_t packetId, uint16_t session, const std::vector<uint8_t>& items)
{
    std::vector<uint8_t> packet(kBareUserHeaderLength + 6);
    WriteBigEndian16(packet.data(), receiver);
    WriteBigEndian16(packet.data() + 2, packetId);
    memcpy(packet.data() + 4, &session, 2);
    WriteBigEndian16(packet.data() + 6, 32); // the window top of a fresh connection
    packet.insert(packet.end(), items.begin(), items.end());
    return packet;
}

std::vector<uint8_t> Item(uint8_t channel, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> item(body.size() + 4);
    item.resize(WriteMessageVariant2(item.data(), channel, false, body.data(), static_cast<uint16_t>(body.size())));
    return item;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    SeedTransportRandom(1);
    StartHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConnectAll();
    size_t position = 0;
    while (size - position >= 3)
    {
        size_t length = static_cast<size_t>(data[position] << 8 | data[position + 1]);
        uint8_t choice = data[position + 2];
        position += 3;
        if (length > size - position)
            length = size - position;
        // The datagram sits in a buffer of exactly its length, so reads past it show.
        std::vector<uint8_t> datagram(data + position, data + position + length);
        position += length;
        uint16_t connection = static_cast<uint16_t>(1 + (choice & 3) % kConnections);
        sockaddr_in from = Peer(static_cast<uint16_t>((choice & 4) != 0 ? 7 : 9 + connection));
        s_Now += (choice >> 3) * 7u;
        s_Host->GetProcessor()->HandleDatagram(datagram.data(), datagram.size(), reinterpret_cast<sockaddr*>(&from),
            sizeof(from), s_Now);
        s_Host->GetProcessor()->RunTimers(s_Now);
    }
    TransportEventRecord event;
    while (s_Host->GetProcessor()->PopEvent(event))
    {
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> datagrams;
    uint8_t buffer[128];
    SystemPacketHead head;
    head.packetId = 5;
    head.senderId = 11;
    head.receiverId = 1;
    uint16_t session = 0x1101;
    memcpy(head.session, &session, 2);
    datagrams.emplace_back(buffer, buffer + BuildConnect(buffer, head, kCurrentVariant, 0x12345678u, nullptr));
    datagrams.emplace_back(buffer, buffer + BuildDisconnect(buffer, head, kCurrentLibraryVersion, 9));
    PingPacket ping;
    ping.head = head;
    ping.sentTime = 900;
    ping.receiverSession = s_Host != nullptr ? s_Host->GetSlot(1).session : 0;
    datagrams.emplace_back(buffer, buffer + BuildPing(buffer, ping));
    datagrams.emplace_back(buffer, buffer + BuildRelayKeepAlive(buffer, 3));
    const uint8_t discovery[3] = {1, 2, 3};
    datagrams.emplace_back(buffer, buffer + BuildBroadcast(buffer, sizeof(buffer), 9000, 7, 1, 2, discovery, 3));
    std::vector<uint8_t> reliable = Item(1, {'h', 'i'});
    std::vector<uint8_t> container(reliable.size() + 5);
    container.resize(WriteReliableContainer(container.data(), 1, reliable.data(), static_cast<uint16_t>(reliable.size())));
    datagrams.push_back(UserPacket(1, 6, session, container));
    datagrams.push_back(UserPacket(1, 7, session, Item(0, {'u'})));
    datagrams.push_back(UserPacket(1, 8, session, Item(3, {2, 's'})));
    datagrams.push_back(UserPacket(1, 9, session, Item(5, {1, 0, 2, 'a'})));
    datagrams.push_back(UserPacket(1, 10, session, Item(5, {1, 1, 2, 'b'})));
    datagrams.push_back(UserPacket(1, 11, session, Item(7, {0, 1, 'c'})));
    int index = 0;
    for (const std::vector<uint8_t>& datagram : datagrams)
    {
        std::vector<uint8_t> input = {static_cast<uint8_t>(datagram.size() >> 8), static_cast<uint8_t>(datagram.size()), 8};
        input.insert(input.end(), datagram.begin(), datagram.end());
        FILE* file = std::fopen((folder + "/transport-" + std::to_string(index++)).c_str(), "wb");
        if (file == nullptr)
            return 1;
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    return 0;
}
