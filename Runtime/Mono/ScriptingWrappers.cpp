/*
 * Ties native engine objects to their managed counterparts and answers lookups in both directions.
 * A wrapper request first reads the object's managed reference; when that has no live target, the
 * native type is mapped to a managed class, an instance is created and the pair is bound under the
 * instance ID table's lock. Requests by instance ID take the same path, so both share one wrapper
 * per object. The method and class searches walk the managed parent chain and differ in where they
 * stop.
 */
#include "Runtime/Mono/ScriptingWrappers.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <cstring>

namespace
{
MonoClass* CoreClassOrNull(int32_t index)
{
    return GetMonoManagerPtr() != nullptr ? GetCoreScriptingClasses().Class(index) : nullptr;
}

// Kind 2 gives the cached target; otherwise the handle's target, null without one.
ManagedObjectPtr LiveTarget(const ManagedReference& reference)
{
    return reference.GetTarget();
}
} // namespace

// Two threads can both find no wrapper in GetManagedWrapper and each create one. The check
// repeated under the lock settles it: the first binds its object, the second gets that object
// back. Callers must therefore use the returned object, not the one passed in.
ManagedObjectPtr scripting::BindManagedWrapper(ManagedObjectPtr wrapper, Object* nativeObject)
{
    InstanceIDTableLock lock;
    if (ManagedObjectPtr bound = LiveTarget(nativeObject->GetManagedReference()))
        return bound;
    // The native pointer goes in before the wrapper is published, because GetManagedWrapper reads
    // the reference without this lock and could otherwise hand out a wrapper with no native object
    // behind it.
    SetWrapperNativePointer(wrapper, nativeObject);
    nativeObject->SetManagedWrapper(wrapper);
    return wrapper;
}

ManagedObjectPtr scripting::GetManagedWrapper(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ManagedObjectPtr wrapper = LiveTarget(object->GetManagedReference()))
        return wrapper;
    // Its managed object is its script instance, never a wrapper made here.
    if (object->CreatesOwnManagedWrapper())
        return nullptr;
    const TypeRecord* type = GetTypeByRuntimeIndex(object->GetCachedTypeIndex());
    ManagedClassPtr klass = type != nullptr ? FindManagedClassForNativeType(type) : nullptr;
    if (klass == nullptr)
        return nullptr;
    ManagedObjectPtr created = CreateObject(klass);
    if (created == nullptr)
        return nullptr;
    return BindManagedWrapper(created, object);
}

ManagedClassPtr scripting::GetManagedClassOfNativeType(const TypeRecord* type)
{
    const ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (manager == nullptr || type == nullptr || !type->HasRuntimeIndex())
        return nullptr;
    return manager->GetManagedClassOfRuntimeTypeIndex(type->runtimeTypeIndex);
}

ManagedClassPtr scripting::FindManagedClassForNativeType(const TypeRecord* type)
{
    while (type != nullptr)
    {
        if (ManagedClassPtr klass = GetManagedClassOfNativeType(type))
            return klass;
        type = type->base;
        // Tested after the step, so Object's own entry counts only when the search starts at
        // Object. For a chain A, B, Object the table is asked for A and B, and a miss on both
        // gives null.
        if (type == &Object::s_TypeRecord)
            return nullptr;
    }
    return nullptr;
}

const TypeRecord* scripting::FindNativeTypeForManagedClass(ManagedClassPtr klass)
{
    MonoClass* engineObject = CoreClassOrNull(kCoreClassObject);
    MonoClass* monoBehaviour = CoreClassOrNull(kCoreClassMonoBehaviour);
    MonoClass* voviza = CoreClassOrNull(kCoreClassZuvuvezuvoVoviza);
    const TypeRecord* nativeBehaviour = FindTypeByName("MonoBehaviour");
    for (; klass != nullptr; klass = GetClassParent(klass))
    {
        if (!IsSubclassOf(klass, engineObject))
            return nullptr;
        const char* name = GetClassName(klass);
        // Scriptable objects are MonoBehaviour objects on the native side too, so their base class
        // takes that name for the lookup.
        if (strcmp(name, "ZuvuvezuvoVoviza") == 0 && strcmp(GetClassNamespace(klass), "QuarnEngine") == 0)
            name = "MonoBehaviour";
        const TypeRecord* type = FindTypeByName(name);
        // A name match alone is not enough, as a script may carry the name of an engine type. If a
        // MonoBehaviour script matches a native type outside the MonoBehaviour subtree, true meets
        // false here and the walk goes on to the parent class.
        const bool scriptClass = IsSubclassOf(klass, monoBehaviour) || IsSubclassOf(klass, voviza);
        const bool inBehaviourSubtree = type != nullptr && nativeBehaviour != nullptr && type->HasRuntimeIndex() &&
                                        nativeBehaviour->HasRuntimeIndex() && type->IsDerivedFrom(nativeBehaviour);
        if (type != nullptr && scriptClass == inBehaviourSubtree)
            return type;
    }
    return nullptr;
}

int32_t scripting::GetInstanceIDOfManagedObject(ManagedObjectPtr object)
{
    if (object == nullptr)
        return 0;
    // The pointer is read as an Object, so the argument must be the wrapper of an engine object. A
    // companion from GetOrCreateReferenceTarget holds a ManagedReference there and must not be
    // passed in.
    const Object* native = static_cast<const Object*>(GetWrapperNativePointer(object));
    return native != nullptr ? native->GetInstanceID() : 0;
}

ManagedObjectPtr scripting::GetManagedObjectForInstanceID(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = FindInstanceIDInTable(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    return GetManagedWrapper(object);
}

ManagedObjectPtr scripting::GetOrCreateReferenceTarget(ManagedReference& reference, ManagedClassPtr klass)
{
    if (reference.HasHandle())
    {
        if (ManagedObjectPtr target = reference.GetTarget())
            return target;
        // The handle has outlived its target, so it is given back before AcquireStrong takes a new
        // one.
        reference.Release();
    }
    // The native pointer goes into the first field after the object header; a class
    // without that room would have it written over the next object of the heap.
    if (klass == nullptr || size_t(GetClassInstanceSize(klass)) < kManagedObjectHeaderSize + sizeof(void*))
        return nullptr;
    ManagedObjectPtr created = CreateObject(klass);
    if (created == nullptr)
        return nullptr;
    reference.AcquireStrong(created);
    // The object now holds the address of the reference record, so the record must not move or go
    // away while the object is in use.
    SetWrapperNativePointer(created, &reference);
    return created;
}

ManagedMethodPtr scripting::FindMethodInAssemblyClass(
    const char* assemblyFileName, const char* nameSpace, const char* className, const char* methodName)
{
    ManagedClassPtr klass = FindClassInAssembly(assemblyFileName, nameSpace, className);
    return klass != nullptr ? FindMethod(klass, methodName, -1) : nullptr;
}

ManagedMethodPtr scripting::FindMethodByNameWithFlags(ManagedClassPtr klass, const char* name, uint32_t flags)
{
    constexpr uint32_t kThisClassOnly = 8;
    while (klass != nullptr)
    {
        if (ManagedMethodPtr method = FindMethodWithFlags(klass, name, -1, flags))
            return method;
        if ((flags & kThisClassOnly) != 0)
            return nullptr;
        ManagedClassPtr parent = GetClassParent(klass);
        if (parent == nullptr)
            return nullptr;
        if (ManagedMethodPtr method = FindMethodWithFlags(parent, name, -1, flags))
            return method;
        // Each round covers two levels: for a chain A, B, C, D the first tries A and B, the second
        // C and D. With flag 8 the search ends after A.
        klass = GetClassParent(parent);
    }
    return nullptr;
}

ManagedMethodPtr scripting::FindMethodUpToBaseClass(const char* name, ManagedClassPtr klass, ManagedClassPtr stopClass)
{
    constexpr uint32_t kThisClassOnly = 8;
    while (klass != nullptr)
    {
        if (ManagedMethodPtr method = FindMethodWithFlags(klass, name, -1, kThisClassOnly))
            return method;
        klass = GetClassParent(klass);
        // Compared only after a step up, so a klass equal to stopClass is still searched, and the
        // walk then runs on towards the root.
        if (klass == stopClass)
            return nullptr;
    }
    return nullptr;
}

ManagedClassPtr scripting::FindFirstUnparameterizedClass(ManagedClassPtr klass, ManagedClassPtr stopClass)
{
    for (; klass != nullptr; klass = GetClassParent(klass))
    {
        // This test comes before the generic one, so a stopClass that is itself generic is
        // returned as it is.
        if (klass == stopClass)
            return stopClass;
        if (!IsGenericClass(klass) && !IsInflatedClass(klass))
            return klass;
    }
    return nullptr;
}

ManagedObjectPtr scripting::CreateObjectLoggingException(ManagedClassPtr klass)
{
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr object = CreateObjectAndConstruct(klass, &exception);
    if (exception != nullptr)
        LogException(exception, 0);
    return object;
}

ManagedArrayPtr scripting::CreateObjectArrayFromList(const ManagedObjectPtr* items, int32_t count, ManagedClassPtr elementClass)
{
    ManagedArrayPtr array = CreateArray(elementClass, sizeof(ManagedObjectPtr), count);
    for (int32_t i = 0; i < count; ++i)
        SetArrayObjectElement(array, i, items[i]);
    return array;
}

ManagedArrayPtr scripting::InstanceIDsToManagedArray(const int32_t* instanceIDs, int32_t count, ManagedClassPtr elementClass)
{
    ManagedArrayPtr array = CreateArray(elementClass, sizeof(ManagedObjectPtr), count);
    // Positions are kept: ids 5, 0, 7 fill elements 0 to 2, with null in the middle.
    for (int32_t i = 0; i < count; ++i)
        SetArrayObjectElement(array, i, instanceIDs[i] != 0 ? GetManagedWrapper(InstanceIDToObject(instanceIDs[i])) : nullptr);
    return array;
}

bool scripting::IsCoreLibraryDictionaryClass(ManagedClassPtr klass)
{
    // The image test keeps out a class of the same name from another assembly. The number after
    // the backtick is the count of type parameters, here key and value.
    return klass != nullptr && GetClassImage(klass) == GetCoreLibraryImage() && strcmp(GetClassName(klass), "Dictionary`2") == 0;
}

void scripting::SendReapplyDrivenProperties(RectTransform& rectTransform)
{
    MonoMethod* method = GetMonoManagerPtr() != nullptr ? GetCoreScriptingClasses().Method(kCoreMethodSendReapplyDrivenProperties) : nullptr;
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.AddObject(GetManagedWrapper(&rectTransform));
    call.SetLogContextInstanceID(rectTransform.GetInstanceID());
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

void scripting::InvokeAsyncOperationCompletionEvent(ManagedObjectPtr scriptObject)
{
    MonoMethod* method = GetMonoManagerPtr() != nullptr ? GetCoreScriptingClasses().Method(kCoreMethodInvokeCompletionEvent) : nullptr;
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    // An instance method: the script object is the target of the call, whereas
    // SendReapplyDrivenProperties passes its wrapper as an argument.
    call.ConstructForInstanceMethod(scriptObject, method);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}
