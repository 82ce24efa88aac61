// Where a skinned renderer is drawn and how big it is: a world matrix from its root
// bone (scale only where it cannot be avoided), bounds from every bone or from the
// stored local box, and the per-frame update of those for the skinned type.
#include "Runtime/meshes/SkinnedMeshRenderer.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SkinnedMeshRendererManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"

#include <atomic>
#include <new>
#include <utility>
#include <vector>

namespace skinned_bounds
{
// The transform-type bit that survives a rigid world matrix.
constexpr uint32_t kOddNegativeScaleBit = 4;

// The bone box, or false when it could not be computed or no bone box was non-empty
// (an empty result would put a centre that is not a number into culling).
bool BoundsFromBoneMatrices(const SkinnedMeshRenderer& renderer, const Matrix4x4f* matrices, int32_t count, AABB& out)
{
    // The comparisons are written so that a corner that is not a number fails them too. On failure
    // out is left untouched.
    Vector3f lo, hi;
    if (!renderer.ComputeBoundsFromBones(matrices, count, lo, hi) || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return false;
    out = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    return true;
}

// One update's data: the renderers whose transforms changed, collected by the jobs
// for the main thread, and the slots they touched.
struct SkinnedBoundsUpdateData : RendererUpdateJobData
{
    // Sized before the jobs run and never grown by them, so jobs can write to different entries
    // without a lock.
    std::vector<SkinnedMeshRenderer*> deferred;
    // Counts the renderers that asked for an entry, including those that found the array full, so
    // it can exceed the size of deferred.
    std::atomic<int32_t> deferredCount{0};
    // One bit per manager slot, 32 slots to a word.
    std::vector<std::atomic<uint32_t>> touched;
    bool trackTouched = false;
};

// The world matrix and boxes of a renderer with a valid cache, then the once-a-frame
// bookkeeping (any thread while nothing changes the hierarchy).
void UpdateCachedRenderer(SkinnedMeshRenderer& renderer, const SkinnedRendererCache& cache, AABB* bounds, int32_t frame)
{
    // Copied before the update replaces the world matrix, because the bookkeeping below needs the
    // old one as the previous matrix.
    const Matrix4x4f before = renderer.GetTransformInfoInternal().worldMatrix;
    const int32_t handle = renderer.GetSceneHandle();
    SkinnedMeshRendererManager::CalculateTransformAndBounds(renderer, cache,
        bounds != nullptr && handle != -1 ? &bounds[handle] : nullptr);
    renderer.ApplyPreviousMatrixBookkeeping(before, frame);
}

// One range of cached renderers for a worker.
struct BoundsRangeJobData
{
    SkinnedMeshRendererManager* manager;
    AABB* bounds;
    int32_t frame;
    SkinnedMeshRenderer* const* first;
    size_t count;
};

// Dereferences the cache unchecked: UpdateRemainingBounds puts only renderers with a valid cache
// into the ranges.
void UpdateBoundsRangeJob(void* userData)
{
    const BoundsRangeJobData& range = *static_cast<const BoundsRangeJobData*>(userData);
    for (size_t i = 0; i < range.count; ++i)
        UpdateCachedRenderer(*range.first[i], *range.manager->GetCache(range.first[i]->GetManagerIndex()), range.bounds,
            range.frame);
}
} // namespace skinned_bounds

// Fills out with the bones' world matrices, then multiplies each in place from the left, so the
// results lead from bind space to the space that matrix maps the world into.
bool SkinnedMeshRenderer::GetBoneMatricesRelativeTo(const Matrix4x4f& matrix, Matrix4x4f* out, int32_t count) const
{
    if (!SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*this, out, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        out[i] = matrix * out[i];
    return true;
}

// Gives the box in the root bone's own space. The root's full inverse is used, scale included, so
// UpdateTransformInfo has to apply that scale again when it places the box.
bool SkinnedMeshRenderer::CalculateRootBounds(AABB& out) const
{
    const Transform* root = GetActualRootBone();
    if (m_CachedMesh == nullptr || root == nullptr)
        return false;
    const int32_t count = GetBindPoseCount();
    StackOrTempArray<Matrix4x4f, 2000, 16> matrices(static_cast<size_t>(count));
    if (matrices.size() != size_t(count) || !GetBoneMatricesRelativeTo(root->GetWorldToLocalMatrix(), matrices.data(), count))
        return false;
    return skinned_bounds::BoundsFromBoneMatrices(*this, matrices.data(), count, out);
}

// Chooses the world matrix first, then the boxes that go with it. The boxes come either straight
// from the current bones or from m_AABB, which is recomputed only while m_DirtyAABB is set.
// Without a root bone the transform info keeps its old values.
void SkinnedMeshRenderer::UpdateTransformInfo()
{
    const Transform* root = GetActualRootBone();
    if (root == nullptr)
        return;
    TransformInfo& info = GetTransformInfoInternal();
    const TransformAccess access = root->GetTransformAccess();
    const Vector3f p = root->GetPosition();
    const Quaternionf q = root->GetRotation();
    const uint32_t t = access.hierarchy->ComputeTransformType(access.index);
    const Matrix4x4f full = root->GetLocalToWorldMatrix();
    // A renderer without a mesh counts as skinned, so wherever this is false m_CachedMesh is known
    // to be set.
    const bool skinnedMesh = m_CachedMesh == nullptr || m_CachedMesh->IsSkinned();

    // Set when worldMatrix is built from position and rotation although the root has more to its
    // transform; the local box must then carry the difference.
    bool hasScale = false;
    if (!skinnedMesh && m_Cloth == nullptr && t != 0)
    {
        info.worldMatrix = full;
        info.transformType = t;
    }
    else
    {
        info.worldMatrix.SetTR(p, q);
        // Drops the other type bits, as the matrix no longer holds what they describe: type 5
        // becomes 4 and type 2 becomes 0.
        info.transformType = t & skinned_bounds::kOddNegativeScaleBit;
        hasScale = t != 0;
    }

    // Computes the box afresh from the current bones in world space and turns it back into the
    // rigid local frame. This path leaves m_AABB and its dirty flag alone; if the bones give no
    // box, the stored one below is used instead.
    if (skinnedMesh && m_UpdateWhenOffscreen && m_CachedMesh != nullptr)
    {
        const int32_t count = GetBindPoseCount();
        StackOrTempArray<Matrix4x4f, 2000, 16> matrices(static_cast<size_t>(count));
        AABB world;
        if (matrices.size() == size_t(count)
            && SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*this, matrices.data(), count)
            && skinned_bounds::BoundsFromBoneMatrices(*this, matrices.data(), count, world))
        {
            info.worldAABB = world;
            info.localAABB = InverseRotateAABB(world, p, q);
            return;
        }
    }

    if (m_DirtyAABB)
    {
        SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
        if (skinnedMesh)
        {
            // On failure the box collapses to a point at the origin, but m_DirtyAABB stays set so
            // that the next update tries again. The manager is told only of a box that was really
            // computed.
            AABB box;
            if (CalculateRootBounds(box))
            {
                m_AABB = box;
                m_DirtyAABB = false;
                if (manager != nullptr)
                    manager->LocalAABBChanged(*this, m_AABB);
            }
            else
                m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        }
        else
        {
            m_AABB = m_CachedMesh->GetLocalAABB();
            m_DirtyAABB = false;
            if (manager != nullptr)
                manager->LocalAABBChanged(*this, m_AABB);
        }
    }
    info.localAABB = m_AABB;
    if (t == 0)
        info.worldAABB = RotateAABB(m_AABB, p, q);
    else
    {
        // The world box needs the full matrix even when worldMatrix is rigid, or the root's scale
        // would be lost.
        info.worldAABB = TransformAABB(m_AABB, full);
        if (hasScale)
        {
            // What remains after taking position and rotation out of the full matrix is the scale.
            // With a root scaled by 2, a box at the origin with half size 1 gets a local half size
            // of 2, which matches the scale-free worldMatrix.
            Matrix4x4f rigidInverse;
            rigidInverse.SetTRInverse(p, q);
            info.localAABB = TransformAABB(m_AABB, rigidInverse * full);
        }
    }
}

// Takes effect once per frame: a second update in the same frame returns early. Otherwise the
// previous matrix would be overwritten with this frame's own and the vertex buffers would be
// swapped back.
void SkinnedMeshRenderer::ApplyPreviousMatrixBookkeeping(const Matrix4x4f& before, int32_t frame)
{
    TransformInfo& info = GetTransformInfoInternal();
    if (info.lastUpdateFrame == frame)
        return;
    // A first update has no earlier matrix, so the current one stands in and the object shows no
    // motion.
    info.prevWorldMatrix = info.lastUpdateFrame == -1 ? info.worldMatrix : before;
    if (m_SkinnedMotionVectors)
        std::swap(m_SkinnedVertexBuffer, m_PreviousSkinnedVertexBuffer);
    info.lastUpdateFrame = frame;
}

// The skinned type's update callbacks ------------------------------------------------------

RendererUpdateJobData* SkinnedMeshRendererManager::PrepareBoundsUpdate(RendererRegistry* registry, MemoryLabel label)
{
    // Built in place in labelled memory, so it has to end with the explicit destructor call and
    // FreeWithLabel in FinishBoundsUpdate.
    auto* data = new (MallocWithLabel(sizeof(skinned_bounds::SkinnedBoundsUpdateData), 64, label))
        skinned_bounds::SkinnedBoundsUpdateData();
    data->bounds = registry != nullptr ? registry->GetBounds() : nullptr;
    data->frame = -1;
    if (SkinnedMeshRendererManager* manager = s_Instance)
    {
        // Caches are built here, before the jobs, so that the jobs only look them up. The invalid
        // count is read again afterwards: what is still invalid then is how many renderers may
        // need a deferred entry.
        if (manager->m_CacheInvalid.GetSetCount() != 0)
            for (int32_t slot = 0; slot < manager->GetSlotCount(); ++slot)
                if (manager->m_Renderers[slot] != nullptr)
                    manager->BuildCacheIfDue(slot);
        // Renderers without a cache are left to the main thread.
        data->deferred.resize(size_t(manager->m_CacheInvalid.GetSetCount()));
        // Touched slots matter only if some renderer has pending bounds, since FinishBoundsUpdate
        // uses them to skip those already done. The word count rounds up: 70 slots take 3 words.
        data->trackTouched = manager->m_PendingBounds.GetSetCount() != 0;
        if (data->trackTouched)
            data->touched = std::vector<std::atomic<uint32_t>>(size_t(manager->GetSlotCount() + 31) / 32);
    }
    return data;
}

RendererUpdateJobData* SkinnedMeshRendererManager::PrepareRendererBoundsUpdate(RendererRegistry* registry, Renderer& renderer,
    MemoryLabel label)
{
    // Gives this renderer's cache a chance to be built before the shared preparation counts the
    // invalid ones.
    const int32_t slot = static_cast<SkinnedMeshRenderer&>(renderer).GetManagerIndex();
    if (s_Instance != nullptr && slot != -1)
        s_Instance->BuildCacheIfDue(slot);
    RendererUpdateJobData* data = PrepareBoundsUpdate(registry, label);
    auto* skinned = static_cast<skinned_bounds::SkinnedBoundsUpdateData*>(data);
    // One entry is enough for one renderer, and it is needed even without a manager, when
    // PrepareBoundsUpdate leaves the array empty. With tracking off, FinishBoundsUpdate leaves the
    // pending renderers for a full update.
    skinned->deferred.resize(1);
    skinned->trackTouched = false;
    skinned->touched.clear();
    return data;
}

// Finds the renderer behind each changed transform and updates it at once if its cache is valid;
// otherwise it is handed to FinishBoundsUpdate through the deferred list.
void SkinnedMeshRendererManager::UpdateBoundsJob(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t,
    uint32_t count)
{
    auto& skinned = *static_cast<skinned_bounds::SkinnedBoundsUpdateData*>(data);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        SkinnedMeshRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<SkinnedMeshRenderer>() : nullptr;
        if (renderer == nullptr)
            continue;
        const SkinnedRendererCache* cache = s_Instance != nullptr ? s_Instance->GetValidCache(*renderer) : nullptr;
        if (cache != nullptr)
            skinned_bounds::UpdateCachedRenderer(*renderer, *cache, skinned.bounds, skinned.frame);
        else
        {
            // The atomic increment gives each caller an index of its own. Relaxed order is enough
            // for that, as the counter does not publish the entry written after it.
            const int32_t at = skinned.deferredCount.fetch_add(1, std::memory_order_relaxed);
            if (size_t(at) < skinned.deferred.size())
                skinned.deferred[size_t(at)] = renderer;
        }
        // Deferred renderers are marked too, because FinishBoundsUpdate computes them before it
        // looks at the pending ones. Slot 37 is bit 5 of word 1; the atomic OR keeps bits that
        // other jobs set in the same word.
        const int32_t slot = renderer->GetManagerIndex();
        if (skinned.trackTouched && slot != -1 && size_t(slot / 32) < skinned.touched.size())
            skinned.touched[size_t(slot / 32)].fetch_or(1u << (slot % 32), std::memory_order_relaxed);
    }
}

void SkinnedMeshRendererManager::UpdateBoundsWithoutCache(SkinnedMeshRenderer* const* renderers, size_t count, AABB* bounds,
    int32_t frame)
{
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        // A copy and not a reference, since UpdateTransformInfo overwrites this matrix in place.
        const Matrix4x4f before = renderer.GetTransformInfoInternal().worldMatrix;
        renderer.UpdateTransformInfo();
        renderer.ApplyPreviousMatrixBookkeeping(before, frame);
        const int32_t handle = renderer.GetSceneHandle();
        // A handle of -1 means there is no entry in the registry's bounds; the renderer's own
        // transform info is updated all the same.
        if (bounds != nullptr && handle != -1)
            bounds[handle] = renderer.GetTransformInfoInternal().worldAABB;
    }
}

// Updates the renderers whose slot bit is set. Each such slot must hold a renderer, as the
// pointers are used without a check; FinishBoundsUpdate leaves empty slots out of the bits.
void SkinnedMeshRendererManager::UpdateRemainingBounds(const uint32_t* bits, int32_t slotCount, AABB* bounds, int32_t frame)
{
    dynamic_array<SkinnedMeshRenderer*> uncached(kMemTempAlloc);
    dynamic_array<SkinnedMeshRenderer*> cached(kMemTempAlloc);
    uncached.reserve(size_t(m_CacheInvalid.GetSetCount()));
    cached.reserve(size_t(slotCount));
    for (int32_t slot = 0; slot < slotCount; ++slot)
    {
        if ((bits[size_t(slot / 32)] & (1u << (slot % 32))) == 0)
            continue;
        if (m_CacheInvalid.IsSet(slot) || m_Caches[slot] == nullptr)
            uncached.push_back(m_Renderers[slot]);
        else
            cached.push_back(m_Renderers[slot]);
    }
    // With no cached renderers there is nothing to share out, so no jobs are set up.
    if (cached.empty())
    {
        UpdateBoundsWithoutCache(uncached.data(), uncached.size(), bounds, frame);
        return;
    }
    // The cached renderers on workers while the main thread computes the others.
    JobRange ranges[16];
    const size_t rangeCount = SplitIntoJobRanges(ranges, cached.size(), 1);
    // The jobs get pointers into this array and into cached, so both must stay alive and unchanged
    // until the waits below are done.
    skinned_bounds::BoundsRangeJobData rangeData[16];
    JobWaitHandle handles[16];
    {
        JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchUnlimited);
        for (size_t r = 0; r < rangeCount; ++r)
        {
            rangeData[r] = {this, bounds, frame, cached.data() + ranges[r].startIndex, size_t(ranges[r].count)};
            // An empty range gets no job and its handle stays empty, which the wait loop checks
            // for.
            if (ranges[r].count != 0)
                dispatcher.ScheduleJob(handles[r], skinned_bounds::UpdateBoundsRangeJob, &rangeData[r]);
        }
        // Kicked before the main thread starts on its own share, so that the two run side by side.
        dispatcher.KickJobs();
        UpdateBoundsWithoutCache(uncached.data(), uncached.size(), bounds, frame);
        for (size_t r = rangeCount; r-- > 0;)
            if (!handles[r].IsEmpty())
                WaitForJobs(handles[r]);
    }
}

// Completes an update in a fixed order: first the renderers the jobs deferred, then those with
// pending bounds that no job touched, and last the release of the data. It must run after the jobs
// have finished, since it reads their results and then frees them.
void SkinnedMeshRendererManager::FinishBoundsUpdate(RendererUpdateJobData* data, MemoryLabel label)
{
    auto* skinned = static_cast<skinned_bounds::SkinnedBoundsUpdateData*>(data);
    // The counter may have run past the array, and only entries inside it were written.
    const size_t deferred = std::min(size_t(skinned->deferredCount.load()), skinned->deferred.size());
    UpdateBoundsWithoutCache(skinned->deferred.data(), deferred, skinned->bounds, skinned->frame);
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager != nullptr && skinned->trackTouched)
    {
        dynamic_array<uint32_t> pending(kMemTempAlloc);
        // Covers only slots that exist now and also have a touched bit: 3 words hold 96 bits, but
        // with 70 slots the limit is 70.
        const int32_t slots = std::min<int32_t>(manager->GetSlotCount(), int32_t(skinned->touched.size() * 32));
        pending.resize_initialized(size_t(slots + 31) / 32, 0u);
        for (int32_t slot = 0; slot < slots; ++slot)
        {
            const bool touched = (skinned->touched[size_t(slot / 32)].load() & (1u << (slot % 32))) != 0;
            // A touched renderer already has this frame's bounds, so computing it again would be
            // wasted work.
            if (manager->m_PendingBounds.IsSet(slot) && !touched && manager->m_Renderers[slot] != nullptr)
                pending[size_t(slot / 32)] |= 1u << (slot % 32);
            // Cleared for touched and empty slots as well, so that no old request carries over
            // into the next update.
            manager->m_PendingBounds.Set(slot, false);
        }
        manager->UpdateRemainingBounds(pending.data(), slots, skinned->bounds, skinned->frame);
    }
    skinned->~SkinnedBoundsUpdateData();
    FreeWithLabel(skinned, label);
}
