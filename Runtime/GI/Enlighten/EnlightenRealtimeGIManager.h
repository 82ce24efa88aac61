#pragma once

#include "Runtime/GI/Enlighten/EnlightenDataCache.h"
#include "Runtime/GI/Enlighten/GIMetaPass.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/SortedHashMap.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

class LightmapSettings;
class LightProbes;
class EnlightenSceneMapping;
class Texture2D;

// The engine side of realtime global illumination, one per player: the kit's update
// manager and its "EnlightenWorker" threads, the systems and probe sets of the loaded
// scenes and their cached data, the shared output atlases and the falloff table that
// lights hand to the solver. Seen by lights and scripts as the RealtimeGIManager and
// by the scene load as its EnlightenModuleInterface.
//
// Main thread, except the three calls the background scene load makes from its
// thread (OnSceneLoadStarted, ReadSceneData, PrepareSceneData): they only raise atomic
// requests that Update applies on the main thread. The solver runs on the worker
// threads; this class never waits for it except before structural changes.
class EnlightenRealtimeGIManager final : public RealtimeGIManager, public EnlightenModuleInterface
{
public:
    explicit EnlightenRealtimeGIManager(int32_t processorCount);
    ~EnlightenRealtimeGIManager() override;

    // RealtimeGIManager
    FalloffRecord* GetLightFalloffTable() override;
    // Empty clears the scripted environment; otherwise exactly resolution^2 x 24
    // floats, sent to the solver at once. False for another count or no memory.
    bool SetEnvironmentData(const float* values, size_t count) override;
    void InvalidateEnvironment() override { ForceEnvironmentUpdate(); }
    bool IsConverged() override;
    bool IsLightingReady() override { return IsConverged(); }
    // The renderer's material emits the colour (gamma) in its system's emissive buffer,
    // rebuilt at once without rendering; the system joins the albedo issue queue and
    // the next Update hands the buffer to the solver. False when the renderer is in no
    // system of the mapping or the system's data refuses it.
    bool SetEmissive(int32_t rendererInstanceID, const float color[4]) override;

    // EnlightenModuleInterface
    void OnSceneLoadStarted() override { Pause(); }
    void ReadSceneData() override { SetAllSystemMaterialsDirty(); }
    void PrepareSceneData() override { ForceEnvironmentUpdate(); }
    bool IsReadyForScene(int32_t budgetMs, int32_t sceneHandle, Object* lightmapSettings, int32_t loadMode) override;
    void OnSceneLoaded(int32_t sceneHandle, int32_t loadMode) override;
    int32_t GetOutputTextureFormat() const override;
    // Main thread or the animation thread: queued under a lock, applied by Update.
    void SetRendererEmissionColor(Object& renderer, const ColorRGBA& color) override;

    // Any thread: requests applied by the next Update.
    void Pause() { m_PauseRequested.store(true, std::memory_order_release); }
    // The script's input-texture reset: the systems' albedo and emission buffers go and
    // every system's materials are sent again.
    void ReleaseDebugTextures() override
    {
        FinishAlbedoHandOvers();
        m_DataCache.ReleaseAllBuffers();
        SetAllSystemMaterialsDirty();
    }
    void SetAllSystemMaterialsDirty() { m_MaterialsDirtyRequested.store(true, std::memory_order_release); }
    // The debug view's drawing, from the camera's render.
    void DrawDebugVisualisation() override;
    void ForceEnvironmentUpdate() { m_EnvironmentResendRequested.store(true, std::memory_order_release); }

    // The renderer's system joins the pending material systems (once); false when the
    // scene mapping lists no such renderer.
    bool UpdateGIMaterialsForRenderer(int32_t rendererInstanceID) override;
    // The chunk systems of the terrain that the rectangle (normalised terrain
    // coordinates) touches join the pending material systems: columns from
    // floor(x x columns) up to ceil((x + width) x columns), exclusive, rows alike, each
    // bound clamped to the grid. True; a terrain without chunks takes the renderer path.
    bool UpdateGIMaterialsForTerrain(int32_t terrainInstanceID, const Rectf& uvBounds) override;
    // Rebuilds pending systems' materials, first GUID first, each rebuilt one joining
    // the albedo issue queue (a failed one is dropped, its old buffers staying with the
    // solver); false once `budgetMs` whole milliseconds have passed, true when the list
    // is empty within the budget.
    bool ProcessPendingMaterialUpdates(int32_t budgetMs, const EnlightenSceneMapping* mapping);
    // Renders the albedo (and, with realtime emission, the emission) of the system's
    // renderers with their META passes at twice the system's texture size, reduces them
    // into the system's albedo and emissive textures and initialises its material
    // buffers from them. False when anything is missing or a render fails.
    bool RebuildSystemMaterials(const Hash128& systemGuid, const EnlightenSceneMapping* mapping, bool realtimeEmissive);
    size_t GetPendingMaterialSystemCount() const { return m_PendingMaterialSystems.size(); }
    const dynamic_array<Hash128>& GetPendingMaterialSystems() const { return m_PendingMaterialSystems; }
    // The per-frame budget of the material rebuilds in Update (8 ms).
    void SetMaterialBudgetMs(int32_t budgetMs) { m_MaterialBudgetMs = budgetMs; }

    // The per-frame work of the player loop's realtime-GI stage.
    void Update();
    bool NeedsReconfigure() const;
    void Reconfigure();
    // Creates the update manager through Reconfigure when there is none.
    HLRTManager* GetUpdateManager();
    HLRTManager* PeekUpdateManager() const { return m_UpdateManager; }
    // max(1, min(processors, processors x clamp(usage / 100, 0, 1))).
    static int32_t ComputeWorkerCount(int32_t processorCount, int32_t cpuUsagePercent);
    // The clock the time budgets read (null: the steady clock), for tests.
    using Clock = std::chrono::steady_clock::time_point (*)();
    static void SetClock(Clock clock);
    int32_t GetWorkerCount() const { return m_WorkerCount; }

    // Scene synchronisation.
    void UpdateSceneGIData(int32_t sceneHandle, bool additive, const EngineString& folder) override;
    bool PreloadSceneGIData(uint32_t budgetMs, int32_t sceneHandle, LightmapSettings* settings);
    // The budget left in whole ms (0 at least when nothing was loaded), or -1 once a
    // load spent the budget.
    int32_t LoadSystemData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs);
    int32_t LoadProbeSetData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs);
    void SyncAll();
    void RemoveAll(bool removeData);
    Enlighten::CpuSystem* GetKitSystem(const Hash128& dataKey);
    Enlighten::CpuProbeSet* GetKitProbeSet(const Hash128& dataKey);
    // "GI" beside the scene's file, then the scene's name without extension.
    static EngineString GetSceneGIDataFolder(int32_t sceneHandle);

    // The atlas texture (0 irradiance, 1 directionality, 2 RGBX copy) of an added
    // system, by its data key; null when there is none.
    Texture2D* GetSystemOutputTexture(const Hash128& dataKey, int32_t index);
    void RebuildRealtimeLightmapBindings();
    void ReleaseAllAtlases();

    EnlightenDataCache& GetDataCache() { return m_DataCache; }
    // The data key an added system or probe set is loaded under, by its GUID; the zero
    // key for one that is not added.
    Hash128 GetDataKey(const Hash128& guid) const
    {
        auto found = m_InstanceToData.find(guid);
        return found != m_InstanceToData.end() ? found->second : Hash128();
    }
    const dynamic_array<SphericalHarmonicsL2>& GetProbeOutputs() const { return m_ProbeOutputs; }
    size_t GetAddedSystemCount() const { return m_SystemMap.size(); }
    size_t GetAddedProbeSetCount() const { return m_ProbeSetMap.size(); }
    size_t GetAtlasCount() const { return m_AtlasMap.size(); }
    uint64_t GetUpdateCount() const { return m_UpdateCount; }
    int32_t GetAtlasApplyCount() const { return m_AtlasApplyCount; }
    int32_t GetAlbedoFrameCount() const { return m_AlbedoFrameCount; }
    size_t GetAlbedoIssueQueueSize() const { return m_AlbedoIssueQueue.size(); }
    bool IsPaused() const { return m_Paused; }
    // Whether Update uploads the dirty output textures (on from construction; nothing in
    // the player turns it off). While off, finished outputs stay dirty and unconverged.
    bool GetApplyOutputTextures() const { return m_ApplyOutputTextures; }
    void SetApplyOutputTextures(bool apply) { m_ApplyOutputTextures = apply; }
    bool GetSynchronousMode() const { return m_Synchronous; }
    void SetSynchronousMode(bool synchronous) { m_Synchronous = synchronous; }
    const Enlighten::SolveSettings& GetSolveSettings() const { return m_SolveSettings; }
    // The table built by GetLightFalloffTable (16 entries), for tests and the lights.
    const Enlighten::InputLightFalloffTable* GetKitFalloffTable() const { return m_FalloffTable; }

private:
    struct ProbeSetEntry
    {
        Enlighten::CpuProbeSet* probeSet;
        uint32_t revision;
    };

    void ApplyRequests();
    void ApplyQueuedEmission();
    // Hands a system's albedo and emissive buffers to the solver; false, after logging,
    // when its data or one of them is missing.
    bool ApplyAlbedo(const Hash128& systemGuid);
    // Returns once every buffer hand-over posted to the solver's worker has run.
    void FinishAlbedoHandOvers();
    void IssueAlbedoUpdates();
    // Step 7 of Update: the environment's cube and the realtime lights, each resent
    // only when its key changed.
    void UpdateEnvironment();
    // The key of the scene's own environment: the render settings' ambient source when
    // realtime environment lighting is on, else zero.
    Hash128 SceneEnvironmentKey() const;
    // A script's cube to the solver; it stands until the scene's key changes or a
    // resend is asked for.
    void SendScriptedEnvironment();
    // The environment cube's buffer (the inherited one) at this resolution; false, with
    // no buffer, when it cannot be allocated.
    bool EnsureEnvironmentBuffer();
    void UpdateLights();
    void UpdateSolveSettings(bool force);
    void SyncSystems(SortedHashSet& desired, bool removeData);
    void SyncProbeSets(SortedHashSet& desired, bool removeData);
    void ApplySystemChanges(const dynamic_array<Hash128>& toAdd, const dynamic_array<SortedHashMap::Entry>& toRemove, bool additionsOnly);
    void ApplyProbeSetChanges(const dynamic_array<Hash128>& toAdd, const dynamic_array<SortedHashMap::Entry>& toRemove);
    bool AddProbeSet(const Hash128& key, EnlightenProbeSetData& data);
    void PrepareProbeOutputs(LightProbes* probes);
    void ResizeProbeOutputs(int32_t probeCount);
    void AttachProbeOutputs();
    void FillProbeSetTable();
    // The first pixel of the system's width x height block in its atlas texture of that
    // index (0 irradiance, 1 directionality), or null when it has no atlas or the block
    // does not lie inside the texture's pixels.
    uint8_t* GetAtlasOutputTexture(const Hash128& systemGuid, AtlasedSystem& system, int32_t index, int32_t width, int32_t height);
    void ReleaseUnusedAtlases();
    bool ReleaseAtlasTextures(AtlasRecord& record);
    void Clear();
    EnlightenSceneMapping* GetSceneMapping() const;

    // The synchronous mode is the interface's m_Synchronous, which the script calls set.
    dynamic_array<Hash128> m_PendingMaterialSystems{kMemGI};
    dynamic_array<Hash128> m_AlbedoIssueQueue{kMemGI};
    int32_t m_AlbedoFrameCount = 0;
    // The material throttle: the pending count seen last frame, and the frames in a row
    // that ended with materials still pending.
    int32_t m_PendingMaterialCountSeen = 0;
    int32_t m_MaterialStallFrames = 0;
    int32_t m_MaterialBudgetMs = 8;
    EnlightenDataCache m_DataCache;
    int32_t m_WorkerCount = 1;
    HLRTManager* m_UpdateManager = nullptr;
    Enlighten::SolveSettings m_SolveSettings;
    std::map<Hash128, Hash128> m_InstanceToData;
    std::map<Hash128, AtlasedSystem*> m_SystemMap;
    std::map<Hash128, AtlasRecord*> m_AtlasMap;
    std::map<Hash128, ProbeSetEntry> m_ProbeSetMap;
    dynamic_array<SphericalHarmonicsL2> m_ProbeOutputs{kMemDynamicArray};
    // The scene's probe sets by hash with their first probe.
    ProbeSetLookup m_ProbeSetTable{dynamic_array<ProbeSetLookup::Entry>(kMemGI)};
    SortedHashMap m_SystemSet;
    SortedHashMap m_ProbeSetSet;
    Hash128 m_EnvironmentKey;
    // Light key -> the solver's light; the key set compares a frame's lights at once.
    SortedHashMap m_LightSet;
    bool m_ApplyOutputTextures = true;
    bool m_Paused = false;
    bool m_Converged = false;
    uint64_t m_UpdateCount = 0;
    int32_t m_AtlasApplyCount = 0;
    int32_t m_ProcessorCount;
    FalloffRecord* m_FalloffRecord = nullptr;
    Enlighten::InputLightFalloffTable* m_FalloffTable = nullptr;
    int32_t m_IrradianceFormatInUse = 22;
    int32_t m_LightmapsModeInUse = 0;

    struct QueuedEmission
    {
        int32_t renderer;
        float color[4];
    };
    Mutex m_EmissionLock;
    std::vector<QueuedEmission> m_QueuedEmission;

    std::atomic<bool> m_PauseRequested{false};
    std::atomic<bool> m_MaterialsDirtyRequested{false};
    std::atomic<bool> m_EnvironmentResendRequested{false};
};

// Start-up and shutdown of the realtime-GI module: the kit allocator, the manager
// (published as the RealtimeGIManager and the EnlightenModuleInterface), its player-loop
// stage and the output format choice at graphics start-up.
void RegisterRealtimeGIModule();
// The module table's entry: RegisterRealtimeGIModule at the modules' initialisation,
// CleanupRealtimeGIModule at their clean-up (or at the engine's clean-up start).
void RegisterModule_RealtimeGI();
void CleanupRealtimeGIModule();
EnlightenRealtimeGIManager* GetEnlightenRealtimeGIManager();

// The META draws of a system's renderers (appended): each renderer at its scale-offset
// within the system's texture; a terrain chunk's system at its chunk's rectangle of the
// terrain, the scale-offset composed with the terrain's own realtime one.
void BuildSystemMetaPassEntries(const Hash128& systemGuid, const EnlightenSceneMapping* mapping, dynamic_array<MetaPassRendererEntry>& entries);

class Light;
struct SharedLightData;
class Matrix4x4f;
// The lights that take part in realtime GI, in the light manager's order: not stored
// in a file, enabled, on an active GameObject, intensity above 0, realtime bake type.
int32_t CollectRealtimeGILights(dynamic_array<Light*>& out);
// A hash of everything about the light that the solver sees, chained field by field:
// its world matrix quantised to thousandths (without the position for directional
// lights), range, cone, colour, intensities, shadows, colour temperature and the
// project's light-intensity settings. Pending transform changes are applied first.
Hash128 ComputeLightHash(const Light& light);
// The 16 floats quantised (trunc(v x 1000 + 0.5)) and hashed from the zero seed.
Hash128 HashMatrix4x4Quantized(const Matrix4x4f& matrix);
// The light's key in the solver: its hash mixed with its baking output.
Hash128 GetRealtimeGILightKey(const Light& light);
// The light's colour as the solver takes it: the precomputed linear colour x bounce
// intensity when lights use linear intensity, else each of r, g, b converted from gamma
// after the product with intensity and bounce intensity (alpha unconverted).
void GetRealtimeGILightColor(const Light& light, float out[4]);
void GetRealtimeGILightColor(const SharedLightData& light, float out[4]);
// The solver's form of a light, with the light's own falloff table (its GI block's
// record), else the given default table (the GI colour carries intensity and bounce
// intensity). False, leaving `out` alone, for lights that take no part: area and later
// kinds, a bounce intensity of 0.
// The kit's 16-entry table of a falloff record: two zeros, the 13 samples, the end value.
void FalloffTableFromPayload(const FalloffPayload& payload, Enlighten::InputLightFalloffTable& table);
bool ConvertRealtimeGILight(const Light& light, const Enlighten::InputLightFalloffTable* falloff, Enlighten::InputLight& out);
bool ConvertRealtimeGILight(const SharedLightData& light, const Enlighten::InputLightFalloffTable* falloff, Enlighten::InputLight& out);
// The light, converted, to the update manager under its key: added, or replacing the
// light of that key, through the manager's commands (before its next solve; at once
// without a worker). False, sending nothing, without a manager or for a light that
// takes no part (ConvertRealtimeGILight). RemoveRealtimeGILight drops the key's light
// the same way.
bool AddRealtimeGILight(const Hash128& key, const SharedLightData& light, const Enlighten::InputLightFalloffTable* falloff,
    Enlighten::MultithreadCpuUpdateManager* manager);
void RemoveRealtimeGILight(const Hash128& key, Enlighten::MultithreadCpuUpdateManager* manager);
// The player-loop entry of the realtime-GI stage: after the scene's preparation for
// rendering (reflection probes) and before the skinned meshes.
constexpr int32_t kRealtimeGIPlayerLoopEntry = 88;
