// The clip playable: one clip sampled at the playable's local time into the node state
// (clamped, or backwards at a negative speed), the no-data paths of a clip the
// constant does not bind, and the event ranges of entering, playing and leaving.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/Skeleton.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/tests/SetClip.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using animtest::SetClip;

namespace
{
GenericBinding IntensityBinding()
{
    GenericBinding binding;
    binding.path = ComputeCRC32OfString("");
    binding.attribute = ComputeCRC32OfString("m_Intensity");
    binding.typeID = 1000;
    return binding;
}

// The clip's two keys have flat tangents: the value at fraction f of the second.
float ClipValueAt(float f)
{
    return 2.0f + 2.0f * (3.0f * f * f - 2.0f * f * f * f);
}

// A clip driving one float from 2 at 0 s to 4 at 1 s, bound through the project's
// binding set; the defaults hold 7.
class ClipPlayableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Clip.Float(IntensityBinding(), 2.0f, 4.0f).Build();
        dynamic_array<AnimationClip*> clips(kMemTempAlloc);
        clips.push_back(&m_Clip);
        m_Set = BuildClipBindingSet(clips, m_Heap);
        ASSERT_NE(nullptr, m_Set);
        m_Constant.m_Values = m_Set->clipSet->m_ValueConstant;
        m_Defaults = CreateValueArray(m_Constant.m_Values, m_Heap);
        m_Defaults->m_FloatValues[0] = 7.0f;
        m_Constant.m_DefaultValues = m_Defaults;
        m_Constant.m_ClipBindings = m_Set->clipSet->m_Clips;
        m_Constant.m_ClipBindingCount = int32_t(m_Set->clipSet->m_ClipCount);
        m_State = CreateAnimationNodeState(m_Constant.m_Values, false, false, true, m_Heap);
        m_Playable = new AnimationClipPlayable();
        m_Graph.AddPlayable(m_Playable);
    }
    void TearDown() override
    {
        DestroyAnimationNodeState(m_State, m_Heap);
        CallOptionalAllocatorFree(m_Defaults, m_Heap);
        DestroyClipBindingSet(m_Set, m_Heap);
    }
    // The pose pass at local time, the mask set beforehand so that what stays set was written.
    bool Pose(double time, float& value, bool rootPassWrites = false)
    {
        m_Playable->SetTime(time);
        ValueArrayMaskSet(*m_State->m_Mask, true);
        m_State->m_Values->m_FloatValues[0] = -1.0f;
        AnimationEvaluationInput input;
        input.m_WriteValues = rootPassWrites;
        AnimationNodeStateRef ref{m_State, false};
        if (rootPassWrites)
            m_Playable->EvaluateRootMotion(m_Constant, input, ref);
        else
            m_Playable->EvaluatePose(m_Constant, input, ref);
        value = m_State->m_Values->m_FloatValues[0];
        const bool written = m_State->m_Mask->m_FloatValues[0];
        // A frame's pose pass follows its root pass, reusing its sample.
        if (rootPassWrites)
            m_Playable->EvaluatePose(m_Constant, AnimationEvaluationInput(), ref);
        return written;
    }

    HeapRuntimeAllocator m_Heap{kMemAnimation};
    SetClip m_Clip;
    ClipBindingSet* m_Set = nullptr;
    ValueArray* m_Defaults = nullptr;
    AnimationEvaluationConstant m_Constant;
    AnimationNodeState* m_State = nullptr;
    PlayableGraph m_Graph;
    AnimationClipPlayable* m_Playable = nullptr;
};
} // namespace

// The creator value of the playable base: 1 on a clip playable, 0 where a constructor
// leaves it (a plain playable, a mixer).
TEST(ClipPlayable, SetsThePlayablesCreatorValueToOne)
{
    PlayableGraph graph;
    AnimationClipPlayable* clip = new AnimationClipPlayable();
    AnimationMixerPlayable* mixer = new AnimationMixerPlayable();
    Playable* plain = new Playable(kPlayableKindPlain);
    for (Playable* playable : {static_cast<Playable*>(clip), static_cast<Playable*>(mixer), plain})
        graph.AddPlayable(playable);
    EXPECT_EQ(1u, clip->GetCreatorValue());
    EXPECT_EQ(0u, mixer->GetCreatorValue());
    EXPECT_EQ(0u, plain->GetCreatorValue());
}

TEST_F(ClipPlayableTest, SamplesTheClipAtItsLocalTimeClampedOrBackwards)
{
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    ASSERT_TRUE(m_Playable->HasClipData());
    const struct
    {
        const char* name;
        double time;
        float speed;
        bool rootPass;
        float fraction;
    } cases[] = {
        {"midway", 0.5, 1.0f, false, 0.5f},
        {"the root pass writing values", 0.25, 1.0f, true, 0.25f},
        {"past the end of a clip that does not loop", 2.5, 1.0f, false, 1.0f},
        {"a negative speed samples 1 - f", 0.25, -1.0f, false, 0.75f},
    };
    for (const auto& c : cases)
    {
        m_Playable->m_PlaybackSpeed = c.speed;
        float value = 0.0f;
        EXPECT_TRUE(Pose(c.time, value, c.rootPass)) << c.name;
        EXPECT_NEAR(ClipValueAt(c.fraction), value, 1e-4f) << c.name;
        EXPECT_NEAR(c.fraction, m_Playable->GetCycleTime(), 1e-6f) << c.name;
    }
    dynamic_array<AnimationClip*> clips(kMemTempAlloc);
    m_Playable->GetAnimationClips(clips);
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(&m_Clip, clips[0]);
    EXPECT_EQ(&m_Clip, m_Playable->GetAsset());
}

TEST_F(ClipPlayableTest, AdditiveTakesTheReferenceAwayAndLoopBlendMeetsTheStart)
{
    // The start and stop values of the clip's curves.
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*m_Clip.GetMuscleClipConstant());
    ASSERT_TRUE(muscle.Precompute(false));
    ASSERT_EQ(1u, muscle.m_ValueArrayDeltaCount);
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    const struct
    {
        const char* name;
        bool additive;
        bool loopBlend;
        bool rootPass;
        float expected;
    } cases[] = {
        {"additive: less the start value", true, false, false, ClipValueAt(0.5f) - 2.0f},
        {"loop blend: plus (start - stop) x f", false, true, false, ClipValueAt(0.5f) + (2.0f - 4.0f) * 0.5f},
        {"both", true, true, false, ClipValueAt(0.5f) - 2.0f + (2.0f - 4.0f) * 0.5f},
        {"the root pass corrects the floats it writes", true, true, true, ClipValueAt(0.5f) - 2.0f + (2.0f - 4.0f) * 0.5f},
    };
    for (const auto& c : cases)
    {
        muscle.m_LoopTime = c.loopBlend;
        muscle.m_LoopBlend = c.loopBlend;
        m_Playable->SetTime(0.5);
        ValueArrayMaskSet(*m_State->m_Mask, true);
        AnimationEvaluationInput input;
        input.m_Additive = c.additive;
        input.m_WriteValues = c.rootPass;
        AnimationNodeStateRef ref{m_State, false};
        if (c.rootPass)
            m_Playable->EvaluateRootMotion(m_Constant, input, ref);
        else
            m_Playable->EvaluatePose(m_Constant, input, ref);
        EXPECT_TRUE(m_State->m_Mask->m_FloatValues[0]) << c.name;
        EXPECT_NEAR(c.expected, m_State->m_Values->m_FloatValues[0], 1e-4f) << c.name;
        if (c.rootPass)
            m_Playable->EvaluatePose(m_Constant, input, ref);
    }
}

// The gravity weight a clip's curve carries is the value as the clip writes it: the
// loop blend's correction of the written floats comes after it.
TEST_F(ClipPlayableTest, TheGravityWeightIsTheCurvesValueBeforeTheLoopBlend)
{
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*m_Clip.GetMuscleClipConstant());
    ASSERT_TRUE(muscle.Precompute(false));
    muscle.m_LoopTime = true;
    muscle.m_LoopBlend = true;
    m_Constant.m_HasRootMotion = true;
    m_Constant.m_GravityWeightIndex = 0;
    DestroyAnimationNodeState(m_State, m_Heap);
    m_State = CreateAnimationNodeState(m_Constant.m_Values, true, false, true, m_Heap);
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    ASSERT_TRUE(m_Playable->HasClipData());
    m_Playable->SetTime(0.25);
    m_Playable->AdvanceTime(0.0);
    m_Playable->AdvanceTime(0.25);
    AnimationEvaluationInput input;
    input.m_WriteValues = true;
    AnimationNodeStateRef ref{m_State, false};
    m_Playable->EvaluateRootMotion(m_Constant, input, ref);
    EXPECT_NEAR(ClipValueAt(0.5f) + (2.0f - 4.0f) * 0.5f, m_State->m_Values->m_FloatValues[0], 1e-4f) << "the value itself is corrected";
    EXPECT_NEAR(ClipValueAt(0.5f), m_State->m_MotionOutput->m_GravityWeight, 1e-4f);
    m_Playable->EvaluatePose(m_Constant, input, ref);
    muscle.m_LoopTime = false;
    muscle.m_LoopBlend = false;
}

TEST_F(ClipPlayableTest, WithoutDataThePosePassWritesNothingOrTheFallback)
{
    // Without a clip the memory stays unallocated, so the walks ask again.
    m_Playable->AllocateMemory(m_Constant);
    EXPECT_FALSE(m_Playable->IsMemoryAllocated());

    // A clip the constant does not bind: allocated, but without data.
    SetClip unbound;
    unbound.Float(IntensityBinding(), 0.0f, 1.0f).Build();
    m_Playable->SetClip(&unbound);
    EXPECT_TRUE(m_Playable->IsMemoryDirty());
    m_Playable->AllocateMemory(m_Constant);
    EXPECT_TRUE(m_Playable->IsMemoryAllocated());
    EXPECT_FALSE(m_Playable->HasClipData());
    float value = 0.0f;
    EXPECT_FALSE(Pose(0.5, value)) << "unanimated values are kept: nothing written";
    EXPECT_FLOAT_EQ(-1.0f, value);

    ValueArray* fallback = CreateValueArray(m_Constant.m_Values, m_Heap);
    fallback->m_FloatValues[0] = 5.0f;
    m_Playable->m_KeepUnanimatedValues = false;
    m_Playable->SetTime(0.5);
    ValueArrayMaskSet(*m_State->m_Mask, true);
    AnimationEvaluationInput input;
    input.m_FallbackValues = fallback;
    AnimationNodeStateRef ref{m_State, false};
    m_Playable->EvaluatePose(m_Constant, input, ref);
    EXPECT_TRUE(m_State->m_Mask->m_FloatValues[0]);
    EXPECT_FLOAT_EQ(5.0f, m_State->m_Values->m_FloatValues[0]);
    CallOptionalAllocatorFree(fallback, m_Heap);
    m_Playable->FreeMemory();
}

TEST_F(ClipPlayableTest, EventRangesOnEnterWhilePlayingAndOnceOnExit)
{
    AnimationEvent event;
    event.time = 0.0f;
    event.functionName = "AtStart";
    m_Clip.GetEvents().push_back(event);
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    dynamic_array<AnimationEventRange> ranges(kMemTempAlloc);

    m_Playable->CollectEventRanges(ranges, 0.0f);
    EXPECT_TRUE(ranges.empty()) << "never weighted: no range";

    // The time before an advance becomes the previous time.
    m_Playable->SetTime(0.0);
    m_Playable->AdvanceTime(0.0);
    m_Playable->AdvanceTime(0.25);
    EXPECT_FLOAT_EQ(0.0f, m_Playable->GetPreviousTime());
    m_Playable->CollectEventRanges(ranges, 1.0f);
    ASSERT_EQ(1u, ranges.size());
    EXPECT_LT(ranges[0].m_PreviousTime, 0.0f) << "entering moves the start back so an event at 0 fires";
    EXPECT_NEAR(0.25f, ranges[0].m_Time, 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, ranges[0].m_Weight);
    EXPECT_TRUE(ranges[0].m_Fire);

    m_Playable->AdvanceTime(0.25);
    m_Playable->CollectEventRanges(ranges, 0.5f);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_FLOAT_EQ(0.25f, ranges[1].m_PreviousTime);
    EXPECT_FLOAT_EQ(0.5f, ranges[1].m_Time);

    m_Playable->CollectEventRanges(ranges, 0.0f);
    m_Playable->CollectEventRanges(ranges, 0.0f);
    ASSERT_EQ(3u, ranges.size()) << "one last range on leaving, then none";
    EXPECT_FLOAT_EQ(0.0f, ranges[2].m_Weight);
}

TEST_F(ClipPlayableTest, TheRootPassStepsTheMotionAndThePosePassRestoresIt)
{
    // The clip's curve 0 also drives the root's forward position.
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*m_Clip.GetMuscleClipConstant());
    muscle.m_IndexArray[kFirstRootBinding + 2] = 0;
    ASSERT_TRUE(muscle.Precompute(false));
    m_Constant.m_HasRootMotion = true;
    DestroyAnimationNodeState(m_State, m_Heap);
    m_State = CreateAnimationNodeState(m_Constant.m_Values, true, false, true, m_Heap);
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    ASSERT_TRUE(m_Playable->HasClipData());

    // The same step straight from the runtime: previous and current samples of the curve.
    const float previousValue = ClipValueAt(0.25f);
    const float currentValue = ClipValueAt(0.5f);
    ClipMuscleInput timing;
    timing.m_PreviousTime = 0.25f;
    timing.m_Time = 0.5f;
    timing.m_RelativeToStart = false;
    MotionOutput expected;
    ConstructMotionOutput(expected);
    muscle.EvaluateRootMotion(timing, &previousValue, &currentValue, expected, false);
    ASSERT_GT(std::fabs(expected.m_Velocity.z), 0.0f);
    // The playable hands on the step's move (the velocity over the clip's span) for the
    // blends, as no Animator asks for linear velocities here.
    const float moved = expected.m_Velocity.z * expected.m_DeltaTime;

    for (bool additive : {false, true})
    {
        SCOPED_TRACE(additive ? "additive" : "not additive");
        // A frame that sets the time does not advance it; the next one does.
        m_Playable->SetTime(0.25);
        m_Playable->AdvanceTime(0.0);
        m_Playable->AdvanceTime(0.25);
        AnimationEvaluationInput input;
        input.m_Additive = additive;
        AnimationNodeStateRef ref{m_State, false};
        m_Playable->EvaluateRootMotion(m_Constant, input, ref);
        const MotionOutput& motion = *m_State->m_MotionOutput;
        EXPECT_TRUE(m_State->m_HasRootMotion);
        EXPECT_NEAR(additive ? 0.0f : moved, motion.m_Velocity.z, 1e-5f) << "additive: no motion of its own";
        EXPECT_NEAR(additive ? 0.0f : expected.m_MotionX.t.z, motion.m_MotionX.t.z, 1e-5f);
        EXPECT_FLOAT_EQ(additive ? 0.0f : 1.0f, motion.m_GravityWeight) << "a generic clip without a root-motion node keeps gravity";

        // Whatever a blend did to the state's motion, the pose pass puts the clip's back.
        m_State->m_MotionOutput->Reset();
        m_Playable->EvaluatePose(m_Constant, input, ref);
        EXPECT_NEAR(additive ? 0.0f : moved, m_State->m_MotionOutput->m_Velocity.z, 1e-5f);
    }

    // Match target: the root at the target time (1, the clip's end), relative to the root now.
    AvatarInput avatar;
    avatar.m_TargetIndex = 0;
    avatar.m_TargetTime = 1.0f;
    AnimationEvaluationInput input;
    input.m_AvatarInput = &avatar;
    AnimationNodeStateRef ref{m_State, false};
    m_Playable->EvaluateRootMotion(m_Constant, input, ref);
    const xform& target = m_State->m_MotionOutput->m_AuxiliaryX;
    EXPECT_NEAR(ClipValueAt(1.0f) - ClipValueAt(0.5f), target.t.z, 1e-5f);
    EXPECT_NEAR(1.0f, target.q.w, 1e-6f);
    EXPECT_NEAR(1.0f, target.s.x, 1e-6f);
    m_Playable->FreeMemory();
}

// The pose pass corrects transform values the same way as floats.
TEST(ClipPlayable, ThePosePassCorrectsPositionsLikeFloats)
{
    HeapRuntimeAllocator heap{kMemAnimation};
    SetClip clip;
    clip.Position("A", Vector3f(1.0f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 0.0f)).Build();
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*clip.GetMuscleClipConstant());
    ASSERT_TRUE(muscle.Precompute(false));
    dynamic_array<AnimationClip*> clips(kMemTempAlloc);
    clips.push_back(&clip);
    ClipBindingSet* set = BuildClipBindingSet(clips, heap);
    ASSERT_NE(nullptr, set);
    AnimationEvaluationConstant constant;
    constant.m_Values = set->clipSet->m_ValueConstant;
    ASSERT_EQ(1u, constant.m_Values->m_Count);
    ValueArray* defaults = CreateValueArray(constant.m_Values, heap);
    constant.m_DefaultValues = defaults;
    constant.m_ClipBindings = set->clipSet->m_Clips;
    constant.m_ClipBindingCount = 1;
    AnimationNodeState* state = CreateAnimationNodeState(constant.m_Values, false, false, true, heap);
    PlayableGraph graph;
    auto* playable = new AnimationClipPlayable();
    graph.AddPlayable(playable);
    playable->SetClip(&clip);
    playable->AllocateMemory(constant);
    const struct
    {
        bool additive;
        bool loopBlend;
        float expected;
    } cases[] = {{false, false, 2.0f}, {true, false, 1.0f}, {false, true, 1.0f}, {true, true, 0.0f}};
    for (const auto& c : cases)
    {
        muscle.m_LoopTime = c.loopBlend;
        muscle.m_LoopBlend = c.loopBlend;
        playable->SetTime(0.5);
        ValueArrayMaskSet(*state->m_Mask, true);
        AnimationEvaluationInput input;
        input.m_Additive = c.additive;
        AnimationNodeStateRef ref{state, false};
        playable->EvaluatePose(constant, input, ref);
        EXPECT_NEAR(c.expected, state->m_Values->m_PositionValues[0].x, 1e-4f) << c.additive << c.loopBlend;
    }
    playable->FreeMemory();
    DestroyAnimationNodeState(state, heap);
    CallOptionalAllocatorFree(defaults, heap);
    DestroyClipBindingSet(set, heap);
}

// A human's pose pass: the pose from the clip's muscles, the foot-IK and human-pose
// flags; additive, the difference from the clip's reference pose when it has one, else
// from its delta pose, with the goals at the identity.
TEST_F(ClipPlayableTest, AHumansPoseAdditiveIsTheDifferenceFromTheReferenceOrDeltaPose)
{
    GenericBinding muscleBinding;
    muscleBinding.typeID = kAnimatorClassID;
    muscleBinding.customType = kMuscleBindingType;
    muscleBinding.attribute = 60;
    SetClip muscles;
    muscles.Float(muscleBinding, 0.0f, 1.0f).Build();
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*muscles.GetMuscleClipConstant());
    ASSERT_TRUE(muscle.Precompute(true));
    dynamic_array<AnimationClip*> clips(kMemTempAlloc);
    clips.push_back(&muscles);
    ClipBindingSet* set = BuildClipBindingSet(clips, m_Heap);
    ASSERT_NE(nullptr, set);
    AnimationEvaluationConstant constant;
    constant.m_Values = set->clipSet->m_ValueConstant;
    constant.m_ClipBindings = set->clipSet->m_Clips;
    constant.m_ClipBindingCount = 1;
    constant.m_IsHuman = true;
    ValueArray* defaults = CreateValueArray(constant.m_Values, m_Heap);
    constant.m_DefaultValues = defaults;
    AnimationNodeState* state = CreateAnimationNodeState(constant.m_Values, false, true, true, m_Heap);
    ASSERT_NE(nullptr, state->m_HumanPose);
    m_Playable->SetClip(&muscles);
    m_Playable->AllocateMemory(constant);
    ASSERT_TRUE(m_Playable->HasClipData());

    // The reference values the clip may carry, one a curve.
    std::vector<float> referenceValues(muscle.m_ValueArrayDeltaCount, 0.25f);
    ASSERT_FALSE(referenceValues.empty());
    HumanPose referencePose;
    muscle.GetHumanPose(referenceValues.data(), referencePose);
    for (const bool withReference : {false, true})
    {
        SCOPED_TRACE(withReference ? "with a reference pose" : "with the delta pose");
        muscle.m_ValueArrayReferencePose = withReference ? referenceValues.data() : nullptr;
        muscle.m_ValueArrayReferencePoseCount = withReference ? uint32_t(referenceValues.size()) : 0;
        const HumanPose& reference = withReference ? referencePose : muscle.m_DeltaPose;
        HumanPose poses[2];
        for (bool additive : {false, true})
        {
            m_Playable->SetTime(0.5);
            AnimationEvaluationInput input;
            input.m_Additive = additive;
            AnimationNodeStateRef ref{state, false};
            state->m_HasHumanPose = false;
            m_Playable->EvaluatePose(constant, input, ref);
            EXPECT_TRUE(ref.m_FootIK);
            EXPECT_TRUE(state->m_HasHumanPose);
            poses[additive ? 1 : 0] = *state->m_HumanPose;
        }
        bool anyReference = false;
        for (int32_t i = 0; i < kLastDoF; ++i)
        {
            anyReference |= reference.m_DoFArray[i] != 0.0f;
            EXPECT_NEAR(poses[0].m_DoFArray[i] - reference.m_DoFArray[i], poses[1].m_DoFArray[i], 1e-5f) << i;
        }
        EXPECT_TRUE(anyReference) << "the reference moves the clip's muscle";
        for (const HumanGoal& goal : poses[1].m_GoalArray)
        {
            EXPECT_EQ(0.0f, goal.m_X.t.x);
            EXPECT_EQ(1.0f, goal.m_X.q.w);
            EXPECT_EQ(1.0f, goal.m_X.s.y);
        }
    }
    // The clip's own memory frees what it holds.
    muscle.m_ValueArrayReferencePose = nullptr;
    muscle.m_ValueArrayReferencePoseCount = 0;
    m_Playable->FreeMemory();
    DestroyAnimationNodeState(state, m_Heap);
    CallOptionalAllocatorFree(defaults, m_Heap);
    DestroyClipBindingSet(set, m_Heap);
}

// A constant whose binding entries carry their clip's curve count has the playable
// sample only those curves, never fewer than the sampled (streamed and dense) ones nor
// more than the clip has; otherwise every curve of the clip.
TEST(ClipPlayable, SamplesTheCurveCountTheBindingEntryCarries)
{
    HeapRuntimeAllocator heap{kMemAnimation};
    SetClip clip;
    GenericBinding constantBinding = IntensityBinding();
    constantBinding.attribute = ComputeCRC32OfString("m_Range");
    clip.Float(IntensityBinding(), 2.0f, 4.0f).Float(constantBinding, 5.0f, 5.0f).Build();
    const Clip& curves = *clip.GetMuscleClipConstant()->m_Clip;
    const uint32_t sampled = curves.m_StreamedClip.curveCount + curves.m_DenseClip.m_CurveCount;
    ASSERT_EQ(1u, curves.m_ConstantClip.curveCount);
    ASSERT_EQ(sampled + 1u, curves.GetCurveCount());
    dynamic_array<AnimationClip*> clips(kMemTempAlloc);
    clips.push_back(&clip);
    ClipBindingSet* set = BuildClipBindingSet(clips, heap);
    ASSERT_NE(nullptr, set);
    AnimationEvaluationConstant constant;
    constant.m_Values = set->clipSet->m_ValueConstant;
    constant.m_ClipBindings = set->clipSet->m_Clips;
    constant.m_ClipBindingCount = 1;
    PlayableGraph graph;
    auto* playable = new AnimationClipPlayable();
    graph.AddPlayable(playable);
    playable->SetClip(&clip);
    const struct
    {
        bool carried;
        uint64_t entryCount;
        uint32_t expected;
    } cases[] = {
        {false, sampled, sampled + 1u},
        {true, sampled, sampled},
        {true, 0u, sampled},
        {true, sampled + 7u, sampled + 1u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "carried " << c.carried << ", entry count " << c.entryCount);
        constant.m_ClipsCarryCurveCount = c.carried;
        set->clipSet->m_Clips[0].m_Word = c.entryCount;
        playable->FreeMemory();
        playable->AllocateMemory(constant);
        ASSERT_TRUE(playable->HasClipData());
        EXPECT_EQ(c.expected, playable->GetCurveCount());
        float value = 0.0f;
        playable->SetTime(0.5);
        AnimationNodeState* state = CreateAnimationNodeState(constant.m_Values, false, false, true, heap);
        AnimationNodeStateRef ref{state, false};
        ValueArray* defaults = CreateValueArray(constant.m_Values, heap);
        constant.m_DefaultValues = defaults;
        playable->EvaluatePose(constant, AnimationEvaluationInput(), ref);
        // The animated curve comes first among the clip's curves, the constant one last.
        value = state->m_Values->m_FloatValues[1];
        EXPECT_NEAR(ClipValueAt(0.5f), value, 1e-5f) << "the animated curve is sampled";
        constant.m_DefaultValues = nullptr;
        CallOptionalAllocatorFree(defaults, heap);
        DestroyAnimationNodeState(state, heap);
    }
    playable->FreeMemory();
    DestroyClipBindingSet(set, heap);
}

// Match targets of a human: the body (carried by the clip's root curves) and a goal
// (whose curves are relative to the body, as the clip's pose places it) where the clip
// puts them at the target time, relative to the root now.
TEST_F(ClipPlayableTest, AHumansBodyAndGoalTargetsAreWhereTheClipPutsThem)
{
    // Curve 0 (2 at 0 s to 4 at 1 s) drives the body's and the left foot goal's forward position.
    ClipMuscleConstant& muscle = const_cast<ClipMuscleConstant&>(*m_Clip.GetMuscleClipConstant());
    muscle.m_IndexArray[kFirstRootBinding + 2] = 0;
    muscle.m_IndexArray[kFirstGoalBinding + 2] = 0;
    m_Constant.m_IsHuman = true;
    DestroyAnimationNodeState(m_State, m_Heap);
    m_State = CreateAnimationNodeState(m_Constant.m_Values, false, true, true, m_Heap);
    m_Playable->SetClip(&m_Clip);
    m_Playable->AllocateMemory(m_Constant);
    ASSERT_TRUE(m_Playable->HasClipData());
    const float now = ClipValueAt(0.5f);
    const float atTarget = ClipValueAt(1.0f);
    const struct
    {
        const char* name;
        int32_t index;
        float forward;
    } cases[] = {
        {"the root", 0, atTarget - now},
        {"the body", 1, atTarget - now},
        {"the left foot goal, placed by the body there", 2, atTarget + atTarget - now},
        {"the right foot goal, not animated: at the body there", 3, atTarget - now},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Playable->SetTime(0.5);
        AvatarInput avatar;
        avatar.m_TargetIndex = c.index;
        avatar.m_TargetTime = 1.0f;
        AnimationEvaluationInput input;
        input.m_AvatarInput = &avatar;
        AnimationNodeStateRef ref{m_State, false};
        m_Playable->EvaluateRootMotion(m_Constant, input, ref);
        const xform& target = m_State->m_MotionOutput->m_AuxiliaryX;
        EXPECT_NEAR(c.forward, target.t.z, 1e-5f);
        EXPECT_NEAR(0.0f, target.t.x, 1e-6f);
        EXPECT_NEAR(1.0f, target.q.w, 1e-6f);
        m_Playable->EvaluatePose(m_Constant, input, ref);
    }
    m_Playable->FreeMemory();
}

namespace
{
xform MakeX(float4 t, float4 q, float s)
{
    xform x = xformIdentity();
    x.t = float3{t.x, t.y, t.z, 0.0f};
    x.q = q;
    x.s = float3{s, s, s, 1.0f};
    return x;
}

// A generic avatar of three nodes: the root, a parent P moved, turned and scaled, and
// its child B, the root-motion bone, whose frame is a quarter turn about z. The clip
// moves P a little and moves and turns B; B's own curves are also the clip's root
// curves, with the height and the orientation kept out of the motion so that the root
// relative to the motion is neither still nor straight.
class RootMotionBoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Clip.Position("P", Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 1.0f))
            .Position("P/B", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 2.0f))
            .Rotation("P/B")
            .Build();
        dynamic_array<AnimationClip*> clips(kMemTempAlloc);
        clips.push_back(&m_Clip);
        m_Set = BuildClipBindingSet(clips, m_Heap);
        ASSERT_NE(nullptr, m_Set);

        // Which values drive which node, as the Animator's binding finds them.
        const uint32_t paths[3] = {ComputeCRC32OfString(""), ComputeCRC32OfString("P"), ComputeCRC32OfString("P/B")};
        int32_t counters[3] = {0, 0, 0};
        for (uint64_t i = 0; i < m_Set->transformBindingCount; ++i)
        {
            const TransformBindingKey& key = m_Set->transformBindings[i];
            const int32_t kind = key.attribute == 4 ? 2 : int32_t(key.attribute);
            if (kind < 1 || kind > 3)
                continue;
            for (int32_t n = 0; n < 3; ++n)
                if (paths[n] == key.path)
                    (kind == 1 ? m_Rows[n].m_PositionIndex : kind == 2 ? m_Rows[n].m_QuaternionIndex : m_Rows[n].m_ScaleIndex) = counters[kind - 1];
            ++counters[kind - 1];
        }
        ASSERT_NE(-1, m_Rows[1].m_PositionIndex);
        ASSERT_NE(-1, m_Rows[2].m_PositionIndex);
        ASSERT_NE(-1, m_Rows[2].m_QuaternionIndex);
        ASSERT_EQ(-1, m_Rows[1].m_QuaternionIndex) << "P turns only by the default pose";

        // B's curves are the root curves.
        ClipMuscleConstant& muscle = Muscle();
        const BoundClip& entry = m_Set->clipSet->m_Clips[0];
        const int32_t position = entry.m_PositionIndex[m_Rows[2].m_PositionIndex];
        const int32_t rotation = entry.m_QuaternionIndex[m_Rows[2].m_QuaternionIndex];
        ASSERT_GE(position, 0);
        ASSERT_GE(rotation, 0);
        for (int32_t k = 0; k < 3; ++k)
            muscle.m_IndexArray[kFirstRootBinding + k] = position + k;
        for (int32_t k = 0; k < 4; ++k)
            muscle.m_IndexArray[kFirstRootBinding + 3 + k] = rotation + k;
        ASSERT_TRUE(muscle.Precompute(false));
        muscle.m_LoopBlendPositionY = true;
        muscle.m_LoopBlendOrientation = true;

        m_Skeleton = CreateSkeleton(3, 0, m_Heap);
        m_RootMotionSkeleton = CreateSkeleton(3, 0, m_Heap);
        m_DefaultPose = CreateSkeletonPose(3, m_Heap);
        ASSERT_TRUE(m_Skeleton != nullptr && m_RootMotionSkeleton != nullptr && m_DefaultPose != nullptr);
        for (Skeleton* skeleton : {m_Skeleton, m_RootMotionSkeleton})
            for (int32_t n = 0; n < 3; ++n)
            {
                skeleton->m_ID[n] = paths[n];
                skeleton->m_Node[n].m_ParentId = n - 1;
                skeleton->m_Node[n].m_AxesId = -1;
            }
        m_DefaultPose->m_X[0] = xformIdentity();
        m_DefaultPose->m_X[1] = MakeX(float4{1.0f, 0.0f, 0.0f, 0.0f}, float4{0.38268343f, 0.0f, 0.0f, 0.92387953f}, 2.0f);
        m_DefaultPose->m_X[2] = xformIdentity();
        m_FrameX = MakeX(float4{0.0f, 0.0f, 0.0f, 0.0f}, float4{0.0f, 0.0f, 0.70710677f, 0.70710677f}, 1.0f);
        m_Avatar = CreateAvatarConstant(m_Skeleton, m_DefaultPose, m_DefaultPose, nullptr, m_RootMotionSkeleton, 2, m_FrameX, m_Heap);
        ASSERT_NE(nullptr, m_Avatar);

        m_Constant.m_Values = m_Set->clipSet->m_ValueConstant;
        m_Defaults = CreateValueArray(m_Constant.m_Values, m_Heap);
        m_Constant.m_DefaultValues = m_Defaults;
        m_Constant.m_ClipBindings = m_Set->clipSet->m_Clips;
        m_Constant.m_ClipBindingCount = int32_t(m_Set->clipSet->m_ClipCount);
        m_Constant.m_HasRootMotion = true;
        m_Constant.m_Avatar = m_Avatar;
        m_Constant.m_NodeToValue = m_Rows;
        m_Constant.m_NodeCount = 3;
        m_State = CreateAnimationNodeState(m_Constant.m_Values, true, false, true, m_Heap);
        m_Playable = new AnimationClipPlayable();
        m_Graph.AddPlayable(m_Playable);
        m_Playable->SetClip(&m_Clip);
        m_Playable->AllocateMemory(m_Constant);
        ASSERT_TRUE(m_Playable->HasClipData());
    }
    void TearDown() override
    {
        m_Playable->FreeMemory();
        DestroyAnimationNodeState(m_State, m_Heap);
        CallOptionalAllocatorFree(m_Defaults, m_Heap);
        DestroyAvatarConstant(m_Avatar, m_Heap);
        DestroySkeletonPose(m_DefaultPose, m_Heap);
        DestroySkeleton(m_RootMotionSkeleton, m_Heap);
        DestroySkeleton(m_Skeleton, m_Heap);
        DestroyClipBindingSet(m_Set, m_Heap);
    }
    ClipMuscleConstant& Muscle() { return const_cast<ClipMuscleConstant&>(*m_Clip.GetMuscleClipConstant()); }
    // The pose pass at a local time.
    void Pose(double time, bool additive)
    {
        m_Playable->SetTime(time);
        ValueArrayMaskSet(*m_State->m_Mask, true);
        AnimationEvaluationInput input;
        input.m_Additive = additive;
        AnimationNodeStateRef ref{m_State, false};
        m_Playable->EvaluatePose(m_Constant, input, ref);
    }
    // B in the avatar's space composed with the root-motion frame, built up from the
    // written values and the default pose: where the clip's root stands.
    xform RootFromValues() const
    {
        const ValueArray& values = *m_State->m_Values;
        xform parent = m_DefaultPose->m_X[1];
        const float4 p = values.m_PositionValues[m_Rows[1].m_PositionIndex];
        parent.t = float3{p.x, p.y, p.z, 0.0f};
        xform bone = m_DefaultPose->m_X[2];
        const float4 b = values.m_PositionValues[m_Rows[2].m_PositionIndex];
        bone.t = float3{b.x, b.y, b.z, 0.0f};
        bone.q = values.m_QuaternionValues[m_Rows[2].m_QuaternionIndex];
        return Compose(Compose(parent, bone), m_FrameX);
    }
    static void ExpectSameX(const xform& expected, const xform& actual, const char* what)
    {
        EXPECT_NEAR(expected.t.x, actual.t.x, 1e-4f) << what;
        EXPECT_NEAR(expected.t.y, actual.t.y, 1e-4f) << what;
        EXPECT_NEAR(expected.t.z, actual.t.z, 1e-4f) << what;
        // q and -q are the same turn.
        const float dot = expected.q.x * actual.q.x + expected.q.y * actual.q.y + expected.q.z * actual.q.z + expected.q.w * actual.q.w;
        EXPECT_NEAR(1.0f, std::fabs(dot), 1e-4f) << what;
    }

    HeapRuntimeAllocator m_Heap{kMemAnimation};
    SetClip m_Clip;
    ClipBindingSet* m_Set = nullptr;
    TransformValueBinding m_Rows[3];
    Skeleton* m_Skeleton = nullptr;
    Skeleton* m_RootMotionSkeleton = nullptr;
    SkeletonPose* m_DefaultPose = nullptr;
    xform m_FrameX = xformIdentity();
    AvatarConstant* m_Avatar = nullptr;
    ValueArray* m_Defaults = nullptr;
    AnimationEvaluationConstant m_Constant;
    AnimationNodeState* m_State = nullptr;
    PlayableGraph m_Graph;
    AnimationClipPlayable* m_Playable = nullptr;
};
} // namespace

// The bone stands where the root still is relative to the motion: composed back up its
// chain and with the frame, the written values give the root the motion left over, not
// the clip's own placement under a parent that moved, turned and scaled. With loop
// blend that root already meets the start, so the bone's values take no start-to-stop
// correction a second time while P's still do.
TEST_F(RootMotionBoneTest, TheBoneStandsWhereTheRootIsRelativeToTheMotion)
{
    for (bool loopBlend : {false, true})
    {
        SCOPED_TRACE(loopBlend ? "loop blend" : "no loop blend");
        Muscle().m_LoopTime = loopBlend;
        Muscle().m_LoopBlend = loopBlend;
        Pose(0.25, false);
        const xform& rootX = m_State->m_MotionOutput->m_RootX;
        ASSERT_GT(std::fabs(rootX.t.y), 0.05f) << "the height stays with the root";
        ASSERT_LT(std::fabs(rootX.q.w), 0.999f) << "so does the turn";
        ExpectSameX(rootX, RootFromValues(), "the bone's chain gives the root");
        const ValueArray& values = *m_State->m_Values;
        // P's z: eased to 0.15625 at a quarter of the clip; loop blend adds (start - stop) x 0.25.
        EXPECT_NEAR(loopBlend ? -0.09375f : 0.15625f, values.m_PositionValues[m_Rows[1].m_PositionIndex].z, 1e-4f);
        EXPECT_TRUE(m_State->m_Mask->m_PositionValues[m_Rows[2].m_PositionIndex]);
        EXPECT_TRUE(m_State->m_Mask->m_QuaternionValues[m_Rows[2].m_QuaternionIndex]);
    }
}

// Additive clips, avatars without a root-motion node and clips without root curves (in
// a set where others have them) write the bone as the clip has it: the same values as
// with no avatar at all.
TEST_F(RootMotionBoneTest, AdditiveOrWithoutARootMotionNodeTheBoneKeepsTheClipsValues)
{
    const struct
    {
        const char* name;
        bool additive;
        int32_t boneIndex;
        bool rootCurves;
    } cases[] = {{"additive", true, 2, true}, {"no root-motion node", false, -1, true}, {"a clip without root curves", false, 2, false}};
    int32_t rootCurves[7];
    for (int32_t k = 0; k < 7; ++k)
        rootCurves[k] = Muscle().m_IndexArray[kFirstRootBinding + k];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int32_t k = 0; k < 7; ++k)
            Muscle().m_IndexArray[kFirstRootBinding + k] = c.rootCurves ? rootCurves[k] : -1;
        m_Constant.m_Avatar = nullptr;
        Pose(0.5, c.additive);
        const float4 plainPosition = m_State->m_Values->m_PositionValues[m_Rows[2].m_PositionIndex];
        const float4 plainRotation = m_State->m_Values->m_QuaternionValues[m_Rows[2].m_QuaternionIndex];
        m_Constant.m_Avatar = m_Avatar;
        m_Avatar->m_RootMotionBoneIndex = c.boneIndex;
        Pose(0.5, c.additive);
        m_Avatar->m_RootMotionBoneIndex = 2;
        const float4 position = m_State->m_Values->m_PositionValues[m_Rows[2].m_PositionIndex];
        const float4 rotation = m_State->m_Values->m_QuaternionValues[m_Rows[2].m_QuaternionIndex];
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ((&plainPosition.x)[i], (&position.x)[i]) << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ((&plainRotation.x)[i], (&rotation.x)[i]) << i;
    }
}
