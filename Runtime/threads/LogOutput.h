#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum LogType : int32_t;

// Where the log's text goes. Every line the log writes goes to one C stream, the
// log stream, which is standard output until a log file is chosen. Beside it the
// log hands a cleaned copy of every report (the message without file-and-line
// decoration) to the log output listeners. No lock: the stream and the listener
// list are changed on the main thread during start-up and shut-down only.

// The log stream; standard output when none has been chosen.
FILE* GetLogFile();
// The stream for the next write: when none has been chosen yet, standard output
// becomes the log stream.
FILE* AcquireLogStream();
// Makes the stream the log stream (null: none chosen, so the next write falls
// back to standard output). The caller keeps ownership of the stream.
void SetLogStream(FILE* stream);

// A receiver of the cleaned copy of every report. It is called on the logging
// thread, possibly from several threads at once; its result is ignored.
typedef bool (*LogOutputListener)(LogType type, const char* format, va_list args);

// Appends the listener; the list keeps insertion order and does not remove
// duplicates. At most kMaxLogOutputListeners entries; further ones are ignored.
constexpr int kMaxLogOutputListeners = 16;
void AddLogOutputListener(LogOutputListener listener);
// Removes every entry that holds this function.
void RemoveLogOutputListener(LogOutputListener listener);
// Calls each listener from first to last with the type, the format and a fresh
// copy of the arguments.
void NotifyLogOutputListeners(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
