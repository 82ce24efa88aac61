#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <istream>
#include <utility>

// The processor's frequency and model and a one-line description of the operating
// system, read anew on every call ("/proc/cpuinfo", uname and, where installed,
// "/usr/bin/lsb_release"). Any thread; failures fall back quietly.

typedef dynamic_array<std::pair<EngineString, EngineString>> KeyValueLines;

// Appends (key, value) for each line "key: value" of the stream: the key is the text
// before the first ":", the value the rest of the line; both without leading and
// trailing spaces and tabs. Lines without ":" or with nothing after it are skipped.
void ReadKeyValueLines(std::istream& input, KeyValueLines& lines);

// Megahertz of the first processor listed (the integer part); 0 when unknown.
int GetProcessorFrequencyMHz();
// The first processor's model name; empty when unknown.
EngineString GetProcessorType();
// "<system> <major>.<minor> <distribution> <64bit|32bit>", for example
// "Linux 6.1 Debian 12 64bit"; empty when uname fails.
EngineString GetOperatingSystemName();
// The same description, under the name the connected services' device report uses.
EngineString GetOperatingSystemDescription();
// The first processor's model name ("model name" of "/proc/cpuinfo"); empty when
// unknown.
EngineString GetProcessorModelName();
