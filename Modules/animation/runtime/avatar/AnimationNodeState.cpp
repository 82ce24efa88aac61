/*
 * Creates, frees, copies and resets the buffers that one evaluation pass writes into. Creation
 * allocates the parts step by step and hands an incomplete state to DestroyAnimationNodeState, so
 * there is a single path for freeing. Which parts exist is fixed at creation, and the copy and
 * reset methods therefore test the optional pointers before they use them. The two flags are
 * handled apart from the buffers and change even where the matching buffer is absent.
 */
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"

#include "Modules/animation/runtime/blob/Blob.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/value/ValueArray.h"

#include <new>

namespace
{
// The memory comes back raw, so the pose is constructed in place and then reset before anyone sees
// it. Null means the allocation failed.
HumanPose* NewHumanPose(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(HumanPose), alignof(HumanPose));
    if (memory == nullptr)
        return nullptr;
    HumanPose* pose = new (memory) HumanPose();
    pose->Reset();
    return pose;
}
} // namespace

AnimationNodeState* CreateAnimationNodeState(const ValueArrayConstant* layout, bool hasRootMotion, bool isHuman, bool singleHumanPose, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AnimationNodeState), alignof(AnimationNodeState));
    if (memory == nullptr)
        return nullptr;
    // The member initialisers set the pointers to null, which lets the failure path below tell the
    // parts that were made from those that were not.
    AnimationNodeState* state = new (memory) AnimationNodeState();
    bool complete = true;
    state->m_Values = CreateValueArray(layout, allocator);
    state->m_Mask = CreateValueArrayMask(layout, allocator);
    complete = state->m_Values != nullptr && state->m_Mask != nullptr;
    // A human needs the motion output even without root motion. For example, isHuman alone gives a
    // motion output and two poses, or one pose with singleHumanPose; hasRootMotion alone gives
    // just the motion output.
    if (complete && (hasRootMotion || isHuman))
    {
        void* motion = allocator.Allocate(sizeof(MotionOutput), alignof(MotionOutput));
        if (motion != nullptr)
        {
            state->m_MotionOutput = static_cast<MotionOutput*>(motion);
            ConstructMotionOutput(*state->m_MotionOutput);
        }
        complete = state->m_MotionOutput != nullptr;
    }
    if (complete && isHuman)
    {
        state->m_HumanPose = NewHumanPose(allocator);
        complete = state->m_HumanPose != nullptr;
        if (complete && !singleHumanPose)
        {
            state->m_SecondHumanPose = NewHumanPose(allocator);
            complete = state->m_SecondHumanPose != nullptr;
        }
    }
    if (!complete)
    {
        // The parts made so far are released with the state, so a caller that gets null has
        // nothing to free.
        DestroyAnimationNodeState(state, allocator);
        return nullptr;
    }
    return state;
}

void DestroyAnimationNodeState(AnimationNodeState* state, RuntimeAllocator& allocator)
{
    if (state == nullptr)
        return;
    CallOptionalAllocatorFree(state->m_Values, allocator);
    if (state->m_Mask != nullptr)
        DestroyValueArrayMask(state->m_Mask, allocator);
    // The motion and the poses go back as plain memory without a destructor call, so these types
    // must not come to own anything that needs one. The state itself goes last, as its pointers
    // are read until then.
    allocator.Deallocate(state->m_MotionOutput);
    allocator.Deallocate(state->m_HumanPose);
    allocator.Deallocate(state->m_SecondHumanPose);
    state->~AnimationNodeState();
    allocator.Deallocate(state);
}

void AnimationNodeState::CopyFrom(const AnimationNodeState& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask)
{
    if (m_Values != nullptr && source.m_Values != nullptr)
        ValueArrayCopy(*source.m_Values, *m_Values);
    if (m_Mask != nullptr && source.m_Mask != nullptr)
        ValueArrayMaskCopy(*source.m_Mask, *m_Mask);
    CopyMotionFrom(source, rootFlag, humanFlag, mask);
    // Without humanFlag the poses and m_HasHumanPose keep what they held before, while
    // m_HasRootMotion is taken over by CopyMotionFrom in either case.
    if (humanFlag)
        CopyHumanPosesFrom(source);
}

void AnimationNodeState::CopyMotionFrom(const AnimationNodeState& source, bool rootFlag, bool humanFlag, const HumanPoseMask& mask)
{
    if (m_MotionOutput != nullptr && source.m_MotionOutput != nullptr && (rootFlag || humanFlag))
        m_MotionOutput->CopyMasked(*source.m_MotionOutput, rootFlag, humanFlag, mask);
    // Outside the test on purpose of the flag's meaning: with rootFlag and humanFlag both false no
    // motion is copied, yet the flag still follows the source.
    m_HasRootMotion = source.m_HasRootMotion;
}

void AnimationNodeState::CopyHumanPosesFrom(const AnimationNodeState& source)
{
    if (m_HumanPose != nullptr && source.m_HumanPose != nullptr)
        HumanPoseCopy(*m_HumanPose, *source.m_HumanPose);
    // If the source keeps a single pose, a second pose here is left with its old content.
    if (m_SecondHumanPose != nullptr && source.m_SecondHumanPose != nullptr)
        HumanPoseCopy(*m_SecondHumanPose, *source.m_SecondHumanPose);
    m_HasHumanPose = source.m_HasHumanPose;
}

void AnimationNodeState::ResetMotion()
{
    if (m_MotionOutput != nullptr)
        m_MotionOutput->Reset();
    // Cleared even when there is no motion output, so a reset state never claims root motion.
    m_HasRootMotion = 0;
}

void AnimationNodeState::ResetHumanPoses()
{
    if (m_HumanPose != nullptr)
        m_HumanPose->Reset();
    if (m_SecondHumanPose != nullptr)
        m_SecondHumanPose->Reset();
    m_HasHumanPose = false;
}
