/*
 * Two levels of operation work together here: functions on single transforms, and functions that
 * apply them across a whole pose or along a chain of nodes. The parent links come from the
 * Skeleton passed beside a pose, so the two have to describe the same nodes in the same order.
 * Poses are allocated through a RuntimeAllocator, filled or copied in local form, converted to
 * global form, and handed to the matching destroy function. The mask records also declared here
 * pair a path hash with a weight, and are the part with its own serialization.
 */
#pragma once

// The arithmetic of skeletons and poses: creation and copies, local (parent-relative)
// to global (model-space) conversion for whole poses, single nodes and chains,
// rotations only, affine poses for skinning, and node-id lookups and maps.

#include "Modules/animation/runtime/skeleton/Skeleton.h"

#include <cstdint>

// 3x4 affine matrix: the rotated and scaled x, y and z axes, then the translation.
struct alignas(16) affineX
{
    float4 m_Col[4];
};

// Has no type string or Transfer, unlike the mask types below, so it serves as a computed result
// rather than a stored record.
struct AffinePose
{
    uint32_t m_Count = 0;
    OffsetPtr<affineX> m_X;
};

struct SkeletonMaskElement
{
    static const char* GetTypeString() { return "SkeletonMaskElement"; }
    // Four bytes of hash plus four bytes of weight make 8. Change it together with the fields that
    // Transfer writes.
    static constexpr size_t kMinimumSerializedSize = 8;
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order and the name strings belong to the stored format, so altering either affects
        // data that was already written.
        transfer.Transfer(m_PathHash, "m_PathHash");
        transfer.Transfer(m_Weight, "m_Weight");
    }
};

struct SkeletonMask
{
    static const char* GetTypeString() { return "SkeletonMask"; }
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonMaskElement> m_Data;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Count and pointer travel together under the single name "m_Data", so m_Count has no
        // stored name of its own.
        TransferBlobArray(m_Count, m_Data, "m_Data", transfer);
    }
};

namespace quat
{
// Quaternion products do not commute, so swapping p and q gives a different rotation.
float4 Mul(const float4& p, const float4& q);
// For a unit quaternion the conjugate is also the inverse; for any other length it is not.
float4 Conj(const float4& q);
float4 Normalize(const float4& q);
// v rotated by q (not renormalised); w of v passes through.
float4 Rotate(const float4& q, const float4& v);
}
// Per component 0 where |x| < 1e-9, else the refined reciprocal.
float4 ScaleReciprocal(const float4& x);
xform Compose(const xform& parent, const xform& local);
// The arguments run the other way round from Compose: the child's global transform first, its
// parent second. Both are xform, so the compiler cannot catch a swap.
xform InverseCompose(const xform& global, const xform& parent);
void AffineIdentity(affineX& x);
affineX AffineFromXform(const xform& x);

// Creation returns null, having freed what it took, when the allocator runs dry.
Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, RuntimeAllocator& allocator);
void DestroySkeleton(Skeleton* skeleton, RuntimeAllocator& allocator);
void CopySkeleton(const Skeleton& source, Skeleton& destination);
SkeletonPose* CreateSkeletonPose(uint32_t count, RuntimeAllocator& allocator);
void DestroySkeletonPose(SkeletonPose* pose, RuntimeAllocator& allocator);
AffinePose* CreateSkeletonPoseAffine(uint32_t count, RuntimeAllocator& allocator);
void DestroySkeletonPoseAffine(AffinePose* pose, RuntimeAllocator& allocator);
SkeletonMask* CreateSkeletonMask(uint32_t count, const SkeletonMaskElement* elements, RuntimeAllocator& allocator);
void DestroySkeletonMask(SkeletonMask* mask, RuntimeAllocator& allocator);

void SkeletonPoseCopy(const SkeletonPose& source, SkeletonPose& destination);
void SkeletonPoseToAffine(const SkeletonPose& source, AffinePose& destination);
// The indices arrive as a bare pointer, so the caller guarantees that count entries can be read
// from it.
void SkeletonPoseCopyToIndices(const SkeletonPose& source, SkeletonPose& destination, uint32_t count, const int32_t* indices);
void SkeletonPoseCopyToIndicesAffine(const SkeletonPose& source, AffinePose& destination, uint32_t count, const int32_t* indices);
void SkeletonPoseCopyByNodeId(const Skeleton& skeletonA, const SkeletonPose& poseA, const Skeleton& skeletonB, SkeletonPose& poseB);
void SkeletonPoseCopyByNodeIdAffine(const Skeleton& skeletonA, const SkeletonPose& poseA, const Skeleton& skeletonB, AffinePose& poseB);

// A node's global transform is its parent's global transform composed with its own local one. With
// no rotation or scale, a parent at x = 2 and a child at local x = 3 put the child at global x =
// 5.
void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
// Input and output must differ.
void SkeletonPoseComputeLocal(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);
void SkeletonPoseComputeGlobalAffine(const Skeleton& skeleton, const SkeletonPose& local, AffinePose& global);
void SkeletonPoseComputeGlobalQ(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void SkeletonPoseComputeLocalQ(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);
void SkeletonPoseComputeGlobalRecursive(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop);
void SkeletonPoseComputeGlobalAffineRecursive(const Skeleton& skeleton, const SkeletonPose& local, AffinePose& global, int32_t node, int32_t stop);
void SkeletonPoseComputeGlobalQRecursive(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop);
void SkeletonPoseComputeLocalIterative(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop);
void SkeletonPoseComputeLocalQIterative(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop);
// Returns the rotation by value and takes no output pose, so a single node can be queried without
// a global pose at hand.
float4 SkeletonPoseComputeGlobalQScaled(const Skeleton& skeleton, const SkeletonPose& local, int32_t node);

int32_t SkeletonFindNode(const Skeleton& skeleton, uint32_t id);
int32_t SkeletonFindAncestorById(const Skeleton& skeleton, int32_t node, uint32_t id);
void SkeletonBuildIndexMap(int32_t* map, const Skeleton& skeletonA, const Skeleton& skeletonB);
// The map has to come from the same two skeletons, passed in the same order, because its entries
// are node indices into them.
void SkeletonBuildReverseIndexMap(int32_t* reverse, const int32_t* map, const Skeleton& skeletonA, const Skeleton& skeletonB);
void SkeletonFlagChain(const Skeleton& skeleton, uint32_t* words, int32_t node, int32_t stop, uint32_t bits);
