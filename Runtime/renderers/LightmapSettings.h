#pragma once

#include "Runtime/math/Vector4.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class LightProbes;
class LoadAwakeQueue;
class Scene;

// One lightmap: its colour, directional and shadow-mask textures (instance ids).
struct LightmapData
{
    static const char* GetTypeString() { return "LightmapData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t m_Lightmap = 0;
    int32_t m_DirLightmap = 0;
    int32_t m_ShadowMask = 0;
};

// Device texture ids of one lightmap: colour, directional, shadow mask.
struct LightmapTextureIDs
{
    int32_t color = 0;
    int32_t directional = 0;
    int32_t shadowMask = 0;
};

// The rendering state of the lightmaps that render jobs read, shared by reference
// count: the manager holds one reference and each job that takes the record another.
// Writers unshare first, so a held record never changes.
struct SharedLightmapSettingsData
{
    MemoryLabel label = kMemDefault;
    std::atomic<int32_t> referenceCount{1};
    int32_t m_LightmapsMode = 1;
    bool hasShadowMask = false;
    dynamic_array<LightmapTextureIDs> bakedTextures{kMemDefault};
    dynamic_array<LightmapTextureIDs> realtimeTextures{kMemDefault};
    GISettings m_GISettings;

    void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release frees the record under its label.
    void Release();
};

// The baked lighting of a scene (slot 26 for the active scene): lightmaps, their
// mode, the light probes, shadow-mask use, the GI settings and the realtime GI
// mapping. Additive loads merge their share into the active manager and shift the
// loaded renderers' lightmap indices; unloads cut it out and shift back. Main thread;
// transfers on the loading thread.
class LightmapSettings : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 157;
    // Renderer index values 0xFFFE and 0xFFFF are reserved.
    static constexpr int32_t kMaxLightmaps = 65533;
    static constexpr int64_t kNoShift = 0xFFFFFFFFll;

    LightmapSettings(MemoryLabel label, CreationMode mode);
    ~LightmapSettings() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const dynamic_array<LightmapData>& lightmaps);
    // Refused (logged, nothing changed) past 65533 lightmaps.
    bool AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps);
    // The static shift record: low word the first index that moved, high word minus
    // the count; kNoShift when nothing moved.
    int64_t RemoveLightmaps(int32_t sceneHandle);
    int32_t GetLightmapsMode() const { return m_Shared->m_LightmapsMode; }
    void SetLightmapsMode(int32_t mode);
    int32_t GetLightProbesID() const { return m_LightProbes; }
    void SetLightProbesID(int32_t instanceID) { m_LightProbes = instanceID; }
    // The scene's light probes asset (loaded on a miss), or null.
    LightProbes* GetLightProbes() const;
    // Stores the asset's instance id (0 for null); nothing else changes.
    void SetLightProbes(LightProbes* probes);
    // The asset resolves and holds at least one probe position.
    bool HasLightProbes() const;
    // The asset resolves and its decomposition holds at least one tetrahedron.
    bool HasLightProbeTetrahedra() const;
    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const dynamic_array<SceneRangeEntry>& GetSceneLightmapRanges() const { return m_SceneLightmapRanges; }
    bool GetUseShadowmask() const { return m_UseShadowmask; }

    void UnshareGISettings();
    // One more reference to the shared record for a render job.
    SharedLightmapSettingsData* AcquireSharedData();
    const SharedLightmapSettingsData& GetSharedData() const { return *m_Shared; }
    // The GI settings for writing (the record unshared first).
    GISettings& GetWritableGISettings();
    void RebuildLightmapTextureTable();
    void SetRealtimeLightmapTextures(const LightmapTextureIDs* textures, int32_t count);
    // The decode values of the first lightmap's colour texture (plain without one).
    Vector4f GetBakedLightmapDecodeInstructions() const;

    // Scene events (registered at run-time start).
    static void OnSceneLoaded(LightmapSettings* active, int32_t sceneHandle, LoadAwakeQueue& loaded, int32_t loadMode);
    void MergeLoadedScene(int32_t sceneHandle, LoadAwakeQueue& loaded);
    static void OnSceneUnloading(int32_t sceneHandle);
    static void OnActiveSceneChanged(Scene* previous, Scene* next);

private:
    SharedLightmapSettingsData* m_Shared = nullptr;
    int32_t m_LightProbes = 0;
    dynamic_array<LightmapData> m_Lightmaps;
    dynamic_array<SceneRangeEntry> m_SceneLightmapRanges;
    EnlightenSceneMapping m_EnlightenSceneMapping;
    bool m_UseShadowmask = true;
};

// The manager in slot 26, or null.
LightmapSettings* GetLightmapSettingsOrNull();
// Appends every live renderer of the loaded scenes: the stored assets' renderers (of
// prefabs, say) belong to no scene and are left out.
void CollectSceneRenderers(dynamic_array<Object*>& out);
LightmapSettings* GetLightmapSettings();
// The lightmap settings' GI settings for writing: their shared record is made private
// to them first (copy-on-write), so render jobs holding the old record never see the
// change. Every writer goes through here, the script properties and realtime GI too.
GISettings& GetWritableDynamicGISettings(LightmapSettings& settings);
// The decode values of the realtime lightmaps: range 1 for the HDR output format (22)
// of the realtime GI module, else 5; 1/2.2 in gamma colour space, else 1; then 0, 0.
void GetLightmapDecodeInstructions(float out[4]);
void RegisterLightmapSettingsType();
