#pragma once

#include "Modules/transport/BandwidthLimiter.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportPacket.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace networking
{
class UdpSocket;
}

// One bound UDP endpoint of the transport, made by the host manager from a topology:
// its connection slots, the slot states and session words, the peers' addresses,
// the relay record and the send statistics. Every operation here runs on the script
// thread through the host manager, which has checked the host id; the protocol work
// an operation starts is handed to the connection's worker as a TransportTask.
// Operations set the caller's TransportError byte (0 at entry) and return 0 or false
// on failure.
namespace qnet
{
class HostPacketProcessor;

enum ConnectionState : uint32_t
{
    kConnectionReserved = 0,
    kConnectionFree = 1,
    kConnectionDisconnectRequested = 2,
    kConnectionClosed = 3,
    kConnectionConnecting = 4,
    kConnectionConnectedPending = 8,
    kConnectionConnected = 12,
    kConnectionAccepted = 20,
    kConnectionLost = 32,
    kConnectionLostSeen = 64,
};

constexpr uint8_t kNoWorker = 255;
constexpr size_t kAddressStorageSize = 128;

// A request to a worker about one connection of one host.
struct TransportTask
{
    int32_t hostId = -1;
    uint8_t hostGeneration = 0;
    uint16_t connectionId = 0;
    uint16_t session = 0;
};

// Where a host hands connection work: the host manager's workers.
class ConnectionTaskSink
{
public:
    virtual ~ConnectionTaskSink() = default;
    // The worker that will serve a new connection for life.
    virtual uint8_t AssignWorker(int32_t hostId, uint16_t connectionId) = 0;
    virtual void PostTask(uint8_t worker, const TransportTask& task) = 0;
};

struct ConnectionSlot
{
    uint16_t id = 0;
    std::atomic<uint32_t> state{kConnectionFree};
    // The low 16 bits of an odd random draw, byte-swapped; redrawn on every reset.
    uint16_t session = 0;
    uint8_t worker = kNoWorker;
    uint8_t lastError = 0;
    const RuntimeConnectionConfig* config = nullptr;
};

// The worker-side record of one connection: the parts the slot operations set.
struct TransportConnection
{
    uint8_t address[kAddressStorageSize] = {};
    uint32_t addressLength = 0;
    // IP and UDP header bytes per datagram: 28 over IPv4, 48 over IPv6. The limiter
    // charges its fixed packet overhead instead.
    uint32_t ipUdpOverhead = 28;
    int32_t hostId = -1;
    BandwidthLimiter limiter;
    // The best estimate of the peer's clock offset; 0xffffffff until one exists.
    uint32_t bestTimeOffset = 0xffffffffu;
    std::atomic<uint32_t> packets{0};
    std::atomic<uint32_t> messages{0};
    std::atomic<uint32_t> userBytes{0};
    std::atomic<uint32_t> systemBytes{0};
    std::atomic<uint32_t> fullBytes{0};
    // Set by NotifyConnectionSendable; the worker clears it and calls the global
    // configuration's connection-sendable callback once a packet has left for the
    // connection since: 'packets' when the request was made.
    std::atomic<uint8_t> sendableRequested{0};
    std::atomic<uint32_t> sendablePackets{0};

    // Protocol state of the handshake and the ping exchange (worker side).
    uint8_t variant = 3; // 0 legacy, 2 current, 3 none chosen yet
    uint16_t peerConnectionId = 0;
    uint16_t peerSession = 0; // raw bytes as received
    uint32_t attemptsLeft = 0;
    uint32_t lastReceiveTime = 0;
    uint16_t packetCounter = 0;
    // When the connection's ping or connect-attempt timer is due (the timer itself
    // is the packet processor's, on the host's timer wheel).
    uint32_t timerDeadline = 0;
    uint32_t roundTripTime = 0;
    uint32_t minimumRoundTripTime = 0xffffffffu;
    uint32_t peerClock = 0;
    uint32_t peerPingReceiveTime = 0;
    uint8_t peerOverflowRate = 0;
    uint8_t peerLossRate = 0;
    uint32_t receivedPackets = 0;
    uint32_t lostPackets = 0;
    uint32_t receivedSnapshot = 0; // the counters at the previous own ping
    uint32_t lostSnapshot = 0;
    uint16_t newestPacketId = 0;
    bool hasPacketId = false;

    // A connection through a relay server: its address is the relay's, and every
    // packet it sends starts with the peer's and this side's relay node ids. There is
    // no second relay address to fall back on: no call gives one and every reset
    // leaves it absent, so such a fallback could never be reached.
    uint32_t relayState = kRelayNone;
    uint64_t relayNetworkId = 0;
    uint64_t relaySourceId = 0;
    uint16_t relayNodeId = 0; // given by the script
    uint16_t ownRelayNode = 0; // 0: assigned by the relay
    uint16_t peerRelayNode = 0;
    uint8_t relayAttemptsLeft = 0;

    static constexpr uint32_t kRelayNone = 1;
    static constexpr uint32_t kRelayPending = 4;
    static constexpr uint32_t kRelayed = 12;
};

// The host's session with a relay server (one address only: as for a relayed
// connection, nothing could ever give a second one to fall back on).
struct RelayRecord
{
    uint64_t networkId = ~0ull;
    uint64_t sourceId = ~0ull;
    uint16_t nodeId = 0;
    std::atomic<uint32_t> state{kConnectionFree};
    uint8_t attemptsLeft = 0;
    uint32_t lastRequestTime = 0;
    uint32_t lastKeepAlive = 0;
    uint8_t address[kAddressStorageSize] = {};
    uint32_t addressLength = 0;
};

struct SendStatistics
{
    std::atomic<uint32_t> packets{0};
    std::atomic<uint32_t> messages{0};
    std::atomic<uint32_t> userBytes{0};
    std::atomic<uint32_t> systemBytes{0};
    std::atomic<uint32_t> fullBytes{0};
};

class TransportHost
{
public:
    TransportHost(const HostTopology& topology, ConnectionTaskSink* tasks);
    ~TransportHost();
    TransportHost(const TransportHost&) = delete;
    TransportHost& operator=(const TransportHost&) = delete;

    // Builds the slots and connections, then opens the UDP socket on the address
    // (null: any) and port. False when there are no slots or the socket cannot open
    // ("Cannot open socket on ip {%s} and port {%d}; check please your network, most
    // probably port has been already occupied").
    bool Initialise(const char* address, uint16_t port);

    int32_t GetHostId() const { return m_HostId; }
    void SetHostId(int32_t id) { m_HostId = id; }
    void SetGeneration(uint8_t generation) { m_Generation = generation; }
    const RuntimeHostTopology& GetTopology() const { return m_Topology; }
    uint16_t GetSlotCount() const { return m_Topology.connectionSlotCount; }
    networking::UdpSocket* GetSocket() { return m_Socket; }
    // The host's protocol engine (null before Initialise succeeded) and the lock
    // that serialises its use between the transport's threads and the script thread.
    HostPacketProcessor* GetProcessor() { return m_Processor; }
    Mutex& GetProtocolLock() { return m_ProtocolLock; }
    // The bound port in host order, -1 without a socket.
    int32_t GetPort() const;
    void CloseSocket();

    // 0 asks for the first free default slot; 1 to the special count for that
    // special slot. The slot id, or 0 (callers log the default-slot case).
    uint16_t AllocateConnection(uint16_t requestedId);
    uint16_t Connect(const char* address, uint16_t port, uint16_t requestedId, uint8_t& error);
    uint16_t ConnectEndPoint(const uint8_t* address, uint32_t length, uint16_t requestedId, uint8_t& error);
    // A connection to a peer through the relay server at 'address': the relay is
    // asked first (network, source and node ids; 'relaySlot' is this side's node id,
    // 0 to have the relay assign it), then the handshake runs through it. A non-zero
    // rate and factor set the connection's bandwidth.
    uint16_t ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t requestedId, uint16_t relaySlot,
        uint64_t networkId, uint64_t sourceId, uint16_t nodeId, uint32_t bytesPerSecond, float bucketFactor,
        uint8_t& error);
    bool Disconnect(uint16_t connectionId, uint8_t& error);
    // Asks the connection's worker to pack and send what the connection has queued:
    // false with error 2 when the connection is not connected.
    bool RequestFlush(uint16_t connectionId, uint8_t& error);
    // Asks for the connection-sendable callback after the next packet that leaves for
    // the connection: false with error 2 when the connection is not connected.
    bool NotifyConnectionSendable(uint16_t connectionId, uint8_t& error);

    // Every connection operation requires 1 <= id < slot count and state connected.
    bool IsConnected(uint16_t connectionId) const;
    // The peer's address and port, and the network id and node id of the connection's
    // relay record (-1 and 0 for a connection that does not go through a relay).
    bool GetConnectionInfo(uint16_t connectionId, EngineString& address, int32_t& port, uint64_t& networkId,
        uint16_t& nodeId, uint8_t& error) const;
    // Copies the stored address into a buffer of at least 128 bytes (else error 12).
    uint32_t GetRawAddress(uint16_t connectionId, uint8_t* buffer, size_t size, uint8_t& error) const;
    // Milliseconds since the peer's time stamp, through the offset estimate.
    uint32_t GetRemoteDelay(uint16_t connectionId, uint32_t remoteTime, uint8_t& error) const;
    // The reliable sends of a connected connection the peer has not acknowledged yet:
    // a legacy peer's messages, each with its own id, or the current variant's
    // containers. A connection without reliability (AcksType 0) is refused with
    // error 8. The caller holds the protocol lock.
    uint32_t GetAckBufferCount(uint16_t connectionId, uint8_t& error) const;

    void ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t networkId, uint64_t sourceId,
        uint16_t nodeId, uint8_t& error);
    void DisconnectNetworkHost(uint8_t& error);
    // 1 connect, 2 disconnect, 3 nothing.
    int32_t ReceiveRelayEvent();

    void CountPacketSent(uint16_t connectionId, uint32_t systemBytes, uint32_t userBytes);
    void CountMessageSent(uint16_t connectionId, uint32_t bytes, bool newMessage);
    const SendStatistics& GetStatistics() const { return m_Statistics; }
    // Counters of every host together (the host manager's), added to as well.
    void SetSharedStatistics(SendStatistics* shared) { m_Shared = shared; }

    // For the protocol side and tests.
    ConnectionSlot& GetSlot(uint16_t id) { return m_Slots[id]; }
    const ConnectionSlot& GetSlot(uint16_t id) const { return m_Slots[id]; }
    TransportConnection& GetConnection(uint16_t id) { return m_Connections[id]; }
    const RelayRecord& GetRelayRecord() const { return m_Relay; }
    RelayRecord& GetRelayRecord() { return m_Relay; }
    // Back to free with a new session word (the user saw the disconnect event).
    void ReleaseSlot(uint16_t id);
    // Hands the connection's worker a task for the slot's present session: the worker
    // acts on the state the slot is in when it runs (a lost connection the script has
    // seen, 64, is closed).
    void PostConnectionTask(uint16_t id);
    // The packet processor accepted a peer's connection in the slot: the worker that
    // will serve it for life (AssignWorker) goes into the slot.
    void AssignAcceptedWorker(uint16_t id);

    // Multicast: one message stored once, then queued to any number of connections.
    // The buffer holds min(MaxPacketSize x 128, 65527) bytes; the host manager sizes
    // it from the global configuration before the host is published.
    void SetMulticastCapacity(uint32_t maxPacketSize);
    uint32_t GetMulticastCapacity() const { return static_cast<uint32_t>(m_Multicast.size()); }
    bool IsMulticastStarted() const { return m_MulticastLength != 0; }
    bool StartSendMulticast(uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error);
    bool SendMulticast(uint16_t connectionId, uint8_t& error);
    bool FinishSendMulticast(uint8_t& error);

    // The credentials a received discovery packet must carry: the key big-endian in
    // the first four of 36 bytes, version and subversion words. All zero at first.
    void SetBroadcastCredentials(uint32_t key, uint32_t version, uint32_t subversion);
    const BroadcastCredentials& GetBroadcastCredentials() const { return m_Credentials; }

private:
    bool StartConnection(uint16_t id, uint8_t& error);
    void ResetSession(uint16_t id);
    // A slot taken for a new connection starts without its previous peer: no ids,
    // session, variant, clocks, round trip or loss counts of the last use.
    void ResetProtocolState(uint16_t id);

    RuntimeHostTopology m_Topology;
    ConnectionTaskSink* m_Tasks;
    ConnectionSlot* m_Slots = nullptr;
    TransportConnection* m_Connections = nullptr;
    networking::UdpSocket* m_Socket = nullptr;
    HostPacketProcessor* m_Processor = nullptr;
    Mutex m_ProtocolLock;
    int32_t m_SocketFamily = 0;
    int32_t m_HostId = -1;
    uint8_t m_Generation = 0;
    RelayRecord m_Relay;
    SendStatistics m_Statistics;
    SendStatistics* m_Shared = nullptr;
    dynamic_array<uint8_t> m_Multicast{kMemQnet};
    uint16_t m_MulticastLength = 0;
    uint8_t m_MulticastChannel = 0;
    BroadcastCredentials m_Credentials;
};
} // namespace qnet
