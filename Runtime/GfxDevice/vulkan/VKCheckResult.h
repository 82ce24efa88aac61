#pragma once

#include <cstdint>

// The Vulkan error report. A checked Vulkan call hands its result to
// VKCheckResult, which writes one line of the player log for every result but
// VK_SUCCESS (positive status codes included) and lets the caller go on; it never
// aborts, retries or marks the device lost. A caller that expects a status (an
// out-of-date swap chain, an image not ready yet) tests for it itself and hands
// over only the rest. Any thread.

// The standard name of a result, or "Unknown error" for a value outside the table.
// The names are static strings.
const char* VKResultToString(int32_t result);

// Writes "Vulkan error %s (%d) file: %s, line: %d\n" unless the result is 0.
void VKReportResult(int32_t result, const char* sourceFile, int32_t line);

// The check placed behind a call: the source unit (the reporting file's path
// without extension, e.g. "Runtime/GfxDevice/vulkan/VKContext") and the line of
// the check itself.
#define VKCheckResult(result, sourceUnit) VKReportResult(static_cast<int32_t>(result), sourceUnit, __LINE__)
