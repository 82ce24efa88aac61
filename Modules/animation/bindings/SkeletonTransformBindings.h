#pragma once

// What ties an avatar's skeleton nodes to the Transforms of a hierarchy: the transform
// that plays each node (found by path below the root), or, for a flattened hierarchy,
// the root's exposed children with the skeleton node each stands for; and the copies
// of a skeleton pose to and from those transforms. A destroyed transform drops out of
// the record at once. Built when an Animator binds, destroyed with the allocator it was
// built with when it unbinds. Main thread.

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RuntimeAllocator;
class Transform;
struct AvatarConstant;
struct SkeletonPose;

struct TransformPathEntry
{
    uint32_t pathHash;
    Transform* transform;
    // The skeleton node or name entry of the path, -1 when none.
    int32_t index;
};

struct ExposedTransform
{
    Transform* transform;
    int32_t pathIndex;
    int32_t boneIndex;
};

struct SkeletonTransformBindings
{
    uint64_t nodeCount = 0;
    Transform** nodeTransforms = nullptr;
    int32_t rootObjectID = 0;
    uint64_t exposedCount = 0;
    ExposedTransform* exposed = nullptr;
    // The transforms' local positions and rotations when the record was built.
    SkeletonPose* defaultPose = nullptr;
};

// Depth first, parent before children: every transform below t with its path hash (the
// complement of the running state) and its node index, by the avatar skeleton's ids or
// else by the node name ids.
void CollectTransformPaths(Transform& transform, uint32_t state, dynamic_array<TransformPathEntry>& out, const AvatarConstant& avatar,
    bool bySkeleton);
// The human bones, their ancestors up to the skeleton root, and nothing for an avatar
// without Human; the first transform met for a path plays its node. Null when the
// allocator runs dry.
SkeletonTransformBindings* CreateHumanTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator);
// The avatar skeleton an Animator plays through its Transforms: a human's as above, every
// node of any other avatar's skeleton. Null when the allocator runs dry.
SkeletonTransformBindings* CreateSkeletonTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator);
// The root's direct children named by the avatar (or whose skinned mesh's root bone is
// a skeleton node), each with its node.
SkeletonTransformBindings* CreateExposedTransformBindings(Transform& root, const AvatarConstant& avatar, RuntimeAllocator& allocator);
void DestroySkeletonTransformBindings(SkeletonTransformBindings* bindings, RuntimeAllocator& allocator);

// Local positions and rotations of the bound nodes; scales are neither read nor
// written. The write uses the non-notifying setters with the change mask: the caller
// notifies once for the hierarchy.
void ReadPoseFromTransforms(const SkeletonTransformBindings& bindings, SkeletonPose& pose);
void WritePoseToTransforms(const SkeletonTransformBindings& bindings, const SkeletonPose& pose, uint8_t firstNode, uint64_t changeMask);
