/*
 * Turns a managed exception into a single log record and writes it. LogException first has the
 * engine's managed extraction fill in message, stack traces and script position, and falls back to
 * DescribeException only when that extraction is unavailable. The prefix goes on last, so it
 * precedes either kind of message.
 */
#include "Runtime/Mono/ScriptingExceptionLog.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
// The exception log type with bit 0x100.
constexpr int32_t kExceptionLogMode = 0x20100;


// "Namespace.Class: Message", read through the exception's own Message property.
EngineString DescribeException(MonoObject* exception)
{
    MonoClass* klass = mono_object_get_class(exception);
    EngineString text(mono_class_get_namespace(klass));
    if (!text.empty())
        text += ".";
    text += mono_class_get_name(klass);
    ManagedMethodPtr getter = scripting::FindMethod(klass, "get_Message", 0);
    if (getter == nullptr)
        return text;
    MonoObject* thrown = nullptr;
    // The virtual lookup makes an override of the property in a derived exception class run. If
    // the getter itself throws, the exception lands in thrown and the text stays at the class
    // name.
    MonoObject* message =
        mono_runtime_invoke(mono_object_get_virtual_method(exception, getter), exception, nullptr, &thrown);
    if (thrown == nullptr && message != nullptr)
    {
        text += ": ";
        text += scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(message));
    }
    return text;
}
} // namespace

void scripting::LogException(
    ManagedExceptionPtr exception, int32_t instanceID, const char* prefix, bool notifyLogCallbacks)
{
    if (exception == nullptr)
        return;
    ManagedExceptionInfo info;
    GetExceptionMessageAndStackTrace(exception, info);
    // Both tests matter: with extraction available, an empty message is taken as the real one and
    // kept.
    if (info.message.empty() && !HasManagedExceptionExtraction())
        info.message = DescribeException(reinterpret_cast<MonoObject*>(exception));
    if (prefix != nullptr)
        info.message.insert(0, prefix, strlen(prefix));
    // The record is filled with pointers into info's strings, so changes to info, such as the
    // prefix, have to come before this point.
    LogMessageData record;
    record.m_Message = info.message.c_str();
    record.m_HandlerStackTrace = info.stackTrace.c_str();
    record.m_OutputStackTrace = info.rawStackTrace.c_str();
    record.m_ErrorNumber = info.errorNumber;
    record.m_File = info.file.c_str();
    record.m_Line = info.line;
    record.m_Mode = kExceptionLogMode;
    record.m_InstanceID = instanceID;
    record.m_Identifier = 0;
    record.m_Context = nullptr;
    record.m_NotifyCallbacks = notifyLogCallbacks;
    WriteLogMessage(record);
}

void scripting::LogException(
    ManagedObjectPtr exception, int32_t instanceID, const char* prefix, bool notifyLogCallbacks)
{
    LogException(reinterpret_cast<ManagedExceptionPtr>(exception), instanceID, prefix, notifyLogCallbacks);
}
