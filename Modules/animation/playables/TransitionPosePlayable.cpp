/*
 * Keeps one node state as a snapshot and plays it back through the two evaluation passes. The
 * snapshot lives from AllocateMemory to FreeMemory or destruction, and CommitState fills it once
 * for each pending request. The root pass then writes the motion, the root transform and, on
 * request, the floats; the pose pass writes the remaining values and the human poses. Without a
 * snapshot both passes leave the state untouched.
 */
#include "Modules/animation/playables/TransitionPosePlayable.h"

#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/value/ValueArray.h"

namespace
{
HumanPoseMask FullMask()
{
    HumanPoseMask mask;
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        mask.SetBit(bit);
    return mask;
}

const HumanPoseMask& MaskOf(const AnimationEvaluationInput& input)
{
    // Built once and kept for the program's life, so returning a reference to it is valid.
    static const HumanPoseMask s_Full = FullMask();
    return input.m_HumanPoseMask != nullptr ? *input.m_HumanPoseMask : s_Full;
}
} // namespace

TransitionPosePlayable::~TransitionPosePlayable()
{
    DestroyAnimationNodeState(m_Snapshot, m_Allocator);
}

void TransitionPosePlayable::AllocateMemory(const AnimationEvaluationConstant& constant)
{
    // Tested before the base call, so a call made while memory is allocated keeps the existing
    // snapshot and its captured pose.
    if (!m_MemoryAllocated && constant.m_Values != nullptr)
        m_Snapshot = CreateAnimationNodeState(constant.m_Values, constant.m_HasRootMotion, constant.m_IsHuman, constant.m_SingleHumanPose, m_Allocator);
    AnimationPlayable::AllocateMemory(constant);
}

void TransitionPosePlayable::FreeMemory()
{
    if (m_MemoryAllocated)
    {
        DestroyAnimationNodeState(m_Snapshot, m_Allocator);
        m_Snapshot = nullptr;
    }
    AnimationPlayable::FreeMemory();
}

void TransitionPosePlayable::CommitState(const AnimationEvaluationConstant* constant, AnimationNodeState* state)
{
    // If the constant, the state or the snapshot is missing, the request stays pending and a later
    // commit can still serve it.
    if (m_PoseCaptureRequested && constant != nullptr && state != nullptr && m_Snapshot != nullptr)
    {
        static const HumanPoseMask s_Full = FullMask();
        // Captured with the full mask, because the evaluation's own human mask is applied at
        // replay and may differ from the one in force now.
        m_Snapshot->CopyFrom(*state, constant->m_HasRootMotion, constant->m_IsHuman, s_Full);
        // EvaluateRootMotion copies these mask entries to its output, so they are set here
        // whatever the captured state's mask held for the root.
        if (constant->m_HasRootValues)
            ValueArrayMaskSetTransform(constant->m_RootPositionIndex, constant->m_RootRotationIndex, constant->m_RootScaleIndex, *m_Snapshot->m_Mask, true);
        m_PoseCaptureRequested = false;
    }
    AnimationPlayable::CommitState(constant, state);
}

void TransitionPosePlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationNodeState* state = ref.m_State;
    if (state == nullptr || m_Snapshot == nullptr)
        return;
    state->CopyMotionFrom(*m_Snapshot, constant.m_HasRootMotion, constant.m_IsHuman, MaskOf(input));
    if (constant.m_HasRootValues)
    {
        ValueArrayMaskCopyTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *m_Snapshot->m_Mask, *state->m_Mask);
        ValueArrayCopyTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *m_Snapshot->m_Values, *state->m_Values);
    }
    if (input.m_WriteValues)
    {
        // Merged rather than assigned, so float entries already set in the state's mask stay set;
        // the copy below uses the snapshot's mask and writes just the floats the snapshot has.
        ValueArrayMaskOrFloats(*m_Snapshot->m_Mask, *state->m_Mask);
        ValueArrayCopyFloatsMasked(*m_Snapshot->m_Values, *state->m_Values, *m_Snapshot->m_Mask);
    }
    state->m_HasRootMotion = constant.m_HasRootMotion ? 1 : 0;
}

void TransitionPosePlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationNodeState* state = ref.m_State;
    if (state == nullptr || m_Snapshot == nullptr)
        return;
    ValueArrayMaskOr(*m_Snapshot->m_Mask, *state->m_Mask);
    // Must come between the merge and the copy: the copy uses the state's mask, so clearing the
    // root entries keeps the snapshot's root transform out of this pass.
    if (constant.m_HasRootValues)
        ValueArrayMaskClearTransform(constant.m_RootPositionIndex, constant.m_RootRotationIndex, constant.m_RootScaleIndex, *state->m_Mask);
    ValueArrayCopyMasked(*m_Snapshot->m_Values, *state->m_Values, *state->m_Mask);
    if (constant.m_IsHuman)
    {
        const HumanPoseMask& mask = MaskOf(input);
        // The destination comes first in this call, unlike the value array copies above, where the
        // snapshot does.
        if (state->m_HumanPose != nullptr && m_Snapshot->m_HumanPose != nullptr)
            HumanPoseCopyMasked(*state->m_HumanPose, *m_Snapshot->m_HumanPose, mask);
        if (state->m_SecondHumanPose != nullptr && m_Snapshot->m_SecondHumanPose != nullptr)
            HumanPoseCopyMasked(*state->m_SecondHumanPose, *m_Snapshot->m_SecondHumanPose, mask);
        state->m_HasHumanPose = true;
    }
    ref.m_FootIK = m_FootIK;
}
