/*
 * Holds the engine's global tuning values and passes its allocations and text output on to the
 * memory manager and the C library.
 */
#include "Modules/physics2d/engine/b2Settings.h"

#include "Runtime/memory/Allocation.h"

#include <cstdarg>
#include <cstdio>

b2TuningValues g_b2Tuning;

static b2AllocHookFunction s_b2AllocHook = nullptr;

void b2ApplyTuningValues(const b2TuningValues& values)
{
    g_b2Tuning = values;
    // Computed from the speeds, whatever squares the caller filled in: speed 100 gives 10000.
    g_b2Tuning.maxTranslationSpeedSquared = values.maxTranslationSpeed * values.maxTranslationSpeed;
    g_b2Tuning.maxRotationSpeedSquared = values.maxRotationSpeed * values.maxRotationSpeed;
}

void* b2Alloc(int32_t size)
{
    // The hook runs before the allocation and must not call b2Alloc itself, or it would recurse.
    if (s_b2AllocHook != nullptr)
        s_b2AllocHook(size);
    return MallocWithLabel(size_t(size), 16, kMemPhysics2D, 0, "", 32);
}

void b2Free(void* ptr)
{
    FreeWithLabel(ptr, kMemPhysics2D);
}

// Passing null removes the hook; the returned one lets a caller restore it afterwards.
b2AllocHookFunction b2SetAllocHook(b2AllocHookFunction hook)
{
    b2AllocHookFunction previous = s_b2AllocHook;
    s_b2AllocHook = hook;
    return previous;
}

void b2Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
