#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstddef>
#include <cstdint>

// Free functions that assemble and take apart text: joining, trimming, splitting,
// replacing, escaping, Base64, a URL scheme test and a keyed byte scrambler. None of
// them reports an error: malformed input is handled by the rules of each function. No
// state; any thread, as long as no thread changes a string another one reads.
//
// White space means the bytes 9 to 13 and 32, tested without the C locale. Character
// sets are terminated lists of bytes. Results from a cut of a string carry that
// string's label ("the source's label"); the others say which label they carry.

// a followed by b (label String), allocated once. A null pointer counts as empty.
EngineString StringConcat(const char* a, const char* b);
// A copy of a (its label; a reference stays shared), then the separator when a and b
// are both non-empty, then b.
EngineString JoinWithSeparator(const EngineString& a, const EngineString& separator, const EngineString& b);

// The text without leading and trailing bytes of the set, under the source's label;
// the empty string (label String) when nothing else is left. An empty set keeps the
// whole text.
EngineString Trim(const EngineString& text, const char* set);
// The text without any white space. Without white space in it the result is a copy of
// the text (its label, a reference shared); otherwise a new string under String. The
// part after the last white space is taken up to its first zero byte.
EngineString RemoveWhitespace(const EngineString& text);

// Appends the non-empty pieces between separators to pieces, in order, each under the
// source's label. maximumCount 1 gives the whole text as one piece; k above 1 gives at
// most k pieces, the last holding the rest of the text from just after the separator
// that ended piece k - 1 (separators included); 0 or below gives no limit.
void SplitString(const EngineString& text, char separator, dynamic_array<EngineString>& pieces, int32_t maximumCount = 0);
// SplitString with every byte of the set acting as a separator.
void SplitStringAny(const EngineString& text, const char* separators, dynamic_array<EngineString>& pieces, int32_t maximumCount = 0);
// Splits command-line style text: arguments are separated by white space outside
// double quotes, every double quote is then removed, and each argument is appended
// under String. Quotes escape nothing else; an unclosed quote runs to the end, and a
// lone pair of quotes gives an empty argument.
void SplitArguments(const EngineString& text, dynamic_array<EngineString>& arguments);

// Replaces every non-overlapping occurrence of find at or after start, searching on
// after each match; the text keeps its label. Nothing happens (and nothing is
// allocated) for an empty find or when find does not occur. One-byte find and
// replacement are overwritten in place; otherwise the new text is built in a scratch
// string under String (ReplaceAll) or TempAlloc (ReplaceAllTempAlloc).
void ReplaceAll(EngineString& text, const char* find, const char* replacement, size_t start = 0);
void ReplaceAll(EngineString& text, const EngineString& find, const EngineString& replacement, size_t start = 0);
void ReplaceAllTempAlloc(EngineString& text, const char* find, const char* replacement, size_t start = 0);
void ReplaceAllTempAlloc(EngineString& text, const EngineString& find, const EngineString& replacement, size_t start = 0);

// Writes carriage return, line feed and backslash as the two-character sequences
// "\r", "\n" and "\\". A text without them is left untouched.
void EscapeString(EngineString& text);
// The reverse of EscapeString. A backslash before any other byte stays together with
// that byte, and a backslash at the very end stays.
void UnescapeString(EngineString& text);
// Copies printable ASCII (32 to 126) and well-formed UTF-8 sequences (no overlong
// forms; no surrogates, U+FFFE or U+FFFF in three bytes) and writes every other byte
// as "%" and two upper-case hex digits. Result label TempAlloc.
EngineString PercentEscapeNonPrintable(const char* text);
// Replaces output's text (output keeps its label) with the standard Base64 encoding of
// the bytes, padded with '='. A lineLength above 0 puts lineSeparator between lines of
// lineLength / 4 groups of four characters (lengths 1 to 3 count as 4); 0 or below
// gives one line.
void Base64Encode(const void* bytes, size_t count, EngineString& output, int32_t lineLength, const EngineString& lineSeparator);

// True when the text starts with one or more letters (isalpha) followed by "://".
bool HasURLScheme(const EngineString& text);
bool HasURLScheme(const char* text);

// output[i] = (i + key[i % keyLength]) XOR input[i], the sum taken modulo 256; applying
// it twice with the same key gives the input back. output may be input. An empty key
// is refused: false, and output is not written.
bool ScrambleBytes(const void* key, size_t keyLength, const void* input, size_t length, void* output);
// Scrambles data with key and writes it as lower-case hex (two digits per byte) into
// output, which keeps its label. False, with output unchanged, for an empty key.
bool ScrambleToHex(const EngineString& key, const EngineString& data, EngineString& output);
// Reads hex digits (either case, two per byte; a trailing odd digit is ignored) and
// unscrambles them with key into output. False, with output unchanged, for an empty key.
bool UnscrambleFromHex(const EngineString& key, const EngineString& hex, EngineString& output);

// CanonicalizePath of DeletePathRoot of the path.
EngineString NormalizeAndResolvePath(const EngineString& path, bool dropRoot);
