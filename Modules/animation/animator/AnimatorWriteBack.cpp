// What an evaluation leaves, written back: the Transforms (through their bindings, or
// the skeleton pose and the exposed Transforms without a hierarchy), the other
// animated values, the defaults an Animator leaves behind, and the skeleton pose the
// skinning reads.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/animator/Animator_local.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"

#include <cmath>

void Animator::WriteDefaultValues()
{
    if (!m_IsInitialized || m_ObjectBindings == nullptr || m_ObjectBindings->values == nullptr || m_ObjectBindings->values->defaultValues == nullptr)
        return;
    Transform* root = GetAvatarRoot();
    if (root == nullptr)
        return;
    const ValueArray& defaults = *m_ObjectBindings->values->defaultValues;
    m_ObjectBindings->ApplyFloatValues(defaults);
    m_ObjectBindings->ApplyObjectReferenceValues(defaults);
    m_ObjectBindings->ApplyIntegerValues(defaults);
    // A human's bones their bind-time pose, then the Transforms their defaults (the
    // Animator's own only without root motion, which owns it then).
    const uint64_t mask = GetTransformChangeMask();
    if (m_EvaluationConstant.m_IsHuman && m_SkeletonBinding != nullptr && m_SkeletonBinding->defaultPose != nullptr)
        WritePoseToTransforms(*m_SkeletonBinding, *m_SkeletonBinding->defaultPose, 1, mask);
    m_ObjectBindings->ApplyTransformValues(defaults, m_ApplyRootMotion ? root : nullptr, mask);
    root->NotifyChangeDispatch();
}

uint64_t Animator::GetTransformChangeMask() const
{
    // Writes of the physics step tell the systems that follow animated Transforms.
    const TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    return m_UpdateMode == kUpdateAnimatePhysics && dispatch != nullptr ? dispatch->GetMaskForFlags(TransformChangeDispatch::kAnimation) : 0;
}

void Animator::WriteBackAnimator()
{
    Transform* root = GetAvatarRoot();
    if (!m_IsInitialized || m_NodeState == nullptr || m_ObjectBindings == nullptr || root == nullptr)
        return;
    // Written once an evaluation, and again only after an IK pass moved the pose.
    if (AvatarWorkspace* workspace = m_AvatarBinding.m_Workspace)
    {
        if (!workspace->m_PoseDirty)
            return;
        workspace->m_PoseDirty = false;
    }
    m_StateFlags |= kWritingTransforms;
    if (m_HasTransformHierarchy)
    {
        // A human's bones from node 1 on: node 0 is the Animator's own Transform, which
        // root motion moves.
        const AvatarOutput* output = m_AvatarBinding.m_Output;
        if (m_EvaluationConstant.m_IsHuman && m_SkeletonBinding != nullptr && output != nullptr && output->m_SkeletonPoseOutput != nullptr)
            WritePoseToTransforms(*m_SkeletonBinding, *output->m_SkeletonPoseOutput, 1, m_TransformChangeMask);
        m_ObjectBindings->ApplyTransformValues(*m_NodeState->m_Values, root, m_TransformChangeMask);
    }
    else
        WriteSkeletonPoseOutput();
    m_StateFlags &= ~uint32_t(kWritingTransforms);
}

namespace
{
// A rotation mirrored by the signs of a scale, as a parent of that scale turns its child.
float4 MirrorByScale(float4 r, const float3& s)
{
    if (std::signbit(s.y) != std::signbit(s.z))
        r.x = -r.x;
    if (std::signbit(s.x) != std::signbit(s.z))
        r.y = -r.y;
    if (std::signbit(s.x) != std::signbit(s.y))
        r.z = -r.z;
    return r;
}
} // namespace

void Animator::WriteSkeletonPoseOutput()
{
    AvatarOutput* output = m_AvatarBinding.m_Output;
    const AvatarConstant* avatar = m_AvatarBinding.m_Constant;
    if (output == nullptr || avatar == nullptr || output->m_SkeletonPoseOutput == nullptr || output->m_SkeletonPoseAffine == nullptr ||
        avatar->m_AvatarSkeleton.IsNull() || m_ObjectBindings->values == nullptr)
        return;
    const Skeleton& skeleton = *avatar->m_AvatarSkeleton;
    SkeletonPose& local = *output->m_SkeletonPoseOutput;
    // The nodes the values drive, from node 1 on, over the avatar's default pose: a
    // human's bones are the retarget's (node 0 at the Animator's Transform already), so
    // only its other nodes take values; any other avatar's node 0 is the Animator's
    // Transform.
    const bool human = AvatarHasHumanSkeleton(*avatar);
    const AnimatorBindingValues& bound = *m_ObjectBindings->values;
    const SkeletonPose* defaults = avatar->m_AvatarSkeletonPose.IsNull() ? nullptr : avatar->m_AvatarSkeletonPose.Get();
    const int32_t* humanNodes =
        human && avatar->m_HumanSkeletonReverseIndexCount >= skeleton.m_Count ? avatar->m_HumanSkeletonReverseIndexArray.Get() : nullptr;
    if (bound.nodeBindings != nullptr && bound.nodeCount == skeleton.m_Count && defaults != nullptr && defaults->m_Count >= skeleton.m_Count &&
        local.m_Count >= skeleton.m_Count && (!human || humanNodes != nullptr))
        ValuesToSkeletonPose(skeleton, *defaults, *m_NodeState->m_Values, bound.nodeBindings, local, humanNodes, 1);
    if (!human && local.m_Count > 0)
        local.m_X[0] = m_AvatarBinding.m_Memory->m_AvatarX;
    AffinePose& global = *output->m_SkeletonPoseAffine;
    SkeletonPoseComputeGlobalAffine(skeleton, local, global);
    if (local.m_Count == 0)
        return;
    // The exposed Transforms are children of the Animator's: each is placed relative to
    // node 0.
    const xform& root = local.m_X[0];
    const float4 inverseScale = ScaleReciprocal(float4{root.s.x, root.s.y, root.s.z, 0.0f});
    const float4 conjRoot = quat::Conj(root.q);
    const float4 rootT{root.t.x, root.t.y, root.t.z, 0.0f};
    for (uint64_t i = 0; m_ExposedBinding != nullptr && i < m_ExposedBinding->exposedCount; ++i)
    {
        const ExposedTransform& exposed = m_ExposedBinding->exposed[i];
        if (exposed.transform == nullptr || exposed.boneIndex < 0 || uint32_t(exposed.boneIndex) >= global.m_Count)
            continue;
        const affineX& m = global.m_X[exposed.boneIndex];
        const float4 delta{m.m_Col[3].x - rootT.x, m.m_Col[3].y - rootT.y, m.m_Col[3].z - rootT.z, 0.0f};
        const float4 p = quat::Rotate(conjRoot, delta);
        exposed.transform->SetLocalPositionNoNotify(Vector3f(p.x * inverseScale.x, p.y * inverseScale.y, p.z * inverseScale.z), m_TransformChangeMask);
        const float4 r = quat::Normalize(
            MirrorByScale(quat::Mul(conjRoot, SkeletonPoseComputeGlobalQScaled(skeleton, local, exposed.boneIndex)), root.s));
        exposed.transform->SetLocalRotationNoNotify(Quaternionf(r.x, r.y, r.z, r.w), m_TransformChangeMask);
        if (m_ObjectBindings->exposedScaleFlags == nullptr || m_ObjectBindings->exposedScaleFlags[i] == 0)
            continue;
        // The diagonal of the node's matrix relative to node 0, turned back by its rotation.
        const float4 conjLocal = quat::Conj(r);
        float scale[3];
        for (int c = 0; c < 3; ++c)
        {
            const float4 axis = quat::Rotate(conjRoot, float4{m.m_Col[c].x, m.m_Col[c].y, m.m_Col[c].z, 0.0f});
            const float4 relative{axis.x * inverseScale.x, axis.y * inverseScale.y, axis.z * inverseScale.z, 0.0f};
            const float4 unrotated = quat::Rotate(conjLocal, relative);
            scale[c] = c == 0 ? unrotated.x : c == 1 ? unrotated.y : unrotated.z;
        }
        exposed.transform->SetLocalScaleNoNotify(Vector3f(scale[0], scale[1], scale[2]), m_TransformChangeMask);
    }
    m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 1;
}

const AffinePose* Animator::GetSkinningPose(int32_t node, AffinePose*& token, Quaternionf* rotation)
{
    token = nullptr;
    const AvatarOutput* output = m_AvatarBinding.m_Output;
    const AvatarConstant* avatar = m_AvatarBinding.m_Constant;
    if (output == nullptr || output->m_SkeletonPoseAffine == nullptr || avatar == nullptr || avatar->m_AvatarSkeleton.IsNull())
        return nullptr;
    const Skeleton& skeleton = *avatar->m_AvatarSkeleton;
    const bool inRange = node >= 0 && uint32_t(node) < skeleton.m_Count;
    if (m_AvatarBinding.m_Memory != nullptr && m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady != 0)
    {
        if (rotation != nullptr && inRange && output->m_SkeletonPoseOutput != nullptr)
            *rotation = AnimatorLocal::SafeNormalized(SkeletonPoseComputeGlobalQScaled(skeleton, *output->m_SkeletonPoseOutput, node));
        return output->m_SkeletonPoseAffine;
    }
    // No pose this frame yet: the default pose where the Animator stands.
    HeapRuntimeAllocator allocator{kMemTempJobAlloc};
    SkeletonPose* local = CreateSkeletonPose(skeleton.m_Count, allocator);
    AffinePose* pose = local != nullptr ? CreateSkeletonPoseAffine(skeleton.m_Count, allocator) : nullptr;
    if (pose == nullptr)
    {
        DestroySkeletonPose(local, allocator);
        return nullptr;
    }
    for (uint32_t i = 0; i < pose->m_Count; ++i)
        AffineIdentity(pose->m_X[i]);
    // The hierarchy's pose at the build (an older avatar without one: its skeleton pose).
    const SkeletonPose* defaults = !avatar->m_DefaultPose.IsNull() ? avatar->m_DefaultPose.Get() : avatar->m_AvatarSkeletonPose.Get();
    if (defaults != nullptr)
        SkeletonPoseCopy(*defaults, *local);
    if (local->m_Count > 0)
        if (Transform* root = GetAnimatorTransform())
        {
            const Vector3f position = root->GetPosition();
            const Vector3f scale = root->GetLossyScale();
            xform& x = local->m_X[0];
            x.t = float3{position.x, position.y, position.z, 0.0f};
            x.q = AnimatorLocal::ToFloat4(root->GetRotation());
            x.s = float3{scale.x, scale.y, scale.z, 0.0f};
        }
    SkeletonPoseComputeGlobalAffine(skeleton, *local, *pose);
    if (rotation != nullptr && inRange)
        *rotation = AnimatorLocal::SafeNormalized(SkeletonPoseComputeGlobalQScaled(skeleton, *local, node));
    DestroySkeletonPose(local, allocator);
    token = pose;
    return pose;
}

void Animator::ReleaseSkinningPose(AffinePose* token)
{
    if (token == nullptr)
        return;
    HeapRuntimeAllocator allocator{kMemTempJobAlloc};
    DestroySkeletonPoseAffine(token, allocator);
}

void Animator::WriteFieldValues()
{
    Transform* root = GetAvatarRoot();
    if (!m_IsInitialized || m_NodeState == nullptr || m_ObjectBindings == nullptr || root == nullptr)
        return;
    m_StateFlags |= kWritingTransforms;
    // The write-back jobs wrote without notifying: the change dispatch hears of the
    // hierarchy once.
    root->NotifyChangeDispatch();
    const ValueArray& values = *m_NodeState->m_Values;
    m_ObjectBindings->ApplyFloatValues(values);
    m_ObjectBindings->ApplyObjectReferenceValues(values);
    m_ObjectBindings->ApplyIntegerValues(values);
    m_StateFlags &= ~uint32_t(kWritingTransforms);
}

void Animator::FinishAnimatorWrite()
{
    // No test of the GameObject's activity: an inactive Animator is never in the
    // evaluation's list.
    WriteFieldValues();
    if (m_AvatarBinding.m_Memory != nullptr && m_AvatarBinding.m_Input != nullptr)
        RecordFrame(m_AvatarBinding.m_Input->m_DeltaTime);
}
