#include "Modules/transport/TransportPacket.h"

#include "Runtime/threads/Log.h"

#include <cstring>

namespace qnet
{
namespace
{
const uint8_t kCurrentVersionBytes[4] = {0x01, 0x00, 0x03, 0x00};
const uint8_t kLegacyVersionBytes[4] = {0x00, 0x01, 0x00, 0x01};
const uint8_t kRelayProtocolBytes[4] = {0x00, 0x01, 0x01, 0x00};

void LogMalformed()
{
    PrintToLog("Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n");
}

void LogNoChannel(uint32_t channel)
{
    PrintToLog("Warning: Received packet contains message for non-existing channel {%d}. Possible hack attack, "
               "connection will be closed.\n",
        static_cast<int32_t>(channel));
}

// The length a system kind's layout needs; 0 for kinds without one.
size_t LayoutLength(uint8_t kind)
{
    switch (kind)
    {
        case kConnect: return kConnectLength;
        case kConnectRelayed: return kConnectRelayedLength;
        case kDisconnect: return kDisconnectLength;
        default: return kSystemHeadLength;
    }
}
} // namespace

void WriteBigEndian16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

void WriteBigEndian32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint16_t ReadBigEndian16(const uint8_t* data)
{
    return static_cast<uint16_t>(data[0] << 8 | data[1]);
}

uint32_t ReadBigEndian32(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16
        | static_cast<uint32_t>(data[2]) << 8 | data[3];
}

int32_t ConnectPacket::Variant() const
{
    if (memcmp(versionBytes, kCurrentVersionBytes, 4) == 0)
        return kCurrentVariant;
    if (memcmp(versionBytes, kLegacyVersionBytes, 4) == 0)
        return kLegacyVariant;
    return -1;
}

uint32_t ConnectPacket::StoredConfigCrc() const
{
    uint8_t bytes[4];
    if (Variant() == kLegacyVariant)
    {
        for (int i = 0; i < 4; ++i)
            bytes[i] = crcBytes[3 - i];
    }
    else
    {
        memcpy(bytes, crcBytes, 4);
    }
    uint32_t stored;
    memcpy(&stored, bytes, 4);
    return stored;
}

size_t WriteSystemHead(uint8_t* out, const SystemPacketHead& head)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = head.kind;
    WriteBigEndian16(out + 3, head.packetId);
    out[5] = head.session[0];
    out[6] = head.session[1];
    WriteBigEndian16(out + 7, head.senderId);
    WriteBigEndian16(out + 9, head.receiverId);
    return kSystemHeadLength;
}

size_t BuildConnect(uint8_t* out, const SystemPacketHead& head, ProtocolVariant variant, uint32_t storedConfigCrc,
    const RelayedConnectFields* relayed)
{
    SystemPacketHead written = head;
    written.kind = relayed != nullptr ? kConnectRelayed : kConnect;
    WriteSystemHead(out, written);
    uint8_t crc[4];
    memcpy(crc, &storedConfigCrc, 4);
    if (variant == kCurrentVariant)
    {
        memcpy(out + 11, kCurrentVersionBytes, 4);
        memcpy(out + 15, crc, 4);
    }
    else
    {
        memcpy(out + 11, kLegacyVersionBytes, 4);
        for (int i = 0; i < 4; ++i)
            out[15 + i] = crc[3 - i];
    }
    if (relayed == nullptr)
        return kConnectLength;
    WriteBigEndian16(out + 19, relayed->receiverNode);
    WriteBigEndian16(out + 21, relayed->senderNode);
    memcpy(out + 23, &relayed->networkId, 8);
    return kConnectRelayedLength;
}

size_t BuildDisconnect(uint8_t* out, const SystemPacketHead& head, uint32_t libraryVersion, uint8_t reason)
{
    SystemPacketHead written = head;
    written.kind = kDisconnect;
    written.packetId = 0;
    WriteSystemHead(out, written);
    WriteBigEndian32(out + 11, libraryVersion);
    out[15] = reason;
    return kDisconnectLength;
}

size_t BuildPing(uint8_t* out, const PingPacket& ping)
{
    SystemPacketHead head = ping.head;
    head.kind = kPing;
    WriteSystemHead(out, head);
    WriteBigEndian32(out + 11, ping.sentTime);
    WriteBigEndian32(out + 15, ping.echoedPeerTime);
    WriteBigEndian32(out + 19, ping.elapsedSinceEcho);
    out[23] = ping.overflowDropRate;
    out[24] = ping.lossRate;
    WriteBigEndian16(out + 25, ping.receiverSession);
    return kPingLength;
}

size_t BuildRelayConnect(uint8_t* out, uint64_t networkId, uint64_t sourceId, uint16_t node, uint16_t connectionId)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = kRelayConnect;
    memcpy(out + 3, kRelayProtocolBytes, 4);
    memcpy(out + 7, &networkId, 8);
    memcpy(out + 15, &sourceId, 8);
    WriteBigEndian16(out + 23, node);
    WriteBigEndian16(out + 25, connectionId);
    return kRelayConnectLength;
}

size_t BuildRelayLeave(uint8_t* out, uint16_t node)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = kRelayDisconnect;
    WriteBigEndian16(out + 3, node);
    return kRelayLeaveLength;
}

size_t BuildRelayKeepAlive(uint8_t* out, uint16_t node)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = kRelayKeepAlive;
    WriteBigEndian16(out + 3, node);
    return kRelayKeepAliveLength;
}

BroadcastCredentials MakeBroadcastCredentials(uint32_t key, uint32_t version, uint32_t subversion)
{
    BroadcastCredentials credentials;
    WriteBigEndian32(credentials.key, key);
    credentials.version = version;
    credentials.subversion = subversion;
    return credentials;
}

size_t BuildBroadcast(uint8_t* out, size_t capacity, uint16_t port, uint32_t key, uint32_t version,
    uint32_t subversion, const uint8_t* payload, size_t payloadLength)
{
    if (capacity < kBroadcastHeaderLength + payloadLength)
        return 0;
    out[0] = 0;
    out[1] = 0;
    out[2] = kBroadcast;
    WriteBigEndian16(out + 3, port);
    memset(out + 5, 0, kBroadcastCredentialLength);
    WriteBigEndian32(out + 5, key);
    WriteBigEndian32(out + 41, version);
    WriteBigEndian32(out + 45, subversion);
    if (payloadLength > 0)
        memcpy(out + kBroadcastHeaderLength, payload, payloadLength);
    return kBroadcastHeaderLength + payloadLength;
}

bool ParseSystemHead(const uint8_t* data, size_t length, SystemPacketHead& head)
{
    if (length < kSystemHeadLength)
        return false;
    head.kind = data[2];
    head.packetId = ReadBigEndian16(data + 3);
    head.session[0] = data[5];
    head.session[1] = data[6];
    head.senderId = ReadBigEndian16(data + 7);
    head.receiverId = ReadBigEndian16(data + 9);
    return true;
}

bool ParseConnect(const uint8_t* data, size_t length, ConnectPacket& packet)
{
    if (!ParseSystemHead(data, length, packet.head))
        return false;
    bool relayed = packet.head.kind == kConnectRelayed;
    if (length < (relayed ? kConnectRelayedLength : kConnectLength))
        return false;
    memcpy(packet.versionBytes, data + 11, 4);
    memcpy(packet.crcBytes, data + 15, 4);
    if (relayed)
    {
        packet.relayed.receiverNode = ReadBigEndian16(data + 19);
        packet.relayed.senderNode = ReadBigEndian16(data + 21);
        memcpy(&packet.relayed.networkId, data + 23, 8);
    }
    return true;
}

bool ParseDisconnect(const uint8_t* data, size_t length, DisconnectPacket& packet)
{
    if (length < kDisconnectLength || !ParseSystemHead(data, length, packet.head))
        return false;
    packet.libraryVersion = ReadBigEndian32(data + 11);
    packet.reason = data[15];
    return true;
}

bool ParsePing(const uint8_t* data, size_t length, PingPacket& packet)
{
    if (length != kPingLength || !ParseSystemHead(data, length, packet.head))
    {
        PrintToLog("Warning: malformed ping received\n");
        return false;
    }
    packet.sentTime = ReadBigEndian32(data + 11);
    packet.echoedPeerTime = ReadBigEndian32(data + 15);
    packet.elapsedSinceEcho = ReadBigEndian32(data + 19);
    packet.overflowDropRate = data[23];
    packet.lossRate = data[24];
    packet.receiverSession = ReadBigEndian16(data + 25);
    return true;
}

bool ParseRelayConnectAnswer(const uint8_t* data, size_t length, RelayConnectAnswer& answer)
{
    if (length != kRelayConnectAnswerLength)
        return false;
    answer.error = data[3];
    answer.connectionId = ReadBigEndian16(data + 4);
    answer.ownNode = ReadBigEndian16(data + 6);
    answer.peerNode = ReadBigEndian16(data + 8);
    return true;
}

uint8_t CheckDisconnectReason(uint8_t reason)
{
    if (reason == 0 || reason == 4 || reason == 9 || reason == 10)
        return reason;
    PrintToLog("Error: Hack attack in disconnect packet\n");
    return 5;
}

uint8_t OverflowDropPercent(uint32_t whole, uint32_t part)
{
    if (whole == 0)
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(part) / static_cast<float>(whole) * 100.0f));
}

uint16_t UserHeaderLength(uint32_t acksType, bool relayed)
{
    uint16_t length = kBareUserHeaderLength;
    if (acksType >= 1 && acksType <= 4)
        length = static_cast<uint16_t>(length + 2 + 4 * acksType);
    return relayed ? static_cast<uint16_t>(length + kRelayPrefixLength) : length;
}

DatagramInfo ClassifyDatagram(const uint8_t* data, size_t length, uint16_t highestSlot,
    const BroadcastCredentials* credentials)
{
    DatagramInfo info;
    // No packet of either protocol is shorter than a user packet's head.
    if (length < kBareUserHeaderLength)
    {
        PrintToLog("Warning: Received packet has size less than Packet header, possible hack attack\n");
        return info;
    }
    uint16_t connectionId = ReadBigEndian16(data);
    if (connectionId != 0)
    {
        if (connectionId > highestSlot)
        {
            PrintToLog("Warning: wrong connectionId in received user packet\n");
            return info;
        }
        if (length < kBareUserHeaderLength)
            return info;
        info.route = DatagramRoute::kUser;
        info.connectionId = connectionId;
        return info;
    }
    info.kind = data[2];
    switch (info.kind)
    {
        case kRelayDisconnect:
            if (length != kRelayDroppedLength)
            {
                PrintToLog("Log: malformed disconnection packet from relay come in\n");
                return info;
            }
            info.route = DatagramRoute::kRelayDropped;
            return info;
        case kBroadcast:
            if (length <= kBroadcastHeaderLength - 1)
                return info;
            if (credentials == nullptr || memcmp(data + 5, credentials->key, kBroadcastCredentialLength) != 0
                || ReadBigEndian32(data + 41) != credentials->version
                || ReadBigEndian32(data + 45) != credentials->subversion)
            {
                PrintToLog("incoming broadcast packet has wrong credentials\n");
                return info;
            }
            info.route = DatagramRoute::kBroadcast;
            return info;
        case kRelayConnect:
            if (length != kRelayConnectAnswerLength)
            {
                PrintToLog("Log: malformed connection packet from relay come in\n");
                return info;
            }
            info.route = DatagramRoute::kRelayAnswer;
            info.connectionId = ReadBigEndian16(data + 4);
            return info;
        default:
            break;
    }
    // Every field a handler reads must have arrived: a packet shorter than its
    // kind's layout is refused before anything is converted or routed.
    if (length < LayoutLength(info.kind))
    {
        LogMalformed();
        return info;
    }
    ParseSystemHead(data, length, info.head);
    if (info.head.receiverId > highestSlot)
    {
        PrintToLog("Warning: received system packet has wrong connection id\n");
        return info;
    }
    info.connectionId = info.head.receiverId;
    info.route = info.kind == kConnect || info.kind == kConnectRelayed ? DatagramRoute::kNewConnection
                                                                       : DatagramRoute::kSystem;
    return info;
}

size_t WriteItemLength(uint8_t* out, uint16_t length)
{
    if (length < 128)
    {
        out[0] = static_cast<uint8_t>(length);
        return 1;
    }
    out[0] = static_cast<uint8_t>(0x80 | (length >> 8));
    out[1] = static_cast<uint8_t>(length);
    return 2;
}

size_t ReadItemLength(const uint8_t* data, size_t available, uint16_t& length)
{
    if (available == 0)
        return 0;
    if ((data[0] & 0x80) == 0)
    {
        length = data[0];
        return 1;
    }
    if (available < 2)
        return 0;
    length = static_cast<uint16_t>((data[0] & 0x7F) << 8 | data[1]);
    return 2;
}

ReadResult ReadMessagesVariant0(const uint8_t* data, size_t length, uint32_t channelCount, MessageSink& sink)
{
    size_t position = 0;
    while (length - position > 2)
    {
        uint8_t channel = data[position];
        uint16_t word = ReadBigEndian16(data + position + 1);
        uint16_t total = word & 0x7FFF;
        if (total < 3 || total > length - position)
        {
            LogMalformed();
            return ReadResult::kMalformed;
        }
        if (channel >= channelCount)
        {
            LogNoChannel(channel);
            return ReadResult::kNoChannel;
        }
        ReceivedMessage message;
        message.channel = channel;
        message.body = data + position + 3;
        message.length = static_cast<uint16_t>(total - 3);
        message.flagged = (word & 0x8000) != 0;
        sink.OnMessage(message);
        position += total;
    }
    if (position != length)
    {
        LogMalformed();
        return ReadResult::kMalformed;
    }
    return ReadResult::kDone;
}

ReadResult ReadMessagesVariant2(const uint8_t* data, size_t length, uint32_t channelCount, MessageSink& sink)
{
    size_t position = 0;
    bool flagged = false;
    int32_t containerId = -1;
    while (position < length)
    {
        size_t left = length - position;
        if (left == 1)
        {
            LogMalformed();
            return ReadResult::kMalformed;
        }
        uint8_t first = data[position];
        if (first == 255 && !flagged)
        {
            uint16_t containerLength = 0;
            size_t taken = ReadItemLength(data + position + 1, left - 1, containerLength);
            if (taken == 0 || containerLength < 2 || containerLength > left - 1 - taken)
            {
                LogMalformed();
                return ReadResult::kMalformed;
            }
            size_t idPosition = position + 1 + taken;
            uint16_t id = ReadBigEndian16(data + idPosition);
            if (!sink.AcceptReliableId(id))
            {
                position = idPosition + containerLength;
                continue;
            }
            containerId = id;
            position = idPosition + 2;
            continue;
        }
        if (first == 254 && !flagged)
        {
            flagged = true;
            ++position;
            continue;
        }
        if (first >= channelCount)
        {
            LogNoChannel(first);
            return ReadResult::kNoChannel;
        }
        uint16_t messageLength = 0;
        size_t taken = ReadItemLength(data + position + 1, left - 1, messageLength);
        if (taken == 0 || messageLength > left - 1 - taken)
        {
            LogMalformed();
            return ReadResult::kMalformed;
        }
        ReceivedMessage message;
        message.channel = first;
        message.body = data + position + 1 + taken;
        message.length = messageLength;
        message.flagged = flagged;
        message.containerId = containerId;
        sink.OnMessage(message);
        flagged = false;
        position += 1 + taken + messageLength;
    }
    if (flagged)
    {
        LogMalformed();
        return ReadResult::kMalformed;
    }
    return ReadResult::kDone;
}

size_t WriteMessageVariant0(uint8_t* out, uint8_t channel, bool combined, const uint8_t* body, uint16_t length)
{
    uint16_t total = static_cast<uint16_t>(length + 3);
    out[0] = channel;
    WriteBigEndian16(out + 1, static_cast<uint16_t>((combined ? 0x8000 : 0) | (total & 0x7FFF)));
    if (length > 0)
        memcpy(out + 3, body, length);
    return total;
}

size_t WriteMessageVariant2(uint8_t* out, uint8_t channel, bool flagged, const uint8_t* body, uint16_t length)
{
    size_t position = 0;
    if (flagged)
        out[position++] = 254;
    out[position++] = channel;
    position += WriteItemLength(out + position, length);
    if (length > 0)
        memcpy(out + position, body, length);
    return position + length;
}

size_t WriteReliableContainer(uint8_t* out, uint16_t id, const uint8_t* contents, uint16_t length)
{
    size_t position = 0;
    out[position++] = 255;
    position += WriteItemLength(out + position, static_cast<uint16_t>(length + 2));
    WriteBigEndian16(out + position, id);
    position += 2;
    if (length > 0)
        memcpy(out + position, contents, length);
    return position + length;
}
} // namespace qnet
