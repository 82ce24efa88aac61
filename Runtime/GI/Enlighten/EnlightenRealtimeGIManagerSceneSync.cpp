/*
 * Brings the solver's systems and probe sets into line with the loaded scenes' mapping. A scene
 * load gathers the wanted data keys, loads their data into the cache and sizes the probe output
 * buffer; differences against m_SystemSet and m_ProbeSetSet then become additions and removals on
 * the update manager. Two identifiers run through this: the data key, which indexes the cache, and
 * the GUID in the data's core, by which the solver knows the object. Solver objects are given
 * pointers into cached data and m_ProbeOutputs, so they are removed before that memory goes.
 */
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

// The manager's scene synchronisation: the systems and probe sets added to the solver
// follow the loaded scenes' mapping, with the probe outputs they write into.

using namespace RealtimeGIManagerLocal;

namespace
{
// The fixed identifier the solver knows the environment by; every system and probe set
// is told it.
constexpr uint64_t kEnvironmentGuid[2] = {0, 8};

void GuidWords(const Hash128& guid, uint64_t out[2])
{
    out[0] = guid.u64[0];
    out[1] = guid.u64[1];
}

Hash128 CoreGuid(const Enlighten::RadSystemCore* core)
{
    return Hash128(core->m_Header.guid[0], core->m_Header.guid[1]);
}

// A probe set core's GUID is taken as the first 16 bytes of its header, whereas a system core has
// a guid field of two words.
Hash128 ProbeCoreGuid(const Enlighten::RadProbeSetCore* core)
{
    Hash128 guid;
    memcpy(guid.bytes, core->m_Header, 16);
    return guid;
}

// The removed keys' data leaves the cache through `remove`, each once the solver's work
// that may still read it is done.
template<class Remove>
void RemoveFinishedData(HLRTManager* manager, const dynamic_array<SortedHashMap::Entry>& removed, Remove remove)
{
    for (const SortedHashMap::Entry& entry : removed)
    {
        // Without a manager there is no work to wait for.
        if (manager != nullptr)
            manager->FinishWork();
        remove(entry.key);
    }
}
} // namespace

void EnlightenRealtimeGIManager::OnSceneLoaded(int32_t sceneHandle, int32_t loadMode)
{
    // A load that paused the solver and never preloaded (a load completed at once)
    // must not leave it paused.
    ApplyRequests();
    m_Paused = false;
    // Bit 4 of the mode is ignored: 1 and 5 both come out as 1 and are additive, while 0 and 4 are
    // not.
    const bool additive = (loadMode & ~4) == 1;
    UpdateSceneGIData(sceneHandle, additive, GetSceneGIDataFolder(sceneHandle));
}

// The order matters: additions look their data up in the cache, so loading comes first, and each
// probe set is given a pointer into the outputs, so these get their size before any set is added.
void EnlightenRealtimeGIManager::UpdateSceneGIData(int32_t sceneHandle, bool additive, const EngineString& folder)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishWork();
    SortedHashSet systems(kMemTempAlloc);
    SortedHashSet probeSets(kMemTempAlloc);
    EnlightenSceneMapping* mapping = GetSceneMapping();
    if (mapping != nullptr)
    {
        const SceneRangeEntry* range = nullptr;
        for (const SceneRangeEntry& entry : mapping->m_SceneTable)
            if (entry.sceneHandle == sceneHandle)
                range = &entry;
        for (size_t i = 0; i < mapping->m_Systems.size(); ++i)
        {
            // An additive load wants just its own scene's slice: with first 3 and count 2, indices
            // 3 and 4 pass and 5 does not. A scene without a table entry contributes no system.
            if (additive && (range == nullptr || int32_t(i) < range->first || int32_t(i) >= range->first + range->count))
                continue;
            systems.Insert(mapping->m_Systems[i].radiositySystemHash.value);
        }
        // Probe sets have no range per scene, so an additive load also asks for the mapping's full
        // list.
        for (const StoredHash128& hash : mapping->m_Probesets)
            probeSets.Insert(hash.value);
    }
    LoadSystemData(folder, systems, kUnlimitedBudgetMs);
    LoadProbeSetData(folder, probeSets, kUnlimitedBudgetMs);
    PrepareProbeOutputs(GetSceneLightProbes());
    if (m_UpdateManager == nullptr)
    {
        Reconfigure();
        if (m_UpdateManager == nullptr)
            return;
    }
    if (additive)
    {
        // `systems` names this scene's systems alone, so the difference lists other scenes'
        // systems as removals. The additionsOnly argument ignores that list and keeps them in the
        // solver.
        SetChanges changes;
        if (changes.Find(m_SystemSet, systems))
            ApplySystemChanges(changes.toAdd, changes.toRemove, true);
        // The probe set list is complete, so removals do apply here; their data stays in the
        // cache.
        SyncProbeSets(probeSets, false);
        m_DataCache.CommitNewEntries();
    }
    else
    {
        SyncSystems(systems, true);
        SyncProbeSets(probeSets, true);
        m_DataCache.CommitNewEntries();
        // This also reaches data that was loaded but never added to the solver, which the
        // differences above cannot list.
        m_DataCache.RemoveSystemsNotIn(systems);
        m_DataCache.RemoveProbeSetsNotIn(probeSets);
    }
    SyncAll();
    AttachProbeOutputs();
    RebuildRealtimeLightmapBindings();
}

// Makes the solver hold what the cache has loaded. A key whose addition failed earlier is still
// absent from the added set, so the difference lists it again and it is retried.
void EnlightenRealtimeGIManager::SyncAll()
{
    if (m_UpdateManager == nullptr)
    {
        // Reconfigure builds the update manager and comes back here.
        Reconfigure();
        return;
    }
    // AddProbeSet looks offsets up in this table, so it must match the current light probes before
    // SyncProbeSets runs.
    FillProbeSetTable();
    SortedHashSet systems(kMemTempAlloc);
    for (const Hash128& key : m_DataCache.GetLoadedSystems().Items())
        systems.Insert(key);
    SortedHashSet probeSets(kMemTempAlloc);
    for (const Hash128& key : m_DataCache.GetLoadedProbeSets().Items())
        probeSets.Insert(key);
    SyncSystems(systems, true);
    SyncProbeSets(probeSets, true);
}

// An empty wanted set turns each added key into a removal. With removeData false the cached data
// is left for adding the same objects again.
void EnlightenRealtimeGIManager::RemoveAll(bool removeData)
{
    SortedHashSet none(kMemTempAlloc);
    SyncSystems(none, removeData);
    SyncProbeSets(none, removeData);
}

// The solver gives up a system before the cache drops its data, because the system was created
// over the core and workspace held there.
void EnlightenRealtimeGIManager::SyncSystems(SortedHashSet& desired, bool removeData)
{
    SetChanges changes;
    if (!changes.Find(m_SystemSet, desired))
        return;
    ApplySystemChanges(changes.toAdd, changes.toRemove, false);
    if (removeData)
        RemoveFinishedData(m_UpdateManager, changes.toRemove, [this](const Hash128& key) { m_DataCache.RemoveSystem(key); });
}

// With removeData false this merely detaches sets, which PrepareProbeOutputs relies on when it
// replaces the buffer they write to.
void EnlightenRealtimeGIManager::SyncProbeSets(SortedHashSet& desired, bool removeData)
{
    SetChanges changes;
    if (!changes.Find(m_ProbeSetSet, desired))
        return;
    ApplyProbeSetChanges(changes.toAdd, changes.toRemove);
    if (removeData)
        RemoveFinishedData(m_UpdateManager, changes.toRemove, [this](const Hash128& key) { m_DataCache.RemoveProbeSet(key); });
}

// In toRemove an entry's key is the data key and its value the system GUID. An addition that fails
// is logged and skipped, and the rest of the list still goes through.
void EnlightenRealtimeGIManager::ApplySystemChanges(
    const dynamic_array<Hash128>& toAdd, const dynamic_array<SortedHashMap::Entry>& toRemove, bool additionsOnly)
{
    if (m_UpdateManager == nullptr)
        return;
    size_t changes = 0;
    if (!additionsOnly)
    {
        // Removals precede additions: if a system's data comes under a new key but with the same
        // GUID, that GUID must be free when FindSystem is asked below.
        for (const SortedHashMap::Entry& entry : toRemove)
        {
            uint64_t guid[2];
            GuidWords(entry.value, guid);
            m_UpdateManager->RemoveSystem(guid);
            m_InstanceToData.erase(entry.value);
            m_SystemMap.erase(entry.value);
            m_SystemSet.Remove(entry.key);
            // Left in the queue, this GUID would name a system the solver no longer has.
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
        // The size is needed before the system exists, for the fit check. An output may touch the
        // atlas border: in an atlas of 512, offset 448 with width 64 ends at 512 and fits, while
        // width 65 ends at 513 and is refused.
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
        // The update manager holds one system a GUID: another data key's system of this
        // GUID stays as it is (removing the GUID would take that one away under the
        // manager's maps).
        if (m_UpdateManager->FindSystem(guid) != nullptr)
        {
            LogError(FormatString("Error adding Enlighten system %s: Failed to add system to manager.", hex.c_str()));
            continue;
        }
        AtlasedSystem* system = static_cast<AtlasedSystem*>(
            m_UpdateManager->AddSystem(guid, data->GetRadSystemCore(), data->GetInputWorkspace(), data->GetRGBXTexture()));
        if (system == nullptr)
        {
            LogError(FormatString("Error adding Enlighten system %s: Failed to allocate system.", hex.c_str()));
            continue;
        }
        bool outputsMade = true;
        // Both outputs are tried even if the first fails; outputsMade holds the result for the
        // pair.
        for (int32_t index = 0; index < 2; ++index)
        {
            // The stride is that of a whole atlas row, not of the system's width, because
            // neighbouring output rows lie one atlas row apart.
            const int32_t rowBytes
                = int32_t(GetRowBytesFromWidthAndFormat(uint32_t(atlasSize), TextureFormat(GetRealtimeGIOutputFormat(index))));
            uint8_t* pixels = GetAtlasOutputTexture(systemGuid, *system, index, width, height);
            QuarnGPUTextureUpdater* updater = QuarnGPUTextureUpdater::Create(
                GetRealtimeGIKitFormat(index), rowBytes, pixels, width, height, GetActiveColorSpace(), index);
            QuarnGPUTexture* texture = QuarnGPUTexture::Create(updater);
            if (texture == nullptr)
            {
                // With no texture to take it over, the updater still has to be released here.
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
        // Recorded only once the outputs are made, so a failed addition leaves no entry to undo.
        // m_SystemSet leads from data key to GUID, m_InstanceToData from GUID back to data key.
        m_SystemSet.Insert(key, systemGuid);
        m_SystemMap[systemGuid] = system;
        m_InstanceToData[systemGuid] = key;
        InsertSortedUnique(m_PendingMaterialSystems, systemGuid);
        ++changes;
    }
    // If nothing was removed and each addition was refused, the solve counts stay as they are.
    if (changes > 0)
        m_UpdateManager->SetSolveCountOfAll(-1);
}

// The bookkeeping is split: AddProbeSet fills m_ProbeSetMap and m_InstanceToData, and this method
// enters the key in m_ProbeSetSet once that returns true. A removal undoes all three.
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

// Adds one set that writes straight into its block of m_ProbeOutputs, starting at the offset
// listed for its data key. The table must be filled and the outputs sized beforehand, and the data
// must have a core.
bool EnlightenRealtimeGIManager::AddProbeSet(const Hash128& key, EnlightenProbeSetData& data)
{
    // A set the scene's probes do not list is no error.
    const int32_t first = m_ProbeSetTable.FindOffset(key);
    if (first == -1)
        return false;
    // A set without positions is added with count 0. With 100 outputs, a set of 10 starting at 90
    // ends at 100 and is accepted, one of 11 is not; the sum is taken in 64 bits so it cannot
    // wrap.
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
    // With count 0, `first` may equal the buffer's size, where indexing would pass the end, so no
    // address is formed.
    float* output = count > 0 ? &m_ProbeOutputs[size_t(first)][0] : nullptr;
    Enlighten::CpuProbeSet* probeSet = m_UpdateManager->AddProbeSet(guid, data.GetRadProbeSetCore(),
        count > 0 ? &data.GetProbeSetPositions()->data()[0].x : nullptr, output, count);
    if (probeSet == nullptr)
    {
        LogError(FormatString("Error adding Enlighten probe set: Failed to add probe set %s to update manager.", Hash128ToString(key).c_str()));
        return false;
    }
    PostKitCommand<ProbeSetEnvironmentCommand>(*m_UpdateManager, "ProbeSetEnvironmentCommand", probeGuid, kEnvironmentGuid);
    // An existing entry keeps its second field and only has its pointer replaced.
    auto existing = m_ProbeSetMap.find(probeGuid);
    if (existing != m_ProbeSetMap.end())
        existing->second.probeSet = probeSet;
    else
        m_ProbeSetMap[probeGuid] = ProbeSetEntry{probeSet, 0};
    m_InstanceToData[probeGuid] = key;
    return true;
}

// Clearing first means that without light probes the table stays empty and AddProbeSet finds no
// offset.
void EnlightenRealtimeGIManager::FillProbeSetTable()
{
    m_ProbeSetTable.entries.clear();
    if (LightProbes* probes = GetSceneLightProbes())
        probes->GetData().BuildProbeSetLookup(m_ProbeSetTable);
}

// Decides, before probe sets are synchronised, whether the output buffer can stay. If the listed
// sets and the probe count are unchanged, the buffer keeps its solved values.
void EnlightenRealtimeGIManager::PrepareProbeOutputs(LightProbes* probes)
{
    SortedHashSet listed(kMemTempAlloc);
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
            SortedHashSet none(kMemTempAlloc);
            SyncProbeSets(none, false);
        }
        // With no set listed the buffer is resized even at the same size, which zeroes it.
        if (listed.empty() || m_ProbeOutputs.size() != size_t(probeCount))
            ResizeProbeOutputs(probeCount);
        return;
    }
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<SortedHashMap::Entry> toRemove(kMemTempAlloc);
    m_ProbeSetSet.Difference(listed, toAdd, toRemove);
    if (!toRemove.empty())
    {
        // When a set leaves, the offsets of the others may change, so those that stay are detached
        // too and added again at the new table's offsets.
        SortedHashSet none(kMemTempAlloc);
        SyncProbeSets(none, false);
        ResizeProbeOutputs(probeCount);
    }
    else if (m_ProbeOutputs.empty() || m_ProbeSetSet.size() == 0 || m_ProbeOutputs.size() != size_t(probeCount))
    {
        // Reached when sets are only to be added. A buffer of the right size that added sets
        // already write to skips this and keeps its values.
        SortedHashSet none(kMemTempAlloc);
        SyncProbeSets(none, false);
        ResizeProbeOutputs(probeCount);
    }
}

// Discards all earlier values: the whole buffer is zeroed after the resize, and a negative count
// is treated as 0. Callers detach the probe sets first, since the storage may move.
void EnlightenRealtimeGIManager::ResizeProbeOutputs(int32_t probeCount)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FinishWork();
    m_ProbeOutputs.resize_uninitialized(size_t(probeCount > 0 ? probeCount : 0));
    if (!m_ProbeOutputs.empty())
        memset(static_cast<void*>(m_ProbeOutputs.data()), 0, m_ProbeOutputs.size() * sizeof(SphericalHarmonicsL2));
}

// The probes get the address of the array object, not of its elements, so resizing does not change
// that address.
void EnlightenRealtimeGIManager::AttachProbeOutputs()
{
    if (LightProbes* probes = GetSceneLightProbes())
        probes->SetRealtimeCoefficients(&m_ProbeOutputs);
}

// Goes from data key to GUID to solver object, as the update manager is searched by GUID. Null
// means the key is not added, there is no manager, or the manager finds no such system.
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
