/*
 * Defines the runtime's entry-point table by including one list several times under different
 * DO_API macros: as null pointers, as names and as the addresses of those pointers. Sharing the
 * list keeps name i and slot i on the same entry point.
 */
#include "Runtime/Mono/MonoFunctions.h"

#define DO_API(ReturnType, name, parameters) ReturnType(*name) parameters = nullptr;
#define DO_API_NORETURN(ReturnType, name, parameters) ReturnType(*name) parameters __attribute__((noreturn)) = nullptr;
#include "Runtime/Mono/MonoFunctions.inc"
#undef DO_API
#undef DO_API_NORETURN

void (*mono_dangerous_add_raw_internal_call)(const char* name, const void* function) = nullptr;

const char* const kMonoFunctionNames[kMonoFunctionCount] = {
#define DO_API(ReturnType, name, parameters) #name,
#define DO_API_NORETURN DO_API
#include "Runtime/Mono/MonoFunctions.inc"
#undef DO_API
#undef DO_API_NORETURN
};

// The table's slots in binding order, written by the binding only.
extern void** const kMonoFunctionSlots[kMonoFunctionCount];
// The extern declaration above gives this const array external linkage.
void** const kMonoFunctionSlots[kMonoFunctionCount] = {
#define DO_API(ReturnType, name, parameters) reinterpret_cast<void**>(&name),
#define DO_API_NORETURN DO_API
#include "Runtime/Mono/MonoFunctions.inc"
#undef DO_API
#undef DO_API_NORETURN
};
