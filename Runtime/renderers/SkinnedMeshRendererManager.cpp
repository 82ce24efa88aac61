/*
 * Keeps a slot per skinned renderer and chooses, from per-slot flags, which ones are skinned in a
 * frame and which need new bounds. Renderer notifications change the flags and throw away the
 * slot's transform cache when it may no longer match. Caches whose root has the same instance id
 * hash are chained through a bucket table, so a hierarchy change at one root reaches its caches
 * without a scan of all slots. While a cache is registered, the dispatch watches the renderer's
 * transform and the root's, and its callbacks lead back to the same invalidation. Initialisation
 * must come first, since the callbacks and the per-frame entry points do nothing without the
 * instance.
 */
#include "Runtime/renderers/SkinnedMeshRendererManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/renderers/RendererUpdateManager.h"

#include <new>

SkinnedMeshRendererManager* SkinnedMeshRendererManager::s_Instance = nullptr;
int32_t SkinnedMeshRendererManager::s_RendererSystem = -1;
int32_t SkinnedMeshRendererManager::s_RootSystem = -1;

namespace
{
SkinnedMeshRenderer* const kNoSkinnedRenderer = nullptr;
SkinnedRendererCache* const kNoSkinnedCache = nullptr;
// Ends a bucket chain. It is -1 because 0 is a valid slot.
const int32_t kSkinnedBucketEnd = -1;

// Robert Jenkins' six-step 32-bit integer hash (the instance-id table's).
uint32_t JenkinsHash32(uint32_t a)
{
    a = (a + 0x7ed55d16) + (a << 12);
    a = (a ^ 0xc761c23c) ^ (a >> 19);
    a = (a + 0x165667b1) + (a << 5);
    a = (a + 0xd3a2646c) ^ (a << 9);
    a = (a + 0xfd7046c5) + (a << 3);
    a = (a ^ 0xb55a4f09) ^ (a >> 16);
    return a;
}

// Turns a dispatch system's interest in one transform on or off. It does nothing when there is no
// dispatch, when the system was never registered (id still -1) or when the transform has no
// hierarchy, so callers need not test for these.
void SetSkinnedInterest(const Transform& transform, int32_t system, bool interested)
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    const TransformAccess access = transform.GetTransformAccess();
    if (dispatch != nullptr && system >= 0 && access.hierarchy != nullptr)
        dispatch->SetSystemInterested(*access.hierarchy, uint32_t(access.index), system, interested);
}

// Resolves the id anew on each call, because a cache stores only the root's id and may outlive the
// root object. Id 0, an id that no longer resolves and an object of another type all give null,
// and callers then skip the interest change.
GameObject* GameObjectOfInstance(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&GameObject::s_TypeRecord) ? static_cast<GameObject*>(object) : nullptr;
}

void QueueSkinnedBoundsBeforeUpdate(RendererRegistry*, int32_t)
{
    SkinnedMeshRendererManager::QueuePerFrameBounds();
}

} // namespace

SkinnedMeshRendererManager::SkinnedMeshRendererManager()
{
    // The three arrays start as null members and are set up through the addresses given here;
    // nothing else in this file allocates them. They stay parallel, so one slot index reads the
    // renderer, its cache and its chain link.
    m_Slots.AddValueChannel(&m_Renderers, &kNoSkinnedRenderer, &kNoSkinnedRenderer);
    m_Slots.AddValueChannel(&m_Caches, &kNoSkinnedCache, &kNoSkinnedCache);
    m_Slots.AddValueChannel(&m_NextInBucket, &kSkinnedBucketEnd, &kSkinnedBucketEnd);
    SlotTable::FillWithMinusOne(m_RootBuckets, kRootBucketCount);
}

SkinnedMeshRendererManager::~SkinnedMeshRendererManager()
{
    // The cache blocks go before the channels are removed, since the loop reads them through the
    // m_Caches channel. Interests are not cleared one by one here; StaticDestroy has already
    // unregistered both systems.
    for (int32_t slot = 0; slot < m_Slots.GetCount(); ++slot)
        FreeWithLabel(m_Caches[slot], kMemDefault);
    m_Slots.RemoveValueChannel(&m_Renderers);
    m_Slots.RemoveValueChannel(&m_Caches);
    m_Slots.RemoveValueChannel(&m_NextInBucket);
}

void SkinnedMeshRendererManager::StaticInitialize()
{
    if (s_Instance != nullptr)
        return;
    s_Instance = new (MallocWithLabel(sizeof(SkinnedMeshRendererManager), 16, kMemDefault)) SkinnedMeshRendererManager();
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
    {
        updates->SetPrepareCallback(kRendererSkinnedMesh, QueueSkinnedBoundsBeforeUpdate);
        updates->RegisterDispatchUpdate(kRendererSkinnedMesh, UpdateBoundsJob, PrepareBoundsUpdate, PrepareRendererBoundsUpdate,
            FinishBoundsUpdate);
    }
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
    {
        // A renderer's own transform matters only when its hierarchy storage is rebuilt, as the
        // cache holds a hierarchy pointer and indices into it. The root system below also listens
        // for child and parent changes and for destruction, because these alter the set of nodes a
        // cache was built from.
        s_RendererSystem = dispatch->RegisterSystem("SkinnedMeshRendererManager::kHierarchySystemInvalidationRenderer",
            TransformHierarchyChangeDispatch::kStorageRebuilt, OnRendererHierarchyChanged);
        s_RootSystem = dispatch->RegisterSystem("SkinnedMeshRendererManager::kHierarchySystemInvalidationRoot",
            TransformHierarchyChangeDispatch::kStorageRebuilt | TransformHierarchyChangeDispatch::kChildrenChanged
                | TransformHierarchyChangeDispatch::kParentChanged | TransformHierarchyChangeDispatch::kAboutToBeDestroyed,
            OnRootHierarchyChanged);
    }
}

void SkinnedMeshRendererManager::StaticDestroy()
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
    {
        dispatch->UnregisterSystem(s_RendererSystem);
        dispatch->UnregisterSystem(s_RootSystem);
    }
    // Back to -1 so that a later interest change is ignored instead of reaching a system id that
    // is no longer registered.
    s_RendererSystem = -1;
    s_RootSystem = -1;
    if (s_Instance == nullptr)
        return;
    s_Instance->~SkinnedMeshRendererManager();
    FreeWithLabel(s_Instance, kMemDefault);
    s_Instance = nullptr;
}

// Renderer notifications --------------------------------------------------------------------

void SkinnedMeshRendererManager::AddRenderer(SkinnedMeshRenderer& renderer)
{
    if (renderer.GetManagerIndex() != -1)
        return;
    // The flag must be set before RefreshBoundsEveryFrame, which combines it with the visibility
    // flag and reads the renderer back through m_Renderers.
    const int32_t slot = m_Slots.Allocate();
    renderer.SetManagerIndex(slot);
    m_Renderers[slot] = &renderer;
    m_UpdateOffscreen.Set(slot, renderer.GetUpdateWhenOffscreen());
    RefreshBoundsEveryFrame(slot);
}

void SkinnedMeshRendererManager::RemoveRenderer(SkinnedMeshRenderer& renderer)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1)
        return;
    // The cache goes while the slot is still allocated: DestroyCache needs the slot's chain link
    // and its renderer pointer to unlink it and drop the interests.
    DestroyCache(slot);
    m_Slots.Free(slot);
    renderer.SetManagerIndex(-1);
}

// Marks the slot for a rebuild and frees the cache at once. The flag is set even when no cache
// exists, so a slot that never had one is also due.
void SkinnedMeshRendererManager::InvalidateSlot(int32_t slot)
{
    m_CacheInvalid.Set(slot, true);
    DestroyCache(slot);
}

void SkinnedMeshRendererManager::InvalidateCache(SkinnedMeshRenderer& renderer)
{
    if (renderer.GetManagerIndex() != -1)
        InvalidateSlot(renderer.GetManagerIndex());
}

void SkinnedMeshRendererManager::SetVisible(SkinnedMeshRenderer& renderer, bool visible)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1)
        return;
    m_Visible.Set(slot, visible);
    RefreshBoundsEveryFrame(slot);
}

void SkinnedMeshRendererManager::SetUpdateWhenOffscreen(SkinnedMeshRenderer& renderer, bool value)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1)
        return;
    // The off-screen setting helps decide whether a cache takes its bounds from the bones, so a
    // cache built under the old setting can't be kept. The flag comes from the argument because
    // the renderer still returns its old value at this point.
    InvalidateSlot(slot);
    m_UpdateOffscreen.Set(slot, value);
    RefreshBoundsEveryFrame(slot);
}

void SkinnedMeshRendererManager::RefreshRenderer(SkinnedMeshRenderer& renderer)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1)
        return;
    InvalidateSlot(slot);
    m_UpdateOffscreen.Set(slot, renderer.GetUpdateWhenOffscreen());
    RefreshBoundsEveryFrame(slot);
}

void SkinnedMeshRendererManager::RootBoneChanged(SkinnedMeshRenderer& renderer)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot == -1)
        return;
    InvalidateSlot(slot);
    RefreshBoundsEveryFrame(slot);
}

// A new local box leaves nodes and bones as they are, so it is patched into a valid cache, which
// saves a rebuild. Without a valid cache there is nothing to patch.
void SkinnedMeshRendererManager::LocalAABBChanged(SkinnedMeshRenderer& renderer, const AABB& box)
{
    const int32_t slot = renderer.GetManagerIndex();
    if (slot != -1 && !m_CacheInvalid.IsSet(slot) && m_Caches[slot] != nullptr)
        m_Caches[slot]->localAABB = box;
}

// Recomputes the flag from its three sources: off-screen updating, visibility and a non-zero root
// bone id. Any change to one of them must be followed by this call. For example, a hidden renderer
// with off-screen updating off still gets bounds every frame while it has a root bone.
void SkinnedMeshRendererManager::RefreshBoundsEveryFrame(int32_t slot)
{
    const SkinnedMeshRenderer& renderer = *m_Renderers[slot];
    m_BoundsEveryFrame.Set(slot, m_UpdateOffscreen.IsSet(slot) || m_Visible.IsSet(slot) || renderer.GetRootBonePPtr() != 0);
}

// Per-frame work ----------------------------------------------------------------------------

void SkinnedMeshRendererManager::PrepareSkinning(bool withoutCloth, dynamic_array<SkinnedMeshRenderer*>* selected)
{
    // An upper bound for the list, since a renderer with both flags is counted twice: 3 visible
    // and 2 off-screen, one of them in both sets, give room for 5 while at most 4 are listed.
    const size_t room = size_t(m_Visible.GetSetCount()) + size_t(m_UpdateOffscreen.GetSetCount());
    if (room == 0)
    {
        if (selected != nullptr)
            selected->resize_uninitialized(0);
        return;
    }
    SkinnedMeshRenderer** list =
        static_cast<SkinnedMeshRenderer**>(MallocWithLabel(room * sizeof(SkinnedMeshRenderer*), 8, kMemTempAlloc));
    size_t count = 0;
    for (int32_t slot = 0; slot < m_Slots.GetCount(); ++slot)
    {
        if (!m_Visible.IsSet(slot) && !m_UpdateOffscreen.IsSet(slot))
            continue;
        SkinnedMeshRenderer* renderer = m_Renderers[slot];
        // True when having no cloth matches the request, so one loop serves both kinds: a cloth
        // renderer gives false == true and is skipped when withoutCloth is set.
        if ((renderer->GetCloth() == nullptr) == withoutCloth)
            list[count++] = renderer;
    }
    if (count != 0)
        SkinnedMeshRenderer::SkinBatch(withoutCloth ? 1 : 0, list, count);
    // Copied out before the temporary list is freed. With no match this assigns an empty range, so
    // the caller never sees a selection from an earlier frame.
    if (selected != nullptr)
        selected->assign(list, list + count);
    FreeWithLabel(list, kMemTempAlloc);
}

void SkinnedMeshRendererManager::CollectClothRenderers(dynamic_array<SkinnedMeshRenderer*>& list)
{
    list.Deallocate();
    for (int32_t slot = 0; slot < m_Slots.GetCount(); ++slot)
    {
        if (!m_Visible.IsSet(slot) && !m_UpdateOffscreen.IsSet(slot))
            continue;
        SkinnedMeshRenderer* renderer = m_Renderers[slot];
        if (renderer->GetCloth() != nullptr)
        {
            // The result is not tested: a renderer with a cloth is listed even when its pose could
            // not be prepared.
            renderer->PrepareClothPose();
            list.push_back(renderer);
        }
    }
}

void SkinnedMeshRendererManager::QueuePerFrameBounds()
{
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager == nullptr || manager->m_BoundsEveryFrame.GetSetCount() == 0)
        return;
    // Only adds pending bits. Slots already pending for another reason keep theirs.
    for (int32_t slot = 0; slot < manager->m_Slots.GetCount(); ++slot)
        if (manager->m_BoundsEveryFrame.IsSet(slot))
            manager->m_PendingBounds.Set(slot, true);
}

// Skins the renderers without cloth and asks for no selection. It is skipped without graphics, a
// manager or a device in a valid state.
void UpdateSkinnedMeshesStage()
{
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    GfxDevice* device = GetGfxDevice();
    if (!IsGraphicsEnabled() || manager == nullptr || device == nullptr || !device->IsValidState())
        return;
    manager->PrepareSkinning(true, nullptr);
}

// Caches and root buckets ---------------------------------------------------------------------

uint32_t SkinnedMeshRendererManager::GetRootBucket(int32_t rootInstanceID)
{
    // The mask keeps the low ten bits of the hash (1024 - 1 = 1023), giving buckets 0 to 1023. It
    // works only while the bucket count is a power of two.
    return JenkinsHash32(uint32_t(rootInstanceID)) & uint32_t(kRootBucketCount - 1);
}

void SkinnedMeshRendererManager::SetRendererInterest(const SkinnedMeshRenderer& renderer, bool interested)
{
    if (const GameObject* gameObject = renderer.GetGameObjectPtr())
        if (const Transform* transform = gameObject->QueryComponent<Transform>())
            SetSkinnedInterest(*transform, s_RendererSystem, interested);
}

// Takes over a filled cache for a slot that has none; rootInstanceID must be set already, as it
// picks the bucket.
void SkinnedMeshRendererManager::RegisterCache(int32_t slot, SkinnedRendererCache* cache)
{
    m_Caches[slot] = cache;
    const uint32_t bucket = GetRootBucket(cache->rootInstanceID);
    // Interest in a root is shared by all caches with its id, so it is switched on only by the
    // first. The search runs before this slot is linked in, otherwise it would find itself and the
    // root would never be watched. Other roots can share the bucket, hence the id comparison.
    bool rootWatched = false;
    for (int32_t other = m_RootBuckets[bucket]; other != -1 && !rootWatched; other = m_NextInBucket[other])
        rootWatched = m_Caches[other] != nullptr && m_Caches[other]->rootInstanceID == cache->rootInstanceID;
    if (!rootWatched)
        if (GameObject* root = GameObjectOfInstance(cache->rootInstanceID))
            if (const Transform* transform = root->QueryComponent<Transform>())
                SetSkinnedInterest(*transform, s_RootSystem, true);
    SetRendererInterest(*m_Renderers[slot], true);
    m_NextInBucket[slot] = m_RootBuckets[bucket];
    m_RootBuckets[bucket] = slot;
    m_CacheInvalid.Set(slot, false);
}

void SkinnedMeshRendererManager::DestroyCache(int32_t slot)
{
    SkinnedRendererCache* cache = m_Caches[slot];
    if (cache == nullptr)
        return;
    const uint32_t bucket = GetRootBucket(cache->rootInstanceID);
    // link points at the place that holds the current slot number, either the bucket head or a
    // predecessor's entry, so the head needs no special case. With the chain 5, 3, 8 and slot 3 to
    // remove, link stops at the entry of 5, which then receives 8.
    int32_t* link = &m_RootBuckets[bucket];
    while (*link != -1 && *link != slot)
        link = &m_NextInBucket[*link];
    if (*link == slot)
        *link = m_NextInBucket[slot];
    m_NextInBucket[slot] = -1;
    // Searched after the unlinking, so only other caches count. The root stays watched while one
    // of them still uses it; dropping the interest early would leave that cache stale after a
    // change.
    bool rootStillWatched = false;
    for (int32_t other = m_RootBuckets[bucket]; other != -1 && !rootStillWatched; other = m_NextInBucket[other])
        rootStillWatched = m_Caches[other] != nullptr && m_Caches[other]->rootInstanceID == cache->rootInstanceID;
    if (!rootStillWatched)
        if (GameObject* root = GameObjectOfInstance(cache->rootInstanceID))
            if (const Transform* transform = root->QueryComponent<Transform>())
                SetSkinnedInterest(*transform, s_RootSystem, false);
    if (m_Renderers[slot] != nullptr)
        SetRendererInterest(*m_Renderers[slot], false);
    FreeWithLabel(cache, kMemDefault);
    m_Caches[slot] = nullptr;
}

// Removes the root's caches in one walk of its bucket. Calling DestroyCache for each would walk
// the chain again and look for remaining users every time, whereas here none remain and the root's
// interest is dropped once at the end.
void SkinnedMeshRendererManager::InvalidateCachesOfRoot(const GameObject& gameObject)
{
    const int32_t rootID = gameObject.GetInstanceID();
    int32_t* link = &m_RootBuckets[GetRootBucket(rootID)];
    while (*link != -1)
    {
        const int32_t slot = *link;
        SkinnedRendererCache* cache = m_Caches[slot];
        if (cache == nullptr || cache->rootInstanceID != rootID)
        {
            // Another root's cache in the same bucket stays linked; only the position moves on.
            // After a removal link stays put, because it already holds the next slot.
            link = &m_NextInBucket[slot];
            continue;
        }
        m_CacheInvalid.Set(slot, true);
        SetRendererInterest(*m_Renderers[slot], false);
        FreeWithLabel(cache, kMemDefault);
        m_Caches[slot] = nullptr;
        *link = m_NextInBucket[slot];
        // Cleared only after its old value has been passed to the predecessor; the other order
        // would cut off the rest of the chain.
        m_NextInBucket[slot] = -1;
    }
    if (const Transform* transform = gameObject.QueryComponent<Transform>())
        SetSkinnedInterest(*transform, s_RootSystem, false);
}

void SkinnedMeshRendererManager::OnRendererHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        // The dispatch reports transforms, so the renderer is looked up again through its
        // GameObject. One that is gone or has no slot is skipped.
        SkinnedMeshRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<SkinnedMeshRenderer>() : nullptr;
        if (renderer != nullptr && renderer->GetManagerIndex() != -1)
            manager->InvalidateSlot(renderer->GetManagerIndex());
    }
}

void SkinnedMeshRendererManager::OnRootHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    SkinnedMeshRendererManager* manager = s_Instance;
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        if (const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr)
            manager->InvalidateCachesOfRoot(*gameObject);
    }
}
