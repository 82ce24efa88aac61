#pragma once

// What the immediate-mode GUI's binding files share: their managed objects keep the
// native record's pointer in their first field, and a call on a null object or one
// without a record raises System.NullReferenceException "GetRef". Raising never
// returns and skips C++ destructors: a body frees what it made before it raises.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"

#include <cstdint>

namespace imgui_binding
{
using ManagedBool = uint8_t;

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

template<class T>
inline T* RecordOrNull(ManagedObjectPtr object)
{
    return object != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(object)) : nullptr;
}

template<class T>
inline T& Record(ManagedObjectPtr object)
{
    T* record = RecordOrNull<T>(object);
    if (record == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *record;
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
