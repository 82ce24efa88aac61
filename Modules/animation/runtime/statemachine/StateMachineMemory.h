#pragma once

// What one animated instance keeps per state machine (the playing state, its time,
// the transition in progress), and the records of one evaluation step: the input the
// Animator fills, the output it reads, the scratch workspace and the per-layer state
// request.

#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"

#include <cstdint>

struct BoundClipSet;
class StateMachineMessageSink;
class StateMachineMixerView;

struct StateMachineMemory
{
    static const char* GetTypeString() { return "StateMachineMemory"; }
    uint32_t m_MotionSetCount = 0;
    OffsetPtr<float> m_MotionSetAutoWeightArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_ExitStateIndex = 0;
    uint32_t m_InterruptedStateIndex = 0;
    int32_t m_TransitionIndex = -1;
    int32_t m_TransitionSourceStateIndex = -1;
    // 1, plus 2 through an entry selector, plus 4 through an exit selector.
    uint32_t m_TransitionType = 1;
    float m_CurrentStatePreviousTime = 0.0f;
    float m_NextStatePreviousTime = 0.0f;
    float m_InterruptedStatePreviousTime = 0.0f;
    float m_ExitStatePreviousTime = 0.0f;
    float m_CurrentStateDuration = 0.0f;
    float m_NextStateDuration = 0.0f;
    float m_NextStateBaseDuration = 0.0f;
    float m_ExitStateDuration = 0.0f;
    float m_InterruptedStateDuration = 0.0f;
    float m_CurrentStateSpeedModifier = 0.0f;
    float m_NextStateSpeedModifier = 0.0f;
    float m_ExitStateSpeedModifier = 0.0f;
    float m_InterruptedStateSpeedModifier = 0.0f;
    float m_TransitionStartTime = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InInterruptedTransition = false;
    bool m_InTransition = false;
    bool m_InDynamicTransition = false;
    bool m_ActiveGotoState = false;
    bool m_FixedTransition = false;
    bool m_CleanAfterTransition = false;
    bool m_ResetPlayableGraph = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_MotionSetCount, m_MotionSetAutoWeightArray, "m_MotionSetAutoWeightArray", transfer);
        transfer.Transfer(m_CurrentStateIndex, "m_CurrentStateIndex");
        transfer.Transfer(m_NextStateIndex, "m_NextStateIndex");
        transfer.Transfer(m_ExitStateIndex, "m_ExitStateIndex");
        transfer.Transfer(m_InterruptedStateIndex, "m_InterruptedStateIndex");
        transfer.Transfer(m_TransitionIndex, "m_TransitionIndex");
        transfer.Transfer(m_TransitionSourceStateIndex, "m_TransitionSourceStateIndex");
        transfer.Transfer(m_TransitionType, "m_TransitionType");
        transfer.Transfer(m_CurrentStatePreviousTime, "m_CurrentStatePreviousTime");
        transfer.Transfer(m_NextStatePreviousTime, "m_NextStatePreviousTime");
        transfer.Transfer(m_InterruptedStatePreviousTime, "m_InterruptedStatePreviousTime");
        transfer.Transfer(m_ExitStatePreviousTime, "m_ExitStatePreviousTime");
        transfer.Transfer(m_CurrentStateDuration, "m_CurrentStateDuration");
        transfer.Transfer(m_NextStateDuration, "m_NextStateDuration");
        transfer.Transfer(m_NextStateBaseDuration, "m_NextStateBaseDuration");
        transfer.Transfer(m_ExitStateDuration, "m_ExitStateDuration");
        transfer.Transfer(m_InterruptedStateDuration, "m_InterruptedStateDuration");
        transfer.Transfer(m_CurrentStateSpeedModifier, "m_CurrentStateSpeedModifier");
        transfer.Transfer(m_NextStateSpeedModifier, "m_NextStateSpeedModifier");
        transfer.Transfer(m_ExitStateSpeedModifier, "m_ExitStateSpeedModifier");
        transfer.Transfer(m_InterruptedStateSpeedModifier, "m_InterruptedStateSpeedModifier");
        transfer.Transfer(m_TransitionStartTime, "m_TransitionStartTime");
        transfer.Transfer(m_TransitionTime, "m_TransitionTime");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
        transfer.Transfer(m_TransitionOffset, "m_TransitionOffset");
        transfer.Transfer(m_InInterruptedTransition, "m_InInterruptedTransition");
        transfer.Transfer(m_InTransition, "m_InTransition");
        transfer.Transfer(m_InDynamicTransition, "m_InDynamicTransition");
        transfer.Transfer(m_ActiveGotoState, "m_ActiveGotoState");
        transfer.Transfer(m_FixedTransition, "m_FixedTransition");
        transfer.Transfer(m_CleanAfterTransition, "m_CleanAfterTransition");
        transfer.Transfer(m_ResetPlayableGraph, "m_ResetPlayableGraph");
        AlignBlobStream(transfer);
    }
};

// One per layer; all zero when created.
struct StateRequest
{
    // A full path, path or name id; 0 = none (a pending start offset when a
    // transition set m_ActiveGotoState).
    uint32_t m_StateID = 0;
    float m_NormalizedTime = 0.0f;
    // Seconds, converted by the state's duration when applied.
    float m_TimeOffset = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionTime = 0.0f;
    bool m_FixedDuration = false;
};

struct StateMachineInput
{
    float m_DeltaTime = 0.0f;
    const BoundClipSet* m_BoundClipSet = nullptr;
    float m_Speed = 1.0f;
    ValueArray* m_Values = nullptr;
    // One per motion set.
    const float* m_MotionSetWeights = nullptr;
    StateRequest* m_StateRequest = nullptr;
    int32_t m_FirstEval = 0;
    StateMachineMessageSink* m_MessageSink = nullptr;
    int32_t m_LayerIndex = 0;
};

// Message bits: 1 enter, 2 exit, 4 update, 8 move, 16 IK; selectors 32 and 64; 128
// nothing yet.
constexpr uint32_t kStateMessageUnset = 128;
constexpr uint32_t kStateMessagesEnter = 25;
constexpr uint32_t kStateMessagesExit = 26;
constexpr uint32_t kStateMessagesUpdate = 28;
constexpr uint32_t kStateMachineEnterMessage = 32;
constexpr uint32_t kStateMachineExitMessage = 64;

struct StateMachineOutput
{
    uint32_t m_CurrentStateMessages = kStateMessageUnset;
    uint32_t m_NextStateMessages = kStateMessageUnset;
    uint32_t m_ExitStateMessages = kStateMessageUnset;
    // One state machine mixer per motion set, set by the Animator.
    StateMachineMixerView* const* m_StateMixers = nullptr;
    bool m_IKOnFeet = false;
    bool m_DefaultPoseFallback = false;
    bool m_Interrupted = false;
    bool m_TransitionCompleted = false;
};

struct MotionSetBlendTreeRecords
{
    uint32_t m_Count = 0;
    BlendTreeInput** m_Inputs = nullptr;
    BlendTreeOutput** m_Outputs = nullptr;
    BlendTreeWorkspace** m_Workspaces = nullptr;
};

struct StateMachineWorkspace
{
    MotionSetBlendTreeRecords* m_BlendTreeRecords = nullptr;
    const ValueArrayConstant* m_ValuesConstant = nullptr;
    // Where the controller workspace keeps its trigger reset mask.
    bool* const* m_TriggerResetMask = nullptr;
    uint32_t m_MaxBlendTreeNodeCount = 0;
};

struct ParameterContext
{
    const ValueArrayConstant* m_ValueConstant = nullptr;
    const ValueArray* m_Values = nullptr;
};

// Creation returns null, having freed what it took, when the allocator runs dry.
StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& constant, RuntimeAllocator& allocator);
void DestroyStateMachineMemory(StateMachineMemory* memory, RuntimeAllocator& allocator);
// The largest node count over every blend tree of every state and motion set.
uint32_t GetMaxBlendTreeNodeCount(const StateMachineConstant& constant);
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& constant, uint32_t maxBlendTreeNodeCount, RuntimeAllocator& allocator);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, RuntimeAllocator& allocator);
MotionSetBlendTreeRecords* CreateMotionSetBlendTreeRecords(uint32_t motionSetCount, uint32_t nodeCapacity, uint32_t leafCapacity, RuntimeAllocator& allocator);
void DestroyMotionSetBlendTreeRecords(MotionSetBlendTreeRecords* records, RuntimeAllocator& allocator);
StateMachineOutput* CreateStateMachineOutput(RuntimeAllocator& allocator);
void DestroyStateMachineOutput(StateMachineOutput* output, RuntimeAllocator& allocator);
ParameterContext* CreateParameterContext(RuntimeAllocator& allocator);
void DestroyParameterContext(ParameterContext* context, RuntimeAllocator& allocator);

// Whether a stored memory fits its machine: one auto weight per motion set, state
// indices inside the machine and a running transition inside its list.
bool IsStateMachineMemoryValid(const StateMachineMemory& memory, const StateMachineConstant& constant);

// The running transition (from the any-state list when its source is -1); null when
// none.
const TransitionConstant* GetActiveTransition(const StateMachineConstant& constant, const StateMachineMemory& memory);
inline bool IsAnyStateTransition(const StateMachineMemory& memory)
{
    return memory.m_TransitionSourceStateIndex == -1;
}
