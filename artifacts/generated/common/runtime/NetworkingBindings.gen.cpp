// The legacy multiplayer classes from scripts: Network, NetworkPlayer, NetworkViewID,
// NetworkView, BitStream, MasterServer and NetworkMessageInfo. Servers, connections,
// the peer type, the local player and pings go to the player's network manager; the
// settings scripts set are kept in the legacy network state and handed to the manager.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace binding;
using networking::GetLegacyNetwork;
using networking::NetworkViewIDValue;

namespace
{
constexpr int32_t kNetworkBindingLogError = 1;
constexpr int32_t kNetworkBindingLogPlain = 4;

void NetworkError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, kNetworkBindingLogError);
}

// Debug messages of the peer, printed from log level 1 up.
void NetworkDebug(const EngineString& message)
{
    if (GetLegacyNetwork().logLevel > 0)
        LogMessage(message.c_str(), 0, "", __LINE__, kNetworkBindingLogPlain);
}

int32_t NetworkGroupBit(int32_t group)
{
    return ((group % 32) + 32) % 32;
}

networking::NetworkManager& Manager()
{
    return networking::GetNetworkManager();
}

// The local player's index: the manager's player ID while connected, else -1.
int32_t LocalPlayer()
{
    return Manager().GetPeerType() == networking::kPeerDisconnected ? -1 : Manager().GetPlayerID();
}

ManagedClassPtr NetworkCoreClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// --- Network: plain settings -------------------------------------------------------

bool Network_get_isMessageQueueRunning() { return GetLegacyNetwork().messageQueueRunning; }
void Network_set_isMessageQueueRunning(bool value)
{
    GetLegacyNetwork().messageQueueRunning = value;
    Manager().SetMessageQueueRunning(value);
}
float Network_get_sendRate() { return GetLegacyNetwork().sendRate; }
void Network_set_sendRate(float value)
{
    GetLegacyNetwork().sendRate = value;
    Manager().SetSendRate(value);
}
int32_t Network_get_minimumAllocatableViewIDs() { return GetLegacyNetwork().minimumAllocatableViewIDs; }
void Network_set_minimumAllocatableViewIDs(int32_t value)
{
    GetLegacyNetwork().minimumAllocatableViewIDs = value;
    Manager().SetMinimumAllocatableViewIDs(value);
}
int32_t Network_get_logLevel() { return GetLegacyNetwork().logLevel; }
void Network_set_logLevel(int32_t value)
{
    GetLegacyNetwork().logLevel = value;
    Manager().SetDebugLevel(value);
}
int32_t Network_get_peerType() { return Manager().GetPeerType(); }
int32_t Network_get_maxConnections() { return GetLegacyNetwork().maxConnections; }

// --- Network: calls with logic -----------------------------------------------------

bool Network_get_isServer() { return Manager().GetPeerType() == networking::kPeerServer; }
bool Network_get_isClient() { return Manager().GetPeerType() == networking::kPeerClient; }
int32_t Network_Internal_GetPlayer() { return LocalPlayer(); }

int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, bool useNat)
{
    if (listenPort < 0 || listenPort > 65535)
    {
        NetworkError("Failed to initialize network interface. Is the listen port already in use?");
        return networking::kConnectionStartFailed;
    }
    return Manager().InitializeServer(connections, uint16_t(listenPort), useNat);
}

int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort)
{
    return Network_InitializeServer(connections, listenPort, false);
}

void Network_InitializeSecurity()
{
    networking::LegacyNetworkState& state = GetLegacyNetwork();
    if (Manager().GetPeerType() != networking::kPeerDisconnected)
    {
        NetworkError("You may not be connected when initializing security layer.");
        return;
    }
    state.securityEnabled = true;
}

bool PortInRange(int32_t port)
{
    return port >= 0 && port <= 65535;
}

int32_t Network_Internal_ConnectToSingleIP(ManagedStringPtr ip, int32_t remotePort, int32_t localPort, ManagedStringPtr password)
{
    if (!PortInRange(remotePort) || !PortInRange(localPort))
    {
        NetworkError("Failed to initialize network connection before connecting.");
        return networking::kConnectionStartFailed;
    }
    const MarshalledString address(ip);
    const MarshalledString secret(password);
    return Manager().Connect(address.c_str(), uint16_t(remotePort), uint16_t(localPort), secret.c_str());
}

int32_t Network_Internal_ConnectToIPs(ManagedArrayPtr ips, int32_t remotePort, int32_t localPort, ManagedStringPtr password)
{
    const int32_t count = ips != nullptr ? scripting::GetArrayLength(ips) : 0;
    if (count == 0)
    {
        NetworkError("Empty host IP list given in Connect\n");
        return networking::kConnectionEmptyAddressList;
    }
    if (!PortInRange(remotePort) || !PortInRange(localPort))
    {
        NetworkError("Failed to initialize network connection before connecting.");
        return networking::kConnectionStartFailed;
    }
    std::vector<std::string> addresses;
    for (int32_t i = 0; i < count; ++i)
    {
        const MarshalledString address(
            *static_cast<ManagedStringPtr*>(scripting::GetArrayElementAddress(ips, i, sizeof(ManagedStringPtr))));
        addresses.push_back(address.c_str());
    }
    const MarshalledString secret(password);
    return Manager().Connect(addresses, uint16_t(remotePort), uint16_t(localPort), secret.c_str());
}


void Network_Disconnect(int32_t timeout)
{
    Manager().Disconnect(uint32_t(timeout > 0 ? timeout : 0), false);
    GetLegacyNetwork().Disconnect();
    Manager().SetMessageQueueRunning(GetLegacyNetwork().messageQueueRunning);
    Manager().SetIncomingPassword(GetLegacyNetwork().incomingPassword.c_str());
}

void Network_INTERNAL_CALL_CloseConnection(const int32_t* player, bool sendNotification)
{
    Manager().CloseConnection(*player, sendNotification);
}

ManagedArrayPtr Network_get_connections()
{
    return scripting::CreateArray(NetworkCoreClass("NetworkPlayer"), sizeof(int32_t), 0);
}

// -1 stands for the players connected now: none.
void Network_set_maxConnections(int32_t value)
{
    GetLegacyNetwork().maxConnections = value == -1 ? 0 : value;
}

ManagedStringPtr Network_get_incomingPassword() { return ReturnString(GetLegacyNetwork().incomingPassword); }
void Network_set_incomingPassword(ManagedStringPtr value)
{
    GetLegacyNetwork().incomingPassword = MarshalledString(value).Get();
    Manager().SetIncomingPassword(GetLegacyNetwork().incomingPassword.c_str());
}

// No server ever handed out a batch of view IDs.
void Network_Internal_AllocateViewID(NetworkViewIDValue* result)
{
    NetworkError("Failed to allocate view id because no NetworkView's were available to allocate from. You should increase the minimum client NetworkViewID count.");
    *result = NetworkViewIDValue();
}

ManagedObjectPtr Network_INTERNAL_CALL_Instantiate(ManagedObjectPtr prefab, const float*, const float*, int32_t)
{
    Self<Object>(prefab);
    NetworkError("Failed Network.Instantiate because we are not connected.");
    return nullptr;
}

void Network_INTERNAL_CALL_Destroy(const NetworkViewIDValue*)
{
    NetworkError("Couldn't destroy object because the associate network view was not found");
}

void Network_INTERNAL_CALL_DestroyPlayerObjects(const int32_t* player)
{
    if (Manager().GetPeerType() == networking::kPeerClient && *player != LocalPlayer())
    {
        NetworkError(FormatString("A client can only destroy his own player objects, %d is a remote player", *player).c_str());
        return;
    }
    NetworkError(FormatString("No objects for the given player ID were deleted %d", *player).c_str());
}

// Nothing is buffered without a connection.
void Network_INTERNAL_CALL_Internal_RemoveRPCs(const int32_t*, const NetworkViewIDValue*, uint32_t) {}

void Network_SetLevelPrefix(int32_t prefix)
{
    GetLegacyNetwork().levelPrefix = prefix;
    Manager().SetLevelPrefix(prefix);
}

// -1 for a player nobody is connected as; the average is the last sample.
int32_t Network_INTERNAL_CALL_GetLastPing(const int32_t* player) { return Manager().GetLastPing(*player); }
int32_t Network_INTERNAL_CALL_GetAveragePing(const int32_t* player) { return Manager().GetLastPing(*player); }

void Network_INTERNAL_CALL_SetReceivingEnabled(const int32_t*, int32_t, bool)
{
    NetworkError("SetReceivingEnabled failed because the player is not connected.");
}

void Network_Internal_SetSendingGlobal(int32_t group, bool enabled)
{
    uint32_t& mask = GetLegacyNetwork().globalSendingMask;
    const uint32_t bit = 1u << NetworkGroupBit(group);
    mask = enabled ? (mask | bit) : (mask & ~bit);
}

void Network_INTERNAL_CALL_Internal_SetSendingSpecific(const int32_t*, int32_t, bool)
{
    NetworkError("SetSendingEnabled failed because the player is not connected.");
}

// The network clock: milliseconds of the monotonic clock.
void Network_Internal_GetTime(double* seconds)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    *seconds = double(milliseconds) / 1000.0;
}

bool Network_HavePublicAddress() { return networking::HavePublicAddress(); }


// --- NetworkPlayer: nobody is connected ----------------------------------------------

ManagedStringPtr NetworkPlayer_Internal_GetIPAddress(int32_t) { return ReturnString(""); }
int32_t NetworkPlayer_Internal_GetPort(int32_t) { return 0; }
ManagedStringPtr NetworkPlayer_Internal_GetGUID(int32_t) { return ReturnString(""); }
ManagedStringPtr NetworkPlayer_Internal_GetLocalIP() { return ReturnString(networking::GetLocalIP()); }
int32_t NetworkPlayer_Internal_GetLocalPort() { return 0; }
ManagedStringPtr NetworkPlayer_Internal_GetLocalGUID() { return ReturnString(""); }
ManagedStringPtr NetworkPlayer_Internal_GetExternalIP() { return ReturnString(""); }
int32_t NetworkPlayer_Internal_GetExternalPort() { return 0; }
int32_t NetworkPlayer_Internal_GetPlayerIndex() { return LocalPlayer(); }

// --- NetworkViewID -------------------------------------------------------------------

// Scene IDs belong to the server; allocated IDs to the player whose batch held them,
// and no batch was ever handed out here.
int32_t ViewIDOwnerOf(const NetworkViewIDValue& viewID)
{
    return viewID.kind == 1 ? 0 : -1;
}

void NetworkViewID_INTERNAL_get_unassigned(NetworkViewIDValue* result) { *result = NetworkViewIDValue(); }

bool NetworkViewID_INTERNAL_CALL_Internal_IsMine(const NetworkViewIDValue* viewID)
{
    const int32_t owner = ViewIDOwnerOf(*viewID);
    return owner >= 0 && owner == LocalPlayer();
}

void NetworkViewID_INTERNAL_CALL_Internal_GetOwner(const NetworkViewIDValue* viewID, int32_t* player) { *player = ViewIDOwnerOf(*viewID); }

bool NetworkViewID_INTERNAL_CALL_Internal_Compare(const NetworkViewIDValue* a, const NetworkViewIDValue* b) { return *a == *b; }

ManagedStringPtr NetworkViewID_INTERNAL_CALL_Internal_GetString(const NetworkViewIDValue* viewID)
{
    return ReturnString(networking::ViewIDText(*viewID));
}

// --- NetworkView ---------------------------------------------------------------------

using networking::NetworkViewRecord;

int32_t NetworkView_get_group(ManagedObjectPtr self) { return Self<NetworkViewRecord>(self).group; }

void NetworkView_set_group(ManagedObjectPtr self, int32_t group)
{
    NetworkViewRecord& view = Self<NetworkViewRecord>(self);
    if (group < 0 || group >= 32)
    {
        NetworkError("Groups must be between 0 and 31.");
        return;
    }
    view.group = group;
}

int32_t NetworkView_get_stateSynchronization(ManagedObjectPtr self) { return Self<NetworkViewRecord>(self).stateSynchronization; }
void NetworkView_set_stateSynchronization(ManagedObjectPtr self, int32_t mode) { Self<NetworkViewRecord>(self).stateSynchronization = mode; }

ManagedObjectPtr NetworkView_get_observed(ManagedObjectPtr self)
{
    const int32_t instanceID = Self<NetworkViewRecord>(self).observedInstanceID;
    Object* observed = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return observed != nullptr ? Wrap(observed) : nullptr;
}

void NetworkView_set_observed(ManagedObjectPtr self, ManagedObjectPtr component)
{
    NetworkViewRecord& view = Self<NetworkViewRecord>(self);
    Object* native = NativeOrNull<Object>(component);
    view.observedInstanceID = native != nullptr ? native->GetInstanceID() : 0;
}

void NetworkView_Internal_GetViewID(ManagedObjectPtr self, NetworkViewIDValue* result) { *result = Self<NetworkViewRecord>(self).viewID; }

void NetworkView_INTERNAL_CALL_Internal_SetViewID(ManagedObjectPtr self, const NetworkViewIDValue* viewID)
{
    NetworkViewRecord& view = Self<NetworkViewRecord>(self);
    NetworkDebug(FormatString("Assigning a view ID: old view ID '%s', new view ID '%s'\n", networking::ViewIDText(view.viewID).c_str(),
        networking::ViewIDText(*viewID).c_str()));
    view.viewID = *viewID;
}

bool NetworkView_INTERNAL_CALL_SetScope(ManagedObjectPtr self, const int32_t* player, bool)
{
    NetworkViewRecord& view = Self<NetworkViewRecord>(self);
    NetworkError(FormatString("Player index %d not found when setting scope in network view %s", *player, view.name.c_str()).c_str());
    return false;
}

// The first test of sending: nothing is sent without a connection.
void NetworkView_Internal_RPC(ManagedObjectPtr self, ManagedStringPtr, int32_t, ManagedArrayPtr)
{
    Self<NetworkViewRecord>(self);
    NetworkError("Can't send RPC function since no connection was started.");
}

void NetworkView_INTERNAL_CALL_Internal_RPC_Target(ManagedObjectPtr self, ManagedStringPtr, const int32_t*, ManagedArrayPtr)
{
    Self<NetworkViewRecord>(self);
    NetworkError("Can't send RPC function since no connection was started.");
}

// The manager lists no views.
ManagedObjectPtr NetworkView_INTERNAL_CALL_Find(const NetworkViewIDValue* viewID)
{
    NetworkError(FormatString("View ID %s not found during lookup. Strange behaviour may occur", networking::ViewIDText(*viewID).c_str()).c_str());
    return nullptr;
}

// --- BitStream -----------------------------------------------------------------------

networking::BitStreamPacker& BitStreamPackerOf(ManagedObjectPtr self)
{
    auto* packer = NativeOrNull<networking::BitStreamPacker>(self);
    if (packer == nullptr)
        scripting::RaiseNullReferenceException("CHECK_PTR");
    return *packer;
}

bool BitStream_get_isReading(ManagedObjectPtr self) { return BitStreamPackerOf(self).IsReading(); }
bool BitStream_get_isWriting(ManagedObjectPtr self) { return !BitStreamPackerOf(self).IsReading(); }

void BitStream_Serializeb(ManagedObjectPtr self, int32_t* value)
{
    uint32_t bit = *value != 0 ? 1u : 0u;
    BitStreamPackerOf(self).Serialize(bit, 1);
    *value = int32_t(bit);
}

void BitStream_Serializec(ManagedObjectPtr self, uint16_t* value)
{
    uint32_t bits = *value & 0xFFu;
    BitStreamPackerOf(self).Serialize(bits, 8);
    *value = uint16_t(bits);
}

void BitStream_Serializes(ManagedObjectPtr self, int16_t* value)
{
    uint32_t bits = uint16_t(*value);
    BitStreamPackerOf(self).Serialize(bits, 16);
    *value = int16_t(uint16_t(bits));
}

void BitStream_Serializei(ManagedObjectPtr self, int32_t* value)
{
    uint32_t bits = uint32_t(*value);
    BitStreamPackerOf(self).Serialize(bits, 32);
    *value = int32_t(bits);
}

// No delta state without state synchronisation: every value is packed whole.
void BitStreamSerializeFloat(networking::BitStreamPacker& packer, float* value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, value, sizeof(bits));
    packer.Serialize(bits, 32);
    std::memcpy(value, &bits, sizeof(bits));
}

void BitStream_Serializef(ManagedObjectPtr self, float* value, float) { BitStreamSerializeFloat(BitStreamPackerOf(self), value); }

void BitStream_INTERNAL_CALL_Serializev(ManagedObjectPtr self, float* value, float)
{
    networking::BitStreamPacker& packer = BitStreamPackerOf(self);
    for (int i = 0; i < 3; ++i)
        BitStreamSerializeFloat(packer, value + i);
}

void BitStream_INTERNAL_CALL_Serializeq(ManagedObjectPtr self, float* value, float)
{
    networking::BitStreamPacker& packer = BitStreamPackerOf(self);
    for (int i = 0; i < 4; ++i)
        BitStreamSerializeFloat(packer, value + i);
}

void BitStream_INTERNAL_CALL_Serializen(ManagedObjectPtr self, NetworkViewIDValue* viewID)
{
    networking::BitStreamPacker& packer = BitStreamPackerOf(self);
    uint32_t fields[3] = {uint32_t(viewID->levelPrefix), viewID->id, uint32_t(viewID->kind)};
    for (uint32_t& field : fields)
        packer.Serialize(field, 32);
    *viewID = NetworkViewIDValue{int32_t(fields[0]), fields[1], int32_t(fields[2])};
}

void BitStream_Serialize(ManagedObjectPtr self, ManagedStringPtr* value)
{
    networking::BitStreamPacker& packer = BitStreamPackerOf(self);
    if (!packer.IsReading())
    {
        EngineString text = scripting::ConvertStringToUTF8(*value);
        packer.SerializeText(text);
        return;
    }
    EngineString text;
    packer.SerializeText(text);
    *value = ReturnString(text);
}

// --- Network and MasterServer: proxy, NAT facilitator, connection tester, master server

// An IPv4 text or a host name; the unset address (0) when it resolves to nothing.
uint32_t ResolveHostAddress(ManagedStringPtr text)
{
    const MarshalledString host(text);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.size() == 0 || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 0;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

ManagedStringPtr AddressHostText(const networking::SystemAddress& address)
{
    return ReturnString(networking::IsEndpointUnset(address) ? "" : networking::AddressText(address, false).c_str());
}

bool Network_get_useNat() { return Manager().GetUseNat(); }
void Network_set_useNat(bool value)
{
    GetLegacyNetwork().useNat = value;
    Manager().SetUseNat(value);
}

// Reading resolves the default facilitator first; writing does not.
ManagedStringPtr Network_get_natFacilitatorIP() { return AddressHostText(Manager().GetFacilitatorAddress()); }
int32_t Network_get_natFacilitatorPort() { return Manager().GetFacilitatorAddress().port; }
void Network_set_natFacilitatorIP(ManagedStringPtr ip)
{
    networking::SystemAddress address = Manager().GetStoredFacilitatorAddress();
    address.binaryAddress = ResolveHostAddress(ip);
    Manager().StoreFacilitatorAddress(address);
}
void Network_set_natFacilitatorPort(int32_t port)
{
    networking::SystemAddress address = Manager().GetStoredFacilitatorAddress();
    address.port = uint16_t(port);
    Manager().StoreFacilitatorAddress(address);
}

ManagedStringPtr Network_get_connectionTesterIP() { return AddressHostText(Manager().GetConnectionTesterAddress()); }
int32_t Network_get_connectionTesterPort() { return Manager().GetConnectionTesterAddress().port; }
// A new tester address starts a new test.
void Network_set_connectionTesterIP(ManagedStringPtr ip)
{
    networking::SystemAddress address = Manager().GetConnectionTesterAddress();
    address.binaryAddress = ResolveHostAddress(ip);
    Manager().SetConnectionTesterAddress(address);
}
void Network_set_connectionTesterPort(int32_t port)
{
    networking::SystemAddress address = Manager().GetConnectionTesterAddress();
    address.port = uint16_t(port);
    Manager().SetConnectionTesterAddress(address);
}
// The GUID text is the server's (as its NetworkPlayer.guid shows it); other text
// names nobody, and the facilitator then answers that no such target is connected.
int32_t Network_Internal_ConnectToGuid(ManagedStringPtr guid, ManagedStringPtr password)
{
    networking::RakNetGUID target;
    target.FromString(MarshalledString(guid).c_str());
    return Manager().Connect(target, MarshalledString(password).c_str());
}

int32_t Network_TestConnection(bool forceTest) { return Manager().TestConnection(false, forceTest); }
int32_t Network_TestConnectionNAT(bool forceTest) { return Manager().TestConnection(true, forceTest); }

bool Network_get_useProxy() { return Manager().GetUseProxy(); }
void Network_set_useProxy(bool value) { Manager().SetUseProxy(value); }
ManagedStringPtr Network_get_proxyIP() { return AddressHostText(Manager().GetProxyAddress()); }
void Network_set_proxyIP(ManagedStringPtr ip)
{
    networking::SystemAddress address = Manager().GetProxyAddress();
    address.binaryAddress = ResolveHostAddress(ip);
    Manager().SetProxyAddress(address);
}
int32_t Network_get_proxyPort() { return Manager().GetProxyAddress().port; }
void Network_set_proxyPort(int32_t value)
{
    networking::SystemAddress address = Manager().GetProxyAddress();
    address.port = uint16_t(value);
    Manager().SetProxyAddress(address);
}
ManagedStringPtr Network_get_proxyPassword() { return ReturnString(Manager().GetProxyPassword().c_str()); }
void Network_set_proxyPassword(ManagedStringPtr value) { Manager().SetProxyPassword(MarshalledString(value).c_str()); }

networking::MasterServerInterface& Master()
{
    return networking::GetMasterServer();
}

ManagedStringPtr MasterServer_get_ipAddress() { return AddressHostText(Master().GetAddress()); }
void MasterServer_set_ipAddress(ManagedStringPtr ip)
{
    networking::SystemAddress address = Master().GetAddress();
    address.binaryAddress = ResolveHostAddress(ip);
    Master().SetAddress(address);
}
int32_t MasterServer_get_port() { return Master().GetAddress().port; }
void MasterServer_set_port(int32_t port)
{
    networking::SystemAddress address = Master().GetAddress();
    address.port = uint16_t(port);
    Master().SetAddress(address);
}
int32_t MasterServer_get_updateRate() { return Master().GetUpdateRate(); }
void MasterServer_set_updateRate(int32_t rate) { Master().SetUpdateRate(rate); }
bool MasterServer_get_dedicatedServer() { return Master().IsDedicatedServer(); }
void MasterServer_set_dedicatedServer(bool value) { Master().SetDedicatedServer(value); }

void MasterServer_RegisterHost(ManagedStringPtr gameTypeName, ManagedStringPtr gameName, ManagedStringPtr comment)
{
    Master().RegisterHost(MarshalledString(gameTypeName).c_str(), MarshalledString(gameName).c_str(),
                          MarshalledString(comment).c_str());
}
void MasterServer_UnregisterHost() { Master().UnregisterHost(); }
void MasterServer_RequestHostList(ManagedStringPtr gameTypeName)
{
    Master().RequestHostList(MarshalledString(gameTypeName).c_str());
}
void MasterServer_ClearHostList() { Master().ClearHostList(); }

// The last list received, as HostData objects.
ManagedArrayPtr MasterServer_PollHostList()
{
    const std::vector<networking::HostData> hosts = Master().PollHostList();
    ManagedClassPtr hostClass = NetworkCoreClass("HostData");
    ManagedArrayPtr result = scripting::CreateArray(hostClass, sizeof(void*), int32_t(hosts.size()));
    if (hostClass == nullptr)
        return result;
    auto setText = [hostClass](ManagedObjectPtr object, const char* field, const std::string& text) {
        scripting::SetFieldValue(object, scripting::GetClassField(hostClass, field), ReturnString(text.c_str()));
    };
    auto setInt = [hostClass](ManagedObjectPtr object, const char* field, int32_t value) {
        scripting::SetFieldValue(object, scripting::GetClassField(hostClass, field), &value);
    };
    for (size_t i = 0; i < hosts.size(); ++i)
    {
        const networking::HostData& host = hosts[i];
        ManagedObjectPtr object = scripting::CreateObject(hostClass);
        setInt(object, "m_Nat", host.useNat);
        setText(object, "m_GameType", host.gameType);
        setText(object, "m_GameName", host.gameName);
        setInt(object, "m_ConnectedPlayers", host.connectedPlayers);
        setInt(object, "m_PlayerLimit", host.playerLimit);
        ManagedArrayPtr ips = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString),
                                                     sizeof(ManagedStringPtr), int32_t(host.ip.size()));
        for (size_t j = 0; j < host.ip.size(); ++j)
            scripting::SetArrayStringElement(ips, int32_t(j), ReturnString(host.ip[j].c_str()));
        scripting::SetFieldValue(object, scripting::GetClassField(hostClass, "m_IP"), ips);
        setInt(object, "m_Port", host.port);
        setInt(object, "m_PasswordProtected", host.passwordProtected ? 1 : 0);
        setText(object, "m_Comment", host.comment);
        setText(object, "m_GUID", host.guid);
        scripting::SetArrayObjectElement(result, int32_t(i), object);
    }
    return result;
}

ManagedObjectPtr NetworkMessageInfo_NullNetworkView() { return nullptr; }

const InternalCallEntry kNetworkingCalls[] = {
    {"QuarnEngine.NetworkPlayer::Internal_GetIPAddress", Fn(NetworkPlayer_Internal_GetIPAddress)},
    {"QuarnEngine.NetworkPlayer::Internal_GetPort", Fn(NetworkPlayer_Internal_GetPort)},
    {"QuarnEngine.NetworkPlayer::Internal_GetGUID", Fn(NetworkPlayer_Internal_GetGUID)},
    {"QuarnEngine.NetworkPlayer::Internal_GetLocalIP", Fn(NetworkPlayer_Internal_GetLocalIP)},
    {"QuarnEngine.NetworkPlayer::Internal_GetLocalPort", Fn(NetworkPlayer_Internal_GetLocalPort)},
    {"QuarnEngine.NetworkPlayer::Internal_GetLocalGUID", Fn(NetworkPlayer_Internal_GetLocalGUID)},
    {"QuarnEngine.NetworkPlayer::Internal_GetExternalIP", Fn(NetworkPlayer_Internal_GetExternalIP)},
    {"QuarnEngine.NetworkPlayer::Internal_GetExternalPort", Fn(NetworkPlayer_Internal_GetExternalPort)},
    {"QuarnEngine.NetworkPlayer::Internal_GetPlayerIndex", Fn(NetworkPlayer_Internal_GetPlayerIndex)},
    {"QuarnEngine.NetworkViewID::INTERNAL_get_unassigned", Fn(NetworkViewID_INTERNAL_get_unassigned)},
    {"QuarnEngine.NetworkViewID::INTERNAL_CALL_Internal_IsMine", Fn(NetworkViewID_INTERNAL_CALL_Internal_IsMine)},
    {"QuarnEngine.NetworkViewID::INTERNAL_CALL_Internal_GetOwner", Fn(NetworkViewID_INTERNAL_CALL_Internal_GetOwner)},
    {"QuarnEngine.NetworkViewID::INTERNAL_CALL_Internal_Compare", Fn(NetworkViewID_INTERNAL_CALL_Internal_Compare)},
    {"QuarnEngine.NetworkViewID::INTERNAL_CALL_Internal_GetString", Fn(NetworkViewID_INTERNAL_CALL_Internal_GetString)},
    {"QuarnEngine.NetworkView::get_group", Fn(NetworkView_get_group)},
    {"QuarnEngine.NetworkView::set_group", Fn(NetworkView_set_group)},
    {"QuarnEngine.NetworkView::get_stateSynchronization", Fn(NetworkView_get_stateSynchronization)},
    {"QuarnEngine.NetworkView::set_stateSynchronization", Fn(NetworkView_set_stateSynchronization)},
    {"QuarnEngine.NetworkView::get_observed", Fn(NetworkView_get_observed)},
    {"QuarnEngine.NetworkView::set_observed", Fn(NetworkView_set_observed)},
    {"QuarnEngine.NetworkView::Internal_GetViewID", Fn(NetworkView_Internal_GetViewID)},
    {"QuarnEngine.NetworkView::INTERNAL_CALL_Internal_SetViewID", Fn(NetworkView_INTERNAL_CALL_Internal_SetViewID)},
    {"QuarnEngine.NetworkView::INTERNAL_CALL_SetScope", Fn(NetworkView_INTERNAL_CALL_SetScope)},
    {"QuarnEngine.NetworkView::Internal_RPC", Fn(NetworkView_Internal_RPC)},
    {"QuarnEngine.NetworkView::INTERNAL_CALL_Internal_RPC_Target", Fn(NetworkView_INTERNAL_CALL_Internal_RPC_Target)},
    {"QuarnEngine.NetworkView::INTERNAL_CALL_Find", Fn(NetworkView_INTERNAL_CALL_Find)},
    {"QuarnEngine.Network::get_incomingPassword", Fn(Network_get_incomingPassword)},
    {"QuarnEngine.Network::set_incomingPassword", Fn(Network_set_incomingPassword)},
    {"QuarnEngine.Network::get_logLevel", Fn(Network_get_logLevel)},
    {"QuarnEngine.Network::set_logLevel", Fn(Network_set_logLevel)},
    {"QuarnEngine.Network::InitializeServer", Fn(Network_InitializeServer)},
    {"QuarnEngine.Network::Internal_InitializeServerDeprecated", Fn(Network_Internal_InitializeServerDeprecated)},
    {"QuarnEngine.Network::InitializeSecurity", Fn(Network_InitializeSecurity)},
    {"QuarnEngine.Network::Internal_ConnectToSingleIP", Fn(Network_Internal_ConnectToSingleIP)},
    {"QuarnEngine.Network::Internal_ConnectToGuid", Fn(Network_Internal_ConnectToGuid)},
    {"QuarnEngine.Network::Internal_ConnectToIPs", Fn(Network_Internal_ConnectToIPs)},
    {"QuarnEngine.Network::Disconnect", Fn(Network_Disconnect)},
    {"QuarnEngine.Network::INTERNAL_CALL_CloseConnection", Fn(Network_INTERNAL_CALL_CloseConnection)},
    {"QuarnEngine.Network::get_connections", Fn(Network_get_connections)},
    {"QuarnEngine.Network::Internal_GetPlayer", Fn(Network_Internal_GetPlayer)},
    {"QuarnEngine.Network::Internal_AllocateViewID", Fn(Network_Internal_AllocateViewID)},
    {"QuarnEngine.Network::INTERNAL_CALL_Instantiate", Fn(Network_INTERNAL_CALL_Instantiate)},
    {"QuarnEngine.Network::INTERNAL_CALL_Destroy", Fn(Network_INTERNAL_CALL_Destroy)},
    {"QuarnEngine.Network::INTERNAL_CALL_DestroyPlayerObjects", Fn(Network_INTERNAL_CALL_DestroyPlayerObjects)},
    {"QuarnEngine.Network::INTERNAL_CALL_Internal_RemoveRPCs", Fn(Network_INTERNAL_CALL_Internal_RemoveRPCs)},
    {"QuarnEngine.Network::get_isClient", Fn(Network_get_isClient)},
    {"QuarnEngine.Network::get_isServer", Fn(Network_get_isServer)},
    {"QuarnEngine.Network::get_peerType", Fn(Network_get_peerType)},
    {"QuarnEngine.Network::SetLevelPrefix", Fn(Network_SetLevelPrefix)},
    {"QuarnEngine.Network::INTERNAL_CALL_GetLastPing", Fn(Network_INTERNAL_CALL_GetLastPing)},
    {"QuarnEngine.Network::INTERNAL_CALL_GetAveragePing", Fn(Network_INTERNAL_CALL_GetAveragePing)},
    {"QuarnEngine.Network::get_sendRate", Fn(Network_get_sendRate)},
    {"QuarnEngine.Network::set_sendRate", Fn(Network_set_sendRate)},
    {"QuarnEngine.Network::get_isMessageQueueRunning", Fn(Network_get_isMessageQueueRunning)},
    {"QuarnEngine.Network::set_isMessageQueueRunning", Fn(Network_set_isMessageQueueRunning)},
    {"QuarnEngine.Network::INTERNAL_CALL_SetReceivingEnabled", Fn(Network_INTERNAL_CALL_SetReceivingEnabled)},
    {"QuarnEngine.Network::Internal_SetSendingGlobal", Fn(Network_Internal_SetSendingGlobal)},
    {"QuarnEngine.Network::INTERNAL_CALL_Internal_SetSendingSpecific", Fn(Network_INTERNAL_CALL_Internal_SetSendingSpecific)},
    {"QuarnEngine.Network::Internal_GetTime", Fn(Network_Internal_GetTime)},
    {"QuarnEngine.Network::get_minimumAllocatableViewIDs", Fn(Network_get_minimumAllocatableViewIDs)},
    {"QuarnEngine.Network::set_minimumAllocatableViewIDs", Fn(Network_set_minimumAllocatableViewIDs)},
    {"QuarnEngine.Network::get_useNat", Fn(Network_get_useNat)},
    {"QuarnEngine.Network::set_useNat", Fn(Network_set_useNat)},
    {"QuarnEngine.Network::get_natFacilitatorIP", Fn(Network_get_natFacilitatorIP)},
    {"QuarnEngine.Network::set_natFacilitatorIP", Fn(Network_set_natFacilitatorIP)},
    {"QuarnEngine.Network::get_natFacilitatorPort", Fn(Network_get_natFacilitatorPort)},
    {"QuarnEngine.Network::set_natFacilitatorPort", Fn(Network_set_natFacilitatorPort)},
    {"QuarnEngine.Network::TestConnection", Fn(Network_TestConnection)},
    {"QuarnEngine.Network::TestConnectionNAT", Fn(Network_TestConnectionNAT)},
    {"QuarnEngine.Network::get_connectionTesterIP", Fn(Network_get_connectionTesterIP)},
    {"QuarnEngine.Network::set_connectionTesterIP", Fn(Network_set_connectionTesterIP)},
    {"QuarnEngine.Network::get_connectionTesterPort", Fn(Network_get_connectionTesterPort)},
    {"QuarnEngine.Network::set_connectionTesterPort", Fn(Network_set_connectionTesterPort)},
    {"QuarnEngine.Network::HavePublicAddress", Fn(Network_HavePublicAddress)},
    {"QuarnEngine.Network::get_maxConnections", Fn(Network_get_maxConnections)},
    {"QuarnEngine.Network::set_maxConnections", Fn(Network_set_maxConnections)},
    {"QuarnEngine.Network::get_proxyIP", Fn(Network_get_proxyIP)},
    {"QuarnEngine.Network::set_proxyIP", Fn(Network_set_proxyIP)},
    {"QuarnEngine.Network::get_proxyPort", Fn(Network_get_proxyPort)},
    {"QuarnEngine.Network::set_proxyPort", Fn(Network_set_proxyPort)},
    {"QuarnEngine.Network::get_useProxy", Fn(Network_get_useProxy)},
    {"QuarnEngine.Network::set_useProxy", Fn(Network_set_useProxy)},
    {"QuarnEngine.Network::get_proxyPassword", Fn(Network_get_proxyPassword)},
    {"QuarnEngine.Network::set_proxyPassword", Fn(Network_set_proxyPassword)},
    {"QuarnEngine.BitStream::Serializeb", Fn(BitStream_Serializeb)},
    {"QuarnEngine.BitStream::Serializec", Fn(BitStream_Serializec)},
    {"QuarnEngine.BitStream::Serializes", Fn(BitStream_Serializes)},
    {"QuarnEngine.BitStream::Serializei", Fn(BitStream_Serializei)},
    {"QuarnEngine.BitStream::Serializef", Fn(BitStream_Serializef)},
    {"QuarnEngine.BitStream::INTERNAL_CALL_Serializeq", Fn(BitStream_INTERNAL_CALL_Serializeq)},
    {"QuarnEngine.BitStream::INTERNAL_CALL_Serializev", Fn(BitStream_INTERNAL_CALL_Serializev)},
    {"QuarnEngine.BitStream::INTERNAL_CALL_Serializen", Fn(BitStream_INTERNAL_CALL_Serializen)},
    {"QuarnEngine.BitStream::Serialize", Fn(BitStream_Serialize)},
    {"QuarnEngine.BitStream::get_isReading", Fn(BitStream_get_isReading)},
    {"QuarnEngine.BitStream::get_isWriting", Fn(BitStream_get_isWriting)},
    {"QuarnEngine.MasterServer::get_ipAddress", Fn(MasterServer_get_ipAddress)},
    {"QuarnEngine.MasterServer::set_ipAddress", Fn(MasterServer_set_ipAddress)},
    {"QuarnEngine.MasterServer::get_port", Fn(MasterServer_get_port)},
    {"QuarnEngine.MasterServer::set_port", Fn(MasterServer_set_port)},
    {"QuarnEngine.MasterServer::RequestHostList", Fn(MasterServer_RequestHostList)},
    {"QuarnEngine.MasterServer::PollHostList", Fn(MasterServer_PollHostList)},
    {"QuarnEngine.MasterServer::RegisterHost", Fn(MasterServer_RegisterHost)},
    {"QuarnEngine.MasterServer::UnregisterHost", Fn(MasterServer_UnregisterHost)},
    {"QuarnEngine.MasterServer::ClearHostList", Fn(MasterServer_ClearHostList)},
    {"QuarnEngine.MasterServer::get_updateRate", Fn(MasterServer_get_updateRate)},
    {"QuarnEngine.MasterServer::set_updateRate", Fn(MasterServer_set_updateRate)},
    {"QuarnEngine.MasterServer::get_dedicatedServer", Fn(MasterServer_get_dedicatedServer)},
    {"QuarnEngine.MasterServer::set_dedicatedServer", Fn(MasterServer_set_dedicatedServer)},
    {"QuarnEngine.NetworkMessageInfo::NullNetworkView", Fn(NetworkMessageInfo_NullNetworkView)},
};
static_assert(sizeof(kNetworkingCalls) / sizeof(kNetworkingCalls[0]) == 109, "the legacy networking calls");
} // namespace

void RegisterNetworkingBindings()
{
    RegisterTable(kNetworkingCalls);
}
