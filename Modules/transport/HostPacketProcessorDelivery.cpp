// A received message's way to the script by its channel's quality of service:
// combined and all-cost messages, state updates, sequenced orders and fragmented
// messages collected until whole.
#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/transport/TransportClock.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace qnet
{
void HostPacketProcessor::NoteReliableReceived(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    reliability.ackPending = 3;
    if (!reliability.ackFlushArmed)
    {
        reliability.ackFlushArmed = true;
        reliability.ackFlushDeadline = now + m_Host.GetSlot(id).config->config.ackDelay / 2;
        ScheduleAcknowledgement(id);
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
        // Several messages of the channel, each behind its length. Split here into an
        // event each (as the legacy combined ones above), not by the script's
        // receive: the script reads the same messages, and the held-message counts
        // and the receive limit count each of them.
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
    if ((flags & kQosFlagAllCost) != 0 && m_Host.GetConnection(id).variant != kLegacyVariant)
    {
        // Its own reliable id comes first; a repeat is acknowledged again, not delivered.
        // (A legacy message's one id was checked above, with its other reliable ones.)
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
        // One undelivered state per channel: the newest waits in the channel's slot,
        // and the one notification queued for the first of them delivers whichever
        // state is newest when a receive reaches it.
        ConnectionReliability& reliability = m_Reliability[id];
        if (message.channel >= reliability.latestStateCount)
            return;
        TransportEventRecord* state = QUARN_NEW(TransportEventRecord, kMemQnet)();
        state->type = kDataEvent;
        state->connectionId = id;
        state->channel = message.channel;
        state->session = m_Host.GetSlot(id).session;
        state->stateUpdate = true;
        if (m_Pools != nullptr)
            state->data.Adopt(m_Pools->received.Take());
        state->data.assign(payload, payload + length);
        TransportEventRecord* older =
            AtomicExchangePointer<TransportEventRecord>(reliability.latestStates[message.channel], state);
        if (older != nullptr)
        {
            ReleaseRecord(older);
            return;
        }
        QueueStateNotification(id, message.channel);
        return;
    }
    else if ((flags & kQosFlagSequenced) != 0 && (flags & kQosFlagReliable) != 0)
    {
        uint32_t ringSize = static_cast<uint32_t>(channel.ring.size());
        uint8_t position = static_cast<uint8_t>(sequence - channel.nextExpected);
        if (position >= ringSize || position >= 128)
            return;
        // The slot counts from the head, which moves with the next expected sequence:
        // one slot per sequence of the window, wherever the window lies across the
        // 8-bit wrap (256 is no multiple of the ring's size).
        uint32_t slotIndex = (channel.ringHead + position) % ringSize;
        if (channel.filled[slotIndex])
            return;
        channel.ring[slotIndex].assign(payload, payload + length);
        channel.filled[slotIndex] = true;
        while (channel.filled[channel.ringHead])
        {
            uint32_t head = channel.ringHead;
            QueueEvent(kDataEvent, id, message.channel, channel.ring[head].data(), channel.ring[head].size());
            channel.filled[head] = false;
            channel.ring[head].clear();
            channel.ringHead = static_cast<uint8_t>((head + 1) % ringSize);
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
    // A current peer numbers fragmented messages with a plain 8-bit counter, so 0
    // follows 255 and distances are counted modulo 256. A legacy peer's send path
    // numbers them 1 to 255 and never 0: counted over those 255 values, its id after
    // 255 is the next one and the window does not wait at 0 for a message that never
    // comes.
    bool legacy = m_Host.GetConnection(id).variant == kLegacyVariant;
    if (legacy && messageId == 0)
        return;
    const uint32_t idCount = legacy ? 255 : 256;
    auto ordinal = [legacy](uint8_t value) { return legacy ? static_cast<uint32_t>(value) - 1 : value; };
    auto next = [legacy](uint8_t value) { return static_cast<uint8_t>(legacy && value == 255 ? 1 : value + 1); };
    uint32_t size = static_cast<uint32_t>(channel.fragments.size());
    bool reliable = (flags & kQosFlagReliable) != 0;
    bool sequenced = (flags & kQosFlagSequenced) != 0;
    uint32_t distance = (ordinal(messageId) + idCount - ordinal(channel.fragmentBase)) % idCount;
    // Older than the base (the base less than 128 ids after it): dropped.
    if (!reliable && distance != 0 && idCount - distance < 128)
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
        slot->pieces.resize_initialized(count, dynamic_array<uint8_t>(kMemQnet));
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
        for (const dynamic_array<uint8_t>& piece : whole.pieces)
            total += piece.size();
        TransportBytes message;
        uint8_t* to = message.Allocate(m_Pools != nullptr ? m_Pools->fragmentedMessages.get() : nullptr, total);
        for (const dynamic_array<uint8_t>& piece : whole.pieces)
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
} // namespace qnet
