#pragma once

// The error messages of the device layer: logged as errors, with no file or line.

#include "Runtime/threads/Log.h"

inline void LogDeviceError(const char* message)
{
    LogMessage(message, 0, "", 0, 1);
}
