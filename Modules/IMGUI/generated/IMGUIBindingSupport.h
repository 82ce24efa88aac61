#pragma once

// What the immediate-mode GUI's binding files share: their managed objects keep the
// native record's pointer in their first field, and a call on a null object or one
// without a record raises System.NullReferenceException "GetRef". Raising never
// returns and skips C++ destructors: a body frees what it made before it raises.

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"

#include <cstdint>

namespace imgui_binding
{
using binding::ManagedBool;

// The tables each binding file registers.
using CallEntry = binding::InternalCallEntry;
using binding::Fn;
using binding::RegisterTable;

// A managed object's record (the pointer in its first field), null for null.
template<class T>
inline T* RecordOrNull(ManagedObjectPtr object)
{
    return binding::NativeOrNull<T>(object);
}

// The record of a call's object, or System.NullReferenceException "GetRef".
template<class T>
inline T& Record(ManagedObjectPtr object)
{
    return binding::HandleSelf<T>(object);
}

[[noreturn]] inline void RaiseArgumentOutOfRange(const char* parameter)
{
    scripting::RaiseExceptionFromName("System", "ArgumentOutOfRangeException", "%s", parameter);
}
} // namespace imgui_binding

void RegisterEventBindings();
void RegisterGUIUtilityBindings();
void RegisterGUIClipBindings();
void RegisterGUIBindings();
void RegisterGUIStyleBindings();
void RegisterStylePainterBindings();
// The calls the engine area's bindings would own (containers, ObjectGUIState).
void RegisterGUIContainerBindings();
