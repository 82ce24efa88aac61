#pragma once

#include <cstdint>

namespace networking
{
// A formatted line straight to the log in the given mode (1 an error, 4 a plain line),
// whatever a manager's debug level (the manager's own LogInfo and LogError follow it).
void LogDirect(int32_t mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace networking
