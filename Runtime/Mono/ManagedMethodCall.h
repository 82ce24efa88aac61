#pragma once

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>
#include <cstring>

// How a call argument is stored and handed to the runtime.
enum ManagedArgumentKind : int32_t
{
    kArgumentBoolean = 0,
    kArgumentInt = 1,
    kArgumentFloat = 2,
    kArgumentDouble = 3,
    kArgumentString = 4,
    kArgumentObject = 5,
    kArgumentValuePointer = 6,
    kArgumentArray = 7,
    kArgumentEnum = 8,
    kArgumentInt64 = 9,
    kArgumentIntPtr = 10,
    kArgumentUInt64 = 11,
    kArgumentOutReference = 12,
};

// Up to 12 arguments of a call from native into managed code, in the form the
// runtime's invoke expects: an array of pointers, each the address of this block's
// own value slot for a by-value argument, the reference itself for a reference, or
// the caller's address for the by-address kinds. Lives on the caller's stack and
// allocates nothing. A copy re-points its by-value entries at its own slots. A 13th
// argument is refused by an assertion in every build.
class ManagedCallArguments
{
public:
    static constexpr int kMaxArguments = 12;

    ManagedCallArguments()
        : m_Count(0)
    {
        memset(m_Pointers, 0, sizeof(m_Pointers));
    }
    ManagedCallArguments(const ManagedCallArguments& other);
    ManagedCallArguments& operator=(const ManagedCallArguments& other) { return CopyFrom(other); }
    ManagedCallArguments& CopyFrom(const ManagedCallArguments& other);
    // Appends argument index of another block by the copy rule.
    void AppendCopyOf(const ManagedCallArguments& other, int index);

    void AddBoolean(bool value);
    void AddInt(int32_t value) { memcpy(NextValueSlot(kArgumentInt), &value, sizeof(value)); }
    void AddFloat(float value);
    void AddDouble(double value);
    // A new managed string of the text.
    void AddString(const char* utf8);
    void AddManagedString(ManagedStringPtr string);
    void AddObject(ManagedObjectPtr object) { AddPointer(kArgumentObject, object); }
    void AddNullObject();
    // A structure passed by value, read from the caller's address.
    void AddValuePointer(void* address);
    void AddArray(void* array);
    void AddEnum(int32_t value);
    void AddInt64(int64_t value);
    void AddIntPtr(void* value);
    void AddUInt64(uint64_t value);
    // The address of the caller's reference slot, written by the managed method.
    void AddOutReference(void* referenceSlot);
    // Counts one more argument without writing it.
    void ReserveArgument();

    bool GetBooleanAt(int index) const { return *reinterpret_cast<const uint8_t*>(&m_Values[index]) == 1; }
    int32_t GetIntAt(int index) const { return ReadValue<int32_t>(index); }
    float GetFloatAt(int index) const { return ReadValue<float>(index); }
    double GetDoubleAt(int index) const { return ReadValue<double>(index); }
    int64_t GetInt64At(int index) const { return static_cast<int64_t>(m_Values[index]); }
    void* GetArgumentPointer(int index) const { return m_Pointers[index]; }
    ManagedArgumentKind GetArgumentKind(int index) const { return static_cast<ManagedArgumentKind>(m_Kinds[index]); }
    int GetCount() const { return m_Count; }
    void** GetArgumentPointers() { return m_Pointers; }

    // Drops the arguments the method has no parameters for.
    void ClampCountToMethod(ManagedMethodPtr method);
    // The parameter count equals the argument count and every object argument is an
    // instance of its parameter's class (null passes; other kinds are not checked).
    bool MatchesMethodSignature(ManagedMethodPtr method) const;

protected:
    template <typename T>
    T ReadValue(int index) const
    {
        T value;
        memcpy(&value, &m_Values[index], sizeof(T));
        return value;
    }
    void CheckCapacity() const
    {
        if (m_Count >= kMaxArguments)
            RefuseThirteenthArgument();
    }
    [[noreturn]] static void RefuseThirteenthArgument();
    // The hot path of every call: kept inline so that building a call costs no more
    // than filling the runtime's pointer array by hand.
    uint64_t* NextValueSlot(ManagedArgumentKind kind)
    {
        CheckCapacity();
        const int index = m_Count++;
        m_Kinds[index] = kind;
        m_Values[index] = 0;
        m_Pointers[index] = &m_Values[index];
        return &m_Values[index];
    }
    void AddPointer(ManagedArgumentKind kind, void* pointer)
    {
        CheckCapacity();
        const int index = m_Count++;
        m_Kinds[index] = kind;
        m_Pointers[index] = pointer;
    }

    uint64_t m_Values[kMaxArguments];
    void* m_Pointers[kMaxArguments];
    int32_t m_Kinds[kMaxArguments];
    int32_t m_Count;
};

// A call from native into managed code: the arguments, the method, the instance (an
// object, or the address of value-type data), the instance id that failures are
// attributed to and the exception policy. Every invoke sets the exception slot to
// null first and leaves a thrown exception there; by default the exception is also
// logged. A managed exception never propagates into native code.
class ManagedMethodCall : public ManagedCallArguments
{
public:
    ManagedMethodCall() { ClearTarget(); }

    void ConstructEmpty()
    {
        m_Count = 0;
        memset(m_Pointers, 0, sizeof(m_Pointers));
        ClearTarget();
    }
    void ConstructForMethod(ManagedMethodPtr method)
    {
        ConstructEmpty();
        m_Method = method;
    }
    void ConstructForInstanceMethod(ManagedObjectPtr object, ManagedMethodPtr method);
    void ConstructForValueInstance(void* valueAddress, ManagedMethodPtr method);
    // The method found by name (any parameter count); null when missing.
    void ConstructForInstanceMethodByName(ManagedObjectPtr object, const char* name);
    void ConstructForMethodByName(ManagedClassPtr klass, const char* name);
    void ConstructForMethodByNames(
        const char* assemblyFileName, const char* nameSpace, const char* className, const char* methodName);
    // The method if its signature loads; otherwise the loader error is logged and the
    // method stays null.
    void ConstructForLoadedMethod(ManagedMethodPtr method);
    // Every call field back to its initial value; the arguments stay.
    void ClearTarget()
    {
        m_Method = nullptr;
        m_InstanceObject = nullptr;
        m_ValueInstanceAddress = nullptr;
        m_LogContextInstanceID = 0;
        m_ProfilerClass = nullptr;
        m_ProfilerMethod = nullptr;
        m_InstanceIsObject = true;
        m_LogExceptions = true;
    }

    void SetLogContextInstanceID(int32_t instanceID) { m_LogContextInstanceID = instanceID; }
    void SetLogExceptions(bool logExceptions) { m_LogExceptions = logExceptions; }
    void SetProfilerContext(ManagedClassPtr klass, ManagedMethodPtr method)
    {
        m_ProfilerClass = klass;
        m_ProfilerMethod = method;
    }
    ManagedMethodPtr GetMethod() const { return m_Method; }
    ManagedObjectPtr GetInstanceObject() const { return m_InstanceObject; }
    int32_t GetLogContextInstanceID() const { return m_LogContextInstanceID; }
    bool GetLogExceptions() const { return m_LogExceptions; }

    void InvokeVoid(ManagedObjectPtr* exception);
    bool InvokeReturningBool(ManagedObjectPtr* exception);
    int32_t InvokeReturningInt(ManagedObjectPtr* exception);
    float InvokeReturningFloat(ManagedObjectPtr* exception);
    EngineString InvokeReturningString(ManagedObjectPtr* exception);
    ManagedObjectPtr InvokeReturningObject(ManagedObjectPtr* exception);
    ManagedObjectPtr Invoke(ManagedObjectPtr* exception) { return InvokeRaw(exception); }
    ManagedObjectPtr InvokeReturningReference(ManagedObjectPtr* exception);
    ManagedArrayPtr InvokeReturningArray(ManagedObjectPtr* exception);
    ManagedStringPtr InvokeReturningManagedString(ManagedObjectPtr* exception);
    // Checks the call first (a null method, the signature, instance against static)
    // and refuses with null, logging all but a signature mismatch. A null exception
    // slot uses one of its own.
    ManagedObjectPtr InvokeChecked(ManagedObjectPtr* exception);
    bool CanInvoke();
    void ClampArgumentCount() { ClampCountToMethod(m_Method); }

private:
    ManagedObjectPtr InvokeRaw(ManagedObjectPtr* exception)
    {
        *exception = nullptr;
        // A method that was not found (a missing row, a lookup by names) does nothing.
        if (m_Method == nullptr)
            return nullptr;
        void* instance = m_InstanceObject != nullptr ? static_cast<void*>(m_InstanceObject) : m_ValueInstanceAddress;
        ManagedObjectPtr result = reinterpret_cast<ManagedObjectPtr>(
            mono_runtime_invoke(m_Method, instance, m_Pointers, reinterpret_cast<MonoObject**>(exception)));
        if (*exception != nullptr)
            return HandleException(*exception);
        return result;
    }
    // Logs the exception when the policy asks for it; the failure value null.
    ManagedObjectPtr HandleException(ManagedObjectPtr exception);
    bool CheckCall();

    ManagedMethodPtr m_Method;
    ManagedObjectPtr m_InstanceObject;
    void* m_ValueInstanceAddress;
    int32_t m_LogContextInstanceID;
    ManagedClassPtr m_ProfilerClass;
    ManagedMethodPtr m_ProfilerMethod;
    bool m_InstanceIsObject;
    bool m_LogExceptions;
};

namespace scripting
{
// Static calls with a raw argument array. Each returns the runtime's result, or null
// (after a log line) when the class or method is missing, the thread is not attached
// or the call threw; a thrown exception is always logged.
ManagedObjectPtr CallStaticMethod(ManagedClassPtr klass, const char* methodName, void** arguments);
ManagedObjectPtr CallStaticMethod(
    ManagedClassPtr klass, const char* methodName, void** arguments, ManagedObjectPtr* exception);
ManagedObjectPtr CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments);
ManagedObjectPtr CallStaticMethodByClassName(
    const char* className, const char* methodName, void** arguments, ManagedObjectPtr* exception);
ManagedObjectPtr CallStaticMethodInNamespace(
    const char* className, const char* nameSpace, const char* methodName, void** arguments);
ManagedObjectPtr CallStaticMethodInNamespace(const char* className, const char* nameSpace, const char* methodName,
    void** arguments, ManagedObjectPtr* exception);

// A managed string argument of an internal call, given by the address of its
// reference: its UTF-8 text (empty for null).
void MarshalStringArgument(EngineString& output, ManagedStringPtr* argument);
} // namespace scripting
