/*
 * Builds, checks, frees and searches the records of a state machine. Records are created from the
 * leaves up: conditions first, then transitions, then states and selectors, and last the machine,
 * each storing pointers to records that already exist. Reading takes another path: the machine's
 * Transfer fills the arrays and then runs IsStateMachineConstantValid, while states of older data
 * have their clips renumbered before that check. The lookups at the end work on finished records
 * and allocate nothing.
 */
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"

#include "Modules/animation/runtime/statemachine/StateMachineRecords.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <new>

namespace
{
// A null array is accepted only with a count of zero. Callers run this before they dereference
// entries, so a count of 3 whose second pointer is null is turned down here instead of being
// followed.
template<typename T>
bool AllPresent(uint32_t count, const OffsetPtr<OffsetPtr<T>>& array)
{
    if (count != 0 && array.IsNull())
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (array[i].IsNull())
            return false;
    return true;
}

bool ConditionsPresent(uint32_t count, const OffsetPtr<OffsetPtr<ConditionConstant>>& conditions)
{
    return AllPresent(count, conditions);
}

// One number covers two ranges, split at kSelectorStateIdBase. With 5 states and 2 selectors, 4
// and 30001 are accepted, while 5 and 30002 are refused.
bool IsDestinationValid(const StateMachineConstant& constant, uint32_t destination)
{
    // This has to come first: kNoDestination lies above the selector base and would otherwise be
    // taken for a selector position far past the end.
    if (destination == kNoDestination)
        return true;
    if (destination < kSelectorStateIdBase)
        return destination < constant.m_StateConstantCount;
    // The destination is at least the base here, so the unsigned subtraction cannot wrap.
    return destination - kSelectorStateIdBase < constant.m_SelectorStateConstantCount;
}

// Serves both the any-state transitions and each state's own. Selector transitions are a different
// type and get the same tests in IsStateMachineConstantValid.
bool TransitionsValid(const StateMachineConstant& constant, uint32_t count, const OffsetPtr<OffsetPtr<TransitionConstant>>& transitions)
{
    if (!AllPresent(count, transitions))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant& transition = *transitions[i];
        if (!ConditionsPresent(transition.m_ConditionConstantCount, transition.m_ConditionConstantArray) ||
            !IsDestinationValid(constant, transition.m_DestinationState))
            return false;
    }
    return true;
}
} // namespace

bool IsStateMachineConstantValid(const StateMachineConstant& constant)
{
    // The state and selector pointers are tested before anything else, because GetState and the
    // selector loop below dereference them without a test of their own.
    if (!AllPresent(constant.m_StateConstantCount, constant.m_StateConstantArray) ||
        !AllPresent(constant.m_SelectorStateConstantCount, constant.m_SelectorStateConstantArray))
        return false;
    // With no states there is nothing for the default to name, so any value passes.
    if (constant.m_StateConstantCount != 0 && constant.m_DefaultState >= constant.m_StateConstantCount)
        return false;
    if (!TransitionsValid(constant, constant.m_AnyStateTransitionConstantCount, constant.m_AnyStateTransitionConstantArray))
        return false;
    for (uint32_t s = 0; s < constant.m_StateConstantCount; ++s)
    {
        const StateConstant& state = constant.GetState(s);
        if (!TransitionsValid(constant, state.m_TransitionConstantCount, state.m_TransitionConstantArray))
            return false;
        // A null index array counts as no indices, whatever count is stored beside it. Such a
        // state passes only in a machine with no motion sets.
        const uint32_t indices = state.m_BlendTreeConstantIndexArray.IsNull() ? 0 : state.m_BlendTreeConstantIndexCount;
        // Only the tree array itself must be present. A null entry inside it passes, and
        // GetBlendTreeConstant hands it out as null.
        if (indices != constant.m_MotionSetCount || (state.m_BlendTreeConstantCount != 0 && state.m_BlendTreeConstantArray.IsNull()))
            return false;
        for (uint32_t m = 0; m < indices; ++m)
        {
            const int32_t index = state.m_BlendTreeConstantIndexArray[m];
            // With 2 trees, -1, 0 and 1 pass, while 2 and -2 fail. The sign is tested before the
            // cast, which would turn a negative index into a huge unsigned one.
            if (index != -1 && (index < 0 || uint32_t(index) >= state.m_BlendTreeConstantCount))
                return false;
        }
    }
    for (uint32_t s = 0; s < constant.m_SelectorStateConstantCount; ++s)
    {
        const SelectorStateConstant& selector = *constant.m_SelectorStateConstantArray[s];
        if (!AllPresent(selector.m_TransitionConstantCount, selector.m_TransitionConstantArray))
            return false;
        for (uint32_t t = 0; t < selector.m_TransitionConstantCount; ++t)
        {
            const SelectorTransitionConstant& transition = *selector.m_TransitionConstantArray[t];
            if (!ConditionsPresent(transition.m_ConditionConstantCount, transition.m_ConditionConstantArray) ||
                !IsDestinationValid(constant, transition.m_Destination))
                return false;
        }
    }
    return true;
}

// The mode is stored as given, but the other arguments are kept only where the mode uses them.
// kConditionIf with a threshold of 0.5 keeps its parameter id and a threshold of 0; a mode outside
// the enum, such as 5, leaves both id and threshold at 0.
ConditionConstant* CreateConditionConstant(uint32_t mode, uint32_t parameterID, float threshold, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ConditionConstant), 4);
    if (memory == nullptr)
        return nullptr;
    // The allocator returns raw memory, so the constructor has to run to set the defaults, among
    // them the threshold and exit time that may not be written below.
    ConditionConstant* condition = new (memory) ConditionConstant;
    condition->m_ConditionMode = mode;
    condition->m_EventID = 0;
    const bool known = mode == kConditionIf || mode == kConditionIfNot || mode == kConditionGreater || mode == kConditionLess ||
        mode == kConditionEquals || mode == kConditionNotEqual;
    const bool thresholded = mode == kConditionGreater || mode == kConditionLess || mode == kConditionEquals || mode == kConditionNotEqual;
    if (known)
        condition->m_EventID = parameterID;
    if (thresholded)
        condition->m_EventThreshold = threshold;
    return condition;
}

// The destination is stored unchecked, since its range depends on the state and selector counts of
// a machine that is built later.
TransitionConstant* CreateTransitionConstant(ConditionConstant* const* conditions, uint32_t conditionCount, uint32_t destination, float duration, float offset,
    float exitTime, bool hasExitTime, bool hasFixedDuration, int32_t interruptionSource, bool orderedInterruption, bool canTransitionToSelf,
    uint32_t fullPathID, uint32_t id, uint32_t userID, RuntimeAllocator& allocator)
{
    TransitionConstant* transition = smrecords::NewRecord<TransitionConstant>(allocator);
    if (transition == nullptr)
        return nullptr;
    if (!smrecords::StorePointers(transition->m_ConditionConstantCount, transition->m_ConditionConstantArray, conditions, conditionCount, allocator))
    {
        // The condition array is the only one this record owns, so when storing it fails just the
        // record is left to give back.
        allocator.Deallocate(transition);
        return nullptr;
    }
    transition->m_DestinationState = destination;
    transition->m_TransitionDuration = duration;
    transition->m_TransitionOffset = offset;
    transition->m_ExitTime = exitTime;
    transition->m_HasExitTime = hasExitTime;
    transition->m_HasFixedDuration = hasFixedDuration;
    transition->m_InterruptionSource = interruptionSource;
    transition->m_OrderedInterruption = orderedInterruption;
    transition->m_CanTransitionToSelf = canTransitionToSelf;
    transition->m_FullPathID = fullPathID;
    transition->m_ID = id;
    transition->m_UserID = userID;
    return transition;
}

// The destination uses the same numbering as a state's transition: a state index, a selector
// position plus kSelectorStateIdBase, or kNoDestination.
SelectorTransitionConstant* CreateSelectorTransitionConstant(ConditionConstant* const* conditions, uint32_t count, uint32_t destination,
    RuntimeAllocator& allocator)
{
    SelectorTransitionConstant* transition = smrecords::NewRecord<SelectorTransitionConstant>(allocator);
    if (transition == nullptr)
        return nullptr;
    if (!smrecords::StorePointers(transition->m_ConditionConstantCount, transition->m_ConditionConstantArray, conditions, count, allocator))
    {
        allocator.Deallocate(transition);
        return nullptr;
    }
    transition->m_Destination = destination;
    return transition;
}

SelectorStateConstant* CreateSelectorStateConstant(SelectorTransitionConstant* const* transitions, uint32_t count, uint32_t fullPathID, bool isEntry,
    RuntimeAllocator& allocator)
{
    SelectorStateConstant* selector = smrecords::NewRecord<SelectorStateConstant>(allocator);
    if (selector == nullptr)
        return nullptr;
    if (!smrecords::StorePointers(selector->m_TransitionConstantCount, selector->m_TransitionConstantArray, transitions, count, allocator))
    {
        allocator.Deallocate(selector);
        return nullptr;
    }
    selector->m_FullPathID = fullPathID;
    selector->m_IsEntry = isEntry;
    return selector;
}

// blendTrees must hold motionSetCount entries, null where a motion set has no motion. The trees
// are packed without gaps and reached through an index per motion set: {A, null, B} becomes the
// trees {A, B} with the indices {0, -1, 1}.
StateConstant* CreateStateConstant(TransitionConstant* const* transitions, uint32_t count, uint32_t speedParamID, bool ikOnFeet, bool writeDefaultValues,
    bool mirror, float speed, float cycleOffset, uint32_t mirrorParamID, uint32_t cycleOffsetParamID, uint32_t timeParamID,
    BlendTreeConstant* const* blendTrees, uint32_t motionSetCount, uint32_t nameID, uint32_t pathID, uint32_t fullPathID, uint32_t tagID, bool loop,
    RuntimeAllocator& allocator)
{
    StateConstant* state = smrecords::NewRecord<StateConstant>(allocator);
    if (state == nullptr)
        return nullptr;
    // Failures are gathered in ok so that the allocations below share one clean-up path.
    bool ok = smrecords::StorePointers(state->m_TransitionConstantCount, state->m_TransitionConstantArray, transitions, count, allocator);
    // Counted ahead of the allocation so that the tree array gets exactly one slot per non-null
    // tree.
    uint32_t present = 0;
    for (uint32_t m = 0; m < motionSetCount; ++m)
        present += blendTrees[m] != nullptr ? 1 : 0;
    int32_t* indices = nullptr;
    OffsetPtr<BlendTreeConstant>* trees = nullptr;
    // Without motion sets nothing is allocated, and both array pointers stay null.
    if (ok && motionSetCount != 0)
    {
        indices = static_cast<int32_t*>(allocator.Allocate(sizeof(int32_t) * motionSetCount, 4));
        ok = indices != nullptr;
    }
    if (ok && present != 0)
    {
        trees = static_cast<OffsetPtr<BlendTreeConstant>*>(allocator.Allocate(sizeof(OffsetPtr<BlendTreeConstant>) * present, 8));
        ok = trees != nullptr;
    }
    if (!ok)
    {
        // The indices are not attached to the state yet, so DestroyStateConstant would miss them.
        // The tree array needs no such step: it is the last allocation, so a failure means it was
        // not obtained.
        CallOptionalAllocatorFree(indices, allocator);
        DestroyStateConstant(state, allocator);
        return nullptr;
    }
    int32_t next = 0;
    for (uint32_t m = 0; m < motionSetCount; ++m)
    {
        if (blendTrees[m] == nullptr)
        {
            indices[m] = -1;
            continue;
        }
        // The slots are raw memory, so each offset pointer is constructed in place before it is
        // set.
        new (trees + next) OffsetPtr<BlendTreeConstant>;
        trees[next].Set(blendTrees[m]);
        // Equal trees are not merged: {A, A} takes two slots, with the indices 0 and 1.
        indices[m] = next++;
    }
    // From here on the state owns both arrays, and DestroyStateConstant frees them.
    state->m_BlendTreeConstantIndexArray.Set(indices);
    state->m_BlendTreeConstantIndexCount = motionSetCount;
    state->m_BlendTreeConstantArray.Set(trees);
    state->m_BlendTreeConstantCount = present;
    state->m_SpeedParamID = speedParamID;
    state->m_IKOnFeet = ikOnFeet;
    state->m_WriteDefaultValues = writeDefaultValues;
    state->m_Mirror = mirror;
    state->m_Speed = speed;
    state->m_CycleOffset = cycleOffset;
    state->m_MirrorParamID = mirrorParamID;
    state->m_CycleOffsetParamID = cycleOffsetParamID;
    state->m_TimeParamID = timeParamID;
    state->m_NameID = nameID;
    state->m_PathID = pathID;
    state->m_FullPathID = fullPathID;
    state->m_TagID = tagID;
    state->m_Loop = loop;
    return state;
}

// Each state should have been created with this same motionSetCount, because
// IsStateMachineConstantValid refuses a machine in which a state's index count differs from it.
StateMachineConstant* CreateStateMachineConstant(StateConstant* const* states, uint32_t stateCount, uint32_t defaultState,
    TransitionConstant* const* anyStateTransitions, uint32_t anyStateCount, SelectorStateConstant* const* selectors, uint32_t selectorCount,
    uint32_t motionSetCount, RuntimeAllocator& allocator)
{
    StateMachineConstant* constant = smrecords::NewRecord<StateMachineConstant>(allocator);
    if (constant == nullptr)
        return nullptr;
    if (!smrecords::StorePointers(constant->m_StateConstantCount, constant->m_StateConstantArray, states, stateCount, allocator) ||
        !smrecords::StorePointers(constant->m_AnyStateTransitionConstantCount, constant->m_AnyStateTransitionConstantArray, anyStateTransitions, anyStateCount,
            allocator) ||
        !smrecords::StorePointers(constant->m_SelectorStateConstantCount, constant->m_SelectorStateConstantArray, selectors, selectorCount, allocator))
    {
        // One or two arrays may already be stored when a later one fails, so the record goes
        // through its full destruction and not a bare Deallocate.
        DestroyStateMachineConstant(constant, allocator);
        return nullptr;
    }
    constant->m_DefaultState = defaultState;
    constant->m_MotionSetCount = motionSetCount;
    return constant;
}

void DestroyConditionConstant(ConditionConstant* condition, RuntimeAllocator& allocator)
{
    CallOptionalAllocatorFree(condition, allocator);
}

void DestroyTransitionConstant(TransitionConstant* transition, RuntimeAllocator& allocator)
{
    if (transition == nullptr)
        return;
    // The array is reached through the record, so it has to be freed before the record is.
    CallOptionalAllocatorFree(transition->m_ConditionConstantArray.Get(), allocator);
    allocator.Deallocate(transition);
}

void DestroySelectorTransitionConstant(SelectorTransitionConstant* transition, RuntimeAllocator& allocator)
{
    if (transition == nullptr)
        return;
    CallOptionalAllocatorFree(transition->m_ConditionConstantArray.Get(), allocator);
    allocator.Deallocate(transition);
}

void DestroySelectorStateConstant(SelectorStateConstant* selector, RuntimeAllocator& allocator)
{
    if (selector == nullptr)
        return;
    CallOptionalAllocatorFree(selector->m_TransitionConstantArray.Get(), allocator);
    allocator.Deallocate(selector);
}

// Also runs on a partly built state, when CreateStateConstant fails before attaching the blend
// tree arrays.
void DestroyStateConstant(StateConstant* state, RuntimeAllocator& allocator)
{
    if (state == nullptr)
        return;
    CallOptionalAllocatorFree(state->m_TransitionConstantArray.Get(), allocator);
    CallOptionalAllocatorFree(state->m_BlendTreeConstantIndexArray.Get(), allocator);
    CallOptionalAllocatorFree(state->m_BlendTreeConstantArray.Get(), allocator);
    allocator.Deallocate(state);
}

void DestroyStateMachineConstant(StateMachineConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    CallOptionalAllocatorFree(constant->m_StateConstantArray.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_AnyStateTransitionConstantArray.Get(), allocator);
    CallOptionalAllocatorFree(constant->m_SelectorStateConstantArray.Get(), allocator);
    allocator.Deallocate(constant);
}

// All three ids of a state are compared before the next state is looked at, so position outranks
// the kind of id. If state 0 has the name id 7 and state 2 the full path id 7, a search for 7
// returns 0. The returned state pointer refers into the machine and lasts no longer than it does.
int32_t FindStateIndex(const StateMachineConstant& constant, uint32_t id, const StateConstant** state)
{
    for (uint32_t i = 0; i < constant.m_StateConstantCount; ++i)
    {
        const StateConstant& candidate = constant.GetState(i);
        if (candidate.m_FullPathID == id || candidate.m_PathID == id || candidate.m_NameID == id)
        {
            if (state != nullptr)
                *state = &candidate;
            return int32_t(i);
        }
    }
    if (state != nullptr)
        *state = nullptr;
    return -1;
}

const BlendTreeConstant* GetBlendTreeConstant(const StateConstant& state, uint32_t motionSetIndex)
{
    // A motion set past the end gives null, like one without motion.
    if (motionSetIndex >= state.m_BlendTreeConstantIndexCount || state.m_BlendTreeConstantIndexArray.IsNull())
        return nullptr;
    const int32_t index = state.m_BlendTreeConstantIndexArray[motionSetIndex];
    // The sign test catches the -1 of a motion set without motion before the cast to unsigned.
    if (index < 0 || uint32_t(index) >= state.m_BlendTreeConstantCount)
        return nullptr;
    return state.m_BlendTreeConstantArray[uint32_t(index)].Get();
}

// Runs from StateConstant::Transfer once the blend trees have been read. Example with two motion
// sets: ids {50, 60} at offset 0 and {60} at offset 2 give the pairs (50, 0), (60, 1) and (60, 2).
// A node storing 50 gets 0, one storing 60 gets 2, and one storing 70 keeps its value.
void RemapStateConstantLeafClips(StateConstant& state, const LeafInfoConstant* leafInfos, size_t leafInfoCount)
{
    const size_t motionSets = state.m_BlendTreeConstantIndexArray.IsNull() ? 0 : state.m_BlendTreeConstantIndexCount;
    // Leaf infos beyond the number of motion sets are ignored: of 3 infos on a state with 2 motion
    // sets, the first two count.
    const size_t entries = leafInfoCount < motionSets ? leafInfoCount : motionSets;
    // Every (stored id, new index) pair in entry order, then ordered by id with that
    // order kept among equal ids: the last of a run is the match that wins. Stored
    // counts are outside input, so nodes look their index up instead of walking every
    // id each.
    struct LeafClipRemap
    {
        uint32_t stored;
        uint32_t clip;
    };
    dynamic_array<LeafClipRemap> remaps(kMemTempAlloc);
    for (size_t k = 0; k < entries; ++k)
    {
        const LeafInfoConstant& info = leafInfos[k];
        for (size_t l = 0; l < info.m_IDArray.size(); ++l)
            remaps.push_back({info.m_IDArray[l], uint32_t(l) + info.m_IndexOffset});
    }
    if (remaps.empty())
        return;
    // The sort must be stable. An unstable one could reorder pairs with equal ids, and the last of
    // a run would no longer be the last match.
    std::stable_sort(remaps.begin(), remaps.end(), [](const LeafClipRemap& a, const LeafClipRemap& b) { return a.stored < b.stored; });

    // The state is still being read and its machine has not been checked yet, so null arrays,
    // trees and nodes are all allowed for in this walk.
    const uint32_t treeCount = state.m_BlendTreeConstantArray.IsNull() ? 0 : state.m_BlendTreeConstantCount;
    for (uint32_t t = 0; t < treeCount; ++t)
    {
        BlendTreeConstant* tree = state.m_BlendTreeConstantArray[t].Get();
        const uint32_t nodeCount = tree == nullptr || tree->m_NodeArray.IsNull() ? 0 : tree->m_NodeCount;
        for (uint32_t n = 0; n < nodeCount; ++n)
        {
            BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
            if (node == nullptr)
                continue;
            // The search lands one past the last pair whose id is not greater than the node's, so
            // the candidate is the element before it. In the example above, 60 lands on the end
            // and finds (60, 2), while 55 finds (50, 0), which does not match.
            const LeafClipRemap* last = std::upper_bound(remaps.begin(), remaps.end(), node->m_ClipID,
                [](uint32_t stored, const LeafClipRemap& remap) { return stored < remap.stored; });
            // A result at the beginning means that all the stored ids are greater, and there is no
            // element before it to read.
            if (last != remaps.begin() && last[-1].stored == node->m_ClipID)
                node->m_ClipID = last[-1].clip;
        }
    }
}

void RegisterStateConstantRenames()
{
    // The rename is tied to the StateConstant type, so the m_ID field that TransitionConstant
    // still uses is not affected.
    RegisterRenamedSerializedField("StateConstant", "m_ID", "m_PathID");
}
