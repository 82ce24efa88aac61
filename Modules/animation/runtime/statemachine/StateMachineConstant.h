#pragma once

// The immutable records of an animator state machine: its states, the transitions out
// of them and out of any state, the flattened entry and exit nodes of nested machines
// (selectors), and the conditions on the controller's parameters that transitions test.

#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

// Destinations below this are state indices; from it on, selector state positions.
constexpr uint32_t kSelectorStateIdBase = 30000;
constexpr uint32_t kNoDestination = 0xFFFFFFFF;

enum ConditionMode : uint32_t
{
    kConditionIf = 1,
    kConditionIfNot = 2,
    kConditionGreater = 3,
    kConditionLess = 4,
    kConditionEquals = 6,
    kConditionNotEqual = 7,
};

enum InterruptionSource : int32_t
{
    kInterruptionNone = 0,
    kInterruptionSource = 1,
    kInterruptionDestination = 2,
    kInterruptionSourceThenDestination = 3,
    kInterruptionDestinationThenSource = 4,
};

struct ConditionConstant
{
    static const char* GetTypeString() { return "ConditionConstant"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    uint32_t m_ConditionMode = kConditionIf;
    uint32_t m_EventID = 0;
    float m_EventThreshold = 0.0f;
    // Carried for the file format; nothing evaluates it.
    float m_ExitTime = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ConditionMode, "m_ConditionMode");
        transfer.Transfer(m_EventID, "m_EventID");
        transfer.Transfer(m_EventThreshold, "m_EventThreshold");
        transfer.Transfer(m_ExitTime, "m_ExitTime");
    }
};

struct TransitionConstant
{
    static const char* GetTypeString() { return "TransitionConstant"; }
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    uint32_t m_DestinationState = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_ID = 0;
    uint32_t m_UserID = 0;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    float m_ExitTime = 0.9f;
    bool m_HasExitTime = false;
    bool m_HasFixedDuration = false;
    int32_t m_InterruptionSource = kInterruptionNone;
    bool m_OrderedInterruption = true;
    bool m_CanTransitionToSelf = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_ConditionConstantCount, m_ConditionConstantArray, "m_ConditionConstantArray", transfer);
        transfer.Transfer(m_DestinationState, "m_DestinationState");
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_UserID, "m_UserID");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
        transfer.Transfer(m_TransitionOffset, "m_TransitionOffset");
        transfer.Transfer(m_ExitTime, "m_ExitTime");
        transfer.Transfer(m_HasExitTime, "m_HasExitTime");
        transfer.Transfer(m_HasFixedDuration, "m_HasFixedDuration");
        AlignBlobStream(transfer);
        transfer.Transfer(m_InterruptionSource, "m_InterruptionSource");
        transfer.Transfer(m_OrderedInterruption, "m_OrderedInterruption");
        transfer.Transfer(m_CanTransitionToSelf, "m_CanTransitionToSelf");
        AlignBlobStream(transfer);
    }
};

struct SelectorTransitionConstant
{
    static const char* GetTypeString() { return "SelectorTransitionConstant"; }
    uint32_t m_Destination = 0;
    // No condition: always taken.
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Destination, "m_Destination");
        TransferBlobArray(m_ConditionConstantCount, m_ConditionConstantArray, "m_ConditionConstantArray", transfer);
    }
};

struct SelectorStateConstant
{
    static const char* GetTypeString() { return "SelectorStateConstant"; }
    // Tried in order.
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorTransitionConstant>> m_TransitionConstantArray;
    // The nested machine's id, sent with its enter and exit messages.
    uint32_t m_FullPathID = 0;
    bool m_IsEntry = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_TransitionConstantCount, m_TransitionConstantArray, "m_TransitionConstantArray", transfer);
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_IsEntry, "m_IsEntry");
        AlignBlobStream(transfer);
    }
};

// What states of version 2 and older stored per motion set: the clip ids their blend
// tree leaves named, and where that motion set's clips start in the clip list. Read
// only to renumber the leaves.
struct LeafInfoConstant
{
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    dynamic_array<uint32_t> m_IDArray{kMemTempAlloc};
    uint32_t m_IndexOffset = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_IDArray, "m_IDArray");
        transfer.Transfer(m_IndexOffset, "m_IndexOffset");
    }
};

struct StateConstant;

// Renumbers the clip index of every node of the state's blend trees from the leaf
// infos of older data: for each entry k (at most one per motion set) and position l
// of its ids equal to the stored index, the index becomes l + its offset, the last
// match winning. A state without motion sets keeps its indices.
void RemapStateConstantLeafClips(StateConstant& state, const LeafInfoConstant* leafInfos, size_t leafInfoCount);

struct StateConstant
{
    static const char* GetTypeString() { return "StateConstant"; }
    // 3: the current layout; 2 and older number their leaves' clips through a leaf
    // info per motion set; 1 and older carry no usable cycle offset.
    static constexpr int16_t kVersion = 3;
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;
    // One per motion set: the position in m_BlendTreeConstantArray, -1 for no motion.
    uint32_t m_BlendTreeConstantIndexCount = 0;
    OffsetPtr<int32_t> m_BlendTreeConstantIndexArray;
    uint32_t m_BlendTreeConstantCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    uint32_t m_SpeedParamID = 0;
    uint32_t m_MirrorParamID = 0;
    uint32_t m_CycleOffsetParamID = 0;
    uint32_t m_TimeParamID = 0;
    float m_Speed = 1.0f;
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = true;
    bool m_WriteDefaultValues = true;
    bool m_Loop = false;
    bool m_Mirror = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        SetBlobVersion(transfer, kVersion);
        TransferBlobArray(m_TransitionConstantCount, m_TransitionConstantArray, "m_TransitionConstantArray", transfer);
        TransferBlobArray(m_BlendTreeConstantIndexCount, m_BlendTreeConstantIndexArray, "m_BlendTreeConstantIndexArray", transfer);
        TransferBlobArray(m_BlendTreeConstantCount, m_BlendTreeConstantArray, "m_BlendTreeConstantArray", transfer);
        transfer.Transfer(m_NameID, "m_NameID");
        transfer.Transfer(m_PathID, "m_PathID");
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_TagID, "m_TagID");
        transfer.Transfer(m_SpeedParamID, "m_SpeedParamID");
        transfer.Transfer(m_MirrorParamID, "m_MirrorParamID");
        transfer.Transfer(m_CycleOffsetParamID, "m_CycleOffsetParamID");
        transfer.Transfer(m_TimeParamID, "m_TimeParamID");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_IKOnFeet, "m_IKOnFeet");
        transfer.Transfer(m_WriteDefaultValues, "m_WriteDefaultValues");
        transfer.Transfer(m_Loop, "m_Loop");
        transfer.Transfer(m_Mirror, "m_Mirror");
        // The four flags end on a 4-byte boundary, so no byte is skipped; the step still
        // marks the stored type tree, which must match the files' trees.
        AlignBlobStream(transfer);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1))
                m_CycleOffset = 0.0f;
            if (transfer.IsVersionAtMost(2))
            {
                dynamic_array<LeafInfoConstant> leafInfos(kMemTempAlloc);
                transfer.Transfer(leafInfos, "m_LeafInfoArray");
                RemapStateConstantLeafClips(*this, leafInfos.data(), leafInfos.size());
            }
        }
    }
};

struct StateMachineConstant
{
    static const char* GetTypeString() { return "StateMachineConstant"; }
    uint32_t m_StateConstantCount = 0;
    OffsetPtr<OffsetPtr<StateConstant>> m_StateConstantArray;
    // Tried before the current state's own transitions.
    uint32_t m_AnyStateTransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    uint32_t m_SelectorStateConstantCount = 0;
    OffsetPtr<OffsetPtr<SelectorStateConstant>> m_SelectorStateConstantArray;
    uint32_t m_DefaultState = 0;
    // The layers that play this machine; every state has one blend tree index each.
    uint32_t m_MotionSetCount = 0;

    const StateConstant& GetState(uint32_t index) const { return *m_StateConstantArray[index]; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Whether everything a step indexes with stays inside the machine: states,
// transitions, selectors and conditions present; destinations naming a state or a
// selector of the machine (or none); the default state a state (when there are any);
// one blend tree index per motion set, each -1 or a tree of the state.
bool IsStateMachineConstantValid(const StateMachineConstant& constant);

template<class TransferFunction>
void StateMachineConstant::Transfer(TransferFunction& transfer)
{
    TransferBlobArray(m_StateConstantCount, m_StateConstantArray, "m_StateConstantArray", transfer);
    TransferBlobArray(m_AnyStateTransitionConstantCount, m_AnyStateTransitionConstantArray, "m_AnyStateTransitionConstantArray", transfer);
    TransferBlobArray(m_SelectorStateConstantCount, m_SelectorStateConstantArray, "m_SelectorStateConstantArray", transfer);
    transfer.Transfer(m_DefaultState, "m_DefaultState");
    transfer.Transfer(m_MotionSetCount, "m_MotionSetCount");
    if constexpr (TransferFunction::IsReading())
    {
        // A machine that fails the check is left without states and the read
        // reported corrupt.
        const bool readFailed = transfer.GetCachedReader().IsOutOfBounds();
        if (readFailed || !IsStateMachineConstantValid(*this))
        {
            m_StateConstantCount = 0;
            m_StateConstantArray.Set(nullptr);
            m_AnyStateTransitionConstantCount = 0;
            m_AnyStateTransitionConstantArray.Set(nullptr);
            m_SelectorStateConstantCount = 0;
            m_SelectorStateConstantArray.Set(nullptr);
            m_MotionSetCount = 0;
            if (!readFailed)
                BlobTransferDetail::FailRead(transfer);
        }
    }
}

// Creation stores the given records as offset pointers (a null one stays null) and
// returns null, having freed what it took, when the allocator runs dry. Destruction
// frees a record's own arrays and the record, never the records they point to.
ConditionConstant* CreateConditionConstant(uint32_t mode, uint32_t parameterID, float threshold, RuntimeAllocator& allocator);
TransitionConstant* CreateTransitionConstant(ConditionConstant* const* conditions, uint32_t conditionCount, uint32_t destination, float duration, float offset,
    float exitTime, bool hasExitTime, bool hasFixedDuration, int32_t interruptionSource, bool orderedInterruption, bool canTransitionToSelf,
    uint32_t fullPathID, uint32_t id, uint32_t userID, RuntimeAllocator& allocator);
SelectorTransitionConstant* CreateSelectorTransitionConstant(ConditionConstant* const* conditions, uint32_t count, uint32_t destination,
    RuntimeAllocator& allocator);
SelectorStateConstant* CreateSelectorStateConstant(SelectorTransitionConstant* const* transitions, uint32_t count, uint32_t fullPathID, bool isEntry,
    RuntimeAllocator& allocator);
StateConstant* CreateStateConstant(TransitionConstant* const* transitions, uint32_t count, uint32_t speedParamID, bool ikOnFeet, bool writeDefaultValues,
    bool mirror, float speed, float cycleOffset, uint32_t mirrorParamID, uint32_t cycleOffsetParamID, uint32_t timeParamID,
    BlendTreeConstant* const* blendTrees, uint32_t motionSetCount, uint32_t nameID, uint32_t pathID, uint32_t fullPathID, uint32_t tagID, bool loop,
    RuntimeAllocator& allocator);
StateMachineConstant* CreateStateMachineConstant(StateConstant* const* states, uint32_t stateCount, uint32_t defaultState,
    TransitionConstant* const* anyStateTransitions, uint32_t anyStateCount, SelectorStateConstant* const* selectors, uint32_t selectorCount,
    uint32_t motionSetCount, RuntimeAllocator& allocator);
void DestroyConditionConstant(ConditionConstant* condition, RuntimeAllocator& allocator);
void DestroyTransitionConstant(TransitionConstant* transition, RuntimeAllocator& allocator);
void DestroySelectorTransitionConstant(SelectorTransitionConstant* transition, RuntimeAllocator& allocator);
void DestroySelectorStateConstant(SelectorStateConstant* selector, RuntimeAllocator& allocator);
void DestroyStateConstant(StateConstant* state, RuntimeAllocator& allocator);
void DestroyStateMachineConstant(StateMachineConstant* constant, RuntimeAllocator& allocator);

// The first state whose full path, path or name id is id; -1 (state null) when none.
int32_t FindStateIndex(const StateMachineConstant& constant, uint32_t id, const StateConstant** state = nullptr);
// Null when the state has no motion in that motion set.
const BlendTreeConstant* GetBlendTreeConstant(const StateConstant& state, uint32_t motionSetIndex);

// The old stored name of m_PathID, entered at module start-up.
void RegisterStateConstantRenames();
