#pragma once

// Character tests shared by the text parsers of this area.

#include <cstdint>

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit of either case; 0 for any other character.
constexpr uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    return 0;
}

// True when c is one of the characters of the zero-terminated set.
constexpr bool IsInSet(char c, const char* set)
{
    for (; *set != 0; ++set)
        if (*set == c)
            return true;
    return false;
}
