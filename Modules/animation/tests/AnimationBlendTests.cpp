/*
 * Checks the poses that the legacy Animation component writes when several states play at once:
 * weights, layers, rotations, additive states, queued fades and the end of a clip. The fixture
 * puts an Animation on a root object and lets small clips move or turn its child, so one x
 * position or one rotation shows the result of a blend. The tests start states with Play or Blend,
 * call UpdateAnimation with a clock time, not a step, and then read the child's transform. Two of
 * them run the same states through the masked and the generic blend to compare the paths.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/Animation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class AnimationBlendTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        root = MakeGameObject("Root");
        cube = MakeGameObject("Cube", root);
        animation = static_cast<Animation*>(AddComponent(*root, &Animation::s_TypeRecord));
        ASSERT_NE(nullptr, animation);
    }
    void TearDown() override
    {
        // The component goes before the clips, so it never outlives a clip it refers to.
        DestroyObjectImmediate(root);
        for (Object* clip : clips)
            DestroyObjectImmediate(clip);
    }
    // A legacy clip moving Cube's x from `from` to `to` over `length` seconds, and
    // optionally turning it about y by `degrees`.
    AnimationClip* AddMove(const char* name, float from, float to, float length = 1.0f, int32_t wrapMode = 0, float degrees = 0.0f)
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        clip->SetLegacy(true);
        clip->SetWrapMode(wrapMode);
        Vector3Curve curve;
        // The path is relative to the object that carries the Animation, here Root.
        curve.path = "Cube";
        curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(from, 0.0f, 0.0f)));
        curve.curve.AddKey(KeyframeTpl<Vector3f>(length, Vector3f(to, 0.0f, 0.0f)));
        // Linear slopes make the expected values simple fractions: a move from 0 to 1 in one
        // second stands at 0.5 after half a second.
        curve.curve.RecalculateLinearSlopes();
        clip->GetPositionCurves().push_back(curve);
        // Both keys hold the same angle, so the turn is constant and the sample time does not
        // affect it.
        if (degrees != 0.0f)
        {
            Vector3Curve euler;
            euler.path = "Cube";
            euler.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, degrees, 0.0f)));
            euler.curve.AddKey(KeyframeTpl<Vector3f>(length, Vector3f(0.0f, degrees, 0.0f)));
            clip->GetEulerCurves().push_back(euler);
        }
        // Awake comes after the curves are filled in; a test that adds curves later has to call it
        // again.
        clip->Awake(0);
        clips.push_back(clip);
        ClipReferenceByID reference;
        reference.instanceID = clip->GetInstanceID();
        animation->GetClips().push_back(reference);
        return clip;
    }
    AnimationState* State(const char* name) { return animation->GetState(EngineString(name)); }
    float CubeX() const { return cube->GetTransformPtr()->GetLocalPosition().x; }
    GameObject* root = nullptr;
    GameObject* cube = nullptr;
    Animation* animation = nullptr;
    std::vector<Object*> clips;
};
} // namespace

TEST_F(AnimationBlendTest, OneStateWritesItsWholePoseAtAnyWeight)
{
    AddMove("Slide", 0.0f, 1.0f);
    animation->Play(EngineString("Slide"), Animation::kStopSameLayer);
    // One state alone fills the pose: at half time x is 0.5, not 0.3 x 0.5 = 0.15. The weight is
    // set after Play, which puts it at 1.
    State("Slide")->SetWeight(0.3f);
    animation->UpdateAnimation(0.5);
    EXPECT_NEAR(0.5f, CubeX(), 1e-5f);
    ASSERT_EQ(1u, animation->GetAffectedTransforms().size());
    EXPECT_EQ(cube->GetTransformPtr(), animation->GetAffectedTransforms()[0]);
}

TEST_F(AnimationBlendTest, HigherLayersTakeTheirWeightFirst)
{
    // Constant clips take time out of the test, so x depends on the weights alone.
    AddMove("Base", 1.0f, 1.0f);
    AddMove("Top", 2.0f, 2.0f);
    AnimationState* base = State("Base");
    AnimationState* top = State("Top");
    top->SetLayer(1);
    animation->Blend(EngineString("Base"), 1.0f, 0.0f);
    animation->Blend(EngineString("Top"), 0.6f, 0.0f);
    animation->UpdateAnimation(0.1);
    // The share a state gets from layering is worked out for the blend only and is not stored
    // back: Base still reads 1 although just 0.4 of it is used.
    EXPECT_NEAR(0.6f, top->GetWeight(), 1e-6f);
    EXPECT_NEAR(1.0f, base->GetWeight(), 1e-6f);
    // 0.6 x 2 + 0.4 x 1
    EXPECT_NEAR(1.6f, CubeX(), 1e-5f);
}

TEST_F(AnimationBlendTest, RotationsBlendAlongTheShortArc)
{
    // About y these are roughly (y 0.996, w 0.087) and (y -0.996, w 0.087). Their dot product is
    // about -0.98, so one is negated and the sum points along y. Added as they stand, the y parts
    // would cancel and give no turn at all.
    AddMove("A", 0.0f, 0.0f, 1.0f, 0, 170.0f);
    AddMove("B", 0.0f, 0.0f, 1.0f, 0, -170.0f);
    animation->Blend(EngineString("A"), 1.0f, 0.0f);
    animation->Blend(EngineString("B"), 1.0f, 0.0f);
    animation->UpdateAnimation(0.1);
    const Quaternionf q = cube->GetTransformPtr()->GetLocalRotation();
    // Halfway between 170 and -170 the short way is 180 degrees about y.
    EXPECT_NEAR(1.0f, std::fabs(q.y), 1e-4f);
    // The written rotation must be of unit length even though the weights add up to 2.
    EXPECT_NEAR(1.0f, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-4f);
}

TEST_F(AnimationBlendTest, AdditiveStatesAddTheirChangeFromTheFirstKey)
{
    AddMove("Base", 1.0f, 1.0f);
    AddMove("Nudge", 0.0f, 1.0f);
    animation->Play(EngineString("Base"), Animation::kStopSameLayer);
    AnimationState* nudge = State("Nudge");
    nudge->SetLayer(1);
    // Blend mode 1 makes the state additive, so it contributes its change and takes no share away
    // from Base on the lower layer.
    nudge->SetBlendMode(1);
    animation->Blend(EngineString("Nudge"), 2.0f, 0.0f);
    animation->UpdateAnimation(0.5);
    // Base 1, plus the nudge's 0.5 from its first key at weight 2 taken as 1.
    EXPECT_NEAR(1.5f, CubeX(), 1e-5f);
}

TEST_F(AnimationBlendTest, AQueuedStateStartsWhenThePlayingOneIsAboutToEnd)
{
    AddMove("First", 0.0f, 1.0f);
    AddMove("Second", 5.0f, 5.0f);
    animation->Play(EngineString("First"), Animation::kStopSameLayer);
    // The returned state is the queued clone, which is what gets enabled later; the state named
    // Second is not started.
    AnimationState* clone = animation->CrossFadeQueued(EngineString("Second"), 0.3f, 0, Animation::kStopSameLayer);
    ASSERT_NE(nullptr, clone);
    animation->UpdateAnimation(0.5);
    EXPECT_FALSE(clone->IsEnabled()) << "0.5 s left";
    // The clip lasts one second and the clock now reads 0.75, so less time is left than the fade
    // needs. The entry leaves the queue in the same update.
    animation->UpdateAnimation(0.75);
    EXPECT_TRUE(clone->IsEnabled()) << "0.25 s left: within the 0.3 s fade";
    EXPECT_TRUE(animation->GetQueue().empty());
}

TEST_F(AnimationBlendTest, AStateThatEndsLeavesItsLastPoseAndClonesGoAway)
{
    AddMove("Once", 0.0f, 1.0f, 1.0f, AnimationClip::kWrapOnce);
    animation->Play(EngineString("Once"), Animation::kStopSameLayer);
    animation->UpdateAnimation(0.5);
    // The clock jumps from 0.5 to 1.5, past the clip's end. The update must write the final key
    // before it disables the state, or x would stay at 0.5.
    animation->UpdateAnimation(1.5);
    EXPECT_FALSE(State("Once")->IsEnabled());
    EXPECT_NEAR(1.0f, CubeX(), 1e-5f);

    // A stopped queued clone is deleted by the next update.
    AnimationState* clone = animation->CrossFadeQueued(EngineString("Once"), 0.0f, 1, Animation::kStopSameLayer);
    ASSERT_NE(nullptr, clone);
    // The original state and its clone are counted together until the next update removes the
    // clone.
    EXPECT_EQ(2, animation->GetStateCount());
    animation->Stop();
    animation->UpdateAnimation(2.0);
    EXPECT_EQ(1, animation->GetStateCount());
}

TEST_F(AnimationBlendTest, TheGenericBlendGivesTheMaskedPose)
{
    AddMove("A", 0.0f, 1.0f, 1.0f, AnimationClip::kWrapLoop, 30.0f);
    AddMove("B", 2.0f, 3.0f, 1.0f, AnimationClip::kWrapLoop, -50.0f);
    AddMove("C", 4.0f, 4.0f, 1.0f, AnimationClip::kWrapLoop, 90.0f);
    animation->Blend(EngineString("A"), 0.7f, 0.0f);
    animation->Blend(EngineString("B"), 0.4f, 0.0f);
    animation->Blend(EngineString("C"), 0.5f, 0.0f);
    // A and B share the lower layer with weights above 1 in total, and C sits above them, so both
    // normalising and layering are exercised.
    State("C")->SetLayer(1);
    for (double t : {0.1, 0.35, 0.8})
    {
        animation->SetForceGenericBlend(false);
        animation->UpdateAnimation(t);
        const Vector3f masked = cube->GetTransformPtr()->GetLocalPosition();
        const Quaternionf maskedRotation = cube->GetTransformPtr()->GetLocalRotation();
        animation->SetForceGenericBlend(true);
        // Sample evaluates the states at the times the update left them, so both paths pose the
        // same moment.
        animation->Sample();
        EXPECT_NEAR(masked.x, CubeX(), 1e-5f) << t;
        EXPECT_NEAR(maskedRotation.y, cube->GetTransformPtr()->GetLocalRotation().y, 1e-5f) << t;
    }
}

// The layer groups are read at the states that contribute, each against the state
// listed just before it: the generic blend lists every state, so an idle state of the
// lower layer between the two playing ones joins them into one group; the masked blend
// lists only the playing ones and keeps the layers apart.
TEST_F(AnimationBlendTest, AnIdleStateBetweenLayersJoinsThemInTheGenericBlend)
{
    AddMove("Base", 1.0f, 1.0f);
    // Idle is never started. Its x of 9 lies far from both expected results, so any contribution
    // from it would show.
    AddMove("Idle", 9.0f, 9.0f);
    AddMove("Top", 2.0f, 2.0f);
    State("Top")->SetLayer(1);
    animation->Blend(EngineString("Base"), 1.0f, 0.0f);
    animation->Blend(EngineString("Top"), 0.6f, 0.0f);
    // Sorted: Top (layer 1), then Idle and Base (layer 0, names descending).
    struct Case
    {
        bool generic;
        float x;
    };
    // Kept apart, the layers give 0.6 x 2 + 0.4 x 1 = 1.6. Joined into one group, the weights 0.6
    // and 1 are divided by their sum: 2.2 / 1.6 = 1.375.
    for (const Case c : {Case{false, 0.6f * 2.0f + 0.4f * 1.0f}, Case{true, (0.6f * 2.0f + 1.0f * 1.0f) / 1.6f}})
    {
        animation->SetForceGenericBlend(c.generic);
        animation->UpdateAnimation(0.1);
        EXPECT_NEAR(c.x, CubeX(), 1e-5f) << (c.generic ? "generic" : "masked");
    }
}
