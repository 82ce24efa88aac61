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
    // Copies up to capacity value pointers of the key in order; returns how many.
    static size_t GetValues(const char* key, const char** out, size_t capacity);
    // The name of the index-th key in insertion order, or null.
    static const char* GetKeyName(size_t index);

    // Creates the key when missing and appends a non-null value; a null key does
    // nothing.
    static void Append(const char* key, const char* value);
    // Like Append, after removing every existing value of the key.
    static void Set(const char* key, const char* value);
    // The same with explicit lengths (the texts need not be terminated).
    static void Append(const char* key, size_t keyLength, const char* value, size_t valueLength);
    static void Set(const char* key, size_t keyLength, const char* value, size_t valueLength);

    // Adds command-line arguments (without the program name): an option ("-" and a
    // character that is not a digit) replaces its key's values with those following it.
    static void ParseArgs(const char* const* argv, int argc);
    // Adds the "key=value" lines of a boot text, then the arguments.
    static void ParseText(const char* const* argv, int argc, const char* text);
    // False when the file cannot be read; otherwise parses it with the arguments.
    // A file whose size cannot be found counts as one that cannot be opened; only the
    // bytes actually read are parsed.
    static bool ReadFile(const char* const* argv, int argc, const char* path);
    // Writes "key=value" per value in order ("key=" for a key without values); false
    // when the file cannot be opened for writing.
    static bool WriteFile(const char* path);

    static void InitFromArgs(const char* const* argv, int argc) { ParseArgs(argv, argc); }
    static void InitFromText(const char* const* argv, int argc, const char* text) { ParseText(argv, argc, text); }
    static bool InitFromFile(const char* const* argv, int argc, const char* path) { return ReadFile(argv, argc, path); }
    // Formats the path by printf rules, then ReadFile; false when formatting fails.
    static bool InitFromFileAndArgs(const char* const* argv, int argc, const char* pathFormat, ...)
        __attribute__((format(printf, 3, 4)));

    // True for null (a key given without a value) and "true", "yes", "1"; false for
    // "false", "no", "0" (ignoring case); any other text gives the default.
    static bool ParseBool(const char* value, bool defaultValue);
    // The number read with "%u", "%d", "%llu", "%lld"; the default for null or when
    // nothing can be read.
    static unsigned ParseUInt32(const char* value, unsigned defaultValue);
    static int ParseInt32(const char* value, int defaultValue);
    static unsigned long long ParseUInt64(const char* value, unsigned long long defaultValue);
    static long long ParseInt64(const char* value, long long defaultValue);

    // Empties the store (tests, and the process's end).
    static void Clear();
};

// A typed view of one key: its name and the default its value falls back to.
template<class T>
class BootConfigParameter;

// The boolean view: the key's first value read with BootConfig::ParseBool when the key
// exists, else the default.
template<>
class BootConfigParameter<bool>
{
public:
    BootConfigParameter(const char* key, bool defaultValue) : m_Key(key), m_Default(defaultValue) {}
    bool Get() const { return BootConfig::HasKey(m_Key) ? BootConfig::ParseBool(BootConfig::GetValue(m_Key, 0), m_Default) : m_Default; }
    const char* GetKey() const { return m_Key; }

private:
    const char* m_Key;
    bool m_Default;
};

extern const BootConfigParameter<bool> kWaitForNativeDebugger;  // "wait-for-native-debugger"
extern const BootConfigParameter<bool> kWaitForManagedDebugger; // "wait-for-managed-debugger"
