#pragma once

#include "Runtime/cameras/Light.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The scene-wide list of enabled, active lights, in the order they were added (first
// added first), and the tracking of their transforms: lights whose transform moved get
// their matrices refreshed before anyone reads them. Main thread only.
class LightManager
{
public:
    LightManager();
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // Listed again at the front when already listed; the light's transform becomes
    // interesting to the manager's change system.
    void AddLight(Light& light);
    void RemoveLight(Light& light);
    bool IsListed(const Light& light) const { return light.m_ManagerLink.previous != nullptr; }
    uint32_t GetLightCount() const { return m_Count; }

    // Visits the lights first added first.
    template<class Function>
    void ForEachLight(Function&& function) const
    {
        for (const LightListNode* node = m_Head.previous; node != &m_Head; node = node->previous)
            function(*node->light);
    }

    // False for a light that is not listed; else whether its transform has no change
    // pending for the manager.
    bool IsTransformUpToDate(const Light& light) const;
    // Every light whose transform changed since the last call gets OnTransformChanged.
    void UpdateChangedTransforms();
    // The listed lights of the type whose culling mask has bit (layer mod 32).
    dynamic_array<Light*> GetLights(int32_t type, int32_t layer) const;

    int32_t GetTransformSystem() const { return m_TransformSystem; }

    // A counted reference to the shared falloff record of the block's samples: the
    // realtime GI manager's default table for all-zero or default samples (null
    // without a manager), else the cached record of equal samples, made and cached on
    // first use. Cached records live until the manager goes.
    FalloffRecord* FindOrCreateFalloff(const LightGIData& block);
    size_t GetFalloffCacheSize() const { return m_FalloffCache.size(); }
    // Set whenever a record was made.
    bool HasFalloffSetChanged() const { return m_FalloffSetChanged; }

private:
    struct FalloffCacheEntry
    {
        Hash128 hash;
        FalloffRecord* record;
    };

    // The list's sentinel, linked to itself when empty.
    LightListNode m_Head;
    uint32_t m_Count = 0;
    int32_t m_TransformSystem = -1;
    // Ordered by hash once sorted; one reference each.
    dynamic_array<FalloffCacheEntry> m_FalloffCache{kMemDefault};
    bool m_FalloffNeedsSort = false;
    bool m_FalloffSetChanged = false;
};

// From the run-time start-up to its clean-up; null outside.
LightManager* GetLightManagerPtr();
void CreateLightManager();
void DestroyLightManager();
