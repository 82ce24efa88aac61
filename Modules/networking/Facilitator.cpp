// The network manager's NAT facilitator endpoint and the routing of the master
// server's packets that reach the manager's peer.
#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Runtime/threads/Log.h"

#include <string>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;
const char* const kDefaultFacilitatorHost = "facilitator.quarnengine.invalid";
const char* const kFacilitatorUnresolved =
    "Cannot resolve facilitator address, make sure you are connected to the internet before connecting to a server "
    "with NAT punchthrough enabled";
} // namespace

const SystemAddress& NetworkManager::GetFacilitatorAddress()
{
    ResolveDefaultEndpoint(m_FacilitatorAddress, kDefaultFacilitatorHost, kFacilitatorUnresolved);
    return m_FacilitatorAddress;
}

void NetworkManager::SetFacilitatorAddress(const SystemAddress& address)
{
    m_Peer->CloseConnection(m_FacilitatorAddress, true, 0, kLowPriority);
    m_OldFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    if (m_Peer->IsConnected(m_OldFacilitatorAddress, false, false))
    {
        const std::string host = AddressText(address, false);
        if (!m_Peer->Connect(host.c_str(), address.port, nullptr, 0, 0, 12, 500, 0))
            LogMessage("Internal problem connecting to new facilitator address", 0, "", 0, kLogError);
    }
}

bool NetworkManager::IsReplacedEndpoint(const SystemAddress& address) const
{
    return m_PeerType == kPeerServer && (address == m_OldFacilitatorAddress || address == m_OldMasterServerAddress);
}

bool NetworkManager::RoutePacketToMasterServer()
{
    if (m_MasterServer == nullptr || m_Packet->systemAddress != m_MasterServer->GetAddress())
        return false;
    m_MasterServer->HandleMessage(*m_Packet);
    return true;
}
} // namespace networking
