/*
 * Advances one state machine by a time step and turns the result into input weights and clip
 * settings on its state mixers. EvaluateStateMachine drives the step: it evaluates the current
 * state, takes a pending state request or searches the transition lists, and while a transition
 * runs it evaluates the next state as well and sets the cross-fade. EvaluateState serves both
 * slots, current and next; it takes the duration from EvaluateStateBlendTrees and moves the slot's
 * normalized time. What lasts between steps is in StateMachineMemory, while the blend tree records
 * are scratch that both slots reuse. A slot's clips must be bound by BindStateClips before it is
 * evaluated, because times go only to playables that have a clip.
 */
#include "Modules/animation/runtime/statemachine/StateMachineEvaluation.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/AnimationPlayables.h"
#include "Modules/animation/runtime/statemachine/Transitions.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"

#include <cmath>
#include <limits>

namespace
{
// Duration of a state that stands still. A time divided by it gives 0, so such a state makes no
// normalized progress and needs no special case in most formulas.
constexpr float kInfiniteDuration = std::numeric_limits<float>::infinity();

// A state's float or bool parameter; false (value untouched) when the id is 0, not
// described, of another type or past the values of its type.
bool ReadStateFloatParameter(const ValueArrayConstant* parameters, const ValueArray& values, uint32_t id, float& value)
{
    if (id == 0)
        return false;
    const int32_t entry = ValueArrayConstant::FindValueIndex(parameters, id);
    if (entry < 0)
        return false;
    const ValueConstant& described = parameters->m_ValueArray[uint32_t(entry)];
    // m_Index counts within the floats alone, so it is checked against the float count and not
    // against the number of described parameters.
    if (described.m_Type != kFloatType || described.m_Index >= values.m_FloatCount)
        return false;
    value = values.m_FloatValues[described.m_Index];
    return true;
}

bool ReadStateBoolParameter(const ValueArrayConstant* parameters, const ValueArray& values, uint32_t id, bool& value)
{
    if (id == 0)
        return false;
    const int32_t entry = ValueArrayConstant::FindValueIndex(parameters, id);
    if (entry < 0)
        return false;
    const ValueConstant& described = parameters->m_ValueArray[uint32_t(entry)];
    if (described.m_Type != kBoolType || described.m_Index >= values.m_BoolCount)
        return false;
    value = values.m_BoolValues[described.m_Index];
    return true;
}

// The mixer array may be null as a whole and so may a single entry, so callers test the result.
// The index is not checked and must be below the motion set count.
StateMachineMixerView* StateMachineMixerOf(StateMachineMixerView* const* mixers, uint32_t motionSet)
{
    return mixers != nullptr ? mixers[motionSet] : nullptr;
}

StateMixerView* StateMixerOf(StateMachineMixerView* const* mixers, uint32_t motionSet, bool isCurrent)
{
    StateMachineMixerView* mixer = StateMachineMixerOf(mixers, motionSet);
    return mixer != nullptr ? mixer->GetStateMixer(isCurrent) : nullptr;
}

// The fallback input counts too: a state that holds its captured pose has one weighted input,
// while a motionless state that writes default values has none. A null mixer gives 0.
uint32_t CountWeightedInputs(const StateMixerView* mixer)
{
    uint32_t count = 0;
    if (mixer != nullptr)
        for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            if (mixer->GetInputWeight(i) != 0.0f)
                ++count;
    return count;
}

float MotionSetWeight(const StateMachineInput& input, uint32_t motionSet)
{
    if (input.m_MotionSetWeights != nullptr)
        return input.m_MotionSetWeights[motionSet];
    // Without a weight array motion set 0 alone determines the state's duration.
    return motionSet == 0 ? 1.0f : 0.0f;
}

// The sign of the speed is dropped, so a base of 2 seconds lasts 4 seconds at speed 0.5 and at
// -0.5 alike.
float DurationAtSpeed(float baseDuration, float speed)
{
    return speed == 0.0f ? kInfiniteDuration : baseDuration / std::fabs(speed);
}

// Every motion set: 1 in an interrupted transition, else whether its current state
// mixer plays anything.
void SetCurrentStateAutoWeights(const StateMachineOutput& output, StateMachineMemory& memory)
{
    // Reads the mixer weights as they stand, so it has to run after the current state was
    // evaluated.
    for (uint32_t set = 0; set < memory.m_MotionSetCount; ++set)
        memory.m_MotionSetAutoWeightArray[set] =
            memory.m_InInterruptedTransition || CountWeightedInputs(StateMixerOf(output.m_StateMixers, set, true)) != 0 ? 1.0f : 0.0f;
}

// Without a message sink nobody can report the Animator as gone, so it counts as present.
bool IsAnimatorGone(const StateMachineInput& input)
{
    return input.m_MessageSink != nullptr && !input.m_MessageSink->IsAnimatorValid();
}

// The kind of the list the running transition came from.
int32_t RunningTransitionListKind(const StateMachineMemory& memory)
{
    if (memory.m_TransitionSourceStateIndex == -1)
        return kAnyStateList;
    // A source other than the current state means the transition was taken from the destination's
    // list during an earlier interruption. The test for -1 comes first because the cast would turn
    // it into a huge index.
    return uint32_t(memory.m_TransitionSourceStateIndex) == memory.m_CurrentStateIndex ? kSourceStateList : kDestinationStateList;
}

// A vanished Animator is reported in place of a start, even if the list just searched did start a
// transition, so the caller has to test animatorGone first.
struct TransitionSearch
{
    bool started = false;
    bool animatorGone = false;
};

// The lists a step searches, in order, with ordered interruption; stops at the first
// list that starts a transition.
TransitionSearch SearchTransitions(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output,
    StateMachineMemory& memory, StateMachineWorkspace& workspace, const TransitionConstant* running, bool wasInTransition, float previousTime,
    float delta, TransitionResult& result)
{
    TransitionSearch search;
    const int32_t source = running != nullptr ? running->m_InterruptionSource : kInterruptionNone;
    // With no running transition the positions 0 and 1 are themselves the list kinds to search.
    // With one, its interruption source decides how many lists there are and in which order.
    const int32_t listCount = running != nullptr ? GetInterruptionListCount(source) : 2;
    // Larger than any list position, so without ordered interruption no list is cut short.
    uint32_t orderedPosition = 0xFFFFFFFFu;
    int32_t runningKind = kAnyStateList;
    if (wasInTransition && running != nullptr && running->m_OrderedInterruption)
    {
        runningKind = RunningTransitionListKind(memory);
        orderedPosition = uint32_t(GetInterruptionListPosition(source, runningKind));
    }
    const uint32_t runningIndex = uint32_t(memory.m_TransitionIndex);
    for (int32_t position = 0; position < listCount; ++position)
    {
        const int32_t kind = running != nullptr ? GetInterruptionListKind(source, position) : position;
        uint32_t count = GetTransitionListCount(kind, constant, memory);
        // Lists after the running transition's own are skipped, and its own is searched only up to
        // its entry. If it is entry 2 of the list at position 1, list 0 is searched whole, list 1
        // gives entries 0 and 1, and later lists give none. A running transition from the
        // destination's list does not shorten that list.
        if (uint32_t(position) > orderedPosition)
            count = 0;
        else if (uint32_t(position) == orderedPosition && runningKind != kDestinationStateList && runningIndex < count)
            count = runningIndex;
        TransitionTimes times;
        if (kind == kDestinationStateList)
        {
            // The next state has not been advanced yet in this step, so its window is the one of
            // its last step, found by going back from the stored time. With a delta of 0.1 and a
            // duration of 2 it starts 0.05 earlier; without a positive duration it is empty.
            times.current = memory.m_NextStatePreviousTime;
            times.previous = memory.m_NextStateDuration > 0.0f ? times.current - delta / memory.m_NextStateDuration : times.current;
        }
        else
        {
            // The current state has already advanced, so its window runs from the time saved
            // before its evaluation to the stored one.
            times.current = memory.m_CurrentStatePreviousTime;
            times.previous = previousTime;
        }
        const bool started = count != 0 && EvaluateTransitionList(GetTransitionList(kind, constant, memory), count, times, result, workspace.m_ValuesConstant,
                                               constant, input, output, memory, workspace, GetTransitionListStateIndex(kind, memory));
        // Asked after each list and before the result is used, so that the step ends here even
        // when a transition has just started.
        if (IsAnimatorGone(input))
        {
            search.animatorGone = true;
            return search;
        }
        if (started)
        {
            search.started = true;
            return search;
        }
    }
    return search;
}
} // namespace

float GetStateSpeed(const StateConstant& state, const ValueArrayConstant* parameters, const StateMachineInput& input, StateMachineMemory& memory,
    bool isCurrent)
{
    // Stays 1 when the state has no usable speed parameter, which leaves the product below
    // unchanged.
    float modifier = 1.0f;
    ReadStateFloatParameter(parameters, *input.m_Values, state.m_SpeedParamID, modifier);
    (isCurrent ? memory.m_CurrentStateSpeedModifier : memory.m_NextStateSpeedModifier) = modifier;
    // The sign of m_Speed is lost here but kept in the clip speed set by EvaluateStateBlendTrees.
    // Normalized time therefore runs backwards only through a negative modifier or input speed:
    // m_Speed -2, modifier 0.5 and input speed 1 give 1.
    return std::fabs(state.m_Speed) * modifier * input.m_Speed;
}

void UpdateCurrentStateDurationFromBase(const StateConstant& current, const ValueArrayConstant* parameters, const StateMachineInput& input,
    StateMachineMemory& memory)
{
    const float speed = GetStateSpeed(current, parameters, input, memory, true);
    // The base is the one EvaluateState stored when it last evaluated the next slot, since the
    // frozen slot runs no blend tree. The speed is still the current state's own.
    memory.m_CurrentStateDuration = DurationAtSpeed(memory.m_NextStateBaseDuration, speed);
}

// Runs at the start of the step after a completed transition. Clearing the interrupted flag lets
// the current slot be evaluated as a state again, so this has to come before that flag is tested.
void CleanAfterTransition(StateMachineOutput& output, StateMachineMemory& memory)
{
    for (uint32_t set = 0; set < memory.m_MotionSetCount; ++set)
        if (StateMachineMixerView* mixer = StateMachineMixerOf(output.m_StateMixers, set))
            mixer->CleanAfterTransition();
    memory.m_CleanAfterTransition = false;
    memory.m_InInterruptedTransition = false;
}

uint32_t CountActiveStateInputs(const StateMachineOutput& output, const StateMachineMemory& memory, uint32_t motionSet, bool isCurrent)
{
    // The frozen pose counts as one playing input, whatever weights the current state mixer still
    // holds.
    if (isCurrent && memory.m_InInterruptedTransition)
        return 1;
    return CountWeightedInputs(StateMixerOf(output.m_StateMixers, motionSet, isCurrent));
}

float EvaluateStateBlendTrees(const StateConstant& state, const StateEvaluationContext& context, MotionSetBlendTreeRecords& records,
    const ValueArrayConstant* parameters, const StateMachineInput& input, bool isCurrent)
{
    const ValueArray& values = *input.m_Values;
    bool mirror = state.m_Mirror;
    ReadStateBoolParameter(parameters, values, state.m_MirrorParamID, mirror);
    float cycleOffset = state.m_CycleOffset;
    ReadStateFloatParameter(parameters, values, state.m_CycleOffsetParamID, cycleOffset);
    // Clamped before the mirror offset is added, so the sum can exceed 1: a parameter of 1.7
    // becomes 1, and a mirrored state then gets 1.5.
    cycleOffset = cycleOffset < 0.0f ? 0.0f : cycleOffset > 1.0f ? 1.0f : cycleOffset;
    const float stateCycleOffset = GetMirrorCycleOffset(mirror) + cycleOffset;

    for (uint32_t set = 0; set < records.m_Count; ++set)
    {
        StateMixerView* mixer = StateMixerOf(context.m_Mixers, set, isCurrent);
        // Cleared before the test for a tree, so a state without one for this motion set does not
        // keep the weights of the state before it. Leaves that the tree does not return stay at 0
        // too.
        if (mixer != nullptr)
            for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
                mixer->SetInputWeight(i, 0.0f);
        const BlendTreeConstant* tree = GetBlendTreeConstant(state, set);
        if (tree == nullptr)
            continue;
        BlendTreeInput& treeInput = *records.m_Inputs[set];
        BlendTreeOutput& treeOutput = *records.m_Outputs[set];
        // The records are shared by the states of the machine and outlive the step, so the
        // pointers to the parameters and values are set again for each evaluation.
        treeInput.m_ValueConstant = parameters;
        treeInput.m_Values = &values;
        EvaluateBlendTree(*tree, treeInput, treeOutput, *records.m_Workspaces[set], input.m_BoundClipSet);
        // The tree is evaluated even without a mixer because its duration is needed for the sum
        // below.
        if (mixer == nullptr)
            continue;
        // The last input is the fallback pose, never a leaf.
        const uint32_t leafInputs = mixer->GetInputCount() != 0 ? mixer->GetInputCount() - 1 : 0;
        // The first entry without a clip ends the list, even if m_EntryCount is larger.
        for (uint32_t e = 0; e < treeOutput.m_EntryCount && treeOutput.m_Entries[e].m_ClipID != kNoClip; ++e)
        {
            const BlendTreeNodeOutput& entry = treeOutput.m_Entries[e];
            // With 4 inputs the leaves 0 to 2 are accepted; index 3 is the fallback. An empty
            // mixer accepts none.
            if (entry.m_LeafIndex >= leafInputs)
                continue;
            mixer->SetInputWeight(entry.m_LeafIndex, entry.m_Weight);
            if (StateClipView* clip = mixer->GetClipInput(entry.m_LeafIndex))
            {
                clip->m_Speed = state.m_Speed * entry.m_Speed;
                // Mirroring in both the tree entry and the state cancels out.
                clip->m_Mirror = entry.m_Mirror ? !mirror : mirror;
                clip->m_CycleOffset = stateCycleOffset + entry.m_CycleOffset;
                clip->m_StateNameID = state.m_NameID;
                clip->m_StatePathID = state.m_PathID;
                clip->m_StateFullPathID = state.m_FullPathID;
                clip->m_StateTagID = state.m_TagID;
                clip->m_Loop = state.m_Loop ? 1 : 0;
            }
        }
    }

    // A later synced motion set of weight w hides (w of) the timing of the earlier ones.
    float duration = 0.0f;
    // The share of timing left for the earlier sets. With set 1 at weight 0.25 and 4 seconds, and
    // set 0 at weight 1 and 2 seconds, set 1 adds 1 and leaves 0.75, so set 0 adds 1.5 and the
    // state lasts 2.5 seconds. A set without a tree hides nothing.
    float hidden = 1.0f;
    for (uint32_t set = records.m_Count; set-- > 0;)
    {
        if (GetBlendTreeConstant(state, set) == nullptr)
            continue;
        const float weight = MotionSetWeight(input, set);
        duration += records.m_Outputs[set]->m_Duration * weight * hidden;
        hidden *= 1.0f - weight;
    }
    return duration;
}

void EvaluateState(const ValueArrayConstant* parameters, const StateConstant& state, const StateMachineInput& input, StateMachineOutput& output,
    StateMachineMemory& memory, const StateEvaluationContext& context, MotionSetBlendTreeRecords& records, bool isCurrent, bool useGotoOffset)
{
    // Comes first because it also writes the leaf weights, from which the loop below decides
    // whether a motion set has motion.
    float base = EvaluateStateBlendTrees(state, context, records, parameters, input, isCurrent);
    // A state without motion is timed as if it lasted one second, so its normalized time still
    // advances and the divisions below have a divisor.
    if (base == 0.0f)
        base = 1.0f;
    // Kept for UpdateCurrentStateDurationFromBase, which times the frozen slot with it after an
    // interruption.
    if (!isCurrent)
        memory.m_NextStateBaseDuration = base;

    float& timeSlot = isCurrent ? memory.m_CurrentStatePreviousTime : memory.m_NextStatePreviousTime;
    float& durationSlot = isCurrent ? memory.m_CurrentStateDuration : memory.m_NextStateDuration;
    const float speed = GetStateSpeed(state, parameters, input, memory, isCurrent);
    // Read after GetStateSpeed, which has just stored it.
    const float modifier = isCurrent ? memory.m_CurrentStateSpeedModifier : memory.m_NextStateSpeedModifier;
    durationSlot = DurationAtSpeed(base, speed);
    // In normalized time and signed, unlike the duration: speed 2, a delta of 0.1 and a base of 4
    // give 0.05.
    const float step = speed * input.m_DeltaTime / base;

    float time;
    StateRequest* request = input.m_StateRequest;
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID == 0)
    {
        // A started transition's start offset.
        time = request->m_TimeOffset / durationSlot + request->m_NormalizedTime;
        // The slot is set one step back so that the clips get a previous time that fits the new
        // start. With an offset of 0.5 seconds, a duration of 2 and a normalized time of 0.25 the
        // state starts at 0.5. The flag is cleared so that just one evaluation takes this start.
        timeSlot = time - step;
        memory.m_ActiveGotoState = false;
        request->m_TimeOffset = 0.0f;
    }
    else if (useGotoOffset && request != nullptr)
    {
        // The slot already holds the requested normalized time, so only the offset in seconds is
        // added. The step is not, which makes the first evaluation show the requested position
        // itself.
        time = request->m_TimeOffset / durationSlot + memory.m_NextStatePreviousTime;
        timeSlot = time - step;
        request->m_TimeOffset = 0.0f;
    }
    else
        time = timeSlot + step;

    const ValueArray& values = *input.m_Values;
    for (uint32_t set = 0; set < memory.m_MotionSetCount; ++set)
    {
        StateMixerView* mixer = StateMixerOf(context.m_Mixers, set, isCurrent);
        const uint32_t inputCount = mixer != nullptr ? mixer->GetInputCount() : 0;
        if (inputCount != 0)
        {
            const uint32_t fallback = inputCount - 1;
            bool motion = false;
            if (GetBlendTreeConstant(state, set) != nullptr)
                for (uint32_t i = 0; i < fallback && !motion; ++i)
                    motion = mixer->GetInputWeight(i) > 0.0f;
            // Motion means at least one leaf with a positive weight; a tree whose leaves are all
            // at 0 is handled like a missing one.
            if (motion)
            {
                for (uint32_t i = 0; i < fallback; ++i)
                {
                    if (mixer->GetInputWeight(i) == 0.0f)
                        continue;
                    StateClipView* playable = mixer->GetClipInput(i);
                    AnimationClip* clip = playable != nullptr ? playable->GetClip() : nullptr;
                    if (clip == nullptr)
                        continue;
                    playable->m_FootIK = state.m_IKOnFeet;
                    // A time parameter replaces only the time at which the clip is sampled. The
                    // state's own normalized time runs on and is what the transitions see.
                    float used = time;
                    float parameter = 0.0f;
                    if (ReadStateFloatParameter(parameters, values, state.m_TimeParamID, parameter))
                    {
                        // The parameter drives the time in every step, also while it
                        // holds still: falling back to the state's own time then would
                        // make the pose jump between the two every other step.
                        if (parameter != playable->m_TimeParameterPrevious)
                        {
                            playable->m_TimeParameterPrevious = playable->m_TimeParameterCurrent;
                            playable->m_TimeParameterCurrent = parameter;
                        }
                        used = parameter;
                    }
                    else
                        playable->m_TimeParameterPrevious = -1.0f;
                    const double length = double(clip->GetLength());
                    // Not wrapped here: a normalized time of 2.5 sets a 2 second clip to 5
                    // seconds.
                    playable->SetTime(length * double(used));
                    // The slot still holds the time before this step, which is why it is
                    // overwritten only after the loop.
                    playable->m_PreviousTime = length * double(timeSlot);
                    playable->m_NormalizedTime = time;
                    playable->m_WriteDefaultValues = state.m_WriteDefaultValues;
                    playable->m_StateDuration = durationSlot;
                    playable->m_StateSpeed = state.m_Speed;
                    playable->m_SpeedModifier = modifier;
                    playable->m_StateMachineMemory = &memory;
                }
                mixer->SetInputWeight(fallback, 0.0f);
                output.m_DefaultPoseFallback = false;
            }
            else if (state.m_WriteDefaultValues)
            {
                // With every input at 0 the motion set counts as playing nothing, so in a
                // transition its auto weight fades instead of the mixer blending towards an empty
                // input.
                mixer->SetInputWeight(fallback, 0.0f);
                output.m_DefaultPoseFallback = false;
            }
            else
            {
                // Without motion the state holds the pose it found.
                mixer->SetInputWeight(fallback, 1.0f);
                if (StatePoseView* pose = mixer->GetInput(fallback))
                    pose->RequestPoseCapture();
                output.m_DefaultPoseFallback = true;
            }
        }
        // Filled only while unset, so that the Enter mask of a request started in this step is not
        // replaced by an Update.
        if ((*context.m_Messages & kStateMessageUnset) != 0)
            *context.m_Messages = input.m_FirstEval == 1 ? kStateMessagesEnter : kStateMessagesUpdate;
    }
    timeSlot = time;
    output.m_IKOnFeet = output.m_IKOnFeet || state.m_IKOnFeet;
}

void BindStateClips(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, const StateMachineMemory& memory,
    bool isCurrent)
{
    const StateConstant& state = constant.GetState(isCurrent ? memory.m_CurrentStateIndex : memory.m_NextStateIndex);
    for (uint32_t set = 0; set < memory.m_MotionSetCount; ++set)
    {
        const BlendTreeConstant* tree = GetBlendTreeConstant(state, set);
        StateMixerView* mixer = StateMixerOf(output.m_StateMixers, set, isCurrent);
        // Without a tree the inputs keep their old clips, which stay silent because
        // EvaluateStateBlendTrees leaves them at weight 0.
        if (tree == nullptr || mixer == nullptr || mixer->GetInputCount() == 0)
            continue;
        const uint32_t fallback = mixer->GetInputCount() - 1;
        // Counts leaves, not nodes, and has to match the m_LeafIndex by which the weights are set.
        // For the nodes root, leaf A, inner node, leaf B and 5 inputs, A goes to input 0 and B to
        // 1, inputs 2 and 3 are cleared, and the fallback at 4 is left alone.
        uint32_t next = 0;
        for (uint32_t n = 0; n < tree->m_NodeCount && next < fallback; ++n)
        {
            const BlendTreeNodeConstant& node = *tree->GetNode(n);
            if (!node.IsLeaf())
                continue;
            if (StateClipView* playable = mixer->GetClipInput(next))
                playable->SetClip(input.m_BoundClipSet != nullptr ? input.m_BoundClipSet->GetClip(node.m_ClipID) : nullptr);
            // Advances also when the input has no clip playable, so that later leaves keep their
            // inputs.
            ++next;
        }
        // A tree with fewer leaves than the previous state's would otherwise leave that state's
        // clips bound.
        for (; next < fallback; ++next)
            if (StateClipView* playable = mixer->GetClipInput(next))
                playable->SetClip(nullptr);
    }
}

void EvaluateCurrentState(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, StateMachineMemory& memory,
    StateMachineWorkspace& workspace)
{
    if (constant.m_StateConstantCount == 0)
        return;
    BindStateClips(constant, input, output, memory, true);
    const StateEvaluationContext context{&output.m_CurrentStateMessages, output.m_StateMixers};
    // The input's delta applies here as in a normal step; a delta of 0 adds nothing to the state's
    // time.
    EvaluateState(workspace.m_ValuesConstant, constant.GetState(memory.m_CurrentStateIndex), input, output, memory, context, *workspace.m_BlendTreeRecords,
        true, false);
    SetCurrentStateAutoWeights(output, memory);
}

void EvaluateStateMachine(const StateMachineConstant& constant, const StateMachineInput& input, StateMachineOutput& output, StateMachineMemory& memory,
    StateMachineWorkspace& workspace)
{
    output.m_Interrupted = false;
    // The OR over the states this step evaluates; a state of an earlier step has no say.
    output.m_IKOnFeet = false;
    const uint32_t motionSets = memory.m_MotionSetCount;
    if (constant.m_StateConstantCount == 0)
    {
        // A machine without states contributes nothing, and the code below must not index its
        // states.
        for (uint32_t set = 0; set < motionSets; ++set)
            memory.m_MotionSetAutoWeightArray[set] = 0.0f;
        return;
    }
    output.m_TransitionCompleted = false;
    output.m_CurrentStateMessages = kStateMessageUnset;
    output.m_NextStateMessages = kStateMessageUnset;
    output.m_ExitStateMessages = kStateMessageUnset;
    // Scaled here for the transition search and progress. EvaluateState takes the unscaled delta
    // instead, because GetStateSpeed already contains the input speed and it would otherwise count
    // twice.
    const float delta = input.m_DeltaTime * input.m_Speed;
    const ValueArrayConstant* parameters = workspace.m_ValuesConstant;
    MotionSetBlendTreeRecords& records = *workspace.m_BlendTreeRecords;
    StateMachineMixerView* const* mixers = output.m_StateMixers;

    // Clean-up of the last completed transition, then the current clips bound when the
    // graph plays nothing or was reset.
    if (memory.m_CleanAfterTransition)
        CleanAfterTransition(output, memory);
    if (!memory.m_InInterruptedTransition)
    {
        // Motion set 0 stands for all of them in this test.
        const StateMixerView* current = motionSets != 0 ? StateMixerOf(mixers, 0, true) : nullptr;
        if (current == nullptr || current->GetInputCount() == 0 || CountWeightedInputs(current) == 0 || memory.m_ResetPlayableGraph)
            BindStateClips(constant, input, output, memory, true);
    }
    for (uint32_t set = 0; set < motionSets; ++set)
        if (StateMachineMixerView* mixer = StateMachineMixerOf(mixers, set))
        {
            // The mix for a step without a transition. A running one replaces these weights
            // further down, once its progress is known.
            mixer->SetInputWeight(0, 1.0f);
            mixer->SetInputWeight(1, 0.0f);
        }

    // The current state; in an interrupted transition its slot holds a frozen pose.
    const StateConstant& current = constant.GetState(memory.m_CurrentStateIndex);
    // Saved before the evaluation moves it, because the transition search needs both ends of the
    // step.
    const float previousTime = memory.m_CurrentStatePreviousTime;
    if (!memory.m_InInterruptedTransition)
        EvaluateState(parameters, current, input, output, memory, StateEvaluationContext{&output.m_CurrentStateMessages, mixers}, records, true, false);
    else
    {
        // The frozen slot's time stands still, so the source list is searched with an empty time
        // window. Its duration is still needed to measure the progress of a normalized transition.
        UpdateCurrentStateDurationFromBase(current, parameters, input, memory);
        output.m_CurrentStateMessages = kStateMessagesUpdate;
    }

    const bool wasInTransition = memory.m_InTransition;
    // Fetched before a request or a new transition overwrites the indexes it is found by.
    const TransitionConstant* running = wasInTransition ? GetActiveTransition(constant, memory) : nullptr;
    if (wasInTransition)
    {
        // Taken in each step of a transition, because starting another one overwrites the next
        // slot before it is known here that an interruption took place.
        memory.m_InterruptedStateIndex = memory.m_NextStateIndex;
        memory.m_InterruptedStatePreviousTime = memory.m_NextStatePreviousTime;
        memory.m_InterruptedStateDuration = memory.m_NextStateDuration;
        memory.m_InterruptedStateSpeedModifier = memory.m_NextStateSpeedModifier;
    }
    SetCurrentStateAutoWeights(output, memory);

    // A script's state request starts a transition that nothing interrupts; one whose
    // state is not found stays pending. Id 0 names no state.
    bool requestStarted = false;
    StateRequest* request = input.m_StateRequest;
    if (memory.m_ActiveGotoState && request != nullptr && request->m_StateID != 0)
    {
        const int32_t target = FindStateIndex(constant, request->m_StateID);
        if (target >= 0)
        {
            memory.m_ActiveGotoState = false;
            memory.m_InTransition = true;
            memory.m_InDynamicTransition = true;
            memory.m_NextStateIndex = uint32_t(target);
            // No authored transition stands behind a request, so GetActiveTransition returns null
            // for it in later steps.
            memory.m_TransitionIndex = -1;
            memory.m_TransitionSourceStateIndex = -1;
            memory.m_TransitionDuration = request->m_TransitionDuration;
            memory.m_TransitionOffset = request->m_NormalizedTime;
            memory.m_NextStatePreviousTime = request->m_NormalizedTime;
            // A request may enter the blend partway: 0.3 starts it at 0.3 plus this step's
            // increment.
            memory.m_TransitionTime = request->m_TransitionTime;
            memory.m_TransitionStartTime = memory.m_CurrentStatePreviousTime;
            memory.m_FixedTransition = request->m_FixedDuration;
            output.m_NextStateMessages = kStateMessagesEnter;
            output.m_Interrupted = wasInTransition;
            requestStarted = true;
        }
    }

    // Without a sink the step ends after the current state: no list is searched and a running
    // transition does not advance.
    if (input.m_MessageSink == nullptr)
        return;

    TransitionResult result;
    bool fired = false;
    // Locks out the search in this and the following steps until the requested transition
    // completes. A further request is still taken by the block above.
    if (!memory.m_InDynamicTransition && !requestStarted)
    {
        const TransitionSearch search =
            SearchTransitions(constant, input, output, memory, workspace, running, wasInTransition, previousTime, delta, result);
        if (search.animatorGone)
            return;
        fired = search.started;
        if (fired && wasInTransition)
            output.m_Interrupted = true;
    }

    if (output.m_Interrupted)
    {
        output.m_ExitStateMessages = kStateMessagesExit;
        // An interruption of an already interrupted transition keeps the frozen slot and only asks
        // for a new capture below. From the moment the flag is set, CountActiveStateInputs reports
        // 1 for the current slot.
        if (!memory.m_InInterruptedTransition)
        {
            for (uint32_t set = 0; set < motionSets; ++set)
                if (StateMachineMixerView* mixer = StateMachineMixerOf(mixers, set))
                    mixer->BeginInterruption(output.m_IKOnFeet, CountWeightedInputs(mixer->GetStateMixer(true)) == 0);
            memory.m_InInterruptedTransition = true;
        }
        for (uint32_t set = 0; set < motionSets; ++set)
            if (StateMachineMixerView* mixer = StateMachineMixerOf(mixers, set))
                if (StatePoseView* interrupted = mixer->GetInterruptedInput())
                    interrupted->RequestPoseCapture();
    }

    if (!memory.m_InTransition)
        return;

    // The next state's clips change only when a transition starts, so later steps keep the
    // binding. It has to precede the evaluation of the next state, which reads clip lengths.
    if (fired || requestStarted || memory.m_ResetPlayableGraph)
        BindStateClips(constant, input, output, memory, false);

    // Progress: normalized transitions run in the current state's normalized time,
    // fixed ones in seconds; a fired transition starts at its exit-time overshoot.
    const float overshoot = result.overshoot;
    const float currentDuration = memory.m_CurrentStateDuration;
    const float transitionDuration = memory.m_TransitionDuration;
    const bool fixed = memory.m_FixedTransition || (running != nullptr && running->m_HasFixedDuration);
    float increment;
    // A transition without duration completes in this step and must not reach the divisions below.
    if (transitionDuration == 0.0f)
        increment = 1.0f;
    else if (!fixed)
    {
        // With a current state of 2 seconds and a transition duration of 0.25, an overshoot of
        // 0.05 gives 0.2 when fired; a later step of 0.1 seconds without overshoot gives the same.
        if (fired)
            increment = overshoot / transitionDuration;
        else if (currentDuration == 0.0f)
            increment = (overshoot + delta) / transitionDuration;
        else
            increment = (overshoot + delta / currentDuration) / transitionDuration;
    }
    else
    {
        // Infinity times an overshoot of 0 would be NaN and spoil the transition time for good, so
        // a standing state counts as one second long. With the numbers from above a fixed
        // transition advances by 0.4.
        const float seconds = std::isinf(currentDuration) ? 1.0f : currentDuration;
        increment = (fired ? seconds * overshoot : seconds * overshoot + delta) / transitionDuration;
    }
    memory.m_TransitionTime += increment;
    // Only the mixing weight is clamped; the stored time is not, and a negative delta can take it
    // below 0.
    const float blend = memory.m_TransitionTime < 0.0f ? 0.0f : memory.m_TransitionTime > 1.0f ? 1.0f : memory.m_TransitionTime;

    const StateConstant& next = constant.GetState(memory.m_NextStateIndex);
    // The request's time offset applies only in the step that started it; after that the next
    // state advances by normal steps.
    EvaluateState(parameters, next, input, output, memory, StateEvaluationContext{&output.m_NextStateMessages, mixers}, records, false,
        memory.m_InDynamicTransition && requestStarted);

    for (uint32_t set = 0; set < motionSets; ++set)
    {
        StateMachineMixerView* mixer = StateMachineMixerOf(mixers, set);
        const uint32_t nextInputs = CountActiveStateInputs(output, memory, set, false);
        // Counted after the next state's evaluation, which has just set its input weights.
        const uint32_t currentInputs = mixer != nullptr && mixer->CurrentStateHadNoMotion() ? 0 : CountActiveStateInputs(output, memory, set, true);
        float& autoWeight = memory.m_MotionSetAutoWeightArray[set];
        float b;
        // If only one side plays, the mixer shows that side alone and the motion set's auto weight
        // does the fading. At a blend of 0.3 a state entered from nothing gets auto weight 0.3,
        // and one that leaves to nothing gets 0.7.
        if (currentInputs == 0 && nextInputs > 0)
        {
            autoWeight = blend;
            b = 1.0f;
        }
        else if (currentInputs > 0 && nextInputs == 0)
        {
            autoWeight = 1.0f - blend;
            b = 0.0f;
        }
        else
        {
            // With both sides playing the mixer does the cross-fade and the auto weight keeps the
            // 1 it got from SetCurrentStateAutoWeights.
            b = blend;
            if (currentInputs == 0)
                autoWeight = 0.0f;
        }
        if (mixer != nullptr)
        {
            mixer->SetInputWeight(0, 1.0f - b);
            mixer->SetInputWeight(1, b);
        }
    }

    if (memory.m_TransitionTime >= 1.0f)
    {
        // The current slot is copied to the exit slot before the next slot overwrites it.
        memory.m_ExitStateIndex = memory.m_CurrentStateIndex;
        memory.m_ExitStatePreviousTime = memory.m_CurrentStatePreviousTime;
        memory.m_ExitStateDuration = memory.m_CurrentStateDuration;
        memory.m_ExitStateSpeedModifier = memory.m_CurrentStateSpeedModifier;
        memory.m_CurrentStateIndex = memory.m_NextStateIndex;
        memory.m_CurrentStatePreviousTime = memory.m_NextStatePreviousTime;
        memory.m_CurrentStateDuration = memory.m_NextStateDuration;
        memory.m_CurrentStateSpeedModifier = memory.m_NextStateSpeedModifier;
        memory.m_InTransition = false;
        memory.m_InDynamicTransition = false;
        memory.m_TransitionTime = 0.0f;
        memory.m_TransitionOffset = 0.0f;
        memory.m_TransitionIndex = -1;
        memory.m_TransitionSourceStateIndex = -1;
        // The mixers are left as they are until the next step, since their two inputs still hold
        // the states in their old roles.
        memory.m_CleanAfterTransition = true;
        // The mask belongs to the state that was current during this step, although the index
        // already names the new one.
        output.m_CurrentStateMessages = kStateMessagesExit;
        output.m_TransitionCompleted = true;
    }
}
