#pragma once

// When a state machine leaves its state: conditions on the parameters, exit times
// crossed during the step, the transition lists in their fixed order, selectors
// followed to a state, and the start of a transition recorded in the memory.

#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"

#include <cstdint>

// The normalized times of the list's state at the end (current) and the start
// (previous) of the step.
struct TransitionTimes
{
    float current = 0.0f;
    float previous = 0.0f;
};

// Shared by every transition tested in a step; each test resets it first.
struct TransitionResult
{
    bool passed = false;
    float overshoot = 0.0f;
};

// List kinds: 0 the any-state list, 1 the current state's, 2 the next state's.
enum TransitionListKind : int32_t
{
    kAnyStateList = 0,
    kSourceStateList = 1,
    kDestinationStateList = 2,
};

bool EvaluateCondition(const ConditionConstant& condition, const ValueArrayConstant* parameters, const ValueArray& values);
void EvaluateTransition(const TransitionConstant& transition, const TransitionTimes& times, TransitionResult& result, const ValueArrayConstant* parameters,
    const ValueArray& values);
bool EvaluateSelectorTransition(const SelectorTransitionConstant& transition, const ValueArrayConstant* parameters, const ValueArray& values);
// Flags the trigger slots that If conditions of the list consume.
void FlagTriggersForReset(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* parameters,
    StateMachineWorkspace& workspace);
// Follows selectors from destination to a state index (0 when none is taken or the
// Animator is gone).
uint32_t ResolveDestinationState(const StateMachineConstant& constant, const ValueArrayConstant* parameters, const ValueArray& values, uint32_t destination,
    const StateMachineInput& input, StateMachineMemory& memory, StateMachineWorkspace& workspace);
// Searches the first count transitions of a list; true when one started.
bool EvaluateTransitionList(const OffsetPtr<TransitionConstant>* list, uint32_t count, const TransitionTimes& times, TransitionResult& result,
    const ValueArrayConstant* parameters, const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output,
    StateMachineMemory& memory, StateMachineWorkspace& workspace, int32_t sourceStateIndex);

int32_t GetInterruptionListCount(int32_t source);
int32_t GetInterruptionListKind(int32_t source, int32_t position);
int32_t GetInterruptionListPosition(int32_t source, int32_t kind);
int32_t GetTransitionListStateIndex(int32_t kind, const StateMachineMemory& memory);
const OffsetPtr<TransitionConstant>* GetTransitionList(int32_t kind, const StateMachineConstant& constant, const StateMachineMemory& memory);
uint32_t GetTransitionListCount(int32_t kind, const StateMachineConstant& constant, const StateMachineMemory& memory);
