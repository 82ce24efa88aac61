#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/serialization/SerializeObject.h"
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

// The portal instance ids by portal number, from every loaded scene whose own data has
// an entry for its GUID: scene portal k at indexPortals + k. A scene whose entry has a
// negative indexPortals contributes nothing. Numbers at or beyond `limit` (which no
// gate names) are left out.
void BuildOcclusionPortalMap(OcclusionCullingSettings* const* scenes, size_t count, size_t limit, dynamic_array<int32_t>& map);

void RegisterOcclusionCullingSettingsType();
