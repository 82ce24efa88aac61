// The Animator's frame: with a controller, its own graph's output reaches the stages of
// its update mode, the controller's state machine steps in the graph's preparation, and
// the two phases evaluate the clip it plays and write it into the hierarchy.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"
#include "Modules/animation/playables/AnimationMotionXToDeltaPlayable.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/StateMachineMixerPlayable.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/RootMotionData.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/tests/RendererTestSupport.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteBinding.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Rest plays clip 0; at half its length a transition of no duration goes to Turn,
// which plays clip 1.
ControllerConstant* TwoStateController(RuntimeAllocator& heap, float fadeSeconds = 0.0f)
{
    BlendTreeConstant* rest = CreateSingleClipBlendTree(0, heap);
    BlendTreeConstant* turn = CreateSingleClipBlendTree(1, heap);
    TransitionConstant* toTurn =
        CreateTransitionConstant(nullptr, 0, 1, fadeSeconds, 0, 0.5f, true, true, kInterruptionNone, true, false, 0, 0, 0, heap);
    StateConstant* states[2] = {CreateStateConstant(&toTurn, 1, 0, false, true, false, 1, 0, 0, 0, 0, &rest, 1, 11, 11, 11, 0, false, heap),
        CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &turn, 1, 12, 12, 12, 0, false, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    return CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
}

class AnimatorFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Holder = MakeGameObject("animated");
        m_Child = MakeGameObject("A", m_Holder);
        m_Clip = new animtest::SetClip();
        Object::AssignNewInstanceID(m_Clip);
        m_Clip->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
        // Another clip of the controller, which no state plays, animates B.
        m_Other = MakeGameObject("B", m_Holder);
        m_Other->GetTransformPtr()->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
        m_OtherClip = new animtest::SetClip();
        Object::AssignNewInstanceID(m_OtherClip);
        m_OtherClip->Position("B", Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f)).Build();
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        clips.push_back(m_OtherClip->GetInstanceID());
        m_Controller = animtest::MakeController("Slider", *animtest::OneStateController(heap), clips);
        m_TwoStates = animtest::MakeController("RestAndTurn", *TwoStateController(heap), clips);
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Holder, &Animator::s_TypeRecord));
    }
    void TearDown() override
    {
        DeleteGameObjectSubtree(m_Holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(m_Controller);
        if (m_TwoStates != nullptr)
            DestroyObjectImmediate(m_TwoStates);
        DestroyObjectImmediate(m_Clip);
        DestroyObjectImmediate(m_OtherClip);
    }
    // One frame of the update stages the Animator's outputs use.
    void Frame(double delta) { animtest::RunAnimatorFrame(delta); }
    float ChildX() const { return m_Child->GetTransformPtr()->GetLocalPosition().x; }

    GameObject* m_Holder = nullptr;
    GameObject* m_Child = nullptr;
    GameObject* m_Other = nullptr;
    animtest::SetClip* m_Clip = nullptr;
    animtest::SetClip* m_OtherClip = nullptr;
    AnimatorController* m_Controller = nullptr;
    AnimatorController* m_TwoStates = nullptr;
    Animator* m_Animator = nullptr;
};
} // namespace

TEST_F(AnimatorFrameTest, AControllerMakesTheOwnOutputsSourceAndItsOutputUsesTheUpdateModesStages)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, playable);
    EXPECT_EQ(m_Controller, playable->GetAnimatorController());
    EXPECT_TRUE(playable->IsInitialized());
    EXPECT_EQ(&playable->GetBehaviourInstances(), m_Animator->GetStateMachineBehaviourIds());
    PlayableOutput* own = m_Animator->GetAnimatorOutput().Resolve();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(playable, own->GetSourcePlayable());
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    EXPECT_TRUE(m_Animator->EnsureInitialized());

    struct Case
    {
        int32_t mode;
        int32_t updateStage;
        int32_t evaluationStage;
    };
    const Case cases[] = {{Animator::kUpdateNormal, 3, 4}, {Animator::kUpdateAnimatePhysics, 0, 1}, {Animator::kUpdateUnscaledTime, 3, 4}};
    for (const Case& c : cases)
    {
        m_Animator->SetUpdateMode(c.mode);
        std::vector<PlayableStageCallbackEntry> entries;
        own->CollectStageCallbacks(entries);
        ASSERT_EQ(2u, entries.size()) << c.mode;
        EXPECT_EQ(c.updateStage, entries[0].stage) << c.mode;
        EXPECT_EQ(c.evaluationStage, entries[1].stage) << c.mode;
    }

    // Another controller replaces the playable; none leaves the own output without a source.
    AnimatorController* other = NewTestObject<AnimatorController>();
    other->SetName("Empty");
    LogCapture log;
    m_Animator->SetRuntimeAnimatorController(other);
    EXPECT_EQ(1, log.Count("The Animator Controller (Empty) you have used is not valid"));
    EXPECT_NE(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(other, m_Animator->GetControllerPlayable()->GetAnimatorController());
    m_Animator->SetRuntimeAnimatorController(nullptr);
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(nullptr, own->GetSourcePlayable());
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty());
    DestroyObjectImmediate(other);
}

TEST_F(AnimatorFrameTest, EachFrameStepsTheControllerAndWritesTheClipIntoTheHierarchy)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    PlayableGraph* graph = m_Animator->GetGraph().Resolve();
    ASSERT_NE(nullptr, graph);
    graph->Play();
    ASSERT_TRUE(m_Animator->IsAddedToManager());

    // The state's clip eases A from 0 to 2 over its second (flat tangents: 2 (3t² - 2t³)).
    const float expected[] = {0.3125f, 1.0f, 1.6875f};
    for (float x : expected)
    {
        Frame(0.25);
        EXPECT_NEAR(x, ChildX(), 1e-3f);
        const Vector3f other = m_Other->GetTransformPtr()->GetLocalPosition();
        EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), other) << "a value no playing clip writes keeps its scene value";
    }

    // Disabled, the Animator is not evaluated; enabled again it goes on.
    m_Animator->SetEnabled(false);
    Frame(0.25);
    EXPECT_NEAR(1.6875f, ChildX(), 1e-3f);
    m_Animator->SetEnabled(true);
    Frame(0.5);
    EXPECT_NEAR(2.0f, ChildX(), 1e-3f) << "the clip holds its last pose past its end";
}

// After the transition the destination's clip, bound to a clip playable only then,
// drives the hierarchy, and what the former clip drove returns to its default.
TEST_F(AnimatorFrameTest, AfterATransitionTheDestinationsClipPlays)
{
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "Rest plays";
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.25);
    const AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    ASSERT_EQ(1u, playable->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Turn is the current state";
    const float y = m_Other->GetTransformPtr()->GetLocalPosition().y;
    EXPECT_GT(y, 1.0f) << "Turn's clip moves B";
    EXPECT_LE(y, 2.0f);
    EXPECT_NEAR(0.0f, ChildX(), 1e-3f) << "A is back at its scene value";
}

// A deactivated Animator is unbound out of its managers: its graph stops and its own
// controller playable goes, so its state machine starts again from its default state
// when the GameObject comes back. A new Avatar starts it afresh too.
TEST_F(AnimatorFrameTest, DeactivationAndANewAvatarStartTheStateMachineAfresh)
{
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->GetGraph().Resolve()->Play();
    for (int frame = 0; frame < 5; ++frame)
        Frame(0.25);
    ASSERT_EQ(1u, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Turn";

    m_Holder->SetActive(false);
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_FALSE(m_Animator->GetGraph().Resolve()->IsPlaying());
    m_Holder->SetActive(true);
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(0u, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Rest again";

    for (int frame = 0; frame < 5; ++frame)
        Frame(0.25);
    ASSERT_EQ(1u, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Turn";
    Avatar* avatar = NewTestObject<Avatar>();
    m_Animator->SetAvatar(avatar);
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(0u, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Rest again";
    m_Animator->SetAvatar(nullptr);
    DestroyObjectImmediate(avatar);
}

// The Animator's speed reaches every controller playable it makes, also one made after
// the speed was set.
TEST_F(AnimatorFrameTest, ANewControllerPlayablePlaysAtTheAnimatorsSpeed)
{
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->SetSpeed(0.5f);
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(0.5f, m_Animator->GetControllerPlayable()->GetControllerInput()->m_Speed);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_EQ(0.5f, m_Animator->GetControllerPlayable()->GetControllerInput()->m_Speed);
    m_Holder->SetActive(false);
    m_Holder->SetActive(true);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_EQ(0.5f, m_Animator->GetControllerPlayable()->GetControllerInput()->m_Speed);
}

namespace
{
struct FiredEvent
{
    std::string function;
    Object* target;
    int32_t stateFullPathID;
    int32_t clipInstanceID;
    float clipWeight;
};
std::vector<FiredEvent>& FiredEvents()
{
    static std::vector<FiredEvent> s_Events;
    return s_Events;
}
void RecordEvent(const AnimationEvent& event, Object* target, const AnimatorStateInfo* state, const AnimatorClipInfo* clip)
{
    FiredEvents().push_back({event.functionName.c_str(), target, state != nullptr ? state->fullPathID : -1, clip != nullptr ? clip->clipInstanceID : -1,
        clip != nullptr ? clip->weight : -1.0f});
}
} // namespace

// A clip's events fire once when its state's playback passes them, to the Animator,
// with the state and the clip: at the clip's weight while it plays, at weight 0 in the
// range it plays as its state is left.
TEST_F(AnimatorFrameTest, AStatesClipEventsFireOnceWhenPlaybackPassesThem)
{
    AnimationEvent events[2];
    events[0].time = 0.1f;
    events[0].functionName = "Early";
    events[1].time = 0.4f;
    events[1].functionName = "Late";
    m_Clip->SetEvents(events, 2);
    FiredEvents().clear();
    AnimationClip::SetEventDelivery(&RecordEvent);
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.05);
    EXPECT_TRUE(FiredEvents().empty()) << "not yet at 0.1 s";
    Frame(0.2);
    ASSERT_EQ(1u, FiredEvents().size());
    EXPECT_EQ("Early", FiredEvents()[0].function);
    EXPECT_EQ(m_Animator, FiredEvents()[0].target);
    EXPECT_EQ(11, FiredEvents()[0].stateFullPathID) << "Rest";
    EXPECT_EQ(m_Clip->GetInstanceID(), FiredEvents()[0].clipInstanceID);
    EXPECT_EQ(1.0f, FiredEvents()[0].clipWeight);
    // At 0.5 s Rest gives way to Turn at once: its range up to there still fires.
    Frame(0.25);
    ASSERT_EQ(2u, FiredEvents().size());
    EXPECT_EQ("Late", FiredEvents()[1].function);
    EXPECT_EQ(0.0f, FiredEvents()[1].clipWeight) << "the leaving range";
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.25);
    EXPECT_EQ(2u, FiredEvents().size()) << "once each";

    // With events off nothing fires.
    m_Animator->SetRuntimeAnimatorController(nullptr);
    m_Animator->SetFireEvents(false);
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    for (int frame = 0; frame < 3; ++frame)
        Frame(0.25);
    EXPECT_EQ(2u, FiredEvents().size());
    AnimationClip::SetEventDelivery(nullptr);
}

namespace
{
AnimatorController* s_ChangedController = nullptr;
// Records the event, and the first one changes the controller's data, which unbinds
// the Animators that play it until their next use.
void RecordEventAndUnbind(const AnimationEvent& event, Object* target, const AnimatorStateInfo* state, const AnimatorClipInfo* clip)
{
    RecordEvent(event, target, state, clip);
    if (s_ChangedController != nullptr && FiredEvents().size() == 1)
        s_ChangedController->NotifyModified();
}
} // namespace

// A receiver that unbinds the Animator (here by changing its controller's data) ends
// the frame's events: the ranges still collected for the binding that is gone fire
// nothing more.
TEST_F(AnimatorFrameTest, AReceiverThatUnbindsTheAnimatorEndsTheFramesEvents)
{
    // At half Rest's length a one-second cross-fade to Turn begins: while it runs both
    // clips play, and a frame gives each its own event range.
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Clip->GetInstanceID());
    clips.push_back(m_OtherClip->GetInstanceID());
    AnimatorController* fading = animtest::MakeController("RestFadingToTurn", *TwoStateController(heap, 1.0f), clips);
    AnimationEvent late;
    late.time = 0.7f;
    late.functionName = "Late";
    m_Clip->SetEvents(&late, 1);
    AnimationEvent early;
    early.time = 0.25f;
    early.functionName = "Early";
    m_OtherClip->SetEvents(&early, 1);
    AnimationClip::SetEventDelivery(&RecordEvent);
    struct Run
    {
        bool unbind;
        size_t fired;
    };
    for (const Run run : {Run{false, 2}, Run{true, 1}})
    {
        SCOPED_TRACE(run.unbind ? "the first receiver unbinds" : "nobody unbinds");
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetRuntimeAnimatorController(fading);
        m_Animator->GetGraph().Resolve()->Play();
        // Rest to 0.25 s, then to 0.6 s (the fade begins at 0.5 s).
        Frame(0.25);
        Frame(0.35);
        FiredEvents().clear();
        s_ChangedController = run.unbind ? fading : nullptr;
        AnimationClip::SetEventDelivery(run.unbind ? &RecordEventAndUnbind : &RecordEvent);
        // Rest from 0.6 s to 0.9 s and Turn from 0.1 s to 0.4 s: Late and Early.
        Frame(0.3);
        std::string names;
        for (const FiredEvent& event : FiredEvents())
            names += event.function + " ";
        EXPECT_EQ(run.fired, FiredEvents().size()) << names;
        EXPECT_EQ(!run.unbind, m_Animator->IsInitialized());
        s_ChangedController = nullptr;
    }
    AnimationClip::SetEventDelivery(nullptr);
    // Bound again, it goes on.
    m_Animator->SetRuntimeAnimatorController(fading);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    EXPECT_TRUE(m_Animator->IsInitialized());
    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(fading);
}

// A changed controller gets a new controller playable at the next use; a destroyed one
// leaves the Animator without, and the frames go on.
TEST_F(AnimatorFrameTest, AChangedOrDestroyedControllerDropsItsPlayable)
{
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    const AnimatorControllerPlayable* first = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, first);
    m_TwoStates->NotifyModified();
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_FALSE(m_Animator->IsInitialized());
    Frame(0.25);
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable()) << "bound again with a new one";
    EXPECT_TRUE(m_Animator->GetControllerPlayable()->IsInitialized());
    EXPECT_NEAR(0.0f, ChildX(), 1e-3f) << "the default state from its start: the new playable was not prepared this frame";
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f);

    DestroyObjectImmediate(m_TwoStates);
    m_TwoStates = nullptr;
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
    Frame(0.25);
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
}

// An override of the controller playing, or its base again, keeps the controller
// playable and its state's time; only the clips change.
TEST_F(AnimatorFrameTest, AnOverrideOfTheSameBaseRebindsOnlyTheClips)
{
    animtest::SetClip* backwards = new animtest::SetClip();
    Object::AssignNewInstanceID(backwards);
    backwards->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(-2.0f, 0.0f, 0.0f)).Build();
    AnimatorOverrideController* override = NewTestObject<AnimatorOverrideController>();
    override->SetController(m_Controller->GetInstanceID());
    override->SetClip(m_Clip->GetInstanceID(), backwards->GetInstanceID(), true);
    override->Awake(0);

    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    const AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, playable);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f);

    // Half a second in: 2 (3t² - 2t³) = 1, backwards.
    m_Animator->SetRuntimeAnimatorController(override);
    EXPECT_EQ(playable, m_Animator->GetControllerPlayable());
    EXPECT_EQ(override, playable->GetAnimatorController());
    Frame(0.25);
    EXPECT_NEAR(-1.0f, ChildX(), 1e-3f);

    // The override's table changes while it plays: the state plays the original again.
    override->SetClip(m_Clip->GetInstanceID(), 0, true);
    EXPECT_EQ(playable, m_Animator->GetControllerPlayable());
    Frame(0.25);
    EXPECT_NEAR(1.6875f, ChildX(), 1e-3f);

    // Another override of the base takes the quick way too: 2 (3t² - 2t³) at 0.875 s, backwards.
    AnimatorOverrideController* again = NewTestObject<AnimatorOverrideController>();
    again->SetController(m_Controller->GetInstanceID());
    again->SetClip(m_Clip->GetInstanceID(), backwards->GetInstanceID(), true);
    again->Awake(0);
    m_Animator->SetRuntimeAnimatorController(again);
    EXPECT_EQ(playable, m_Animator->GetControllerPlayable());
    Frame(0.125);
    EXPECT_NEAR(-1.9140625f, ChildX(), 1e-3f);

    // The plain base controller is no override: its state machine starts afresh.
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f);

    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(again);
    DestroyObjectImmediate(override);
    DestroyObjectImmediate(backwards);
}

// A clip's curve on the Animator's attribute named like a parameter drives the
// parameter: after each root pass the parameter holds the curve's value; other
// parameters keep theirs, and the pose pass writes nothing for them.
TEST_F(AnimatorFrameTest, ACurveNamedLikeAParameterDrivesIt)
{
    const uint32_t speed = ComputeCRC32OfString("Speed");
    const uint32_t other = ComputeCRC32OfString("Other");
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    GenericBinding binding;
    binding.path = 0;
    binding.attribute = speed;
    binding.typeID = 95;
    clip->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Float(binding, 0.0f, 4.0f).Build();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    const uint32_t types[2] = {kFloatType, kFloatType};
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 2, heap);
    values->m_ValueArray[0].m_ID = other;
    values->m_ValueArray[1].m_ID = speed;
    ValueArray* defaults = CreateValueArray(values, heap);
    defaults->m_FloatValues[0] = 7.0f;
    defaults->m_FloatValues[1] = 9.0f;
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Driven", *CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap), clips);

    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();
    AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, playable);
    // The curve eases from 0 to 4 over its second: 4 (3t² - 2t³).
    const float expected[] = {0.625f, 2.0f, 3.375f};
    for (float value : expected)
    {
        Frame(0.25);
        const ValueArray& parameters = *playable->GetMemory()->m_Values;
        EXPECT_NEAR(value, parameters.m_FloatValues[1], 1e-3f);
        EXPECT_EQ(7.0f, parameters.m_FloatValues[0]);
    }
    ASSERT_EQ(2u, playable->GetParameterCurveIndices().size());
    EXPECT_EQ(-1, playable->GetParameterCurveIndices()[0]);
    EXPECT_LE(0, playable->GetParameterCurveIndices()[1]);
    EXPECT_NEAR(1.6875f, ChildX(), 1e-3f) << "the clip's other curves play as before";

    // The driven parameter refuses writes but reads; the other is free.
    const float written = 1.0f;
    float read = 0.0f;
    EXPECT_EQ(kParameterControlledByCurve, playable->SetFloat(static_cast<int32_t>(speed), &written));
    EXPECT_EQ(kParameterSucceeded, playable->GetFloat(static_cast<int32_t>(speed), &read));
    EXPECT_NEAR(3.375f, read, 1e-3f);
    EXPECT_EQ(kParameterControlledByCurve, playable->IsParameterControlledByCurve(static_cast<int32_t>(speed)));
    EXPECT_EQ(kParameterSucceeded, playable->IsParameterControlledByCurve(static_cast<int32_t>(other)));
    EXPECT_EQ(kParameterSucceeded, playable->SetFloat(static_cast<int32_t>(other), &written));

    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// Two Animators whose outputs reach one playable of a script graph are evaluated in one
// job, one after the other; an Animator of another graph gets a job of its own.
// A sprite swap: the object-reference curve's values are entries of the clip's object
// list, so the renderer takes the sprites the clip lists, both when the controller
// plays the clip and when the Animator samples it.
TEST_F(AnimatorFrameTest, AnObjectReferenceCurveSetsTheObjectsTheClipLists)
{
    // The sprite renderers' binding, as the player registers it with the class (this
    // binary publishes no animation module for the class to register with).
    struct SpriteBinder final : CustomBindingInterface
    {
        static SpriteRenderer& Of(const BoundCurve& bound) { return *static_cast<SpriteRenderer*>(bound.targetObject); }
        float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
        void SetFloatValue(const BoundCurve&, float) const override {}
        void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override { Of(bound).SetSprite(instanceID); }
        int32_t GetPPtrValue(const BoundCurve& bound) const override { return Of(bound).GetSprite(); }
        bool GenerateBinding(const char*, bool, GenericBinding&) const override { return true; }
        const TypeRecord* BindValue(Object& target, const GenericBinding&, BoundCurve& bound) const override
        {
            bound.targetObject = &target;
            return &Sprite::s_TypeRecord;
        }
    };
    static SpriteBinder s_Binder;
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    if (cache->GetBinder(kSpriteBindingType) == nullptr)
        cache->RegisterCustomBinding(&SpriteRenderer::s_TypeRecord, kSpriteBindingType, &s_Binder);
    GameObject* body = MakeGameObject("Body", m_Holder);
    SpriteRenderer* renderer = static_cast<SpriteRenderer*>(AddComponentWithoutChecks(*body, &SpriteRenderer::s_TypeRecord));
    ASSERT_NE(nullptr, renderer);
    Sprite* first = NewTestObject<Sprite>();
    Sprite* second = NewTestObject<Sprite>();
    GenericBinding sprite;
    sprite.path = ComputeCRC32OfString("Body");
    sprite.typeID = SpriteRenderer::s_TypeRecord.persistentTypeID;
    sprite.customType = kSpriteBindingType;
    sprite.isPPtrCurve = true;
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    clip->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f))
        .Reference(sprite, {PPtrKeyframe{0.0f, first->GetInstanceID()}, PPtrKeyframe{0.5f, second->GetInstanceID()}})
        .Build();
    ASSERT_EQ(2u, clip->GetBindingConstant().pptrCurveMapping.size());
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Swap", *animtest::OneStateController(heap), clips);
    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();

    struct Case
    {
        bool sampled;
        double step; // the frame's delta, or the sampled time
        Sprite* expected;
    };
    const Case cases[] = {
        {false, 0.25, first},
        {false, 0.5, second},
        {true, 0.25, first},
        {true, 0.75, second},
        {true, 0.1, first},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.sampled ? "sampled at " : "a frame of ") << c.step);
        if (c.sampled)
            ASSERT_TRUE(m_Animator->SampleAnimation(*clip, float(c.step)));
        else
            Frame(c.step);
        EXPECT_EQ(c.expected->GetInstanceID(), renderer->GetSprite());
    }

    m_Animator->SetRuntimeAnimatorController(m_Controller);
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
}

TEST(AnimatorWorkItems, AnimatorsWhoseOutputsShareAGraphAreOneWorkItem)
{
    GameObject* holders[3] = {MakeGameObject("a"), MakeGameObject("b"), MakeGameObject("c")};
    Animator* animators[3];
    for (int i = 0; i < 3; ++i)
        animators[i] = static_cast<Animator*>(AddComponentWithoutChecks(*holders[i], &Animator::s_TypeRecord));
    PlayableGraph* shared = new PlayableGraph();
    PlayableGraph* other = new PlayableGraph();
    AnimationPlayable* source = new AnimationPlayable();
    shared->AddPlayable(source);
    source->SetOutputCount(2);
    for (int i : {0, 1})
    {
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*shared, "Script");
        output->SetTarget(animators[i]);
        output->SetSourcePlayable(source);
        output->SetSourceInputPort(i);
    }
    AnimationPlayable* alone = new AnimationPlayable();
    other->AddPlayable(alone);
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*other, "Script");
    output->SetTarget(animators[2]);
    output->SetSourcePlayable(alone);

    dynamic_array<Animator*> order(kMemDynamicArray);
    for (int i : {0, 2, 1})
        order.push_back(animators[i]);
    dynamic_array<AnimatorWorkItem> items(kMemDynamicArray);
    Animator::BuildWorkItems(order, items);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(0u, items[0].first);
    EXPECT_EQ(2u, items[0].count) << "the two Animators of the shared graph";
    EXPECT_EQ(2u, items[1].first);
    EXPECT_EQ(1u, items[1].count);
    const Animator* expected[3] = {animators[0], animators[1], animators[2]};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expected[i], order[i]) << i;

    delete shared;
    delete other;
    for (GameObject* holder : holders)
        DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
}

// Animators whose graphs are each one Animator's alone are items of their own in the
// order given, however many outputs an Animator has in its graphs and in whatever order;
// a graph two Animators share still makes them one item.
TEST(AnimatorWorkItems, AnimatorsOfGraphsOfTheirOwnAreItemsOfTheirOwnInTheirOrder)
{
    struct Case
    {
        const char* name;
        // Per output: the Animator it targets and the graph it lives in.
        std::vector<std::pair<int, int>> outputs;
        std::vector<uint32_t> counts;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"one graph each", {{0, 0}, {1, 1}, {2, 2}}, {1, 1, 1}, {0, 1, 2}},
        {"two outputs of one graph", {{0, 0}, {0, 0}, {1, 1}, {2, 2}}, {1, 1, 1}, {0, 1, 2}},
        {"graphs taken up again", {{0, 0}, {0, 1}, {0, 0}, {1, 2}, {2, 3}}, {1, 1, 1}, {0, 1, 2}},
        {"a shared graph", {{0, 0}, {1, 1}, {2, 0}}, {2, 1}, {0, 2, 1}},
        {"a graph neighbours share", {{0, 0}, {1, 0}, {2, 1}}, {2, 1}, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* holders[3] = {MakeGameObject("a"), MakeGameObject("b"), MakeGameObject("c")};
        Animator* animators[3];
        for (int i = 0; i < 3; ++i)
            animators[i] = static_cast<Animator*>(AddComponentWithoutChecks(*holders[i], &Animator::s_TypeRecord));
        std::vector<PlayableGraph*> graphs;
        for (int g = 0; g < 4; ++g)
            graphs.push_back(new PlayableGraph());
        for (const auto& [animator, graph] : c.outputs)
        {
            AnimationPlayable* source = new AnimationPlayable();
            graphs[size_t(graph)]->AddPlayable(source);
            AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graphs[size_t(graph)], "Script");
            output->SetTarget(animators[animator]);
            output->SetSourcePlayable(source);
        }
        dynamic_array<Animator*> order(kMemDynamicArray);
        for (Animator* animator : animators)
            order.push_back(animator);
        dynamic_array<AnimatorWorkItem> items(kMemDynamicArray);
        Animator::BuildWorkItems(order, items);
        ASSERT_EQ(c.counts.size(), items.size());
        uint32_t first = 0;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(first, items[i].first) << i;
            EXPECT_EQ(c.counts[i], items[i].count) << i;
            first += items[i].count;
        }
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(animators[c.order[i]], order[i]) << i;
        for (PlayableGraph* graph : graphs)
            delete graph;
        for (GameObject* holder : holders)
            DeleteGameObjectSubtree(holder);
        GetPlayableManager().ProcessPendingCommands();
    }
}

namespace
{
// The clip's A.x curve (0 to 2 over its second, eased) also drives the root forward.
void DriveRootForwardWithA(AnimationClip& clip)
{
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*clip.GetMuscleClipConstant());
    muscle.m_IndexArray[kFirstRootBinding + 2] = 0;
    ASSERT_TRUE(muscle.Precompute(false));
}

Vector3f HolderPosition(GameObject* holder)
{
    return holder->GetTransformPtr()->GetPosition();
}
} // namespace

// The root pass turns the step's root motion into world-space results, rotated by the
// Animator's Transform: the move, and the velocity over the step (zero for a zero
// step). Applied, the move is the Transform's; not applied, it is only reported.
TEST_F(AnimatorFrameTest, RootMotionOfAStepMovesTheAnimatorInWorldSpaceOrIsOnlyReported)
{
    DriveRootForwardWithA(*m_Clip);
    struct Case
    {
        bool apply;
        bool turned;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "apply " << c.apply << " turned " << c.turned);
        Transform& holder = *m_Holder->GetTransformPtr();
        holder.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
        // A quarter turn about y: the root's forward z is the world's x.
        holder.SetRotation(c.turned ? Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f) : Quaternionf::identity);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetApplyRootMotion(c.apply);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();

        Vector3f expected(1.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 2; ++frame)
        {
            Frame(0.25);
            const Vector3f delta = m_Animator->GetDeltaPosition();
            const float forward = c.turned ? delta.x : delta.z;
            EXPECT_GT(forward, 0.1f) << "frame " << frame;
            EXPECT_NEAR(0.0f, c.turned ? delta.z : delta.x, 1e-4f);
            EXPECT_NEAR(0.0f, delta.y, 1e-4f);
            const Vector3f velocity = m_Animator->GetVelocity();
            EXPECT_NEAR(delta.x / 0.25f, velocity.x, 1e-3f);
            EXPECT_NEAR(delta.z / 0.25f, velocity.z, 1e-3f);
            if (c.apply)
                expected += delta;
            const Vector3f at = HolderPosition(m_Holder);
            EXPECT_NEAR(expected.x, at.x, 1e-4f) << "frame " << frame;
            EXPECT_NEAR(expected.z, at.z, 1e-4f) << "frame " << frame;
        }
        EXPECT_NEAR(1.0f, ChildX(), 1e-3f) << "the clip still poses A";

        // A zero step: no move, no velocity, the Transform where it was.
        Frame(0.0);
        EXPECT_EQ(Vector3f::zero, m_Animator->GetVelocity());
        EXPECT_EQ(Vector3f::zero, m_Animator->GetAngularVelocity());
        EXPECT_EQ(Vector3f::zero, m_Animator->GetDeltaPosition());
        const Vector3f at = HolderPosition(m_Holder);
        EXPECT_NEAR(expected.x, at.x, 1e-4f);
        EXPECT_NEAR(expected.z, at.z, 1e-4f);
    }
}

// The Animator's binding is made under the Animator's own memory label, the one it was
// made with.
TEST_F(AnimatorFrameTest, TheBindingTakesTheAnimatorsMemoryLabel)
{
    GameObject* holder = MakeGameObject("labelled");
    MakeGameObject("A", holder);
    auto* animator = static_cast<Animator*>(Object::Produce(&Component::s_TypeRecord, &Animator::s_TypeRecord, 0, kMemTerrain, CreationMode::Default));
    ASSERT_NE(nullptr, animator);
    ASSERT_EQ(kMemTerrain, animator->GetMemoryLabel());
    animator->Reset();
    holder->AddComponentAtEnd(animator);
    animator->Reset();
    animator->ResetWithContext();
    animator->Awake(kAwakeComponentCreation);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    animator->SetRuntimeAnimatorController(m_Controller);
    const bool bound = animator->EnsureInitialized();
    memory.SetLabelCounting(false);
    EXPECT_TRUE(bound);
    EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemTerrain)) << "the avatar's records and the bound values";
    DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
}

// An Animator whose only output plays its controller binds the controller's clips: a
// controller without its data has none to bind, and the Animator stays unbound (and
// skipped) until another graph's output brings clips of its own.
TEST_F(AnimatorFrameTest, AControllerWithoutItsDataLeavesItsAnimatorUnbound)
{
    AnimatorController* empty = NewTestObject<AnimatorController>();
    empty->Awake(0);
    ASSERT_EQ(nullptr, empty->GetClipBindingSet());
    m_Animator->SetRuntimeAnimatorController(empty);
    m_Animator->GetGraph().Resolve()->Play();
    EXPECT_FALSE(m_Animator->EnsureInitialized());
    Frame(0.25);
    EXPECT_FALSE(m_Animator->IsInitialized()) << "skipped by the frame";

    PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Director");
    auto* clip = new AnimationClipPlayable();
    graph->AddPlayable(clip);
    clip->SetClip(m_Clip);
    ASSERT_TRUE(output->SetSourcePlayable(clip));
    output->SetTarget(m_Animator);
    graph->Play();
    ASSERT_EQ(2u, m_Animator->GetBoundOutputs().size());
    EXPECT_TRUE(m_Animator->EnsureInitialized()) << "the clips of both outputs";
    output->SetTarget(nullptr);
    GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
    GetPlayableManager().ProcessPendingCommands();

    m_Animator->SetRuntimeAnimatorController(m_Controller);
    EXPECT_TRUE(m_Animator->EnsureInitialized());
    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(empty);
}

// A generic avatar's skeleton is bound to the Transforms that play its nodes as a
// human's is: its bones are bone Transforms, a Transform added after the avatar was built
// is none, and none is bound while the Animator is unbound.
TEST_F(AnimatorFrameTest, AGenericAvatarsSkeletonNodesAreItsBoneTransforms)
{
    GameObject* still = MakeGameObject("C", m_Holder);
    Avatar* avatar = NewTestObject<Avatar>();
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *m_Holder, HumanDescription(), AvatarBuildOptions()).c_str());
    ASSERT_FALSE(avatar->IsHuman());
    GameObject* prop = MakeGameObject("Prop", m_Child);
    m_Animator->SetAvatar(avatar);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_TRUE(m_Animator->IsBoneTransform(m_Child->GetTransformPtr()));
    EXPECT_TRUE(m_Animator->IsBoneTransform(still->GetTransformPtr()));
    EXPECT_FALSE(m_Animator->IsBoneTransform(prop->GetTransformPtr())) << "not in the avatar's skeleton";
    EXPECT_FALSE(m_Animator->IsBoneTransform(nullptr));
    // The bones keep what the clips give them: the skeleton's bind-time pose is a human's
    // alone to restore.
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f);
    still->GetTransformPtr()->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
    m_Animator->Rebind(true);
    EXPECT_EQ(7.0f, still->GetTransformPtr()->GetLocalPosition().x) << "no clip animates C";
    m_Animator->Unbind();
    EXPECT_FALSE(m_Animator->IsBoneTransform(m_Child->GetTransformPtr())) << "unbound";
    m_Animator->SetAvatar(nullptr);
    DestroyObjectImmediate(avatar);
}

// A generic avatar whose root-motion bone sits under a parent that is moved, turned and
// scaled: applied root motion moves the GameObject, and the bone stands where the clip's
// root is in the world instead of being carried forward a second time by its own curve.
TEST_F(AnimatorFrameTest, AppliedRootMotionMovesTheGameObjectAndNotTheRootMotionBoneAgain)
{
    GameObject* parent = MakeGameObject("P", m_Holder);
    GameObject* bone = MakeGameObject("Bone", parent);
    Transform& parentTransform = *parent->GetTransformPtr();
    parentTransform.SetLocalPosition(Vector3f(1.0f, 0.0f, 0.5f));
    parentTransform.SetLocalRotation(Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    parentTransform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));

    HumanDescription description;
    description.m_RootMotionBoneName = "Bone";
    description.m_RootMotionBoneRotation = Quaternionf(0.0f, 0.0f, 0.70710677f, 0.70710677f);
    Avatar* avatar = NewTestObject<Avatar>();
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *m_Holder, description, AvatarBuildOptions()).c_str());
    ASSERT_TRUE(avatar->HasRootMotion());

    // The bone's forward curve (0 to 2 over the second, eased) is also the root's.
    auto* walk = new animtest::SetClip();
    Object::AssignNewInstanceID(walk);
    walk->Position("P/Bone", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 2.0f)).Build();
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*walk->GetMuscleClipConstant());
    for (int32_t k = 0; k < 3; ++k)
        muscle.m_IndexArray[kFirstRootBinding + k] = k;
    ASSERT_TRUE(muscle.Precompute(false));
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(walk->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("Walk", *animtest::OneStateController(heap), clips);

    Transform& holder = *m_Holder->GetTransformPtr();
    const Vector3f start(1.0f, 0.0f, 0.0f);
    holder.SetPosition(start);
    // A quarter turn about y: the root's forward z is the world's x.
    const Quaternionf turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    holder.SetRotation(turn);
    m_Animator->SetAvatar(avatar);
    m_Animator->SetApplyRootMotion(true);
    m_Animator->SetRuntimeAnimatorController(controller);
    m_Animator->GetGraph().Resolve()->Play();

    double time = 0.0;
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        Frame(0.25);
        time += 0.25;
        const float t = float(time);
        const float forward = 2.0f * (3.0f * t * t - 2.0f * t * t * t);
        // The clip's root at this time, placed in the world from where the GameObject began.
        const Vector3f root = start + RotateVectorByQuat(turn, Vector3f(0.0f, 0.0f, forward));
        const Vector3f at = HolderPosition(m_Holder);
        EXPECT_NEAR(root.x, at.x, 1e-3f) << "the GameObject moves by the motion";
        EXPECT_NEAR(root.z, at.z, 1e-3f);
        const Vector3f bonePosition = bone->GetTransformPtr()->GetPosition();
        EXPECT_NEAR(root.x, bonePosition.x, 1e-3f) << "the bone stands at the root";
        EXPECT_NEAR(root.y, bonePosition.y, 1e-3f);
        EXPECT_NEAR(root.z, bonePosition.z, 1e-3f);
    }

    m_Animator->SetRuntimeAnimatorController(nullptr);
    m_Animator->SetAvatar(nullptr);
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(walk);
    DestroyObjectImmediate(avatar);
}

// A match placed in the state's cycle: ahead of the state's time it waits, begun it
// starts now, over it moves to the next cycle; on a state that does not loop a window
// moved past the target time is refused, as are a target above 5 and a second match
// (a negative target is not).
TEST_F(AnimatorFrameTest, AMatchTargetWindowIsPlacedInThePresentCycleOfTheState)
{
    DriveRootForwardWithA(*m_Clip);
    AnimatorController* once = NewTestObject<AnimatorController>();
    {
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, false, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        once->SetData(*CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap), ControllerTOS{}, clips);
        once->Awake(0);
    }
    struct Case
    {
        AnimatorController* controller;
        float stateTime;
        float start;
        float target;
        float expectedStart;  // -1: refused
        float expectedTarget;
    };
    const Case cases[] = {
        {m_Controller, 2.3f, 0.5f, 0.8f, 2.5f, 2.8f},
        {m_Controller, 2.6f, 0.5f, 0.8f, 2.6f, 2.8f},
        {m_Controller, 2.9f, 0.5f, 0.8f, 3.5f, 3.8f},
        {once, 0.9f, 0.5f, 0.8f, -1.0f, 0.0f},
        {once, 0.3f, 0.5f, 0.8f, 0.5f, 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at " << c.stateTime << (c.controller == once ? " once" : " looping"));
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetRuntimeAnimatorController(c.controller);
        m_Animator->Update(c.stateTime);
        ASSERT_NEAR(c.stateTime, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStatePreviousTime, 1e-5f);
        m_Animator->InterruptMatchTarget(false);
        m_Animator->MatchTarget(Vector3f(0.0f, 1.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 0.0f), 0, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, c.start, c.target);
        const MatchTargetState& match = m_Animator->GetMatchTargetState();
        EXPECT_EQ(c.expectedStart >= 0.0f, m_Animator->IsMatchingTarget());
        EXPECT_NEAR(c.expectedStart, match.startTime, 1e-5f);
        if (c.expectedStart < 0.0f)
        {
            EXPECT_EQ(-1, m_Animator->GetAvatarInput()->m_TargetIndex);
            continue;
        }
        EXPECT_NEAR(c.expectedTarget, m_Animator->GetAvatarInput()->m_TargetTime, 1e-5f);
        EXPECT_EQ(0, m_Animator->GetAvatarInput()->m_TargetIndex);
        EXPECT_EQ(11, match.stateID);
        EXPECT_EQ(Quaternionf::identity, match.rotation) << "a zero rotation is the identity";
        EXPECT_TRUE(m_Animator->IsMatchStateCurrent());
        // A running match is not restarted; no target above 5.
        m_Animator->MatchTarget(Vector3f::zero, Quaternionf::identity, 1, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, 0.9f);
        EXPECT_NEAR(c.expectedStart, match.startTime, 1e-5f);
        m_Animator->InterruptMatchTarget(false);
        EXPECT_FALSE(m_Animator->IsMatchingTarget());
        m_Animator->MatchTarget(Vector3f::zero, Quaternionf::identity, 6, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, 0.9f);
        EXPECT_FALSE(m_Animator->IsMatchingTarget());
        // Only a target above 5 is refused: a negative one starts a match.
        m_Animator->MatchTarget(Vector3f::zero, Quaternionf::identity, -1, Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, 0.9f);
        EXPECT_TRUE(m_Animator->IsMatchingTarget());
        m_Animator->InterruptMatchTarget(false);
    }
    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(once);
}

// A request to complete is forgotten at the next evaluation, also by an Animator that
// has no root motion to match; and the check of layer 0 on a controller without layers
// is the controller's warning, told of the controller.
TEST_F(AnimatorFrameTest, ACompleteRequestIsForgottenAndALayerlessControllerWarns)
{
    m_Animator->SetApplyRootMotion(false);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    ASSERT_TRUE(m_Animator->IsInitialized());
    m_Animator->InterruptMatchTarget(true);
    ASSERT_TRUE(m_Animator->GetMatchTargetState().completed);
    Frame(0.25);
    EXPECT_FALSE(m_Animator->GetMatchTargetState().completed) << "a generic Animator without root motion forgets it too";

    AnimatorController* layerless = NewTestObject<AnimatorController>();
    {
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        layerless->SetData(*CreateControllerConstant(0, nullptr, 0, nullptr, nullptr, nullptr, heap), ControllerTOS{}, dynamic_array<int32_t>(kMemDynamicArray));
        layerless->Awake(0);
    }
    m_Animator->SetRuntimeAnimatorController(layerless);
    m_Animator->Update(0.25);
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());
    {
        LogCapture log;
        EXPECT_FALSE(m_Animator->IsMatchStateCurrent());
        const std::vector<std::string> messages = log.Messages();
        const std::vector<int32_t> contexts = log.ContextIDs();
        ASSERT_EQ(1u, messages.size());
        EXPECT_NE(std::string::npos, messages[0].find("Invalid Layer Index '0'")) << messages[0];
        EXPECT_EQ(layerless->GetInstanceID(), contexts[0]) << "the controller is the context, not the Animator";
    }
    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(layerless);
}

// Each frame of the window bends the root's step by the share of the rest it covers,
// so that the root arrives at the match when the window ends (only on the weighted
// axes); completing it, the next frame applies all of it.
TEST_F(AnimatorFrameTest, AMatchBendsTheRootMotionToArriveAtTheTarget)
{
    DriveRootForwardWithA(*m_Clip);
    auto start = [&] {
        m_Holder->GetTransformPtr()->SetPosition(Vector3f::zero);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetApplyRootMotion(true);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.25);
    };
    // Where the clip alone takes the root by 0.75 s.
    start();
    Frame(0.25);
    Frame(0.25);
    const float clipZ = HolderPosition(m_Holder).z;
    ASSERT_GT(std::fabs(clipZ - 3.0f), 0.5f) << "the match's z differs from it";
    // A quarter turn about y.
    const Quaternionf turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    struct Case
    {
        Vector3f weight;
        float rotationWeight;
        bool complete;
        Vector3f expected;
        int frames;
    };
    const Case cases[] = {
        {Vector3f(1.0f, 1.0f, 1.0f), 0.0f, false, Vector3f(0.0f, 1.0f, 3.0f), 2},
        {Vector3f(0.0f, 1.0f, 0.0f), 0.0f, false, Vector3f(0.0f, 1.0f, clipZ), 2},
        {Vector3f(1.0f, 1.0f, 1.0f), 0.0f, true, Vector3f(0.0f, 1.0f, 3.0f), 1},
        {Vector3f(1.0f, 1.0f, 1.0f), 1.0f, false, Vector3f(0.0f, 1.0f, 3.0f), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "weight y only " << (c.weight.x == 0.0f) << " complete " << c.complete << " rotation " << c.rotationWeight);
        m_Holder->GetTransformPtr()->SetRotation(Quaternionf::identity);
        start();
        m_Animator->MatchTarget(Vector3f(0.0f, 1.0f, 3.0f), turn, 0, c.weight, c.rotationWeight, 0.0f, 0.75f);
        ASSERT_TRUE(m_Animator->IsMatchingTarget());
        if (c.complete)
            m_Animator->InterruptMatchTarget(true);
        for (int frame = 0; frame < c.frames; ++frame)
        {
            EXPECT_TRUE(m_Animator->IsMatchingTarget()) << frame;
            Frame(0.25);
        }
        EXPECT_FALSE(m_Animator->IsMatchingTarget()) << "the window is over";
        const Vector3f at = HolderPosition(m_Holder);
        EXPECT_NEAR(c.expected.x, at.x, 1e-3f);
        EXPECT_NEAR(c.expected.y, at.y, 1e-3f);
        EXPECT_NEAR(c.expected.z, at.z, 1e-3f);
        const Quaternionf rotation = m_Holder->GetTransformPtr()->GetRotation();
        EXPECT_NEAR(1.0f, std::fabs(Dot(c.rotationWeight == 0.0f ? Quaternionf::identity : turn, rotation)), 1e-4f) << "turned only with a rotation weight";
        EXPECT_FALSE(m_Animator->GetMatchTargetState().completed);
    }
}

// A clip's root moves the Animator by what its curve moves over the step, whatever the
// step's length, blending the steps' moves or (linearly) their velocities.
TEST_F(AnimatorFrameTest, ARootCurveMovesTheAnimatorByItsOwnMoveOverTheStep)
{
    DriveRootForwardWithA(*m_Clip);
    struct Case
    {
        double step;
        bool linearVelocities;
        float expectedZ;  // 2 (3t² - 2t³) at t = step
    };
    const Case cases[] = {{0.25, false, 0.3125f}, {0.5, false, 1.0f}, {0.125, false, 0.0859375f}, {0.25, true, 0.3125f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " linear " << c.linearVelocities);
        m_Holder->GetTransformPtr()->SetPosition(Vector3f::zero);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetApplyRootMotion(true);
        m_Animator->SetLinearVelocityBlending(c.linearVelocities);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        EXPECT_EQ(0.0f, m_Animator->GetGravityWeight()) << "unbound";
        Frame(c.step);
        EXPECT_NEAR(c.expectedZ, HolderPosition(m_Holder).z, 1e-4f);
        EXPECT_NEAR(c.expectedZ, m_Animator->GetDeltaPosition().z, 1e-4f);
        EXPECT_EQ(1.0f, m_Animator->GetGravityWeight()) << "a generic root curve keeps gravity";
    }
}

namespace
{
struct RootMotionReceivers
{
    int moves = 0;
    int builtins = 0;
    bool applyBuiltin = false;
    Vector3f builtinDelta;
};
RootMotionReceivers& Receivers()
{
    static RootMotionReceivers s_Receivers;
    return s_Receivers;
}
void CountAnimatorMove(Object*, int32_t, MessageData&)
{
    ++Receivers().moves;
}
void CountBuiltinMove(Object*, int32_t, MessageData& data)
{
    ++Receivers().builtins;
    auto* motion = reinterpret_cast<RootMotionData*>(uintptr_t(data.value));
    Receivers().builtinDelta = motion->deltaPosition;
    motion->applied = Receivers().applyBuiltin;
}
} // namespace

// A script's "OnAnimatorMove" takes the step's root motion over: the Transform stays
// and "OnAnimatorMoveBuiltin" is not sent. Without one, the built-in step offers the
// motion first to the GameObject's receivers, and one that applies it keeps the
// Animator from moving the Transform.
TEST_F(AnimatorFrameTest, OnAnimatorMoveTakesRootMotionOverAndABuiltinReceiverMayApplyIt)
{
    DriveRootForwardWithA(*m_Clip);
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&RecordingComponent::s_TypeRecord, kOnAnimatorMove, CountAnimatorMove, nullptr);
    table.RegisterMessageCallback(&RecordingComponent::s_TypeRecord, kOnAnimatorMoveBuiltin, CountBuiltinMove, &MessageParameterTypes::RootMotionData);
    table.BuildSupportTable();
    ASSERT_GE(kOnAnimatorMove.messageIndex, 0);
    ASSERT_LT(kOnAnimatorMove.messageIndex, GetTrackedMessageCount()) << "scripts' support of it is in the GameObject's mask";
    RecordingComponent* scripts = AddRecorder(m_Holder, "scripts");

    struct Case
    {
        bool implementsMove;
        bool builtinApplies;
        int moves;
        int builtins;
        bool moved;
    };
    const Case cases[] = {{false, false, 0, 1, true}, {true, false, 1, 0, false}, {false, true, 0, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "implements " << c.implementsMove << " builtin applies " << c.builtinApplies);
        scripts->supportedMessages = c.implementsMove ? 1u << (uint32_t(kOnAnimatorMove.messageIndex) % 32) : 0u;
        m_Holder->UpdateSupportedMessages();
        m_Holder->GetTransformPtr()->SetPosition(Vector3f::zero);
        Receivers() = RootMotionReceivers();
        Receivers().applyBuiltin = c.builtinApplies;
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetApplyRootMotion(true);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.25);
        EXPECT_EQ(c.moves, Receivers().moves);
        EXPECT_EQ(c.builtins, Receivers().builtins);
        const Vector3f delta = m_Animator->GetDeltaPosition();
        ASSERT_GT(delta.z, 0.1f);
        if (c.builtins > 0)
        {
            EXPECT_EQ(delta, Receivers().builtinDelta) << "the receivers get the step's move";
        }
        EXPECT_NEAR(c.moved ? delta.z : 0.0f, HolderPosition(m_Holder).z, 1e-5f);
    }
}

// Only an output with a source playable updates its Animator: one without (the own
// output of an Animator with no controller, another graph's empty output) only has it
// bound, and its scripts hear of no root motion until a source comes.
TEST_F(AnimatorFrameTest, AnOutputWithoutASourceBindsItsAnimatorWithoutUpdatingIt)
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&RecordingComponent::s_TypeRecord, kOnAnimatorMove, CountAnimatorMove, nullptr);
    table.BuildSupportTable();
    ASSERT_GE(kOnAnimatorMove.messageIndex, 0);
    ASSERT_LT(kOnAnimatorMove.messageIndex, GetTrackedMessageCount());
    RecordingComponent* scripts = AddRecorder(m_Holder, "scripts");
    scripts->supportedMessages = 1u << (uint32_t(kOnAnimatorMove.messageIndex) % 32);
    m_Holder->UpdateSupportedMessages();
    Receivers() = RootMotionReceivers();
    m_Animator->SetRuntimeAnimatorController(nullptr);
    m_Animator->Unbind();
    ASSERT_FALSE(m_Animator->IsInitialized());
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    EXPECT_TRUE(m_Animator->IsInitialized()) << "bound by its own output";
    EXPECT_EQ(0, Receivers().moves) << "the own output has no source";

    PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Director");
    output->SetTarget(m_Animator);
    graph->Play();
    Frame(0.25);
    EXPECT_EQ(0, Receivers().moves) << "nor has the other graph's output";
    auto* clip = new AnimationClipPlayable();
    graph->AddPlayable(clip);
    clip->SetClip(m_Clip);
    ASSERT_TRUE(output->SetSourcePlayable(clip));
    GetPlayableManager().RunStage(2, 0.25, 0, 0);
    Frame(0.25);
    EXPECT_EQ(1, Receivers().moves) << "a source updates the Animator";
    output->SetTarget(nullptr);
    GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
    GetPlayableManager().ProcessPendingCommands();
}

namespace
{
// Layer 0's machine plays clip 0 (A), layer 1's plays clip 1 (B) at half weight.
ControllerConstant* TwoLayerController(RuntimeAllocator& heap)
{
    StateMachineConstant* machines[2];
    for (uint32_t m = 0; m < 2; ++m)
    {
        BlendTreeConstant* tree = CreateSingleClipBlendTree(m, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 21 + m, 21 + m, 21 + m, 0, false, heap);
        machines[m] = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    }
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(1, 0, heap)};
    layers[0]->m_DefaultWeight = 1.0f;
    layers[1]->m_DefaultWeight = 0.5f;
    return CreateControllerConstant(2, layers, 2, machines, nullptr, nullptr, heap);
}

bool HasPositionY(const ValueArray& values, float y)
{
    for (uint32_t i = 0; i < values.m_PositionCount; ++i)
        if (std::fabs(values.m_PositionValues[i].y - y) < 1e-3f)
            return true;
    return false;
}
} // namespace

// A transition pose of a layer captures that layer's own pose, not the blend of every
// layer: B at its clip's 1.5 at 0.5 s, not where the half-weight blend puts it.
TEST_F(AnimatorFrameTest, ALayersTransitionPoseCapturesTheLayersOwnPose)
{
    LinearRuntimeAllocator heap{8192, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Clip->GetInstanceID());
    clips.push_back(m_OtherClip->GetInstanceID());
    AnimatorController* layered = animtest::MakeController("Layered", *TwoLayerController(heap), clips);
    m_Animator->SetRuntimeAnimatorController(layered);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, playable);
    StateMachineMixerPlayable* mixer = playable->GetStateMachineMixer(1, 0);
    ASSERT_NE(nullptr, mixer);
    auto* pose = dynamic_cast<TransitionPosePlayable*>(mixer->GetInput(2));
    ASSERT_NE(nullptr, pose);
    pose->RequestCapture();
    Frame(0.25);
    EXPECT_FALSE(pose->IsCaptureRequestPending());
    ASSERT_NE(nullptr, pose->GetSnapshot());
    ASSERT_FALSE(HasPositionY(*m_Animator->GetNodeState()->m_Values, 1.5f)) << "the half-weight blend of the layers has B elsewhere";
    EXPECT_TRUE(HasPositionY(*pose->GetSnapshot()->m_Values, 1.5f)) << "the layer's B, at its clip's value";
    m_Animator->SetRuntimeAnimatorController(nullptr);
    DestroyObjectImmediate(layered);
}

// A state without motion that keeps unanimated values holds the pose its layer had
// when it was entered, alone or under another layer: Rest eases A to 0.3125 in its
// first quarter second and at half its length gives way to Hold, which has no clip.
TEST_F(AnimatorFrameTest, AStateWithoutMotionHoldsTheLayersPose)
{
    for (uint32_t layerCount = 1; layerCount <= 2; ++layerCount)
    {
        SCOPED_TRACE(layerCount == 1 ? "one layer" : "under a second layer");
        LinearRuntimeAllocator heap{8192, kMemAnimation};
        BlendTreeConstant* rest = CreateSingleClipBlendTree(0, heap);
        BlendTreeConstant* none = nullptr;
        TransitionConstant* toHold =
            CreateTransitionConstant(nullptr, 0, 1, 0.0f, 0, 0.5f, true, true, kInterruptionNone, true, false, 0, 0, 0, heap);
        StateConstant* states[2] = {CreateStateConstant(&toHold, 1, 0, false, true, false, 1, 0, 0, 0, 0, &rest, 1, 11, 11, 11, 0, false, heap),
            CreateStateConstant(nullptr, 0, 0, false, false, false, 1, 0, 0, 0, 0, &none, 1, 12, 12, 12, 0, false, heap)};
        BlendTreeConstant* other = CreateSingleClipBlendTree(1, heap);
        StateConstant* otherState = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &other, 1, 31, 31, 31, 0, false, heap);
        StateMachineConstant* machines[2] = {CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap),
            CreateStateMachineConstant(&otherState, 1, 0, nullptr, 0, nullptr, 0, 1, heap)};
        LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(1, 0, heap)};
        layers[0]->m_DefaultWeight = 1.0f;
        layers[1]->m_DefaultWeight = 0.5f;
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        clips.push_back(m_OtherClip->GetInstanceID());
        AnimatorController* holding =
            animtest::MakeController("Holding", *CreateControllerConstant(layerCount, layers, layerCount, machines, nullptr, nullptr, heap), clips);
        m_Animator->SetRuntimeAnimatorController(holding);
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.25);
        EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "Rest plays";
        for (int frame = 0; frame < 3; ++frame)
        {
            Frame(0.25);
            ASSERT_EQ(1u, m_Animator->GetControllerPlayable()->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex) << "Hold is the current state";
            EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "frame " << frame << ": A stays where Rest left it";
        }
        m_Animator->SetRuntimeAnimatorController(nullptr);
        DestroyObjectImmediate(holding);
    }
}

// A target being matched is forgotten once a transition has ended: the root pass of
// the frame that cleans up after it sets the avatar input's target to none.
TEST_F(AnimatorFrameTest, AnEndedTransitionForgetsTheMatchTarget)
{
    m_Animator->SetRuntimeAnimatorController(m_TwoStates);
    m_Animator->GetGraph().Resolve()->Play();
    AvatarInput* input = const_cast<AvatarInput*>(m_Animator->GetAvatarInput());
    ASSERT_NE(nullptr, input);
    const AnimatorControllerPlayable* playable = m_Animator->GetControllerPlayable();
    std::vector<int32_t> targets;
    std::vector<uint32_t> states;
    for (int frame = 0; frame < 5; ++frame)
    {
        input->m_TargetIndex = 1;
        Frame(0.2);
        targets.push_back(input->m_TargetIndex);
        states.push_back(playable->GetMemory()->m_StateMachineMemory[0]->m_CurrentStateIndex);
    }
    // Rest gives way to Turn at 0.5 s, in the third frame.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 1, 1}), states);
    EXPECT_EQ((std::vector<int32_t>{1, 1, -1, 1, 1}), targets);
}

// The scripts' manual step moves the Animator by the delta it is given, outside the
// stages, disabled (its graph stopped) too. Culling still holds: unseen, an Animator
// culled completely or culled to its updates is not written. An inactive GameObject, or
// an Animator without a controller, is left as it is.
TEST_F(AnimatorFrameTest, AManualUpdateStepsTheAnimatorByItsOwnDelta)
{
    m_Animator->Update(0.25f);
    EXPECT_EQ(0.0f, ChildX()) << "no controller: nothing to step";

    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->SetEnabled(false);
    ASSERT_FALSE(m_Animator->GetGraph().Resolve()->IsPlayingFlag());
    m_Animator->Update(0.25f);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "disabled";
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "the stages leave a disabled Animator alone";
    m_Animator->Update(0.25f);
    EXPECT_NEAR(1.0f, ChildX(), 1e-3f);

    m_Animator->SetEnabled(true);
    TestRenderer* body = MakeRendererObject("Body", m_Holder);
    for (const int32_t mode : {Animator::kCullCompletely, Animator::kCullUpdateTransforms})
    {
        m_Animator->SetCullingMode(mode);
        ASSERT_FALSE(m_Animator->IsVisibleForCulling());
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
        m_Animator->Update(0.25f);
        EXPECT_EQ(7.0f, ChildX()) << "unseen with culling mode " << mode << ", it is not written";
    }
    // Culled to its updates it was still stepped (0.5 s to 0.75 s; culled completely its
    // paused playables held their time): always animated, the next step writes 2 (1 s).
    m_Animator->SetCullingMode(Animator::kCullAlwaysAnimate);
    m_Animator->Update(0.25f);
    EXPECT_NEAR(2.0f, ChildX(), 1e-3f) << "always animated, it is written whether seen or not";

    m_Child->GetTransformPtr()->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
    m_Holder->SetActive(false);
    m_Animator->Update(0.25f);
    m_Holder->SetActive(true);
    EXPECT_EQ(7.0f, ChildX()) << "inactive";
    DestroyRendererObject(body);
}

// Curves of per-renderer material properties list their renderer once per run at every
// binding; deactivated, the Animator takes the properties it left off those renderers.
TEST_F(AnimatorFrameTest, RenderersWithAnimatedMaterialPropertiesLoseTheirBlockWithTheAnimator)
{
    // A binder of the renderers' material properties, writing into the property block.
    struct PropertyBinder final : CustomBindingInterface
    {
        float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
        void SetFloatValue(const BoundCurve& bound, float) const override { static_cast<Renderer*>(bound.targetObject)->GetWritableCustomProperties(); }
        void SetPPtrValue(const BoundCurve&, int32_t) const override {}
        int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
        bool GenerateBinding(const char*, bool, GenericBinding&) const override { return true; }
        const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override
        {
            bound.boundAttribute = binding.attribute;
            bound.targetObject = &target;
            return &MessageParameterTypes::Float;
        }
    };
    static PropertyBinder s_Binder;
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    if (cache->GetBinder(kRendererMaterialPropertyBindingType) == nullptr)
        cache->RegisterCustomBinding(&Renderer::s_TypeRecord, kRendererMaterialPropertyBindingType, &s_Binder);
    TestRenderer* body = MakeRendererObject("Body", m_Holder);
    TestRenderer* head = MakeRendererObject("Head", m_Holder);
    auto property = [](const char* path, const char* name) {
        GenericBinding binding;
        binding.path = ComputeCRC32OfString(path);
        binding.attribute = ComputeCRC32OfString(name);
        binding.customType = kRendererMaterialPropertyBindingType;
        binding.typeID = Renderer::s_TypeRecord.persistentTypeID;
        return binding;
    };
    animtest::SetClip* clip = new animtest::SetClip();
    Object::AssignNewInstanceID(clip);
    clip->Float(property("Body", "_Glow"), 0.0f, 1.0f).Float(property("Body", "_Fade"), 0.0f, 1.0f).Float(property("Head", "_Glow"), 0.0f, 1.0f).Build();
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip->GetInstanceID());
    AnimatorController* controller = animtest::MakeController("", *animtest::OneStateController(heap), clips);

    m_Animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    // In the binding set's order; Body's two curves are one run.
    std::vector<int32_t> listed(m_Animator->GetPropertyBlockRenderers().begin(), m_Animator->GetPropertyBlockRenderers().end());
    std::sort(listed.begin(), listed.end());
    std::vector<int32_t> expected{body->GetInstanceID(), head->GetInstanceID()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, listed);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    ASSERT_NE(nullptr, body->GetCustomProperties()) << "the curves wrote the blocks";
    ASSERT_NE(nullptr, head->GetCustomProperties());
    m_Holder->SetActive(false);
    EXPECT_EQ(nullptr, body->GetCustomProperties());
    EXPECT_EQ(nullptr, head->GetCustomProperties());
    EXPECT_TRUE(m_Animator->GetPropertyBlockRenderers().empty());
    m_Holder->SetActive(true);

    m_Animator->SetRuntimeAnimatorController(m_Controller);
    EXPECT_TRUE(m_Animator->GetPropertyBlockRenderers().empty()) << "no such curve";
    DestroyRendererObject(head);
    DestroyRendererObject(body);
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// With a renderer below it that nobody sees, an Animator culled by mode 1 is updated
// (its events fire) but not evaluated; culled completely (mode 2) it rests once its
// first frame is done; mode 0 always animates.
TEST_F(AnimatorFrameTest, CullingModesGateTheUpdateAndTheEvaluationOfAnUnseenAnimator)
{
    TestRenderer* body = MakeRendererObject("Body", m_Holder);
    AnimationEvent event;
    event.time = 0.4f;
    event.functionName = "Late";
    m_Clip->SetEvents(&event, 1);
    AnimationClip::SetEventDelivery(&RecordEvent);
    struct Case
    {
        int32_t mode;
        bool evaluated;
        size_t events;
    };
    const Case cases[] = {{Animator::kCullAlwaysAnimate, true, 1}, {Animator::kCullUpdateTransforms, false, 1}, {Animator::kCullCompletely, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        FiredEvents().clear();
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f::zero);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Animator->SetCullingMode(c.mode);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        EXPECT_EQ(c.mode == Animator::kCullAlwaysAnimate, m_Animator->IsVisibleForCulling());
        EXPECT_EQ(c.mode == Animator::kCullAlwaysAnimate ? 0u : 1u, m_Animator->GetCullingRenderers().size());
        Frame(0.25);
        Frame(0.25);
        EXPECT_EQ(c.evaluated, std::fabs(ChildX()) > 0.5f) << ChildX();
        EXPECT_EQ(c.events, FiredEvents().size());
    }
    AnimationClip::SetEventDelivery(nullptr);
    DestroyRendererObject(body);
}

// Becoming visible, a culled Animator shows the present pose at once; with the time
// standing still there is nothing to catch up. A renderer that goes leaves the list.
TEST_F(AnimatorFrameTest, BecomingVisibleBringsTheAnimatorUpToDateUnlessTimeStandsStill)
{
    TimeManager* time = NewTestObject<TimeManager>();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->SetCaptureFramerate(4);
    time->Update();
    ASSERT_GT(time->GetActiveClock().m_DeltaTime, 0.0f);
    TestRenderer* body = MakeRendererObject("Body", m_Holder);
    m_Animator->SetCullingMode(Animator::kCullUpdateTransforms);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    Frame(0.25);
    Frame(0.25);
    EXPECT_EQ(0.0f, ChildX()) << "unseen";
    body->BecameVisible();
    EXPECT_TRUE(m_Animator->IsVisibleForCulling());
    EXPECT_NEAR(1.0f, ChildX(), 1e-3f) << "the pose at 0.5 s, at once";
    body->BecameInvisible();
    EXPECT_FALSE(m_Animator->IsVisibleForCulling());
    Frame(0.25);
    EXPECT_NEAR(1.0f, ChildX(), 1e-3f) << "unseen again";

    time->SetTimeScale(0.0f);
    time->Update();
    ASSERT_EQ(0.0f, time->GetActiveClock().m_DeltaTime);
    body->BecameVisible();
    EXPECT_TRUE(m_Animator->IsVisibleForCulling());
    EXPECT_NEAR(1.0f, ChildX(), 1e-3f) << "no catch-up while time stands still";

    DestroyRendererObject(body);
    EXPECT_TRUE(m_Animator->GetCullingRenderers().empty());
    EXPECT_FALSE(m_Animator->IsVisibleForCulling()) << "its last visible renderer went";
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

// A renderer added to the Animator's GameObject at run time joins the renderers it
// follows; switching to mode 0 makes it visible and stops listening.
TEST_F(AnimatorFrameTest, ARendererAddedAtRunTimeDecidesTheVisibility)
{
    m_Animator->SetCullingMode(Animator::kCullUpdateTransforms);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    EXPECT_TRUE(m_Animator->GetCullingRenderers().empty());
    EXPECT_FALSE(m_Animator->IsVisibleForCulling()) << "no renderer: never seen";
    AddComponent(*m_Holder, &VisibilityRecorder::s_TypeRecord);
    EXPECT_TRUE(m_Animator->GetCullingRenderers().empty()) << "not a renderer";
    Renderer* renderer = static_cast<Renderer*>(AddComponent(*m_Holder, &TestRenderer::s_TypeRecord));
    ASSERT_EQ(1u, m_Animator->GetCullingRenderers().size());
    EXPECT_EQ(renderer->GetInstanceID(), m_Animator->GetCullingRenderers()[0]);
    m_Animator->SetCullingMode(Animator::kCullAlwaysAnimate);
    EXPECT_TRUE(m_Animator->IsVisibleForCulling());
    EXPECT_TRUE(m_Animator->GetCullingRenderers().empty());
}

// A hundred Animators, each in a job of its own, over sixty frames of a looping state:
// once running, the frames take memory only as job temporaries.
TEST_F(AnimatorFrameTest, AHundredAnimatorsAllocateOnlyJobTemporariesFrameAfterFrame)
{
    std::vector<GameObject*> holders;
    for (int i = 0; i < 100; ++i)
    {
        GameObject* holder = MakeGameObject("animated", nullptr);
        MakeGameObject("A", holder);
        auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
        animator->SetRuntimeAnimatorController(m_Controller);
        animator->GetGraph().Resolve()->Play();
        holders.push_back(holder);
    }
    for (int frame = 0; frame < 5; ++frame)
        Frame(1.0 / 60.0);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true);
    for (int frame = 0; frame < 60; ++frame)
        Frame(1.0 / 60.0);
    memory.SetLabelCounting(false);
    std::string allocated;
    for (MemoryLabel label = 0; label <= kMemLabelCount; ++label)
    {
        // The job system's own records (label Thread) are recycled through per-thread
        // caches and are not the Animators'.
        if (label == kMemTempJobAlloc || label == kMemTempAlloc || label == kMemThread)
            continue;
        if (const uint64_t count = memory.GetLabelAllocationCount(label))
            allocated += std::string(" ") + GetMemoryLabelName(label) + " " + std::to_string(count);
    }
    EXPECT_EQ("", allocated);
    EXPECT_NE(0.0f, holders[0]->GetTransformPtr()->GetChild(0).GetLocalPosition().x) << "the Animators played";
    for (GameObject* holder : holders)
        DeleteGameObjectSubtree(holder);
}

// A binding holds every record the Animator keeps: even the first frame's passes take
// nothing from the Animator's own memory, their masks and states being job temporaries.
TEST_F(AnimatorFrameTest, TheFirstFramesPassesTakeOnlyJobTemporaries)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true);
    Frame(0.25);
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemAnimation));
    EXPECT_NE(0u, memory.GetLabelAllocationCount(kMemTempJobAlloc));
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "the frame was evaluated";
}

// An output below full weight is blended in by its weight over the Animator's own
// values (A starts at its scene value 0, then holds the last frame's blend); at full
// weight it is evaluated straight into the Animator.
TEST_F(AnimatorFrameTest, AnOutputsWeightBlendsItsValuesOverTheAnimatorsOwn)
{
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    PlayableOutput* own = m_Animator->GetAnimatorOutput().Resolve();
    ASSERT_NE(nullptr, own);
    // The clip puts A at 0.3125 at 0.25 s and at 1 at 0.5 s; two frames of weight w
    // blend A to (1 - w) (w 0.3125) + w.
    const float weights[] = {1.0f, 0.5f, 0.25f, 0.0f};
    for (const float w : weights)
    {
        SCOPED_TRACE(w);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f::zero);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        own = m_Animator->GetAnimatorOutput().Resolve();
        own->SetWeight(w);
        Frame(0.25);
        Frame(0.25);
        EXPECT_NEAR((1.0f - w) * w * 0.3125f + w, ChildX(), 1e-3f);
    }
}

// An output at weight 0 is still evaluated, and blended in at nothing: the Animator
// keeps its last pose instead of falling back to the defaults, the output's clip
// events still fire, and with no output weighing in every output counts as turning
// root motion into deltas.
TEST_F(AnimatorFrameTest, AnOutputAtWeightZeroKeepsThePoseAndFiresItsEvents)
{
    AnimationEvent event;
    event.time = 0.6f;
    event.functionName = "Passed";
    m_Clip->SetEvents(&event, 1);
    FiredEvents().clear();
    AnimationClip::SetEventDelivery(&RecordEvent);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    PlayableOutput* own = m_Animator->GetAnimatorOutput().Resolve();
    ASSERT_NE(nullptr, own);
    Frame(0.25);
    Frame(0.25);
    ASSERT_NEAR(1.0f, ChildX(), 1e-3f);
    EXPECT_FALSE(m_Animator->GetEvaluationConstant().m_AllOutputsDeltaMotion) << "the controller's output weighs in";
    own->SetWeight(0.0f);
    Frame(0.25);
    EXPECT_NEAR(1.0f, ChildX(), 1e-3f) << "the last pose, not A's scene value";
    EXPECT_TRUE(m_Animator->GetEvaluationConstant().m_AllOutputsDeltaMotion);
    ASSERT_EQ(1u, FiredEvents().size()) << "the clip passed 0.6 s";
    EXPECT_EQ("Passed", FiredEvents()[0].function);
    AnimationClip::SetEventDelivery(nullptr);
    m_Clip->SetEvents(nullptr, 0);
}

// A new controller, or none, starts from the defaults: what the old one animated goes
// back to its scene value.
TEST_F(AnimatorFrameTest, AnotherControllerStartsFromTheDefaultValues)
{
    for (bool none : {true, false})
    {
        SCOPED_TRACE(none);
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        Frame(0.25);
        Frame(0.25);
        ASSERT_NEAR(1.0f, ChildX(), 1e-3f);
        m_Animator->SetRuntimeAnimatorController(none ? nullptr : m_TwoStates);
        EXPECT_NEAR(0.0f, ChildX(), 1e-3f) << "A at its scene value";
        m_Animator->SetRuntimeAnimatorController(nullptr);
    }
}

// Recorded frames play back: the frame of a playback time is restored (the state at
// that frame) and the next update steps the controller by the rest of the way; the
// graph no longer steps it.
TEST_F(AnimatorFrameTest, RecordedFramesPlayBackAtThePlaybackTime)
{
    auto pose = [](float t) { return 2.0f * (3.0f * t * t - 2.0f * t * t * t); };
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    m_Animator->StartRecording(0);
    EXPECT_EQ(Animator::kRecorderRecord, m_Animator->GetRecorderMode());
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.2);
    m_Animator->StopRecording();
    EXPECT_EQ(4u, m_Animator->GetRecorder().GetFrameCount());
    EXPECT_NEAR(0.0f, m_Animator->GetRecorderStartTime(), 1e-5f);
    EXPECT_NEAR(0.6f, m_Animator->GetRecorderStopTime(), 1e-5f);

    m_Animator->SetPlaybackTime(0.1f);
    EXPECT_EQ(-1.0f, m_Animator->GetPlaybackTimeForScripts()) << "not playing back: nothing";
    m_Animator->StartPlayback();
    // Recorder time 0.2 is the second frame, whose state had played 0.4 s.
    m_Animator->SetPlaybackTime(0.25f);
    EXPECT_NEAR(0.25f, m_Animator->GetPlaybackTimeForScripts(), 1e-6f);
    Frame(0.2);
    EXPECT_NEAR(pose(0.45f), ChildX(), 1e-3f) << "the frame's state and the 0.05 s beyond it";
    Frame(0.2);
    EXPECT_NEAR(pose(0.45f), ChildX(), 1e-3f) << "the graph does not step a played-back controller";
    // A frame of the world ends the first frames of an Animator played back, though its
    // own step (the playback's) is 0.
    ASSERT_EQ(0.0f, m_Animator->GetAvatarInput()->m_DeltaTime);
    const_cast<AvatarMemory*>(m_Animator->GetAvatarMemory())->m_FirstEval = 1;
    Frame(0.2);
    EXPECT_EQ(0, m_Animator->GetAvatarMemory()->m_FirstEval);
    m_Animator->StopPlayback();
    Frame(0.2);
    EXPECT_NEAR(pose(0.65f), ChildX(), 1e-3f) << "on from there";
}

// Updated with the physics, an Animator runs in the fixed step's stages and its
// Transform writes tell the systems that follow animated Transforms; in the frame's
// update they do not.
TEST_F(AnimatorFrameTest, ThePhysicsStepsWritesCarryTheAnimationChangeBits)
{
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    int32_t system = dispatch.RegisterSystem("animated transforms", &Transform::s_TypeRecord, TransformChangeDispatch::kAnimation);
    ASSERT_GE(system, 0);
    // A hierarchy made after the system, so that the system follows its Transforms.
    GameObject* holder = MakeGameObject("animated");
    Transform& child = *MakeGameObject("A", holder)->GetTransformPtr();
    auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animator->SetRuntimeAnimatorController(m_Controller);
    animator->GetGraph().Resolve()->Play();
    struct Case
    {
        int32_t mode;
        int32_t update;
        int32_t evaluate;
        bool flagged;
    };
    const Case cases[] = {{Animator::kUpdateAnimatePhysics, 0, 1, true}, {Animator::kUpdateNormal, 3, 4, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        animator->SetUpdateMode(c.mode);
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch.GetAndClearChangedTransforms(system, changed);
        const float before = child.GetLocalPosition().x;
        GetPlayableManager().RunStage(c.update, 0.25, 0, 0);
        GetPlayableManager().RunStage(c.evaluate, 0.25, 0, 0);
        EXPECT_NE(before, child.GetLocalPosition().x) << "evaluated in its stages";
        changed.clear();
        dispatch.GetAndClearChangedTransforms(system, changed);
        bool childFlagged = false;
        for (const TransformAccess& access : changed)
            childFlagged |= access.hierarchy == child.GetHierarchy() && access.index == child.GetHierarchyIndex();
        EXPECT_EQ(c.flagged, childFlagged);
    }
    DeleteGameObjectSubtree(holder);
    dispatch.UnregisterSystem(system);
}

// The curves that animate the Animator's own Transform are written in the update, after
// the root motion: in the physics step they carry the animation change bits as well, so
// that the systems following animated Transforms see the root move or scale.
TEST_F(AnimatorFrameTest, RootCurvesOfThePhysicsStepCarryTheAnimationChangeBits)
{
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    int32_t system = dispatch.RegisterSystem("animated roots", &Transform::s_TypeRecord, TransformChangeDispatch::kAnimation);
    ASSERT_GE(system, 0);
    struct Case
    {
        const char* name;
        void (*curves)(animtest::SetClip&);
        int32_t mode;
        bool flagged;
    };
    const Case cases[] = {
        {"root position, physics", [](animtest::SetClip& clip) { clip.Position("", Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f)); },
            Animator::kUpdateAnimatePhysics, true},
        {"root scale, physics", [](animtest::SetClip& clip) { clip.Scale("", Vector3f::one, Vector3f(2.0f, 2.0f, 2.0f)); },
            Animator::kUpdateAnimatePhysics, true},
        {"root position, normal", [](animtest::SetClip& clip) { clip.Position("", Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f)); },
            Animator::kUpdateNormal, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* clip = new animtest::SetClip();
        Object::AssignNewInstanceID(clip);
        c.curves(*clip);
        clip->Build();
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(clip->GetInstanceID());
        AnimatorController* controller = animtest::MakeController("Root", *animtest::OneStateController(heap), clips);
        // A hierarchy made after the system, so that the system follows its Transforms.
        GameObject* holder = MakeGameObject("rooted");
        auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
        animator->SetUpdateMode(c.mode);
        animator->SetRuntimeAnimatorController(controller);
        animator->GetGraph().Resolve()->Play();
        const int32_t update = c.mode == Animator::kUpdateAnimatePhysics ? 0 : 3;
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch.GetAndClearChangedTransforms(system, changed);
        const Transform& root = *holder->GetTransformPtr();
        const Vector3f position = root.GetLocalPosition();
        const Vector3f scale = root.GetLocalScale();
        GetPlayableManager().RunStage(update, 0.25, 0, 0);
        EXPECT_TRUE(!(position == root.GetLocalPosition()) || !(scale == root.GetLocalScale())) << "the curves moved the root";
        changed.clear();
        dispatch.GetAndClearChangedTransforms(system, changed);
        bool rootFlagged = false;
        for (const TransformAccess& access : changed)
            rootFlagged |= access.hierarchy == root.GetHierarchy() && access.index == root.GetHierarchyIndex();
        EXPECT_EQ(c.flagged, rootFlagged);
        DeleteGameObjectSubtree(holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(controller);
        DestroyObjectImmediate(clip);
    }
    dispatch.UnregisterSystem(system);
}

// With unscaled time the Animator goes on while the time scale stands at 0: its graph
// and its avatar input take the frame's unscaled step; a normal one stands still.
TEST_F(AnimatorFrameTest, UnscaledTimeAnimatesAtTimeScaleZero)
{
    PlayableFrameClock clock;
    clock.timeScale = 0.0f;
    clock.deltaTime = 0.0f;
    clock.unscaledDeltaTime = 0.25f;
    for (int32_t mode : {Animator::kUpdateUnscaledTime, Animator::kUpdateNormal})
    {
        SCOPED_TRACE(mode);
        m_Animator->SetRuntimeAnimatorController(nullptr);
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f::zero);
        m_Animator->SetUpdateMode(mode);
        m_Animator->SetRuntimeAnimatorController(m_Controller);
        m_Animator->GetGraph().Resolve()->Play();
        GetPlayableManager().RunStage(3, clock);
        GetPlayableManager().RunStage(4, clock);
        const bool unscaled = mode == Animator::kUpdateUnscaledTime;
        EXPECT_NEAR(unscaled ? 0.25f : 0.0f, m_Animator->GetAvatarInput()->m_DeltaTime, 1e-6f);
        EXPECT_NEAR(unscaled ? 0.3125f : 0.0f, ChildX(), 1e-3f);
    }
}

// A script's graph targeting the Animator beside its own: the own output (the
// controller's) is evaluated first and the script's, at full weight, is laid over it
// where it writes, whichever was bound first.
TEST_F(AnimatorFrameTest, AScriptOutputIsLaidOverTheControllersOutput)
{
    // The script's graph does not play: its clip stays at 0.25 s, where A is at 0.3125.
    PlayableGraph* script = GetPlayableManager().CreateGraphObject();
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*script, "Script");
    auto* clip = new AnimationClipPlayable();
    script->AddPlayable(clip);
    clip->SetClip(m_Clip);
    clip->SetTime(0.25);
    ASSERT_TRUE(output->SetSourcePlayable(clip));
    output->SetTarget(m_Animator);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_EQ(2u, m_Animator->GetBoundOutputs().size());
    EXPECT_NE(m_Animator->GetAnimatorOutput().Resolve(), m_Animator->GetBoundOutputs()[0].output.Resolve()) << "the script's was bound first";
    Frame(0.25);
    Frame(0.25);
    EXPECT_NEAR(0.3125f, ChildX(), 1e-3f) << "the script's A over the controller's (1 at 0.5 s)";
    output->SetTarget(nullptr);
    GetPlayableManager().QueueGraphDestroy(script->GetHandle());
    GetPlayableManager().ProcessPendingCommands();
}

// Whether every weighted output turns absolute root motion into deltas is known from
// the binding on, before any pose pass, and again after each rebinding.
TEST_F(AnimatorFrameTest, TheBindingKnowsWhetherEveryOutputTurnsMotionIntoDeltas)
{
    DriveRootForwardWithA(*m_Clip);
    m_Animator->SetApplyRootMotion(true);
    PlayableGraph* script = GetPlayableManager().CreateGraphObject();
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*script, "Script");
    auto* delta = new AnimationMotionXToDeltaPlayable();
    auto* clip = new AnimationClipPlayable();
    script->AddPlayable(delta);
    script->AddPlayable(clip);
    clip->SetClip(m_Clip);
    delta->SetInputCount(1);
    ASSERT_TRUE(script->Connect(clip, 0, delta, 0));
    ASSERT_TRUE(output->SetSourcePlayable(delta));
    output->SetTarget(m_Animator);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_TRUE(m_Animator->GetEvaluationConstant().m_AllOutputsDeltaMotion) << "bound";
    m_Animator->Rebind(true);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_TRUE(m_Animator->GetEvaluationConstant().m_AllOutputsDeltaMotion) << "bound again";
    // A controller's output of its own does not.
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_FALSE(m_Animator->GetEvaluationConstant().m_AllOutputsDeltaMotion) << "with the controller's output";
    m_Animator->SetRuntimeAnimatorController(nullptr);
    output->SetTarget(nullptr);
    GetPlayableManager().QueueGraphDestroy(script->GetHandle());
    GetPlayableManager().ProcessPendingCommands();
}

// Every output of the Animator gives its clips' events, whatever the output's weight,
// and the Animator's own controller gives its first, even when a script's output was
// bound before it.
TEST_F(AnimatorFrameTest, EveryOutputsEventsFireAndTheControllersFirst)
{
    AnimationEvent own[2];
    own[0].time = 0.3f;
    own[0].functionName = "Own";
    own[1].time = 0.7f;
    own[1].functionName = "Own";
    m_Clip->SetEvents(own, 2);
    AnimationEvent other[2];
    other[0].time = 0.3f;
    other[0].functionName = "Script";
    other[1].time = 0.7f;
    other[1].functionName = "Script";
    m_OtherClip->SetEvents(other, 2);
    FiredEvents().clear();
    AnimationClip::SetEventDelivery(&RecordEvent);
    // The script's graph does not play: its clip's time is set by hand.
    PlayableGraph* script = GetPlayableManager().CreateGraphObject();
    AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*script, "Script");
    auto* clip = new AnimationClipPlayable();
    script->AddPlayable(clip);
    clip->SetClip(m_OtherClip);
    ASSERT_TRUE(output->SetSourcePlayable(clip));
    output->SetTarget(m_Animator);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    m_Animator->GetGraph().Resolve()->Play();
    ASSERT_EQ(2u, m_Animator->GetBoundOutputs().size());
    ASSERT_NE(m_Animator->GetAnimatorOutput().Resolve(), m_Animator->GetBoundOutputs()[0].output.Resolve()) << "the script's was bound first";
    clip->SetTime(0.1);
    Frame(0.1);
    ASSERT_TRUE(FiredEvents().empty());
    struct Case
    {
        float weight;
        double scriptTime;
    };
    const Case cases[] = {{1.0f, 0.5}, {0.0f, 0.9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "script output weight " << c.weight);
        FiredEvents().clear();
        output->SetWeight(c.weight);
        clip->SetTime(c.scriptTime);
        Frame(0.4);
        std::vector<std::string> fired;
        for (const FiredEvent& event : FiredEvents())
            fired.push_back(event.function);
        EXPECT_EQ((std::vector<std::string>{"Own", "Script"}), fired);
    }
    AnimationClip::SetEventDelivery(nullptr);
    output->SetTarget(nullptr);
    GetPlayableManager().QueueGraphDestroy(script->GetHandle());
    GetPlayableManager().ProcessPendingCommands();
}

// An Animator without a controller takes its pose from an outside graph alone (the way
// a director plays a clip on it): the graph's clip drives the hierarchy frame after
// frame, a child's and the Animator's own Transform, whether the output was bound before
// or after the Animator first bound itself.
TEST_F(AnimatorFrameTest, AControllerlessAnimatorTakesAnOutsideGraphsPose)
{
    auto* root = new animtest::SetClip();
    Object::AssignNewInstanceID(root);
    root->Position("", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
    struct Case
    {
        const char* name;
        AnimationClip* clip;
        Transform* moved;
        bool boundFirst;
    };
    const Case cases[] = {{"child, output first", m_Clip, m_Child->GetTransformPtr(), true},
        {"child, Animator first", m_Clip, m_Child->GetTransformPtr(), false},
        {"own Transform, output first", root, m_Holder->GetTransformPtr(), true},
        {"own Transform, Animator first", root, m_Holder->GetTransformPtr(), false}};
    for (const Case& c : cases)
    {
        c.moved->SetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
        if (!c.boundFirst)
        {
            EXPECT_TRUE(m_Animator->EnsureInitialized()) << c.name;
        }
        PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Director");
        auto* clip = new AnimationClipPlayable();
        graph->AddPlayable(clip);
        clip->SetClip(c.clip);
        ASSERT_TRUE(output->SetSourcePlayable(clip));
        output->SetTarget(m_Animator);
        graph->Play();
        ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size()) << c.name;
        const float expected[] = {0.3125f, 1.0f, 1.6875f};
        for (float x : expected)
        {
            // The graph is prepared in its own stage before the Animator's two.
            GetPlayableManager().RunStage(2, 0.25, 0, 0);
            Frame(0.25);
            EXPECT_NEAR(x, c.moved->GetLocalPosition().x, 1e-3f) << c.name;
        }
        output->SetTarget(nullptr);
        GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
        GetPlayableManager().ProcessPendingCommands();
    }
    DestroyObjectImmediate(root);
}

// A layer's transform mask (given as path hashes, or made from an AvatarMask as the
// scripts' SetLayerMaskFromAvatarMask makes it): only the paths it weighs above 0 take
// the layer's values; what it leaves out keeps the layers below, or the scene value
// where none writes it.
// The Animator's layer 0 eases A from 0 to 2; layer 1 eases A to 10 and B to 20; both
// are half-way (A 1 or 5, B 10) after two frames of 0.25 s.
TEST_F(AnimatorFrameTest, ALayersTransformMaskKeepsOnlyThePathsItWeighs)
{
    auto* both = new animtest::SetClip();
    Object::AssignNewInstanceID(both);
    both->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(10.0f, 0.0f, 0.0f))
        .Position("B", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(20.0f, 0.0f, 0.0f))
        .Build();
    struct Case
    {
        const char* name;
        bool bottomLayer;
        std::vector<SkeletonMaskElement> mask;
        float a;
        float b;
        // The mask an AvatarMask of the one transform path B gives, as scripts set it.
        bool fromAvatarMask = false;
    };
    const uint32_t pathB = ComputeCRC32OfString("B");
    const Case cases[] = {
        {"no mask", true, {}, 5.0f, 10.0f},
        {"B only", true, {{pathB, 1.0f}}, 1.0f, 10.0f},
        {"B at weight 0", true, {{pathB, 0.0f}}, 1.0f, 5.0f},
        {"a path no value has", true, {{ComputeCRC32OfString("C"), 1.0f}}, 1.0f, 5.0f},
        {"single layer, B only", false, {{pathB, 1.0f}}, 0.0f, 10.0f},
        {"an AvatarMask of B", true, {{pathB, 1.0f}}, 1.0f, 10.0f, true},
    };
    AvatarMask* avatarMask = NewTestObject<AvatarMask>();
    avatarMask->SetTransformCount(1);
    avatarMask->SetTransformPath(0, EngineString("B"));
    avatarMask->SetTransformWeight(0, 1.0f);
    for (const Case& c : cases)
    {
        m_Child->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
        m_Other->GetTransformPtr()->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
        PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Layers");
        auto* mixer = new AnimationLayerMixerPlayable();
        graph->AddPlayable(mixer);
        const int32_t layers = c.bottomLayer ? 2 : 1;
        mixer->SetInputCount(layers);
        for (int32_t i = 0; i < layers; ++i)
        {
            auto* clip = new AnimationClipPlayable();
            graph->AddPlayable(clip);
            clip->SetClip(c.bottomLayer && i == 0 ? static_cast<AnimationClip*>(m_Clip) : both);
            ASSERT_TRUE(graph->Connect(clip, 0, mixer, i, 1.0f));
        }
        HeapRuntimeAllocator heap{kMemTempAlloc};
        SkeletonMask* mask = c.fromAvatarMask ? avatarMask->CreateSkeletonMask(heap)
            : c.mask.empty()                  ? nullptr
                                              : CreateSkeletonMask(uint32_t(c.mask.size()), c.mask.data(), heap);
        mixer->SetLayerMask(layers - 1, LayerMixerLayer::FullLayerBodyMask(), mask);
        if (mask != nullptr)
            DestroySkeletonMask(mask, heap);
        const SkeletonMask* kept = mixer->GetLayerTransformMask(layers - 1);
        EXPECT_EQ(c.mask.size(), kept != nullptr ? kept->m_Count : 0u) << c.name << ": a copy is kept";
        ASSERT_TRUE(output->SetSourcePlayable(mixer));
        output->SetTarget(m_Animator);
        graph->Play();
        for (int frame = 0; frame < 2; ++frame)
        {
            GetPlayableManager().RunStage(2, 0.25, 0, 0);
            Frame(0.25);
        }
        EXPECT_NEAR(c.a, ChildX(), 1e-3f) << c.name;
        EXPECT_NEAR(c.b, m_Other->GetTransformPtr()->GetLocalPosition().x, 1e-3f) << c.name;
        output->SetTarget(nullptr);
        GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
        GetPlayableManager().ProcessPendingCommands();
    }
    DestroyObjectImmediate(avatarMask);
    DestroyObjectImmediate(both);
}

// Curves on the Animator's own position or rotation take the root from root motion;
// its scale, or only a child's curves, do not; nothing does while unbound.
TEST_F(AnimatorFrameTest, OnlyRootPositionOrRotationCurvesControlTheRoot)
{
    EXPECT_FALSE(m_Animator->IsRootPositionOrRotationControlledByCurves()) << "unbound";
    struct Case
    {
        const char* name;
        void (*curves)(animtest::SetClip&);
        bool controlled;
    };
    const Case cases[] = {
        {"root position", [](animtest::SetClip& clip) { clip.Position("", Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f)); }, true},
        {"root rotation", [](animtest::SetClip& clip) { clip.Rotation(""); }, true},
        {"root scale", [](animtest::SetClip& clip) { clip.Scale("", Vector3f::one, Vector3f(2.0f, 2.0f, 2.0f)); }, false},
        {"child only", [](animtest::SetClip& clip) { clip.Position("A", Vector3f::zero, Vector3f(1.0f, 0.0f, 0.0f)).Rotation("A"); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* clip = new animtest::SetClip();
        Object::AssignNewInstanceID(clip);
        c.curves(*clip);
        clip->Build();
        AnimatorController* controller = NewTestObject<AnimatorController>();
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(clip->GetInstanceID());
        controller->SetData(*animtest::OneStateController(heap), ControllerTOS{}, clips);
        controller->Awake(0);
        m_Animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(m_Animator->EnsureInitialized());
        EXPECT_EQ(c.controlled, m_Animator->IsRootPositionOrRotationControlledByCurves());
        m_Animator->SetRuntimeAnimatorController(nullptr);
        EXPECT_FALSE(m_Animator->IsRootPositionOrRotationControlledByCurves()) << "the binding went with the controller";
        DestroyObjectImmediate(controller);
        DestroyObjectImmediate(clip);
    }
}

// The statistics sum the clips bound on entry, in three lines; an inactive Animator
// drives no output and counts nothing.
TEST_F(AnimatorFrameTest, StatsSumTheBoundClipsInThreeLines)
{
    m_Holder->Deactivate(0);
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    EXPECT_EQ(std::string("Clip Count: 0\n"
                          "Curves Pos: 0 Quat: 0 Euler: 0 Scale: 0 Muscles: 0 Generic: 0 PPtr: 0\n"
                          "Curves Count: 0 Constant: 0 (0.0%) Dense: 0 (0.0%) Stream: 0 (0.0%)\n"),
        m_Animator->GetStats().c_str());

    m_Holder->Activate();
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    AnimationClipStats a, b;
    m_Clip->GetStats(a);
    m_OtherClip->GetStats(b);
    ASSERT_EQ(1, a.positionCurves);
    const int32_t total = a.totalCurves + b.totalCurves;
    ASSERT_EQ(6, total);
    const int32_t constant = a.constantCurves + b.constantCurves;
    const int32_t dense = a.denseCurves + b.denseCurves;
    const int32_t stream = a.streamCurves + b.streamCurves;
    const std::string expected = std::string("Clip Count: 2\n") + "Curves Pos: 2 Quat: 0 Euler: 0 Scale: 0 Muscles: 0 Generic: 0 PPtr: 0\n" +
        FormatString("Curves Count: 6 Constant: %d (%.1f%%) Dense: %d (%.1f%%) Stream: %d (%.1f%%)\n", constant, constant * 100.0 / 6, dense,
            dense * 100.0 / 6, stream, stream * 100.0 / 6)
            .c_str();
    EXPECT_EQ(expected, m_Animator->GetStats().c_str());
    EXPECT_GT(constant + dense + stream, 0) << "the curves are stored somewhere";

    // A binding that fails once the clips were gathered counts nothing either.
    Avatar* unbuilt = NewTestObject<Avatar>();
    m_Animator->SetAvatar(unbuilt);
    m_Animator->SetHasTransformHierarchy(false);
    EXPECT_FALSE(m_Animator->EnsureInitialized());
    EXPECT_EQ(std::string("Clip Count: 0\n"
                          "Curves Pos: 0 Quat: 0 Euler: 0 Scale: 0 Muscles: 0 Generic: 0 PPtr: 0\n"
                          "Curves Count: 0 Constant: 0 (0.0%) Dense: 0 (0.0%) Stream: 0 (0.0%)\n"),
        m_Animator->GetStats().c_str());
    m_Animator->SetAvatar(nullptr);
    DestroyObjectImmediate(unbuilt);
}

// The director sets the weight of the Animator's own output; the float parameter and
// layer name answer 64 and nothing while the Animator drives no output.
TEST_F(AnimatorFrameTest, TheOwnOutputsWeightAndTheNeutralQueries)
{
    float value = 5.0f;
    EXPECT_EQ(64, m_Animator->GetFloat(7, value));
    EXPECT_EQ(0.0f, value);
    EXPECT_STREQ("", m_Animator->GetLayerName(0).c_str());
    EXPECT_FALSE(m_Animator->IsAvatarValid());
    EXPECT_FALSE(m_Animator->IsHuman());
    EXPECT_FALSE(m_Animator->HasRootMotion());
    EXPECT_EQ(1.0f, m_Animator->GetHumanScale());
    EXPECT_EQ(0.0f, m_Animator->GetRightFeetBottomHeight());
    m_Animator->SetRuntimeAnimatorController(m_Controller);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_EQ(nullptr, m_Animator->GetBoneTransform(0)) << "a generated generic avatar has no bones";
    m_Animator->SetAnimatorOutputWeight(0.25f);
    EXPECT_EQ(0.25f, m_Animator->GetAnimatorOutput().Resolve()->GetWeight());
    EXPECT_EQ(m_Animator->GetControllerPlayable()->GetLayerName(0), m_Animator->GetLayerName(0));
}
