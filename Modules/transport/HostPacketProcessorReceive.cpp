// Reading the host's socket and routing each datagram: discovery broadcasts to the
// script, system packets to the handshake, user packets to their connection's
// acknowledgements and messages.
#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/networking/Socket.h"
#include "Runtime/threads/Log.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

namespace qnet
{
namespace
{
class EventSink : public MessageSink
{
public:
    EventSink(dynamic_array<ReceivedMessage>& messages, ReceivedReliableWindow& window)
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
    dynamic_array<ReceivedMessage>& m_Messages;
    ReceivedReliableWindow& m_Window;
    bool m_SawReliable = false;
};
} // namespace

uint8_t HostPacketProcessor::RouteReceived(const DatagramInfo& info) const
{
    uint16_t highest = static_cast<uint16_t>(m_Host.GetSlotCount() - 1);
    bool forConnection = info.route == DatagramRoute::kUser || info.route == DatagramRoute::kSystem
        || (info.route == DatagramRoute::kRelayAnswer && info.connectionId != 0);
    if (!forConnection || info.connectionId == 0 || info.connectionId > highest)
        return kNoWorker;
    const ConnectionSlot& slot = m_Host.GetSlot(info.connectionId);
    if (slot.state.load() == kConnectionFree)
        return kNoWorker;
    return slot.worker;
}

int32_t HostPacketProcessor::ReceiveAll(uint32_t now, bool* socketFailed, RoutedDatagramSink sink, void* sinkContext,
    int32_t* read)
{
    if (socketFailed != nullptr)
        *socketFailed = false;
    if (read != nullptr)
        *read = 0;
    m_Now = now;
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket == nullptr)
        return 0;
    // Not a thread-local array: 64 KiB of static TLS would go to every thread of the
    // process, and threads with small stacks could no longer be made.
    if (m_ReceiveBuffer.size() < m_ReceiveCapacity)
        m_ReceiveBuffer.resize_initialized(m_ReceiveCapacity, true);
    uint8_t* buffer = m_ReceiveBuffer.data();
    int32_t count = 0;
    for (;;)
    {
        sockaddr_storage from;
        uint32_t fromLength = sizeof(from);
        int64_t received = socket->RecvFrom(buffer, m_ReceiveCapacity, reinterpret_cast<sockaddr*>(&from), fromLength);
        if (received < 0)
        {
            if (socketFailed != nullptr)
                *socketFailed = !networking::Socket::WouldBlock();
            break;
        }
        if (read != nullptr)
            ++*read;
        // Classified once, here: what it warns of is said once, whether the datagram
        // goes to a worker or is handled on this thread.
        size_t length = static_cast<size_t>(received);
        uint16_t highest = static_cast<uint16_t>(m_Host.GetSlotCount() - 1);
        DatagramInfo info = ClassifyDatagram(buffer, length, highest, &m_Host.GetBroadcastCredentials());
        // A datagram shorter than a packet's head is dropped before it is counted.
        if (length < kBareUserHeaderLength)
            continue;
        ++count;
        uint8_t worker = sink != nullptr ? RouteReceived(info) : kNoWorker;
        if (worker != kNoWorker)
            sink(sinkContext, worker, buffer, length, reinterpret_cast<sockaddr*>(&from), fromLength);
        else
            HandleClassified(info, buffer, length, reinterpret_cast<sockaddr*>(&from), fromLength, now);
    }
    return count;
}

void HostPacketProcessor::HandleDatagram(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength,
    uint32_t now)
{
    uint16_t highest = static_cast<uint16_t>(m_Host.GetSlotCount() - 1);
    HandleClassified(ClassifyDatagram(data, length, highest, &m_Host.GetBroadcastCredentials()), data, length, from,
        fromLength, now);
}

void HostPacketProcessor::HandleClassified(const DatagramInfo& info, const uint8_t* data, size_t length,
    const sockaddr* from, uint32_t fromLength, uint32_t now)
{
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
                // Held for the script under a limit of their own: any host on the
                // network may send these, as fast as it likes, and they neither take
                // the connections' room nor wait for the script to read its
                // connections' messages.
                MutexAutoLock lock(m_EventLock);
                if (BroadcastLimitReached())
                {
                    if (m_Dropped != nullptr)
                        m_Dropped->fetch_add(1);
                    return;
                }
                m_HeldBroadcasts.fetch_add(1);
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
    uint16_t header = UserHeaderLength(slot.config->config.acksType, false);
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
    // A repeated id is no sign of life and, whatever it carries, only a duplicate:
    // the packet's own checks come after the window's.
    connection.lastReceiveTime = now;
    if (length - kBareUserHeaderLength > m_Host.GetTopology().largestPacketSize)
    {
        PrintToLog("Warning: received not well-formed packet, connection {%d} will be closed\n", id);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    // The acknowledgement section must be whole; a peer of the current variant that
    // sends less is closed without a word.
    if (length < header)
    {
        if (connection.variant == kLegacyVariant)
            PrintToLog("Warning: received packet too short to hold regular acks, connection {%d} will be closed\n", id);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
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
                        AcknowledgeOrderedItems(id, reliability.unacknowledged[i].second);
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
    // What the peer acknowledged is off the resend timer, which waits for the
    // earliest resend left, if any.
    if (header > kBareUserHeaderLength)
        ScheduleResends(id, now);
    // The script holds as many received messages as it may: the packet's messages are
    // dropped (its reliable content comes again); its acknowledgements were taken, so
    // that what this side sends goes on meanwhile.
    if (ReceiveLimitReached())
    {
        if (m_Dropped != nullptr)
            m_Dropped->fetch_add(1);
        FlushWaiting(id, now);
        return;
    }
    // The packet's messages go into the processor's scratch array, whose storage is
    // kept from packet to packet; it is taken out while in use, so a delivery that
    // comes back here finds an array of its own. They are delivered once the whole
    // packet has read well: a malformed packet, which closes the connection, hands
    // none of its messages on.
    dynamic_array<ReceivedMessage> messages(kMemQnet);
    messages.swap(m_ReceivedMessages);
    messages.clear();
    EventSink sink(messages, reliability.received);
    ReadResult result = connection.variant == kLegacyVariant
        ? ReadMessagesVariant0(data + header, length - header, slot.config->channelCount, sink)
        : ReadMessagesVariant2(data + header, length - header, slot.config->channelCount, sink);
    if (result != ReadResult::kDone)
    {
        m_ReceivedMessages.swap(messages);
        slot.lastError = kTransportBadMessage;
        PostDisconnectEvent(id);
        return;
    }
    if (sink.SawReliable())
        NoteReliableReceived(id, now);
    for (const ReceivedMessage& message : messages)
        DeliverMessage(id, message);
    m_ReceivedMessages.swap(messages);
    FlushWaiting(id, now);
}
} // namespace qnet
