#pragma once

// What the 2D physics class bindings share: the receiver check, the required collider
// arguments, object arguments as instance ids, object results as wrappers, and the
// tables each binding file registers. Raising never returns. Main thread only.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/PPtr.h"

#include <cstddef>
#include <cstdint>

namespace physics2d_binding
{
// A managed bool as it arrives: one byte, any nonzero value true. Setters take it as
// this and hand the native setter exactly true or false.
using ManagedBool = uint8_t;

template<class T>
inline T* NativeOrNull(ManagedObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr;
}

// The receiver: its native component, or System.NullReferenceException with an empty
// message before any native code runs.
template<class T>
inline T& Self(ManagedObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    return *native;
}

// A required collider argument: a null managed argument raises ArgumentNullException
// naming the parameter; a wrapper whose collider is gone passes as null.
template<class T>
inline T* Required(ManagedObjectPtr argument, const char* parameterName)
{
    if (argument == nullptr)
        scripting::RaiseArgumentNullException(parameterName);
    return NativeOrNull<T>(argument);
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
} // namespace physics2d_binding
