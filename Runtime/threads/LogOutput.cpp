/*
 * Keeps the process-wide log stream, the remembered log path and a linked list of listeners that
 * receive the cleaned text. A writer takes its stream from AcquireLogStream and, when a write
 * fails, hands that stream and the errno value to MoveLogOffUnwritableFile, which swaps in
 * standard output and says whether to write again. Cleaned text travels separately:
 * NotifyLogOutputListeners walks the list, and WriteCleanedLogOutput, once SetCleanedLogFile has
 * added it, formats into the second file. CleanupLog frees the list and the path but leaves both
 * streams alone.
 */
#include "Runtime/threads/LogOutput.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// A node of the doubly linked listener list, allocated and freed under the Log label.
struct ListenerEntry
{
    LogOutputListener m_Listener;
    ListenerEntry* m_Previous;
    ListenerEntry* m_Next;
};

// Both ends are null when the list is empty; the tail pointer lets a listener be appended without
// a walk.
struct ListenerList
{
    ListenerEntry* m_First;
    ListenerEntry* m_Last;
};

// Plain process-wide state, zero-initialised before any static initialiser runs, so
// logging works from the first instruction of the process.
// Atomic: a write that fails moves the log off its file from whichever thread logs.
std::atomic<FILE*> s_LogStream{nullptr};
// A log file no longer written (a write to it failed): kept open, since another thread
// may be in the middle of a write to it.
FILE* s_UnwritableLogStream = nullptr;
// Null while no cleaned log is open; WriteCleanedLogOutput then discards its text.
FILE* s_CleanedLogStream = nullptr;
// An owned heap copy, or null when no path is remembered; GetLogFilePath turns null into "".
char* s_LogFilePath = nullptr;
ListenerList* s_Listeners = nullptr;
// Standard output as it was before a redirection; -1 while none is saved. Nothing in
// the player redirects standard output, so these keep their initial values.
int s_SavedStdoutDescriptor = -1;
fpos_t s_SavedStdoutPosition;
} // namespace

FILE* SetLogFile(const char* path)
{
    if (path == nullptr || path[0] == '\0' || strcmp(path, "-") == 0)
    {
        s_LogStream = stdout;
        return s_LogStream;
    }
    if (s_LogStream != nullptr && s_LogStream != stdout)
        fclose(s_LogStream);
    // Remembered before the open, so the path stays available even when fopen fails and leaves the
    // stream null.
    SetLogFilePath(path);
    s_LogStream = fopen(path, "w");
    return s_LogStream;
}

bool MoveLogOffUnwritableFile(FILE* stream, int error)
{
    if (stream == nullptr || stream == stdout || stream == stderr)
        return false;
    FILE* expected = stream;
    // Only the thread whose exchange succeeds goes on to report the failure. If two threads fail
    // on the same file, the first installs standard output; the second finds expected changed to
    // standard output and returns true, so it also writes its text again, without a second notice.
    if (!s_LogStream.compare_exchange_strong(expected, stdout))
        return expected != nullptr && expected != stream;
    s_UnwritableLogStream = stream;
    char buffer[128];
    // This form of strerror_r returns the text to use, which need not be in the buffer, so the
    // result is read instead of the buffer.
    const char* reason = error != 0 ? strerror_r(error, buffer, sizeof(buffer)) : "unknown error";
    fprintf(stderr, "Unable to write the log file '%s': %s - the log goes to standard output\n", GetLogFilePath(), reason);
    fflush(stderr);
    return true;
}

FILE* GetLogFile()
{
    FILE* stream = s_LogStream;
    return stream != nullptr ? stream : stdout;
}

FILE* AcquireLogStream()
{
    FILE* expected = nullptr;
    // Exchanges only from null, so a stream that another thread has just installed is kept; the
    // reload below returns whichever one won.
    s_LogStream.compare_exchange_strong(expected, stdout);
    return s_LogStream;
}

void SetLogStream(FILE* stream)
{
    s_LogStream = stream;
}

const char* GetLogFilePath()
{
    return s_LogFilePath != nullptr ? s_LogFilePath : "";
}

bool HasLogFilePath()
{
    return s_LogFilePath != nullptr;
}

// The path must not be null, since strlen reads it at once.
void SetLogFilePath(const char* path)
{
    // The copy is made before the old path is freed: the new path may be the old one.
    const size_t length = strlen(path);
    // One extra byte holds the terminator: "a.log" has length 5 and takes 6 bytes.
    char* copy = static_cast<char*>(MallocWithLabel(length + 1, 16, kMemLog, 0, "", __LINE__));
    memcpy(copy, path, length + 1);
    ClearLogFilePath();
    s_LogFilePath = copy;
}

void SetLogFilePath(const EngineString& path)
{
    SetLogFilePath(path.c_str());
}

void ClearLogFilePath()
{
    FreeWithLabel(s_LogFilePath, kMemLog);
    s_LogFilePath = nullptr;
}

void AddLogOutputListener(LogOutputListener listener)
{
    if (s_Listeners == nullptr)
    {
        s_Listeners = static_cast<ListenerList*>(MallocWithLabel(sizeof(ListenerList), 16, kMemLog, 0, "", __LINE__));
        s_Listeners->m_First = nullptr;
        s_Listeners->m_Last = nullptr;
    }
    ListenerEntry* entry = static_cast<ListenerEntry*>(MallocWithLabel(sizeof(ListenerEntry), 16, kMemLog, 0, "", __LINE__));
    entry->m_Listener = listener;
    entry->m_Previous = s_Listeners->m_Last;
    entry->m_Next = nullptr;
    // An empty list has no last entry, so the new one becomes the first as well.
    if (s_Listeners->m_Last != nullptr)
        s_Listeners->m_Last->m_Next = entry;
    else
        s_Listeners->m_First = entry;
    s_Listeners->m_Last = entry;
}

void RemoveLogOutputListener(LogOutputListener listener)
{
    if (s_Listeners == nullptr)
        return;
    ListenerEntry* entry = s_Listeners->m_First;
    while (entry != nullptr)
    {
        // Read before the entry may be freed, so the walk can continue past a removed one.
        ListenerEntry* next = entry->m_Next;
        if (entry->m_Listener == listener)
        {
            if (entry->m_Previous != nullptr)
                entry->m_Previous->m_Next = next;
            else
                s_Listeners->m_First = next;
            if (next != nullptr)
                next->m_Previous = entry->m_Previous;
            else
                s_Listeners->m_Last = entry->m_Previous;
            FreeWithLabel(entry, kMemLog);
        }
        entry = next;
    }
}

void NotifyLogOutputListeners(LogType type, const char* format, ...)
{
    if (s_Listeners == nullptr)
        return;
    va_list args;
    va_start(args, format);
    for (ListenerEntry* entry = s_Listeners->m_First; entry != nullptr; entry = entry->m_Next)
    {
        va_list copy;
        // A listener that formats its arguments uses up the list it is given, so each gets a copy
        // and args stays untouched for the next.
        va_copy(copy, args);
        entry->m_Listener(type, format, copy);
        va_end(copy);
    }
    va_end(args);
}

void SetCleanedLogFile(FILE* stream)
{
    s_CleanedLogStream = stream;
    AddLogOutputListener(WriteCleanedLogOutput);
}

bool WriteCleanedLogOutput(LogType, const char* format, va_list args)
{
    FILE* stream = s_CleanedLogStream;
    if (stream == nullptr)
        return true;
    vfprintf(stream, format, args);
    // Flushed per report, so the text has left the stream's buffer even if the process dies right
    // after.
    fflush(stream);
    return true;
}

// The listener stays registered; with the stream null it simply returns true.
void CloseCleanedLogFile()
{
    if (s_CleanedLogStream != nullptr)
        fclose(s_CleanedLogStream);
    s_CleanedLogStream = nullptr;
}

FILE* GetCleanedLogFile()
{
    return s_CleanedLogStream;
}

EngineString GetEnvironmentString(const char* name)
{
    const char* value = getenv(name);
    return EngineString(value != nullptr ? value : "");
}

EngineString GetLogFileFromEnvironment()
{
    return GetEnvironmentString("QUARN_LOG_FILE");
}

EngineString GetCleanedLogFileFromEnvironment()
{
    return GetEnvironmentString("QUARN_CLEANED_LOG_FILE");
}

void RestoreStdout()
{
    // Text still buffered belongs to the current target, so it must go out before the descriptor
    // is switched.
    fflush(stdout);
    if (s_SavedStdoutDescriptor == -1)
        return;
    dup2(s_SavedStdoutDescriptor, fileno(stdout));
    close(s_SavedStdoutDescriptor);
    clearerr(stdout);
    fsetpos(stdout, &s_SavedStdoutPosition);
    // Marks the redirection as ended, so a second call only flushes and WriteToConsole goes back
    // to stdout.
    s_SavedStdoutDescriptor = -1;
}

void AbortBatchModeOnFailure(const EngineString& message)
{
    if (message.empty())
        return;
    // The line number is part of the report's fixed identity.
    LogMessage(message.c_str(), 0, "", 233, 0x1, 0, 0, nullptr);
    if (!IsBatchMode())
        return;
    // Comes before the print, so that an abort message going to standard output reaches the
    // original one.
    RestoreStdout();
    PrintToLog("\nAborting batchmode due to failure:\n%s\n\n", message.c_str());
    exit(1);
}

void WriteToConsole(const char* text, int32_t length)
{
    if (s_SavedStdoutDescriptor != -1)
    {
        // Goes straight to the saved descriptor, bypassing the stdout stream, which would lead to
        // the redirected target.
        const ssize_t ignored = write(s_SavedStdoutDescriptor, text, static_cast<size_t>(length));
        (void)ignored;
        return;
    }
    fwrite(text, 1, static_cast<size_t>(length), stdout);
    fflush(stdout);
}

void CleanupLog()
{
    if (s_Listeners != nullptr)
    {
        ListenerEntry* entry = s_Listeners->m_First;
        while (entry != nullptr)
        {
            ListenerEntry* next = entry->m_Next;
            FreeWithLabel(entry, kMemLog);
            entry = next;
        }
        FreeWithLabel(s_Listeners, kMemLog);
        // With the list null, later notifications return at once and a later add starts a new
        // list.
        s_Listeners = nullptr;
    }
    ClearLogFilePath();
}
