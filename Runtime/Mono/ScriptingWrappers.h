#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

class RectTransform;
struct ManagedReference;
struct TypeRecord;

// Engine objects as scripts see them: one managed wrapper per native object, made on
// first demand, and the classes that stand for native types. Any calling thread must
// be attached to the managed runtime.
namespace scripting
{
// The object's wrapper, created (without a constructor) when missing. Null for a null
// object, for an object whose managed object is its own script instance when that
// does not exist, and when no managed class stands for its type or any base. Reading
// an existing wrapper takes no lock.
ManagedObjectPtr GetManagedWrapper(Object* object);
// The first managed class of the type or of its bases below Object; null when none.
ManagedClassPtr FindManagedClassForNativeType(const TypeRecord* type);
// The class table's entry for the type as it stands.
ManagedClassPtr GetManagedClassOfNativeType(const TypeRecord* type);
// The native type a class derived from QuarnEngine.Object stands for: its own name,
// or its nearest base's, on the same side of the native script-component subtree.
const TypeRecord* FindNativeTypeForManagedClass(ManagedClassPtr klass);

// 0 for a null object or one whose native object is gone.
int32_t GetInstanceIDOfManagedObject(ManagedObjectPtr object);
// The wrapper of the object of the id, loading a stored object when needed.
ManagedObjectPtr GetManagedObjectForInstanceID(int32_t instanceID);

// A companion object held by a standalone reference: its live target, or a new object
// of the class (no constructor) whose native pointer is the reference record. Null for
// a class with no field after the object header to hold that pointer.
ManagedObjectPtr GetOrCreateReferenceTarget(ManagedReference& reference, ManagedClassPtr klass);

ManagedMethodPtr FindMethodInAssemblyClass(
    const char* assemblyFileName, const char* nameSpace, const char* className, const char* methodName);
// FindMethodWithFlags, retried from each base class unless flag 8 (this class only).
ManagedMethodPtr FindMethodByNameWithFlags(ManagedClassPtr klass, const char* name, uint32_t flags);
// Each class alone, from klass up; stops after stepping to stopClass or past the root.
ManagedMethodPtr FindMethodUpToBaseClass(const char* name, ManagedClassPtr klass, ManagedClassPtr stopClass);
// The first class from klass up that is neither generic nor inflated; stopClass as
// soon as the walk reaches it.
ManagedClassPtr FindFirstUnparameterizedClass(ManagedClassPtr klass, ManagedClassPtr stopClass);

// The object with its parameterless constructor run; a thrown exception is logged and
// the object returned all the same.
ManagedObjectPtr CreateObjectLoggingException(ManagedClassPtr klass);
ManagedArrayPtr CreateObjectArrayFromList(const ManagedObjectPtr* items, int32_t count, ManagedClassPtr elementClass);
// A new array of the element class holding the objects of the ids (each loaded when
// needed; null for 0 and for an id without object or wrapper).
ManagedArrayPtr InstanceIDsToManagedArray(const int32_t* instanceIDs, int32_t count, ManagedClassPtr elementClass);
// The core library's own generic dictionary class.
bool IsCoreLibraryDictionaryClass(ManagedClassPtr klass);

// The managed side's reapplication of a RectTransform's driven properties (the core
// table's static method, given the transform's wrapper); nothing when it is missing.
void SendReapplyDrivenProperties(RectTransform& rectTransform);
// An asynchronous operation's completion event on its script object (the core table's
// method); nothing when it is missing.
void InvokeAsyncOperationCompletionEvent(ManagedObjectPtr scriptObject);
} // namespace scripting
