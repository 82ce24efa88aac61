/*
 * Creates and raises managed exceptions from native code, and reads message, stack trace and
 * script position back out of them. Creation formats the text into a fixed buffer and asks the
 * runtime for an exception class by name, from the core library or the engine's assembly. Reading
 * calls two managed helper methods found through the core classes table, which exists only once
 * the MonoManager does, and then scans the processed trace for "(at file:line)" entries. The Raise
 * functions hand control to the runtime and do not come back.
 */
#include "Runtime/Mono/ScriptingExceptions.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Longer messages are cut to 5119 characters plus the terminator.
constexpr size_t kMessageBufferSize = 5120;

// The text is formatted here because the runtime takes a finished message. Formatting uses up
// arguments, so a caller must not read the list again.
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
    // The outputs and position are written only after this test, so a failed read leaves them as
    // they were. An entry without a colon gives false, which ends a caller's loop.
    if (colon == nullptr)
        return false;
    (void)text;
    file.assign(start, static_cast<size_t>(colon - start));
    ConvertBackslashesToSlashes(file);
    line = static_cast<int32_t>(strtol(colon + 1, nullptr, 10));
    // Moving past the colon lets the next call find the following entry instead of this one again.
    position = colon + 1;
    return true;
}

// In an entry's file a colon marks a path with a drive letter; paths relative to the project have
// none.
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

// Each function generated here only creates its System exception; nothing is thrown until the
// caller raises or returns it to managed code.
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
    // Only the parameter name is supplied; the runtime provides the message text.
    return mono_get_exception_argument_null(parameterName);
}

// The object is ignored and the message is empty, so the result is the same kind of exception for
// whichever object is passed.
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

// Unlike the creating macro, this one takes the namespace as well, because SecurityException lives
// in System.Security.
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

// Both strings are already managed and go to the exception unchanged, with no formatting and no
// length limit from the message buffer.
void scripting::RaiseObjectDisposedException(ManagedStringPtr objectName, ManagedStringPtr message)
{
    mono_raise_exception(mono_exception_from_name_two_strings(mono_get_corlib(), "System", "ObjectDisposedException",
        reinterpret_cast<MonoString*>(objectName), reinterpret_cast<MonoString*>(message)));
}

namespace
{
// QuarnException lives in the engine's assembly, the first of the MonoManager's list;
// until that is loaded the exception is a System.Exception of the core library.
ManagedExceptionPtr CreateQuarnExceptionV(const char* format, va_list arguments)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engineImage = nullptr;
    if (manager != nullptr && !manager->GetAssemblyImages().empty())
        engineImage = manager->GetAssemblyImages()[0];
    // A null first image is treated like an empty list, and System.Exception is used.
    if (engineImage != nullptr)
        return CreateInImage(engineImage, "QuarnEngine", "QuarnException", format, arguments);
    return CreateInImage(mono_get_corlib(), "System", "Exception", format, arguments);
}
} // namespace

ManagedExceptionPtr scripting::CreateQuarnException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ManagedExceptionPtr exception = CreateQuarnExceptionV(format, arguments);
    va_end(arguments);
    return exception;
}

void scripting::RaiseQuarnException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ManagedExceptionPtr exception = CreateQuarnExceptionV(format, arguments);
    // The argument list is closed before raising because control does not return from
    // mono_raise_exception.
    va_end(arguments);
    mono_raise_exception(exception);
}

void scripting::RaiseNullReferenceExceptionForObject(ManagedObjectPtr object)
{
    mono_raise_exception(CreateNullReferenceExceptionForObject(object));
}

namespace
{
// StackTraceUtility's rows of the core classes table.
constexpr int32_t kCoreMethodPostprocessStacktrace = 148;
// These numbers index the core classes table, so they have to change together with its order of
// rows.
constexpr int32_t kCoreMethodExtractStringFromExceptionInternal = 149;

// A row of the core classes table; null while there is no MonoManager or no table.
ManagedMethodPtr StackTraceUtilityMethod(int32_t row)
{
    if (GetMonoManagerPtr() == nullptr)
        return nullptr;
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Method(row) : nullptr;
}

// The engine's own clean-up of a stack trace (its internal frames removed); the
// destination is left alone without the managed method, emptied when it throws.
void PostprocessStackTrace(const char* stackTrace, EngineString& destination)
{
    ManagedMethodPtr method = StackTraceUtilityMethod(kCoreMethodPostprocessStacktrace);
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    // Failures come back through the exception argument instead of being logged, since logging one
    // from here could lead back into this same extraction.
    call.SetLogExceptions(false);
    call.AddString(stackTrace);
    call.AddInt(1);
    ManagedObjectPtr exception = nullptr;
    scripting::ConvertStringToUTF8Into(destination, call.InvokeReturningManagedString(&exception));
}

// Copies the runtime's UTF-8 buffer before freeing it; a null string gives an empty result.
EngineString RuntimeUTF8(MonoString* string)
{
    if (string == nullptr)
        return EngineString();
    char* text = mono_string_to_utf8(string);
    EngineString result(text != nullptr ? text : "");
    mono_quarn_g_free(text);
    return result;
}
} // namespace

// Lets LogException tell a message that is really empty from one that could not be extracted.
bool scripting::HasManagedExceptionExtraction()
{
    return StackTraceUtilityMethod(kCoreMethodExtractStringFromExceptionInternal) != nullptr;
}

// Fills info in three stages: the managed extraction yields message and raw trace,
// PostprocessStackTrace cleans the trace, and the cleaned trace is searched for the file and line
// to report. Without the extraction method the message and traces end up empty.
void scripting::GetExceptionMessageAndStackTrace(ManagedExceptionPtr exception, ManagedExceptionInfo& info)
{
    MonoString* message = nullptr;
    MonoString* stackTrace = nullptr;
    if (ManagedMethodPtr extract = StackTraceUtilityMethod(kCoreMethodExtractStringFromExceptionInternal))
    {
        ManagedMethodCall call;
        call.ConstructForMethod(extract);
        call.SetLogExceptions(false);
        call.AddObject(reinterpret_cast<ManagedObjectPtr>(exception));
        // The managed method writes its two results through these references; they stay null if it
        // is never called.
        call.AddOutReference(&message);
        call.AddOutReference(&stackTrace);
        ManagedObjectPtr thrown = nullptr;
        call.Invoke(&thrown);
        // When the extraction itself throws, only the class of the second exception is logged, and
        // info is left as the caller passed it in.
        if (thrown != nullptr)
        {
            const EngineString text = FormatString("Couldn't extract exception string from exception (another "
                                                   "exception of class '%s' was thrown while processing the stack "
                                                   "trace)",
                GetClassName(GetObjectClass(thrown)));
            LogMessage(text.c_str(), 0, "", 567, 1, 0);
            return;
        }
    }
    EngineString processed;
    EngineString raw;
    EngineString file;
    int32_t line = 0;
    if (stackTrace != nullptr)
    {
        raw = RuntimeUTF8(stackTrace);
        if (!raw.empty())
        {
            PostprocessStackTrace(raw.c_str(), processed);
            // The processed trace is searched rather than the raw one, so frames removed by the
            // clean-up cannot be blamed. With no trace, file stays empty and line stays 0.
            ExtractFileAndLineFromStackTrace(processed, &line, file);
        }
    }
    info.message = RuntimeUTF8(message);
    info.stackTrace = processed;
    info.rawStackTrace = raw;
    info.errorNumber = 0;
    info.file = file;
    info.line = line;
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
    // The directory test is a case-sensitive prefix comparison. An unknown current directory also
    // settles for the first entry, since there is nothing to compare it with.
    if (currentDirectory.empty() || strncmp(file.c_str(), currentDirectory.c_str(), currentDirectory.size()) == 0 ||
        file.empty() || !HasColon(file))
        return true;
    // Continues from the position the first read left behind, so the search covers only later
    // entries.
    while (ReadEntry(text, position, entryFile, entryLine))
    {
        if (HasColon(entryFile))
            continue;
        file = entryFile;
        *line = entryLine;
        return true;
    }
    // No relative path followed, so the first entry stays as the answer.
    return true;
}
