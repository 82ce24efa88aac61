#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ScriptingStringServices.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The one interface through which native code talks to the managed runtime: classes,
// methods, fields and types; objects, strings and arrays; internal calls, domains,
// threads and the garbage collector. Almost every operation is a thin typed wrapper
// over the bound entry points (MonoFunctions.h).
//
// Handles are owned by the runtime and never freed here. Unless an operation says
// otherwise, handle arguments must be non-null. Calls must come from a thread
// attached to the runtime. Nothing here keeps state or takes a lock.

class Object;
class ManagedCallArguments;

typedef MonoClass* ManagedClassPtr;
typedef MonoMethod* ManagedMethodPtr;
typedef MonoClassField* ManagedFieldPtr;
typedef MonoType* ManagedTypePtr;
typedef MonoImage* ManagedImagePtr;
typedef MonoDomain* ManagedDomainPtr;
typedef MonoThread* ManagedThreadPtr;
typedef MonoArray* ManagedArrayPtr;
typedef MonoException* ManagedExceptionPtr;
// A managed System.Type object; its runtime type follows the 16-byte header.
typedef ManagedObjectPtr ManagedTypeObjectPtr;

// Filter flags of the method search.
enum ManagedMethodSearchFlags : uint32_t
{
    kMethodSearchInstanceOnly = 1,
    kMethodSearchStaticOnly = 2,
    kMethodSearchNoParameters = 4,
    kMethodSearchNoBaseClasses = 8,
};

// Layout of managed objects as native code reads them.
constexpr size_t kManagedObjectHeaderSize = 16;
constexpr size_t kManagedStringLengthOffset = 16;
constexpr size_t kManagedStringCharsOffset = 20;
constexpr size_t kManagedArrayLengthOffset = 24;
constexpr size_t kManagedArrayDataOffset = 32;

// Element-type codes of runtime types.
enum ManagedTypeKind : int32_t
{
    kManagedTypeBoolean = 2,
    kManagedTypeInt32 = 8,
    kManagedTypeString = 14,
};

namespace scripting
{
// ---- Methods
const char* GetMethodName(ManagedMethodPtr method);
// The full name with its signature (label String).
EngineString GetMethodFullName(ManagedMethodPtr method);
int32_t GetMethodParameterCount(ManagedMethodPtr method);
ManagedTypePtr GetMethodReturnType(ManagedMethodPtr method);
// Null when the index is negative or past the last parameter.
ManagedTypePtr GetMethodParameterType(ManagedMethodPtr method, int32_t index);
bool MethodHasAttribute(ManagedMethodPtr method, ManagedClassPtr attributeClass);
ManagedClassPtr GetMethodClass(ManagedMethodPtr method);
// False for null and for a method whose signature cannot be loaded.
bool IsInstanceMethod(ManagedMethodPtr method);
// The method when its signature loads; otherwise the loader error is logged and the
// result is null. Null gives null.
ManagedMethodPtr ValidateMethodSignature(ManagedMethodPtr method);
// The first method of the name (exact, case-sensitive) that takes argumentCount
// parameters (-1: any) and passes the flags, in the class and then its bases (unless
// kMethodSearchNoBaseClasses). Generic method definitions are never found. A found
// method whose signature cannot be loaded is logged and gives null.
ManagedMethodPtr FindMethodWithFlags(ManagedClassPtr klass, const char* name, int32_t argumentCount, uint32_t flags);
ManagedMethodPtr FindMethod(ManagedClassPtr klass, const char* name, int32_t argumentCount);
// Whether a method passes the search flags (instance, static, parameterless).
bool MethodMatchesSearchFlags(ManagedMethodPtr method, uint32_t flags);

// ---- Classes
ManagedClassPtr ClassFromName(ManagedImagePtr image, const char* nameSpace, const char* name);
// The class of the assembly file by the MonoManager's lookup; null without one.
ManagedClassPtr FindClassInAssembly(const char* assemblyFileName, const char* nameSpace, const char* className);
const char* GetClassName(ManagedClassPtr klass);
const char* GetClassNamespace(ManagedClassPtr klass);
ManagedImagePtr GetClassImage(ManagedClassPtr klass);
const char* GetClassImageName(ManagedClassPtr klass);
ManagedImagePtr GetCoreLibraryImage();
ManagedClassPtr GetClassParent(ManagedClassPtr klass);
ManagedClassPtr GetNestingClass(ManagedClassPtr klass);
ManagedTypePtr GetClassType(ManagedClassPtr klass);
uint32_t GetClassFlags(ManagedClassPtr klass);
// Includes the 16-byte object header.
int32_t GetClassInstanceSize(ManagedClassPtr klass);
ManagedFieldPtr GetClassField(ManagedClassPtr klass, const char* name);
bool IsValueType(ManagedClassPtr klass);
bool IsBlittable(ManagedClassPtr klass);
bool IsEnumClass(ManagedClassPtr klass);
bool IsGenericClass(ManagedClassPtr klass);
bool IsInflatedClass(ManagedClassPtr klass);
bool IsAbstractClass(ManagedClassPtr klass);
bool IsInterface(ManagedClassPtr klass);
ManagedTypePtr GetEnumBaseType(ManagedClassPtr klass);
// Derives from parent or implements it.
bool IsSubclassOf(ManagedClassPtr klass, ManagedClassPtr parent);
// Derives from parent; interfaces are not considered.
bool IsSubclassOfClass(ManagedClassPtr klass, ManagedClassPtr parent);
bool ClassHasAttribute(ManagedClassPtr klass, ManagedClassPtr attributeClass);
// Null for null.
ManagedClassPtr GetClassFromTypeObject(ManagedTypeObjectPtr typeObject);
// Forgets every thread's remembered type-to-class answers and method parameter counts
// (after a domain reload).
void ForgetTypeObjectClasses();
// Null for a null class or one without a type.
ManagedTypeObjectPtr GetTypeObjectOfClass(ManagedClassPtr klass);
// The instance size of the type's class without the object header.
int64_t GetTypeObjectValueSize(ManagedTypeObjectPtr typeObject);
void SetClassUserData(ManagedClassPtr klass, void* userData);
void* GetClassUserDataFromTypeObject(ManagedTypeObjectPtr typeObject);
// Questions for the managed attribute manager; until it exists: null, null, 0.
ManagedClassPtr GetParentTypeDisallowingMultipleInclusion(void* attributeManager, ManagedClassPtr klass);
ManagedObjectPtr GetRequiredComponents(void* attributeManager, ManagedClassPtr klass);
int32_t GetDefaultExecutionOrderFor(void* attributeManager, ManagedClassPtr klass);

// ---- Fields
const char* GetFieldName(ManagedFieldPtr field);
ManagedTypePtr GetFieldType(ManagedFieldPtr field);
ManagedClassPtr GetFieldClass(ManagedFieldPtr field);
ManagedClassPtr GetFieldParent(ManagedFieldPtr field);
// From the object's start, header included.
int64_t GetFieldOffset(ManagedFieldPtr field);
uint32_t GetFieldFlags(ManagedFieldPtr field);
bool IsPrivateField(ManagedFieldPtr field);
bool IsFamilyField(ManagedFieldPtr field);
bool IsPublicField(ManagedFieldPtr field);
bool IsPrivateFieldFlags(uint32_t flags);
bool IsFamilyFieldFlags(uint32_t flags);
bool IsPublicFieldFlags(uint32_t flags);
void SetFieldValue(ManagedObjectPtr object, ManagedFieldPtr field, void* value);
bool FieldHasAttribute(ManagedClassPtr klass, ManagedFieldPtr field, ManagedClassPtr attributeClass);

// ---- Types
int32_t GetTypeKind(ManagedTypePtr type);
// Allocated by the runtime: free with mono_quarn_g_free.
char* GetTypeName(ManagedTypePtr type);
ManagedClassPtr GetClassFromType(ManagedTypePtr type);
// The class, or under the latest runtime the element class of an array type.
ManagedClassPtr GetClassOrElementClassFromType(ManagedTypePtr type);

// ---- Objects
ManagedClassPtr GetObjectClass(ManagedObjectPtr object);
// No constructor runs.
ManagedObjectPtr CreateObject(ManagedClassPtr klass);
ManagedObjectPtr CreateObjectAndConstruct(ManagedClassPtr klass, ManagedObjectPtr* exception);
// The wrapper bound to the native object afterwards.
ManagedObjectPtr CreateWrapperObject(ManagedClassPtr klass, Object* nativeObject);
ManagedObjectPtr CreateWrapperObjectAndConstruct(ManagedClassPtr klass, Object* nativeObject, ManagedObjectPtr* exception);
// Runs the class's own parameterless constructor; the exception (or null) goes to the
// out pointer, which is null too when there is none or the thread is not attached.
void RunDefaultConstructor(ManagedObjectPtr object, ManagedObjectPtr* exception);
void RunDefaultConstructorLogged(ManagedObjectPtr object);
void RunObjectInit(ManagedObjectPtr object);
uint32_t GetObjectSize(ManagedObjectPtr object);
ManagedMethodPtr GetVirtualMethod(ManagedObjectPtr object, ManagedMethodPtr method);
ManagedObjectPtr InvokeMethod(ManagedMethodPtr method, void* target, ManagedCallArguments& arguments, ManagedObjectPtr* exception);
ManagedObjectPtr BoxValue(ManagedClassPtr klass, void* value);
// Boxed by the common classes table's class; null until it is filled.
ManagedObjectPtr BoxBoolean(bool value);
ManagedObjectPtr BoxInt32(int32_t value);
ManagedObjectPtr BoxUInt32(uint32_t value);
void* Unbox(ManagedObjectPtr object);
bool UnboxBooleanOrFalse(ManagedObjectPtr object);
int32_t UnboxInt32OrMinusOne(ManagedObjectPtr object);
inline void SetWrapperNativePointer(ManagedObjectPtr wrapper, void* nativeObject)
{
    *reinterpret_cast<void**>(reinterpret_cast<char*>(wrapper) + kManagedObjectHeaderSize) = nativeObject;
}
inline void* GetWrapperNativePointer(ManagedObjectPtr wrapper)
{
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(wrapper) + kManagedObjectHeaderSize);
}
inline ManagedObjectPtr GetNullObjectOfClass(ManagedClassPtr)
{
    return nullptr;
}
inline ManagedObjectPtr GetNullObject()
{
    return nullptr;
}
inline ManagedObjectPtr AsManagedObject(ManagedObjectPtr object)
{
    return object;
}
inline ManagedObjectPtr AsManagedObject(ManagedStringPtr string)
{
    return reinterpret_cast<ManagedObjectPtr>(string);
}
inline ManagedObjectPtr AsManagedObject(ManagedArrayPtr array)
{
    return reinterpret_cast<ManagedObjectPtr>(array);
}
inline ManagedObjectPtr AsManagedObject(ManagedExceptionPtr exception)
{
    return reinterpret_cast<ManagedObjectPtr>(exception);
}
EngineString ObjectToUTF8IfString(ManagedObjectPtr object);
// Under the object lock, binds a new wrapper to its native object (the native pointer
// in the wrapper, then the object's strong reference) unless the object already has a
// live wrapper. Returns the wrapper bound afterwards: the old one or the new one.
ManagedObjectPtr BindManagedWrapper(ManagedObjectPtr wrapper, Object* nativeObject);

// ---- Strings (never null: a failed creation gives a new empty string)
ManagedStringPtr CreateString(const char* utf8);
ManagedStringPtr CreateStringFromEngineString(const EngineString& text);
ManagedStringPtr CreateStringFromUTF16(const uint16_t* utf16);
ManagedStringPtr CreateStringWithLength(const char* utf8, int32_t length);
// Output past 5119 bytes is cut.
ManagedStringPtr CreateStringFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
ManagedStringPtr SetEmptyString(ManagedStringPtr* out);
EngineString& ConvertStringToUTF8Into(EngineString& destination, ManagedStringPtr string);
EngineString ConvertStringToUTF8(ManagedStringPtr string);
EngineString& ConvertStringToUTF8Checked(EngineString& destination, ManagedStringPtr string);
inline int32_t GetStringLengthUnchecked(ManagedStringPtr string)
{
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(string) + kManagedStringLengthOffset);
}
inline int32_t GetStringLength(ManagedStringPtr string)
{
    return string != nullptr ? GetStringLengthUnchecked(string) : 0;
}
inline uint16_t* GetStringChars(ManagedStringPtr string)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(string) + kManagedStringCharsOffset);
}

// ---- Arrays (no index or null checks unless said)
ManagedArrayPtr CreateArray(ManagedClassPtr elementClass, size_t elementSize, int32_t length);
ManagedArrayPtr CreateArray2D(ManagedClassPtr elementClass, size_t elementSize, int32_t length0, int32_t length1);
ManagedArrayPtr CreateArray3D(
    ManagedClassPtr elementClass, size_t elementSize, int32_t length0, int32_t length1, int32_t length2);
ManagedClassPtr GetArrayClass(ManagedClassPtr elementClass, uint32_t rank);
int32_t GetArrayElementSize(ManagedClassPtr klass);
int32_t GetArrayClassElementSize(ManagedClassPtr arrayClass);
inline void* GetArrayElementAddress(ManagedArrayPtr array, int32_t index, int64_t elementSize)
{
    return reinterpret_cast<char*>(array) + kManagedArrayDataOffset + static_cast<int64_t>(index) * elementSize;
}
inline int32_t GetArrayLengthUnchecked(ManagedArrayPtr array)
{
    return static_cast<int32_t>(
        *reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(array) + kManagedArrayLengthOffset));
}
inline int32_t GetArrayLength(ManagedArrayPtr array)
{
    return array != nullptr ? GetArrayLengthUnchecked(array) : 0;
}
inline ManagedObjectPtr* GetArrayObjectElementAddress(ManagedArrayPtr array, int32_t index)
{
    return static_cast<ManagedObjectPtr*>(GetArrayElementAddress(array, index, 8));
}
inline ManagedStringPtr* GetArrayStringElementAddress(ManagedArrayPtr array, int32_t index)
{
    return static_cast<ManagedStringPtr*>(GetArrayElementAddress(array, index, 8));
}
inline void* GetArrayFirstElementAddress(ManagedArrayPtr array)
{
    return GetArrayElementAddress(array, 0, 8);
}
inline ManagedObjectPtr GetArrayObjectElement(ManagedArrayPtr array, int32_t index)
{
    return *GetArrayObjectElementAddress(array, index);
}
inline ManagedStringPtr GetArrayStringElement(ManagedArrayPtr array, int32_t index)
{
    return *GetArrayStringElementAddress(array, index);
}
inline void SetArrayObjectElement(ManagedArrayPtr array, int32_t index, ManagedObjectPtr value)
{
    *GetArrayObjectElementAddress(array, index) = value;
}
inline void SetArrayStringElement(ManagedArrayPtr array, int32_t index, ManagedStringPtr value)
{
    *GetArrayStringElementAddress(array, index) = value;
}

// ---- Generic lists and enums
bool IsGenericListClass(ManagedClassPtr klass);
ManagedFieldPtr GetListItemsField(ManagedClassPtr klass);
EngineString& FormatUnsupportedEnumTypeMessage(EngineString& destination, ManagedFieldPtr field);

// ---- Internal calls and runtime services
void RegisterInternalCall(const char* name, const void* function);
// The same for a call entered without the runtime's switch to a collector-safe state,
// which costs the common call a good share of its time: only for calls that never
// block (no locks another thread may hold while it allocates managed memory, no
// waiting); the collector waits for such a call to return.
void RegisterRawInternalCall(const char* name, const void* function);
// While set, every registration is also told to the observer (tests list the names);
// null removes it. Main thread, during start-up.
typedef void (*InternalCallRegistrationObserver)(const char* name, const void* function);
void SetInternalCallRegistrationObserver(InternalCallRegistrationObserver observer);
ManagedDomainPtr GetCurrentDomain();
bool HasCurrentDomain();
ManagedDomainPtr GetRootDomain();
// Null when the calling thread is not attached.
ManagedThreadPtr GetCurrentThread();
ManagedThreadPtr AttachThread(ManagedDomainPtr domain);
void DetachThread(ManagedThreadPtr thread);
int32_t GetMaxGCGeneration();
void CollectGarbage(int32_t generation);
void GarbageCollect(int32_t generation);
int64_t GetUsedHeapSize();
int64_t GetHeapSize();
MonoLivenessState* BeginLivenessCalculation(ManagedClassPtr filter, int32_t maximumCount, MonoLivenessReport report,
    void* userData, MonoLivenessWorldCallback onWorldStop, MonoLivenessWorldCallback onWorldStart);
void LivenessFromStatics(MonoLivenessState* state);
void LivenessFromRoot(ManagedObjectPtr root, MonoLivenessState* state);
void EndLivenessCalculation(MonoLivenessState* state);
void InstallProfiler(MonoProfiler* profiler, MonoProfileFunc shutdownCallback);
bool IsDebuggerAttached();
int32_t GetCounter();
void IncrementCounter();

// ---- Garbage-collector handles
ManagedObjectPtr GetGCHandleTarget(uint32_t handle);

// Installs this layer's string services, handle functions and exception raiser into
// the core; run by the domain start once the runtime is bound.
void InstallCoreHooks();
} // namespace scripting
