#include "Runtime/Mono/ScriptingExceptions.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kMessageBufferSize = 5120;

ManagedExceptionPtr CreateInImage(
    MonoImage* image, const char* nameSpace, const char* name, const char* format, va_list arguments)
{
    char message[kMessageBufferSize];
    vsnprintf(message, sizeof(message), format, arguments);
    return mono_exception_from_name_msg(image, nameSpace, name, message);
}

[[noreturn]] void RaiseInImage(
    MonoImage* image, const char* nameSpace, const char* name, const char* format, va_list arguments)
{
    mono_raise_exception(CreateInImage(image, nameSpace, name, format, arguments));
}

// One "(at file:line)" entry from position, or false. The file runs to the entry's
// last ':' (a drive letter keeps its colon), the line is the number after it.
bool ReadEntry(const char* text, const char*& position, EngineString& file, int32_t& line)
{
    const char* start = strstr(position, "(at ");
    if (start == nullptr || start[4] == '\0')
        return false;
    start += 4;
    const char* end = start;
    while (*end != '\0' && *end != ')' && *end != '\n')
        ++end;
    const char* colon = nullptr;
    for (const char* p = start; p < end; ++p)
    {
        if (*p == ':')
            colon = p;
    }
    if (colon == nullptr)
        return false;
    (void)text;
    file.assign(start, static_cast<size_t>(colon - start));
    ConvertBackslashesToSlashes(file);
    line = static_cast<int32_t>(strtol(colon + 1, nullptr, 10));
    position = colon + 1;
    return true;
}

bool HasColon(const EngineString& file)
{
    return strchr(file.c_str(), ':') != nullptr;
}
} // namespace

ManagedExceptionPtr scripting::CreateExceptionFromNameV(
    const char* nameSpace, const char* name, const char* format, va_list arguments)
{
    return CreateInImage(mono_get_corlib(), nameSpace, name, format, arguments);
}

ManagedExceptionPtr scripting::CreateExceptionFromName(const char* nameSpace, const char* name, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ManagedExceptionPtr exception = CreateExceptionFromNameV(nameSpace, name, format, arguments);
    va_end(arguments);
    return exception;
}

#define QUARN_CREATE_SYSTEM_EXCEPTION(function, className) \
    ManagedExceptionPtr scripting::function(const char* format, ...) \
    { \
        va_list arguments; \
        va_start(arguments, format); \
        ManagedExceptionPtr exception = CreateExceptionFromNameV("System", className, format, arguments); \
        va_end(arguments); \
        return exception; \
    }
QUARN_CREATE_SYSTEM_EXCEPTION(CreateArgumentException, "ArgumentException")
QUARN_CREATE_SYSTEM_EXCEPTION(CreateInvalidOperationException, "InvalidOperationException")
QUARN_CREATE_SYSTEM_EXCEPTION(CreateNullReferenceException, "NullReferenceException")
QUARN_CREATE_SYSTEM_EXCEPTION(CreateIndexOutOfRangeException, "IndexOutOfRangeException")
#undef QUARN_CREATE_SYSTEM_EXCEPTION

ManagedExceptionPtr scripting::CreateArgumentNullException(const char* parameterName)
{
    return mono_get_exception_argument_null(parameterName);
}

ManagedExceptionPtr scripting::CreateNullReferenceExceptionForObject(ManagedObjectPtr)
{
    return mono_exception_from_name_msg(mono_get_corlib(), "System", "NullReferenceException", "");
}

void scripting::RaiseException(ManagedExceptionPtr exception)
{
    mono_raise_exception(exception);
}

void scripting::RaiseExceptionFromNameV(const char* nameSpace, const char* name, const char* format, va_list arguments)
{
    RaiseInImage(mono_get_corlib(), nameSpace, name, format, arguments);
}

void scripting::RaiseExceptionFromName(const char* nameSpace, const char* name, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    RaiseExceptionFromNameV(nameSpace, name, format, arguments);
}

void scripting::RaiseSystemExceptionV(const char* name, const char* format, va_list arguments)
{
    RaiseExceptionFromNameV("System", name, format, arguments);
}

#define QUARN_RAISE_EXCEPTION(function, nameSpace, className) \
    void scripting::function(const char* format, ...) \
    { \
        va_list arguments; \
        va_start(arguments, format); \
        RaiseExceptionFromNameV(nameSpace, className, format, arguments); \
    }
QUARN_RAISE_EXCEPTION(RaiseNullReferenceException, "System", "NullReferenceException")
QUARN_RAISE_EXCEPTION(RaiseArgumentException, "System", "ArgumentException")
QUARN_RAISE_EXCEPTION(RaiseInvalidOperationException, "System", "InvalidOperationException")
QUARN_RAISE_EXCEPTION(RaiseIndexOutOfRangeException, "System", "IndexOutOfRangeException")
QUARN_RAISE_EXCEPTION(RaiseNotImplementedException, "System", "NotImplementedException")
QUARN_RAISE_EXCEPTION(RaiseInvalidCastException, "System", "InvalidCastException")
QUARN_RAISE_EXCEPTION(RaiseSecurityException, "System.Security", "SecurityException")
#undef QUARN_RAISE_EXCEPTION

void scripting::RaiseArgumentNullException(const char* parameterName)
{
    mono_raise_exception(mono_get_exception_argument_null(parameterName));
}

void scripting::RaiseObjectDisposedException(ManagedStringPtr objectName, ManagedStringPtr message)
{
    mono_raise_exception(mono_exception_from_name_two_strings(mono_get_corlib(), "System", "ObjectDisposedException",
        reinterpret_cast<MonoString*>(objectName), reinterpret_cast<MonoString*>(message)));
}

// The engine's assembly is loaded by the MonoManager; until it is, the exception is
// a System.Exception of the core library.
void scripting::RaiseQuarnException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    RaiseInImage(mono_get_corlib(), "System", "Exception", format, arguments);
}

void scripting::RaiseNullReferenceExceptionForObject(ManagedObjectPtr object)
{
    mono_raise_exception(CreateNullReferenceExceptionForObject(object));
}

// The managed extraction (StackTraceUtility of the engine's core assembly) is reached
// through the MonoManager's core classes table; without it the record is left empty.
void scripting::GetExceptionMessageAndStackTrace(ManagedExceptionPtr, ManagedExceptionInfo& info)
{
    info.message.clear();
    info.stackTrace.clear();
    info.rawStackTrace.clear();
    info.errorNumber = 0;
    info.file.clear();
    info.line = 0;
}

bool scripting::ExtractFileAndLineFromStackTrace(const EngineString& stackTrace, int32_t* line, EngineString& file)
{
    if (!VirtualFileSystemExists())
        return false;
    const char* text = stackTrace.c_str();
    const char* position = text;
    EngineString entryFile;
    int32_t entryLine = 0;
    if (!ReadEntry(text, position, entryFile, entryLine))
        return false;
    file = entryFile;
    *line = entryLine;

    const EngineString currentDirectory = GetCurrentDirectory();
    if (currentDirectory.empty() || strncmp(file.c_str(), currentDirectory.c_str(), currentDirectory.size()) == 0 ||
        file.empty() || !HasColon(file))
        return true;
    while (ReadEntry(text, position, entryFile, entryLine))
    {
        if (HasColon(entryFile))
            continue;
        file = entryFile;
        *line = entryLine;
        return true;
    }
    return true;
}
