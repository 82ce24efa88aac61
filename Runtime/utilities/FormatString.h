#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdarg>
#include <cstddef>

// printf-style formatting into caller buffers and into new strings. Every
// function works on a copy of a passed argument list, so the caller's list stays
// usable afterwards. Reentrant; no state.

// The C library's vsnprintf / snprintf; returns their result.
int VsnPrintf(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int SnPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The length the formatted text would have, or -1 when the C library reports an
// error.
int VsnPrintfLength(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Formats on the stack and returns a new string (label String) allocated once at
// exactly the result's length (short results stay inline). The output is cut
// after 10239 characters without notice. This is how nearly every log message is
// built.
EngineString FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
EngineString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As FormatString, but the result carries the label TempAlloc.
EngineString FormatStringFixedBuffer(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats with numbered placeholders "{0}" to "{9}" replaced by C-string
// arguments; the argument list ends at a null pointer or after 10 arguments.
//   "{{" and "}}" give "{" and "}"; a single "}" is copied.
//   "{d...}" with d below the argument count gives argument d; whatever follows
//   the digit up to the closing "}" is ignored ("{0,8}" is argument 0).
//   "{d...}" with d not below the count is copied, closed with "}".
//   "{x...}" with a non-digit x gives nothing; an unclosed group drops the rest.
// Without arguments the format is returned unchanged. Result label: String.
EngineString FormatPlaceholders(const char* format, ...) __attribute__((sentinel));
