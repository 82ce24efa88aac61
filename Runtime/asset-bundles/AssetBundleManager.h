#pragma once

#include "Runtime/asset-bundles/AssetBundle.h"

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AssetBundleRequest;

// The process-wide registry of the asset bundles loaded at a given moment: bundles
// by their built name (scene bundles excepted), scene bundles by scene path and scene
// name, and the asynchronous asset requests that are still running. It owns no
// bundle and never loads or unloads anything: it keeps plain pointers, and a bundle
// must be removed before it is destroyed.
//
// Any thread may call it. Every table sits behind one writer-preferring
// ReadWriteLock, which is not recursive: the operations that may run while their
// caller already holds the lock shared take a lockHeld flag saying so.
class AssetBundleManager
{
public:
    typedef std::pair<EngineString, AssetBundle*> NamedBundle;

    // The three hash tables take the label.
    explicit AssetBundleManager(MemoryLabel label);
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    // Registers the bundle (never null) under its m_AssetBundleName, unless it is a
    // scene bundle, and its scene paths and scene names. A name already registered
    // now answers with this bundle; a scene path another bundle registered first stays
    // with that bundle, with the warning "Scene '%s' from AssetBundle '%s' is already
    // registered with another AssetBundle '%s'.".
    void AddAssetBundle(AssetBundle& bundle);
    // Unregisters the bundle; null is ignored. Only entries that point at this bundle
    // are removed, so unloading a bundle whose name a later bundle took over leaves
    // the later one registered: removing the entry whichever bundle it names would
    // leave a loaded bundle that the listing, the unload-all call and the dependency
    // searches no longer reach.
    void RemoveAssetBundle(AssetBundle* bundle);
    // A copy of the bundles by name (scene bundles excepted), in byte order of names.
    void GetLoadedAssetBundles(std::vector<NamedBundle>& out);
    // The registered bundle of that name, or null.
    AssetBundle* FindBundleByName(const EngineString& name, bool lockHeld);

    // Pending asynchronous asset requests; null is ignored, a request is kept once.
    void AddAssetBundleRequest(AssetBundleRequest* request);
    void RemoveAssetBundleRequest(AssetBundleRequest* request);
    // Appends, each once and ascending, every id a pending request is about to load;
    // the output is not cleared. Returns at once, without locking, when none is
    // pending.
    void CollectRequestedInstanceIDs(dynamic_array<int32_t>& out);

    // The bundle that lists the id as one of its assets: the preferred bundle (may be
    // null) first, then the registered bundles named in dependencies, in order. Its
    // preload run for the id is appended to preload. Null when none lists it.
    AssetBundle* FindBundleWithAsset(int32_t instanceID, AssetBundle* preferred, const dynamic_array<EngineString>& dependencies,
        dynamic_array<int32_t>& preload, bool lockHeld);
    // Replaces the ids by the ids and everything their preload runs need, across the
    // bundle (may be null) and the bundles named in dependencies, ascending. Loaded
    // objects stay in the result but are not expanded; the ids of a run found in a
    // bundle are searched in that bundle and its direct dependencies.
    void CollectPreloadClosure(AssetBundle* bundle, const dynamic_array<EngineString>& dependencies, dynamic_array<int32_t>& ids, bool lockHeld);
    // Reorders the ids for loading: MonoScript objects first, then by serialized file
    // and local id (ids of no file first). With scriptsOnly only the MonoScript ids stay.
    void SortForLoading(dynamic_array<int32_t>& ids, bool scriptsOnly);
    // Closure, then order; nothing for an empty list or a bundle with explicit data
    // layout. A null bundle (the preload of a PreloadData object) searches only the
    // bundles named in dependencies.
    void CollectPreloadDependencies(AssetBundle* bundle, const dynamic_array<EngineString>& dependencies, dynamic_array<int32_t>& ids, bool scriptsOnly,
        bool lockHeld);
    // CollectPreloadDependencies for the bundle of that instance id under the shared
    // lock, for the preload thread; "Asset bundle was already unloaded." (a warning,
    // the ids unchanged) when no live AssetBundle has that id.
    void CollectRequestPreloadDependencies(int32_t bundleInstanceID, dynamic_array<int32_t>& ids, bool scriptsOnly);

    // The registered scene bundle holding a scene path (text with a "/") or a scene
    // name; both outputs are left alone when none does. The caller holds the lock
    // shared.
    void FindSceneBundle(const EngineString& scene, AssetBundle*& bundle, EngineString& scenePath);
    // True when a loaded scene bundle with a mounted archive holds the scene; then
    // the registered scene path and the full archive paths of the scene file and of
    // its shared-assets file. False leaves the two files unchanged.
    bool GetScenePaths(const EngineString& scene, EngineString& scenePath, EngineString& sceneFile, EngineString& sharedAssetsFile);

    void ReadLock() { m_Lock.ReadLock(); }
    void ReadUnlock() { m_Lock.ReadUnlock(); }

private:
    // First entry whose name is not less than name (unsigned byte order).
    std::vector<NamedBundle>::iterator LowerBound(const EngineString& name);
    AssetBundle* FindBundleByNameLocked(const EngineString& name);

    // The pending requests as a hash set: a map to an always-true flag would say no more.
    typedef std::unordered_set<AssetBundleRequest*, std::hash<AssetBundleRequest*>, std::equal_to<AssetBundleRequest*>,
        RuntimeLabelAllocator<AssetBundleRequest*>>
        RequestSet;
    typedef std::unordered_map<EngineString, AssetBundle*, EngineStringHash, std::equal_to<EngineString>,
        RuntimeLabelAllocator<std::pair<const EngineString, AssetBundle*>>>
        SceneTable;

    std::vector<NamedBundle> m_BundlesByName;
    RequestSet m_PendingRequests;
    // The size of m_PendingRequests, readable without the lock.
    std::atomic<size_t> m_PendingCount{0};
    SceneTable m_BundlesByScenePath;
    SceneTable m_BundlesBySceneName;
    ReadWriteLock m_Lock;
};

// The process-wide manager, made (label Manager, alignment 16) when the runtime
// initialises and destroyed at its clean-up, which also install and remove its pending
// ids as roots of the collection of unused assets. Null outside that span.
AssetBundleManager* GetAssetBundleManager();

// The folder a bundle's archive is mounted under, from the path of the archive's
// first file: for a file beginning with "BuildPlayer-", "CustomAssetBundle" or "CAB"
// (case-sensitive) its last component without extension followed by "/"; else "".
EngineString GetArchiveDirectory(const EngineString& firstFile);
// "archive:/" followed by GetArchiveDirectory.
EngineString GetArchiveMountPoint(const EngineString& firstFile);
// Unloads the serialized files a failed load opened, in order.
void UnloadArchiveFiles(const dynamic_array<EngineString>& paths);
// Gathers and orders the ids for the bundle (CollectPreloadDependencies with its own
// dependencies) and loads each one not loaded yet, in that order.
void LoadObjectsInDependencyOrder(AssetBundle& bundle, dynamic_array<int32_t>& ids, bool scriptsOnly);
