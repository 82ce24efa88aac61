/*
 * Exercises the legacy Animation component as a container of clips and states: building states
 * from clips, playing, queuing and stopping them, state records, update lists, culling and curves
 * that switch objects on or off. The fixture places one Animation on a cube and adds clips
 * straight to its list; the states are built when something first asks for them. Queued playback
 * runs on clones that are tracked both in the queue and among the states, so many tests check the
 * two together. Clones that are dropped are first marked and only deleted by a later update, which
 * is why their pointers can still be read after a stop.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/legacy/LegacyAnimationModule.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/MeshRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Owns the cube and the clips made through AddNewClip. Clips that the component creates for itself
// are not in the clips list and are not destroyed here.
class AnimationComponentTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        cube = MakeGameObject("Cube");
        animation = static_cast<Animation*>(AddComponent(*cube, &Animation::s_TypeRecord));
        ASSERT_NE(nullptr, animation);
    }
    void TearDown() override
    {
        // The component is destroyed before the clips it refers to. Null entries are passed over,
        // so a test may clear a slot for a clip it has destroyed itself.
        DestroyObjectImmediate(cube);
        for (Object* object : clips)
            if (object != nullptr)
                DestroyObjectImmediate(object);
    }
    AnimationClip* AddNewClip(const char* name, bool legacy = true)
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        clip->SetLegacy(legacy);
        // Ten samples per second ties frame numbers to seconds for AddClip: frame 10 is at 1
        // second. The keys below make each clip 2 seconds long.
        clip->SetSampleRate(10.0f);
        Vector3Curve curve;
        curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
        curve.curve.AddKey(KeyframeTpl<Vector3f>(2.0f, Vector3f(1.0f, 0.0f, 0.0f)));
        clip->GetPositionCurves().push_back(curve);
        clip->Awake(0);
        clips.push_back(clip);
        ClipReferenceByID reference;
        // The component lists clips by instance ID. Pushing to the list directly leaves the states
        // to be built on the next request.
        reference.instanceID = clip->GetInstanceID();
        animation->GetClips().push_back(reference);
        return clip;
    }
    GameObject* cube = nullptr;
    Animation* animation = nullptr;
    std::vector<Object*> clips;
};
} // namespace

TEST_F(AnimationComponentTest, StatesComeFromLegacyClipsOnly)
{
    AddNewClip("Walk");
    AnimationClip* modern = AddNewClip("Modern", false);
    {
        LogCapture log;
        // This request builds the states, so the log capture has to be in place before it. The
        // non-legacy clip stays in the clip list but gets no state.
        EXPECT_EQ(1, animation->GetStateCount());
        EXPECT_EQ(2, animation->GetClipCount());
        EXPECT_EQ(1, log.Count("The AnimationClip 'Modern' used by the Animation component 'Cube' must be marked as Legacy."));
        // A second request finds the states already built and must not log again. Count also
        // matches a part of a message, as the shorter text here shows.
        animation->GetStateCount();
        EXPECT_EQ(1, log.Count("must be marked as Legacy.")) << "once per rebuild";
    }
    EXPECT_EQ(nullptr, animation->GetState(EngineString("Modern")));
    (void)modern;
    // Types 2 and 3 are both stored as 1.
    animation->SetCullingType(2);
    EXPECT_EQ(1, animation->GetCullingType());
    animation->SetCullingType(3);
    EXPECT_EQ(1, animation->GetCullingType());
}

TEST_F(AnimationComponentTest, PlayCrossFadeQueueAndStop)
{
    AddNewClip("Walk");
    AddNewClip("Run");
    {
        LogCapture log;
        // Play returns true even for a name it cannot find; the log message is the sign that
        // nothing was started.
        EXPECT_TRUE(animation->Play(EngineString("Fly"), Animation::kStopSameLayer));
        EXPECT_EQ(1, log.Count("The animation state Fly could not be played because it couldn't be found!\nPlease attach an animation clip with the "
                               "name 'Fly' or call this function only for existing animations."));
    }
    AnimationState* walk = animation->GetState(EngineString("Walk"));
    AnimationState* run = animation->GetState(EngineString("Run"));
    ASSERT_NE(nullptr, walk);
    ASSERT_NE(nullptr, run);
    animation->Play(EngineString("Walk"), Animation::kStopSameLayer);
    EXPECT_TRUE(walk->IsEnabled());
    EXPECT_EQ(1.0f, walk->GetWeight());

    // A fade of at most 0.001 stops the others at once; a longer one fades them out.
    animation->CrossFade(EngineString("Run"), 0.001f, Animation::kStopSameLayer);
    // At the 0.001 limit the change is immediate: Walk is off with weight 0 and Run has full
    // weight in the same call, with no update in between.
    EXPECT_FALSE(walk->IsEnabled());
    EXPECT_EQ(0.0f, walk->GetWeight());
    EXPECT_EQ(1.0f, run->GetWeight());
    animation->CrossFade(EngineString("Walk"), 0.3f, Animation::kStopSameLayer);
    // With a longer fade Run keeps playing for now. It heads for weight 0 and carries the flag
    // that stops it on arrival.
    EXPECT_TRUE(run->IsFading());
    EXPECT_TRUE(run->GetStopWhenFaded());
    EXPECT_EQ(0.0f, run->GetTargetWeight());

    // Play mode 1 queues a clone; the clone plays, not the state.
    animation->Play(EngineString("Run"), Animation::kQueue);
    ASSERT_EQ(1u, animation->GetQueue().size());
    // The pointer stays usable after the entry leaves the queue, because the clone remains among
    // the states until an update deletes it.
    AnimationState* clone = animation->GetQueue()[0].state;
    EXPECT_STREQ("Run - Queued Clone", clone->GetName().c_str());
    EXPECT_STREQ("Run", clone->GetParentName().c_str());
    EXPECT_TRUE(clone->IsClone());
    EXPECT_TRUE(clone->IsAutoCleanup());
    // Walk, Run and the clone of Run.
    EXPECT_EQ(3, animation->GetStateCount());
    // Enabled by hand in place of waiting for the queue. IsPlaying asked for Run then has to match
    // the clone by its parent name.
    clone->SetEnabled(true);
    EXPECT_TRUE(animation->IsPlaying(EngineString("Run"))) << "through its clone";

    // Stopping by name reaches the clone; rewinding by name only the state.
    clone->SetTime(0.5f);
    // Rewinding reaches only the state named Run itself, so the clone keeps its 0.5 seconds.
    animation->Rewind(EngineString("Run"));
    EXPECT_EQ(0.5f, clone->GetWrappedTime());
    animation->Stop(EngineString("Run"));
    EXPECT_FALSE(clone->IsEnabled());
    EXPECT_TRUE(animation->GetQueue().empty());

    // Play mode 4 clears the whole queue; the cleared clones go at the next update.
    AnimationState* queued = animation->CrossFadeQueued(EngineString("Walk"), 0.0f, 0, Animation::kStopSameLayer);
    ASSERT_NE(nullptr, queued);
    // Moving the queued clone to layer 3 puts it out of reach of a Play on layer 0 that stops its
    // own layer only.
    queued->SetLayer(3);
    animation->Play(EngineString("Run"), Animation::kStopSameLayer);
    EXPECT_EQ(1u, animation->GetQueue().size()) << "another layer's entry stays";
    animation->Play(EngineString("Run"), Animation::kStopAll);
    EXPECT_TRUE(animation->GetQueue().empty());
    EXPECT_TRUE(queued->IsDestroyPending());
}

TEST_F(AnimationComponentTest, StopWithoutNameMarksTheQueuedClonesForCleanup)
{
    AddNewClip("Walk");
    AnimationState* clone = animation->CrossFadeQueued(EngineString("Walk"), 0.0f, 0, Animation::kStopSameLayer);
    ASSERT_NE(nullptr, clone);
    // Stop only marks the clone, so it can still be read in the checks below; no update runs in
    // this test.
    animation->Stop();
    EXPECT_TRUE(animation->GetQueue().empty());
    EXPECT_FALSE(clone->IsEnabled());
    EXPECT_TRUE(clone->IsAutoCleanup());
    EXPECT_TRUE(clone->IsDestroyPending()) << "the clone must not stay among the states for good";
}

// Stopping by name drops the waiting entries of that name; their clones, never
// started, must go with the next update rather than stay among the states.
TEST_F(AnimationComponentTest, StopByNameLetsTheDroppedQueuedClonesGo)
{
    AddNewClip("Walk");
    AddNewClip("Run");
    AnimationState* walkClone = animation->CrossFadeQueued(EngineString("Walk"), 0.0f, 0, Animation::kStopSameLayer);
    AnimationState* runClone = animation->CrossFadeQueued(EngineString("Run"), 0.0f, 0, Animation::kStopSameLayer);
    ASSERT_NE(nullptr, walkClone);
    ASSERT_NE(nullptr, runClone);
    // Two states from clips and two queued clones.
    ASSERT_EQ(4, animation->GetStateCount());
    animation->Stop(EngineString("Walk"));
    ASSERT_EQ(1u, animation->GetQueue().size());
    EXPECT_EQ(runClone, animation->GetQueue()[0].state) << "another name's entry stays";
    EXPECT_TRUE(walkClone->IsDestroyPending());
    EXPECT_FALSE(runClone->IsDestroyPending());
    // This update deletes the marked clone, so walkClone must not be dereferenced afterwards; the
    // checks look it up by name instead.
    animation->UpdateAnimation(0.1);
    EXPECT_EQ(3, animation->GetStateCount()) << "the dropped clone is gone, the waiting one stays";
    EXPECT_NE(nullptr, animation->GetState(EngineString("Run - Queued Clone")));
    EXPECT_EQ(nullptr, animation->GetState(EngineString("Walk - Queued Clone")));
}

TEST_F(AnimationComponentTest, OneStateOperationsAndTheDefaultClipsSample)
{
    AnimationClip* walk = AddNewClip("Walk");
    AnimationClip* run = AddNewClip("Run");
    // Looking up by clip must give the same state object as looking up by name, and a null clip
    // gives no state.
    AnimationState* runState = animation->GetStateByClip(run);
    ASSERT_NE(nullptr, runState);
    EXPECT_EQ(runState, animation->GetState(EngineString("Run")));
    EXPECT_EQ(animation->GetState(EngineString("Walk")), animation->GetStateByClip(walk));
    EXPECT_EQ(nullptr, animation->GetStateByClip(nullptr));

    EXPECT_FALSE(animation->IsLayerPlaying(0));
    animation->Play(EngineString("Run"), Animation::kStopSameLayer);
    EXPECT_TRUE(animation->IsLayerPlaying(0));
    EXPECT_FALSE(animation->IsLayerPlaying(1));
    // A time other than zero is set first, so that the rewind has something to change.
    runState->SetTime(0.75f);
    animation->RewindState(*runState);
    EXPECT_EQ(0.0, runState->GetTime());
    EXPECT_TRUE(runState->IsEnabled()) << "rewinding does not stop";
    animation->StopState(*runState);
    EXPECT_FALSE(runState->IsEnabled());
    // Run was the only state playing on layer 0, so the layer falls silent with it.
    EXPECT_FALSE(animation->IsLayerPlaying(0));

    // The clips move the GameObject from x 0 to 1 over 2 seconds.
    Transform& transform = *cube->GetTransformPtr();
    // Without a default clip the call leaves the transform alone and x stays 0.
    animation->SampleDefaultClip(1.0);
    EXPECT_EQ(0.0f, transform.GetLocalPosition().x) << "no default clip, nothing sampled";
    animation->SetClip(walk);
    animation->SampleDefaultClip(1.0);
    // One second is the midpoint of the 2 second clip, giving x 0.5. No state has to be playing
    // for this sample.
    EXPECT_FLOAT_EQ(0.5f, transform.GetLocalPosition().x);
}

TEST_F(AnimationComponentTest, RemovingAClipDropsTheQueueEntriesOfItsStates)
{
    AnimationClip* walk = AddNewClip("Walk");
    AddNewClip("Run");
    ASSERT_NE(nullptr, animation->CrossFadeQueued(EngineString("Walk"), 0.0f, 0, Animation::kStopSameLayer));
    ASSERT_NE(nullptr, animation->CrossFadeQueued(EngineString("Run"), 0.0f, 0, Animation::kStopSameLayer));
    ASSERT_EQ(2u, animation->GetQueue().size());
    // Takes away the clip, its state and the queued clone made from it. A queue entry left behind
    // would point to a state that no longer exists.
    animation->RemoveClip(walk);
    EXPECT_EQ(1, animation->GetClipCount());
    ASSERT_EQ(1u, animation->GetQueue().size());
    EXPECT_STREQ("Run", animation->GetQueue()[0].state->GetParentName().c_str());
    EXPECT_TRUE(animation->HasState(animation->GetQueue()[0].state));
    // Run and its queued clone remain.
    EXPECT_EQ(2, animation->GetStateCount());
}

TEST_F(AnimationComponentTest, AddClipUsesTheClipOrAnOwnedCopy)
{
    AnimationClip* walk = AddNewClip("Walk");
    // Builds the states first, so each AddClip below has to keep an existing set up to date.
    animation->GetStateCount();
    struct Case
    {
        const char* name;
        int32_t first, last;
        bool loop;
        bool itself;
        float length;
    };
    // The cases run in order on one component and build on each other. The full integer range
    // stands for the whole clip: under its own name the clip is used itself, under another name it
    // is copied. A frame range gives a shorter copy, 10 frames / 10 per second = 1 second and 5 /
    // 10 = 0.5. The last row reuses the name Half to replace the row before.
    const Case cases[] = {
        {"Walk", INT32_MIN, INT32_MAX, false, true, 2.0f},
        {"Walk2", INT32_MIN, INT32_MAX, false, false, 2.0f},
        {"Half", 0, 10, false, false, 1.0f},
        {"Half", 0, 5, false, false, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        animation->AddClip(walk, EngineString(c.name), c.first, c.last, c.loop);
        AnimationState* state = animation->GetState(EngineString(c.name));
        ASSERT_NE(nullptr, state);
        EXPECT_EQ(c.itself, state->GetClip() == walk);
        EXPECT_FLOAT_EQ(c.length, state->GetLength());
        // Adding copies must leave the original reachable under its own name.
        EXPECT_EQ(walk, animation->GetClipByName(EngineString("Walk")));
    }
    // Walk, Walk2 and Half: four calls, but one repeats its clip's own name and one replaces Half.
    EXPECT_EQ(3, animation->GetClipCount()) << "adding under an existing name replaces the entry";
    EXPECT_EQ(3, animation->GetStateCount()) << "and the state";
}

TEST_F(AnimationComponentTest, StateBlocksRoundTripAndPeerCountsAreCut)
{
    AddNewClip("Walk");
    AddNewClip("Run");
    LegacyAnimationModuleInterface* module = GetLegacyAnimationModule();
    ASSERT_NE(nullptr, module);
    // Asking through the module interface must build the states too, as nothing else has requested
    // them yet.
    EXPECT_EQ(2, module->GetStateCount(*animation)) << "built on first use";
    animation->Play(EngineString("Run"), Animation::kStopSameLayer);
    animation->GetState(EngineString("Run"))->SetTime(0.25f);
    LegacyAnimationStateRecord records[2] = {};
    module->GetStates(*animation, records, 2);
    // Records follow the order of the states, here Walk and then Run, and carry no names; both
    // sides have to hold the states in the same order.
    EXPECT_FALSE(records[0].enabled);
    EXPECT_TRUE(records[1].enabled);
    EXPECT_EQ(1.0f, records[1].weight);
    EXPECT_EQ(0.25f, records[1].time);

    // A peer's count beyond the states touches none beyond them.
    LegacyAnimationStateRecord fromPeer[3] = {{true, 0.5f, 1.5f}, {false, 0.0f, 0.0f}, {true, 1.0f, 9.0f}};
    // The count of 1000 is far larger than the three records supplied. Cutting it to the two
    // states keeps the call from reading past the array, and the third record is ignored.
    module->SetStates(*animation, fromPeer, 1000);
    EXPECT_TRUE(animation->GetState(EngineString("Walk"))->IsEnabled());
    EXPECT_EQ(0.5f, animation->GetState(EngineString("Walk"))->GetWeight());
    EXPECT_FALSE(animation->GetState(EngineString("Run"))->IsEnabled());
    LegacyAnimationStateRecord out[3] = {};
    // A marker value that no state has. If GetStates filled the third record, the marker would be
    // gone.
    out[2].time = -7.0f;
    module->GetStates(*animation, out, 3);
    EXPECT_EQ(-7.0f, out[2].time) << "the third record is not written";
    // A count of 0 must simply return; nothing is checked after it.
    module->SetStates(*animation, fromPeer, 0);
}

TEST_F(AnimationComponentTest, ComponentsJoinTheUpdateListOfTheirBlock)
{
    AnimationManager* manager = GetAnimationManager();
    ASSERT_NE(nullptr, manager);
    // The lists are circular and the list itself is the head node, so the walk ends on coming back
    // to it. An empty list, whose next is the head, gives false.
    auto inList = [](const Animation::ManagerNode& list, const Animation* animation) {
        for (const Animation::ManagerNode* node = list.next; node != &list; node = node->next)
            if (node->owner == animation)
                return true;
        return false;
    };
    AddNewClip("Walk");
    animation->GetStateCount();
    EXPECT_TRUE(inList(manager->updateList, animation)) << "states exist, the GameObject is active";
    // Switching to physics moves the component from one list to the other at once, without waiting
    // for an update.
    animation->SetAnimatePhysics(true);
    EXPECT_FALSE(inList(manager->updateList, animation));
    EXPECT_TRUE(inList(manager->fixedUpdateList, animation));
    // An update pass keeps the list as it was.
    UpdateLegacyAnimations(*manager);
    EXPECT_TRUE(inList(manager->fixedUpdateList, animation));
    // Once taken out, the component must not be put back by a mere change of the physics setting.
    animation->RemoveFromManager();
    EXPECT_FALSE(inList(manager->fixedUpdateList, animation));
    animation->SetAnimatePhysics(false);
    EXPECT_FALSE(inList(manager->updateList, animation)) << "only a listed component moves";
    EXPECT_NE(nullptr, GetLegacyAnimationModule());
}

// Culling type 1 follows the hierarchy's renderers: hidden, the component is in no
// update list; the became-visible event lists it and updates it in the same call;
// becoming invisible or losing the renderer takes it out again; type 0 lists it.
TEST_F(AnimationComponentTest, CullingFollowsTheRenderersOfTheHierarchy)
{
    // The renderer sits on a child, to show that the component gathers renderers from the
    // hierarchy and not just from its own object.
    GameObject* arm = MakeGameObject("Arm", cube);
    Renderer* renderer = static_cast<Renderer*>(AddComponent(*arm, &MeshRenderer::s_TypeRecord));
    ASSERT_NE(nullptr, renderer);
    AddNewClip("Walk");
    animation->SetCullingType(1);
    ASSERT_EQ(1, animation->GetStateCount());
    animation->Play(EngineString("Walk"), 0);
    ASSERT_EQ(1u, animation->GetContainedRenderers().size());
    EXPECT_EQ(renderer, animation->GetContainedRenderers()[0]);
    // A new renderer counts as hidden until it reports otherwise, so Play enables the state while
    // the component stays out of the update list.
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_FALSE(animation->IsInUpdateList());
    // Curves are bound on the first update, so an empty list proves that none has run.
    EXPECT_TRUE(animation->GetBoundCurves().empty()) << "not updated while hidden";

    renderer->BecameVisible();
    EXPECT_TRUE(animation->IsVisible());
    EXPECT_TRUE(animation->IsInUpdateList());
    EXPECT_FALSE(animation->GetBoundCurves().empty()) << "updated at once";

    renderer->BecameInvisible();
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_FALSE(animation->IsInUpdateList());

    // Made visible again first, so that destroying the renderer has to undo the visibility itself;
    // no became-invisible event is sent by the test.
    renderer->BecameVisible();
    DestroyObjectImmediate(renderer);
    EXPECT_TRUE(animation->GetContainedRenderers().empty());
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_FALSE(animation->IsInUpdateList());

    // No renderer is left at this point, so the listing can only come from the culling type.
    animation->SetCullingType(0);
    EXPECT_TRUE(animation->IsInUpdateList()) << "always animated";
}

// A curve that switches the Animation's own GameObject off deactivates the Animation
// in the middle of its write, which lets its bound curves go: the write stops there,
// reading none of them again.
TEST_F(AnimationComponentTest, AnActiveCurveThatSwitchesItsOwnObjectOffEndsTheWrite)
{
    GameObject* arm = MakeGameObject("Arm", cube);
    AnimationClip* clip = AddNewClip("Vanish");
    for (const char* path : {"", "Arm"})
    {
        FloatCurve active;
        active.path = path;
        active.attribute = "m_IsActive";
        active.type = &GameObject::s_TypeRecord;
        active.curve.AddKey(KeyframeTpl<float>(0.0f, 0.0f));
        active.curve.AddKey(KeyframeTpl<float>(1.0f, 0.0f));
        clip->GetFloatCurves().push_back(active);
    }
    // AddNewClip has already called Awake, before these curves existed, so it is called again to
    // take them in.
    clip->Awake(0);
    ASSERT_TRUE(animation->Play(EngineString("Vanish"), 0));
    animation->GetState(EngineString("Vanish"))->SetTime(0.5f);
    animation->Sample();
    EXPECT_FALSE(cube->IsSelfActive());
    // The curve for Arm holds 0 throughout as well, so Arm would be inactive if its write had been
    // reached. Still being active shows that writing ended early.
    EXPECT_TRUE(arm->IsSelfActive()) << "the curves went with the deactivation: the child's was not written";
}

// A played state's curve on a GameObject's m_IsActive switches the child, blended
// beside a transform curve.
TEST_F(AnimationComponentTest, PlayedActiveCurveSwitchesTheChild)
{
    // The arm has to exist before the curves are bound, because the path names it.
    GameObject* arm = MakeGameObject("Arm", cube);
    AnimationClip* clip = AddNewClip("Blink");
    FloatCurve active;
    active.path = "Arm";
    active.attribute = "m_IsActive";
    active.type = &GameObject::s_TypeRecord;
    active.curve.AddKey(KeyframeTpl<float>(0.0f, 1.0f));
    active.curve.AddKey(KeyframeTpl<float>(1.0f, 0.0f));
    clip->GetFloatCurves().push_back(active);
    clip->Awake(0);
    ASSERT_TRUE(animation->Play(EngineString("Blink"), 0));
    // At 0.1 seconds the curve lies between 1 and 0 but has not reached 0, and the child must
    // still count as on.
    animation->GetState(EngineString("Blink"))->SetTime(0.1f);
    animation->Sample();
    EXPECT_TRUE(arm->IsSelfActive());
    // Past the active curve's last key (0), while the position curve goes on.
    animation->GetState(EngineString("Blink"))->SetTime(1.5f);
    animation->Sample();
    EXPECT_FALSE(arm->IsSelfActive());
    // The position curve runs to 2 seconds, so at 1.5 x is past its midpoint of 0.5. The transform
    // was written in the same sample that switched the child off.
    EXPECT_LT(0.5f, cube->GetTransformPtr()->GetLocalPosition().x);
}
