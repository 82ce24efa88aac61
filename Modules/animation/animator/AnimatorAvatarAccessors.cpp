// The Animator's avatar-level values as scripts read and write them: root transform,
// body, pivot and feet settings, IK goals, hints and look-at, the avatar target.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/blob/Blob.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPose.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Takes float3 and float4 alike, since it reads only x, y and z; a fourth lane is dropped.
template<typename Lanes>
Vector3f ToVector(const Lanes& v)
{
    return Vector3f(v.x, v.y, v.z);
}

// The fourth lane is written as 0, so nothing stale stays in it when the result replaces a stored
// value.
float3 ToFloat3(const Vector3f& v)
{
    return float3{v.x, v.y, v.z, 0.0f};
}

Quaternionf ToQuaternion(const float4& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}

float4 ToFloat4(const Vector3f& v)
{
    return float4{v.x, v.y, v.z, 0.0f};
}

float4 ToFloat4(const Quaternionf& q)
{
    return float4{q.x, q.y, q.z, q.w};
}

// Divided by its length; the identity when the length is next to nothing.
Quaternionf SafeNormalize(const Quaternionf& q)
{
    // The test is on the squared length, so 1e-30 means a length of about 1e-15. A NaN length
    // fails the comparison too and gives the identity.
    const float squared = SqrMagnitude(q);
    return squared > 1e-30f ? q / std::sqrt(squared) : Quaternionf::identity;
}

// One Newton step over the reciprocal square root, as the IK pass normalizes.
Quaternionf FastNormalize(const Quaternionf& q)
{
    const float squared = SqrMagnitude(q);
    // r is close to 1/length. For a length of 2, squared is 4 and r about 0.5, so the factor below
    // is 0.5 * 0.5 * (3 - 4 * 0.25) = 0.5, which brings the length to 1.
    const float r = std::min(0.9999998f / std::sqrt(squared), std::numeric_limits<float>::max());
    return q * (r * 0.5f * (3.0000002f - squared * r * r));
}

// The unsigned cast rejects negatives with the same comparison: -1 becomes 4294967295. Hints and
// look-at components share the range 0 to 3 and use this test too.
bool IsGoalIndex(int32_t index)
{
    return uint32_t(index) <= 3u;
}
} // namespace

// The gate for body, goal, hint and look-at access. It hands out the live pose of the avatar
// output, so setters write in place.
HumanPose* Animator::GetIKHumanPose() const
{
    // The constant is tested before it is dereferenced for the human skeleton check; keep that
    // order.
    if (!m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Constant == nullptr || m_AvatarBinding.m_Output == nullptr ||
        !AvatarHasHumanSkeleton(*m_AvatarBinding.m_Constant))
        return nullptr;
    // May itself be null, so callers test the result even for an initialised human avatar.
    return m_AvatarBinding.m_Output->m_HumanPose;
}

Vector3f Animator::GetRootPosition() const
{
    // Only m_Initialised is tested here: an initialised binding must have its memory record. Zero
    // is also a valid position, so a caller cannot tell an unbound Animator by it.
    return m_AvatarBinding.m_Initialised ? ToVector(m_AvatarBinding.m_Memory->m_AvatarX.t) : Vector3f::zero;
}

void Animator::SetRootPosition(const Vector3f& position)
{
    if (m_AvatarBinding.m_Initialised)
        m_AvatarBinding.m_Memory->m_AvatarX.t = ToFloat3(position);
}

Quaternionf Animator::GetRootRotation() const
{
    return m_AvatarBinding.m_Initialised ? SafeNormalize(ToQuaternion(m_AvatarBinding.m_Memory->m_AvatarX.q)) : Quaternionf::identity;
}

void Animator::SetRootRotation(const Quaternionf& rotation)
{
    // Stored as given, without normalizing; GetRootRotation normalizes on each read. Without an
    // initialised binding the value is dropped, not kept for later.
    if (m_AvatarBinding.m_Initialised)
        m_AvatarBinding.m_Memory->m_AvatarX.q = ToFloat4(rotation);
}

Vector3f Animator::GetBodyPosition() const
{
    const HumanPose* pose = GetIKHumanPose();
    return pose != nullptr ? ToVector(pose->m_RootX.t) : Vector3f::zero;
}

void Animator::SetBodyPosition(const Vector3f& position)
{
    if (HumanPose* pose = GetIKHumanPose())
        pose->m_RootX.t = ToFloat3(position);
}

Quaternionf Animator::GetBodyRotation() const
{
    const HumanPose* pose = GetIKHumanPose();
    // Without a pose the result is the all-zero quaternion, unlike the identity that the root and
    // goal getters return.
    return pose != nullptr ? SafeNormalize(ToQuaternion(pose->m_RootX.q)) : Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
}

void Animator::SetBodyRotation(const Quaternionf& rotation)
{
    if (HumanPose* pose = GetIKHumanPose())
        pose->m_RootX.q = ToFloat4(rotation);
}

float Animator::GetPivotWeight() const
{
    // The pivot weight is read from the avatar's memory, while the feet settings below live in its
    // input.
    return m_AvatarBinding.m_Initialised ? m_AvatarBinding.m_Memory->m_PivotWeight : 0.0f;
}

float Animator::GetFeetPivotActive() const
{
    return m_AvatarBinding.m_Initialised ? m_AvatarBinding.m_Input->m_FeetPivotActive : 0.0f;
}

void Animator::SetFeetPivotActive(float value)
{
    // No clamping: the getter returns exactly what was set.
    if (m_AvatarBinding.m_Initialised)
        m_AvatarBinding.m_Input->m_FeetPivotActive = value;
}

bool Animator::GetStabilizeFeet() const
{
    return m_AvatarBinding.m_Initialised && m_AvatarBinding.m_Input->m_StabilizeFeet;
}

void Animator::SetStabilizeFeet(bool value)
{
    if (m_AvatarBinding.m_Initialised)
        m_AvatarBinding.m_Input->m_StabilizeFeet = value;
}

bool Animator::GetLayersAffectMassCenter() const
{
    return m_AvatarBinding.m_Initialised && m_AvatarBinding.m_Input->m_LayersAffectMassCenter;
}

void Animator::SetLayersAffectMassCenter(bool value)
{
    // Changes only the input, with no rebinding. FillEvaluationConstant keeps m_SingleHumanPose
    // false so that this flag can change at any time.
    if (m_AvatarBinding.m_Initialised)
        m_AvatarBinding.m_Input->m_LayersAffectMassCenter = value;
}

Vector3f Animator::GetIKPosition(int32_t goal) const
{
    // The index is tested before the pose is fetched, so a bad index takes the same path as a
    // missing pose and never reaches the goal array.
    const HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr;
    return pose != nullptr ? ToVector(pose->m_GoalArray[goal].m_X.t) : Vector3f::zero;
}

void Animator::SetIKPosition(int32_t goal, const Vector3f& position)
{
    if (HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr)
        pose->m_GoalArray[goal].m_X.t = ToFloat3(position);
}

Quaternionf Animator::GetIKRotation(int32_t goal) const
{
    const HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr;
    if (pose == nullptr)
        return Quaternionf::identity;
    // Goals are stored without the limb's axes rotation, which is multiplied in here on the right.
    // SetIKRotation takes it out again, so the two must change together.
    const Quaternionf axes = ToQuaternion(HumanGoalAxesRotation(goal));
    return SafeNormalize(FastNormalize(ToQuaternion(pose->m_GoalArray[goal].m_X.q) * axes));
}

void Animator::SetIKRotation(int32_t goal, const Quaternionf& rotation)
{
    if (HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr)
    {
        const Quaternionf axes = ToQuaternion(HumanGoalAxesRotation(goal));
        // For unit axes the conjugate is the inverse: (rotation * conjugate) * axes in the getter
        // gives the rotation back.
        pose->m_GoalArray[goal].m_X.q = ToFloat4(FastNormalize(rotation * Conjugate(axes)));
    }
}

float Animator::GetIKPositionWeight(int32_t goal) const
{
    const HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr;
    return pose != nullptr ? pose->m_GoalArray[goal].m_WeightT : 0.0f;
}

void Animator::SetIKPositionWeight(int32_t goal, float weight)
{
    // The weight is stored unclamped; the rotation and hint weights are handled the same way.
    if (HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr)
        pose->m_GoalArray[goal].m_WeightT = weight;
}

float Animator::GetIKRotationWeight(int32_t goal) const
{
    const HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr;
    return pose != nullptr ? pose->m_GoalArray[goal].m_WeightR : 0.0f;
}

void Animator::SetIKRotationWeight(int32_t goal, float weight)
{
    if (HumanPose* pose = IsGoalIndex(goal) ? GetIKHumanPose() : nullptr)
        pose->m_GoalArray[goal].m_WeightR = weight;
}

Vector3f Animator::GetIKHintPosition(int32_t hint) const
{
    // A hint has no array of its own: hint i shares entry i of the goal array with goal i.
    const HumanPose* pose = IsGoalIndex(hint) ? GetIKHumanPose() : nullptr;
    return pose != nullptr ? ToVector(pose->m_GoalArray[hint].m_HintT) : Vector3f::zero;
}

void Animator::SetIKHintPosition(int32_t hint, const Vector3f& position)
{
    if (HumanPose* pose = IsGoalIndex(hint) ? GetIKHumanPose() : nullptr)
        pose->m_GoalArray[hint].m_HintT = ToFloat4(position);
}

float Animator::GetIKHintPositionWeight(int32_t hint) const
{
    const HumanPose* pose = IsGoalIndex(hint) ? GetIKHumanPose() : nullptr;
    return pose != nullptr ? pose->m_GoalArray[hint].m_HintWeightT : 0.0f;
}

void Animator::SetIKHintPositionWeight(int32_t hint, float weight)
{
    if (HumanPose* pose = IsGoalIndex(hint) ? GetIKHumanPose() : nullptr)
        pose->m_GoalArray[hint].m_HintWeightT = weight;
}

void Animator::SetLookAtPosition(const Vector3f& position)
{
    if (HumanPose* pose = GetIKHumanPose())
        pose->m_LookAtPosition = ToFloat4(position);
}

void Animator::SetLookAtWeight(int32_t component, float value)
{
    HumanPose* pose = IsGoalIndex(component) ? GetIKHumanPose() : nullptr;
    if (pose == nullptr)
        return;
    // Maps the component number to a named lane: 0 is x, 1 is y, 2 is z, 3 is w. The range check
    // above keeps the index inside this table.
    float* weights[4] = {&pose->m_LookAtWeight.x, &pose->m_LookAtWeight.y, &pose->m_LookAtWeight.z, &pose->m_LookAtWeight.w};
    *weights[component] = value;
}

void Animator::SetTarget(int32_t target, float normalizedTime)
{
    // Targets run from 0 to 5, wider than the goal range. A call that fails any of these
    // conditions leaves the earlier target and time in place.
    if (uint32_t(target) > 5u || !m_IsInitialized || m_Controller.instanceID == 0 || GetControllerPlayable() == nullptr ||
        m_AvatarBinding.m_Input == nullptr)
        return;
    m_AvatarBinding.m_Input->m_TargetIndex = target;
    m_AvatarBinding.m_Input->m_TargetTime = normalizedTime;
}

Quaternionf Animator::GetTargetRotationForScripts() const
{
    if (!m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Input == nullptr)
        return m_TargetRotation;
    const int32_t target = m_AvatarBinding.m_Input->m_TargetIndex;
    // Targets 2 to 5 are goals 0 to 3, so target 4 uses the axes of goal 2. Targets 0 and 1 have
    // no goal axes and return the rotation unchanged.
    if (target < 2 || target > 5)
        return m_TargetRotation;
    return m_TargetRotation * SafeNormalize(ToQuaternion(HumanGoalAxesRotation(target - 2)));
}

float Animator::GetGravityWeight() const
{
    // The motion output the last root pass blended (the avatar output holds none
    // between the passes).
    const MotionOutput* motion = m_NodeState != nullptr ? m_NodeState->m_MotionOutput : nullptr;
    // Clearing the binding set resets m_NodeState to null, so the weight reads 0 until the clips
    // are bound again.
    if (!m_AvatarBinding.m_Initialised || m_AvatarBinding.m_Output == nullptr || motion == nullptr)
        return 0.0f;
    return motion->m_GravityWeight;
}

bool Animator::IsBoneTransform(const Transform* transform) const
{
    if (!m_AvatarBinding.m_Initialised || transform == nullptr)
        return false;
    if (m_HasTransformHierarchy)
    {
        // This binding is made last, after the values and node state. An avatar bound without them
        // therefore reports no bones.
        if (m_SkeletonBinding == nullptr)
            return false;
        for (uint64_t i = 0; i < m_SkeletonBinding->nodeCount; ++i)
            if (m_SkeletonBinding->nodeTransforms[i] == transform)
                return true;
        return false;
    }
    if (m_ExposedBinding == nullptr)
        return false;
    // Without a hierarchy only exposed Transforms can match, and an entry whose boneIndex is -1
    // does not count as a bone.
    for (uint64_t i = 0; i < m_ExposedBinding->exposedCount; ++i)
        if (m_ExposedBinding->exposed[i].transform == transform && m_ExposedBinding->exposed[i].boneIndex != -1)
            return true;
    return false;
}

bool Animator::IsRootPositionOrRotationControlledByCurves() const
{
    if (m_ObjectBindings == nullptr)
        return false;
    // An index of -1 means that no bound value drives that part. Root scale has an index as well
    // but does not count here.
    return m_ObjectBindings->rootPosition != -1 || m_ObjectBindings->rootRotation != -1;
}
