#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/TransformHierarchy.h"

#include <cstdint>

class Object;
class SkinnedMeshRenderer;
struct SharedMeshData;

// The input of the animation module's skeleton-pose job for a renderer driven by an
// Animator's skeleton: one "TempJobAlloc" block, 16-byte aligned. The job writes
// boneCount matrices to output, one per bone for the skeleton node its index names:
// with modeFlag set the node's world matrix; clear, that matrix relative to the root
// skeleton node (its rotation and position) and, with a mesh data reference, times the
// bone's bind pose. With releaseAfterUse it drops the reference and frees the block.
struct SkeletonPoseJob
{
    Object* animator;
    const uint16_t* skeletonIndices;
    uint32_t rootSkeletonIndex;
    int32_t boneCount;
    SharedMeshData* sharedMeshData;
    uint8_t modeFlag;
    TransformAccess animatorTransform;
    uint8_t releaseAfterUse;
    Matrix4x4f* output;

    // Fills the job for the renderer's bound Animator skeleton: boneCount matrices to
    // output (SetOutput), a counted reference on the mesh's shared data when
    // withMeshData, world matrices when worldMatrices. False, with the job untouched,
    // when the renderer has no skeleton indices, Animator or cached mesh, or no job
    // function is set.
    bool Init(const SkinnedMeshRenderer& renderer, Matrix4x4f* output, int32_t boneCount, bool withMeshData, bool worldMatrices,
        bool releaseAfterUse);
    // Stores the output; a pointer that is not 16-byte aligned logs "Skin matrices must
    // be 16-byte aligned" and is stored anyway.
    void SetOutput(Matrix4x4f* matrices);
};

// Set by the animation module at start-up (null before and after, when Animator-driven
// skinning is off); runs one SkeletonPoseJob passed as the job's data.
using SkeletonPoseJobFunctionType = void (*)(void* job);
extern SkeletonPoseJobFunctionType SkeletonPoseJobFunction;

// What a skeleton-pose job writes: the skin matrices (relative to the root skeleton node,
// times the bind poses, with a counted reference on the mesh's shared data) or the bones'
// world matrices.
enum class SkeletonPoseMatrices
{
    kSkin,
    kWorld,
};

// A job for the renderer's Animator writing boneCount matrices of the kind to output,
// released after use; a renderer without skeleton indices is bound to the Animator above
// first. Null when it still has none, no Animator is bound or no job function is set.
SkeletonPoseJob* CreateSkeletonPoseJob(SkinnedMeshRenderer& renderer, Matrix4x4f* output, int32_t boneCount,
    SkeletonPoseMatrices matrices);
// Drops the job's mesh data reference and frees it.
void ReleaseSkeletonPoseJob(SkeletonPoseJob* job);
