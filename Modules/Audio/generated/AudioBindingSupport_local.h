#pragma once

// What the audio module's binding files share: the receiver check, object arguments
// as instance ids, object results as wrappers, managed curves, and the tables each
// binding file registers. Raising never returns. Main thread only.

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/threads/Log.h"

#include <cstdint>

namespace audio_binding
{
using binding::ManagedBool;
using binding::NativeOrNull;
// The receiver: its native object, or System.NullReferenceException before any
// native code runs.
using binding::Self;

// An optional object argument as an instance id: 0 for null or a destroyed object.
using binding::InstanceIDArgument;

// A stored reference as its wrapper: id 0 gives null, else the object (loaded on a
// miss) when it is of the class.
using binding::WrapInstanceID;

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

// The tables each binding file registers.
using CallEntry = binding::InternalCallEntry;
using binding::Fn;
using binding::RegisterTable;
} // namespace audio_binding
