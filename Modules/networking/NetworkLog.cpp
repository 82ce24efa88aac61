/*
 * Formats printf-style arguments into a fixed buffer of 1024 bytes and passes the text to
 * LogMessage, cutting longer lines.
 */
#include "Modules/networking/NetworkLog.h"

#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>

namespace networking
{
void LogDirect(int32_t mode, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    LogMessage(text, 0, "", 0, mode);
}
} // namespace networking
