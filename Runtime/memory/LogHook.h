#pragma once

#include <cstdarg>
#include <cstdint>

// The road to the log for the code beneath it. The log (Runtime/threads/Log.h) formats
// with the strings and those allocate through the memory manager, so the allocators and
// the memory manager, the strings and containers, the command line and the start-up
// registry cannot call it: they report through this hook, which the log installs from a
// static initialiser of its own file (Runtime/threads/Log.cpp, linked into every program
// that logs). The line numbers these reports give are literals, not __LINE__: they are
// part of each report's text.
//
// A report made before the installation (during static initialisation, ahead of the
// log's file) or in a program without the log writes the same text, without the log's
// decoration, to standard error. The hook is set during static initialisation, before
// any other thread runs; reports may come from any thread.
struct LogHook
{
    // LogMessage (Runtime/threads/Log.h) with no instance, identifier or context.
    void (*logMessage)(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode);
    // PrintToLog: formatted text with no log type.
    void (*printV)(const char* format, va_list args);
};

void SetLogHook(const LogHook& hook);
// The installed hook; both functions are null before installation.
LogHook GetLogHook();

// A report through the installed hook; before installation the message and a line feed.
void LogThroughHook(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode);
// Text through the installed hook; before installation the text as it is.
void PrintThroughHook(const char* format, ...) __attribute__((format(printf, 1, 2)));
