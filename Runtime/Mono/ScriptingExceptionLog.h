#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

namespace scripting
{
// Logs a managed exception as one exception entry: its message (after the prefix,
// when one is given, with no separator), the engine's processed stack trace for the
// listeners and the raw one for the output, and the file and line of the script
// frame to blame, attributed to an engine object's instance id (0: none). The log's
// own stack-trace capture is not used. Without the engine's managed extraction the
// message names the exception's class and message. Null does nothing.
void LogException(ManagedExceptionPtr exception, int32_t instanceID, const char* prefix = nullptr,
    bool notifyLogCallbacks = true);
void LogException(ManagedObjectPtr exception, int32_t instanceID, const char* prefix = nullptr,
    bool notifyLogCallbacks = true);
} // namespace scripting
