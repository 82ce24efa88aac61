#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <map>
#include <set>

// One stored preference. Only the field of its kind counts; storing a value replaces
// the whole record, so a key takes the kind of the last value stored under it.
struct PreferenceValue
{
    enum Kind : int32_t
    {
        kInvalid = 0,
        kInt = 1,
        kFloat = 2,
        kString = 3,
    };

    int32_t kind = kInvalid;
    EngineString stringValue;
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

// An ordered key/value store of int, float and string preferences with a dirty flag
// and an XML file form. Keys are byte strings compared byte by byte (unsigned), a
// prefix before the longer key. The store has no lock: one thread at a time.
// None of the operations logs.
class PreferenceStore
{
public:
    // Any change makes the store dirty, also storing a value the key already holds.
    void SetInt(const EngineString& key, int32_t value);
    void SetFloat(const EngineString& key, float value);
    void SetString(const EngineString& key, const EngineString& value);

    // The stored value when the key holds one of that kind, else the default.
    int32_t GetInt(const EngineString& key, int32_t defaultValue) const;
    float GetFloat(const EngineString& key, float defaultValue) const;
    EngineString GetString(const EngineString& key, const EngineString& defaultValue) const;

    bool HasKey(const EngineString& key) const;
    // Dirty only when the key existed.
    void DeleteKey(const EngineString& key);
    // Dirty only when the store held a key.
    void DeleteAll();

    bool IsDirty() const { return m_Dirty; }
    size_t Count() const { return m_Values.size(); }

    // The whole file text, entries in key order.
    EngineString BuildFileText() const;
    // Writes the file text to a temporary file beside the path, flushes it to disk and
    // renames it over the path, so a failure at any point leaves the old file whole.
    // The result is what rewriting the file in place would leave: the old file's mode
    // (a new file's from the umask), and a path that is a symbolic link stays one, its
    // target replaced. False (with errno's text in *error when given) when any step
    // failed.
    bool WriteFile(const EngineString& path, EngineString* error = nullptr) const;
    // Parses the file and merges its entries into the store (a later entry of the
    // same key wins; keys the file lacks stay). False when the file cannot be loaded
    // or holds no element; the dirty flag is not touched. A text whose elements nest
    // deeper than kMaxElementDepth is refused before it is parsed (the parser recurses
    // once a level). A file that is there and refused (too deep, no XML, no element)
    // leaves the reason in error when given; a missing or unreadable one leaves error
    // alone.
    bool ReadFile(const EngineString& path, EngineString* error = nullptr);
    // Merges the parsed text the same way as ReadFile.
    bool ReadText(const char* text);

    // Far above the two levels the store writes.
    static constexpr int kMaxElementDepth = 2048;
    // Adds the entries of the file whose keys this store has neither set nor deleted
    // since it was created, so that the store's own changes win over the file.
    bool ReadFileUnderChanges(const EngineString& path);

private:
    struct KeyLess
    {
        bool operator()(const EngineString& a, const EngineString& b) const;
    };
    void Store(const EngineString& key, PreferenceValue&& value);

    std::map<EngineString, PreferenceValue, KeyLess> m_Values;
    // Keys deleted since creation (and not set again), and whether everything was.
    std::set<EngineString, KeyLess> m_DeletedKeys;
    bool m_DeletedAll = false;
    bool m_Dirty = false;
};

// The base64 form of the string values (RFC 4648 alphabet, "=" padding, no breaks).
EngineString EncodeBase64(const char* data, size_t length);
void AppendBase64(EngineString& out, const char* data, size_t length);
// Decoding stops at the first "=" or character outside the alphabet; a final group of
// one character gives nothing.
EngineString DecodeBase64(const char* text);
