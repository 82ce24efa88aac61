/*
 * Tracks asset bundles and running requests in tables behind one lock, and turns a list of object
 * ids into the list to load, in loading order. CollectPreloadDependencies first grows the list
 * through the bundles' preload runs in CollectPreloadClosure, then orders it in SortForLoading;
 * LoadObjectsInDependencyOrder loads the result. For scenes, FindSceneBundle picks the owner and
 * GetScenePaths builds archive paths from the first node of its archive. The manager exists
 * between two runtime callbacks, which also connect its pending ids to the collection of unused
 * assets.
 */
#include "Runtime/asset-bundles/AssetBundleManager.h"

#include "Runtime/asset-bundles/AssetBundleRequest.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <set>

namespace
{
// SortForLoading looks up the type record with this id and compares record pointers to tell
// scripts from other objects.
constexpr int32_t kMonoScriptClassID = 115;
constexpr int32_t kLogModeWarning = 512;
const char kArchivePrefix[] = "archive:/";

// Unsigned byte order, a prefix first: the order of names in the table.
bool NameLess(const EngineString& a, const EngineString& b)
{
    // The shared length is compared first and the total length breaks a tie, so "ab" comes before
    // "abc"; "Z" (0x5A) comes before "a" (0x61).
    const size_t common = std::min(a.size(), b.size());
    const int compared = common != 0 ? memcmp(a.c_str(), b.c_str(), common) : 0;
    return compared != 0 ? compared < 0 : a.size() < b.size();
}

// Drops the folders and the extension: "Assets/Maps/Level1.quarn" gives "Level1". Adding, removing
// and searching scenes must all derive the name here, or their keys would not match.
EngineString SceneNameOf(const EngineString& path)
{
    return DeletePathNameExtension(GetLastPathNameComponent(path));
}

// Id 0 counts as not loaded and is answered without a lookup.
bool IsLoaded(int32_t instanceID)
{
    return instanceID != 0 && FindObjectByInstanceID(instanceID, true) != nullptr;
}

// Shared lock for the duration of one search unless the caller holds it.
class OptionalReadLock
{
public:
    // With lockHeld true the pointer stays null, and both the constructor and the destructor then
    // leave the lock alone. Passing false while holding the lock shared can deadlock: a waiting
    // writer blocks the second shared request, and the first is not released until that one
    // returns.
    OptionalReadLock(AssetBundleManager& manager, bool lockHeld) : m_Manager(lockHeld ? nullptr : &manager)
    {
        if (m_Manager != nullptr)
            m_Manager->ReadLock();
    }
    ~OptionalReadLock()
    {
        if (m_Manager != nullptr)
            m_Manager->ReadUnlock();
    }
    // A copy would release the same shared lock a second time.
    OptionalReadLock(const OptionalReadLock&) = delete;
    OptionalReadLock& operator=(const OptionalReadLock&) = delete;

private:
    AssetBundleManager* m_Manager;
};

// Where the process-wide manager lives between the runtime's initialisation and its
// clean-up, and how it is made.
struct ManagerHolder
{
    AssetBundleManager* instance;
    // Used both to allocate the manager and to delete it, so it must not change while an instance
    // exists.
    MemoryLabel label;
    size_t alignment;
    const char* areaName;
    const char* objectName;
};

ManagerHolder s_ManagerHolder{nullptr, kMemManager, 16, "AssetBundle", "AssetBundleManager"};

// Runs as a plain function without user data, so it reads the holder directly; with no manager it
// adds nothing.
void CollectPendingForUnusedAssets(dynamic_array<int32_t>& out)
{
    if (s_ManagerHolder.instance != nullptr)
        s_ManagerHolder.instance->CollectRequestedInstanceIDs(out);
}

void InitializeAssetBundleManager(void* userData)
{
    ManagerHolder& holder = *static_cast<ManagerHolder*>(userData);
    if (holder.instance == nullptr)
    {
        // Allocation and construction are separate steps because the alignment and the label come
        // from the holder; the placement new then builds the manager in that memory.
        void* memory = MallocWithLabel(sizeof(AssetBundleManager), holder.alignment, holder.label, 0, __FILE__, __LINE__);
        holder.instance = new (memory) AssetBundleManager(holder.label);
    }
    // Installed after the manager is built, so a collection that calls back finds a complete
    // object.
    SetPendingInstanceIDCollector(CollectPendingForUnusedAssets);
}

void CleanupAssetBundleManager(void* userData)
{
    // Taken out before the manager is deleted, so that a later collection does not call into a
    // destroyed object.
    SetPendingInstanceIDCollector(nullptr);
    ManagerHolder& holder = *static_cast<ManagerHolder*>(userData);
    QuarnDelete(holder.instance, holder.label);
    // GetAssetBundleManager answers null from here on, and a new initialisation would build a
    // fresh manager.
    holder.instance = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterManager(InitializeAssetBundleManager, CleanupAssetBundleManager, 0, &s_ManagerHolder);

// One sort row per id, holding every key the comparison needs. scriptKey is -1 for a script and 0
// for anything else, which puts the scripts in front.
struct LoadOrderRecord
{
    int32_t instanceID;
    int32_t fileIndex;
    int64_t localID;
    int32_t scriptKey;
};
}

AssetBundleManager* GetAssetBundleManager()
{
    return s_ManagerHolder.instance;
}

AssetBundleManager::AssetBundleManager(MemoryLabel label)
    : m_PendingRequests(0, std::hash<AssetBundleRequest*>(), std::equal_to<AssetBundleRequest*>(), RequestSet::allocator_type(label)),
      m_BundlesByScenePath(0, EngineStringHash(), std::equal_to<EngineString>(), SceneTable::allocator_type(label)),
      m_BundlesBySceneName(0, EngineStringHash(), std::equal_to<EngineString>(), SceneTable::allocator_type(label))
{
}

// Registry ------------------------------------------------------------------------

std::vector<AssetBundleManager::NamedBundle>::iterator AssetBundleManager::LowerBound(const EngineString& name)
{
    // The binary search relies on m_BundlesByName being sorted by NameLess; an entry added
    // anywhere but at the position returned here would break later lookups. The caller holds the
    // lock.
    return std::lower_bound(m_BundlesByName.begin(), m_BundlesByName.end(), name,
        [](const NamedBundle& entry, const EngineString& key) { return NameLess(entry.first, key); });
}

void AssetBundleManager::AddAssetBundle(AssetBundle& bundle)
{
    // The scene paths are gathered before the lock is taken, which keeps that work out of the
    // exclusive section.
    std::vector<EngineString> scenePaths;
    bundle.GetAllScenePaths(scenePaths);
    m_Lock.WriteLock();
    if (!bundle.m_IsStreamedSceneAssetBundle)
    {
        // The position is both the place of an existing entry and the insertion point for a new
        // one. It stays valid because the write lock is held until the table has been changed.
        const auto found = LowerBound(bundle.m_AssetBundleName);
        if (found != m_BundlesByName.end() && found->first == bundle.m_AssetBundleName)
            found->second = &bundle;
        else
            m_BundlesByName.insert(found, NamedBundle(bundle.m_AssetBundleName, &bundle));
    }
    for (const EngineString& path : scenePaths)
    {
        const auto registered = m_BundlesByScenePath.find(path);
        if (registered == m_BundlesByScenePath.end())
        {
            m_BundlesByScenePath.emplace(path, &bundle);
            // emplace does not replace an entry, so a scene name that occurs under two paths stays
            // with the first one: after "Assets/A/Level1.quarn", the path "Assets/B/Level1.quarn"
            // gets its own path entry, but "Level1" still leads to the first bundle.
            m_BundlesBySceneName.emplace(SceneNameOf(path), &bundle);
            continue;
        }
        LogMessage(FormatString("Scene '%s' from AssetBundle '%s' is already registered with another AssetBundle '%s'.", path.c_str(), bundle.GetName(),
                       registered->second->GetName())
                       .c_str(),
            0, "", __LINE__, kLogModeWarning);
    }
    m_Lock.WriteUnlock();
}

void AssetBundleManager::RemoveAssetBundle(AssetBundle* bundle)
{
    if (bundle == nullptr)
        return;
    std::vector<EngineString> scenePaths;
    bundle->GetAllScenePaths(scenePaths);
    m_Lock.WriteLock();
    if (!bundle->m_IsStreamedSceneAssetBundle)
    {
        // Only the entry of this bundle: a later bundle of the same name keeps its own.
        const auto found = LowerBound(bundle->m_AssetBundleName);
        if (found != m_BundlesByName.end() && found->first == bundle->m_AssetBundleName && found->second == bundle)
            m_BundlesByName.erase(found);
    }
    for (const EngineString& path : scenePaths)
    {
        // The path and the name are checked separately, because this bundle can own one without
        // the other, as when another bundle took the short name first.
        const auto byPath = m_BundlesByScenePath.find(path);
        if (byPath != m_BundlesByScenePath.end() && byPath->second == bundle)
            m_BundlesByScenePath.erase(byPath);
        const auto byName = m_BundlesBySceneName.find(SceneNameOf(path));
        if (byName != m_BundlesBySceneName.end() && byName->second == bundle)
            m_BundlesBySceneName.erase(byName);
    }
    m_Lock.WriteUnlock();
}

void AssetBundleManager::GetLoadedAssetBundles(std::vector<NamedBundle>& out)
{
    m_Lock.WriteLock();
    out = m_BundlesByName;
    m_Lock.WriteUnlock();
}

// Takes no lock itself: the caller must hold it, shared or exclusive. LowerBound may return the
// next larger name or the end, hence both tests.
AssetBundle* AssetBundleManager::FindBundleByNameLocked(const EngineString& name)
{
    const auto found = LowerBound(name);
    return found != m_BundlesByName.end() && found->first == name ? found->second : nullptr;
}

AssetBundle* AssetBundleManager::FindBundleByName(const EngineString& name, bool lockHeld)
{
    OptionalReadLock lock(*this, lockHeld);
    return FindBundleByNameLocked(name);
}

// Requests ------------------------------------------------------------------------

void AssetBundleManager::AddAssetBundleRequest(AssetBundleRequest* request)
{
    if (request == nullptr)
        return;
    m_Lock.WriteLock();
    m_PendingRequests.insert(request);
    // Stored while the write lock is still held, so the counter follows the set in the same order
    // as its changes. The release store pairs with the acquire load in
    // CollectRequestedInstanceIDs.
    m_PendingCount.store(m_PendingRequests.size(), std::memory_order_release);
    m_Lock.WriteUnlock();
}

void AssetBundleManager::RemoveAssetBundleRequest(AssetBundleRequest* request)
{
    if (request == nullptr)
        return;
    m_Lock.WriteLock();
    // Erasing a request that is not in the set does nothing, and the count is then simply stored
    // again.
    m_PendingRequests.erase(request);
    m_PendingCount.store(m_PendingRequests.size(), std::memory_order_release);
    m_Lock.WriteUnlock();
}

void AssetBundleManager::CollectRequestedInstanceIDs(dynamic_array<int32_t>& out)
{
    // The usual case during the collection of unused assets: nothing to lock for.
    // A request being added at this moment is not yet loading anything.
    if (m_PendingCount.load(std::memory_order_acquire) == 0)
        return;
    // The shared lock holds off RemoveAssetBundleRequest, so each request stays in the set while
    // its ids are copied.
    m_Lock.ReadLock();
    // The set merges ids that several requests share and sorts them: requests for 8, 3 and 3, 5
    // append 3, 5, 8.
    std::set<int32_t, std::less<int32_t>, LabelAllocator<int32_t, kMemTempAlloc>> ids;
    dynamic_array<int32_t> copy(kMemTempAlloc);
    for (AssetBundleRequest* request : m_PendingRequests)
    {
        copy.clear();
        request->CopyRequestedInstanceIDs(copy);
        ids.insert(copy.begin(), copy.end());
    }
    for (int32_t id : ids)
        out.push_back(id);
    m_Lock.ReadUnlock();
}

// Dependency gathering ---------------------------------------------------------------

AssetBundle* AssetBundleManager::FindBundleWithAsset(int32_t instanceID, AssetBundle* preferred, const dynamic_array<EngineString>& dependencies,
    dynamic_array<int32_t>& preload, bool lockHeld)
{
    // One lock covers the whole walk over the names, so bundles cannot be added or removed between
    // two lookups. A name that is not registered is skipped.
    OptionalReadLock lock(*this, lockHeld);
    if (preferred != nullptr && preferred->GetAssetPreloadIDs(instanceID, preload))
        return preferred;
    for (const EngineString& name : dependencies)
    {
        AssetBundle* bundle = FindBundleByNameLocked(name);
        if (bundle != nullptr && bundle->GetAssetPreloadIDs(instanceID, preload))
            return bundle;
    }
    return nullptr;
}

void AssetBundleManager::CollectPreloadClosure(AssetBundle* bundle, const dynamic_array<EngineString>& dependencies, dynamic_array<int32_t>& ids, bool lockHeld)
{
    // An id still to be expanded, with the place to search for it: the bundle to try first and the
    // names to try next. The names are held by pointer, so the list must outlive the walk.
    struct WorkItem
    {
        int32_t instanceID;
        AssetBundle* bundle;
        const dynamic_array<EngineString>* dependencies;
    };
    // Ordered: the result is its members in ascending order.
    std::set<int32_t, std::less<int32_t>, LabelAllocator<int32_t, kMemTempAlloc>> visited;
    dynamic_array<WorkItem> stack(kMemDynamicArray);
    dynamic_array<int32_t> scratch(kMemTempAlloc);
    // Each id enters visited once, which ends cycles between preload runs. A loaded id is recorded
    // there but not stacked, so it appears in the result without its run being followed. An id is
    // searched in the context where it was first reached.
    const auto push = [&](const int32_t* first, const int32_t* last, AssetBundle* owner, const dynamic_array<EngineString>* names) {
        for (const int32_t* id = first; id != last; ++id)
            if (visited.insert(*id).second && !IsLoaded(*id))
                stack.push_back(WorkItem{*id, owner, names});
    };
    // With ids of 7 where the bundle lists 7 with the run 7, 9, the first round finds 7 already
    // visited and stacks 9; 9 is then searched in the same bundle and its dependencies. The result
    // is 7, 9.
    push(ids.begin(), ids.end(), bundle, &dependencies);
    while (!stack.empty())
    {
        const WorkItem item = stack.back();
        stack.pop_back();
        AssetBundle* found = FindBundleWithAsset(item.instanceID, item.bundle, *item.dependencies, scratch, lockHeld);
        if (found != nullptr)
            push(scratch.begin(), scratch.end(), found, &found->m_Dependencies);
        // FindBundleWithAsset appends, so a run left here would be pushed again under the next
        // item's bundle.
        scratch.clear();
    }
    // The set contains the starting ids as well, so the list is overwritten as a whole; each new
    // slot is filled by the copy below.
    ids.resize_uninitialized(visited.size());
    std::copy(visited.begin(), visited.end(), ids.begin());
}

void AssetBundleManager::SortForLoading(dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    if (ids.empty())
        return;
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    dynamic_array<StoredObjectIdentifier> identifiers(kMemTempAlloc);
    types.reserve(ids.size());
    identifiers.reserve(ids.size());
    // Without a manager both lists stay empty, and the loop below treats each id as a non-script
    // with a default identifier. With scriptsOnly that leaves an empty result.
    if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
        manager->GetStoredObjectTypesAndIdentifiers(ids, types, identifiers);
    const TypeRecord* monoScript = FindTypeByClassID(kMonoScriptClassID);
    dynamic_array<LoadOrderRecord> records(kMemTempAlloc);
    records.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const TypeRecord* type = i < types.size() ? types[i] : nullptr;
        // The null test matters when no script type is registered: two null records would
        // otherwise compare equal and turn an unknown object into a script.
        const bool isScript = type != nullptr && type == monoScript;
        if (scriptsOnly && !isScript)
            continue;
        const StoredObjectIdentifier identifier = i < identifiers.size() ? identifiers[i] : StoredObjectIdentifier();
        records.push_back(LoadOrderRecord{ids[i], identifier.serializedFileIndex, identifier.localID, isScript ? -1 : 0});
    }
    // Given script 30 in file 2, object 10 in file 1 with local id 5 and object 20 in file 1 with
    // local id 3, the order is 30, 20, 10: script first, then file, then local id.
    std::sort(records.begin(), records.end(), [](const LoadOrderRecord& a, const LoadOrderRecord& b) {
        if (a.scriptKey != b.scriptKey)
            return a.scriptKey < b.scriptKey;
        if (a.fileIndex != b.fileIndex)
            return a.fileIndex < b.fileIndex;
        if (a.localID != b.localID)
            return a.localID < b.localID;
        // Ids of no file (or one object twice) in a fixed order, not the sort's.
        return a.instanceID < b.instanceID;
    });
    ids.resize_uninitialized(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        ids[i] = records[i].instanceID;
}

void AssetBundleManager::CollectPreloadDependencies(AssetBundle* bundle, const dynamic_array<EngineString>& dependencies, dynamic_array<int32_t>& ids,
    bool scriptsOnly, bool lockHeld)
{
    // On this early return the ids stay as they were, neither expanded, sorted nor filtered, even
    // with scriptsOnly.
    if (ids.empty() || (bundle != nullptr && bundle->m_ExplicitDataLayout))
        return;
    CollectPreloadClosure(bundle, dependencies, ids, lockHeld);
    SortForLoading(ids, scriptsOnly);
}

void AssetBundleManager::CollectRequestPreloadDependencies(int32_t bundleInstanceID, dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    // Locked before the lookup: a bundle has to be removed before it is destroyed, and removal
    // needs the write lock, so a registered bundle found here stays alive until the unlock.
    m_Lock.ReadLock();
    Object* object = bundleInstanceID != 0 ? FindObjectByInstanceID(bundleInstanceID, true) : nullptr;
    if (object == nullptr || !object->IsDerivedFrom(&AssetBundle::s_TypeRecord))
        LogMessage("Asset bundle was already unloaded.", 0, "", __LINE__, kLogModeWarning);
    else
    {
        AssetBundle& bundle = *static_cast<AssetBundle*>(object);
        // lockHeld is true because the shared lock was taken above and must not be requested again
        // further down.
        CollectPreloadDependencies(&bundle, bundle.m_Dependencies, ids, scriptsOnly, true);
    }
    m_Lock.ReadUnlock();
}

void LoadObjectsInDependencyOrder(AssetBundle& bundle, dynamic_array<int32_t>& ids, bool scriptsOnly)
{
    // Without a manager the ids are loaded as given, in the caller's order. The tables are locked
    // only while ids are gathered, not during the loads below.
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->CollectPreloadDependencies(&bundle, bundle.m_Dependencies, ids, scriptsOnly, false);
    // Loaded state is tested just before each load, since the closure keeps loaded ids in the list
    // and others may have been loaded since.
    for (int32_t id : ids)
        if (id != 0 && !IsLoaded(id))
            LoadObjectFromPersistence(id);
}

// Scenes ------------------------------------------------------------------------------

void AssetBundleManager::FindSceneBundle(const EngineString& scene, AssetBundle*& bundle, EngineString& scenePath)
{
    if (strchr(scene.c_str(), '/') != nullptr)
    {
        // A path as the build settings complete it: "Assets/" before, ".quarn" after.
        const EngineString key = SceneNameToAssetPath(scene);
        const auto found = m_BundlesByScenePath.find(key);
        if (found == m_BundlesByScenePath.end())
            return;
        scenePath = key;
        bundle = found->second;
        return;
    }
    const auto found = m_BundlesBySceneName.find(scene);
    if (found == m_BundlesBySceneName.end())
        return;
    AssetBundle* owner = found->second;
    // The name table stores only the bundle, so the full path is found again by scanning its
    // container, ignoring case. If no entry matches, the bundle is still returned and scenePath
    // keeps its old value.
    for (const auto& entry : owner->m_Container)
    {
        const EngineString name = SceneNameOf(entry.first);
        if (name.size() == scene.size() && StrICmp(name.c_str(), scene.c_str()) == 0)
        {
            scenePath = entry.first;
            break;
        }
    }
    bundle = owner;
}

bool AssetBundleManager::GetScenePaths(const EngineString& scene, EngineString& scenePath, EngineString& sceneFile, EngineString& sharedAssetsFile)
{
    m_Lock.ReadLock();
    AssetBundle* bundle = nullptr;
    FindSceneBundle(scene, bundle, scenePath);
    const ArchiveFileReader* reader = bundle != nullptr ? bundle->m_ArchiveReader : nullptr;
    // The directory comes from the first node, so an archive without nodes cannot be used.
    // scenePath may already have been set when this returns false.
    if (reader == nullptr || reader->GetNodes().empty())
    {
        m_Lock.ReadUnlock();
        return false;
    }
    const EngineString directory = GetArchiveDirectory(reader->GetNodes()[0].m_Path);
    EngineString hashed(kMemString);
    EngineString file(kMemString);
    EngineString shared(kMemString);
    // With a stored hash, the scene file is named by that hash and the shared-assets file by the
    // archive directory; otherwise both take "BuildPlayer-" and the scene name.
    if (bundle->GetSceneHash(scenePath, hashed))
    {
        // A bundle without an archive directory has no shared-assets file to name.
        if (directory.empty())
        {
            m_Lock.ReadUnlock();
            return false;
        }
        file = hashed;
        // Cuts the closing slash that GetArchiveDirectory adds: "CAB-12ab/" becomes "CAB-12ab".
        // The empty case returned above, so size() - 1 cannot wrap around.
        shared = directory.substr(0, directory.size() - 1);
    }
    else
    {
        const EngineString last = GetLastPathNameComponent(scene);
        // Only the scene extension is removed, so "Assets/Level1.quarn" gives "Level1" while a
        // scene called "Level.1" keeps its dot and digit.
        const EngineString name = ToLower(GetPathNameExtension(scene)) == "quarn" ? DeletePathNameExtension(last) : last;
        file = EngineString("BuildPlayer-") + name;
        shared = file;
    }
    // From here on only local strings are used, so the paths can be joined without the lock.
    m_Lock.ReadUnlock();
    const EngineString archivePath = AppendPathName(EngineString(kArchivePrefix), directory);
    sceneFile = AppendPathName(archivePath, file);
    sharedAssetsFile = AppendPathNameExtension(AppendPathName(archivePath, shared), EngineString("sharedAssets"));
    return true;
}

// Archive naming ------------------------------------------------------------------------

EngineString GetArchiveDirectory(const EngineString& firstFile)
{
    // The prefix is tested at the start of the whole path, not of its last component:
    // "CAB-12ab.resource" gives "CAB-12ab/", but "data/CAB-12ab" gives an empty string.
    const char* path = firstFile.c_str();
    if (!BeginsWith(path, "BuildPlayer-") && !BeginsWith(path, "CustomAssetBundle") && !BeginsWith(path, "CAB"))
        return EngineString(kMemString);
    EngineString directory = DeletePathNameExtension(GetLastPathNameComponent(firstFile));
    directory += "/";
    return directory;
}

EngineString GetArchiveMountPoint(const EngineString& firstFile)
{
    // For a first file with none of the known prefixes the result is the bare "archive:/".
    return EngineString(kArchivePrefix) + GetArchiveDirectory(firstFile);
}

void UnloadArchiveFiles(const dynamic_array<EngineString>& paths)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    for (const EngineString& path : paths)
        manager.UnloadStream(path, true);
}
