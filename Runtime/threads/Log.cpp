/*
 * Turns a report (message, mode bits and source position) into log text and notifications.
 * LogMessage packs its arguments, ReportLogMessage adds the stack traces its type asks for, and
 * WriteLogMessage passes the result to the callbacks, the output listeners, a printer and the
 * installed handler, in that order. A per-thread depth count stops reports that those receivers
 * cause from recursing without end. The printers meet in LogOutputV, which asks the output hook
 * and then writes to the current log stream. A static object also connects the layers below the
 * log to it.
 */
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogEntryRemoval.h"
#include "Runtime/threads/LogReentryKey.h"

#include "Runtime/memory/LogHook.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/threads/StackTrace.h"

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// Mode bits the log reads.
constexpr int32_t kModeException = 0x20000;
// These masks choose the report's LogType, while the three kind masks below choose its printer.
// The two choices are made separately and can differ: bit 0x1000 gives a warning by type but the
// default printer.
constexpr int32_t kModeErrorMask = 0x102951;
constexpr int32_t kModeAssertMask = 0x200002;
constexpr int32_t kModeWarningMask = 0x1280;
constexpr int32_t kModeNoStackTrace = 0x40000;
constexpr int32_t kModeForceDecoration = 0x300;
constexpr int32_t kModeMessageKindMask = 0x404;
constexpr int32_t kModeWarningKindMask = 0x280;
constexpr int32_t kModeAssertKindMask = 0x200002;

constexpr int kStackTraceTableSize = 6;
// One less than 1024, so that a piece of this length and its terminator fill the stack buffer in
// PrintLongTextByLines exactly.
constexpr int32_t kDefaultLongLineLimit = 1023;

// Indexed by LogType; index 5 is kept like the others although no report uses it.
int32_t s_StackTraceLogTypes[kStackTraceTableSize] = {
    StackTraceLogType_ScriptOnly, // Error
    StackTraceLogType_ScriptOnly, // Assert
    StackTraceLogType_ScriptOnly, // Warning
    StackTraceLogType_None,       // Log
    StackTraceLogType_ScriptOnly, // Exception
    StackTraceLogType_ScriptOnly,
};

LogMessageHandler s_LogMessageHandler = nullptr;
std::atomic<RemoveLogEntriesCallback> s_RemoveLogEntries{nullptr};
ScriptStackTraceProvider s_ScriptStackTraceProvider = nullptr;
LogOutputHook s_LogOutputHook = nullptr;

// The per-thread nesting counter lives in thread-specific storage. The key is made
// at static initialisation or by the first report, whichever comes first, so a
// report from another file's static initialiser still counts. The runtime's
// clean-up makes a fresh key, which resets every thread's counter to 0; at process
// exit the key is deleted and later reports (from static destructors) are written
// without the guard.
pthread_once_t s_NestingKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t s_NestingKey;
bool s_NestingKeyDeleted = false;

void CreateNestingKey()
{
    pthread_key_create(&s_NestingKey, nullptr);
}

// False means the key has been deleted and must not be used for reading or writing a depth. The
// key is created on the first call, whoever makes it.
bool GetNestingKey(pthread_key_t& key)
{
    pthread_once(&s_NestingKeyOnce, CreateNestingKey);
    key = s_NestingKey;
    return !s_NestingKeyDeleted;
}

intptr_t GetNesting(pthread_key_t key)
{
    // The depth itself is stored in the pointer-sized slot, so nothing is allocated or freed per
    // thread, and a thread that has never reported reads null, which is 0.
    return reinterpret_cast<intptr_t>(pthread_getspecific(key));
}

void SetNesting(pthread_key_t key, intptr_t value)
{
    pthread_setspecific(key, reinterpret_cast<void*>(value));
}

struct NestingKeyLifetime
{
    NestingKeyLifetime()
    {
        pthread_key_t key;
        // Called only so that the key gets created; the value is not needed here.
        GetNestingKey(key);
    }
    ~NestingKeyLifetime() { DeleteLogReentryKey(&s_NestingKey); }
};

NestingKeyLifetime s_NestingKeyLifetime;
// Runs after every other clean-up callback.
RegisterRuntimeInitializeAndCleanup s_NestingKeyCleanup(nullptr, RecreateLogReentryKey, -1000000, &s_NestingKey);

int32_t StackTraceEntry(LogType type)
{
    // A type outside the table counts as one without a stack trace, so the index is never out of
    // bounds.
    return type >= 0 && type < kStackTraceTableSize ? s_StackTraceLogTypes[type] : StackTraceLogType_None;
}

typedef void (*LogPrinter)(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The printer of the output kind a report's mode chose.
LogPrinter PrinterForKind(LogOutputKind kind)
{
    switch (kind)
    {
        case kLogOutputKindAssert:
            return LogOutputAssert;
        case kLogOutputKindWarning:
            return LogOutputWarning;
        case kLogOutputKindMessage:
            return LogOutputMessage;
        default:
            return LogOutputDefault;
    }
}
} // namespace

void RecreateLogReentryKey(void* key)
{
    pthread_key_t current;
    if (key == nullptr || !GetNestingKey(current))
        return;
    // The GetNestingKey call above makes sure a key exists before it is deleted here, and turns
    // the whole function into a no-op once the key is gone for good. The new key is written to the
    // same address, so the pointer from GetLogReentryKey stays valid.
    pthread_key_t* slot = static_cast<pthread_key_t*>(key);
    pthread_key_delete(*slot);
    pthread_key_create(slot, nullptr);
}

void DeleteLogReentryKey(void* key)
{
    s_NestingKeyCleanup.Unregister();
    pthread_key_t current;
    if (key != nullptr && GetNestingKey(current))
        pthread_key_delete(*static_cast<pthread_key_t*>(key));
    // From here on GetNestingKey returns false: a second call does not delete the key again, the
    // depth reads as 0 and setting it has no effect.
    s_NestingKeyDeleted = true;
}

void* GetLogReentryKey()
{
    pthread_key_t key;
    GetNestingKey(key);
    return &s_NestingKey;
}

intptr_t GetLogReentryDepth()
{
    pthread_key_t key;
    return GetNestingKey(key) ? GetNesting(key) : 0;
}

void SetLogReentryDepth(intptr_t depth)
{
    pthread_key_t key;
    if (GetNestingKey(key))
        SetNesting(key, depth);
}

// The order of the tests ranks the types when a mode has bits of several: 0x20001 matches both the
// exception bit and the error mask and is an exception. A mode that matches no mask is a plain
// log.
LogType LogTypeFromMode(int32_t mode)
{
    if (mode & kModeException)
        return LogType_Exception;
    if (mode & kModeErrorMask)
        return LogType_Error;
    if (mode & kModeAssertMask)
        return LogType_Assert;
    if (mode & kModeWarningMask)
        return LogType_Warning;
    return LogType_Log;
}

// Here the message bits win over the warning bits, and those over the assert bits. Errors have no
// printer of their own: mode 0x1 is an error by type and falls through to the default kind.
LogOutputKind LogOutputKindFromMode(int32_t mode)
{
    if (mode & kModeMessageKindMask)
        return kLogOutputKindMessage;
    if (mode & kModeWarningKindMask)
        return kLogOutputKindWarning;
    if (mode & kModeAssertKindMask)
        return kLogOutputKindAssert;
    return kLogOutputKindDefault;
}

void LogMessage(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode,
    int32_t instanceID, int32_t identifier, void* context)
{
    // The record only borrows the caller's pointers; they have to stay valid until
    // ReportLogMessage returns.
    LogMessageData record;
    record.m_Message = message;
    record.m_HandlerStackTrace = "";
    record.m_OutputStackTrace = "";
    record.m_ErrorNumber = errorNumber;
    record.m_File = file;
    record.m_Line = line;
    record.m_Mode = mode;
    record.m_InstanceID = instanceID;
    record.m_Identifier = identifier;
    record.m_Context = context;
    record.m_NotifyCallbacks = true;
    ReportLogMessage(record);
}

void ReportAssertionFailure(const char* message, const char* file, int32_t line)
{
    // Mode 0x2 lies in both assert masks, so type and printer are both assert, and the error
    // number 0 lets WriteLogMessage add its "Assertion failed: " prefix.
    LogMessage(message, 0, file, line, 0x2, 0, 0, nullptr);
}

void ReportLogMessage(const LogMessageData& record)
{
    // The traces and perhaps the file name are replaced below, which must not show in the caller's
    // record.
    LogMessageData copy = record;
    const LogType type = LogTypeFromMode(copy.m_Mode);

    // Empty strings keep their text inline, so a report that gathers no trace
    // allocates nothing here.
    EngineString nativeTrace;
    // These strings are declared outside the blocks that fill them because the copy holds raw
    // pointers into them until WriteLogMessage returns.
    EngineString handlerTrace(kMemTempAlloc);
    EngineString outputTrace(kMemTempAlloc);
    EngineString file(kMemTempAlloc);
    const char* handlerText = "";
    const char* outputText = "";

    if (!(copy.m_Mode & kModeNoStackTrace))
    {
        const int32_t kind = StackTraceEntry(type);
        if (kind == StackTraceLogType_Full)
        {
            // The native trace serves the handler and the output alike; only the script provider
            // can supply two different texts.
            nativeTrace = GetNativeStackTrace(0);
            handlerText = nativeTrace.c_str();
            outputText = nativeTrace.c_str();
        }
        else if (kind == StackTraceLogType_ScriptOnly && s_ScriptStackTraceProvider != nullptr)
        {
            const EngineString message(copy.m_Message);
            // The string starts as the record's file and is read back after the call, so the name
            // the provider leaves in it is the one reported.
            file.assign(copy.m_File);
            s_ScriptStackTraceProvider(message, handlerTrace, outputTrace, copy.m_ErrorNumber, file, copy.m_Line,
                copy.m_Mode, copy.m_InstanceID);
            copy.m_File = file.c_str();
            handlerText = handlerTrace.c_str();
            outputText = outputTrace.c_str();
        }
    }

    copy.m_HandlerStackTrace = handlerText;
    copy.m_OutputStackTrace = outputText;
    WriteLogMessage(copy);
}

void WriteLogMessage(const LogMessageData& record)
{
    const LogType type = LogTypeFromMode(record.m_Mode);

    pthread_key_t nestingKey;
    const bool guarded = GetNestingKey(nestingKey);
    if (guarded)
    {
        const intptr_t nesting = GetNesting(nestingKey);
        // A first report runs at depth 0 and one raised by its receivers at depth 1; both are
        // written. One raised at depth 2 is dropped without a trace. Returning before the
        // increment keeps the count balanced, as the decrement at the end is then skipped too.
        if (nesting >= 2)
            return;
        SetNesting(nestingKey, nesting + 1);
    }

    if (record.m_NotifyCallbacks)
        GetGlobalCallbacks().logMessage.Invoke(record, type, CurrentThreadIsMainThread());

    EngineString outputText(record.m_Message);
    // Only a null trace is left out. An empty one, as ReportLogMessage passes when it gathered
    // nothing, still adds the line break and so makes the text count as multi-line below.
    if (record.m_OutputStackTrace != nullptr)
    {
        outputText.push_back('\n');
        outputText.append(record.m_OutputStackTrace);
    }
    EngineString handlerText(record.m_Message);
    if (record.m_HandlerStackTrace != nullptr)
    {
        handlerText.push_back('\n');
        handlerText.append(record.m_HandlerStackTrace);
    }

    // The cleaned copy: no file-and-line decoration, no output stack trace.
    if (record.m_ErrorNumber != 0)
        NotifyLogOutputListeners(type, "%s (Error: %d)\n\n", record.m_Message, record.m_ErrorNumber);
    else if (type == LogType_Assert)
    {
        // The prefix goes into handlerText, so the message handler called at the end sees it as
        // well, while the printed outputText does not have it. An assert with a non-zero error
        // number takes the branch above and gets no prefix.
        handlerText.insert(0, "Assertion failed: ", strlen("Assertion failed: "));
        NotifyLogOutputListeners(type, "%s\n\n", handlerText.c_str());
    }
    else
        NotifyLogOutputListeners(type, "%s\n\n", record.m_Message);

    const LogPrinter print = PrinterForKind(LogOutputKindFromMode(record.m_Mode));
    // A type set to None prints the bare message, without trace or file and line, unless the mode
    // has one of the force bits.
    if (StackTraceEntry(type) != StackTraceLogType_None || (record.m_Mode & kModeForceDecoration))
    {
        const bool multiLine = outputText.find('\n') != EngineString::npos;
        char errorPart[128];
        errorPart[0] = '\0';
        if (record.m_ErrorNumber != 0)
            snprintf(errorPart, sizeof(errorPart), "Error: %i ", record.m_ErrorNumber);
        print("%s %s(%sFilename: %s Line: %i)%s", outputText.c_str(), multiLine ? "\n" : "", errorPart, record.m_File,
            record.m_Line, multiLine ? "\n\n" : "\n");
    }
    else
        print("%s\n", record.m_Message);

    if (s_LogMessageHandler != nullptr)
        s_LogMessageHandler(handlerText, record.m_ErrorNumber, record.m_File, record.m_Line, record.m_Mode,
            record.m_InstanceID, record.m_Identifier, record.m_Context);

    // The depth is read again instead of restoring the earlier value, so a change made meanwhile
    // through SetLogReentryDepth is kept, less this report's own step.
    if (guarded)
        SetNesting(nestingKey, GetNesting(nestingKey) - 1);
}

// The kind matters to the hook alone; what is written, and to which stream, is the same for each
// kind. A hook that returns false suppresses the write.
void LogOutputV(LogOutputKind kind, const char* format, va_list args)
{
    if (s_LogOutputHook != nullptr)
    {
        va_list copy;
        // Reading a va_list uses it up, so the hook gets a copy and the arguments stay fresh for
        // the write below.
        va_copy(copy, args);
        const bool write = s_LogOutputHook(kind, format, copy);
        va_end(copy);
        if (!write)
            return;
    }

    FILE* stream = AcquireLogStream();
    va_list again;
    // Kept for the second attempt, since the first vfprintf consumes args. It has to be copied
    // before that call.
    va_copy(again, args);
    vfprintf(stream, format, args);
    // Flushing on each call brings a write failure to light while the text can still be written
    // again; ferror also catches one that happened inside vfprintf.
    if (fflush(stream) != 0 || ferror(stream) != 0)
    {
        // The file takes no more (a full disk): the text goes where the log goes now.
        if (MoveLogOffUnwritableFile(stream, errno))
        {
            // The stream is fetched again because the move may have changed it. When nothing was
            // moved, the text is not written a second time.
            FILE* now = AcquireLogStream();
            vfprintf(now, format, again);
            fflush(now);
        }
    }
    va_end(again);
}

void PrintToLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogOutputV(kLogOutputKindPrint, format, args);
    va_end(args);
}

void LogOutputDefault(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogOutputV(kLogOutputKindDefault, format, args);
    va_end(args);
}

void LogOutputAssert(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogOutputV(kLogOutputKindAssert, format, args);
    va_end(args);
}

void LogOutputWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogOutputV(kLogOutputKindWarning, format, args);
    va_end(args);
}

void LogOutputMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogOutputV(kLogOutputKindMessage, format, args);
    va_end(args);
}

void LogOutputMessageV(const char* format, va_list args)
{
    LogOutputV(kLogOutputKindMessage, format, args);
}

void ConsolePrintLine(const char*, const char* text)
{
    PrintToLog("%s\n", text);
}

void PrintLongTextByLines(const char* text, int32_t maximumLineLength)
{
    // A limit below 1 selects the default. This also guarantees progress: the loop always starts
    // on a character that is not a line break, so each piece holds at least one character.
    const size_t limit = size_t(maximumLineLength >= 1 ? maximumLineLength : kDefaultLongLineLimit);
    // Pieces up to the default limit are copied to the stack; longer ones (only
    // with a larger explicit limit) to a temporary string.
    char stackPiece[kDefaultLongLineLimit + 1];
    EngineString heapPiece(kMemTempAlloc);

    // Runs of line breaks count as one and leading ones are skipped, so blank lines are not
    // printed: "ab", two breaks and "cd" give just two lines.
    const char* cursor = text + strspn(text, "\r\n");
    while (*cursor != '\0')
    {
        const size_t lineLength = strcspn(cursor, "\r\n");
        const size_t pieceLength = lineLength < limit ? lineLength : limit;
        // The comparison is strict to leave room for the terminator.
        if (pieceLength < sizeof(stackPiece))
        {
            memcpy(stackPiece, cursor, pieceLength);
            stackPiece[pieceLength] = '\0';
            ConsolePrintLine("", stackPiece);
        }
        else
        {
            heapPiece.assign(cursor, pieceLength);
            ConsolePrintLine("", heapPiece.c_str());
        }
        cursor += pieceLength;
        // After a cut inside a long line there is no break to skip and the rest follows as the
        // next piece: with a limit of 4, "abcdefghij" prints as "abcd", "efgh" and "ij".
        if (*cursor == '\r' || *cursor == '\n')
            cursor += strspn(cursor, "\r\n");
    }
}

void SetStackTraceLogType(LogType type, StackTraceLogType kind)
{
    if (type >= 0 && type < kStackTraceTableSize)
        s_StackTraceLogTypes[type] = kind;
}

StackTraceLogType GetStackTraceLogType(LogType type)
{
    return StackTraceLogType(StackTraceEntry(type));
}

void SetAllStackTraceLogTypes(StackTraceLogType kind)
{
    for (int32_t& entry : s_StackTraceLogTypes)
        entry = kind;
}

void SetLogMessageHandler(LogMessageHandler handler)
{
    s_LogMessageHandler = handler;
}

void RemoveLogMessageHandler(LogMessageHandler handler)
{
    // Clears the handler only while it is still the installed one, so a late removal cannot drop a
    // handler that has since replaced it.
    if (s_LogMessageHandler == handler)
        s_LogMessageHandler = nullptr;
}

void SetRemoveLogEntriesCallback(RemoveLogEntriesCallback callback)
{
    s_RemoveLogEntries.store(callback);
}

void RemoveLogEntriesWithIdentifier(int32_t identifier)
{
    // The pointer is loaded once, so the null test and the call see the same callback even if
    // another thread replaces it in between.
    if (RemoveLogEntriesCallback callback = s_RemoveLogEntries.load())
        callback(identifier);
}

void SetScriptStackTraceProvider(ScriptStackTraceProvider provider)
{
    s_ScriptStackTraceProvider = provider;
}

void SetLogOutputHook(LogOutputHook hook)
{
    s_LogOutputHook = hook;
}

LogOutputHook GetLogOutputHook()
{
    return s_LogOutputHook;
}

namespace
{
void LogFromBelow(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode)
{
    LogMessage(message, errorNumber, file, line, mode);
}

void PrintFromBelow(const char* format, va_list args)
{
    // Uses the same kind as PrintToLog, so the output hook cannot tell such text from an ordinary
    // print.
    LogOutputV(kLogOutputKindPrint, format, args);
}

// "-stackTraceLogType": a value of exactly "None", "ScriptOnly" or "Full" sets the
// stack-trace kind of every log type; anything else leaves the log alone. Read each
// time the command line is set.
void ReadStackTraceLogTypeOption()
{
    if (!HasCommandLineArgument("stackTraceLogType"))
        return;
    const EngineString kind = GetFirstValueForCommandLineArgument("stackTraceLogType");
    if (kind == "None")
        SetAllStackTraceLogTypes(StackTraceLogType_None);
    else if (kind == "ScriptOnly")
        SetAllStackTraceLogTypes(StackTraceLogType_ScriptOnly);
    else if (kind == "Full")
        SetAllStackTraceLogTypes(StackTraceLogType_Full);
}

// The memory manager, the containers, the command line and the start-up registry sit
// below the log and report through the hook it installs here (Runtime/memory/LogHook.h);
// the command line tells the log its option through the listener. This file is in
// every program that logs, so the installer runs in each of them.
struct BelowLogInstaller
{
    BelowLogInstaller()
    {
        SetLogHook(LogHook{&LogFromBelow, &PrintFromBelow});
        SetCommandLineListener(&ReadStackTraceLogTypeOption);
    }
};

// Constructing this object during static initialisation does the work; nothing refers to it by
// name.
BelowLogInstaller s_BelowLogInstaller;
}
