#pragma once

#include "Runtime/utilities/ScriptingStringServices.h"

#include <cstddef>
#include <cstdint>

// Reduces strings to 32-bit keys with the CRC-32 of CRC32.h. Both forms give the
// CRC-32 of the text's UTF-8 bytes, so a C string and a managed string with the same
// text have the same checksum.

// 0 for a null pointer; otherwise the CRC-32 of the bytes before the terminating NUL.
uint32_t ComputeCRC32OfString(const char* text);

// 0 for a null string. An all-ASCII text is checksummed over the low byte of each
// UTF-16 unit without conversion; any other text is converted to UTF-8 through the
// scripting runtime first.
uint32_t ComputeCRC32OfScriptString(ManagedStringPtr string);

// True when every unit is below 128 (also for count 0).
bool IsASCII(const uint16_t* units, size_t count);
