/*
 * Tests transitions against the parameter values and the step's normalized times, and writes the
 * start of the first one that passes into the memory, the output and the state request.
 * EvaluateTransitionList drives this: a test without side effects comes first, then the winner's
 * triggers are flagged and its destination is followed through selectors to a state index. Sending
 * selector messages can leave the Animator invalid, so the walk checks for that and gives up
 * early. The interruption helpers at the end turn an interruption source into an order of lists,
 * and a list kind into the array and count to search.
 */
#include "Modules/animation/runtime/statemachine/Transitions.h"

#include "Modules/animation/AnimationPlayables.h"

#include <cmath>

namespace
{
// The parameter's description, or null when the id is not described or its slot lies
// outside the values of its type.
const ValueConstant* FindParameter(const ValueArrayConstant* parameters, const ValueArray& values, uint32_t id)
{
    const int32_t entry = ValueArrayConstant::FindValueIndex(parameters, id);
    if (entry < 0)
        return nullptr;
    const ValueConstant& value = parameters->m_ValueArray[uint32_t(entry)];
    // Bools and triggers share the bool array, so both are bounded by its count. Other types are
    // returned without a bounds check; EvaluateCondition answers false for them without reading a
    // value.
    switch (value.m_Type)
    {
        case kFloatType: return value.m_Index < values.m_FloatCount ? &value : nullptr;
        case kInt32Type: return value.m_Index < values.m_IntCount ? &value : nullptr;
        case kBoolType:
        case kTriggerType: return value.m_Index < values.m_BoolCount ? &value : nullptr;
        default: return &value;
    }
}

// An empty list passes. Callers that need at least one condition must test the count themselves,
// as EvaluateTransition does.
bool AllConditionsPass(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* parameters, const ValueArray& values)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!EvaluateCondition(*conditions[i], parameters, values))
            return false;
    return true;
}

bool AnimatorGone(const StateMachineInput& input)
{
    return input.m_MessageSink != nullptr && !input.m_MessageSink->IsAnimatorValid();
}
} // namespace

// A condition whose parameter is not found fails in every mode, so IfNot and NotEqual do not pass
// for a missing parameter. The parameter's type, not the mode, selects the comparison, and a mode
// that does not suit the type fails too.
bool EvaluateCondition(const ConditionConstant& condition, const ValueArrayConstant* parameters, const ValueArray& values)
{
    const uint32_t mode = condition.m_ConditionMode;
    if (mode != kConditionIf && mode != kConditionIfNot && mode != kConditionGreater && mode != kConditionLess && mode != kConditionEquals &&
        mode != kConditionNotEqual)
        return false;
    const ValueConstant* parameter = FindParameter(parameters, values, condition.m_EventID);
    if (parameter == nullptr)
        return false;
    const float threshold = condition.m_EventThreshold;
    switch (parameter->m_Type)
    {
        case kBoolType:
        case kTriggerType:
        {
            const bool value = values.m_BoolValues[parameter->m_Index];
            return mode == kConditionIf ? value : mode == kConditionIfNot ? !value : false;
        }
        case kInt32Type:
        {
            // The threshold is a float, so the integer is compared as one: with Greater and a
            // threshold of 2.5, the value 3 passes and 2 does not.
            const float value = float(values.m_IntValues[parameter->m_Index]);
            switch (mode)
            {
                case kConditionEquals: return value == threshold;
                case kConditionNotEqual: return !(value == threshold);
                case kConditionGreater: return threshold < value;
                case kConditionLess: return threshold > value;
                default: return false;
            }
        }
        case kFloatType:
        {
            const float value = values.m_FloatValues[parameter->m_Index];
            // Both comparisons are strict, so a value equal to the threshold passes neither, and
            // Equals and NotEqual fail on floats.
            return mode == kConditionGreater ? threshold < value : mode == kConditionLess ? threshold > value : false;
        }
        default:
            return false;
    }
}

// Without an exit time a transition needs at least one condition, and all must pass. With an exit
// time the step must cross it, and any conditions must hold in that same step. Having neither, it
// never passes.
void EvaluateTransition(const TransitionConstant& transition, const TransitionTimes& times, TransitionResult& result, const ValueArrayConstant* parameters,
    const ValueArray& values)
{
    const uint32_t conditions = transition.m_ConditionConstantCount;
    result.overshoot = 0.0f;
    result.passed = conditions != 0;
    if (transition.m_HasExitTime)
    {
        const float e = transition.m_ExitTime;
        const float p = times.previous;
        const float c = times.current;
        bool crossed = false;
        // An exit time up to 1 is a point inside the loop and can be crossed again in later loops;
        // a larger one is compared with the unwrapped time. The intervals exclude the previous
        // time and include the current one, so an exit time hit exactly at the end of one step is
        // not crossed again by the next.
        if (e <= 1.0f)
        {
            const float ip = std::trunc(p);
            const float ic = std::trunc(c);
            // Both times are measured from the loop in which the step began. With an exit time of
            // 0.9 and a step from 2.8 to 3.1, 0.8 < 0.9 <= 1.1 holds and the overshoot is 0.2.
            if (p - ip < e && e <= c - ip)
            {
                crossed = true;
                result.overshoot = c - ip - e;
            }
            else if (ip != ic && p - ic < e && e <= c - ic)
            {
                crossed = true;
                result.overshoot = c - ic - e;
            }
        }
        else if (p < e && e <= c)
        {
            crossed = true;
            result.overshoot = c - e;
        }
        result.passed = crossed;
        if (!crossed)
            return;
    }
    if (result.passed && conditions != 0)
        result.passed = AllConditionsPass(transition.m_ConditionConstantArray.Get(), conditions, parameters, values);
}

// Unlike EvaluateTransition, this passes when the transition has no conditions.
bool EvaluateSelectorTransition(const SelectorTransitionConstant& transition, const ValueArrayConstant* parameters, const ValueArray& values)
{
    return AllConditionsPass(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, parameters, values);
}

void FlagTriggersForReset(const OffsetPtr<ConditionConstant>* conditions, uint32_t count, const ValueArrayConstant* parameters,
    StateMachineWorkspace& workspace)
{
    // Only the mask is written. The trigger values stay set, so a trigger that started a
    // transition can still satisfy a selector condition while the destination is being resolved.
    bool* mask = workspace.m_TriggerResetMask != nullptr ? *workspace.m_TriggerResetMask : nullptr;
    if (mask == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ConditionConstant& condition = *conditions[i];
        // IfNot passes on a trigger that is not set, so it has nothing to consume.
        if (condition.m_ConditionMode != kConditionIf)
            continue;
        const int32_t entry = ValueArrayConstant::FindValueIndex(parameters, condition.m_EventID);
        // The slot is not compared with the bool count here. The calls in this code come after the
        // same If condition has passed, which included that check.
        if (entry >= 0 && parameters->m_ValueArray[uint32_t(entry)].m_Type == kTriggerType)
            mask[parameters->m_ValueArray[uint32_t(entry)].m_Index] = true;
    }
}

uint32_t ResolveDestinationState(const StateMachineConstant& constant, const ValueArrayConstant* parameters, const ValueArray& values, uint32_t destination,
    const StateMachineInput& input, StateMachineMemory& memory, StateMachineWorkspace& workspace)
{
    // Each selector passed adds one hop; a cycle of selectors resolves to state 0
    // once every selector could have been passed.
    for (uint32_t hops = 0; hops <= constant.m_SelectorStateConstantCount; ++hops)
    {
        if (AnimatorGone(input) || destination == kNoDestination)
            return 0;
        if (destination < kSelectorStateIdBase)
            return destination;
        const SelectorStateConstant& selector = *constant.m_SelectorStateConstantArray[destination - kSelectorStateIdBase];
        // The bits accumulate over the hops, so passing an entry and an exit selector turns 1 into
        // 7. The caller must reset the type to 1 beforehand.
        memory.m_TransitionType |= selector.m_IsEntry ? 2u : 4u;
        StateMachineMessageSink* sink = input.m_MessageSink;
        if (sink != nullptr && sink->WantsStateMachineMessages() && !sink->AreStateMachineMessagesSuppressed())
        {
            sink->SendStateMachineMessage(selector.m_FullPathID, input.m_LayerIndex, selector.m_IsEntry ? kStateMachineEnterMessage : kStateMachineExitMessage);
            // The message goes out before the selector's own transitions are tested, so validity
            // is checked again before the values are read. The 0 returned is also a valid state
            // index, which is why the caller repeats the check.
            if (!sink->IsAnimatorValid())
                return 0;
        }
        bool taken = false;
        for (uint32_t t = 0; t < selector.m_TransitionConstantCount && !taken; ++t)
        {
            const SelectorTransitionConstant& transition = *selector.m_TransitionConstantArray[t];
            // The first transition that passes wins. One without conditions is taken as soon as it
            // is reached, so entries behind it are not tested.
            if (transition.m_ConditionConstantCount == 0)
                taken = true;
            else if (EvaluateSelectorTransition(transition, parameters, values))
            {
                FlagTriggersForReset(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, parameters, workspace);
                taken = true;
            }
            if (taken)
                destination = transition.m_Destination;
        }
        if (!taken)
            return 0;
    }
    return 0;
}

// List order is priority: the search ends at the first transition that starts. The input's values
// must not be null, while the request and the message sink may be.
bool EvaluateTransitionList(const OffsetPtr<TransitionConstant>* list, uint32_t count, const TransitionTimes& times, TransitionResult& result,
    const ValueArrayConstant* parameters, const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output,
    StateMachineMemory& memory, StateMachineWorkspace& workspace, int32_t sourceStateIndex)
{
    const ValueArray& values = *input.m_Values;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& transition = *list[i];
        EvaluateTransition(transition, times, result, parameters, values);
        if (!result.passed)
            continue;
        // The destination is compared before selectors are followed, so a selector leading back to
        // the current state is not stopped here. While a transition is already running the check
        // does not apply. Skipping happens before triggers are flagged, so they are not consumed.
        if (transition.m_DestinationState == memory.m_CurrentStateIndex && !transition.m_CanTransitionToSelf && !memory.m_InTransition)
            continue;
        FlagTriggersForReset(transition.m_ConditionConstantArray.Get(), transition.m_ConditionConstantCount, parameters, workspace);
        memory.m_InTransition = true;
        memory.m_TransitionType = 1;
        memory.m_NextStateIndex = ResolveDestinationState(constant, parameters, values, transition.m_DestinationState, input, memory, workspace);
        // The memory already holds the transition flag, type and next state at this point, so a
        // false result does not by itself mean an unchanged memory.
        if (AnimatorGone(input))
            return false;
        // The index has meaning only together with the source state index, which names the list it
        // counts in.
        memory.m_TransitionIndex = int32_t(i);
        memory.m_TransitionSourceStateIndex = sourceStateIndex;
        memory.m_TransitionDuration = transition.m_TransitionDuration;
        memory.m_TransitionOffset = transition.m_TransitionOffset;
        memory.m_TransitionTime = 0.0f;
        // With an exit time the transition starts at that time rather than at the end of the step,
        // and the rest is handed on as an offset. For an exit time of 0.9, a step ending at 1.0
        // and a state lasting 2 seconds, the start is 0.9 and the offset 0.2 seconds.
        memory.m_TransitionStartTime = transition.m_HasExitTime ? transition.m_ExitTime : times.current;
        memory.m_ActiveGotoState = true;
        memory.m_FixedTransition = transition.m_HasFixedDuration;
        if (StateRequest* request = input.m_StateRequest)
        {
            // An infinite duration would make the product infinite, or NaN for an overshoot of 0.
            const float duration = std::isinf(memory.m_CurrentStateDuration) ? 0.0f : memory.m_CurrentStateDuration;
            request->m_StateID = 0;
            request->m_NormalizedTime = transition.m_TransitionOffset;
            request->m_TimeOffset = duration * result.overshoot;
        }
        output.m_NextStateMessages = kStateMessagesEnter;
        return true;
    }
    return false;
}

// The count includes the any-state list. Any other source gives 0, so not even that list is
// searched.
int32_t GetInterruptionListCount(int32_t source)
{
    switch (source)
    {
        case kInterruptionSource:
        case kInterruptionDestination: return 2;
        case kInterruptionSourceThenDestination:
        case kInterruptionDestinationThenSource: return 3;
        default: return 0;
    }
}

// Position 0 is the any-state list for every source. This mapping and GetInterruptionListPosition
// are inverses over the counted positions and must be changed together.
int32_t GetInterruptionListKind(int32_t source, int32_t position)
{
    if (position == 0)
        return kAnyStateList;
    switch (source)
    {
        case kInterruptionSource: return kSourceStateList;
        case kInterruptionDestination: return kDestinationStateList;
        case kInterruptionSourceThenDestination: return position == 1 ? kSourceStateList : kDestinationStateList;
        case kInterruptionDestinationThenSource: return position == 1 ? kDestinationStateList : kSourceStateList;
        default: return kAnyStateList;
    }
}

// Gives -1 for a list the source does not search. The any-state list gives 0 even for a source
// whose list count is 0.
int32_t GetInterruptionListPosition(int32_t source, int32_t kind)
{
    if (kind == kAnyStateList)
        return 0;
    switch (source)
    {
        case kInterruptionSource: return kind == kSourceStateList ? 1 : -1;
        case kInterruptionDestination: return kind == kDestinationStateList ? 1 : -1;
        case kInterruptionSourceThenDestination: return kind == kSourceStateList ? 1 : kind == kDestinationStateList ? 2 : -1;
        case kInterruptionDestinationThenSource: return kind == kDestinationStateList ? 1 : kind == kSourceStateList ? 2 : -1;
        default: return -1;
    }
}

// The -1 for the any-state list is the same marker the memory stores as a transition's source.
int32_t GetTransitionListStateIndex(int32_t kind, const StateMachineMemory& memory)
{
    return kind == kSourceStateList ? int32_t(memory.m_CurrentStateIndex) : kind == kDestinationStateList ? int32_t(memory.m_NextStateIndex) : -1;
}

// The list follows the memory's current and next state indices, so starting a transition can
// change what the destination kind refers to. Fetch the list and its count from the same unchanged
// memory.
const OffsetPtr<TransitionConstant>* GetTransitionList(int32_t kind, const StateMachineConstant& constant, const StateMachineMemory& memory)
{
    const int32_t state = GetTransitionListStateIndex(kind, memory);
    if (state < 0)
        return constant.m_AnyStateTransitionConstantArray.Get();
    return constant.GetState(uint32_t(state)).m_TransitionConstantArray.Get();
}

uint32_t GetTransitionListCount(int32_t kind, const StateMachineConstant& constant, const StateMachineMemory& memory)
{
    const int32_t state = GetTransitionListStateIndex(kind, memory);
    if (state < 0)
        return constant.m_AnyStateTransitionConstantCount;
    return constant.GetState(uint32_t(state)).m_TransitionConstantCount;
}
