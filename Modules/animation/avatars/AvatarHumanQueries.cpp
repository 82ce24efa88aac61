/*
 * Answers per-bone questions about a humanoid avatar and changes its muscle limits and tuning
 * values in place. A bone id is first turned into a node index of the human skeleton, and from
 * that node the axes are found; the rotation, length, sign and limit methods all go through this
 * path. A bone without axes gives a neutral answer (zero length, identity rotation, signs of one)
 * and makes the limit setter do nothing. The two ZY queries run the muscle-space conversions on a
 * private one-node copy, so the avatar's own axes stay unchanged.
 */
#include "Modules/animation/avatars/Avatar.h"

#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

// Divided by its length, the identity when it has next to none.
float4 NormalizedQuaternion(const float4& q)
{
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated comparison so that a NaN component also ends up at the identity; a
    // plain "<=" would let it through to the division.
    if (!(squared > 1e-30f))
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    const float length = std::sqrt(squared);
    return float4{q.x / length, q.y / length, q.z / length, q.w / length};
}

Quaternionf ToQuaternion(const float4& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}

float4 FromQuaternion(const Quaternionf& q)
{
    return float4{q.x, q.y, q.z, q.w};
}

// A skeleton of one node carrying a copy of the axes, for the muscle-space conversions.
struct OneNode
{
    Axes axes;
    Node node;
    Skeleton skeleton;
    xform x = xformIdentity();
    SkeletonPose pose;
    explicit OneNode(const Axes& source) : axes(source)
    {
        // No parent makes the node a root, and axes id 0 selects the copied axes, the only entry
        // of the array.
        node.m_ParentId = -1;
        node.m_AxesId = 0;
        skeleton.m_Count = 1;
        skeleton.m_Node = &node;
        skeleton.m_AxesCount = 1;
        skeleton.m_AxesArray = &axes;
        pose.m_Count = 1;
        pose.m_X = &x;
    }
    // The skeleton and pose point at this object's own members, so a copy would still refer to the
    // source's node, axes and transform.
    OneNode(const OneNode&) = delete;
    OneNode& operator=(const OneNode&) = delete;
};
} // namespace

int32_t Avatar::GetHumanBoneIndex(int32_t bone) const
{
    // Must come before the dereference of m_Human, and it bounds the id for the table reads below.
    if (!IsHuman() || bone < 0 || bone >= HumanTrait::kBoneCount)
        return -1;
    const Human& human = *m_Avatar->m_Human;
    if (bone < kLastBone)
        return human.m_HumanBoneIndex[bone];
    const bool left = bone < HumanTrait::kFirstRightHandBone;
    const OffsetPtr<Hand>& hand = left ? human.m_LeftHand : human.m_RightHand;
    if (hand.IsNull())
        return -1;
    // Hand tables start at zero, so the id is rebased: kFirstRightHandBone + 2 reads entry 2 of
    // the right hand.
    return hand->m_HandBoneIndex[bone - (left ? HumanTrait::kFirstLeftHandBone : HumanTrait::kFirstRightHandBone)];
}

const Axes* Avatar::GetBoneAxes(int32_t bone) const
{
    const int32_t node = GetHumanBoneIndex(bone);
    if (node < 0)
        return nullptr;
    const Skeleton& skeleton = *m_Avatar->m_Human->m_Skeleton;
    if (uint32_t(node) >= skeleton.m_Count)
        return nullptr;
    // A negative id marks a node that has no axes.
    const int32_t axes = skeleton.m_Node[node].m_AxesId;
    return axes >= 0 && uint32_t(axes) < skeleton.m_AxesCount ? &skeleton.m_AxesArray[axes] : nullptr;
}

float Avatar::GetAxisLength(int32_t bone) const
{
    const Axes* axes = GetBoneAxes(bone);
    return axes != nullptr ? axes->m_Length : 0.0f;
}

Quaternionf Avatar::GetPreRotation(int32_t bone) const
{
    const Axes* axes = GetBoneAxes(bone);
    return axes != nullptr ? ToQuaternion(NormalizedQuaternion(axes->m_PreQ)) : Quaternionf::identity;
}

Quaternionf Avatar::GetPostRotation(int32_t bone) const
{
    const Axes* axes = GetBoneAxes(bone);
    return axes != nullptr ? ToQuaternion(NormalizedQuaternion(axes->m_PostQ)) : Quaternionf::identity;
}

Vector3f Avatar::GetLimitSign(int32_t bone) const
{
    const Axes* axes = GetBoneAxes(bone);
    return axes != nullptr ? Vector3f(axes->m_Sgn.x, axes->m_Sgn.y, axes->m_Sgn.z) : Vector3f(1.0f, 1.0f, 1.0f);
}

Quaternionf Avatar::GetZYRoll(int32_t bone, const Vector3f& value) const
{
    const Axes* axes = GetBoneAxes(bone);
    if (axes == nullptr)
        return Quaternionf::identity;
    // The ZY-roll composition (type 1) without pre- and post-rotation, whatever the
    // axes' own type.
    OneNode one(*axes);
    one.axes.m_Type = 1;
    one.axes.m_PreQ = float4{0.0f, 0.0f, 0.0f, 1.0f};
    one.axes.m_PostQ = float4{0.0f, 0.0f, 0.0f, 1.0f};
    // The result lands in one.x, which the pose points to.
    DoFToNodeRotation(one.skeleton, one.pose, float4{value.x, value.y, value.z, 0.0f}, 0);
    return ToQuaternion(NormalizedQuaternion(one.x.q));
}

Quaternionf Avatar::GetZYPostQ(int32_t bone, const Quaternionf& parentRotation, const Quaternionf& rotation) const
{
    const Axes* axes = GetBoneAxes(bone);
    if (axes == nullptr)
        return Quaternionf::identity;
    const float4 parent = FromQuaternion(parentRotation);
    OneNode one(*axes);
    // The rotation relative to the parent: with both turned 90 degrees about Y it is the identity.
    // The conjugate stands in for the inverse, which holds for a unit parentRotation.
    one.x.q = NormalizedQuaternion(quat::Mul(quat::Conj(parent), FromQuaternion(rotation)));
    // Through the limits into muscle space, the twist removed, and back.
    float4 dof = NodeRotationToDoF(one.skeleton, one.pose, 0);
    dof.x = 0.0f;
    DoFToNodeRotation(one.skeleton, one.pose, dof, 0);
    const float4 withoutTwist = NormalizedQuaternion(one.x.q);
    // Parent first brings the result back into the space of the arguments; the last normalization
    // also absorbs any scale in the stored m_PostQ.
    return ToQuaternion(NormalizedQuaternion(quat::Mul(quat::Mul(parent, withoutTwist), axes->m_PostQ)));
}

bool Avatar::HasCollider(int32_t bone) const
{
    return GetColliderIndex(bone) != -1;
}

int32_t Avatar::GetColliderIndex(int32_t bone) const
{
    // Only body bones have an entry in the collider table; finger ids give -1.
    if (bone < 0 || bone >= kLastBone || !IsHuman())
        return -1;
    return m_Avatar->m_Human->m_ColliderIndex[bone];
}

void Avatar::SetMuscleMinMax(int32_t muscle, float minDegrees, float maxDegrees)
{
    const int32_t bone = HumanTrait::BoneFromMuscle(muscle);
    // The const is cast away to write into the avatar's own axes, so later conversions that use
    // them see the new limits.
    Axes* axes = const_cast<Axes*>(GetBoneAxes(bone));
    if (axes == nullptr)
        return;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // Finds which of the bone's three axes this muscle drives; only that component of the
        // limits changes.
        if (HumanTrait::MuscleFromBone(bone, axis) != muscle)
            continue;
        float& min = axis == 0 ? axes->m_Limit.m_Min.x : axis == 1 ? axes->m_Limit.m_Min.y : axes->m_Limit.m_Min.z;
        float& max = axis == 0 ? axes->m_Limit.m_Max.x : axis == 1 ? axes->m_Limit.m_Max.y : axes->m_Limit.m_Max.z;
        // Limits are stored in radians: 90 degrees becomes about 1.5708.
        min = minDegrees * kDegreesToRadians;
        max = maxDegrees * kDegreesToRadians;
        return;
    }
}

void Avatar::SetParameter(int32_t id, float value)
{
    // A generic avatar read from its stored form carries an empty human part: only a
    // human with skeleton nodes has tuning values.
    if (!IsHuman() || id < 0 || id > 6)
        return;
    Human& human = *m_Avatar->m_Human;
    // The order is the meaning of the id, for example 4 writes m_ArmStretch; the range check above
    // must match the seven entries.
    float* const parameters[7] = {&human.m_ArmTwist, &human.m_ForeArmTwist, &human.m_UpperLegTwist, &human.m_LegTwist, &human.m_ArmStretch,
        &human.m_LegStretch, &human.m_FeetSpacing};
    *parameters[id] = value;
}
