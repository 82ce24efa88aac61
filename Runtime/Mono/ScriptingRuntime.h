#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Opens the managed runtime's library, binds its entry points (MonoFunctions.h) and
// starts the root domain. Everything here runs once, on the main thread, during
// start-up; failures are printed to the log and answered with false, and the player
// then stops with exit code 1.

// Sets the runtime kind from the first value of the boot option
// "scripting-runtime-version" ("legacy" or "latest", any ASCII case). Another value
// prints an error and keeps the kind; no option keeps it too.
void ReadScriptingRuntimeVersionOption();

// Runs before the root domain is created; false stops the start-up.
typedef bool (*ScriptingPreDomainHook)();

// Binds the library at libraryPath, runs the hook (if any), then starts the root
// domain with the given assembly folders, configuration folder and data folder.
// True when the root domain runs.
bool InitializeScriptingRuntime(const dynamic_array<EngineString>& assemblyFolders, const EngineString& configFolder,
    const EngineString& dataFolder, const EngineString& libraryPath, int32_t argc, const char** argv,
    ScriptingPreDomainHook preDomainHook);

// Opens the library (not global) and looks every entry point up, printing each
// missing one. On any miss the library is closed again and the result is false. The
// raw internal-call registration is looked up too, quietly: a library without it binds.
bool LoadScriptingRuntimeLibrary(const EngineString& libraryPath);
// Clears every entry point and closes the library when one is held.
void UnloadScriptingRuntimeLibrary();
// The bound library's handle; null before binding and after a failed one.
void* GetScriptingRuntimeLibrary();
