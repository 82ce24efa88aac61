#pragma once

#include "Modules/networking/NetworkViewID.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <cstdint>
#include <vector>

namespace networking
{
class NetworkManager;
class StatePacker;

// The state messages: the complete state once to each player, then changes only.
constexpr uint8_t kStateUpdateDelta = 127;
constexpr uint8_t kStateUpdateInitial = 128;

// How a view's observed state travels: off, reliable and delta compressed, or
// unreliable (any other non-zero value).
enum NetworkStateMode : int32_t
{
    kStateSyncOff = 0,
    kStateSyncReliableDeltaCompressed = 1,
    kStateSyncUnreliable = 2,
};

// A bit per player slot; bits past the count are clear.
class PlayerSlotBits
{
public:
    uint32_t GetCount() const { return m_Count; }
    bool Test(uint32_t slot) const { return slot < m_Count && ((m_Words[slot / 32] >> (slot % 32)) & 1u) != 0; }
    void Set(uint32_t slot, bool value);
    // New bits take the fill value; a count of 0 frees the words.
    void Resize(uint32_t count, bool fill);
    void Clear() { Resize(0, false); }

private:
    std::vector<uint32_t> m_Words;
    uint32_t m_Count = 0;
};

inline constexpr char kObservedReferenceTypeString[] = "PPtr<Component>";
using ObservedReference = ReferenceByID<kObservedReferenceTypeString>;

// The component that makes a GameObject take part in legacy networking (class 148):
// its view ID, the observed component whose state is synchronised and how, its group
// (0 to 31), and per player slot whether it is in that player's scope and whether
// that player has the initial state. The player's network manager keeps it in its
// list of all views from Awake, and, while enabled and active, in its list of
// synchronised views (mode not off) or of the others. Main thread.
class NetworkView final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 148;

    NetworkView(MemoryLabel label, CreationMode mode);
    ~NetworkView() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    // A missing observed component becomes the GameObject's Transform.
    void Reset() override;
    void Update() override {}
    void AddToManager() override;
    void RemoveFromManager() override;

    // Outside play a view placed in a scene gets a scene ID of its own: a new one when
    // it has none, else its own unless another view holds it. While the world plays
    // IDs stay as stored.
    void SetupSceneViewID();

    NetworkViewID GetViewID() const { return m_ViewID; }
    void SetViewID(const NetworkViewID& viewID);
    int32_t GetGroup() const { return m_Group; }
    // 0 to 31; any other group is refused with an error and the group stays.
    void SetGroup(int32_t group);
    int32_t GetStateSynchronization() const { return m_StateSynchronization; }
    // Takes effect on the manager's lists when the view is next added to it.
    void SetStateSynchronization(int32_t mode) { m_StateSynchronization = mode; }
    Component* GetObserved() const;
    int32_t GetObservedInstanceID() const { return m_Observed.instanceID; }
    void SetObserved(Component* component);
    const SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }

    // False, with an error, for a player not in the manager's table.
    bool SetScope(int32_t playerID, bool inScope);
    void SetScopeIndex(int32_t slot, bool inScope);
    bool IsInScope(int32_t slot) const { return slot >= 0 && m_Scope.Test(uint32_t(slot)); }
    const PlayerSlotBits& GetScope() const { return m_Scope; }
    void SetInitialStateSent(int32_t slot, bool sent);
    bool IsInitialStateSent(int32_t slot) const { return slot >= 0 && m_InitialStateSent.Test(uint32_t(slot)); }
    // On disconnection: nobody has the initial state, and no owner is known.
    void ClearInitialState();

    // Sends the observed state to the players that qualify (every player but the
    // target when broadcasting, else the target alone): the initial state to those
    // who have not had it, a delta to the others; players out of scope get nothing.
    void SendState(const SystemAddress& target, bool broadcast);
    void SendStateToAllButOwner() { SendState(m_OwnerAddress, true); }
    // The whole message into the stream; the packer's changed flag (false also when
    // the observed component is missing or of a kind not synchronised).
    bool WriteState(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous, int32_t previousSize,
                    uint8_t identifier);
    // Applies a state message whose body is positioned after the view ID; a script
    // observed is told the sender's player and the message's time (ms, 0 without one).
    // 'timestamp' is the sender's time in seconds, -1 for a state sent without one.
    void ReceiveState(BitStream& body, uint8_t identifier, int32_t sender = -1, double timestamp = -1.0);

    // Calls a method of this GameObject's scripts by name: by mode (0 the server, 1
    // the others, 2 everybody, this peer first; bit 2 buffered on the server), or on
    // one player, through the server when this client is not connected to it. Nothing
    // goes out unconnected, for a group whose sending is off, or for arguments that do
    // not match the method.
    void RPC(const char* name, int32_t mode, ManagedArrayPtr arguments);
    void RPCToPlayer(const char* name, int32_t playerID, ManagedArrayPtr arguments);
    // The handler every script call name is registered with (user data: the manager):
    // a server passes the call on by mode, or to its target player; the view of the
    // call's ID then runs it.
    static void OnRPCReceived(RPCParameters* parameters);
    // Registers a script method name as a call of the player's manager.
    static void RegisterRPCName(const char* name);

    // The state bytes last sent and last applied (the delta bases).
    std::vector<uint8_t>& GetLastSentState() { return m_LastSentState; }
    std::vector<uint8_t>& GetLastReceivedState() { return m_LastReceivedState; }
    bool HasReceivedInitialState() const { return m_InitialStateReceived; }
    void SetReceivedInitialState(bool received) { m_InitialStateReceived = received; }

    // The manager the view belongs to (the player's one unless a test gives another);
    // set before Awake.
    void SetManager(NetworkManager* manager) { m_Manager = manager; }
    // The manager goes first: the view forgets it and its lists.
    void DetachFromManager()
    {
        m_InAllViews = false;
        m_Manager = nullptr;
    }
    NetworkManager& GetManager();

private:
    // Writes or applies the observed component's values; false when nothing was
    // packed: it is missing, of a kind not synchronised ('supported' false), or a
    // script that packed nothing. A script is told the sender's player and the
    // message's time in seconds (-1 and -1.0 when writing).
    bool SerializeObserved(StatePacker& packer, bool& supported, int32_t sender, double timestamp);
    // A script's own state through its OnSerializeNetworkView with a BitStream over the
    // packer; false when its GameObject is inactive, it has no instance or no such
    // method.
    bool SerializeScript(Component& script, StatePacker& packer, int32_t sender, double timestamp);

    NetworkViewID m_ViewID;
    ObservedReference m_Observed;
    SystemAddress m_OwnerAddress;
    int32_t m_Group = 0;
    int32_t m_StateSynchronization = kStateSyncReliableDeltaCompressed;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    PlayerSlotBits m_InitialStateSent;
    PlayerSlotBits m_Scope;
    bool m_InitialStateReceived = false;
    bool m_InAllViews = false;
    NetworkManager* m_Manager = nullptr;
};
} // namespace networking
