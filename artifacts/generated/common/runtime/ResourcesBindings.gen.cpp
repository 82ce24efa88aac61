// The native side of QuarnEngine.Resources: loading the project's resources by path.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/ScriptDestroy.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/dynamic_array.h"

using namespace binding;

namespace
{
// The wrapper of the entry's object when it is of the class, else the first component
// of the class on it when it is a GameObject; null otherwise. What the object depends
// on is loaded first.
ManagedObjectPtr ResourceOfClass(const ResourceManager& manager, int32_t instanceID, ManagedClassPtr klass, ManagedTypeObjectPtr type)
{
    ManagedObjectPtr wrapper = scripting::GetManagedObjectForInstanceID(instanceID);
    if (wrapper == nullptr)
        return nullptr;
    manager.PreloadDependencies(instanceID);
    if (scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), klass))
        return wrapper;
    Object* object = NativeOrNull<Object>(wrapper);
    if (object != nullptr && object->IsDerivedFrom(&GameObject::s_TypeRecord))
        return GetComponentFastPath(*static_cast<GameObject*>(object), type);
    return nullptr;
}

EngineString ResourcePath(ManagedStringPtr path)
{
    EngineString text;
    scripting::ConvertStringToUTF8Checked(text, path);
    ConvertBackslashesToSlashes(text);
    return text;
}

ManagedObjectPtr Resources_Load(ManagedStringPtr path, ManagedTypeObjectPtr type)
{
    scripting::RaiseIfNullTypeArgument(type);
    ResourceManager* manager = GetResourceManagerPtr();
    if (manager == nullptr)
        return nullptr;
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    const ResourceManager::Range range = manager->GetPathRange(ResourcePath(path));
    ManagedObjectPtr found = nullptr;
    for (ResourceManager::Iterator entry = range.first; entry != range.second && found == nullptr; ++entry)
        found = ResourceOfClass(*manager, entry->second, klass, type);
    // The procedural materials the load queued are generated before the caller sees them.
    if (SubstanceSystem* substances = GetSubstanceSystem())
        substances->WaitUntilIdle();
    return found;
}

ManagedArrayPtr Resources_LoadAll(ManagedStringPtr path, ManagedTypeObjectPtr type)
{
    if (path == nullptr)
        scripting::RaiseArgumentException("Input path is null.");
    scripting::RaiseIfNullTypeArgument(type);
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(type);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    if (ResourceManager* manager = GetResourceManagerPtr())
    {
        const EngineString folder = ResourcePath(path);
        const ResourceManager::Range all = manager->GetAllEntries();
        for (ResourceManager::Iterator entry = all.first; entry != all.second; ++entry)
            if (ResourcePathMatchesFolder(entry->first, folder))
                if (ManagedObjectPtr found = ResourceOfClass(*manager, entry->second, klass, type))
                    ids.push_back(scripting::GetInstanceIDOfManagedObject(found));
    }
    dynamic_array<ManagedObjectPtr> wrappers(kMemTempAlloc);
    for (int32_t id : ids)
        wrappers.push_back(scripting::GetManagedObjectForInstanceID(id));
    return scripting::CreateObjectArrayFromList(wrappers.data(), int32_t(wrappers.size()), klass);
}

ManagedObjectPtr Resources_GetBuiltinResource(ManagedTypeObjectPtr type, ManagedStringPtr path)
{
    scripting::RaiseIfNullTypeArgument(type);
    // The text is gone before an exception unwinds past this frame.
    bool emptyPath = false;
    ManagedClassPtr requested = scripting::GetClassFromTypeObject(type);
    Object* resource = nullptr;
    {
        const MarshalledString text(path);
        emptyPath = text.Get().empty();
        if (!emptyPath)
            resource = GetBuiltinResourceManager().GetResource(scripting::FindNativeTypeForManagedClass(requested), text.Get());
    }
    // An empty path is refused here, as the built-in resource manager's script entry
    // refuses it, rather than logged as a missing resource.
    if (emptyPath)
        scripting::RaiseArgumentException("Invalid path");
    // A script class shares its native type with every other: the object's own class
    // must be the one asked for or derive from it.
    ManagedObjectPtr wrapper = Wrap(resource);
    if (wrapper == nullptr || !scripting::IsSubclassOfClass(scripting::GetObjectClass(wrapper), requested))
        return nullptr;
    return wrapper;
}

void Resources_UnloadAsset(ManagedObjectPtr asset)
{
    if (Object* object = NativeOrNull<Object>(asset))
        UnloadAssetFromScript(object);
}

// A queued operation wrapped in a new wrapper of the class, the creator's reference
// passed to the wrapper.
ManagedObjectPtr WrapQueuedOperation(PreloadOperation* operation, const char* className)
{
    if (operation == nullptr)
        return nullptr;
    ManagedObjectPtr wrapper =
        WrapAsyncOperation(operation, scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", className));
    operation->Release();
    return wrapper;
}

ManagedObjectPtr Resources_LoadAsyncInternal(ManagedStringPtr path)
{
    return WrapQueuedOperation(CreateResourceLoadOperation(ResourcePath(path)), "ResourceRequest");
}

ManagedArrayPtr Resources_FindObjectsOfTypeAll(ManagedTypeObjectPtr type)
{
    return FindObjectsOfManagedType(type, kFindAllObjects);
}

ManagedObjectPtr Resources_UnloadUnusedAssets()
{
    return WrapQueuedOperation(QueueUnloadUnusedAssets(true), "AsyncOperation");
}

const InternalCallEntry kResourcesCalls[] = {
    {"QuarnEngine.Resources::Load", Fn(Resources_Load)},
    {"QuarnEngine.Resources::LoadAll", Fn(Resources_LoadAll)},
    {"QuarnEngine.Resources::GetBuiltinResource", Fn(Resources_GetBuiltinResource)},
    {"QuarnEngine.Resources::UnloadAsset", Fn(Resources_UnloadAsset)},
    {"QuarnEngine.Resources::LoadAsyncInternal", Fn(Resources_LoadAsyncInternal)},
    {"QuarnEngine.Resources::FindObjectsOfTypeAll", Fn(Resources_FindObjectsOfTypeAll)},
    {"QuarnEngine.Resources::UnloadUnusedAssets", Fn(Resources_UnloadUnusedAssets)},
};
} // namespace

void RegisterResourcesBindings()
{
    RegisterTable(kResourcesCalls);
}
