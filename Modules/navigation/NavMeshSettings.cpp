/*
 * Connects a scene's reference to baked navigation data with the navigation manager. The type
 * registration supplies the class initialiser, which creates the manager and subscribes the scene
 * callbacks; from then on, loading a scene adds its data under the scene's handle, merging rebinds
 * it and unloading removes it by that handle. The callbacks fetch the manager anew on each event
 * and do nothing when it is null. The data is kept as an instance ID and resolved to an object
 * when needed.
 */
#include "Modules/navigation/NavMeshSettings.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/CallbackRegistry.h"

// Its address identifies the class: the IsDerivedFrom tests below compare against it, and
// registration passes it on.
TypeRecord NavMeshSettings::s_TypeRecord;

namespace
{
    inline constexpr char kNavMeshDataReferenceString[] = "PPtr<NavMeshData>";

    // Load modes 1 and 5 add a scene without installing its per-scene managers.
    bool IsAdditiveLoad(int32_t loadMode) { return loadMode == 1 || loadMode == 5; }

    // ID 0 means no reference. An object of another class gives null, so the cast is reached only
    // after the type check.
    NavMeshData* ResolveNavMeshData(int32_t instanceID)
    {
        Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
        return object != nullptr && object->IsDerivedFrom(&NavMeshData::s_TypeRecord) ? static_cast<NavMeshData*>(object) : nullptr;
    }

    // Surfaces are bound to the handle of the scene that brought them in. Without the move,
    // unloading the destination scene would not find those that came from the source.
    void OnScenesMerged(Scene* source, Scene* destination)
    {
        NavMeshManager* manager = GetNavMeshManagerPtr();
        if (manager != nullptr && source != nullptr && destination != nullptr)
            manager->MoveSceneBindings(source->GetHandle(), destination->GetHandle());
    }

    // Loaded nav-mesh data is never collected while a surface uses it.
    void OnCollectReachableObjects(UnusedAssetCollectionState& state)
    {
        NavMeshManager* manager = GetNavMeshManagerPtr();
        if (manager == nullptr)
            return;
        for (const NavMeshManager::SurfaceInstance* surface : manager->GetSurfaces())
            MarkInstanceIDReachable(surface->m_Data->GetInstanceID(), state);
    }

    // The manager is created before the callbacks are registered, so an event finds it in place.
    // The IsRegistered tests keep a repeated initialisation from subscribing a handler twice,
    // which would add a scene's data twice.
    void InitializeNavMeshModule()
    {
        CreateNavMeshManager();
        CallbackRegistry& callbacks = GetGlobalCallbacks();
        if (!callbacks.sceneUnloading.IsRegistered(NavMeshOnSceneUnloaded))
            callbacks.sceneUnloading.Register(NavMeshOnSceneUnloaded);
        if (!callbacks.sceneObjectsLoaded.IsRegistered(NavMeshOnSceneLoaded))
            callbacks.sceneObjectsLoaded.Register(NavMeshOnSceneLoaded);
        if (!callbacks.collectUnusedAssetRoots.IsRegistered(OnCollectReachableObjects))
            callbacks.collectUnusedAssetRoots.Register(OnCollectReachableObjects);
        if (!callbacks.scenesMerged.IsRegistered(OnScenesMerged))
            callbacks.scenesMerged.Register(OnScenesMerged);
    }

    // Runs in the opposite order to the initialiser: the callbacks go first, so no event can reach
    // a manager that is being destroyed.
    void CleanupNavMeshModule()
    {
        CallbackRegistry& callbacks = GetGlobalCallbacks();
        callbacks.sceneUnloading.Unregister(NavMeshOnSceneUnloaded);
        callbacks.sceneObjectsLoaded.Unregister(NavMeshOnSceneLoaded);
        callbacks.collectUnusedAssetRoots.Unregister(OnCollectReachableObjects);
        callbacks.scenesMerged.Unregister(OnScenesMerged);
        DestroyNavMeshManager();
    }
}

NavMeshSettings::NavMeshSettings(MemoryLabel label, CreationMode mode)
    : LevelGameManager(label, mode)
{
}

NavMeshSettings::~NavMeshSettings() = default;

bool NavMeshSettings::IsIncludedInSceneManagerFilter() const
{
    return m_NavMeshData != 0 && InstanceIDToObject(m_NavMeshData) != nullptr;
}

NavMeshData* NavMeshSettings::GetNavMeshData() const
{
    return ResolveNavMeshData(m_NavMeshData);
}

// The same body serves reading and writing: the ID is copied into a typed reference wrapper,
// transferred, and copied back. The base class goes first, which fixes its place in the serialized
// order.
template<class TransferFunction>
void NavMeshSettings::Transfer(TransferFunction& transfer)
{
    LevelGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    ReferenceByID<kNavMeshDataReferenceString> data;
    data.instanceID = m_NavMeshData;
    transfer.Transfer(data, "m_NavMeshData");
    m_NavMeshData = data.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NavMeshSettings)

QUARN_INSTANTIATE_TRANSFERS(NavMeshSettings);

// An empty slot and a manager of another type both give null.
NavMeshSettings* GetNavMeshSettings()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerNavMeshSettings);
    return manager != nullptr && manager->IsDerivedFrom(&NavMeshSettings::s_TypeRecord) ? static_cast<NavMeshSettings*>(manager) : nullptr;
}

// IDs that resolve to no object are skipped, and the first match in queue order wins.
NavMeshSettings* FindNavMeshSettingsInObjects(const LoadAwakeQueue& objects)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    objects.AppendInstanceIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->IsDerivedFrom(&NavMeshSettings::s_TypeRecord))
            return static_cast<NavMeshSettings*>(object);
    }
    return nullptr;
}

void NavMeshOnSceneLoaded(int32_t sceneHandle, LoadAwakeQueue& objects, int32_t loadMode)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr)
        return;
    // After an additive load the manager slot still holds the active scene's settings. Using them
    // would bind the active scene's data to the new handle, so the new scene's own settings are
    // looked up among the objects just loaded.
    const NavMeshSettings* settings = IsAdditiveLoad(loadMode) ? FindNavMeshSettingsInObjects(objects) : GetNavMeshSettings();
    if (settings != nullptr)
        manager->AddSceneNavMeshData(sceneHandle, settings->GetNavMeshData());
}

void NavMeshOnSceneUnloaded(int32_t sceneHandle)
{
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->RemoveSceneNavMeshData(sceneHandle);
}

// The factory and both module hooks must be set before RegisterType receives the record.
// InitializeNavMeshModule and CleanupNavMeshModule are reached only through these hooks.
void RegisterNavMeshSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&NavMeshSettings::s_TypeRecord, &LevelGameManager::s_TypeRecord, "NavMeshSettings", "",
        NavMeshSettings::kClassID, int32_t(sizeof(NavMeshSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<NavMeshSettings>;
    s_Info.module = "AI";
    s_Info.initializeClass = InitializeNavMeshModule;
    s_Info.cleanupClass = CleanupNavMeshModule;
    TypeRegistry::RegisterType(s_Info);
}
