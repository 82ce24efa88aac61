/*
 * Keeps the baked lighting data of systems and probe sets in two maps keyed by hash, and owns the
 * blobs loaded into them. Loaders fill a record piece by piece; a system is entered in the set of
 * new entries once its core data is complete, a probe set once its positions are there.
 * CommitNewEntries then moves the new entries to the loaded sets, which the NotIn methods compare
 * with what is required. The UnloadUnused methods instead walk the maps and ask a callback. Every
 * removal releases the record's data and takes the hash out of both sets.
 */
#include "Runtime/GI/Enlighten/EnlightenDataCache.h"

#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"

#include <algorithm>

namespace
{
constexpr int32_t kPlatform = -1;
}

// Leaves out untouched when the hash is unknown.
bool EnlightenDataCache::GetRadiosityData(const Hash128& hash, RadiosityData& out) const
{
    auto found = m_Systems.find(hash);
    if (found == m_Systems.end())
        return false;
    out = found->second;
    return true;
}

// The pointer leads into the map's own record, so it must not be used after the system is removed.
RadiosityData* EnlightenDataCache::FindRadiosityData(const Hash128& hash)
{
    auto found = m_Systems.find(hash);
    return found != m_Systems.end() ? &found->second : nullptr;
}

EnlightenProbeSetData* EnlightenDataCache::FindProbeSetData(const Hash128& hash)
{
    auto found = m_ProbeSets.find(hash);
    return found != m_ProbeSets.end() ? &found->second : nullptr;
}

// Frees the working buffers only: the records, their loaded data and the hash sets stay as they
// are.
void EnlightenDataCache::ReleaseAllBuffers()
{
    for (auto& entry : m_Systems)
        entry.second.ReleaseBuffers();
}

bool EnlightenDataCache::LoadSystemInputWorkspace(const EngineString& folder, const Hash128& hash)
{
    Enlighten::InputWorkspace* blob = nullptr;
    // Loading goes into a local first, because indexing the map creates a record. A failed load
    // therefore leaves the cache unchanged.
    if (!LoadInputWorkspace(blob, folder, hash, kPlatform, false))
        return false;
    RadiosityData& record = m_Systems[hash];
    // A second load of the same blob replaces the first without leaking it.
    if (record.HasInputWorkspace() && record.GetInputWorkspace() != blob)
    {
        // A temporary record that holds only the old workspace lets ReleaseAll free that one blob
        // and spare the rest of the system's data.
        RadiosityData old;
        old.SetInputWorkspace(record.GetInputWorkspace());
        old.ReleaseAll();
    }
    record.SetInputWorkspace(blob);
    return true;
}

bool EnlightenDataCache::LoadSystemVisibility(const EngineString& folder, const Hash128& hash)
{
    void* blob = nullptr;
    if (!LoadVisibilityData(blob, folder, hash, kPlatform, false))
        return false;
    RadiosityData& record = m_Systems[hash];
    if (record.HasVisibilityData())
    {
        RadiosityData old;
        old.SetVisibilityData(record.GetVisibilityData());
        old.ReleaseAll();
    }
    record.SetVisibilityData(blob);
    return true;
}

// Like the workspace and visibility loads, this does not enter the hash in m_NewSystems. A system
// with only these parts is seen by UnloadUnusedSystems, which walks the map, but not by
// RemoveSystemsNotIn.
bool EnlightenDataCache::LoadSystemMaterialData(const EngineString& folder, const Hash128& hash)
{
    Enlighten::ClusterAlbedoWorkspaceMaterialData* blob = nullptr;
    if (!LoadMaterialData(blob, folder, hash, kPlatform, false))
        return false;
    RadiosityData& record = m_Systems[hash];
    if (record.HasMaterialData())
    {
        // The working buffers refer to the old material data: they go with it.
        record.ReleaseBuffers();
        RadiosityData old;
        old.SetMaterialData(record.GetMaterialData());
        old.ReleaseAll();
    }
    record.SetMaterialData(blob);
    return true;
}

// Core, texture and texel map count as one unit. If either of the last two fails to load, the
// whole system is dropped, including parts that other loaders stored earlier.
bool EnlightenDataCache::LoadSystemCoreData(const EngineString& folder, const Hash128& hash)
{
    Enlighten::RadSystemCore* core = nullptr;
    if (!LoadSystemCore(core, folder, hash, kPlatform, false))
        return false;
    RadiosityData& record = m_Systems[hash];
    if (record.HasRadSystemCore() || record.HasRGBXTexture() || record.HasTexelMap())
    {
        record.ReleaseBuffers();
        RadiosityData old;
        old.SetRadSystemCore(record.GetRadSystemCore());
        old.SetRGBXTexture(record.GetRGBXTexture());
        old.SetTexelMap(record.GetTexelMap());
        old.ReleaseAll();
        // The old texture and texel map are freed by now. Without clearing them, a failed load
        // below would reach RemoveSystem with stale pointers and free them twice.
        record.SetRGBXTexture(nullptr);
        record.SetTexelMap(nullptr);
    }
    record.SetRadSystemCore(core);
    Geo::GeoRGBXTexture* texture = nullptr;
    TexelMap* texelMap = nullptr;
    if (LoadRGBXTexture(texture, folder, hash, kPlatform, false))
    {
        record.SetRGBXTexture(texture);
        if (LoadTexelMap(texelMap, folder, hash, kPlatform, false))
        {
            record.SetTexelMap(texelMap);
            // The hash is entered only once all three parts are stored, so the new set never gains
            // an incomplete system here.
            m_NewSystems.Insert(hash);
            return true;
        }
    }
    RemoveSystem(hash);
    return false;
}

bool EnlightenDataCache::LoadProbeSet(const EngineString& folder, const Hash128& hash)
{
    Enlighten::RadProbeSetCore* core = nullptr;
    if (!LoadProbeSetCore(core, folder, hash, kPlatform, false))
        return false;
    EnlightenProbeSetData& record = m_ProbeSets[hash];
    if (record.HasRadProbeSetCore() || record.HasProbeSetPositions())
        record.ReleaseAll();
    record.SetRadProbeSetCore(core);
    ProbeSetPositions* positions = nullptr;
    if (!LoadProbeSetPositions(positions, folder, hash, kPlatform, false))
    {
        // Also frees the core stored just above, so no probe set stays behind without its
        // positions.
        RemoveProbeSet(hash);
        return false;
    }
    record.SetProbeSetPositions(positions);
    m_NewProbeSets.Insert(hash);
    return true;
}

// An unknown hash does no harm. The hash is read again after the erase, so the reference must not
// lead to the key inside the map entry itself.
void EnlightenDataCache::RemoveSystem(const Hash128& hash)
{
    auto found = m_Systems.find(hash);
    if (found != m_Systems.end())
    {
        found->second.ReleaseAll();
        m_Systems.erase(found);
    }
    m_LoadedSystems.Remove(hash);
    m_NewSystems.Remove(hash);
}

void EnlightenDataCache::RemoveProbeSet(const Hash128& hash)
{
    auto found = m_ProbeSets.find(hash);
    if (found != m_ProbeSets.end())
    {
        found->second.ReleaseAll();
        m_ProbeSets.erase(found);
    }
    m_LoadedProbeSets.Remove(hash);
    m_NewProbeSets.Remove(hash);
}

// RemoveSystemsNotIn and RemoveProbeSetsNotIn look only at the loaded sets, so an entry that is
// still only new is not removed by them before this call.
void EnlightenDataCache::CommitNewEntries()
{
    m_LoadedSystems.TakeAll(m_NewSystems);
    m_LoadedProbeSets.TakeAll(m_NewProbeSets);
}

void EnlightenDataCache::RemoveSystemsNotIn(SortedHashSet& required)
{
    // Equal content hashes mean there is nothing to remove, which skips building the lists.
    if (m_LoadedSystems.GetContentHash() == required.GetContentHash())
        return;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<Hash128> toRemove(kMemTempAlloc);
    // With A and B loaded and B and C required, A is removed. C lands in toAdd, which is ignored:
    // nothing is loaded here.
    m_LoadedSystems.Difference(required, toAdd, toRemove);
    for (const Hash128& hash : toRemove)
        RemoveSystem(hash);
}

void EnlightenDataCache::RemoveProbeSetsNotIn(SortedHashSet& required)
{
    if (m_LoadedProbeSets.GetContentHash() == required.GetContentHash())
        return;
    dynamic_array<Hash128> toAdd(kMemTempAlloc);
    dynamic_array<Hash128> toRemove(kMemTempAlloc);
    m_LoadedProbeSets.Difference(required, toAdd, toRemove);
    for (const Hash128& hash : toRemove)
        RemoveProbeSet(hash);
}

// The callback returns true for systems to keep. Hashes are copied to a list first, because
// RemoveSystem erases from the map being walked.
void EnlightenDataCache::UnloadUnusedSystems(InUseQuery query, void* owner)
{
    dynamic_array<Hash128> unused(kMemTempAlloc);
    for (const auto& entry : m_Systems)
        if (!query(owner, entry.first))
            unused.push_back(entry.first);
    // Sorting makes the order of removal depend on the hashes alone, not on how the map iterates.
    std::sort(unused.begin(), unused.end());
    for (const Hash128& hash : unused)
        RemoveSystem(hash);
}

// Works like UnloadUnusedSystems, and also reaches probe sets that are not committed yet.
void EnlightenDataCache::UnloadUnusedProbeSets(InUseQuery query, void* owner)
{
    dynamic_array<Hash128> unused(kMemTempAlloc);
    for (const auto& entry : m_ProbeSets)
        if (!query(owner, entry.first))
            unused.push_back(entry.first);
    std::sort(unused.begin(), unused.end());
    for (const Hash128& hash : unused)
        RemoveProbeSet(hash);
}
