#pragma once

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class ArchiveFileReader;

// One asset of a bundle: the run of m_PreloadTable that must be loaded with it and
// the asset itself (an instance id, 0 for none).
struct AssetInfo
{
    static const char* GetTypeString() { return "AssetInfo"; }
    static constexpr size_t kMinimumSerializedSize = 20;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    int32_t asset = 0;
};

struct EngineStringHash
{
    size_t operator()(const EngineString& text) const { return std::hash<std::string_view>()(std::string_view(text.c_str(), text.size())); }
};

// The description of one loaded asset bundle: its assets by path with the objects
// each needs, its main asset, its name and the bundles it depends on, and whether
// it carries scenes. Stored at the start of the bundle's first serialized file.
// After every transfer the name, file-name, asset and asset-class lookups are
// rebuilt from the container; once published the object is only read, from any
// thread.
class AssetBundle : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 142;

    // Paths ordered byte by byte (unsigned), a prefix first; equal paths keep their
    // insertion order.
    typedef std::multimap<EngineString, AssetInfo> AssetMap;
    typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> Range;
    // The runtime lookups take the object's label; the scene hashes are HashMap memory.
    typedef std::unordered_map<int32_t, const AssetInfo*, std::hash<int32_t>, std::equal_to<int32_t>,
        RuntimeLabelAllocator<std::pair<const int32_t, const AssetInfo*>>>
        AssetInfoLookup;
    typedef std::unordered_map<int32_t, const TypeRecord*, std::hash<int32_t>, std::equal_to<int32_t>,
        RuntimeLabelAllocator<std::pair<const int32_t, const TypeRecord*>>>
        AssetTypeLookup;
    typedef std::unordered_map<EngineString, EngineString, EngineStringHash, std::equal_to<EngineString>,
        LabelAllocator<std::pair<const EngineString, EngineString>, kMemHashMap>>
        SceneHashMap;

    AssetBundle(MemoryLabel label, CreationMode mode);
    ~AssetBundle() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    bool SkipInDependencyScan() const override { return true; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Rebuilds the four lookup tables from m_Container and m_PathFlags; whatever
    // changes the container calls it.
    void BuildLookups();

    // The container entries answering to a name: the full path (backslashes taken as
    // slashes, letters lower-cased unless the layout is explicit), else, for a name
    // without a folder, the entries of that name without extension, else those of
    // that file name. Empty when nothing matches.
    Range FindAssetRange(const EngineString& name) const;
    Range GetContainerRange() const { return Range(m_Container.begin(), m_Container.end()); }
    // Appends the preload run of the asset's first container entry; false (nothing
    // appended) when the id is no asset of the bundle.
    bool GetAssetPreloadIDs(int32_t instanceID, dynamic_array<int32_t>& ids) const;
    // Appends the entry's run of m_PreloadTable in table order; a run reaching past
    // the table (damaged data) is cut off at its end.
    void AppendPreloadRun(const AssetInfo& info, dynamic_array<int32_t>& ids) const;
    // The class the asset is stored under, known without loading it; null when
    // unknown.
    const TypeRecord* GetAssetType(int32_t instanceID) const;
    bool GetSceneHash(const EngineString& key, EngineString& value) const;
    // Appends every container path of a scene bundle in key order (equal paths each
    // time); nothing for another bundle. The output is not cleared.
    void GetAllScenePaths(std::vector<EngineString>& out) const;
    // Empties the error; false with the refusal in it when the bundle was not built
    // for this runtime (m_RuntimeCompatibility 0, as data of older formats reads).
    bool CheckRuntimeCompatibility(const EngineString& displayName, EngineString& error) const;

    // The main asset, loaded with its preload run (scripts first, then everything in
    // file order); null when the bundle has none or it cannot be loaded.
    Object* GetMainAsset();
    // The container paths, each distinct path once, in key order; nothing for a scene
    // bundle.
    void GetAllAssetNames(std::vector<EngineString>& out) const;

    // Chooses, without loading anything, the entries of the range that may be of the
    // requested script type: those whose stored class matches it, and script
    // components (their script class is known only once loaded). Their assets go to
    // candidates and their preload runs to preload; with firstOnly the first match ends
    // the choice.
    void CollectAssetCandidates(const Range& range, ManagedObjectPtr type, bool firstOnly, dynamic_array<int32_t>& preload,
        dynamic_array<int32_t>& candidates) const;
    // Loads the chosen entries with what they need (scripts first, then in file order)
    // and appends the loaded objects whose script class is the type or derives from it.
    void LoadAssetsInRange(const Range& range, ManagedObjectPtr type, dynamic_array<Object*>& out, bool firstOnly);
    // The first object of that name and type, or null.
    Object* LoadAsset(const EngineString& name, ManagedObjectPtr type);
    // Every object of that name (every asset for an empty name) and type.
    void LoadAssetWithSubAssets(const EngineString& name, ManagedObjectPtr type, dynamic_array<Object*>& out);

    uint32_t m_RuntimeCompatibility = 1;
    AssetInfo m_MainAsset;
    dynamic_array<int32_t> m_PreloadTable;
    AssetMap m_Container;
    AssetMap m_NameLookup;
    AssetMap m_FileNameLookup;
    AssetInfoLookup m_AssetInfoLookup;
    AssetTypeLookup m_AssetTypeLookup;
    // Handed over by the bundle's load and taken back by its unload; never released
    // here.
    ArchiveFileReader* m_ArchiveReader = nullptr;
    EngineString m_DataPath;
    bool m_DataInCache = false;
    EngineString m_AssetBundleName;
    dynamic_array<EngineString> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;
    bool m_ExplicitDataLayout = false;
    int32_t m_PathFlags = 3;
    SceneHashMap m_SceneHashes;

private:
    template<class TransferFunction>
    void TransferFirstVersion(TransferFunction& transfer);
};
