/*
 * Passes whatever path the log currently reports to the desktop's opener, checking nothing itself.
 */
#include "Runtime/services/ConsoleFile.h"

#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/EngineString.h"
#include "platform/linux/ProcessLauncher.h"

void OpenConsoleFile()
{
    const EngineString path(GetLogFilePath());
    OpenWithDefaultApplication(path);
}
