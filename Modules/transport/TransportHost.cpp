/*
 * Keeps the connection table of one UDP host and drives each slot's state on behalf of the
 * callers. Initialise builds the slots, the socket and the packet processor, and has to succeed
 * before a connection can be made. A connect call claims a free slot with an atomic exchange,
 * fills in the peer address, then publishes the slot as connecting and posts a task to its worker.
 * Disconnect and flush requests also only post tasks, so the protocol work happens elsewhere. The
 * relay session has its own state word, and a multicast is a start, send, finish sequence over one
 * shared buffer.
 */
#include "Modules/transport/TransportHost.h"

#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/socket.h>

#include <cstring>
#include <new>

namespace qnet
{
namespace
{
constexpr int32_t kLogModeError = 1;
constexpr int32_t kLogModeWarning = 512;

void LogError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogModeError);
}

void LogWarning(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogModeWarning);
}

// The bytes of the random number are swapped before it is stored, so 0x1234 becomes 0x3412.
uint16_t NewSession()
{
    return __builtin_bswap16(static_cast<uint16_t>(TransportRandomOdd()));
}
} // namespace

TransportHost::TransportHost(const HostTopology& topology, ConnectionTaskSink* tasks)
    : m_Topology(topology), m_Tasks(tasks)
{
}

TransportHost::~TransportHost()
{
    // The processor was built with a reference to this host, so it goes first, while the socket
    // and the tables it may reach through that reference still exist.
    QuarnDelete(m_Processor, kMemQnet);
    m_Processor = nullptr;
    CloseSocket();
    if (m_Connections != nullptr)
    {
        // The arrays are raw memory filled by placement new, so destructors are run by hand before
        // the block is freed. Running them for the full count is right because Initialise
        // constructs all elements before its next possible return.
        for (uint16_t i = 0; i < GetSlotCount(); ++i)
            m_Connections[i].~TransportConnection();
        FreeWithLabel(m_Connections, kMemQnet);
    }
    if (m_Slots != nullptr)
    {
        for (uint16_t i = 0; i < GetSlotCount(); ++i)
            m_Slots[i].~ConnectionSlot();
        FreeWithLabel(m_Slots, kMemQnet);
    }
}

// Call it once per object: the table pointers are overwritten without freeing earlier ones. A
// false result after the tables are built leaves them in place, and the destructor releases them.
bool TransportHost::Initialise(const char* address, uint16_t port)
{
    uint16_t count = GetSlotCount();
    if (count == 0)
    {
        LogError(EngineString("Internal error: Max comnnection == 0"));
        return false;
    }
    m_Slots = static_cast<ConnectionSlot*>(
        MallocWithLabel(sizeof(ConnectionSlot) * count, 16, kMemQnet, kMemoryOptionNullAllowed));
    m_Connections = static_cast<TransportConnection*>(
        MallocWithLabel(sizeof(TransportConnection) * count, 16, kMemQnet, kMemoryOptionNullAllowed));
    // Both tables or neither: a single failed allocation gives back the other one. The pointers
    // are cleared because the destructor takes a non-null pointer to mean a block full of
    // constructed elements.
    if (m_Slots == nullptr || m_Connections == nullptr)
    {
        FreeWithLabel(m_Slots, kMemQnet);
        FreeWithLabel(m_Connections, kMemQnet);
        m_Slots = nullptr;
        m_Connections = nullptr;
        return false;
    }
    uint16_t specials = m_Topology.specialConfigCount;
    for (uint16_t i = 0; i < count; ++i)
    {
        // No return may be added inside this loop, since the destructor would then destroy
        // elements that were never constructed.
        ConnectionSlot* slot = new (&m_Slots[i]) ConnectionSlot();
        TransportConnection* connection = new (&m_Connections[i]) TransportConnection();
        slot->id = i;
        // Slots 1 to specials belong to the special configurations, whose ids are 1-based
        // positions too; slot 0 and the rest use the default. With 2 specials, slots 1 and 2 get
        // their own configuration and slots 0, 3, 4 and up the default one. The pointer refers
        // into m_Topology, so the topology has to outlive the slots.
        slot->config = (i >= 1 && i <= specials) ? m_Topology.GetConfig(i) : &m_Topology.defaultConfig;
        connection->limiter.Init(TransportClockMs(), slot->config->config.initialBandwidth, true,
            slot->config->config.bandwidthPeakFactor);
        ResetSession(i);
    }

    // Filled in by the socket creation. It is kept in m_SocketFamily, which later steers address
    // resolution and the header overhead of new connections.
    int32_t family = 0;
    int descriptor = networking::CreateBoundUdpSocket(address, port, family);
    if (descriptor < 0)
    {
        LogError(FormatString("Cannot open socket on ip {%s} and port {%d}; check please your network, most probably "
                              "port has been already occupied",
            address != nullptr ? address : "*", port));
        return false;
    }
    // The socket object adopts the descriptor, so from here on CloseSocket is what ends it.
    m_Socket = QUARN_NEW(networking::UdpSocket, kMemQnet)(networking::UdpSocket::AdoptTag{}, descriptor);
    m_Socket->SetFamily(family);
    m_SocketFamily = family;
    uint32_t receiveBuffer = m_Topology.defaultConfig.config.udpSocketReceiveBufferMaxSize;
    // A refused buffer size is only logged, and the host still starts with the size the system
    // gave. A configured 0 leaves the system default alone.
    if (receiveBuffer != 0 && !m_Socket->SetReceiveBufferSize(static_cast<int32_t>(receiveBuffer)))
        LogError(EngineString("Cannot increase udp recv buffer"));
    if (!m_Socket->IsOwned())
        return false;
    // Created last, when the tables and the socket it reaches through the host are ready. A null
    // m_Processor therefore means a host that has not finished Initialise, which the multicast and
    // acknowledgement calls test for.
    m_Processor = QUARN_NEW(HostPacketProcessor, kMemQnet)(*this);
    return true;
}

// Asks the socket itself rather than remembering the port passed to Initialise; -1 when there is
// no socket.
int32_t TransportHost::GetPort() const
{
    return m_Socket != nullptr ? networking::GetSocketPort(m_Socket->GetDescriptor()) : -1;
}

// May be called repeatedly: the pointer is cleared, so a second call, such as the destructor's,
// does nothing.
void TransportHost::CloseSocket()
{
    if (m_Socket == nullptr)
        return;
    m_Socket->Close();
    QuarnDelete(m_Socket, kMemQnet);
    m_Socket = nullptr;
}

// Gives the slot a new session number. Tasks carry the number that was current when they were
// posted, which lets a task from an earlier use of the slot be told from one for the present use.
void TransportHost::ResetSession(uint16_t id)
{
    m_Slots[id].session = NewSession();
}

// Returns the per-peer protocol fields to their starting values. It also clears the address
// length, so it must run before the peer address is written; AllocateConnection calls it for that
// reason before handing out the slot.
void TransportHost::ResetProtocolState(uint16_t id)
{
    TransportConnection& connection = m_Connections[id];
    const ConnectionConfig& config = m_Slots[id].config->config;
    connection.variant = 3;
    connection.packetCounter = static_cast<uint16_t>(TransportRandom());
    connection.attemptsLeft = config.maxConnectionAttempt;
    // Dates the last reception 1500 ms back, so a new connection starts with that much silence
    // already on its clock.
    connection.lastReceiveTime = TransportClockMs() - 1500;
    connection.addressLength = 0;
    connection.peerConnectionId = 0;
    connection.peerSession = 0;
    connection.roundTripTime = 0;
    // The largest value, so that a first measured round trip is smaller and replaces it.
    connection.minimumRoundTripTime = 0xffffffffu;
    // All ones means that no offset has been measured yet; GetRemoteDelay refuses to answer while
    // it stands.
    connection.bestTimeOffset = 0xffffffffu;
    connection.peerClock = 0;
    connection.peerPingReceiveTime = 0;
    connection.peerOverflowRate = 0;
    connection.peerLossRate = 0;
    connection.receivedPackets = 0;
    connection.lostPackets = 0;
    connection.receivedSnapshot = 0;
    connection.lostSnapshot = 0;
    connection.newestPacketId = 0;
    connection.hasPacketId = false;
}

// Claims a slot and returns its id, or 0 when none could be had; slot 0 is never handed out, which
// keeps 0 free as the failure value. A request of 0 searches the default slots, any other value
// names one special slot. With 2 specials, 0 searches from slot 3, 2 claims slot 2, and 3 is
// refused. The claimed slot stays reserved until the caller starts it or sets it free.
uint16_t TransportHost::AllocateConnection(uint16_t requestedId)
{
    uint16_t specials = m_Topology.specialConfigCount;
    uint16_t found = 0;
    if (requestedId == 0)
    {
        for (uint16_t id = static_cast<uint16_t>(specials + 1); id < GetSlotCount(); ++id)
        {
            // Set again on each pass because a failed exchange overwrites it with the state it
            // found.
            uint32_t expected = kConnectionFree;
            // The exchange makes the claim atomic: of two threads trying the same slot one wins,
            // and the other moves on to the next id.
            if (m_Slots[id].state.compare_exchange_strong(expected, kConnectionReserved))
            {
                found = id;
                break;
            }
        }
        if (found == 0)
            return 0;
    }
    else if (requestedId > specials)
    {
        LogError(FormatString("connection Id {%d} greater then registered amount of connection exceptions", requestedId));
        return 0;
    }
    else
    {
        uint32_t expected = kConnectionFree;
        if (!m_Slots[requestedId].state.compare_exchange_strong(expected, kConnectionReserved))
        {
            LogError(FormatString(" Connection {%d} has been already in use", requestedId));
            return 0;
        }
        found = requestedId;
    }
    const ConnectionConfig& config = m_Slots[found].config->config;
    // Rebuilt on each claim, since the slot's previous use may have left a spent budget or the
    // caller-supplied rate that ConnectToNetworkPeer can install.
    m_Connections[found].limiter.Init(TransportClockMs(), config.initialBandwidth, true, config.bandwidthPeakFactor);
    // The relay record's plain reset.
    m_Connections[found].relayNetworkId = ~0ull;
    m_Connections[found].relaySourceId = ~0ull;
    m_Connections[found].relayNodeId = 0;
    m_Connections[found].relayState = TransportConnection::kRelayNone;
    m_Connections[found].relayAttemptsLeft = 0;
    m_Connections[found].ownRelayNode = 0;
    m_Connections[found].peerRelayNode = 0;
    ResetProtocolState(found);
    return found;
}

// Publishes a reserved slot. The address, and for a relayed peer the relay fields, must be
// complete beforehand, because the worker may act on them as soon as the state changes.
bool TransportHost::StartConnection(uint16_t id, uint8_t& error)
{
    TransportConnection& connection = m_Connections[id];
    ConnectionSlot& slot = m_Slots[id];
    // Bytes that IP and UDP add to each packet: 20 + 8 = 28 for IPv4, 40 + 8 = 48 for IPv6, in
    // both cases without IP options or extension headers.
    connection.ipUdpOverhead = m_SocketFamily == AF_INET ? 28 : 48;
    connection.hostId = m_HostId;
    slot.lastError = 0;
    slot.worker = m_Tasks != nullptr ? m_Tasks->AssignWorker(m_HostId, id) : kNoWorker;
    AtomicFullFence();
    // Stored after the worker and the other fields, so that a thread which sees the connecting
    // state also sees them, and before the task is posted, so that the worker does not find the
    // slot still reserved.
    slot.state.store(kConnectionConnecting);
    if (m_Tasks != nullptr)
    {
        TransportTask task;
        task.hostId = m_HostId;
        task.hostGeneration = m_Generation;
        task.connectionId = id;
        task.session = slot.session;
        m_Tasks->PostTask(slot.worker, task);
    }
    error = kTransportOk;
    return true;
}

uint16_t TransportHost::Connect(const char* address, uint16_t port, uint16_t requestedId, uint8_t& error)
{
    error = kTransportOk;
    if (address == nullptr || address[0] == '\0')
    {
        LogError(FormatString("Wrong ip address {} or port {%d}", port));
        error = kTransportWrongOperation;
        return 0;
    }
    // The slot is claimed before the address is resolved because the result is written straight
    // into the connection's own storage.
    uint16_t id = AllocateConnection(requestedId);
    if (id == 0)
    {
        LogWarning(EngineString("No free connection"));
        error = kTransportNoResources;
        return 0;
    }
    TransportConnection& connection = m_Connections[id];
    int32_t length = networking::ResolveLiteralAddress(address, port, reinterpret_cast<sockaddr*>(connection.address),
        kAddressStorageSize, m_SocketFamily);
    if (length < 0)
    {
        // The slot was only reserved and no task was posted for it, so storing the free state is
        // enough to give it back.
        m_Slots[id].state.store(kConnectionFree);
        LogError(FormatString("Wrong ip address {%s} or port {%d}", address, port));
        error = kTransportWrongOperation;
        return 0;
    }
    connection.addressLength = static_cast<uint32_t>(length);
    StartConnection(id, error);
    return id;
}

// Connects to a peer by way of a relay. The path is that of Connect, with the relay record and
// optionally a separate bandwidth budget filled in between claiming the slot and starting it.
uint16_t TransportHost::ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t requestedId, uint16_t relaySlot,
    uint64_t networkId, uint64_t sourceId, uint16_t nodeId, uint32_t bytesPerSecond, float bucketFactor, uint8_t& error)
{
    error = kTransportOk;
    if (address == nullptr || address[0] == '\0')
    {
        LogError(FormatString("Wrong ip address {} or port {%d}", port));
        error = kTransportWrongOperation;
        return 0;
    }
    uint16_t id = AllocateConnection(requestedId);
    if (id == 0)
    {
        LogWarning(EngineString("No free connection"));
        error = kTransportNoResources;
        return 0;
    }
    TransportConnection& connection = m_Connections[id];
    int32_t length = networking::ResolveLiteralAddress(address, port, reinterpret_cast<sockaddr*>(connection.address),
        kAddressStorageSize, m_SocketFamily);
    if (length < 0)
    {
        m_Slots[id].state.store(kConnectionFree);
        LogError(FormatString("Wrong ip address {%s} or port {%d}", address, port));
        error = kTransportWrongOperation;
        return 0;
    }
    connection.addressLength = static_cast<uint32_t>(length);
    // Both values must be non-zero to replace the limiter; with either at 0 the budget that
    // AllocateConnection took from the configuration stays.
    if (bytesPerSecond != 0 && bucketFactor != 0.0f)
        connection.limiter.Init(TransportClockMs(), bytesPerSecond, false, bucketFactor);
    // These have to follow AllocateConnection, which resets the relay record, and precede
    // StartConnection, which lets the worker see it.
    connection.relayNetworkId = networkId;
    connection.relaySourceId = sourceId;
    connection.relayNodeId = nodeId;
    connection.ownRelayNode = relaySlot;
    connection.peerRelayNode = 0;
    connection.relayAttemptsLeft = m_Slots[id].config->config.maxConnectionAttempt;
    connection.relayState = TransportConnection::kRelayPending;
    StartConnection(id, error);
    return id;
}

// Takes a ready socket address instead of text. Only IPv4 and IPv6 families are accepted, and the
// length must fit the connection's address storage.
uint16_t TransportHost::ConnectEndPoint(const uint8_t* address, uint32_t length, uint16_t requestedId, uint8_t& error)
{
    error = kTransportOk;
    uint16_t family = 0;
    // Copied out rather than read through a cast, as the caller's bytes need not be aligned. A
    // null or one-byte address leaves the family at 0, which the check below refuses.
    if (address != nullptr && length >= sizeof(family))
        memcpy(&family, address, sizeof(family));
    if (length == 0 || length > kAddressStorageSize || (family != AF_INET && family != AF_INET6))
    {
        LogWarning(EngineString("Invalid sockaddr object"));
        error = kTransportWrongOperation;
        return 0;
    }
    uint16_t id = AllocateConnection(requestedId);
    if (id == 0)
    {
        LogWarning(EngineString("No free connection"));
        error = kTransportNoResources;
        return 0;
    }
    TransportConnection& connection = m_Connections[id];
    // Clears what an earlier peer left in the storage, so the bytes past a shorter address are
    // zero.
    memset(connection.address, 0, kAddressStorageSize);
    memcpy(connection.address, address, length);
    connection.addressLength = length;
    StartConnection(id, error);
    return id;
}

// The range test comes before the array access, so out-of-range ids simply give false. The answer
// holds only for the moment of the load, since another thread can change the state right after.
bool TransportHost::IsConnected(uint16_t connectionId) const
{
    return connectionId >= 1 && connectionId < GetSlotCount() && m_Slots[connectionId].state.load() == kConnectionConnected;
}

// Only requests the disconnect: the state moves on and the worker is given a task to carry it out.
// A true result therefore does not mean that the connection has already ended.
bool TransportHost::Disconnect(uint16_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (!IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return false;
    }
    ConnectionSlot& slot = m_Slots[connectionId];
    if (slot.state.load() != kConnectionConnected)
    {
        LogWarning(EngineString("Call disconnect on not connected connection"));
        error = kTransportWrongConnection;
        return false;
    }
    uint32_t expected = kConnectionConnected;
    // Losing this exchange means the state left connected after the checks above. The call still
    // succeeds but posts nothing, so one disconnect gives one task from here.
    if (!slot.state.compare_exchange_strong(expected, kConnectionDisconnectRequested))
        return true;
    if (m_Tasks != nullptr)
    {
        TransportTask task;
        task.hostId = m_HostId;
        task.hostGeneration = m_Generation;
        task.connectionId = connectionId;
        task.session = slot.session;
        m_Tasks->PostTask(slot.worker, task);
    }
    return true;
}

// Wakes the connection's worker with a task and changes no state; the sending itself is not done
// on the calling thread.
bool TransportHost::RequestFlush(uint16_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (!IsConnected(connectionId) || m_Slots[connectionId].state.load() != kConnectionConnected)
    {
        error = kTransportWrongConnection;
        return false;
    }
    if (m_Tasks != nullptr)
    {
        ConnectionSlot& slot = m_Slots[connectionId];
        TransportTask task;
        task.hostId = m_HostId;
        task.hostGeneration = m_Generation;
        task.connectionId = connectionId;
        task.session = slot.session;
        m_Tasks->PostTask(slot.worker, task);
    }
    return true;
}

bool TransportHost::NotifyConnectionSendable(uint16_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (!IsConnected(connectionId) || m_Slots[connectionId].state.load() != kConnectionConnected)
    {
        error = kTransportWrongConnection;
        return false;
    }
    TransportConnection& connection = m_Connections[connectionId];
    // The packet count is stored before the flag, so whoever sees the flag set finds the count
    // that belongs to this request or a later one.
    connection.sendablePackets.store(connection.packets.load());
    connection.sendableRequested.store(1);
    return true;
}

bool TransportHost::GetConnectionInfo(uint16_t connectionId, EngineString& address, int32_t& port, uint64_t& networkId,
    uint16_t& nodeId, uint8_t& error) const
{
    error = kTransportOk;
    if (!IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return false;
    }
    const TransportConnection& connection = m_Connections[connectionId];
    char host[1024];
    networking::GetLiteralNameInfo(reinterpret_cast<const sockaddr*>(connection.address), connection.addressLength,
        host, sizeof(host), port);
    address = host;
    networkId = connection.relayNetworkId;
    nodeId = connection.relayNodeId;
    // The result depends on the port alone; the address text and the relay ids are written in
    // either case.
    return port >= 0;
}

uint32_t TransportHost::GetRawAddress(uint16_t connectionId, uint8_t* buffer, size_t size, uint8_t& error) const
{
    error = kTransportOk;
    if (!IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return 0;
    }
    // The buffer must hold the full address storage even when the stored address is shorter. The
    // return value is the length actually copied.
    if (buffer == nullptr || size < kAddressStorageSize)
    {
        error = kTransportAddressBufferTooSmall;
        return 0;
    }
    const TransportConnection& connection = m_Connections[connectionId];
    memcpy(buffer, connection.address, connection.addressLength);
    return connection.addressLength;
}

// Tells how many reliable messages wait for acknowledgement. Which list is counted depends on the
// protocol variant the connection speaks.
uint32_t TransportHost::GetAckBufferCount(uint16_t connectionId, uint8_t& error) const
{
    error = kTransportOk;
    if (!IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return 0;
    }
    const ConnectionSlot& slot = m_Slots[connectionId];
    // The frozen configuration keeps AcksType 0 when it has no reliable channel, so this one test
    // covers that case.
    if (slot.config == nullptr || slot.config->config.acksType == 0)
    {
        LogError(EngineString("This connection has not got reliable channels"));
        error = kTransportWrongOperation;
        return 0;
    }
    if (m_Processor == nullptr)
        return 0;
    const ConnectionReliability& reliability = m_Processor->GetReliability(connectionId);
    if (m_Connections[connectionId].variant == kLegacyVariant)
        return static_cast<uint32_t>(reliability.legacySent.size());
    // The current variant sends its reliable messages in containers with one id
    // each: those are what wait for acknowledgement there.
    return static_cast<uint32_t>(reliability.unacknowledged.size());
}

// Estimates how long ago, in local milliseconds, the peer stamped remoteTime. The offset carries
// the stamp over to the local clock: a stamp of 5000 with offset 300 is 5300 here, so at local
// time 5340 the delay is 40.
uint32_t TransportHost::GetRemoteDelay(uint16_t connectionId, uint32_t remoteTime, uint8_t& error) const
{
    error = kTransportOk;
    if (!IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return 0;
    }
    uint32_t offset = m_Connections[connectionId].bestTimeOffset;
    if (offset == 0xffffffffu)
    {
        error = kTransportWrongOperation;
        return 0;
    }
    uint32_t now = TransportClockMs();
    uint32_t remoteNow = remoteTime + offset;
    // A stamp that lands ahead of the local clock gives 0; the unsigned subtraction would
    // otherwise wrap to a huge delay. In the example above, a local time of 5290 gives 0.
    return IsTimeAfter(now, remoteNow) ? now - remoteNow : 0;
}

// Prepares the host's relay session and marks it connecting; no packet is sent from here. It needs
// the relay record to be free, so a session in progress is refused with its state logged.
void TransportHost::ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t networkId, uint64_t sourceId,
    uint16_t nodeId, uint8_t& error)
{
    error = kTransportOk;
    uint32_t state = m_Relay.state.load();
    if (state != kConnectionFree)
    {
        LogWarning(FormatString("Network host has been already existed state={%d}", static_cast<int32_t>(state)));
        error = kTransportNoResources;
        return;
    }
    const ConnectionConfig& config = m_Topology.defaultConfig.config;
    m_Relay.attemptsLeft = config.maxConnectionAttempt;
    int32_t length = networking::ResolveLiteralAddress(address, port, reinterpret_cast<sockaddr*>(m_Relay.address),
        kAddressStorageSize, m_SocketFamily);
    m_Relay.addressLength = length > 0 ? static_cast<uint32_t>(length) : 0;
    // Without an address there is no one to ask: the session does not start (rather
    // than send to nowhere until its attempts run out), and with the record still
    // free the script may call again with a good address once told error 8.
    if (length <= 0)
    {
        error = kTransportWrongOperation;
        return;
    }
    m_Relay.networkId = networkId;
    m_Relay.sourceId = sourceId;
    m_Relay.nodeId = nodeId;
    // Dated one whole retry interval back, so the first request is due at once instead of after,
    // by default, 5000 ms.
    m_Relay.lastRequestTime = TransportClockMs() - config.relayConnectRetryTimeout;
    m_Relay.attemptsLeft = config.maxConnectionAttempt;
    AtomicFullFence();
    // The state goes last, behind the fence, so a thread that sees connecting reads a complete
    // record.
    m_Relay.state.store(kConnectionConnecting);
}

void TransportHost::DisconnectNetworkHost(uint8_t& error)
{
    error = kTransportOk;
    uint32_t state = m_Relay.state.load();
    if (state != kConnectionConnected)
    {
        LogWarning(FormatString("Host in the wrong state {%d}", static_cast<int32_t>(state)));
        error = kTransportWrongOperation;
    }
    m_Relay.state.store(kConnectionDisconnectRequested);
}

// Turns relay state changes into events for a polling caller: 1 when the session has just
// connected, 2 when it has closed, 3 when there is nothing new. Each exchange moves the state on,
// so one change is reported once. After a 2 the record is free for another ConnectAsNetworkHost.
int32_t TransportHost::ReceiveRelayEvent()
{
    uint32_t expected = kConnectionConnectedPending;
    if (m_Relay.state.compare_exchange_strong(expected, kConnectionConnected))
        return 1;
    // Has to be assigned anew, as the failed exchange above replaced it with the state it found.
    expected = kConnectionClosed;
    if (m_Relay.state.compare_exchange_strong(expected, kConnectionFree))
    {
        m_Relay.networkId = ~0ull;
        m_Relay.sourceId = ~0ull;
        m_Relay.nodeId = 0;
        m_Relay.attemptsLeft = 0;
        return 2;
    }
    return 3;
}

// Adds one packet to the host's totals, the connection's and, when present, the shared ones. User
// bytes enter only the full count here: 40 system and 100 user bytes raise systemBytes by 40 and
// fullBytes by 140. The userBytes counter belongs to CountMessageSent, so adding to it here would
// count the payload twice.
void TransportHost::CountPacketSent(uint16_t connectionId, uint32_t systemBytes, uint32_t userBytes)
{
    TransportConnection& connection = m_Connections[connectionId];
    m_Statistics.packets.fetch_add(1);
    connection.packets.fetch_add(1);
    m_Statistics.systemBytes.fetch_add(systemBytes);
    connection.systemBytes.fetch_add(systemBytes);
    m_Statistics.fullBytes.fetch_add(systemBytes + userBytes);
    connection.fullBytes.fetch_add(systemBytes + userBytes);
    if (m_Shared != nullptr)
    {
        m_Shared->packets.fetch_add(1);
        m_Shared->systemBytes.fetch_add(systemBytes);
        m_Shared->fullBytes.fetch_add(systemBytes + userBytes);
    }
}

// With newMessage false only the bytes are added, so a message reported in parts counts once: 100
// bytes with true and then 60 with false make one message and 160 user bytes.
void TransportHost::CountMessageSent(uint16_t connectionId, uint32_t bytes, bool newMessage)
{
    TransportConnection& connection = m_Connections[connectionId];
    if (newMessage)
    {
        m_Statistics.messages.fetch_add(1);
        connection.messages.fetch_add(1);
    }
    m_Statistics.userBytes.fetch_add(bytes);
    connection.userBytes.fetch_add(bytes);
    if (m_Shared != nullptr)
    {
        if (newMessage)
            m_Shared->messages.fetch_add(1);
        m_Shared->userBytes.fetch_add(bytes);
    }
}

// Chooses the worker but, unlike StartConnection, leaves the state and the task to the caller. It
// has to come before PostConnectionTask, which posts to the worker stored here.
void TransportHost::AssignAcceptedWorker(uint16_t id)
{
    m_Slots[id].worker = m_Tasks != nullptr ? m_Tasks->AssignWorker(m_HostId, id) : kNoWorker;
    AtomicFullFence();
}

void TransportHost::ReleaseSlot(uint16_t id)
{
    // The session and worker are replaced before the state becomes free. From that store on,
    // another thread may claim the slot in AllocateConnection, and later writes would damage its
    // new connection.
    ResetSession(id);
    m_Slots[id].worker = kNoWorker;
    m_Slots[id].state.store(kConnectionFree);
}

void TransportHost::PostConnectionTask(uint16_t id)
{
    if (m_Tasks == nullptr)
        return;
    TransportTask task;
    task.hostId = m_HostId;
    task.hostGeneration = m_Generation;
    task.connectionId = id;
    // The session is read at the moment of posting, so after ReleaseSlot a task would carry the
    // new number.
    task.session = m_Slots[id].session;
    m_Tasks->PostTask(m_Slots[id].worker, task);
}

// Sizes the multicast buffer as 128 packets, at most 65527 bytes: 500 gives 64000, while 2000
// would give 256000 and is cut to 65527. The cap also keeps the capacity within the 16-bit length
// of StartSendMulticast. Call it while no multicast is open, since the old contents are dropped
// but the pending length is not reset.
void TransportHost::SetMulticastCapacity(uint32_t maxPacketSize)
{
    // 32 bits: MaxPacketSize x 128 reaches 65536 at 512 and must not wrap to 0.
    uint32_t capacity = maxPacketSize * 128u;
    if (capacity > 65527u)
        capacity = 65527u;
    m_Multicast.clear();
    m_Multicast.resize_initialized(capacity, true);
}

// Opens a multicast by copying the message, so the caller may reuse its data at once. A non-zero
// m_MulticastLength is what marks a multicast as open, and it stays so until FinishSendMulticast.
bool TransportHost::StartSendMulticast(uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error)
{
    error = kTransportOk;
    if (m_MulticastLength != 0)
    {
        LogError(EngineString("Previous multicast sending has not finished yet"));
        error = kTransportWrongOperation;
        return false;
    }
    // Checked against the default configuration only, because the receivers are not known yet;
    // SendMulticast checks again for each connection.
    if (channel >= m_Topology.defaultConfig.channelCount)
    {
        LogError(EngineString("Channel not exist"));
        error = kTransportWrongChannel;
        return false;
    }
    if (data == nullptr)
    {
        LogError(EngineString("Data buffer is not initialized"));
        error = kTransportWrongOperation;
        return false;
    }
    if (length > m_Multicast.size())
    {
        LogError(EngineString("Message too long"));
        error = kTransportMessageTooLong;
        return false;
    }
    m_MulticastLength = length;
    m_MulticastChannel = channel;
    memcpy(m_Multicast.data(), data, length);
    return true;
}

// Sends the open message to one connection and leaves it open, so it can be called for one
// receiver after another.
bool TransportHost::SendMulticast(uint16_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (m_MulticastLength == 0)
    {
        LogError(EngineString("No multicast messages were initialized"));
        error = kTransportWrongOperation;
        return false;
    }
    if (m_Multicast.empty())
    {
        LogError(EngineString("Data buffer is not initialized"));
        error = kTransportWrongOperation;
        return false;
    }
    if (connectionId == 0 || connectionId >= m_Topology.connectionSlotCount)
    {
        error = kTransportWrongChannel;
        return false;
    }
    const RuntimeConnectionConfig* config = m_Slots[connectionId].config;
    // A special configuration may have fewer channels than the default: with 3 default channels
    // and 2 in the special one, channel 2 passes StartSendMulticast but is refused here for that
    // connection.
    if (config == nullptr || m_MulticastChannel >= config->channelCount)
    {
        LogError(FormatString("Wrong channelId {%d} for connectionId {%d}", static_cast<int32_t>(m_MulticastChannel),
            static_cast<int32_t>(connectionId)));
        error = kTransportWrongChannel;
        return false;
    }
    if (m_Processor == nullptr)
    {
        error = kTransportWrongOperation;
        return false;
    }
    bool sent = m_Processor->Send(connectionId, m_MulticastChannel, m_Multicast.data(), m_MulticastLength, error);
    // Looked at after the send, so a connection that is not connected at this point reports error
    // 2 even though the processor accepted the message.
    if (sent && !IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return false;
    }
    return sent;
}

bool TransportHost::FinishSendMulticast(uint8_t& error)
{
    error = kTransportOk;
    if (m_MulticastLength == 0)
    {
        LogError(EngineString("No Multicast operation was invoked"));
        error = kTransportWrongOperation;
        return false;
    }
    // Zero length closes the multicast and lets the next one start; the buffer itself is kept for
    // reuse.
    m_MulticastLength = 0;
    m_MulticastChannel = 0;
    return true;
}

void TransportHost::SetBroadcastCredentials(uint32_t key, uint32_t version, uint32_t subversion)
{
    m_Credentials = MakeBroadcastCredentials(key, version, subversion);
}
} // namespace qnet
