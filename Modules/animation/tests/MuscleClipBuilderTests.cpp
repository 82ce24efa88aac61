/*
 * Follows curves through the clip builder: classification, gathering into groups, totals, and the
 * built clip with its bindings. A curve ends up streamed, dense or constant depending on its keys,
 * and values are laid out in that group order, not in the order of adding. ComputeTotals has to
 * succeed before the counts and indices are read and before Build is called. The tests also cover
 * curves the builder leaves out, and whether it logs a message when it does.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Sets times and values only and leaves the slopes as the key constructor makes them.
AnimationCurve Keys(std::initializer_list<std::pair<float, float>> keys)
{
    AnimationCurve curve;
    for (const auto& [time, value] : keys)
        curve.AddKey(KeyframeTpl<float>(time, value));
    return curve;
}

// 31 keys 1/30 s apart over 1 s, with slopes (not constant).
AnimationCurve Frames(float moved = 0.0f)
{
    AnimationCurve curve;
    for (int i = 0; i <= 30; ++i)
    {
        // Only the middle key moves. Values rise by 1 per frame, and the slope of 30 per second
        // matches that line, so the keys' spacing is what separates the cases.
        KeyframeTpl<float> key(float(i) / 30.0f + (i == 15 ? moved : 0.0f), float(i));
        key.inSlope = key.outSlope = 30.0f;
        curve.AddKey(key);
    }
    return curve;
}
} // namespace

TEST(MuscleClipBuilderTest, CurvesAreClassifiedConstantDenseOrStreamed)
{
    MuscleClipBuilder builder;
    // Constancy is decided first, which is why a constant curve stays constant even when only
    // streaming is allowed. Evenly spaced frames go dense, and moving one key by a millisecond is
    // enough to lose that. Two keys over ten seconds would need dense samples along the whole
    // span.
    const struct
    {
        const char* what;
        AnimationCurve curve;
        bool streamOnly;
        MuscleClipBuilder::Group expected;
    } kCases[] = {
        {"all 2 within 0.000001", Keys({{0.0f, 2.0f}, {0.5f, 2.0000005f}, {1.0f, 2.0f}}), false, MuscleClipBuilder::kConstant},
        {"31 frames", Frames(), false, MuscleClipBuilder::kDense},
        {"one key 0.001 s closer", Frames(-0.001f), false, MuscleClipBuilder::kStreamed},
        {"31 frames, stream only", Frames(), true, MuscleClipBuilder::kStreamed},
        {"constant, stream only", Keys({{0.0f, 1.0f}, {1.0f, 1.0f}}), true, MuscleClipBuilder::kConstant},
        {"no keys", AnimationCurve(), false, MuscleClipBuilder::kSkip},
        {"two keys over 10 s cost too much dense", Keys({{0.0f, 0.0f}, {10.0f, 1.0f}}), false, MuscleClipBuilder::kStreamed},
    };
    for (const auto& entry : kCases)
        EXPECT_EQ(entry.expected, builder.ClassifyFloat(entry.curve, entry.streamOnly)) << entry.what;

    // q and -q alternating with flat slopes is one rotation.
    AnimationCurveQuaternion flip;
    flip.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0.0f, 0.6f, 0.0f, 0.8f)));
    flip.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, -0.6f, 0.0f, -0.8f)));
    for (int i = 0; i < 2; ++i)
    {
        KeyframeTpl<Quaternionf> key = flip.GetKey(i);
        // Flat slopes are set by hand, because constancy depends on the tangents as well as on the
        // values. The edited copy must be written back to take effect.
        key.inSlope = key.outSlope = Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
        flip.GetKeysForEditing()[size_t(i)] = key;
    }
    EXPECT_EQ(MuscleClipBuilder::kConstant, builder.ClassifyQuaternion(flip, false));
}

TEST(MuscleClipBuilderTest, DenseClipFrameCounts)
{
    HeapRuntimeAllocator allocator(kMemAnimation);
    const struct
    {
        float start, stop;
        // The counts agree with whole frames in the range plus 2: 30 + 2 for one second, 15 + 2
        // for 0.5 s, and again 15 + 2 for 0.51 s, where 15.3 is cut to 15. An empty range still
        // gets two frames.
        int32_t frames;
    } kCases[] = {{0.0f, 1.0f, 32}, {0.0f, 0.0f, 2}, {0.0f, 0.5f, 17}, {0.0f, 0.51f, 17}};
    for (const auto& entry : kCases)
    {
        DenseClip clip;
        CreateDenseClip(clip, 2, allocator, entry.start, entry.stop, 30.0f);
        EXPECT_EQ(entry.frames, clip.m_FrameCount) << entry.stop;
        EXPECT_EQ(uint32_t(entry.frames) * 2u, clip.m_SampleArraySize) << entry.stop;
        // The sample array has to be returned to the allocator by hand; the clip does not do so
        // here.
        allocator.Deallocate(clip.m_SampleArray.Get());
    }
    // Start 0, stop 0: sampled at 0 and 1/30.
    DenseClip clip;
    CreateDenseClip(clip, 1, allocator, 0.0f, 0.0f, 30.0f);
    const AnimationCurve ramp = Keys({{0.0f, 0.0f}, {1.0f / 30.0f, 3.0f}});
    SampleDenseFloatCurve(clip, 0, ramp);
    EXPECT_EQ(0.0f, clip.m_SampleArray[0]);
    EXPECT_NEAR(3.0f, clip.m_SampleArray[1], 1e-5f);
    allocator.Deallocate(clip.m_SampleArray.Get());
}

TEST(MuscleClipBuilderTest, ValuesAreLaidOutStreamedDenseConstantAndBuilt)
{
    LogCapture log;
    MuscleClipBuilder builder;
    builder.m_StartTime = 0.0f;
    builder.m_StopTime = 1.0f;
    // Two streamed positions (6 values), a dense rotation (4), a dense muscle curve and
    // a constant float.
    Vector3Curve walk, step;
    walk.path = "Hips";
    // Two keys ten seconds apart make the curve streamed, as in the classification test, though
    // the clip itself lasts one second.
    walk.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    walk.curve.AddKey(KeyframeTpl<Vector3f>(10.0f, Vector3f(1.0f, 0.0f, 0.0f)));
    step = walk;
    step.path = "Hips/Leg";
    QuaternionCurve turn;
    turn.path = "Hips";
    for (int i = 0; i <= 30; ++i)
    {
        // Half angles from 0 to 0.3 radians give unit quaternions one frame apart, which suits
        // dense sampling.
        const float half = float(i) * 0.01f;
        turn.curve.AddKey(KeyframeTpl<Quaternionf>(float(i) / 30.0f, Quaternionf(0.0f, std::sin(half), 0.0f, std::cos(half))));
    }
    FloatCurve muscle;
    muscle.curve = Frames();
    GenericBinding muscleBinding;
    muscleBinding.typeID = kAnimatorClassID;
    muscleBinding.customType = kMuscleBindingType;
    // This number is also the slot in the index array that is read further down.
    muscleBinding.attribute = 60;
    FloatCurve level;
    level.curve = Keys({{0.0f, 2.0f}, {1.0f, 2.0f}});
    GenericBinding levelBinding;
    levelBinding.typeID = 1000;
    FloatCurve onTransform;
    // A float curve bound to a Transform is refused with a logged message. It adds nothing to the
    // five bindings counted below.
    onTransform.curve = Keys({{0.0f, 1.0f}});
    GenericBinding transformBinding;
    transformBinding.typeID = Transform::s_TypeRecord.persistentTypeID;

    builder.AddPositionCurve(walk, false);
    builder.AddPositionCurve(step, false);
    builder.AddRotationCurve(turn, false);
    builder.AddFloatCurve(muscle, muscleBinding, false);
    builder.AddFloatCurve(level, levelBinding, false);
    builder.AddFloatCurve(onTransform, transformBinding, false);
    EXPECT_EQ(1, log.Count("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported."));
    ASSERT_TRUE(builder.ComputeTotals());
    // Two positions give 2 * 3 = 6 streamed values. The rotation's 4 and the muscle's 1 make 5
    // dense ones, and the single level value is constant.
    EXPECT_EQ(6u, builder.GetGroup(MuscleClipBuilder::kStreamed).valueCount);
    EXPECT_EQ(5u, builder.GetGroup(MuscleClipBuilder::kDense).valueCount);
    EXPECT_EQ(1u, builder.GetGroup(MuscleClipBuilder::kConstant).valueCount);
    EXPECT_EQ(10, builder.GetIndexArray()[60]) << "6 streamed values, then the dense rotation's 4";
    EXPECT_EQ(5u, builder.GetBindingCount());

    LinearRuntimeAllocator allocator(4096, kMemAnimation);
    AnimationClipBindingConstant bindings;
    ClipMuscleConstant* constant = builder.Build(bindings, allocator);
    // An assertion and not an expectation, because the lines below dereference the result.
    ASSERT_NE(nullptr, constant);
    ASSERT_EQ(5u, bindings.genericBindings.size());
    // Bindings follow the layout of the values: the two streamed positions, the dense rotation and
    // muscle curve, then the constant float.
    EXPECT_EQ(1u, bindings.genericBindings[0].attribute) << "positions first";
    EXPECT_EQ(2u, bindings.genericBindings[2].attribute) << "then the dense rotation";
    EXPECT_EQ(1000, bindings.genericBindings[4].typeID) << "the constant float last";
    const Clip& clip = *constant->m_Clip;
    EXPECT_EQ(6u, clip.m_StreamedClip.curveCount);
    EXPECT_EQ(5u, clip.m_DenseClip.m_CurveCount);
    // One second at 30 samples per second gives 32 frames, the same count as in the frame test.
    EXPECT_EQ(32, clip.m_DenseClip.m_FrameCount);
    ASSERT_EQ(1u, clip.m_ConstantClip.curveCount);
    EXPECT_EQ(2.0f, clip.m_ConstantClip.data[0]);
    EXPECT_EQ(10, constant->m_IndexArray[60]);
    EXPECT_TRUE(IsClipValid(clip));
    // The muscle column at frame 30 (t = 1) holds the curve's value there.
    EXPECT_NEAR(30.0f, clip.m_DenseClip.m_SampleArray[4 + 30 * 5], 1e-4f);
}

TEST(MuscleClipBuilderTest, EulerOrderInTheBindingAndObjectReferencesThroughTheMapping)
{
    LogCapture log;
    MuscleClipBuilder builder;
    builder.m_StartTime = 0.0f;
    builder.m_StopTime = 1.0f;
    Vector3Curve spin;
    spin.path = "Hips";
    spin.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    // The ten-second span makes this curve streamed, so its three values share a group with the
    // object references.
    spin.curve.AddKey(KeyframeTpl<Vector3f>(10.0f, Vector3f(0.0f, 90.0f, 0.0f)));
    spin.curve.SetRotationOrder(RotationOrder(2));
    PPtrCurve sprites, none, onTransform;
    sprites.curve.push_back(PPtrKeyframe{0.0f, 41});
    sprites.curve.push_back(PPtrKeyframe{0.5f, 42});
    onTransform.curve.push_back(PPtrKeyframe{0.0f, 43});
    GenericBinding spriteBinding;
    spriteBinding.typeID = 212;
    GenericBinding transformBinding;
    transformBinding.typeID = Transform::s_TypeRecord.persistentTypeID;

    builder.AddEulerCurve(spin, false);
    builder.AddPPtrCurve(sprites, spriteBinding);
    // A curve without keys leaves no trace: neither a binding nor a mapping entry is expected for
    // it below.
    builder.AddPPtrCurve(none, spriteBinding);
    builder.AddPPtrCurve(onTransform, transformBinding);
    EXPECT_EQ(0, log.Count("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported."))
        << "object-reference curves on a Transform are left out silently";
    // A float curve without keys on a Transform is still named.
    builder.AddFloatCurve(FloatCurve(), transformBinding, false);
    EXPECT_EQ(1, log.Count("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported."));

    ASSERT_TRUE(builder.ComputeTotals());
    // Three Euler values plus one for the object references, whose values go into the streamed
    // group as well.
    EXPECT_EQ(4u, builder.GetGroup(MuscleClipBuilder::kStreamed).valueCount);
    // Keys are counted per value: 3 components with 2 keys each, and 2 keys of the
    // object-reference curve, 8 in all.
    EXPECT_EQ(3u * 2u + 2u, builder.GetGroup(MuscleClipBuilder::kStreamed).keyCount);
    LinearRuntimeAllocator allocator(4096, kMemAnimation);
    AnimationClipBindingConstant bindings;
    ASSERT_NE(nullptr, builder.Build(bindings, allocator));
    ASSERT_EQ(2u, bindings.genericBindings.size());
    // Euler curves get attribute 4, as against 1 for positions and 2 for quaternion rotations in
    // the test above.
    EXPECT_EQ(4u, bindings.genericBindings[0].attribute);
    EXPECT_EQ(2, int32_t(bindings.genericBindings[0].customType)) << "the Euler curve's rotation order";
    EXPECT_EQ(212, bindings.genericBindings[1].typeID);
    // The entries follow the order of the keys. Instance 43 is absent, since its curve was bound
    // to a Transform.
    ASSERT_EQ(2u, bindings.pptrCurveMapping.size()) << "one mapping entry a key";
    EXPECT_EQ(41, bindings.pptrCurveMapping[0].instanceID);
    EXPECT_EQ(42, bindings.pptrCurveMapping[1].instanceID);
}
