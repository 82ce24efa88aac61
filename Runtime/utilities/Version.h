#pragma once

#include <cstdint>

// An engine version number as builds record it: major[.minor[.revision]][letter[increment]],
// for example "3.1.2b4". Missing numbers are 0 and a missing release letter counts
// as 'f'. Ordered field by field, so for equal numbers 'a' < 'b' < 'f' < 'p' < 'x'.
struct Version
{
    // The release letter as stored in m_ReleaseType.
    enum ReleaseType : int32_t
    {
        kAlpha = 0,        // 'a'
        kBeta = 1,         // 'b'
        kFinal = 2,        // 'f'
        kPatch = 3,        // 'p'
        kExperimental = 4, // 'x'
    };

    int32_t m_Major = 0;
    int32_t m_Minor = 0;
    int32_t m_Revision = 0;
    int32_t m_ReleaseType = 0;
    int32_t m_Increment = 0;

    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const { return !(*this == other); }
    bool operator<(const Version& other) const;
    bool operator>(const Version& other) const { return other < *this; }
};

// Fills version from text, read left to right. On malformed text logs an error
// ("Invalid version provided - <expected> or end of string expected, got <c>") and
// keeps the fields read so far; the others stay 0. Letters are read ignoring case,
// and after 'x' nothing more is read. Numbers are not checked for overflow.
void ParseVersion(Version& version, const char* text);
