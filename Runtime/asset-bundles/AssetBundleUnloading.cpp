/*
 * Unloading runs from the manager's registration down to the data on disk or in memory, and the
 * order matters because the bundle object is itself destroyed part way through.
 * UnloadAssetBundleFiles copies what it needs out of the bundle, handles each archive file by
 * path, then destroys the bundle and releases streams, mount and reader in turn. The close hook is
 * one global pointer shared by all unloads, and the bulk unload repeats the same path for each
 * listed bundle.
 */
#include "Runtime/asset-bundles/AssetBundleUnloading.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveRedirectFileSystem.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <set>

namespace
{
constexpr uint32_t kSerializedFileNodeFlag = 4;
constexpr int32_t kLogModeError = 1;

AssetBundleFileCloseHook s_FileCloseHook = nullptr;
}

void SetAssetBundleFileCloseHook(AssetBundleFileCloseHook hook)
{
    s_FileCloseHook = hook;
}

AssetBundleFileCloseHook GetAssetBundleFileCloseHook()
{
    return s_FileCloseHook;
}

void UnloadObjectsLoadedFromFile(const EngineString& path)
{
    std::set<int32_t> ids;
    GetStoredObjectManager().CollectLoadedInstanceIDsOfStream(path, ids);
    // Held across both passes, so the table lookups and the unlocked deletions happen under one
    // hold of the lock.
    InstanceIDTableLock lock;
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr || !object->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        GameObject& gameObject = *static_cast<GameObject*>(object);
        // Components added at run time belong to no file: gone before their GameObject.
        for (int32_t index = gameObject.GetComponentCount() - 1; index >= 0; --index)
        {
            // Counting down keeps the indices valid: removing index 2 of 4 can only disturb index
            // 3, which has been visited.
            Component* component = gameObject.GetComponentAtIndex(index);
            if (component == nullptr || component->IsPersistent())
                continue;
            // Detached first, so the GameObject never lists a destroyed component.
            gameObject.RemoveComponentAtIndex(index);
            DeleteObjectQuietUnlocked(component);
        }
    }
    // Looks each id up again instead of keeping pointers from the first pass; an id whose object
    // is already gone is skipped.
    for (int32_t id : ids)
        if (Object* object = FindInstanceIDInTable(id))
            DeleteObjectQuietUnlocked(object);
}

void UnloadAssetBundleFiles(AssetBundle& bundle, bool unloadLoadedObjects, bool forgetFileIdentities)
{
    // Comes before the archive check, so a bundle without an archive is unregistered too.
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->RemoveAssetBundle(&bundle);
    // The bundle object is one of its file's objects: it may be gone once they are.
    const int32_t bundleID = bundle.GetInstanceID();
    ArchiveFileReader* reader = bundle.m_ArchiveReader;
    if (reader == nullptr)
    {
        LogMessage("Resource file has already been unloaded.", 0, "", __LINE__, kLogModeError);
        return;
    }
    const EngineString dataPath = bundle.m_DataPath;
    const bool dataInCache = bundle.m_DataInCache;
    // A second unload of the same bundle now takes the early return above instead of releasing the
    // reader twice.
    bundle.m_ArchiveReader = nullptr;
    StoredObjectManager& manager = GetStoredObjectManager();
    // The first node's path decides the mount point for every node; with no nodes the loop below
    // does nothing.
    const EngineString mount =
        reader->GetNodes().empty() ? EngineString("archive:/") : GetArchiveMountPoint(reader->GetNodes()[0].m_Path);
    std::vector<EngineString> files;
    for (const ArchiveNode& node : reader->GetNodes())
    {
        if (!IsContainedArchiveNodePath(node.m_Path.c_str()))
            continue;
        const EngineString path = AppendPathName(mount, node.m_Path);
        // Tests one bit: flags of 5 pass, flags of 3 do not.
        if ((node.m_Flags & kSerializedFileNodeFlag) != 0)
        {
            files.push_back(path);
            if (unloadLoadedObjects)
                UnloadObjectsLoadedFromFile(path);
            if (forgetFileIdentities)
                manager.ForgetStreamMappings(path);
        }
        // Resource files too: uploads read them by path.
        if (s_FileCloseHook != nullptr)
            s_FileCloseHook(path);
    }
    // From here on only the local copies are used, as the bundle reference may dangle.
    DeleteObjectByInstanceID(bundleID, forgetFileIdentities);
    // The streams go with their lists of destroyed objects even when the identities stay
    // (a patch keeps them): the same files loaded again make those objects anew.
    for (const EngineString& file : files)
        manager.UnloadStream(file, true);
    // Unmounted while this reference still holds the reader, which Release may destroy.
    GetArchiveRedirectFileSystem()->RemoveArchive(reader);
    reader->Release();
    // An empty path means there is no data folder to delete or unlock.
    if (!dataPath.empty() && !dataInCache)
    {
        DeleteFileOrDirectory(dataPath);
        GetFileSystem()->ReleaseMemoryFileSystem();
    }
    else if (!dataPath.empty())
    {
        // The cache keeps the version; only the bundle's use of it ends.
        if (CachingManager* caching = GetCachingManagerPtr())
            caching->UnlockFolder(dataPath);
    }
}

void GetAllLoadedAssetBundles(std::vector<AssetBundle*>& out)
{
    std::vector<AssetBundleManager::NamedBundle> loaded;
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->GetLoadedAssetBundles(loaded);
    out.clear();
    for (const auto& entry : loaded)
        out.push_back(entry.second);
}

void UnloadAllAssetBundles(bool unloadLoadedObjects)
{
    std::vector<AssetBundle*> bundles;
    GetAllLoadedAssetBundles(bundles);
    // Walks a copied list, since each unload removes its bundle from the manager.
    for (AssetBundle* bundle : bundles)
        UnloadAssetBundleFiles(*bundle, unloadLoadedObjects, true);
}
