#include "Runtime/memory/LogHook.h"

#include <cstdio>

namespace
{
// Zero until the log installs itself: constant-initialised, so reports from any static
// initialiser see either nothing or the complete hook.
constinit LogHook s_Hook = {nullptr, nullptr};
}

void SetLogHook(const LogHook& hook)
{
    s_Hook = hook;
}

LogHook GetLogHook()
{
    return s_Hook;
}

void LogThroughHook(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode)
{
    if (s_Hook.logMessage != nullptr)
    {
        s_Hook.logMessage(message, errorNumber, file, line, mode);
        return;
    }
    fprintf(stderr, "%s\n", message);
    fflush(stderr);
}

void PrintThroughHook(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (s_Hook.printV != nullptr)
        s_Hook.printV(format, args);
    else
    {
        vfprintf(stderr, format, args);
        fflush(stderr);
    }
    va_end(args);
}
