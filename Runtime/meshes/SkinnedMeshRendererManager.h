#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/SlotTable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class Renderer;
class RendererRegistry;
struct RendererUpdateJobData;
class SkinnedMeshRenderer;
struct SkinnedRendererCache;
struct TransformAccess;

// Keeps every skinned renderer in the scene in one slot table and answers, per frame:
// which renderers to skin (visible or updated off screen), which have a valid transform
// cache and which caches a hierarchy change throws away (root buckets), which need
// their bounds every frame, and which carry a cloth. Exactly one manager, from the
// skinned renderer's class initialisation to its clean-up. Main thread only; the bounds
// jobs read the flag sets and per-slot arrays while the main thread waits for them.
class SkinnedMeshRendererManager
{
public:
    static constexpr int32_t kRootBucketCount = 1024;

    static void StaticInitialize();
    static void StaticDestroy();
    // Null before initialisation and after clean-up.
    static SkinnedMeshRendererManager* Get() { return s_Instance; }
    static int32_t GetRendererSystem() { return s_RendererSystem; }
    static int32_t GetRootSystem() { return s_RootSystem; }

    // Renderer notifications; all but AddRenderer ignore a renderer without a slot.
    void AddRenderer(SkinnedMeshRenderer& renderer);
    void RemoveRenderer(SkinnedMeshRenderer& renderer);
    void InvalidateCache(SkinnedMeshRenderer& renderer);
    void SetVisible(SkinnedMeshRenderer& renderer, bool visible);
    // Called before the renderer stores the value.
    void SetUpdateWhenOffscreen(SkinnedMeshRenderer& renderer, bool value);
    void RefreshRenderer(SkinnedMeshRenderer& renderer);
    void RootBoneChanged(SkinnedMeshRenderer& renderer);
    void LocalAABBChanged(SkinnedMeshRenderer& renderer, const AABB& box);
    int32_t GetVisibleCount() const { return m_Visible.GetSetCount(); }

    // Selects the visible or off-screen-updated renderers whose having no cloth equals
    // withoutCloth, in ascending slot order, and hands them to the renderer's batch
    // skinning. selected, when given, receives the selection.
    void PrepareSkinning(bool withoutCloth, dynamic_array<SkinnedMeshRenderer*>* selected);
    // The visible or off-screen-updated renderers with a cloth, each after its cloth pose.
    void CollectClothRenderers(dynamic_array<SkinnedMeshRenderer*>& list);
    // The pre-update callback of the skinned type: pending bounds for every slot whose
    // bounds are due every frame.
    static void QueuePerFrameBounds();

    // The bounds update of the skinned type (the renderer update manager's callbacks):
    // jobs hand the renderers of changed transforms to the main thread, which computes
    // them from their Transforms together with the bounds still due this frame.
    static RendererUpdateJobData* PrepareBoundsUpdate(RendererRegistry* registry, MemoryLabel label);
    static RendererUpdateJobData* PrepareRendererBoundsUpdate(RendererRegistry* registry, Renderer& renderer, MemoryLabel label);
    static void UpdateBoundsJob(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
        uint64_t systemMask, uint32_t count);
    static void FinishBoundsUpdate(RendererUpdateJobData* data, MemoryLabel label);
    static void UpdateBoundsWithoutCache(SkinnedMeshRenderer* const* renderers, size_t count, AABB* bounds, int32_t frame);

    // Hierarchy-change callbacks and the root invalidation they share.
    static void OnRendererHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    static void OnRootHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    void InvalidateCachesOfRoot(const GameObject& gameObject);

    // Caches: linked into the bucket of their root id with their interests.
    void RegisterCache(int32_t slot, SkinnedRendererCache* cache);
    void DestroyCache(int32_t slot);
    static uint32_t GetRootBucket(int32_t rootInstanceID);

    // Read access for the bounds update and the tests.
    const SlotTable& GetSlots() const { return m_Slots; }
    int32_t GetSlotCount() const { return m_Slots.GetCount(); }
    SkinnedMeshRenderer* GetRenderer(int32_t slot) const { return m_Renderers[slot]; }
    SkinnedRendererCache* GetCache(int32_t slot) const { return m_Caches[slot]; }
    int32_t GetNextInBucket(int32_t slot) const { return m_NextInBucket[slot]; }
    int32_t GetBucketHead(uint32_t bucket) const { return m_RootBuckets[bucket]; }
    const SlotTableFlagChannel& GetCacheInvalid() const { return m_CacheInvalid; }
    const SlotTableFlagChannel& GetVisible() const { return m_Visible; }
    const SlotTableFlagChannel& GetUpdateOffscreen() const { return m_UpdateOffscreen; }
    const SlotTableFlagChannel& GetBoundsEveryFrame() const { return m_BoundsEveryFrame; }
    SlotTableFlagChannel& GetPendingBounds() { return m_PendingBounds; }

private:
    SkinnedMeshRendererManager();
    ~SkinnedMeshRendererManager();
    void RefreshBoundsEveryFrame(int32_t slot);
    void InvalidateSlot(int32_t slot);
    void SetRendererInterest(const SkinnedMeshRenderer& renderer, bool interested);

    static SkinnedMeshRendererManager* s_Instance;
    static int32_t s_RendererSystem;
    static int32_t s_RootSystem;

    SlotTable m_Slots;
    SlotTableFlagChannel m_CacheInvalid{m_Slots, true, true};
    SlotTableFlagChannel m_Visible{m_Slots, false, true};
    SlotTableFlagChannel m_UpdateOffscreen{m_Slots, false, true};
    SlotTableFlagChannel m_BoundsEveryFrame{m_Slots, false, true};
    SlotTableFlagChannel m_PendingBounds{m_Slots, false, true};
    SkinnedMeshRenderer** m_Renderers = nullptr;
    SkinnedRendererCache** m_Caches = nullptr;
    int32_t* m_NextInBucket = nullptr;
    int32_t m_RootBuckets[kRootBucketCount];
};

// A slot's transform cache: the root it was built for (its bucket key) and the copy of
// the renderer's local box. One "Default" block, freed by the manager.
struct SkinnedRendererCache
{
    int32_t rootInstanceID = 0;
    AABB localAABB;
};

// The skinning stage of the player loop's update block.
void UpdateSkinnedMeshesStage();
