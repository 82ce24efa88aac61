#pragma once

#include <cstdint>

// RAM in use (total minus free) in megabytes, as sysinfo reports it. When it cannot
// be read, logs a warning and answers 0.
int32_t GetUsedRAMInMB();
