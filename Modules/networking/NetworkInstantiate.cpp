#include "Modules/networking/NetworkManager.h"

#include "Modules/networking/NetworkView.h"
#include "Modules/networking/RPCInvocation.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptDestroy.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"

#include <algorithm>

namespace networking
{
namespace
{
constexpr uint8_t kPrefabIsGameObject = 255;
constexpr int32_t kInstantiateMode = kRPCAll | kRPCBuffered;
// The smallest compact view ID: a count claiming more IDs than this many bits each
// could hold in what is left of the payload is malformed.
constexpr size_t kSmallestViewIDBits = 16;

const char* const kNetworkInstantiate = "__RPCNetworkInstantiate";
const char* const kNetworkDestroy = "__RPCNetworkDestroy";

// The fields of an instantiation, in the order they travel.
struct InstantiatePayload
{
    int32_t group = 0;
    GUID guid;
    uint8_t componentIndex = kPrefabIsGameObject;
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf(0, 0, 0, 1);
    // A growable array of the default label, not a stack or temporary block: only
    // the memory accounting differs, and reading learns the count on the way.
    std::vector<NetworkViewID> viewIDs;
};

// Both directions through one packer in full mode; reading refuses a view ID count
// that is negative or more than the rest of the payload can hold.
bool SerializePayload(StatePacker& packer, BitStream& stream, InstantiatePayload& payload)
{
    packer.Serialize(payload.group);
    for (int i = 0; i < 4; ++i)
    {
        int32_t word = int32_t(payload.guid.data[i]);
        packer.Serialize(word);
        payload.guid.data[i] = uint32_t(word);
    }
    char index = char(payload.componentIndex);
    packer.Serialize(index);
    payload.componentIndex = uint8_t(index);
    packer.Serialize(payload.position, 0.0f);
    packer.Serialize(payload.rotation, 0.0f);
    int32_t count = int32_t(payload.viewIDs.size());
    packer.Serialize(count);
    if (!packer.IsOk())
        return false;
    if (packer.IsReading())
    {
        if (count < 0 || size_t(count) > stream.GetNumberOfUnreadBits() / kSmallestViewIDBits)
            return false;
        payload.viewIDs.assign(size_t(count), NetworkViewID());
    }
    for (NetworkViewID& viewID : payload.viewIDs)
        packer.Serialize(viewID);
    return packer.IsOk();
}

// A prefab's or clone's views: the GameObject's own in component order, then each
// child's subtree in child order.
void CollectViews(GameObject& gameObject, std::vector<NetworkView*>& views)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFrom(&NetworkView::s_TypeRecord))
            views.push_back(static_cast<NetworkView*>(component));
    }
    Transform* transform = gameObject.GetTransformPtr();
    if (transform == nullptr)
        return;
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            CollectViews(*child, views);
}

GameObject* GameObjectOf(Object& object)
{
    if (object.IsDerivedFrom(&GameObject::s_TypeRecord))
        return static_cast<GameObject*>(&object);
    if (object.IsDerivedFrom(&Component::s_TypeRecord))
        return static_cast<Component&>(object).GetGameObjectPtr();
    return nullptr;
}

// At once: while the world plays the way a script's Destroy without delay goes (the
// behaviours stop now, the objects go at the end of the frame), otherwise right away.
void DestroyGameObjectNow(GameObject& gameObject)
{
    if (IsWorldPlaying())
        DestroyObjectFromScript(gameObject.GetInstanceID(), 0.0f);
    else
        DestroyObjectImmediate(&gameObject);
}

bool IsListed(const std::vector<NetworkView*>& views, const NetworkView* view)
{
    return std::find(views.begin(), views.end(), view) != views.end();
}
} // namespace

const StoredNetworkManager* NetworkManager::GetPrefabTable() const
{
    return m_PrefabTable != nullptr ? m_PrefabTable : GetStoredNetworkManagerOrNull();
}

Object* NetworkManager::Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation,
                                    int32_t group)
{
    if (m_PeerType == kPeerDisconnected)
    {
        LogError("Failed Network.Instantiate because we are not connected.");
        return nullptr;
    }
    GameObject* gameObject = GameObjectOf(prefab);
    if (gameObject == nullptr)
    {
        LogError("The prefab '%s' reference must be a component or game object.", prefab.GetName());
        return nullptr;
    }
    InstantiatePayload payload;
    const StoredNetworkManager* table = GetPrefabTable();
    if (table == nullptr || !table->GetAssetID(gameObject->GetInstanceID(), payload.guid))
    {
        LogError("The object %s must be a prefab in the project view.", gameObject->GetName());
        return nullptr;
    }
    if (&prefab != gameObject)
        payload.componentIndex = uint8_t(gameObject->GetComponentIndex(static_cast<Component*>(&prefab)));
    payload.group = group;
    payload.position = position;
    payload.rotation = rotation;
    std::vector<NetworkView*> views;
    CollectViews(*gameObject, views);
    for (size_t i = 0; i < views.size(); ++i)
        payload.viewIDs.push_back(AllocateViewID());

    BitStream stream;
    StatePacker writer(stream, false);
    SerializePayload(writer, stream, payload);
    const NetworkViewID key = payload.viewIDs.empty() ? NetworkViewID() : payload.viewIDs[0];
    SendRPC(kNetworkInstantiate, kInstantiateMode, stream, key, uint32_t(group));
    stream.ResetReadPointer();
    return InstantiateFromPayload(stream, GetLocalAddress(), m_Peer->GetTime());
}

Object* NetworkManager::InstantiateFromPayload(BitStream& stream, const SystemAddress& sender, uint64_t timestamp)
{
    InstantiatePayload payload;
    StatePacker reader(stream, true);
    if (!SerializePayload(reader, stream, payload))
    {
        LogError("Network.Instantiate received a malformed payload from %s", AddressText(sender, true).c_str());
        return nullptr;
    }
    const StoredNetworkManager* table = GetPrefabTable();
    const AssetToPrefabMap* prefabs = table != nullptr ? &table->GetAssetToPrefab() : nullptr;
    const AssetToPrefabMap::const_iterator entry =
        prefabs != nullptr ? prefabs->find(payload.guid) : AssetToPrefabMap::const_iterator();
    if (prefabs == nullptr || entry == prefabs->end())
    {
        LogError("Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
                 "project");
        return nullptr;
    }
    GameObject* gameObject = entry->second.instanceID != 0 ? PPtr<GameObject>(entry->second.instanceID).Get() : nullptr;
    if (gameObject == nullptr)
    {
        LogError("Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = gameObject;
    if (payload.componentIndex != kPrefabIsGameObject)
    {
        if (payload.componentIndex >= gameObject->GetComponentCount())
        {
            LogError("Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = gameObject->GetComponentAtIndex(payload.componentIndex);
    }

    CloneMap map;
    Object* clone = CloneAndPlaceObject(*source, nullptr, payload.position, payload.rotation, map);
    GameObject* root = clone != nullptr ? GameObjectOf(*clone) : nullptr;
    if (root == nullptr)
        return clone;
    // Every view has its ID before it wakes.
    std::vector<NetworkView*> views;
    CollectViews(*root, views);
    size_t next = 0;
    for (NetworkView* view : views)
    {
        view->SetManager(this);
        if (next == payload.viewIDs.size())
            break;
        view->SetViewID(payload.viewIDs[next++]);
    }
    for (size_t i = next; i < views.size(); ++i)
        views[i]->SetManager(this);
    if (next != views.size() || next != payload.viewIDs.size())
        LogError("Network.Instantiate received non-matching number of view id's as contained in prefab");
    AwakeClonedObjects(clone, map);
    const int32_t rootID = root->GetInstanceID();
    SendOnNetworkInstantiate(*root, sender, timestamp);
    // A script's OnNetworkInstantiate may have destroyed what it was told of.
    return FindInstanceIDInTable(rootID) != nullptr ? clone : nullptr;
}

void NetworkManager::SendOnNetworkInstantiate(GameObject& gameObject, const SystemAddress& sender, uint64_t timestamp)
{
    const int32_t id = gameObject.GetInstanceID();
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
            continue;
        MonoBehaviour& script = static_cast<MonoBehaviour&>(*component);
        if (script.GetInstance() == nullptr)
        {
            LogErrorFor(id, "Network instantiated object, %s, has a missing script component attached",
                        gameObject.GetName());
            continue;
        }
        if (ManagedMethodPtr method = script.FindScriptMethod("OnNetworkInstantiate"))
        {
            BitStream empty;
            InvokeRPCMethod(*this, script, method, empty, sender, NetworkViewID(), timestamp, id);
        }
        if (FindInstanceIDInTable(id) != &gameObject)
            return;
    }
    Transform* transform = gameObject.GetTransformPtr();
    for (size_t i = 0; transform != nullptr && i < transform->GetChildrenCount(); ++i)
    {
        const int32_t childID = transform->GetChild(i).GetGameObjectPtr() != nullptr
                                    ? transform->GetChild(i).GetGameObjectPtr()->GetInstanceID()
                                    : 0;
        if (GameObject* child = childID != 0 ? static_cast<GameObject*>(FindInstanceIDInTable(childID)) : nullptr)
            SendOnNetworkInstantiate(*child, sender, timestamp);
        if (FindInstanceIDInTable(id) != &gameObject)
            return;
        transform = gameObject.GetTransformPtr();
    }
}

void NetworkManager::RPCNetworkInstantiate(RPCParameters* parameters)
{
    NetworkManager& self = *static_cast<NetworkManager*>(parameters->userData);
    BitStream stream(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    InstantiatePayload payload;
    StatePacker reader(stream, true);
    if (!SerializePayload(reader, stream, payload))
    {
        self.LogError("Network.Instantiate received a malformed payload from %s",
                      AddressText(parameters->sender, true).c_str());
        return;
    }
    const ConnectedPlayer* player = self.FindPlayerByAddress(parameters->sender);
    if (player == nullptr || ((player->receiveMask >> (payload.group & 31)) & 1u) == 0)
    {
        self.LogInfo("Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A client creates what the server sends it; a server what a client makes of the
    // IDs it was given, and nothing under another player's IDs: the payload comes from
    // an unchecked peer, and IDs it does not own would collide with (or take over) the
    // views of their owner. A client that had no ID left sent the zero ID and was
    // already told its allocation failed.
    if (self.m_PeerType == kPeerClient && parameters->sender != self.m_ServerAddress)
        return;
    if (self.m_PeerType == kPeerServer)
        for (const NetworkViewID& viewID : payload.viewIDs)
            if (self.m_Allocator.FindOwner(viewID) != player->playerID)
            {
                self.LogError("Refused Network.Instantiate with view ID %s from player %d, who does not own it",
                              ViewIDText(viewID).c_str(), player->playerID);
                return;
            }
    stream.ResetReadPointer();
    self.InstantiateFromPayload(stream, parameters->sender, parameters->remoteTimestamp);
    stream.ResetReadPointer();
    self.RelayRPC(kNetworkInstantiate, kInstantiateMode, NetworkViewID(), uint32_t(payload.group),
                  parameters->remoteTimestamp, parameters->sender, stream);
}

void NetworkManager::Destroy(const NetworkViewID& viewID)
{
    if (m_DebugLevel >= 1)
        LogMessage(FormatString("Destroying object with view ID '%s'", ViewIDText(viewID).c_str()).c_str(), 0, "", 0,
                   kLogPlain);
    NetworkView* view = FindView(viewID);
    if (view == nullptr)
    {
        LogMessage("Couldn't destroy object because the associate network view was not found", 0, "", 0, kLogError);
        return;
    }
    const uint32_t group = uint32_t(view->GetGroup());
    if (GameObject* gameObject = view->GetGameObjectPtr())
        DestroyGameObjectNow(*gameObject);
    m_Stream.Reset();
    WriteCompactViewID(m_Stream, viewID);
    if (m_PeerType == kPeerClient)
    {
        if (const ConnectedPlayer* server = FindPlayer(0))
            SendRPCToPlayer(kNetworkDestroy, *server, m_Stream, group);
    }
    else
        BroadcastRPC(kNetworkDestroy, m_Stream, kUnassignedSystemAddress, nullptr, group);
}

void NetworkManager::RPCNetworkDestroy(RPCParameters* parameters)
{
    NetworkManager& self = *static_cast<NetworkManager*>(parameters->userData);
    BitStream stream(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    NetworkViewID viewID;
    if (!ReadCompactViewID(stream, viewID))
    {
        self.LogError("Network.Destroy received a malformed view ID from %s",
                      AddressText(parameters->sender, true).c_str());
        return;
    }
    self.LogFull("Network destroying view ID '%s'", ViewIDText(viewID).c_str());
    // A client destroys what the server tells it to; a server only a client's own
    // views on that client's word: the call comes from an unchecked peer, and taken
    // as asked any client could remove the scene's and every other player's objects
    // from the whole game.
    if (self.m_PeerType == kPeerClient && parameters->sender != self.m_ServerAddress)
        return;
    if (self.m_PeerType == kPeerServer)
    {
        const int32_t sender = self.GetPlayerIDFromAddress(parameters->sender);
        if (sender == -1 || self.m_Allocator.FindOwner(viewID) != sender)
        {
            self.LogError("Refused Network.Destroy of view ID %s from player %d, who does not own it",
                          ViewIDText(viewID).c_str(), sender);
            return;
        }
    }
    uint32_t group = 0;
    if (NetworkView* view = self.FindView(viewID))
    {
        group = uint32_t(view->GetGroup());
        if (GameObject* gameObject = view->GetGameObjectPtr())
            DestroyGameObjectNow(*gameObject);
    }
    else
        self.LogError("Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                      ViewIDText(viewID).c_str());
    if (self.m_PeerType == kPeerServer)
    {
        stream.ResetReadPointer();
        self.BroadcastRPC(kNetworkDestroy, stream, parameters->sender, nullptr, group);
    }
}

void NetworkManager::DestroyPlayerObjects(int32_t playerID)
{
    if (m_PeerType == kPeerClient && playerID != m_PlayerID)
    {
        LogError("A client can only destroy his own player objects, %d is a remote player", playerID);
        return;
    }
    LogInfo("Destroying objects belonging to player %d", playerID);
    int32_t destroyed = 0;
    // Destroying a view takes it (and maybe others of its GameObject) out of the lists,
    // so each list is walked from a copy and a view is taken only while still listed.
    for (const std::vector<NetworkView*>* list : {&m_Sources, &m_NonSyncSources})
    {
        const std::vector<NetworkView*> views = *list;
        for (NetworkView* view : views)
        {
            if (!IsListed(*list, view) || m_Allocator.FindOwner(view->GetViewID()) != playerID)
                continue;
            Destroy(view->GetViewID());
            ++destroyed;
        }
    }
    if (destroyed == 0)
        LogMessage(FormatString("No objects for the given player ID were deleted %d", playerID).c_str(), 0, "", 0,
                   kLogPlain);
}
} // namespace networking
