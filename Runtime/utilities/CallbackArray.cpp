/*
 * Formats the fixed refusal text and hands it to the log hook, touching no list.
 */
#include "Runtime/utilities/CallbackArray.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/LogHook.h"

void ReportCallbackRegistrationFailed()
{
    EngineString message = FormatString("Callback registration failed. Increase kMaxCallback.");
    LogThroughHook(message.c_str(), 0, "", 172, 0x1);
}
