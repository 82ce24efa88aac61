// The native side of QuarnEngine.Object: creation by cloning, names, hide flags,
// destruction and searches.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ScriptDestroy.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/threads/Thread.h"

using namespace binding;

namespace
{
// Narrows the offset to the int32_t this call returns. The value comes from
// GetOffsetOfInstanceIDInCPlusPlusObject on each call, so no copy of the Object layout is kept
// here.
int32_t Object_GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return int32_t(GetOffsetOfInstanceIDInCPlusPlusObject());
}

// A guard with no result: on the main thread it returns without effect, on another thread it
// raises InvalidOperationException in the calling script.
void Object_EnsureRunningOnMainThread()
{
    if (!CurrentThreadIsMainThread())
        scripting::RaiseInvalidOperationException("EnsureRunningOnMainThread can only be called from the main thread");
}

// Passes on the instance id and not the native pointer, so the object is named by id for the whole
// delay. It also serves the script name DestroyObject.
void Object_Destroy(ManagedObjectPtr object, float delay)
{
    DestroyObjectFromScript(scripting::GetInstanceIDOfManagedObject(object), delay);
}

// Needs the native object at once, unlike Object_Destroy, and does nothing when the wrapper has
// none.
void Object_DestroyImmediate(ManagedObjectPtr object, bool allowDestroyingAssets)
{
    if (Object* native = NativeOrNull<Object>(object))
        DestroyObjectImmediateFromScript(native, allowDestroyingAssets);
}

// Registered under two script names, FindObjectsOfType and FindSceneObjectsOfType, so a change
// here alters both.
ManagedArrayPtr Object_FindObjectsOfType(ManagedTypeObjectPtr type)
{
    return FindObjectsOfManagedType(type, kFindSceneObjects);
}

ManagedArrayPtr Object_FindObjectsOfTypeIncludingAssets(ManagedTypeObjectPtr type)
{
    return FindObjectsOfManagedType(type, kFindObjectsIncludingAssets);
}

// A wrapper without a native object is passed over silently, so the scene manager is given a real
// object only.
void Object_DontDestroyOnLoad(ManagedObjectPtr object)
{
    if (Object* native = NativeOrNull<Object>(object))
        GetSceneManager().DontDestroyOnLoad(native);
}

// Id 0 stands for no object and is answered false before the lookup, which the short circuit then
// skips.
bool Object_DoesObjectWithInstanceIDExist(int32_t instanceID)
{
    return instanceID != 0 && IsObjectAvailableByInstanceID(instanceID);
}

// The flags are unsigned natively and signed for scripts. The casts keep the bits, so 0xFFFFFFFF
// is read as -1, and writing -1 stores 0xFFFFFFFF again.
int32_t Object_get_hideFlags(ManagedObjectPtr self)
{
    return int32_t(Self<Object>(self).GetHideFlags());
}

void Object_set_hideFlags(ManagedObjectPtr self, int32_t flags)
{
    Self<Object>(self).SetHideFlags(uint32_t(flags));
}

// Uses Self and not NativeOrNull, because a clone needs a source: a wrapper without a native
// object fails the self check and does not yield a null clone.
ManagedObjectPtr Object_Internal_CloneSingle(ManagedObjectPtr data)
{
    return Wrap(InstantiateObject(Self<Object>(data)));
}

// The two structs arrive by address and are read without a null test, so the caller must pass the
// addresses of real values.
ManagedObjectPtr Object_INTERNAL_CALL_Internal_InstantiateSingle(ManagedObjectPtr data, const Vector3f* position, const Quaternionf* rotation)
{
    return Wrap(InstantiateObjectAt(Self<Object>(data), *position, *rotation));
}

ManagedObjectPtr Object_Internal_CloneSingleWithParent(ManagedObjectPtr data, ManagedObjectPtr parent, bool worldPositionStays)
{
    // Resolved in a statement of its own, so the parent is checked before the source. Within one
    // argument list C++ would leave that order open.
    Transform& parentTransform = Self<Transform>(parent);
    return Wrap(InstantiateObjectWithParent(Self<Object>(data), parentTransform, worldPositionStays));
}

ManagedObjectPtr Object_INTERNAL_CALL_Internal_InstantiateSingleWithParent(
    ManagedObjectPtr data, ManagedObjectPtr parent, const Vector3f* position, const Quaternionf* rotation)
{
    // As in the call without a position, the parent's check comes first, before the source or the
    // position and rotation are touched.
    Transform& parentTransform = Self<Transform>(parent);
    return Wrap(InstantiateObjectAtWithParent(Self<Object>(data), parentTransform, *position, *rotation));
}

ManagedStringPtr Object_get_name(ManagedObjectPtr self)
{
    return ReturnString(Self<Object>(self).GetName());
}

void Object_set_name(ManagedObjectPtr self, ManagedStringPtr name)
{
    // The self check comes before the text is converted, so a failed check leaves no converted
    // string behind.
    Object& native = Self<Object>(self);
    const MarshalledString text(name);
    // The pointer from c_str() belongs to the local above and is good only until this function
    // returns.
    native.SetName(text.c_str());
}

// Takes NativeOrNull and not Self, so a null or destroyed object can still be printed:
// GetObjectDisplayString gets null and chooses the text.
ManagedStringPtr Object_ToString(ManagedObjectPtr object)
{
    return ReturnString(GetObjectDisplayString(NativeOrNull<Object>(object)));
}

// Pairs each full script name with its function. Fn brings functions of different signatures to
// one type, so the entry no longer shows the signature: parameters changed above must be changed
// in the script declaration too.
const InternalCallEntry kObjectCalls[] = {
    {"QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", Fn(Object_GetOffsetOfInstanceIDInCPlusPlusObject)},
    {"QuarnEngine.Object::EnsureRunningOnMainThread", Fn(Object_EnsureRunningOnMainThread)},
    {"QuarnEngine.Object::Destroy", Fn(Object_Destroy)},
    {"QuarnEngine.Object::DestroyObject", Fn(Object_Destroy)},
    {"QuarnEngine.Object::DestroyImmediate", Fn(Object_DestroyImmediate)},
    {"QuarnEngine.Object::FindObjectsOfType", Fn(Object_FindObjectsOfType)},
    {"QuarnEngine.Object::FindSceneObjectsOfType", Fn(Object_FindObjectsOfType)},
    {"QuarnEngine.Object::FindObjectsOfTypeIncludingAssets", Fn(Object_FindObjectsOfTypeIncludingAssets)},
    {"QuarnEngine.Object::DontDestroyOnLoad", Fn(Object_DontDestroyOnLoad)},
    {"QuarnEngine.Object::DoesObjectWithInstanceIDExist", Fn(Object_DoesObjectWithInstanceIDExist)},
    {"QuarnEngine.Object::get_hideFlags", Fn(Object_get_hideFlags)},
    {"QuarnEngine.Object::set_hideFlags", Fn(Object_set_hideFlags)},
    {"QuarnEngine.Object::Internal_CloneSingle", Fn(Object_Internal_CloneSingle)},
    {"QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle", Fn(Object_INTERNAL_CALL_Internal_InstantiateSingle)},
    {"QuarnEngine.Object::Internal_CloneSingleWithParent", Fn(Object_Internal_CloneSingleWithParent)},
    {"QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingleWithParent", Fn(Object_INTERNAL_CALL_Internal_InstantiateSingleWithParent)},
    {"QuarnEngine.Object::get_name", Fn(Object_get_name)},
    {"QuarnEngine.Object::set_name", Fn(Object_set_name)},
    {"QuarnEngine.Object::ToString", Fn(Object_ToString)},
};
} // namespace

void RegisterObjectBindings()
{
    RegisterTable(kObjectCalls);
}
