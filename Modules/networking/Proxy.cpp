// The network manager's proxy server: a server's relay service request and the
// proxy's reply, and what the proxy relays from proxied clients.
#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/NetworkLog.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/BitStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <string>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;
// The identifier and the client's address in front of a relayed message.
constexpr uint32_t kRelayHeaderBytes = 7;
constexpr uint8_t kInitializationRequest = 131;
const char* const kDefaultProxyHost = "proxy.quarnengine.invalid";
const char* const kProxyUnresolved =
    "Cannot resolve proxy address, make sure you are connected to the internet before connecting to a server "
    "through the proxy.";

// An IPv4 text or a host name and a port; unassigned when the name resolves to nothing.
SystemAddress ResolveServerAddress(const char* host, uint16_t port)
{
    SystemAddress address;
    addrinfo hints{};
    // The result is cast to sockaddr_in below, so the lookup must be limited to IPv4.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host == nullptr || host[0] == '\0' || getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return address;
    // The first address found is used. It stays in network byte order as the lookup gives it,
    // while the port is stored as passed in.
    address.binaryAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    address.port = port;
    // The list belongs to this function and is freed after the address has been copied out of it.
    freeaddrinfo(found);
    return address;
}
} // namespace

bool NetworkManager::SendRPCToEntry(const char* name, const BitStream& parameters, const ConnectedPlayer& player,
                                    const uint64_t* timestamp)
{
    // A proxied player is reached through the proxy: the call goes to the proxy's address, and the
    // player's own address travels along with the relay identifier so that the proxy knows whom to
    // pass it to.
    if (player.proxied)
        return m_Peer->RPC(name, &parameters, kHighPriority, kReliableOrdered, 0, m_ProxyAddress, false, timestamp,
                           kProxyRelayToClient, player.address);
    return m_Peer->RPC(name, &parameters, kHighPriority, kReliableOrdered, 0, player.address, false, timestamp);
}

// Sends a state message directly, or wrapped for the proxy. 'initial' changes nothing but the log
// text; priority, channel and reliability are the same on both routes.
bool NetworkManager::SendStateMessage(const BitStream& message, PacketReliability reliability,
                                      const ConnectedPlayer& player, bool initial)
{
    if (!player.proxied)
        return m_Peer->Send(&message, kHighPriority, reliability, 0, player.address, false);
    BitStream relayed;
    WriteRelayHeader(relayed, kProxyRelayToClient, player.address);
    // Copies whole bytes, so a message of 13 bits takes up 2 bytes behind the 7 of the relay
    // header, 9 in total. The receiver cannot tell the padding from data by length and must rely
    // on the message's own fields.
    relayed.WriteBytes(message.GetData(), message.GetNumberOfBytesUsed());
    LogFull(initial ? "Sending initial state relay message through proxy, destination is %s"
                    : "Sending state update relay message through proxy, destination is %s",
            AddressText(player.address, true).c_str());
    return m_Peer->Send(&relayed, kHighPriority, reliability, 0, m_ProxyAddress, false);
}

// Starts a client's connection to the proxy, using the proxy's password. The game server's address
// and password are merely stored here; no connection to that server is attempted.
int32_t NetworkManager::ConnectClientToProxy(const char* address, uint16_t port, const std::string& password)
{
    // Comes first because the host text, the unset check and the log messages all read
    // m_ProxyAddress.
    ResolveDefaultEndpoint(m_ProxyAddress, kDefaultProxyHost, kProxyUnresolved);
    const std::string host = AddressText(m_ProxyAddress, false);
    // An address that never resolved names nobody.
    if (IsEndpointUnset(m_ProxyAddress) ||
        !m_Peer->Connect(host.c_str(), m_ProxyAddress.port, m_ProxyPassword.c_str(), int32_t(m_ProxyPassword.size()), 0,
                         12, 500, 0))
    {
        // Returns before the server address and the connect password are touched, so a failed
        // start leaves both as they were.
        LogDirect(kLogError, "Failed to connect to proxy server at %s\n", AddressText(m_ProxyAddress, true).c_str());
        return kConnectionStartFailed;
    }
    LogInfo("Sent connect request to proxy at %s\n", AddressText(m_ProxyAddress, true).c_str());
    m_ServerAddress = ResolveServerAddress(address, port);
    // An empty password leaves m_ConnectPassword unchanged.
    if (!password.empty())
        m_ConnectPassword = password;
    LogInfo("Running as client. No player ID set yet.");
    // Means that the request went out, not that the proxy accepted it; the answer arrives later as
    // a packet.
    return kConnectionOK;
}

// The result tells whether the proxy is in use, not whether it can be reached: a failed connect is
// logged and still gives true. When the proxy accepts, HandleProxyPacket continues by requesting
// the relay service.
bool NetworkManager::ConnectServerToProxy()
{
    if (!m_UseProxy)
        return false;
    ResolveDefaultEndpoint(m_ProxyAddress, kDefaultProxyHost, kProxyUnresolved);
    const std::string host = AddressText(m_ProxyAddress, false);
    // An address that never resolved names nobody.
    if (IsEndpointUnset(m_ProxyAddress) ||
        !m_Peer->Connect(host.c_str(), m_ProxyAddress.port, m_ProxyPassword.c_str(), int32_t(m_ProxyPassword.size()), 0,
                         12, 500, 0))
        LogDirect(kLogError, "Failed to connect to proxy server at %s.", AddressText(m_ProxyAddress, true).c_str());
    return true;
}

bool NetworkManager::HandleProxyLoss(const SystemAddress& sender, uint8_t identifier)
{
    // False leaves the event to the caller as the loss of some other peer. The unset check comes
    // first so that a sender is not compared with an address that was not assigned.
    if (IsEndpointUnset(m_ProxyAddress) || sender != m_ProxyAddress)
        return false;
    // For a server the log entry is the whole reaction; its peer type and player table are not
    // touched here.
    LogFull("Lost connection to proxy server at %s", AddressText(sender, true).c_str());
    // A proxied client's server is the proxy's address: losing it ends the session as
    // losing a server does (peer type 0, table emptied), or the client would go on
    // sending to nobody and a later Disconnect would tell its scripts a second time.
    if (m_PeerType == kPeerClient)
        ServerDisconnected(identifier);
    return true;
}

// Handles the packets that concern the proxy. True means the packet is dealt with, including
// malformed ones that were just logged; false hands it back to the caller, which is how ordinary
// connection replies pass through.
bool NetworkManager::HandleProxyPacket(uint8_t identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    BitStream stream(m_Packet->data, m_Packet->length);
    switch (identifier)
    {
        case kIdConnectionRequestAccepted:
        {
            // The same identifier also answers a client's connection request, so it counts as the
            // proxy's answer only on a server and from the proxy's address.
            if (m_PeerType != kPeerServer || IsEndpointUnset(m_ProxyAddress) || sender != m_ProxyAddress)
                return false;
            if (!m_UseProxy)
            {
                LogDirect(kLogError, "Connected to proxy server but proxy support not enabled.");
                return true;
            }
            // m_Stream is a member that is used again, so what it held must be cleared before the
            // request is written. The proxy's answer comes back as kProxyRelayService.
            m_Stream.Reset();
            WriteRelayServiceRequest(m_Stream);
            if (m_Peer->Send(&m_Stream, kHighPriority, kReliableOrdered, 0, sender, false))
                LogInfo("Sending init req. to proxy server at %s", AddressText(sender, true).c_str());
            else
                LogDirect(kLogError, "Failed to send server init to proxy server.");
            return true;
        }
        case kIdInvalidPassword:
            // A refusal from any other address is not about the proxy's password and goes back to
            // the caller.
            if (IsEndpointUnset(m_ProxyAddress) || sender != m_ProxyAddress)
                return false;
            LogDirect(kLogError, "The proxy server is using a password and has refused our connection because we did "
                                 "not set it correctly.");
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return true;
        case kProxyRelayService:
        {
            uint32_t version = 0;
            uint16_t port = 0;
            if (!ReadRelayServiceReply(stream, version, port))
            {
                LogError("Malformed relay service reply from %s", AddressText(sender, true).c_str());
                return true;
            }
            LogFull("Proxy version %d", int32_t(version));
            // Port 0 stands for no port available. Scripts get kOnServerInitialized in both cases
            // and tell them apart by the value: -2 with a relay port, -1 without one.
            if (port != 0)
            {
                m_RelayPort = port;
                LogFull("Successfully initialized relay service from proxy server. Using port %u.", unsigned(port));
                SendToScripts(LegacyScriptMessage::kOnServerInitialized, -2);
            }
            else
            {
                LogFull("Failed to initialize relay service from proxy server. No available ports reported.");
                SendToScripts(LegacyScriptMessage::kOnServerInitialized, -1);
            }
            return true;
        }
        case kProxyRelayedFromClient:
        {
            // Only a server that uses the proxy takes relayed messages, and not from one
            // of its players: a player relaying would speak, and disconnect, for others.
            if (m_PeerType != kPeerServer || !m_UseProxy || FindPlayerByAddress(sender) != nullptr)
            {
                LogError("Unhandled message %d from %s", int32_t(identifier), AddressText(sender, true).c_str());
                return true;
            }
            SystemAddress client;
            // The length must exceed the 7 header bytes because the byte at index 7 is read next;
            // 8 bytes is the shortest message accepted.
            if (m_Packet->length <= kRelayHeaderBytes || !ReadRelayHeader(stream, kProxyRelayedFromClient, client))
            {
                LogError("Malformed relayed message from %s", AddressText(sender, true).c_str());
                return true;
            }
            m_ProxyAddress = sender;
            uint8_t inner = m_Packet->data[kRelayHeaderBytes];
            // A timestamped message has its marker at byte 7 and 8 bytes of time at 8 to 15, so
            // the real identifier is at 16 and needs a length of at least 17. A shorter one keeps
            // the timestamp identifier and ends in the default case.
            if (inner == kIdTimestamp && m_Packet->length > 16)
                inner = m_Packet->data[16];
            const std::string clientText = AddressText(client, true);
            switch (inner)
            {
                case kIdRemoteProcedureCall:
                {
                    // Copies the packet's description, not its bytes: 'data' points into the
                    // original buffer, so the copy must not outlive m_Packet. A message of 40
                    // bytes becomes one of 33 bytes and 264 bits.
                    Packet relayed = *m_Packet;
                    // With the client in place of the proxy as sender, the call is attributed to
                    // the player who made it.
                    relayed.systemAddress = client;
                    relayed.data = m_Packet->data + kRelayHeaderBytes;
                    relayed.length = m_Packet->length - kRelayHeaderBytes;
                    relayed.bitSize = relayed.length * 8;
                    // Failure is reported as text, with an empty string for success. The packet
                    // counts as handled either way.
                    const std::string error = m_Peer->HandleRPCPacket(relayed);
                    if (!error.empty())
                        LogError("Error receiving proxy RPC: %s", error.c_str());
                    return true;
                }
                case 127:
                case 128:
                {
                    // The state update as the client sent it, from the client: its
                    // owner checks apply as to any other.
                    LogFull("State update from client %s, through proxy", clientText.c_str());
                    Packet relayed = *m_Packet;
                    relayed.systemAddress = client;
                    relayed.data = m_Packet->data + kRelayHeaderBytes;
                    relayed.length = m_Packet->length - kRelayHeaderBytes;
                    relayed.bitSize = relayed.length * 8;
                    // ReceiveStateUpdate takes no argument and works on m_Packet, so the member is
                    // pointed at the local copy for the length of the call. It must be restored
                    // before returning, or it would point to a dead stack object.
                    Packet* const original = m_Packet;
                    m_Packet = &relayed;
                    ReceiveStateUpdate();
                    m_Packet = original;
                    return true;
                }
                case kIdDisconnectionNotification:
                    // Logged first, while the player's ID can still be looked up from the address.
                    LogInfo("A proxied client has disconnected from this server. Player ID %d, IP %s",
                            GetPlayerIDFromAddress(client), clientText.c_str());
                    PlayerDisconnected(client);
                    return true;
                case kInitializationRequest:
                {
                    // The proxy's version, then the client's request fields.
                    stream.IgnoreBits(8);
                    uint32_t version = 0;
                    stream.ReadUInt32(version);
                    LogFull("Proxy version %d", int32_t(version));
                    // Continues from the stream's position, so the identifier and the version must
                    // have been consumed before this call.
                    AddNewClient(stream, client);
                    return true;
                }
                default:
                    // Names the address that relayed the message, not the client's.
                    LogError("Unhandled relayed message %d from %s", int32_t(inner), AddressText(sender, true).c_str());
                    return true;
            }
        }
        default:
            return false;
    }
}
} // namespace networking
