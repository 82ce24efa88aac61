#include "Modules/animation/animator/AnimatorSkinning.h"

#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/threads/Log.h"

#include <cstdint>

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

} // namespace

namespace
{
// A 3 x 4 affine matrix by rows: rotation-scale in the first three columns, the
// translation in the fourth; the bottom row (0, 0, 0, 1) is implied.
struct Affine3x4
{
    float m[3][4];
};

constexpr Affine3x4 kAffineIdentity{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};

Affine3x4 AffineOfColumns(const affineX& x)
{
    Affine3x4 a;
    for (int c = 0; c < 4; ++c)
    {
        a.m[0][c] = x.m_Col[c].x;
        a.m[1][c] = x.m_Col[c].y;
        a.m[2][c] = x.m_Col[c].z;
    }
    return a;
}

// The root's rigid inverse as an affine matrix: the transposed rotation, and the
// position taken back through it.
Affine3x4 RootInverse(const Quaternionf& rotation, const affineX& root)
{
    const Matrix4x4f inverse = SkinRootInverse(rotation, root);
    Affine3x4 a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[r][c] = inverse.Get(r, c);
    return a;
}

// a times the node's columns, without building the node's matrix.
Affine3x4 MultiplyColumns(const Affine3x4& a, const affineX& x)
{
    Affine3x4 out;
    for (int r = 0; r < 3; ++r)
    {
        const float a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2];
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a0 * x.m_Col[c].x + a1 * x.m_Col[c].y + a2 * x.m_Col[c].z;
        out.m[r][3] += a.m[r][3];
    }
    return out;
}

// a times an affine b, into the output matrix (bottom row 0, 0, 0, 1).
void StoreProduct(const Affine3x4& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int r = 0; r < 3; ++r)
    {
        const float a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2], a3 = a.m[r][3];
        for (int c = 0; c < 4; ++c)
            out.Get(r, c) = a0 * b.Get(0, c) + a1 * b.Get(1, c) + a2 * b.Get(2, c);
        out.Get(r, 3) += a3;
    }
    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
}

void Store(const Affine3x4& a, Matrix4x4f& out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.Get(r, c) = a.m[r][c];
    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
}

const affineX* NodeOf(const AffinePose& pose, const uint16_t* nodes, int32_t i)
{
    const uint16_t node = nodes != nullptr ? nodes[i] : uint16_t(0xFFFF);
    return node < pose.m_Count ? &pose.m_X[node] : nullptr;
}
} // namespace

void ComputeSkinMatrices(const AffinePose& pose, int32_t rootNode, const Quaternionf& rootRotation, const uint16_t* nodes, int32_t count,
    const Matrix4x4f* bindPoses, size_t bindPoseCount, bool world, Matrix4x4f* out)
{
    const bool rootInPose = rootNode >= 0 && uint32_t(rootNode) < pose.m_Count;
    Affine3x4 rootInverse;
    if (!world && rootInPose)
        rootInverse = RootInverse(rootRotation, pose.m_X[rootNode]);
    for (int32_t i = 0; i < count; ++i)
    {
        const affineX* node = NodeOf(pose, nodes, i);
        Affine3x4 bone;
        if (world || !rootInPose)
            bone = node != nullptr ? AffineOfColumns(*node) : kAffineIdentity;
        else
            bone = node != nullptr ? MultiplyColumns(rootInverse, *node) : rootInverse;
        if (!world && bindPoses != nullptr && size_t(i) < bindPoseCount)
            StoreProduct(bone, bindPoses[i], out[i]);
        else
            Store(bone, out[i]);
    }
}

void ComputeSkinMatricesByFullProducts(const AffinePose& pose, int32_t rootNode, const Quaternionf& rootRotation, const uint16_t* nodes,
    int32_t count, const Matrix4x4f* bindPoses, size_t bindPoseCount, bool world, Matrix4x4f* out)
{
    const bool rootInPose = rootNode >= 0 && uint32_t(rootNode) < pose.m_Count;
    const Matrix4x4f rootInverse = rootInPose ? SkinRootInverse(rootRotation, pose.m_X[rootNode]) : Matrix4x4f::identity;
    for (int32_t i = 0; i < count; ++i)
    {
        const affineX* node = NodeOf(pose, nodes, i);
        const Matrix4x4f bone = node != nullptr ? SkinMatrixOf(*node) : Matrix4x4f::identity;
        if (world)
        {
            out[i] = bone;
            continue;
        }
        Matrix4x4f relative;
        MultiplyMatrices4x4(rootInverse, bone, relative);
        if (bindPoses != nullptr && size_t(i) < bindPoseCount)
            MultiplyMatrices4x4(relative, bindPoses[i], out[i]);
        else
            out[i] = relative;
    }
}

void OptimizedSkinningCallback(void* data)
{
    SkeletonPoseJob& job = *static_cast<SkeletonPoseJob*>(data);
    Animator* animator = job.animator != nullptr && job.animator->IsDerivedFrom(&Animator::s_TypeRecord) ? static_cast<Animator*>(job.animator) : nullptr;
    AffinePose* token = nullptr;
    Quaternionf rootRotation = Quaternionf::identity;
    const int32_t rootNode = int32_t(job.rootSkeletonIndex);
    const AffinePose* pose = animator != nullptr ? animator->GetSkinningPose(rootNode, token, &rootRotation) : nullptr;
    const int32_t count = job.output != nullptr ? job.boneCount : 0;
    if ((reinterpret_cast<uintptr_t>(job.output) & 15u) != 0)
    {
        // The skinned renderers check the same before they hand a buffer over: a
        // misaligned one is reported and left as it is.
        LogMessage("Skin matrices must be 16-byte aligned", 0, "", __LINE__, 1);
    }
    else if (pose == nullptr)
    {
        LogMessage("no animated pose. thread failure.", 0, "", __LINE__, 1);
        for (int32_t i = 0; i < count; ++i)
            job.output[i] = Matrix4x4f::identity;
    }
    else
    {
        const SharedMeshData* mesh = job.sharedMeshData;
        const Matrix4x4f* bindPoses = mesh != nullptr && !mesh->m_Bindposes.empty() ? mesh->m_Bindposes.data() : nullptr;
        const size_t bindPoseCount = mesh != nullptr ? mesh->m_Bindposes.size() : 0;
        ComputeSkinMatrices(*pose, rootNode, rootRotation, job.skeletonIndices, count, bindPoses, bindPoseCount, job.modeFlag != 0, job.output);
    }
    Animator::ReleaseSkinningPose(token);
    if (job.releaseAfterUse != 0)
        ReleaseSkeletonPoseJob(&job);
}

