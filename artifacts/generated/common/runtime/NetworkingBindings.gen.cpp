// The legacy multiplayer classes from scripts: Network, NetworkPlayer, NetworkViewID,
// NetworkView, BitStream, MasterServer and NetworkMessageInfo. Servers, connections,
// players, view IDs, network instantiation, buffered calls, groups and pings go to the
// player's network manager, and a script's NetworkView is the component itself; the
// settings scripts set are kept in the legacy network state and handed to the manager.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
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
using networking::NetworkViewIDValue;

namespace
{
constexpr int32_t kNetworkBindingLogError = 1;

// Logs one error text for the bindings in this namespace. __LINE__ expands inside this helper, so
// each message carries the same line number whichever binding raised it, and only the text helps
// to find the caller.
void NetworkError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, kNetworkBindingLogError);
}

// Short access to the network manager that most bindings below forward to. The reference is
// fetched again on each call and none is kept between calls, so the bindings hold no state of
// their own.
networking::NetworkManager& Manager()
{
    return networking::GetNetworkManager();
}

// The local player's index: the manager's player ID while connected, else -1.
int32_t LocalPlayer()
{
    // The peer type is tested first, so the manager's player ID is read only when the peer is in
    // some state other than disconnected. Network.player and the player index binding both come
    // through here and therefore agree.
    return Manager().GetPeerType() == networking::kPeerDisconnected ? -1 : Manager().GetPlayerID();
}

// Looks a script class up by name in the core module. The get_connections and PollHostList
// bindings need it as the element type of the arrays they build; PollHostList tests the result for
// null before it creates objects from it.
ManagedClassPtr NetworkCoreClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// --- Network: plain settings -------------------------------------------------------

bool Network_get_isMessageQueueRunning() { return Manager().IsMessageQueueRunning(); }
void Network_set_isMessageQueueRunning(bool value)
{
    Manager().SetMessageQueueRunning(value);
}
// The settings from here to the peer type and connection limit hold nothing locally. Each getter
// asks the manager again, so a script reads what the manager has now, which need not be the number
// the script last set.
float Network_get_sendRate() { return Manager().GetSendRate(); }
void Network_set_sendRate(float value)
{
    Manager().SetSendRate(value);
}
int32_t Network_get_minimumAllocatableViewIDs() { return Manager().GetMinimumAllocatableViewIDs(); }
void Network_set_minimumAllocatableViewIDs(int32_t value)
{
    Manager().SetMinimumAllocatableViewIDs(value);
}
// Scripts call this the log level, while the manager calls it the debug level. The number passes
// through in both directions without being mapped or clamped here.
int32_t Network_get_logLevel() { return Manager().GetDebugLevel(); }
void Network_set_logLevel(int32_t value)
{
    Manager().SetDebugLevel(value);
}
int32_t Network_get_peerType() { return Manager().GetPeerType(); }
int32_t Network_get_maxConnections() { return Manager().GetMaxConnections(); }

// --- Network: calls with logic -----------------------------------------------------

bool Network_get_isServer() { return Manager().GetPeerType() == networking::kPeerServer; }
// Server and client are two separate peer types, so at most one of the two tests is true. While
// the peer is disconnected both are false, which means that "not a server" does not imply "a
// client".
bool Network_get_isClient() { return Manager().GetPeerType() == networking::kPeerClient; }
int32_t Network_Internal_GetPlayer() { return LocalPlayer(); }

// Starts listening and returns the manager's connection result as a number. A port outside 0 to
// 65535 never reaches the manager: the error is logged and the start-failed code is returned
// instead. Port 0 passes the test.
int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, bool useNat)
{
    // The test has to come before the narrowing to 16 bits below. Without it 65537 would turn into
    // port 1, and the server would be asked to listen on a port the script never named.
    if (listenPort < 0 || listenPort > 65535)
    {
        NetworkError("Failed to initialize network interface. Is the listen port already in use?");
        return networking::kConnectionStartFailed;
    }
    return Manager().InitializeServer(connections, uint16_t(listenPort), useNat);
}

// The older form has no NAT argument, so it passes false and shares the port check and the result
// codes of the newer form.
int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort)
{
    return Network_InitializeServer(connections, listenPort, false);
}

void Network_InitializeSecurity()
{
    Manager().InitializeSecurity();
}

// Both ends are included: 0 and 65535 pass, -1 and 65536 do not. The connect calls below use it on
// the full 32-bit number before they narrow it to 16 bits.
bool PortInRange(int32_t port)
{
    return port >= 0 && port <= 65535;
}

// Connects to one host given as text. Both ports are checked first, so a bad port returns before
// either string is converted. The two converted strings are locals, which keeps the pointers from
// c_str() valid for the whole Connect call.
int32_t Network_Internal_ConnectToSingleIP(ManagedStringPtr ip, int32_t remotePort, int32_t localPort, ManagedStringPtr password)
{
    // Either port being out of range is enough to stop. After the cast 70000 would be 4464 (70000
    // - 65536), a valid port but the wrong one.
    if (!PortInRange(remotePort) || !PortInRange(localPort))
    {
        NetworkError("Failed to initialize network connection before connecting.");
        return networking::kConnectionStartFailed;
    }
    const MarshalledString address(ip);
    const MarshalledString secret(password);
    return Manager().Connect(address.c_str(), uint16_t(remotePort), uint16_t(localPort), secret.c_str());
}

// Takes several addresses for one connection attempt, all sharing the same two ports and one
// password. The manager receives the list in the order of the script's array.
int32_t Network_Internal_ConnectToIPs(ManagedArrayPtr ips, int32_t remotePort, int32_t localPort, ManagedStringPtr password)
{
    // A null array counts as length 0 and is reported like an empty one. This test runs before the
    // port test, so an empty list together with a bad port returns the empty-list code, not the
    // start-failed one.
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
        // The array holds references to strings, so the element address is read as a pointer to a
        // string pointer. The element size given here must match that, or every index after 0
        // would land in the wrong place.
        const MarshalledString address(
            *static_cast<ManagedStringPtr*>(scripting::GetArrayElementAddress(ips, i, sizeof(ManagedStringPtr))));
        // The text is copied into a std::string because the converted string is destroyed at the
        // end of each pass. Keeping only its c_str() would leave the list full of dangling
        // pointers by the time Connect runs.
        addresses.push_back(address.c_str());
    }
    const MarshalledString secret(password);
    return Manager().Connect(addresses, uint16_t(remotePort), uint16_t(localPort), secret.c_str());
}


// A negative timeout becomes 0 before the conversion to unsigned. Converted directly, -1 would
// become 4294967295, the longest possible timeout instead of none.
void Network_Disconnect(int32_t timeout)
{
    // The settings stay; the message queue runs again, and security and the incoming
    // password are reset.
    Manager().Disconnect(uint32_t(timeout > 0 ? timeout : 0), true);
}

// The script's NetworkPlayer arrives by address and is read as a single 32-bit number, the player
// ID. The other bindings that take a player pointer rely on the same layout, so the script struct
// and these functions have to change together.
void Network_INTERNAL_CALL_CloseConnection(const int32_t* player, bool sendNotification)
{
    Manager().CloseConnection(*player, sendNotification);
}

// The players connected to this peer: a server's clients, a client's server, in
// table order. A leaving player is still listed while its scripts are told.
ManagedArrayPtr Network_get_connections()
{
    // The IDs are gathered in a local list first, which gives the array its length and keeps the
    // manager's table out of the second loop, where only the copy is read.
    std::vector<int32_t> players;
    for (const networking::ConnectedPlayer& player : Manager().GetPlayers())
        players.push_back(player.playerID);
    // The element class is the script's NetworkPlayer but the element size is that of one int32_t,
    // because that struct is just the ID. With players 1, 2 and 5 the array gets three 4-byte
    // elements holding 1, 2 and 5. With nobody connected it has length 0 and is not null.
    ManagedArrayPtr array = scripting::CreateArray(NetworkCoreClass("NetworkPlayer"), sizeof(int32_t), int32_t(players.size()));
    for (size_t i = 0; i < players.size(); ++i)
        *static_cast<int32_t*>(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(int32_t))) = players[i];
    return array;
}

// -1 stands for the players connected now.
void Network_set_maxConnections(int32_t value)
{
    Manager().SetMaxConnections(value);
}

ManagedStringPtr Network_get_incomingPassword() { return ReturnString(Manager().GetIncomingPassword().c_str()); }
void Network_set_incomingPassword(ManagedStringPtr value)
{
    // The converted string is a temporary that lives until the end of the full statement, so its
    // pointer is valid during the call. The other one-line setters that pass a converted string
    // work in the same way.
    Manager().SetIncomingPassword(MarshalledString(value).c_str());
}

// The new ID is written into storage owned by the caller. View IDs are passed by address in both
// directions throughout these bindings, and the whole value is overwritten.
void Network_Internal_AllocateViewID(NetworkViewIDValue* result)
{
    *result = Manager().AllocateViewID();
}

// Creates a networked copy of the prefab. Position is read as three floats x, y, z and rotation as
// four in the order x, y, z, w, so the caller's storage must hold at least that many.
ManagedObjectPtr Network_INTERNAL_CALL_Instantiate(ManagedObjectPtr prefab, const float* position, const float* rotation, int32_t group)
{
    Object& native = Self<Object>(prefab);
    Object* clone = Manager().Instantiate(native, Vector3f(position[0], position[1], position[2]),
        Quaternionf(rotation[0], rotation[1], rotation[2], rotation[3]), group);
    // The manager may give back no clone, and the script then receives null. Wrap is only reached
    // with a real object.
    return clone != nullptr ? Wrap(clone) : nullptr;
}

void Network_INTERNAL_CALL_Destroy(const NetworkViewIDValue* viewID)
{
    Manager().Destroy(*viewID);
}

void Network_INTERNAL_CALL_DestroyPlayerObjects(const int32_t* player)
{
    Manager().DestroyPlayerObjects(*player);
}

// Passes all three filters on together: the player, the view ID and the mask of groups. No value
// is treated specially here, so what a combination matches is decided in the manager.
void Network_INTERNAL_CALL_Internal_RemoveRPCs(const int32_t* player, const NetworkViewIDValue* viewID, uint32_t groupMask)
{
    Manager().RemoveRPCs(*player, *viewID, groupMask);
}

void Network_SetLevelPrefix(int32_t prefix)
{
    Manager().SetLevelPrefix(prefix);
}

// -1 for a player nobody is connected as. The average is the last sample: the peer keeps
// no history of round trips to average over, and the network module gives both calls the
// last sample.
int32_t Network_INTERNAL_CALL_GetLastPing(const int32_t* player) { return Manager().GetLastPing(*player); }
int32_t Network_INTERNAL_CALL_GetAveragePing(const int32_t* player) { return Manager().GetLastPing(*player); }

void Network_INTERNAL_CALL_SetReceivingEnabled(const int32_t* player, int32_t group, bool enabled)
{
    Manager().SetReceivingEnabled(*player, group, enabled);
}

// This form names no player and uses the manager's overload without one. The next binding uses the
// overload that takes a player, so the two must stay apart even though their names in the manager
// are the same.
void Network_Internal_SetSendingGlobal(int32_t group, bool enabled)
{
    Manager().SetSendingEnabled(group, enabled);
}

void Network_INTERNAL_CALL_Internal_SetSendingSpecific(const int32_t* player, int32_t group, bool enabled)
{
    Manager().SetSendingEnabled(*player, group, enabled);
}

// The network clock: the peer's milliseconds.
void Network_Internal_GetTime(double* seconds)
{
    *seconds = Manager().GetTime();
}

// Asks the networking module directly and does not go through the manager, so the answer does not
// depend on the peer type tested elsewhere in these bindings.
bool Network_HavePublicAddress() { return networking::HavePublicAddress(); }


// --- NetworkPlayer: the manager's player table ----------------------------------------

ManagedStringPtr NetworkPlayer_Internal_GetIPAddress(int32_t player) { return ReturnString(Manager().GetPlayerIPAddress(player).c_str()); }
int32_t NetworkPlayer_Internal_GetPort(int32_t player) { return Manager().GetPort(player); }
// "0" for a number no entry has; the proxy's GUID for -2 on a server behind it.
ManagedStringPtr NetworkPlayer_Internal_GetGUID(int32_t player)
{
    return ReturnString(Manager().GetPlayerGUID(player).c_str());
}
ManagedStringPtr NetworkPlayer_Internal_GetLocalIP() { return ReturnString(networking::GetLocalIP()); }
// The local port and the local GUID come from the peer itself and not from the player table, which
// is why neither binding takes a player number.
int32_t NetworkPlayer_Internal_GetLocalPort() { return Manager().GetPeer().GetLocalPort(); }
ManagedStringPtr NetworkPlayer_Internal_GetLocalGUID() { return ReturnString(Manager().GetPeer().GetMyGUID().ToString().c_str()); }
// The address the first system this peer connected to saw it come from (told in its
// accept); the empty text and 0 before any system has told it.
ManagedStringPtr NetworkPlayer_Internal_GetExternalIP()
{
    const networking::SystemAddress external = Manager().GetPeer().GetExternalID();
    return ReturnString(external != networking::kUnassignedSystemAddress ? networking::AddressText(external, false).c_str() : "");
}
int32_t NetworkPlayer_Internal_GetExternalPort()
{
    const networking::SystemAddress external = Manager().GetPeer().GetExternalID();
    // Uses the same test as the address text above, so both properties switch from their unset
    // values at the same moment. A script can take an empty address as the sign that the port
    // means nothing yet.
    return external != networking::kUnassignedSystemAddress ? external.port : 0;
}
int32_t NetworkPlayer_Internal_GetPlayerIndex() { return LocalPlayer(); }

// --- NetworkViewID -------------------------------------------------------------------

void NetworkViewID_INTERNAL_get_unassigned(NetworkViewIDValue* result) { *result = NetworkViewIDValue(); }

// Scene IDs belong to the server; allocated IDs to the player whose batch held them.
bool NetworkViewID_INTERNAL_CALL_Internal_IsMine(const NetworkViewIDValue* viewID)
{
    // Ownership only has a meaning while there is a peer. When disconnected the first test fails
    // and the manager is not asked, so the answer is false for every view ID.
    return Manager().GetPeerType() != networking::kPeerDisconnected && Manager().IsViewIDMine(*viewID);
}

// The owner is returned as a player number through the out pointer, in the same one-number form
// the NetworkPlayer struct has elsewhere.
void NetworkViewID_INTERNAL_CALL_Internal_GetOwner(const NetworkViewIDValue* viewID, int32_t* player) { *player = Manager().GetViewIDOwner(*viewID); }

bool NetworkViewID_INTERNAL_CALL_Internal_Compare(const NetworkViewIDValue* a, const NetworkViewIDValue* b) { return *a == *b; }

ManagedStringPtr NetworkViewID_INTERNAL_CALL_Internal_GetString(const NetworkViewIDValue* viewID)
{
    return ReturnString(networking::ViewIDText(*viewID));
}

// --- NetworkView: the component ----------------------------------------------------

using networking::NetworkView;

int32_t NetworkView_get_group(ManagedObjectPtr self) { return Self<NetworkView>(self).GetGroup(); }
void NetworkView_set_group(ManagedObjectPtr self, int32_t group) { Self<NetworkView>(self).SetGroup(group); }

int32_t NetworkView_get_stateSynchronization(ManagedObjectPtr self) { return Self<NetworkView>(self).GetStateSynchronization(); }
void NetworkView_set_stateSynchronization(ManagedObjectPtr self, int32_t mode) { Self<NetworkView>(self).SetStateSynchronization(mode); }

// A view that observes nothing gives the script null; only an existing component is wrapped.
ManagedObjectPtr NetworkView_get_observed(ManagedObjectPtr self)
{
    Component* observed = Self<NetworkView>(self).GetObserved();
    return observed != nullptr ? Wrap(observed) : nullptr;
}

// Sets the component the view watches. Null clears it, and so does any object that is not a
// component, without an error being raised.
void NetworkView_set_observed(ManagedObjectPtr self, ManagedObjectPtr component)
{
    NetworkView& view = Self<NetworkView>(self);
    Object* native = NativeOrNull<Object>(component);
    // The type is checked before the static_cast, because that cast checks nothing at run time.
    // The order of the && matters too: IsDerivedFrom may only be called once the native object is
    // known to exist.
    view.SetObserved(native != nullptr && native->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(native) : nullptr);
}

void NetworkView_Internal_GetViewID(ManagedObjectPtr self, NetworkViewIDValue* result) { *result = Self<NetworkView>(self).GetViewID(); }

void NetworkView_INTERNAL_CALL_Internal_SetViewID(ManagedObjectPtr self, const NetworkViewIDValue* viewID)
{
    Self<NetworkView>(self).SetViewID(*viewID);
}

bool NetworkView_INTERNAL_CALL_SetScope(ManagedObjectPtr self, const int32_t* player, bool relevancy)
{
    return Self<NetworkView>(self).SetScope(*player, relevancy);
}

// Only the name is converted here. The argument array goes on as the managed array it came as, so
// its elements are neither checked nor unpacked in this function. The mode is a plain number for
// the view to interpret.
void NetworkView_Internal_RPC(ManagedObjectPtr self, ManagedStringPtr name, int32_t mode, ManagedArrayPtr arguments)
{
    NetworkView& view = Self<NetworkView>(self);
    view.RPC(MarshalledString(name).c_str(), mode, arguments);
}

// The form for a single receiver: a player number takes the place of the mode. Everything else
// matches the call above.
void NetworkView_INTERNAL_CALL_Internal_RPC_Target(ManagedObjectPtr self, ManagedStringPtr name, const int32_t* target, ManagedArrayPtr arguments)
{
    NetworkView& view = Self<NetworkView>(self);
    view.RPCToPlayer(MarshalledString(name).c_str(), *target, arguments);
}

// An ID that no view has gives null to the script, not an error.
ManagedObjectPtr NetworkView_INTERNAL_CALL_Find(const NetworkViewIDValue* viewID)
{
    NetworkView* view = Manager().FindView(*viewID);
    return view != nullptr ? Wrap(view) : nullptr;
}

// --- BitStream: a thin layer over the state packer a network view hands its script --

networking::StatePacker& BitStreamPackerOf(ManagedObjectPtr self)
{
    // Every BitStream binding gets its packer here, so a stream object with no native packer
    // behind it ends in a script null-reference exception. The dereference below relies on that
    // raise not returning to this function.
    auto* packer = NativeOrNull<networking::StatePacker>(self);
    if (packer == nullptr)
        scripting::RaiseNullReferenceException("CHECK_PTR");
    return *packer;
}

bool BitStream_get_isReading(ManagedObjectPtr self) { return BitStreamPackerOf(self).IsReading(); }
bool BitStream_get_isWriting(ManagedObjectPtr self) { return BitStreamPackerOf(self).IsWriting(); }

// Serialize takes the flag by reference and is used for both directions: it sends the flag when
// writing and replaces it when reading. The script's bool comes as a 32-bit number, so it is
// turned into a real bool first and written back as exactly 0 or 1.
void BitStream_Serializeb(ManagedObjectPtr self, int32_t* value)
{
    bool flag = *value != 0;
    BitStreamPackerOf(self).Serialize(flag);
    *value = flag ? 1 : 0;
}

// A character travels as its low 8 bits.
void BitStream_Serializec(ManagedObjectPtr self, uint16_t* value)
{
    // The mask drops the upper byte of the 16-bit script character: 0x0141 is sent as 0x41. The
    // write-back goes through uint8_t because char may be signed; byte 0xE9 would otherwise widen
    // to 0xFFE9 instead of 0x00E9.
    char letter = char(*value & 0xFFu);
    BitStreamPackerOf(self).Serialize(letter);
    *value = uint16_t(uint8_t(letter));
}

// The three calls here hand the caller's own variable to the packer by reference, so a value that
// is read lands there with no copy back. The pointer type selects the overload, and with it the
// width: changing int16_t to int32_t would change what is sent.
void BitStream_Serializes(ManagedObjectPtr self, int16_t* value) { BitStreamPackerOf(self).Serialize(*value); }
void BitStream_Serializei(ManagedObjectPtr self, int32_t* value) { BitStreamPackerOf(self).Serialize(*value); }
void BitStream_Serializef(ManagedObjectPtr self, float* value, float maximumDelta) { BitStreamPackerOf(self).Serialize(*value, maximumDelta); }

// The vector arrives as three floats x, y, z. It is built, passed through the packer and copied
// back without asking for the direction; a packer that leaves the vector alone while writing gives
// the caller the same numbers again.
void BitStream_INTERNAL_CALL_Serializev(ManagedObjectPtr self, float* value, float maximumDelta)
{
    networking::StatePacker& packer = BitStreamPackerOf(self);
    Vector3f vector(value[0], value[1], value[2]);
    packer.Serialize(vector, maximumDelta);
    value[0] = vector.x;
    value[1] = vector.y;
    value[2] = vector.z;
}

// Works like the vector form with four floats in the order x, y, z, w. The constructor arguments
// and the copies below must keep the same order, or the rotation would change on its way through.
void BitStream_INTERNAL_CALL_Serializeq(ManagedObjectPtr self, float* value, float maximumDelta)
{
    networking::StatePacker& packer = BitStreamPackerOf(self);
    Quaternionf rotation(value[0], value[1], value[2], value[3]);
    packer.Serialize(rotation, maximumDelta);
    value[0] = rotation.x;
    value[1] = rotation.y;
    value[2] = rotation.z;
    value[3] = rotation.w;
}

void BitStream_INTERNAL_CALL_Serializen(ManagedObjectPtr self, NetworkViewIDValue* viewID) { BitStreamPackerOf(self).Serialize(*viewID); }

// Strings need the direction, unlike the number types, because the managed string has to be
// converted on the way in and a new one made on the way out.
void BitStream_Serialize(ManagedObjectPtr self, ManagedStringPtr* value)
{
    networking::StatePacker& packer = BitStreamPackerOf(self);
    // Starts empty and stays so when reading: the string the script passed in is not looked at,
    // and the packer fills the text. When writing it holds the script's string as UTF-8.
    EngineString text;
    if (packer.IsWriting())
        text = scripting::ConvertStringToUTF8(*value);
    // This one call serves both directions, so it has to stand after the conversion for writing
    // and before the result for reading.
    packer.Serialize(text);
    // Only reading replaces the script's string. When writing, the reference is left as it was and
    // the script keeps the same string object.
    if (packer.IsReading())
        *value = ReturnString(text);
}

// --- Network and MasterServer: proxy, NAT facilitator, connection tester, master server

// An IPv4 text or a host name; the unset address (0) when it resolves to nothing.
uint32_t ResolveHostAddress(ManagedStringPtr text)
{
    // The lookup runs on the calling thread, and getaddrinfo may wait for a name server when given
    // a host name. A setter that takes a host text can therefore take a while to return; a numeric
    // address needs no such lookup.
    const MarshalledString host(text);
    // The braces set every field to zero. That matters because getaddrinfo reads the flags, socket
    // type and protocol from the hints as well, and leftover values there could make the lookup
    // fail or filter results.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.size() == 0 || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return 0;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    // The result list belongs to this function and must be freed, but only after the address has
    // been copied out of it. The early return above has no list to free.
    freeaddrinfo(found);
    return address;
}

// Host text without the port, or the empty text for an unset endpoint, so scripts do not see an
// all-zero address as if it were a real one. Shared by the facilitator, tester, proxy and master
// server getters.
ManagedStringPtr AddressHostText(const networking::SystemAddress& address)
{
    // The temporary string made by AddressText lives until the whole return expression is done, so
    // its c_str() is still valid while ReturnString reads it. Moving the pointer into a variable
    // first would break that.
    return ReturnString(networking::IsEndpointUnset(address) ? "" : networking::AddressText(address, false).c_str());
}

bool Network_get_useNat() { return Manager().GetUseNat(); }
void Network_set_useNat(bool value)
{
    Manager().SetUseNat(value);
}

// Reading resolves the default facilitator first; writing does not.
ManagedStringPtr Network_get_natFacilitatorIP() { return AddressHostText(Manager().GetFacilitatorAddress()); }
int32_t Network_get_natFacilitatorPort() { return Manager().GetFacilitatorAddress().port; }
void Network_set_natFacilitatorIP(ManagedStringPtr ip)
{
    // Address and port are set by separate properties but stored as one value, so each setter
    // reads the stored pair, changes its half and writes it back. Starting from the stored value
    // avoids resolving the default facilitator as a side effect of a write.
    networking::SystemAddress address = Manager().GetStoredFacilitatorAddress();
    // A text that does not resolve gives 0 here, so the host part is cleared while the port is
    // kept. The previous host does not survive a failed lookup.
    address.binaryAddress = ResolveHostAddress(ip);
    Manager().StoreFacilitatorAddress(address);
}
void Network_set_natFacilitatorPort(int32_t port)
{
    networking::SystemAddress address = Manager().GetStoredFacilitatorAddress();
    // Only the low 16 bits are kept, and the host part stays as it was. The other port setters
    // below narrow the number in the same way.
    address.port = uint16_t(port);
    Manager().StoreFacilitatorAddress(address);
}

ManagedStringPtr Network_get_connectionTesterIP() { return AddressHostText(Manager().GetConnectionTesterAddress()); }
int32_t Network_get_connectionTesterPort() { return Manager().GetConnectionTesterAddress().port; }
// A new tester address starts a new test.
void Network_set_connectionTesterIP(ManagedStringPtr ip)
{
    // There is no separate stored form for the tester: the getter used here is the one the
    // script's properties use. Setting host and port one after the other stores the address twice,
    // the second time with both halves new.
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
    // The GUID type of the first argument selects this Connect overload. No ports are given,
    // unlike in the two address forms, so there is no range check here.
    return Manager().Connect(target, MarshalledString(password).c_str());
}

// The first argument of the manager's call is the only difference between the two tests: false for
// the plain one and true for the NAT one. The script's force flag passes through unchanged.
int32_t Network_TestConnection(bool forceTest) { return Manager().TestConnection(false, forceTest); }
int32_t Network_TestConnectionNAT(bool forceTest) { return Manager().TestConnection(true, forceTest); }

bool Network_get_useProxy() { return Manager().GetUseProxy(); }
void Network_set_useProxy(bool value) { Manager().SetUseProxy(value); }
ManagedStringPtr Network_get_proxyIP() { return AddressHostText(Manager().GetProxyAddress()); }
void Network_set_proxyIP(ManagedStringPtr ip)
{
    // The proxy follows the same pattern as the tester: read the pair, replace one half, store the
    // pair. Setting the host alone leaves the port untouched, and the use-proxy switch is not
    // changed by either.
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

// The master server counterpart of Manager(), fetched on each call in the same way.
networking::MasterServerInterface& Master()
{
    return networking::GetMasterServer();
}

ManagedStringPtr MasterServer_get_ipAddress() { return AddressHostText(Master().GetAddress()); }
void MasterServer_set_ipAddress(ManagedStringPtr ip)
{
    // Reads the whole address so the port survives a change of host. As with the other host
    // setters, a name that does not resolve leaves 0 as the host.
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

// All three converted strings are temporaries of the same statement, so their pointers stay valid
// until RegisterHost returns.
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
    // A local copy of the list, so the size used for the array and the entries read in the loop
    // cannot differ, even if the master server's own list changes in the meantime.
    const std::vector<networking::HostData> hosts = Master().PollHostList();
    ManagedClassPtr hostClass = NetworkCoreClass("HostData");
    ManagedArrayPtr result = scripting::CreateArray(hostClass, sizeof(void*), int32_t(hosts.size()));
    // Without the script class there are no fields to look up and no objects to create, so the
    // function stops here and returns the array as it was created.
    if (hostClass == nullptr)
        return result;
    // Fields are found by name at run time, so the names used below must match the private fields
    // of the script class exactly; the compiler cannot notice a renamed one. A string field is
    // given the string reference itself.
    auto setText = [hostClass](ManagedObjectPtr object, const char* field, const std::string& text) {
        scripting::SetFieldValue(object, scripting::GetClassField(hostClass, field), ReturnString(text.c_str()));
    };
    // A number field is given the address of the value, where the text helper passes the reference
    // itself. The flags also go through here, because these fields are set as 32-bit integers and
    // not as bools.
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
        // A host may have several addresses, so this field is an array of strings with one element
        // per address. It is filled completely before it is stored in the object.
        ManagedArrayPtr ips = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString),
                                                     sizeof(ManagedStringPtr), int32_t(host.ip.size()));
        for (size_t j = 0; j < host.ip.size(); ++j)
            scripting::SetArrayStringElement(ips, int32_t(j), ReturnString(host.ip[j].c_str()));
        scripting::SetFieldValue(object, scripting::GetClassField(hostClass, "m_IP"), ips);
        setInt(object, "m_Port", host.port);
        setInt(object, "m_PasswordProtected", host.passwordProtected ? 1 : 0);
        setText(object, "m_Comment", host.comment);
        setText(object, "m_GUID", host.guid);
        // The entry goes to the same index it has in the received list, so scripts see the hosts
        // in that order. References are stored through the element setter, while the plain player
        // numbers in get_connections are written straight into the array's memory.
        scripting::SetArrayObjectElement(result, int32_t(i), object);
    }
    return result;
}

// Has no state to consult: a script that asks for this view gets null each time.
ManagedObjectPtr NetworkMessageInfo_NullNetworkView() { return nullptr; }

// Ties each script method name to its function. The names are plain text, so the compiler cannot
// check them against the scripts. Entries with INTERNAL_CALL_ in the name take structs by address,
// which is why their functions have pointer parameters. The BitStream overloads are told apart by
// a last letter, and the one without a letter is the string form.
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
// The table's size in bytes divided by that of one entry gives the number of entries. Adding or
// removing a binding stops the build until this number is changed too, so an entry cannot drop out
// unnoticed. It does not check the names.
static_assert(sizeof(kNetworkingCalls) / sizeof(kNetworkingCalls[0]) == 109, "the legacy networking calls");
} // namespace

// The functions and the table above are in an unnamed namespace and cannot be named from other
// source files. This function is outside it, so it can be called from elsewhere to hand the table
// over.
void RegisterNetworkingBindings()
{
    RegisterTable(kNetworkingCalls);
}
