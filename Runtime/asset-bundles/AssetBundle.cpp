/*
 * Holds the table of contents of an asset bundle and loads the assets it lists. A transfer reads
 * the container of paths, the preload table and the settings, then derives lookups by short name,
 * file name and instance ID from them. A load turns a name into a range of entries, gathers the
 * candidates and their preload runs, brings those objects in and keeps the ones of the wanted
 * type. The lookup by ID points into the container's own entries, so any change to the container
 * must be followed by BuildLookups. Type checks go through one shared query table; while none is
 * set, loads by name return nothing.
 */
#include "Runtime/asset-bundles/AssetBundle.h"

#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>

TypeRecord AssetBundle::s_TypeRecord;

namespace
{
// A vector whose array is padded to four bytes after its last element.
template<typename Container>
struct AlignedVector
{
    // A reference, so a read fills the wrapped array directly; the wrapper must not outlive it.
    Container& data;
};
}

// Passes the wrapper off as a plain vector with the same type name and element type, so only the
// padding differs.
template<typename Container>
struct SerializeTraits<AlignedVector<Container>>
{
    typedef typename SerializeTraits<Container>::value_type value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(AlignedVector<Container>& vector, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(vector.data, 0);
        transfer.Align();
    }
};

// The ID travels inside an ObjectReferenceByID so that the transfer treats it as an object
// reference, not a plain number. It is copied back every time, which lets both reading and
// remapping change it.
template<class TransferFunction>
void AssetInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(preloadIndex, "preloadIndex");
    transfer.Transfer(preloadSize, "preloadSize");
    ObjectReferenceByID reference;
    reference.instanceID = asset;
    transfer.Transfer(reference, "asset");
    asset = reference.instanceID;
}

// The preload table and both ID lookups allocate under the object's label. BuildLookups later
// takes that label back from the lookups' allocators.
AssetBundle::AssetBundle(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode), m_PreloadTable(label), m_AssetInfoLookup(0, std::hash<int32_t>(), std::equal_to<int32_t>(),
                                                          AssetInfoLookup::allocator_type(label)),
      m_AssetTypeLookup(0, std::hash<int32_t>(), std::equal_to<int32_t>(), AssetTypeLookup::allocator_type(label)),
      m_DataPath(kMemString), m_AssetBundleName(kMemString), m_Dependencies(kMemString)
{
    SetHideFlags(61);
}

AssetBundle::~AssetBundle() = default;

template<class TransferFunction>
void AssetBundle::TransferFirstVersion(TransferFunction& transfer)
{
    // Paths to bare references, the main asset a bare reference: no preload runs.
    std::multimap<EngineString, ObjectReferenceByID> container;
    transfer.Transfer(container, "m_Container");
    // The container is replaced only if the field was really read; otherwise the present entries
    // stay.
    if (transfer.DidReadLastField())
    {
        m_Container.clear();
        for (const auto& entry : container)
            m_Container.emplace(entry.first, AssetInfo{0, 0, entry.second.instanceID});
    }
    ObjectReferenceByID mainAsset;
    mainAsset.instanceID = m_MainAsset.asset;
    transfer.Transfer(mainAsset, "m_MainAsset");
    if (transfer.DidReadLastField())
        m_MainAsset = AssetInfo{0, 0, mainAsset.instanceID};
}

template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        // What data without these fields reads as.
        m_RuntimeCompatibility = 0;
        // Both bits set: assets can be found by name without extension (bit 1) and by file name
        // (bit 2).
        m_PathFlags = 3;
    }
    NamedObject::Transfer(transfer);
    transfer.SetVersion(3);
    bool firstVersion = false;
    bool secondVersion = false;
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Only the safe reader can tell versions apart; every other transfer uses the current
        // layout.
        firstVersion = transfer.IsVersionAtMost(1);
        secondVersion = transfer.IsVersion(2);
    }
    if (firstVersion)
    {
        if constexpr (TransferFunction::IsSafeReading())
            TransferFirstVersion(transfer);
        // The other fields are not transferred for this version, so the runtime compatibility
        // stays 0 and CheckRuntimeCompatibility refuses such data.
        BuildLookups();
        return;
    }

    {
        // The table is kept as bare IDs but stored as object references, so it passes through a
        // temporary array of references.
        dynamic_array<ObjectReferenceByID> table(kMemTempAlloc);
        table.resize_initialized(m_PreloadTable.size(), true);
        for (size_t i = 0; i < m_PreloadTable.size(); ++i)
            table[i].instanceID = m_PreloadTable[i];
        AlignedVector<dynamic_array<ObjectReferenceByID>> stored{table};
        transfer.Transfer(stored, "m_PreloadTable");
        // A remap changes the IDs in the temporary array just as a read does, so both must copy it
        // back.
        if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
        {
            m_PreloadTable.resize_initialized(table.size(), true);
            for (size_t i = 0; i < table.size(); ++i)
                m_PreloadTable[i] = table[i].instanceID;
        }
    }
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
    // Version 2 data has no such field and keeps the 0 set above.
    if (!secondVersion)
        transfer.Transfer(m_RuntimeCompatibility, "m_RuntimeCompatibility");
    transfer.Transfer(m_AssetBundleName, "m_AssetBundleName");
    AlignedVector<dynamic_array<EngineString>> dependencies{m_Dependencies};
    transfer.Transfer(dependencies, "m_Dependencies");
    transfer.Transfer(m_IsStreamedSceneAssetBundle, "m_IsStreamedSceneAssetBundle");
    transfer.Align();
    // Stored as a 32-bit integer although the member is a flag; any value but 0 reads as true.
    int32_t explicitLayout = m_ExplicitDataLayout ? 1 : 0;
    transfer.Transfer(explicitLayout, "m_ExplicitDataLayout");
    if constexpr (TransferFunction::IsReading())
        m_ExplicitDataLayout = explicitLayout != 0;
    transfer.Transfer(m_PathFlags, "m_PathFlags");
    transfer.Transfer(m_SceneHashes, "m_SceneHashes");
    // Needed after a remap as well as a read: the asset IDs are keys of two lookups, and a
    // refilled container leaves the old entry pointers invalid.
    BuildLookups();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AssetBundle)

QUARN_INSTANTIATE_TRANSFERS(AssetBundle);

// Derives the four lookups from the container. With both path flags set, "assets/ui/icon.png" gets
// the name key "icon" and the file name key "icon.png".
void AssetBundle::BuildLookups()
{
    m_NameLookup.clear();
    m_FileNameLookup.clear();
    // Released, not only emptied, and made again under the same label.
    AssetInfoLookup(0, std::hash<int32_t>(), std::equal_to<int32_t>(), m_AssetInfoLookup.get_allocator()).swap(m_AssetInfoLookup);
    AssetTypeLookup(0, std::hash<int32_t>(), std::equal_to<int32_t>(), m_AssetTypeLookup.get_allocator()).swap(m_AssetTypeLookup);

    // Filled in container order, so that types[i] below belongs to ids[i].
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.reserve(m_Container.size());
    for (const auto& entry : m_Container)
    {
        ids.push_back(entry.second.asset);
        if ((m_PathFlags & 1) != 0)
            m_NameLookup.emplace(DeletePathNameExtension(GetLastPathNameComponent(entry.first)), entry.second);
        if ((m_PathFlags & 2) != 0)
            m_FileNameLookup.emplace(GetLastPathNameComponent(entry.first), entry.second);
        // The first entry of an asset in path order wins.
        m_AssetInfoLookup.emplace(entry.second.asset, &entry.second);
    }
    if (ids.empty())
        return;
    // One query, one lock, for the stored classes of all assets.
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
        manager->GetStoredObjectTypes(ids, types);
    // Without a manager the types are empty and each asset is entered with a null type, which
    // CollectAssetCandidates skips.
    for (size_t i = 0; i < ids.size(); ++i)
        m_AssetTypeLookup.emplace(ids[i], i < types.size() ? types[i] : nullptr);
}

// Tries the full path, then the name without extension, then the file name; the first that hits
// wins. "Assets\UI\Icon.png" becomes "assets/ui/icon.png" before the search. Only the request is
// normalised, so stored paths must already have that form. The result may belong to any of three
// maps: walk it from first to second and never compare it with the container's end.
AssetBundle::Range AssetBundle::FindAssetRange(const EngineString& name) const
{
    EngineString normalized(name);
    bool hasFolder = false;
    for (size_t i = 0; i < normalized.size(); ++i)
    {
        char& c = normalized[i];
        // With an explicit layout the case is kept, but backslashes are still converted.
        if (c == '\\')
            c = '/';
        else if (!m_ExplicitDataLayout && c >= 'A' && c <= 'Z')
            c = char(c + 0x20);
        // Tested after the conversion through the reference, so a backslash counts as a folder
        // separator too.
        hasFolder = hasFolder || c == '/';
    }
    Range range = m_Container.equal_range(normalized);
    if (range.first != range.second)
        return range;
    // A name with a folder part is only ever a full path.
    if (hasFolder)
        return Range(m_Container.end(), m_Container.end());
    range = m_NameLookup.equal_range(normalized);
    if (range.first != range.second)
        return range;
    return m_FileNameLookup.equal_range(normalized);
}

// Appends to ids without clearing it. True means the asset is listed, even when its run is empty.
bool AssetBundle::GetAssetPreloadIDs(int32_t instanceID, dynamic_array<int32_t>& ids) const
{
    const auto found = m_AssetInfoLookup.find(instanceID);
    if (found == m_AssetInfoLookup.end())
        return false;
    AppendPreloadRun(*found->second, ids);
    return true;
}

// Cuts a run off at the end of the table: with 10 entries, index 8 and size 5 give entries 8 and
// 9, and index 12 gives none. Both numbers are known to be non-negative before the conversion to
// size_t, so their sum cannot wrap.
void AssetBundle::AppendPreloadRun(const AssetInfo& info, dynamic_array<int32_t>& ids) const
{
    if (info.preloadIndex < 0 || info.preloadSize <= 0)
        return;
    const size_t begin = size_t(info.preloadIndex);
    const size_t end = begin + size_t(info.preloadSize) < m_PreloadTable.size() ? begin + size_t(info.preloadSize) : m_PreloadTable.size();
    for (size_t i = begin; i < end; ++i)
        ids.push_back(m_PreloadTable[i]);
}

// Null stands both for an asset not listed and for one whose stored class was not found.
const TypeRecord* AssetBundle::GetAssetType(int32_t instanceID) const
{
    const auto found = m_AssetTypeLookup.find(instanceID);
    return found != m_AssetTypeLookup.end() ? found->second : nullptr;
}

bool AssetBundle::GetSceneHash(const EngineString& key, EngineString& value) const
{
    const auto found = m_SceneHashes.find(key);
    if (found == m_SceneHashes.end())
        return false;
    value = found->second;
    return true;
}

void AssetBundle::GetAllScenePaths(std::vector<EngineString>& out) const
{
    if (!m_IsStreamedSceneAssetBundle)
        return;
    for (const auto& entry : m_Container)
        out.push_back(entry.first);
}

// Zero is what Transfer leaves when the data lacks the field, so a bundle stored without it is
// refused.
bool AssetBundle::CheckRuntimeCompatibility(const EngineString& displayName, EngineString& error) const
{
    error.clear();
    if (m_RuntimeCompatibility != 0)
        return true;
    error = FormatString(
        "The AssetBundle '%s' could not be loaded because it is not compatible with this newer version of the Quarn runtime. Rebuild the AssetBundle to fix this error.",
        displayName.c_str());
    return false;
}

// Returns a main asset already in memory at once. Otherwise it loads the preload run first and the
// asset itself only if the run did not bring it in.
Object* AssetBundle::GetMainAsset()
{
    const int32_t main = m_MainAsset.asset;
    if (main != 0)
        if (Object* loaded = FindObjectByInstanceID(main, true))
            return loaded;
    dynamic_array<int32_t> run(kMemTempAlloc);
    if (main != 0 || m_MainAsset.preloadSize != 0)
        AppendPreloadRun(m_MainAsset, run);
    if (!m_ExplicitDataLayout)
    {
        // A copy, so that the full pass below still starts from the whole run whatever this call
        // does to its list.
        dynamic_array<int32_t> scripts(run);
        LoadObjectsInDependencyOrder(*this, scripts, true);
        if (main != 0 && FindObjectByInstanceID(main, true) == nullptr)
            LoadObjectFromPersistence(main);
    }
    dynamic_array<int32_t> all(run);
    LoadObjectsInDependencyOrder(*this, all, false);
    // A run without a main asset is still loaded, but there is nothing to return.
    if (main == 0)
        return nullptr;
    if (Object* loaded = FindObjectByInstanceID(main, true))
        return loaded;
    return LoadObjectFromPersistence(main);
}

void AssetBundle::GetAllAssetNames(std::vector<EngineString>& out) const
{
    if (m_IsStreamedSceneAssetBundle)
        return;
    // The container is sorted by path, so entries sharing a path are neighbours and comparing with
    // the last name added removes the repeats.
    for (const auto& entry : m_Container)
        if (out.empty() || out.back() != entry.first)
            out.push_back(entry.first);
}

namespace
{
// Only the pointer is kept, so the table must live for as long as it is set.
const AssetBundleTypeQueries* s_TypeQueries = nullptr;
constexpr int32_t kMonoBehaviourClassID = 114;
}

void SetAssetBundleTypeQueries(const AssetBundleTypeQueries* queries)
{
    s_TypeQueries = queries;
}

const AssetBundleTypeQueries* GetAssetBundleTypeQueries()
{
    return s_TypeQueries;
}

// Chooses by stored class, before anything is loaded. MonoBehaviours are kept even without a
// match, because their stored class does not settle the type; LoadAssetsInRange tests the loaded
// object. For a range of MonoBehaviour, texture, sprite and a request for the first texture, the
// candidates are the first two.
void AssetBundle::CollectAssetCandidates(const Range& range, ManagedObjectPtr type, bool firstOnly, dynamic_array<int32_t>& preload,
    dynamic_array<int32_t>& candidates) const
{
    const AssetBundleTypeQueries* queries = s_TypeQueries;
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        const TypeRecord* stored = GetAssetType(entry->second.asset);
        // An unknown class, or one without a factory, cannot be created.
        if (stored == nullptr || stored->factory == nullptr)
            continue;
        const bool matches = queries != nullptr && queries->storedClassMatches(stored, type);
        if (!matches && stored->persistentTypeID != kMonoBehaviourClassID)
            continue;
        candidates.push_back(entry->second.asset);
        AppendPreloadRun(entry->second, preload);
        // Only a sure match ends the search; a MonoBehaviour kept on suspicion may still turn out
        // to be the wrong type.
        if (matches && firstOnly)
            return;
    }
}

void AssetBundle::LoadAssetsInRange(const Range& range, ManagedObjectPtr type, dynamic_array<Object*>& out, bool firstOnly)
{
    dynamic_array<int32_t> preload(kMemTempAlloc);
    dynamic_array<int32_t> candidates(kMemDynamicArray);
    CollectAssetCandidates(range, type, firstOnly, preload, candidates);
    dynamic_array<int32_t> toLoad(kMemTempAlloc);
    // Objects already in memory are left out of the passes.
    for (int32_t id : preload)
        if (FindObjectByInstanceID(id, true) == nullptr)
            toLoad.push_back(id);
    if (!m_ExplicitDataLayout)
    {
        // Runs of different candidates may overlap: 7, 3, 7 becomes 3, 7. With an explicit layout
        // the list keeps its order and repeats.
        std::sort(toLoad.begin(), toLoad.end());
        toLoad.resize_uninitialized(size_t(std::unique(toLoad.begin(), toLoad.end()) - toLoad.begin()));
        dynamic_array<int32_t> scripts(toLoad);
        LoadObjectsInDependencyOrder(*this, scripts, true);
        // The candidates come in after the first pass and before the full one, which then handles
        // the rest of their runs.
        for (int32_t id : candidates)
            if (id != 0 && FindObjectByInstanceID(id, true) == nullptr)
                LoadObjectFromPersistence(id);
    }
    dynamic_array<int32_t> all(toLoad);
    LoadObjectsInDependencyOrder(*this, all, false);
    const AssetBundleTypeQueries* queries = s_TypeQueries;
    // Results follow the candidates' order, not the load order, so LoadAsset can rely on the first
    // one.
    for (int32_t id : candidates)
    {
        if (id == 0)
            continue;
        Object* object = FindObjectByInstanceID(id, true);
        if (object == nullptr)
            object = LoadObjectFromPersistence(id);
        // The final test is on the object itself and drops MonoBehaviours of another type.
        if (object != nullptr && queries != nullptr && queries->objectMatches(*object, type))
            out.push_back(object);
    }
}

// Even with firstOnly several objects can come back, since MonoBehaviours ahead of the sure match
// may pass too; the earliest in the range wins.
Object* AssetBundle::LoadAsset(const EngineString& name, ManagedObjectPtr type)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    LoadAssetsInRange(FindAssetRange(name), type, objects, true);
    return objects.empty() ? nullptr : objects[0];
}

void AssetBundle::LoadAssetWithSubAssets(const EngineString& name, ManagedObjectPtr type, dynamic_array<Object*>& out)
{
    // An empty name asks for the whole container.
    LoadAssetsInRange(name.empty() ? GetContainerRange() : FindAssetRange(name), type, out, false);
}

void RegisterAssetBundleType()
{
    // Static, because the registration info holds a pointer to this array beyond the call.
    static const TypeAttribute kAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AssetBundle::s_TypeRecord, &NamedObject::s_TypeRecord, "AssetBundle", "",
        AssetBundle::kClassID, int32_t(sizeof(AssetBundle)), false, false);
    s_Info.factory = ProduceObjectOfClass<AssetBundle>;
    s_Info.attributes = kAttributes;
    s_Info.attributeCount = 1;
    TypeRegistry::RegisterType(s_Info);
}
