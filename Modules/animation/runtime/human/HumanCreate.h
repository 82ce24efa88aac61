#pragma once

// Building a human at run time: the creation defaults and masses, the built-in per-bone
// axes descriptions, and the set-up of root, scale, default pose and bone axes from the
// skeleton's reference pose.

#include "Modules/animation/runtime/human/Human.h"

struct BoneAxesDescription
{
    // Tangent form (not unit): x, y, z and w.
    float4 m_PreQ;
    float4 m_Up;
    float4 m_MinDegrees;
    float4 m_MaxDegrees;
    float4 m_Signs;
    uint32_t m_Type;
    // 0 the direction to a child node; 1 +x, 2 +y, 3 +z, -1 -x, -2 -y, otherwise -z.
    int32_t m_Selector;
};

void InitHuman(Human& human);
// Null, having freed what it took, when the allocator runs dry.
Human* CreateHuman(Skeleton* skeleton, SkeletonPose* pose, uint32_t handleCount, uint32_t colliderCount, RuntimeAllocator& allocator);
// Frees the handles, colliders and record; skeleton, pose and hands stay the caller's.
void DestroyHuman(Human* human, RuntimeAllocator& allocator);
void HumanMergeMissingBoneMasses(Human& human);
const BoneAxesDescription& HumanBoneAxesDescription(int32_t bone);
const BoneAxesDescription& HandBoneAxesDescription(int32_t fingerBone);
// Fills the node's Axes (nothing without any) in the global pose; child -1 for none.
void SkeletonBuildAxes(Skeleton& skeleton, const SkeletonPose& global, const BoneAxesDescription& description, int32_t node, int32_t child,
    bool normal, float lengthFactor);
void HandBuildAxes(const Hand& hand, const SkeletonPose& global, Skeleton& skeleton, bool normal);
// The bone mapping and masses set; global is the reference pose of the human's skeleton.
void HumanSetupFromPose(Human& human, const SkeletonPose& global);
void HumanCopyAxes(const Human& source, Human& destination);
