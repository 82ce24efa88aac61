#pragma once

// What the audio module's binding files share: the receiver check, object arguments
// as instance ids, object results as wrappers, managed curves, and the tables each
// binding file registers. Raising never returns. Main thread only.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"

#include <cstddef>
#include <cstdint>

namespace audio_binding
{
// A managed bool as it arrives: one byte, any nonzero value true.
using ManagedBool = uint8_t;

template<class T>
inline T* NativeOrNull(ManagedObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr;
}

// The receiver: its native object, or System.NullReferenceException before any
// native code runs.
template<class T>
inline T& Self(ManagedObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return *native;
}

// An optional object argument as an instance id: 0 for null or a destroyed object.
inline int32_t InstanceIDArgument(ManagedObjectPtr argument)
{
    return NativeOrNull<Object>(argument) != nullptr ? scripting::GetInstanceIDOfManagedObject(argument) : 0;
}

// A stored reference as its wrapper: id 0 gives null, else the object (loaded on a
// miss) when it is of the class.
template<class T>
inline ManagedObjectPtr WrapInstanceID(int32_t instanceID)
{
    T* object = instanceID != 0 ? PPtr<T>(instanceID).Get() : nullptr;
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

// A new managed AnimationCurve owning a copy of the curve; null when the core
// assembly has no AnimationCurve class.
ManagedObjectPtr NewManagedCurve(const AnimationCurve& curve);
// The native curve of a managed AnimationCurve, null for null.
inline AnimationCurve* CurveOf(ManagedObjectPtr curve)
{
    return curve != nullptr ? static_cast<AnimationCurve*>(scripting::GetWrapperNativePointer(curve)) : nullptr;
}

// The calls' refusals and deprecations, logged with the object's instance id.
inline void LogBindingError(const char* message, int32_t instanceID)
{
    LogMessage(message, 0, "", 0, 0x1, instanceID);
}
inline void LogBindingWarning(const char* message, int32_t instanceID)
{
    LogMessage(message, 0, "", 0, 0x200, instanceID);
}

struct CallEntry
{
    const char* name;
    const void* function;
};

template<class Function>
inline const void* Fn(Function* function)
{
    return reinterpret_cast<const void*>(function);
}

template<size_t Count>
inline void RegisterTable(const CallEntry (&table)[Count])
{
    for (const CallEntry& entry : table)
        scripting::RegisterInternalCall(entry.name, entry.function);
}
} // namespace audio_binding
