/*
 * Calls script methods with at most one boxed argument, fitted to the parameter's type first.
 * InvokeMethodWithArgument does the fitting: numbers go through ConvertBoxedNumber, other values
 * are matched by class, and what does not fit is left to a managed helper.
 * CallMethodWithArgumentMaybeCoroutine and StartCoroutineByName build on it: they log the
 * exception, check that the behaviour is still bound to its managed instance, and turn the result
 * into a coroutine. Both read the instance and the ID before the call, since the method may
 * destroy the behaviour.
 */
#include "Runtime/Mono/ScriptMethodCalls.h"

#include "Runtime/Mono/internal/CommonClassLookup.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace
{
// A row of the core class table's methods; it has to follow that table's order.
constexpr int32_t kCoreMethodInvokeMember = 145;

// Runtime type codes of parameters.
constexpr int32_t kTypeBoolean = 2;
constexpr int32_t kTypeInt32 = 8;
constexpr int32_t kTypeSingle = 12;
constexpr int32_t kTypeDouble = 13;
constexpr int32_t kTypeString = 14;
constexpr int32_t kTypeValueType = 17;
constexpr int32_t kTypeClass = 18;
constexpr int32_t kTypeObject = 28;

// Gives 0 without a class or type, which equals none of the codes above.
int32_t TypeCodeOfClass(ManagedClassPtr klass)
{
    ManagedTypePtr type = klass != nullptr ? scripting::GetClassType(klass) : nullptr;
    return type != nullptr ? scripting::GetTypeKind(type) : 0;
}

// T must have the size of the class behind commonIndex, because boxing reads the value's bytes
// through its address.
template<typename T>
ManagedObjectPtr Box(int32_t commonIndex, T value)
{
    MonoClass* klass = CommonClass(commonIndex);
    return klass != nullptr ? scripting::BoxValue(klass, &value) : nullptr;
}

// Casting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// answered before the cast. For example 3e9 gives 2147483647, and -2.9 gives -2.
int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}
} // namespace

ManagedObjectPtr ConvertBoxedNumber(ManagedObjectPtr value, int32_t typeCode)
{
    if (value == nullptr)
        return nullptr;
    const int32_t valueCode = TypeCodeOfClass(scripting::GetObjectClass(value));
    // Equal codes return the same object, not a copy. This also lets through codes the switches
    // below do not know, such as a boolean for a boolean parameter.
    if (valueCode == typeCode)
        return value;
    const void* data = scripting::Unbox(value);
    int32_t asInt = 0;
    float asFloat = 0.0f;
    double asDouble = 0.0;
    switch (valueCode)
    {
    case kTypeInt32: memcpy(&asInt, data, sizeof(asInt)); break;
    case kTypeSingle: memcpy(&asFloat, data, sizeof(asFloat)); break;
    case kTypeDouble: memcpy(&asDouble, data, sizeof(asDouble)); break;
    default: return nullptr;
    }
    switch (typeCode)
    {
    case kTypeInt32:
        if (valueCode == kTypeSingle)
            return Box(CommonManagedClassTable::kInt32, TruncateToInt32(double(asFloat)));
        // Equal codes have already returned, so a source that is not a single must be a double
        // here. The other two cases rest on the same reasoning.
        return Box(CommonManagedClassTable::kInt32, TruncateToInt32(asDouble));
    case kTypeSingle:
        if (valueCode == kTypeInt32)
            return Box(CommonManagedClassTable::kSingle, float(asInt));
        return Box(CommonManagedClassTable::kSingle, float(asDouble));
    case kTypeDouble:
        if (valueCode == kTypeInt32)
            return Box(CommonManagedClassTable::kDouble, double(asInt));
        return Box(CommonManagedClassTable::kDouble, double(asFloat));
    default:
        return nullptr;
    }
}

// ---- Calls with one argument

void MonoBehaviour::RefuseCall(ManagedMethodPtr method, int32_t count, bool withArgument) const
{
    const char* methodName = scripting::GetMethodName(method);
    const EngineString className = GetScriptClassName();
    EngineString text = FormatString("Failed to call function %s of class %s\n", methodName, className.c_str());
    if (withArgument)
        text.append(FormatString("Calling function %s with 1 parameter but the function requires %d.", methodName, count));
    else
        text.append(FormatString("Calling function %s with no parameters but the function requires %d.", methodName, count));
    LogMessage(text.c_str(), 0, "", 0, kLogError, GetInstanceID());
}

// The exception goes to the caller unlogged. A null result alone does not tell whether the method
// ran: a refused call, a missing helper and a method returning null look alike.
ManagedObjectPtr MonoBehaviour::InvokeMethodWithArgument(ManagedMethodPtr method, ManagedObjectPtr argument, ManagedObjectPtr* exception)
{
    // A null argument counts as no argument, so the parameter checks below are not reached.
    if (argument == nullptr)
        return InvokeMethodNoArgument(method, exception);
    *exception = nullptr;
    const int32_t count = scripting::GetMethodParameterCount(method);
    ManagedObjectPtr instance = GetInstance();
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    call.SetLogContextInstanceID(GetInstanceID());
    // The callers log the exception themselves; logging it here too would report it twice.
    call.SetLogExceptions(false);
    // A method without parameters is still called, and the argument is dropped.
    if (count == 0)
        return call.Invoke(exception);
    if (count > 1)
    {
        RefuseCall(method, count, true);
        return nullptr;
    }
    ManagedTypePtr parameterType = scripting::GetMethodParameterType(method, 0);
    ManagedClassPtr parameterClass = parameterType != nullptr ? scripting::GetClassFromType(parameterType) : nullptr;
    const int32_t kind = parameterType != nullptr ? scripting::GetTypeKind(parameterType) : 0;
    ManagedClassPtr argumentClass = scripting::GetObjectClass(argument);
    bool appended = false;
    // The range takes in every code from boolean to double, but conversions exist only among 8, 12
    // and 13. A boxed integer 7 for a double parameter arrives as 7.0; for a boolean parameter the
    // conversion gives null and the helper gets the call.
    if (kind >= kTypeBoolean && kind <= kTypeDouble)
    {
        if (ManagedObjectPtr converted = ConvertBoxedNumber(argument, kind))
        {
            call.AddValuePointer(scripting::Unbox(converted));
            appended = true;
        }
    }
    else if (kind == kTypeValueType)
    {
        // Value types have no subclasses, so equality is the whole test. A boxed integer for an
        // enum parameter fails it and goes to the helper.
        if (parameterClass == argumentClass)
        {
            call.AddValuePointer(scripting::Unbox(argument));
            appended = true;
        }
    }
    else if (kind == kTypeClass)
    {
        // IsSubclassOf also accepts implemented interfaces, so an interface parameter can be
        // matched here.
        if (parameterClass != nullptr && (argumentClass == parameterClass || scripting::IsSubclassOf(argumentClass, parameterClass)))
        {
            call.AddObject(argument);
            appended = true;
        }
    }
    else if (kind == kTypeString)
    {
        if (TypeCodeOfClass(argumentClass) == kTypeString)
        {
            call.AddObject(argument);
            appended = true;
        }
    }
    else if (kind == kTypeObject)
    {
        // An object parameter takes anything, and a boxed value is passed on in its box.
        call.AddObject(argument);
        appended = true;
    }
    if (!appended)
    {
        // The managed helper matches what native code cannot.
        ManagedMethodPtr invokeMember = GetCoreScriptingClasses().Method(kCoreMethodInvokeMember);
        // The exception is still null here, so the callers see a call that gave no result.
        if (invokeMember == nullptr)
            return nullptr;
        // A second call object is needed because the first is already set up for the target
        // method. The helper's arguments go in its parameter order: instance, method name,
        // argument.
        ManagedMethodCall helper;
        helper.ConstructForMethod(invokeMember);
        helper.AddObject(instance);
        helper.AddString(scripting::GetMethodName(method));
        helper.AddObject(argument);
        helper.SetLogContextInstanceID(GetInstanceID());
        helper.SetLogExceptions(false);
        return helper.Invoke(exception);
    }
    return call.Invoke(exception);
}

Coroutine* MonoBehaviour::CallMethodWithArgumentMaybeCoroutine(ManagedMethodPtr method, ManagedObjectPtr argument)
{
    // Both are kept from before the call: the log needs the ID and the later check needs the old
    // instance, even if this behaviour has been destroyed.
    ManagedObjectPtr instance = GetInstance();
    const int32_t instanceID = GetInstanceID();
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = InvokeMethodWithArgument(method, argument, &exception);
    if (exception != nullptr)
    {
        scripting::LogException(exception, instanceID);
        return nullptr;
    }
    // The method may have destroyed this behaviour.
    if (!IsInstanceBound(instance, this))
        return nullptr;
    return StartCoroutineFromResult(method, result);
}

ManagedObjectPtr MonoBehaviour::StartCoroutineByName(const char* name, ManagedObjectPtr value)
{
    if (!IsActiveInHierarchy())
    {
        LogMessage(FormatString("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name, GetName()).c_str(),
            0, "", 0, kLogError, GetInstanceID());
        return nullptr;
    }
    // The 1 is kMethodSearchInstanceOnly, so static methods are not found. The parameter count is
    // not filtered here; InvokeMethodWithArgument deals with it. A missing instance ends in the
    // same error as a missing method.
    ManagedMethodPtr method = GetInstance() != nullptr ? scripting::FindMethodByNameWithFlags(GetScriptClass(), name, 1) : nullptr;
    if (method == nullptr)
    {
        LogMessage(FormatString("Coroutine '%s' couldn't be started!", name).c_str(), 0, "", 0, kLogError, GetInstanceID());
        return nullptr;
    }
    ManagedObjectPtr instance = GetInstance();
    const int32_t instanceID = GetInstanceID();
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = InvokeMethodWithArgument(method, value, &exception);
    if (exception != nullptr)
    {
        scripting::LogException(exception, instanceID);
        return nullptr;
    }
    // The method has already run at this point: an ordinary method started by name does its work,
    // but the script gets null instead of a coroutine.
    if (result == nullptr || !IsCoroutineMethod(method) || !IsInstanceBound(instance, this))
        return nullptr;
    // Starts as null so that the script gets null when CreateCoroutine hands nothing back.
    Coroutine* coroutine = nullptr;
    CreateCoroutine(result, method, &coroutine);
    return coroutine != nullptr ? Coroutine::CreateManagedObject(coroutine) : nullptr;
}
