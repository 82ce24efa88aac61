#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdarg>
#include <cstdint>

// Managed exceptions: created by namespace and class name with a printf-formatted
// message (cut at 5119 bytes), raised into the calling script, and turned back into
// text for the log. Raising never returns: the runtime unwinds to the managed caller
// of the internal call without running C++ destructors, so a caller must hold
// nothing that needs clean-up when it raises.

// What the log shows of a managed exception.
struct ManagedExceptionInfo
{
    EngineString message;
    EngineString stackTrace;
    EngineString rawStackTrace;
    int32_t errorNumber = 0;
    EngineString file;
    int32_t line = 0;
};

namespace scripting
{
ManagedExceptionPtr CreateExceptionFromNameV(const char* nameSpace, const char* name, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
ManagedExceptionPtr CreateExceptionFromName(const char* nameSpace, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
ManagedExceptionPtr CreateArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
ManagedExceptionPtr CreateInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
ManagedExceptionPtr CreateNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
ManagedExceptionPtr CreateIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
ManagedExceptionPtr CreateArgumentNullException(const char* parameterName);
ManagedExceptionPtr CreateNullReferenceExceptionForObject(ManagedObjectPtr object);
// QuarnEngine.QuarnException of the engine's assembly; without it loaded, a
// System.Exception with the same message.
ManagedExceptionPtr CreateQuarnException(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void RaiseException(ManagedExceptionPtr exception);
[[noreturn]] void RaiseExceptionFromNameV(const char* nameSpace, const char* name, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
[[noreturn]] void RaiseExceptionFromName(const char* nameSpace, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseSystemExceptionV(const char* name, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
[[noreturn]] void RaiseNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseNotImplementedException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseInvalidCastException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentNullException(const char* parameterName);
[[noreturn]] void RaiseObjectDisposedException(ManagedStringPtr objectName, ManagedStringPtr message);
// QuarnEngine.QuarnException of the engine's assembly; without it loaded, a
// System.Exception with the same message.
[[noreturn]] void RaiseQuarnException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The exception of an internal call whose wrapper has lost its native object: a
// NullReferenceException with an empty message.
[[noreturn]] void RaiseNullReferenceExceptionForObject(ManagedObjectPtr object);

// A NullReferenceException with the message "(null)" when the argument is null.
template <typename Reference>
inline void RaiseIfNullArgument(Reference argument)
{
    if (argument == nullptr)
        RaiseNullReferenceException("(null)");
}
inline void RaiseIfNullTypeArgument(ManagedTypeObjectPtr argument)
{
    RaiseIfNullArgument(argument);
}

// Fills the record from the managed stack-trace extraction (when it is available).
void GetExceptionMessageAndStackTrace(ManagedExceptionPtr exception, ManagedExceptionInfo& info);
// Whether the engine's managed extraction is reachable (the MonoManager and its core
// classes table with StackTraceUtility).
bool HasManagedExceptionExtraction();
// The file and line of the script frame to blame ("(at file:line)" entries);
// false, with the outputs untouched, when there is none.
bool ExtractFileAndLineFromStackTrace(const EngineString& stackTrace, int32_t* line, EngineString& file);
} // namespace scripting
