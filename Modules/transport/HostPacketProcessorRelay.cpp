// Connections through a relay server: the host's session with the relay (requests,
// keep-alives, leaving) and each relayed connection's request and answer.
#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qnet
{
// Runs two exchanges with a relay server: the host's own session, kept in the host's relay record,
// and a request and answer for each relayed connection, kept in that connection. UpdateRelayHost
// drives the session from its state, sending requests, then keep-alives, then the leaving packet,
// while HandleRelayAnswer and HandleRelayDropped move that state when packets arrive.
// SendRelayConnect spends a connection's attempts one by one, and HandleConnectionRelayAnswer
// stores the relay nodes and goes on to the ordinary connect. Answers are checked against the
// known sender address before they change anything.
bool HostPacketProcessor::IsFromRelay(const sockaddr* from, uint32_t fromLength) const
{
    // The cast is needed to reach the record from a const method; the record is only read here.
    const RelayRecord& relay = const_cast<TransportHost&>(m_Host).GetRelayRecord();
    // An address length of 0 means there is no relay to match, and a sender shorter than its
    // family field cannot be compared.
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
        // Port and address decide the match; the flow information and scope id are not compared.
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)) == 0;
    }
    return false;
}

// Works only while the host's session is connecting. A repeated answer finds the state already
// moved on and changes nothing.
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
    // The host asks on its own behalf, so both nodes in the answer must be the same: own 7 with
    // peer 9 closes the session.
    if (answer.ownNode != answer.peerNode)
    {
        PrintToLog("Error: host connection request failed host nodeid assignment\n");
        relay.state.store(kConnectionClosed);
        return;
    }
    relay.nodeId = answer.ownNode;
    // Keep-alives are timed from the answer, so the first one is due a full timeout later.
    relay.lastKeepAlive = m_Now;
    // The node id and the keep-alive time must be written before the new state is, so that a
    // thread seeing the state also finds them filled in.
    AtomicFullFence();
    relay.state.store(kConnectionConnectedPending);
}

// No length is passed in, so the caller must hand over at least 11 bytes: the network id is taken
// from bytes 3 to 10.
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
    // Copied rather than cast, as offset 3 need not be aligned for a 64-bit read.
    memcpy(&network, data + 3, sizeof(network));
    if (network != relay.networkId)
    {
        PrintToLog("Log: disconnection packet for network {%llX} doesn't match host network {%llX}\n",
            static_cast<unsigned long long>(network), static_cast<unsigned long long>(relay.networkId));
        return;
    }
    relay.state.store(kConnectionClosed);
}

// Reads the state once and takes at most one branch per call, so a session needs repeated calls to
// advance.
void HostPacketProcessor::UpdateRelayHost(uint32_t now)
{
    RelayRecord& relay = m_Host.GetRelayRecord();
    uint32_t state = relay.state.load();
    const ConnectionConfig& config = m_Host.GetTopology().defaultConfig.config;
    uint8_t packet[kRelayConnectLength];
    if (state == kConnectionConnecting)
    {
        // The unsigned difference survives a wrap of the clock: a request at 0xFFFFFFFB seen from
        // 5 is 10 old.
        if (relay.addressLength == 0 || now - relay.lastRequestTime <= config.relayConnectRetryTimeout)
            return;
        // Tested after the retry time-out, so the last request also gets its full wait. With 2
        // attempts left, two steps send and the third closes the session.
        if (relay.attemptsLeft == 0)
        {
            PrintToLog("Warning: Cannot connect to relay server after {%d} attempt\n", config.maxConnectionAttempt);
            relay.state.store(kConnectionClosed);
            return;
        }
        --relay.attemptsLeft;
        relay.lastRequestTime = now;
        // The last argument is 0 for the host's session, where SendRelayConnect puts its
        // connection's id.
        size_t length = BuildRelayConnect(packet, relay.networkId, relay.sourceId, relay.nodeId, 0);
        SendTo(packet, length, relay.address, relay.addressLength);
        return;
    }
    // A send pool over its limit skips the keep-alive (it goes at a later step) and
    // the leaving packet (the session ends all the same).
    bool poolFull = m_Pools != nullptr && m_Pools->send.IsOverLimit();
    if ((state & 8) != 0)
    {
        if (now - relay.lastKeepAlive <= config.relayKeepAliveTimeout || poolFull)
            return;
        // Moved only when a keep-alive is really due and the pool has room; a skipped one leaves
        // the old time and stays due.
        relay.lastKeepAlive = now;
        size_t length = BuildRelayKeepAlive(packet, relay.nodeId);
        SendTo(packet, length, relay.address, relay.addressLength);
        return;
    }
    if (state == kConnectionDisconnectRequested)
    {
        // Without a node id or an address there is nothing to take leave of, but the state still
        // becomes closed.
        if (relay.nodeId != 0 && relay.addressLength != 0 && !poolFull)
        {
            size_t length = BuildRelayLeave(packet, relay.nodeId);
            SendTo(packet, length, relay.address, relay.addressLength);
        }
        relay.state.store(kConnectionClosed);
    }
}

// Each call spends one attempt and arms the timer again. With relayAttemptsLeft at 2, two calls
// send a request and a third ends the connection with a time-out.
void HostPacketProcessor::SendRelayConnect(uint16_t id, uint32_t now)
{
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    // Taken off the schedule first, so giving up below leaves no retry armed.
    Unschedule(m_Reliability[id].timer);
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
    // The whole request counts as overhead, with 0 bytes of user data.
    m_Host.CountPacketSent(id, static_cast<uint32_t>(length), 0);
    Arm(id, now, slot.config->config.relayConnectRetryTimeout);
}

void HostPacketProcessor::HandleConnectionRelayAnswer(uint16_t id, const uint8_t* data, size_t length, const sockaddr* from,
    uint32_t fromLength, uint32_t now)
{
    // Must come before the lookups below, which use the id from the packet.
    if (id >= m_Host.GetSlotCount())
    {
        PrintToLog("Log: malformed connection packet from relay come in, connection id is not in the allowed range\n");
        return;
    }
    TransportConnection& connection = m_Host.GetConnection(id);
    ConnectionSlot& slot = m_Host.GetSlot(id);
    RelayConnectAnswer answer;
    // Only the address the connection talks to (the relay, or the peer itself) may
    // answer for it: anyone else who guessed a connection id could end it.
    if (!IsFromPeer(id, from, fromLength) || !ParseRelayConnectAnswer(data, length, answer))
        return;
    // A refusal ends the connection whatever it is doing (a lost or closed one stays
    // as it is).
    if (answer.error != 0)
    {
        PrintToLog("Error: relay connection request for connection {%d} failed with error code {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(answer.error));
        slot.lastError = kTransportTimeout;
        PostDisconnectEvent(id);
        return;
    }
    // Retried requests can bring several answers; those after the first must not start the connect
    // again.
    if (connection.relayState == TransportConnection::kRelayed)
        return;
    if (connection.relayState != TransportConnection::kRelayPending)
    {
        PrintToLog("Error: receive relay packet for connection {%d} which in the wrong state {%d}\n",
            static_cast<int32_t>(id), static_cast<int32_t>(connection.relayState));
        return;
    }
    // The relay answered late, after the script gave the connection up.
    if (slot.state.load() != kConnectionConnecting)
        return;
    connection.peerRelayNode = answer.peerNode;
    // A node the connection already has is kept, while the peer's node is taken from the answer.
    if (connection.ownRelayNode == 0)
        connection.ownRelayNode = answer.ownNode;
    // Set after both nodes, because SendToConnection writes them into the routing prefix as soon
    // as the connection counts as relayed, and before SendConnect starts the handshake.
    connection.relayState = TransportConnection::kRelayed;
    SendConnect(id, now);
}
} // namespace qnet
