/*
 * Keeps start-up options in a singly linked list of keys, each owning a linked list of values, and
 * fills it from text, a file or arguments. InitFromFileAndArgs formats a path and calls ReadFile,
 * which hands the contents to ParseText, which ends with ParseArgs. That order lets an option
 * replace what the file gave for the same key. Names and values are copied into the entries, so
 * input buffers may go once a call returns. Getters return pointers into those entries, not
 * copies.
 */
#include "Runtime/services/BootConfig.h"

#include "Runtime/memory/Allocation.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
struct ValueEntry
{
    // The text is stored in the same block as the entry: text[1] already holds room for the
    // terminator, so a value of 5 characters needs only 5 bytes beyond sizeof(ValueEntry).
    ValueEntry* next;
    char text[1];
};

struct KeyEntry
{
    KeyEntry* next;
    ValueEntry* values;
    char name[1];
};

KeyEntry* s_Keys = nullptr;

// Its destructor empties the store when static objects are destroyed at the process's end.
struct StoreCleanup
{
    ~StoreCleanup() { BootConfig::Clear(); }
} s_StoreCleanup;

KeyEntry* FindKey(const char* key, size_t length)
{
    for (KeyEntry* entry = s_Keys; entry != nullptr; entry = entry->next)
    {
        // The key need not be terminated, so its length is compared first. Without that test, a
        // search for "wait" would also match a longer name that begins with it.
        if (strlen(entry->name) == length && strncasecmp(entry->name, key, length) == 0)
            return entry;
    }
    return nullptr;
}

// A new key goes to the end of the list, which gives GetKeyName and WriteFile their insertion
// order. A key found again keeps the spelling it was first added with.
KeyEntry* FindOrAddKey(const char* key, size_t length)
{
    if (KeyEntry* found = FindKey(key, length))
        return found;
    KeyEntry* entry = static_cast<KeyEntry*>(malloc(sizeof(KeyEntry) + length));
    entry->next = nullptr;
    entry->values = nullptr;
    memcpy(entry->name, key, length);
    entry->name[length] = '\0';
    // tail points at the link to fill in, so an empty list, where that link is s_Keys itself,
    // needs no separate case.
    KeyEntry** tail = &s_Keys;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

// Leaves the key in the list with no values, so HasKey still finds it.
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

// In the C locale these are newline, carriage return, vertical tab and form feed. Spaces and tabs
// are left out so that they can stand inside a key or value.
bool IsLineBreakSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) && !IsBlank(c);
}

// "-x" is an option, while "-5" and a lone "-" are values. The cast is needed because isdigit is
// undefined for negative char values.
bool IsOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != '\0' && !isdigit(static_cast<unsigned char>(argument[1]));
}
} // namespace

bool BootConfig::HasKey(const char* key)
{
    return key != nullptr && FindKey(key, strlen(key)) != nullptr;
}

// Null can mean a missing key or one without values; HasKey tells them apart. The pointer stays
// valid until the key's values are replaced or the store is cleared.
const char* BootConfig::GetValue(const char* key, size_t index)
{
    if (key == nullptr)
        return nullptr;
    const KeyEntry* entry = FindKey(key, strlen(key));
    if (entry == nullptr)
        return nullptr;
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

// Returns fewer than GetValueCount when capacity is too small.
size_t BootConfig::GetValues(const char* key, const char** out, size_t capacity)
{
    const KeyEntry* entry = key != nullptr ? FindKey(key, strlen(key)) : nullptr;
    size_t count = 0;
    for (const ValueEntry* value = entry != nullptr ? entry->values : nullptr; value != nullptr && count < capacity; value = value->next)
        out[count++] = value->text;
    return count;
}

const char* BootConfig::GetKeyName(size_t index)
{
    const KeyEntry* entry = s_Keys;
    for (; entry != nullptr && index > 0; --index)
        entry = entry->next;
    return entry != nullptr ? entry->name : nullptr;
}

void BootConfig::Append(const char* key, size_t keyLength, const char* value, size_t valueLength)
{
    if (key == nullptr)
        return;
    KeyEntry* entry = FindOrAddKey(key, keyLength);
    if (value != nullptr)
        AppendValue(entry, value, valueLength);
}

// A null value leaves the key present but without values, which ParseBool reads as true through
// GetValue.
void BootConfig::Set(const char* key, size_t keyLength, const char* value, size_t valueLength)
{
    if (key == nullptr)
        return;
    KeyEntry* entry = FindOrAddKey(key, keyLength);
    FreeValues(entry);
    if (value != nullptr)
        AppendValue(entry, value, valueLength);
}

void BootConfig::Append(const char* key, const char* value)
{
    if (key != nullptr)
        Append(key, strlen(key), value, value != nullptr ? strlen(value) : 0);
}

void BootConfig::Set(const char* key, const char* value)
{
    if (key != nullptr)
        Set(key, strlen(key), value, value != nullptr ? strlen(value) : 0);
}

// Given "-a 1 -a 2", the second "-a" frees the 1 and only 2 remains. An option followed by nothing
// keeps no values. Only the first dash is removed, so "--a" gives the key "-a".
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
            FreeValues(current);
            continue;
        }
        // Arguments before the first option are collected under the empty key.
        if (current == nullptr)
            current = FindOrAddKey("", 0);
        AppendValue(current, argument, strlen(argument));
    }
}

// For " a b = c d \r\n" the key is "a b" and the value "c d": blanks are trimmed at both ends but
// kept inside. The scan steps over '\r', and the next pass skips '\n' as leading space. Only the
// first '=' separates, so "k=a=b" gives "a=b". Repeated keys add up: "a=1" and "a=2" leave two
// values.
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
        while (*p != '\0' && *p != '=' && !IsLineBreakSpace(*p))
            ++p;
        const char* keyEnd = p;
        while (keyEnd > keyStart && IsBlank(keyEnd[-1]))
            --keyEnd;
        // A last key with no '=' after it is stored without values. The break still leads to
        // ParseArgs below.
        if (*p == '\0')
        {
            if (keyEnd > keyStart)
                FindOrAddKey(keyStart, static_cast<size_t>(keyEnd - keyStart));
            break;
        }
        ++p;
        while (IsBlank(*p))
            ++p;
        const char* valueStart = p;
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

// When this returns false nothing has been parsed, not even the arguments.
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
    // Small files (the usual case) are read on the stack, larger ones into a temporary
    // block (the store itself is read after the runtime has started).
    char small[1999];
    // One byte is added for the terminator, so a file of 1998 bytes still fits the stack buffer
    // and one of 1999 does not.
    const size_t needed = static_cast<size_t>(size) + 1;
    char* text = needed <= sizeof(small) ? small : static_cast<char*>(MallocWithLabel(needed, 1, kMemTempAlloc));
    const size_t read = fread(text, 1, static_cast<size_t>(size), file);
    text[read] = '\0';
    fclose(file);
    ParseText(argv, argc, text);
    // The store holds its own copies by now, so the temporary block can go.
    if (text != small)
        FreeWithLabel(text, kMemTempAlloc);
    return true;
}

bool BootConfig::WriteFile(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr)
        return false;
    for (const KeyEntry* entry = s_Keys; entry != nullptr; entry = entry->next)
    {
        if (entry->values == nullptr)
            fprintf(file, "%s=\n", entry->name);
        for (const ValueEntry* value = entry->values; value != nullptr; value = value->next)
            fprintf(file, "%s=%s\n", entry->name, value->text);
    }
    // Closing writes out what is still buffered, so a failure here also counts as a failed write.
    return fclose(file) == 0;
}

bool BootConfig::InitFromFileAndArgs(const char* const* argv, int argc, const char* pathFormat, ...)
{
    char path[4096];
    va_list arguments;
    va_start(arguments, pathFormat);
    const int length = vsnprintf(path, sizeof(path), pathFormat, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full path would have had, so 4096 or more means it was cut
    // short; the longest accepted path has 4095 characters.
    if (length < 0 || size_t(length) >= sizeof(path))
        return false;
    return ReadFile(argv, argc, path);
}

bool BootConfig::ParseBool(const char* value, bool defaultValue)
{
    if (value == nullptr)
        return true;
    if (strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0 || strcasecmp(value, "1") == 0)
        return true;
    if (strcasecmp(value, "false") == 0 || strcasecmp(value, "no") == 0 || strcasecmp(value, "0") == 0)
        return false;
    return defaultValue;
}

unsigned BootConfig::ParseUInt32(const char* value, unsigned defaultValue)
{
    unsigned result;
    // result is set only when sscanf returns 1, so that test must come before it is used. Reading
    // stops at the first character that does not fit: "12ms" gives 12, "ms" gives the default. The
    // three functions below work the same way.
    return value != nullptr && sscanf(value, "%u", &result) == 1 ? result : defaultValue;
}

int BootConfig::ParseInt32(const char* value, int defaultValue)
{
    int result;
    return value != nullptr && sscanf(value, "%d", &result) == 1 ? result : defaultValue;
}

unsigned long long BootConfig::ParseUInt64(const char* value, unsigned long long defaultValue)
{
    unsigned long long result;
    return value != nullptr && sscanf(value, "%llu", &result) == 1 ? result : defaultValue;
}

long long BootConfig::ParseInt64(const char* value, long long defaultValue)
{
    long long result;
    return value != nullptr && sscanf(value, "%lld", &result) == 1 ? result : defaultValue;
}

// Construction only stores the name and default. Get searches the store on each call, so these
// objects may exist before it is filled.
const BootConfigParameter<bool> kWaitForNativeDebugger("wait-for-native-debugger", false);
const BootConfigParameter<bool> kWaitForManagedDebugger("wait-for-managed-debugger", false);

// Each next pointer is read before its entry is freed. Resetting s_Keys lets the store be filled
// again and makes a second Clear, such as the one at exit, do nothing.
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
