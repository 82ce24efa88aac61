#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class EngineString;
enum LogType : int32_t;

// Where the log's text goes. Every line the log writes goes to one C stream, the
// log stream: standard output until start-up chooses a log file. Beside it the log
// hands a cleaned copy of every report (the message without file-and-line
// decoration) to the log output listeners; one of them may write that copy to a
// second file, the cleaned log.
//
// No lock: the streams, the remembered path and the listener list are changed on the
// main thread during start-up and shut-down, before and after the threads that log
// exist (a failed write, below, moves the log off its file from any thread). Listeners
// run on whatever thread logs.

// Chooses the log stream. Null, "" and "-" choose standard output and leave the
// remembered path alone. Any other path closes the previous log file (never standard
// output), is remembered (label Log) and opened for writing ("w"); when that open
// fails the stream is null, so output falls back to standard output.
FILE* SetLogFile(const char* path);
// The log stream; standard output when none has been chosen.
FILE* GetLogFile();
// The stream for the next write: when none has been chosen yet, standard output
// becomes the log stream.
FILE* AcquireLogStream();
// Makes the stream the log stream without opening or closing anything (null: none
// chosen). The caller keeps ownership of the stream.
void SetLogStream(FILE* stream);

// After a write to the log stream failed (a full disk): when the stream is a log file,
// the log goes to standard output from then on and standard error is told once, with
// the path and the system's reason (error, an errno value). True when the caller should
// write its text again to the log stream; false when the stream is a standard one
// (nothing is to be done). Safe from any thread; the failed file stays open.
bool MoveLogOffUnwritableFile(FILE* stream, int error);

// The path last given to SetLogFile; "" when none.
const char* GetLogFilePath();
bool HasLogFilePath();
void SetLogFilePath(const char* path);
void SetLogFilePath(const EngineString& path);
void ClearLogFilePath();

// A receiver of the cleaned copy of every report. It may be called from several
// threads at once; its result is ignored.
typedef bool (*LogOutputListener)(LogType type, const char* format, va_list args);

// Appends the listener (duplicates are kept); the list is created on first use.
void AddLogOutputListener(LogOutputListener listener);
// Removes every entry that holds this function.
void RemoveLogOutputListener(LogOutputListener listener);
// Calls each listener from first to last with the type, the format and a fresh copy
// of the arguments.
void NotifyLogOutputListeners(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opening the cleaned log named on the command line: OpenCleanedLogFile
// (Runtime/files/CleanedLogFile.h), which needs the file system's folders.
// Keeps the stream as the cleaned log and appends WriteCleanedLogOutput to the listeners.
void SetCleanedLogFile(FILE* stream);
// Formats into the cleaned log and flushes it; the type is not read. True.
bool WriteCleanedLogOutput(LogType type, const char* format, va_list args);
// Closes the cleaned log when one is open and forgets it.
void CloseCleanedLogFile();
FILE* GetCleanedLogFile();

// The environment variable's value (label String); empty when unset or empty.
EngineString GetEnvironmentString(const char* name);
// QUARN_LOG_FILE and QUARN_CLEANED_LOG_FILE. The player does not consult them.
EngineString GetLogFileFromEnvironment();
EngineString GetCleanedLogFileFromEnvironment();

// Ends a redirection of standard output (puts back the saved descriptor and stream
// position); without one it only flushes standard output. Called before the batch
// mode abort message.
void RestoreStdout();
// Does nothing for an empty message. Otherwise logs the message as an error and,
// in batch mode only (IsBatchMode, Runtime/utilities/CommandLine.h), restores standard
// output, prints "Aborting batchmode due to failure" with it and ends the process with
// exit code 1.
void AbortBatchModeOnFailure(const EngineString& message);
// Writes the text to standard output as it was before any redirection.
void WriteToConsole(const char* text, int32_t length);

// Frees the listener list and the remembered path; closes neither stream. The very
// last step of the runtime's clean-up.
void CleanupLog();
