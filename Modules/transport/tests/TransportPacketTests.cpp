/*
 * Pins the transport's wire format byte by byte, with no sockets or hosts involved. Packets are
 * built into a local buffer and compared as hex text, while hand-written hex is fed to the
 * parsers, the datagram classifier and the two message readers. Hex and ToHex translate between
 * the two forms, so a failed check prints readable bytes. The message readers report through a
 * CollectingSink, which keeps what was delivered and decides whether reliable containers are
 * taken. Where a case is expected to log or to stay silent, the LogLines object is cleared first
 * so that its lines belong to that case alone.
 */
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnet;

namespace
{
// Blanks are dropped first and the remaining digits are taken in pairs, so "00 05 ab" gives three
// bytes. The bound i + 1 < size ignores a last digit without a partner, and an empty text gives an
// empty vector.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c != ' ')
            digits += *c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Digits are lower case with one blank between bytes and none at the end, so expected strings must
// be written the same way. A length of 0 gives "", which is how an empty message body appears in
// the tables below.
std::string ToHex(const uint8_t* data, size_t length)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i)
    {
        if (i > 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// The session is two raw bytes rather than a number, so it appears on the wire as "ab cd" on any
// host, while the three ids are numbers that the builders write high byte first.
SystemPacketHead Head(uint16_t packetId, uint16_t sender, uint16_t receiver)
{
    SystemPacketHead head;
    head.packetId = packetId;
    head.session[0] = 0xAB;
    head.session[1] = 0xCD;
    head.senderId = sender;
    head.receiverId = receiver;
    return head;
}

// A message body is only a pointer and a length, so its bytes are turned into text during the
// callback and do not depend on the packet buffer afterwards. The value of accept is the answer to
// each reliable id offered; the ids are recorded whether or not they are taken.
struct CollectingSink : MessageSink
{
    std::vector<ReceivedMessage> messages;
    std::vector<std::string> bodies;
    std::vector<uint16_t> offeredIds;
    bool accept = true;

    void OnMessage(const ReceivedMessage& message) override
    {
        messages.push_back(message);
        bodies.push_back(ToHex(message.body, message.length));
    }
    bool AcceptReliableId(uint16_t id) override
    {
        offeredIds.push_back(id);
        return accept;
    }
};
} // namespace

TEST(TransportPacket, SystemPacketsOfEveryKind)
{
    uint8_t out[128];
    // The two variants write this number in opposite byte orders: the current one copies it as it
    // lies in memory, 11 22 33 44, and the legacy one sends 44 33 22 11. The memory order given
    // here holds on a little-endian host.
    const uint32_t storedCrc = 0x44332211u; // memory order 11 22 33 44
    RelayedConnectFields relayed;
    // The node ids go out high byte first (01 02, 03 04), but the network id goes out low byte
    // first, so 0x0807060504030201 reads 01 to 08 on the wire.
    relayed.receiverNode = 0x0102;
    relayed.senderNode = 0x0304;
    relayed.networkId = 0x0807060504030201ull;
    PingPacket ping;
    ping.head = Head(9, 2, 3);
    ping.sentTime = 0x01020304;
    ping.echoedPeerTime = 0x05060708;
    ping.elapsedSinceEcho = 0x0A;
    ping.overflowDropRate = 7;
    // Written in decimal but compared in hex: 20 appears as 14 in the expected ping.
    ping.lossRate = 20;
    ping.receiverSession = 0xBEEF;
    struct Built
    {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    std::vector<Built> built;
    // The builder call is the length argument, so it has filled out before this body runs. The
    // bytes are converted at once because the next builder overwrites the same buffer.
    auto add = [&](const char* name, size_t length, const char* expected) {
        built.push_back({name, ToHex(out, length), expected});
    };
    add("connect, current variant", BuildConnect(out, Head(1, 2, 0), kCurrentVariant, storedCrc, nullptr),
        "00 00 01 00 01 ab cd 00 02 00 00 01 00 03 00 11 22 33 44");
    add("connect, legacy variant", BuildConnect(out, Head(1, 2, 0), kLegacyVariant, storedCrc, nullptr),
        "00 00 01 00 01 ab cd 00 02 00 00 00 01 00 01 44 33 22 11");
    add("connect relayed", BuildConnect(out, Head(1, 2, 0), kCurrentVariant, storedCrc, &relayed),
        "00 00 02 00 01 ab cd 00 02 00 00 01 00 03 00 11 22 33 44 01 02 03 04 01 02 03 04 05 06 07 08");
    // The packet id 77 does not reach the wire: bytes 3 and 4 stay zero in a disconnect. The
    // reason 10 is the sixteenth and last byte, 0a.
    add("disconnect", BuildDisconnect(out, Head(77, 2, 5), kCurrentLibraryVersion, 10),
        "00 00 03 00 00 ab cd 00 02 00 05 00 03 00 01 0a");
    add("ping", BuildPing(out, ping),
        "00 00 04 00 09 ab cd 00 02 00 03 01 02 03 04 05 06 07 08 00 00 00 0a 07 14 be ef");
    // The first two arguments take eight bytes each, low byte first, and the last two take two
    // bytes each, high byte first.
    add("relay connect", BuildRelayConnect(out, 1, 2, 0x0A0B, 0x0C0D),
        "00 00 05 00 01 01 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 0a 0b 0c 0d");
    add("relay leave", BuildRelayLeave(out, 0x1234), "00 00 06 12 34");
    add("relay keep-alive", BuildRelayKeepAlive(out, 0x1234), "00 00 07 12 34");
    const uint8_t payload[2] = {0x61, 0x62};
    add("broadcast", BuildBroadcast(out, sizeof(out), 0x1F90, 0xA1B2C3D4, 1, 2, payload, 2),
        "00 00 09 1f 90 a1 b2 c3 d4 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 01 00 00 00 02 61 62");
    for (const Built& b : built)
        EXPECT_EQ(std::string(b.expected), b.bytes) << b.name;

    // What the receiver reads back of them.
    size_t length = BuildConnect(out, Head(1, 2, 0), kLegacyVariant, storedCrc, nullptr);
    // One object receives several parses in turn, so the relayed fields are looked at only after
    // the relayed request has been read.
    ConnectPacket connect;
    ASSERT_TRUE(ParseConnect(out, length, connect));
    EXPECT_EQ(kLegacyVariant, connect.Variant());
    // The legacy request carried the checksum reversed, yet the caller gets the stored value back:
    // the parser undoes the order of the variant it recognised.
    EXPECT_EQ(storedCrc, connect.StoredConfigCrc());
    length = BuildConnect(out, Head(1, 2, 0), kCurrentVariant, storedCrc, &relayed);
    ASSERT_TRUE(ParseConnect(out, length, connect));
    EXPECT_EQ(kCurrentVariant, connect.Variant());
    EXPECT_EQ(storedCrc, connect.StoredConfigCrc());
    EXPECT_EQ(relayed.networkId, connect.relayed.networkId);
    EXPECT_EQ(0x0304, connect.relayed.senderNode);
    // An unknown version is not a parse failure. The packet has the right length, so ParseConnect
    // succeeds and Variant returns -1, which leaves the answer to the caller.
    for (const char* version : {"01 00 02 00", "00 00 00 00"})
    {
        std::vector<uint8_t> bytes = Hex((std::string("00 00 01 00 01 ab cd 00 02 00 00 ") + version + " 11 22 33 44").c_str());
        ASSERT_TRUE(ParseConnect(bytes.data(), bytes.size(), connect));
        EXPECT_EQ(-1, connect.Variant()) << version;
    }
    PingPacket read;
    // The inner BuildPing runs before ParsePing is entered, so out already holds the ping when it
    // is read.
    ASSERT_TRUE(ParsePing(out, BuildPing(out, ping), read));
    EXPECT_EQ(0x05060708u, read.echoedPeerTime);
    EXPECT_EQ(0xBEEF, read.receiverSession);
    EXPECT_EQ(20, read.lossRate);
}

// Routing depends on the first two bytes: a non-zero value is the connection id of a user packet,
// and zero marks a system packet whose kind is in byte 2. Refused datagrams report connection id
// 0, most with a log line of their own.
TEST(TransportPacket, ReceivedDatagramsAreRoutedOrRefused)
{
    LogLines log;
    BroadcastCredentials credentials = MakeBroadcastCredentials(0xA1B2C3D4, 1, 2);
    std::string broadcastHead = "00 00 09 1f 90 a1 b2 c3 d4";
    for (int i = 0; i < 32; ++i)
        broadcastHead += " 00";
    // Nine leading bytes, 32 more and two four-byte numbers make 49 bytes. Cutting three
    // characters off the text removes one byte and leaves 48, which is dropped silently; with a
    // payload byte appended it is routed as a broadcast.
    std::string goodBroadcast = broadcastHead + " 00 00 00 01 00 00 00 02";
    std::string badBroadcast = broadcastHead + " 00 00 00 01 00 00 00 03";
    // Eleven head bytes and 15 more make 26, one short of a whole ping. The classifier needs just
    // the head to find the connection, so the length is left to ParsePing on the worker.
    std::string ping26 = "00 00 04 00 09 ab cd 00 02 00 03";
    for (int i = 0; i < 15; ++i)
        ping26 += " 00";
    struct Case
    {
        const char* name;
        std::string hex;
        DatagramRoute route;
        uint16_t connectionId;
        const char* message; // null: silent
    };
    // The bound is inclusive: a user packet for slot 5 is routed and one for slot 6 is dropped.
    const uint16_t highestSlot = 5;
    // The id comes from a different place for each form: bytes 0 and 1 of a user packet, the
    // receiver id in bytes 9 and 10 of a system packet, and bytes 4 and 5 of a relay answer. A
    // connect request has no slot yet, so it reports 0.
    const Case cases[] = {
        {"user packet for the last slot", "00 05 00 01 ab cd", DatagramRoute::kUser, 5, nullptr},
        {"five-byte user packet", "00 05 00 01 ab", DatagramRoute::kDrop, 0,
            "Warning: Received packet has size less than Packet header, possible hack attack\n"},
        {"five-byte system packet", "00 00 07 00 01", DatagramRoute::kDrop, 0,
            "Warning: Received packet has size less than Packet header, possible hack attack\n"},
        {"two bytes", "00 00", DatagramRoute::kDrop, 0,
            "Warning: Received packet has size less than Packet header, possible hack attack\n"},
        {"user packet one above the last slot", "00 06 00 01 ab cd", DatagramRoute::kDrop, 0,
            "Warning: wrong connectionId in received user packet\n"},
        {"connect request", "00 00 01 00 01 ab cd 00 02 00 00 01 00 03 00 11 22 33 44", DatagramRoute::kNewConnection, 0, nullptr},
        {"connect of 18 bytes", "00 00 01 00 01 ab cd 00 02 00 00 01 00 03 00 11 22 33", DatagramRoute::kDrop, 0,
            "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n"},
        {"six-byte connect", "00 00 01 00 01 ab", DatagramRoute::kDrop, 0,
            "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n"},
        {"relayed connect of 19 bytes", "00 00 02 00 01 ab cd 00 02 00 00 01 00 03 00 11 22 33 44", DatagramRoute::kDrop, 0,
            "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n"},
        {"disconnect", "00 00 03 00 00 ab cd 00 02 00 04 00 03 00 01 00", DatagramRoute::kSystem, 4, nullptr},
        {"disconnect of 15 bytes", "00 00 03 00 00 ab cd 00 02 00 04 00 03 00 01", DatagramRoute::kDrop, 0,
            "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n"},
        {"ping of 26 bytes reaches its worker", ping26, DatagramRoute::kSystem, 3, nullptr},
        {"system packet for a slot beyond the last", "00 00 04 00 09 ab cd 00 02 00 06", DatagramRoute::kDrop, 0,
            "Warning: received system packet has wrong connection id\n"},
        {"unknown kind 8 goes to its worker", "00 00 08 00 09 ab cd 00 02 00 03", DatagramRoute::kSystem, 3, nullptr},
        {"relay answer", "00 00 05 00 00 03 00 07 00 08", DatagramRoute::kRelayAnswer, 3, nullptr},
        {"relay answer of 11 bytes", "00 00 05 00 00 03 00 07 00 08 00", DatagramRoute::kDrop, 0,
            "Log: malformed connection packet from relay come in\n"},
        {"relay dropped the network", "00 00 06 01 02 03 04 05 06 07 08", DatagramRoute::kRelayDropped, 0, nullptr},
        {"relay drop of 10 bytes", "00 00 06 01 02 03 04 05 06 07", DatagramRoute::kDrop, 0,
            "Log: malformed disconnection packet from relay come in\n"},
        {"broadcast of 48 bytes", goodBroadcast.substr(0, goodBroadcast.size() - 3), DatagramRoute::kDrop, 0, nullptr},
        {"broadcast of 49 bytes", goodBroadcast + " 00", DatagramRoute::kBroadcast, 0, nullptr},
        {"broadcast of another subversion", badBroadcast + " 00", DatagramRoute::kDrop, 0,
            "incoming broadcast packet has wrong credentials\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        std::vector<uint8_t> bytes = Hex(c.hex.c_str());
        DatagramInfo info = ClassifyDatagram(bytes.data(), bytes.size(), highestSlot, &credentials);
        EXPECT_EQ(static_cast<int>(c.route), static_cast<int>(info.route));
        EXPECT_EQ(c.connectionId, info.connectionId);
        // A case without a message must log nothing at all, so a new log line on an accepted path
        // fails here.
        if (c.message == nullptr)
        {
            EXPECT_TRUE(log.Lines().empty()) << (log.Lines().empty() ? "" : log.Lines()[0]);
        }
        else
        {
            EXPECT_TRUE(log.Contains(c.message));
        }
    }
}

TEST(TransportPacket, PingAndDisconnectChecksOnTheWorker)
{
    LogLines log;
    uint8_t bytes[28] = {};
    PingPacket ping;
    // A ping is 27 bytes long, and both neighbours of that length are refused. The array has 28
    // bytes so that the longer call stays inside it.
    for (size_t length : {26, 28})
    {
        log.Clear();
        EXPECT_FALSE(ParsePing(bytes, length, ping));
        EXPECT_TRUE(log.Contains("Warning: malformed ping received\n")) << length;
    }
    // Each row holds the reason received and the reason returned. The known values 0, 4, 9 and 10
    // pass through, while 6 and 200 become 5.
    const uint8_t reasons[][2] = {{0, 0}, {4, 4}, {9, 9}, {10, 10}, {5, 5}, {6, 5}, {200, 5}};
    for (const auto& row : reasons)
    {
        log.Clear();
        EXPECT_EQ(row[1], CheckDisconnectReason(row[0])) << int(row[0]);
        // The error is logged when the value was replaced, and also for a received 5, although
        // that one comes back unchanged.
        EXPECT_EQ(row[0] != row[1] || row[0] == 5, log.Contains("Error: Hack attack in disconnect packet\n")) << int(row[0]);
    }
}

TEST(TransportPacket, UserHeaderLengths)
{
    // The row is the acks type and the column is the second argument, which adds four bytes. Type
    // 2, for example, gives 16 without it and 20 with it.
    const uint16_t expected[][2] = {{6, 10}, {12, 16}, {16, 20}, {20, 24}, {24, 28}};
    for (uint32_t acksType = 0; acksType <= 4; ++acksType)
    {
        EXPECT_EQ(expected[acksType][0], UserHeaderLength(acksType, false)) << acksType;
        EXPECT_EQ(expected[acksType][1], UserHeaderLength(acksType, true)) << acksType;
    }
}

// A legacy message is a channel byte, a two-byte length and the body. The length counts the three
// head bytes too, so a body of two bytes has length 5, and its top bit carries the flag, giving 80
// 05.
TEST(TransportPacket, LegacyFramingReadsMessagesAndRefusesLeftovers)
{
    LogLines log;
    struct Case
    {
        const char* name;
        const char* hex;
        ReadResult result;
        // Messages are handed over as they are read. In the leftover case the first, empty message
        // has already been delivered when the two spare bytes make the packet malformed, so one
        // empty body is expected.
        std::vector<std::string> bodies;
        bool firstFlagged;
    };
    const Case cases[] = {
        {"two messages", "00 00 05 61 62 01 00 03", ReadResult::kDone, {"61 62", ""}, false},
        {"combined flag with length 5", "00 80 05 61 62", ReadResult::kDone, {"61 62"}, true},
        {"length below 3", "00 00 02 61", ReadResult::kMalformed, {}, false},
        {"length beyond the packet", "00 00 09 61 62", ReadResult::kMalformed, {}, false},
        {"two bytes left over", "00 00 03 00 00", ReadResult::kMalformed, {""}, false},
        {"channel beyond the configured ones", "02 00 03", ReadResult::kNoChannel, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        CollectingSink sink;
        std::vector<uint8_t> bytes = Hex(c.hex);
        // The channel count is 2, so channels 0 and 1 exist and channel 2 is the first one
        // refused.
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(ReadMessagesVariant0(bytes.data(), bytes.size(), 2, sink)));
        EXPECT_EQ(c.bodies, sink.bodies);
        if (!sink.messages.empty())
        {
            EXPECT_EQ(c.firstFlagged, sink.messages[0].flagged);
        }
        if (c.result == ReadResult::kMalformed)
        {
            EXPECT_TRUE(log.Contains("Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n"));
        }
        if (c.result == ReadResult::kNoChannel)
        {
            EXPECT_TRUE(log.Contains("Warning: Received packet contains message for non-existing channel {2}."));
        }
    }

    uint8_t out[16];
    const uint8_t body[2] = {0x61, 0x62};
    // The writer must produce the same bytes as the combined-flag case above, which ties both
    // directions to one format.
    EXPECT_EQ("00 80 05 61 62", ToHex(out, WriteMessageVariant0(out, 0, true, body, 2)));
}

TEST(TransportPacket, CurrentFramingLengthsFlagsAndContainers)
{
    uint8_t out[300];
    // 127 is the largest length that fits one byte. From 128 on, two bytes are used, and the top
    // bit of the first one tells the reader so.
    EXPECT_EQ(1u, WriteItemLength(out, 127));
    EXPECT_EQ(0x7F, out[0]);
    EXPECT_EQ(2u, WriteItemLength(out, 128));
    EXPECT_EQ("80 80", ToHex(out, 2));
    uint16_t length = 0;
    EXPECT_EQ(2u, ReadItemLength(out, 2, length));
    EXPECT_EQ(128, length);
    // With one of its two bytes available the length cannot be read, and the result 0 says that no
    // bytes were consumed.
    EXPECT_EQ(0u, ReadItemLength(out, 1, length));

    // A plain message, a flagged one, then a container of two reliable messages.
    std::vector<uint8_t> packet;
    const uint8_t a[1] = {0xAA};
    const uint8_t b[2] = {0xBB, 0xBC};
    size_t n = WriteMessageVariant2(out, 0, false, a, 1);
    packet.insert(packet.end(), out, out + n);
    n = WriteMessageVariant2(out, 1, true, b, 2);
    packet.insert(packet.end(), out, out + n);
    uint8_t contents[16];
    // The first inner message takes three bytes (01 01 aa) and the second four (00 02 bb bc). With
    // the two-byte id in front, the container announces 7 + 2 = 9 bytes after its ff mark.
    size_t contentLength = WriteMessageVariant2(contents, 1, false, a, 1);
    contentLength += WriteMessageVariant2(contents + contentLength, 0, false, b, 2);
    n = WriteReliableContainer(out, 0x0102, contents, static_cast<uint16_t>(contentLength));
    packet.insert(packet.end(), out, out + n);
    // Byte fe stands before a flagged message and ff opens a container, each in the place where a
    // plain message has its channel.
    EXPECT_EQ("00 01 aa fe 01 02 bb bc ff 09 01 02 01 01 aa 00 02 bb bc", ToHex(packet.data(), packet.size()));

    CollectingSink sink;
    ASSERT_EQ(static_cast<int>(ReadResult::kDone),
        static_cast<int>(ReadMessagesVariant2(packet.data(), packet.size(), 2, sink)));
    EXPECT_EQ((std::vector<std::string>{"aa", "bb bc", "aa", "bb bc"}), sink.bodies);
    EXPECT_FALSE(sink.messages[0].flagged);
    EXPECT_TRUE(sink.messages[1].flagged);
    EXPECT_EQ(-1, sink.messages[1].containerId);
    EXPECT_EQ(0x0102, sink.messages[2].containerId);
    // The id is offered once for the container, not once for each of the two messages inside it.
    EXPECT_EQ(std::vector<uint16_t>{0x0102}, sink.offeredIds);

    // A refused reliable id skips the whole container.
    CollectingSink refusing;
    // Refusing is no error: the reader uses the container's length to step over it and still
    // finishes with kDone.
    refusing.accept = false;
    ASSERT_EQ(static_cast<int>(ReadResult::kDone),
        static_cast<int>(ReadMessagesVariant2(packet.data(), packet.size(), 2, refusing)));
    EXPECT_EQ((std::vector<std::string>{"aa", "bb bc"}), refusing.bodies);

    LogLines log;
    struct Case
    {
        const char* name;
        const char* hex;
        ReadResult result;
    };
    // Each row breaks one length rule. "ff 01 00" announces a single byte, too few for the
    // two-byte id, and "ff 09 01 02" announces nine where two follow. "00 00 fe" is a valid empty
    // message followed by a mark with nothing behind it.
    const Case broken[] = {
        {"one byte left", "00 01 aa 00", ReadResult::kMalformed},
        {"length beyond the packet", "00 05 aa", ReadResult::kMalformed},
        {"two-byte length cut short", "00 80", ReadResult::kMalformed},
        {"container without its id", "ff 01 00", ReadResult::kMalformed},
        {"container longer than the packet", "ff 09 01 02", ReadResult::kMalformed},
        {"a flag and nothing behind it", "00 00 fe", ReadResult::kMalformed},
        {"channel beyond the configured ones", "07 00", ReadResult::kNoChannel},
    };
    for (const Case& c : broken)
    {
        SCOPED_TRACE(c.name);
        CollectingSink any;
        std::vector<uint8_t> bytes = Hex(c.hex);
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(ReadMessagesVariant2(bytes.data(), bytes.size(), 2, any)));
    }
}
