#include "Runtime/Mono/ComponentScriptHooks.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"

namespace
{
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

const ComponentScriptHooks kHooks = {FindScriptForClass, AssignScript, ScriptClassOf, ScriptClassName, ScriptNeedsComponent};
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
