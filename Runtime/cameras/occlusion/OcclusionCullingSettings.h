#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class OcclusionCullingData;

// The per-scene manager (class 29, slot 24 of the active scene) that ties a scene to
// its baked occlusion data: the data object, the scene's static renderers and portals
// in bake order, and the scene's GUID in the data's scene table. It culls nothing; its
// wake and clean-up make the registry drop its occlusion state and rebuild it before
// the next render. Main thread, except the transfers.
class OcclusionCullingSettings : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 29;

    OcclusionCullingSettings(MemoryLabel label, CreationMode mode);
    ~OcclusionCullingSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override;
    // Whether the data reference names an object (loaded on demand).
    bool IsIncludedInSceneManagerFilter() const override { return HasOcclusionData(); }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    bool HasOcclusionData() const { return GetOcclusionCullingData() != nullptr; }
    // The referenced data (instance-id table, else loaded), or null.
    OcclusionCullingData* GetOcclusionCullingData() const;

    int32_t m_OcclusionCullingData = 0;
    dynamic_array<int32_t> m_StaticRenderers{kMemDynamicArray};
    dynamic_array<int32_t> m_Portals{kMemDynamicArray};
    GUID m_SceneGUID;
};

// The active scene's manager (slot 24), or null.
OcclusionCullingSettings* GetOcclusionCullingSettingsIfExists();
OcclusionCullingSettings* GetOcclusionCullingSettings();

// The managers of the loaded scenes, in the scene manager's order (scenes without one
// are skipped). Tests may put their own source in its place (null restores it).
typedef void (*OcclusionSettingsSource)(dynamic_array<OcclusionCullingSettings*>& out);
void CollectLoadedOcclusionSettings(dynamic_array<OcclusionCullingSettings*>& out);
void SetOcclusionSettingsSource(OcclusionSettingsSource source);

// The portals of the loaded scenes by portal number: every scene whose own data has an
// entry for its GUID numbers its portal k indexPortals + k; a scene whose entry has a
// negative indexPortals contributes nothing. Later scenes win where numbers overlap.
struct OcclusionPortalRange
{
    int64_t first;
    int64_t count;
    const int32_t* portals;
};
void CollectOcclusionPortalRanges(OcclusionCullingSettings* const* scenes, size_t count, dynamic_array<OcclusionPortalRange>& out);
// One past the highest portal number of the ranges (0 without portals).
int64_t GetOcclusionPortalCount(const dynamic_array<OcclusionPortalRange>& ranges);
// The instance id of the portal with the number, 0 for none.
int32_t FindOcclusionPortalID(const dynamic_array<OcclusionPortalRange>& ranges, int64_t number);

void RegisterOcclusionCullingSettingsType();
