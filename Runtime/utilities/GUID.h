#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// The engine's 128-bit identifier of assets, scenes and builds, also the source of
// unique temporary names. Four 32-bit words and nothing else (16 bytes); serialized
// as the type "GUID" with the fields "data[0]" to "data[3]". The all-zero value is the
// empty GUID.
//
// Text form: 32 lower-case hex digits, eight per word from data[0] on, each word
// written from its lowest four bits upward (a word of 0x2A reads "a2000000").
struct GUID
{
    uint32_t data[4];

    constexpr GUID() : data{0, 0, 0, 0} {}
    constexpr GUID(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : data{a, b, c, d} {}

    bool IsEmpty() const { return (data[0] | data[1] | data[2] | data[3]) == 0; }

    bool operator==(const GUID& other) const
    {
        return data[0] == other.data[0] && data[1] == other.data[1] && data[2] == other.data[2] && data[3] == other.data[3];
    }
    bool operator!=(const GUID& other) const { return !(*this == other); }
    // The order of the text forms: word by word from data[0], within a word from its
    // lowest four bits upward.
    bool operator<(const GUID& other) const;
};

static_assert(sizeof(GUID) == 16, "GUID is serialized as exactly four 32-bit words");

// A new version-4 random GUID: the 16 bytes come from the kernel's random source
// (getrandom), each mixed with the C library's rand sequence, which is reseeded from
// the time, process and user on every call. Uses the process-wide rand state, so it is
// not meant for parallel use; never fails (without kernel bytes the seeded sequence
// alone remains).
void GenerateGUID(GUID& guid);
GUID GenerateGUID();

// The 32-character text form (label String).
EngineString GUIDToString(const GUID& guid);
// Writes the 32 characters into output, without a terminator.
void GUIDToCharacters(const GUID& guid, char* output);
// The text form cut into pieces of 8, 4, 4, 4 and 12 characters joined by '-'.
EngineString GUIDToDashedString(const GUID& guid);

// The reverse of the text form, accepting hex digits of either case. Any length other
// than 32 and any other character give the empty GUID, without a message.
GUID StringToGUID(const char* text, size_t length);
GUID StringToGUID(const EngineString& text);
