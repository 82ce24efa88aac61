#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class MonoScript;

// The scripts the managed runtime manager knows, by instance id: its stored list plus
// every script initialised at run time. Ids are never removed; ids whose object is
// gone (or cannot be loaded) are skipped by the lookups. Main thread.
namespace ScriptClassRegistry
{
// Inserted in ascending order, without duplicates; nothing for a null script or
// without a manager.
void AddScript(MonoScript* script);
// The first script (in list order) whose bound class is the class; a null class
// matches the first script whose class is missing.
MonoScript* FindScriptForClass(MonoClass* klass);
// "Namespace.Class" splits at the last "."; a name without "." matches the class
// name whatever the namespace.
MonoScript* FindScriptByName(const char* name);
void GetAllScripts(dynamic_array<MonoScript*>& scripts);
} // namespace ScriptClassRegistry

namespace scripting
{
// The transfer flag of data read while objects load in the background.
constexpr uint32_t kLoadingInBackgroundFlag = 0x800000;
// The managed object of an id while data may be read on the loading thread: with the
// background-loading transfer flag, the table's object (looked up under its lock) or
// else the stored-object manager's loaded, pending or newly made object, never
// loading on this thread; without the flag GetManagedObjectForInstanceID.
ManagedObjectPtr GetManagedObjectForInstanceIDWhileLoading(int32_t instanceID, uint32_t transferFlags);
// The same for callers that pass two further arguments; neither is read.
ManagedObjectPtr GetManagedObjectForInstanceIDWhileLoading(int32_t instanceID, uint32_t transferFlags, const void* unusedFirst, const void* unusedSecond);
} // namespace scripting
