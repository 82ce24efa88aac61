// A connection's handshake and life: connect requests and their answers, version
// and configuration checks, pings (round trip, the peer's rates, confirmation),
// disconnects with their reasons and time-outs.
#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/transport/TransportClock.h"
#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qnet
{
namespace
{
// The word comes out in this machine's byte order, whatever order the peer wrote it in, so callers
// also try the reversed word. Copying with memcpy lets the bytes sit at any alignment within a
// datagram.
uint32_t VersionWord(const uint8_t* bytes)
{
    uint32_t word;
    memcpy(&word, bytes, 4);
    return word;
}

// Only an exact match counts. The 3 returned for anything else means "no known variant", and
// callers test for it before retrying with reversed bytes or refusing.
uint8_t VariantOfVersion(uint32_t word)
{
    if (word == kLegacyLibraryVersion)
        return kLegacyVariant;
    if (word == kCurrentLibraryVersion)
        return kCurrentVariant;
    return 3;
}

// The inverse of VariantOfVersion. A connection whose variant is still 3 gives 0, so a disconnect
// sent from it names no known version.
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
    // A zero length means there is no address to compare, so it matches nobody, not even another
    // empty address.
    if (storedLength == 0 || fromLength == 0)
        return false;
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(stored);
    if (peer->sa_family != from->sa_family)
        return false;
    // Both lengths must cover the whole structure before its fields are read through the cast; an
    // address cut short falls through to false.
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
        // Flow information and scope id take no part in the comparison; port and the 16 address
        // bytes decide.
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}
} // namespace

// Accepts the version in either byte order: bytes 01 02 03 04 are tried as 0x04030201 and as
// 0x01020304. The result is 3 only when neither word is known.
uint8_t VariantOfVersionBytes(const uint8_t* bytes)
{
    uint32_t word = VersionWord(bytes);
    uint8_t variant = VariantOfVersion(word);
    if (variant == 3)
        variant = VariantOfVersion(__builtin_bswap32(word));
    return variant;
}

// Takes a connect request that belongs to no slot yet. It is parsed first, then matched against
// connections already accepted, and only then given a new slot, so a malformed or repeated request
// uses up none.
void HostPacketProcessor::HandleNewConnection(const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    ConnectPacket packet;
    if (!ParseConnect(data, length, packet))
        return;
    // Copied as raw bytes, the same way HandleConnect stores peerSession, so the two compare equal
    // without any byte-order conversion.
    uint16_t peerSession;
    memcpy(&peerSession, packet.head.session, 2);
    // A retry whose answer was lost: the slot that already accepted this source and
    // session answers again, instead of another slot being taken for it.
    for (uint16_t id = 1; id < m_Host.GetSlotCount(); ++id)
    {
        TransportConnection& connection = m_Host.GetConnection(id);
        // All four must agree. A peer that starts over from the same address with a new session is
        // a different connection and goes on to get its own slot.
        if (m_Host.GetSlot(id).state.load() == kConnectionAccepted && connection.peerSession == peerSession
            && connection.peerConnectionId == packet.head.senderId
            && SameEndpoint(connection.address, connection.addressLength, from, fromLength))
        {
            // The ping is the answer to a connect request, so repeating it is enough. Neither the
            // slot's timer nor its last receive time is touched here, so retries alone do not
            // prolong an unconfirmed connection.
            SendPing(id, now);
            return;
        }
    }
    uint16_t id = m_Host.AllocateConnection(0);
    // Id 0 stands for "no slot", which is also why the search above begins at 1.
    if (id == 0)
    {
        PrintToLog("Warning: no free slot for incoming connection\n");
        // No connection exists to answer through, so the refusal goes straight to the source
        // address and names the requester's own id. The relay fields are passed on only for a
        // relayed request.
        SendRejection(from, fromLength, packet.head.senderId, kTransportNoResources, kCurrentLibraryVersion,
            packet.head.kind == kConnectRelayed ? &packet.relayed : nullptr);
        return;
    }
    m_Host.GetConnection(id).hostId = m_Host.GetHostId();
    HandleConnect(id, packet, from, fromLength, now);
}

// Decides on a request for a slot already allocated. Version and configuration are checked before
// anything of the peer is stored; then the connection is filled in, published as accepted and
// answered with a ping.
void HostPacketProcessor::HandleConnect(uint16_t id, const ConnectPacket& packet, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    uint8_t variant = kCurrentVariant;
    uint32_t version = VersionWord(packet.versionBytes);
    // The exact current version skips the lookup. Any other word is tried in both byte orders,
    // which can still yield the current variant.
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
        // Only a legacy peer may send the checksum byte-reversed: 0x11223344 then matches an own
        // value of 0x44332211. For the current variant the word has to match as it stands.
        bool same = crc == own || (variant == kLegacyVariant && __builtin_bswap32(crc) == own);
        if (!same)
            reason = kTransportCrcMismatch;
    }
    if (reason != kTransportOk)
    {
        // The refusal names the legacy version. On a version mismatch, HandleDisconnect at the
        // requester reads it and can switch to that variant; for a checksum mismatch only the
        // reason counts there.
        SendRejection(from, fromLength, packet.head.senderId, reason, kLegacyLibraryVersion,
            packet.head.kind == kConnectRelayed ? &packet.relayed : nullptr);
        connection.variant = 3;
        // The slot goes straight back to free and no event is queued, because the script was never
        // told of this connection.
        slot.state.store(kConnectionFree);
        return;
    }
    connection.variant = variant;
    // CheckTimeouts measures silence from this time, so it has to be set before the timer is
    // armed; a value left from earlier could end the connection at its first check.
    connection.lastReceiveTime = now;
    // The accepted connection's worker serves it from here on: its timers go on that
    // worker's wheel and its datagrams to that worker.
    m_Host.AssignAcceptedWorker(id);
    ResetReliability(id);
    // Cleared first, so that a shorter address leaves no bytes of an earlier peer behind it.
    memset(connection.address, 0, kAddressStorageSize);
    memcpy(connection.address, from, fromLength < kAddressStorageSize ? fromLength : kAddressStorageSize);
    connection.addressLength = fromLength;
    connection.peerConnectionId = packet.head.senderId;
    memcpy(&connection.peerSession, packet.head.session, 2);
    connection.hasPacketId = false;
    // A request through the relay: answers go back through it, behind the prefix.
    if (packet.head.kind == kConnectRelayed)
    {
        // Sender and receiver are named from the requester's side: the node it sent to is this
        // one, and the node it sent from is the peer.
        connection.ownRelayNode = packet.relayed.receiverNode;
        connection.peerRelayNode = packet.relayed.senderNode;
        connection.relayNetworkId = packet.relayed.networkId;
        connection.relayState = TransportConnection::kRelayed;
    }
    // Everything written above must be visible before the state is: whoever reads the slot as
    // accepted goes on to use the address, peer id and session.
    AtomicFullFence();
    slot.state.store(kConnectionAccepted);
    // There is no separate accept packet. The requester, still connecting, takes this ping as the
    // acceptance, confirms its side and pings back, which in turn confirms this one.
    SendPing(id, now);
    // A timer already on the wheel keeps its deadline.
    if (!IsScheduled(m_Reliability[id].timer))
        Arm(id, now, slot.config->config.minUpdateTimeout);
}

// Acts on the peer's refusal or goodbye. A version mismatch may leave the connection alive to try
// another variant; each other reason ends it, with lastError set before the event is queued.
void HostPacketProcessor::HandleDisconnect(uint16_t id, const DisconnectPacket& packet)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    switch (packet.reason)
    {
        case kTransportVersionMismatch:
        {
            // The version as sent, or byte-reversed (a peer writing it in memory order).
            uint8_t variant = VariantOfVersion(packet.libraryVersion);
            if (variant == 3)
                variant = VariantOfVersion(__builtin_bswap32(packet.libraryVersion));
            // A peer that refuses the very variant it names would be asked again and
            // again with fresh attempts, and the connection would never end: such an
            // answer counts as an unknown version (legacy next, then the end).
            if (variant != 3 && variant != connection.variant)
            {
                // Nothing is sent here. The slot keeps its state and timer, and the next
                // SendConnect builds its request for the new variant. For example, a current
                // connection told "legacy" switches; told "legacy" again, it no longer differs and
                // ends below.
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
        // An ordinary close: lastError keeps whatever it held.
        case kTransportOk:
            break;
        default:
            // The reason is a byte chosen by the peer, so it goes through CheckDisconnectReason
            // before it is stored.
            slot.lastError = CheckDisconnectReason(packet.reason);
            break;
    }
    // A connected slot becomes lost and waits for the script to notice. In other states
    // CloseConnection closes it, or releases it if the script has already seen the loss.
    if (slot.state.load() == kConnectionConnected)
        PostDisconnectEvent(id);
    else
        CloseConnection(id);
}

// Handles a ping in a fixed order: packet id, loss counts, session, confirmation of a new
// connection, send rate, and last the round trip. An early return therefore still leaves the
// earlier steps applied.
void HostPacketProcessor::HandlePing(uint16_t id, const uint8_t* data, size_t length, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    // The id is read before ParsePing looks at the length, so the caller must pass at least five
    // bytes.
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
    // A ping that arrived out of order still arrived; one older than the window can
    // tell apart from a duplicate is not counted.
    bool newest = result == PacketIdWindow::kNewer;
    if (newest || result == PacketIdWindow::kOlder)
    {
        // receivedPackets counts the packets lost on the way as well, so that it can serve as the
        // total in the loss share: with lost at 3 it grows by 4 and lostPackets by 3, which is 75
        // percent.
        connection.receivedPackets += lost + 1;
        connection.lostPackets += lost;
    }
    connection.lastReceiveTime = now;
    PingPacket ping;
    if (!ParsePing(data, length, ping))
        return;
    // The peer returns the session it learned from this side. A ping meant for an earlier use of
    // the slot carries another one and must not confirm or steer this connection.
    if (ping.receiverSession != slot.session)
        return;
    uint32_t state = slot.state.load();
    if (state == kConnectionConnecting || state == kConnectionAccepted)
    {
        // The connecting side first learns the peer's id and session here; an accepted one has
        // them from the request. Both must be in place before SendPing, since the peer drops a
        // ping that does not return its session.
        if (connection.peerConnectionId == 0)
            connection.peerConnectionId = ping.head.senderId;
        if (connection.peerSession == 0)
            memcpy(&connection.peerSession, ping.head.session, 2);
        // With the variant still undecided SendConnect asks as the current one, so an answering
        // ping means that one was accepted.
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
        // The product is cut to a whole number: 100 becomes 112, but 7 gives 7.875 and stays 7.
        // Doubling in that case, here to 14, keeps a small rate from being stuck.
        uint32_t raised = static_cast<uint32_t>(allowed * 1.125);
        connection.limiter.SetRate(raised == allowed ? 2 * allowed : raised);
    }
    else
    {
        // 100 becomes 87 and 2 becomes 1, while 1 becomes 0 and ends the connection.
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
    // An older ping carries an older clock and echo, which would overwrite fresher values and
    // distort the round trip.
    if (!newest)
        return;
    // Measured from when the datagram was read, not from when this worker got to it.
    uint32_t received = m_HasDatagramTime ? m_DatagramTime : now;
    // The next SendPing returns this clock together with the time passed since it arrived, which
    // lets the peer take the waiting time out of its own measurement.
    connection.peerClock = ping.sentTime;
    connection.peerPingReceiveTime = received;
    // A zero echo means the peer had no ping of this side to answer yet, so there is nothing to
    // measure.
    if (ping.echoedPeerTime != 0)
    {
        uint32_t sinceEcho = received - ping.echoedPeerTime;
        // With an echo of 1000, received at 1080 after the peer held it for 50, the round trip is
        // 80 - 50 = 30. A holding time as long as the whole span gives 0 instead of wrapping to a
        // huge value.
        connection.roundTripTime = ping.elapsedSinceEcho < sinceEcho ? sinceEcho - ping.elapsedSinceEcho : 0;
        if (connection.roundTripTime <= connection.minimumRoundTripTime)
        {
            // The offset turns a peer time into a local one, taking half the round trip as the way
            // here: sent at 500, received at 1080 with a round trip of 30 gives 565. Only a round
            // trip at least as short as the best so far replaces it, as it leaves the least room
            // for error.
            connection.bestTimeOffset = received - ping.sentTime - connection.roundTripTime / 2;
            connection.minimumRoundTripTime = connection.roundTripTime;
        }
    }
}

// Makes the read time available to HandlePing for the length of this one call. The flag is cleared
// afterwards so that a ping handled by another route falls back to its own now.
void HostPacketProcessor::HandleReceivedDatagram(const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now, uint32_t receiveTime)
{
    m_HasDatagramTime = true;
    m_DatagramTime = receiveTime;
    HandleDatagram(data, length, from, fromLength, now);
    m_HasDatagramTime = false;
}

void HostPacketProcessor::SendConnect(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    // While the relay is still pending its own request goes out instead, and no connect attempt is
    // used up here.
    if (connection.relayState == TransportConnection::kRelayPending)
    {
        SendRelayConnect(id, now);
        return;
    }
    // Taken off first, so that giving up below leaves no timer behind.
    Unschedule(m_Reliability[id].timer);
    // Checked before counting down, so the last attempt still gets its full connectTimeout: with 2
    // attempts left, two calls send a request and the third gives up.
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
    // Named from this side as the sender; the peer's HandleConnect reads them crosswise.
    relayed.receiverNode = connection.peerRelayNode;
    relayed.senderNode = connection.ownRelayNode;
    relayed.networkId = connection.relayNetworkId;
    // Any variant but legacy, including the undecided 3, asks as the current one.
    size_t length = BuildConnect(packet, head, connection.variant == kLegacyVariant ? kLegacyVariant : kCurrentVariant,
        slot.config->configCrc, connection.relayState == TransportConnection::kRelayed ? &relayed : nullptr);
    SendToConnection(id, packet, length);
    m_Host.CountPacketSent(id, static_cast<uint32_t>(length), 0);
    Arm(id, now, slot.config->config.connectTimeout);
}

// Serves as the answer to a connect request, the reply that confirms a connection and the regular
// sign of life. Each call closes the interval over which loss is reported.
void HostPacketProcessor::SendPing(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    PingPacket ping;
    ping.head = HeadFor(id, kPing);
    ping.sentTime = now;
    ping.echoedPeerTime = connection.peerClock;
    // The peer reads this only with a non-zero echo; before any ping arrived the
    // receive time is the reset's 0.
    ping.elapsedSinceEcho = now - connection.peerPingReceiveTime;
    ping.receiverSession = connection.peerSession;
    ping.overflowDropRate = m_OverflowDropRate != nullptr ? m_OverflowDropRate->load() : 0;
    // The share of packets lost since the previous ping, in percent.
    uint32_t received = connection.receivedPackets - connection.receivedSnapshot;
    uint32_t lost = connection.lostPackets - connection.lostSnapshot;
    // 2 lost out of 8 give 25, and fractions are cut off: 1 of 3 gives 33. An interval without
    // packets reports 0 rather than dividing by zero.
    ping.lossRate = received == 0 ? 0 : static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(lost) / static_cast<float>(received) * 100.0f));
    connection.receivedSnapshot = connection.receivedPackets;
    connection.lostSnapshot = connection.lostPackets;
    uint8_t packet[kPingLength];
    BuildPing(packet, ping);
    SendToConnection(id, packet, kPingLength);
    m_Host.CountPacketSent(id, kPingLength, 0);
}

// Only sends the packet; state, timer and events are left to the caller. The peer's address and id
// must still be in the connection at this point.
void HostPacketProcessor::SendDisconnect(uint16_t id, uint8_t reason)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    uint8_t packet[kDisconnectLength];
    BuildDisconnect(packet, HeadFor(id, kDisconnect), VersionOfVariant(connection.variant), reason);
    SendToConnection(id, packet, kDisconnectLength);
    m_Host.CountPacketSent(id, kDisconnectLength, 0);
}

// Refuses a requester that has no usable connection here. The head is therefore built by hand with
// sender id 0 instead of by HeadFor, and the packet is counted for no connection.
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
    // Building a head uses up a packet id, so call this once for each packet really sent: an id
    // that never leaves would look like a lost packet to the peer.
    head.packetId = ++connection.packetCounter;
    memcpy(head.session, &m_Host.GetSlot(id).session, 2);
    head.senderId = id;
    head.receiverId = connection.peerConnectionId;
    return head;
}

// The store is unconditional, so the caller must have checked that the connection is connecting or
// accepted, as HandlePing does. The state is set before the event is queued, so whoever takes the
// event finds it pending.
void HostPacketProcessor::ConfirmConnection(uint16_t id)
{
    AtomicFullFence();
    m_Host.GetSlot(id).state.store(kConnectionConnectedPending);
    QueueEvent(kConnectEvent, id, 255, nullptr, 0);
}

// The periodic check of a connection: it either ends it or arms the timer for the next check.
// Silence longer than disconnectTimeout ends it, and so does a measured round trip above that
// limit, even if packets still arrive.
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
    // The connection-sendable notification is not taken here but after each pass of
    // the connection's worker (HostManager::FinishWorkerPass), as soon as the queue
    // has room, rather than at the next ping.
}

void HostPacketProcessor::PostDisconnectEvent(uint16_t id)
{
    // A connection whose connect event the script has not taken yet (8) is lost as
    // well: left at 8 it would look connected to the script with nothing behind it.
    ConnectionSlot& slot = m_Host.GetSlot(id);
    // The exchange succeeds for one caller only, so a loss is reported once. A slot that is free,
    // closed or already lost matches none of these states and is left alone.
    for (uint32_t from : {kConnectionConnected, kConnectionAccepted, kConnectionConnecting, kConnectionConnectedPending})
    {
        // Set anew for each try, because a failed exchange overwrites it with the state it found.
        uint32_t expected = from;
        if (slot.state.compare_exchange_strong(expected, kConnectionLost))
        {
            UnscheduleConnection(id);
            QueueEvent(kDisconnectEvent, id, 255, nullptr, 0);
            return;
        }
    }
}

void HostPacketProcessor::CloseConnection(uint16_t id)
{
    UnscheduleConnection(id);
    AtomicFullFence();
    // The exchange returns the former state in the same step, so a change made by another thread
    // just before cannot be missed.
    uint32_t previous = m_Host.GetSlot(id).state.exchange(kConnectionClosed);
    // A loss the script has already seen needs no second event, and the slot is released at once.
    // Otherwise the event is queued and the slot stays closed, not yet released.
    if (previous != kConnectionLostSeen)
        QueueEvent(kDisconnectEvent, id, 255, nullptr, 0);
    else
        m_Host.ReleaseSlot(id);
}

bool HostPacketProcessor::IsFromPeer(uint16_t id, const sockaddr* from, uint32_t fromLength) const
{
    // GetConnection has no const form; the connection is only read here.
    const TransportConnection& connection = const_cast<TransportHost&>(m_Host).GetConnection(id);
    return SameEndpoint(connection.address, connection.addressLength, from, fromLength);
}
} // namespace qnet
