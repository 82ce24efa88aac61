#include "Runtime/Mono/ComponentScriptHooks.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
constexpr int32_t kLogScriptingWarning = 512;

bool IsClassOrSubclass(ManagedClassPtr klass, ManagedClassPtr parent)
{
    return klass != nullptr && parent != nullptr && (klass == parent || scripting::IsSubclassOfClass(klass, parent));
}

MonoBehaviour* AsScriptComponent(const Component& component)
{
    return component.GetType() == &MonoBehaviour::s_TypeRecord ? const_cast<MonoBehaviour*>(static_cast<const MonoBehaviour*>(&component))
                                                               : nullptr;
}

Object* FindScriptForClass(ScriptClassHandle scriptClass)
{
    return ScriptClassRegistry::FindScriptForClass(static_cast<MonoClass*>(const_cast<void*>(scriptClass)));
}

void AssignScript(Component& scriptComponent, ScriptClassHandle scriptClass, Object* scriptAsset)
{
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(scriptComponent);
    if (scriptAsset != nullptr)
        behaviour.SetScript(scriptAsset->GetInstanceID(), nullptr);
    else
        behaviour.SetScriptClass(static_cast<ManagedClassPtr>(const_cast<void*>(scriptClass)), nullptr);
}

ScriptClassHandle ScriptClassOf(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
}

EngineString ScriptClassName(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr ? behaviour->GetScriptClassName() : EngineString();
}

bool ScriptNeedsComponent(Component& scriptComponent, Component& removed, const TypeRecord* replacement)
{
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(scriptComponent);
    ManagedArrayPtr required = behaviour.GetRequiredComponentTypes();
    const int32_t count = scripting::GetArrayLength(required);
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedObjectPtr typeObject = *scripting::GetArrayObjectElementAddress(required, i);
        ManagedClassPtr needed =
            typeObject != nullptr ? scripting::GetClassFromTypeObject(reinterpret_cast<ManagedTypeObjectPtr>(typeObject)) : nullptr;
        if (needed == nullptr || !ComponentMatchesManagedClass(removed, needed))
            continue;
        if (replacement != nullptr && IsClassOrSubclass(scripting::FindManagedClassForNativeType(replacement), needed))
            continue;
        bool met = false;
        for (int32_t c = 0; gameObject != nullptr && c < gameObject->GetComponentCount() && !met; ++c)
        {
            Component* other = gameObject->GetComponentAtIndex(c);
            met = other != nullptr && other != &removed && other != &scriptComponent && ComponentMatchesManagedClass(*other, needed);
        }
        if (!met)
            return true;
    }
    return false;
}

ScriptClassHandle FindScriptClassByName(const char* name)
{
    MonoScript* script = ScriptClassRegistry::FindScriptByName(name);
    return script != nullptr ? script->GetClass() : nullptr;
}

const ComponentScriptHooks kHooks = {
    FindScriptForClass, AssignScript, ScriptClassOf, ScriptClassName, ScriptNeedsComponent, FindScriptClassByName};

// The wrapper of a new component, or null after logging the reason as a plain message
// with the GameObject as context while it still exists.
ManagedObjectPtr WrapperOrLogged(Component* added, GameObject& gameObject, int32_t gameObjectID, const EngineString& error)
{
    if (added != nullptr)
        return scripting::GetManagedWrapper(added);
    if (!error.empty())
        LogMessage(error.c_str(), 0, "", 0, kLogPlain, FindInstanceIDInTable(gameObjectID) == &gameObject ? gameObjectID : 0);
    return nullptr;
}
} // namespace

bool ComponentMatchesManagedClass(const Component& component, ManagedClassPtr klass)
{
    MonoBehaviour* behaviour = AsScriptComponent(component);
    ManagedClassPtr own = behaviour != nullptr ? behaviour->GetScriptClass() : scripting::FindManagedClassForNativeType(component.GetType());
    return IsClassOrSubclass(own, klass);
}

void InstallComponentScriptHooks()
{
    SetComponentScriptHooks(&kHooks);
}

void RemoveComponentScriptHooks()
{
    SetComponentScriptHooks(nullptr);
}

ManagedObjectPtr AddComponentWithType(GameObject& gameObject, ManagedTypeObjectPtr type)
{
    const int32_t gameObjectID = gameObject.GetInstanceID();
    ManagedClassPtr klass = type != nullptr ? scripting::GetClassFromTypeObject(type) : nullptr;
    if (klass == nullptr)
    {
        LogMessage("AddComponent asking for invalid type", 0, "", 0, kLogScriptingWarning, gameObjectID);
        return nullptr;
    }
    ManagedClassPtr monoBehaviour = scripting::GetManagedClassOfNativeType(&MonoBehaviour::s_TypeRecord);
    if (klass == monoBehaviour)
    {
        LogMessage("AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead.", 0, "",
            0, kLogError, gameObjectID);
        return nullptr;
    }
    EngineString error;
    Component* added = nullptr;
    if (monoBehaviour != nullptr && scripting::IsSubclassOfClass(klass, monoBehaviour))
    {
        if (ScriptClassRegistry::FindScriptForClass(klass) == nullptr)
            CreateMonoScriptForClass(klass);
        added = AddComponent(gameObject, &MonoBehaviour::s_TypeRecord, klass, &error);
    }
    else
    {
        const char* className = scripting::GetClassName(klass);
        const TypeRecord* native = FindTypeByName(className, 0);
        if (native == nullptr)
        {
            LogMessage(FormatString("AddComponent asking for \"%s\" which is not a Quarn engine type.", className).c_str(), 0, "", 0,
                kLogScriptingWarning, gameObjectID);
            return nullptr;
        }
        added = AddComponent(gameObject, native, nullptr, &error);
    }
    return WrapperOrLogged(added, gameObject, gameObjectID, error);
}

ManagedObjectPtr AddComponentWithName(GameObject& gameObject, const char* className)
{
    const int32_t gameObjectID = gameObject.GetInstanceID();
    EngineString error;
    Component* added = AddComponentByName(gameObject, className, &error);
    return WrapperOrLogged(added, gameObject, gameObjectID, error);
}
