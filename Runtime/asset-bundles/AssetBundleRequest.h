#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AssetBundle;
class Object;

// An asynchronous load of assets from a loaded bundle: the matching container entries
// are chosen at construction (main thread, nothing loaded), their objects and what
// they need are read on the preload thread and taken in on the main thread by the
// preload queue; afterwards the loaded objects of the requested script type are the
// results. Registered with the bundle manager for its whole life, so that the
// collection of unused assets keeps what it is about to load. The objects are read and
// finished as every object-list load's are (time-sliced, after their uploads).
//
// Reference counted (the creator and the preload queue); create with
// CreateAssetBundleRequest.
class AssetBundleRequest : public ObjectListLoadOperation
{
public:
    // A gone bundle logs "AssetBundleRequest won't complete. Asset bundle %s was already
    // unloaded." and makes a request without results. Queued at once.
    AssetBundleRequest(MemoryLabel label, AssetBundle* bundle, const EngineString& name, ManagedObjectPtr type, bool withSubAssets);
    ~AssetBundleRequest() override;

    // Preload thread: expands the ids to load with their dependencies (under the lock
    // of the collection of unused assets) and reads the objects not loaded yet.
    void Perform() override;

    // Main thread; waits for the whole preload queue while the request is not done.
    void GetResults(dynamic_array<Object*>& out, bool firstOnly);
    Object* GetAsset();
    void GetAllAssets(dynamic_array<Object*>& out);
    // Appends the ids the request is about to load; any thread.
    void CopyRequestedInstanceIDs(dynamic_array<int32_t>& out);

private:
    int32_t m_AssetBundle;
    EngineString m_BundleName;
    EngineString m_AssetName;
    ManagedObjectPtr m_Type;
    dynamic_array<int32_t> m_ResultIDs;
    dynamic_array<int32_t> m_PreloadIDs;
    Mutex m_PreloadIDsMutex;
};

// A new request (label File) with one reference for the caller, already queued.
AssetBundleRequest* CreateAssetBundleRequest(AssetBundle* bundle, const EngineString& name, ManagedObjectPtr type, bool withSubAssets);
