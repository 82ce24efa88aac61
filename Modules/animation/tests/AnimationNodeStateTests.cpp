// Node states: which parts exist for root motion, a human and a single pose; copies and
// resets; an allocator that runs dry leaves nothing behind.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/tests/BudgetAllocator.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Builds animation node states over one small value layout and checks what they allocate, copy and
// clear. Layout makes that constant on its own heap and frees it on leaving scope, so each test
// declares it before the states that are created from it. The first two tests hand a fresh
// BudgetAllocator to every round and expect its live count to be back at zero at the end. The
// third uses a plain heap, since it looks at contents instead: it fills one state, copies it into
// another, resets the copy and copies again.
struct Layout
{
    HeapRuntimeAllocator heap{kMemAnimation};
    ValueArrayConstant* constant = nullptr;
    Layout()
    {
        // The float comes first so that m_FloatValues[0] exists for the copy test to write and
        // read.
        const uint32_t types[3] = {kFloatType, kPositionType, kBoolType};
        constant = CreateValueArrayConstantFromTypes(types, 3, heap);
    }
    // A destructor's body runs before its members are destroyed, so heap still exists when it
    // takes the constant back.
    ~Layout() { DestroyValueArrayConstant(constant, heap); }
};
} // namespace

TEST(AnimationNodeState, PartsFollowRootMotionHumanAndSinglePose)
{
    const struct
    {
        bool rootMotion, human, single;
        // Expected parts: motion for root motion or a human, pose for a human, second for a human
        // without single. So {false, true, true} gives motion and pose but no second pose.
        bool motion, pose, second;
    } cases[] = {
        {false, false, false, false, false, false},
        {true, false, false, true, false, false},
        {false, true, true, true, true, false},
        {false, true, false, true, true, true},
        {true, true, false, true, true, true},
    };
    Layout layout;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rootMotion << c.human << c.single);
        animtest::BudgetAllocator allocator;
        AnimationNodeState* state = CreateAnimationNodeState(layout.constant, c.rootMotion, c.human, c.single, allocator);
        ASSERT_NE(nullptr, state);
        EXPECT_NE(nullptr, state->m_Values);
        EXPECT_NE(nullptr, state->m_Mask);
        EXPECT_EQ(c.motion, state->m_MotionOutput != nullptr);
        EXPECT_EQ(c.pose, state->m_HumanPose != nullptr);
        EXPECT_EQ(c.second, state->m_SecondHumanPose != nullptr);
        // An allocated part does not count as filled: both flags start cleared even where the
        // motion output and the poses exist.
        EXPECT_EQ(0, state->m_HasRootMotion);
        EXPECT_FALSE(state->m_HasHumanPose);
        DestroyAnimationNodeState(state, allocator);
        EXPECT_EQ(0, allocator.live);
    }
}

TEST(AnimationNodeState, ARefusedAllocationLeavesNothing)
{
    Layout layout;
    for (int budget = 0; budget < 8; ++budget)
    {
        SCOPED_TRACE(budget);
        animtest::BudgetAllocator allocator(budget);
        AnimationNodeState* state = CreateAnimationNodeState(layout.constant, true, true, false, allocator);
        // Either outcome is accepted for a given budget. On null there is nothing to destroy here,
        // so creation itself must have given back whatever it took before the refusal.
        if (state != nullptr)
            DestroyAnimationNodeState(state, allocator);
        EXPECT_EQ(0, allocator.live);
    }
}

TEST(AnimationNodeState, CopiesTakeTheSourcesPartsAndResetsClearTheFlags)
{
    Layout layout;
    HeapRuntimeAllocator heap{kMemAnimation};
    AnimationNodeState* source = CreateAnimationNodeState(layout.constant, true, true, false, heap);
    AnimationNodeState* target = CreateAnimationNodeState(layout.constant, true, true, false, heap);
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, target);
    // Each part gets its own value, so a mix-up between parts would show, and all are exact binary
    // fractions, so EXPECT_EQ can compare them.
    source->m_Values->m_FloatValues[0] = 0.75f;
    ValueArrayMaskSet(*source->m_Mask, true);
    source->m_MotionOutput->m_GravityWeight = 0.5f;
    source->m_HasRootMotion = 1;
    source->m_HumanPose->m_DoFArray[3] = 0.25f;
    source->m_SecondHumanPose->m_DoFArray[4] = 0.125f;
    source->m_HasHumanPose = true;
    HumanPoseMask all;
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        all.SetBit(bit);

    target->CopyFrom(*source, true, true, all);
    EXPECT_EQ(0.75f, target->m_Values->m_FloatValues[0]);
    EXPECT_TRUE(target->m_Mask->m_FloatValues[0]);
    EXPECT_EQ(0.5f, target->m_MotionOutput->m_GravityWeight);
    EXPECT_EQ(1, target->m_HasRootMotion);
    EXPECT_EQ(0.25f, target->m_HumanPose->m_DoFArray[3]);
    EXPECT_EQ(0.125f, target->m_SecondHumanPose->m_DoFArray[4]);
    EXPECT_TRUE(target->m_HasHumanPose);

    target->ResetMotion();
    EXPECT_EQ(0.0f, target->m_MotionOutput->m_GravityWeight);
    EXPECT_EQ(0, target->m_HasRootMotion);
    target->ResetHumanPoses();
    EXPECT_EQ(0.0f, target->m_HumanPose->m_DoFArray[3]);
    EXPECT_EQ(0.0f, target->m_SecondHumanPose->m_DoFArray[4]);
    EXPECT_FALSE(target->m_HasHumanPose);

    // Without the human flag the poses stay as they were.
    target->CopyFrom(*source, true, false, all);
    // The source still holds 0.25 here, so the zero left by ResetHumanPoses proves that the pose
    // was skipped.
    EXPECT_EQ(0.0f, target->m_HumanPose->m_DoFArray[3]);
    DestroyAnimationNodeState(source, heap);
    DestroyAnimationNodeState(target, heap);
}
