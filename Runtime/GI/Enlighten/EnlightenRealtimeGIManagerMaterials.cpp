/*
 * Brings changed materials into the solver in two stages, each with its own queue. A renderer or
 * terrain change puts its system's guid in m_PendingMaterialSystems; ProcessPendingMaterialUpdates
 * rebuilds those systems and passes the ones that succeed to m_AlbedoIssueQueue, from which
 * IssueAlbedoUpdates posts the buffers. An emission colour set directly needs no rendering: it
 * waits in a locked list, goes straight into the emissive buffer and joins at the second queue.
 * Both queues are sorted and free of duplicates, so a system changed many times waits once.
 * RebuildSystemMaterials and SetEmissive first wait for posted hand-overs, since the solver's
 * worker may still have to take the same buffers.
 */
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GI/Enlighten/GIMetaPass.h"
#include "Runtime/GI/Enlighten/GIMetaPassImage.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// The manager's material side: the pending systems whose albedo and emission are
// rendered again with their META passes, and the buffers handed to the solver after.

using namespace RealtimeGIManagerLocal;

// True says only that the system is queued, not that anything was rendered. Without a mapping, or
// for a renderer that has no valid system in it, nothing is queued and the answer is false.
bool EnlightenRealtimeGIManager::UpdateGIMaterialsForRenderer(int32_t rendererInstanceID)
{
    const EnlightenSceneMapping* mapping = GetSceneMapping();
    const EnlightenRendererInformation* renderer = mapping != nullptr ? mapping->FindRenderer(rendererInstanceID) : nullptr;
    if (renderer == nullptr || renderer->systemId < 0 || size_t(renderer->systemId) >= mapping->m_Systems.size())
        return false;
    InsertSortedUnique(m_PendingMaterialSystems, mapping->m_Systems[size_t(renderer->systemId)].inputSystemHash.value);
    return true;
}

// The bounds are fractions of the whole terrain, and each chunk they touch has its system queued.
// With 4 columns, x 0.3 and width 0.3 the edges are 1.2 and 2.4 chunks, rounded outwards to 1 and
// 3, so columns 1 and 2 are queued. A terrain that has no chunks in the mapping is treated as an
// ordinary renderer.
bool EnlightenRealtimeGIManager::UpdateGIMaterialsForTerrain(int32_t terrainInstanceID, const Rectf& uvBounds)
{
    const EnlightenSceneMapping* mapping = GetSceneMapping();
    int32_t first = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    if (mapping == nullptr || !mapping->FindTerrainChunks(terrainInstanceID, first, &columns, &rows))
        return UpdateGIMaterialsForRenderer(terrainInstanceID);
    // A bound in chunks: floor or ceil of the coordinate over one chunk's size,
    // truncated and clamped to the grid. A coordinate that is not a number (a script
    // passes any float) is bound 0, so its rectangle queues nothing.
    const auto bound = [](float value, int32_t count, bool up) {
        const float chunks = value / (1.0f / float(count));
        const float rounded = up ? std::ceil(chunks) : std::floor(chunks);
        // A negative count would give the clamp an upper limit below its lower one, and a NaN
        // would pass through the clamp into the integer conversion; both are undefined, so they
        // leave here.
        if (count <= 0 || std::isnan(rounded))
            return 0;
        return int32_t(std::clamp(rounded, 0.0f, float(count)));
    };
    const int32_t column0 = bound(uvBounds.x, columns, false);
    const int32_t column1 = bound(uvBounds.x + uvBounds.width, columns, true);
    const int32_t row0 = bound(uvBounds.y, rows, false);
    const int32_t row1 = bound(uvBounds.y + uvBounds.height, rows, true);
    for (int32_t row = row0; row < row1; ++row)
        for (int32_t column = column0; column < column1; ++column)
        {
            // The chunks' systems lie row by row from `first`: with first 10 and 4 columns, row 1,
            // column 2 is system 16. The sum is 64 bits wide so that a large grid cannot overflow
            // before the range check.
            const int64_t index = int64_t(first) + int64_t(row) * columns + column;
            if (index >= 0 && size_t(index) < mapping->m_Systems.size())
                InsertSortedUnique(m_PendingMaterialSystems, mapping->m_Systems[size_t(index)].inputSystemHash.value);
        }
    return true;
}

// True once the queue is empty, false when the budget ended the call, even if the system just done
// was the last. Time is checked after each system, so a budget of 0 still gets one done; with 5 ms
// and systems of 3 ms, two are done and the call ends at 6 ms.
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
        // The entry goes whether or not its rebuild succeeded, so a system without loaded data
        // cannot hold up those behind it.
        m_PendingMaterialSystems.erase(m_PendingMaterialSystems.begin());
        const auto elapsed = ElapsedMs(start);
        if (elapsed >= budgetMs)
            return false;
    }
    return true;
}

// Appends one entry for each renderer of the system, telling the META pass where in the system's
// atlas to draw it. Without a mapping nothing is appended.
void BuildSystemMetaPassEntries(const Hash128& systemGuid, const EnlightenSceneMapping* mapping, dynamic_array<MetaPassRendererEntry>& entries)
{
    const int32_t systemIndex = mapping != nullptr ? mapping->GetSystemIndex(systemGuid) : -1;
    const EnlightenRendererInformation* renderers = mapping != nullptr ? mapping->GetRenderers(systemIndex) : nullptr;
    const uint32_t rendererCount = mapping != nullptr ? mapping->GetRendererCount(systemIndex) : 0;
    for (uint32_t i = 0; renderers != nullptr && i < rendererCount; ++i)
    {
        const EnlightenRendererInformation& renderer = renderers[i];
        // A count that runs past the mapping's array ends the list. A negative distance becomes a
        // huge size_t, so the one test covers both ends.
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
                // The terrain's own transform applies first, then the chunk's. On one axis, scale
                // 0.5 and offset 0.25 over an own scale 0.8 and offset 0.1 give scale 0.4 and
                // offset 0.5 * 0.1 + 0.25 = 0.3. The separate array keeps the old scales readable
                // until the offsets are computed.
                const float composed[4] = {a[0] * own[0], a[1] * own[1], a[0] * own[2] + a[2], a[1] * own[3] + a[3]};
                memcpy(a, composed, sizeof(composed));
            }
        }
        entries.push_back(entry);
    }
}

// Renders into scratch memory, copies into the system's textures, then fills the solver's buffers
// from those. True needs both buffers filled; on false the caller does not queue the system for
// issuing.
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
    // Sized for the larger of the two images that share it: emission takes 8 bytes a texel, albedo
    // 4. A 64 by 32 system has 2048 texels, so 16384 bytes, of which albedo uses the first 8192.
    scratch.resize_uninitialized(texels * 8);
    if (!RenderGIAlbedo(2 * width, 2 * height, entries, scratch.data(), 1, 1, kMetaPassAlbedo, true, regions))
        return false;
    memcpy(albedoTexture, scratch.data(), texels * 4);
    // Cleared rather than skipped: the texture would otherwise keep the emission of an earlier
    // rebuild and feed it into the emissive buffer below.
    if (!realtimeEmissive)
        memset(emissiveTexture, 0, texels * 8);
    else
    {
        if (!RenderGIEmission(2 * width, 2 * height, entries, scratch.data(), 1, 1, kMetaPassRealtimeEmission, true, regions))
            return false;
        memcpy(emissiveTexture, scratch.data(), texels * 8);
    }
    // The last value is the length of a row in bytes: 256 for a width of 64 here, 512 for the
    // emissive texture.
    const Enlighten::InputTextureParams albedoParams = {albedoTexture, width, height, width * 4};
    if (!Enlighten::InitialiseAlbedoBufferFromTexture(workspace, material, albedoParams, 1, albedo))
        return false;
    const Enlighten::InputTextureParams emissiveParams = {emissiveTexture, width, height, width * 8};
    return Enlighten::InitialiseEmissiveBufferFromTexture(workspace, material, emissiveParams, 1, emissive);
}

// The answer decides the queue entry's fate in IssueAlbedoUpdates: true drops it, false keeps it
// for another try. That is why a system that is gone counts as success.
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

// Without a solver no hand-over can be pending, so there is nothing to wait for.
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
        // Stops once 8 ms have passed, checked after each system so that at least one is tried.
        // Systems of 3 ms each go out three to a call, ending at 9 ms.
        if (std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - start).count() > 7999999)
            break;
    }
    // Invalidates once, when the last system has gone out, and not on each frame of an update
    // spread over several.
    if (m_AlbedoIssueQueue.empty())
        m_UpdateManager->InvalidateAll();
    // Counts the calls that found something queued, those ended by a failure included.
    ++m_AlbedoFrameCount;
}

// Changes one renderer instance's emission without a META pass. A later rebuild of the system
// fills the emissive buffer from the rendered texture again, so the colour lasts only until then.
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
    // The issue queue goes by the input system hash, which ApplyAlbedo looks up, while the data
    // above is found by the radiosity hash.
    InsertSortedUnique(m_AlbedoIssueQueue, system.inputSystemHash.value);
    return true;
}

// Keeps the instance ID and a copy of the colour, not the renderer, which may therefore be gone by
// the time the colour is applied.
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
    // Swapping keeps the lock short: SetEmissive can wait for the solver, and callers queueing
    // colours must not wait with it. Colours queued meanwhile are left for the next call. Order is
    // kept, so of two colours for one renderer the later wins.
    queued.swap(m_QueuedEmission);
    m_EmissionLock.Unlock();
    for (const QueuedEmission& emission : queued)
        SetEmissive(emission.renderer, emission.color);
}
