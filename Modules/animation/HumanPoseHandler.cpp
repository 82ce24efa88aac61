/*
 * Converts between the Transforms under a root and a humanoid pose, using scratch poses that the
 * constructor allocates once and both calls reuse. A read goes from Transforms to the avatar's
 * local pose, to the human skeleton's pose and then through retargeting to body and muscles; a
 * write takes the same path backwards and adds the twist step. Both start with Usable, which looks
 * the avatar and root up again by id and checks that the stored constant still fits the scratch
 * poses. As the scratch poses are shared, calls on one handler must not overlap.
 */
#include "Modules/animation/HumanPoseHandler.h"

#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanBones.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/human/TwistSolvers.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"

#include <cmath>

namespace
{
// The retargeting reads the nodes of every required bone: an avatar without one (a
// stored one, say) cannot be posed.
bool IsPosable(const AvatarConstant& constant)
{
    if (constant.m_Human.IsNull() || constant.m_AvatarSkeleton.IsNull() || constant.m_Human->m_Skeleton.IsNull() ||
        constant.m_Human->m_SkeletonPose.IsNull())
        return false;
    const Human& human = *constant.m_Human;
    const uint32_t count = human.m_Skeleton->m_Count;
    // A human skeleton needs at least nodes 0 and 1, which the write path addresses directly. The
    // index array needs one entry per human node, because it maps them all back onto the avatar.
    if (count < 2 || human.m_SkeletonPose->m_Count != count || constant.m_HumanSkeletonIndexCount != count)
        return false;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        const int32_t node = human.m_HumanBoneIndex[bone];
        // Node 0 does not count as a bone: with 20 nodes, a required bone must lie in 1 to 19.
        // Bones that are not required may be missing.
        if (HumanBoneIsRequired(bone) && (node < 1 || uint32_t(node) >= count))
            return false;
    }
    return true;
}

xform PoseHandlerIdentity()
{
    xform x = xformIdentity();
    x.s.w = 1.0f;
    return x;
}
} // namespace

Quaternionf HumanPoseBodyRotation(float x, float y, float z, float w)
{
    const float lengthSquared = x * x + y * y + z * z + w * w;
    // Written as a negated comparison so that a NaN length, which fails every comparison, also
    // gives the identity. For (0, 0, 0, 2) the squared length is 4 and the inverse 0.5, which
    // gives (0, 0, 0, 1).
    if (!(lengthSquared > 1e-30f))
        return Quaternionf::identity;
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return Quaternionf(x * inverse, y * inverse, z * inverse, w * inverse);
}

HumanPoseHandler::HumanPoseHandler(Avatar* avatar, Transform* root)
{
    if (avatar == nullptr || root == nullptr || avatar->GetAsset() == nullptr || !IsPosable(*avatar->GetAsset()))
        return;
    const AvatarConstant& constant = *avatar->GetAsset();
    const uint32_t nodes = constant.m_AvatarSkeleton->m_Count;
    const uint32_t humanNodes = constant.m_Human->m_Skeleton->m_Count;
    // If one of these allocations fails, the others stay in their members until the destructor
    // frees them.
    m_Binding = CreateHumanTransformBindings(*root, constant, m_Allocator);
    m_AvatarLocal = CreateSkeletonPose(nodes, m_Allocator);
    m_AvatarGlobal = CreateSkeletonPose(nodes, m_Allocator);
    m_HumanLocal = CreateSkeletonPose(humanNodes, m_Allocator);
    bool made = m_Binding != nullptr && m_AvatarLocal != nullptr && m_AvatarGlobal != nullptr && m_HumanLocal != nullptr;
    for (SkeletonPose*& work : m_Work)
    {
        work = CreateSkeletonPose(humanNodes, m_Allocator);
        made = made && work != nullptr;
    }
    if (!made)
        return;
    // Set only once every allocation has succeeded. A null m_Constant is how Usable knows that
    // construction failed, so it can rely on the binding and poses when it is not null.
    m_Constant = &constant;
    m_AvatarID = avatar->GetInstanceID();
    m_RootID = root->GetInstanceID();
}

HumanPoseHandler::~HumanPoseHandler()
{
    DestroySkeletonTransformBindings(m_Binding, m_Allocator);
    DestroySkeletonPose(m_AvatarLocal, m_Allocator);
    DestroySkeletonPose(m_AvatarGlobal, m_Allocator);
    DestroySkeletonPose(m_HumanLocal, m_Allocator);
    for (SkeletonPose* work : m_Work)
        DestroySkeletonPose(work, m_Allocator);
}

const AvatarConstant* HumanPoseHandler::Usable(Transform*& root) const
{
    if (m_Constant == nullptr)
        return nullptr;
    const Avatar* avatar = PPtr<Avatar>(m_AvatarID).Get();
    root = PPtr<Transform>(m_RootID).Get();
    // The stored pointer is compared with the avatar's present constant before anything is read
    // through it, since a rebuild may have freed the old one.
    if (avatar == nullptr || root == nullptr || avatar->GetAsset() != m_Constant)
        return nullptr;
    // A rebuilt avatar may have its new constant at the same place: it must still be
    // posable and of the sizes the poses and the binding were made for.
    const AvatarConstant& constant = *m_Constant;
    if (!IsPosable(constant) || constant.m_AvatarSkeleton->m_Count != m_AvatarLocal->m_Count ||
        constant.m_Human->m_Skeleton->m_Count != m_HumanLocal->m_Count || m_Binding->nodeCount != m_AvatarLocal->m_Count)
        return nullptr;
    return m_Constant;
}

// The muscles array must have room for kMuscleCount values. On failure the outputs are left
// unwritten.
bool HumanPoseHandler::GetHumanPose(Vector3f& bodyPosition, Quaternionf& bodyRotation, float* muscles)
{
    Transform* root = nullptr;
    const AvatarConstant* constant = Usable(root);
    if (constant == nullptr)
        return false;
    const Skeleton& skeleton = *constant->m_AvatarSkeleton;
    const Human& human = *constant->m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;

    // Unbound nodes keep their values of the default pose.
    if (!constant->m_DefaultPose.IsNull() && constant->m_DefaultPose->m_Count == m_AvatarLocal->m_Count)
        SkeletonPoseCopy(*constant->m_DefaultPose, *m_AvatarLocal);
    ReadPoseFromTransforms(*m_Binding, *m_AvatarLocal);
    // The root at the identity: the body comes out in the root's space, the space a
    // written pose is given in.
    m_AvatarLocal->m_X[0] = PoseHandlerIdentity();
    // Entry 0 maps human node 0 to the avatar node that is the hips' parent; a negative value
    // means there is none, and the identity stands in for it.
    const int32_t hipsParent = constant->m_HumanSkeletonIndexArray[0];
    if (hipsParent >= 0)
        SkeletonPoseComputeGlobalRecursive(skeleton, *m_AvatarLocal, *m_AvatarGlobal, hipsParent, 0);
    // The human's own pose comes first, so human nodes with no matching id in the avatar skeleton
    // keep its values.
    SkeletonPoseCopy(*human.m_SkeletonPose, *m_HumanLocal);
    SkeletonPoseCopyByNodeId(skeleton, *m_AvatarLocal, humanSkeleton, *m_HumanLocal);
    // Node 0 takes the parent's global transform instead of its local one, which brings in the
    // avatar nodes between the root and the hips that the human skeleton does not have.
    m_HumanLocal->m_X[0] = hipsParent >= 0 ? m_AvatarGlobal->m_X[hipsParent] : PoseHandlerIdentity();

    HumanPose pose;
    pose.Reset();
    HumanRetargetFrom(human, *m_HumanLocal, pose, *m_Work[0], *m_Work[1], *m_Work[2], *m_Work[3], nullptr);
    const xform& body = pose.m_RootX;
    bodyPosition = Vector3f(body.t.x, body.t.y, body.t.z);
    bodyRotation = HumanPoseBodyRotation(body.q.x, body.q.y, body.q.z, body.q.w);
    for (int32_t i = 0; i < kLastDoF; ++i)
        muscles[i] = pose.m_DoFArray[i];
    // With 55 body and 20 hand values per side, the left hand fills 55 to 74 and the right hand 75
    // to 94. SetHumanPose reads the same layout.
    for (int32_t i = 0; i < kLastHandDoF; ++i)
    {
        muscles[kLastDoF + i] = pose.m_LeftHandPose.m_DoFArray[i];
        muscles[kLastDoF + kLastHandDoF + i] = pose.m_RightHandPose.m_DoFArray[i];
    }
    return true;
}

// The muscles array must hold kMuscleCount values, which are passed on without clamping here.
bool HumanPoseHandler::SetHumanPose(const Vector3f& bodyPosition, const Quaternionf& bodyRotation, const float* muscles)
{
    Transform* root = nullptr;
    const AvatarConstant* constant = Usable(root);
    if (constant == nullptr)
        return false;
    const Skeleton& skeleton = *constant->m_AvatarSkeleton;
    const Human& human = *constant->m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;

    // The retargeting gets the root's world transform along with the body pose, so the pose given
    // in the root's space can be placed in the world.
    const Vector3f position = root->GetPosition();
    const Quaternionf rotation = root->GetRotation();
    const Vector3f scale = root->GetLossyScale();
    xform rootX;
    rootX.t = float3{position.x, position.y, position.z, 0.0f};
    rootX.q = float4{rotation.x, rotation.y, rotation.z, rotation.w};
    rootX.s = float3{scale.x, scale.y, scale.z, 1.0f};

    HumanPose pose;
    pose.Reset();
    pose.m_RootX.t = float3{bodyPosition.x, bodyPosition.y, bodyPosition.z, 0.0f};
    pose.m_RootX.q = float4{bodyRotation.x, bodyRotation.y, bodyRotation.z, bodyRotation.w};
    for (int32_t i = 0; i < kLastDoF; ++i)
        pose.m_DoFArray[i] = muscles[i];
    for (int32_t i = 0; i < kLastHandDoF; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = muscles[kLastDoF + i];
        pose.m_RightHandPose.m_DoFArray[i] = muscles[kLastDoF + kLastHandDoF + i];
    }
    HumanPose work;
    work.Reset();
    HumanRetargetTo(human, pose, nullptr, rootX, work, *m_HumanLocal, *m_Work[0]);
    SkeletonPose& b = *m_Work[1];
    // The twist is applied to a copy, which leaves m_HumanLocal as the retargeting wrote it.
    SkeletonPoseCopy(*m_HumanLocal, b);
    HumanApplyTwist(human, b, *m_Work[2]);

    // The avatar pose from the default one, its root at the root's world transform;
    // the human nodes replace theirs, made local again below the hips' parent.
    SkeletonPose& o = *m_AvatarLocal;
    const SkeletonPose* start = !constant->m_DefaultPose.IsNull() ? constant->m_DefaultPose.Get() : constant->m_AvatarSkeletonPose.Get();
    if (start != nullptr && start->m_Count == o.m_Count)
        SkeletonPoseCopy(*start, o);
    o.m_X[0] = rootX;
    const int32_t hipsParent = constant->m_HumanSkeletonIndexArray[0];
    // Human node 1 is made global while node 0 still holds the retargeted parent, before that
    // parent is swapped for the avatar's own. Making it local again afterwards keeps its world
    // placement: without rotation or scaling, a node at height 1.0 under a parent at 0.4 ends with
    // a local height of 0.6.
    SkeletonPoseComputeGlobalRecursive(humanSkeleton, b, b, 1, 1);
    if (hipsParent >= 0)
    {
        SkeletonPoseComputeGlobalRecursive(skeleton, o, o, hipsParent, 0);
        // Has to be taken while o is still global; the next call turns the same nodes back to
        // local in place.
        b.m_X[0] = o.m_X[hipsParent];
        SkeletonPoseComputeLocalIterative(skeleton, o, o, hipsParent, 0);
    }
    SkeletonPoseComputeLocalIterative(humanSkeleton, b, b, 1, 1);
    // Entry 0 of the index array is the hips' parent, so the copy below writes b's node 0 over
    // that avatar node. Putting its local transform back first keeps the global one used above out
    // of the local pose.
    if (hipsParent >= 0)
        b.m_X[0] = o.m_X[hipsParent];
    SkeletonPoseCopyToIndices(b, o, constant->m_HumanSkeletonIndexCount, constant->m_HumanSkeletonIndexArray.Get());
    // Node 0 of o holds the root's world transform, not a local one, so the write leaves it out.
    WritePoseToTransforms(*m_Binding, o, 1, 0);
    root->NotifyChangeDispatch();
    return true;
}
