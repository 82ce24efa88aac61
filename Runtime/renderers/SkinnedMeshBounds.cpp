// Where a skinned renderer is drawn and how big it is: a world matrix from its root
// bone (scale only where it cannot be avoided), bounds from every bone or from the
// stored local box, and the per-frame update of those for the skinned type.
#include "Runtime/renderers/SkinnedMeshRenderer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/ArrayBlockLayout.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace skinned_bounds
{
// The transform-type bit that survives a rigid world matrix.
constexpr uint32_t kOddNegativeScaleBit = 4;

// The bone box, or false when it could not be computed or no bone box was non-empty
// (an empty result would put a centre that is not a number into culling).
bool BoundsFromBoneMatrices(const SkinnedMeshRenderer& renderer, const Matrix4x4f* matrices, int32_t count, AABB& out)
{
    // Each test passes only for an ordered box. An inverted box fails, and so does one holding a
    // NaN, because comparisons with NaN are false.
    Vector3f lo, hi;
    if (!renderer.ComputeBoundsFromBones(matrices, count, lo, hi) || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return false;
    // AABB takes a centre and half extents: corners (0, 0, 0) and (2, 4, 6) give centre (1, 2, 3)
    // and extent (1, 2, 3).
    out = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    return true;
}

// Jobs with an index of 16 or more get no touched set. Their pending slots look untouched to
// FinishBoundsUpdate and are computed again; the frame check in ApplyPreviousMatrixBookkeeping
// keeps that second pass from changing the previous matrix.
constexpr int32_t kTouchedSetCount = 16;

// One update's data, the header of one block: the renderers the jobs leave to the main
// thread and, per job index, the slots that job touched (a used word, then one bit per
// slot; all null when not tracking). The arrays follow in the same block.
struct BoundsUpdateData : RendererUpdateJobData
{
    uint32_t* touched[kTouchedSetCount];
    SkinnedMeshRenderer** deferred;
    // Counts attempts to defer, not stored entries, so it can end above deferredRoom and has to be
    // clamped before use.
    std::atomic<int32_t> deferredCount;
    // Entries deferred has room for; a job drops what does not fit.
    int32_t deferredRoom;
    // The manager's slot count when the block was made. It fixes the length of the touched sets,
    // even if the manager's own count changes later.
    int32_t slotCount;
    uint8_t trackTouched;
};

// The block for slotCount slots, with touched sets when tracking and room for
// deferredRoom renderers: the header, a pad to 64 bytes, the sets and a second pad,
// then the deferred array. Null when it cannot be allocated.
BoundsUpdateData* CreateBoundsUpdateData(RendererRegistry* registry, int32_t slotCount, bool trackTouched, int32_t deferredRoom, MemoryLabel label)
{
    // Room for the header, one entry per touched set, and the deferred array.
    ArrayBlockLayoutWithEntries<kTouchedSetCount + 2> layout;
    BoundsUpdateData* data = nullptr;
    uint32_t* touched[kTouchedSetCount] = {};
    SkinnedMeshRenderer** deferred = nullptr;
    layout.AddArray(&data, -1, sizeof(BoundsUpdateData), 1, 8);
    layout.AlignToCacheLine();
    if (trackTouched)
    {
        // Word 0 is the used flag and the bits start at word 1. For 70 slots that is 1 + (70 + 31)
        // / 32 = 1 + 3 = 4 words.
        const size_t words = 1 + size_t(slotCount + 31) / 32;
        for (uint32_t*& set : touched)
            layout.AddArray(&set, -1, sizeof(uint32_t), words, 4);
        layout.AlignToCacheLine();
    }
    layout.AddArray(&deferred, -1, sizeof(SkinnedMeshRenderer*), size_t(deferredRoom), 8);
    // The local pointers registered above get their addresses here and are still null before it.
    if (layout.Commit(label) == nullptr)
        return nullptr;
    // The block is raw memory, so the header is constructed in place and FinishBoundsUpdate has to
    // call its destructor by hand.
    new (data) BoundsUpdateData();
    InitRendererUpdateJobData(*data, registry);
    for (int32_t k = 0; k < kTouchedSetCount; ++k)
    {
        data->touched[k] = touched[k];
        // The bits stay uninitialised until a job first uses the set, so a set whose word 0 is
        // still 0 must not be read.
        if (touched[k] != nullptr)
            touched[k][0] = 0;
    }
    data->deferred = deferred;
    data->deferredCount.store(0, std::memory_order_relaxed);
    data->deferredRoom = deferredRoom;
    data->slotCount = slotCount;
    data->trackTouched = trackTouched ? 1 : 0;
    return data;
}

// The world matrix and boxes of a renderer with a valid cache, then the once-a-frame
// bookkeeping (any thread while nothing changes the hierarchy).
void UpdateCachedRenderer(SkinnedMeshRenderer& renderer, const SkinnedRendererCache& cache, AABB* bounds, int32_t frame)
{
    // A copy, taken before the calculation below overwrites the matrix; it becomes the previous
    // matrix.
    const Matrix4x4f before = renderer.GetTransformInfoInternal().worldMatrix;
    const int32_t handle = renderer.GetSceneHandle();
    // A scene handle of -1 means there is no entry in the bounds array, so null is passed instead
    // of an address.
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

// Dereferences the cache without a test, so a range may only hold renderers whose slot has one;
// UpdateRemainingBounds sorts them beforehand.
void UpdateBoundsRangeJob(void* userData)
{
    const BoundsRangeJobData& range = *static_cast<const BoundsRangeJobData*>(userData);
    for (size_t i = 0; i < range.count; ++i)
        UpdateCachedRenderer(*range.first[i], *range.manager->GetCache(range.first[i]->GetManagerIndex()), range.bounds,
            range.frame);
}
} // namespace skinned_bounds

// The bones come out in world space and are then multiplied in place, with the given matrix on the
// left. A world-to-local matrix thus yields bones in that transform's space.
bool SkinnedMeshRenderer::GetBoneMatricesRelativeTo(const Matrix4x4f& matrix, Matrix4x4f* out, int32_t count)
{
    if (!SkinnedMeshRendererManager::CalculateBoneWorldMatrices(*this, out, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        out[i] = matrix * out[i];
    return true;
}

// The bone box in the root bone's local space, which is the space m_AABB is kept in. False means
// out holds no usable box.
bool SkinnedMeshRenderer::CalculateRootBounds(AABB& out)
{
    const Transform* root = GetActualRootBone();
    if (m_CachedMesh == nullptr || root == nullptr)
        return false;
    const int32_t count = GetBindPoseCount();
    // A size other than count means the storage could not be had, so the matrices must not be
    // written.
    StackOrTempArray<Matrix4x4f, 2000, 16> matrices(static_cast<size_t>(count));
    if (matrices.size() != size_t(count) || !GetBoneMatricesRelativeTo(root->GetWorldToLocalMatrix(), matrices.data(), count))
        return false;
    return skinned_bounds::BoundsFromBoneMatrices(*this, matrices.data(), count, out);
}

// Fills the matrix, type and both boxes from the root bone, and changes nothing when there is no
// such transform. The local box is kept in the space of worldMatrix: where scale is left out of
// the matrix, it has to go into the box.
void SkinnedMeshRenderer::UpdateTransformInfo()
{
    const Transform* root = GetActualRootBone();
    if (root == nullptr)
        return;
    TransformInfo& info = GetTransformInfoInternal();
    const TransformAccess access = root->GetTransformAccess();
    const Vector3f p = root->GetPosition();
    const Quaternionf q = root->GetRotation();
    // Zero is treated as position and rotation only; other values take the paths that account for
    // scale.
    const uint32_t t = access.hierarchy->ComputeTransformType(access.index);
    const Matrix4x4f full = root->GetLocalToWorldMatrix();
    // A missing mesh counts as skinned. The non-skinned branch below relies on that when it reads
    // m_CachedMesh without a null test.
    const bool skinnedMesh = m_CachedMesh == nullptr || m_CachedMesh->IsSkinned();

    bool hasScale = false;
    if (!skinnedMesh && m_Cloth == nullptr && t != 0)
    {
        // The scale stays in the matrix here, so the local box needs no correction and hasScale
        // remains false.
        info.worldMatrix = full;
        info.transformType = t;
    }
    else
    {
        info.worldMatrix.SetTR(p, q);
        // With scale gone from the matrix, its type bits go too: type 5 becomes 4, type 1 becomes
        // 0.
        info.transformType = t & skinned_bounds::kOddNegativeScaleBit;
        hasScale = t != 0;
    }

    // Takes the box from the current pose instead of the stored one. If a step fails, control
    // falls through to m_AABB; on success m_AABB and its dirty flag are left as they were.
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
            AABB box;
            // Success stores the box, clears the flag and tells the manager. Failure leaves a zero
            // box with the flag still set, so the next update tries again.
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
        info.worldAABB = TransformAABB(m_AABB, full);
        if (hasScale)
        {
            Matrix4x4f rigidInverse;
            rigidInverse.SetTRInverse(p, q);
            // Moves the scale into the local box. With a root scaled by 2 and a stored extent of
            // (1, 1, 1), rigidInverse * full is a plain scale by 2, so the local extent becomes
            // (2, 2, 2) to match the scale-free world matrix.
            info.localAABB = TransformAABB(m_AABB, rigidInverse * full);
        }
    }
}

// Expects the new world matrix to be in place already and the old one in before. It acts once per
// frame number, since a second run would swap the vertex buffers back.
void SkinnedMeshRenderer::ApplyPreviousMatrixBookkeeping(const Matrix4x4f& before, int32_t frame)
{
    TransformInfo& info = GetTransformInfoInternal();
    if (info.lastUpdateFrame == frame)
        return;
    // A value of -1 marks a renderer that was never updated. It has no old matrix, so the current
    // one is used and the first frame shows no motion.
    info.prevWorldMatrix = info.lastUpdateFrame == -1 ? info.worldMatrix : before;
    if (m_SkinnedMotionVectors)
        std::swap(m_SkinnedVertexBuffer, m_PreviousSkinnedVertexBuffer);
    info.lastUpdateFrame = frame;
}

// Unlike ApplyPreviousMatrixBookkeeping, this has no frame check of its own around the swap, so
// two calls in a row undo each other's swap.
void SkinnedMeshRenderer::RefreshPreviousMatrix()
{
    Renderer::RefreshPreviousMatrix();
    if (m_SkinnedMotionVectors)
        std::swap(m_SkinnedVertexBuffer, m_PreviousSkinnedVertexBuffer);
}

// The skinned type's update callbacks ------------------------------------------------------

RendererUpdateJobData* SkinnedMeshRendererManager::PrepareBoundsUpdate(RendererRegistry* registry, MemoryLabel label)
{
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager == nullptr)
        return skinned_bounds::CreateBoundsUpdateData(registry, 0, false, 0, label);
    // Caches that are due are built before the jobs look at them. The invalid count is read again
    // after this loop, so the deferred array is sized for the renderers that still have none.
    if (manager->m_CacheInvalid.GetSetCount() != 0)
        for (int32_t slot = 0; slot < manager->GetSlotCount(); ++slot)
            if (manager->m_Renderers[slot] != nullptr)
                manager->BuildCacheIfDue(slot);
    // Renderers without a cache are left to the main thread.
    return skinned_bounds::CreateBoundsUpdateData(registry, manager->GetSlotCount(), manager->m_PendingBounds.GetSetCount() != 0,
        manager->m_CacheInvalid.GetSetCount(), label);
}

RendererUpdateJobData* SkinnedMeshRendererManager::PrepareRendererBoundsUpdate(RendererRegistry* registry, Renderer& renderer,
    MemoryLabel label)
{
    const int32_t slot = static_cast<SkinnedMeshRenderer&>(renderer).GetManagerIndex();
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager != nullptr && slot != -1)
        manager->BuildCacheIfDue(slot);
    // A single renderer needs room for one deferred entry. Tracking is off, so FinishBoundsUpdate
    // leaves the pending slots for a later full update.
    return skinned_bounds::CreateBoundsUpdateData(registry,
        manager != nullptr ? manager->GetSlotCount() : 0, false, 1, label);
}

void SkinnedMeshRendererManager::UpdateBoundsJob(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
    uint64_t, uint32_t count)
{
    auto& skinned = *static_cast<skinned_bounds::BoundsUpdateData*>(data);
    // This job's touched set, cleared at its first use.
    uint32_t* touched = skinned.trackTouched && jobIndex < uint32_t(skinned_bounds::kTouchedSetCount) ? skinned.touched[jobIndex] : nullptr;
    if (touched != nullptr && touched[0] == 0)
    {
        touched[0] = 1;
        std::memset(touched + 1, 0, size_t(skinned.slotCount + 31) / 32 * sizeof(uint32_t));
    }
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
            // The atomic add gives each caller its own index, so jobs can fill the shared array
            // without a lock.
            const int32_t at = skinned.deferredCount.fetch_add(1, std::memory_order_relaxed);
            if (at < skinned.deferredRoom)
                skinned.deferred[at] = renderer;
        }
        const int32_t slot = renderer->GetManagerIndex();
        // Deferred renderers are marked as well, so they are not computed again as pending. Slot
        // 37 sets bit 37 % 32 = 5 of word 1 + 37 / 32 = 2. The write is not atomic and relies on a
        // job index not running twice at once.
        if (touched != nullptr && slot != -1 && slot < skinned.slotCount)
            touched[1 + slot / 32] |= 1u << (slot % 32);
    }
}

// Same sequence as UpdateCachedRenderer, but through UpdateTransformInfo, which may also rewrite
// m_AABB and notify the manager.
void SkinnedMeshRendererManager::UpdateBoundsWithoutCache(SkinnedMeshRenderer* const* renderers, size_t count, AABB* bounds,
    int32_t frame)
{
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        const Matrix4x4f before = renderer.GetTransformInfoInternal().worldMatrix;
        renderer.UpdateTransformInfo();
        renderer.ApplyPreviousMatrixBookkeeping(before, frame);
        const int32_t handle = renderer.GetSceneHandle();
        if (bounds != nullptr && handle != -1)
            bounds[handle] = renderer.GetTransformInfoInternal().worldAABB;
    }
}

// Expects one bit per slot in bits, set only where the slot holds a renderer, because the pointers
// are used untested.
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
    if (cached.empty())
    {
        UpdateBoundsWithoutCache(uncached.data(), uncached.size(), bounds, frame);
        return;
    }
    // The cached renderers on workers while the main thread computes the others.
    JobRange ranges[16];
    // The three local arrays have 16 entries each, one per possible range.
    const size_t rangeCount = SplitIntoJobRanges(ranges, cached.size(), 1);
    skinned_bounds::BoundsRangeJobData rangeData[16];
    JobWaitHandle handles[16];
    {
        JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchUnlimited);
        for (size_t r = 0; r < rangeCount; ++r)
        {
            // The jobs read this data and the cached list through pointers, so both must stay
            // alive until the waits below are done.
            rangeData[r] = {this, bounds, frame, cached.data() + ranges[r].startIndex, size_t(ranges[r].count)};
            if (ranges[r].count != 0)
                dispatcher.ScheduleJob(handles[r], skinned_bounds::UpdateBoundsRangeJob, &rangeData[r]);
        }
        // Kicked before the main thread starts its own share, so that the two overlap.
        dispatcher.KickJobs();
        UpdateBoundsWithoutCache(uncached.data(), uncached.size(), bounds, frame);
        // Empty ranges were never scheduled, so their handles are still empty and are skipped.
        for (size_t r = rangeCount; r-- > 0;)
            if (!handles[r].IsEmpty())
                WaitForJobs(handles[r]);
    }
}

// Must run after the jobs have finished. It handles the deferred renderers first, then the pending
// ones no job reached, and then releases the block.
void SkinnedMeshRendererManager::FinishBoundsUpdate(RendererUpdateJobData* data, MemoryLabel label)
{
    auto* skinned = static_cast<skinned_bounds::BoundsUpdateData*>(data);
    // With 5 attempts and room for 3, only 3 entries were written.
    const size_t deferred = size_t(std::min(skinned->deferredCount.load(), skinned->deferredRoom));
    UpdateBoundsWithoutCache(skinned->deferred, deferred, skinned->bounds, skinned->frame);
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager != nullptr && skinned->trackTouched)
    {
        // The pending slots no job touched.
        dynamic_array<uint32_t> pending(kMemTempAlloc);
        // The manager's slot count may have changed since the block was made; the smaller count
        // keeps both sets of bits in range.
        const int32_t slots = std::min(manager->GetSlotCount(), skinned->slotCount);
        const size_t words = size_t(slots + 31) / 32;
        pending.resize_initialized(words, 0u);
        for (int32_t slot = 0; slot < slots; ++slot)
        {
            if (manager->m_PendingBounds.IsSet(slot) && manager->m_Renderers[slot] != nullptr)
                pending[size_t(slot / 32)] |= 1u << (slot % 32);
            // Cleared for touched slots too, as a job has already dealt with those.
            manager->m_PendingBounds.Set(slot, false);
        }
        // Removes what the jobs did: pending 1011 and touched 0010 leave 1001. Sets with a zero
        // used word hold uninitialised bits and are passed over.
        for (const uint32_t* touched : skinned->touched)
            if (touched[0] != 0)
                for (size_t w = 0; w < words; ++w)
                    pending[w] &= ~touched[1 + w];
        manager->UpdateRemainingBounds(pending.data(), slots, skinned->bounds, skinned->frame);
    }
    skinned->~BoundsUpdateData();
    // Frees the arrays along with the header, so the label must match the one the block was
    // created with.
    FreeWithLabel(skinned, label);
}
