/*
 * Maps key codes to names and names back to codes through one table that does not change after
 * construction. A code indexes its name slot directly, while a name is found by binary search over
 * the named codes in byte order. The table's constructor fills the slots range by range, then
 * gathers the codes that received a name and sorts them, since the search depends on that order.
 * Joystick buttons given as numbers are formatted into a name and take the same search.
 */
#include "Runtime/input/KeyCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Every name lives in one fixed slot; the index holds the named codes sorted by name.
// 32 bytes: the longest name, "joystick 16 button 19", and room the compiler can see.
constexpr size_t kNameSlot = 32;

struct KeyNameTable
{
    char names[kKeyCodeCount][kNameSlot] = {};
    uint16_t lengths[kKeyCodeCount] = {};
    // Only the first namedCount entries count. A code whose length stayed 0, such as 37 or 297, is
    // left out, so no search can return it.
    uint16_t byName[kKeyCodeCount] = {};
    int32_t namedCount = 0;

    // The code must lie in 0..669. The length is taken from the stored copy, so it matches the
    // slot even for a name cut to 31 characters.
    void Set(KeyCode code, const char* name)
    {
        snprintf(names[code], kNameSlot, "%s", name);
        lengths[code] = uint16_t(strlen(names[code]));
    }

    KeyNameTable()
    {
        static const struct
        {
            KeyCode code;
            const char* name;
        } kSingles[] = {{8, "backspace"}, {9, "tab"}, {12, "clear"}, {13, "return"}, {19, "pause"}, {27, "escape"}, {32, "space"},
            {127, "delete"}};
        for (const auto& single : kSingles)
            Set(single.code, single.name);
        char text[kNameSlot];
        for (int c = 33; c <= 64; ++c)
        {
            if (c == 37)
                continue;
            text[0] = char(c);
            text[1] = '\0';
            Set(c, text);
        }
        // Starts after the upper-case letters: codes 65 to 90 get no name, so "a" gives 97 while
        // "A" gives 0.
        for (int c = 91; c <= 122; ++c)
        {
            text[0] = char(c);
            text[1] = '\0';
            Set(c, text);
        }
        for (int c = 160; c <= 255; ++c)
        {
            snprintf(text, sizeof(text), "world %d", c - 160);
            Set(c, text);
        }
        for (int c = 256; c <= 265; ++c)
        {
            snprintf(text, sizeof(text), "[%d]", c - 256);
            Set(c, text);
        }
        static const char* const kFrom266[] = {"[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals", "up", "down", "right", "left",
            "insert", "home", "end", "page up", "page down"};
        for (size_t i = 0; i < sizeof(kFrom266) / sizeof(kFrom266[0]); ++i)
            Set(KeyCode(266 + i), kFrom266[i]);
        for (int c = 282; c <= 296; ++c)
        {
            snprintf(text, sizeof(text), "f%d", c - 281);
            Set(c, text);
        }
        static const char* const kFrom300[] = {"numlock", "caps lock", "scroll lock", "right shift", "left shift", "right ctrl", "left ctrl",
            "right alt", "left alt", "right cmd", "left cmd", "left super", "right super", "alt gr", "compose", "help", "print screen",
            "sys req", "break", "menu", "power", "euro", "undo"};
        for (size_t i = 0; i < sizeof(kFrom300) / sizeof(kFrom300[0]); ++i)
            Set(KeyCode(300 + i), kFrom300[i]);
        for (int c = 323; c <= 329; ++c)
        {
            snprintf(text, sizeof(text), "mouse %d", c - 323);
            Set(c, text);
        }
        for (int c = 330; c <= 349; ++c)
        {
            snprintf(text, sizeof(text), "joystick button %d", c - 330);
            Set(c, text);
        }
        for (uint8_t j = 1; j <= 16; ++j)
        {
            for (uint8_t n = 0; n <= 19; ++n)
            {
                snprintf(text, sizeof(text), "joystick %u button %u", unsigned(j), unsigned(n));
                // Joystick 1 button 0 lands on 350, right after the any-joystick buttons, and
                // joystick 16 button 19 on 330 + 320 + 19 = 669, the last slot.
                Set(330 + 20 * j + n, text);
            }
        }
        for (KeyCode c = 0; c < kKeyCodeCount; ++c)
        {
            if (lengths[c] != 0)
                byName[namedCount++] = uint16_t(c);
        }
        // Names are unique, so the order is total.
        std::sort(byName, byName + namedCount, [this](uint16_t a, uint16_t b) { return strcmp(names[a], names[b]) < 0; });
    }
};

const KeyNameTable& GetKeyNameTable()
{
    // C++ constructs a local static once even when several threads arrive together, so the lookups
    // need no lock.
    static const KeyNameTable s_Table;
    return s_Table;
}

// Must order names as the strcmp sort does, or the search would turn the wrong way. The shared
// prefix decides first, then the shorter name comes first: the entry "f1" against the wanted "f10"
// ties on 2 bytes and gives -1. The wanted name needs no terminating zero.
int CompareName(const KeyNameTable& table, uint16_t code, const char* name, size_t length)
{
    const size_t own = table.lengths[code];
    const int order = memcmp(table.names[code], name, std::min(own, length));
    if (order != 0)
        return order;
    return own < length ? -1 : (own > length ? 1 : 0);
}
} // namespace

KeyCode KeyNameToKeyCode(const char* name, size_t length)
{
    // A stored name has at most 31 characters, so a longer one cannot match.
    if (length == 0 || length >= kNameSlot)
        return 0;
    const KeyNameTable& table = GetKeyNameTable();
    int32_t low = 0;
    int32_t high = table.namedCount;
    while (low < high)
    {
        const int32_t middle = (low + high) / 2;
        const int order = CompareName(table, table.byName[middle], name, length);
        if (order == 0)
            return table.byName[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return 0;
}

const char* KeyCodeName(KeyCode code)
{
    if (code < 0 || code >= kKeyCodeCount)
        return "";
    return GetKeyNameTable().names[code];
}

EngineString KeyCodeToKeyName(KeyCode code)
{
    return EngineString(KeyCodeName(code));
}

// Joystick 2 button 5 becomes "joystick 2 button 5" and gives 330 + 40 + 5 = 375; joystick 0
// button 3 gives 333.
KeyCode JoystickButtonKeyCode(int32_t joystick, int32_t button)
{
    char name[100];
    if (joystick == 0)
        snprintf(name, sizeof(name), "joystick button %d", button);
    else
        snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    return KeyNameToKeyCode(name, strlen(name));
}
