// The native side of QuarnEngine.MonoBehaviour: delayed invokes and coroutines.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"

using namespace binding;

namespace
{
// The native object of 'this' as a script component: the self check, then the type
// test with the message of the call.
MonoBehaviour& ScriptSelf(ManagedObjectPtr self, const char* notScriptMessage)
{
    // Resolving as plain Object first lets a native object of some other type reach the test
    // below, which fails with the caller's own message.
    Object& native = Self<Object>(self);
    // A type derived from MonoBehaviour passes as well as MonoBehaviour itself. The message goes
    // in as an argument to "%s", so a percent sign in it would not be read as a format.
    if (!native.GetType()->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
        scripting::RaiseArgumentException("%s", notScriptMessage);
    // static_cast does no runtime check, so this line relies on the type test above having passed.
    return static_cast<MonoBehaviour&>(native);
}

// Passed to ScriptSelf by both start calls, so starting by name and starting from an enumerator
// fail with the same text.
const char kStartOnlyOnScripts[] = "Coroutines can only be started from a MonoBehaviour";
const char kStopOnlyOnScripts[] = "Coroutines can only be stopped on a MonoBehaviour";

void MonoBehaviour_Invoke(ManagedObjectPtr self, ManagedStringPtr name, float time)
{
    // Shares InvokeDelayed with InvokeRepeating and differs only in the fixed zero repeat rate: a
    // time of 2 gives (name, 2, 0), while InvokeRepeating with 2 and 0.5 gives (name, 2, 0.5).
    Self<MonoBehaviour>(self).InvokeDelayed(name, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(ManagedObjectPtr self, ManagedStringPtr name, float time, float repeatRate)
{
    // A repeatRate of 0 makes exactly the same native call as Invoke.
    Self<MonoBehaviour>(self).InvokeDelayed(name, time, repeatRate);
}

void MonoBehaviour_CancelInvoke(ManagedObjectPtr self, ManagedStringPtr name)
{
    Self<MonoBehaviour>(self).CancelInvoke(name);
}

bool MonoBehaviour_IsInvoking(ManagedObjectPtr self, ManagedStringPtr name)
{
    return Self<MonoBehaviour>(self).IsInvoking(name);
}

void MonoBehaviour_Internal_CancelInvokeAll(ManagedObjectPtr self)
{
    Self<MonoBehaviour>(self).CancelAllInvokes();
}

bool MonoBehaviour_Internal_IsInvokingAll(ManagedObjectPtr self)
{
    return Self<MonoBehaviour>(self).IsInvokingAny();
}

ManagedObjectPtr MonoBehaviour_StartCoroutine(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value)
{
    // The name is checked before self, so when both are bad the error about the argument is the
    // one raised.
    scripting::RaiseIfNullArgument(methodName);
    MonoBehaviour& behaviour = ScriptSelf(self, kStartOnlyOnScripts);
    // Declared outside the block so that the result outlives the marshalled name, which is
    // destroyed before the return.
    ManagedObjectPtr coroutine = nullptr;
    {
        const MarshalledString name(methodName);
        coroutine = behaviour.StartCoroutineByName(name.c_str(), value);
    }
    return coroutine;
}

ManagedObjectPtr MonoBehaviour_StartCoroutine_Auto_Internal(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    scripting::RaiseIfNullArgument(routine);
    return ScriptSelf(self, kStartOnlyOnScripts).StartCoroutineFromEnumerator(routine);
}

void MonoBehaviour_StopCoroutine(ManagedObjectPtr self, ManagedStringPtr methodName)
{
    MonoBehaviour& behaviour = Self<MonoBehaviour>(self);
    const MarshalledString name(methodName);
    // The pointer from c_str() belongs to the local name, so it must not be kept past this
    // function.
    behaviour.StopCoroutineByName(name.c_str());
}

void MonoBehaviour_StopCoroutineViaEnumerator_Auto(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    scripting::RaiseIfNullArgument(routine);
    ScriptSelf(self, kStopOnlyOnScripts).StopCoroutineByEnumerator(routine);
}

void MonoBehaviour_StopCoroutine_Auto(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    // The managed routine is mapped to its native record here; a null routine skips the lookup and
    // ends in the same exception as a lookup that finds no record.
    Coroutine* record = routine != nullptr ? Coroutine::FromManagedObject(routine) : nullptr;
    if (record == nullptr)
        scripting::RaiseNullReferenceException("(null)");
    // Self is examined only after the record is known, so a bad routine is reported ahead of a
    // self that is not a script.
    ScriptSelf(self, kStopOnlyOnScripts).StopCoroutine(record);
}

void MonoBehaviour_StopAllCoroutines(ManagedObjectPtr self)
{
    Self<MonoBehaviour>(self).StopAllCoroutines();
}

bool MonoBehaviour_get_useGUILayout(ManagedObjectPtr self)
{
    return Self<MonoBehaviour>(self).GetUseGUILayout();
}

void MonoBehaviour_set_useGUILayout(ManagedObjectPtr self, bool value)
{
    Self<MonoBehaviour>(self).SetUseGUILayout(value);
}

ManagedStringPtr MonoBehaviour_GetScriptClassName(ManagedObjectPtr self)
{
    return ReturnString(Self<MonoBehaviour>(self).GetScriptClassName());
}

// The functions above have internal linkage, so this table is how they are reached from outside.
// The names are plain strings: the C++ compiler will not notice one that differs from its managed
// declaration.
const InternalCallEntry kMonoBehaviourCalls[] = {
    {"QuarnEngine.MonoBehaviour::Invoke", Fn(MonoBehaviour_Invoke)},
    {"QuarnEngine.MonoBehaviour::InvokeRepeating", Fn(MonoBehaviour_InvokeRepeating)},
    {"QuarnEngine.MonoBehaviour::CancelInvoke", Fn(MonoBehaviour_CancelInvoke)},
    {"QuarnEngine.MonoBehaviour::IsInvoking", Fn(MonoBehaviour_IsInvoking)},
    {"QuarnEngine.MonoBehaviour::Internal_CancelInvokeAll", Fn(MonoBehaviour_Internal_CancelInvokeAll)},
    {"QuarnEngine.MonoBehaviour::Internal_IsInvokingAll", Fn(MonoBehaviour_Internal_IsInvokingAll)},
    {"QuarnEngine.MonoBehaviour::StartCoroutine", Fn(MonoBehaviour_StartCoroutine)},
    {"QuarnEngine.MonoBehaviour::StartCoroutine_Auto_Internal", Fn(MonoBehaviour_StartCoroutine_Auto_Internal)},
    {"QuarnEngine.MonoBehaviour::StopCoroutine", Fn(MonoBehaviour_StopCoroutine)},
    {"QuarnEngine.MonoBehaviour::StopCoroutineViaEnumerator_Auto", Fn(MonoBehaviour_StopCoroutineViaEnumerator_Auto)},
    {"QuarnEngine.MonoBehaviour::StopCoroutine_Auto", Fn(MonoBehaviour_StopCoroutine_Auto)},
    {"QuarnEngine.MonoBehaviour::StopAllCoroutines", Fn(MonoBehaviour_StopAllCoroutines)},
    {"QuarnEngine.MonoBehaviour::get_useGUILayout", Fn(MonoBehaviour_get_useGUILayout)},
    {"QuarnEngine.MonoBehaviour::set_useGUILayout", Fn(MonoBehaviour_set_useGUILayout)},
    {"QuarnEngine.MonoBehaviour::GetScriptClassName", Fn(MonoBehaviour_GetScriptClassName)},
};
} // namespace

void RegisterMonoBehaviourBindings()
{
    // The array is passed whole with no separate count, so a new row in the table needs no change
    // here.
    RegisterTable(kMonoBehaviourCalls);
}
