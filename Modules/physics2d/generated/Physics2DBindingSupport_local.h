#pragma once

// What the 2D physics class bindings share: the receiver check, the required collider
// arguments, object arguments as instance ids, object results as wrappers, and the
// tables each binding file registers. Raising never returns. Main thread only.

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"

#include <cstdint>

namespace physics2d_binding
{
// Setters take a managed bool and hand the native setter exactly true or false.
using binding::ManagedBool;
using binding::NativeOrNull;
// The receiver: its native component, or System.NullReferenceException with an empty
// message before any native code runs.
using binding::Self;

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
using binding::InstanceIDArgument;

// A stored reference as its wrapper: id 0 gives null, else the object (loaded on a
// miss) when it is of the class.
using binding::WrapInstanceID;

// The tables each binding file registers.
using CallEntry = binding::InternalCallEntry;
using binding::Fn;
using binding::RegisterTable;
} // namespace physics2d_binding
