#pragma once

// Character tests shared by the text parsers of this area.

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when c is one of the characters of the zero-terminated set.
constexpr bool IsInSet(char c, const char* set)
{
    for (; *set != 0; ++set)
        if (*set == c)
            return true;
    return false;
}
