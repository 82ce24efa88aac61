#pragma once

#include <cstddef>

// The process-wide store of start-up options: filled once, early in main, from the
// data folder's "boot.config" and then from the command line, so that an argument
// overrides a line of the file. Keys match ignoring ASCII case; each key holds an
// ordered list of values (possibly none). Entries live in the C library's heap so
// that the store works before the memory manager is set up. Main thread only.
class BootConfig
{
public:
    static bool HasKey(const char* key);
    // The index-th value of the key; null when the key is missing or has fewer values.
    static const char* GetValue(const char* key, size_t index);
    // The key's first value equals text, ignoring ASCII case; false without a value.
    static bool ValueEquals(const char* key, const char* text);
    static size_t GetValueCount(const char* key);

    // Creates the key when missing and appends a non-null value; a null key does
    // nothing.
    static void Append(const char* key, const char* value);
    // Like Append, after removing every existing value of the key.
    static void Set(const char* key, const char* value);

    // Adds command-line arguments (without the program name): an option ("-" and a
    // character that is not a digit) replaces its key's values with those following it.
    static void ParseArgs(const char* const* argv, int argc);
    // Adds the "key=value" lines of a boot text, then the arguments.
    static void ParseText(const char* const* argv, int argc, const char* text);
    // False when the file cannot be read; otherwise parses it with the arguments.
    static bool ReadFile(const char* const* argv, int argc, const char* path);

    // Empties the store (tests, and the process's end).
    static void Clear();
};
