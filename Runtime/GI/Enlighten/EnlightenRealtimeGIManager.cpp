#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenThreadGroup.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GI/Enlighten/GIDebugVisualisation.h"
#include "Runtime/GI/Enlighten/GIEnvironment.h"
#include "Runtime/GI/Enlighten/GIMetaPassImage.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/utilities/SpookyHash.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogWarning = 0x200;
constexpr int32_t kFormatRGB9e5 = 22;
constexpr int32_t kUnlimitedBudgetMs = 2147483647;
// The fixed identifier the solver knows the environment by; every system and probe set
// is told it.
constexpr uint64_t kEnvironmentGuid[2] = {0, 8};

EnlightenRealtimeGIManager* s_Manager = nullptr;
Geo::AnsiAllocator* s_KitAllocator = nullptr;

void LogError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, kLogError);
}

EnlightenRealtimeGIManager::Clock s_Clock = nullptr;

// The monotonic clock of the time budgets (a test's clock when one is set).
std::chrono::steady_clock::time_point Now()
{
    return s_Clock != nullptr ? s_Clock() : std::chrono::steady_clock::now();
}

// Whole milliseconds since `start`.
int64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
}

const GISettings* GetGISettings()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? &settings->GetSharedData().m_GISettings : nullptr;
}

void GuidWords(const Hash128& guid, uint64_t out[2])
{
    out[0] = guid.u64[0];
    out[1] = guid.u64[1];
}

Hash128 CoreGuid(const Enlighten::RadSystemCore* core)
{
    return Hash128(core->m_Header.guid[0], core->m_Header.guid[1]);
}

Hash128 ProbeCoreGuid(const Enlighten::RadProbeSetCore* core)
{
    Hash128 guid;
    memcpy(guid.bytes, core->m_Header, 16);
    return guid;
}

Texture2D* TextureOf(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<Texture2D*>(FindObjectByInstanceID(instanceID, true)) : nullptr;
}

void RealtimeGIUpdateStage()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

void SelectOutputFormatAtGraphicsStart()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    SelectRealtimeGIOutputFormat(caps.supportsTextureFormat[kFormatRGB9e5]);
}

void CleanupModuleCallback()
{
    CleanupRealtimeGIModule();
}

void RegisterRealtimeGIBindings() {}

// Whether an output of width x height at the system's offset lies inside an atlas of
// the given size: the solver writes the whole output there, a row of the atlas apart.
bool OutputFitsAtlas(const EnlightenSystemInformation& system, int32_t atlasSize, int32_t width, int32_t height)
{
    return system.atlasOffsetX >= 0 && system.atlasOffsetY >= 0 && width >= 0 && height >= 0 &&
        int64_t(system.atlasOffsetX) + width <= atlasSize && int64_t(system.atlasOffsetY) + height <= atlasSize;
}
} // namespace

void RegisterModule_RealtimeGI()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterRealtimeGIBindings);
    callbacks.initialize.Register(RegisterRealtimeGIModule);
    callbacks.cleanup.Register(CleanupRealtimeGIModule);
}

// Module ---------------------------------------------------------------------------------

void RegisterRealtimeGIModule()
{
    if (s_Manager != nullptr)
        return;
    s_KitAllocator = QUARN_NEW(Geo::AnsiAllocator, kMemGI)();
    Geo::SetAllocator(s_KitAllocator);
    s_Manager = QUARN_NEW(EnlightenRealtimeGIManager, kMemGI)(GetProcessorCount());
    SetRealtimeGIManager(s_Manager);
    SetEnlightenModule(s_Manager);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    if (!callbacks.engineCleanupStarted.IsRegistered(CleanupModuleCallback))
        callbacks.engineCleanupStarted.Register(CleanupModuleCallback);
    if (!callbacks.graphicsCapsInitialized.IsRegistered(SelectOutputFormatAtGraphicsStart))
        callbacks.graphicsCapsInitialized.Register(SelectOutputFormatAtGraphicsStart);
    PlayerLoopTable[kRealtimeGIPlayerLoopEntry] = RealtimeGIUpdateStage;
}

void CleanupRealtimeGIModule()
{
    if (s_Manager == nullptr)
        return;
    SetEnlightenModule(nullptr);
    SetRealtimeGIManager(nullptr);
    QuarnDelete(s_Manager, kMemGI);
    s_Manager = nullptr;
    Geo::SetAllocator(nullptr);
    QuarnDelete(s_KitAllocator, kMemGI);
    s_KitAllocator = nullptr;
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.graphicsCapsInitialized.Unregister(SelectOutputFormatAtGraphicsStart);
    // The clean-up entry stays: this may run from that very list, where removing an
    // entry would skip the one after it; it does nothing once the manager is gone.
    if (PlayerLoopTable[kRealtimeGIPlayerLoopEntry] == RealtimeGIUpdateStage)
        PlayerLoopTable[kRealtimeGIPlayerLoopEntry] = nullptr;
}

EnlightenRealtimeGIManager* GetEnlightenRealtimeGIManager()
{
    return s_Manager;
}

void EnlightenRealtimeGIManager::SetClock(Clock clock)
{
    s_Clock = clock;
}

// Manager ------------------------------------------------------------------------------

EnlightenRealtimeGIManager::EnlightenRealtimeGIManager(int32_t processorCount)
    : m_ProcessorCount(processorCount > 0 ? processorCount : 1)
{
}

EnlightenRealtimeGIManager::~EnlightenRealtimeGIManager()
{
    if (LightmapSettings* settings = GetLightmapSettingsOrNull())
        if (LightProbes* probes = settings->GetLightProbes())
            if (probes->GetRealtimeCoefficients() == &m_ProbeOutputs)
                probes->SetRealtimeCoefficients(nullptr);
    Clear();
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Release();
    m_UpdateManager = nullptr;
    if (m_FalloffRecord != nullptr)
        m_FalloffRecord->Release();
    FreeWithLabel(m_FalloffTable, kMemGI);
}

void EnlightenRealtimeGIManager::Clear()
{
    RemoveAll(true);
    m_DataCache.UnloadUnusedSystems([](void*, const Hash128&) { return false; }, nullptr);
    m_DataCache.UnloadUnusedProbeSets([](void*, const Hash128&) { return false; }, nullptr);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Update();
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishWork();
    m_PendingMaterialSystems.clear();
    m_AlbedoIssueQueue.clear();
    ReleaseAllAtlases();
    m_EnvironmentKey = Hash128();
}

int32_t EnlightenRealtimeGIManager::GetOutputTextureFormat() const
{
    return GetRealtimeGIOutputFormat(0);
}

int32_t EnlightenRealtimeGIManager::ComputeWorkerCount(int32_t processorCount, int32_t cpuUsagePercent)
{
    const float fraction = std::clamp(float(cpuUsagePercent) / 100.0f, 0.0f, 1.0f);
    const int32_t workers = int32_t(float(processorCount) * fraction);
    return std::max(1, std::min(processorCount, workers));
}

FalloffRecord* EnlightenRealtimeGIManager::GetLightFalloffTable()
{
    if (m_FalloffRecord == nullptr)
    {
        m_FalloffTable = static_cast<Enlighten::InputLightFalloffTable*>(
            MallocWithLabel(sizeof(Enlighten::InputLightFalloffTable), 16, kMemGI));
        Enlighten::InputLightFalloffTable::MakeDefault(*m_FalloffTable);
        m_FalloffTable->m_Table[0] = 0.0f;
        m_FalloffTable->m_Table[1] = 0.0f;
        for (int i = 2; i <= 14; ++i)
        {
            // 1 / (1 + 25 d), faded linearly to 0 between d = 0.64 and d = 1.
            const float s = Enlighten::InputLightFalloffTable::g_TableSampleIndices[i - 2];
            const float d = s * s;
            float attenuation = 1.0f / (1.0f + 25.0f * d);
            if (d > 0.64f)
                attenuation *= std::max(0.0f, (1.0f - d) / (1.0f - 0.64f));
            m_FalloffTable->m_Table[i] = attenuation;
        }
        m_FalloffRecord = FalloffRecord::Create(m_FalloffTable->m_Table + 2);
        m_FalloffRecord->AddRef();
    }
    m_FalloffRecord->AddRef();
    return m_FalloffRecord;
}

bool EnlightenRealtimeGIManager::NeedsReconfigure() const
{
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t usage = graphics != nullptr ? graphics->GetActiveTierSettings().realtimeGICPUUsage : 0;
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    const int32_t mode = settings != nullptr ? settings->GetLightmapsMode() : m_LightmapsModeInUse;
    return ComputeWorkerCount(m_ProcessorCount, usage) != m_WorkerCount || GetRealtimeGIOutputFormat(0) != m_IrradianceFormatInUse
        || mode != m_LightmapsModeInUse;
}

void EnlightenRealtimeGIManager::Reconfigure()
{
    RemoveAll(false);
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->FinishWork();
        m_UpdateManager->StopWorkers();
        m_UpdateManager->Release();
        m_UpdateManager = nullptr;
    }
    m_IrradianceFormatInUse = GetRealtimeGIOutputFormat(0);
    m_EnvironmentKey = Hash128();
    // The new update manager knows no light: every light is sent again.
    m_LightSet.Deallocate();
    m_Lights.clear();

    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t usage = graphics != nullptr ? graphics->GetActiveTierSettings().realtimeGICPUUsage : 0;
    m_WorkerCount = ComputeWorkerCount(m_ProcessorCount, usage);
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    m_LightmapsModeInUse = settings != nullptr ? settings->GetLightmapsMode() : 0;

    Enlighten::UpdateManagerProperties properties;
    properties.irradianceOutputFormat
        = m_IrradianceFormatInUse == kFormatRGB9e5 ? Enlighten::OUTPUT_FORMAT_R9G9B9E5 : Enlighten::OUTPUT_FORMAT_RGBM;
    properties.directionalOutput = m_LightmapsModeInUse == 1 ? 1 : 0;
    properties.threadGroup = EnlightenThreadGroup::Create(m_WorkerCount);
    m_UpdateManager = HLRTManager::Create(properties);
    if (m_UpdateManager == nullptr)
    {
        if (properties.threadGroup != nullptr)
            properties.threadGroup->Release();
        return;
    }
    UpdateSolveSettings(true);
    SyncAll();
}

HLRTManager* EnlightenRealtimeGIManager::GetUpdateManager()
{
    if (m_UpdateManager == nullptr)
        Reconfigure();
    return m_UpdateManager;
}

void EnlightenRealtimeGIManager::UpdateSolveSettings(bool force)
{
    const GISettings* gi = GetGISettings();
    const float bounce = gi != nullptr ? gi->m_BounceScale : 1.0f;
    const float indirect = gi != nullptr ? gi->m_IndirectOutputScale : 1.0f;
    const float threshold = gi != nullptr ? gi->m_TemporalCoherenceThreshold : 1.0f;
    if (!force && m_SolveSettings.mode == 2 && bounce == m_SolveSettings.bounceScale && indirect == m_SolveSettings.indirectOutputScale
        && threshold == m_SolveSettings.temporalCoherenceThreshold)
        return;
    m_SolveSettings.bounceScale = bounce;
    m_SolveSettings.unknown0 = 0.2f;
    m_SolveSettings.indirectOutputScale = indirect;
    m_SolveSettings.mode = 2;
    m_SolveSettings.temporalCoherenceThreshold = threshold;
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->SetSolveSettings(m_SolveSettings);
    m_UpdateManager->SetSolveCountOfAll(-1);
}

void EnlightenRealtimeGIManager::ApplyRequests()
{
    if (m_PauseRequested.exchange(false, std::memory_order_acq_rel))
        m_Paused = true;
    if (m_MaterialsDirtyRequested.exchange(false, std::memory_order_acq_rel))
    {
        for (const auto& entry : m_SystemMap)
            m_PendingMaterialSystems.push_back(entry.first);
        std::sort(m_PendingMaterialSystems.begin(), m_PendingMaterialSystems.end());
        m_PendingMaterialSystems.resize_uninitialized(
            size_t(std::unique(m_PendingMaterialSystems.begin(), m_PendingMaterialSystems.end()) - m_PendingMaterialSystems.begin()));
    }
    if (m_EnvironmentResendRequested.exchange(false, std::memory_order_acq_rel))
        m_EnvironmentKey = Hash128(~uint64_t(0), ~uint64_t(0));
}

void EnlightenRealtimeGIManager::Update()
{
    ApplyRequests();
    const GISettings* gi = GetGISettings();
    if ((gi != nullptr && !gi->m_EnableRealtimeLightmaps) || m_UpdateManager == nullptr)
        return;
    if (NeedsReconfigure())
        Reconfigure();
    if (m_UpdateManager == nullptr)
        return;
    m_Converged = IsConverged();
    if (m_Paused)
        return;
    if (m_UpdateManager->IsBusy() && !m_Synchronous)
        return;
    ApplyQueuedEmission();
    // The material throttle: while re-renders make progress the solve steps wait, so
    // the materials catch up first; stalled, they go on every fifth frame.
    const int32_t pendingNow = int32_t(m_PendingMaterialSystems.size());
    const int32_t pendingBefore = m_PendingMaterialCountSeen;
    m_PendingMaterialCountSeen = pendingNow;
    // The stall count is of consecutive frames: a frame that empties the list ends it.
    if (ProcessPendingMaterialUpdates(m_MaterialBudgetMs, GetSceneMapping()))
        m_MaterialStallFrames = 0;
    else
    {
        ++m_MaterialStallFrames;
        if (pendingBefore > pendingNow || m_MaterialStallFrames <= 4)
            return;
        m_MaterialStallFrames = 0;
    }
    UpdateEnvironment();
    UpdateLights();
    UpdateSolveSettings(false);
    IssueAlbedoUpdates();

    if (!m_Synchronous)
    {
        m_UpdateManager->Update();
        ++m_UpdateCount;
    }
    else
    {
        for (const auto& entry : m_SystemMap)
            entry.second->SetPendingSolves(1);
        for (;;)
        {
            m_UpdateManager->Update();
            m_UpdateManager->FinishWork();
            ++m_UpdateCount;
            bool pending = false;
            for (const auto& entry : m_SystemMap)
                pending = pending || entry.second->GetPendingSolves() > 0;
            if (!pending)
                break;
        }
    }

    bool uploaded = false;
    for (auto& entry : m_AtlasMap)
    {
        AtlasRecord& record = *entry.second;
        for (int i = 0; i < 3; ++i)
        {
            // The hook has completed this output: its pixels are whole, upload them.
            if (!record.dirty[i].exchange(0, std::memory_order_acq_rel))
                continue;
            if (Texture2D* texture = TextureOf(record.textures[i]))
            {
                texture->Apply(false, false);
                uploaded = true;
            }
        }
    }
    bool revisionChanged = false;
    for (auto& entry : m_ProbeSetMap)
    {
        const uint32_t revision = entry.second.probeSet->revision.load(std::memory_order_acquire);
        revisionChanged = revisionChanged || revision != entry.second.revision;
        entry.second.revision = revision;
    }
    if (uploaded)
        ++m_AtlasApplyCount;
    ReleaseUnusedAtlases();
    if (revisionChanged)
        GetGlobalCallbacks().lightProbesChanged.Invoke();
}

void EnlightenRealtimeGIManager::DrawDebugVisualisation()
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->Draw();
}

bool EnlightenRealtimeGIManager::IsConverged()
{
    for (const auto& entry : m_SystemMap)
    {
        const AtlasedSystem* system = entry.second;
        if (system->GetOutputTexture(0) != nullptr && !system->IsConverged())
            return false;
        if (const AtlasRecord* record = system->GetAtlasRecord())
        {
            for (int i = 0; i < 3; ++i)
            {
                if (i == 1 && m_LightmapsModeInUse == 0)
                    continue;
                if (TextureOf(record->textures[i]) == nullptr)
                    continue;
                if (record->dirty[i].load(std::memory_order_acquire) != 0 || record->ready[i].load(std::memory_order_acquire) == 0)
                    return false;
            }
        }
    }
    return true;
}

// Materials -----------------------------------------------------------------------------

namespace
{
// Inserts into a list sorted ascending, keeping each GUID once.
void InsertSortedUnique(dynamic_array<Hash128>& list, const Hash128& guid)
{
    auto at = std::lower_bound(list.begin(), list.end(), guid);
    if (at != list.end() && *at == guid)
        return;
    list.insert(at, guid);
}
} // namespace

bool EnlightenRealtimeGIManager::UpdateGIMaterialsForRenderer(int32_t rendererInstanceID)
{
    const EnlightenSceneMapping* mapping = GetSceneMapping();
    const EnlightenRendererInformation* renderer = mapping != nullptr ? mapping->FindRenderer(rendererInstanceID) : nullptr;
    if (renderer == nullptr || renderer->systemId < 0 || size_t(renderer->systemId) >= mapping->m_Systems.size())
        return false;
    InsertSortedUnique(m_PendingMaterialSystems, mapping->m_Systems[size_t(renderer->systemId)].inputSystemHash.value);
    return true;
}

bool EnlightenRealtimeGIManager::UpdateGIMaterialsForTerrain(int32_t terrainInstanceID, const Rectf& uvBounds)
{
    const EnlightenSceneMapping* mapping = GetSceneMapping();
    int32_t first = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    if (mapping == nullptr || !mapping->FindTerrainChunks(terrainInstanceID, first, &columns, &rows))
        return UpdateGIMaterialsForRenderer(terrainInstanceID);
    // A bound in chunks: floor or ceil of the coordinate over one chunk's size,
    // truncated and clamped to the grid.
    const auto bound = [](float value, int32_t count, bool up) {
        const float chunks = value / (1.0f / float(count));
        const float rounded = up ? std::ceil(chunks) : std::floor(chunks);
        const float clamped = std::clamp(rounded, 0.0f, float(count));
        return count > 0 ? int32_t(clamped) : 0;
    };
    const int32_t column0 = bound(uvBounds.x, columns, false);
    const int32_t column1 = bound(uvBounds.x + uvBounds.width, columns, true);
    const int32_t row0 = bound(uvBounds.y, rows, false);
    const int32_t row1 = bound(uvBounds.y + uvBounds.height, rows, true);
    for (int32_t row = row0; row < row1; ++row)
        for (int32_t column = column0; column < column1; ++column)
        {
            const int64_t index = int64_t(first) + int64_t(row) * columns + column;
            if (index >= 0 && size_t(index) < mapping->m_Systems.size())
                InsertSortedUnique(m_PendingMaterialSystems, mapping->m_Systems[size_t(index)].inputSystemHash.value);
        }
    return true;
}

bool EnlightenRealtimeGIManager::ProcessPendingMaterialUpdates(int32_t budgetMs, const EnlightenSceneMapping* mapping)
{
    const GISettings* gi = GetGISettings();
    const bool realtimeEmissive = gi == nullptr || gi->m_EnableRealtimeLightmaps;
    const auto start = Now();
    while (!m_PendingMaterialSystems.empty())
    {
        const Hash128 guid = m_PendingMaterialSystems[0];
        if (RebuildSystemMaterials(guid, mapping, realtimeEmissive))
            InsertSortedUnique(m_AlbedoIssueQueue, guid);
        m_PendingMaterialSystems.erase(m_PendingMaterialSystems.begin());
        const auto elapsed = ElapsedMs(start);
        if (elapsed >= budgetMs)
            return false;
    }
    return true;
}

void BuildSystemMetaPassEntries(const Hash128& systemGuid, const EnlightenSceneMapping* mapping, dynamic_array<MetaPassRendererEntry>& entries)
{
    const int32_t systemIndex = mapping != nullptr ? mapping->GetSystemIndex(systemGuid) : -1;
    const EnlightenRendererInformation* renderers = mapping != nullptr ? mapping->GetRenderers(systemIndex) : nullptr;
    const uint32_t rendererCount = mapping != nullptr ? mapping->GetRendererCount(systemIndex) : 0;
    for (uint32_t i = 0; renderers != nullptr && i < rendererCount; ++i)
    {
        const EnlightenRendererInformation& renderer = renderers[i];
        if (size_t(&renderer - mapping->m_Renderers.data()) >= mapping->m_Renderers.size())
            break;
        MetaPassRendererEntry entry;
        entry.instanceID = renderer.renderer;
        const Vector4f st = GetDynamicLightmapSTInSystem(InstanceIDToMeshRenderer(renderer.renderer), renderer);
        entry.atlasScaleOffset[0] = st.x;
        entry.atlasScaleOffset[1] = st.y;
        entry.atlasScaleOffset[2] = st.z;
        entry.atlasScaleOffset[3] = st.w;
        Vector4f chunk;
        if (mapping->GetTerrainChunkScaleOffset(renderer.renderer, systemGuid, chunk))
        {
            entry.terrainTextureScale[0] = chunk.x;
            entry.terrainTextureScale[1] = chunk.y;
            entry.terrainTextureOffset[0] = chunk.z;
            entry.terrainTextureOffset[1] = chunk.w;
            // The chunk's scale-offset within the system, composed with the terrain's own.
            float own[4];
            TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
            Object* terrain = InstanceIDToObjectIfLoaded(renderer.renderer);
            if (terrains != nullptr && terrain != nullptr && terrains->GetTerrainLightmapScaleOffset(terrain, 1, own))
            {
                float* a = entry.atlasScaleOffset;
                const float composed[4] = {a[0] * own[0], a[1] * own[1], a[0] * own[2] + a[2], a[1] * own[3] + a[3]};
                memcpy(a, composed, sizeof(composed));
            }
        }
        entries.push_back(entry);
    }
}

bool EnlightenRealtimeGIManager::RebuildSystemMaterials(const Hash128& systemGuid, const EnlightenSceneMapping* mapping, bool realtimeEmissive)
{
    RadiosityData* data = m_DataCache.FindRadiosityData(GetDataKey(systemGuid));
    if (data == nullptr)
        return false;
    FinishAlbedoHandOvers();
    uint8_t* albedoTexture = data->GetAlbedoTextureData();
    uint8_t* emissiveTexture = data->GetEmissiveTextureData();
    Enlighten::AlbedoBuffer* albedo = data->GetAlbedoBuffer();
    Enlighten::EmissiveBuffer* emissive = data->GetEmissiveBuffer();
    Enlighten::DynamicMaterialWorkspace* workspace = data->GetDynamicMaterialWorkspace();
    const Enlighten::ClusterAlbedoWorkspaceMaterialData* material = data->GetMaterialData();
    if (albedoTexture == nullptr || emissiveTexture == nullptr || workspace == nullptr || albedo == nullptr || emissive == nullptr
        || material == nullptr)
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!data->GetAlbedoTextureSize(width, height) || width <= 0 || height <= 0)
        return false;

    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    BuildSystemMetaPassEntries(systemGuid, mapping, entries);

    // The texel map steers the dilation only when it covers the rendered image.
    const TexelMap* texelMap = data->GetTexelMap();
    const int32_t* regionMap = texelMap != nullptr && texelMap->entries != nullptr && texelMap->width == 2 * width && texelMap->height == 2 * height
        ? reinterpret_cast<const int32_t*>(texelMap->entries)
        : nullptr;
    const int32_t* const* regions = regionMap != nullptr ? &regionMap : nullptr;
    const size_t texels = size_t(width) * size_t(height);
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(texels * 8);
    if (!RenderGIAlbedo(2 * width, 2 * height, entries, scratch.data(), 1, 1, kMetaPassAlbedo, true, regions))
        return false;
    memcpy(albedoTexture, scratch.data(), texels * 4);
    if (!realtimeEmissive)
        memset(emissiveTexture, 0, texels * 8);
    else
    {
        if (!RenderGIEmission(2 * width, 2 * height, entries, scratch.data(), 1, 1, kMetaPassRealtimeEmission, true, regions))
            return false;
        memcpy(emissiveTexture, scratch.data(), texels * 8);
    }
    const Enlighten::InputTextureParams albedoParams = {albedoTexture, width, height, width * 4};
    if (!Enlighten::InitialiseAlbedoBufferFromTexture(workspace, material, albedoParams, 1, albedo))
        return false;
    const Enlighten::InputTextureParams emissiveParams = {emissiveTexture, width, height, width * 8};
    return Enlighten::InitialiseEmissiveBufferFromTexture(workspace, material, emissiveParams, 1, emissive);
}

bool EnlightenRealtimeGIManager::ApplyAlbedo(const Hash128& systemGuid)
{
    auto system = m_SystemMap.find(systemGuid);
    auto key = m_InstanceToData.find(systemGuid);
    // A system removed since it was queued has nothing left to issue.
    if (system == m_SystemMap.end() || key == m_InstanceToData.end())
        return true;
    RadiosityData* data = m_DataCache.FindRadiosityData(key->second);
    if (data == nullptr)
    {
        LogError(FormatString("Failed to apply albedo. SystemCoreData %s not found.", Hash128ToString(key->second).c_str()));
        return false;
    }
    Enlighten::AlbedoBuffer* albedo = data != nullptr ? data->GetAlbedoBuffer() : nullptr;
    Enlighten::EmissiveBuffer* emissive = data != nullptr ? data->GetEmissiveBuffer() : nullptr;
    Enlighten::DynamicMaterialWorkspace* workspace = data != nullptr ? data->GetDynamicMaterialWorkspace() : nullptr;
    const void* material = data != nullptr ? data->GetMaterialData() : nullptr;
    if (albedo == nullptr || emissive == nullptr || workspace == nullptr || material == nullptr)
    {
        LogError(FormatString("ApplyAlbedo: missing buffer... albedo:%p emissive:%p materialWS:%p materialData:%p.",
            static_cast<void*>(albedo), static_cast<void*>(emissive), static_cast<void*>(workspace), material));
        return false;
    }
    Enlighten::UpdateAlbedoBuffer(workspace, data->GetMaterialData(), albedo);
    Enlighten::UpdateEmissiveBuffer(workspace, data->GetMaterialData(), emissive);
    // The worker reads the system's inputs while it solves: the hand-over runs there,
    // between solves. The buffers stay untouched until it has run (FinishCommands
    // before every change of them).
    return PostSystemAlbedo(*m_UpdateManager, systemGuid, albedo, emissive);
}

void EnlightenRealtimeGIManager::FinishAlbedoHandOvers()
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishCommands();
}

void EnlightenRealtimeGIManager::IssueAlbedoUpdates()
{
    if (m_AlbedoIssueQueue.empty())
        return;
    const auto start = Now();
    while (!m_AlbedoIssueQueue.empty())
    {
        const Hash128 guid = m_AlbedoIssueQueue[0];
        if (!ApplyAlbedo(guid))
        {
            // One failure ends this frame's issuing; the entry is tried again next
            // frame (trying it again at once would fail and log again until the
            // budget ran out).
            LogError(EngineString("Failed to issue albedo update."));
            break;
        }
        m_AlbedoIssueQueue.erase(m_AlbedoIssueQueue.begin());
        if (std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - start).count() > 7999999)
            break;
    }
    if (m_AlbedoIssueQueue.empty())
        m_UpdateManager->InvalidateAll();
    ++m_AlbedoFrameCount;
}

// Lights and environment ------------------------------------------------------------

int32_t CollectRealtimeGILights(dynamic_array<Light*>& out)
{
    LightManager* lights = GetLightManagerPtr();
    if (lights == nullptr)
        return 0;
    int32_t count = 0;
    lights->ForEachLight([&](Light& light) {
        const SharedLightData& data = light.GetLightData();
        GameObject* owner = light.GetGameObjectPtr();
        if (light.IsPersistent() || !light.GetEnabled() || owner == nullptr || !owner->IsActive() || data.m_Intensity <= 0.0f
            || data.GetBakingOutput().lightmapBakeType != kLightBakeRealtime)
            return;
        out.push_back(&light);
        ++count;
    });
    return count;
}

Hash128 HashMatrix4x4Quantized(const Matrix4x4f& matrix)
{
    int32_t quantised[16];
    for (int32_t i = 0; i < 16; ++i)
        quantised[i] = int32_t(matrix.GetPtr()[i] * 1000.0f + 0.5f);
    Hash128 hash;
    SpookyHash::Hash128(quantised, sizeof(quantised), &hash.u64[0], &hash.u64[1]);
    return hash;
}

Hash128 GetLightRealtimeGIHash(const Light& light)
{
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedTransforms();
    const SharedLightData& data = light.GetLightData();
    Hash128 hash;
    const auto chain = [&hash](const void* bytes, size_t length) { SpookyHash::Hash128(bytes, length, &hash.u64[0], &hash.u64[1]); };
    const int32_t type = data.m_Type;
    chain(&type, 4);
    Matrix4x4f world = data.localToWorld;
    if (type == kLightDirectional)
    {
        float* m = world.GetPtr();
        m[12] = 0.0f;
        m[13] = 0.0f;
        m[14] = 0.0f;
        m[15] = 1.0f;
    }
    const Hash128 placement = HashMatrix4x4Quantized(world);
    chain(placement.bytes, 16);
    const float range = type == kLightArea ? data.ComputeAreaRange() : data.m_Range;
    chain(&range, 4);
    chain(&data.m_SpotAngle, 4);
    const float colour[4] = {data.m_Color.r, data.m_Color.g, data.m_Color.b, data.m_Color.a};
    chain(colour, 16);
    chain(&data.m_Intensity, 4);
    chain(&data.m_BounceIntensity, 4);
    const int32_t shadowType = data.m_Shadows.m_Type;
    chain(&shadowType, 4);
    chain(&data.m_ColorTemperature, 4);
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const uint8_t linearIntensity = graphics != nullptr && graphics->GetLightsUseLinearIntensity() ? 1 : 0;
    const uint8_t colorTemperature = graphics != nullptr && graphics->GetLightsUseColorTemperature() ? 1 : 0;
    chain(&linearIntensity, 1);
    chain(&colorTemperature, 1);
    const uint32_t zero4 = 0;
    const uint64_t zero8 = 0;
    chain(&zero4, 4);
    chain(&zero4, 4);
    chain(&zero8, 8);
    return hash;
}

Hash128 GetRealtimeGILightKey(const Light& light)
{
    const LightmapBakeMode baking = light.GetLightData().GetBakingOutput();
    Hash128 mixed;
    SpookyHash::Hash128(&baking.lightmapBakeType, 4, &mixed.u64[0], &mixed.u64[1]);
    SpookyHash::Hash128(&baking.mixedLightingMode, 4, &mixed.u64[0], &mixed.u64[1]);
    Hash128 key = GetLightRealtimeGIHash(light);
    SpookyHash::Hash128(mixed.bytes, 16, &key.u64[0], &key.u64[1]);
    return key;
}

void GetRealtimeGILightColor(const Light& light, float out[4])
{
    const SharedLightData& data = light.GetLightData();
    const float bounce = data.m_BounceIntensity;
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    if (graphics != nullptr && graphics->GetLightsUseLinearIntensity())
    {
        const float linear[4] = {data.finalColor.r, data.finalColor.g, data.finalColor.b, data.finalColor.a};
        for (int c = 0; c < 4; ++c)
            out[c] = linear[c] * bounce;
        return;
    }
    const float scale = data.m_Intensity * bounce;
    out[0] = GammaToLinearSpace(data.m_Color.r * scale);
    out[1] = GammaToLinearSpace(data.m_Color.g * scale);
    out[2] = GammaToLinearSpace(data.m_Color.b * scale);
    out[3] = data.m_Color.a * scale;
}

bool ConvertRealtimeGILight(const Light& light, const Enlighten::InputLightFalloffTable* falloff, Enlighten::InputLight& out)
{
    const SharedLightData& data = light.GetLightData();
    if (data.m_Type < 0 || data.m_Type > 2 || data.m_BounceIntensity == 0.0f)
        return false;
    static const int32_t kKitTypes[3] = {Enlighten::InputLight::kSpot, Enlighten::InputLight::kDirectional, Enlighten::InputLight::kPoint};
    Enlighten::InputLight converted;
    converted.type = kKitTypes[data.m_Type];
    float colour[4];
    GetRealtimeGILightColor(light, colour);
    converted.colour[0] = colour[0];
    converted.colour[1] = colour[1];
    converted.colour[2] = colour[2];
    converted.intensity = 1.0f;
    converted.bounceIntensity = 1.0f;
    const Vector3f position = data.GetPosition();
    const Vector3f forward = data.GetForward();
    if (converted.type != Enlighten::InputLight::kDirectional)
    {
        converted.position[0] = position.x;
        converted.position[1] = position.y;
        converted.position[2] = position.z;
        converted.range = data.m_Range;
        if (falloff != nullptr)
            converted.falloff = *falloff;
        else
            Enlighten::InputLightFalloffTable::MakeDefault(converted.falloff);
    }
    else
    {
        converted.range = 0.0f;
    }
    if (converted.type != Enlighten::InputLight::kPoint)
    {
        converted.direction[0] = forward.x;
        converted.direction[1] = forward.y;
        converted.direction[2] = forward.z;
    }
    if (converted.type == Enlighten::InputLight::kSpot)
    {
        converted.coneAngle = data.m_SpotAngle * 3.14159265358979f / 180.0f;
        converted.innerConeAngle = 2.0f * std::atan(0.71875f * std::tan(converted.coneAngle * 0.5f));
    }
    out = converted;
    return true;
}

void EnlightenRealtimeGIManager::UpdateLights()
{
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedTransforms();
    dynamic_array<Light*> found(kMemTempAlloc);
    const GISettings* gi = GetGISettings();
    if (gi == nullptr || gi->m_EnableRealtimeLightmaps)
        CollectRealtimeGILights(found);
    SortedHashSet desired;
    std::map<Hash128, Light*> byKey;
    for (Light* light : found)
    {
        const Hash128 key = GetRealtimeGILightKey(*light);
        desired.Insert(key);
        byKey[key] = light;
    }
    if (desired.GetContentHash() == m_LightSet.GetContentHash())
        return;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
    if (m_LightSet.Difference(desired, toAdd, toRemove) == 0)
        return;
    if (m_FalloffTable == nullptr)
        GetLightFalloffTable()->Release();
    for (const SortedHashMap::Entry& entry : toRemove)
    {
        m_Lights.erase(entry.key);
        m_LightSet.Remove(entry.key);
    }
    for (const Hash128& key : toAdd)
    {
        Light* light = byKey[key];
        m_LightSet.Insert(key, Hash128(uint64_t(uint32_t(light->GetInstanceID())), 0));
        Enlighten::InputLight converted;
        if (ConvertRealtimeGILight(*light, m_FalloffTable, converted))
            m_Lights[key] = converted;
    }
    SendLights();
}

void EnlightenRealtimeGIManager::SendLights()
{
    if (m_UpdateManager == nullptr)
        return;
    std::vector<Enlighten::InputLight> lights;
    lights.reserve(m_Lights.size());
    for (const auto& entry : m_Lights)
        lights.push_back(entry.second);
    m_UpdateManager->SetLights(lights.data(), lights.size());
}

void EnlightenRealtimeGIManager::UpdateEnvironment()
{
    // The key of what the solver should see: the scripted cube, else the render
    // settings' ambient source (its change hash) when realtime environment lighting is
    // on, else a black sky (the zero key).
    Hash128 key;
    const GISettings* gi = GetGISettings();
    const bool realtimeEnvironment = gi == nullptr || gi->UsesRealtimeGI();
    const bool custom = m_HasCustomEnvironment && m_EnvironmentData != nullptr;
    const bool captured = !custom && realtimeEnvironment && GetRenderSettingsOrNull() != nullptr;
    if (custom)
        SpookyHash::Hash128(m_EnvironmentData, m_EnvironmentDataCount * sizeof(float), &key.u64[0], &key.u64[1]);
    else if (captured)
        key = ComputeEnvironmentHash();
    if (key == m_EnvironmentKey)
        return;
    const int32_t resolution = m_EnvironmentFaceResolution;
    if (custom)
        m_UpdateManager->SetEnvironment(m_EnvironmentData, resolution);
    else
    {
        std::vector<float> cube(size_t(6) * size_t(resolution) * size_t(resolution) * 4, 0.0f);
        // A sky that cannot be drawn this frame is tried again the next one.
        if (captured && !CaptureEnvironmentCubemap(resolution, cube.data()))
            return;
        m_UpdateManager->SetEnvironment(cube.data(), resolution);
    }
    m_UpdateManager->InvalidateAll();
    m_EnvironmentKey = key;
}

bool EnlightenRealtimeGIManager::SetEnvironmentData(const float* values, size_t count)
{
    const size_t expected = size_t(m_EnvironmentFaceResolution) * size_t(m_EnvironmentFaceResolution) * 24;
    if (count != 0 && count != expected)
        return false;
    if (!RealtimeGIManager::SetEnvironmentData(values, count))
        return false;
    // The next Update sends it (its key differs from the one sent).
    m_EnvironmentKey = Hash128(~uint64_t(0), ~uint64_t(0));
    return true;
}

bool EnlightenRealtimeGIManager::SetEmissive(int32_t rendererInstanceID, const float color[4])
{
    const EnlightenSceneMapping* mapping = GetSceneMapping();
    const EnlightenRendererInformation* renderer = mapping != nullptr ? mapping->FindRenderer(rendererInstanceID) : nullptr;
    if (renderer == nullptr || renderer->systemId < 0 || size_t(renderer->systemId) >= mapping->m_Systems.size())
        return false;
    const EnlightenSystemInformation& system = mapping->m_Systems[size_t(renderer->systemId)];
    RadiosityData* data = m_DataCache.FindRadiosityData(system.radiositySystemHash.value);
    // The emissive buffer may still be on its way to the solver.
    FinishAlbedoHandOvers();
    if (!SetEmissiveColour(renderer->instanceHash.value, data, color))
        return false;
    InsertSortedUnique(m_AlbedoIssueQueue, system.inputSystemHash.value);
    return true;
}

void EnlightenRealtimeGIManager::SetRendererEmissionColor(Object& renderer, const ColorRGBA& color)
{
    QueuedEmission emission = {renderer.GetInstanceID(), {color.r, color.g, color.b, color.a}};
    m_EmissionLock.Lock();
    m_QueuedEmission.push_back(emission);
    m_EmissionLock.Unlock();
}

void EnlightenRealtimeGIManager::ApplyQueuedEmission()
{
    std::vector<QueuedEmission> queued;
    m_EmissionLock.Lock();
    queued.swap(m_QueuedEmission);
    m_EmissionLock.Unlock();
    for (const QueuedEmission& emission : queued)
        SetEmissive(emission.renderer, emission.color);
}

// Scenes --------------------------------------------------------------------------------

EngineString EnlightenRealtimeGIManager::GetSceneGIDataFolder(int32_t sceneHandle)
{
    Scene* scene = GetSceneManager().GetSceneByHandle(sceneHandle);
    if (scene == nullptr || scene->GetPath().empty())
        return EngineString();
    const EngineString& path = scene->GetPath();
    const EngineString name = DeletePathNameExtension(GetLastPathNameComponent(path));
    return AppendPathName(AppendPathName(GetParentFolder(path), EngineString("GI")), name);
}

bool EnlightenRealtimeGIManager::IsReadyForScene(int32_t budgetMs, int32_t sceneHandle, Object* lightmapSettings, int32_t)
{
    return PreloadSceneGIData(uint32_t(budgetMs > 0 ? budgetMs : 0), sceneHandle, dynamic_cast<LightmapSettings*>(lightmapSettings));
}

void EnlightenRealtimeGIManager::OnSceneLoaded(int32_t sceneHandle, int32_t loadMode)
{
    // A load that paused the solver and never preloaded (a load completed at once)
    // must not leave it paused.
    ApplyRequests();
    m_Paused = false;
    const bool additive = (loadMode & ~4) == 1;
    UpdateSceneGIData(sceneHandle, additive, GetSceneGIDataFolder(sceneHandle));
}

EnlightenSceneMapping* EnlightenRealtimeGIManager::GetSceneMapping() const
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? &settings->GetEnlightenSceneMapping() : nullptr;
}

int32_t EnlightenRealtimeGIManager::LoadSystemData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs)
{
    const auto start = Now();
    keys.Sort();
    for (const Hash128& key : keys.Items())
    {
        if (m_DataCache.FindRadiosityData(key) != nullptr)
            continue;
        bool ok = m_DataCache.LoadSystemInputWorkspace(folder, key);
        ok &= m_DataCache.LoadSystemVisibility(folder, key);
        ok &= m_DataCache.LoadSystemCoreData(folder, key);
        ok &= m_DataCache.LoadSystemMaterialData(folder, key);
        if (!ok)
            LogError(FormatString("Failed loading Enlighten system data for hash: 0x%s", Hash128ToString(key).c_str()));
        if (ElapsedMs(start) >= budgetMs)
            return -1;
    }
    // Only a load spends the budget: a call that found nothing missing leaves at least 0.
    return int32_t(std::max<int64_t>(0, budgetMs - ElapsedMs(start)));
}

int32_t EnlightenRealtimeGIManager::LoadProbeSetData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs)
{
    const auto start = Now();
    keys.Sort();
    for (const Hash128& key : keys.Items())
    {
        if (m_DataCache.FindProbeSetData(key) != nullptr)
            continue;
        m_DataCache.LoadProbeSet(folder, key);
        if (ElapsedMs(start) >= budgetMs)
            return -1;
    }
    return int32_t(std::max<int64_t>(0, budgetMs - ElapsedMs(start)));
}

bool EnlightenRealtimeGIManager::PreloadSceneGIData(uint32_t budgetMs, int32_t sceneHandle, LightmapSettings* settings)
{
    ApplyRequests();
    const EngineString folder = GetSceneGIDataFolder(sceneHandle);
    SortedHashSet systems;
    SortedHashSet probeSets;
    if (settings != nullptr)
    {
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        for (const EnlightenSystemInformation& system : mapping.m_Systems)
            systems.Insert(system.radiositySystemHash.value);
        for (const StoredHash128& hash : mapping.m_Probesets)
            probeSets.Insert(hash.value);
    }
    const int32_t budget = int32_t(std::min<uint32_t>(budgetMs, uint32_t(kUnlimitedBudgetMs)));
    // Only keys still missing cost time: a scene whose data is all loaded is done
    // whatever budget is left.
    const int32_t left = LoadSystemData(folder, systems, budget);
    if (left < 0)
        return false;
    if (LoadProbeSetData(folder, probeSets, left) < 0)
        return false;
    m_Paused = false;
    return true;
}

void EnlightenRealtimeGIManager::UpdateSceneGIData(int32_t sceneHandle, bool additive, const EngineString& folder)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishWork();
    SortedHashSet systems;
    SortedHashSet probeSets;
    EnlightenSceneMapping* mapping = GetSceneMapping();
    if (mapping != nullptr)
    {
        const SceneRangeEntry* range = nullptr;
        for (const SceneRangeEntry& entry : mapping->m_SceneTable)
            if (entry.sceneHandle == sceneHandle)
                range = &entry;
        for (size_t i = 0; i < mapping->m_Systems.size(); ++i)
        {
            if (additive && (range == nullptr || int32_t(i) < range->first || int32_t(i) >= range->first + range->count))
                continue;
            systems.Insert(mapping->m_Systems[i].radiositySystemHash.value);
        }
        for (const StoredHash128& hash : mapping->m_Probesets)
            probeSets.Insert(hash.value);
    }
    LoadSystemData(folder, systems, kUnlimitedBudgetMs);
    LoadProbeSetData(folder, probeSets, kUnlimitedBudgetMs);
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
    PrepareProbeOutputs(probes);
    if (m_UpdateManager == nullptr)
    {
        Reconfigure();
        if (m_UpdateManager == nullptr)
            return;
    }
    if (additive)
    {
        if (systems.GetContentHash() != m_SystemSet.GetContentHash())
        {
            dynamic_array<Hash128> toAdd(kMemTempAlloc);
            dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
            if (m_SystemSet.Difference(systems, toAdd, toRemove) != 0)
                ApplySystemChanges(toAdd, toRemove, true);
        }
        SyncProbeSets(probeSets, false);
        m_DataCache.CommitNewEntries();
    }
    else
    {
        SyncSystems(systems, true);
        SyncProbeSets(probeSets, true);
        m_DataCache.CommitNewEntries();
        m_DataCache.RemoveSystemsNotIn(systems);
        m_DataCache.RemoveProbeSetsNotIn(probeSets);
    }
    SyncAll();
    AttachProbeOutputs();
    RebuildRealtimeLightmapBindings();
}

void EnlightenRealtimeGIManager::SyncAll()
{
    if (m_UpdateManager == nullptr)
    {
        // Reconfigure builds the update manager and comes back here.
        Reconfigure();
        return;
    }
    FillProbeSetTable();
    SortedHashSet systems;
    for (const Hash128& key : m_DataCache.GetLoadedSystems().Items())
        systems.Insert(key);
    SortedHashSet probeSets;
    for (const Hash128& key : m_DataCache.GetLoadedProbeSets().Items())
        probeSets.Insert(key);
    SyncSystems(systems, true);
    SyncProbeSets(probeSets, true);
}

void EnlightenRealtimeGIManager::RemoveAll(bool removeData)
{
    SortedHashSet none;
    SyncSystems(none, removeData);
    SyncProbeSets(none, removeData);
}

void EnlightenRealtimeGIManager::SyncSystems(SortedHashSet& desired, bool removeData)
{
    if (desired.GetContentHash() == m_SystemSet.GetContentHash())
        return;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
    if (m_SystemSet.Difference(desired, toAdd, toRemove) == 0)
        return;
    ApplySystemChanges(toAdd, toRemove, false);
    if (!removeData)
        return;
    for (const SortedHashMap::Entry& entry : toRemove)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->FinishWork();
        m_DataCache.RemoveSystem(entry.key);
    }
}

void EnlightenRealtimeGIManager::SyncProbeSets(SortedHashSet& desired, bool removeData)
{
    if (desired.GetContentHash() == m_ProbeSetSet.GetContentHash())
        return;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
    if (m_ProbeSetSet.Difference(desired, toAdd, toRemove) == 0)
        return;
    ApplyProbeSetChanges(toAdd, toRemove);
    if (!removeData)
        return;
    for (const SortedHashMap::Entry& entry : toRemove)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->FinishWork();
        m_DataCache.RemoveProbeSet(entry.key);
    }
}

void EnlightenRealtimeGIManager::ApplySystemChanges(
    const dynamic_array<Hash128>& toAdd, const dynamic_array<SortedHashMap::Entry>& toRemove, bool additionsOnly)
{
    if (m_UpdateManager == nullptr)
        return;
    size_t changes = 0;
    if (!additionsOnly)
    {
        for (const SortedHashMap::Entry& entry : toRemove)
        {
            uint64_t guid[2];
            GuidWords(entry.value, guid);
            m_UpdateManager->RemoveSystem(guid);
            m_InstanceToData.erase(entry.value);
            m_SystemMap.erase(entry.value);
            m_SystemSet.Remove(entry.key);
            Hash128* queued = std::find(m_AlbedoIssueQueue.begin(), m_AlbedoIssueQueue.end(), entry.value);
            if (queued != m_AlbedoIssueQueue.end())
                m_AlbedoIssueQueue.erase(queued);
            ++changes;
        }
    }
    EnlightenSceneMapping* mapping = GetSceneMapping();
    for (const Hash128& key : toAdd)
    {
        RadiosityData* data = m_DataCache.FindRadiosityData(key);
        const EngineString hex = Hash128ToString(key);
        if (data == nullptr || !data->HasRadSystemCore())
        {
            LogError(FormatString("Error adding Enlighten system data: %s. RadiosityData is missing.", hex.c_str()));
            continue;
        }
        const Hash128 systemGuid = CoreGuid(data->GetRadSystemCore());
        int32_t width = 0;
        int32_t height = 0;
        Enlighten::GetOutputSize(data->GetRadSystemCore(), width, height);
        // A system with an atlas is solved straight into its block of it: one whose
        // output would reach past the atlas is refused as unusable data is. One without
        // an atlas has nowhere to write and is added without output.
        const EnlightenSystemInformation* info = mapping != nullptr ? mapping->FindSystemInformation(systemGuid) : nullptr;
        const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping->GetAtlasInformation(info) : nullptr;
        if (atlas != nullptr && !OutputFitsAtlas(*info, atlas->atlasSize, width, height))
        {
            LogError(FormatString("Error adding Enlighten system %s: Its output of %dx%d at (%d, %d) lies outside its atlas of size %d.",
                hex.c_str(), width, height, info->atlasOffsetX, info->atlasOffsetY, atlas->atlasSize));
            continue;
        }
        const int32_t atlasSize = atlas != nullptr ? atlas->atlasSize : 0;
        uint64_t guid[2];
        GuidWords(systemGuid, guid);
        AtlasedSystem* system = static_cast<AtlasedSystem*>(
            m_UpdateManager->AddSystem(guid, data->GetRadSystemCore(), data->GetInputWorkspace(), data->GetRGBXTexture()));
        if (system == nullptr)
        {
            m_UpdateManager->RemoveSystem(guid);
            LogError(FormatString("Error adding Enlighten system %s: Failed to add system to manager.", hex.c_str()));
            continue;
        }
        bool outputsMade = true;
        for (int32_t index = 0; index < 2; ++index)
        {
            const int32_t rowBytes
                = int32_t(GetRowBytesFromWidthAndFormat(uint32_t(atlasSize), TextureFormat(GetRealtimeGIOutputFormat(index))));
            uint8_t* pixels = GetAtlasOutputTexture(systemGuid, *system, index, width, height);
            QuarnGPUTextureUpdater* updater = QuarnGPUTextureUpdater::Create(
                GetRealtimeGIKitFormat(index), rowBytes, pixels, width, height, GetActiveColorSpace(), index);
            QuarnGPUTexture* texture = QuarnGPUTexture::Create(updater);
            if (texture == nullptr)
            {
                if (updater != nullptr)
                    updater->Release();
                outputsMade = false;
                continue;
            }
            system->SetOutputTexture(index, texture);
        }
        if (!outputsMade)
        {
            // Nothing of a failed addition stays in the update manager.
            LogError(FormatString("Error adding Enlighten system %s: Failed to allocate system solution space.", hex.c_str()));
            m_UpdateManager->RemoveSystem(guid);
            continue;
        }
        // The system learns which environment lights it.
        PostKitCommand<SystemEnvironmentCommand>(*m_UpdateManager, "SystemEnvironmentCommand", systemGuid, kEnvironmentGuid);
        m_SystemSet.Insert(key, systemGuid);
        m_SystemMap[systemGuid] = system;
        m_InstanceToData[systemGuid] = key;
        InsertSortedUnique(m_PendingMaterialSystems, systemGuid);
        ++changes;
    }
    if (changes > 0)
        m_UpdateManager->SetSolveCountOfAll(-1);
}

void EnlightenRealtimeGIManager::ApplyProbeSetChanges(const dynamic_array<Hash128>& toAdd, const dynamic_array<SortedHashMap::Entry>& toRemove)
{
    if (m_UpdateManager == nullptr)
        return;
    size_t changes = 0;
    for (const SortedHashMap::Entry& entry : toRemove)
    {
        uint64_t guid[2];
        GuidWords(entry.value, guid);
        m_UpdateManager->RemoveProbeSet(guid);
        m_InstanceToData.erase(entry.value);
        m_ProbeSetMap.erase(entry.value);
        m_ProbeSetSet.Remove(entry.key);
        ++changes;
    }
    for (const Hash128& key : toAdd)
    {
        EnlightenProbeSetData* data = m_DataCache.FindProbeSetData(key);
        if (data == nullptr || !data->HasRadProbeSetCore())
        {
            LogError(FormatString("Error adding Enlighten probeset %s: Data not available.", Hash128ToString(key).c_str()));
            continue;
        }
        if (AddProbeSet(key, *data))
        {
            m_ProbeSetSet.Insert(key, ProbeCoreGuid(data->GetRadProbeSetCore()));
            ++changes;
        }
    }
    if (changes > 0)
        m_UpdateManager->SetSolveCountOfAll(-1);
}

bool EnlightenRealtimeGIManager::AddProbeSet(const Hash128& key, EnlightenProbeSetData& data)
{
    auto found = std::lower_bound(m_ProbeSetTable.begin(), m_ProbeSetTable.end(), key,
        [](const std::pair<Hash128, int32_t>& entry, const Hash128& wanted) { return entry.first < wanted; });
    if (found == m_ProbeSetTable.end() || found->first != key)
        return false;
    const int32_t first = found->second;
    const int32_t count = data.HasProbeSetPositions() ? int32_t(data.GetProbeSetPositions()->size()) : 0;
    // Both numbers come from the scene's probes: a set reaching past the output buffer
    // would make the solver write outside it.
    if (first < 0 || int64_t(first) + count > int64_t(m_ProbeOutputs.size()))
    {
        LogError(FormatString("Error adding Enlighten probe set: Failed to allocate probe set %s.", Hash128ToString(key).c_str()));
        return false;
    }
    const Hash128 probeGuid = ProbeCoreGuid(data.GetRadProbeSetCore());
    uint64_t guid[2];
    GuidWords(probeGuid, guid);
    float* output = count > 0 ? &m_ProbeOutputs[size_t(first)][0] : nullptr;
    Enlighten::CpuProbeSet* probeSet = m_UpdateManager->AddProbeSet(guid, data.GetRadProbeSetCore(),
        count > 0 ? &data.GetProbeSetPositions()->data()[0].x : nullptr, output, count);
    if (probeSet == nullptr)
    {
        LogError(FormatString("Error adding Enlighten probe set: Failed to add probe set %s to update manager.", Hash128ToString(key).c_str()));
        return false;
    }
    PostKitCommand<ProbeSetEnvironmentCommand>(*m_UpdateManager, "ProbeSetEnvironmentCommand", probeGuid, kEnvironmentGuid);
    auto existing = m_ProbeSetMap.find(probeGuid);
    if (existing != m_ProbeSetMap.end())
        existing->second.probeSet = probeSet;
    else
        m_ProbeSetMap[probeGuid] = ProbeSetEntry{probeSet, 0};
    m_InstanceToData[probeGuid] = key;
    return true;
}

void EnlightenRealtimeGIManager::FillProbeSetTable()
{
    m_ProbeSetTable.clear();
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
    if (probes == nullptr)
        return;
    for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
        m_ProbeSetTable.push_back(std::make_pair(set.m_Hash, set.m_Offset));
    std::sort(m_ProbeSetTable.begin(), m_ProbeSetTable.end(),
        [](const std::pair<Hash128, int32_t>& a, const std::pair<Hash128, int32_t>& b) { return a.first < b.first; });
}

void EnlightenRealtimeGIManager::PrepareProbeOutputs(LightProbes* probes)
{
    SortedHashSet listed;
    int32_t probeCount = 0;
    if (probes != nullptr)
    {
        for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
            listed.Insert(set.m_Hash);
        probeCount = probes->GetProbeDataSize();
    }
    FillProbeSetTable();
    if (listed.GetContentHash() == m_ProbeSetSet.GetContentHash())
    {
        if (!listed.empty() && m_ProbeOutputs.size() != size_t(probeCount))
        {
            // The added probe sets write into the outputs being replaced: they go, and
            // the synchronisation after this adds them again over the new outputs.
            SortedHashSet none;
            SyncProbeSets(none, false);
        }
        if (listed.empty() || m_ProbeOutputs.size() != size_t(probeCount))
            ResizeProbeOutputs(probeCount);
        return;
    }
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
    m_ProbeSetSet.Difference(listed, toAdd, toRemove);
    if (!toRemove.empty())
    {
        SortedHashSet none;
        SyncProbeSets(none, false);
        ResizeProbeOutputs(probeCount);
    }
    else if (m_ProbeOutputs.empty() || m_ProbeSetSet.size() == 0 || m_ProbeOutputs.size() != size_t(probeCount))
    {
        SortedHashSet none;
        SyncProbeSets(none, false);
        ResizeProbeOutputs(probeCount);
    }
}

void EnlightenRealtimeGIManager::ResizeProbeOutputs(int32_t probeCount)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishWork();
    m_ProbeOutputs.resize_uninitialized(size_t(probeCount > 0 ? probeCount : 0));
    if (!m_ProbeOutputs.empty())
        memset(static_cast<void*>(m_ProbeOutputs.data()), 0, m_ProbeOutputs.size() * sizeof(SphericalHarmonicsL2));
}

void EnlightenRealtimeGIManager::AttachProbeOutputs()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    if (LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr)
        probes->SetRealtimeCoefficients(&m_ProbeOutputs);
}

Enlighten::CpuSystem* EnlightenRealtimeGIManager::GetKitSystem(const Hash128& dataKey)
{
    const Hash128* guid = m_SystemSet.Find(dataKey);
    if (guid == nullptr || m_UpdateManager == nullptr)
        return nullptr;
    uint64_t words[2];
    GuidWords(*guid, words);
    return m_UpdateManager->FindSystem(words);
}

Enlighten::CpuProbeSet* EnlightenRealtimeGIManager::GetKitProbeSet(const Hash128& dataKey)
{
    const Hash128* guid = m_ProbeSetSet.Find(dataKey);
    if (guid == nullptr || m_UpdateManager == nullptr)
        return nullptr;
    uint64_t words[2];
    GuidWords(*guid, words);
    return m_UpdateManager->FindProbeSet(words);
}

// Atlases -------------------------------------------------------------------------------

uint8_t* EnlightenRealtimeGIManager::GetAtlasOutputTexture(
    const Hash128& systemGuid, AtlasedSystem& system, int32_t index, int32_t width, int32_t height)
{
    EnlightenSceneMapping* mapping = GetSceneMapping();
    const EnlightenSystemInformation* info = mapping != nullptr ? mapping->FindSystemInformation(systemGuid) : nullptr;
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping->GetAtlasInformation(info) : nullptr;
    if (atlas == nullptr)
    {
        system.SetAtlasRecord(nullptr);
        return nullptr;
    }
    AtlasRecord* record;
    auto found = m_AtlasMap.find(atlas->atlasHash.value);
    if (found != m_AtlasMap.end())
    {
        record = found->second;
        record->useCount.fetch_add(1, std::memory_order_acq_rel);
    }
    else
    {
        record = QUARN_NEW(AtlasRecord, kMemGI)();
        m_AtlasMap[atlas->atlasHash.value] = record;
    }
    const int32_t slot = index == 1 ? 1 : 0;
    Texture2D* texture = TextureOf(record->textures[slot]);
    if (texture == nullptr)
    {
        texture = BuildSystemTexture(uint32_t(atlas->atlasSize), uint32_t(atlas->atlasSize), slot == 0 ? kGITextureTypeIrradiance : kGITextureTypeDirectionality);
        record->textures[slot] = texture != nullptr ? texture->GetInstanceID() : 0;
        record->dirty[slot].store(1, std::memory_order_release);
        record->ready[slot].store(0, std::memory_order_release);
    }
    if (index == 1)
    {
        Texture2D* copy = TextureOf(record->textures[2]);
        if (copy == nullptr)
        {
            copy = BuildSystemTexture(uint32_t(atlas->atlasSize), uint32_t(atlas->atlasSize), kGITextureTypeDirectionality);
            record->textures[2] = copy != nullptr ? copy->GetInstanceID() : 0;
        }
        const RadiosityData* data = m_DataCache.FindRadiosityData(info->radiositySystemHash.value);
        const Geo::GeoRGBXTexture* rgbx = data != nullptr ? data->GetRGBXTexture() : nullptr;
        ImageReference destination;
        if (rgbx != nullptr && copy != nullptr && copy->GetWritableImageReference(destination, 0, 0))
        {
            // The kit's texels, read as texels of the copy's own format, clipped to it.
            const TextureFormat format = TextureFormat(copy->GetTextureFormat());
            const ImageReference source(rgbx->GetWidth(), rgbx->GetHeight(),
                int32_t(GetRowBytesFromWidthAndFormat(uint32_t(rgbx->GetWidth()), format)), format, const_cast<uint8_t*>(rgbx->GetData()));
            ImageReference::BlitImageAt(destination, info->atlasOffsetX, info->atlasOffsetY, source);
            record->dirty[2].store(1, std::memory_order_release);
            record->ready[2].store(1, std::memory_order_release);
        }
    }
    system.SetAtlasRecord(record);
    if (texture == nullptr)
        return nullptr;
    texture->UnshareTextureData();
    SharedTextureData* data = texture->GetSharedTextureData();
    if (data == nullptr)
        return nullptr;
    const TextureFormat format = TextureFormat(texture->GetTextureFormat());
    const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(atlas->atlasSize), format);
    const size_t bytesPerPixel = GetRowBytesFromWidthAndFormat(1, format);
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || info->atlasOffsetX >= atlas->atlasSize || info->atlasOffsetY >= atlas->atlasSize)
        return nullptr;
    // The record's texture may have been made for another atlas of the same hash, of
    // another size: the block must lie in the pixels really there, rows of this atlas's size.
    if (!OutputFitsAtlas(*info, atlas->atlasSize, width, height) || data->m_Width != atlas->atlasSize || data->m_Height != atlas->atlasSize ||
        data->GetDataSize() < rowBytes * size_t(atlas->atlasSize))
        return nullptr;
    return data->GetData() + rowBytes * size_t(info->atlasOffsetY) + size_t(info->atlasOffsetX) * bytesPerPixel;
}

Texture2D* EnlightenRealtimeGIManager::GetSystemOutputTexture(const Hash128& dataKey, int32_t index)
{
    if (index < 0 || index > 2)
        return nullptr;
    const Hash128* guid = m_SystemSet.Find(dataKey);
    if (guid == nullptr)
        return nullptr;
    auto system = m_SystemMap.find(*guid);
    if (system == m_SystemMap.end() || system->second->GetAtlasRecord() == nullptr)
        return nullptr;
    return TextureOf(system->second->GetAtlasRecord()->textures[index]);
}

void EnlightenRealtimeGIManager::RebuildRealtimeLightmapBindings()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    EnlightenSceneMapping* mapping = GetSceneMapping();
    if (settings == nullptr || mapping == nullptr)
        return;
    dynamic_array<LightmapTextureIDs> bindings(kMemTempAlloc);
    const Texture* black = GetBuiltinTexture(kBuiltinTextureBlack);
    const int32_t blackID = black != nullptr ? black->GetTextureID() : 0;
    for (const EnlightenSystemAtlasInformation& atlas : mapping->m_SystemAtlases)
    {
        LightmapTextureIDs ids;
        ids.color = ids.directional = ids.shadowMask = blackID;
        if (atlas.firstSystemId >= 0 && size_t(atlas.firstSystemId) < mapping->m_Systems.size())
        {
            const EnlightenSystemInformation& system = mapping->m_Systems[size_t(atlas.firstSystemId)];
            Texture2D* textures[3];
            for (int i = 0; i < 3; ++i)
                textures[i] = GetSystemOutputTexture(system.radiositySystemHash.value, i);
            if (textures[0] == nullptr)
            {
                LogMessage(FormatString("GI output for inputsystem: %s (%s) is missing.", Hash128ToString(system.inputSystemHash.value).c_str(),
                               Hash128ToString(system.radiositySystemHash.value).c_str())
                               .c_str(),
                    0, "", 0, kLogWarning);
            }
            ids.color = textures[0] != nullptr ? textures[0]->GetTextureID() : blackID;
            ids.directional = textures[1] != nullptr ? textures[1]->GetTextureID() : blackID;
            ids.shadowMask = textures[2] != nullptr ? textures[2]->GetTextureID() : blackID;
        }
        bindings.push_back(ids);
    }
    settings->SetRealtimeLightmapTextures(bindings.data(), int32_t(bindings.size()));
}

bool EnlightenRealtimeGIManager::ReleaseAtlasTextures(AtlasRecord& record)
{
    if (record.useCount.load(std::memory_order_acquire) > 0)
    {
        LogError(EngineString("Attempting to release atlas texture that is in use. Cannot release texture."));
        return false;
    }
    for (int32_t& id : record.textures)
    {
        if (Texture2D* texture = TextureOf(id))
            DeleteObject(texture);
        id = 0;
    }
    return true;
}

void EnlightenRealtimeGIManager::ReleaseUnusedAtlases()
{
    for (auto it = m_AtlasMap.begin(); it != m_AtlasMap.end();)
    {
        AtlasRecord* record = it->second;
        if (record->useCount.load(std::memory_order_acquire) != 0 || record->pendingCount.load(std::memory_order_acquire) != 0)
        {
            ++it;
            continue;
        }
        ReleaseAtlasTextures(*record);
        QuarnDelete(record, kMemGI);
        it = m_AtlasMap.erase(it);
    }
}

void EnlightenRealtimeGIManager::ReleaseAllAtlases()
{
    // A record whose systems still hold references keeps its textures and stays
    // allocated until its use count reaches 0 (the solver may still write into it).
    for (auto it = m_AtlasMap.begin(); it != m_AtlasMap.end();)
    {
        AtlasRecord* record = it->second;
        if (!ReleaseAtlasTextures(*record))
        {
            ++it;
            continue;
        }
        QuarnDelete(record, kMemGI);
        it = m_AtlasMap.erase(it);
    }
}
