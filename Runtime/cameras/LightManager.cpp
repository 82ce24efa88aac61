/*
 * Keeps the scene's lights in a circular list threaded through the lights themselves, follows
 * their transform changes and shares falloff tables between them. Adding or removing a light also
 * switches its transform's interest in the manager's change system, which UpdateChangedTransforms
 * later drains to notify the lights. Falloff tables are looked up by hash in a cache that is
 * sorted lazily, at the next lookup after an insertion. A single global manager is created and
 * destroyed through the start-up and class-manager hooks.
 */
#include "Runtime/cameras/LightManager.h"

#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
LightManager* s_LightManager = nullptr;

void LightManagerStartUp(void*)
{
    CreateLightManager();
}

void LightManagerCleanUp(void*)
{
    DestroyLightManager();
}

// After the transform change dispatch (order -2). The render settings' class start-up
// and clean-up own the manager in a running engine (it is the first of their managers);
// the run-time start makes it already for what runs before the classes start.
RegisterRuntimeInitializeAndCleanup s_LightManagerRegistration(LightManagerStartUp, LightManagerCleanUp, 0);
const bool s_LightManagerIsClassManager =
    (SetRenderSettingsClassManager(kRenderSettingsLightManager, CreateLightManager, DestroyLightManager), true);

Transform* LightManagerTransformOf(const Light& light)
{
    const GameObject* gameObject = light.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

// A null `previous` marks a node as unlisted, so both links are cleared on the way out. The light
// count is left to the caller.
void LightManagerUnlink(LightListNode& node)
{
    if (node.previous == nullptr)
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next = nullptr;
    node.previous = nullptr;
}
} // namespace

LightManager::LightManager()
{
    // The head points at itself when the list is empty, so linking and unlinking need no special
    // case for the ends.
    m_Head.next = &m_Head;
    m_Head.previous = &m_Head;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        m_TransformSystem = dispatch->RegisterSystem("LightManager::kSystemTRS", 7);
}

LightManager::~LightManager()
{
    // Gives back the cache's own reference only; a table still held elsewhere outlives the
    // manager.
    for (const FalloffCacheEntry& entry : m_FalloffCache)
        entry.record->Release();
    // Unlinking resets each light's node, so no light is left pointing into the destroyed head.
    while (m_Head.next != &m_Head)
        LightManagerUnlink(*m_Head.next);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(m_TransformSystem);
}

void LightManager::AddLight(Light& light)
{
    LightListNode& node = light.m_ManagerLink;
    if (node.previous != nullptr)
    {
        // A light added again moves to the front. The decrement balances the increment below: with
        // 3 lights listed, the count goes to 2 and back to 3.
        LightManagerUnlink(node);
        --m_Count;
    }
    // At the front: walkers go backwards, so the first added comes first.
    node.next = m_Head.next;
    node.previous = &m_Head;
    m_Head.next->previous = &node;
    m_Head.next = &node;
    ++m_Count;
    if (Transform* transform = LightManagerTransformOf(light); transform != nullptr && m_TransformSystem >= 0)
        transform->SetChangeSystemInterested(m_TransformSystem, true);
}

void LightManager::RemoveLight(Light& light)
{
    if (light.m_ManagerLink.previous == nullptr)
        return;
    LightManagerUnlink(light.m_ManagerLink);
    --m_Count;
    if (Transform* transform = LightManagerTransformOf(light); transform != nullptr && m_TransformSystem >= 0)
        transform->SetChangeSystemInterested(m_TransformSystem, false);
}

// True when no change is pending for the light. An unlisted light is never up to date, while one
// without a transform, or a manager without a change system, has nothing to wait for. System 3,
// for example, tests mask bit 8.
bool LightManager::IsTransformUpToDate(const Light& light) const
{
    if (!IsListed(light))
        return false;
    const Transform* transform = LightManagerTransformOf(light);
    if (transform == nullptr || m_TransformSystem < 0)
        return true;
    const TransformAccess access = transform->GetTransformAccess();
    return (access.hierarchy->changeMasks[access.index] & (uint64_t(1) << m_TransformSystem)) == 0;
}

void LightManager::UpdateChangedTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_TransformSystem < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetAndClearChangedTransforms(m_TransformSystem, changed);
    for (const TransformAccess& access : changed)
    {
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        // Reported transforms may have no game object or no light by now, so each step is checked.
        if (Light* light = gameObject != nullptr ? gameObject->QueryComponent<Light>() : nullptr)
            light->OnTransformChanged();
    }
}

dynamic_array<Light*> LightManager::GetLights(int32_t type, int32_t layer) const
{
    dynamic_array<Light*> lights(kMemRenderer);
    // The layer wraps at 32 to keep the shift defined: layer 33 tests the same bit as layer 1.
    const uint32_t bit = 1u << (uint32_t(layer) & 31u);
    ForEachLight([&](Light& light) {
        if (light.GetLightData().m_Type == type && (light.GetLightData().m_CullingMask & bit) != 0)
            lights.push_back(&light);
    });
    return lights;
}

LightManager* GetLightManagerPtr()
{
    return s_LightManager;
}

void CreateLightManager()
{
    // More than one start-up path calls this; the first creates the manager and later calls keep
    // it.
    if (s_LightManager == nullptr)
        s_LightManager = QUARN_NEW(LightManager, kMemRenderer)();
}

void DestroyLightManager()
{
    QuarnDelete(s_LightManager, kMemRenderer);
    s_LightManager = nullptr;
}

// The returned table carries one reference that the caller must release. Zero samples give the GI
// manager's default table, or null without such a manager.
FalloffRecord* LightManager::FindOrCreateFalloff(const LightGIData& block)
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    float sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        sum[i % 4] += block.samples[i];
    if (sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f && block.samples[12] == 0.0f)
        return gi != nullptr ? gi->GetLightFalloffTable() : nullptr;
    const Hash128 hash = HashFalloffSamples(block.samples);
    if (gi != nullptr)
    {
        FalloffRecord* defaults = gi->GetLightFalloffTable();
        if (defaults != nullptr && HashFalloffRecord(*defaults) == hash)
            return defaults;
        // GetLightFalloffTable took a reference for us, which must go back when the default does
        // not match.
        if (defaults != nullptr)
            defaults->Release();
    }
    const auto byHash = [](const FalloffCacheEntry& a, const FalloffCacheEntry& b) { return a.hash < b.hash; };
    if (m_FalloffNeedsSort)
    {
        std::sort(m_FalloffCache.begin(), m_FalloffCache.end(), byHash);
        FalloffCacheEntry* kept = m_FalloffCache.begin();
        for (FalloffCacheEntry* entry = m_FalloffCache.begin(); entry != m_FalloffCache.end(); ++entry)
        {
            // Equal hashes are adjacent after the sort, so each entry is compared with the last
            // one kept. Hashes A, A, B become A, B, with the second A's reference released. The
            // first entry is exempt because nothing has been kept yet.
            if (entry != m_FalloffCache.begin() && entry->hash == (kept - 1)->hash)
                entry->record->Release();
            else
                *kept++ = *entry;
        }
        m_FalloffCache.resize_uninitialized(size_t(kept - m_FalloffCache.begin()));
        m_FalloffNeedsSort = false;
    }
    const FalloffCacheEntry key{hash, nullptr};
    const FalloffCacheEntry* found = std::lower_bound(m_FalloffCache.begin(), m_FalloffCache.end(), key, byHash);
    // lower_bound gives the first entry not less than the key, which may be a different hash or
    // the end.
    if (found != m_FalloffCache.end() && found->hash == hash)
    {
        found->record->AddRef();
        return found->record;
    }
    FalloffRecord* record = FalloffRecord::Create(block.samples);
    // Creation starts the count at 0. This reference belongs to the cache and the one before the
    // return to the caller, so a new table leaves with 2.
    record->AddRef();
    m_FalloffCache.push_back(FalloffCacheEntry{hash, record});
    // Appending breaks the order the binary search relies on, so the next lookup must sort first.
    m_FalloffNeedsSort = true;
    m_FalloffSetChanged = true;
    record->AddRef();
    return record;
}
