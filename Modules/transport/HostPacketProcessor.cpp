#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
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
    EventSink(std::vector<ReceivedMessage>& messages, ReceivedReliableWindow& window)
        : m_Messages(messages), m_Window(window)
    {
    }
    void OnMessage(const ReceivedMessage& message) override { m_Messages.push_back(message); }
    bool AcceptReliableId(uint16_t id) override
    {
        m_SawReliable = true;
        return m_Window.Accept(id);
    }
    bool SawReliable() const { return m_SawReliable; }

private:
    std::vector<ReceivedMessage>& m_Messages;
    ReceivedReliableWindow& m_Window;
    bool m_SawReliable = false;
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

void ConnectionReliability::Reset(uint32_t acksType, uint32_t channelCount)
{
    packetIds = PacketIdWindow();
    received.Reset(acksType);
    sent.Reset(acksType);
    unacknowledged.clear();
    waiting.clear();
    queued.clear();
    open.clear();
    openDue = 0;
    paced.clear();
    outId = 0;
    legacySent.clear();
    legacyNewest = 0;
    legacyMask.reset();
    if (AckMask* mask = CreateAckMask(acksType))
        legacyMask.reset(mask, &DestroyAckMask);
    ackPending = 0;
    ackFlushArmed = false;
    ackOnlyPackets = 0;
    channels.assign(channelCount, Channel());
    uint32_t ringSize = acksType != 0 ? GetAcksWindowSize(acksType) + 2 : 32;
    for (Channel& channel : channels)
    {
        channel.ring.resize(ringSize);
        channel.filled.assign(ringSize, false);
        channel.fragments.resize(ringSize);
    }
}

HostPacketProcessor::HostPacketProcessor(TransportHost& host) : m_Host(host), m_Now(TransportClockMs())
{
    m_Reliability.resize(m_Host.GetSlotCount());
    for (uint16_t id = 0; id < m_Host.GetSlotCount(); ++id)
    {
        const RuntimeConnectionConfig* config = m_Host.GetSlot(id).config;
        m_Reliability[id].Reset(config->config.acksType, config->channelCount);
        TransportConnection& connection = m_Host.GetConnection(id);
        connection.packetCounter = static_cast<uint16_t>(TransportRandom());
        connection.attemptsLeft = m_Host.GetSlot(id).config->config.maxConnectionAttempt;
    }
}

void HostPacketProcessor::SetSimulator(NetworkSimulator* simulator, SimulatedConnection* settings)
{
    m_Simulator = simulator;
    m_SimulatedConnection = settings;
}

void HostPacketProcessor::SetOutgoingFilter(OutgoingDatagramFilter filter, void* context)
{
    m_Filter = filter;
    m_FilterContext = context;
}

int32_t HostPacketProcessor::ReceiveAll(uint32_t now)
{
    m_Now = now;
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket == nullptr)
        return 0;
    // Not a thread-local array: 64 KiB of static TLS would go to every thread of the
    // process, and threads with small stacks could no longer be made.
    if (m_ReceiveBuffer.size() < kReceiveCapacity)
        m_ReceiveBuffer.resize(kReceiveCapacity);
    uint8_t* buffer = m_ReceiveBuffer.data();
    int32_t count = 0;
    for (;;)
    {
        sockaddr_storage from;
        uint32_t fromLength = sizeof(from);
        int64_t received = socket->RecvFrom(buffer, kReceiveCapacity, reinterpret_cast<sockaddr*>(&from), fromLength);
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
    DatagramInfo info = ClassifyDatagram(data, length, highest, &m_Host.GetBroadcastCredentials());
    switch (info.route)
    {
        case DatagramRoute::kBroadcast:
        {
            // A host-level event: connection 0, the payload after the 49-byte head.
            TransportEventRecord event;
            event.type = kBroadcastEvent;
            event.connectionId = 0;
            event.channel = 255;
            event.data.assign(data + kBroadcastHeaderLength, data + length);
            event.address.assign(reinterpret_cast<const uint8_t*>(from), reinterpret_cast<const uint8_t*>(from) + fromLength);
            // The port of the sending host's socket, as the packet carries it.
            if (from->sa_family == AF_INET && fromLength >= sizeof(sockaddr_in))
                memcpy(event.address.data() + offsetof(sockaddr_in, sin_port), data + 3, 2);
            else if (from->sa_family == AF_INET6 && fromLength >= sizeof(sockaddr_in6))
                memcpy(event.address.data() + offsetof(sockaddr_in6, sin6_port), data + 3, 2);
            {
                // Held for the script like a user message, under the same limit: any
                // host on the network may send these, as fast as it likes.
                MutexAutoLock lock(m_EventLock);
                if (ReceiveLimitReached())
                {
                    if (m_Dropped != nullptr)
                        m_Dropped->fetch_add(1);
                    return;
                }
                if (m_Held != nullptr)
                    m_Held->fetch_add(1);
                m_Events.push_back(std::move(event));
            }
            if (m_EventAvailable != nullptr)
                m_EventAvailable(m_Host.GetHostId());
            return;
        }
        case DatagramRoute::kUser:
            HandleUserPacket(info.connectionId, data, length, from, fromLength, now);
            return;
        case DatagramRoute::kRelayAnswer:
            // Connection id 0 answers the host's own session; others a connection's.
            if (info.connectionId == 0)
                HandleRelayAnswer(data, length, from, fromLength);
            else
                HandleConnectionRelayAnswer(info.connectionId, data, length, from, fromLength, now);
            return;
        case DatagramRoute::kRelayDropped:
            HandleRelayDropped(data, from, fromLength);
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
        SendRejection(from, fromLength, packet.head.senderId, kTransportNoResources, kCurrentLibraryVersion,
            packet.head.kind == kConnectRelayed ? &packet.relayed : nullptr);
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
        SendRejection(from, fromLength, packet.head.senderId, reason, kLegacyLibraryVersion,
            packet.head.kind == kConnectRelayed ? &packet.relayed : nullptr);
        connection.variant = 3;
        slot.state.store(kConnectionFree);
        return;
    }
    connection.variant = variant;
    connection.lastReceiveTime = now;
    m_Reliability[id].Reset(slot.config->config.acksType, slot.config->channelCount);
    memset(connection.address, 0, kAddressStorageSize);
    memcpy(connection.address, from, fromLength < kAddressStorageSize ? fromLength : kAddressStorageSize);
    connection.addressLength = fromLength;
    connection.peerConnectionId = packet.head.senderId;
    memcpy(&connection.peerSession, packet.head.session, 2);
    connection.hasPacketId = false;
    // A request through the relay: answers go back through it, behind the prefix.
    if (packet.head.kind == kConnectRelayed)
    {
        connection.ownRelayNode = packet.relayed.receiverNode;
        connection.peerRelayNode = packet.relayed.senderNode;
        connection.relayNetworkId = packet.relayed.networkId;
        connection.relayState = TransportConnection::kRelayed;
    }
    AtomicFullFence();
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
    uint32_t lost = 0;
    PacketIdWindow::Result result = m_Reliability[id].packetIds.Receive(packetId, lost);
    if (result == PacketIdWindow::kDuplicate)
    {
        PrintToLog("Warning: Packet has been already received, connection {%d}\n", id);
        return;
    }
    if (result == PacketIdWindow::kEnormousJump)
    {
        PrintToLog("Warning: From ping lost enormous amount of packet, connection {%d} will be closed\n", id);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    bool newest = result == PacketIdWindow::kNewer;
    if (newest)
    {
        connection.receivedPackets += lost + 1;
        connection.lostPackets += lost;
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
    connection.peerOverflowRate = ping.overflowDropRate;
    connection.peerLossRate = ping.lossRate;
    // The allowed rate steps up by an eighth while the peer drops little for overflow,
    // and down by an eighth otherwise; a rate that reaches zero ends the connection.
    uint32_t allowed = connection.limiter.currentRate;
    if (ping.overflowDropRate < slot.config->config.overflowDropThreshold)
    {
        uint32_t raised = static_cast<uint32_t>(allowed * 1.125);
        connection.limiter.SetRate(raised == allowed ? 2 * allowed : raised);
    }
    else
    {
        uint32_t lowered = static_cast<uint32_t>(allowed * 0.875);
        if (lowered == 0)
        {
            PrintToLog("Warning: From ping, allowed bandwidth is zero; connection {%d} will be closed\n", id);
            slot.lastError = kTransportTimeout;
            PostDisconnectEvent(id);
            return;
        }
        connection.limiter.SetRate(lowered);
    }
    if (!newest)
        return;
    connection.peerClock = ping.sentTime;
    connection.peerPingReceiveTime = now;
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
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t lost = 0;
    PacketIdWindow::Result idResult = reliability.packetIds.Receive(ReadBigEndian16(data + 2), lost);
    if (idResult == PacketIdWindow::kDuplicate)
    {
        PrintToLog("Log: Packet has been already received, connection {%d}\n", id);
        return;
    }
    if (idResult == PacketIdWindow::kEnormousJump)
    {
        PrintToLog("Warning: lost enormous amount of packet, connection {%d} will be closed\n", id);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    if (idResult == PacketIdWindow::kNewer)
    {
        connection.receivedPackets += lost + 1;
        connection.lostPackets += lost;
    }
    // The script holds as many received messages as it may: this packet is dropped
    // (its reliable content comes again).
    if (ReceiveLimitReached())
    {
        if (m_Dropped != nullptr)
            m_Dropped->fetch_add(1);
        return;
    }
    if (header > kBareUserHeaderLength && connection.variant == kLegacyVariant)
        ProcessLegacyAcks(id, data + kBareUserHeaderLength);
    else if (header > kBareUserHeaderLength)
    {
        bool known = reliability.sent.Acknowledge(ReadBigEndian16(data + kBareUserHeaderLength),
            data + kBareUserHeaderLength + 2, [&](uint16_t released) {
                for (size_t i = 0; i < reliability.unacknowledged.size(); ++i)
                {
                    if (reliability.unacknowledged[i].first == released)
                    {
                        reliability.unacknowledged.erase(reliability.unacknowledged.begin() + static_cast<ptrdiff_t>(i));
                        break;
                    }
                }
            });
        if (!known)
        {
            PostDisconnectEvent(id);
            return;
        }
    }
    std::vector<ReceivedMessage> messages;
    EventSink sink(messages, reliability.received);
    ReadResult result = connection.variant == kLegacyVariant
        ? ReadMessagesVariant0(data + header, length - header, slot.config->channelCount, sink)
        : ReadMessagesVariant2(data + header, length - header, slot.config->channelCount, sink);
    if (result != ReadResult::kDone)
    {
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    if (sink.SawReliable())
        NoteReliableReceived(id, now);
    for (const ReceivedMessage& message : messages)
        DeliverMessage(id, message);
    FlushWaiting(id, now);
}

void HostPacketProcessor::NoteReliableReceived(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    reliability.ackPending = 3;
    if (!reliability.ackFlushArmed)
    {
        reliability.ackFlushArmed = true;
        reliability.ackFlushDeadline = now + m_Host.GetSlot(id).config->config.ackDelay / 2;
    }
}

void HostPacketProcessor::DeliverMessage(uint16_t id, const ReceivedMessage& message, bool idChecked)
{
    const RuntimeConnectionConfig& config = *m_Host.GetSlot(id).config;
    uint8_t qos = config.channelQos[message.channel];
    uint32_t flags = GetQosEntry(qos).flags;
    if (!idChecked && (flags & kQosFlagReliable) != 0 && m_Host.GetConnection(id).variant == kLegacyVariant)
    {
        // The legacy variant numbers every reliable message; the check comes first.
        if (message.length < 2)
            return;
        bool accepted = AcceptLegacyId(id, ReadBigEndian16(message.body));
        NoteReliableReceived(id, m_Now);
        if (!accepted)
            return;
        ReceivedMessage rest = message;
        rest.body = message.body + 2;
        rest.length = static_cast<uint16_t>(message.length - 2);
        rest.flagged = false;
        if (!message.flagged || flags != kQosFlagReliable)
        {
            DeliverMessage(id, rest, true);
            return;
        }
        // A combined message of a plain reliable channel: payloads behind lengths of
        // one byte (two, big-endian, when MaxCombinedReliableMessageSize reaches 256).
        size_t prefix = config.config.maxCombinedReliableMessageSize < 256 ? 1 : 2;
        size_t position = 2;
        while (position + prefix <= message.length)
        {
            size_t length = prefix == 1 ? message.body[position] : ReadBigEndian16(message.body + position);
            position += prefix;
            if (length > message.length - position)
                return;
            ReceivedMessage single = rest;
            single.body = message.body + position;
            single.length = static_cast<uint16_t>(length);
            DeliverMessage(id, single, true);
            position += length;
        }
        return;
    }
    ConnectionReliability::Channel& channel = m_Reliability[id].channels[message.channel];
    if (message.flagged && (flags & kQosFlagFragmented) == 0 && m_Host.GetConnection(id).variant != kLegacyVariant)
    {
        // Several messages of the channel, each behind its length.
        size_t position = 0;
        while (position < message.length)
        {
            uint16_t length = 0;
            size_t taken = ReadItemLength(message.body + position, message.length - position, length);
            if (taken == 0 || length > message.length - position - taken)
                return;
            ReceivedMessage single = message;
            single.flagged = false;
            single.body = message.body + position + taken;
            single.length = length;
            DeliverMessage(id, single);
            position += taken + length;
        }
        return;
    }
    if ((flags & kQosFlagAllCost) != 0)
    {
        // Its own reliable id comes first; a repeat is acknowledged again, not delivered.
        if (message.length < 2)
            return;
        bool accepted = m_Reliability[id].received.Accept(ReadBigEndian16(message.body));
        NoteReliableReceived(id, m_Now);
        if (accepted)
            QueueEvent(kDataEvent, id, message.channel, message.body + 2, message.length - 2u);
        return;
    }
    if ((flags & kQosFlagFragmented) != 0)
    {
        ReceiveFragment(id, message.channel, flags, message.body, message.length, message.flagged);
        return;
    }
    bool hasSequence = (flags & (kQosFlagStateUpdate | kQosFlagSequenced)) != 0;
    if (hasSequence && message.length < 1)
        return;
    const uint8_t* payload = hasSequence ? message.body + 1 : message.body;
    size_t length = hasSequence ? message.length - 1u : message.length;
    uint8_t sequence = hasSequence ? message.body[0] : 0;
    if ((flags & kQosFlagStateUpdate) != 0)
    {
        if (!IsSequenceAfter8(sequence, channel.lastReceived))
            return;
        channel.lastReceived = sequence;
        // One undelivered state per channel: a newer one replaces it.
        MutexAutoLock lock(m_EventLock);
        for (TransportEventRecord& queued : m_Events)
        {
            if (queued.type == kDataEvent && queued.connectionId == id && queued.channel == message.channel)
            {
                queued.data.assign(payload, payload + length);
                return;
            }
        }
    }
    else if ((flags & kQosFlagSequenced) != 0 && (flags & kQosFlagReliable) != 0)
    {
        uint32_t ringSize = static_cast<uint32_t>(channel.ring.size());
        uint8_t position = static_cast<uint8_t>(sequence - channel.nextExpected);
        if (position >= ringSize || position >= 128)
            return;
        uint32_t slotIndex = sequence % ringSize;
        if (channel.filled[slotIndex])
            return;
        channel.ring[slotIndex].assign(payload, payload + length);
        channel.filled[slotIndex] = true;
        for (;;)
        {
            uint32_t head = channel.nextExpected % ringSize;
            if (!channel.filled[head])
                break;
            QueueEvent(kDataEvent, id, message.channel, channel.ring[head].data(), channel.ring[head].size());
            channel.filled[head] = false;
            channel.ring[head].clear();
            ++channel.nextExpected;
        }
        return;
    }
    else if ((flags & kQosFlagSequenced) != 0)
    {
        if (!IsSequenceAfter8(sequence, channel.lastReceived))
            return;
        channel.lastReceived = sequence;
    }
    QueueEvent(kDataEvent, id, message.channel, payload, length);
}

void HostPacketProcessor::ReceiveFragment(uint16_t id, uint8_t channelId, uint32_t flags, const uint8_t* body,
    size_t length, bool shortForm)
{
    ConnectionReliability::Channel& channel = m_Reliability[id].channels[channelId];
    uint8_t messageId = 0, index = 0, count = 1;
    if (shortForm)
    {
        if (length < 1)
            return;
        messageId = body[0];
        body += 1;
        length -= 1;
    }
    else
    {
        if (length < 3)
            return;
        messageId = body[0];
        index = body[1];
        count = body[2];
        body += 3;
        length -= 3;
    }
    // A message has at most 128 pieces, each with an index below the count: the
    // index selects the piece's slot, so anything else is refused before storing.
    if (count == 0 || count > 128 || index >= count)
        return;
    // Fragmented-message ids run 1 to 255 and never 0, so distances are counted over
    // those 255 values.
    if (messageId == 0)
        return;
    auto ordinal = [](uint8_t value) { return static_cast<uint32_t>(value) - 1; };
    auto next = [](uint8_t value) { return static_cast<uint8_t>(value == 255 ? 1 : value + 1); };
    uint32_t size = static_cast<uint32_t>(channel.fragments.size());
    bool reliable = (flags & kQosFlagReliable) != 0;
    bool sequenced = (flags & kQosFlagSequenced) != 0;
    uint32_t distance = (ordinal(messageId) + 255 - ordinal(channel.fragmentBase)) % 255;
    if (!reliable && distance >= 128)
        return;
    if (distance >= size)
    {
        if (reliable)
            return;
        // An unreliable message far ahead: older incomplete ones are given up.
        for (ConnectionReliability::FragmentEntry& entry : channel.fragments)
            entry = ConnectionReliability::FragmentEntry();
        channel.fragmentBase = messageId;
    }
    auto find = [&](uint8_t wanted) -> ConnectionReliability::FragmentEntry* {
        for (ConnectionReliability::FragmentEntry& entry : channel.fragments)
        {
            if (entry.used && entry.id == wanted)
                return &entry;
        }
        return nullptr;
    };
    ConnectionReliability::FragmentEntry* slot = find(messageId);
    if (slot == nullptr)
    {
        for (ConnectionReliability::FragmentEntry& entry : channel.fragments)
        {
            if (!entry.used)
            {
                slot = &entry;
                break;
            }
        }
        if (slot == nullptr)
            return;
        *slot = ConnectionReliability::FragmentEntry();
        slot->used = true;
        slot->id = messageId;
        slot->expected = count;
        slot->pieces.resize(count);
    }
    ConnectionReliability::FragmentEntry& entry = *slot;
    if (entry.done || count != entry.expected || !entry.pieces[index].empty() || (length == 0 && count > 1))
        return;
    entry.pieces[index].assign(body, body + length);
    ++entry.received;
    auto deliver = [&](ConnectionReliability::FragmentEntry& whole) {
        // The pieces are copied once, into the message the event holds until the
        // script reads it.
        size_t total = 0;
        for (const std::vector<uint8_t>& piece : whole.pieces)
            total += piece.size();
        TransportBytes message;
        uint8_t* to = message.Allocate(m_Pools != nullptr ? m_Pools->fragmentedMessages.get() : nullptr, total);
        for (const std::vector<uint8_t>& piece : whole.pieces)
        {
            if (!piece.empty())
                memcpy(to, piece.data(), piece.size());
            to += piece.size();
        }
        QueueDataEvent(id, channelId, std::move(message));
        whole.done = true;
        whole.pieces.clear();
    };
    if (!sequenced && entry.received == entry.expected)
        deliver(entry);
    // The base moves over delivered messages; a sequenced channel delivers only from
    // the base, in id order.
    for (uint32_t step = 0; step < size; ++step)
    {
        ConnectionReliability::FragmentEntry* front = find(channel.fragmentBase);
        if (front == nullptr)
            break;
        if (sequenced && !front->done && front->received == front->expected)
            deliver(*front);
        if (!front->done)
            break;
        *front = ConnectionReliability::FragmentEntry();
        channel.fragmentBase = next(channel.fragmentBase);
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
    uint8_t qos = slot.config->channelQos[channel];
    uint32_t flags = GetQosEntry(qos).flags;
    TransportConnection& connection = m_Host.GetConnection(connectionId);
    const ConnectionConfig& config = slot.config->config;
    bool reliable = (flags & kQosFlagReliable) != 0;
    bool fragmented = (flags & kQosFlagFragmented) != 0;
    uint32_t largest = config.packetSize - kPacketOverheadReserve;
    if (!fragmented && (length > largest || length >= 32768))
    {
        EngineString text = FormatString("Channel {%d} for connection {%d} does not support fragmented messages; MTU: {%d}, "
                                         "message length: {%d}, max length {%d} ",
            channel, connectionId, config.packetSize, length, largest);
        LogMessage(text.c_str(), 0, "", 0, 512);
        error = kTransportMessageTooLong;
        return false;
    }
    // All-cost delivery needs the current variant's ids; a legacy peer has none.
    if ((flags & kQosFlagAllCost) != 0 && connection.variant == kLegacyVariant)
    {
        error = kTransportWrongOperation;
        return false;
    }
    ConnectionReliability& reliability = m_Reliability[connectionId];
    ConnectionReliability::Channel& state = reliability.channels[channel];
    uint32_t poolSize = m_Host.GetTopology().sentMessagePoolSize;
    uint32_t inUse = poolSize != 0 ? GetOutgoingInUse() : 0;
    if (poolSize != 0 && !fragmented && inUse + 1 > poolSize)
    {
        LogMessage("no free events for message in the pool", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    if ((flags & kQosFlagAllCost) != 0)
    {
        // Outside the container with an id of its own; waits while the window is full.
        bool waiting = !reliability.waiting.empty();
        if (waiting && reliability.waiting.size() >= config.maxSentMessageQueueSize)
        {
            error = kTransportNoResources;
            return false;
        }
        m_Host.CountMessageSent(connectionId, length, true);
        if (waiting || !SendAllCost(connectionId, channel, data, length, m_Now))
        {
            ConnectionReliability::PendingMessage pending;
            pending.channel = channel;
            pending.framed.assign(data, data + length);
            pending.allCost = true;
            reliability.waiting.push_back(std::move(pending));
        }
        return true;
    }
    m_Host.CountMessageSent(connectionId, length, true);
    if (!fragmented)
    {
        std::vector<uint8_t> body;
        if ((flags & (kQosFlagStateUpdate | kQosFlagSequenced)) != 0)
            body.push_back(++state.sendSequence);
        body.insert(body.end(), data, data + length);
        return SendFramed(connectionId, channel, reliable, body, error);
    }
    uint32_t pieceSize = config.fragmentSize > 0 ? config.fragmentSize : 1;
    uint32_t count = (length + pieceSize - 1) / pieceSize;
    if (count > config.maxSentMessageQueueSize)
    {
        LogMessage(FormatString("Number of fragments {%d} is greater than maximum allowed {%d}", static_cast<int32_t>(count),
                       config.maxSentMessageQueueSize)
                       .c_str(),
            0, "", 0, 512);
        error = kTransportMessageTooLong;
        return false;
    }
    if (poolSize != 0 && inUse + count > poolSize)
    {
        LogMessage("no free events for long message in the pool", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    if (count > 128 || (reliable && reliability.waiting.size() + count > config.maxSentMessageQueueSize))
    {
        LogMessage("no free events for long message in the event queue", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    state.fragmentId = static_cast<uint8_t>(state.fragmentId + 1);
    if (state.fragmentId == 0)
        state.fragmentId = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t start = i * pieceSize;
        uint32_t piece = length - start < pieceSize ? length - start : pieceSize;
        std::vector<uint8_t> body = {state.fragmentId, static_cast<uint8_t>(i), static_cast<uint8_t>(count)};
        body.insert(body.end(), data + start, data + start + piece);
        if (!SendFramed(connectionId, channel, reliable, body, error))
            return false;
    }
    return true;
}

bool HostPacketProcessor::SendFramed(uint16_t connectionId, uint8_t channel, bool reliable, const std::vector<uint8_t>& body,
    uint8_t& error)
{
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    TransportConnection& connection = m_Host.GetConnection(connectionId);
    ConnectionReliability& reliability = m_Reliability[connectionId];
    std::vector<uint8_t> framed(body.size() + 4);
    size_t framedLength = connection.variant == kLegacyVariant
        ? WriteMessageVariant0(framed.data(), channel, false, body.data(), static_cast<uint16_t>(body.size()))
        : WriteMessageVariant2(framed.data(), channel, false, body.data(), static_cast<uint16_t>(body.size()));
    framed.resize(framedLength);
    uint32_t now = m_Now;
    if (reliable && connection.variant == kLegacyVariant)
    {
        if (reliability.legacySent.size() + reliability.waiting.size() >= GetAcksWindowSize(slot.config->config.acksType)
                + slot.config->config.maxSentMessageQueueSize)
        {
            error = kTransportNoResources;
            return false;
        }
        // The resend ring holds one window of ids; later messages wait for room, in order.
        if (!reliability.waiting.empty() || reliability.legacySent.size() >= GetAcksWindowSize(slot.config->config.acksType))
        {
            ConnectionReliability::PendingMessage pending;
            pending.channel = channel;
            pending.framed = body;
            pending.legacy = true;
            reliability.waiting.push_back(std::move(pending));
            return true;
        }
        SendLegacyReliable(connectionId, channel, body, now);
        return true;
    }
    if (!reliable)
    {
        SendUserPacket(connectionId, framed.data(), framed.size(), now);
        return true;
    }
    if (!reliability.waiting.empty() || reliability.unacknowledged.size() >= GetAcksWindowSize(slot.config->config.acksType))
    {
        if (reliability.waiting.size() >= slot.config->config.maxSentMessageQueueSize)
        {
            error = kTransportNoResources;
            return false;
        }
        reliability.waiting.push_back({channel, std::move(framed)});
        return true;
    }
    SendReliableContainer(connectionId, framed.data(), framed.size(), now);
    return true;
}

uint32_t HostPacketProcessor::ResendTimeout(uint16_t connectionId) const
{
    const ConnectionConfig& config = const_cast<TransportHost&>(m_Host).GetSlot(connectionId).config->config;
    uint32_t rtt = const_cast<TransportHost&>(m_Host).GetConnection(connectionId).roundTripTime;
    double timeout = rtt * 1.14 + config.ackDelay * 1.5 + 2.0 * m_MinTimerTimeout;
    uint32_t whole = timeout >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(timeout);
    return whole < config.resendTimeout ? whole : config.resendTimeout;
}

void HostPacketProcessor::SendReliableContainer(uint16_t id, const uint8_t* framed, size_t length, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint16_t containerId = reliability.sent.NextId();
    if (containerId == 0)
    {
        reliability.waiting.push_back({0, std::vector<uint8_t>(framed, framed + length)});
        return;
    }
    ConnectionReliability::SentContainer container;
    container.bytes.resize(length + 5);
    container.bytes.resize(WriteReliableContainer(container.bytes.data(), containerId, framed, static_cast<uint16_t>(length)));
    container.lastSent = now;
    SendUserPacket(id, container.bytes.data(), container.bytes.size(), now);
    reliability.unacknowledged.emplace_back(containerId, std::move(container));
}

bool HostPacketProcessor::Queue(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length,
    uint8_t& error)
{
    error = kTransportOk;
    if (connectionId == 0 || connectionId >= m_Host.GetSlotCount() || !m_Host.IsConnected(connectionId))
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
    uint32_t flags = GetQosEntry(slot.config->channelQos[channel]).flags;
    const ConnectionConfig& config = slot.config->config;
    // Towards a legacy peer only plain reliable messages small enough to be combined
    // wait for packing.
    bool legacy = m_Host.GetConnection(connectionId).variant == kLegacyVariant;
    bool direct = (flags & (kQosFlagFragmented | kQosFlagAllCost)) != 0
        || (legacy && (flags != kQosFlagReliable || length > config.maxCombinedReliableMessageSize));
    // What cannot share a packet (or a packet at all), and what Send refuses, goes
    // the way of Send.
    if (direct || length == 0 || length > config.packetSize - kPacketOverheadReserve || length >= 32768)
        return Send(connectionId, channel, data, length, error);
    ConnectionReliability& reliability = m_Reliability[connectionId];
    if (reliability.queued.size() >= config.maxSentMessageQueueSize)
    {
        LogMessage("no free events for message in the queue", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    uint32_t poolSize = m_Host.GetTopology().sentMessagePoolSize;
    if (poolSize != 0 && GetOutgoingInUse() + 1 > poolSize)
    {
        LogMessage("no free events for message in the pool", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    m_Host.CountMessageSent(connectionId, length, true);
    ConnectionReliability::QueuedMessage message;
    message.channel = channel;
    message.reliable = (flags & kQosFlagReliable) != 0;
    message.stateUpdate = (flags & kQosFlagStateUpdate) != 0;
    if ((flags & (kQosFlagStateUpdate | kQosFlagSequenced)) != 0)
        message.body.push_back(++reliability.channels[channel].sendSequence);
    message.body.insert(message.body.end(), data, data + length);
    if (reliability.queued.empty())
        reliability.queuedSince = m_Now;
    // Only the newest state of a channel leaves.
    if (message.stateUpdate)
    {
        for (ConnectionReliability::QueuedMessage& older : reliability.queued)
        {
            if (older.channel == channel)
            {
                older = std::move(message);
                return true;
            }
        }
    }
    reliability.queued.push_back(std::move(message));
    return true;
}

void HostPacketProcessor::SendQueued(uint16_t connectionId, uint32_t now)
{
    if (connectionId == 0 || connectionId >= m_Host.GetSlotCount())
        return;
    ConnectionReliability& reliability = m_Reliability[connectionId];
    // A packing with nothing queued still sends the open packet.
    if (reliability.queued.empty())
    {
        FlushOpenPacket(connectionId, now);
        return;
    }
    // More packets out than the send pool's limit: the messages stay queued and the
    // next timer pass tries again.
    if (m_Pools != nullptr && m_Pools->send.IsOverLimit())
    {
        PrintToLog("Error: Cannot allocate new packet for sending\n");
        return;
    }
    std::vector<ConnectionReliability::QueuedMessage> queued;
    queued.swap(reliability.queued);
    if (m_Host.GetConnection(connectionId).variant == kLegacyVariant)
    {
        FlushOpenPacket(connectionId, now);
        SendQueuedLegacy(connectionId, queued, now);
        return;
    }
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    // A relayed connection's datagrams carry the routing prefix in front of the packet.
    size_t room = slot.config->config.packetSize
        - UserHeaderLength(slot.config->config.acksType,
            m_Host.GetConnection(connectionId).relayState == TransportConnection::kRelayed);

    // The packet being packed: unreliable messages grouped by channel in the order
    // their channels first came, reliable ones in order.
    std::vector<std::pair<uint8_t, std::vector<const std::vector<uint8_t>*>>> groups;
    std::vector<const ConnectionReliability::QueuedMessage*> reliable;
    auto itemsOf = [&](std::vector<uint8_t>& plain, std::vector<uint8_t>& contents) {
        plain.clear();
        contents.clear();
        uint8_t scratch[4];
        for (const auto& group : groups)
        {
            if (group.second.size() == 1)
            {
                const std::vector<uint8_t>& body = *group.second[0];
                size_t start = plain.size();
                plain.resize(start + body.size() + 4);
                plain.resize(start + WriteMessageVariant2(plain.data() + start, group.first, false, body.data(),
                                         static_cast<uint16_t>(body.size())));
                continue;
            }
            std::vector<uint8_t> combined;
            for (const std::vector<uint8_t>* body : group.second)
            {
                size_t prefix = WriteItemLength(scratch, static_cast<uint16_t>(body->size()));
                combined.insert(combined.end(), scratch, scratch + prefix);
                combined.insert(combined.end(), body->begin(), body->end());
            }
            size_t start = plain.size();
            plain.resize(start + combined.size() + 4);
            plain.resize(start + WriteMessageVariant2(plain.data() + start, group.first, true, combined.data(),
                                     static_cast<uint16_t>(combined.size())));
        }
        for (const ConnectionReliability::QueuedMessage* message : reliable)
        {
            size_t start = contents.size();
            contents.resize(start + message->body.size() + 4);
            contents.resize(start + WriteMessageVariant2(contents.data() + start, message->channel, false,
                                        message->body.data(), static_cast<uint16_t>(message->body.size())));
        }
    };
    // The open packet's items (resends) lead the first packet.
    std::vector<uint8_t> leading;
    leading.swap(reliability.open);
    auto packedSize = [&]() {
        std::vector<uint8_t> plain, contents;
        itemsOf(plain, contents);
        // The container adds its byte, a length of up to two bytes and the id.
        return leading.size() + plain.size() + (contents.empty() ? 0 : contents.size() + 5);
    };
    auto emit = [&]() {
        std::vector<uint8_t> plain, contents;
        itemsOf(plain, contents);
        if (!leading.empty())
        {
            plain.insert(plain.begin(), leading.begin(), leading.end());
            leading.clear();
        }
        if (!plain.empty() || !contents.empty())
            SendPacked(connectionId, plain, contents, now);
        groups.clear();
        reliable.clear();
    };
    for (const ConnectionReliability::QueuedMessage& message : queued)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (message.reliable)
                reliable.push_back(&message);
            else
            {
                bool found = false;
                for (auto& group : groups)
                {
                    if (group.first == message.channel)
                    {
                        group.second.push_back(&message.body);
                        found = true;
                        break;
                    }
                }
                if (!found)
                    groups.push_back({message.channel, {&message.body}});
            }
            if (packedSize() <= room
                || (leading.empty() && groups.size() + reliable.size() == 1 && (groups.empty() || groups[0].second.size() == 1)))
                break;
            // It does not fit: take it out again, send what the packet holds and
            // start the next packet with it.
            if (message.reliable)
                reliable.pop_back();
            else
            {
                for (size_t g = 0; g < groups.size(); ++g)
                {
                    if (groups[g].first != message.channel)
                        continue;
                    groups[g].second.pop_back();
                    if (groups[g].second.empty())
                        groups.erase(groups.begin() + static_cast<ptrdiff_t>(g));
                    break;
                }
            }
            emit();
        }
    }
    emit();
}

void HostPacketProcessor::SendPacked(uint16_t id, const std::vector<uint8_t>& plain, const std::vector<uint8_t>& reliable,
    uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (reliable.empty())
    {
        SendUserPacket(id, plain.data(), plain.size(), now);
        return;
    }
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    uint16_t containerId = !reliability.waiting.empty() || reliability.unacknowledged.size() >= window
        ? 0
        : reliability.sent.NextId();
    if (containerId == 0)
    {
        // The window is full: the reliable part waits, the rest leaves now.
        reliability.waiting.push_back({0, reliable, false});
        if (!plain.empty())
            SendUserPacket(id, plain.data(), plain.size(), now);
        return;
    }
    ConnectionReliability::SentContainer container;
    container.bytes.resize(reliable.size() + 5);
    container.bytes.resize(WriteReliableContainer(container.bytes.data(), containerId, reliable.data(),
        static_cast<uint16_t>(reliable.size())));
    container.lastSent = now;
    std::vector<uint8_t> items(plain);
    items.insert(items.end(), container.bytes.begin(), container.bytes.end());
    SendUserPacket(id, items.data(), items.size(), now);
    reliability.unacknowledged.emplace_back(containerId, std::move(container));
}

void HostPacketProcessor::SendQueuedLegacy(uint16_t id, std::vector<ConnectionReliability::QueuedMessage>& queued,
    uint32_t now)
{
    const ConnectionConfig& config = m_Host.GetSlot(id).config->config;
    // Each payload behind a length of one byte, or two when combined messages may
    // reach 256 bytes; a message absorbs the following ones of its channel while
    // they fit and fewer than MaxCombinedReliableMessageCount were added.
    size_t prefix = config.maxCombinedReliableMessageSize < 256 ? 1 : 2;
    size_t room = config.packetSize - kPacketOverheadReserve;
    for (size_t i = 0; i < queued.size();)
    {
        uint8_t channel = queued[i].channel;
        std::vector<uint8_t> body;
        auto append = [&](const std::vector<uint8_t>& payload) {
            if (prefix == 2)
                body.push_back(static_cast<uint8_t>(payload.size() >> 8));
            body.push_back(static_cast<uint8_t>(payload.size()));
            body.insert(body.end(), payload.begin(), payload.end());
        };
        append(queued[i].body);
        size_t next = i + 1;
        uint32_t added = 0;
        while (next < queued.size() && queued[next].channel == channel && added < config.maxCombinedReliableMessageCount
            && body.size() + prefix + queued[next].body.size() + 2 <= room)
        {
            append(queued[next].body);
            ++added;
            ++next;
        }
        const std::vector<uint8_t>& send = next == i + 1 ? queued[i].body : body;
        ConnectionReliability& reliability = m_Reliability[id];
        if (!reliability.waiting.empty() || reliability.legacySent.size() >= GetAcksWindowSize(config.acksType))
        {
            ConnectionReliability::PendingMessage pending;
            pending.channel = channel;
            pending.framed = send;
            pending.legacy = true;
            pending.combined = next != i + 1;
            reliability.waiting.push_back(std::move(pending));
        }
        else
        {
            SendLegacyReliable(id, channel, send, now, next != i + 1);
        }
        i = next;
    }
}

void HostPacketProcessor::SendLegacyReliable(uint16_t id, uint8_t channel, const std::vector<uint8_t>& body, uint32_t now,
    bool combined)
{
    ConnectionReliability& reliability = m_Reliability[id];
    ConnectionReliability::LegacySent message;
    message.id = ++reliability.outId;
    std::vector<uint8_t> full(2 + body.size());
    WriteBigEndian16(full.data(), message.id);
    if (!body.empty())
        memcpy(full.data() + 2, body.data(), body.size());
    message.framed.resize(full.size() + 3);
    message.framed.resize(
        WriteMessageVariant0(message.framed.data(), channel, combined, full.data(), static_cast<uint16_t>(full.size())));
    message.lastSent = now;
    SendUserPacket(id, message.framed.data(), message.framed.size(), now);
    reliability.legacySent.push_back(std::move(message));
}

bool HostPacketProcessor::AcceptLegacyId(uint16_t id, uint16_t messageId)
{
    ConnectionReliability& reliability = m_Reliability[id];
    AckMask* mask = reliability.legacyMask.get();
    if (mask == nullptr)
        return false;
    uint32_t bits = mask->BitCount();
    uint16_t newer = static_cast<uint16_t>(messageId - reliability.legacyNewest);
    if (newer >= 1 && newer <= 32766)
    {
        if (newer > bits)
        {
            PrintToLog("Warning: receive reliable message younger than window size last was {%d} incoming is {%d}\n",
                static_cast<int32_t>(reliability.legacyNewest), static_cast<int32_t>(messageId));
            return false;
        }
        if (mask->HasUnacknowledged(newer))
        {
            PrintToLog("Warning: not all old messages was acknowledged\n");
            return false;
        }
        mask->Shift(newer);
        reliability.legacyNewest = messageId;
        return true;
    }
    uint16_t older = static_cast<uint16_t>(reliability.legacyNewest - messageId);
    if (older >= bits)
    {
        PrintToLog("Warning: receive reliable message older then window size\n");
        return false;
    }
    if (mask->IsSet(older))
        return false;
    mask->Set(older);
    return true;
}

void HostPacketProcessor::ProcessLegacyAcks(uint16_t id, const uint8_t* section)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t acksType = m_Host.GetSlot(id).config->config.acksType;
    uint16_t ackId = ReadBigEndian16(section);
    uint16_t behind = static_cast<uint16_t>(reliability.outId - ackId);
    if (behind > 512)
    {
        PrintToLog("Warning: Incoming message has out of window acknowledged id; connection {%d} ack Id {%d} out Id {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(ackId), static_cast<int32_t>(reliability.outId));
        return;
    }
    uint32_t words[4] = {};
    memcpy(words, section + 2, 4 * acksType);
    AckMask* mask = WrapAckMask(acksType, words);
    if (mask == nullptr)
        return;
    for (uint32_t bit = 0; bit < mask->BitCount() && behind + bit < reliability.legacySent.size(); ++bit)
    {
        if (!mask->IsSet(bit))
            continue;
        uint16_t released = static_cast<uint16_t>(ackId - bit);
        for (ConnectionReliability::LegacySent& sent : reliability.legacySent)
        {
            if (sent.id == released)
                sent.released = true;
        }
    }
    DestroyAckMask(mask);
    while (!reliability.legacySent.empty() && reliability.legacySent.front().released)
        reliability.legacySent.pop_front();
}

bool HostPacketProcessor::SendAllCost(uint16_t id, uint8_t channel, const uint8_t* payload, size_t length, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    if (reliability.unacknowledged.size() >= window)
        return false;
    uint16_t messageId = reliability.sent.NextId();
    if (messageId == 0)
        return false;
    std::vector<uint8_t> body(2 + length);
    WriteBigEndian16(body.data(), messageId);
    if (length > 0)
        memcpy(body.data() + 2, payload, length);
    ConnectionReliability::SentContainer message;
    message.bytes.resize(body.size() + 4);
    message.bytes.resize(WriteMessageVariant2(message.bytes.data(), channel, false, body.data(), static_cast<uint16_t>(body.size())));
    message.lastSent = now;
    message.allCost = true;
    SendUserPacket(id, message.bytes.data(), message.bytes.size(), now);
    reliability.unacknowledged.emplace_back(messageId, std::move(message));
    return true;
}

void HostPacketProcessor::FlushWaiting(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    while (!reliability.waiting.empty()
        && (reliability.waiting.front().legacy || reliability.unacknowledged.size() < window))
    {
        uint16_t before = static_cast<uint16_t>(reliability.unacknowledged.size());
        ConnectionReliability::PendingMessage& front = reliability.waiting.front();
        if (front.legacy)
        {
            if (reliability.legacySent.size() >= window)
                break;
            ConnectionReliability::PendingMessage message = std::move(front);
            reliability.waiting.pop_front();
            SendLegacyReliable(id, message.channel, message.framed, now, message.combined);
            continue;
        }
        if (front.allCost)
        {
            if (!SendAllCost(id, front.channel, front.framed.data(), front.framed.size(), now))
                break;
            reliability.waiting.pop_front();
            continue;
        }
        ConnectionReliability::PendingMessage message = std::move(front);
        reliability.waiting.pop_front();
        SendReliableContainer(id, message.framed.data(), message.framed.size(), now);
        if (reliability.unacknowledged.size() == before)
            break;
    }
}

void HostPacketProcessor::FlushOpenPacket(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (reliability.open.empty())
        return;
    std::vector<uint8_t> items;
    items.swap(reliability.open);
    SendUserPacket(id, items.data(), items.size(), now);
    // The open packet keeps its storage for the next resends.
    items.clear();
    reliability.open.swap(items);
}

bool HostPacketProcessor::SendUserPacket(uint16_t id, const uint8_t* items, size_t length, uint32_t now)
{
    if (length == 0)
    {
        // An acknowledgement the full queue refuses is not kept: the next packet
        // carries the same section.
        if (BuildAndSendUserPacket(id, items, length))
            return true;
        PrintToLog("Error: sent failed\n");
        return false;
    }
    ConnectionReliability& reliability = m_Reliability[id];
    reliability.paced.emplace_back(items, items + length);
    if (reliability.paced.size() == 1)
        SendPaced(id, now);
    return true;
}

bool HostPacketProcessor::SendPaced(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    uint32_t header = UserHeaderLength(slot.config->config.acksType, false) + connection.ipUdpOverhead;
    // A relayed datagram carries the routing prefix in front of the packet.
    if (connection.relayState == TransportConnection::kRelayed)
        header += kRelayPrefixLength;
    while (!reliability.paced.empty())
    {
        std::vector<uint8_t>& items = reliability.paced.front();
        // A packet larger than the whole bucket leaves once the bucket is full.
        uint32_t cost = static_cast<uint32_t>(items.size()) + header;
        if (cost > connection.limiter.capacity)
            cost = connection.limiter.capacity;
        uint32_t wait = connection.limiter.Take(now, cost);
        if (wait != 0)
        {
            // A wait beyond the disconnect time-out would never end in time.
            if (wait > slot.config->config.disconnectTimeout)
            {
                reliability.paced.clear();
                slot.lastError = kTransportTimeout;
                PostDisconnectEvent(id);
                return false;
            }
            reliability.pacedDue = now + wait;
            return true;
        }
        if (!BuildAndSendUserPacket(id, items.data(), items.size()))
        {
            // The packet waits at the front for the next timer pass, its bytes given
            // back to the limiter until then.
            PrintToLog("Error: Socket output queue is full\n");
            connection.limiter.GiveBack(cost);
            reliability.pacedDue = now;
            return true;
        }
        reliability.paced.pop_front();
    }
    return true;
}

bool HostPacketProcessor::BuildAndSendUserPacket(uint16_t id, const uint8_t* items, size_t length)
{
    ConnectionSlot& slot = m_Host.GetSlot(id);
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionReliability& reliability = m_Reliability[id];
    std::vector<uint8_t> packet;
    if (m_Pools != nullptr)
        packet = m_Pools->send.Take();
    packet.resize(kBareUserHeaderLength + 2 + reliability.received.ByteCount() + length);
    WriteBigEndian16(packet.data(), connection.peerConnectionId);
    WriteBigEndian16(packet.data() + 2, ++connection.packetCounter);
    memcpy(packet.data() + 4, &slot.session, 2);
    size_t header = kBareUserHeaderLength;
    if (slot.config->config.acksType != 0 && connection.variant == kLegacyVariant && reliability.legacyMask != nullptr)
    {
        // The newest reliable id received and the mask behind it.
        WriteBigEndian16(packet.data() + kBareUserHeaderLength, reliability.legacyNewest);
        reliability.legacyMask->Write(packet.data() + kBareUserHeaderLength + 2);
        header += 2 + 4 * reliability.legacyMask->WordCount();
    }
    else if (slot.config->config.acksType != 0)
        header += reliability.received.Write(packet.data() + kBareUserHeaderLength);
    if (length > 0)
        memcpy(packet.data() + header, items, length);
    packet.resize(header + length);
    bool sent = SendToConnection(id, packet.data(), packet.size());
    if (sent)
    {
        if (reliability.ackPending > 0)
            --reliability.ackPending;
        m_Host.CountPacketSent(id, static_cast<uint32_t>(header), static_cast<uint32_t>(length));
    }
    else
    {
        // The packet id goes to the next packet that does leave.
        --connection.packetCounter;
    }
    if (m_Pools != nullptr)
        m_Pools->send.Give(std::move(packet));
    return sent;
}

void HostPacketProcessor::RunTask(const TransportTask& task, uint32_t now)
{
    m_Now = now;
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
            m_Reliability[task.connectionId].Reset(slot.config->config.acksType, slot.config->channelCount);
            SendConnect(task.connectionId, now);
            return;
        case kConnectionDisconnectRequested:
            // Messages sent before the disconnect still leave, ahead of it.
            SendQueued(task.connectionId, now);
            FlushOpenPacket(task.connectionId, now);
            SendDisconnect(task.connectionId, kTransportOk);
            CloseConnection(task.connectionId);
            return;
        case kConnectionLostSeen:
            CloseConnection(task.connectionId);
            return;
        case kConnectionConnected:
            // A flush request: what was queued since the last one shares packets.
            SendQueued(task.connectionId, now);
            return;
        default:
            PrintToLog("connection in user state {%d}\n", static_cast<int32_t>(state));
            return;
    }
}

bool HostPacketProcessor::IsFromRelay(const sockaddr* from, uint32_t fromLength) const
{
    const RelayRecord& relay = const_cast<TransportHost&>(m_Host).GetRelayRecord();
    if (relay.addressLength == 0 || fromLength < sizeof(sa_family_t))
        return false;
    const sockaddr* known = reinterpret_cast<const sockaddr*>(relay.address);
    if (from->sa_family != known->sa_family)
        return false;
    if (from->sa_family == AF_INET && fromLength >= sizeof(sockaddr_in))
    {
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(from);
        const sockaddr_in* b = reinterpret_cast<const sockaddr_in*>(known);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (from->sa_family == AF_INET6 && fromLength >= sizeof(sockaddr_in6))
    {
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(from);
        const sockaddr_in6* b = reinterpret_cast<const sockaddr_in6*>(known);
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)) == 0;
    }
    return false;
}

void HostPacketProcessor::HandleRelayAnswer(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength)
{
    RelayRecord& relay = m_Host.GetRelayRecord();
    RelayConnectAnswer answer;
    // Only the relay server the host asked answers for it.
    if (!IsFromRelay(from, fromLength) || !ParseRelayConnectAnswer(data, length, answer)
        || relay.state.load() != kConnectionConnecting)
        return;
    if (answer.error != 0)
    {
        PrintToLog("Error: host connection request failed with error code {%d}\n", static_cast<int32_t>(answer.error));
        relay.state.store(kConnectionClosed);
        return;
    }
    if (answer.ownNode != answer.peerNode)
    {
        PrintToLog("Error: host connection request failed host nodeid assignment\n");
        relay.state.store(kConnectionClosed);
        return;
    }
    relay.nodeId = answer.ownNode;
    relay.lastKeepAlive = m_Now;
    AtomicFullFence();
    relay.state.store(kConnectionConnectedPending);
}

void HostPacketProcessor::HandleRelayDropped(const uint8_t* data, const sockaddr* from, uint32_t fromLength)
{
    RelayRecord& relay = m_Host.GetRelayRecord();
    if (!IsFromRelay(from, fromLength))
        return;
    if ((relay.state.load() & 8) == 0)
    {
        PrintToLog("Log: host has been already disconnected\n");
        return;
    }
    uint64_t network = 0;
    memcpy(&network, data + 3, sizeof(network));
    if (network != relay.networkId)
    {
        PrintToLog("Log: disconnection packet for network {%llX} doesn't match host network {%llX}\n",
            static_cast<unsigned long long>(network), static_cast<unsigned long long>(relay.networkId));
        return;
    }
    relay.state.store(kConnectionClosed);
}

void HostPacketProcessor::UpdateRelayHost(uint32_t now)
{
    RelayRecord& relay = m_Host.GetRelayRecord();
    uint32_t state = relay.state.load();
    const ConnectionConfig& config = m_Host.GetTopology().defaultConfig.config;
    uint8_t packet[kRelayConnectLength];
    if (state == kConnectionConnecting)
    {
        if (relay.addressLength == 0 || now - relay.lastRequestTime <= config.relayConnectRetryTimeout)
            return;
        if (relay.attemptsLeft == 0)
        {
            PrintToLog("Warning: Cannot connect to relay server after {%d} attempt\n", config.maxConnectionAttempt);
            relay.state.store(kConnectionClosed);
            return;
        }
        --relay.attemptsLeft;
        relay.lastRequestTime = now;
        size_t length = BuildRelayConnect(packet, relay.networkId, relay.sourceId, relay.nodeId, 0);
        SendTo(packet, length, relay.address, relay.addressLength);
        return;
    }
    if ((state & 8) != 0)
    {
        if (now - relay.lastKeepAlive <= config.relayKeepAliveTimeout)
            return;
        relay.lastKeepAlive = now;
        size_t length = BuildRelayKeepAlive(packet, relay.nodeId);
        SendTo(packet, length, relay.address, relay.addressLength);
        return;
    }
    if (state == kConnectionDisconnectRequested)
    {
        if (relay.nodeId != 0 && relay.addressLength != 0)
        {
            size_t length = BuildRelayLeave(packet, relay.nodeId);
            SendTo(packet, length, relay.address, relay.addressLength);
        }
        relay.state.store(kConnectionClosed);
    }
}

void HostPacketProcessor::RunTimers(uint32_t now)
{
    m_Now = now;
    UpdateRelayHost(now);
    if (m_Simulator != nullptr)
    {
        ParkedPacket* due = m_Simulator->TakeDuePackets(0, now);
        networking::UdpSocket* socket = m_Host.GetSocket();
        for (ParkedPacket* packet = due; packet != nullptr && socket != nullptr; packet = packet->next)
        {
            if (m_Outgoing != nullptr)
                m_Outgoing->QueuePacketForSending(packet->bytes.data(), packet->bytes.size(), packet->address, packet->addressLength);
            else
                socket->SendTo(packet->bytes.data(), packet->bytes.size(),
                    reinterpret_cast<const sockaddr*>(packet->address), packet->addressLength);
        }
        m_Simulator->ReleaseParkedPackets(due);
    }
    for (uint16_t id = 1; id < m_Host.GetSlotCount(); ++id)
    {
        uint32_t connected = m_Host.GetSlot(id).state.load();
        if (connected == kConnectionConnected || connected == kConnectionConnectedPending)
        {
            ConnectionReliability& reliability = m_Reliability[id];
            if (!reliability.paced.empty() && !IsTimeAfter(reliability.pacedDue, now) && !SendPaced(id, now))
                continue;
            uint32_t timeout = ResendTimeout(id);
            const ConnectionConfig& config = m_Host.GetSlot(id).config->config;
            uint32_t allCostTimeout = config.allCostTimeout;
            // The messages due again go out unchanged, copied behind each other into
            // the connection's packet under construction, which stays open for what
            // the next MinTimerTimeout brings; one that does not fit sends the packet
            // and starts the next.
            std::vector<uint8_t>& building = reliability.open;
            size_t room = config.packetSize
                - UserHeaderLength(config.acksType, m_Host.GetConnection(id).relayState == TransportConnection::kRelayed);
            auto resend = [&](const std::vector<uint8_t>& bytes) {
                if (!building.empty() && building.size() + bytes.size() > room)
                {
                    FlushOpenPacket(id, now);
                    // Nothing more is resent while the limiter holds packets back.
                    if (!reliability.paced.empty())
                        return false;
                }
                if (building.empty())
                    reliability.openDue = now + m_MinTimerTimeout;
                building.insert(building.end(), bytes.begin(), bytes.end());
                return true;
            };
            for (ConnectionReliability::LegacySent& sent : reliability.legacySent)
            {
                if (!reliability.paced.empty())
                    break;
                if (sent.released || now - sent.lastSent < timeout)
                    continue;
                if (!resend(sent.framed))
                    break;
                sent.lastSent = now;
            }
            for (auto& entry : reliability.unacknowledged)
            {
                if (!reliability.paced.empty())
                    break;
                if (now - entry.second.lastSent < (entry.second.allCost ? allCostTimeout : timeout))
                    continue;
                if (!resend(entry.second.bytes))
                    break;
                entry.second.lastSent = now;
            }
            if (!building.empty() && !IsTimeAfter(reliability.openDue, now))
                FlushOpenPacket(id, now);
            if (reliability.ackFlushArmed && !IsTimeAfter(reliability.ackFlushDeadline, now))
            {
                reliability.ackFlushArmed = false;
                // The acknowledgement leaves in the open packet when there is one.
                if (reliability.ackPending > 0 && !building.empty())
                    FlushOpenPacket(id, now);
                else if (reliability.ackPending > 0 && SendUserPacket(id, nullptr, 0, now))
                    ++reliability.ackOnlyPackets;
                if (reliability.ackPending > 0)
                {
                    reliability.ackFlushArmed = true;
                    reliability.ackFlushDeadline = now + m_Host.GetSlot(id).config->config.ackDelay / 2;
                }
            }
            FlushWaiting(id, now);
            // Queued messages leave SendDelay after the first of them was queued.
            if (!reliability.queued.empty()
                && !IsTimeAfter(reliability.queuedSince + m_Host.GetSlot(id).config->config.sendDelay, now))
                SendQueued(id, now);
        }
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

void HostPacketProcessor::SendRelayConnect(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    connection.timerArmed = false;
    if (connection.relayAttemptsLeft == 0)
    {
        EngineString address = networking::AddressToString(reinterpret_cast<const sockaddr*>(connection.address),
            connection.addressLength);
        PrintToLog("Log: cannot connect to relay server after %d attempt to address {%s}\n",
            slot.config->config.maxConnectionAttempt, address.c_str());
        slot.lastError = kTransportTimeout;
        PostDisconnectEvent(id);
        return;
    }
    --connection.relayAttemptsLeft;
    uint8_t packet[kRelayConnectLength];
    size_t length = BuildRelayConnect(packet, connection.relayNetworkId, connection.relaySourceId, connection.relayNodeId, id);
    SendTo(packet, length, connection.address, connection.addressLength);
    m_Host.CountPacketSent(id, static_cast<uint32_t>(length), 0);
    Arm(id, now, slot.config->config.relayConnectRetryTimeout);
}

void HostPacketProcessor::HandleConnectionRelayAnswer(uint16_t id, const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    if (id >= m_Host.GetSlotCount())
    {
        PrintToLog("Log: malformed connection packet from relay come in, connection id is not in the allowed range\n");
        return;
    }
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    RelayConnectAnswer answer;
    // Only the relay the connection asked answers for it.
    if (slot.state.load() != kConnectionConnecting || !IsFromPeer(id, from, fromLength)
        || !ParseRelayConnectAnswer(data, length, answer))
        return;
    if (answer.error != 0)
    {
        PrintToLog("Error: relay connection request for connection {%d} failed with error code {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(answer.error));
        slot.lastError = kTransportTimeout;
        PostDisconnectEvent(id);
        return;
    }
    if (connection.relayState == TransportConnection::kRelayed)
        return;
    if (connection.relayState != TransportConnection::kRelayPending)
    {
        PrintToLog("Error: receive relay packet for connection {%d} which in the wrong state {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(connection.relayState));
        return;
    }
    connection.peerRelayNode = answer.peerNode;
    if (connection.ownRelayNode == 0)
        connection.ownRelayNode = answer.ownNode;
    connection.relayState = TransportConnection::kRelayed;
    SendConnect(id, now);
}

bool HostPacketProcessor::SendToConnection(uint16_t id, const uint8_t* data, size_t length)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    if (connection.relayState != TransportConnection::kRelayed)
        return SendTo(data, length, connection.address, connection.addressLength);
    // The relay server reads the routing prefix and forwards the rest to the peer.
    std::vector<uint8_t> routed;
    if (m_Pools != nullptr)
        routed = m_Pools->relaySend.Take();
    routed.resize(kRelayPrefixLength + length);
    WriteBigEndian16(routed.data(), connection.peerRelayNode);
    WriteBigEndian16(routed.data() + 2, connection.ownRelayNode);
    memcpy(routed.data() + kRelayPrefixLength, data, length);
    bool sent = SendTo(routed.data(), routed.size(), connection.address, connection.addressLength);
    if (m_Pools != nullptr)
        m_Pools->relaySend.Give(std::move(routed));
    return sent;
}

void HostPacketProcessor::SendConnect(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    if (connection.relayState == TransportConnection::kRelayPending)
    {
        SendRelayConnect(id, now);
        return;
    }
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
    RelayedConnectFields relayed;
    relayed.receiverNode = connection.peerRelayNode;
    relayed.senderNode = connection.ownRelayNode;
    relayed.networkId = connection.relayNetworkId;
    size_t length = BuildConnect(packet, head, connection.variant == kLegacyVariant ? kLegacyVariant : kCurrentVariant,
        slot.config->configCrc, connection.relayState == TransportConnection::kRelayed ? &relayed : nullptr);
    SendToConnection(id, packet, length);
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
    // The share of packets lost since the previous ping, in percent.
    uint32_t received = connection.receivedPackets - connection.receivedSnapshot;
    uint32_t lost = connection.lostPackets - connection.lostSnapshot;
    ping.lossRate = received == 0 ? 0 : static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(lost) / static_cast<float>(received) * 100.0f));
    connection.receivedSnapshot = connection.receivedPackets;
    connection.lostSnapshot = connection.lostPackets;
    uint8_t packet[kPingLength];
    BuildPing(packet, ping);
    SendToConnection(id, packet, kPingLength);
    m_Host.CountPacketSent(id, kPingLength, 0);
}

void HostPacketProcessor::SendDisconnect(uint16_t id, uint8_t reason)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    uint8_t packet[kDisconnectLength];
    BuildDisconnect(packet, HeadFor(id, kDisconnect), VersionOfVariant(connection.variant), reason);
    SendToConnection(id, packet, kDisconnectLength);
    m_Host.CountPacketSent(id, kDisconnectLength, 0);
}

void HostPacketProcessor::SendRejection(const sockaddr* to, uint32_t toLength, uint16_t requesterId, uint8_t reason,
    uint32_t version, const RelayedConnectFields* relayed)
{
    SystemPacketHead head;
    head.kind = kDisconnect;
    head.senderId = 0;
    head.receiverId = requesterId;
    uint8_t packet[kRelayPrefixLength + kDisconnectLength];
    size_t offset = 0;
    if (relayed != nullptr)
    {
        // The requester is the sender of the request; this side its receiver.
        WriteBigEndian16(packet, relayed->senderNode);
        WriteBigEndian16(packet + 2, relayed->receiverNode);
        offset = kRelayPrefixLength;
    }
    BuildDisconnect(packet + offset, head, version, reason);
    SendTo(packet, offset + kDisconnectLength, reinterpret_cast<const uint8_t*>(to), toLength);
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
    AtomicFullFence();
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
    AtomicFullFence();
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
    {
        if (m_Pools != nullptr)
            event.data.Adopt(m_Pools->received.Take());
        event.data.assign(data, data + length);
    }
    {
        MutexAutoLock lock(m_EventLock);
        if (m_Held != nullptr && type == kDataEvent)
            m_Held->fetch_add(1);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

void HostPacketProcessor::QueueDataEvent(uint16_t id, uint8_t channel, TransportBytes&& data)
{
    TransportEventRecord event;
    event.type = kDataEvent;
    event.connectionId = id;
    event.channel = channel;
    event.data = std::move(data);
    {
        MutexAutoLock lock(m_EventLock);
        if (m_Held != nullptr)
            m_Held->fetch_add(1);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

void HostPacketProcessor::SetPools(TransportPools* pools)
{
    MutexAutoLock lock(m_EventLock);
    // The waiting events move to the new pools' records; messages held in the old
    // pools' memory move to the heap first, since those pools may go.
    EventQueue moved{TransportRecordAllocator<TransportEventRecord>(pools != nullptr ? pools->workerEvents.get() : nullptr)};
    for (TransportEventRecord& event : m_Events)
    {
        event.data.MoveToHeap();
        moved.push_back(std::move(event));
    }
    m_Events = std::move(moved);
    m_Pools = pools;
}

bool HostPacketProcessor::PopEvent(TransportEventRecord& event)
{
    {
        MutexAutoLock lock(m_EventLock);
        if (m_Events.empty())
            return false;
        event = std::move(m_Events.front());
        m_Events.pop_front();
        if (m_Held != nullptr && HeldForTheScript(event.type))
            m_Held->fetch_sub(1);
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

uint32_t HostPacketProcessor::GetQueuedEventCount()
{
    MutexAutoLock lock(m_EventLock);
    return static_cast<uint32_t>(m_Events.size());
}

uint32_t HostPacketProcessor::GetWaitingMessageCount() const
{
    size_t count = 0;
    for (const ConnectionReliability& reliability : m_Reliability)
        count += reliability.waiting.size() + reliability.queued.size();
    return static_cast<uint32_t>(count);
}

uint32_t HostPacketProcessor::GetOutgoingInUse() const
{
    size_t count = 0;
    for (const ConnectionReliability& reliability : m_Reliability)
        count += reliability.waiting.size() + reliability.queued.size() + reliability.paced.size()
            + reliability.unacknowledged.size() + reliability.legacySent.size();
    return static_cast<uint32_t>(count);
}

void HostPacketProcessor::SetCurrentBroadcast(TransportEventRecord&& event)
{
    m_CurrentBroadcast = std::move(event);
    m_HasCurrentBroadcast = true;
}

void HostPacketProcessor::ReturnDataEvent(TransportEventRecord&& event)
{
    MutexAutoLock lock(m_EventLock);
    if (m_Held != nullptr && HeldForTheScript(event.type))
        m_Held->fetch_add(1);
    m_Events.push_front(std::move(event));
}

HostPacketProcessor::~HostPacketProcessor()
{
    // The messages nobody received no longer count against the shared limit.
    if (m_Held == nullptr)
        return;
    MutexAutoLock lock(m_EventLock);
    for (const TransportEventRecord& event : m_Events)
    {
        if (HeldForTheScript(event.type))
            m_Held->fetch_sub(1);
    }
}

bool HostPacketProcessor::ReceiveLimitReached() const
{
    return m_ReceiveLimit != 0 && m_Held != nullptr && m_Held->load() >= m_ReceiveLimit;
}

void HostPacketProcessor::SetReceiveLimit(uint32_t limit, std::atomic<uint32_t>* heldByAllHosts,
    std::atomic<uint32_t>* dropped)
{
    m_ReceiveLimit = limit;
    m_Held = heldByAllHosts;
    m_Dropped = dropped;
}

bool HostPacketProcessor::SendTo(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength)
{
    if (m_Filter != nullptr && !m_Filter(m_FilterContext, data, length))
        return true;
    if (m_Simulator != nullptr
        && m_Simulator->SimulatePacket(m_SimulatedConnection, 0, address, addressLength, data, length, 0, m_Now))
        return true;
    if (addressLength == 0)
        return true;
    if (m_Outgoing != nullptr)
        return m_Outgoing->QueuePacketForSending(data, length, address, addressLength);
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket != nullptr)
        socket->SendTo(data, length, reinterpret_cast<const sockaddr*>(address), addressLength);
    return true;
}

uint32_t HostPacketProcessor::FlushOutgoing()
{
    return m_Outgoing != nullptr ? m_Outgoing->Flush(m_Host.GetSocket()) : 0;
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
