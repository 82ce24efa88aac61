#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// Free text helpers used throughout the player: byte-wise and ASCII
// case-insensitive comparison, decimal and hexadecimal conversion, readable byte
// sizes and narrowing of UTF-16 text. All of them are reentrant, keep no state and
// never depend on the C locale, except where they forward to the C library's
// strtol or printf families. Case folding touches only 'A' to 'Z'; bytes of 128
// and above compare unchanged.

// ASCII-only case mapping: every byte outside 'A'..'Z' (resp. 'a'..'z') is
// returned unchanged. Branch-free, for use on every byte of a text.
inline char ToLower(char c)
{
    return char(c + (uint8_t(c - 'A') < 26u) * 32);
}

inline char ToUpper(char c)
{
    return char(c - (uint8_t(c - 'a') < 26u) * 32);
}

// A copy under the source's label with 'A'..'Z' lowered and every other byte
// unchanged. The copy owns its characters even when the source is a reference.
EngineString ToLower(const EngineString& text);

// Comparisons return the difference of the first unequal bytes, taken as
// unsigned values, and 0 when the texts are equal up to and including the
// terminator (or, for the N forms, over the first n bytes; 0 for n = 0).
int StrCmp(const char* a, const char* b);
int StrICmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, size_t n);
int StrNICmp(const char* a, const char* b, size_t n);

// True when text starts with every byte of prefix; an empty prefix always matches.
bool BeginsWith(const char* text, const char* prefix);
bool BeginsWithCaseInsensitive(const char* text, const char* prefix);

// False when the text is shorter than the suffix; otherwise compares the last
// suffixLength bytes as strncmp does, so a terminator shared by both ends the
// comparison early.
bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength);

// The C library's strstr.
const char* StrStr(const char* text, const char* pattern);
char* StrStr(char* text, const char* pattern);

// First position in text where pattern occurs ignoring ASCII case. Returns text
// itself for a null or empty pattern, null for an empty text or no occurrence.
const char* StrIStr(const char* text, const char* pattern);
char* StrIStr(char* text, const char* pattern);

// True for an optional leading '+' or '-', then decimal digits with at most one
// '.' or ',' among them, and at least one digit. Anything else, including white
// space and the empty text, is false.
bool IsNumber(const EngineString& text);
bool IsNumber(const char* text);

// Decimal text to integers through strtol/strtoul/strtoll/strtoull in base 10
// (leading white space, optional sign, digits up to the first other character,
// 0 without digits); the 32-bit forms keep the low 32 bits of the 64-bit result.
int32_t StringToInt(const char* text);
uint32_t StringToUInt(const char* text);
int64_t StringToInt64(const char* text);
uint64_t StringToUInt64(const char* text);

// Locale-independent decimal parser: optional sign, digits, optional '.' and
// fraction digits; no exponent, and ',' is not a separator. Text without digits
// gives 0. When charactersUsed is not null it receives the number of characters
// consumed (sign, digits, '.', fraction digits).
float StringToFloat(const char* text, int32_t* charactersUsed = nullptr);

// Numbers to text (label String), at most 254 characters.
EngineString IntToString(int32_t value);        // "%i"
EngineString UIntToString(uint32_t value);      // "%u"
EngineString Int64ToString(int64_t value);      // "%lli"
EngineString UInt64ToString(uint64_t value);    // "%llu"
EngineString DoubleToString(double value);      // "%f"
// "NaN", "-Infinity" and "Infinity" for values outside the finite float range;
// otherwise the printf format applied to the value widened to double.
EngineString FloatToString(float value, const char* format = "%f");

// Reads 2 x byteCount hex digits (either case), high nibble first, into bytes.
// The characters are not validated; callers pass hex digits only.
void HexStringToBytes(const char* hex, size_t byteCount, void* bytes);
// Writes 2 x count lower-case hex digits, high nibble first; no terminator.
void BytesToHexString(const void* bytes, size_t count, char* hex);
// The same into a new string (label String) of length 2 x count.
EngineString BytesToHexEngineString(const void* bytes, size_t count);
// 32 or 40 lower-case hex digits of an MD5 or SHA-1 digest (label String).
EngineString DigestToHexString(const uint8_t (&digest)[16]);
EngineString DigestToHexString(const uint8_t (&digest)[20]);

// A byte count as readable text: "Unknown" for negative counts (label String),
// otherwise "N B", "x.x KB", "x.x MB" or "x.xx GB" (label TempAlloc).
EngineString FormatBytes(int64_t bytes);

// Copies each UTF-16 unit as one byte. Stops and returns false at the first unit
// of 128 or more (the bytes before it are written); no terminator is written.
bool ConvertUTF16ToASCII(char* output, const uint16_t* units, size_t count);
// Copies the low byte of every unit without checking it; no terminator.
void ConvertUTF16ToBytesTruncating(char* output, const uint16_t* units, size_t count);
