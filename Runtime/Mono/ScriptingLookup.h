#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

struct CommonManagedClassTable;

// Classes and methods by name, the domain callback lists and the common classes.
// Main thread only.
namespace scripting
{
typedef void (*DomainCallback)();
constexpr int32_t kMaxDomainCallbacks = 65;

// Adds load to the load list and unload to the unload list; a function already listed
// (without user data) is not added again, and a full list logs and refuses.
void RegisterDomainCallbacks(DomainCallback load, DomainCallback unload);
// Runs the load list (entries added meanwhile run in the same pass), then fills the
// table: the engine image, then the core library's classes.
void RunDomainLoadCallbacks(CommonManagedClassTable& table);
// Runs the unload list, then clears the table.
void RunDomainUnloadCallbacks(CommonManagedClassTable& table);
void LoadCommonClasses(CommonManagedClassTable& table);
int32_t GetDomainLoadCallbackCount();
int32_t GetDomainUnloadCallbackCount();

// True when the assembly (by file name) is loaded in the current domain.
bool IsAssemblyLoaded(const char* assembly);
// "Outer/Inner" names a nested class; an empty part after a final '/' ends the walk.
ManagedClassPtr FindClass(const char* assembly, const char* nameSpace, const char* name);
ManagedClassPtr FindClassOrLogError(const char* assembly, const char* nameSpace, const char* name);
ManagedMethodPtr FindMethodByNames(const char* assembly, const char* nameSpace, const char* className, const char* method);
ManagedMethodPtr FindMethodByNamesOrLogError(
    const char* assembly, const char* nameSpace, const char* className, const char* method);
ManagedMethodPtr FindCorlibMethod(const char* nameSpace, const char* className, const char* method);
// Any parameter count, bases included; null for a null class.
ManagedMethodPtr FindMethodInClass(ManagedClassPtr klass, const char* method);
} // namespace scripting
