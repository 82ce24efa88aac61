/*
 * Sets human poses to their neutral state, builds the mask that selects all their parts, gives the
 * fixed rotation of a goal and rearranges translations read from old stored poses. The constructor
 * and the Reset methods share one neutral form, identity transforms and zero values, but the
 * constructor covers fewer fields, so a pose needs Reset before its look-at or goal weights are
 * read.
 */
#include "Modules/animation/runtime/human/HumanPose.h"

#include <bit>

void HandPose::Reset()
{
    m_GrabX = xformIdentity();
    for (float& value : m_DoFArray)
        value = 0.0f;
    m_Override = 0.0f;
    m_CloseOpen = 0.0f;
    m_InOut = 0.0f;
    m_Grab = 0.0f;
}

HumanPose::HumanPose()
{
    m_RootX = xformIdentity();
    for (HumanGoal& goal : m_GoalArray)
        goal.m_X = xformIdentity();
    for (float& value : m_LeftHandPose.m_DoFArray)
        value = 0.0f;
    for (float& value : m_RightHandPose.m_DoFArray)
        value = 0.0f;
    for (float& value : m_DoFArray)
        value = 0.0f;
    for (float4& value : m_TDoFArray)
        value = float4{0.0f, 0.0f, 0.0f, 0.0f};
}

void HumanPose::Reset()
{
    m_RootX = xformIdentity();
    m_LookAtPosition = float4{0.0f, 0.0f, 0.0f, 0.0f};
    m_LookAtWeight = float4{0.0f, 0.0f, 0.0f, 0.0f};
    for (HumanGoal& goal : m_GoalArray)
    {
        goal.m_X = xformIdentity();
        goal.m_WeightT = 0.0f;
        goal.m_WeightR = 0.0f;
        goal.m_HintT = float4{0.0f, 0.0f, 0.0f, 0.0f};
        goal.m_HintWeightT = 0.0f;
    }
    m_LeftHandPose.Reset();
    m_RightHandPose.Reset();
    for (float& value : m_DoFArray)
        value = 0.0f;
    for (float4& value : m_TDoFArray)
        value = float4{0.0f, 0.0f, 0.0f, 0.0f};
}

HumanPoseMask FullHumanPoseMask()
{
    HumanPoseMask mask;
    mask.word0 = 0xFFFFFFFFu;
    mask.word1 = 0xFFFFFFFFu;
    // Bits 64 to 82 are the 19 low bits of the third word; the bits above them stay clear, which
    // matters to code that compares whole words.
    mask.word2 = 0x7FFFFu;
    return mask;
}

float4 HumanGoalAxesRotation(int32_t goal)
{
    const float c = std::bit_cast<float>(0x3F3504F7u);
    switch (goal)
    {
    case 0:
    case 1:
        return float4{0.5f, -0.5f, 0.5f, 0.5f};
    case 2:
        return float4{c, 0.0f, c, 0.0f};
    case 3:
        return float4{0.0f, c, 0.0f, c};
    default:
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    }
}

void UpgradeHumanPoseTranslations(HumanPose& pose, size_t storedCount)
{
    // A storedCount of 21 or more clears nothing, but the copies below still run.
    for (size_t i = storedCount; i < size_t(kLastTDoF); ++i)
        pose.m_TDoFArray[i] = float4{0.0f, 0.0f, 0.0f, 0.0f};
    // In this order: a later copy reads an entry an earlier one left alone.
    pose.m_TDoFArray[17] = pose.m_TDoFArray[7];
    pose.m_TDoFArray[13] = pose.m_TDoFArray[6];
    pose.m_TDoFArray[9] = pose.m_TDoFArray[5];
    // Entry 9 has already taken the old entry 5; swapping these two copies would put entry 4 in
    // both.
    pose.m_TDoFArray[5] = pose.m_TDoFArray[4];
}
