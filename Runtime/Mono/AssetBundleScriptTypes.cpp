// The type questions of loading assets from bundles by script type: the managed class
// of a stored native class, and of a loaded object's wrapper, against the type object
// a script passed; and the script questions of patching (the full class names of a
// script component's script and of a script). Handed to the asset bundles by the
// scripting runtime's start and taken back at its shutdown.

#include "Runtime/Mono/AssetBundleScriptTypes.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/asset-bundles/AssetBundlePatching.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"
#include "Runtime/objects/Object.h"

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

bool ScriptClassName(Object& script, EngineString& name)
{
    if (script.GetType() != &MonoScript::s_TypeRecord)
        return false;
    name = static_cast<MonoScript&>(script).GetScriptFullClassName();
    return true;
}

bool ComponentScriptClassName(Object& component, EngineString& name)
{
    if (!component.IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
        return false;
    Object* script = FindObjectByInstanceID(static_cast<MonoBehaviour&>(component).GetScriptInstanceID(), true);
    return script != nullptr && ScriptClassName(*script, name);
}

const AssetBundlePatchScriptQueries kPatchQueries = {&MonoBehaviour::s_TypeRecord, ComponentScriptClassName, ScriptClassName};
} // namespace

void InstallAssetBundleScriptQueries()
{
    SetAssetBundleTypeQueries(&kQueries);
    SetAssetBundlePatchScriptQueries(&kPatchQueries);
}

void RemoveAssetBundleScriptQueries()
{
    SetAssetBundlePatchScriptQueries(nullptr);
    SetAssetBundleTypeQueries(nullptr);
}
