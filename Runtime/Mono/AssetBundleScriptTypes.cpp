// The type questions of loading assets from bundles by script type: the managed class
// of a stored native class, and of a loaded object's wrapper, against the type object
// a script passed. Registered with the asset bundles when the runtime initialises.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"
#include "Runtime/objects/Object.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Is the class, or derives from it (IsSubclassOf alone leaves out the class itself).
bool IsClassOrDerived(ManagedClassPtr klass, ManagedClassPtr requested)
{
    return klass != nullptr && requested != nullptr && (klass == requested || scripting::IsSubclassOf(klass, requested));
}

bool StoredClassMatches(const TypeRecord* stored, ManagedObjectPtr requestedType)
{
    return IsClassOrDerived(scripting::GetManagedClassOfNativeType(stored), scripting::GetClassFromTypeObject(requestedType));
}

bool ObjectMatches(Object& object, ManagedObjectPtr requestedType)
{
    const ManagedObjectPtr wrapper = scripting::GetManagedWrapper(&object);
    return wrapper != nullptr && IsClassOrDerived(scripting::GetObjectClass(wrapper), scripting::GetClassFromTypeObject(requestedType));
}

const AssetBundleTypeQueries kQueries = {StoredClassMatches, ObjectMatches};

void InstallAssetBundleTypeQueries(void*)
{
    SetAssetBundleTypeQueries(&kQueries);
}

void RemoveAssetBundleTypeQueries(void*)
{
    SetAssetBundleTypeQueries(nullptr);
}

RegisterRuntimeInitializeAndCleanup s_AssetBundleTypeQueries(InstallAssetBundleTypeQueries, RemoveAssetBundleTypeQueries, 0);
} // namespace
