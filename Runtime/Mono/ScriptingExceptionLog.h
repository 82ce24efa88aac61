#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

namespace scripting
{
// Logs a managed exception as one exception entry (message and stack trace of
// GetExceptionMessageAndStackTrace), attributed to an engine object's instance id
// (0: none). When the managed extraction is not available the entry names the
// exception's class and message. Null does nothing.
void LogException(ManagedExceptionPtr exception, int32_t instanceID);
void LogException(ManagedObjectPtr exception, int32_t instanceID);
} // namespace scripting
