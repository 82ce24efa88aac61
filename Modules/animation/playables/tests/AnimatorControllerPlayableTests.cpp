// The controller playable: the internal tree it builds for a controller (layer mixer,
// state machine mixers, state mixers of clip playables and a fallback pose), the
// machines started in their default states, transitions driving the tree, triggers
// consumed or kept, layer weights, and a controller it cannot play.
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/StateMachineMixerPlayable.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Builds a small two-state controller in memory, binds it to a controller playable in a graph, and
// checks the playable tree, weights, parameters and logs after stepping. TurnController makes the
// raw constant, the fixture's Play turns it into a controller asset and binds it, and the tests
// then drive UpdateStateMachines or PrepareFrame and read the machine memory and the mixers'
// ports. The fixture shares one graph, one controller playable and two clips among its helpers.
// The order is data, Awake, then binding, because binding is what builds the tree. Playables given
// up by a rebuild leave the graph only at DestroyPendingPlayables.
void RegisterControllerPlayableTestTypes()
{
    // Types are looked up by class ID first, so nothing is registered again if another test in the
    // same program already did it. The one lookup of 74 decides for both registrations in its
    // block.
    if (FindTypeByClassID(74) == nullptr)
    {
        RegisterMotionType();
        RegisterAnimationClipType();
    }
    if (FindTypeByClassID(93) == nullptr)
        RegisterRuntimeAnimatorControllerType();
    if (FindTypeByClassID(91) == nullptr)
        RegisterAnimatorControllerType();
}
TestTypeRegistrar s_ControllerPlayableTypes(RegisterControllerPlayableTestTypes);

// Rest (clip 0) and Turn (clip 1); the trigger "Go" starts a fixed 0.25 s transition
// to Turn; "Unused" is a trigger no transition reads. With a second layer, layer 1
// plays the machine synced at weight 0.5.
struct TurnController
{
    // Holds every constant the constructor makes, so constant is valid only as long as this struct
    // lives. In Play the struct is a local: tests must read through the controller or the playable
    // afterwards and keep no pointer into source.
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ControllerConstant* constant = nullptr;
    // turnState is the index of the transition's destination. The machine has two states, so 0 and
    // 1 are in range; a test passes 7 to get a controller that must be refused.
    explicit TurnController(bool syncedLayer, bool syncedTiming = false, uint32_t turnState = 1)
    {
        const uint32_t go = ComputeCRC32OfString("Go");
        ConditionConstant* condition = CreateConditionConstant(kConditionIf, go, 0.0f, heap);
        // The three numbers before the heap come back from GetAnimatorTransitionInfo as
        // fullPathHash 21, nameHash 22 and userNameHash 23, and the 0.25 as the duration. A change
        // here has to be carried over to the test that reads that record.
        TransitionConstant* toTurn =
            CreateTransitionConstant(&condition, 1, turnState, 0.25f, 0, 0.0f, false, true, kInterruptionNone, true, false, 21, 22, 23, heap);
        // One motion set per layer: each state needs as many blend trees as there are sets. This
        // count also serves as the controller's layer count below, so without a synced layer the
        // second trees and the second layer are made but not passed on.
        const uint32_t sets = syncedLayer ? 2 : 1;
        BlendTreeConstant* rest[2] = {CreateSingleClipBlendTree(0, heap), CreateSingleClipBlendTree(0, heap)};
        BlendTreeConstant* turn[2] = {CreateSingleClipBlendTree(1, heap), CreateSingleClipBlendTree(1, heap)};
        // The states' IDs are 11 for Rest and 12 for Turn. Play maps these IDs to names, and the
        // tests use them for GotoState, HasState and nameID. Only Rest has a transition, so once
        // Turn is reached the machine stays there.
        StateConstant* states[2] = {CreateStateConstant(&toTurn, 1, 0, false, true, false, 1, 0, 0, 0, 0, rest, sets, 11, 11, 11, 0, true, heap),
            CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, turn, sets, 12, 12, 12, 0, true, heap)};
        StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, sets, heap);
        const uint32_t types[2] = {kTriggerType, kTriggerType};
        ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 2, heap);
        // The order in this table fixes the indices of the fixture's Trigger: 0 is Go and 1 is
        // Unused. Both are triggers, and triggers live among the bool values.
        values->m_ValueArray[0].m_ID = go;
        values->m_ValueArray[1].m_ID = ComputeCRC32OfString("Unused");
        ValueArray* defaults = CreateValueArray(values, heap);
        // Both layers name machine 0 and differ only in the motion set, 0 or 1. That is what makes
        // the second a synced layer: it has no machine memory of its own.
        LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(0, 1, heap)};
        layers[0]->m_Binding = ComputeCRC32OfString("Base");
        layers[1]->m_Binding = ComputeCRC32OfString("Upper");
        // Deliberately not 1: the tree test expects layer 0 to play at 1, which would prove
        // nothing if its stored weight were 1 as well.
        layers[0]->m_DefaultWeight = 0.25f;
        layers[1]->m_DefaultWeight = 0.5f;
        layers[1]->m_SyncedLayerAffectsTiming = syncedTiming;
        constant = CreateControllerConstant(sets, layers, 1, &machine, values, defaults, heap);
    }
};

// Gives each test a graph with one unbound controller playable and two clips. Nothing is bound
// until Play, or the test itself, sets a controller, so a test can also look at the unbound
// playable.
class AnimatorControllerPlayableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Graph = new PlayableGraph();
        m_Playable = new AnimatorControllerPlayable();
        // The graph owns the playable from here on: TearDown deletes the graph and never the
        // playable.
        m_Graph->AddPlayable(m_Playable);
        m_Rest = NewTestObject<AnimationClip>();
        m_Turn = NewTestObject<AnimationClip>();
    }
    void TearDown() override
    {
        // The graph goes first, so that no playable is left that refers to the controller or the
        // clips when these are destroyed. The controller then goes before the clips it lists. It
        // is null in tests that never made one.
        delete m_Graph;
        for (Object* object : {static_cast<Object*>(m_Controller), static_cast<Object*>(m_Turn), static_cast<Object*>(m_Rest)})
            if (object != nullptr)
                DestroyObjectImmediate(object);
    }
    // Makes a controller from a fresh TurnController and binds it. It overwrites m_Controller
    // without destroying the old one, so a test that calls it again must first unbind and destroy
    // the previous controller, as the GotoState test does in its loop.
    void Play(bool syncedLayer, bool syncedTiming = false, uint32_t turnState = 1)
    {
        TurnController source(syncedLayer, syncedTiming, turnState);
        m_Controller = NewTestObject<AnimatorController>();
        m_Controller->SetName("CubeController");
        dynamic_array<int32_t> clips(kMemDynamicArray);
        // The position in this list is the clip index the blend trees use: Rest must be 0 and Turn
        // 1, or the states would play each other's clips.
        clips.push_back(m_Rest->GetInstanceID());
        clips.push_back(m_Turn->GetInstanceID());
        const ControllerTOS names = {{11, "Rest"}, {12, "Turn"}, {ComputeCRC32OfString("Base"), "Base"}, {ComputeCRC32OfString("Upper"), "Upper"}};
        m_Controller->SetData(*source.constant, names, clips);
        m_Controller->Awake(0);
        // Binding comes last because it builds the tree from the controller's data at once. Bound
        // before SetData and Awake, the playable would stay uninitialized until ReloadController.
        m_Playable->SetAnimatorController(m_Controller);
    }
    // Returns a reference straight into the playable's parameter values, so a test can both set
    // and read a trigger. The memory is fetched anew on each call, which lets the helper be used
    // again after CompactMemory. The playable must be initialized, as there is no null check.
    bool& Trigger(uint32_t index) { return m_Playable->GetMemory()->m_Values->m_BoolValues[index]; }
    // With current true this gives the mixer of the playing state, with false that of the next
    // state. The two trade places when a transition ends, so a pointer taken earlier may stand for
    // the other role later. It is null if the input is not an animation mixer.
    static AnimationMixerPlayable* StateMixer(StateMachineMixerPlayable* mixer, bool current)
    {
        return dynamic_cast<AnimationMixerPlayable*>(mixer->GetStateInput(current));
    }
    static AnimationClipPlayable* Leaf(AnimationMixerPlayable* mixer, int32_t index)
    {
        // The qualified call reads the raw port and its direct peer. An animation playable's own
        // GetInput would instead resolve through playables of other kinds and return a playable,
        // not a port. The cast gives null for an empty port or for the fallback pose.
        return dynamic_cast<AnimationClipPlayable*>(mixer->Playable::GetInput(index).peer);
    }

    PlayableGraph* m_Graph = nullptr;
    AnimatorControllerPlayable* m_Playable = nullptr;
    AnimatorController* m_Controller = nullptr;
    AnimationClip* m_Rest = nullptr;
    AnimationClip* m_Turn = nullptr;
};
} // namespace

TEST_F(AnimatorControllerPlayableTest, OneLayerBuildsTheTreeAndStartsInTheDefaultState)
{
    Play(false);
    ASSERT_TRUE(m_Playable->IsInitialized());
    AnimationLayerMixerPlayable* layers = m_Playable->GetLayerMixer();
    ASSERT_NE(nullptr, layers);
    EXPECT_EQ(layers, m_Playable->Playable::GetInput(0).peer);
    ASSERT_EQ(1, layers->GetInputCount());
    EXPECT_EQ(1.0f, layers->GetInputWeight(0)) << "layer 0 plays at 1 whatever its weight";

    StateMachineMixerPlayable* machine = m_Playable->GetStateMachineMixer(0, 0);
    ASSERT_NE(nullptr, machine);
    EXPECT_EQ(machine, layers->Playable::GetInput(0).peer);
    // Input 0 is the current state's mixer, input 1 the next state's and input 2 the transition
    // pose. With no transition running the whole weight is on input 0.
    ASSERT_EQ(3, machine->GetInputCount());
    const float machineWeights[3] = {1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(machineWeights[i], machine->GetInputWeight(i)) << i;
    EXPECT_EQ(2, machine->GetPoseInputIndex());
    EXPECT_NE(nullptr, dynamic_cast<TransitionPosePlayable*>(machine->GetPoseInput()));

    // One leaf per blend-tree node, then the fallback pose.
    for (bool current : {true, false})
    {
        AnimationMixerPlayable* state = StateMixer(machine, current);
        ASSERT_NE(nullptr, state);
        ASSERT_EQ(2, state->GetInputCount());
        EXPECT_NE(nullptr, Leaf(state, 0));
        EXPECT_NE(nullptr, dynamic_cast<TransitionPosePlayable*>(state->Playable::GetInput(1).peer));
        EXPECT_EQ(0.0f, state->GetInputWeight(1));
    }
    EXPECT_EQ(m_Rest, Leaf(StateMixer(machine, true), 0)->GetClip()) << "the default state's clip is bound";
    EXPECT_EQ(1.0f, StateMixer(machine, true)->GetInputWeight(0));
    EXPECT_EQ(0.0f, StateMixer(machine, false)->GetInputWeight(0));
    // This controller has a single motion set, so set 1 of machine 0 lies past the end and gives
    // null.
    EXPECT_EQ(nullptr, m_Playable->GetStateMachineMixer(0, 1));
    EXPECT_FALSE(machine->CanChangeInputs()) << "scripts cannot rewire the internal tree";
    EXPECT_FALSE(machine->CanDestroy());
    EXPECT_FALSE(m_Playable->CanChangeInputs());
    EXPECT_FALSE(m_Playable->CanSetWeights());
    EXPECT_TRUE(m_Playable->CanDestroy());

    dynamic_array<AnimationPlayable*> controllers(kMemDynamicArray);
    m_Playable->CollectControllerPlayables(controllers);
    ASSERT_EQ(1u, controllers.size());
    EXPECT_EQ(m_Playable, controllers[0]);
    dynamic_array<AnimationClip*> clips(kMemDynamicArray);
    m_Playable->GetAnimationClips(clips);
    EXPECT_EQ(2u, clips.size());
    EXPECT_EQ(m_Controller, m_Playable->GetAsset());
}

TEST_F(AnimatorControllerPlayableTest, ATriggeredTransitionCrossFadesAndThenTradesTheStateMixers)
{
    Play(false);
    StateMachineMixerPlayable* machine = m_Playable->GetStateMachineMixer(0, 0);
    // Both mixers are remembered by address before the transition, so that the end of the test can
    // tell a trade of the two from a mere rebinding of their clips.
    AnimationMixerPlayable* first = StateMixer(machine, true);
    AnimationMixerPlayable* second = StateMixer(machine, false);

    // A step with no trigger set shows that the transition waits for its condition and that time
    // alone does not start it.
    m_Playable->UpdateStateMachines(0.1f);
    EXPECT_EQ(1.0f, machine->GetInputWeight(0)) << "no trigger, no transition";
    Trigger(0) = true;
    Trigger(1) = true;
    m_Playable->UpdateStateMachines(0.1f);
    EXPECT_FALSE(Trigger(0)) << "a trigger a transition consumed is reset";
    EXPECT_TRUE(Trigger(1)) << "a trigger nothing consumed stays set";
    EXPECT_TRUE(m_Playable->GetMemory()->m_StateMachineMemory[0]->m_InTransition);
    EXPECT_EQ(m_Turn, Leaf(second, 0)->GetClip()) << "the destination's clip is bound on the next-state mixer";
    m_Playable->UpdateStateMachines(0.1f);
    EXPECT_GT(machine->GetInputWeight(1), 0.0f) << "the cross-fade is on the machine mixer";
    // The two state weights must add up to 1 throughout the cross-fade; otherwise the blended pose
    // would be weaker or stronger than either state alone.
    EXPECT_FLOAT_EQ(1.0f, machine->GetInputWeight(0) + machine->GetInputWeight(1));

    // Three more steps bring the time since the step that started the transition to 0.4 s, well
    // past its fixed 0.25 s, so the end does not depend on how much of that first step counted
    // towards it.
    for (int frame = 0; frame < 3; ++frame)
        m_Playable->UpdateStateMachines(0.1f);
    EXPECT_FALSE(m_Playable->GetMemory()->m_StateMachineMemory[0]->m_InTransition);
    EXPECT_EQ(1u, m_Playable->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex);
    EXPECT_EQ(second, StateMixer(machine, true)) << "the destination's mixer became the current one";
    EXPECT_EQ(first, StateMixer(machine, false));
    EXPECT_EQ(m_Turn, Leaf(second, 0)->GetClip());
    // Port 0 carries the full weight again although another state is playing: the weights go with
    // the roles of current and next, not with a given state.
    EXPECT_EQ(1.0f, machine->GetInputWeight(0));
    EXPECT_EQ(0.0f, machine->GetInputWeight(1));
    EXPECT_EQ(nullptr, Leaf(first, 0)->GetClip()) << "the former current mixer's leaves are cleared";
}

TEST_F(AnimatorControllerPlayableTest, ASyncedLayerGetsItsOwnMachineMixerAndWeighsByItsLayerWeight)
{
    Play(true);
    AnimationLayerMixerPlayable* layers = m_Playable->GetLayerMixer();
    ASSERT_EQ(2, layers->GetInputCount());
    StateMachineMixerPlayable* synced = m_Playable->GetStateMachineMixer(0, 1);
    ASSERT_NE(nullptr, synced);
    EXPECT_NE(m_Playable->GetStateMachineMixer(0, 0), synced);
    EXPECT_EQ(synced, layers->Playable::GetInput(1).peer);
    EXPECT_EQ(m_Rest, Leaf(StateMixer(synced, true), 0)->GetClip());
    m_Playable->UpdateStateMachines(0.1f);
    EXPECT_EQ(1.0f, layers->GetInputWeight(0));
    const StateMachineMemory& memory = *m_Playable->GetMemory()->m_StateMachineMemory[0];
    // The layer's stored weight of 0.5 is multiplied by the machine's automatic weight for motion
    // set 1. If that were 1, the port would get 0.5; if it were 0.5, the port would get 0.25.
    // GetLayerWeight below gives only the first factor.
    EXPECT_FLOAT_EQ(0.5f * memory.m_MotionSetAutoWeightArray[1], layers->GetInputWeight(1));
    EXPECT_EQ(1.0f, layers->GetLayerWeight(0));
    EXPECT_EQ(0.5f, layers->GetLayerWeight(1)) << "the layer weight without the motion set's";
    EXPECT_FALSE(layers->IsLayerAdditive(1));
}

// The state machine playable table is the playable's own animation memory: building
// the tree takes the entry array and one mixer array per machine from it; the table's
// machine and motion set give the layer's mixer, and a layer its machine's memory.
TEST_F(AnimatorControllerPlayableTest, TheStateMachineTableIsAnimationMemory)
{
    Play(true);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // The old tree is taken down and its pending playables destroyed before the counters are
    // reset, so that only the allocations of the new build are counted.
    m_Playable->DestroyInternalTree();
    m_Graph->DestroyPendingPlayables();
    memory.ResetLabelAllocationCounts();
    // Only this thread is counted, so allocations made meanwhile on other threads cannot change
    // the result. Counting stops right after the build, before the expectations allocate anything.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    m_Playable->BuildInternalTree();
    memory.SetLabelCounting(false);
    // The count depends on machines, not layers: two layers on one machine give 1 entry array + 1
    // mixer array = 2. A second machine would add one array.
    EXPECT_EQ(2u, memory.GetLabelAllocationCount(kMemAnimation)) << "the entry array and the one machine's two-slot mixer array";
    EXPECT_EQ(m_Playable->GetLayerMixer()->Playable::GetInput(1).peer, m_Playable->GetStateMachineMixer(0, 1));
    EXPECT_EQ(nullptr, m_Playable->GetStateMachineMixer(1, 0)) << "past the table";
    EXPECT_EQ(nullptr, m_Playable->GetStateMachineMixer(0, 2)) << "past the machine's motion sets";
    // The argument is a layer index, not a machine index. Layer 1 is mapped to machine 0 through
    // its layer constant and so shares the memory of layer 0.
    EXPECT_EQ(m_Playable->GetMemory()->m_StateMachineMemory[0].Get(), m_Playable->GetStateMachineMemory(1)) << "both layers play machine 0";
}

TEST_F(AnimatorControllerPlayableTest, AControllerWithoutUsableDataIsBoundButNotInitialized)
{
    // SetData is never called on this controller, so there is nothing to build a tree from.
    // Binding still keeps the pointer, but logs one warning and leaves the playable without
    // memory, layer mixer or inputs.
    m_Controller = NewTestObject<AnimatorController>();
    m_Controller->SetName("Hollow");
    LogCapture log;
    m_Playable->SetAnimatorController(m_Controller);
    EXPECT_EQ(1, log.Count("The Animator Controller (Hollow) you have used is not valid. Animations will not play"));
    EXPECT_EQ(m_Controller, m_Playable->GetAnimatorController());
    EXPECT_FALSE(m_Playable->IsInitialized());
    EXPECT_EQ(nullptr, m_Playable->GetLayerMixer());
    EXPECT_EQ(0, m_Playable->GetInputCount());
    // Stepping and preparing an uninitialized playable must do nothing: there is no memory to
    // step, so both calls have to stop before they reach for it.
    m_Playable->UpdateStateMachines(0.1f);
    PlayableFrameData frame;
    frame.delta = 0.1;
    m_Playable->PrepareFrame(frame);
    m_Playable->SetAnimatorController(m_Controller);
    EXPECT_EQ(1, log.Count("not valid")) << "the same controller again changes nothing";
}

TEST_F(AnimatorControllerPlayableTest, AControllerWhoseTransitionLeavesItsMachineIsNotValid)
{
    LogCapture log;
    // The machine has states 0 and 1, so destination 7 points outside it. The controller has data
    // this time, but its content is refused when it is bound, with the same warning as for no
    // data.
    Play(false, false, 7);
    EXPECT_EQ(1, log.Count("The Animator Controller (CubeController) you have used is not valid. Animations will not play"));
    EXPECT_FALSE(m_Playable->IsInitialized());
    m_Playable->UpdateStateMachines(0.1f);
}

TEST_F(AnimatorControllerPlayableTest, AnotherControllerReplacesTheTreeAndNoneLeavesItEmpty)
{
    Play(false);
    const int32_t playables = m_Graph->GetPlayableCount();
    m_Playable->BuildInternalTree();
    // Replaced playables are only marked for destruction. The count settles when the pending ones
    // are destroyed, so comparing it before this call would still include the old tree.
    m_Graph->DestroyPendingPlayables();
    EXPECT_EQ(playables, m_Graph->GetPlayableCount()) << "a rebuilt tree replaces the old one";
    m_Playable->SetAnimatorController(nullptr);
    m_Graph->DestroyPendingPlayables();
    EXPECT_FALSE(m_Playable->IsInitialized());
    EXPECT_EQ(nullptr, m_Playable->GetLayerMixer());
    EXPECT_EQ(1, m_Graph->GetPlayableCount()) << "only the controller playable is left";
}

TEST_F(AnimatorControllerPlayableTest, PrepareFrameStepsTheMachinesAndEndsTheFirstEvaluationOnANonZeroStep)
{
    Play(false);
    PlayableFrameData frame;
    m_Playable->PrepareFrame(frame);
    // The value reads the other way round from what the name suggests: it is 0 while the first
    // evaluation is still due and becomes 1 once a frame with a non-zero step has been prepared.
    // The frame just before had no step.
    EXPECT_EQ(0, m_Playable->GetMemory()->m_FirstEval);
    Trigger(0) = true;
    frame.delta = 0.1;
    m_Playable->PrepareFrame(frame);
    EXPECT_EQ(1, m_Playable->GetMemory()->m_FirstEval);
    EXPECT_TRUE(m_Playable->GetMemory()->m_StateMachineMemory[0]->m_InTransition);
    m_Playable->GetMemory()->m_InPlayback = true;
    // The transition time is what to watch here, because a running transition moves it on each
    // step. The same frame of 0.1 s is prepared again below, so an unchanged value shows that the
    // playback flag held the machine still.
    const float time = m_Playable->GetMemory()->m_StateMachineMemory[0]->m_TransitionTime;
    m_Playable->PrepareFrame(frame);
    EXPECT_EQ(time, m_Playable->GetMemory()->m_StateMachineMemory[0]->m_TransitionTime) << "a played-back memory is not stepped";
}

// Below a script's mixer, a prepared controller playable whose memory must be made
// again tells the mixer, whose memory the Animator prepares; one whose memory stands
// leaves the mixer as it was.
TEST_F(AnimatorControllerPlayableTest, PrepareFrameTellsTheTopPlayableThatItsMemoryIsDue)
{
    Play(false);
    AnimationMixerPlayable* mixer = new AnimationMixerPlayable();
    m_Graph->AddPlayable(mixer);
    // The last argument of -1 appends a new input to the mixer, so its input count need not be set
    // first.
    ASSERT_TRUE(m_Playable->ConnectTo(*mixer, 0, -1));
    EXPECT_EQ(mixer, m_Playable->FindTopAnimationPlayable());
    AnimationEvaluationConstant constant;
    // Gives the mixer and the playables below it their memory and clears the subtree flag. From
    // this clean start, the first PrepareFrame shows that standing memory raises no flag, and the
    // one after FreeMemory shows that missing memory does.
    ReallocateGraphMemory(*mixer, constant);
    ASSERT_FALSE(mixer->IsSubtreeDirty());
    PlayableFrameData frame;
    frame.delta = 0.1;
    m_Playable->PrepareFrame(frame);
    EXPECT_FALSE(mixer->IsSubtreeDirty());
    m_Playable->FreeMemory();
    m_Playable->PrepareFrame(frame);
    EXPECT_TRUE(mixer->IsSubtreeDirty());
}

// The graph may prepare a controller playable off the main thread only when its
// controller says its state machines allow it; a change reaches the graph.
TEST_F(AnimatorControllerPlayableTest, NativeOnlyFollowsTheControllersMultiThreadedSetting)
{
    EXPECT_TRUE(m_Playable->IsNativeOnly()) << "unbound";
    // The order matters: an unbound playable already answers true, so the pass with true alone
    // could succeed without the setting being read. The pass with false then shows the change
    // reaching both the playable and the graph.
    for (bool multiThreaded : {true, false})
    {
        SCOPED_TRACE(multiThreaded);
        if (m_Controller != nullptr)
        {
            // The playable lets go of the controller before it is destroyed, so it never holds a
            // pointer to a dead object.
            m_Playable->SetAnimatorController(nullptr);
            DestroyObjectImmediate(m_Controller);
            m_Controller = nullptr;
        }
        TurnController source(false);
        m_Controller = NewTestObject<AnimatorController>();
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Rest->GetInstanceID());
        clips.push_back(m_Turn->GetInstanceID());
        // An empty name table is enough here: the machines run on hashes and indices, and the
        // names serve lookups and reports.
        m_Controller->SetData(*source.constant, ControllerTOS{}, clips);
        m_Controller->SetMultiThreadedStateMachine(multiThreaded);
        m_Controller->Awake(0);
        m_Playable->SetAnimatorController(m_Controller);
        EXPECT_EQ(multiThreaded, m_Playable->IsNativeOnly());
        EXPECT_EQ(multiThreaded, m_Graph->IsNativeOnly()) << "the graph hears of it";
    }
}

// A playable whose controller had no data when it was bound plays once the data is
// there and the controller is loaded again.
TEST_F(AnimatorControllerPlayableTest, ReloadingBuildsWhatABindingWithoutDataCouldNot)
{
    m_Controller = NewTestObject<AnimatorController>();
    m_Controller->SetName("Late");
    LogCapture log;
    m_Playable->SetAnimatorController(m_Controller);
    EXPECT_FALSE(m_Playable->IsInitialized());
    EXPECT_EQ(1, log.Count("The Animator Controller (Late) you have used is not valid"));
    TurnController source(false);
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Rest->GetInstanceID());
    clips.push_back(m_Turn->GetInstanceID());
    m_Controller->SetData(*source.constant, ControllerTOS{}, clips);
    m_Controller->Awake(0);
    // Setting the same controller again would change nothing, so data that arrives after the
    // binding needs this call. It builds the tree only if the playable is not initialized, which
    // is why the second call leaves the mixers alone.
    m_Playable->ReloadController();
    ASSERT_TRUE(m_Playable->IsInitialized());
    EXPECT_NE(nullptr, m_Playable->GetStateMachineMixer(0, 0));
    m_Playable->ReloadController();
    EXPECT_NE(nullptr, m_Playable->GetStateMachineMixer(0, 0)) << "an initialized playable is left as it is";
}

// Packed into one block the memory goes on stepping as before; restored for playback
// it is marked so and the frames no longer step it. Clean-up frees the block whole.
TEST_F(AnimatorControllerPlayableTest, PackedMemoryStepsAsBeforeAndRestoredMemoryIsInPlayback)
{
    Play(false);
    ASSERT_TRUE(m_Playable->IsInitialized());
    // The size is 0 until the memory has been packed, so it also tells whether packing took place.
    EXPECT_EQ(0u, m_Playable->GetMemoryBlobSize());
    m_Playable->UpdateStateMachines(0.1f);
    // Set before packing and read after it, so the trigger has to be carried into the new block
    // along with the machine state. The next step then consumes it there and starts the
    // transition.
    Trigger(0) = true;
    m_Playable->CompactMemory();
    const uint64_t size = m_Playable->GetMemoryBlobSize();
    // The block holds the values and machine memories as well as the header, so it must be larger
    // than the ControllerMemory structure alone.
    EXPECT_GT(size, sizeof(ControllerMemory));
    EXPECT_TRUE(Trigger(0)) << "the parameters are kept";
    m_Playable->UpdateStateMachines(0.1f);
    EXPECT_FALSE(Trigger(0)) << "consumed by the transition it started";
    EXPECT_TRUE(m_Playable->GetMemory()->m_StateMachineMemory[0]->m_InTransition);
    m_Playable->CompactMemory();
    EXPECT_EQ(size, m_Playable->GetMemoryBlobSize()) << "packed once";

    // Source and destination are the same memory here. The restore has to cope with that, and the
    // transition that was running must still be there afterwards.
    m_Playable->RestoreMemory(*m_Playable->GetMemory());
    EXPECT_EQ(size, m_Playable->GetMemoryBlobSize()) << "written again in place";
    EXPECT_TRUE(m_Playable->GetMemory()->m_InPlayback);
    EXPECT_TRUE(m_Playable->GetMemory()->m_StateMachineMemory[0]->m_InTransition);
}

namespace
{
// One parameter of each type: Speed (float 1.5), Count (int 4), Grounded (bool true) and
// Go (a trigger whose stored default is true, which its record does not show).
class ControllerParameterTest : public AnimatorControllerPlayableTest
{
protected:
    // Binds a fresh controller each time, dropping the one before, so it can be called in a loop
    // and each call starts from the stored defaults. The single state has no transition, so no
    // step could consume Go.
    void Bind()
    {
        if (m_Controller != nullptr)
        {
            m_Playable->SetAnimatorController(nullptr);
            DestroyObjectImmediate(m_Controller);
            m_Controller = nullptr;
        }
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        const uint32_t types[4] = {kFloatType, kInt32Type, kBoolType, kTriggerType};
        ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 4, heap);
        ControllerTOS names;
        const char* const parameterNames[4] = {"Speed", "Count", "Grounded", "Go"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            // A parameter's ID is the CRC32 of its name. The same hash is the key in the name
            // table, which is how the parameter records get their names back.
            values->m_ValueArray[i].m_ID = ComputeCRC32OfString(parameterNames[i]);
            names[values->m_ValueArray[i].m_ID] = parameterNames[i];
        }
        ValueArray* defaults = CreateValueArray(values, heap);
        // m_Index counts within the array of the value's own type, not within the table: Count is
        // second in the table but first among the ints. Grounded and Go both index the bools.
        defaults->m_FloatValues[values->m_ValueArray[0].m_Index] = 1.5f;
        defaults->m_IntValues[values->m_ValueArray[1].m_Index] = 4;
        defaults->m_BoolValues[values->m_ValueArray[2].m_Index] = true;
        defaults->m_BoolValues[values->m_ValueArray[3].m_Index] = true;
        m_Controller = NewTestObject<AnimatorController>();
        m_Controller->SetName("Parameters");
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Rest->GetInstanceID());
        m_Controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap), names, clips);
        m_Controller->Awake(0);
        m_Playable->SetAnimatorController(m_Controller);
    }
    // The accessors take signed IDs while the checksum is unsigned. The cast keeps the bits, so a
    // large checksum becomes a negative ID that still means the same parameter.
    static int32_t Id(const char* name) { return static_cast<int32_t>(ComputeCRC32OfString(name)); }
};
} // namespace

TEST_F(ControllerParameterTest, EachAccessAcceptsItsOwnTypesAndBoolsAndTriggersShareTheirs)
{
    Bind();
    ASSERT_TRUE(m_Playable->IsInitialized());
    struct Case
    {
        const char* operation;
        const char* parameter;
        // 1 is success, 2 a parameter of another type and 4 a parameter that does not exist. They
        // are separate bits, so a report can combine several.
        int32_t status;
    };
    const Case cases[] = {
        {"SetFloat", "Speed", 1},
        {"SetFloat", "Count", 2},
        {"SetFloat", "Missing", 4},
        {"SetInteger", "Count", 1},
        {"SetInteger", "Speed", 2},
        {"SetBool", "Grounded", 1},
        {"SetBool", "Go", 1},
        {"SetBool", "Count", 2},
        {"SetTrigger", "Grounded", 1},
        {"SetTrigger", "Go", 1},
        {"ResetTrigger", "Speed", 2},
        {"SetTrigger", "Missing", 4},
    };
    for (const Case& c : cases)
    {
        // Bound again for each case, so a value written by one case cannot be mistaken for a
        // default in the next.
        Bind();
        const std::string what = std::string(c.operation) + " " + c.parameter;
        const std::string op = c.operation;
        const int32_t id = Id(c.parameter);
        // Each written value differs from its parameter's default: 8 against 1.5, 9 against 4 and
        // false against true. A setter that wrote nothing would therefore show up.
        const float f = 8.0f;
        const int32_t n = 9;
        const bool b = false;
        ParameterStatus status = kParameterSucceeded;
        if (op == "SetFloat")
            status = m_Playable->SetFloat(id, &f);
        else if (op == "SetInteger")
            status = m_Playable->SetInteger(id, &n);
        else if (op == "SetBool")
            status = m_Playable->SetBool(id, &b);
        else if (op == "SetTrigger")
            status = m_Playable->SetTrigger(id);
        else
            status = m_Playable->ResetTrigger(id);
        EXPECT_EQ(c.status, status) << what;

        // Only the written value changed, and only on success.
        float speed = 0.0f;
        int32_t count = 0;
        bool grounded = false;
        bool go = false;
        EXPECT_EQ(kParameterSucceeded, m_Playable->GetFloat(Id("Speed"), &speed));
        EXPECT_EQ(kParameterSucceeded, m_Playable->GetInteger(Id("Count"), &count));
        EXPECT_EQ(kParameterSucceeded, m_Playable->GetBool(Id("Grounded"), &grounded));
        EXPECT_EQ(kParameterSucceeded, m_Playable->GetBool(Id("Go"), &go));
        const bool wrote = c.status == 1;
        const std::string target = c.parameter;
        // For SetFloat on Speed the status is 1, so 8 is expected. For SetFloat on Count it is 2:
        // nothing may be written, and Speed stays 1.5 and Count 4.
        EXPECT_EQ(wrote && target == "Speed" ? 8.0f : 1.5f, speed) << what;
        EXPECT_EQ(wrote && target == "Count" ? 9 : 4, count) << what;
        // After a successful write the expected value depends on the operation: SetTrigger stores
        // true and SetBool stores b, which is false. In every other case the default of true must
        // still be there.
        EXPECT_EQ(wrote && target == "Grounded" ? op == "SetTrigger" : true, grounded) << what;
        EXPECT_EQ(wrote && target == "Go" ? op == "SetTrigger" : true, go) << what;
    }
}

TEST_F(ControllerParameterTest, GettersOfTheWrongTypeOrNoPlayableDataAnswerZero)
{
    // Uninitialized: every getter answers 8 and zeroes its output.
    float f = 5.0f;
    int32_t n = 5;
    bool b = true;
    EXPECT_EQ(kParameterNotInitialized, m_Playable->GetFloat(Id("Speed"), &f));
    EXPECT_EQ(kParameterNotInitialized, m_Playable->GetInteger(Id("Count"), &n));
    EXPECT_EQ(kParameterNotInitialized, m_Playable->GetBool(Id("Go"), &b));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, n);
    EXPECT_FALSE(b);
    EXPECT_EQ(kParameterNotInitialized, m_Playable->SetTrigger(Id("Go")));
    EXPECT_EQ(kParameterNotInitialized, m_Playable->IsParameterControlledByCurve(Id("Go")));
    EXPECT_FALSE(m_Playable->HasParameter(Id("Go")));
    EXPECT_TRUE(m_Playable->GetParameters().empty());

    Bind();
    // The outputs are filled with non-zero values again, as the calls above cleared them. Only
    // then can the zeros below show that a type mismatch or an unknown parameter also clears the
    // output.
    f = 5.0f;
    n = 5;
    b = true;
    EXPECT_EQ(kParameterMismatchType, m_Playable->GetFloat(Id("Count"), &f));
    EXPECT_EQ(kParameterDoesNotExist, m_Playable->GetInteger(Id("Missing"), &n));
    EXPECT_EQ(kParameterMismatchType, m_Playable->GetBool(Id("Speed"), &b));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, n);
    EXPECT_FALSE(b);
    EXPECT_TRUE(m_Playable->HasParameter(Id("Go")));
    EXPECT_FALSE(m_Playable->HasParameter(Id("Missing")));
    // No curve binding was made yet: a known parameter is not curve-driven.
    EXPECT_EQ(kParameterSucceeded, m_Playable->IsParameterControlledByCurve(Id("Speed")));
    EXPECT_EQ(kParameterDoesNotExist, m_Playable->IsParameterControlledByCurve(Id("Missing")));
}

TEST_F(ControllerParameterTest, ParameterRecordsFollowTheTableWithTheirDefaults)
{
    Bind();
    const std::vector<AnimatorControllerParameter> parameters = m_Playable->GetParameters();
    ASSERT_EQ(4u, parameters.size());
    const char* const names[4] = {"Speed", "Count", "Grounded", "Go"};
    // The type codes in the order of the names: 1 for the float, 3 for the int, 4 for the bool and
    // 9 for the trigger. Bool and trigger share storage and accessors but stay distinct here.
    const int32_t types[4] = {1, 3, 4, 9};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(names[i], parameters[i].m_Name.c_str());
        EXPECT_EQ(types[i], parameters[i].m_Type);
        EXPECT_EQ(0, parameters[i].m_Controller) << "left as constructed";
    }
    EXPECT_EQ(1.5f, parameters[0].m_DefaultFloat);
    EXPECT_EQ(4, parameters[1].m_DefaultInt);
    EXPECT_EQ(0.0f, parameters[1].m_DefaultFloat);
    EXPECT_TRUE(parameters[2].m_DefaultBool);
    EXPECT_FALSE(parameters[3].m_DefaultBool) << "a trigger keeps the constructed default";
}

TEST_F(ControllerParameterTest, AReportLogsOneWarningPerBitInBitOrder)
{
    Bind();
    LogCapture log;
    // Two bits in one call give two messages, the type mismatch before the curve. With the two
    // single-bit calls below that makes four messages from three calls. A parameter given by
    // number appears as its hash, and the report for an uninitialized playable names no parameter.
    m_Playable->ReportParameterError(kParameterMismatchType | kParameterControlledByCurve, "Speed");
    m_Playable->ReportParameterError(kParameterDoesNotExist, 1234);
    m_Playable->ReportParameterError(kParameterNotInitialized, 7);
    const std::vector<std::string> expected = {
        "Parameter type 'Speed' does not match.",
        "Parameter 'Speed' is controlled by a curve.",
        "Parameter 'Hash 1234' does not exist.",
        "Animator has not been initialized.",
    };
    std::vector<std::string> seen;
    // Only messages with the expected wording are collected, so unrelated log output cannot upset
    // the count or the order.
    for (const std::string& message : log.Messages())
        if (message.find("Parameter") != std::string::npos || message.find("Animator has") != std::string::npos)
            seen.push_back(message);
    ASSERT_EQ(expected.size(), seen.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(std::string::npos, seen[i].find(expected[i])) << seen[i];
    float f = 0.0f;
    EXPECT_EQ(kParameterDoesNotExist, m_Playable->GetFloat(Id("Missing"), &f));
    EXPECT_EQ(4u, seen.size());
    EXPECT_EQ(0, log.Count("Missing")) << "the accesses themselves log nothing";
}

TEST_F(AnimatorControllerPlayableTest, LayersAreNamedWeightedAndCheckedByIndex)
{
    {
        LogCapture log;
        EXPECT_EQ(0, m_Playable->GetLayerCount());
        // Without a controller, layer 0 answers 1 and other layers 0, with no warning. Once the
        // playable is initialized, an index out of range still answers 0 but is reported.
        EXPECT_EQ(1.0f, m_Playable->GetLayerWeight(0)) << "uninitialized";
        EXPECT_EQ(0.0f, m_Playable->GetLayerWeight(1));
        EXPECT_FALSE(m_Playable->IsInTransition(0));
        EXPECT_EQ(0, log.Count("Invalid Layer Index")) << "an uninitialized playable answers silently";
    }
    Play(true);
    EXPECT_EQ(2, m_Playable->GetLayerCount());
    EXPECT_STREQ("Upper", m_Playable->GetLayerName(1).c_str());
    EXPECT_EQ(1, m_Playable->GetLayerIndex("Upper"));
    EXPECT_EQ(0, m_Playable->GetLayerIndex("Base"));
    EXPECT_EQ(-1, m_Playable->GetLayerIndex("Lower"));
    EXPECT_STREQ("Turn", m_Playable->ResolveHash(12).c_str());
    EXPECT_EQ(0.5f, m_Playable->GetLayerWeight(1));
    m_Playable->SetLayerWeight(1, 0.75f);
    m_Playable->SetLayerWeight(0, 0.5f);
    EXPECT_EQ(0.75f, m_Playable->GetLayerWeight(1));
    EXPECT_EQ(0.5f, m_Playable->GetLayerWeight(0)) << "layer 0 stores its weight too";

    LogCapture log;
    EXPECT_EQ(0.0f, m_Playable->GetLayerWeight(2));
    EXPECT_EQ(1.0f, m_Playable->GetLayerWeight(-1) + 1.0f);
    EXPECT_TRUE(m_Playable->GetLayerName(2).empty());
    EXPECT_FALSE(m_Playable->HasState(-1, 11));
    AnimatorStateInfo info;
    // A marker value: both failed queries below must leave the record untouched, so 77 has to be
    // still there.
    info.nameID = 77;
    EXPECT_FALSE(m_Playable->GetAnimatorStateInfo(2, 0, info));
    EXPECT_FALSE(m_Playable->GetAnimatorStateInfo(-1, 1, info));
    EXPECT_EQ(77, info.nameID);
    EXPECT_TRUE(m_Playable->GetCurrentStatePath(2, true).empty());
    // The four are GetLayerWeight, GetLayerName, GetAnimatorStateInfo and GetCurrentStatePath with
    // layer 2; valid indices here are 0 and 1. The three for -1 are GetLayerWeight, HasState and
    // GetAnimatorStateInfo.
    EXPECT_EQ(4, log.Count("Invalid Layer Index '2'")) << "one warning a call";
    EXPECT_EQ(3, log.Count("Invalid Layer Index '-1'"));
    EXPECT_TRUE(m_Playable->HasState(0, 12));
    EXPECT_FALSE(m_Playable->HasState(0, 13));
}

TEST_F(AnimatorControllerPlayableTest, ATransitionReportsItsStatesClipsAndRecord)
{
    Play(false);
    AnimatorStateInfo next;
    next.nameID = 77;
    EXPECT_FALSE(m_Playable->GetAnimatorStateInfo(0, 1, next));
    EXPECT_EQ(77, next.nameID) << "outside a transition the record is left as it was";
    AnimatorTransitionInfo transition;
    EXPECT_FALSE(m_Playable->GetAnimatorTransitionInfo(0, transition));
    EXPECT_STREQ("Rest", m_Playable->GetCurrentStatePath(0, true).c_str());
    EXPECT_TRUE(m_Playable->GetCurrentStatePath(0, false).empty());

    dynamic_array<AnimatorClipInfo> clips(kMemDynamicArray);
    ASSERT_TRUE(m_Playable->GetAnimatorClipInfo(0, true, clips));
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(m_Rest->GetInstanceID(), clips[0].clipInstanceID);
    EXPECT_EQ(1.0f, clips[0].weight);
    EXPECT_EQ(1, m_Playable->GetAnimatorClipInfoCount(0, true));
    EXPECT_EQ(0, m_Playable->GetAnimatorClipInfoCount(0, false));

    ASSERT_EQ(kParameterSucceeded, m_Playable->SetTrigger(static_cast<int32_t>(ComputeCRC32OfString("Go"))));
    // The first step starts the transition and the second moves its cross-fade on. Together they
    // cover at most 0.2 s of the 0.25 s, so the transition is still running when its record is
    // read.
    m_Playable->UpdateStateMachines(0.1f);
    m_Playable->UpdateStateMachines(0.1f);
    ASSERT_TRUE(m_Playable->IsInTransition(0));
    ASSERT_TRUE(m_Playable->GetAnimatorTransitionInfo(0, transition));
    EXPECT_EQ(21, transition.fullPathHash);
    EXPECT_EQ(22, transition.nameHash);
    EXPECT_EQ(23, transition.userNameHash);
    EXPECT_EQ(0, transition.anyState);
    EXPECT_EQ(1, transition.hasFixedDuration);
    EXPECT_EQ(0.25f, transition.duration);
    ASSERT_TRUE(m_Playable->GetAnimatorStateInfo(0, 1, next));
    EXPECT_EQ(12, next.nameID);
    EXPECT_STREQ("Turn", m_Playable->GetCurrentStatePath(0, false).c_str());

    // Each state's clips carry the state's share of the machine.
    StateMachineMixerPlayable* machine = m_Playable->GetStateMachineMixer(0, 0);
    // The machine mixer's weight for the current state. If it were 0.6, the single Rest clip would
    // report 0.6 and the Turn clip 0.4. The two checks below make sure neither share is 0 or 1,
    // where the comparison would say little.
    const float share = machine->GetInputWeight(0);
    ASSERT_GT(share, 0.0f);
    ASSERT_LT(share, 1.0f);
    // Emptied before each query, so the size expected afterwards counts the clips of that one call
    // only.
    clips.clear();
    ASSERT_TRUE(m_Playable->GetAnimatorClipInfo(0, true, clips));
    ASSERT_EQ(1u, clips.size());
    EXPECT_FLOAT_EQ(share, clips[0].weight);
    clips.clear();
    ASSERT_TRUE(m_Playable->GetAnimatorClipInfo(0, false, clips));
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(m_Turn->GetInstanceID(), clips[0].clipInstanceID);
    EXPECT_FLOAT_EQ(1.0f - share, clips[0].weight);
}

TEST_F(AnimatorControllerPlayableTest, GotoStateLeavesARequestForTheNextStep)
{
    // Negative infinity stands for no time given. For the state already playing this means no
    // request at all, whereas an explicit time of 0 restarts it.
    const float noTime = -std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        bool syncedLayer;
        int32_t layer;
        int32_t state;
        float time;
        bool fixed;
        int32_t requestedLayer; // -1: no request
        const char* warning;
    };
    // Layer -1 asks for a search for the first layer that has the state. State 12 is found on
    // layer 0, while 99 is on none; the layer then stays -1 and the call logs two warnings. Two
    // rows make that same call because each row checks one warning.
    const Case cases[] = {
        {"the first layer that owns the state", true, -1, 12, 0.5f, false, 0, nullptr},
        {"state 0 takes layer 0 unsearched", false, -1, 0, 0.0f, false, 0, nullptr},
        {"the playing state without a time", false, 0, 11, noTime, false, -1, nullptr},
        {"the playing state at time 0 restarts", false, 0, 11, 0.0f, false, 0, nullptr},
        {"a fixed time", false, 0, 12, 0.2f, true, 0, nullptr},
        {"an unknown state", false, -1, 99, 0.0f, false, -1, "Animator.GotoState: State could not be found"},
        {"an unknown state's layer", false, -1, 99, 0.0f, false, -1, "Invalid Layer Index '-1'"},
        {"a synchronized layer", true, 1, 12, 0.0f, false, -1, "Calling Animator.GotoState on Synchronize layer"},
    };
    for (const Case& c : cases)
    {
        if (m_Controller != nullptr)
        {
            m_Playable->SetAnimatorController(nullptr);
            DestroyObjectImmediate(m_Controller);
            m_Controller = nullptr;
        }
        Play(c.syncedLayer);
        LogCapture log;
        // No step follows, so the request is still pending when it is read below; a step could
        // already have acted on it.
        m_Playable->GotoState(c.layer, c.state, c.time, 0.1f, 0.05f, c.fixed);
        if (c.warning != nullptr)
        {
            EXPECT_EQ(1, log.Count(c.warning)) << c.what;
        }
        const ControllerInput& input = *m_Playable->GetControllerInput();
        // This flag is needed because a request for state 0 stores the ID 0, which is also what an
        // empty request holds.
        const bool requested = m_Playable->GetMemory()->m_StateMachineMemory[0]->m_ActiveGotoState;
        EXPECT_EQ(c.requestedLayer >= 0, requested) << c.what;
        if (c.requestedLayer < 0)
        {
            for (uint32_t l = 0; l < input.m_StateRequestCount; ++l)
                EXPECT_EQ(0u, input.m_StateRequests[l].m_StateID) << c.what;
            continue;
        }
        const StateRequest& request = input.m_StateRequests[c.requestedLayer];
        EXPECT_EQ(uint32_t(c.state), request.m_StateID) << c.what;
        EXPECT_EQ(c.fixed, request.m_FixedDuration) << c.what;
        // The time goes to one of two fields. The fixed case with 0.2 gives a time offset of 0.2
        // and a normalized time of 0; the first case with 0.5 gives a normalized time of 0.5 and
        // an offset of 0.
        EXPECT_EQ(c.fixed ? 0.0f : c.time, request.m_NormalizedTime) << c.what;
        EXPECT_EQ(c.fixed ? c.time : 0.0f, request.m_TimeOffset) << c.what;
        EXPECT_EQ(0.1f, request.m_TransitionDuration) << c.what;
        EXPECT_EQ(0.05f, request.m_TransitionTime) << c.what;
    }
}

TEST_F(AnimatorControllerPlayableTest, AStateRequestsTransitionCountsAsFromAnyState)
{
    Play(false);
    m_Playable->GotoState(0, 12, 0.0f, 0.25f, 0.0f, false);
    m_Playable->UpdateStateMachines(0.05f);
    AnimatorTransitionInfo transition;
    // Starts from a value other than 0, so that the 0 expected below must have been written by the
    // query and is not just the constructed one.
    transition.fullPathHash = 5;
    ASSERT_TRUE(m_Playable->GetAnimatorTransitionInfo(0, transition));
    EXPECT_EQ(0, transition.fullPathHash);
    EXPECT_EQ(0, transition.nameHash);
    EXPECT_EQ(0, transition.userNameHash);
    EXPECT_EQ(1, transition.anyState);
    EXPECT_EQ(0, transition.transitionType);
    AnimatorStateInfo next;
    ASSERT_TRUE(m_Playable->GetAnimatorStateInfo(0, 1, next));
    EXPECT_EQ(12, next.nameID);
}

// The creators' value: 3 on the controller playable, 7 on every playable of its
// internal tree (its clip playables too, which are 1 when made on their own).
TEST_F(AnimatorControllerPlayableTest, TheControllerAndItsTreeCarryTheirCreatorValues)
{
    Play(false);
    ASSERT_TRUE(m_Playable->IsInitialized());
    EXPECT_EQ(3u, m_Playable->GetCreatorValue());
    // A walk with an explicit stack that starts at the layer mixer, since the controller playable
    // itself carries another value. A playable reached by two paths would be counted twice, so the
    // total also shows that the tree shares no nodes.
    std::vector<Playable*> pending{m_Playable->GetLayerMixer()};
    size_t visited = 0;
    size_t clips = 0;
    while (!pending.empty())
    {
        Playable* playable = pending.back();
        pending.pop_back();
        ASSERT_NE(nullptr, playable);
        ++visited;
        clips += dynamic_cast<AnimationClipPlayable*>(playable) != nullptr ? 1 : 0;
        EXPECT_EQ(7u, playable->GetCreatorValue()) << visited;
        // The raw ports are followed, so each direct input is visited whatever its kind; empty
        // ports are skipped.
        for (int32_t i = 0; i < playable->GetInputCount(); ++i)
            if (Playable* input = playable->Playable::GetInput(i).peer)
                pending.push_back(input);
    }
    // The layer mixer, the machine mixer, its two state mixers with a leaf and a fallback
    // pose each, and its transition pose.
    EXPECT_EQ(9u, visited);
    // One leaf for each of the two state mixers. The next state's leaf exists from the start, even
    // while it has no clip to play.
    EXPECT_EQ(2u, clips);
    EXPECT_EQ(1u, AnimationClipPlayable().GetCreatorValue());
}
