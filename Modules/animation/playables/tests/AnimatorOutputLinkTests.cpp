// What an Animator keeps of the outputs that drive it: the controllers of outside graphs
// reach it with their changes (an override controller that lost its base leaves its
// playable cleaned up), and an own output that leaves takes the own controller playable
// along.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/controllers/RuntimeAnimatorController.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/playables/tests/AnimatorTestSupport.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class AnimatorOutputLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Holder = MakeGameObject("animated");
        MakeGameObject("A", m_Holder);
        m_Clip = new animtest::SetClip();
        Object::AssignNewInstanceID(m_Clip);
        m_Clip->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.push_back(m_Clip->GetInstanceID());
        m_Own = animtest::MakeController("Own", *animtest::OneStateController(heap), clips);
        m_Outside = animtest::MakeController("Outside", *animtest::OneStateController(heap), clips);
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Holder, &Animator::s_TypeRecord));
    }
    void TearDown() override
    {
        for (PlayableGraph* graph : m_Graphs)
            GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
        GetPlayableManager().ProcessPendingCommands();
        DeleteGameObjectSubtree(m_Holder);
        GetPlayableManager().ProcessPendingCommands();
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(m_Own);
        DestroyObjectImmediate(m_Outside);
        DestroyObjectImmediate(m_Clip);
    }
    // A script's graph whose output drives the Animator with a controller playable.
    AnimatorControllerPlayable* BindScriptGraph(RuntimeAnimatorController* controller)
    {
        PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
        m_Graphs.push_back(graph);
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Script");
        auto* playable = new AnimatorControllerPlayable();
        graph->AddPlayable(playable);
        playable->SetAnimatorController(controller);
        EXPECT_TRUE(output->SetSourcePlayable(playable));
        output->SetTarget(m_Animator);
        return playable;
    }

    GameObject* m_Holder = nullptr;
    animtest::SetClip* m_Clip = nullptr;
    AnimatorController* m_Own = nullptr;
    AnimatorController* m_Outside = nullptr;
    Animator* m_Animator = nullptr;
    std::vector<PlayableGraph*> m_Graphs;
    std::vector<Object*> m_Objects;
};
} // namespace

// The controller of an outside graph's playable tells the Animator of its changes, with
// or without a controller of the Animator's own; the links go with each binding, so
// rebinding does not pile them up.
TEST_F(AnimatorOutputLinkTest, AnOutsideGraphsControllerThatChangesUnbindsTheAnimator)
{
    for (const bool ownController : {false, true})
    {
        SCOPED_TRACE(ownController ? "with its own controller" : "without a controller");
        m_Animator->SetRuntimeAnimatorController(ownController ? m_Own : nullptr);
        BindScriptGraph(m_Outside);
        ASSERT_TRUE(m_Animator->EnsureInitialized());
        const size_t users = m_Outside->GetUsers().size();
        m_Animator->Rebind(false);
        ASSERT_TRUE(m_Animator->EnsureInitialized());
        EXPECT_EQ(users, m_Outside->GetUsers().size()) << "one link a binding";

        m_Outside->GetUsers().SendMessage(kDidModifyAnimatorController);
        EXPECT_FALSE(m_Animator->IsInitialized());
        EXPECT_TRUE(m_Animator->EnsureInitialized()) << "bound again at the next use";

        GetPlayableManager().QueueGraphDestroy(m_Graphs.back()->GetHandle());
        m_Graphs.pop_back();
        GetPlayableManager().ProcessPendingCommands();
    }
}

// An override controller that loses its base has no controller data: the outside
// playable that plays it is cleaned up rather than left on what the base had.
TEST_F(AnimatorOutputLinkTest, AnOutsidePlayableWhoseOverrideLostItsBaseIsCleanedUp)
{
    auto* over = NewTestObject<AnimatorOverrideController>();
    m_Objects.push_back(over);
    over->SetName("Over");
    over->SetController(m_Outside->GetInstanceID());
    AnimatorControllerPlayable* playable = BindScriptGraph(over);
    ASSERT_TRUE(playable->IsInitialized());
    ASSERT_TRUE(m_Animator->EnsureInitialized());

    over->SetController(0);
    EXPECT_FALSE(m_Animator->IsInitialized());
    EXPECT_FALSE(playable->IsInitialized());
    EXPECT_EQ(nullptr, playable->GetMemory());
}

// The own output leaving the Animator (its target set elsewhere) takes the own
// controller playable along: the recorder stops and the controller's link goes. The
// controller playable the Animator clears itself is destroyed in its graph.
TEST_F(AnimatorOutputLinkTest, AnOwnOutputThatLeavesTakesTheControllerPlayableAlong)
{
    m_Animator->SetRuntimeAnimatorController(m_Own);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    const PlayableHandle first = m_Animator->GetControllerPlayable()->GetHandle();
    m_Animator->SetRuntimeAnimatorController(m_Outside);
    ASSERT_NE(nullptr, first.Resolve());
    EXPECT_TRUE(first.Resolve()->IsQueuedForDestruction()) << "the cleared controller playable is destroyed";
    ASSERT_NE(nullptr, m_Animator->GetControllerPlayable());

    ASSERT_TRUE(m_Animator->EnsureInitialized());
    m_Animator->StartRecording(4);
    ASSERT_EQ(Animator::kRecorderRecord, m_Animator->GetRecorderMode());
    const size_t users = m_Outside->GetUsers().size();
    auto* own = static_cast<AnimationPlayableOutput*>(m_Animator->GetAnimatorOutput().Resolve());
    ASSERT_NE(nullptr, own);
    own->SetTarget(nullptr);
    EXPECT_TRUE(m_Animator->GetBoundOutputs().empty());
    EXPECT_EQ(nullptr, m_Animator->GetControllerPlayable());
    EXPECT_EQ(Animator::kRecorderOff, m_Animator->GetRecorderMode());
    EXPECT_EQ(users - 1, m_Outside->GetUsers().size());
}
