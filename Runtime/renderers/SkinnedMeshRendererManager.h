#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/SlotTable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class Matrix4x4f;
class Renderer;
class RendererRegistry;
struct RendererUpdateJobData;
class SkinnedMeshRenderer;
struct SkinnedRendererCache;
struct TransformAccess;
struct TransformHierarchy;
class Transform;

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
    // The pending renderers of the set bits below slotCount: cached ones on workers,
    // the others on the main thread meanwhile; returns when all are done.
    void UpdateRemainingBounds(const uint32_t* bits, int32_t slotCount, AABB* bounds, int32_t frame);

    // Hierarchy-change callbacks and the root invalidation they share.
    static void OnRendererHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    static void OnRootHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    void InvalidateCachesOfRoot(const GameObject& gameObject);

    // Caches: linked into the bucket of their root id with their interests.
    void RegisterCache(int32_t slot, SkinnedRendererCache* cache);
    void DestroyCache(int32_t slot);
    static uint32_t GetRootBucket(int32_t rootInstanceID);
    // Build a slot's cache (the bounds preparation, for an invalid slot whose renderer's
    // box is set); false leaves nothing stored and the slot invalid.
    bool BuildBoneCache(int32_t slot);
    bool BuildSkeletonCache(int32_t slot);
    // Builds the slot's cache when it is invalid and the renderer's box is set.
    void BuildCacheIfDue(int32_t slot);
    static void FillCacheHeader(SkinnedRendererCache& cache, const SkinnedMeshRenderer& renderer, const Transform& root);
    // The world matrix, transform type and both boxes of a renderer with a valid cache,
    // from the hierarchy's local records alone (safe on a worker while nothing changes
    // the hierarchy); the world box also into boundsEntry when given.
    static void CalculateTransformAndBounds(SkinnedMeshRenderer& renderer, const SkinnedRendererCache& cache, AABB* boundsEntry);
    // The renderer's valid cache, or null.
    const SkinnedRendererCache* GetValidCache(const SkinnedMeshRenderer& renderer) const;
    // count world matrices of the renderer's bones (identity for a bone that does not
    // resolve); false, out untouched, when more are asked than there are bones, or no
    // bone resolves. A renderer driven by an Animator's skeleton is bound to it first
    // when it is not yet, so the main thread only calls this for such a renderer.
    static bool CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int32_t count);
    // count skin matrices: rootMatrix x bone world matrix x bind pose; false as above.
    static bool CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootMatrix, const Matrix4x4f* bindPoses,
        Matrix4x4f* out, int32_t count);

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

// A slot's transform cache: the part of the renderer's transform hierarchy its bones
// need, as nodes in parent-first order (node 0 stands for the space above the top), so
// every bone matrix comes from one forward pass over the hierarchy's local records.
// One "Default" block (header, then the arrays), freed by the manager; never changed in
// place but for localAABB.
struct SkinnedRendererCache
{
    enum Kind : uint8_t
    {
        kBoneCache = 0,
        kSkeletonCache = 1,
    };
    uint8_t kind = kBoneCache;
    // No mesh, a mesh with bone weights, or a cloth: drawn with a rigid world matrix.
    uint8_t skinned = 0;
    uint8_t anyBoneResolved = 0;
    // Bounds from every bone (update when off screen over a skinned mesh).
    uint8_t boundsFromBones = 0;
    // The root GameObject's instance id (the bucket key).
    int32_t rootInstanceID = 0;
    TransformHierarchy* hierarchy = nullptr;
    int32_t rendererIndex = 0;
    int32_t rootBoneIndex = 0;
    uint32_t nodeCount = 0;
    uint32_t boneCount = 0;
    int32_t boundsCount = 0;
    // Per node: its parent node and its hierarchy index (node 0: 0 and 0).
    uint32_t* parents = nullptr;
    uint32_t* nodeTransforms = nullptr;
    // Per bone: its node, 0 for a bone that was not found.
    uint32_t* boneNodes = nullptr;
    // Per non-empty bone box: the node carrying it and the box in bind space.
    uint32_t* boundsNodes = nullptr;
    AABB* bounds = nullptr;
    AABB localAABB;
    // The skeleton pose job of a skeleton cache; null for bone caches.
    void* skeletonJob = nullptr;
};

// Node matrices of a bone cache: nodes[0] = rootMatrix, nodes[k] = nodes[parent] x the
// local matrix of the node's hierarchy record. nodes holds nodeCount matrices.
void ComputeSkinnedCacheNodeMatrices(const SkinnedRendererCache& cache, const Matrix4x4f& rootMatrix, Matrix4x4f* nodes);

// The skinning stage of the player loop's update block.
void UpdateSkinnedMeshesStage();
