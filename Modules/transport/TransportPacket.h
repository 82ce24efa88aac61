#pragma once

#include <cstddef>
#include <cstdint>

// The transport's wire format: the byte layout of every packet kind, the framing of
// messages in user packets for both protocol variants, and the checks a receiver
// makes before any protocol state is touched. Numbers are big-endian; the session
// word travels as two raw bytes; the library version and ConfigCrc words as given
// per kind. Pure functions over caller buffers: any thread.
namespace qnet
{
// The largest message a connection sends unfragmented is PacketSize minus this.
constexpr uint16_t kPacketOverheadReserve = 38;
// Variant 2: a payload starts this far into its buffer, room for framing and header.
constexpr uint16_t kMessageHeadroom = 10;
constexpr uint16_t kLongestSystemPacket = 31;
constexpr uint16_t kBareUserHeaderLength = 6;
constexpr uint16_t kRelayPrefixLength = 4;

enum SystemPacketKind : uint8_t
{
    kConnect = 1,
    kConnectRelayed = 2,
    kDisconnect = 3,
    kPing = 4,
    kRelayConnect = 5,
    kRelayDisconnect = 6,
    kRelayKeepAlive = 7,
    kBroadcast = 9,
};

// Lengths of the fixed layouts.
constexpr size_t kSystemHeadLength = 11;
constexpr size_t kConnectLength = 19;
constexpr size_t kConnectRelayedLength = 31;
constexpr size_t kDisconnectLength = 16;
constexpr size_t kPingLength = 27;
constexpr size_t kRelayConnectLength = 27;
constexpr size_t kRelayConnectAnswerLength = 10;
constexpr size_t kRelayLeaveLength = 5;
constexpr size_t kRelayDroppedLength = 11;
constexpr size_t kRelayKeepAliveLength = 5;
constexpr size_t kBroadcastHeaderLength = 49;
constexpr size_t kBroadcastCredentialLength = 36;

// 0: legacy peers of library version 0x00010001; 2: current peers of 0x00030001.
enum ProtocolVariant : uint8_t
{
    kLegacyVariant = 0,
    kCurrentVariant = 2,
};
constexpr uint32_t kLegacyLibraryVersion = 0x00010001u;
constexpr uint32_t kCurrentLibraryVersion = 0x00030001u;

// The head of system packets of kinds 1 to 4.
struct SystemPacketHead
{
    uint8_t kind = 0;
    uint16_t packetId = 0;
    uint8_t session[2] = {0, 0};
    uint16_t senderId = 0;
    uint16_t receiverId = 0;
};

// The relayed part of kConnectRelayed.
struct RelayedConnectFields
{
    uint16_t receiverNode = 0;
    uint16_t senderNode = 0;
    uint64_t networkId = 0;
};

struct ConnectPacket
{
    SystemPacketHead head;
    uint8_t versionBytes[4] = {};
    uint8_t crcBytes[4] = {};
    RelayedConnectFields relayed;

    // The variant the version bytes name, or -1 for any other bytes.
    int32_t Variant() const;
    // The ConfigCrc as the receiver's stored word (memory order of a current peer).
    uint32_t StoredConfigCrc() const;
};

struct DisconnectPacket
{
    SystemPacketHead head;
    uint32_t libraryVersion = 0;
    uint8_t reason = 0;
};

struct PingPacket
{
    SystemPacketHead head;
    uint32_t sentTime = 0;
    uint32_t echoedPeerTime = 0;
    uint32_t elapsedSinceEcho = 0;
    uint8_t overflowDropRate = 0;
    uint8_t lossRate = 0;
    uint16_t receiverSession = 0;
};

struct RelayConnectAnswer
{
    uint8_t error = 0;
    uint16_t connectionId = 0;
    uint16_t ownNode = 0;
    uint16_t peerNode = 0;
};

struct BroadcastCredentials
{
    uint8_t key[kBroadcastCredentialLength] = {};
    uint32_t version = 0;
    uint32_t subversion = 0;
};

// Builders write into 'out' (at least the kind's length) and return the length.
size_t WriteSystemHead(uint8_t* out, const SystemPacketHead& head);
// Variant 2 writes the stored ConfigCrc word in memory order and the version bytes
// 01 00 03 00; variant 0 reverses both.
size_t BuildConnect(uint8_t* out, const SystemPacketHead& head, ProtocolVariant variant, uint32_t storedConfigCrc,
    const RelayedConnectFields* relayed);
size_t BuildDisconnect(uint8_t* out, const SystemPacketHead& head, uint32_t libraryVersion, uint8_t reason);
size_t BuildPing(uint8_t* out, const PingPacket& ping);
size_t BuildRelayConnect(uint8_t* out, uint64_t networkId, uint64_t sourceId, uint16_t node, uint16_t connectionId);
size_t BuildRelayLeave(uint8_t* out, uint16_t node);
size_t BuildRelayKeepAlive(uint8_t* out, uint16_t node);
// The 32-bit key goes big-endian into the first four credential bytes.
size_t BuildBroadcast(uint8_t* out, size_t capacity, uint16_t port, uint32_t key, uint32_t version,
    uint32_t subversion, const uint8_t* payload, size_t payloadLength);
BroadcastCredentials MakeBroadcastCredentials(uint32_t key, uint32_t version, uint32_t subversion);

// Parsers: false for a packet shorter than its layout (nothing read past 'length').
bool ParseSystemHead(const uint8_t* data, size_t length, SystemPacketHead& head);
bool ParseConnect(const uint8_t* data, size_t length, ConnectPacket& packet);
bool ParseDisconnect(const uint8_t* data, size_t length, DisconnectPacket& packet);
// Exactly 27 bytes, else "Warning: malformed ping received\n".
bool ParsePing(const uint8_t* data, size_t length, PingPacket& packet);
// Exactly 10 bytes.
bool ParseRelayConnectAnswer(const uint8_t* data, size_t length, RelayConnectAnswer& answer);

// A received disconnect reason: 0, 4, 9 and 10 stand; anything else logs "Error:
// Hack attack in disconnect packet\n" and becomes 5.
uint8_t CheckDisconnectReason(uint8_t reason);

// 6 + 2 + 4 x AcksType (no acknowledgements for AcksType 0), 4 more when relayed.
uint16_t UserHeaderLength(uint32_t acksType, bool relayed);

// 'part' of 'whole' in percent, computed in single precision and truncated to a byte,
// as pings carry their loss and overflow rates; 0 when 'whole' is 0.
uint8_t OverflowDropPercent(uint32_t whole, uint32_t part);

// Where a received datagram goes, decided on the reactor thread.
enum class DatagramRoute : uint8_t
{
    kDrop, // refused (the reason is logged where the format asks for it)
    kNewConnection, // kConnect or kConnectRelayed: a slot is to be found for it
    kSystem, // another system packet for the connection in receiverId
    kRelayAnswer, // kRelayConnect answer; connectionId 0 is the host's own
    kRelayDropped, // the relay server dropped the host's network
    kBroadcast, // a discovery packet whose credentials match
    kUser, // a user packet for connectionId
};

struct DatagramInfo
{
    DatagramRoute route = DatagramRoute::kDrop;
    uint8_t kind = 0;
    uint16_t connectionId = 0;
    SystemPacketHead head;
};

// Checks a datagram against the host's highest slot id and broadcast credentials
// (null: no discovery accepted). System packets of kinds 1 to 4 shorter than their
// layout are refused with "Warning: this packet is not well formed. Possible hack
// attack, connection will be closed. \n"; a kind without a layout (8, say) reaches
// the connection's worker, which refuses it.
DatagramInfo ClassifyDatagram(const uint8_t* data, size_t length, uint16_t highestSlot,
    const BroadcastCredentials* credentials);

// Variant 2 length: one byte below 128, else two bytes, big-endian with the top bit
// set. Returns the bytes written (1 or 2).
size_t WriteItemLength(uint8_t* out, uint16_t length);
// Reads it: the bytes it took, or 0 when 'available' is too short.
size_t ReadItemLength(const uint8_t* data, size_t available, uint16_t& length);

// One message read from a user packet.
struct ReceivedMessage
{
    uint8_t channel = 0;
    const uint8_t* body = nullptr;
    uint16_t length = 0;
    // Variant 0: the combined flag of the length word; variant 2: the 254 flag.
    bool flagged = false;
    // Variant 2: the reliable id of the container the message travels in, else -1.
    int32_t containerId = -1;
};

enum class ReadResult : uint8_t
{
    kDone,
    kMalformed, // "Warning: this packet is not well formed. ..." is logged
    kNoChannel, // "Warning: Received packet contains message for non-existing channel ..." is logged
};

// Receives each message as it is read; for variant 2 also decides whether a reliable
// container's id is accepted (false skips the container).
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual void OnMessage(const ReceivedMessage& message) = 0;
    virtual bool AcceptReliableId(uint16_t id) = 0;
};

// Reads the messages behind the header; 'channelCount' channels exist.
ReadResult ReadMessagesVariant0(const uint8_t* data, size_t length, uint32_t channelCount, MessageSink& sink);
ReadResult ReadMessagesVariant2(const uint8_t* data, size_t length, uint32_t channelCount, MessageSink& sink);

// Variant 0 framing: channel, flag and total length, then the body. The bytes written.
size_t WriteMessageVariant0(uint8_t* out, uint8_t channel, bool combined, const uint8_t* body, uint16_t length);
// Variant 2 framing of a plain (or, with 'flagged', a 254-flagged) message.
size_t WriteMessageVariant2(uint8_t* out, uint8_t channel, bool flagged, const uint8_t* body, uint16_t length);
// Variant 2 reliable container: 255, length, id, then 'contents' (framed items).
size_t WriteReliableContainer(uint8_t* out, uint16_t id, const uint8_t* contents, uint16_t length);

void WriteBigEndian16(uint8_t* out, uint16_t value);
void WriteBigEndian32(uint8_t* out, uint32_t value);
uint16_t ReadBigEndian16(const uint8_t* data);
uint32_t ReadBigEndian32(const uint8_t* data);
} // namespace qnet
