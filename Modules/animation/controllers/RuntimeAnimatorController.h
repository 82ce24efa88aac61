#pragma once

// The base of every controller an Animator can play (class id 93, abstract): the one
// interface through which Animators, override controllers and controller playables
// read a controller's constant, clips, names and behaviours, and the two user lists
// that carry change messages: the objects using the controller, and the clips it
// depends on. Main thread only.

#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>
#include <vector>

struct ClipBindingSet;
struct ControllerConstant;
class MessageDescriptor;

extern MessageDescriptor kDidModifyAnimatorController;

inline constexpr char kControllerClipReferenceTypeString[] = "PPtr<AnimationClip>";
inline constexpr char kBehaviourReferenceTypeString[] = "PPtr<MonoBehaviour>";
inline constexpr char kRuntimeAnimatorControllerReferenceTypeString[] = "PPtr<RuntimeAnimatorController>";
using ControllerReference = ReferenceByID<kRuntimeAnimatorControllerReferenceTypeString>;
using ControllerClipReference = ReferenceByID<kControllerClipReferenceTypeString>;
using BehaviourReference = ReferenceByID<kBehaviourReferenceTypeString>;

// A state of a layer, and the slice of the behaviour indices that belongs to it.
struct StateKey
{
    static const char* GetTypeString() { return "StateKey"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    uint32_t m_StateID = 0;
    int32_t m_LayerIndex = -1;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateID, "m_StateID");
        transfer.Transfer(m_LayerIndex, "m_LayerIndex");
    }
    // State first (unsigned), then layer (signed): the order the ranges are stored and
    // searched in.
    bool operator<(const StateKey& other) const
    {
        return m_StateID != other.m_StateID ? m_StateID < other.m_StateID : m_LayerIndex < other.m_LayerIndex;
    }
};

struct StateRange
{
    static const char* GetTypeString() { return "StateRange"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    uint32_t m_StartIndex = 0;
    uint32_t m_Count = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StartIndex, "m_StartIndex");
        transfer.Transfer(m_Count, "m_Count");
    }
};

// The ranges as stored, a sequence of (key, range) pairs stored as a map: the reader
// keeps their order and count.
struct StateRangeSequence : std::vector<std::pair<StateKey, StateRange>>
{
};

template<>
struct SerializeTraits<StateRangeSequence>
{
    typedef std::pair<StateKey, StateRange> value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(StateRangeSequence& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(StateRangeSequence& data, size_t size) { data.resize(size); }
};

// Where each state's behaviours are listed: per state key a slice of the index list,
// each index naming an entry of the controller's behaviour list.
struct StateMachineBehaviourVectorDescription
{
    static const char* GetTypeString() { return "StateMachineBehaviourVectorDescription"; }
    StateRangeSequence m_StateMachineBehaviourRanges;
    dynamic_array<uint32_t> m_StateMachineBehaviourIndices{kMemDynamicArray};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineBehaviourRanges, "m_StateMachineBehaviourRanges");
        transfer.Transfer(m_StateMachineBehaviourIndices, "m_StateMachineBehaviourIndices");
        transfer.Align();
    }
    // Whether the ranges can be searched by bisection and indexed: strictly ascending
    // keys, every slice inside the index list and every index inside a behaviour list
    // of the given length.
    bool IsValid(size_t behaviourCount) const;
    // The slice of the state, or null when the state has no behaviours; count set.
    const uint32_t* FindBehaviourIndices(const StateKey& key, uint32_t& count) const;
    void Clear();
};

class RuntimeAnimatorController : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 93;

    RuntimeAnimatorController(MemoryLabel label, CreationMode mode);
    ~RuntimeAnimatorController() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Tells the users the controller changes, then drops both lists' links.
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    virtual ControllerConstant* GetControllerConstant(bool forEvaluation = false) = 0;
    virtual ClipBindingSet* GetClipBindingSet() = 0;
    virtual dynamic_array<ControllerClipReference>& GetClipList() = 0;
    virtual EngineString LookupNameByHash(uint32_t id) const = 0;
    virtual dynamic_array<BehaviourReference>& GetBehaviourList() = 0;
    virtual const StateMachineBehaviourVectorDescription& GetBehaviourDescription() const = 0;
    virtual bool IsMultiThreadedStateMachine() const = 0;
    // The clip override table of an override controller; null here.
    virtual const void* GetClipOverridePairs() const { return nullptr; }
    // Makes the controller a user of every clip of CopyClipList that resolves (the
    // links of an earlier call are dropped first).
    virtual void RefreshClipDependencies();
    // Instance ids of the controller's clips (0 for an empty place).
    virtual dynamic_array<int32_t> CopyClipList() const = 0;

    void SendMessageToUsers(const MessageDescriptor& message) { m_Users.SendMessage(message); }
    UserList& GetUsers() { return m_Users; }
    UserList& GetClipDependencies() { return m_ClipDependencies; }

private:
    UserList m_Users;
    UserList m_ClipDependencies;
};

void RegisterRuntimeAnimatorControllerType();
