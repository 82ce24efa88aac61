/*
 * Steps small state machines by chosen time steps and checks what a step leaves in the machine's
 * memory, its output, the recording mixers and the message sink. A test creates states and
 * transitions from the rig's allocator, passes them to Build, then sets parameters or a state
 * request and calls Step. Build has to come before anything that touches memory, output or mixers,
 * because it creates them and resets the motion set weights to 1. Two tests call the binding and
 * current-state functions directly instead of stepping. State times are normalized, so an expected
 * time is the seconds played divided by the state's duration.
 */
#include "Modules/animation/tests/StateMachineRig.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace animtest;

namespace
{
// What a variant's run leaves after each step.
std::vector<float> RunVariant(StateMachineRig& rig, uint32_t variant)
{
    std::vector<float> trace;
    // 90 frames at 1/30 s make 3 s. In that span DriveVariant issues its state request at frames
    // 11, 34, 57 and 80, so a trace covers requests as well as parameter-driven transitions.
    for (int frame = 0; frame < 90; ++frame)
    {
        // Drives before stepping, because the step reads the parameters and the request. The rig
        // must already be built: on request frames this writes to its memory.
        rig.DriveVariant(variant, frame);
        rig.Step(1.0f / 30.0f);
        // Nine values per frame, flags and indexes turned into floats so that one vector
        // comparison covers them. Reading auto weight 1 needs a machine with two motion sets,
        // which BuildVariant makes.
        const StateMachineMemory& m = *rig.memory;
        for (float value : {float(m.m_CurrentStateIndex), float(m.m_NextStateIndex), m.m_TransitionTime, m.m_CurrentStatePreviousTime,
                 m.m_NextStatePreviousTime, m.m_MotionSetAutoWeightArray[1], rig.mixers[0]->m_Weights[1], float(rig.output->m_Interrupted),
                 float(rig.Current().Clip(0).GetTime())})
            trace.push_back(value);
    }
    return trace;
}

// Idle (state 0, clip 0) and Walk (state 1, a 1D tree of clips 1 and 2 over Speed);
// Idle goes to Walk when Speed is greater than 0.5.
void BuildIdleWalk(StateMachineRig& rig, float duration, bool fixed, bool hasExitTime = false, float exitTime = 0.9f)
{
    std::vector<ConditionConstant*> fast;
    // With an exit time the condition list stays empty, so the exit time alone starts the
    // transition and Speed plays no part.
    if (!hasExitTime)
        fast.push_back(rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 0.5f));
    TransitionConstant* toWalk = rig.Transition(1, fast, duration, fixed, kInterruptionNone, true, hasExitTime, exitTime);
    // The position in this list is the state index: the transition's destination 1 means Walk
    // because Walk is second.
    rig.Build({rig.State(0, {toWalk}, {rig.Clip(0)}), rig.State(1, {}, {rig.Tree1D({1, 2})})});
}
} // namespace

// A state lasts its clip length divided by the size of its speed, and its time advances by
// deltaTime over that duration. For the speed -0.5 case that is 1 / 0.5 = 2 s, and 0.25 / 2 =
// 0.125 after the step. At speed 0 the duration is infinite, so the time stays 0.
TEST(StateMachineEvaluation, StateDurationsAndTime)
{
    struct Case
    {
        const char* name;
        bool motion;
        float clipLength, speed, expectedDuration, expectedTime;
    };
    for (const Case& c : {Case{"no motion lasts 1 s", false, 1.0f, 1.0f, 1.0f, 0.25f}, {"a 2 s clip at speed 2", true, 2.0f, 2.0f, 1.0f, 0.25f},
             {"speed 0 never moves", true, 1.0f, 0.0f, INFINITY, 0.0f}, {"negative speed counts its size", true, 1.0f, -0.5f, 2.0f, 0.125f}})
    {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        rig.clips[0].SetLength(c.clipLength);
        // A null tree gives the state no motion; its duration is then 1 s whatever the clip's
        // length.
        rig.Build({rig.State(0, {}, {c.motion ? rig.Clip(0) : nullptr}, c.speed)});
        rig.Step(0.25f);
        // Compared exactly because of the infinite case: EXPECT_FLOAT_EQ measures in units of last
        // place and would accept the largest finite float for infinity.
        EXPECT_EQ(rig.memory->m_CurrentStateDuration, c.expectedDuration);
        EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, c.expectedTime);
        EXPECT_EQ(rig.memory->m_CurrentStateSpeedModifier, 1.0f);
    }
}

// A later synced motion set hides its weight's share of the earlier ones' timing.
TEST(StateMachineEvaluation, SyncedMotionSetsWeighTheDuration)
{
    StateMachineRig rig;
    rig.clips[0].SetLength(2.0f);
    rig.clips[1].SetLength(4.0f);
    rig.Build({rig.State(0, {}, {rig.Clip(0), rig.Clip(1)})}, 2);
    // Set after Build, which fills the weights with 1 and points the input at this vector's
    // storage. The list has as many entries as there are motion sets; a longer one could move the
    // storage and leave the input's pointer stale.
    rig.motionSetWeights = {1.0f, 0.5f};
    rig.Step(0.3f);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStateDuration, 3.0f); // 2 x 1 x 0.5 + 4 x 0.5
    // 0.3 s of the blended 3 s duration.
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.1f);
    // Both sets run on the one normalized time 0.1, so their clips stand at different seconds: 0.2
    // s of the 2 s clip and 0.4 s of the 4 s clip. The auto weight is 1 for a set with motion and
    // does not take in the motion set weight of 0.5.
    for (uint32_t set = 0; set < 2; ++set)
    {
        EXPECT_EQ(rig.memory->m_MotionSetAutoWeightArray[set], 1.0f);
        EXPECT_EQ(rig.Current(set).Clip(0).GetClip(), &rig.clips[set]);
        EXPECT_NEAR(rig.Current(set).Clip(0).GetTime(), 0.1 * rig.clips[set].GetLength(), 1e-6);
    }
}

TEST(StateMachineEvaluation, TransitionProgressUntilCompletion)
{
    struct Case
    {
        const char* name;
        float duration;
        bool fixed;
        float idleLength, deltaTime;
        std::vector<float> progress; // after each step while in transition
    };
    // The step that starts a transition leaves its progress at 0; later steps add deltaTime over
    // the duration in seconds. Fixed: 0.1 / 0.25 = 0.4 a step, so 0, 0.4, 0.8, and the next would
    // be 1.2 and completes. Normalized: 0.5 of the 2 s state is 1 s, so 0, 0.5, and reaching 1
    // completes.
    for (const Case& c : {Case{"fixed 0.25 s at 0.1 s steps", 0.25f, true, 1.0f, 0.1f, {0.0f, 0.4f, 0.8f}},
             {"normalized 0.5 of a 2 s state at 0.5 s steps", 0.5f, false, 2.0f, 0.5f, {0.0f, 0.5f}}, {"duration 0 completes at once", 0.0f, false, 1.0f, 0.1f, {}}})
    {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        rig.clips[0].SetLength(c.idleLength);
        BuildIdleWalk(rig, c.duration, c.fixed);
        // Above the 0.5 threshold from the start, so the very first step begins the transition.
        rig.Float(StateMachineRig::kSpeed) = 1.0f;
        for (float expected : c.progress)
        {
            rig.Step(c.deltaTime);
            ASSERT_TRUE(rig.memory->m_InTransition);
            EXPECT_NEAR(rig.memory->m_TransitionTime, expected, 1e-5f);
            EXPECT_EQ(rig.memory->m_CurrentStateIndex, 0u);
            EXPECT_EQ(rig.memory->m_NextStateIndex, 1u);
            // Both states have motion: the mixer cross-fades by the progress.
            EXPECT_NEAR(rig.mixers[0]->m_Weights[0], 1.0f - expected, 1e-5f);
            EXPECT_NEAR(rig.mixers[0]->m_Weights[1], expected, 1e-5f);
            EXPECT_FALSE(rig.output->m_TransitionCompleted);
        }
        // One step more than the progress list holds. For duration 0 the list is empty, so this
        // first step both starts and completes the transition.
        rig.Step(c.deltaTime);
        EXPECT_TRUE(rig.output->m_TransitionCompleted);
        EXPECT_FALSE(rig.memory->m_InTransition);
        // The memory already names Walk as the current state, while the mixer still holds Walk on
        // its next side at full weight. That is why the clip checks below read Next and not
        // Current.
        EXPECT_EQ(rig.memory->m_CurrentStateIndex, 1u);
        EXPECT_EQ(rig.memory->m_ExitStateIndex, 0u);
        EXPECT_EQ(rig.memory->m_TransitionIndex, -1);
        EXPECT_EQ(rig.output->m_CurrentStateMessages, kStateMessagesExit);
        EXPECT_EQ(rig.mixers[0]->m_Weights[1], 1.0f);
        // The walk tree at Speed 1 plays its second clip.
        EXPECT_EQ(rig.Next().Clip(1).GetClip(), &rig.clips[2]);
        // The tree's thresholds are 0 and 1, so Speed 1 puts the whole weight on the second leaf.
        EXPECT_EQ(rig.Next().GetInputWeight(1), 1.0f);
        // Cleaning the mixer is put off to the step after completion, which also clears the flag
        // that asks for it.
        EXPECT_EQ(rig.mixers[0]->m_Cleans, 0);
        rig.Step(c.deltaTime);
        EXPECT_EQ(rig.mixers[0]->m_Cleans, 1);
        EXPECT_FALSE(rig.memory->m_CleanAfterTransition);
    }
}

// Exit time 0.75 crossed by 0.05: the transition starts 0.05 into its duration and
// the next state 0.05 s (of the 1 s idle) into its time.
TEST(StateMachineEvaluation, ExitTimeOvershootStartsTheTransitionAndTheNextState)
{
    StateMachineRig rig;
    // The duration is normalized: 0.25 of the 1 s idle is 0.25 s. The 0.05 s past the exit time is
    // therefore 0.05 / 0.25 = 0.2 of the transition.
    BuildIdleWalk(rig, 0.25f, false, true, 0.75f);
    rig.Step(0.8f);
    ASSERT_TRUE(rig.memory->m_InTransition);
    EXPECT_NEAR(rig.memory->m_TransitionTime, 0.2f, 1e-5f);
    EXPECT_EQ(rig.memory->m_TransitionStartTime, 0.75f);
    EXPECT_NEAR(rig.memory->m_NextStatePreviousTime, 0.05f, 1e-5f);
    // A request can also start a transition partway through, but this start leaves neither a
    // pending request nor a time offset in it.
    EXPECT_FALSE(rig.memory->m_ActiveGotoState);
    EXPECT_EQ(rig.request.m_TimeOffset, 0.0f);
    EXPECT_EQ(rig.output->m_NextStateMessages, kStateMessagesEnter);
}

TEST(StateMachineEvaluation, StateRequests)
{
    StateMachineRig rig;
    rig.Build({rig.State(0, {}, {rig.Clip(0)}), rig.State(1, {}, {rig.Clip(1)})});
    // An unknown state stays pending.
    rig.request.m_StateID = 999;
    // The request is acted on only while this flag is set. A step that finds no such state leaves
    // it set, so the second request below does not need to set it again.
    rig.memory->m_ActiveGotoState = true;
    rig.Step(0.125f);
    EXPECT_TRUE(rig.memory->m_ActiveGotoState);
    EXPECT_FALSE(rig.memory->m_InTransition);

    // By name id: transition time 0.5 and normalized duration 0.5 from a 1 s state.
    rig.request = {};
    // The rig names its states 100 + index, so 101 is the second state.
    rig.request.m_StateID = 101;
    rig.request.m_TransitionDuration = 0.5f;
    rig.request.m_TransitionTime = 0.5f;
    rig.request.m_NormalizedTime = 0.25f;
    rig.Step(0.125f);
    ASSERT_TRUE(rig.memory->m_InDynamicTransition);
    EXPECT_FALSE(rig.memory->m_ActiveGotoState);
    EXPECT_EQ(rig.memory->m_NextStateIndex, 1u);
    EXPECT_EQ(rig.memory->m_TransitionIndex, -1);
    // Unlike a transition from a state's list, a requested one advances in the step that starts
    // it: 0.5 + 0.125 / 0.5 = 0.75. The next state, though, still stands at the requested 0.25
    // after this step.
    EXPECT_FLOAT_EQ(rig.memory->m_TransitionTime, 0.75f);
    EXPECT_FLOAT_EQ(rig.memory->m_NextStatePreviousTime, 0.25f);
    EXPECT_EQ(rig.Next().Clip(0).GetClip(), &rig.clips[1]);
    EXPECT_EQ(rig.output->m_NextStateMessages, kStateMessagesEnter);
    EXPECT_FALSE(rig.output->m_Interrupted);
    // Progress reaches 0.75 + 0.25 = 1 with no rounding, as these numbers are exact in binary. The
    // state's time moves on from 0.25 by 0.125 to 0.375.
    rig.Step(0.125f);
    EXPECT_TRUE(rig.output->m_TransitionCompleted);
    EXPECT_EQ(rig.memory->m_CurrentStateIndex, 1u);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.375f);
}

// State and leaf offsets add up to 0.2 + 0.1 = 0.3, and a mirrored state adds half a cycle, giving
// 0.8. State and leaf mirroring cancel out for the clip, yet the half cycle stays, because it
// follows the state's mirroring and not the clip's final one.
TEST(StateMachineEvaluation, MirrorAndCycleOffsetReachTheClips)
{
    struct Case
    {
        const char* name;
        bool mirrorParameter, leafMirrored;
        float expectedOffset;
        bool expectedMirror;
    };
    for (const Case& c : {Case{"mirrored state", true, false, 0.8f, true}, {"mirrored leaf of a mirrored state", true, true, 0.8f, false},
             {"mirror parameter off", false, false, 0.3f, false}})
    {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        BlendTreeNodeConstant* leaf = CreateBlendTreeLeafNode(0, c.leafMirrored, rig.heap, 2.0f, 0.1f);
        BlendTreeConstant* tree = CreateBlendTreeConstant(&leaf, 1, rig.heap);
        // Mirror parameter id 0 means none, and the state's own mirror flag counts. With kMirror
        // the parameter decides instead; it is not set here, so the state is not mirrored.
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, true, true, true, 1.5f, 0.2f, c.mirrorParameter ? 0u : uint32_t(StateMachineRig::kMirror),
            0, 0, &tree, 1, 7, 8, 9, 10, true, rig.heap);
        rig.Build({state});
        rig.Step(0.1f);
        const FakeClipPlayable& clip = rig.Current().Clip(0);
        EXPECT_NEAR(clip.m_CycleOffset, c.expectedOffset, 1e-6f);
        EXPECT_EQ(clip.m_Mirror, c.expectedMirror);
        EXPECT_EQ(clip.m_Speed, 0.75f); // state speed 1.5 x leaf speed 1 / 2
        EXPECT_EQ(clip.m_StateNameID, 7u);
        EXPECT_EQ(clip.m_StateFullPathID, 9u);
        EXPECT_EQ(clip.m_Loop, 1);
        EXPECT_EQ(clip.m_StateMachineMemory, rig.memory);
        // The leaf's duration of 2 makes the 1 s clip last 2 s, and the state speed divides that
        // by 1.5.
        EXPECT_FLOAT_EQ(clip.m_StateDuration, 2.0f / 1.5f);
    }
}

// Leaves take the state mixer's inputs in node order (blending nodes take none), an
// index past the clip set binds nothing, and the inputs left over lose their clips.
TEST(StateMachineEvaluation, BindsLeafClipsInNodeOrder)
{
    StateMachineRig rig;
    const uint32_t rootChildren[2] = {1, 2};
    const uint32_t innerChildren[2] = {3, 4};
    const float thresholds[2] = {0.0f, 1.0f};
    // Node 0 blends nodes 1 and 2, node 2 blends nodes 3 and 4. The leaves in node order are nodes
    // 1, 3 and 4, with clips 3, 5 and the out-of-range 9.
    BlendTreeNodeConstant* nodes[5] = {CreateBlendTreeNode1D(StateMachineRig::kSpeed, 2, rootChildren, thresholds, rig.heap),
        CreateBlendTreeLeafNode(3, false, rig.heap, 1, 0), CreateBlendTreeNode1D(StateMachineRig::kSpeed, 2, innerChildren, thresholds, rig.heap),
        CreateBlendTreeLeafNode(5, false, rig.heap, 1, 0), CreateBlendTreeLeafNode(StateMachineRig::kClipCount + 1, false, rig.heap, 1, 0)};
    BlendTreeConstant* tree = CreateBlendTreeConstant(nodes, 5, rig.heap);
    rig.Build({rig.State(0, {}, {tree})});
    FakeStateMixer& mixer = rig.Current();
    // The mixer has room for as many leaves as the tree has nodes, so the three real leaves leave
    // two inputs over.
    ASSERT_EQ(mixer.LeafCount(), 5u);
    // Filled with a clip that the tree does not use, so a null afterwards shows that the binding
    // cleared the input.
    for (uint32_t i = 0; i < 5; ++i)
        mixer.Clip(i).SetClip(&rig.clips[7]);
    BindStateClips(*rig.machine, rig.input, *rig.output, *rig.memory, true);
    const AnimationClip* expected[5] = {&rig.clips[3], &rig.clips[5], nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(mixer.Clip(i).GetClip(), expected[i]) << "input " << i;
    // The next state's mixer is not touched.
    EXPECT_EQ(rig.Next().Clip(0).GetClip(), nullptr);
}

TEST(StateMachineEvaluation, StateWithoutMotion)
{
    // Without write defaults, a state with no motion falls back to a captured pose: the fallback
    // input takes full weight and the motion set's auto weight is 1. With write defaults both are
    // 0 and no pose is captured.
    for (bool writeDefaults : {false, true})
    {
        SCOPED_TRACE(writeDefaults);
        StateMachineRig rig;
        rig.Build({rig.State(0, {}, {nullptr}, 1.0f, writeDefaults)});
        rig.Step(0.1f);
        FakeStateMixer& mixer = rig.Current();
        // The fallback is the mixer's last input, after the leaves.
        const uint32_t fallback = mixer.GetInputCount() - 1;
        EXPECT_EQ(rig.output->m_DefaultPoseFallback, !writeDefaults);
        EXPECT_EQ(mixer.GetInputWeight(fallback), writeDefaults ? 0.0f : 1.0f);
        EXPECT_EQ(mixer.Fallback().IsPoseCaptureRequested(), !writeDefaults);
        EXPECT_EQ(rig.memory->m_MotionSetAutoWeightArray[0], writeDefaults ? 0.0f : 1.0f);
    }
}

TEST(StateMachineEvaluation, MessageMasksAndSelectorMessages)
{
    StateMachineRig rig;
    // Idle -> entry selector (path 7) -> exit selector (path 8) -> Walk.
    SelectorTransitionConstant* toExit = CreateSelectorTransitionConstant(nullptr, 0, kSelectorStateIdBase + 1, rig.heap);
    // A destination below kSelectorStateIdBase is a state index; from the base upwards it is the
    // position in the selector list given to Build. Both selector transitions have no conditions,
    // so they pass at once.
    SelectorTransitionConstant* toWalk = CreateSelectorTransitionConstant(nullptr, 0, 1, rig.heap);
    SelectorStateConstant* selectors[2] = {CreateSelectorStateConstant(&toExit, 1, 7, true, rig.heap), CreateSelectorStateConstant(&toWalk, 1, 8, false, rig.heap)};
    TransitionConstant* go = rig.Transition(kSelectorStateIdBase, {rig.Condition(kConditionIf, StateMachineRig::kGo)}, 0.5f);
    rig.Build({rig.State(0, {go}, {rig.Clip(0)}), rig.State(1, {}, {rig.Clip(1)})}, 1, {}, {selectors[0], selectors[1]});

    // On a first evaluation the current state reports enter instead of update. Step does not touch
    // this flag, so it is cleared by hand below.
    rig.input.m_FirstEval = 1;
    rig.Step(0.1f);
    EXPECT_EQ(rig.output->m_CurrentStateMessages, kStateMessagesEnter);
    EXPECT_EQ(rig.output->m_NextStateMessages, kStateMessageUnset);
    EXPECT_EQ(rig.output->m_ExitStateMessages, kStateMessageUnset);

    rig.input.m_FirstEval = 0;
    rig.Bool(StateMachineRig::kGo) = true;
    rig.Step(0.1f);
    EXPECT_EQ(rig.output->m_CurrentStateMessages, kStateMessagesUpdate);
    EXPECT_EQ(rig.output->m_NextStateMessages, kStateMessagesEnter);
    EXPECT_EQ(rig.memory->m_NextStateIndex, 1u);
    EXPECT_EQ(rig.memory->m_TransitionType, 7u);
    // The mask is indexed by the parameter's slot among values of its type, not by its id. Ids
    // start at 1, hence the subtraction to find the parameter's entry.
    EXPECT_TRUE(rig.triggerResets[rig.parameters->m_ValueArray[StateMachineRig::kGo - 1].m_Index]);
    // One message per selector, in the order they are passed through; the bool given at creation
    // makes it an enter or an exit message. The count is asserted first because the checks below
    // read both entries.
    ASSERT_EQ(rig.sink.count, 2u);
    EXPECT_EQ(rig.sink.messages[0].fullPathID, 7u);
    EXPECT_EQ(rig.sink.messages[0].flag, kStateMachineEnterMessage);
    EXPECT_EQ(rig.sink.messages[1].fullPathID, 8u);
    EXPECT_EQ(rig.sink.messages[1].flag, kStateMachineExitMessage);
    // The layer index that the rig's constructor puts into the input.
    EXPECT_EQ(rig.sink.messages[1].layerIndex, 3);
}

// A transition from the source state's list, interruptible by the source: ordered,
// only the transitions before it in that list may interrupt it.
TEST(StateMachineEvaluation, OrderedInterruptionLimitsTheSourceList)
{
    for (bool ordered : {true, false})
    {
        SCOPED_TRACE(ordered);
        StateMachineRig rig;
        // Waits on Mirror, which stays off until the third step, so only the two Speed transitions
        // can pass before that.
        TransitionConstant* earlier = rig.Transition(2, {rig.Condition(kConditionIf, StateMachineRig::kMirror)}, 0.5f, false, kInterruptionSource, ordered);
        TransitionConstant* running = rig.Transition(1, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 0.5f)}, 0.5f, false, kInterruptionSource, ordered);
        TransitionConstant* later = rig.Transition(2, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 0.5f)}, 0.5f, false, kInterruptionSource, ordered);
        rig.Build({rig.State(0, {earlier, running, later}, {rig.Clip(0)}), rig.State(1, {}, {rig.Clip(1)}), rig.State(2, {}, {rig.Clip(2)})});
        rig.Float(StateMachineRig::kSpeed) = 1.0f;
        rig.Step(0.1f);
        // Running and later both pass on Speed; the first in list order wins.
        ASSERT_EQ(rig.memory->m_TransitionIndex, 1);
        EXPECT_FALSE(rig.output->m_Interrupted);

        // Unordered, the running transition passes again and restarts; ordered, only
        // the one before it is searched.
        rig.Step(0.1f);
        EXPECT_EQ(rig.output->m_Interrupted, !ordered);
        EXPECT_EQ(rig.mixers[0]->m_Interruptions, ordered ? 0 : 1);

        // The earlier transition interrupts in both.
        rig.Bool(StateMachineRig::kMirror) = true;
        rig.Step(0.1f);
        EXPECT_TRUE(rig.output->m_Interrupted);
        EXPECT_EQ(rig.output->m_ExitStateMessages, kStateMessagesExit);
        EXPECT_EQ(rig.memory->m_NextStateIndex, 2u);
        // The interrupted state is the one the running transition was heading for, not the source
        // state.
        EXPECT_EQ(rig.memory->m_InterruptedStateIndex, 1u);
        EXPECT_TRUE(rig.memory->m_InInterruptedTransition);
        // 1 in both runs: unordered, the restart in the second step was already counted, and
        // interrupting that interrupted transition does not raise the count.
        EXPECT_EQ(rig.mixers[0]->m_Interruptions, 1);
        EXPECT_TRUE(rig.mixers[0]->m_Interrupted.IsPoseCaptureRequested());
        EXPECT_EQ(rig.Next().Clip(0).GetClip(), &rig.clips[2]);
        EXPECT_EQ(rig.output->m_CurrentStateMessages, kStateMessagesUpdate);
    }
}

// The Animator goes away while a selector's message is dispatched: the step stops
// there, leaving the memory as far as it was written.
TEST(StateMachineEvaluation, AGoneAnimatorStopsTheStep)
{
    StateMachineRig rig;
    SelectorTransitionConstant* toWalk = CreateSelectorTransitionConstant(nullptr, 0, 1, rig.heap);
    SelectorStateConstant* entry = CreateSelectorStateConstant(&toWalk, 1, 7, true, rig.heap);
    TransitionConstant* go = rig.Transition(kSelectorStateIdBase, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 0.5f)}, 0.5f);
    rig.Build({rig.State(0, {go}, {rig.Clip(0)}), rig.State(1, {}, {rig.Clip(1)})}, 1, {}, {entry});
    rig.Float(StateMachineRig::kSpeed) = 1.0f;
    // The sink reports the Animator as gone once it has taken one message, which is the entry
    // selector's.
    rig.sink.goneAfter = 1;
    rig.Step(0.1f);
    EXPECT_EQ(rig.sink.count, 1u);
    // Shows how far the step got: the current state was timed and the transition marked as
    // running, but its index, the next state's message, clips and mixer weight were not yet
    // written.
    EXPECT_TRUE(rig.memory->m_InTransition);
    EXPECT_EQ(rig.memory->m_TransitionIndex, -1);
    EXPECT_EQ(rig.output->m_NextStateMessages, kStateMessageUnset);
    EXPECT_EQ(rig.Next().Clip(0).GetClip(), nullptr);
    EXPECT_EQ(rig.mixers[0]->m_Weights[1], 0.0f);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.1f);
}

TEST(StateMachineEvaluation, MachineWithoutStatesOnlyClearsTheAutoWeights)
{
    StateMachineRig rig;
    rig.Build({}, 2);
    // Non-zero values go in first, so the zeros checked below must have been written by the step.
    rig.memory->m_MotionSetAutoWeightArray[1] = 1.0f;
    rig.output->m_Interrupted = true;
    rig.Step(0.1f);
    EXPECT_EQ(rig.memory->m_MotionSetAutoWeightArray[1], 0.0f);
    EXPECT_FALSE(rig.output->m_Interrupted);
    EXPECT_EQ(rig.mixers[0]->m_Weights[0], 0.0f);
}

// Eight instances of different machines step on eight jobs as they do one after the
// other.
TEST(StateMachineEvaluation, EightJobsStepLikeASerialRun)
{
    constexpr uint32_t kJobs = 8;
    std::vector<std::vector<float>> serial;
    // Each serial run gets a fresh rig, because a run changes parameters, request and memory.
    for (uint32_t i = 0; i < kJobs; ++i)
    {
        StateMachineRig rig;
        rig.BuildVariant(i);
        serial.push_back(RunVariant(rig, i));
    }
    // A job touches only the rig and the trace at its own index, so the jobs need no lock. The
    // rigs sit behind pointers and are not copyable; a rig's input points into the rig itself.
    struct Shared
    {
        std::unique_ptr<StateMachineRig> rigs[kJobs];
        std::vector<float> traces[kJobs];
    } shared;
    // Building is done here on one thread, so the jobs only drive and step.
    for (uint32_t i = 0; i < kJobs; ++i)
    {
        shared.rigs[i] = std::make_unique<StateMachineRig>();
        shared.rigs[i]->BuildVariant(i);
    }
    CreateJobSystem();
    JobWaitHandle jobs;
    // The lambda captures nothing and gets its state through the data pointer, so the outer struct
    // must outlive the jobs.
    ScheduleJobParallelFor(jobs, [](void* data, unsigned index) {
        Shared& shared = *static_cast<Shared*>(data);
        shared.traces[index] = RunVariant(*shared.rigs[index], index);
    }, &shared, kJobs, nullptr, 1);
    // Has to come before the traces are read and before the job system is destroyed.
    WaitForJobs(jobs);
    DestroyJobSystem();
    // Exact float equality is intended: the same operations on the same inputs give the same
    // values, so a difference points to state shared between rigs.
    for (uint32_t i = 0; i < kJobs; ++i)
        EXPECT_EQ(shared.traces[i], serial[i]) << "variant " << i;
    // Guards the comparison itself: if the variants left identical traces, a mix-up between jobs
    // would go unnoticed. Variant 0 uses a fixed duration of 0.1, variant 1 a normalized one of
    // 0.15.
    EXPECT_NE(serial[0], serial[1]);
}

// When the Animator builds its graph: the current state's clips bound and evaluated
// once, its speed scaled by its speed parameter.
TEST(StateMachineEvaluation, EvaluateCurrentStateBindsAndTimesTheCurrentState)
{
    StateMachineRig rig;
    BlendTreeConstant* tree = rig.Clip(4);
    StateConstant* state = CreateStateConstant(nullptr, 0, StateMachineRig::kSpeed, false, true, false, -2.0f, 0.0f, 0, 0, 0, &tree, 1, 1, 2, 3, 4, false,
        rig.heap);
    rig.Build({state});
    rig.Float(StateMachineRig::kSpeed) = 0.25f;
    // Step is not used here, so the time step and the first-evaluation flag are set by hand.
    rig.input.m_DeltaTime = 0.5f;
    rig.input.m_FirstEval = 1;
    EvaluateCurrentState(*rig.machine, rig.input, *rig.output, *rig.memory, *rig.workspace);
    EXPECT_EQ(rig.Current().Clip(0).GetClip(), &rig.clips[4]);
    EXPECT_EQ(rig.memory->m_CurrentStateSpeedModifier, 0.25f);
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStateDuration, 2.0f); // 1 s at |-2| x 0.25
    // 0.5 s of the 2 s duration; that it equals the speed parameter is chance.
    EXPECT_FLOAT_EQ(rig.memory->m_CurrentStatePreviousTime, 0.25f);
    EXPECT_EQ(rig.memory->m_MotionSetAutoWeightArray[0], 1.0f);
    EXPECT_EQ(rig.output->m_CurrentStateMessages, kStateMessagesEnter);
    EXPECT_FALSE(rig.output->m_IKOnFeet);
    EXPECT_EQ(rig.Current().Clip(0).m_Loop, 0);
    EXPECT_EQ(rig.Current().Clip(0).m_SpeedModifier, 0.25f);
}

// A state timed by a float parameter: its clips show the parameter's time in every step,
// whether the parameter moves or holds still, while the state's own time runs on.
TEST(StateMachineEvaluation, ATimeParameterDrivesTheClipTimeInEveryStep)
{
    struct Case
    {
        const char* name;
        bool timeParameter;
        std::vector<float> parameterPerStep, expectedClipTime;
    };
    // The clip's time is the parameter times the 2 s clip length, so 0.1 gives 0.2 s. Without the
    // parameter the clip plays on by 0.14 s a step.
    for (const Case& c : {Case{"held still", true, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
             {"moving, then held", true, {0.1f, 0.2f, 0.3f, 0.3f, 0.3f}, {0.2f, 0.4f, 0.6f, 0.6f, 0.6f}},
             {"back and forth", true, {0.25f, 0.75f, 0.25f, 0.25f, 0.75f}, {0.5f, 1.5f, 0.5f, 0.5f, 1.5f}},
             {"no time parameter", false, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.14f, 0.28f, 0.42f, 0.56f, 0.7f}}})
    {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        rig.clips[0].SetLength(2.0f);
        BlendTreeConstant* tree = rig.Clip(0);
        // Time parameter id 0 means that the state has none.
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, true, true, false, 1.0f, 0.0f, 0, 0,
            c.timeParameter ? uint32_t(StateMachineRig::kCycle) : 0u, &tree, 1, 7, 8, 9, 10, true, rig.heap);
        rig.Build({state});
        for (size_t step = 0; step < c.parameterPerStep.size(); ++step)
        {
            SCOPED_TRACE(step);
            rig.Float(StateMachineRig::kCycle) = c.parameterPerStep[step];
            rig.Step(0.14f);
            EXPECT_NEAR(rig.Current().Clip(0).GetTime(), c.expectedClipTime[step], 1e-5);
            // The same in every case: 0.14 s of the 2 s state is 0.07 a step, with or without the
            // parameter.
            EXPECT_NEAR(rig.memory->m_CurrentStatePreviousTime, 0.07f * float(step + 1), 1e-5f);
        }
    }
}

// The output's foot-IK flag is the OR over the states evaluated in this step only: a
// state left behind no longer asks for foot IK, also not for a pose an interruption
// freezes later.
TEST(StateMachineEvaluation, FootIKFlagCoversOnlyTheStatesOfTheStep)
{
    StateMachineRig rig;
    // Builds states itself because the rig's State helper fixes the foot-IK flag to true.
    const auto state = [&rig](uint32_t name, std::vector<TransitionConstant*> transitions, uint32_t clip, bool ikOnFeet) {
        BlendTreeConstant* tree = rig.Clip(clip);
        return CreateStateConstant(transitions.data(), uint32_t(transitions.size()), 0, ikOnFeet, true, false, 1.0f, 0.0f, 0, 0, 0, &tree, 1, 100 + name,
            200 + name, 300 + name, 0, true, rig.heap);
    };
    // A (foot IK) -> B at once; B -> C over a second, interruptible from B's list, where
    // B -> D comes first.
    TransitionConstant* toB = rig.Transition(1, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 0.5f)}, 0.0f);
    // The thresholds 0.5, 1.5 and 2.5 rise so that a given Speed lets one further transition pass.
    // These transitions are ordered, so B to D can interrupt B to C only because it stands before
    // it in B's list.
    TransitionConstant* toD = rig.Transition(3, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 2.5f)}, 1.0f, false, kInterruptionSource);
    TransitionConstant* toC = rig.Transition(2, {rig.Condition(kConditionGreater, StateMachineRig::kSpeed, 1.5f)}, 1.0f, false, kInterruptionSource);
    rig.Build({state(0, {toB}, 0, true), state(1, {toD, toC}, 1, false), state(2, {}, 2, false), state(3, {}, 3, false)});

    struct Step
    {
        const char* name;
        float speed;
        bool expectedIKOnFeet;
        uint32_t expectedCurrent;
    };
    // With duration 0, A and B are both evaluated in the first step, so A's flag still shows
    // although B is already current. From the second step on A is no longer evaluated, and the
    // flag drops.
    for (const Step& s : {Step{"A hands over to B in one step", 1.0f, true, 1}, {"B alone", 1.0f, false, 1}, {"B to C", 2.0f, false, 1},
             {"B to D interrupts", 3.0f, false, 1}})
    {
        SCOPED_TRACE(s.name);
        rig.Float(StateMachineRig::kSpeed) = s.speed;
        rig.Step(0.1f);
        // The rig does not reset the output between steps, so a false here means that the step
        // itself cleared the flag.
        EXPECT_EQ(rig.output->m_IKOnFeet, s.expectedIKOnFeet);
        EXPECT_EQ(rig.memory->m_CurrentStateIndex, s.expectedCurrent);
    }
    // The interruption freezes the blend of B and C, neither of which asks for foot IK; A's flag
    // from the first step must not reach it.
    ASSERT_EQ(rig.mixers[0]->m_Interruptions, 1);
    EXPECT_FALSE(rig.mixers[0]->m_InterruptionIKOnFeet);
}
