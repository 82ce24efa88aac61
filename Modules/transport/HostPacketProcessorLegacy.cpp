// The legacy variant's reliability: every reliable message with its own id, combined
// messages of plain reliable channels, and the receive window's acknowledgements.
#include "Modules/transport/HostPacketProcessor.h"

#include "Runtime/threads/Log.h"

#include <cstring>

namespace qnet
{
// Turns queued messages into packets and keeps each reliable one in legacySent until the peer
// acknowledges it. SendQueuedLegacy walks the queue in order: unreliable messages are framed at
// once, while reliable ones go through FrameLegacyReliable, or into waiting when the window is
// full. FrameLegacyReliable takes the next outId and appends to legacySent, so the list runs in id
// order. ProcessLegacyAcks relies on that order to match the peer's bits to entries and frees them
// from the front. AcceptLegacyId is the receiving side and shares only m_Reliability with the
// rest.
void HostPacketProcessor::SendQueuedLegacy(uint16_t id, dynamic_array<ConnectionReliability::QueuedMessage>& queued,
    uint32_t now)
{
    const RuntimeConnectionConfig& runtime = *m_Host.GetSlot(id).config;
    const ConnectionConfig& config = runtime.config;
    ConnectionReliability& reliability = m_Reliability[id];
    // Each payload behind a length of one byte, or two when combined messages may
    // reach 256 bytes; a message of a plain reliable channel, small enough, absorbs
    // the following ones of its channel while they fit and fewer than
    // MaxCombinedReliableMessageCount were added.
    size_t prefix = config.maxCombinedReliableMessageSize < 256 ? 1 : 2;
    size_t combineRoom = config.packetSize - kPacketOverheadReserve;
    // The messages of the run share packets: each is framed into the packet being
    // filled, which leaves when the next does not fit and at the end.
    size_t room = config.packetSize
        - UserHeaderLength(config.acksType, m_Host.GetConnection(id).relayState == TransportConnection::kRelayed);
    dynamic_array<uint8_t> packet(kMemQnet);
    // Copies the framed bytes, so the caller's array need not outlive the call. An empty packet
    // takes a message of any size, which keeps an empty packet from being sent.
    auto add = [&](const dynamic_array<uint8_t>& framed) {
        if (!packet.empty() && packet.size() + framed.size() > room)
        {
            SendUserPacket(id, packet.data(), packet.size(), now);
            packet.clear();
        }
        packet.insert(packet.end(), framed.begin(), framed.end());
    };
    auto combinable = [&](const ConnectionReliability::QueuedMessage& message) {
        return GetQosEntry(runtime.channelQos[message.channel]).flags == kQosFlagReliable
            && message.body.size() <= config.maxCombinedReliableMessageSize;
    };
    for (size_t i = 0; i < queued.size();)
    {
        uint8_t channel = queued[i].channel;
        PackQueued(id, queued[i], true);
        // A fragment is framed with its full header like any other message; a reliable
        // one takes an id of its own.
        if (!queued[i].reliable)
        {
            // Three bytes are allowed for the message header; the length the writer returns then
            // trims the array to what was used.
            dynamic_array<uint8_t> framed(queued[i].body.size() + 3, kMemQnet);
            framed.resize_initialized(WriteMessageVariant0(framed.data(), channel, false, queued[i].body.data(),
                static_cast<uint16_t>(queued[i].body.size())));
            add(framed);
            ++i;
            continue;
        }
        dynamic_array<uint8_t> body(kMemQnet);
        auto append = [&](const dynamic_array<uint8_t>& payload) {
            // High byte first: a payload of 300 bytes is preceded by 1 and 44.
            if (prefix == 2)
                body.push_back(static_cast<uint8_t>(payload.size() >> 8));
            body.push_back(static_cast<uint8_t>(payload.size()));
            body.insert(body.end(), payload.begin(), payload.end());
        };
        size_t next = i + 1;
        if (combinable(queued[i]))
        {
            append(queued[i].body);
            uint32_t added = 0;
            // The first message is not counted in added, so a limit of 10 allows 11 payloads in
            // one body. The extra 2 bytes are the message id that FrameLegacyReliable puts in
            // front.
            while (next < queued.size() && queued[next].channel == channel && combinable(queued[next])
                && added < config.maxCombinedReliableMessageCount
                && body.size() + prefix + queued[next].body.size() + 2 <= combineRoom)
            {
                PackQueued(id, queued[next], true);
                append(queued[next].body);
                ++added;
                ++next;
            }
        }
        // A run of one is sent as the bare payload without a length prefix, and the body built
        // above goes unused.
        bool combined = next != i + 1;
        const dynamic_array<uint8_t>& send = combined ? body : queued[i].body;
        // Anything already waiting sends this message to the back of the line too, even if the
        // window has room again; otherwise it would overtake older ones.
        if (!reliability.waiting.empty() || reliability.legacySent.size() >= GetAcksWindowSize(config.acksType))
        {
            ConnectionReliability::PendingMessage pending;
            pending.channel = channel;
            // Stored without id or header: ids are handed out at framing, so a parked message
            // leaves no gap in legacySent.
            pending.framed = send;
            pending.legacy = true;
            pending.combined = combined;
            reliability.waiting.push_back(std::move(pending));
            ScheduleSend(id);
        }
        else
        {
            add(FrameLegacyReliable(id, channel, send, now, combined));
        }
        i = next;
    }
    if (!packet.empty())
        SendUserPacket(id, packet.data(), packet.size(), now);
}

// The returned reference points into the last entry of legacySent. Use it at once: acknowledging
// the message clears the bytes and can remove the entry.
const dynamic_array<uint8_t>& HostPacketProcessor::FrameLegacyReliable(uint16_t id, uint8_t channel,
    const dynamic_array<uint8_t>& body, uint32_t now, bool combined)
{
    ConnectionReliability& reliability = m_Reliability[id];
    ConnectionReliability::LegacySent message;
    message.id = ++reliability.outId;
    dynamic_array<uint8_t> full(2 + body.size(), kMemQnet);
    WriteBigEndian16(full.data(), message.id);
    // An empty body may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!body.empty())
        memcpy(full.data() + 2, body.data(), body.size());
    message.framed.resize_initialized(full.size() + 3);
    message.framed.resize_initialized(
        WriteMessageVariant0(message.framed.data(), channel, combined, full.data(), static_cast<uint16_t>(full.size())));
    message.lastSent = now;
    reliability.legacySent.push_back(std::move(message));
    ScheduleResendAt(id, now + ResendTimeout(id));
    return reliability.legacySent.back().framed;
}

void HostPacketProcessor::SendLegacyReliable(uint16_t id, uint8_t channel, const dynamic_array<uint8_t>& body, uint32_t now,
    bool combined)
{
    const dynamic_array<uint8_t>& framed = FrameLegacyReliable(id, channel, body, now, combined);
    SendUserPacket(id, framed.data(), framed.size(), now);
}

bool HostPacketProcessor::AcceptLegacyId(uint16_t id, uint16_t messageId)
{
    ConnectionReliability& reliability = m_Reliability[id];
    AckMask* mask = reliability.legacyMask.get();
    if (mask == nullptr)
        return false;
    uint32_t bits = mask->BitCount();
    // Unsigned 16-bit difference, so wrap-around needs no special case: newest 65534 and incoming
    // 2 give 4. An incoming id of 8 after newest 10 gives 65534 and falls through to the older
    // branch.
    uint16_t newer = static_cast<uint16_t>(messageId - reliability.legacyNewest);
    if (newer >= 1 && newer <= 32766)
    {
        if (newer > bits)
        {
            PrintToLog("Warning: receive reliable message younger than window size last was {%d} incoming is {%d}\n",
                static_cast<int32_t>(reliability.legacyNewest), static_cast<int32_t>(messageId));
            return false;
        }
        // Both refusals come before Shift, so a refused id leaves the mask and legacyNewest
        // untouched.
        if (mask->HasUnacknowledged(newer))
        {
            PrintToLog("Warning: not all old messages was acknowledged\n");
            return false;
        }
        // Bit k stands for the id legacyNewest - k, so the shift and the new legacyNewest must go
        // together.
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
    // Already received: the duplicate is refused without a warning.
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
    // An ack id ahead of anything sent wraps to a large value and is caught below: outId 10 and
    // ackId 12 give 65534.
    uint16_t behind = static_cast<uint16_t>(reliability.outId - ackId);
    if (behind > 512)
    {
        PrintToLog("Warning: Incoming message has out of window acknowledged id; connection {%d} ack Id {%d} out Id {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(ackId), static_cast<int32_t>(reliability.outId));
        return;
    }
    // At most four words: an AcksType beyond 4 has no section to read.
    if (GetAcksWindowSize(acksType) == 0)
        return;
    uint32_t words[4] = {};
    memcpy(words, section + 2, 4 * acksType);
    AckMask* mask = WrapAckMask(acksType, words);
    if (mask == nullptr)
        return;
    // Counted from the back of legacySent, behind + bit is the entry's position. With ids 16 to 20
    // held and ackId 18, behind is 2: bits 0 to 2 reach 18, 17 and 16, and bit 3 stops the loop.
    for (uint32_t bit = 0; bit < mask->BitCount() && behind + bit < reliability.legacySent.size(); ++bit)
    {
        if (!mask->IsSet(bit))
            continue;
        uint16_t released = static_cast<uint16_t>(ackId - bit);
        for (ConnectionReliability::LegacySent& sent : reliability.legacySent)
        {
            if (sent.id != released || sent.released)
                continue;
            // Freed at once: only its place in the ring waits for the older ones, and
            // it no longer counts against the host's pool (GetOutgoingInUse).
            sent.released = true;
            sent.framed.clear();
            sent.framed.shrink_to_fit();
        }
    }
    DestroyAckMask(mask);
    // Entries leave from the front only. If 5 is outstanding while 6 and 7 are released, all three
    // stay and still count against the window in SendQueuedLegacy until 5 is acknowledged.
    while (!reliability.legacySent.empty() && reliability.legacySent.front().released)
        reliability.legacySent.pop_front();
}
} // namespace qnet
