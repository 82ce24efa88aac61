/*
 * Evaluates its inputs' pose, then compares the motion X in the state with the one remembered from
 * the previous evaluation and stores the difference as velocities. The work sits in the pose pass,
 * so changes made to motion X by root passes, such as AnimationOffsetPlayable's, are already
 * included. The remembered transform counts only while m_HasLastX is set.
 */
#include "Modules/animation/playables/AnimationMotionXToDeltaPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

const void* AnimationMotionXToDeltaPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationMotionXToDeltaPlayable] : nullptr;
}

bool AnimationMotionXToDeltaPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

void AnimationMotionXToDeltaPlayable::EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    const AnimationEvaluationInput copy = input;
    AnimationPlayable::EvaluatePose(constant, copy, ref);
    AnimationNodeState* state = ref.m_State;
    MotionOutput* motion = state != nullptr ? state->m_MotionOutput : nullptr;
    if (motion == nullptr)
        return;
    // The old flag is kept before it is overwritten: a frame without root motion drops the
    // reference, and the next one with it only stores a new reference.
    const bool had = m_HasLastX;
    m_HasLastX = state->m_HasRootMotion != 0;
    if (!m_HasLastX)
        return;
    const xform& root = motion->m_MotionX;
    if (had)
    {
        // Set before the scaling further down, which reads the step from the motion output.
        if (input.m_AvatarInput != nullptr)
            motion->m_DeltaTime = input.m_AvatarInput->m_DeltaTime;
        // The conjugate equals the inverse only for a unit rotation. It expresses the movement in
        // the previous frame's own axes: after a turn of 90 degrees about y, a move of 2 along
        // world x becomes 2 along local z.
        const float4 inverse = quat::Conj(m_LastRotation);
        const float4 moved = quat::Rotate(inverse, float4{root.t.x - m_LastPosition.x, root.t.y - m_LastPosition.y, root.t.z - m_LastPosition.z, 0.0f});
        xform delta = xformIdentity();
        delta.t = float3{moved.x, moved.y, moved.z, 0.0f};
        delta.q = quat::Mul(inverse, root.q);
        motion->SetVelocitiesFromDeltaX(delta);
        // Velocities blended linearly stay per second, as the clip playable's do.
        if (input.m_AvatarInput == nullptr || !input.m_AvatarInput->m_LinearVelocityBlending)
        {
            // Turns per-second velocities into this frame's amounts: 3 per second over a step of
            // 0.02 gives 0.06.
            const float step = motion->m_DeltaTime;
            motion->m_Velocity = float4{motion->m_Velocity.x * step, motion->m_Velocity.y * step, motion->m_Velocity.z * step, motion->m_Velocity.w * step};
            motion->m_AngularVelocity = float4{motion->m_AngularVelocity.x * step, motion->m_AngularVelocity.y * step,
                motion->m_AngularVelocity.z * step, motion->m_AngularVelocity.w * step};
        }
    }
    m_LastPosition = root.t;
    m_LastRotation = root.q;
    m_LastScale = root.s;
}
