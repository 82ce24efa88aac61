#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The two text files of a cache, as lines: the cache info file at the cache root
// ("%llu\n%d\n%llu\n": expiration time, format 1, least recent use) and the version
// info file in each version folder (-1, last use, count, the names). Both come from
// disk and are outside input: every parse is bounded by the text it is given.

// The text's lines without their line feeds; empty lines are dropped.
typedef dynamic_array<EngineString> InfoFileLines;
void SplitInfoFileText(const char* text, size_t length, InfoFileLines& lines);
// The whole file split into lines; false when it cannot be read.
bool ReadInfoFileLines(const EngineString& path, InfoFileLines& lines);

// A decimal integer (an optional sign, then digits only) taken as its low 32 bits,
// sign-extended; false for any other text.
bool ParseInfoNumber(const EngineString& line, int64_t& value);

// The cache info: its first line, the expiration time. False without one.
bool ParseCacheInfo(const InfoFileLines& lines, int64_t& expirationTime);
// The version info (see ReadVersionInfoFile).
bool ParseVersionInfo(const InfoFileLines& lines, int64_t* time, dynamic_array<EngineString>* names);
// Line 2 of a version info file, else 0: all the index needs of it.
int64_t ParseVersionInfoTime(const InfoFileLines& lines);

EngineString FormatCacheInfo(int64_t expirationTime, int64_t leastRecentlyUsed);
EngineString FormatVersionInfo(const dynamic_array<EngineString>& names, int64_t time);

// A non-empty relative path none of whose components is "..": joined to a folder it
// stays inside it.
bool IsRelativePathInsideFolder(const EngineString& path);
