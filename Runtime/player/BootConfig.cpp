/*
 * Keeps start-up options in a linked list of keys, each with its own linked list of values, all
 * copied into malloc blocks. New keys are made in FindOrAddKey, and lookups go through FindKey.
 * The text parser only appends, while an option on the command line first clears its key; running
 * the arguments last is what lets them win over the text. A pointer from GetValue stays valid
 * until its key is set again, is given again as an option, or the store is cleared.
 */
#include "Runtime/player/BootConfig.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
struct ValueEntry
{
    ValueEntry* next;
    // The text runs on past the struct: the declared byte already counts in sizeof, so allocating
    // sizeof plus the length leaves room for the terminator.
    char text[1];
};

struct KeyEntry
{
    KeyEntry* next;
    ValueEntry* values;
    char name[1];
};

KeyEntry* s_Keys = nullptr;

// Frees the entries at process exit; Clear also nulls the head, so a later lookup finds an empty
// store.
struct StoreCleanup
{
    ~StoreCleanup() { BootConfig::Clear(); }
} s_StoreCleanup;

KeyEntry* FindKey(const char* key, size_t length)
{
    for (KeyEntry* entry = s_Keys; entry != nullptr; entry = entry->next)
    {
        // The key may be a slice with no terminator at its end, so its length is passed in.
        // Comparing lengths first keeps the key "log" from matching a stored "logfile".
        if (strlen(entry->name) == length && strncasecmp(entry->name, key, length) == 0)
            return entry;
    }
    return nullptr;
}

KeyEntry* FindOrAddKey(const char* key, size_t length)
{
    if (KeyEntry* found = FindKey(key, length))
        return found;
    KeyEntry* entry = static_cast<KeyEntry*>(malloc(sizeof(KeyEntry) + length));
    entry->next = nullptr;
    entry->values = nullptr;
    memcpy(entry->name, key, length);
    entry->name[length] = '\0';
    KeyEntry** tail = &s_Keys;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

void FreeValues(KeyEntry* entry)
{
    for (ValueEntry* value = entry->values; value != nullptr;)
    {
        ValueEntry* next = value->next;
        free(value);
        value = next;
    }
    entry->values = nullptr;
}

void AppendValue(KeyEntry* entry, const char* value, size_t length)
{
    ValueEntry* added = static_cast<ValueEntry*>(malloc(sizeof(ValueEntry) + length));
    added->next = nullptr;
    memcpy(added->text, value, length);
    added->text[length] = '\0';
    ValueEntry** tail = &entry->values;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = added;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreakSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) && !IsBlank(c);
}

bool IsOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != '\0' && !isdigit(static_cast<unsigned char>(argument[1]));
}
} // namespace

bool BootConfig::HasKey(const char* key)
{
    return key != nullptr && FindKey(key, strlen(key)) != nullptr;
}

const char* BootConfig::GetValue(const char* key, size_t index)
{
    if (key == nullptr)
        return nullptr;
    const KeyEntry* entry = FindKey(key, strlen(key));
    if (entry == nullptr)
        return nullptr;
    // A key without values gives null even at index 0, so it takes HasKey to tell it from a
    // missing key.
    const ValueEntry* value = entry->values;
    for (; value != nullptr && index > 0; --index)
        value = value->next;
    return value != nullptr ? value->text : nullptr;
}

bool BootConfig::ValueEquals(const char* key, const char* text)
{
    const char* value = GetValue(key, 0);
    return value != nullptr && text != nullptr && strcasecmp(value, text) == 0;
}

size_t BootConfig::GetValueCount(const char* key)
{
    const KeyEntry* entry = key != nullptr ? FindKey(key, strlen(key)) : nullptr;
    size_t count = 0;
    for (const ValueEntry* value = entry != nullptr ? entry->values : nullptr; value != nullptr; value = value->next)
        ++count;
    return count;
}

void BootConfig::Append(const char* key, const char* value)
{
    if (key == nullptr)
        return;
    KeyEntry* entry = FindOrAddKey(key, strlen(key));
    if (value != nullptr)
        AppendValue(entry, value, strlen(value));
}

void BootConfig::Set(const char* key, const char* value)
{
    if (key == nullptr)
        return;
    KeyEntry* entry = FindOrAddKey(key, strlen(key));
    // The old values are freed before the new one is copied, so value must not point into this
    // key's own stored text. A null value leaves the key present but empty.
    FreeValues(entry);
    if (value != nullptr)
        AppendValue(entry, value, strlen(value));
}

void BootConfig::ParseArgs(const char* const* argv, int argc)
{
    KeyEntry* current = nullptr;
    for (int i = 0; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (argument == nullptr)
            continue;
        if (IsOption(argument))
        {
            current = FindOrAddKey(argument + 1, strlen(argument + 1));
            // An option given twice keeps only its last values: "-a 1 -a 2" leaves 2, and an
            // option with nothing after it ends up without values.
            FreeValues(current);
            continue;
        }
        if (current == nullptr)
            current = FindOrAddKey("", 0);
        AppendValue(current, argument, strlen(argument));
    }
}

void BootConfig::ParseText(const char* const* argv, int argc, const char* text)
{
    const char* p = text;
    while (true)
    {
        while (*p != '\0' && isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            break;
        const char* keyStart = p;
        // Blanks inside a key or value are kept and those around it dropped: "a b = c d " gives
        // the key "a b" and the value "c d".
        while (*p != '\0' && *p != '=' && !IsLineBreakSpace(*p))
            ++p;
        const char* keyEnd = p;
        while (keyEnd > keyStart && IsBlank(keyEnd[-1]))
            --keyEnd;
        if (*p == '\0')
        {
            // A last line without '=' becomes a key with no values.
            if (keyEnd > keyStart)
                FindOrAddKey(keyStart, static_cast<size_t>(keyEnd - keyStart));
            break;
        }
        ++p;
        while (IsBlank(*p))
            ++p;
        const char* valueStart = p;
        // A further '=' belongs to the value, so "a=b=c" stores "b=c"; "a=" stores an empty
        // string, which still counts as a value.
        while (*p != '\0' && !IsLineBreakSpace(*p))
            ++p;
        const char* valueEnd = p;
        while (valueEnd > valueStart && IsBlank(valueEnd[-1]))
            --valueEnd;
        if (*p != '\0')
            ++p;
        KeyEntry* entry = FindOrAddKey(keyStart, static_cast<size_t>(keyEnd - keyStart));
        AppendValue(entry, valueStart, static_cast<size_t>(valueEnd - valueStart));
    }
    ParseArgs(argv, argc);
}

// On failure the arguments are not parsed either, so a caller that still wants them has to call
// ParseArgs itself.
bool BootConfig::ReadFile(const char* const* argv, int argc, const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0)
    {
        fclose(file);
        return false;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    const size_t read = fread(text, 1, static_cast<size_t>(size), file);
    // fread may deliver less than the size, so the text ends where the data did.
    text[read] = '\0';
    fclose(file);
    ParseText(argv, argc, text);
    free(text);
    return true;
}

void BootConfig::Clear()
{
    for (KeyEntry* entry = s_Keys; entry != nullptr;)
    {
        KeyEntry* next = entry->next;
        FreeValues(entry);
        free(entry);
        entry = next;
    }
    s_Keys = nullptr;
}
