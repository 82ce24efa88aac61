/*
 * Switches the log to a file and reports the outcome on the given streams.
 */
#include "Runtime/player/LogFileChoice.h"

#include "Runtime/threads/LogOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool SendLogToFile(const char* path, FILE* errors, FILE* said)
{
    // Cleared first, so that a stale code from an earlier call is not reported as the reason.
    errno = 0;
    if (SetLogFile(path) != nullptr)
    {
        if (said != nullptr)
        {
            fprintf(said, "Logging to %s\n", path);
            fflush(said);
        }
        return true;
    }
    // The log stream is now none chosen, which writes to standard output.
    const int error = errno;
    char buffer[128];
    // This form of strerror_r returns the message, which need not be in buffer.
    const char* reason = error != 0 ? strerror_r(error, buffer, sizeof(buffer)) : "unknown error";
    fprintf(errors, "Unable to open the log file '%s': %s - the log goes to standard output\n", path, reason);
    fflush(errors);
    return false;
}
