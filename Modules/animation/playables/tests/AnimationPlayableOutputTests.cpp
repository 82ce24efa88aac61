// The animation output: it is in its Animator's bound outputs exactly while it has a
// live source and a target, and an Animator's bound playable is found through
// playables of other kinds.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

namespace
{
void RegisterAnimatorForOutputs()
{
    // The animation module registers it when the binary starts its modules.
    if (FindTypeByClassID(95) == nullptr)
        RegisterAnimatorType();
}
TestTypeRegistrar s_AnimatorForOutputs(RegisterAnimatorForOutputs);

class AnimationOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Graph = new PlayableGraph();
        m_Animator = NewTestObject<Animator>();
        m_Output = CreateAnimationPlayableOutput(*m_Graph, "AnimatorOuput");
    }
    void TearDown() override
    {
        delete m_Graph;
        if (m_Animator != nullptr)
            DestroyObjectImmediate(m_Animator);
    }
    AnimationPlayable* NewAnimationPlayable(int32_t inputs = 0)
    {
        AnimationPlayable* playable = new AnimationPlayable();
        m_Graph->AddPlayable(playable);
        playable->SetInputCount(inputs);
        return playable;
    }
    PlayableGraph* m_Graph = nullptr;
    Animator* m_Animator = nullptr;
    AnimationPlayableOutput* m_Output = nullptr;
};
} // namespace

TEST_F(AnimationOutputTest, TheOutputIsBoundOnlyWithBothSourceAndTarget)
{
    AnimationPlayable* source = NewAnimationPlayable();
    m_Output->SetTarget(m_Animator);
    EXPECT_EQ(m_Animator, m_Output->GetTarget());
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty()) << "no source yet";
    ASSERT_TRUE(m_Output->SetSourcePlayable(source));
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    EXPECT_EQ(source, Animator::GetBoundPlayable(m_Animator->GetBoundOutputs()[0]));

    // The same port again: one entry still.
    m_Output->SetSourceInputPort(0);
    m_Output->SetSourceInputPort(0);
    EXPECT_EQ(1u, m_Animator->GetBoundOutputs().size());

    // A playable of another kind is refused: the output keeps its source and its place.
    Playable* audio = new Playable(kPlayableKindAudio);
    m_Graph->AddPlayable(audio);
    EXPECT_FALSE(m_Output->SetSourcePlayable(audio));
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    EXPECT_EQ(source, Animator::GetBoundPlayable(m_Animator->GetBoundOutputs()[0]));
    // No source: out of the list.
    m_Output->SetSourcePlayable(nullptr);
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty());
    ASSERT_TRUE(m_Output->SetSourcePlayable(source));
    EXPECT_EQ(1u, m_Animator->GetBoundOutputs().size());

    // Releasing another object changes nothing; releasing the target unbinds.
    Animator* other = NewTestObject<Animator>();
    m_Output->TargetDestroyed(other);
    DestroyObjectImmediate(other);
    EXPECT_EQ(m_Animator, m_Output->GetTarget());
    EXPECT_EQ(1u, m_Animator->GetBoundOutputs().size());
    m_Output->SetTarget(nullptr);
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty());

    // A second output: both listed in order; the first leaving keeps the second.
    AnimationPlayableOutput* second = CreateAnimationPlayableOutput(*m_Graph, "Script");
    m_Output->SetTarget(m_Animator);
    second->SetTarget(m_Animator);
    ASSERT_TRUE(second->SetSourcePlayable(source));
    ASSERT_EQ(2u, m_Animator->GetBoundOutputs().size());
    m_Output->SetTarget(nullptr);
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    EXPECT_EQ(second, m_Animator->GetBoundOutputs()[0].output.Resolve());
}

// A new animation output joins the end of the graph's outputs: by index, animation
// outputs come in creation order, after any output made before them.
TEST_F(AnimationOutputTest, AnimationOutputsComeInCreationOrder)
{
    ScriptPlayableOutput* script = CreateScriptPlayableOutput(*m_Graph, "Script");
    AnimationPlayableOutput* second = CreateAnimationPlayableOutput(*m_Graph, "Second");
    AnimationPlayableOutput* third = CreateAnimationPlayableOutput(*m_Graph, "Third");
    ASSERT_EQ(3, m_Graph->GetOutputCountByKind(m_Output->GetOutputKind()));
    const AnimationPlayableOutput* expected[] = {m_Output, second, third};
    for (int32_t n = 0; n < 3; ++n)
        EXPECT_EQ(expected[n], m_Graph->GetOutputByKind(m_Output->GetOutputKind(), n)) << n;
    const PlayableOutput* listed[] = {m_Output, script, second, third};
    for (int32_t n = 0; n < 4; ++n)
        EXPECT_EQ(listed[n], m_Graph->GetOutput(n)) << n;
}

// An output that joins a completely culled Animator has its source paused at once, as
// the Animator's other outputs are; one that joins a visible Animator plays.
TEST_F(AnimationOutputTest, AnOutputJoiningACulledAnimatorHasItsSourcePaused)
{
    m_Animator->SetCullingMode(Animator::kCullCompletely);
    ASSERT_FALSE(m_Animator->IsVisible());
    AnimationPlayable* source = NewAnimationPlayable();
    ASSERT_EQ(kPlayablePlaying, source->GetPlayState());
    m_Output->SetTarget(m_Animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(source));
    EXPECT_NE(kPlayablePlaying, source->GetPlayState());

    m_Output->SetTarget(nullptr);
    m_Animator->SetCullingMode(Animator::kCullAlwaysAnimate);
    m_Output->SetTarget(m_Animator);
    EXPECT_EQ(kPlayablePlaying, source->GetPlayState());
}

// Destroying the Animator leaves the outputs without a target; destroying the graph
// leaves the Animator without bound outputs.
TEST_F(AnimationOutputTest, EitherSideMayGoFirst)
{
    AnimationPlayable* source = NewAnimationPlayable();
    ASSERT_TRUE(m_Output->SetSourcePlayable(source));
    AnimationPlayableOutput* unsourced = CreateAnimationPlayableOutput(*m_Graph, "Unsourced");
    m_Output->SetTarget(m_Animator);
    unsourced->SetTarget(m_Animator);
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    DestroyObjectImmediate(m_Animator);
    m_Animator = nullptr;
    EXPECT_EQ(nullptr, m_Output->GetTarget());
    EXPECT_EQ(nullptr, unsourced->GetTarget());
    m_Output->SetSourceInputPort(0);

    m_Animator = NewTestObject<Animator>();
    m_Output->SetTarget(m_Animator);
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    delete m_Graph;
    m_Graph = nullptr;
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty());
}

// A plain playable between the output's source and the animation below it is looked
// through, port by port; a port out of range gives none.
TEST_F(AnimationOutputTest, TheBoundPlayableIsFoundThroughPlayablesOfOtherKinds)
{
    AnimationPlayable* clip = NewAnimationPlayable();
    Playable* script = new Playable(kPlayableKindPlain);
    m_Graph->AddPlayable(script);
    script->SetInputCount(2);
    ASSERT_TRUE(m_Graph->Connect(clip, 0, script, 1));
    m_Output->SetTarget(m_Animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(script));
    m_Output->SetSourceInputPort(1);
    ASSERT_EQ(1u, m_Animator->GetBoundOutputs().size());
    EXPECT_EQ(clip, Animator::GetBoundPlayable(m_Animator->GetBoundOutputs()[0]));
    m_Output->SetSourceInputPort(0);
    EXPECT_EQ(nullptr, Animator::GetBoundPlayable(m_Animator->GetBoundOutputs()[0])) << "empty input";
    m_Output->SetSourceInputPort(2);
    EXPECT_EQ(nullptr, Animator::GetBoundPlayable(m_Animator->GetBoundOutputs()[0])) << "past the inputs";
}

// The Animator's own graph: made when it joins its managers, with the output
// "AnimatorOuput" targeting it; stopped, not destroyed, when it leaves them; destroyed
// with the Animator, while another graph's output that targeted it only loses its target.
TEST_F(AnimationOutputTest, TheOwnGraphLivesFromJoiningTheManagersToDestruction)
{
    GameObject* holder = MakeGameObject("animated");
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    ASSERT_NE(nullptr, animator);
    ASSERT_TRUE(animator->IsAddedToManager());
    const PlayableGraphHandle own = animator->GetGraph();
    ASSERT_TRUE(own.IsValid());
    PlayableGraph* graph = own.Resolve();
    EXPECT_TRUE(graph->IsPlayingFlag());
    EXPECT_EQ(int32_t(kPlayableUpdateGameTime), graph->GetTimeUpdateMode());
    ASSERT_EQ(1, graph->GetOutputCount());
    auto* output = static_cast<AnimationPlayableOutput*>(graph->GetOutput(0));
    EXPECT_EQ(output, animator->GetAnimatorOutput().Resolve());
    EXPECT_EQ(ComputeCRC32OfString("AnimatorOuput"), output->GetNameHash());
    EXPECT_EQ(animator, output->GetTarget());

    holder->SetActive(false);
    EXPECT_TRUE(animator->GetGraph().IsValid()) << "leaving the managers keeps the graph";
    EXPECT_FALSE(graph->IsPlayingFlag());
    holder->SetActive(true);
    EXPECT_EQ(graph, animator->GetGraph().Resolve()) << "joining again plays the same graph";
    EXPECT_TRUE(graph->IsPlayingFlag());

    // Another graph's output targets it too.
    m_Output->SetTarget(animator);
    AnimationPlayable* source = NewAnimationPlayable();
    ASSERT_TRUE(m_Output->SetSourcePlayable(source));
    ASSERT_EQ(1u, animator->GetBoundOutputs().size()) << "the own output has no source yet";

    DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_FALSE(own.IsValid()) << "the own graph goes with the Animator";
    EXPECT_EQ(nullptr, m_Output->GetTarget());
    EXPECT_EQ(1, m_Graph->GetOutputCount()) << "the other graph stays whole";
    EXPECT_EQ(source, m_Output->GetSourcePlayableRaw());
}

// Binding: the clips of the bound outputs bound to the hierarchy below the Animator,
// so that a clip playable evaluated with the Animator's constant moves a child; no
// binding without an avatar and a hierarchy; another output clears the bindings.
// The Animator's constant hands each bound clip the curve count its binding entry
// carries (every curve a bound value reads), and the clip samples that many.
TEST_F(AnimationOutputTest, AnAnimatorsClipsSampleTheCurveCountTheirBindingEntriesCarry)
{
    GameObject* holder = MakeGameObject("animated");
    MakeGameObject("A", holder);
    MakeGameObject("B", holder);
    auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animtest::SetClip clip;
    clip.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Position("B", Vector3f(1, 2, 3), Vector3f(1, 2, 3)).Build();
    auto* player = new AnimationClipPlayable();
    m_Graph->AddPlayable(player);
    player->SetClip(&clip);
    m_Output->SetTarget(animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(player));

    ASSERT_TRUE(animator->EnsureInitialized());
    const AnimationEvaluationConstant& constant = animator->GetEvaluationConstant();
    EXPECT_TRUE(constant.m_ClipsCarryCurveCount);
    ASSERT_EQ(1, constant.m_ClipBindingCount);
    EXPECT_EQ(6u, constant.m_ClipBindings[0].m_Word) << "the moving A and the still B";
    ASSERT_TRUE(player->HasClipData());
    EXPECT_EQ(6u, player->GetCurveCount());
    animator->Unbind();
    DeleteGameObjectSubtree(holder);
}

TEST_F(AnimationOutputTest, BindingBindsTheBoundOutputsClipsToTheHierarchy)
{
    GameObject* holder = MakeGameObject("animated");
    GameObject* child = MakeGameObject("A", holder);
    auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animtest::SetClip clip;
    clip.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
    auto* player = new AnimationClipPlayable();
    m_Graph->AddPlayable(player);
    player->SetClip(&clip);
    m_Output->SetTarget(animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(player));

    ASSERT_TRUE(animator->EnsureInitialized());
    const AnimationEvaluationConstant& constant = animator->GetEvaluationConstant();
    ASSERT_NE(nullptr, constant.m_Values);
    EXPECT_EQ(animator, constant.m_Owner);
    ASSERT_EQ(1u, animator->GetAnimationClips().size());
    EXPECT_TRUE(player->IsMemoryAllocated());
    ASSERT_TRUE(player->HasClipData()) << "the clip is among the constant's clip bindings";

    HeapRuntimeAllocator heap{kMemAnimation};
    AnimationNodeState* state = CreateAnimationNodeState(constant.m_Values, false, false, true, heap);
    player->SetTime(0.5);
    AnimationEvaluationInput input;
    AnimationNodeStateRef ref{state, false};
    player->EvaluatePose(constant, input, ref);
    animator->GetObjectBindings()->ApplyTransformValues(*state->m_Values, nullptr, 0);
    EXPECT_NEAR(1.0f, child->GetTransformPtr()->GetLocalPosition().x, 1e-4f) << "halfway along the clip";
    DestroyAnimationNodeState(state, heap);

    // A second output: the bindings go until the next use binds both outputs' clips.
    AnimationPlayableOutput* second = CreateAnimationPlayableOutput(*m_Graph, "Script");
    second->SetTarget(animator);
    ASSERT_TRUE(second->SetSourcePlayable(NewAnimationPlayable()));
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_FALSE(player->IsMemoryAllocated());
    EXPECT_TRUE(animator->EnsureInitialized());
    EXPECT_TRUE(player->HasClipData());

    animator->Unbind();
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_EQ(nullptr, animator->GetEvaluationConstant().m_Values);
    EXPECT_FALSE(player->IsMemoryAllocated());
    DeleteGameObjectSubtree(holder);
}

// What unbinds a bound Animator, and what binds it again: a change of a clip it plays,
// deactivation and activation, and the Transform hierarchy going (without an avatar
// it then stays unbound).
TEST_F(AnimationOutputTest, ChangesUnbindAndTheNextUseBindsAgain)
{
    GameObject* holder = MakeGameObject("animated");
    MakeGameObject("A", holder);
    auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animtest::SetClip clip;
    clip.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
    auto* player = new AnimationClipPlayable();
    m_Graph->AddPlayable(player);
    player->SetClip(&clip);
    m_Output->SetTarget(animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(player));
    ASSERT_TRUE(animator->EnsureInitialized());

    clip.SetName("Renamed");
    EXPECT_FALSE(animator->IsInitialized()) << "a clip it plays changed";
    ASSERT_TRUE(animator->EnsureInitialized());

    holder->SetActive(false);
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_FALSE(animator->EnsureInitialized()) << "an inactive GameObject does not bind";
    holder->SetActive(true);
    EXPECT_TRUE(animator->IsInitialized()) << "awoken again, it binds";

    const AvatarConstant* generated = animator->GetBoundAvatarConstant();
    ASSERT_NE(nullptr, generated) << "a generic avatar made for the hierarchy";
    EXPECT_TRUE(generated->m_AvatarSkeleton.IsNull());
    animator->SetHasTransformHierarchy(false);
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_FALSE(animator->EnsureInitialized()) << "no avatar and no hierarchy: nothing to bind";
    EXPECT_EQ(nullptr, animator->GetBoundAvatarConstant());
    animator->SetHasTransformHierarchy(true);
    EXPECT_NE(nullptr, animator->GetBoundAvatarConstant()) << "the avatar alone binds";
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_TRUE(animator->EnsureInitialized());
    DeleteGameObjectSubtree(holder);
}

// A clip connected below a bound Animator's output is bound once the output reports the edit.
TEST_F(AnimationOutputTest, AnEditedGraphBelowABoundAnimatorIsBoundAgain)
{
    GameObject* holder = MakeGameObject("animated");
    MakeGameObject("A", holder);
    MakeGameObject("B", holder);
    auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animtest::SetClip first, second;
    first.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
    second.Position("B", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f)).Build();
    AnimationPlayable* mixer = NewAnimationPlayable(2);
    auto* a = new AnimationClipPlayable();
    m_Graph->AddPlayable(a);
    a->SetClip(&first);
    ASSERT_TRUE(m_Graph->Connect(a, 0, mixer, 0, 1.0f));
    m_Output->SetTarget(animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(mixer));
    ASSERT_TRUE(animator->EnsureInitialized());
    mixer->CommitState(nullptr, nullptr);
    ASSERT_EQ(1u, animator->GetAnimationClips().size());

    auto* b = new AnimationClipPlayable();
    m_Graph->AddPlayable(b);
    b->SetClip(&second);
    ASSERT_TRUE(m_Graph->Connect(b, 0, mixer, 1, 1.0f));
    m_Output->OnOutputChanged();
    EXPECT_TRUE(animator->IsInitialized());
    EXPECT_EQ(2u, animator->GetAnimationClips().size());
    EXPECT_TRUE(b->HasClipData()) << "the new clip is bound and its memory made";
    DeleteGameObjectSubtree(holder);
}

// The constant is human only for an avatar whose human part has a skeleton: a generic
// avatar read from its stored form carries an empty human part.
TEST_F(AnimationOutputTest, TheEvaluationConstantIsHumanOnlyForAHumanSkeleton)
{
    animtest::Robot robot = animtest::MakeRobot();
    GameObject* holder = MakeGameObject("Rig");
    MakeGameObject("A", holder);
    Avatar* generic = NewTestObject<Avatar>();
    ASSERT_TRUE(AvatarBuilder::BuildAvatar(*generic, *holder, HumanDescription(), AvatarBuildOptions()).empty());
    Avatar* stored = NewTestObject<Avatar>();
    ReadObject(*stored, WriteObject(*generic));
    ASSERT_NE(nullptr, stored->GetAsset());
    ASSERT_FALSE(stored->GetAsset()->m_Human.IsNull()) << "the read gives the empty human part a place";
    ASSERT_FALSE(stored->IsHuman());
    Avatar* humanoid = NewTestObject<Avatar>();
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*humanoid, *robot.Root(), robot.description, options).c_str());

    const struct
    {
        const char* name;
        GameObject* root;
        Avatar* avatar;
        bool human;
    } cases[] = {
        {"a built generic avatar", holder, generic, false},
        {"a stored generic avatar", holder, stored, false},
        {"a humanoid avatar", robot.Root(), humanoid, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* animator = static_cast<Animator*>(AddComponentWithoutChecks(*c.root, &Animator::s_TypeRecord));
        animator->SetAvatar(c.avatar);
        animtest::SetClip clip;
        clip.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
        auto* player = new AnimationClipPlayable();
        m_Graph->AddPlayable(player);
        player->SetClip(&clip);
        m_Output->SetTarget(animator);
        ASSERT_TRUE(m_Output->SetSourcePlayable(player));
        ASSERT_TRUE(animator->EnsureInitialized());
        EXPECT_EQ(c.human, animator->GetEvaluationConstant().m_IsHuman);
        m_Output->SetTarget(nullptr);
        m_Output->SetSourcePlayable(nullptr);
        m_Graph->DestroyPlayable(player);
        DestroyObjectImmediate(animator);
    }
    DeleteGameObjectSubtree(holder);
    DeleteGameObjectSubtree(robot.Root());
    DestroyObjectImmediate(generic);
    DestroyObjectImmediate(stored);
    DestroyObjectImmediate(humanoid);
}

// The clips collected for an Animator that has not bound them yet are linked to it and
// tell whether it has events, as those of a binding are. (Its statistics do not collect
// them: unbound, they count nothing.)
TEST_F(AnimationOutputTest, ClipsCollectedBeforeABindingAreLinkedAndCountTheirEvents)
{
    animtest::SetClip clip;
    clip.Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
    AnimationEvent event;
    event.time = 0.5f;
    event.functionName = "Step";
    clip.SetEvents(&event, 1);
    auto* player = new AnimationClipPlayable();
    m_Graph->AddPlayable(player);
    player->SetClip(&clip);
    m_Output->SetTarget(m_Animator);
    ASSERT_TRUE(m_Output->SetSourcePlayable(player));
    ASSERT_TRUE(m_Animator->GetAnimationClips().empty()) << "not bound yet";
    ASSERT_FALSE(m_Animator->HasAnimationEvents());

    m_Animator->GetStats();
    EXPECT_TRUE(m_Animator->GetAnimationClips().empty()) << "the statistics of an unbound Animator";
    m_Animator->CollectAnimationClips();
    ASSERT_EQ(1u, m_Animator->GetAnimationClips().size());
    EXPECT_EQ(1u, m_Animator->GetMotionUsers().size()) << "the clip tells the Animator of its changes";
    EXPECT_TRUE(m_Animator->HasAnimationEvents());
    m_Output->SetSourcePlayable(nullptr);
}
