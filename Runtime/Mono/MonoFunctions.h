#pragma once

#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>

// The entry-point table: one global function pointer per runtime entry point, named
// and typed as the runtime's function. Filled once at start-up by
// LoadScriptingRuntimeLibrary (ScriptingRuntime.h) and read afterwards from any
// thread without synchronisation; after a successful binding every entry is
// non-null and callers call them without a test.
#define DO_API(ReturnType, name, parameters) extern ReturnType(*name) parameters;
#define DO_API_NORETURN(ReturnType, name, parameters) extern ReturnType(*name) parameters __attribute__((noreturn));
#include "Runtime/Mono/MonoFunctions.inc"
#undef DO_API
#undef DO_API_NORETURN

// Number of entry points in the table.
constexpr int kMonoFunctionCount = 217;
// Entry point names in binding order.
extern const char* const kMonoFunctionNames[kMonoFunctionCount];

// Bound beside the table when the runtime library exports it, null otherwise (a runtime
// need not have it): the registration of an internal call that the runtime enters
// without its switch to a collector-safe state.
extern void (*mono_dangerous_add_raw_internal_call)(const char* name, const void* function);
