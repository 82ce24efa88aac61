#include "Runtime/utilities/CallbackArray.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/threads/Log.h"

void ReportCallbackRegistrationFailed()
{
    EngineString message = FormatString("Callback registration failed. Increase kMaxCallback.");
    LogMessage(message.c_str(), 0, "", 172, 0x1, 0, 0, nullptr);
}
