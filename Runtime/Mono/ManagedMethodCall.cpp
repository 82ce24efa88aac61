/*
 * Collects arguments for managed methods, checks them against a method and unpacks what the call
 * returns. ManagedCallArguments keeps by-value arguments in its own slots and the others as
 * pointers; ManagedMethodCall adds the method, the instance and the logging choice. A call is
 * constructed first, then given its arguments, then invoked, with or without the check of method,
 * signature and instance. The static helpers at the end bypass these objects: they test the
 * thread, look up the method by name and pass a raw argument array straight to the runtime.
 */
#include "Runtime/Mono/ManagedMethodCall.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
// Tells which of the two stores holds an argument: the kinds listed here are read from m_Pointers,
// the rest from m_Values. A new pointer kind must be added to the list, or AppendCopyOf would copy
// a value slot for it instead of its pointer.
bool IsByValueKind(int32_t kind)
{
    switch (kind)
    {
    case kArgumentString:
    case kArgumentObject:
    case kArgumentValuePointer:
    case kArgumentArray:
    case kArgumentOutReference:
        return false;
    default:
        return true;
    }
}

template <typename T>
T PayloadOf(ManagedObjectPtr boxed)
{
    // A boxed value lies right behind the object header. T must have the size and meaning of the
    // method's return type, as nothing here checks it, and boxed must not be null. Copying the
    // bytes avoids reading through a pointer of another type.
    T value;
    memcpy(&value, reinterpret_cast<const char*>(boxed) + kManagedObjectHeaderSize, sizeof(T));
    return value;
}
} // namespace

// ---- ManagedCallArguments

ManagedCallArguments::ManagedCallArguments(const ManagedCallArguments& other)
    : ManagedCallArguments()
{
    CopyFrom(other);
}

ManagedCallArguments& ManagedCallArguments::CopyFrom(const ManagedCallArguments& other)
{
    // Without this test a self-copy would set its own count to 0 and then find nothing left to
    // copy.
    if (&other == this)
        return *this;
    m_Count = 0;
    // Arguments are appended one by one instead of copying the members wholesale, so that each
    // by-value argument gets a slot in this object and the copy doesn't lean on the source's
    // storage.
    for (int i = 0; i < other.m_Count; ++i)
        AppendCopyOf(other, i);
    return *this;
}

void ManagedCallArguments::AppendCopyOf(const ManagedCallArguments& other, int index)
{
    const int32_t kind = other.m_Kinds[index];
    if (!IsByValueKind(kind))
    {
        // Only the pointer is copied: both argument lists then refer to the same object, array or
        // caller's variable, which must outlive the calls made with either.
        AddPointer(static_cast<ManagedArgumentKind>(kind), other.m_Pointers[index]);
        return;
    }
    // AddBoolean writes a single byte of the 64-bit slot, so a boolean is read back as a boolean
    // and stored as a full 0 or 1. Other kinds take over the whole slot, including bytes that a
    // 4-byte float or enum did not write.
    uint64_t* slot = NextValueSlot(static_cast<ManagedArgumentKind>(kind));
    *slot = kind == kArgumentBoolean ? (other.GetBooleanAt(index) ? 1 : 0) : other.m_Values[index];
}

// A 13th argument would be written past the block, over its own pointer array: the
// call is refused in every build.
void ManagedCallArguments::RefuseThirteenthArgument()
{
    fprintf(stderr, "ManagedCallArguments: more than 12 arguments\n");
    abort();
}

// A managed bool is one byte wide, and the value is normalised to 0 or 1 before it is stored.
void ManagedCallArguments::AddBoolean(bool value)
{
    *reinterpret_cast<uint8_t*>(NextValueSlot(kArgumentBoolean)) = value ? 1 : 0;
}

void ManagedCallArguments::AddFloat(float value)
{
    // Four bytes go to the start of the 64-bit slot, where a reader of the slot's address expects
    // a float. A cast to uint64_t would convert the number instead of keeping its bits.
    memcpy(NextValueSlot(kArgumentFloat), &value, sizeof(value));
}

void ManagedCallArguments::AddDouble(double value)
{
    memcpy(NextValueSlot(kArgumentDouble), &value, sizeof(value));
}

void ManagedCallArguments::AddString(const char* utf8)
{
    // Creates a new managed string for the call; AddManagedString is the way to pass one that
    // already exists.
    AddPointer(kArgumentString, scripting::CreateString(utf8));
}

void ManagedCallArguments::AddManagedString(ManagedStringPtr string)
{
    AddPointer(kArgumentString, string);
}

void ManagedCallArguments::AddNullObject()
{
    // Stored as an object argument with a null pointer, which MatchesMethodSignature accepts for a
    // parameter of any class.
    AddPointer(kArgumentObject, nullptr);
}

void ManagedCallArguments::AddValuePointer(void* address)
{
    // The address itself is kept, not the value behind it, so the value must stay in place until
    // the call has been made.
    AddPointer(kArgumentValuePointer, address);
}

void ManagedCallArguments::AddArray(void* array)
{
    AddPointer(kArgumentArray, array);
}

void ManagedCallArguments::AddEnum(int32_t value)
{
    memcpy(NextValueSlot(kArgumentEnum), &value, sizeof(value));
}

void ManagedCallArguments::AddInt64(int64_t value)
{
    memcpy(NextValueSlot(kArgumentInt64), &value, sizeof(value));
}

void ManagedCallArguments::AddIntPtr(void* value)
{
    // The pointer is the value here, so its bits go into a value slot and a copy of the arguments
    // carries them along.
    memcpy(NextValueSlot(kArgumentIntPtr), &value, sizeof(value));
}

void ManagedCallArguments::AddUInt64(uint64_t value)
{
    memcpy(NextValueSlot(kArgumentUInt64), &value, sizeof(value));
}

void ManagedCallArguments::AddOutReference(void* referenceSlot)
{
    // Keeps the address of the caller's reference variable, which therefore has to stay alive
    // through the invocation.
    AddPointer(kArgumentOutReference, referenceSlot);
}

void ManagedCallArguments::ReserveArgument()
{
    // The capacity is tested before the count moves, so the count can't pass the limit. No kind or
    // value is written for the position.
    CheckCapacity();
    ++m_Count;
}

void ManagedCallArguments::ClampCountToMethod(ManagedMethodPtr method)
{
    // Lets a caller offer more arguments than a method declares. With 3 arguments added and a
    // method of 1 parameter the count becomes 1 and the last two are dropped. A method of 4
    // parameters leaves the count at 3, and MatchesMethodSignature then refuses it.
    const int32_t parameters = scripting::GetMethodParameterCount(method);
    if (parameters < m_Count)
        m_Count = parameters;
}

bool ManagedCallArguments::MatchesMethodSignature(ManagedMethodPtr method) const
{
    // The counts must be equal before the loop, which asks the method for the type of each
    // argument's position.
    if (scripting::GetMethodParameterCount(method) != m_Count)
        return false;
    for (int i = 0; i < m_Count; ++i)
    {
        ManagedTypePtr type = scripting::GetMethodParameterType(method, i);
        if (type == nullptr)
            return true;
        // Only non-null object arguments have a class to compare. Numbers, strings, arrays and
        // value pointers pass whatever the parameter's type is, so a true result doesn't prove
        // that those agree.
        if (m_Kinds[i] != kArgumentObject || m_Pointers[i] == nullptr)
            continue;
        ManagedObjectPtr object = static_cast<ManagedObjectPtr>(m_Pointers[i]);
        if (!scripting::IsSubclassOfClass(scripting::GetObjectClass(object), scripting::GetClassFromType(type)))
            return false;
    }
    return true;
}

// ---- ManagedMethodCall

void ManagedMethodCall::ConstructForInstanceMethod(ManagedObjectPtr object, ManagedMethodPtr method)
{
    ConstructEmpty();
    m_Method = method;
    m_InstanceObject = object;
}

void ManagedMethodCall::ConstructForValueInstance(void* valueAddress, ManagedMethodPtr method)
{
    ConstructEmpty();
    m_Method = method;
    // The instance is the raw address of a value, not a managed object, and the flag records that.
    // The value must stay at this address until the call is done.
    m_ValueInstanceAddress = valueAddress;
    m_InstanceIsObject = false;
}

void ManagedMethodCall::ConstructForInstanceMethodByName(ManagedObjectPtr object, const char* name)
{
    ConstructEmpty();
    // The search starts at the object's runtime class, not at a class the caller names. The
    // object's class is read at once, so a valid object is needed already here. A failed search
    // leaves a null method, which CheckCall reports later.
    m_Method = scripting::FindMethod(scripting::GetObjectClass(object), name, -1);
    m_InstanceObject = object;
}

void ManagedMethodCall::ConstructForMethodByName(ManagedClassPtr klass, const char* name)
{
    ConstructEmpty();
    // No instance is set, so this form suits static methods; CheckCall refuses an instance method
    // built this way.
    m_Method = scripting::FindMethod(klass, name, -1);
}

void ManagedMethodCall::ConstructForMethodByNames(
    const char* assemblyFileName, const char* nameSpace, const char* className, const char* methodName)
{
    ConstructEmpty();
    m_Method = scripting::FindMethodInAssemblyClass(assemblyFileName, nameSpace, className, methodName);
}

void ManagedMethodCall::ConstructForLoadedMethod(ManagedMethodPtr method)
{
    ConstructEmpty();
    // The validated result is stored, not the method passed in, so a null answer from the
    // validation ends up as a null method.
    m_Method = scripting::ValidateMethodSignature(method);
}

ManagedObjectPtr ManagedMethodCall::HandleException(ManagedObjectPtr exception)
{
    // Logging can be switched off per call. The null returned in both cases lets a caller hand it
    // on as the result of the failed call.
    if (m_LogExceptions)
        scripting::LogException(exception, m_LogContextInstanceID);
    return nullptr;
}

void ManagedMethodCall::InvokeVoid(ManagedObjectPtr* exception)
{
    InvokeRaw(exception);
}

bool ManagedMethodCall::InvokeReturningBool(ManagedObjectPtr* exception)
{
    ManagedObjectPtr result = InvokeRaw(exception);
    // A missing result reads as false, so false alone doesn't tell a failed call from a method
    // that answered false. The payload is read as one byte, the size of a managed bool.
    return result != nullptr && PayloadOf<uint8_t>(result) != 0;
}

int32_t ManagedMethodCall::InvokeReturningInt(ManagedObjectPtr* exception)
{
    ManagedObjectPtr result = InvokeRaw(exception);
    // The null test must come before the payload is read. A method that returns 0 and a call
    // without a result look the same here.
    return result != nullptr ? PayloadOf<int32_t>(result) : 0;
}

float ManagedMethodCall::InvokeReturningFloat(ManagedObjectPtr* exception)
{
    ManagedObjectPtr result = InvokeRaw(exception);
    return result != nullptr ? PayloadOf<float>(result) : 0.0f;
}

EngineString ManagedMethodCall::InvokeReturningString(ManagedObjectPtr* exception)
{
    ManagedObjectPtr result = InvokeRaw(exception);
    // The cast isn't checked: the method has to be one that returns a string.
    return scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(result));
}

ManagedObjectPtr ManagedMethodCall::InvokeReturningObject(ManagedObjectPtr* exception)
{
    return InvokeRaw(exception);
}

ManagedObjectPtr ManagedMethodCall::InvokeReturningReference(ManagedObjectPtr* exception)
{
    return InvokeRaw(exception);
}

ManagedArrayPtr ManagedMethodCall::InvokeReturningArray(ManagedObjectPtr* exception)
{
    // Only a cast, so the method must be declared to return an array; null is passed through.
    return reinterpret_cast<ManagedArrayPtr>(InvokeRaw(exception));
}

ManagedStringPtr ManagedMethodCall::InvokeReturningManagedString(ManagedObjectPtr* exception)
{
    return reinterpret_cast<ManagedStringPtr>(InvokeRaw(exception));
}

bool ManagedMethodCall::CheckCall()
{
    // This test has to come first, because the checks below all read the method.
    if (m_Method == nullptr)
    {
        LogMessage("Failed to call function because it was null", 0, "", 0, 1, 0);
        return false;
    }
    // A mismatch is refused here without a message of its own, unlike the other three refusals.
    if (!MatchesMethodSignature(m_Method))
        return false;
    const bool isInstance = scripting::IsInstanceMethod(m_Method);
    // The method and the instance have to agree both ways: an instance method needs an object, and
    // a static one must not have been given any.
    if (isInstance && m_InstanceObject == nullptr)
    {
        const EngineString message = FormatString(
            "Failed to call instance function %s because the no object was provided", scripting::GetMethodName(m_Method));
        LogMessage(message.c_str(), 0, "", 0, 1, m_LogContextInstanceID);
        return false;
    }
    if (!isInstance && m_InstanceObject != nullptr)
    {
        const EngineString message = FormatString(
            "Failed to call static function %s because an object was provided", scripting::GetMethodName(m_Method));
        LogMessage(message.c_str(), 0, "", 0, 1, m_LogContextInstanceID);
        return false;
    }
    return true;
}

ManagedObjectPtr ManagedMethodCall::InvokeChecked(ManagedObjectPtr* exception)
{
    // A caller that passes no slot still gets the call made with one, but sees only the null
    // result and not the exception.
    ManagedObjectPtr ownSlot = nullptr;
    if (exception == nullptr)
        exception = &ownSlot;
    *exception = nullptr;
    // The slot was cleared before this check, so a refused call leaves null in it. A null result
    // with a null slot can therefore mean a refusal as well as a method that returned null.
    if (!CheckCall())
        return nullptr;
    return InvokeRaw(exception);
}

bool ManagedMethodCall::CanInvoke()
{
    // Not a silent question: a refusal logs the same messages as InvokeChecked would.
    return CheckCall();
}

// ---- Static calls with raw argument arrays

namespace
{
// The runtime answers no lookup on an unattached thread, so the attachment is tested
// before the class and method are looked up.
bool IsThreadAttached()
{
    if (scripting::GetCurrentThread() != nullptr)
        return true;
    LogMessage("Thread is not attached to scripting runtime", 0, "", 0, 0x40001);
    return false;
}

// The exception slot must not be null, as it is written without a test. It is cleared only here,
// so a helper that returns early for an unattached thread or a missing method leaves the caller's
// slot as it was.
ManagedObjectPtr InvokeStatic(ManagedMethodPtr method, void** arguments, ManagedObjectPtr* exception)
{
    *exception = nullptr;
    // The null instance makes this fit for static methods only. Because a slot is passed, the
    // runtime stores a thrown exception there instead of letting it unwind through this native
    // code.
    ManagedObjectPtr result = reinterpret_cast<ManagedObjectPtr>(
        mono_runtime_invoke(method, nullptr, arguments, reinterpret_cast<MonoObject**>(exception)));
    if (*exception != nullptr)
    {
        // The exception is logged but also stays in the slot, so a caller that inspects it need
        // not log it again.
        scripting::LogException(*exception, 0);
        return nullptr;
    }
    return result;
}

void LogError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, 1);
}

// The core library first, then every assembly image the MonoManager has loaded; before
// the manager exists only the core library is loaded.
ManagedClassPtr FindLoadedClass(const char* nameSpace, const char* className)
{
    // The manager takes the class name before the namespace, the reverse of this function. Both
    // are plain strings, so the compiler would not notice a swap.
    if (const MonoManager* manager = GetMonoManagerPtr())
        return manager->FindClassInAnyAssembly(className, nameSpace);
    return scripting::ClassFromName(scripting::GetCoreLibraryImage(), nameSpace, className);
}

// The method of the class found in the engine's namespaces, in their order.
ManagedMethodPtr FindEngineMethod(const char* className, const char* methodName)
{
    if (const MonoManager* manager = GetMonoManagerPtr())
        return manager->FindEngineMethod(className, methodName);
    // The first namespace that holds the class decides. If a class of that name exists in the
    // first namespace without the method, the result is null even when the second namespace has a
    // class with it.
    for (const char* nameSpace : {"QuarnEngine", "QuarnEditor", "QuarnEditorInternal"})
        if (ManagedClassPtr klass = FindLoadedClass(nameSpace, className))
            return scripting::FindMethod(klass, methodName, -1);
    return nullptr;
}

ManagedMethodPtr FindMethodInNamespace(const char* nameSpace, const char* className, const char* methodName)
{
    if (const MonoManager* manager = GetMonoManagerPtr())
        return manager->FindMethodInAssemblies(nameSpace, className, methodName);
    ManagedClassPtr klass = FindLoadedClass(nameSpace, className);
    // A missing class and a missing method both come out as null, so callers can't tell which one
    // failed.
    return klass != nullptr ? scripting::FindMethod(klass, methodName, -1) : nullptr;
}
} // namespace

ManagedObjectPtr scripting::CallStaticMethod(
    ManagedClassPtr klass, const char* methodName, void** arguments, ManagedObjectPtr* exception)
{
    if (!IsThreadAttached())
        return nullptr;
    ManagedMethodPtr method = FindMethod(klass, methodName, -1);
    // The class is already known in this variant, so the message can name it through the class
    // itself.
    if (method == nullptr)
    {
        LogError(FormatString("Couldn't call method %s in class %s because it wasn't found.", methodName,
            GetClassName(klass)));
        return nullptr;
    }
    return InvokeStatic(method, arguments, exception);
}

ManagedObjectPtr scripting::CallStaticMethod(ManagedClassPtr klass, const char* methodName, void** arguments)
{
    // This slot only satisfies InvokeStatic. The exception has been logged by the time the call
    // returns, and the caller sees just null.
    ManagedObjectPtr exception = nullptr;
    return CallStaticMethod(klass, methodName, arguments, &exception);
}

ManagedObjectPtr scripting::CallStaticMethodByClassName(
    const char* className, const char* methodName, void** arguments, ManagedObjectPtr* exception)
{
    if (!IsThreadAttached())
        return nullptr;
    ManagedMethodPtr method = FindEngineMethod(className, methodName);
    if (method == nullptr)
    {
        LogError(FormatString(
            "Couldn't call method %s because the class %s or method couldn't be found.", methodName, className));
        return nullptr;
    }
    return InvokeStatic(method, arguments, exception);
}

ManagedObjectPtr scripting::CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments)
{
    ManagedObjectPtr exception = nullptr;
    return CallStaticMethodByClassName(className, methodName, arguments, &exception);
}

ManagedObjectPtr scripting::CallStaticMethodInNamespace(
    const char* className, const char* nameSpace, const char* methodName, void** arguments)
{
    if (!IsThreadAttached())
        return nullptr;
    // The class name comes first in this function's own parameters but second in the lookup, so
    // the order changes here on purpose.
    ManagedMethodPtr method = FindMethodInNamespace(nameSpace, className, methodName);
    if (method == nullptr)
    {
        LogError(FormatString(
            "Couldn't call method %s because the class %s or method couldn't be found.", methodName, className));
        return nullptr;
    }
    ManagedObjectPtr exception = nullptr;
    return InvokeStatic(method, arguments, &exception);
}

ManagedObjectPtr scripting::CallStaticMethodInNamespace(const char* className, const char* nameSpace,
    const char* methodName, void** arguments, ManagedObjectPtr* exception)
{
    if (!IsThreadAttached())
        return nullptr;
    // A missing class and a missing method give this variant's one message.
    ManagedMethodPtr method = FindMethodInNamespace(nameSpace, className, methodName);
    if (method == nullptr)
    {
        LogError(FormatString("Couldn't call method %s because the class %s couldn't be found.", methodName, className));
        return nullptr;
    }
    return InvokeStatic(method, arguments, exception);
}

void scripting::MarshalStringArgument(EngineString& output, ManagedStringPtr* argument)
{
    // A null address and an address that holds null are treated alike: both reach the conversion
    // as a null string.
    ConvertStringToUTF8Checked(output, argument != nullptr ? *argument : nullptr);
}
