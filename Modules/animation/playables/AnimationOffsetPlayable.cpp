/*
 * Lets the inputs write their root motion first, then applies the offset to the resulting motion X
 * in place. The offset rotation is stored raw and normalised on each use. With nested offsets, the
 * one nearest the output is therefore applied last.
 */
#include "Modules/animation/playables/AnimationOffsetPlayable.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

AnimationOffsetPlayable::AnimationOffsetPlayable()
{
    SetPropagateSetTime(true);
}

const void* AnimationOffsetPlayable::GetScriptingClass() const
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    return classes != nullptr ? classes->classes[AnimationModuleScriptingClasses::kAnimationOffsetPlayable] : nullptr;
}

bool AnimationOffsetPlayable::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || Playable::IsOfScriptingClass(managedClass));
}

Quaternionf AnimationOffsetPlayable::GetOffsetRotation() const
{
    const Quaternionf& q = m_OffsetRotation;
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The negated test also sends NaN to the identity and keeps the division below away from zero.
    // A stored (0, 0, 0, 2) has squared length 4 and comes out as (0, 0, 0, 1).
    if (!(squared > 1e-30f))
        return Quaternionf::identity;
    const float length = std::sqrt(squared);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

void AnimationOffsetPlayable::EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref)
{
    AnimationPlayable::EvaluateRootMotion(constant, input, ref);
    MotionOutput* motion = ref.m_State != nullptr ? ref.m_State->m_MotionOutput : nullptr;
    if (motion == nullptr)
        return;
    const Quaternionf rotation = GetOffsetRotation();
    const float4 offset{rotation.x, rotation.y, rotation.z, rotation.w};
    xform& root = motion->m_MotionX;
    // The position is turned before the offset is added: a root at (0, 0, 2), turned 90 degrees
    // about y, lands at (2, 0, 0), and an offset of (1, 0, 0) makes it (3, 0, 0).
    const float4 turned = quat::Rotate(offset, float4{root.t.x, root.t.y, root.t.z, 0.0f});
    root.t = float3{turned.x + m_OffsetPosition.x, turned.y + m_OffsetPosition.y, turned.z + m_OffsetPosition.z, root.t.w};
    // The offset stands on the left, so it turns the root about the outer axes, matching the
    // position.
    root.q = quat::Mul(offset, root.q);
}
