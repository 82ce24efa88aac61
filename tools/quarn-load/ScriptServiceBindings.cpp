#include "tools/quarn-load/ScriptServiceBindings.h"

#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptDestroy.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/ZuvuvezuvoVovizaCreation.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameObject.h"

#include <cstdio>
#include <utility>

namespace
{
// The native object of a managed `this`; a null `this`, or one whose native object is
// gone, raises the runtime's NullReferenceException into the calling script.
template<class T>
T& Self(ManagedObjectPtr self)
{
    T* native = self != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(self)) : nullptr;
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return *native;
}

Object* NativeOrNull(ManagedObjectPtr object)
{
    return object != nullptr ? static_cast<Object*>(scripting::GetWrapperNativePointer(object)) : nullptr;
}

EngineString Text(ManagedStringPtr string)
{
    EngineString text;
    scripting::MarshalStringArgument(text, &string);
    return text;
}

ManagedObjectPtr MonoBehaviour_StartCoroutineAuto(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    return Self<MonoBehaviour>(self).StartCoroutineFromEnumerator(routine);
}

void MonoBehaviour_StopCoroutineByName(ManagedObjectPtr self, ManagedStringPtr name)
{
    Self<MonoBehaviour>(self).StopCoroutineByName(Text(name).c_str());
}

void MonoBehaviour_StopCoroutineViaEnumerator(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    Self<MonoBehaviour>(self).StopCoroutineByEnumerator(routine);
}

void MonoBehaviour_StopCoroutine(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    Self<MonoBehaviour>(self).StopCoroutine(Coroutine::FromManagedObject(routine));
}

void MonoBehaviour_StopAllCoroutines(ManagedObjectPtr self)
{
    Self<MonoBehaviour>(self).StopAllCoroutines();
}

void Coroutine_ReleaseCoroutine(void* record)
{
    Coroutine::ReleaseManagedHold(static_cast<Coroutine*>(record));
}

void MonoBehaviour_Invoke(ManagedObjectPtr self, ManagedStringPtr name, float time)
{
    Self<MonoBehaviour>(self).InvokeDelayed(name, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(ManagedObjectPtr self, ManagedStringPtr name, float time, float rate)
{
    Self<MonoBehaviour>(self).InvokeDelayed(name, time, rate);
}

void MonoBehaviour_CancelInvoke(ManagedObjectPtr self, ManagedStringPtr name)
{
    Self<MonoBehaviour>(self).CancelInvoke(name);
}

void MonoBehaviour_CancelInvokeAll(ManagedObjectPtr self)
{
    Self<MonoBehaviour>(self).CancelAllInvokes();
}

bool MonoBehaviour_IsInvoking(ManagedObjectPtr self, ManagedStringPtr name)
{
    return Self<MonoBehaviour>(self).IsInvoking(name);
}

bool MonoBehaviour_IsInvokingAll(ManagedObjectPtr self)
{
    return Self<MonoBehaviour>(self).IsInvokingAny();
}

// The message options are not consulted, and the result is not reported.
void GameObject_SendMessage(ManagedObjectPtr self, ManagedStringPtr name, ManagedObjectPtr value, int32_t)
{
    SendMessageToGameObject(Self<GameObject>(self), Text(name), value);
}

ManagedObjectPtr GameObject_GetComponent(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    ComponentQuery query;
    query.gameObject = &Self<GameObject>(self);
    query.type = type;
    query.single = true;
    query.includeInactive = true;
    query.typedResult = true;
    return FindComponentsOfManagedType(query);
}

ManagedObjectPtr GameObject_GetComponentByName(ManagedObjectPtr self, ManagedStringPtr name)
{
    return GetComponentByTypeName(Self<GameObject>(self), Text(name));
}

ManagedObjectPtr Component_GetGameObject(ManagedObjectPtr self)
{
    return scripting::GetManagedWrapper(Self<Component>(self).GetGameObjectPtr());
}

int32_t Object_GetInstanceID(ManagedObjectPtr self)
{
    Object* native = NativeOrNull(self);
    return native != nullptr ? native->GetInstanceID() : 0;
}

void Object_Destroy(ManagedObjectPtr object, float delay)
{
    Object* native = NativeOrNull(object);
    DestroyObjectFromScript(native != nullptr ? native->GetInstanceID() : 0, delay);
}

ManagedArrayPtr Object_FindObjectsOfType(ManagedTypeObjectPtr type)
{
    return FindObjectsOfManagedType(type, kFindSceneObjects);
}

ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstance(ManagedStringPtr name)
{
    return CreateZuvuvezuvoVovizaByName(Text(name));
}

ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstanceFromType(ManagedTypeObjectPtr type)
{
    return CreateZuvuvezuvoVovizaFromType(type, true);
}

void ServiceProbe_Check(bool passed, ManagedStringPtr what)
{
    printf("%s %s\n", passed ? "passed:" : "FAILED:", Text(what).c_str());
}

void ServiceProbe_Summary(int32_t passed, int32_t failed)
{
    printf("%d passed, %d failed\n", passed, failed);
}

float ServiceProbe_GetTime()
{
    return float(GetFrameClocks().currentTime);
}
} // namespace

void RegisterScriptServiceBindings()
{
    const std::pair<const char*, const void*> calls[] = {
        {"QuarnEngine.MonoBehaviour::StartCoroutine_Auto_Internal", reinterpret_cast<const void*>(MonoBehaviour_StartCoroutineAuto)},
        {"QuarnEngine.MonoBehaviour::StopCoroutine", reinterpret_cast<const void*>(MonoBehaviour_StopCoroutineByName)},
        {"QuarnEngine.MonoBehaviour::StopCoroutineViaEnumerator_Auto", reinterpret_cast<const void*>(MonoBehaviour_StopCoroutineViaEnumerator)},
        {"QuarnEngine.MonoBehaviour::StopCoroutine_Auto", reinterpret_cast<const void*>(MonoBehaviour_StopCoroutine)},
        {"QuarnEngine.MonoBehaviour::StopAllCoroutines", reinterpret_cast<const void*>(MonoBehaviour_StopAllCoroutines)},
        {"QuarnEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(Coroutine_ReleaseCoroutine)},
        {"QuarnEngine.MonoBehaviour::Invoke", reinterpret_cast<const void*>(MonoBehaviour_Invoke)},
        {"QuarnEngine.MonoBehaviour::InvokeRepeating", reinterpret_cast<const void*>(MonoBehaviour_InvokeRepeating)},
        {"QuarnEngine.MonoBehaviour::CancelInvoke", reinterpret_cast<const void*>(MonoBehaviour_CancelInvoke)},
        {"QuarnEngine.MonoBehaviour::Internal_CancelInvokeAll", reinterpret_cast<const void*>(MonoBehaviour_CancelInvokeAll)},
        {"QuarnEngine.MonoBehaviour::IsInvoking", reinterpret_cast<const void*>(MonoBehaviour_IsInvoking)},
        {"QuarnEngine.MonoBehaviour::Internal_IsInvokingAll", reinterpret_cast<const void*>(MonoBehaviour_IsInvokingAll)},
        {"QuarnEngine.GameObject::SendMessage", reinterpret_cast<const void*>(GameObject_SendMessage)},
        {"QuarnEngine.GameObject::GetComponent", reinterpret_cast<const void*>(GameObject_GetComponent)},
        {"QuarnEngine.GameObject::GetComponentByName", reinterpret_cast<const void*>(GameObject_GetComponentByName)},
        {"QuarnEngine.Component::get_gameObject", reinterpret_cast<const void*>(Component_GetGameObject)},
        {"QuarnEngine.Object::GetInstanceID", reinterpret_cast<const void*>(Object_GetInstanceID)},
        {"QuarnEngine.Object::Destroy", reinterpret_cast<const void*>(Object_Destroy)},
        {"QuarnEngine.Object::FindObjectsOfType", reinterpret_cast<const void*>(Object_FindObjectsOfType)},
        {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstance", reinterpret_cast<const void*>(ZuvuvezuvoVoviza_CreateInstance)},
        {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstanceFromType", reinterpret_cast<const void*>(ZuvuvezuvoVoviza_CreateInstanceFromType)},
        {"Game.ServiceProbe::Check", reinterpret_cast<const void*>(ServiceProbe_Check)},
        {"Game.ServiceProbe::Summary", reinterpret_cast<const void*>(ServiceProbe_Summary)},
        {"Game.ServiceProbe::GetTime", reinterpret_cast<const void*>(ServiceProbe_GetTime)},
    };
    for (const auto& [name, function] : calls)
        scripting::RegisterInternalCall(name, function);
}
