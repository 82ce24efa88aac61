#pragma once

#include <cstdarg>
#include <cstdint>

class EngineString;

// The one road by which every subsystem reports a message, warning, error, failed
// assertion or exception, and prints plain text to the player's output.
//
// A report's mode flags decide its log type and its output kind. The log gathers a
// stack trace as the type's stack-trace setting asks, runs the log callbacks of the
// global callback registry, hands a cleaned copy to the log output listeners,
// writes the decorated or plain text to the log stream and offers the message to
// the log-message handler. Any thread may log; there is no lock. A report made
// while a report nested inside another is being written on the same thread is
// dropped. Every written line is one formatted write on one C stream plus a flush.

enum LogType : int32_t
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
};

// The kind of stack trace gathered for a log type.
enum StackTraceLogType : int32_t
{
    StackTraceLogType_None = 0,
    StackTraceLogType_ScriptOnly = 1,
    StackTraceLogType_Full = 2,
};

// Tells the output hook what kind of text is being written.
enum LogOutputKind : int32_t
{
    kLogOutputKindDefault = 0, // errors and reports without a kind flag
    kLogOutputKindAssert = 1,
    kLogOutputKindWarning = 2,
    kLogOutputKindMessage = 3,
    kLogOutputKindPrint = 5, // PrintToLog and console lines: text with no log type
};

// One report. Built on the caller's stack and never stored; every text is borrowed.
struct LogMessageData
{
    const char* m_Message = "";
    // Appended after the message (after a line feed) for the handler and for the
    // cleaned text of an assertion; null appends nothing.
    const char* m_HandlerStackTrace = nullptr;
    // Appended after the message (after a line feed) for the decorated output;
    // null appends nothing.
    const char* m_OutputStackTrace = nullptr;
    int32_t m_ErrorNumber = 0;
    // The file the report is attributed to; the empty string when there is none.
    const char* m_File = "";
    int32_t m_Line = 0;
    int32_t m_Mode = 0;
    int32_t m_InstanceID = 0;
    // Not read by the log; handed to the handler and visible to the callbacks.
    int32_t m_Identifier = 0;
    void* m_Context = nullptr;
    bool m_NotifyCallbacks = true;
};

// Receives every written report: the message with its handler stack trace.
typedef void (*LogMessageHandler)(const EngineString& message, int32_t errorNumber, const char* file, int32_t line,
    int32_t mode, int32_t instanceID, int32_t identifier, void* context);
// Fills in the script stack traces of a report whose type asks for script-only
// traces; it may replace the file and line the report is attributed to.
typedef void (*ScriptStackTraceProvider)(const EngineString& message, EngineString& handlerStackTrace,
    EngineString& outputStackTrace, int32_t errorNumber, EngineString& file, int32_t& line, int32_t mode,
    int32_t instanceID);
// Sees every write before it happens; false suppresses the write. The argument
// list is a copy the hook may consume.
typedef bool (*LogOutputHook)(LogOutputKind kind, const char* format, va_list args);

// The single entry to the log. Allocates nothing itself: the record lives on the
// stack, with empty (not null) stack traces, and the callbacks are notified.
void LogMessage(const char* message, int32_t errorNumber, const char* file, int32_t line, int32_t mode,
    int32_t instanceID = 0, int32_t identifier = 0, void* context = nullptr);
// A failed assertion: LogMessage with mode 0x2 and nothing else set.
void ReportAssertionFailure(const char* message, const char* file, int32_t line);
// Gathers the stack traces the report's type asks for, then writes it.
void ReportLogMessage(const LogMessageData& record);
// The final output step, for records that already carry their stack traces.
void WriteLogMessage(const LogMessageData& record);

// Decisions from the mode flags; the two are independent of each other.
LogType LogTypeFromMode(int32_t mode);
LogOutputKind LogOutputKindFromMode(int32_t mode);

// Prints formatted text with no log type (output kind Print).
void PrintToLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The output primitive every written line goes through: the output hook, then one
// formatted write to the log stream and a flush.
void LogOutputV(LogOutputKind kind, const char* format, va_list args);
// LogOutputV with a fixed output kind.
void LogOutputDefault(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogOutputAssert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogOutputWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogOutputMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogOutputMessageV(const char* format, va_list args);
// Writes the text and a line feed with output kind Print; the first argument is
// not read.
void ConsolePrintLine(const char* ignored, const char* text);
// Prints each line of the text through ConsolePrintLine, skipping empty lines and
// cutting lines longer than the limit into pieces of at most that length. A limit
// of -1 (or any other value below 1) means 1023.
void PrintLongTextByLines(const char* text, int32_t maximumLineLength);

// The process-wide stack-trace setting per log type (six entries, types 0 to 5).
// A type outside that range is never stored and reads as none. Stored values other
// than ScriptOnly and Full gather no trace; any value other than none selects the
// decorated output form.
void SetStackTraceLogType(LogType type, StackTraceLogType kind);
StackTraceLogType GetStackTraceLogType(LogType type);
void SetAllStackTraceLogTypes(StackTraceLogType kind);

// The three hooks; each holds one function and starts empty.
void SetLogMessageHandler(LogMessageHandler handler);
// Empties the handler only if this very handler is installed.
void RemoveLogMessageHandler(LogMessageHandler handler);
// Installs the provider, or clears it with null.
void SetScriptStackTraceProvider(ScriptStackTraceProvider provider);
void SetLogOutputHook(LogOutputHook hook);
LogOutputHook GetLogOutputHook();
