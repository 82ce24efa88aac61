#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/transport/TransportClock.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"
#include "Runtime/threads/Log.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qnet
{
namespace
{
constexpr size_t kReceiveCapacity = 65536;

uint32_t VersionWord(const uint8_t* bytes)
{
    uint32_t word;
    memcpy(&word, bytes, 4);
    return word;
}

uint8_t VariantOfVersion(uint32_t word)
{
    if (word == kLegacyLibraryVersion)
        return kLegacyVariant;
    if (word == kCurrentLibraryVersion)
        return kCurrentVariant;
    return 3;
}

uint32_t VersionOfVariant(uint8_t variant)
{
    if (variant == kLegacyVariant)
        return kLegacyLibraryVersion;
    if (variant == kCurrentVariant)
        return kCurrentLibraryVersion;
    return 0;
}

// The same peer: family, port and address, whatever the padding.
bool SameEndpoint(const uint8_t* stored, uint32_t storedLength, const sockaddr* from, uint32_t fromLength)
{
    if (storedLength == 0 || fromLength == 0)
        return false;
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(stored);
    if (peer->sa_family != from->sa_family)
        return false;
    if (from->sa_family == AF_INET && storedLength >= sizeof(sockaddr_in) && fromLength >= sizeof(sockaddr_in))
    {
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(stored);
        const sockaddr_in* b = reinterpret_cast<const sockaddr_in*>(from);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (from->sa_family == AF_INET6 && storedLength >= sizeof(sockaddr_in6) && fromLength >= sizeof(sockaddr_in6))
    {
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(stored);
        const sockaddr_in6* b = reinterpret_cast<const sockaddr_in6*>(from);
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

class EventSink : public MessageSink
{
public:
    explicit EventSink(std::vector<ReceivedMessage>& messages) : m_Messages(messages) {}
    void OnMessage(const ReceivedMessage& message) override { m_Messages.push_back(message); }
    bool AcceptReliableId(uint16_t) override { return false; }

private:
    std::vector<ReceivedMessage>& m_Messages;
};
} // namespace

uint8_t VariantOfVersionBytes(const uint8_t* bytes)
{
    uint32_t word = VersionWord(bytes);
    uint8_t variant = VariantOfVersion(word);
    if (variant == 3)
        variant = VariantOfVersion(__builtin_bswap32(word));
    return variant;
}

HostPacketProcessor::HostPacketProcessor(TransportHost& host) : m_Host(host)
{
    for (uint16_t id = 0; id < m_Host.GetSlotCount(); ++id)
    {
        TransportConnection& connection = m_Host.GetConnection(id);
        connection.packetCounter = static_cast<uint16_t>(TransportRandom());
        connection.attemptsLeft = m_Host.GetSlot(id).config->config.maxConnectionAttempt;
    }
}

void HostPacketProcessor::SetOutgoingFilter(OutgoingDatagramFilter filter, void* context)
{
    m_Filter = filter;
    m_FilterContext = context;
}

int32_t HostPacketProcessor::ReceiveAll(uint32_t now)
{
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket == nullptr)
        return 0;
    static thread_local uint8_t buffer[kReceiveCapacity];
    int32_t count = 0;
    for (;;)
    {
        sockaddr_storage from;
        uint32_t fromLength = sizeof(from);
        int64_t received = socket->RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength);
        if (received < 0)
            break;
        HandleDatagram(buffer, static_cast<size_t>(received), reinterpret_cast<sockaddr*>(&from), fromLength, now);
        ++count;
    }
    return count;
}

void HostPacketProcessor::HandleDatagram(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength,
    uint32_t now)
{
    uint16_t highest = static_cast<uint16_t>(m_Host.GetSlotCount() - 1);
    DatagramInfo info = ClassifyDatagram(data, length, highest, nullptr);
    switch (info.route)
    {
        case DatagramRoute::kUser:
            HandleUserPacket(info.connectionId, data, length, from, fromLength, now);
            return;
        case DatagramRoute::kNewConnection:
            HandleNewConnection(data, length, from, fromLength, now);
            return;
        case DatagramRoute::kSystem:
            HandleSystemPacket(info, data, length, from, fromLength, now);
            return;
        default:
            return;
    }
}

void HostPacketProcessor::HandleNewConnection(const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    ConnectPacket packet;
    if (!ParseConnect(data, length, packet))
        return;
    uint16_t peerSession;
    memcpy(&peerSession, packet.head.session, 2);
    // A retry whose answer was lost: the slot that already accepted this source and
    // session answers again, instead of another slot being taken for it.
    for (uint16_t id = 1; id < m_Host.GetSlotCount(); ++id)
    {
        TransportConnection& connection = m_Host.GetConnection(id);
        if (m_Host.GetSlot(id).state.load() == kConnectionAccepted && connection.peerSession == peerSession
            && connection.peerConnectionId == packet.head.senderId
            && SameEndpoint(connection.address, connection.addressLength, from, fromLength))
        {
            SendPing(id, now);
            return;
        }
    }
    uint16_t id = m_Host.AllocateConnection(0);
    if (id == 0)
    {
        PrintToLog("Warning: no free slot for incoming connection\n");
        SendRejection(from, fromLength, packet.head.senderId, kTransportNoResources, kCurrentLibraryVersion);
        return;
    }
    m_Host.GetConnection(id).hostId = m_Host.GetHostId();
    HandleConnect(id, packet, from, fromLength, now);
}

void HostPacketProcessor::HandleConnect(uint16_t id, const ConnectPacket& packet, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    uint8_t variant = kCurrentVariant;
    uint32_t version = VersionWord(packet.versionBytes);
    if (version != kCurrentLibraryVersion)
        variant = VariantOfVersionBytes(packet.versionBytes);
    uint8_t reason = kTransportOk;
    if (variant == 3)
    {
        reason = kTransportVersionMismatch;
    }
    else
    {
        uint32_t crc;
        memcpy(&crc, packet.crcBytes, 4);
        uint32_t own = slot.config->configCrc;
        bool same = crc == own || (variant == kLegacyVariant && __builtin_bswap32(crc) == own);
        if (!same)
            reason = kTransportCrcMismatch;
    }
    if (reason != kTransportOk)
    {
        SendRejection(from, fromLength, packet.head.senderId, reason, kLegacyLibraryVersion);
        connection.variant = 3;
        slot.state.store(kConnectionFree);
        return;
    }
    connection.variant = variant;
    connection.lastReceiveTime = now;
    memset(connection.address, 0, kAddressStorageSize);
    memcpy(connection.address, from, fromLength < kAddressStorageSize ? fromLength : kAddressStorageSize);
    connection.addressLength = fromLength;
    connection.peerConnectionId = packet.head.senderId;
    memcpy(&connection.peerSession, packet.head.session, 2);
    connection.hasPacketId = false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    slot.state.store(kConnectionAccepted);
    SendPing(id, now);
    if (!connection.timerArmed)
        Arm(id, now, slot.config->config.minUpdateTimeout);
}

void HostPacketProcessor::HandleSystemPacket(const DatagramInfo& info, const uint8_t* data, size_t length,
    const sockaddr* from, uint32_t fromLength, uint32_t now)
{
    uint16_t id = info.connectionId;
    uint32_t state = m_Host.GetSlot(id).state.load();
    if ((state & (1 | 2 | 32 | 64)) != 0 || id == 0)
        return;
    TransportConnection& connection = m_Host.GetConnection(id);
    // A system packet of a connection must come from its peer: a third party that
    // guessed ids and session word cannot end or confirm it.
    if (connection.addressLength != 0 && !IsFromPeer(id, from, fromLength))
        return;
    uint16_t session;
    memcpy(&session, info.head.session, 2);
    if (connection.peerSession != 0 && session != connection.peerSession)
    {
        PrintToLog("Warning: received system packet belongs to wrong session\n");
        return;
    }
    switch (info.kind)
    {
        case kDisconnect:
        {
            DisconnectPacket packet;
            if (ParseDisconnect(data, length, packet))
                HandleDisconnect(id, packet);
            return;
        }
        case kPing:
            HandlePing(id, data, length, now);
            return;
        default:
            PrintToLog("Warning: received unknown type of system request\n");
            return;
    }
}

void HostPacketProcessor::HandleDisconnect(uint16_t id, const DisconnectPacket& packet)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    switch (packet.reason)
    {
        case kTransportVersionMismatch:
        {
            uint8_t variant = VariantOfVersion(packet.libraryVersion);
            if (variant != 3 && variant != connection.variant)
            {
                connection.variant = variant;
                connection.attemptsLeft = slot.config->config.maxConnectionAttempt;
                return;
            }
            if (connection.variant != kLegacyVariant)
            {
                connection.variant = kLegacyVariant;
                connection.attemptsLeft = slot.config->config.maxConnectionAttempt;
                return;
            }
            PrintToLog("Log: Library version mismatch\n");
            slot.lastError = kTransportVersionMismatch;
            break;
        }
        case kTransportNoResources:
            PrintToLog("Log: Connected peer has not got free resources\n");
            slot.lastError = kTransportNoResources;
            break;
        case kTransportCrcMismatch:
            PrintToLog("Log: Channel configuration mismatch\n");
            slot.lastError = kTransportCrcMismatch;
            break;
        case kTransportOk:
            break;
        default:
            slot.lastError = CheckDisconnectReason(packet.reason);
            break;
    }
    if (slot.state.load() == kConnectionConnected)
        PostDisconnectEvent(id);
    else
        CloseConnection(id);
}

void HostPacketProcessor::HandlePing(uint16_t id, const uint8_t* data, size_t length, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    uint16_t packetId = ReadBigEndian16(data + 3);
    bool newest = true;
    if (connection.hasPacketId)
    {
        if (packetId == connection.newestPacketId)
        {
            PrintToLog("Warning: Packet has been already received, connection {%d}\n", id);
            return;
        }
        newest = IsSequenceAfter16(packetId, connection.newestPacketId);
        if (newest)
        {
            uint16_t lost = static_cast<uint16_t>(packetId - connection.newestPacketId - 1);
            if (lost > 512)
            {
                PrintToLog("Warning: From ping lost enormous amount of packet, connection {%d} will be closed\n", id);
                slot.lastError = kTransportBadMessage;
                PostDisconnectEvent(id);
                return;
            }
            connection.receivedPackets += lost + 1u;
            connection.lostPackets += lost;
            connection.newestPacketId = packetId;
        }
    }
    else
    {
        connection.hasPacketId = true;
        connection.newestPacketId = packetId;
        connection.receivedPackets += 1;
    }
    connection.lastReceiveTime = now;
    PingPacket ping;
    if (!ParsePing(data, length, ping))
        return;
    if (ping.receiverSession != slot.session)
        return;
    uint32_t state = slot.state.load();
    if (state == kConnectionConnecting || state == kConnectionAccepted)
    {
        if (connection.peerConnectionId == 0)
            connection.peerConnectionId = ping.head.senderId;
        if (connection.peerSession == 0)
            memcpy(&connection.peerSession, ping.head.session, 2);
        if (connection.variant == 3)
            connection.variant = kCurrentVariant;
        SendPing(id, now);
        Arm(id, now, slot.config->config.reducedPingTimeout);
        ConfirmConnection(id);
    }
    if (!newest)
        return;
    connection.peerClock = ping.sentTime;
    connection.peerPingReceiveTime = now;
    connection.peerOverflowRate = ping.overflowDropRate;
    connection.peerLossRate = ping.lossRate;
    if (ping.echoedPeerTime != 0)
    {
        uint32_t sinceEcho = now - ping.echoedPeerTime;
        connection.roundTripTime = ping.elapsedSinceEcho < sinceEcho ? sinceEcho - ping.elapsedSinceEcho : 0;
        if (connection.roundTripTime <= connection.minimumRoundTripTime)
        {
            connection.bestTimeOffset = now - ping.sentTime - connection.roundTripTime / 2;
            connection.minimumRoundTripTime = connection.roundTripTime;
        }
    }
}

void HostPacketProcessor::HandleUserPacket(uint16_t id, const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    ConnectionSlot& slot = m_Host.GetSlot(id);
    TransportConnection& connection = m_Host.GetConnection(id);
    uint32_t state = slot.state.load();
    if ((state & (8 | 16)) == 0)
        return;
    if (!IsFromPeer(id, from, fromLength))
        return;
    uint16_t session;
    memcpy(&session, data + 4, 2);
    if (session != connection.peerSession)
    {
        PrintToLog("Warning: received user packet belongs to wrong session\n");
        return;
    }
    if (state == kConnectionAccepted)
        ConfirmConnection(id);
    connection.lastReceiveTime = now;
    uint16_t header = UserHeaderLength(slot.config->config.acksType, false);
    if (length < header)
    {
        PrintToLog("Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n");
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    if (length - kBareUserHeaderLength > m_Host.GetTopology().largestPacketSize)
    {
        PrintToLog("Warning: received not well-formed packet, connection {%d} will be closed\n", id);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    std::vector<ReceivedMessage> messages;
    EventSink sink(messages);
    ReadResult result = connection.variant == kLegacyVariant
        ? ReadMessagesVariant0(data + header, length - header, slot.config->channelCount, sink)
        : ReadMessagesVariant2(data + header, length - header, slot.config->channelCount, sink);
    if (result != ReadResult::kDone)
    {
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    for (const ReceivedMessage& message : messages)
    {
        if (slot.config->channelQos[message.channel] == kQosUnreliable)
            QueueEvent(kDataEvent, id, message.channel, message.body, message.length);
    }
}

bool HostPacketProcessor::Send(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error)
{
    error = kTransportOk;
    if (!m_Host.IsConnected(connectionId))
    {
        error = kTransportWrongConnection;
        return false;
    }
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    if (channel >= slot.config->channelCount)
    {
        error = kTransportWrongChannel;
        return false;
    }
    if (length == 0)
    {
        error = kTransportBadMessage;
        return false;
    }
    if (length > slot.config->config.packetSize - kPacketOverheadReserve)
    {
        error = kTransportMessageTooLong;
        return false;
    }
    if (slot.config->channelQos[channel] != kQosUnreliable)
    {
        error = kTransportWrongOperation;
        return false;
    }
    TransportConnection& connection = m_Host.GetConnection(connectionId);
    uint8_t packet[65536];
    uint16_t header = UserHeaderLength(slot.config->config.acksType, false);
    WriteBigEndian16(packet, connection.peerConnectionId);
    WriteBigEndian16(packet + 2, ++connection.packetCounter);
    memcpy(packet + 4, &slot.session, 2);
    memset(packet + kBareUserHeaderLength, 0, header - kBareUserHeaderLength);
    size_t framed = connection.variant == kLegacyVariant
        ? WriteMessageVariant0(packet + header, channel, false, data, length)
        : WriteMessageVariant2(packet + header, channel, false, data, length);
    SendTo(packet, header + framed, connection.address, connection.addressLength);
    m_Host.CountPacketSent(connectionId, header, static_cast<uint32_t>(framed));
    m_Host.CountMessageSent(connectionId, length, true);
    return true;
}

void HostPacketProcessor::RunTask(const TransportTask& task, uint32_t now)
{
    if (task.connectionId == 0 || task.connectionId >= m_Host.GetSlotCount())
        return;
    ConnectionSlot& slot = m_Host.GetSlot(task.connectionId);
    if (task.session != slot.session)
        return;
    TransportConnection& connection = m_Host.GetConnection(task.connectionId);
    uint32_t state = slot.state.load();
    switch (state)
    {
        case kConnectionConnecting:
            if (connection.timerArmed)
                return;
            connection.variant = kCurrentVariant;
            connection.attemptsLeft = slot.config->config.maxConnectionAttempt;
            SendConnect(task.connectionId, now);
            return;
        case kConnectionDisconnectRequested:
            SendDisconnect(task.connectionId, kTransportOk);
            CloseConnection(task.connectionId);
            return;
        case kConnectionLostSeen:
            CloseConnection(task.connectionId);
            return;
        case kConnectionConnected:
            return;
        default:
            PrintToLog("connection in user state {%d}\n", static_cast<int32_t>(state));
            return;
    }
}

void HostPacketProcessor::RunTimers(uint32_t now)
{
    for (uint16_t id = 1; id < m_Host.GetSlotCount(); ++id)
    {
        TransportConnection& connection = m_Host.GetConnection(id);
        if (!connection.timerArmed || IsTimeAfter(connection.timerDeadline, now))
            continue;
        connection.timerArmed = false;
        uint32_t state = m_Host.GetSlot(id).state.load();
        if (state == kConnectionConnecting)
            SendConnect(id, now);
        else if ((state & (4 | 8 | 16)) != 0)
            CheckTimeouts(id, now);
    }
}

void HostPacketProcessor::SendConnect(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    connection.timerArmed = false;
    if (connection.attemptsLeft == 0)
    {
        EngineString address = networking::AddressToString(reinterpret_cast<const sockaddr*>(connection.address),
            connection.addressLength);
        PrintToLog("Log: cannot connect after {%d} attempt address {%s}\n", slot.config->config.maxConnectionAttempt,
            address.c_str());
        slot.lastError = kTransportTimeout;
        PostDisconnectEvent(id);
        return;
    }
    --connection.attemptsLeft;
    uint8_t packet[kConnectRelayedLength];
    SystemPacketHead head = HeadFor(id, kConnect);
    size_t length = BuildConnect(packet, head, connection.variant == kLegacyVariant ? kLegacyVariant : kCurrentVariant,
        slot.config->configCrc, nullptr);
    SendTo(packet, length, connection.address, connection.addressLength);
    m_Host.CountPacketSent(id, static_cast<uint32_t>(length), 0);
    Arm(id, now, slot.config->config.connectTimeout);
}

void HostPacketProcessor::SendPing(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    PingPacket ping;
    ping.head = HeadFor(id, kPing);
    ping.sentTime = now;
    ping.echoedPeerTime = connection.peerClock;
    ping.elapsedSinceEcho = connection.peerClock != 0 ? now - connection.peerPingReceiveTime : 0;
    ping.receiverSession = connection.peerSession;
    uint8_t packet[kPingLength];
    BuildPing(packet, ping);
    SendTo(packet, kPingLength, connection.address, connection.addressLength);
    m_Host.CountPacketSent(id, kPingLength, 0);
}

void HostPacketProcessor::SendDisconnect(uint16_t id, uint8_t reason)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    uint8_t packet[kDisconnectLength];
    BuildDisconnect(packet, HeadFor(id, kDisconnect), VersionOfVariant(connection.variant), reason);
    SendTo(packet, kDisconnectLength, connection.address, connection.addressLength);
    m_Host.CountPacketSent(id, kDisconnectLength, 0);
}

void HostPacketProcessor::SendRejection(const sockaddr* to, uint32_t toLength, uint16_t requesterId, uint8_t reason,
    uint32_t version)
{
    SystemPacketHead head;
    head.kind = kDisconnect;
    head.senderId = 0;
    head.receiverId = requesterId;
    uint8_t packet[kDisconnectLength];
    BuildDisconnect(packet, head, version, reason);
    SendTo(packet, kDisconnectLength, reinterpret_cast<const uint8_t*>(to), toLength);
}

SystemPacketHead HostPacketProcessor::HeadFor(uint16_t id, uint8_t kind)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    SystemPacketHead head;
    head.kind = kind;
    head.packetId = ++connection.packetCounter;
    memcpy(head.session, &m_Host.GetSlot(id).session, 2);
    head.senderId = id;
    head.receiverId = connection.peerConnectionId;
    return head;
}

void HostPacketProcessor::ConfirmConnection(uint16_t id)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_Host.GetSlot(id).state.store(kConnectionConnectedPending);
    QueueEvent(kConnectEvent, id, 255, nullptr, 0);
}

void HostPacketProcessor::CheckTimeouts(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    const ConnectionConfig& config = slot.config->config;
    if (IsTimeAfter(now, connection.lastReceiveTime + config.disconnectTimeout)
        || connection.roundTripTime > config.disconnectTimeout)
    {
        EngineString address = networking::AddressToString(reinterpret_cast<const sockaddr*>(connection.address),
            connection.addressLength);
        PrintToLog("Log: connection {%d} has been disconnected by timeout; address {%s} time {%d}, last rec time {%d} "
                   "rtt {%d} timeout {%d}\n",
            id, address.c_str(), static_cast<int32_t>(now), static_cast<int32_t>(connection.lastReceiveTime),
            static_cast<int32_t>(connection.roundTripTime), static_cast<int32_t>(config.disconnectTimeout));
        slot.lastError = kTransportTimeout;
        PostDisconnectEvent(id);
        return;
    }
    // An accepted connection that was never confirmed answered its request once; it
    // waits for its time-out instead of pinging an address that may not have asked.
    if (slot.state.load() == kConnectionAccepted)
    {
        Arm(id, now, config.reducedPingTimeout);
        return;
    }
    SendPing(id, now);
    Arm(id, now, config.pingTimeout);
}

void HostPacketProcessor::PostDisconnectEvent(uint16_t id)
{
    ConnectionSlot& slot = m_Host.GetSlot(id);
    for (uint32_t from : {kConnectionConnected, kConnectionAccepted, kConnectionConnecting, kConnectionConnectedPending})
    {
        uint32_t expected = from;
        if (slot.state.compare_exchange_strong(expected, kConnectionLost))
        {
            m_Host.GetConnection(id).timerArmed = false;
            QueueEvent(kDisconnectEvent, id, 255, nullptr, 0);
            return;
        }
    }
}

void HostPacketProcessor::CloseConnection(uint16_t id)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    connection.timerArmed = false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    uint32_t previous = m_Host.GetSlot(id).state.exchange(kConnectionClosed);
    if (previous != kConnectionLostSeen)
        QueueEvent(kDisconnectEvent, id, 255, nullptr, 0);
    else
        m_Host.ReleaseSlot(id);
}

void HostPacketProcessor::QueueEvent(TransportEventType type, uint16_t id, uint8_t channel, const uint8_t* data,
    size_t length)
{
    TransportEventRecord event;
    event.type = type;
    event.connectionId = id;
    event.channel = channel;
    if (length > 0)
        event.data.assign(data, data + length);
    {
        MutexAutoLock lock(m_EventLock);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

bool HostPacketProcessor::PopEvent(TransportEventRecord& event)
{
    {
        MutexAutoLock lock(m_EventLock);
        if (m_Events.empty())
            return false;
        event = std::move(m_Events.front());
        m_Events.pop_front();
    }
    ConnectionSlot& slot = m_Host.GetSlot(event.connectionId);
    if (event.type == kConnectEvent)
    {
        uint32_t expected = kConnectionConnectedPending;
        slot.state.compare_exchange_strong(expected, kConnectionConnected);
    }
    else if (event.type == kDisconnectEvent)
    {
        event.error = slot.lastError;
        uint32_t expected = kConnectionLost;
        if (slot.state.compare_exchange_strong(expected, kConnectionLostSeen))
        {
            // The lost connection is closed without a word to the peer.
            m_Host.GetConnection(event.connectionId).timerArmed = false;
            m_Host.ReleaseSlot(event.connectionId);
        }
        else
        {
            expected = kConnectionClosed;
            if (slot.state.compare_exchange_strong(expected, kConnectionFree))
                m_Host.ReleaseSlot(event.connectionId);
        }
        m_Host.GetConnection(event.connectionId).peerSession = 0;
        m_Host.GetConnection(event.connectionId).peerConnectionId = 0;
        m_Host.GetConnection(event.connectionId).addressLength = 0;
    }
    return true;
}

void HostPacketProcessor::ReturnDataEvent(TransportEventRecord&& event)
{
    MutexAutoLock lock(m_EventLock);
    m_Events.push_front(std::move(event));
}

void HostPacketProcessor::SendTo(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength)
{
    if (m_Filter != nullptr && !m_Filter(m_FilterContext, data, length))
        return;
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket != nullptr && addressLength != 0)
        socket->SendTo(data, length, reinterpret_cast<const sockaddr*>(address), addressLength);
}

void HostPacketProcessor::Arm(uint16_t id, uint32_t now, uint32_t timeout)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    connection.timerArmed = true;
    connection.timerDeadline = now + (timeout > 0 ? timeout : 1);
}

bool HostPacketProcessor::IsFromPeer(uint16_t id, const sockaddr* from, uint32_t fromLength) const
{
    const TransportConnection& connection = const_cast<TransportHost&>(m_Host).GetConnection(id);
    return SameEndpoint(connection.address, connection.addressLength, from, fromLength);
}
} // namespace qnet
