/*
 * Runs a small connection protocol over one UDP socket: handshakes, acknowledged and ordered
 * messages, pings and remote calls. Work on incoming traffic is driven by Receive, which pumps the
 * socket, lets HandleDatagram change the connection list and queue packets, then has Tick repeat
 * or give up. A caller must therefore keep calling Receive, or nothing is acknowledged, resent or
 * found lost. Messages and events such as a lost connection come out of the same packet queue.
 * Startup has to succeed before connecting or sending, and Shutdown clears the state so that
 * Startup can run again.
 */
#include "Modules/networking/kit/RakPeer.h"

#include "Modules/networking/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace networking
{
namespace
{
// The kit's datagram kinds, the first byte of every datagram it sends.
enum DatagramKind : uint8_t
{
    kConnectRequest = 0xA1, // guid, password length (u16), password
    kConnectAccept = 0xA2,  // guid, the requester's address as seen here
    kConnectRefused = 0xA3, // the identifier to deliver
    kReliableMessage = 0xA4, // sequence (u32), message
    kUnreliableMessage = 0xA5,
    kAcknowledgement = 0xA6, // sequence
    kDisconnectNotice = 0xA7,
    kOfflinePing = 0xA8, // only when accepting (u8), time (u64)
    kOfflinePong = 0xA9, // time
    kConnectedPing = 0xAA,
    kConnectedPong = 0xAB,
};

uint64_t DefaultClock(void*)
{
    return GetKitTime();
}

// binaryAddress is already in network byte order and is copied as it is, while port is kept in
// host order and swapped here. Pump does the reverse for a sender's address.
sockaddr_in ToSocketAddress(const SystemAddress& address)
{
    sockaddr_in result;
    memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address.binaryAddress;
    result.sin_port = htons(address.port);
    return result;
}
} // namespace

// Milliseconds of a monotonic clock, so setting the wall clock does not disturb resends and
// timeouts. For example, 2 s and 500000000 ns give 2500.
uint64_t GetKitTime()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

std::string RakNetGUID::ToString() const
{
    // The largest 64-bit value has 20 decimal digits, so 32 bytes hold every GUID with its
    // terminator.
    char text[32];
    snprintf(text, sizeof(text), "%" PRIu64, g);
    return text;
}

bool RakNetGUID::FromString(const char* text)
{
    // strtoull itself would skip leading spaces and take a sign, so the first character must be a
    // digit: "-1" stops here and is not read as a huge number.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    // The digits must reach the end of the text. "12a" stops at the 'a', and g keeps its earlier
    // value.
    if (*end != '\0')
        return false;
    g = value;
    return true;
}

std::string AddressText(const SystemAddress& address, bool withPort)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr raw;
    raw.s_addr = address.binaryAddress;
    inet_ntop(AF_INET, &raw, text, sizeof(text));
    if (!withPort)
        return text;
    return std::string(text) + ":" + std::to_string(address.port);
}

bool AddressFromText(const char* ip, uint16_t port, SystemAddress& address)
{
    in_addr raw;
    // inet_pton takes dotted numbers only, so a host name fails here without a lookup, and Connect
    // and Ping fail with it. The output is then reset, not left as it was.
    if (ip == nullptr || inet_pton(AF_INET, ip, &raw) != 1)
    {
        address = kUnassignedSystemAddress;
        return false;
    }
    address.binaryAddress = raw.s_addr;
    address.port = port;
    return true;
}

RakPeer::RakPeer() : m_Clock(&DefaultClock)
{
    std::random_device device;
    m_Guid.g = (uint64_t(device()) << 32) | device();
    if (m_Guid.g == 0)
        m_Guid.g = 1;
}

RakPeer::~RakPeer()
{
    // Zero blocking time means the other peers are not told. The call is still needed for the
    // queued packets, which are raw pointers that nothing else frees.
    Shutdown(0, 0, kLowPriority);
}

void RakPeer::SetClock(KitClock clock, void* userData)
{
    // A null clock restores the default and drops the user data. Times already stored in
    // connections are not converted, so the clock is best changed while there are none.
    m_Clock = clock != nullptr ? clock : &DefaultClock;
    m_ClockData = clock != nullptr ? userData : nullptr;
}

bool RakPeer::Startup(uint16_t maximumConnections, int32_t, uint16_t port, int32_t)
{
    if (m_Socket != nullptr)
        return false;
    // The socket stays local until it is bound and its port is known, so a failure leaves the peer
    // as not started.
    std::unique_ptr<UdpSocket> socket(new UdpSocket());
    if (!socket->Bind(nullptr, port))
        return false;
    // Asked of the socket instead of copied from the argument, because port 0 lets the system
    // choose one.
    const int32_t bound = GetSocketPort(socket->GetDescriptor());
    if (bound <= 0)
        return false;
    m_LocalPort = uint16_t(bound);
    m_MaximumPeers = maximumConnections;
    m_Socket = std::move(socket);
    return true;
}

void RakPeer::Shutdown(uint32_t blockMs, uint8_t, PacketPriority)
{
    if (m_Socket == nullptr)
        return;
    // Without time to block nobody is told: the others find the connection lost.
    if (blockMs > 0)
    {
        const uint8_t notice = kDisconnectNotice;
        for (const std::unique_ptr<Connection>& connection : m_Connections)
            if (connection->connected)
                SendDatagram(connection->address, &notice, 1);
    }
    // The notices above needed both the list and the socket, so clearing comes after them.
    // Registered procedures, the incoming password and the GUID are left alone and carry over to a
    // later Startup.
    m_Connections.clear();
    for (Packet* packet : m_Packets)
        DeallocatePacket(packet);
    m_Packets.clear();
    m_Socket.reset();
    m_LocalPort = 0;
    m_ExternalAddress = kUnassignedSystemAddress;
}

// True means only that a first request went out and the connection is now pending. The outcome
// arrives later as a packet: accepted, refused or attempt failed. An address already in the list,
// even a pending one, is turned down.
bool RakPeer::Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength, uint32_t,
                      uint32_t attempts, uint32_t intervalMs, uint32_t)
{
    SystemAddress address;
    if (m_Socket == nullptr || !AddressFromText(host, port, address) || FindConnection(address) != nullptr)
        return false;
    std::unique_ptr<Connection> connection(new Connection());
    connection->address = address;
    if (password != nullptr && passwordLength > 0)
        connection->password.assign(password, size_t(passwordLength));
    // SendRequest counts this unsigned number down at once, so 0 would wrap to a huge number of
    // attempts.
    connection->attemptsLeft = attempts > 0 ? attempts : 1;
    connection->intervalMs = intervalMs;
    SendRequest(*connection);
    m_Connections.push_back(std::move(connection));
    return true;
}

// Spends one attempt and sets the time of the next step. With 3 attempts and an interval of 500,
// requests go out at 0, 500 and 1000, and Tick reports the failure at 1500, so the last request
// also gets a full interval to be answered.
void RakPeer::SendRequest(Connection& connection)
{
    BitStream request;
    request.WriteUInt8(kConnectRequest);
    request.WriteUInt64(m_Guid.g);
    request.WriteUInt16(uint16_t(connection.password.size()));
    request.WriteBytes(connection.password.data(), connection.password.size());
    SendDatagram(connection.address, request.GetData(), request.GetNumberOfBytesUsed());
    --connection.attemptsLeft;
    connection.nextAttempt = GetTime() + connection.intervalMs;
}

// A pending connection is dropped without a notice, since the other side may not know of it. No
// packet is queued on this side, so the caller gets no event for its own close.
void RakPeer::CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t, PacketPriority)
{
    Connection* connection = FindConnection(target);
    if (connection == nullptr)
        return;
    if (sendNotification && connection->connected)
    {
        const uint8_t notice = kDisconnectNotice;
        SendDatagram(target, &notice, 1);
    }
    DropConnection(target);
}

bool RakPeer::IsConnected(const SystemAddress& address, bool includeInProgress, bool) const
{
    const Connection* connection = FindConnection(address);
    return connection != nullptr && (connection->connected || includeInProgress);
}

// Needs no connection. The time written here comes back unchanged in the kIdPong packet, so the
// caller can subtract it from its own clock; true does not mean that anyone answered.
bool RakPeer::Ping(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections, uint32_t)
{
    SystemAddress address;
    if (m_Socket == nullptr || !AddressFromText(host, port, address))
        return false;
    BitStream ping;
    ping.WriteUInt8(kOfflinePing);
    ping.WriteUInt8(onlyReplyOnAcceptingConnections ? 1 : 0);
    ping.WriteUInt64(GetTime());
    SendDatagram(address, ping.GetData(), ping.GetNumberOfBytesUsed());
    return true;
}

int32_t RakPeer::GetLastPing(const SystemAddress& address) const
{
    const Connection* connection = FindConnection(address);
    // -1 stands for an unknown address as well as for a connection still being set up.
    return connection != nullptr && connection->connected ? connection->lastPing : -1;
}

// Taken by length and not up to a zero byte, so binary passwords are compared whole with the one
// in a request.
void RakPeer::SetIncomingPassword(const char* password, int32_t length)
{
    if (password == nullptr || length <= 0)
        m_IncomingPassword.clear();
    else
        m_IncomingPassword.assign(password, size_t(length));
}

// Each call works through everything waiting on the socket but hands out one packet, so callers
// repeat it until it returns null. The packet leaves the queue here and is the caller's until
// passed to DeallocatePacket.
Packet* RakPeer::Receive()
{
    Pump();
    if (m_Packets.empty())
        return nullptr;
    Packet* packet = m_Packets.front();
    m_Packets.pop_front();
    return packet;
}

// Matches the separate allocations of packet and data in Deliver and DeliverMessage. It does not
// touch the queue, so a packet passed in must already be out of it or, as in Shutdown, about to be
// cleared from it.
void RakPeer::DeallocatePacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    delete[] packet->data;
    delete packet;
}

bool RakPeer::Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                   uint8_t orderingChannel, const SystemAddress& target, bool broadcast)
{
    if (stream == nullptr)
        return false;
    return Send(stream->GetData(), uint32_t(stream->GetNumberOfBytesUsed()), priority, reliability, orderingChannel,
                target, broadcast);
}

bool RakPeer::Send(const uint8_t* data, uint32_t length, PacketPriority, PacketReliability reliability, uint8_t,
                   const SystemAddress& target, bool broadcast)
{
    if (m_Socket == nullptr || data == nullptr || length == 0 || length > kMaximumMessageBytes)
        return false;
    if (!broadcast)
    {
        Connection* connection = FindConnection(target);
        return connection != nullptr && connection->connected && SendMessage(*connection, data, length, reliability);
    }
    bool sent = false;
    // In a broadcast, target names the one connection to leave out. SendMessage stands to the left
    // of || so that it runs for every other connection; the other way round, the first success
    // would skip the rest. One success is enough for true.
    for (const std::unique_ptr<Connection>& connection : m_Connections)
        if (connection->connected && connection->address != target)
            sent = SendMessage(*connection, data, length, reliability) || sent;
    return sent;
}

bool RakPeer::SendMessage(Connection& connection, const uint8_t* data, uint32_t length, PacketReliability reliability)
{
    std::vector<uint8_t> datagram;
    if (reliability == kReliable || reliability == kReliableOrdered)
    {
        // Both reliable kinds share the one ordered sequence of the connection.
        const uint32_t sequence = connection.nextSendSequence++;
        // Five bytes come before the message: the kind, then the sequence with its highest byte
        // first, so 0x01020304 goes out as 01 02 03 04. HandleDatagram counts on these five bytes
        // when it finds the body.
        datagram.reserve(length + 5);
        datagram.push_back(kReliableMessage);
        for (int shift = 24; shift >= 0; shift -= 8)
            datagram.push_back(uint8_t(sequence >> shift));
        datagram.insert(datagram.end(), data, data + length);
        const uint64_t now = GetTime();
        SendDatagram(connection.address, datagram.data(), datagram.size());
        // Kept whole until its acknowledgement arrives, so Tick can send the same bytes again. The
        // move must follow SendDatagram, which still reads the vector. The first time drives the
        // timeout, the second the resends.
        connection.unacknowledged[sequence] = Outgoing{std::move(datagram), now, now};
        return true;
    }
    // Every other reliability ends here: no sequence number and no kept copy, so such a message
    // may get lost or arrive out of order, and true says nothing about its arrival.
    datagram.reserve(length + 1);
    datagram.push_back(kUnreliableMessage);
    datagram.insert(datagram.end(), data, data + length);
    SendDatagram(connection.address, datagram.data(), datagram.size());
    return true;
}

void RakPeer::RegisterAsRemoteProcedureCall(const char* name, RPCHandler handler, void* userData)
{
    // Registering a name again replaces its handler. userData is stored as a bare pointer, so it
    // must outlive the calls that use it.
    if (name != nullptr && handler != nullptr)
        m_Procedures[name] = Procedure{handler, userData};
}

// 11, the name's length (u8) and bytes, the parameter bit count (u32), a timestamp
// flag (u8) and the time, then the parameter bytes.
bool RakPeer::BuildRPC(BitStream& out, const char* name, const BitStream* parameters, const uint64_t* timestamp) const
{
    // The length travels in one byte, hence the limit of 255. The check comes before any write, so
    // a bad name adds nothing to the stream.
    const size_t nameLength = name != nullptr ? strlen(name) : 0;
    if (nameLength == 0 || nameLength > 255)
        return false;
    out.WriteUInt8(kIdRemoteProcedureCall);
    out.WriteUInt8(uint8_t(nameLength));
    out.WriteBytes(name, nameLength);
    // The exact bit count is sent beside whole bytes, so the handler can tell how much of the last
    // byte is in use.
    const uint32_t bits = parameters != nullptr ? uint32_t(parameters->GetNumberOfBitsUsed()) : 0;
    out.WriteUInt32(bits);
    out.WriteUInt8(timestamp != nullptr ? 1 : 0);
    if (timestamp != nullptr)
        out.WriteUInt64(*timestamp);
    if (parameters != nullptr)
        out.WriteBytes(parameters->GetData(), parameters->GetNumberOfBytesUsed());
    return true;
}

bool RakPeer::RPC(const char* name, const BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& target, bool broadcast,
                  const uint64_t* includedTimestamp)
{
    BitStream packet;
    return BuildRPC(packet, name, parameters, includedTimestamp) &&
           Send(&packet, priority, reliability, orderingChannel, target, broadcast);
}

bool RakPeer::RPC(const char* name, const BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& target, bool broadcast,
                  const uint64_t* includedTimestamp, uint8_t relayIdentifier, const SystemAddress& destination)
{
    BitStream packet;
    // These bytes go ahead of the ordinary call packet, and a destination follows only for 134.
    // HandleRPCPacket wants kIdRemoteProcedureCall first, so they must be taken off before the
    // packet reaches it.
    packet.WriteUInt8(relayIdentifier);
    if (relayIdentifier == 134)
        packet.WriteAddress(destination);
    return BuildRPC(packet, name, parameters, includedTimestamp) &&
           Send(&packet, priority, reliability, orderingChannel, target, broadcast);
}

// Returns an empty string once the handler has run, otherwise a text saying why it did not. The
// handler runs inside this call, on the caller's thread.
std::string RakPeer::HandleRPCPacket(const Packet& packet)
{
    BitStream stream(packet.data, packet.length);
    uint8_t identifier = 0;
    uint8_t nameLength = 0;
    // A one-byte length is at most 255, so the zeroed array always has room for the name and a
    // terminator.
    char name[256] = {};
    uint32_t bits = 0;
    uint8_t hasTimestamp = 0;
    uint64_t timestamp = 0;
    if (!stream.ReadUInt8(identifier) || identifier != kIdRemoteProcedureCall || !stream.ReadUInt8(nameLength) ||
        !stream.ReadBytes(name, nameLength) || !stream.ReadUInt32(bits) || !stream.ReadUInt8(hasTimestamp) ||
        (hasTimestamp != 0 && !stream.ReadUInt64(timestamp)))
        return "Malformed remote procedure call packet";
    // Rounds bits up to whole bytes: 12 bits give (12 + 7) / 8 = 2. Comparing that with the unread
    // bytes keeps the handler's input within the packet.
    const size_t bytes = (size_t(bits) + 7) / 8;
    if (bytes > stream.GetNumberOfUnreadBits() / 8)
        return std::string("Malformed parameters of remote procedure call ") + name;
    std::map<std::string, Procedure>::const_iterator found = m_Procedures.find(name);
    if (found == m_Procedures.end())
        return std::string("Remote procedure call ") + name + " is not registered";
    RPCParameters parameters;
    parameters.functionName = found->first.c_str();
    // Points into the packet without copying, so a handler must copy whatever it wants to keep
    // after the packet is freed. The fields before it are whole bytes, so dividing the bit offset
    // by 8 is exact.
    parameters.input = packet.data + stream.GetReadOffset() / 8;
    parameters.numberOfBitsOfData = bits;
    parameters.sender = packet.systemAddress;
    parameters.remoteTimestamp = timestamp;
    parameters.recipient = this;
    parameters.userData = found->second.userData;
    found->second.handler(&parameters);
    return std::string();
}

RakNetGUID RakPeer::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    const Connection* connection = FindConnection(address);
    return connection != nullptr ? connection->guid : RakNetGUID();
}

SystemAddress RakPeer::GetInternalID() const
{
    SystemAddress address;
    if (m_Socket == nullptr)
        return address;
    // The loopback address with the bound port, not the address other machines see. It is
    // converted because binaryAddress is kept in network order.
    address.binaryAddress = htonl(INADDR_LOOPBACK);
    address.port = m_LocalPort;
    return address;
}

void RakPeer::Pump()
{
    if (m_Socket == nullptr)
        return;
    // Larger than any UDP payload over IPv4, so no datagram is cut short. It is reused for each
    // datagram, so whatever must last is copied out of it.
    uint8_t buffer[65536];
    for (;;)
    {
        sockaddr_in from;
        uint32_t fromLength = sizeof(from);
        const int64_t received = m_Socket->RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), fromLength);
        if (received < 0)
            break;
        // An empty datagram or another address family is skipped without ending the loop, as more
        // may be waiting behind it.
        if (received == 0 || from.sin_family != AF_INET)
            continue;
        SystemAddress sender;
        sender.binaryAddress = from.sin_addr.s_addr;
        sender.port = ntohs(from.sin_port);
        HandleDatagram(buffer, size_t(received), sender);
        if (m_Socket == nullptr)
            return;
    }
    // Runs after the socket has been read, so acknowledgements that were already waiting count
    // before a message is resent or its connection given up.
    Tick(GetTime());
}

void RakPeer::Tick(uint64_t now)
{
    // The index moves on only when a connection stays. Erasing shifts the next one into place i,
    // and stepping past it would leave it out of this round.
    for (size_t i = 0; i < m_Connections.size();)
    {
        Connection& connection = *m_Connections[i];
        if (!connection.connected)
        {
            if (now >= connection.nextAttempt)
            {
                if (connection.attemptsLeft == 0)
                {
                    // Copied first, because erasing destroys the object that connection refers to.
                    const SystemAddress address = connection.address;
                    m_Connections.erase(m_Connections.begin() + ptrdiff_t(i));
                    Deliver(kIdConnectionAttemptFailed, address, RakNetGUID());
                    continue;
                }
                SendRequest(connection);
            }
            ++i;
            continue;
        }
        bool lost = false;
        for (std::map<uint32_t, Outgoing>::iterator it = connection.unacknowledged.begin();
             it != connection.unacknowledged.end(); ++it)
        {
            // Measured from the first sending, which resends do not change, so repeating a message
            // cannot put the timeout off. A connection with nothing unacknowledged is not judged
            // here.
            if (now - it->second.firstSent > kTimeoutMs)
            {
                lost = true;
                break;
            }
            if (now - it->second.lastSent >= kResendMs)
            {
                SendDatagram(connection.address, it->second.datagram.data(), it->second.datagram.size());
                it->second.lastSent = now;
            }
        }
        // Handled after the loop, since erasing the connection would also destroy the map being
        // walked.
        if (lost)
        {
            const SystemAddress address = connection.address;
            const RakNetGUID guid = connection.guid;
            m_Connections.erase(m_Connections.begin() + ptrdiff_t(i));
            Deliver(kIdConnectionLost, address, guid);
            continue;
        }
        if (m_OccasionalPing && now - connection.lastPingSent >= kOccasionalPingMs)
        {
            BitStream ping;
            ping.WriteUInt8(kConnectedPing);
            ping.WriteUInt64(now);
            SendDatagram(connection.address, ping.GetData(), ping.GetNumberOfBytesUsed());
            connection.lastPingSent = now;
        }
        ++i;
    }
}

// The sender's address alone decides which connection a datagram belongs to. Datagrams that are
// too short, of an unknown kind or wrong for the connection's state are mostly dropped without an
// answer.
void RakPeer::HandleDatagram(const uint8_t* data, size_t length, const SystemAddress& from)
{
    BitStream stream(data, length);
    uint8_t kind = 0;
    stream.ReadUInt8(kind);
    Connection* connection = FindConnection(from);
    switch (kind)
    {
        case kConnectRequest:
        {
            uint64_t guid = 0;
            uint16_t passwordLength = 0;
            std::string password;
            // The claimed length is compared with the bytes really left before the password is
            // resized and read.
            if (!stream.ReadUInt64(guid) || !stream.ReadUInt16(passwordLength) ||
                passwordLength > stream.GetNumberOfUnreadBits() / 8)
                return;
            password.resize(passwordLength);
            stream.ReadBytes(&password[0], passwordLength);
            // The checks run in order, so a wrong password is reported even when there is no free
            // place. Password and limits apply to new addresses only; a repeat from an incoming
            // connection with the same GUID goes straight to the answer.
            uint8_t refusal = 0;
            if (connection != nullptr && !(connection->incoming && connection->guid.g == guid))
                refusal = kIdAlreadyConnected;
            else if (connection == nullptr && password != m_IncomingPassword)
                refusal = kIdInvalidPassword;
            else if (connection == nullptr &&
                     (ConnectedIncomingCount() >= m_MaximumIncoming || m_Connections.size() >= m_MaximumPeers))
                refusal = kIdNoFreeIncomingConnections;
            if (refusal != 0)
            {
                const uint8_t answer[2] = {kConnectRefused, refusal};
                SendDatagram(from, answer, 2);
                return;
            }
            const bool fresh = connection == nullptr;
            if (fresh)
            {
                std::unique_ptr<Connection> made(new Connection());
                made->address = from;
                made->guid.g = guid;
                made->connected = true;
                made->incoming = true;
                // Moving the unique_ptr into the list does not move the object, so this pointer
                // stays good.
                connection = made.get();
                m_Connections.push_back(std::move(made));
            }
            // A repeated request (the answer got lost) is answered again, once connected.
            BitStream accept;
            accept.WriteUInt8(kConnectAccept);
            accept.WriteUInt64(m_Guid.g);
            accept.WriteAddress(from);
            SendDatagram(from, accept.GetData(), accept.GetNumberOfBytesUsed());
            // Only the first request is announced, or each repeat would look like another new
            // connection.
            if (fresh)
                Deliver(kIdNewIncomingConnection, from, connection->guid);
            return;
        }
        case kConnectAccept:
        {
            uint64_t guid = 0;
            SystemAddress seen;
            // Repeated requests can bring several accepts. Those after the first find the
            // connection already connected and stop here, so acceptance is delivered once.
            if (connection == nullptr || connection->connected || !stream.ReadUInt64(guid) || !stream.ReadAddress(seen))
                return;
            connection->connected = true;
            connection->guid.g = guid;
            // The first peer to accept settles the external address, which then stays until
            // Shutdown.
            if (m_ExternalAddress == kUnassignedSystemAddress)
                m_ExternalAddress = seen;
            // A first round trip at once, so that the last ping is known early.
            BitStream ping;
            ping.WriteUInt8(kConnectedPing);
            ping.WriteUInt64(GetTime());
            SendDatagram(from, ping.GetData(), ping.GetNumberOfBytesUsed());
            connection->lastPingSent = GetTime();
            Deliver(kIdConnectionRequestAccepted, from, connection->guid);
            return;
        }
        case kConnectRefused:
        {
            uint8_t reason = 0;
            // A refusal counts only while the connection is pending, so a late one cannot end an
            // established connection.
            if (connection == nullptr || connection->connected || !stream.ReadUInt8(reason))
                return;
            DropConnection(from);
            Deliver(reason, from, RakNetGUID());
            return;
        }
        case kReliableMessage:
        {
            uint32_t sequence = 0;
            if (connection == nullptr || !connection->connected || !stream.ReadUInt32(sequence))
                return;
            const uint8_t ack[5] = {kAcknowledgement, uint8_t(sequence >> 24), uint8_t(sequence >> 16),
                                    uint8_t(sequence >> 8), uint8_t(sequence)};
            // Unsigned subtraction keeps this right across the wrap. With 5 expected, 7 is ahead
            // by 2 and 4 gives 0xFFFFFFFF, which counts as behind; with 0xFFFFFFFF expected, 0 is
            // ahead by 1.
            const uint32_t ahead = sequence - connection->nextReceiveSequence;
            const size_t bodyLength = length > 5 ? length - 5 : 0;
            // Ahead by half the sequence space or more is behind: delivered already.
            const bool delivered = ahead >= 0x80000000u;
            const bool held = !delivered && ahead > 0 && connection->heldBack.count(sequence) != 0;
            // No room to hold this one, so it is left unacknowledged and the sender tries it again
            // later, when the gap may have closed.
            if (!delivered && ahead > 0 && !held &&
                (ahead >= kHeldBackWindow || connection->heldBackBytes + bodyLength > kHeldBackBytes))
                return;
            // Duplicates are acknowledged too, because the earlier acknowledgement may have been
            // lost. Without it the sender would keep resending and at last take the connection for
            // lost.
            SendDatagram(from, ack, sizeof(ack));
            if (delivered || held || bodyLength == 0)
                return;
            if (ahead > 0)
            {
                connection->heldBack.emplace(sequence, std::vector<uint8_t>(data + 5, data + length));
                connection->heldBackBytes += bodyLength;
                return;
            }
            // The awaited message goes out first, then those held behind it. If 5 arrives while 6
            // and 7 are held, all three are delivered in order and 8 is expected next.
            ++connection->nextReceiveSequence;
            DeliverMessage(*connection, data + 5, length - 5);
            // Delivery may not drop the connection: it only queues packets.
            for (;;)
            {
                std::map<uint32_t, std::vector<uint8_t>>::iterator next =
                    connection->heldBack.find(connection->nextReceiveSequence);
                if (next == connection->heldBack.end())
                    break;
                ++connection->nextReceiveSequence;
                // Taken from the entry before erase ends it. The total must match what is still
                // held, since the check on arrival compares it with kHeldBackBytes.
                connection->heldBackBytes -= next->second.size();
                DeliverMessage(*connection, next->second.data(), next->second.size());
                connection->heldBack.erase(next);
            }
            return;
        }
        case kUnreliableMessage:
            if (connection != nullptr && connection->connected && length > 1)
                DeliverMessage(*connection, data + 1, length - 1);
            return;
        case kAcknowledgement:
        {
            uint32_t sequence = 0;
            // Erasing a sequence that is already gone does nothing, so a repeated acknowledgement
            // does no harm.
            if (connection != nullptr && stream.ReadUInt32(sequence))
                connection->unacknowledged.erase(sequence);
            return;
        }
        case kDisconnectNotice:
            if (connection != nullptr && connection->connected)
            {
                // Copied because DropConnection destroys the connection the GUID lives in.
                const RakNetGUID guid = connection->guid;
                DropConnection(from);
                Deliver(kIdDisconnectionNotification, from, guid);
            }
            return;
        case kOfflinePing:
        {
            uint8_t onlyAccepting = 0;
            uint64_t time = 0;
            if (!stream.ReadUInt8(onlyAccepting) || !stream.ReadUInt64(time))
                return;
            // When no place is free, a ping that asked for accepting hosts only gets silence.
            if (onlyAccepting != 0 && ConnectedIncomingCount() >= m_MaximumIncoming)
                return;
            BitStream pong;
            pong.WriteUInt8(kOfflinePong);
            pong.WriteUInt64(time);
            SendDatagram(from, pong.GetData(), pong.GetNumberOfBytesUsed());
            return;
        }
        case kOfflinePong:
        {
            uint64_t time = 0;
            if (!stream.ReadUInt64(time))
                return;
            uint8_t body[8];
            // Highest byte first: a time of 0x0102 gives six zero bytes, then 01 and 02. In the
            // packet they follow the identifier.
            for (int i = 0; i < 8; ++i)
                body[i] = uint8_t(time >> (56 - 8 * i));
            Deliver(kIdPong, from, GetGuidFromSystemAddress(from), body, sizeof(body));
            return;
        }
        case kConnectedPing:
        {
            uint64_t time = 0;
            if (connection == nullptr || !connection->connected || !stream.ReadUInt64(time))
                return;
            BitStream pong;
            pong.WriteUInt8(kConnectedPong);
            // Sends the pinger's own time back, so the two clocks never need to agree.
            pong.WriteUInt64(time);
            SendDatagram(from, pong.GetData(), pong.GetNumberOfBytesUsed());
            return;
        }
        case kConnectedPong:
        {
            uint64_t time = 0;
            if (connection == nullptr || !connection->connected || !stream.ReadUInt64(time))
                return;
            const uint64_t now = GetTime();
            // Sent at 1000 and back at 1050 gives 50. A clock that has gone backwards gives 0
            // instead of a wrapped, huge difference.
            connection->lastPing = now >= time ? int32_t(now - time) : 0;
            return;
        }
        default:
            return;
    }
}

void RakPeer::SendDatagram(const SystemAddress& to, const uint8_t* data, size_t length)
{
    if (m_Socket == nullptr)
        return;
    const sockaddr_in address = ToSocketAddress(to);
    m_Socket->SendTo(data, length, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

// Queues an event made here: one identifier byte, then an optional body that is copied. The
// address and GUID are references, so callers that drop a connection first pass copies.
void RakPeer::Deliver(uint8_t identifier, const SystemAddress& from, const RakNetGUID& guid, const uint8_t* body,
                      size_t bodyLength)
{
    Packet* packet = new Packet();
    packet->systemAddress = from;
    packet->guid = guid;
    packet->length = uint32_t(1 + bodyLength);
    packet->bitSize = packet->length * 8;
    packet->data = new uint8_t[packet->length];
    packet->data[0] = identifier;
    if (bodyLength > 0)
        memcpy(packet->data + 1, body, bodyLength);
    m_Packets.push_back(packet);
}

// Unlike Deliver, adds no identifier: the first byte of the sender's message serves as one. The
// bytes are copied, as they lie in Pump's buffer or in a held entry about to be erased.
void RakPeer::DeliverMessage(Connection& connection, const uint8_t* data, size_t length)
{
    Packet* packet = new Packet();
    packet->systemAddress = connection.address;
    packet->guid = connection.guid;
    packet->length = uint32_t(length);
    packet->bitSize = uint32_t(length * 8);
    packet->data = new uint8_t[length];
    memcpy(packet->data, data, length);
    m_Packets.push_back(packet);
}

// The pointer lasts until that connection is dropped or the peer shuts down. Adding others does
// not move it, as the list holds pointers.
RakPeer::Connection* RakPeer::FindConnection(const SystemAddress& address)
{
    for (const std::unique_ptr<Connection>& connection : m_Connections)
        if (connection->address == address)
            return connection.get();
    return nullptr;
}

const RakPeer::Connection* RakPeer::FindConnection(const SystemAddress& address) const
{
    for (const std::unique_ptr<Connection>& connection : m_Connections)
        if (connection->address == address)
            return connection.get();
    return nullptr;
}

size_t RakPeer::ConnectedIncomingCount() const
{
    size_t count = 0;
    // Testing incoming is enough, because HandleDatagram sets it together with connected. Outgoing
    // connections take no incoming place.
    for (const std::unique_ptr<Connection>& connection : m_Connections)
        count += connection->incoming ? 1 : 0;
    return count;
}

// Destroys the connection, so pointers to it must not be used afterwards. Stopping at the first
// match is enough, since both places that add a connection first look for its address.
void RakPeer::DropConnection(const SystemAddress& address)
{
    for (size_t i = 0; i < m_Connections.size(); ++i)
        if (m_Connections[i]->address == address)
        {
            m_Connections.erase(m_Connections.begin() + ptrdiff_t(i));
            return;
        }
}

RakPeerInterface* CreateRakPeer()
{
    return new RakPeer();
}

void DestroyRakPeer(RakPeerInterface* peer)
{
    // For a RakPeer this shuts down with zero blocking time, so connected peers are told only if
    // Shutdown was called with some time before.
    delete peer;
}
} // namespace networking
