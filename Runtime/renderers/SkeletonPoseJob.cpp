/*
 * Builds and frees the input block for the animation module's skeleton-pose job.
 * CreateSkeletonPoseJob binds the Animator if needed, fills a job on the stack through Init, and
 * copies it to the heap only on success; ReleaseSkeletonPoseJob undoes both the reference and the
 * allocation.
 */
#include "Runtime/renderers/SkeletonPoseJob.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <cstdint>

SkeletonPoseJobFunctionType SkeletonPoseJobFunction = nullptr;

void SkeletonPoseJob::SetOutput(Matrix4x4f* matrices)
{
    // The low four bits must be zero: 0x1010 passes, 0x1008 leaves 8 and logs. Null passes too.
    if ((reinterpret_cast<uintptr_t>(matrices) & 15u) != 0)
        LogMessage("Skin matrices must be 16-byte aligned", 0, "", __LINE__, 1);
    output = matrices;
}

bool SkeletonPoseJob::Init(const SkinnedMeshRenderer& renderer, Matrix4x4f* matrices, int32_t count, bool withMeshData,
    bool worldMatrices, bool release)
{
    Object* bound = renderer.GetBoundAnimator();
    Mesh* mesh = renderer.GetCachedMesh();
    if (renderer.GetSkeletonIndices().empty() || SkeletonPoseJobFunction == nullptr || bound == nullptr || mesh == nullptr)
        return false;
    animator = bound;
    // Borrowed from the renderer, so its index array must not be resized or destroyed while the
    // job may read it.
    skeletonIndices = renderer.GetSkeletonIndices().data();
    rootSkeletonIndex = renderer.GetRootSkeletonIndex();
    boneCount = count;
    // Taken after the checks above, so a failed Init holds no reference that needs releasing.
    sharedMeshData = withMeshData ? mesh->AcquireSharedMeshData() : nullptr;
    modeFlag = worldMatrices ? 1 : 0;
    animatorTransform = TransformAccess{};
    if (bound->IsDerivedFrom(&Component::s_TypeRecord))
        if (GameObject* owner = static_cast<Component*>(bound)->GetGameObjectPtr())
            if (Transform* transform = owner->GetTransformPtr())
                animatorTransform = transform->GetTransformAccess();
    releaseAfterUse = release ? 1 : 0;
    output = nullptr;
    SetOutput(matrices);
    return true;
}

SkeletonPoseJob* CreateSkeletonPoseJob(SkinnedMeshRenderer& renderer, Matrix4x4f* output, int32_t boneCount,
    SkeletonPoseMatrices matrices)
{
    if (renderer.GetSkeletonIndices().empty())
        renderer.BindAnimator();
    const bool world = matrices == SkeletonPoseMatrices::kWorld;
    SkeletonPoseJob filled;
    // Null stands in for the output until the job is on the heap. World matrices need no bind
    // poses, so only the skin kind takes the mesh data reference.
    if (!filled.Init(renderer, nullptr, boneCount, !world, world, true))
        return nullptr;
    auto* job = static_cast<SkeletonPoseJob*>(MallocWithLabel(sizeof(SkeletonPoseJob), 16, kMemTempJobAlloc));
    *job = filled;
    job->SetOutput(output);
    return job;
}

void ReleaseSkeletonPoseJob(SkeletonPoseJob* job)
{
    if (job == nullptr)
        return;
    // Must precede the free, since the pointer is read from the block; it is null for world-matrix
    // jobs.
    if (job->sharedMeshData != nullptr)
        job->sharedMeshData->Release();
    FreeWithLabel(job, kMemTempJobAlloc);
}
