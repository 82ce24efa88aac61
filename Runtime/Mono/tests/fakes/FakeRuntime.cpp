// Every entry point of the binding's list as a stub that records its name and
// returns zero. FakeRuntimeCalls.cpp replaces the few whose arguments tests read.

#include "Runtime/Mono/tests/fakes/FakeRuntimeLog.h"

#include <cstdint>

#define DO_API(ReturnType, name, parameters) \
    extern "C" __attribute__((weak, visibility("default"))) uintptr_t name() \
    { \
        FakeRuntimeRecord(#name); \
        return 0; \
    }
#define DO_API_NORETURN DO_API
#include "Runtime/Mono/MonoFunctions.inc"
#undef DO_API
#undef DO_API_NORETURN
