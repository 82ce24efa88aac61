#pragma once

#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/SortedHashSet.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

#include <map>

// The loaded precomputed data of every realtime-GI system and probe set the loaded
// scenes need, keyed by their data hashes. The manager decides what is needed and
// when to load; the cache loads one entry on request, remembers which entries
// arrived since the manager last looked (the "new" sets) and removes entries. It
// logs nothing itself (the loaders do). Main thread.
class EnlightenDataCache
{
public:
    // Answers whether the owner still holds a kit object for the hash.
    typedef bool (*InUseQuery)(void* owner, const Hash128& hash);

    EnlightenDataCache() = default;
    // Frees the sets and map nodes but not the records' blobs: the owner unloads first.
    ~EnlightenDataCache() = default;
    EnlightenDataCache(const EnlightenDataCache&) = delete;
    EnlightenDataCache& operator=(const EnlightenDataCache&) = delete;

    // Copies the system's record; false when absent.
    bool GetRadiosityData(const Hash128& hash, RadiosityData& out) const;
    RadiosityData* FindRadiosityData(const Hash128& hash);
    EnlightenProbeSetData* FindProbeSetData(const Hash128& hash);
    void ReleaseAllBuffers();

    // The four loads of a system, which the owner runs in this order: input
    // workspace, visibility, core data (core, RGBX texture and texel map, after which
    // the system counts as new), material data.
    bool LoadSystemInputWorkspace(const EngineString& folder, const Hash128& hash);
    bool LoadSystemVisibility(const EngineString& folder, const Hash128& hash);
    // A missing texture or texel map removes the whole system again.
    bool LoadSystemCoreData(const EngineString& folder, const Hash128& hash);
    bool LoadSystemMaterialData(const EngineString& folder, const Hash128& hash);
    // Core and positions; a missing positions file removes the probe set again.
    bool LoadProbeSet(const EngineString& folder, const Hash128& hash);

    void RemoveSystem(const Hash128& hash);
    void RemoveProbeSet(const Hash128& hash);
    // Moves the new sets into the loaded sets.
    void CommitNewEntries();
    // Removes every loaded entry not in `required` (one hash comparison when equal).
    void RemoveSystemsNotIn(SortedHashSet& required);
    void RemoveProbeSetsNotIn(SortedHashSet& required);
    void UnloadUnusedSystems(InUseQuery query, void* owner);
    void UnloadUnusedProbeSets(InUseQuery query, void* owner);

    SortedHashSet& GetLoadedSystems() { return m_LoadedSystems; }
    SortedHashSet& GetNewSystems() { return m_NewSystems; }
    SortedHashSet& GetLoadedProbeSets() { return m_LoadedProbeSets; }
    SortedHashSet& GetNewProbeSets() { return m_NewProbeSets; }
    size_t GetSystemCount() const { return m_Systems.size(); }
    size_t GetProbeSetCount() const { return m_ProbeSets.size(); }

private:
    SortedHashSet m_LoadedSystems;
    SortedHashSet m_NewSystems;
    std::map<Hash128, RadiosityData> m_Systems;
    SortedHashSet m_LoadedProbeSets;
    SortedHashSet m_NewProbeSets;
    std::map<Hash128, EnlightenProbeSetData> m_ProbeSets;
};
