#pragma once

#include "Runtime/utilities/EngineString.h"

// The managed runtime inside the data folder, for the runtime kind chosen at start-up:
// runtime folder = data folder joined with "MonoBleedingEdge" (latest) or "Mono"
// (legacy); library = runtime folder, "x86_64" and "libmonobdwgc-2.0.so" (latest)
// or "libmono.so" (legacy).
void GetScriptingRuntimePaths(EngineString& libraryPath, EngineString& runtimeFolder);
