/*
 * Parses version text into a Version and compares versions. ParseVersion resets the result and
 * moves one pointer through the text; ReadNumber and ReadSeparator each consume their part, or
 * report the offending character and end the parse by returning false. Fields are written as they
 * are read, so an early stop leaves a partial result. Both helpers accept the end of the text,
 * which lets a shorter text run through the remaining steps.
 */
#include "Runtime/utilities/Version.h"

#include "Runtime/memory/LogHook.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/internal/CharacterClasses.h"

namespace
{
// The line numbers the parse failures are reported under, one per kind.
constexpr int32_t kDigitExpectedLine = 24;
constexpr int32_t kSeparatorExpectedLine = 39;
constexpr int32_t kReleaseTypeExpectedLine = 55;

void ReportInvalidVersion(const char* expected, char got, int32_t line)
{
    const EngineString message = FormatString("Invalid version provided - %s or end of string expected, got %c", expected, got);
    LogThroughHook(message.c_str(), 0, "", line, 0x1);
}

// Reads a run of digits into value (0 without digits). False, after the report, when
// the text goes on with something that is not a digit.
bool ReadNumber(const char*& p, int32_t& value)
{
    if (*p != 0 && !IsDigit(*p))
    {
        ReportInvalidVersion("number digit(0 - 9)", *p, kDigitExpectedLine);
        return false;
    }
    // Unsigned, so a long run of digits wraps around where int32_t would overflow: 4294967297
    // gives 1.
    uint32_t accumulated = 0;
    while (IsDigit(*p))
        accumulated = accumulated * 10 + uint32_t(*p++ - '0');
    value = int32_t(accumulated);
    return true;
}

// Skips the '.' before a minor or revision number; the end of the text is accepted.
bool ReadSeparator(const char*& p)
{
    if (*p == '.')
    {
        ++p;
        return true;
    }
    if (*p == 0)
        return true;
    ReportInvalidVersion("separator (.)", *p, kSeparatorExpectedLine);
    return false;
}
} // namespace

bool Version::operator==(const Version& other) const
{
    return m_Major == other.m_Major && m_Minor == other.m_Minor && m_Revision == other.m_Revision
        && m_ReleaseType == other.m_ReleaseType && m_Increment == other.m_Increment;
}

bool Version::operator<(const Version& other) const
{
    if (m_Major != other.m_Major)
        return m_Major < other.m_Major;
    if (m_Minor != other.m_Minor)
        return m_Minor < other.m_Minor;
    if (m_Revision != other.m_Revision)
        return m_Revision < other.m_Revision;
    // The release type outranks the increment, so 3.1.2b4 comes before 3.1.2f1.
    if (m_ReleaseType != other.m_ReleaseType)
        return m_ReleaseType < other.m_ReleaseType;
    return m_Increment < other.m_Increment;
}

void ParseVersion(Version& version, const char* text)
{
    version = Version();
    // Null is read like an empty text, which gives all numbers 0 and the release type kFinal.
    const char* p = text != nullptr ? text : "";

    if (!ReadNumber(p, version.m_Major))
        return;
    if (!ReadSeparator(p) || !ReadNumber(p, version.m_Minor))
        return;
    if (!ReadSeparator(p) || !ReadNumber(p, version.m_Revision))
        return;

    // Folded to lower case for the switch only; the report in default shows the character as
    // written.
    const char letter = (*p >= 'A' && *p <= 'Z') ? char(*p + ('a' - 'A')) : *p;
    switch (letter)
    {
        // p stays on the terminator, so the ReadNumber at the end finds no digits and the
        // increment is 0.
        case 0:
            version.m_ReleaseType = Version::kFinal;
            break;
        case 'a':
            version.m_ReleaseType = Version::kAlpha;
            ++p;
            break;
        case 'b':
            version.m_ReleaseType = Version::kBeta;
            ++p;
            break;
        case 'f':
            version.m_ReleaseType = Version::kFinal;
            ++p;
            break;
        case 'p':
            version.m_ReleaseType = Version::kPatch;
            ++p;
            break;
        case 'x':
            version.m_ReleaseType = Version::kExperimental;
            return;
        default:
            ReportInvalidVersion("release type(a|b|f|p|x)", *p, kReleaseTypeExpectedLine);
            return;
    }

    // The outcome is not needed, as nothing follows: an unexpected character is reported and the
    // increment stays 0. Text after the digits is left unread.
    ReadNumber(p, version.m_Increment);
}
