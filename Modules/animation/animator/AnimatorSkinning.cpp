#include "Modules/animation/animator/AnimatorSkinning.h"

#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/threads/Log.h"

#include <cstdint>
#include <cstring>

namespace
{
Matrix4x4f SkinMatrixOf(const affineX& x)
{
    Matrix4x4f m;
    for (int c = 0; c < 4; ++c)
    {
        const float4& column = x.m_Col[c];
        m.Get(0, c) = column.x;
        m.Get(1, c) = column.y;
        m.Get(2, c) = column.z;
        m.Get(3, c) = c == 3 ? 1.0f : 0.0f;
    }
    return m;
}

// The root's rigid inverse: its rotation undone and its position taken away; its scale
// is kept in the bones.
Matrix4x4f SkinRootInverse(const Quaternionf& rotation, const affineX& root)
{
    Matrix4x4f inverse;
    QuaternionToMatrix(Quaternionf(-rotation.x, -rotation.y, -rotation.z, rotation.w), inverse);
    const Vector3f t(root.m_Col[3].x, root.m_Col[3].y, root.m_Col[3].z);
    const Vector3f moved = inverse.MultiplyVector3(t);
    inverse.Get(0, 3) = -moved.x;
    inverse.Get(1, 3) = -moved.y;
    inverse.Get(2, 3) = -moved.z;
    return inverse;
}

// The affine product: the bottom row stays (0, 0, 0, 1).
Matrix4x4f SkinAffine(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f product;
    MultiplyMatrices3x4(a, b, product);
    return product;
}
} // namespace

void OptimizedSkinningCallback(void* data)
{
    SkeletonPoseJob& job = *static_cast<SkeletonPoseJob*>(data);
    Animator* animator = job.animator != nullptr && job.animator->IsDerivedFrom(&Animator::s_TypeRecord) ? static_cast<Animator*>(job.animator) : nullptr;
    AffinePose* token = nullptr;
    Quaternionf rootRotation = Quaternionf::identity;
    const int32_t rootNode = int32_t(job.rootSkeletonIndex);
    const AffinePose* pose = animator != nullptr ? animator->GetSkinningPose(rootNode, token, &rootRotation) : nullptr;
    // The matrices are written through a local copy, so a misaligned buffer (reported)
    // is still filled.
    if ((reinterpret_cast<uintptr_t>(job.output) & 15u) != 0)
        LogMessage("Skin matrices must be 16-byte aligned", 0, "", __LINE__, 1);
    const int32_t count = job.output != nullptr ? job.boneCount : 0;
    if (pose == nullptr)
    {
        LogMessage("no animated pose. thread failure.", 0, "", __LINE__, 1);
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(static_cast<void*>(job.output + i), &Matrix4x4f::identity, sizeof(Matrix4x4f));
    }
    else
    {
        const bool rootInPose = rootNode >= 0 && uint32_t(rootNode) < pose->m_Count;
        const Matrix4x4f rootInverse = rootInPose ? SkinRootInverse(rootRotation, pose->m_X[rootNode]) : Matrix4x4f::identity;
        const SharedMeshData* mesh = job.sharedMeshData;
        const size_t bindPoseCount = mesh != nullptr ? mesh->m_Bindposes.size() : 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const uint16_t node = job.skeletonIndices != nullptr ? job.skeletonIndices[i] : uint16_t(0xFFFF);
            const Matrix4x4f bone = node < pose->m_Count ? SkinMatrixOf(pose->m_X[node]) : Matrix4x4f::identity;
            Matrix4x4f out;
            if (job.modeFlag != 0)
                out = bone;
            else if (mesh != nullptr && size_t(i) < bindPoseCount)
                out = SkinAffine(SkinAffine(rootInverse, bone), mesh->m_Bindposes[size_t(i)]);
            else
                out = SkinAffine(rootInverse, bone);
            std::memcpy(static_cast<void*>(job.output + i), &out, sizeof(Matrix4x4f));
        }
    }
    Animator::ReleaseSkinningPose(token);
    if (job.releaseAfterUse != 0)
        ReleaseSkeletonPoseJob(&job);
}
