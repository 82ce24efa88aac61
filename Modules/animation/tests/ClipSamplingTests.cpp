/*
 * Checks how a clip's time is wrapped, how sampling writes curves onto a small object hierarchy,
 * and how a time range is copied from one clip to another. The tests fill curve lists with linear
 * two-key curves, so the expected values are plain proportions. Clips are collected in a list
 * shared with the fixture and destroyed in TearDown, after the hierarchy. Lists are edited
 * directly through references, and ClipWasModified is called before the clip is sampled.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Name and legacy flag are set before Awake runs. The clip joins objects, which hands its
// destruction to TearDown.
AnimationClip* NewSamplingClip(std::vector<Object*>& objects, bool legacy)
{
    AnimationClip* clip = NewTestObject<AnimationClip>();
    clip->SetName("Slide");
    clip->SetLegacy(legacy);
    clip->Awake(0);
    objects.push_back(clip);
    return clip;
}

// Linear slopes make the value at time t a straight blend of the two keys: 0 to 0.6 over one
// second gives 0.15 at 0.25.
void AddVectorCurve(Vector3Curves& list, const char* path, Vector3f from, Vector3f to, float length = 1.0f)
{
    Vector3Curve curve;
    curve.path = path;
    curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, from));
    curve.curve.AddKey(KeyframeTpl<Vector3f>(length, to));
    curve.curve.RecalculateLinearSlopes();
    list.push_back(curve);
}

class ClipSamplingTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        root = MakeGameObject("Root");
        child = MakeGameObject("Cube", root);
    }
    void TearDown() override
    {
        // child is parented under root and is not in objects, so it is not destroyed separately
        // here.
        DestroyObjectImmediate(root);
        for (Object* object : objects)
            DestroyObjectImmediate(object);
    }
    GameObject* root = nullptr;
    GameObject* child = nullptr;
    std::vector<Object*> objects;
};
} // namespace

TEST(WrapAnimationTime, ModesMapTimesIntoTheRange)
{
    struct Case
    {
        int32_t mode;
        float start, stop, time, expected;
    };
    // Fields run mode, start, stop, time, expected. Looping 0.5 over 1 to 3 lies 0.5 before the
    // start and comes back at 3 - 0.5 = 2.5. Mode 4 runs backwards on odd passes, so 1.25 gives
    // 0.75, and 2.25 is going forward again at 0.25. Mode 1 stops at the end, mode 8 at the start,
    // and modes 0 and 7 return the time unchanged.
    const Case cases[] = {
        {0, 0.0f, 1.0f, 1.5f, 1.5f}, {2, 0.0f, 1.0f, 1.25f, 0.25f}, {2, 1.0f, 3.0f, 0.5f, 2.5f}, {1, 0.0f, 1.0f, 1.5f, 1.0f},
        {8, 0.0f, 1.0f, -0.5f, 0.0f}, {4, 0.0f, 1.0f, 1.25f, 0.75f}, {4, 0.0f, 1.0f, 2.25f, 0.25f}, {2, 0.0f, 1.0f, 0.5f, 0.5f},
        // A zero-length range goes to its start in the looping modes.
        {2, 2.0f, 2.0f, 3.0f, 2.0f}, {4, 2.0f, 2.0f, 3.0f, 2.0f}, {7, 0.0f, 1.0f, 4.0f, 4.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, WrapAnimationTime(c.start, c.stop, c.mode, c.time)) << c.mode << " " << c.time;
}

TEST_F(ClipSamplingTest, SamplingWritesEveryBoundCurveAtTheWrappedTime)
{
    AnimationClip* clip = NewSamplingClip(objects, true);
    AddVectorCurve(clip->GetPositionCurves(), "Cube", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.6f, 0.3f, 0.0f));
    AddVectorCurve(clip->GetEulerCurves(), "Cube", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 60.0f, 0.0f));
    AddVectorCurve(clip->GetScaleCurves(), "Missing", Vector3f(2.0f, 2.0f, 2.0f), Vector3f(2.0f, 2.0f, 2.0f));
    // With no path set the curve addresses the sampled object itself, here root.
    QuaternionCurve zero;
    zero.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0.0f, 0.0f, 0.0f, 0.0f)));
    clip->GetRotationCurves().push_back(zero);
    clip->ClipWasModified(false);

    Transform& cube = *child->GetTransformPtr();
    // Looping turns 1.25 into 0.25, a quarter of the way: 0.6 * 0.25 = 0.15 and 0.3 * 0.25 =
    // 0.075.
    AnimationClip::SampleAnimation(*root, *clip, AnimationClip::kWrapLoop, 1.25f);
    EXPECT_NEAR(0.15f, cube.GetLocalPosition().x, 1e-5f);
    EXPECT_NEAR(0.075f, cube.GetLocalPosition().y, 1e-5f);
    // A quarter of 60 degrees is 15; the factor converts degrees to radians.
    const Quaternionf expected = EulerToQuaternion(Vector3f(0.0f, 15.0f * 0.017453294f, 0.0f));
    EXPECT_NEAR(expected.y, cube.GetLocalRotation().y, 1e-5f);
    EXPECT_EQ(1.0f, root->GetTransformPtr()->GetLocalRotation().w) << "a zero quaternion writes the identity";
    EXPECT_EQ(1.0f, root->GetTransformPtr()->GetLocalScale().x) << "no transform at the path";

    // Mode 0 past the end holds the last keys.
    AnimationClip::SampleAnimation(*root, *clip, 0, 3.0f);
    EXPECT_NEAR(0.6f, cube.GetLocalPosition().x, 1e-5f);

    // A non-legacy clip is reported and still sampled.
    AnimationClip* modern = NewSamplingClip(objects, false);
    AddVectorCurve(modern->GetPositionCurves(), "Cube", Vector3f(1.0f, 1.0f, 1.0f), Vector3f(1.0f, 1.0f, 1.0f));
    modern->ClipWasModified(false);
    LogCapture log;
    AnimationClip::SampleAnimation(*root, *modern, 0, 0.5f);
    EXPECT_EQ(1, log.Count("Non-Legacy animations cannot be sampled outside the Editor without an Animator. If you want to sample this clip "
                           "outside the Editor, add an Animator Component to this GameObject"));
    // The legacy clip left z at 0, so a 1 here shows that the modern clip was written despite the
    // message.
    EXPECT_EQ(1.0f, cube.GetLocalPosition().z);
}

TEST_F(ClipSamplingTest, RangeCopiesCutShiftAndCloseTheLoop)
{
    AnimationClip* source = NewSamplingClip(objects, true);
    source->SetSampleRate(30.0f);
    AddVectorCurve(source->GetPositionCurves(), "A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));
    PPtrCurve sprite;
    // The key at 0.5 lies inside each tested range, and still the copy must end up without object
    // reference curves.
    sprite.curve.push_back(PPtrKeyframe{0.5f, 3});
    source->GetPPtrCurves().push_back(sprite);
    struct Case
    {
        const char* name;
        float start, end;
        bool loop;
        size_t curves;
        float first, last;
    };
    // Source keys run from 0 to 1. Cutting 0.5 to 3 keeps 0.5 to 1 and shifts it to 0 to 0.5.
    // Looping places a last key one sample after the range length, 2.5 + 1/30. A start of -1 cuts
    // nothing off but moves the keys by +1, to 1 and 2. A range of 0.0005 is too short and yields
    // no curves.
    const Case cases[] = {
        {"0.5 to 3", 0.5f, 3.0f, false, 1, 0.0f, 0.5f},
        {"swapped ends", 3.0f, 0.5f, false, 1, 0.0f, 0.5f},
        {"looped at 30/s", 0.5f, 3.0f, true, 1, 0.0f, 2.5f + 1.0f / 30.0f},
        {"start -1 shifts by the unclamped start", -1.0f, 1.0f, false, 1, 1.0f, 2.0f},
        {"a range of a thousandth", 0.5f, 0.5005f, false, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* copy = NewSamplingClip(objects, true);
        AnimationClip::CopyCurvesInRange(*source, *copy, c.loop, c.start, c.end);
        EXPECT_TRUE(copy->GetPPtrCurves().empty());
        ASSERT_EQ(c.curves, copy->GetPositionCurves().size());
        if (c.curves == 0)
            continue;
        const AnimationCurveVector3& curve = copy->GetPositionCurves()[0].curve;
        float first, last;
        curve.GetRange(first, last);
        EXPECT_FLOAT_EQ(c.first, first);
        EXPECT_FLOAT_EQ(c.last, last);
        EXPECT_STREQ("A", copy->GetPositionCurves()[0].path.c_str());
    }
}

TEST_F(ClipSamplingTest, RangeCopiesOfEveryListKeepTheirFieldsAndALoopedRotationItsHemisphere)
{
    AnimationClip* source = NewSamplingClip(objects, true);
    source->SetSampleRate(30.0f);
    QuaternionCurve turn;
    turn.path = "R";
    turn.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)));
    // Its dot product with the first key is -0.8, so the two lie in opposite hemispheres and the
    // loop key needs a sign change.
    turn.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, 0.0f, 0.6f, -0.8f)));
    turn.hash = 7;
    source->GetRotationCurves().push_back(turn);
    AddVectorCurve(source->GetEulerCurves(), "E", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 90.0f, 0.0f));
    source->GetEulerCurves()[0].curve.SetRotationOrder(RotationOrder(0));
    AddVectorCurve(source->GetScaleCurves(), "S", Vector3f(1.0f, 1.0f, 1.0f), Vector3f(2.0f, 2.0f, 2.0f));
    FloatCurve fade;
    fade.path = "F";
    fade.attribute = "m_Alpha";
    fade.type = &Transform::s_TypeRecord;
    fade.script = 12;
    fade.curve.AddKey(KeyframeTpl<float>(0.0f, 0.0f));
    fade.curve.AddKey(KeyframeTpl<float>(1.0f, 1.0f));
    source->GetFloatCurves().push_back(fade);

    AnimationClip* copy = NewSamplingClip(objects, true);
    AnimationClip::CopyCurvesInRange(*source, *copy, true, 0.0f, 1.0f);
    ASSERT_EQ(1u, copy->GetRotationCurves().size());
    ASSERT_EQ(1u, copy->GetEulerCurves().size());
    ASSERT_EQ(1u, copy->GetScaleCurves().size());
    ASSERT_EQ(1u, copy->GetFloatCurves().size());

    // The loop key takes the first key's value, turned into the last key's hemisphere.
    const QuaternionCurve& rotation = copy->GetRotationCurves()[0];
    ASSERT_EQ(3, rotation.curve.GetKeyCount());
    const KeyframeTpl<Quaternionf>& loop = rotation.curve.GetKey(2);
    EXPECT_FLOAT_EQ(1.0f + 1.0f / 30.0f, loop.time);
    // The first key has w = 1; negated it becomes -1, which is the same rotation but blends the
    // short way from the last key at w = -0.8.
    EXPECT_FLOAT_EQ(-1.0f, loop.value.w);
    EXPECT_EQ(7u, rotation.hash);
    EXPECT_EQ(0, int(copy->GetEulerCurves()[0].curve.GetRotationOrder()));
    const FloatCurve& alpha = copy->GetFloatCurves()[0];
    EXPECT_STREQ("m_Alpha", alpha.attribute.c_str());
    // The class is compared by the address of its type record, so the copy has to carry the same
    // pointer.
    EXPECT_EQ(&Transform::s_TypeRecord, alpha.type);
    EXPECT_EQ(12, alpha.script);
}
