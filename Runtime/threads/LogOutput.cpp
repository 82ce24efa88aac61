#include "Runtime/threads/LogOutput.h"

#include "Runtime/threads/Log.h"

namespace
{
// Plain process-wide state, zero-initialised before any static initialiser runs,
// so logging works from the first instruction of the process.
FILE* s_LogStream = nullptr;
LogOutputListener s_Listeners[kMaxLogOutputListeners];
int s_ListenerCount = 0;
} // namespace

FILE* GetLogFile()
{
    return s_LogStream != nullptr ? s_LogStream : stdout;
}

FILE* AcquireLogStream()
{
    if (s_LogStream == nullptr)
        s_LogStream = stdout;
    return s_LogStream;
}

void SetLogStream(FILE* stream)
{
    s_LogStream = stream;
}

void AddLogOutputListener(LogOutputListener listener)
{
    if (s_ListenerCount < kMaxLogOutputListeners)
        s_Listeners[s_ListenerCount++] = listener;
}

void RemoveLogOutputListener(LogOutputListener listener)
{
    int kept = 0;
    for (int i = 0; i < s_ListenerCount; ++i)
    {
        if (s_Listeners[i] != listener)
            s_Listeners[kept++] = s_Listeners[i];
    }
    s_ListenerCount = kept;
}

void NotifyLogOutputListeners(LogType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    for (int i = 0; i < s_ListenerCount; ++i)
    {
        va_list copy;
        va_copy(copy, args);
        s_Listeners[i](type, format, copy);
        va_end(copy);
    }
    va_end(args);
}
