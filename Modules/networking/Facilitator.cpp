// The network manager's NAT facilitator: its endpoint, a client's way to a server
// through it and the punch-through results, a server's connection to it; and the
// routing of the master server's packets that reach the manager's peer.
#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkLog.h"
#include "Modules/networking/NetworkManager.h"

#include <string>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
// Twelve attempts 500 ms apart keep an unanswered request going for about 6 seconds.
constexpr uint32_t kConnectAttempts = 12;
constexpr uint32_t kConnectIntervalMs = 500;
const char* const kDefaultFacilitatorHost = "facilitator.quarnengine.invalid";
const char* const kFacilitatorUnresolved =
    "Cannot resolve facilitator address, make sure you are connected to the internet before connecting to a server "
    "with NAT punchthrough enabled";

// Starts a connection attempt and answers whether the peer took it on. The outcome arrives later
// as a packet, so true does not yet mean connected. An empty password is passed as null with
// length 0.
bool ConnectTo(RakPeerInterface& peer, const SystemAddress& address, const std::string& password)
{
    // An address that never resolved names nobody.
    if (IsEndpointUnset(address))
        return false;
    const std::string host = AddressText(address, false);
    return peer.Connect(host.c_str(), address.port, password.empty() ? nullptr : password.c_str(),
                        int32_t(password.size()), 0, kConnectAttempts, kConnectIntervalMs, 0);
}
} // namespace

// Attaches or detaches the punch-through plugin only when the setting changes, so a repeated call
// neither attaches it twice nor disturbs a running punch-through. A real change drops the pending
// flag, and a result that comes in later is then ignored by HandleNatPacket.
void NetworkManager::SetUseNat(bool useNat)
{
    if (useNat == m_UseNat)
        return;
    m_UseNat = useNat;
    m_NatPunchthroughPending = false;
    if (useNat)
        m_NatPunchthrough.Attach(m_Peer);
    else
        m_NatPunchthrough.Detach();
}

// First half of reaching a server by GUID: it only starts the connection to the facilitator.
// HandleNatPacket carries on from there, asking for the punch-through once the facilitator accepts
// and connecting to the server once that succeeds. kConnectionOK therefore means that the request
// went out, not that the server was reached.
int32_t NetworkManager::Connect(const RakNetGUID& target, const std::string& password)
{
    SetUseNat(true);
    Disconnect(200, true);
    m_NatPunchthroughPending = false;
    if (!StartPeer(2, 0))
    {
        LogDirect(kLogError, "Failed to initialize network connection before connecting.");
        return kConnectionStartFailed;
    }
    const SystemAddress& facilitator = GetFacilitatorAddress();
    const std::string facilitatorText = AddressText(facilitator, true);
    if (!ConnectTo(*m_Peer, facilitator, std::string()))
    {
        LogDirect(kLogError, "Failed to connect to NAT facilitator at %s\n", facilitatorText.c_str());
        return kConnectionStartFailed;
    }
    LogInfo("Sent connect request to facilitator at %s\n", facilitatorText.c_str());
    // The facilitator is contacted without a password; this one is kept for the later connection
    // to the server itself.
    if (!password.empty())
        m_ConnectPassword = password;
    m_NatTargetGUID = target;
    return kConnectionOK;
}

// Called for a server, which stays connected to the facilitator so that clients can ask for it
// there. Does nothing without NAT or when that connection already stands. A failure is only
// logged, and the server runs on.
void NetworkManager::ConnectServerToFacilitator(bool useNat)
{
    SetUseNat(useNat);
    if (!m_UseNat || m_Peer->IsConnected(m_FacilitatorAddress, false, false))
        return;
    if (!ConnectTo(*m_Peer, GetFacilitatorAddress(), std::string()))
        LogDirect(kLogError, "Failed to connect to NAT facilitator\n");
}

// Answers whether the loss was the facilitator's and has been dealt with. It stays true when
// reconnecting could not be started, so the caller does not take the packet for a lost player.
// Clients do not reconnect here.
bool NetworkManager::HandleFacilitatorLoss(const SystemAddress& sender)
{
    if (m_PeerType != kPeerServer || sender != m_FacilitatorAddress)
        return false;
    if (ConnectTo(*m_Peer, m_FacilitatorAddress, std::string()))
        LogDirect(kLogPlain, "Connection lost to NAT facilitator, reconnecting.\n");
    else
        LogDirect(kLogError, "Failed to reconnect to NAT facilitator at %s\n", AddressText(sender, true).c_str());
    return true;
}

// Moves the punch-through on by one packet. True means the packet is used up; false leaves it to
// the caller, as with an accepted connection that did not come from the facilitator.
bool NetworkManager::HandleNatPacket(uint8_t identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    BitStream stream(m_Packet->data, m_Packet->length);
    // Skips the identifier byte, which the caller has already read.
    stream.IgnoreBits(8);
    switch (identifier)
    {
        case kIdConnectionRequestAccepted:
        {
            if (sender != m_FacilitatorAddress)
                return false;
            const std::string facilitatorText = AddressText(sender, true);
            // A server only needs the connection to stand; it has no target to punch through to,
            // so it stops here.
            if (m_PeerType == kPeerServer)
            {
                LogInfo("Connected to facilitator at %s\n", facilitatorText.c_str());
                return true;
            }
            if (!m_UseNat)
                return false;
            LogInfo("Connected to facilitator at %s\n", facilitatorText.c_str());
            LogInfo("Doing NAT punch through to %s using %s\n", m_NatTargetGUID.ToString().c_str(),
                    AddressText(sender, false).c_str());
            // Pending only if the request could be made. The flag is what later entitles a success
            // packet to start a connection.
            m_NatPunchthroughPending = m_NatPunchthrough.OpenNAT(m_NatTargetGUID, sender);
            return true;
        }
        case kIdNatPunchthroughSucceeded:
        {
            uint8_t initiated = 0;
            stream.ReadUInt8(initiated);
            const std::string senderText = AddressText(sender, true);
            // Zero marks the side that was asked for: it waits for the other side to connect and
            // starts nothing itself.
            if (initiated == 0)
            {
                LogInfo("Successfully accepted NAT punchthrough connection from %s\n", senderText.c_str());
                return true;
            }
            // Any connected peer can send this result: only the one this peer asked the
            // facilitator for, while it waits, makes it connect on to the sender.
            if (!m_NatPunchthroughPending)
            {
                LogInfo("Ignoring NAT punchthrough result from %s: no punchthrough was requested\n", senderText.c_str());
                return true;
            }
            // Cleared before connecting, so a second success packet for the same request is
            // ignored.
            m_NatPunchthroughPending = false;
            LogInfo("Successfully performed NAT punchthrough to %s\n", senderText.c_str());
            m_ServerAddress = sender;
            if (!ConnectTo(*m_Peer, sender, m_ConnectPassword))
                LogDirect(kLogError, "Failed to connect. This is caused by an incorrect parameters, internal error or "
                                     "too many existing connections.");
            return true;
        }
        case kIdNatTargetNotConnected:
        case kIdNatTargetUnresponsive:
        {
            // The packet names the target it is about; when it is too short for that, the GUID
            // given to Connect is logged instead.
            RakNetGUID target;
            if (!stream.ReadUInt64(target.g))
                target = m_NatTargetGUID;
            if (identifier == kIdNatTargetNotConnected)
                LogDirect(kLogError, "NAT target %s not connected to NAT facilitator %s\n", target.ToString().c_str(),
                          AddressText(sender, true).c_str());
            else
                LogDirect(kLogError, "Connection to target %s lost\n", target.ToString().c_str());
            // Both errors end the wait, and scripts learn the reason from the identifier passed
            // along.
            m_NatPunchthroughPending = false;
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return true;
        }
        case kIdNatPunchthroughFailed:
        {
            bool initiated = false;
            // This flag is read with ReadBool, while the success packet carries a whole byte; the
            // two reads are not interchangeable.
            stream.ReadBool(initiated);
            // Only the side that asked has a connection attempt to report as failed to scripts;
            // the other side just logs it.
            if (initiated)
            {
                LogDirect(kLogError, "Initiating NAT punchthrough attempt to target %s failed\n",
                          m_Packet->guid.ToString().c_str());
                m_NatPunchthroughPending = false;
                SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            }
            else
                LogDirect(kLogError, "Receiving NAT punchthrough attempt from target %s failed\n",
                          m_Packet->guid.ToString().c_str());
            return true;
        }
        default:
            return false;
    }
}

// Looks the default host up on first need and keeps the result in m_FacilitatorAddress. While the
// lookup fails the address stays unset, so the next call tries again, and each try may block on
// the name service.
const SystemAddress& NetworkManager::GetFacilitatorAddress()
{
    ResolveDefaultEndpoint(m_FacilitatorAddress, kDefaultFacilitatorHost, kFacilitatorUnresolved);
    return m_FacilitatorAddress;
}

void NetworkManager::SetFacilitatorAddress(const SystemAddress& address)
{
    // Whether the old facilitator was connected is asked before leaving it: the kit
    // forgets a connection as soon as it is closed.
    const bool wasConnected = m_Peer->IsConnected(m_FacilitatorAddress, false, false);
    m_Peer->CloseConnection(m_FacilitatorAddress, true, 0, kLowPriority);
    // Remembered for IsReplacedEndpoint. Only one is kept: after changing from A to B and then to
    // C, B still matches and A no longer does.
    m_OldFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (wasConnected && !ConnectTo(*m_Peer, address, std::string()))
        LogDirect(kLogError, "Internal problem connecting to new facilitator address");
}

// Lets a server recognise packets from a facilitator or master server it has left on purpose, such
// as the notice that the old connection ended.
bool NetworkManager::IsReplacedEndpoint(const SystemAddress& address) const
{
    return m_PeerType == kPeerServer && (address == m_OldFacilitatorAddress || address == m_OldMasterServerAddress);
}

// Hands over a packet from the manager's own peer when its sender is the master server. Packets on
// the query peer do not come this way, as MasterServerInterface receives those itself. The packet
// is not released here.
bool NetworkManager::RoutePacketToMasterServer()
{
    if (m_MasterServer == nullptr || m_Packet->systemAddress != m_MasterServer->GetAddress())
        return false;
    m_MasterServer->HandleMessage(*m_Packet);
    return true;
}
} // namespace networking
