#pragma once

// The compiled avatar: its skeleton with two poses and node name ids, the optional
// humanoid description, the index maps between the human and the avatar skeleton,
// and the root-motion bone with its own skeleton. One blob, read-only once built.

#include "Modules/animation/runtime/human/Human.h"

#include <cstdint>

struct alignas(16) AvatarConstant
{
    static const char* GetTypeString() { return "AvatarConstant"; }
    static constexpr int16_t kVersion = 3;

    OffsetPtr<Skeleton> m_AvatarSkeleton;
    OffsetPtr<SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<SkeletonPose> m_DefaultPose;
    uint32_t m_SkeletonNameIDCount = 0;
    OffsetPtr<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<Human> m_Human;
    // Per human skeleton node: the avatar node with the same id, -1 when none.
    uint32_t m_HumanSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonIndexArray;
    // Per avatar node: the human skeleton node mapped to it, -1 when none.
    uint32_t m_HumanSkeletonReverseIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonReverseIndexArray;
    int32_t m_RootMotionBoneIndex = -1;
    xform m_RootMotionBoneX = xformIdentity();
    OffsetPtr<Skeleton> m_RootMotionSkeleton;
    OffsetPtr<SkeletonPose> m_RootMotionSkeletonPose;
    // Per root-motion skeleton node: the avatar node.
    uint32_t m_RootMotionSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_RootMotionSkeletonIndexArray;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

static_assert(sizeof(AvatarConstant) == 176, "blob layout");

// Whether every index of the constant stays inside the skeleton it points into, and
// the human index map has one entry per human skeleton node.
bool IsAvatarConstantValid(const AvatarConstant& constant);
// Back to the defaults, pieces dropped (not freed: they belong to the reader's allocator).
void ResetAvatarConstant(AvatarConstant& constant);
// Constants stored before the root-motion skeleton: it is rebuilt from the avatar
// skeleton and pose (nothing when either is missing or no bone carries root motion).
// Both upgrades return false when the allocator refuses the new pieces.
bool UpgradeAvatarConstantRootMotion(AvatarConstant& constant, RuntimeAllocator* allocator);
// Constants stored before the reverse map: it is built from the human index map.
bool UpgradeAvatarConstantReverseIndexMap(AvatarConstant& constant, RuntimeAllocator* allocator);

template<class TransferFunction>
void AvatarConstant::Transfer(TransferFunction& transfer)
{
    SetBlobVersion(transfer, kVersion);
    transfer.Transfer(m_AvatarSkeleton, "m_AvatarSkeleton");
    transfer.Transfer(m_AvatarSkeletonPose, "m_AvatarSkeletonPose");
    transfer.Transfer(m_DefaultPose, "m_DefaultPose");
    TransferBlobArray(m_SkeletonNameIDCount, m_SkeletonNameIDArray, "m_SkeletonNameIDArray", transfer);
    transfer.Transfer(m_Human, "m_Human");
    TransferBlobArray(m_HumanSkeletonIndexCount, m_HumanSkeletonIndexArray, "m_HumanSkeletonIndexArray", transfer);
    TransferBlobArray(m_HumanSkeletonReverseIndexCount, m_HumanSkeletonReverseIndexArray, "m_HumanSkeletonReverseIndexArray", transfer);
    transfer.Transfer(m_RootMotionBoneIndex, "m_RootMotionBoneIndex");
    transfer.Transfer(m_RootMotionBoneX, "m_RootMotionBoneX");
    transfer.Transfer(m_RootMotionSkeleton, "m_RootMotionSkeleton");
    transfer.Transfer(m_RootMotionSkeletonPose, "m_RootMotionSkeletonPose");
    TransferBlobArray(m_RootMotionSkeletonIndexCount, m_RootMotionSkeletonIndexArray, "m_RootMotionSkeletonIndexArray", transfer);
    AlignBlobStream(transfer);
    if constexpr (TransferFunction::IsReading())
    {
        // Indices are checked before the upgrades index with them and again after;
        // a failing constant, or one whose read failed part-way (a piece rejected, a
        // cut stream), is left at the defaults and the read reported corrupt.
        const bool readFailed = transfer.GetCachedReader().IsOutOfBounds();
        bool valid = !readFailed && IsAvatarConstantValid(*this);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            RuntimeAllocator* allocator = BlobTransferDetail::AllocatorOf(transfer);
            if (valid && transfer.IsVersionAtMost(1))
                valid = UpgradeAvatarConstantRootMotion(*this, allocator);
            if (valid && transfer.IsVersionAtMost(2))
                valid = UpgradeAvatarConstantReverseIndexMap(*this, allocator);
            valid = valid && IsAvatarConstantValid(*this);
        }
        if (!valid)
        {
            ResetAvatarConstant(*this);
            if (!readFailed)
                BlobTransferDetail::FailRead(transfer);
        }
    }
}
