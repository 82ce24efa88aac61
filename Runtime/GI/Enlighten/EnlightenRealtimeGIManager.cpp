/*
 * Owns the single realtime-GI manager and drives it once per frame from the player loop.
 * Registration installs the kit's allocator, then the manager and its callbacks; cleanup undoes
 * this in reverse. A frame takes in requests, rebuilds the update manager if its settings changed,
 * catches up on materials, then sends environment, lights, solve settings and albedo before
 * solving. Results return as dirty flags on atlases and revisions on probe sets, which lead to
 * texture uploads and one probe callback.
 */
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/GI/Enlighten/EnlightenThreadGroup.h"
#include "Runtime/GI/Enlighten/GIDebugVisualisation.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "platform/linux/threads/ProcessorCount.h"

#include <algorithm>
#include <chrono>

using namespace RealtimeGIManagerLocal;

namespace
{
// Serves both as the index into the caps' format table and as the value the chosen output format
// is compared with.
constexpr int32_t kFormatRGB9e5 = 22;

// Non-null only between registration and cleanup; the update stage tests it and does nothing in
// between.
EnlightenRealtimeGIManager* s_Manager = nullptr;
Geo::AnsiAllocator* s_KitAllocator = nullptr;
// Null means the steady clock. Kept outside the manager, so a clock that was set survives cleanup
// and a new registration.
EnlightenRealtimeGIManager::Clock s_Clock = nullptr;

void RealtimeGIUpdateStage()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

// Runs as a callback because the choice needs the graphics caps to be filled in.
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
} // namespace

std::chrono::steady_clock::time_point RealtimeGIManagerLocal::Now()
{
    return s_Clock != nullptr ? s_Clock() : std::chrono::steady_clock::now();
}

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
    // A repeated call changes nothing, so there is never a second manager or allocator.
    if (s_Manager != nullptr)
        return;
    s_KitAllocator = QUARN_NEW(Geo::AnsiAllocator, kMemGI)();
    // Installed before the manager is built, so that kit allocations made on its behalf find an
    // allocator.
    Geo::SetAllocator(s_KitAllocator);
    s_Manager = QUARN_NEW(EnlightenRealtimeGIManager, kMemGI)(GetProcessorCount());
    SetRealtimeGIManager(s_Manager);
    SetEnlightenModule(s_Manager);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    // The clean-up entry outlives CleanupRealtimeGIModule, so registering the module again without
    // this test would add it twice.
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
    // Both global pointers are cleared before the manager is deleted, so nobody can reach it
    // through them during its destruction.
    SetEnlightenModule(nullptr);
    SetRealtimeGIManager(nullptr);
    // The destructor releases kit objects, so it has to run while the kit still has its allocator;
    // only then is the allocator taken out and deleted.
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
    // The light probes may still point at m_ProbeOutputs, a member about to vanish. The comparison
    // leaves coefficients from another source in place.
    if (LightProbes* probes = GetSceneLightProbes())
        if (probes->GetRealtimeCoefficients() == &m_ProbeOutputs)
            probes->SetRealtimeCoefficients(nullptr);
    // Comes before the release of the update manager, because Clear still needs it to finish
    // outstanding work.
    Clear();
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Release();
    m_UpdateManager = nullptr;
    // Gives up the manager's own reference; callers of GetLightFalloffTable hold theirs
    // separately.
    if (m_FalloffRecord != nullptr)
        m_FalloffRecord->Release();
    FreeWithLabel(m_FalloffTable, kMemGI);
}

void EnlightenRealtimeGIManager::Clear()
{
    // The cached data the solver no longer holds goes first; the rest with its systems
    // and probe sets.
    m_DataCache.UnloadUnusedSystems(
        [](void* owner, const Hash128& key) { return static_cast<EnlightenRealtimeGIManager*>(owner)->GetKitSystem(key) != nullptr; }, this);
    m_DataCache.UnloadUnusedProbeSets(
        [](void* owner, const Hash128& key) { return static_cast<EnlightenRealtimeGIManager*>(owner)->GetKitProbeSet(key) != nullptr; },
        this);
    RemoveAll(true);
    // One update and a wait for the workers let outstanding work run out before the atlases are
    // released below.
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

// Scales the processors by the percentage, rounding down, and keeps at least one worker: 8 at 50
// percent gives 4, 6 at 25 percent gives 1.5 and so 1, and 0 percent still gives 1. Percentages
// above 100 count as 100.
int32_t EnlightenRealtimeGIManager::ComputeWorkerCount(int32_t processorCount, int32_t cpuUsagePercent)
{
    const float fraction = std::clamp(float(cpuUsagePercent) / 100.0f, 0.0f, 1.0f);
    const int32_t workers = int32_t(float(processorCount) * fraction);
    return std::max(1, std::min(processorCount, workers));
}

// Built on first use and shared afterwards. Each call adds a reference for the caller, who has to
// release it.
FalloffRecord* EnlightenRealtimeGIManager::GetLightFalloffTable()
{
    if (m_FalloffRecord == nullptr)
    {
        m_FalloffTable = static_cast<Enlighten::InputLightFalloffTable*>(
            MallocWithLabel(sizeof(Enlighten::InputLightFalloffTable), 16, kMemGI));
        Enlighten::InputLightFalloffTable::MakeDefault(*m_FalloffTable);
        // The first two entries stay zero and the curve fills entries 2 to 14, which is 13
        // samples; the record below is created from entry 2 on.
        m_FalloffTable->m_Table[0] = 0.0f;
        m_FalloffTable->m_Table[1] = 0.0f;
        for (int i = 2; i <= 14; ++i)
        {
            // 1 / (1 + 25 d), faded linearly to 0 between d = 0.64 and d = 1.
            const float s = Enlighten::InputLightFalloffTable::g_TableSampleIndices[i - 2];
            const float d = s * s;
            // For s = 0.9, d is 0.81: 1 / 21.25 is about 0.047, and the fade of 0.19 / 0.36, about
            // 0.53, brings it to about 0.025.
            float attenuation = 1.0f / (1.0f + 25.0f * d);
            if (d > 0.64f)
                attenuation *= std::max(0.0f, (1.0f - d) / (1.0f - 0.64f));
            m_FalloffTable->m_Table[i] = attenuation;
        }
        m_FalloffRecord = FalloffRecord::Create(m_FalloffTable->m_Table + 2);
        // This reference is the manager's own and keeps the record alive until the destructor; the
        // one below is the caller's.
        m_FalloffRecord->AddRef();
    }
    m_FalloffRecord->AddRef();
    return m_FalloffRecord;
}

// Compares the three values an update manager is created with against those now in force. Without
// graphics settings the usage counts as 0, which means one worker.
bool EnlightenRealtimeGIManager::NeedsReconfigure() const
{
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t usage = graphics != nullptr ? graphics->GetActiveTierSettings().realtimeGICPUUsage : 0;
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    // Missing lightmap settings count as no change, so their absence alone does not cause a
    // rebuild.
    const int32_t mode = settings != nullptr ? settings->GetLightmapsMode() : m_LightmapsModeInUse;
    return ComputeWorkerCount(m_ProcessorCount, usage) != m_WorkerCount || GetRealtimeGIOutputFormat(0) != m_IrradianceFormatInUse
        || mode != m_LightmapsModeInUse;
}

void EnlightenRealtimeGIManager::Reconfigure()
{
    // Systems and probe sets leave while the old update manager still exists; SyncAll at the end
    // brings in what the scenes need again.
    RemoveAll(false);
    if (m_UpdateManager != nullptr)
    {
        // Work is finished before the workers stop, and they stop before the manager is released,
        // so no job runs on freed data.
        m_UpdateManager->FinishWork();
        m_UpdateManager->StopWorkers();
        m_UpdateManager->Release();
        m_UpdateManager = nullptr;
    }
    m_IrradianceFormatInUse = GetRealtimeGIOutputFormat(0);
    m_EnvironmentKey = Hash128();
    // The new update manager knows no light: every light is sent again.
    m_LightSet.Deallocate();

    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t usage = graphics != nullptr ? graphics->GetActiveTierSettings().realtimeGICPUUsage : 0;
    // Worker count, format and mode are stored as they are taken, since NeedsReconfigure compares
    // against them; otherwise each frame would rebuild again.
    m_WorkerCount = ComputeWorkerCount(m_ProcessorCount, usage);
    const LightmapSettings* settings = GetLightmapSettingsOrNull();
    m_LightmapsModeInUse = settings != nullptr ? settings->GetLightmapsMode() : 0;

    Enlighten::UpdateManagerProperties properties;
    // Any format other than the shared-exponent one makes the solver write RGBM.
    properties.irradianceOutputFormat
        = m_IrradianceFormatInUse == kFormatRGB9e5 ? Enlighten::OUTPUT_FORMAT_R9G9B9E5 : Enlighten::OUTPUT_FORMAT_RGBM;
    // Directional output is produced in mode 1 only.
    properties.directionalOutput = m_LightmapsModeInUse == 1 ? 1 : 0;
    properties.threadGroup = EnlightenThreadGroup::Create(m_WorkerCount);
    m_UpdateManager = HLRTManager::Create(properties);
    if (m_UpdateManager == nullptr)
    {
        // No update manager took the thread group over, so it is released here.
        if (properties.threadGroup != nullptr)
            properties.threadGroup->Release();
        return;
    }
    // Forced, because the stored settings may equal the scene's while the new update manager has
    // received none.
    UpdateSolveSettings(true);
    SyncAll();
}

// Creates the update manager on first demand. The result can still be null when creation fails, so
// callers must test it.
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
    // The settings are kept even without an update manager; Reconfigure sends them once there is
    // one.
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->SetSolveSettings(m_SolveSettings);
    m_UpdateManager->SetSolveCountOfAll(-1);
}

void EnlightenRealtimeGIManager::ApplyRequests()
{
    // The exchange reads and clears the flag in one step, so a request made by another thread at
    // this moment is either seen now or kept for the next frame.
    if (m_PauseRequested.exchange(false, std::memory_order_acq_rel))
        m_Paused = true;
    if (m_MaterialsDirtyRequested.exchange(false, std::memory_order_acq_rel))
    {
        for (const auto& entry : m_SystemMap)
            m_PendingMaterialSystems.push_back(entry.first);
        // Some systems may already have been waiting, and sorting brings equal keys together for
        // unique to drop: A, C followed by A, B, C ends as A, B, C.
        std::sort(m_PendingMaterialSystems.begin(), m_PendingMaterialSystems.end());
        m_PendingMaterialSystems.resize_uninitialized(
            size_t(std::unique(m_PendingMaterialSystems.begin(), m_PendingMaterialSystems.end()) - m_PendingMaterialSystems.begin()));
    }
    if (m_EnvironmentResendRequested.exchange(false, std::memory_order_acq_rel))
    {
        // The scene's environment is sent again; a scripted cube not yet sent gives way.
        m_EnvironmentKey = Hash128(~uint64_t(0), ~uint64_t(0));
        m_HasCustomEnvironment = false;
    }
}

void EnlightenRealtimeGIManager::Update()
{
    // Stands before every early return, so requests are taken in even while realtime lightmaps are
    // switched off or there is no update manager.
    ApplyRequests();
    const GISettings* gi = GetGISettings();
    // Missing GI settings count as enabled.
    if ((gi != nullptr && !gi->m_EnableRealtimeLightmaps) || m_UpdateManager == nullptr)
        return;
    if (NeedsReconfigure())
        Reconfigure();
    // Reconfigure can fail and leave no update manager behind, hence the second test.
    if (m_UpdateManager == nullptr)
        return;
    // Worked out before the pause test, so the answer stays current while paused.
    m_Converged = IsConverged();
    if (m_Paused)
        return;
    // While the workers are busy the frame is skipped and the next one tries again; synchronous
    // mode goes on, as it waits for the work itself.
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
        // A list shorter than last frame always waits, however long the catching up takes. With
        // the count stuck at 10 from the start, four frames return here, and the fifth goes on to
        // solve and resets the counter.
        if (pendingBefore > pendingNow || m_MaterialStallFrames <= 4)
            return;
        m_MaterialStallFrames = 0;
    }
    // Everything the solver reads is brought up to date before the update below, so this frame's
    // solve works with this frame's inputs.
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
        // Asks every system for a solve, then repeats update and wait until no system has one
        // pending, so the results are complete within this call. The loop relies on the solves
        // bringing the pending counts down to 0.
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
        // The dirty flags are left untouched, so outputs finished in the meantime are uploaded
        // once applying is switched on again.
        if (!m_ApplyOutputTextures)
            break;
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
    // The loop does not stop at the first change: each stored revision must be refreshed, or the
    // remaining ones would raise the callback again next frame.
    bool revisionChanged = false;
    for (auto& entry : m_ProbeSetMap)
    {
        const uint32_t revision = entry.second.probeSet->revision.load(std::memory_order_acquire);
        revisionChanged = revisionChanged || revision != entry.second.revision;
        entry.second.revision = revision;
    }
    // Counts frames with at least one upload, not textures.
    if (uploaded)
        ++m_AtlasApplyCount;
    ReleaseUnusedAtlases();
    // Invoked once however many probe sets changed, and last, after uploads and stored revisions
    // are up to date.
    if (revisionChanged)
        GetGlobalCallbacks().lightProbesChanged.Invoke();
}

void EnlightenRealtimeGIManager::DrawDebugVisualisation()
{
    if (HasGIDebugVisualisation())
        GetGIDebugVisualisation()->Draw();
}

// True when no system has outstanding work and each texture that counts has been finished and
// uploaded. With no systems at all the answer is true.
bool EnlightenRealtimeGIManager::IsConverged()
{
    for (const auto& entry : m_SystemMap)
    {
        const AtlasedSystem* system = entry.second;
        // A system without a first output texture is not held to its own convergence test.
        if (system->GetOutputTexture(0) != nullptr && !system->IsConverged())
            return false;
        if (const AtlasRecord* record = system->GetAtlasRecord())
        {
            for (int i = 0; i < 3; ++i)
            {
                // Output 1 is left out in mode 0, where waiting for it could keep the answer
                // false.
                if (i == 1 && m_LightmapsModeInUse == 0)
                    continue;
                if (TextureOf(record->textures[i]) == nullptr)
                    continue;
                // Dirty means finished but not yet uploaded, and not ready means not finished so
                // far; either one holds convergence back.
                if (record->dirty[i].load(std::memory_order_acquire) != 0 || record->ready[i].load(std::memory_order_acquire) == 0)
                    return false;
            }
        }
    }
    return true;
}

// The mapping is part of the lightmap settings object, so the pointer is good only as long as that
// object lives. Null without settings.
EnlightenSceneMapping* EnlightenRealtimeGIManager::GetSceneMapping() const
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? &settings->GetEnlightenSceneMapping() : nullptr;
}
