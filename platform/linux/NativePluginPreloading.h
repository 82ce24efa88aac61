#pragma once

#include "Runtime/utilities/EngineString.h"

// The native plug-ins a game ships in "Plugins" below its data folder, loaded into
// the process once at start-up, before the engine starts. Main thread only.

// "Plugins" in the data folder, computed on every call.
EngineString GetNativePluginsFolder();

// Opens every shared library below the plug-in folder ("x.so" and versioned
// "x.so.1"; not "*.meta", not folders), in repeated passes in path order until a
// pass opens nothing, so that a library that needs a later one is opened in a later
// pass. Prints "Preloaded '<name>'" per library and lists what never opened. True
// when at least one library was opened; the libraries stay for the process's life.
bool PreloadNativePlugins();

// The library file of the plug-in a script or the engine names ("name", "lib/name"):
// "lib<file>.so", then "<file>.so", below the plug-in folder's "x86_64" subfolder (the
// plug-in folder itself when there is none) and then below the plug-in folder, each
// with the name's folder part. The first that exists as a file; else the name unchanged.
EngineString FindNativePluginPath(const char* name);
