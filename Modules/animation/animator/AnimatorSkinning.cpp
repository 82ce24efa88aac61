#include "Modules/animation/animator/AnimatorSkinning.h"

#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/threads/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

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
// Affine matrices as four column registers: the rotation-scale columns with w 0, the
// translation with w 1, so that products keep the bottom row (0, 0, 0, 1).
struct AffineColumns
{
    __m128 c[4];
};

inline __m128 UnitW()
{
    return _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
}

AffineColumns IdentityColumns()
{
    return AffineColumns{{_mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f), _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), UnitW()}};
}

AffineColumns ColumnsOf(const Matrix4x4f& m)
{
    return AffineColumns{{_mm_loadu_ps(m.m_Data + 0), _mm_loadu_ps(m.m_Data + 4), _mm_loadu_ps(m.m_Data + 8), _mm_loadu_ps(m.m_Data + 12)}};
}

// A pose node: its columns' w are 0; the translation's becomes 1.
AffineColumns ColumnsOf(const affineX& x)
{
    return AffineColumns{{_mm_loadu_ps(&x.m_Col[0].x), _mm_loadu_ps(&x.m_Col[1].x), _mm_loadu_ps(&x.m_Col[2].x),
        _mm_add_ps(_mm_loadu_ps(&x.m_Col[3].x), UnitW())}};
}

// a times the affine matrix whose columns' first three components are b (column c at
// b + 4 c): each result column combines a's first three columns by them, the last adds
// a's translation. b's bottom row is not read.
AffineColumns Multiply(const AffineColumns& a, const float* b)
{
    AffineColumns out;
    for (int c = 0; c < 4; ++c)
    {
        const float* w = b + c * 4;
        __m128 sum = _mm_mul_ps(a.c[0], _mm_set1_ps(w[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a.c[1], _mm_set1_ps(w[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a.c[2], _mm_set1_ps(w[2])));
        out.c[c] = sum;
    }
    out.c[3] = _mm_add_ps(out.c[3], a.c[3]);
    return out;
}

void Store(const AffineColumns& a, Matrix4x4f& out)
{
    for (int c = 0; c < 4; ++c)
        _mm_storeu_ps(out.m_Data + c * 4, a.c[c]);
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
    const bool relative = !world && rootNode >= 0 && uint32_t(rootNode) < pose.m_Count;
    const AffineColumns rootInverse = relative ? ColumnsOf(SkinRootInverse(rootRotation, pose.m_X[rootNode])) : IdentityColumns();
    const AffineColumns identity = IdentityColumns();
    for (int32_t i = 0; i < count; ++i)
    {
        const affineX* node = NodeOf(pose, nodes, i);
        AffineColumns bone;
        if (node == nullptr)
            bone = relative ? rootInverse : identity;
        else if (relative)
            bone = Multiply(rootInverse, &node->m_Col[0].x);
        else
            bone = ColumnsOf(*node);
        if (!world && bindPoses != nullptr && size_t(i) < bindPoseCount)
            bone = Multiply(bone, bindPoses[i].m_Data);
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
    if (pose == nullptr)
    {
        // Without a pose every matrix is the identity, whatever the buffer's alignment:
        // the identities are copied byte by byte, which any address takes.
        LogMessage("no animated pose. thread failure.", 0, "", __LINE__, 1);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(job.output);
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(bytes + size_t(i) * sizeof(Matrix4x4f), &Matrix4x4f::identity, sizeof(Matrix4x4f));
    }
    else if ((reinterpret_cast<uintptr_t>(job.output) & 15u) != 0)
    {
        // The skinned renderers check the same before they hand a buffer over: a
        // misaligned one is reported and left as it is.
        LogMessage("Skin matrices must be 16-byte aligned", 0, "", __LINE__, 1);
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

