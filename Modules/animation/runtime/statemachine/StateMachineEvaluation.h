#pragma once

// One evaluation step of one state machine of one animated instance: advances the
// current state, applies a script's state request, searches the transitions, advances
// and completes a running transition and cross-fades the current and next state on the
// Animator's playables. Allocates nothing.

#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"

#include <cstdint>

// Where EvaluateState reports: the message mask of the evaluated state and the
// state machine mixers (one per motion set).
struct StateEvaluationContext
{
    uint32_t* m_Messages = nullptr;
    StateMachineMixerView* const* m_Mixers = nullptr;
};

void EvaluateStateMachine(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, StateMachineMemory& memory,
    StateMachineWorkspace& workspace);

// Advances the current or the next state; useGotoOffset applies the request's time
// offset to the next state's start time.
void EvaluateState(const ValueArrayConstant* parameters, const StateConstant& state, const StateMachineInput& input, StateMachineOutput& output,
    StateMachineMemory& memory, const StateEvaluationContext& context, MotionSetBlendTreeRecords& records, bool isCurrent, bool useGotoOffset);
// Weights the state's leaves on its state mixers and hands their settings to the clip
// playables; returns the state's duration at speed 1 (0 without motion).
float EvaluateStateBlendTrees(const StateConstant& state, const StateEvaluationContext& context, MotionSetBlendTreeRecords& records,
    const ValueArrayConstant* parameters, const StateMachineInput& input, bool isCurrent);
// Binds the clips of the current or next state's leaves to its state mixers' inputs in
// leaf order and clears the clips of the remaining inputs before the fallback input.
void BindStateClips(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, const StateMachineMemory& memory,
    bool isCurrent);
// Binds and evaluates the current state once when the Animator builds its graph.
void EvaluateCurrentState(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, StateMachineMemory& memory,
    StateMachineWorkspace& workspace);

// |m_Speed| x speed parameter x input speed; stores the speed parameter (1 without
// one) as the current or next state's speed modifier.
float GetStateSpeed(const StateConstant& state, const ValueArrayConstant* parameters, const StateMachineInput& input, StateMachineMemory& memory,
    bool isCurrent);
// In an interrupted transition the current slot is a frozen pose timed by the next
// state's base duration.
void UpdateCurrentStateDurationFromBase(const StateConstant& current, const ValueArrayConstant* parameters, const StateMachineInput& input,
    StateMachineMemory& memory);
inline float GetMirrorCycleOffset(bool mirror)
{
    return mirror ? 0.5f : 0.0f;
}
void CleanAfterTransition(StateMachineOutput& output, StateMachineMemory& memory);
// Non-zero inputs of a motion set's current or next state mixer (1 for the current one
// in an interrupted transition).
uint32_t CountActiveStateInputs(const StateMachineOutput& output, const StateMachineMemory& memory, uint32_t motionSet, bool isCurrent);
