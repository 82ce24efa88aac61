// Sending messages: checks against the channel and the pools, fragmenting, packing
// queued messages into shared packets, reliable containers and their resends, and
// the bandwidth limiter's pacing. A message's bytes are held in arrays of their own
// (framed once more when packed), not in pooled buffers with room for the headers:
// running out of memory for them is the allocator's report, not a refusal here.
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/BandwidthLimiter.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qnet
{
namespace
{
// Less room than this left in a packet being packed ends the packing run.
constexpr size_t kLeastRoomToGoOn = 5;
} // namespace

bool HostPacketProcessor::CheckSendData(const uint8_t* data, uint8_t& error)
{
    if (data != nullptr)
        return true;
    LogMessage("Data buffer is not initialized", 0, "", 0, 1);
    error = kTransportWrongOperation;
    return false;
}

ConnectionSlot* HostPacketProcessor::SendTarget(uint16_t connectionId, uint8_t channel, uint8_t& error)
{
    error = kTransportOk;
    // An id that names no slot is refused like a channel the connection lacks.
    if (connectionId == 0 || connectionId >= m_Host.GetSlotCount())
    {
        error = kTransportWrongChannel;
        return nullptr;
    }
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    if (slot.config != nullptr && channel >= slot.config->channelCount)
    {
        LogMessage(FormatString("Wrong channelId {%d} for connectionId {%d}", static_cast<int32_t>(channel),
                       static_cast<int32_t>(connectionId))
                       .c_str(),
            0, "", 0, 1);
        error = kTransportWrongChannel;
        return nullptr;
    }
    if (slot.config == nullptr || slot.state.load() != kConnectionConnected)
    {
        LogMessage(FormatString("Attempt to send to not connected connection {%d}", static_cast<int32_t>(connectionId)).c_str(),
            0, "", 0, 512);
        error = kTransportWrongConnection;
        return nullptr;
    }
    return &slot;
}

bool HostPacketProcessor::Send(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error)
{
    if (!CheckSendData(data, error))
        return false;
    ConnectionSlot* target = SendTarget(connectionId, channel, error);
    if (target == nullptr)
        return false;
    return SendMessage(connectionId, *target, channel, data, length, error);
}

bool HostPacketProcessor::SendMessage(uint16_t connectionId, ConnectionSlot& slot, uint8_t channel, const uint8_t* data,
    uint16_t length, uint8_t& error)
{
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
        // Outside the container with an id of its own; waits while the window is full,
        // behind what the window held back before it.
        FlushWaiting(connectionId, m_Now);
        if (SendAllCost(connectionId, channel, data, length, m_Now))
        {
            m_Host.CountMessageSent(connectionId, length, true);
            return true;
        }
        if (reliability.waiting.size() >= config.maxSentMessageQueueSize)
        {
            LogMessage("no free events for message in the queue", 0, "", 0, 4);
            error = kTransportNoResources;
            return false;
        }
        m_Host.CountMessageSent(connectionId, length, true);
        ConnectionReliability::PendingMessage pending;
        pending.channel = channel;
        pending.framed.assign(data, data + length);
        pending.allCost = true;
        HoldBack(connectionId, std::move(pending));
        return true;
    }
    bool sequenced = (flags & (kQosFlagStateUpdate | kQosFlagSequenced)) != 0;
    if (!fragmented && sequenced)
    {
        // Messages queued on the channel take their sequences when they are packed,
        // which this one would take ahead of them: it joins them instead, and they
        // leave together in the order they were given.
        for (const ConnectionReliability::QueuedMessage& queued : reliability.queued)
        {
            if (queued.channel != channel)
                continue;
            if (!Queue(connectionId, channel, data, length, error))
                return false;
            SendQueued(connectionId, m_Now);
            return true;
        }
    }
    // A message counts once it is taken: a refused one leaves the counters as they
    // were.
    if (!fragmented)
    {
        dynamic_array<uint8_t> body(kMemQnet);
        body.reserve(1 + static_cast<size_t>(length));
        if (sequenced)
            body.push_back(++state.sendSequence);
        body.insert(body.end(), data, data + length);
        if (SendFramed(connectionId, channel, reliable, body, error))
        {
            m_Host.CountMessageSent(connectionId, length, true);
            return true;
        }
        // Refused, with nothing queued: its sequence goes back, or the peer would wait
        // for it for ever.
        if (sequenced)
            --state.sendSequence;
        return false;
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
    // The connection's queue is asked before the host's pool.
    // Queued and held-back messages take the connection's queue room, whatever the
    // channel of the fragments.
    if (count > 128 || reliability.queued.size() + reliability.waiting.size() + count > config.maxSentMessageQueueSize)
    {
        LogMessage("no free events for long message in the event queue", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    if (poolSize != 0 && inUse + count > poolSize)
    {
        LogMessage("no free events for long message in the pool", 0, "", 0, 4);
        error = kTransportNoResources;
        return false;
    }
    // The fragments are packed like queued messages (and counted then), behind what
    // was queued before them.
    QueueFragments(connectionId, channel, flags, data, length);
    SendQueued(connectionId, m_Now);
    return true;
}

void HostPacketProcessor::QueueFragments(uint16_t id, uint8_t channel, uint32_t flags, const uint8_t* data,
    uint16_t length)
{
    ConnectionReliability& reliability = m_Reliability[id];
    const ConnectionConfig& config = m_Host.GetSlot(id).config->config;
    uint32_t pieceSize = config.fragmentSize > 0 ? config.fragmentSize : 1;
    uint32_t count = (length + pieceSize - 1) / pieceSize;
    if (reliability.queued.empty())
        reliability.queuedSince = m_Now;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t start = i * pieceSize;
        uint32_t piece = length - start < pieceSize ? length - start : pieceSize;
        ConnectionReliability::QueuedMessage message;
        message.channel = channel;
        message.reliable = (flags & kQosFlagReliable) != 0;
        message.length = static_cast<uint16_t>(piece);
        message.fragmentIndex = static_cast<uint8_t>(i);
        message.fragmentCount = static_cast<uint8_t>(count);
        // The message id (taken at the packing), the index and the count.
        message.body.reserve(3 + static_cast<size_t>(piece));
        message.body.push_back(0);
        message.body.push_back(static_cast<uint8_t>(i));
        message.body.push_back(static_cast<uint8_t>(count));
        message.body.insert(message.body.end(), data + start, data + start + piece);
        reliability.queued.push_back(std::move(message));
    }
    ScheduleSend(id);
}

void HostPacketProcessor::PackQueued(uint16_t id, ConnectionReliability::QueuedMessage& message, bool legacy)
{
    m_Host.CountMessageSent(id, message.length, message.fragmentCount == 0 || message.fragmentIndex + 1 == message.fragmentCount);
    ConnectionReliability::Channel& state = m_Reliability[id].channels[message.channel];
    if (message.fragmentCount != 0)
    {
        // A plain 8-bit counter (0 follows 255), stepped by a message's first piece and
        // repeated by its others.
        if (message.fragmentIndex == 0)
        {
            state.fragmentId = static_cast<uint8_t>(state.fragmentId + 1);
            if (state.fragmentId == 0 && legacy)
                state.fragmentId = 1;
        }
        message.body[0] = state.fragmentId;
        return;
    }
    if (message.sequenced)
        message.body[0] = ++state.sendSequence;
}

bool HostPacketProcessor::SendFramed(uint16_t connectionId, uint8_t channel, bool reliable, const dynamic_array<uint8_t>& body,
    uint8_t& error)
{
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    TransportConnection& connection = m_Host.GetConnection(connectionId);
    ConnectionReliability& reliability = m_Reliability[connectionId];
    dynamic_array<uint8_t> framed(body.size() + 4, kMemQnet);
    size_t framedLength = connection.variant == kLegacyVariant
        ? WriteMessageVariant0(framed.data(), channel, false, body.data(), static_cast<uint16_t>(body.size()))
        : WriteMessageVariant2(framed.data(), channel, false, body.data(), static_cast<uint16_t>(body.size()));
    framed.resize_initialized(framedLength);
    uint32_t now = m_Now;
    if (reliable && connection.variant == kLegacyVariant)
    {
        if (reliability.legacySent.size() + reliability.waiting.size() >= GetAcksWindowSize(slot.config->config.acksType)
                + slot.config->config.maxSentMessageQueueSize)
        {
            LogMessage("no free events for message in the queue", 0, "", 0, 4);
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
    // What the window held back leaves first; then this message, unless the window is
    // still full or earlier messages of its channel wait (for the window or for the
    // peer's order ring). Messages of other channels that wait for the ring do not
    // hold it.
    FlushWaiting(connectionId, now);
    bool behind = IsOrderedChannel(connectionId, channel) && reliability.channels[channel].heldBack > 0;
    if (behind || reliability.unacknowledged.size() >= GetAcksWindowSize(slot.config->config.acksType)
        || !SendReliableContainer(connectionId, framed.data(), framed.size(), now))
    {
        if (reliability.waiting.size() >= slot.config->config.maxSentMessageQueueSize)
        {
            LogMessage("no free events for message in the queue", 0, "", 0, 4);
            error = kTransportNoResources;
            return false;
        }
        HoldBack(connectionId, {channel, std::move(framed)});
    }
    return true;
}

uint32_t HostPacketProcessor::ResendTimeout(uint16_t connectionId) const
{
    const ConnectionConfig& config = std::as_const(m_Host).GetSlot(connectionId).config->config;
    uint32_t rtt = const_cast<TransportHost&>(m_Host).GetConnection(connectionId).roundTripTime;
    double timeout = rtt * 1.14 + config.ackDelay * 1.5 + 2.0 * m_MinTimerTimeout;
    uint32_t whole = timeout >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(timeout);
    return whole < config.resendTimeout ? whole : config.resendTimeout;
}

bool HostPacketProcessor::IsOrderedChannel(uint16_t id, uint8_t channel) const
{
    const RuntimeConnectionConfig& config = *std::as_const(m_Host).GetSlot(id).config;
    if (channel >= config.channelCount)
        return false;
    uint32_t flags = GetQosEntry(config.channelQos[channel]).flags;
    return (flags & (kQosFlagReliable | kQosFlagSequenced)) == (kQosFlagReliable | kQosFlagSequenced)
        && (flags & (kQosFlagFragmented | kQosFlagAllCost | kQosFlagStateUpdate)) == 0;
}

template<typename Visit>
void HostPacketProcessor::VisitOrderedItems(uint16_t id, const uint8_t* items, size_t length, Visit visit) const
{
    // The items are this side's own framing: channel, length, body (the sequence
    // first), or a flagged item (254, channel, length) whose body holds several
    // messages of the channel, each behind its length.
    size_t position = 0;
    while (position + 1 < length)
    {
        bool flagged = items[position] == 254;
        if (flagged)
            ++position;
        if (position + 1 >= length)
            return;
        uint8_t channel = items[position];
        uint16_t itemLength = 0;
        size_t taken = ReadItemLength(items + position + 1, length - position - 1, itemLength);
        if (taken == 0 || itemLength > length - position - 1 - taken)
            return;
        const uint8_t* body = items + position + 1 + taken;
        position += 1 + taken + itemLength;
        if (itemLength == 0 || !IsOrderedChannel(id, channel))
            continue;
        if (!flagged)
        {
            visit(channel, body[0]);
            continue;
        }
        size_t inner = 0;
        while (inner < itemLength)
        {
            uint16_t messageLength = 0;
            size_t prefix = ReadItemLength(body + inner, itemLength - inner, messageLength);
            if (prefix == 0 || messageLength > itemLength - inner - prefix)
                return;
            if (messageLength > 0)
                visit(channel, body[inner + prefix]);
            inner += prefix + messageLength;
        }
    }
}

bool HostPacketProcessor::FitsOrderRing(uint16_t id, uint8_t channel, uint8_t sequence) const
{
    const ConnectionReliability::Channel& state = m_Reliability[id].channels[channel];
    size_t span = std::min<size_t>(state.ring.size(), 128);
    return static_cast<uint8_t>(sequence - state.ackBase) < span;
}

bool HostPacketProcessor::ItemsFitOrderRings(uint16_t id, const uint8_t* items, size_t length) const
{
    bool fits = true;
    VisitOrderedItems(id, items, length, [&](uint8_t channel, uint8_t sequence) {
        fits = fits && FitsOrderRing(id, channel, sequence);
    });
    return fits;
}

void HostPacketProcessor::AcknowledgeOrderedItems(uint16_t id, const ConnectionReliability::SentContainer& container)
{
    // An all-cost message travels outside any container, on a channel without a ring.
    const dynamic_array<uint8_t>& bytes = container.bytes;
    if (container.allCost || bytes.size() < 4 || bytes[0] != 255)
        return;
    uint16_t contentLength = 0;
    size_t taken = ReadItemLength(bytes.data() + 1, bytes.size() - 1, contentLength);
    size_t start = 1 + taken + 2;
    if (taken == 0 || start > bytes.size())
        return;
    ConnectionReliability& reliability = m_Reliability[id];
    VisitOrderedItems(id, bytes.data() + start, bytes.size() - start, [&](uint8_t channel, uint8_t sequence) {
        ConnectionReliability::Channel& state = reliability.channels[channel];
        state.ackedAhead[sequence / 64] |= 1ull << (sequence % 64);
        while ((state.ackedAhead[state.ackBase / 64] >> (state.ackBase % 64) & 1u) != 0)
        {
            state.ackedAhead[state.ackBase / 64] &= ~(1ull << (state.ackBase % 64));
            ++state.ackBase;
        }
    });
}

bool HostPacketProcessor::ChannelsHeldBack(uint16_t id, const uint8_t* items, size_t length) const
{
    bool held = false;
    VisitOrderedItems(id, items, length, [&](uint8_t channel, uint8_t) {
        held = held || m_Reliability[id].channels[channel].heldBack > 0;
    });
    return held;
}

void HostPacketProcessor::CountHeldBack(uint16_t id, const ConnectionReliability::PendingMessage& message, int32_t change)
{
    // Legacy and all-cost messages travel on their own ids, outside any order ring.
    if (message.legacy || message.allCost)
        return;
    ConnectionReliability& reliability = m_Reliability[id];
    VisitOrderedItems(id, message.framed.data(), message.framed.size(), [&](uint8_t channel, uint8_t) {
        reliability.channels[channel].heldBack += static_cast<uint32_t>(change);
    });
}

void HostPacketProcessor::HoldBack(uint16_t id, ConnectionReliability::PendingMessage&& message, size_t position)
{
    ConnectionReliability& reliability = m_Reliability[id];
    CountHeldBack(id, message, 1);
    if (position >= reliability.waiting.size())
        reliability.waiting.push_back(std::move(message));
    else
        reliability.waiting.insert(reliability.waiting.begin() + static_cast<ptrdiff_t>(position), std::move(message));
    ScheduleSend(id);
}

ConnectionReliability::PendingMessage HostPacketProcessor::TakeHeldBack(uint16_t id, size_t position)
{
    ConnectionReliability& reliability = m_Reliability[id];
    ConnectionReliability::PendingMessage message = std::move(reliability.waiting[position]);
    reliability.waiting.erase(reliability.waiting.begin() + static_cast<ptrdiff_t>(position));
    CountHeldBack(id, message, -1);
    return message;
}

bool HostPacketProcessor::SendReliableContainer(uint16_t id, const uint8_t* framed, size_t length, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint16_t containerId = 0;
    if (!ItemsFitOrderRings(id, framed, length) || !reliability.sent.NextId(containerId))
        return false;
    ConnectionReliability::SentContainer container;
    container.bytes.resize_initialized(length + 5);
    container.bytes.resize_initialized(
        WriteReliableContainer(container.bytes.data(), containerId, framed, static_cast<uint16_t>(length)));
    container.lastSent = now;
    SendUserPacket(id, container.bytes.data(), container.bytes.size(), now);
    reliability.unacknowledged.emplace_back(containerId, std::move(container));
    ScheduleResendAt(id, now + ResendTimeout(id));
    return true;
}

bool HostPacketProcessor::Queue(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length,
    uint8_t& error)
{
    if (!CheckSendData(data, error))
        return false;
    ConnectionSlot* target = SendTarget(connectionId, channel, error);
    if (target == nullptr)
        return false;
    ConnectionSlot& slot = *target;
    uint32_t flags = GetQosEntry(slot.config->channelQos[channel]).flags;
    const ConnectionConfig& config = slot.config->config;
    // Fragmented messages wait as their fragments; all-cost ones are framed into the
    // packet with an id of their own; towards a legacy peer the packing frames each
    // message into the shared packet.
    bool legacy = m_Host.GetConnection(connectionId).variant == kLegacyVariant;
    ConnectionReliability& reliability = m_Reliability[connectionId];
    bool fragmented = (flags & kQosFlagFragmented) != 0;
    // What Send refuses goes the way of Send, which refuses it with its own message.
    bool refused = length == 0 || (!fragmented && (length > config.packetSize - kPacketOverheadReserve || length >= 32768))
        || ((flags & kQosFlagAllCost) != 0 && legacy);
    if (fragmented && !refused)
    {
        uint32_t pieceSize = config.fragmentSize > 0 ? config.fragmentSize : 1;
        uint32_t count = (length + pieceSize - 1) / pieceSize;
        uint32_t poolSize = m_Host.GetTopology().sentMessagePoolSize;
        refused = count > config.maxSentMessageQueueSize || count > 128
            || reliability.queued.size() + reliability.waiting.size() + count > config.maxSentMessageQueueSize
            || (poolSize != 0 && GetOutgoingInUse() + count > poolSize);
    }
    if (refused)
        return Send(connectionId, channel, data, length, error);
    if (fragmented)
    {
        QueueFragments(connectionId, channel, flags, data, length);
        return true;
    }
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
    ConnectionReliability::QueuedMessage message;
    message.channel = channel;
    message.length = length;
    message.reliable = (flags & kQosFlagReliable) != 0;
    message.stateUpdate = (flags & kQosFlagStateUpdate) != 0;
    message.allCost = (flags & kQosFlagAllCost) != 0;
    message.sequenced = (flags & (kQosFlagStateUpdate | kQosFlagSequenced)) != 0;
    message.body.reserve(1 + static_cast<size_t>(length));
    // The sequence's place: the number is taken when the message is packed.
    if (message.sequenced)
        message.body.push_back(0);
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
    ScheduleSend(connectionId);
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
    dynamic_array<ConnectionReliability::QueuedMessage> queued(kMemQnet);
    queued.swap(reliability.queued);
    // Queued messages count when they are packed: a state update a newer one replaced
    // in the queue never left and is not counted.
    if (m_Host.GetConnection(connectionId).variant == kLegacyVariant)
    {
        FlushOpenPacket(connectionId, now);
        SendQueuedLegacy(connectionId, queued, now);
        return;
    }
    // What the window held back before these leaves ahead of them.
    FlushWaiting(connectionId, now);
    ConnectionSlot& slot = m_Host.GetSlot(connectionId);
    // A relayed connection's datagrams carry the routing prefix in front of the packet.
    size_t room = slot.config->config.packetSize
        - UserHeaderLength(slot.config->config.acksType,
            m_Host.GetConnection(connectionId).relayState == TransportConnection::kRelayed);

    // The packet being packed: messages grouped by channel in the order their channels
    // first came, unreliable ones for the packet itself, reliable ones for its
    // container. A channel's one message is framed alone; several become one flagged
    // item whose body holds each behind its length, in their order.
    typedef dynamic_array<const dynamic_array<uint8_t>*> Bodies;
    typedef dynamic_array<std::pair<uint8_t, Bodies>> Groups;
    Groups groups(kMemQnet);
    Groups reliable(kMemQnet);
    auto frameGroups = [](const Groups& from, dynamic_array<uint8_t>& out) {
        uint8_t scratch[4];
        for (const auto& group : from)
        {
            if (group.second.size() == 1)
            {
                const dynamic_array<uint8_t>& body = *group.second[0];
                size_t start = out.size();
                out.resize_initialized(start + body.size() + 4);
                out.resize_initialized(start + WriteMessageVariant2(out.data() + start, group.first, false, body.data(),
                                       static_cast<uint16_t>(body.size())));
                continue;
            }
            // Every message of a flagged one, the first included, goes behind its
            // length: the receiver splits it by reading a length before each, and a
            // first message without one could not be told from the next.
            dynamic_array<uint8_t> combined(kMemQnet);
            for (const dynamic_array<uint8_t>* body : group.second)
            {
                size_t prefix = WriteItemLength(scratch, static_cast<uint16_t>(body->size()));
                combined.insert(combined.end(), scratch, scratch + prefix);
                combined.insert(combined.end(), body->begin(), body->end());
            }
            size_t start = out.size();
            out.resize_initialized(start + combined.size() + 4);
            out.resize_initialized(start + WriteMessageVariant2(out.data() + start, group.first, true, combined.data(),
                                   static_cast<uint16_t>(combined.size())));
        }
    };
    // All-cost messages, framed with their ids as they were packed: the packet's first
    // plain items.
    dynamic_array<uint8_t> allCostItems(kMemQnet);
    size_t allCostCount = 0;
    // Fragments, each an item of its own: behind the plain items, or in the container.
    dynamic_array<uint8_t> plainFragments(kMemQnet);
    dynamic_array<uint8_t> reliableFragments(kMemQnet);
    size_t fragmentItems = 0;
    auto itemsOf = [&](dynamic_array<uint8_t>& plain, dynamic_array<uint8_t>& contents) {
        plain.clear();
        contents.clear();
        plain.assign(allCostItems.begin(), allCostItems.end());
        frameGroups(groups, plain);
        plain.insert(plain.end(), plainFragments.begin(), plainFragments.end());
        frameGroups(reliable, contents);
        contents.insert(contents.end(), reliableFragments.begin(), reliableFragments.end());
    };
    auto messageCount = [](const Groups& from) {
        size_t count = 0;
        for (const auto& group : from)
            count += group.second.size();
        return count;
    };
    // The open packet's items (resends) lead the first packet.
    dynamic_array<uint8_t> leading(kMemQnet);
    leading.swap(reliability.open);
    // The items of the packet being packed, rebuilt by each measure and each send.
    dynamic_array<uint8_t> plainItems(kMemQnet);
    dynamic_array<uint8_t> reliableItems(kMemQnet);
    auto packedSize = [&]() {
        itemsOf(plainItems, reliableItems);
        // The container adds its byte, a length of up to two bytes and the id.
        return leading.size() + plainItems.size() + (reliableItems.empty() ? 0 : reliableItems.size() + 5);
    };
    auto emit = [&]() {
        itemsOf(plainItems, reliableItems);
        if (!leading.empty())
        {
            plainItems.insert(plainItems.begin(), leading.begin(), leading.end());
            leading.clear();
        }
        if (!plainItems.empty() || !reliableItems.empty())
            SendPacked(connectionId, plainItems, reliableItems, now);
        groups.clear();
        reliable.clear();
        allCostItems.clear();
        allCostCount = 0;
        plainFragments.clear();
        reliableFragments.clear();
        fragmentItems = 0;
    };
    // A message alone in its packet leaves however long it is.
    auto alone = [&]() {
        return leading.empty() && allCostCount + fragmentItems + messageCount(groups) + messageCount(reliable) == 1;
    };
    const uint32_t window = GetAcksWindowSize(slot.config->config.acksType);
    // Channels whose next queued messages lie beyond the peer's order ring: they wait
    // for acknowledgements, one container each, behind what was packed before them.
    // A channel with messages waiting already is one of them.
    dynamic_array<bool> beyondRing(slot.config->channelCount, false, kMemQnet);
    for (uint8_t channel = 0; channel < slot.config->channelCount; ++channel)
        beyondRing[channel] = reliability.channels[channel].heldBack > 0;
    for (size_t index = 0; index < queued.size(); ++index)
    {
        // A packet packed to within 5 bytes of its room leaves, and the run ends: the
        // messages after it wait, in their order, for the next timer pass.
        if (room - std::min(room, packedSize()) < kLeastRoomToGoOn)
        {
            emit();
            dynamic_array<ConnectionReliability::QueuedMessage> rest(kMemQnet);
            for (size_t later = index; later < queued.size(); ++later)
                rest.push_back(std::move(queued[later]));
            for (ConnectionReliability::QueuedMessage& newer : reliability.queued)
                rest.push_back(std::move(newer));
            reliability.queued.swap(rest);
            ScheduleSend(connectionId);
            return;
        }
        ConnectionReliability::QueuedMessage& message = queued[index];
        PackQueued(connectionId, message, false);
        if (message.fragmentCount != 0)
        {
            // A message of one piece is a flagged message whose 1-byte header is its id;
            // a piece of a longer one is an item with the full header.
            bool whole = message.fragmentCount == 1;
            if (whole)
                message.body[2] = message.body[0];
            const uint8_t* body = message.body.data() + (whole ? 2 : 0);
            uint16_t bodyLength = static_cast<uint16_t>(message.body.size() - (whole ? 2 : 0));
            dynamic_array<uint8_t>& into = message.reliable ? reliableFragments : plainFragments;
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                size_t start = into.size();
                into.resize_initialized(start + bodyLength + 5);
                into.resize_initialized(
                    start + WriteMessageVariant2(into.data() + start, message.channel, whole, body, bodyLength));
                ++fragmentItems;
                if (packedSize() <= room || alone())
                    break;
                into.resize_initialized(start);
                --fragmentItems;
                emit();
            }
            continue;
        }
        if (message.allCost)
        {
            // Behind what waits already, and never on the last free id, which is kept
            // for the container.
            if (!reliability.waiting.empty() || reliability.unacknowledged.size() + 1 >= window)
            {
                ConnectionReliability::PendingMessage pending;
                pending.channel = message.channel;
                pending.framed.assign(message.body.begin(), message.body.end());
                pending.allCost = true;
                HoldBack(connectionId, std::move(pending));
                continue;
            }
            uint8_t scratch[4];
            size_t framedSize = 1 + WriteItemLength(scratch, static_cast<uint16_t>(message.body.size() + 2)) + 2
                + message.body.size();
            if (packedSize() + framedSize > room)
                emit();
            uint16_t messageId = 0;
            if (!reliability.sent.NextId(messageId))
            {
                ConnectionReliability::PendingMessage pending;
                pending.channel = message.channel;
                pending.framed.assign(message.body.begin(), message.body.end());
                pending.allCost = true;
                HoldBack(connectionId, std::move(pending));
                continue;
            }
            dynamic_array<uint8_t> body(2 + message.body.size(), kMemQnet);
            WriteBigEndian16(body.data(), messageId);
            if (!message.body.empty())
                memcpy(body.data() + 2, message.body.data(), message.body.size());
            ConnectionReliability::SentContainer sent;
            sent.bytes.resize_initialized(body.size() + 4);
            sent.bytes.resize_initialized(WriteMessageVariant2(sent.bytes.data(), message.channel, false, body.data(),
                static_cast<uint16_t>(body.size())));
            sent.lastSent = now;
            sent.allCost = true;
            allCostItems.insert(allCostItems.end(), sent.bytes.begin(), sent.bytes.end());
            ++allCostCount;
            reliability.unacknowledged.emplace_back(messageId, std::move(sent));
            ScheduleResendAt(connectionId, now + slot.config->config.allCostTimeout);
            continue;
        }
        if (message.reliable && !message.body.empty() && IsOrderedChannel(connectionId, message.channel)
            && (beyondRing[message.channel] || !FitsOrderRing(connectionId, message.channel, message.body[0])))
        {
            // Once beyond, the channel's later messages follow (their sequences may wrap
            // back into the ring's span).
            beyondRing[message.channel] = true;
            emit();
            dynamic_array<uint8_t> framed(message.body.size() + 4, kMemQnet);
            framed.resize_initialized(WriteMessageVariant2(framed.data(), message.channel, false, message.body.data(),
                static_cast<uint16_t>(message.body.size())));
            ConnectionReliability::PendingMessage pending;
            pending.channel = message.channel;
            pending.framed = std::move(framed);
            HoldBack(connectionId, std::move(pending));
            continue;
        }
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            Groups& into = message.reliable ? reliable : groups;
            bool found = false;
            for (auto& group : into)
            {
                if (group.first == message.channel)
                {
                    group.second.push_back(&message.body);
                    found = true;
                    break;
                }
            }
            if (!found)
                into.emplace_back(message.channel, Bodies(kMemQnet)).second.push_back(&message.body);
            if (packedSize() <= room || alone())
                break;
            // It does not fit: take it out again, send what the packet holds and
            // start the next packet with it.
            for (size_t g = 0; g < into.size(); ++g)
            {
                if (into[g].first != message.channel)
                    continue;
                into[g].second.pop_back();
                if (into[g].second.empty())
                    into.erase(into.begin() + static_cast<ptrdiff_t>(g));
                break;
            }
            emit();
        }
    }
    emit();
}

void HostPacketProcessor::SendPacked(uint16_t id, const dynamic_array<uint8_t>& plain, const dynamic_array<uint8_t>& reliable,
    uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (reliable.empty())
    {
        SendUserPacket(id, plain.data(), plain.size(), now);
        return;
    }
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    uint16_t containerId = 0;
    if (ChannelsHeldBack(id, reliable.data(), reliable.size()) || reliability.unacknowledged.size() >= window
        || !ItemsFitOrderRings(id, reliable.data(), reliable.size()) || !reliability.sent.NextId(containerId))
    {
        // The window is full: the reliable part waits, the rest leaves now.
        HoldBack(id, {0, reliable, false});
        if (!plain.empty())
            SendUserPacket(id, plain.data(), plain.size(), now);
        return;
    }
    ConnectionReliability::SentContainer container;
    container.bytes.resize_initialized(reliable.size() + 5);
    container.bytes.resize_initialized(WriteReliableContainer(container.bytes.data(), containerId, reliable.data(),
        static_cast<uint16_t>(reliable.size())));
    container.lastSent = now;
    dynamic_array<uint8_t> items(kMemQnet);
    items.reserve(plain.size() + container.bytes.size());
    items.assign(plain.begin(), plain.end());
    items.insert(items.end(), container.bytes.begin(), container.bytes.end());
    SendUserPacket(id, items.data(), items.size(), now);
    reliability.unacknowledged.emplace_back(containerId, std::move(container));
    ScheduleResendAt(id, now + ResendTimeout(id));
}

bool HostPacketProcessor::SendAllCost(uint16_t id, uint8_t channel, const uint8_t* payload, size_t length, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    // The last free id is kept for a container: reliable messages sent behind a run of
    // all-cost ones do not wait for an acknowledgement because of them.
    if (reliability.unacknowledged.size() + 1 >= window)
        return false;
    // The body (the 2-byte id and the message) travels with a 16-bit length; an all-cost
    // channel is never fragmented, so Send has refused anything near that already.
    if (length > UINT16_MAX - 2)
        return false;
    uint16_t messageId = 0;
    if (!reliability.sent.NextId(messageId))
        return false;
    dynamic_array<uint8_t> body(2 + length, kMemQnet);
    WriteBigEndian16(body.data(), messageId);
    if (length > 0)
        memcpy(body.data() + 2, payload, length);
    ConnectionReliability::SentContainer message;
    message.bytes.resize_initialized(body.size() + 4);
    message.bytes.resize_initialized(WriteMessageVariant2(message.bytes.data(), channel, false, body.data(), static_cast<uint16_t>(body.size())));
    message.lastSent = now;
    message.allCost = true;
    SendUserPacket(id, message.bytes.data(), message.bytes.size(), now);
    reliability.unacknowledged.emplace_back(messageId, std::move(message));
    ScheduleResendAt(id, now + m_Host.GetSlot(id).config->config.allCostTimeout);
    return true;
}

void HostPacketProcessor::FlushWaiting(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t window = GetAcksWindowSize(m_Host.GetSlot(id).config->config.acksType);
    // Ordered channels whose waiting message lies beyond the peer's order ring: their
    // later messages stay behind it, the other channels' messages go on past it.
    uint64_t ringBlocked[4] = {};
    auto isBlocked = [&](uint8_t channel) { return (ringBlocked[channel / 64] >> (channel % 64) & 1u) != 0; };
    size_t position = 0;
    while (position < reliability.waiting.size())
    {
        ConnectionReliability::PendingMessage& entry = reliability.waiting[position];
        if (entry.legacy)
        {
            if (reliability.legacySent.size() >= window)
                break;
            ConnectionReliability::PendingMessage message = TakeHeldBack(id, position);
            SendLegacyReliable(id, message.channel, message.framed, now, message.combined);
            continue;
        }
        // A full window holds everything that waits, in order.
        if (reliability.unacknowledged.size() >= window)
            break;
        if (entry.allCost)
        {
            if (!SendAllCost(id, entry.channel, entry.framed.data(), entry.framed.size(), now))
                break;
            TakeHeldBack(id, position);
            continue;
        }
        bool ringHolds = false;
        VisitOrderedItems(id, entry.framed.data(), entry.framed.size(), [&](uint8_t channel, uint8_t sequence) {
            ringHolds = ringHolds || isBlocked(channel) || !FitsOrderRing(id, channel, sequence);
        });
        if (ringHolds)
        {
            VisitOrderedItems(id, entry.framed.data(), entry.framed.size(),
                [&](uint8_t channel, uint8_t) { ringBlocked[channel / 64] |= 1ull << (channel % 64); });
            ++position;
            continue;
        }
        ConnectionReliability::PendingMessage message = TakeHeldBack(id, position);
        // An id the window refuses (its oldest unacknowledged id would leave it) puts
        // the message back in its place: the messages behind it leave after it.
        if (!SendReliableContainer(id, message.framed.data(), message.framed.size(), now))
        {
            HoldBack(id, std::move(message), position);
            break;
        }
    }
}

void HostPacketProcessor::FlushOpenPacket(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (reliability.open.empty())
        return;
    dynamic_array<uint8_t> items(kMemQnet);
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
        // carries the same section. It is not paced: its overhead is charged from
        // what the limiter has left once it is out.
        if (BuildAndSendUserPacket(id, items, length))
        {
            m_Host.GetConnection(id).limiter.ChargePacketOverhead();
            return true;
        }
        PrintToLog("Error: sent failed\n");
        return false;
    }
    ConnectionReliability& reliability = m_Reliability[id];
    reliability.paced.push_back(CopyTransportBytes(items, length));
    if (reliability.paced.size() == 1)
        SendPaced(id, now);
    return true;
}

bool HostPacketProcessor::SendPaced(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    // A packet costs its datagram and the IP and UDP headers (the limiter's fixed
    // overhead), all taken before it leaves.
    uint32_t header = UserHeaderLength(slot.config->config.acksType, false) + BandwidthLimiter::kPacketOverhead;
    // A relayed datagram carries the routing prefix in front of the packet.
    if (connection.relayState == TransportConnection::kRelayed)
        header += kRelayPrefixLength;
    while (!reliability.paced.empty())
    {
        dynamic_array<uint8_t>& items = reliability.paced.front();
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
            ScheduleSend(id);
            return true;
        }
        if (!BuildAndSendUserPacket(id, items.data(), items.size()))
        {
            // The packet waits at the front for the next timer pass, its bytes given
            // back to the limiter until then.
            PrintToLog("Error: Socket output queue is full\n");
            connection.limiter.GiveBack(cost);
            reliability.pacedDue = now;
            ScheduleSend(id);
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
    dynamic_array<uint8_t> packet(kMemQnet);
    if (m_Pools != nullptr)
        packet = m_Pools->send.Take();
    packet.resize_initialized(kBareUserHeaderLength + 2 + reliability.received.ByteCount() + length);
    WriteBigEndian16(packet.data(), connection.peerConnectionId);
    WriteBigEndian16(packet.data() + 2, ++connection.packetCounter);
    memcpy(packet.data() + 4, &slot.session, 2);
    size_t header = kBareUserHeaderLength;
    // Only an AcksType of 1 to 4 has an acknowledgement section (UserHeaderLength).
    bool acknowledges = GetAcksWindowSize(slot.config->config.acksType) != 0;
    if (acknowledges && connection.variant == kLegacyVariant && reliability.legacyMask != nullptr)
    {
        // The newest reliable id received and the mask behind it.
        WriteBigEndian16(packet.data() + kBareUserHeaderLength, reliability.legacyNewest);
        reliability.legacyMask->Write(packet.data() + kBareUserHeaderLength + 2);
        header += 2 + 4 * reliability.legacyMask->WordCount();
    }
    else if (acknowledges)
        header += reliability.received.Write(packet.data() + kBareUserHeaderLength);
    if (length > 0)
        memcpy(packet.data() + header, items, length);
    packet.resize_initialized(header + length);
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

bool HostPacketProcessor::SendToConnection(uint16_t id, const uint8_t* data, size_t length)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    if (connection.relayState != TransportConnection::kRelayed)
        return SendTo(data, length, connection.address, connection.addressLength);
    // The relay server reads the routing prefix and forwards the rest to the peer.
    dynamic_array<uint8_t> routed(kMemQnet);
    if (m_Pools != nullptr)
        routed = m_Pools->relaySend.Take();
    routed.resize_initialized(kRelayPrefixLength + length);
    WriteBigEndian16(routed.data(), connection.peerRelayNode);
    WriteBigEndian16(routed.data() + 2, connection.ownRelayNode);
    memcpy(routed.data() + kRelayPrefixLength, data, length);
    bool sent = SendTo(routed.data(), routed.size(), connection.address, connection.addressLength);
    if (m_Pools != nullptr)
        m_Pools->relaySend.Give(std::move(routed));
    return sent;
}
} // namespace qnet
