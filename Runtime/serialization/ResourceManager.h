#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

// The project-wide table of the assets scripts load by path (the content of the
// Resources folders): m_Container maps each path to an object, m_DependentAssets
// lists for some objects what they need loaded first. Read from the project-wide
// managers file; kept in game-manager slot 12. Loads nothing by itself.
//
// Paths are stored as the file gives them; the exact-path lookup lower-cases only
// the query. Main thread only.
class ResourceManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 147;

    struct Dependency
    {
        int32_t object = 0;
        dynamic_array<int32_t> dependencies{kMemResource};
    };
    // Keys in unsigned byte order, shorter first on a common prefix; equal keys keep
    // their insertion order.
    // Nodes under the label "Resource".
    typedef std::multimap<EngineString, int32_t, std::less<EngineString>, LabelAllocator<std::pair<const EngineString, int32_t>, kMemResource>>
        Container;
    typedef Container::const_iterator Iterator;
    typedef std::pair<Iterator, Iterator> Range;

    ResourceManager(MemoryLabel label, CreationMode mode);
    ~ResourceManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    bool SkipInDependencyScan() const override { return true; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    Range GetAllEntries() const { return Range(m_Container.begin(), m_Container.end()); }
    // The entries whose key equals the path with its ASCII letters lower-cased.
    Range GetPathRange(const EngineString& path) const;
    // Appends the id and, depth first, what it depends on; each id once. Loads nothing.
    void GetDependencies(int32_t instanceID, dynamic_array<int32_t>& ids) const;
    // Loads what the id depends on, directly or not: every script first.
    void PreloadDependencies(int32_t instanceID) const;

    // Filling the tables without a read (tools and tests); the records are sorted
    // again as a read sorts them.
    void AddEntry(const EngineString& path, int32_t instanceID);
    void AddDependency(int32_t instanceID, const dynamic_array<int32_t>& dependencies);
    const dynamic_array<Dependency>& GetDependentAssets() const { return m_DependentAssets; }

    // The lookup tables are to be rebuilt before their next use: set on a new manager
    // and again when loaded objects were replaced in place (bundle patching).
    bool NeedsRebuild() const { return m_NeedsRebuild; }
    void SetNeedsRebuild(bool value) { m_NeedsRebuild = value; }

private:
    const Dependency* FindDependency(int32_t instanceID) const;
    void SortDependentAssets();

    dynamic_array<Dependency> m_DependentAssets;
    bool m_NeedsRebuild = true;
    Container m_Container;
};

// The manager in game-manager slot 12, as stored (null before the managers load).
ResourceManager* GetResourceManagerPtr();
ResourceManager& GetResourceManager();

// The entries Resources.LoadAll takes for a path: ASCII case ignored; the whole key
// equals the path, or continues after it with '/', or the path itself ends with '/';
// an empty path takes every entry.
bool ResourcePathMatchesFolder(const EngineString& key, const EngineString& path);
