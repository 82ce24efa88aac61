// The transition pose: nothing is captured until asked for; a capture taken at
// CommitState replays its values (the root values only in the root pass), its motion
// and its foot-IK flag.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <gtest/gtest.h>

TEST(TransitionPosePlayable, ACapturedPoseIsReplayedWithoutItsRootValuesInThePosePass)
{
    HeapRuntimeAllocator heap{kMemAnimation};
    // Values are kept in one array per type, so the layout's entries 0 and 2 are floats 0 and 1,
    // and entry 1 is position 0. The root position index below counts positions, not layout
    // entries.
    const uint32_t types[3] = {kFloatType, kPositionType, kFloatType};
    ValueArrayConstant* layout = CreateValueArrayConstantFromTypes(types, 3, heap);
    AnimationEvaluationConstant constant;
    constant.m_Values = layout;
    constant.m_HasRootValues = true;
    constant.m_HasRootMotion = true;
    constant.m_RootPositionIndex = 0;
    // With root motion but no human, a state gets a motion output and no human poses.
    AnimationNodeState* layer = CreateAnimationNodeState(layout, true, false, true, heap);
    AnimationNodeState* replay = CreateAnimationNodeState(layout, true, false, true, heap);
    ASSERT_NE(nullptr, layer);
    ASSERT_NE(nullptr, replay);

    TransitionPosePlayable pose;
    pose.AllocateMemory(constant);
    layer->m_Values->m_FloatValues[0] = 0.25f;
    layer->m_Values->m_PositionValues[0] = float4{1.0f, 2.0f, 3.0f, 0.0f};
    // Only float 0 is marked as written. The position has a value but no mark, so a mark found on
    // it in the snapshot must come from the capture itself.
    ValueArrayMaskClear(*layer->m_Mask);
    layer->m_Mask->m_FloatValues[0] = true;
    layer->m_MotionOutput->m_GravityWeight = 0.75f;

    // Not asked for: nothing is taken.
    pose.CommitState(&constant, layer);
    EXPECT_EQ(0.0f, pose.GetSnapshot()->m_Values->m_FloatValues[0]);
    pose.RequestCapture();
    pose.CommitState(&constant, layer);
    // One request pays for one capture: the commit that takes the pose also uses up the request.
    EXPECT_FALSE(pose.IsCaptureRequestPending());
    EXPECT_TRUE(pose.GetSnapshot()->m_Mask->m_PositionValues[0]) << "root entries set on capture";

    pose.SetFootIK(true);
    // Cleared so that the marks checked below can only come from the evaluation.
    ValueArrayMaskClear(*replay->m_Mask);
    AnimationNodeStateRef ref{replay, false};
    AnimationEvaluationInput input;
    pose.EvaluatePose(constant, input, ref);
    EXPECT_EQ(0.25f, replay->m_Values->m_FloatValues[0]);
    EXPECT_TRUE(replay->m_Mask->m_FloatValues[0]);
    EXPECT_FALSE(replay->m_Mask->m_PositionValues[0]);
    EXPECT_EQ(0.0f, replay->m_Values->m_PositionValues[0].x) << "the pose pass leaves the root values";
    EXPECT_FALSE(replay->m_Mask->m_FloatValues[1]);
    EXPECT_TRUE(ref.m_FootIK);

    // The second pass writes into the same state and adds what the pose pass held back: the root
    // position, its mark and the motion. The layer's own root-motion flag was never set here, so
    // the 1 is not a copy of it.
    pose.EvaluateRootMotion(constant, input, ref);
    EXPECT_EQ(2.0f, replay->m_Values->m_PositionValues[0].y);
    EXPECT_TRUE(replay->m_Mask->m_PositionValues[0]);
    EXPECT_EQ(0.75f, replay->m_MotionOutput->m_GravityWeight);
    EXPECT_EQ(1, replay->m_HasRootMotion);

    pose.FreeMemory();
    EXPECT_EQ(nullptr, pose.GetSnapshot());
    DestroyAnimationNodeState(replay, heap);
    DestroyAnimationNodeState(layer, heap);
    DestroyValueArrayConstant(layout, heap);
}
