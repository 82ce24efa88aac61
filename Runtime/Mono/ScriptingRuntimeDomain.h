#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Turns the bound runtime into a running one with its root domain: the callbacks for
// native libraries that managed code imports, the assembly search folders (a
// command-line override first), the crash signal handlers, the start-up arguments,
// the root domain with its configuration and every internal call. Main thread, once
// per process; a false result stops the player.
bool InitializeScriptingRuntimeDomain(const dynamic_array<EngineString>& assemblyFolders,
    const EngineString& configFolder, const EngineString& dataFolder, int32_t argc, const char** argv, void* unused);

// Prints the folders and the configuration folder, hands them to the runtime and
// keeps them as the assembly search folders.
void SetAssemblySearchPaths(const dynamic_array<EngineString>& folders, const EngineString& configFolder);
// The search folders in search order; empty before the domain start.
const dynamic_array<EngineString>& GetAssemblySearchPaths();
// True from the beginning of the domain start on, until the runtime is shut down.
bool IsScriptingRuntimeInitialized();
// Frees the search folders and the runtime-started record (at shutdown).
void ReleaseScriptingRuntimeDomainState();
// The runtime's security settings, applied before every domain load.
void ConfigureRuntimeSecurity();
// The class user-data offset the runtime reported at the domain start.
int32_t GetClassUserDataOffset();

// How the runtime finds the native plug-in of a name a script imports: the plug-in
// layer installs its loader (which answers the path chosen for the name) and removes
// it at clean-up; without it no name is resolved (null).
typedef const char* (*NativePluginFinder)(const char* name);
void SetNativePluginFinder(NativePluginFinder finder);

// Runtime callbacks, called only by the runtime (exposed for tests).
const char* FindPluginCallback(const char* name);
void* FallbackLoadLibrary(const char* name, int flags, char** errorText, void* userData);
void* FallbackLoadSymbol(void* handle, const char* name, char** errorText, void* userData);
void* FallbackCloseLibrary(void* handle, void* userData);
int IsPlatformImagePath(const char* imagePath);

// Why the managed runtime would not load its core library from these assembly folders
// (the runtime then ends the process itself, with two lines on standard output): no
// mscorlib.dll in them (nor in their "mono/4.5", "mono/2.0" for the legacy runtime), or
// the first one found cut short or damaged. Empty when the first one found is whole.
// Searched in the runtime's own order: each folder, then each folder's version folder.
EngineString ScriptingCoreLibraryProblem(const dynamic_array<EngineString>& folders, bool latest);
