/*
 * Checks, resets and upgrades the index maps that tie an avatar's skeleton to its human and
 * root-motion skeletons. The header's Transfer calls in here after reading: validity first, since
 * the reverse-map upgrade indexes through the human map, then the upgrades, then validity again
 * over what they built. Each upgrade makes all its allocations before it changes the constant, so
 * a refused allocation leaves the constant as it was.
 */
#include "Modules/animation/runtime/human/AvatarConstant.h"

#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cstring>
#include <new>

namespace
{
uint32_t NodeCount(const OffsetPtr<Skeleton>& skeleton)
{
    return skeleton.IsNull() ? 0 : skeleton->m_Count;
}

// An empty list passes even with a null pointer, but a count without an array fails. The sign is
// tested before the cast to unsigned. With limit 0 just -1 can pass: {0, -1} fails there but
// passes for limit 1.
bool IndicesWithin(const int32_t* indices, uint32_t count, uint32_t limit, bool noneAllowed)
{
    if (count != 0 && indices == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!(noneAllowed && indices[i] == -1) && (indices[i] < 0 || uint32_t(indices[i]) >= limit))
            return false;
    return true;
}

// Null means either a count of 0 or a refused allocation, so callers must look at the count as
// well to tell failure from an empty map.
int32_t* AllocateIndices(uint32_t count, RuntimeAllocator& allocator)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(size_t(count) * sizeof(int32_t), alignof(int32_t));
    if (memory != nullptr)
        memset(memory, 0, size_t(count) * sizeof(int32_t));
    return static_cast<int32_t*>(memory);
}
} // namespace

bool IsAvatarConstantValid(const AvatarConstant& constant)
{
    // A missing skeleton counts as 0 nodes, so every index into it must then be -1.
    const uint32_t avatarNodes = NodeCount(constant.m_AvatarSkeleton);
    if (constant.m_RootMotionBoneIndex != -1 && (constant.m_RootMotionBoneIndex < 0 || uint32_t(constant.m_RootMotionBoneIndex) >= avatarNodes))
        return false;
    const Human* human = constant.m_Human.Get();
    const uint32_t humanNodes = human != nullptr ? NodeCount(human->m_Skeleton) : 0;
    // Without a human this size check is skipped, but humanNodes is 0, so the reverse map may hold
    // nothing but -1.
    if (human != nullptr && constant.m_HumanSkeletonIndexCount != humanNodes)
        return false;
    return IndicesWithin(constant.m_HumanSkeletonIndexArray.Get(), constant.m_HumanSkeletonIndexCount, avatarNodes, true) &&
           IndicesWithin(constant.m_HumanSkeletonReverseIndexArray.Get(), constant.m_HumanSkeletonReverseIndexCount, humanNodes, true) &&
           IndicesWithin(constant.m_RootMotionSkeletonIndexArray.Get(), constant.m_RootMotionSkeletonIndexCount, avatarNodes, true);
}

void ResetAvatarConstant(AvatarConstant& constant)
{
    // Rebuilding in place keeps the address and takes the defaults from the member initialisers
    // alone.
    constant.~AvatarConstant();
    new (&constant) AvatarConstant;
}

bool UpgradeAvatarConstantRootMotion(AvatarConstant& constant, RuntimeAllocator* allocator)
{
    const Skeleton* avatar = constant.m_AvatarSkeleton.Get();
    const SkeletonPose* pose = constant.m_AvatarSkeletonPose.Get();
    if (constant.m_RootMotionBoneIndex == -1 || avatar == nullptr || pose == nullptr)
        return true;
    if (allocator == nullptr)
        return false;
    // Each step runs only if the one before succeeded, so the single test below covers all three.
    // Null indices are a failure only when the avatar has nodes.
    Skeleton* skeleton = CreateSkeleton(avatar->m_Count, avatar->m_AxesCount, *allocator);
    SkeletonPose* skeletonPose = skeleton != nullptr ? CreateSkeletonPose(avatar->m_Count, *allocator) : nullptr;
    int32_t* indices = skeletonPose != nullptr ? AllocateIndices(avatar->m_Count, *allocator) : nullptr;
    if (skeletonPose == nullptr || (indices == nullptr && avatar->m_Count != 0))
    {
        CallOptionalAllocatorFree(indices, *allocator);
        DestroySkeletonPose(skeletonPose, *allocator);
        DestroySkeleton(skeleton, *allocator);
        return false;
    }
    CopySkeleton(*avatar, *skeleton);
    SkeletonPoseCopy(*pose, *skeletonPose);
    // The new skeleton is a full copy, node for node, so the map is the identity: root-motion node
    // 3 is avatar node 3.
    for (uint32_t i = 0; i < avatar->m_Count; ++i)
        indices[i] = int32_t(i);
    constant.m_RootMotionSkeleton.Set(skeleton);
    constant.m_RootMotionSkeletonPose.Set(skeletonPose);
    constant.m_RootMotionSkeletonIndexCount = avatar->m_Count;
    constant.m_RootMotionSkeletonIndexArray.Set(indices);
    return true;
}

bool UpgradeAvatarConstantReverseIndexMap(AvatarConstant& constant, RuntimeAllocator* allocator)
{
    const Human* human = constant.m_Human.Get();
    const Skeleton* avatar = constant.m_AvatarSkeleton.Get();
    if (human == nullptr || human->m_Skeleton.IsNull() || human->m_Skeleton->m_Count == 0)
        return true;
    if (allocator == nullptr)
        return false;
    const uint32_t avatarNodes = avatar != nullptr ? avatar->m_Count : 0;
    int32_t* reverse = AllocateIndices(avatarNodes, *allocator);
    if (reverse == nullptr && avatarNodes != 0)
        return false;
    // The map builder takes references, so a missing avatar is replaced by a default skeleton;
    // avatarNodes is 0 then and reverse is null.
    Skeleton emptyAvatar;
    SkeletonBuildReverseIndexMap(reverse, constant.m_HumanSkeletonIndexArray.Get(), *human->m_Skeleton, avatar != nullptr ? *avatar : emptyAvatar);
    constant.m_HumanSkeletonReverseIndexCount = avatarNodes;
    constant.m_HumanSkeletonReverseIndexArray.Set(reverse);
    return true;
}
