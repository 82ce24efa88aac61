/*
 * Loads chosen assets of a loaded bundle through the preload queue and hands back those of the
 * requested type. The constructor picks candidate ids, Perform splits them into live and missing
 * ones, adds their dependencies and has the base class read the missing ones, and GetResults turns
 * m_ResultIDs into objects. m_PreloadIDs is shared between threads under m_PreloadIDsMutex. The
 * bundle is kept as an instance id and looked up again when needed, so no pointer to it outlives
 * an unload.
 */
#include "Runtime/asset-bundles/AssetBundleRequest.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/objects/Object.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
constexpr int32_t kLogModeWarning = 512;
}

AssetBundleRequest::AssetBundleRequest(MemoryLabel label, AssetBundle* bundle, const EngineString& name, ManagedObjectPtr type, bool withSubAssets)
    : ObjectListLoadOperation(label), m_AssetBundle(bundle != nullptr ? bundle->GetInstanceID() : 0),
      m_BundleName(bundle != nullptr ? bundle->m_AssetBundleName : EngineString()), m_AssetName(name), m_Type(type), m_ResultIDs(kMemDynamicArray),
      m_PreloadIDs(kMemDynamicArray)
{
    // From this call on the manager can reach the request, which is why the lock is taken below
    // even though construction is still running.
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->AddAssetBundleRequest(this);
    Object* live = m_AssetBundle != 0 ? FindObjectByInstanceID(m_AssetBundle, true) : nullptr;
    if (live != nullptr && live->IsDerivedFrom(&AssetBundle::s_TypeRecord))
    {
        const AssetBundle& owner = *static_cast<AssetBundle*>(live);
        // An empty name selects the whole container, any other name just its matching entries.
        const AssetBundle::Range range = m_AssetName.empty() ? owner.GetContainerRange() : owner.FindAssetRange(m_AssetName);
        MutexAutoLock lock(m_PreloadIDsMutex);
        owner.CollectAssetCandidates(range, m_Type, !withSubAssets, m_PreloadIDs, m_ResultIDs);
    }
    else
        LogMessage(FormatString("AssetBundleRequest won't complete. Asset bundle %s was already unloaded.", m_BundleName.c_str()).c_str(), 0, "", __LINE__,
            kLogModeWarning);
    // Comes last, because Perform may start on the preload thread at once. A request whose bundle
    // is gone is queued as well and finishes with empty lists.
    GetPreloadQueue().AddToQueue(this);
}

AssetBundleRequest::~AssetBundleRequest()
{
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->RemoveAssetBundleRequest(this);
}

void AssetBundleRequest::Perform()
{
    // The collection of unused assets never runs between the split and the rebuild.
    LockUnloadUnusedAssets();
    dynamic_array<int32_t> loaded(kMemTempAlloc);
    dynamic_array<int32_t> toLoad(kMemTempAlloc);
    {
        MutexAutoLock lock(m_PreloadIDsMutex);
        // With ids {1, 2, 3} and only 2 alive, toLoad becomes {1, 3} and loaded {2}.
        for (int32_t id : m_PreloadIDs)
            (FindObjectByInstanceID(id, true) != nullptr ? loaded : toLoad).push_back(id);
    }
    if (AssetBundleManager* manager = GetAssetBundleManager())
    {
        manager->CollectRequestPreloadDependencies(m_AssetBundle, toLoad, false);
        manager->CollectRequestPreloadDependencies(m_AssetBundle, loaded, false);
    }
    {
        MutexAutoLock lock(m_PreloadIDsMutex);
        // The live ids stay in the list, so CopyRequestedInstanceIDs reports them along with the
        // missing ones.
        m_PreloadIDs.assign(toLoad.begin(), toLoad.end());
        m_PreloadIDs.insert(m_PreloadIDs.end(), loaded.begin(), loaded.end());
    }
    UnlockUnloadUnusedAssets();
    // Only the missing objects go to the base class for reading.
    GetInstanceIDs().assign(toLoad.begin(), toLoad.end());
    ObjectListLoadOperation::Perform();
}

void AssetBundleRequest::GetResults(dynamic_array<Object*>& out, bool firstOnly)
{
    out.clear();
    if (!IsDone())
        GetPreloadQueue().FinishAllQueuedOperations();
    const AssetBundleTypeQueries* queries = GetAssetBundleTypeQueries();
    for (int32_t id : m_ResultIDs)
    {
        if (id == 0)
            continue;
        Object* object = InstanceIDToObject(id);
        // Without registered type queries nothing can be matched, so the result is empty.
        if (object == nullptr || queries == nullptr || !queries->objectMatches(*object, m_Type))
            continue;
        out.push_back(object);
        if (firstOnly)
            return;
    }
}

Object* AssetBundleRequest::GetAsset()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    GetResults(objects, true);
    return objects.empty() ? nullptr : objects[0];
}

void AssetBundleRequest::GetAllAssets(dynamic_array<Object*>& out)
{
    GetResults(out, false);
}

void AssetBundleRequest::CopyRequestedInstanceIDs(dynamic_array<int32_t>& out)
{
    MutexAutoLock lock(m_PreloadIDsMutex);
    // out is not cleared, and the ids go in front: {9} with ids {4, 5} becomes {4, 5, 9}.
    out.insert(out.begin(), m_PreloadIDs.begin(), m_PreloadIDs.end());
}

AssetBundleRequest* CreateAssetBundleRequest(AssetBundle* bundle, const EngineString& name, ManagedObjectPtr type, bool withSubAssets)
{
    return QUARN_NEW(AssetBundleRequest, kMemFile)(kMemFile, bundle, name, type, withSubAssets);
}
