/*
 * Keeps one component of a GameObject synchronised with the other players of a legacy network
 * session, and stores the view's ID, owner and per-slot bits. SendState sorts the qualifying
 * players into those who need the initial state and those who need a delta, WriteState frames each
 * message, and SerializeObserved packs the values through a StatePacker. ReceiveState runs the
 * same SerializeObserved with a reading packer, so both directions share one field order. In
 * reliable mode the last sent and last received bytes are the bases for the next delta, so an
 * initial state has to arrive before any delta is accepted.
 */
#include "Modules/networking/NetworkView.h"

#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/legacy/LegacyAnimationModule.h"
#include "Modules/networking/NetworkManager.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/StackOrTempArray.h"

TypeRecord networking::NetworkView::s_TypeRecord;

namespace networking
{
namespace
{
// The core class table's row of the managed BitStream.
constexpr int32_t kCoreClassBitStreamRow = 17;

// The stored view ID: its number and kind; the level prefix is not stored.
struct StoredViewID
{
    static const char* GetTypeString() { return "NetworkViewID"; }
    // The two key strings name the fields in the serialized data, so renaming one stops existing
    // data from being matched to it.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "m_ID");
        transfer.Transfer(type, "m_Type");
    }
    uint32_t id = 0;
    uint32_t type = 0;
};
} // namespace

void PlayerSlotBits::Set(uint32_t slot, bool value)
{
    // A slot past the count is ignored rather than grown into, so callers that need a new slot
    // call Resize first.
    if (slot >= m_Count)
        return;
    // The word is the slot divided by 32 and the bit is the remainder: slot 37 is bit 5 of word 1.
    if (value)
        m_Words[slot / 32] |= 1u << (slot % 32);
    else
        m_Words[slot / 32] &= ~(1u << (slot % 32));
}

void PlayerSlotBits::Resize(uint32_t count, bool fill)
{
    if (count == 0)
    {
        m_Words.clear();
        m_Words.shrink_to_fit();
        m_Count = 0;
        return;
    }
    const uint32_t old = m_Count;
    // The count is rounded up to whole words. Growing from 3 to 40 slots gives two words, the loop
    // below fills slots 3 to 39, and the final mask keeps the low 8 bits of the second word. Slots
    // 0 to 2 keep their values.
    m_Words.resize((count + 31) / 32, 0);
    // This has to be updated before the loop, because Set refuses any slot at or past m_Count.
    // When shrinking, the loop does not run and only the mask clears leftover bits.
    m_Count = count;
    for (uint32_t slot = old; slot < count; ++slot)
        Set(slot, fill);
    // Bits of the last word past the count stay clear.
    if (count % 32 != 0)
        m_Words.back() &= (1u << (count % 32)) - 1u;
}

NetworkView::NetworkView(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
    // A zero address stands for "no known owner"; SetViewID and ClearInitialState write the same
    // value.
    m_OwnerAddress.binaryAddress = 0;
}

NetworkView::~NetworkView() = default;

NetworkManager& NetworkView::GetManager()
{
    // The manager is looked up on first use, so one given through SetManager beforehand is kept.
    // After DetachFromManager the pointer is null again, and the next call here would bind the
    // view to the global manager.
    if (m_Manager == nullptr)
        m_Manager = &GetNetworkManager();
    return *m_Manager;
}

void NetworkView::CleanupOnMainThread()
{
    // The flag is true only between Awake and either this cleanup or DetachFromManager. Testing it
    // first keeps a detached view from fetching a manager again just to be removed from lists it
    // is no longer in.
    if (m_InAllViews)
        GetManager().RemoveNetworkView(*this);
    m_InAllViews = false;
    Behaviour::CleanupOnMainThread();
}

void NetworkView::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    GetManager().AddNetworkView(*this);
    m_InAllViews = true;
    GameObject* gameObject = GetGameObjectPtr();
    // The view ID is settled before the prefix test below, since SetupSceneViewID may replace
    // m_ViewID and with it the kind being tested. A view on an inactive GameObject keeps its
    // stored ID at this point.
    if (gameObject != nullptr && gameObject->IsActive())
        SetupSceneViewID();
    // A scene view loaded from a file belongs to the level being loaded.
    if ((mode & 1) != 0 && m_ViewID.kind == 1)
        m_ViewID.levelPrefix = GetManager().GetLevelPrefix();
}

void NetworkView::SetupSceneViewID()
{
    if (IsWorldPlaying())
        return;
    NetworkManager& manager = GetManager();
    // An ID equal to a default-constructed one counts as "none yet". Any other ID goes through the
    // manager, which returns the one to use, so the result must be assigned back.
    if (m_ViewID == NetworkViewID())
    {
        if (manager.GetDebugLevel() > 0)
            LogMessage("Allocating scene view ID to new object", 0, "", 0, kLogPlain);
        m_ViewID = manager.NextSceneViewID();
    }
    else
        m_ViewID = manager.ValidateSceneViewID(*this, m_ViewID);
}

void NetworkView::Reset()
{
    Behaviour::Reset();
    // The test is on the resolved component, not on the stored instance ID, so an ID that no
    // longer resolves is replaced as well. Without a GameObject or Transform the reference becomes
    // 0.
    if (GetObserved() != nullptr)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    m_Observed.instanceID = transform != nullptr ? transform->GetInstanceID() : 0;
}

void NetworkView::AddToManager()
{
    GetManager().AddSourceView(*this, m_StateSynchronization != kStateSyncOff);
}

void NetworkView::RemoveFromManager()
{
    GetManager().RemoveSourceView(*this);
}

// Besides storing the ID, this works out who owns the view. An ID of this peer gets the local
// address, a server looks up the address of the player the ID belongs to, and any other peer
// records no owner. SendStateToAllButOwner later relies on that address to leave the owner out.
void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    NetworkManager& manager = GetManager();
    manager.LogFull("Assigning a view ID: old view ID '%s', new view ID '%s'\n", ViewIDText(m_ViewID).c_str(),
                    ViewIDText(viewID).c_str());
    if (manager.IsViewIDMine(viewID))
        m_OwnerAddress = manager.GetLocalAddress();
    else if (manager.GetPeerType() == kPeerServer)
        m_OwnerAddress = manager.GetPlayerAddress(manager.GetViewIDOwner(viewID));
    else
        m_OwnerAddress.binaryAddress = 0;
    // Players who joined since the view last changed see it.
    m_Scope.Resize(manager.GetPlayerSlotCount(), true);
    m_ViewID = viewID;
}

void NetworkView::SetGroup(int32_t group)
{
    if (group < 0 || group > 31)
    {
        LogMessage("Groups must be between 0 and 31.", 0, "", 0, kLogError, GetInstanceID());
        return;
    }
    m_Group = group;
}

Component* NetworkView::GetObserved() const
{
    // The reference is held as an instance ID and resolved on each call, so the result can be null
    // even after a successful SetObserved, and callers have to test it.
    return PPtr<Component>(m_Observed.instanceID).Get();
}

void NetworkView::SetObserved(Component* component)
{
    m_Observed.instanceID = component != nullptr ? component->GetInstanceID() : 0;
}

bool NetworkView::SetScope(int32_t playerID, bool inScope)
{
    NetworkManager& manager = GetManager();
    const ConnectedPlayer* player = manager.FindPlayer(playerID);
    // Scope is kept by slot, not by player ID, so the ID is translated first. A player found in
    // the table but with slot -1 is handled like an unknown one, because there is no bit to
    // change.
    if (player != nullptr && player->playerSlot != -1)
    {
        SetScopeIndex(player->playerSlot, inScope);
        return true;
    }
    manager.LogErrorFor(GetInstanceID(), "Player index %d not found when setting scope in network view %s", playerID,
                        ViewIDText(m_ViewID).c_str());
    return false;
}

void NetworkView::SetScopeIndex(int32_t slot, bool inScope)
{
    if (slot < 0)
        return;
    NetworkManager& manager = GetManager();
    const char* const where = inScope ? "in" : "out of";
    if (uint32_t(slot) < m_Scope.GetCount())
    {
        m_Scope.Set(uint32_t(slot), inScope);
        manager.LogInfo("Scope index %d is now %s scope for %s", slot, where, ViewIDText(m_ViewID).c_str());
        return;
    }
    // Growing fills the slots in between with "out of scope", and only the requested slot takes
    // the given value. With a count of 2, setting slot 5 to true gives a count of 6 in which slots
    // 2 to 4 are out and 5 is in.
    m_Scope.Resize(uint32_t(slot) + 1, false);
    m_Scope.Set(uint32_t(slot), inScope);
    manager.LogInfo("New scope index %d is now %s scope for %s", slot, where, ViewIDText(m_ViewID).c_str());
}

void NetworkView::SetInitialStateSent(int32_t slot, bool sent)
{
    if (slot < 0)
        return;
    if (uint32_t(slot) < m_InitialStateSent.GetCount())
    {
        m_InitialStateSent.Set(uint32_t(slot), sent);
        GetManager().LogInfo("Initial state being sent to index %d", slot);
        return;
    }
    // A slot past the count already reads as "not sent", so clearing it needs no storage. Setting
    // it grows the bits, and the slots in between stay "not sent".
    if (!sent)
        return;
    m_InitialStateSent.Resize(uint32_t(slot) + 1, false);
    m_InitialStateSent.Set(uint32_t(slot), true);
}

void NetworkView::ClearInitialState()
{
    m_InitialStateSent.Clear();
    m_OwnerAddress.binaryAddress = 0;
}

// Handles both directions: each Serialize call writes the local value or overwrites it with the
// received one, depending on the packer. The order of the calls is therefore the message layout,
// and changing it breaks exchange with peers that use the old order. The kinds are tried from the
// rigid body down to scripts, and 'supported' tells the caller whether a false result means an
// unknown kind or just that nothing was packed.
bool NetworkView::SerializeObserved(StatePacker& packer, bool& supported, int32_t sender, double timestamp)
{
    supported = false;
    Component* observed = GetObserved();
    if (observed == nullptr)
        return false;
    // A rigid body, through the physics module: its state is fetched first, and when
    // reading applied after its four values.
    PhysicsModuleInterface* physics = GetPhysicsModule();
    Vector3f position, velocity, angularVelocity;
    Quaternionf rotation;
    // A false result, or no physics module, falls through to the type tests below. A rigid body
    // matches none of them, so without the module it ends up reported as not supported.
    if (physics != nullptr && physics->GetRigidbodyNetworkState(*observed, position, rotation, velocity, angularVelocity))
    {
        supported = true;
        packer.Serialize(position, 0.00001f);
        packer.Serialize(rotation, 0.0001f);
        packer.Serialize(velocity, 0.00001f);
        packer.Serialize(angularVelocity, 0.00001f);
        if (packer.IsReading())
            physics->SetRigidbodyNetworkState(*observed, position, rotation, velocity, angularVelocity);
        return true;
    }
    if (observed->IsDerivedFrom(&Transform::s_TypeRecord))
    {
        supported = true;
        Transform& transform = *static_cast<Transform*>(observed);
        // The current local values are loaded in both directions. When writing they are what is
        // sent; when reading they are what stays in place for anything the message does not
        // supply.
        Vector3f position = transform.GetLocalPosition();
        Quaternionf rotation = transform.GetLocalRotation();
        Vector3f scale = transform.GetLocalScale();
        packer.Serialize(position, 0.00001f);
        packer.Serialize(rotation, 0.0001f);
        packer.Serialize(scale, 0.00001f);
        if (packer.IsReading())
            transform.SetLocalPositionRotationScale(position, rotation, scale);
        return true;
    }
    // A legacy Animation, through its module: each state's enabled flag, weight and
    // time; both sides know the number of states.
    if (observed->IsDerivedFrom(&Animation::s_TypeRecord))
    {
        LegacyAnimationModuleInterface* animations = GetLegacyAnimationModule();
        // Without the module nothing can be packed, but the kind is still marked as supported, so
        // the callers do not log an unsupported type.
        if (animations == nullptr)
        {
            supported = true;
            return false;
        }
        supported = true;
        Animation& animation = *static_cast<Animation*>(observed);
        const int32_t count = animations->GetStateCount(animation);
        // A negative count is treated as zero, which leaves an empty array and a loop that does
        // nothing.
        StackOrTempArray<LegacyAnimationStateRecord> records(size_t(count > 0 ? count : 0));
        // Filled from the component on both sides: a state a cut message does not reach
        // is applied as it was, like an unread Transform or body value.
        animations->GetStates(animation, records.data(), int32_t(records.size()));
        for (LegacyAnimationStateRecord& record : records)
        {
            packer.Serialize(record.enabled);
            packer.Serialize(record.weight, 0.01f);
            packer.Serialize(record.time, 0.01f);
        }
        if (packer.IsReading())
            animations->SetStates(animation, records.data(), int32_t(records.size()));
        return true;
    }
    if (observed->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
    {
        supported = true;
        return SerializeScript(*observed, packer, sender, timestamp);
    }
    return false;
}

// The cast relies on SerializeObserved having checked that the component derives from
// MonoBehaviour. True means that the script method was invoked, not that it put anything into the
// stream; WriteState asks the packer about that separately.
bool NetworkView::SerializeScript(Component& component, StatePacker& packer, int32_t sender, double timestamp)
{
    MonoBehaviour& script = static_cast<MonoBehaviour&>(component);
    GameObject* gameObject = script.GetGameObjectPtr();
    ManagedObjectPtr instance = script.GetInstance();
    ManagedClassPtr bitStreamClass = GetCoreScriptingClasses().Class(kCoreClassBitStreamRow);
    if (gameObject == nullptr || !gameObject->IsActive() || instance == nullptr || bitStreamClass == nullptr)
        return false;
    ManagedMethodPtr method = script.FindScriptMethod("OnSerializeNetworkView");
    if (method == nullptr)
        return false;
    // The managed stream points at the packer only for the call.
    ManagedObjectPtr stream = scripting::CreateObject(bitStreamClass);
    scripting::SetWrapperNativePointer(stream, &packer);
    // These values are passed to the method by address, so the struct has to outlive Invoke. Its
    // field order is what the managed side reads, so fields must not be reordered here alone.
    struct
    {
        double timestamp;
        int32_t sender;
        NetworkViewID viewID;
    } info = {timestamp, sender, m_ViewID};
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    call.SetLogContextInstanceID(script.GetInstanceID());
    call.AddObject(stream);
    call.AddValuePointer(&info);
    call.ClampArgumentCount();
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
    // The packer is a local of WriteState or ReceiveState. Clearing the pointer keeps a script
    // that stored the stream object from reaching a packer that no longer exists.
    scripting::SetWrapperNativePointer(stream, nullptr);
    return true;
}

bool NetworkView::WriteState(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous, int32_t previousSize,
                             uint8_t identifier)
{
    NetworkManager& manager = GetManager();
    // SendState uses one stream for its delta and its initial message, so earlier content has to
    // go first. The message then holds the timestamp marker, the time, the state identifier, the
    // compact view ID and the packed values, with one relay byte in front of it all when going
    // through the proxy.
    stream.Reset();
    // Through the proxy, the proxy passes what follows the prefix on to the server.
    if (manager.IsClientThroughProxy())
        stream.WriteUInt8(kProxyRelayToServer);
    stream.WriteUInt8(kIdTimestamp);
    stream.WriteUInt64(manager.GetPeer().GetTime());
    stream.WriteUInt8(identifier);
    WriteCompactViewID(stream, m_ViewID);
    StatePacker packer(stream, newState, previous, previousSize, false);
    bool supported = false;
    // The sender's own script is told neither a sender nor a time.
    if (!SerializeObserved(packer, supported, -1, -1.0))
    {
        if (GetObserved() != nullptr && !supported)
            manager.LogErrorFor(GetInstanceID(),
                                "Network View synchronization of  %s is not supported. Pack the state manually from a script.",
                                GetObserved()->GetType()->className);
        return false;
    }
    // False here means that nothing differs from the previous state, which SendState uses to skip
    // a delta altogether.
    return packer.HasChanged();
}

void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
    NetworkManager& manager = GetManager();
    const bool client = manager.GetPeerType() == kPeerClient;
    std::vector<const ConnectedPlayer*> deltas;
    std::vector<const ConnectedPlayer*> initials;
    // The player table is copied, and both lists below hold pointers into the copy. It must stay
    // alive and unmodified until the last send.
    const std::vector<ConnectedPlayer> players = manager.GetPlayers();
    for (const ConnectedPlayer& player : players)
    {
        // A client skips these tests and considers each entry of its table. On a server with
        // players A, B and C and target A, broadcasting leaves B and C, while not broadcasting
        // leaves only A; the group must also be enabled for the player.
        if (!client && ((broadcast ? player.address == target : player.address != target) ||
                        !manager.IsSendingEnabled(player.address, m_Group)))
            continue;
        // An entry without a slot has no scope or initial-state bit to keep.
        if (player.playerSlot < 0)
            continue;
        // A slot the view has never recorded starts in scope, so a player who joined after the
        // last SetViewID still receives state.
        if (uint32_t(player.playerSlot) >= m_Scope.GetCount())
            SetScopeIndex(player.playerSlot, true);
        if (!IsInScope(player.playerSlot))
            continue;
        if (IsInitialStateSent(player.playerSlot))
            deltas.push_back(&player);
        else
        {
            initials.push_back(&player);
            // Marking the slot here makes the next SendState treat this player as a delta
            // recipient.
            SetInitialStateSent(player.playerSlot, true);
        }
    }
    const bool reliable = m_StateSynchronization == kStateSyncReliableDeltaCompressed;
    BitStream stream;
    // Deltas go out before initial states because they are encoded against m_LastSentState, which
    // the initial block replaces.
    if (!deltas.empty())
    {
        std::vector<uint8_t> newState;
        newState.reserve(m_LastSentState.capacity());
        // Reliable mode compares with the last sent bytes and collects the new ones. Unreliable
        // mode passes neither, so its messages do not depend on an earlier one having arrived,
        // which is why they may be sent unreliable and sequenced.
        const bool changed = reliable ? WriteState(stream, &newState, m_LastSentState.data(), int32_t(m_LastSentState.size()),
                                                   kStateUpdateDelta)
                                      : WriteState(stream, nullptr, nullptr, 0, kStateUpdateDelta);
        if (changed)
        {
            for (const ConnectedPlayer* player : deltas)
                if (!manager.SendStateMessage(stream, reliable ? kReliableOrdered : kUnreliableSequenced, *player, false))
                    manager.LogErrorFor(GetInstanceID(),
                                        player->proxied ? "Failed to send relayed state update" : "Failed to send state update");
            manager.LogFull("Sending generic state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                            ViewIDText(m_ViewID).c_str());
            // The new bytes become the base for the next delta. This happens only when something
            // was sent; an unchanged state leaves the base that the receivers also hold. In
            // unreliable mode newState is empty, so the base becomes empty too.
            m_LastSentState.swap(newState);
        }
    }
    if (!initials.empty())
    {
        std::vector<uint8_t> newState;
        if (reliable)
            WriteState(stream, &newState, nullptr, 0, kStateUpdateInitial);
        else
            WriteState(stream, nullptr, nullptr, 0, kStateUpdateInitial);
        // Initial states are sent reliable and ordered in both modes, unlike the deltas of an
        // unreliable view.
        for (const ConnectedPlayer* player : initials)
            if (!manager.SendStateMessage(stream, kReliableOrdered, *player, true))
                manager.LogErrorFor(GetInstanceID(),
                                    player->proxied ? "Failed to send relayed initial update" : "Failed to send initial update");
        manager.LogFull("Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                        ViewIDText(m_ViewID).c_str());
        m_LastSentState.swap(newState);
    }
}

void NetworkView::ReceiveState(BitStream& body, uint8_t identifier, int32_t sender, double timestamp)
{
    NetworkManager& manager = GetManager();
    const bool reliable = m_StateSynchronization == kStateSyncReliableDeltaCompressed;
    // An initial state is read without a base, so the old one is dropped. Keeping it would decode
    // the message against bytes the sender did not use.
    if (identifier == kStateUpdateInitial)
    {
        m_InitialStateReceived = true;
        m_LastReceivedState.clear();
    }
    else if (reliable && !m_InitialStateReceived)
    {
        manager.LogErrorFor(GetInstanceID(),
                            "Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
                            ViewIDText(m_ViewID).c_str());
        return;
    }
    std::vector<uint8_t> newState;
    // The new buffer starts at the size of the base, zero filled: after a 24-byte state it holds
    // 24 zero bytes, and after an initial message none.
    if (reliable)
        newState.resize(m_LastReceivedState.size(), 0);
    StatePacker packer(body, reliable ? &newState : nullptr, reliable ? m_LastReceivedState.data() : nullptr,
                       reliable ? int32_t(m_LastReceivedState.size()) : 0, true);
    bool supported = false;
    if (!SerializeObserved(packer, supported, sender, timestamp))
    {
        // A script that packed nothing (inactive, no instance or no method) is of a
        // synchronised kind all the same.
        if (GetObserved() != nullptr && !supported)
            LogMessage("Network View synchronization error. Received packet but the observed class is not supported as a "
                       "synchronization type",
                       0, "", 0, kLogError, GetInstanceID());
        else if (GetObserved() == nullptr)
            LogMessage("Receiving state for an object whose network view exists but the observed object no longer exists", 0,
                       "", 0, kLogPlain, GetInstanceID());
    }
    manager.LogFull("Received state update for view ID %s\n", ViewIDText(m_ViewID).c_str());
    // What was just read becomes the base for the next delta, matching the swap SendState makes on
    // the sending side. For an unreliable view newState is empty, so no base is kept.
    m_LastReceivedState.swap(newState);
}

template<class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization", 0x800000);
    transfer.Transfer(m_Observed, "m_Observed");
    // The ID goes through a temporary that is filled from the view in either direction, so a field
    // absent from the data being read keeps its present value.
    StoredViewID stored;
    stored.id = m_ViewID.id;
    stored.type = uint32_t(m_ViewID.kind);
    transfer.Transfer(stored, "m_ViewID", 0x10);
    // Only the number and kind are copied back, leaving the level prefix as it was; Awake sets it
    // later for views of kind 1 when its mode has bit 0 set.
    if (transfer.IsReading())
    {
        m_ViewID.id = stored.id;
        m_ViewID.kind = int32_t(stored.type);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NetworkView)

QUARN_INSTANTIATE_TRANSFERS(NetworkView);
} // namespace networking

void RegisterNetworkViewType()
{
    // Being static, the registration info is built on the first call and stays valid until the
    // program ends. The factory has to be filled in before RegisterType is given the info.
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&networking::NetworkView::s_TypeRecord, &Behaviour::s_TypeRecord, "NetworkView", "",
            networking::NetworkView::kClassID, int32_t(sizeof(networking::NetworkView)), false, true);
    s_Info.factory = ProduceObjectOfClass<networking::NetworkView>;
    TypeRegistry::RegisterType(s_Info);
    // Script methods marked as calls become calls of the player's manager when their
    // class is first cached.
    SetRPCMethodCallback(&networking::NetworkView::RegisterRPCName);
}
