/*
 * Turns the version, revision and branch macros into constants while compiling, so the getters at
 * the end only return stored values and need no start-up step or lock. The joined version texts
 * are built from the macros as string literals; the branch text and the revision number are worked
 * out from the character arrays by constexpr code. The build time is QUARN_BUILD_TIME where that
 * is defined, otherwise the moment this source was compiled.
 */
#include "Runtime/utilities/BuildIdentity.h"

#include "Runtime/utilities/internal/CharacterClasses.h"

#include <cstddef>

// Defaults for a development build; a release build defines its own values.
#ifndef QUARN_ENGINE_VERSION
#define QUARN_ENGINE_VERSION "0.1.0f1"
#endif
#ifndef QUARN_ENGINE_REVISION
#define QUARN_ENGINE_REVISION "000000000000"
#endif
#ifndef QUARN_ENGINE_BRANCH_NAME
#define QUARN_ENGINE_BRANCH_NAME "main"
#endif

namespace
{
constexpr char kVersion[] = QUARN_ENGINE_VERSION;
constexpr char kRevision[] = QUARN_ENGINE_REVISION;
constexpr char kBranchName[] = QUARN_ENGINE_BRANCH_NAME;

static_assert(sizeof(kRevision) == 13, "the revision is 12 hex digits");

// Adjacent literals are joined by the compiler, so the macros must expand to string literals.
constexpr char kVersionWithRevision[] = QUARN_ENGINE_VERSION " (" QUARN_ENGINE_REVISION ")";
constexpr char kVersionAndRevision[] = QUARN_ENGINE_VERSION "_" QUARN_ENGINE_REVISION;

// "major.minor/branch", derived from the version text at compile time so the two can
// never disagree.
struct BranchText
{
    // The two sizes include both terminators, so with the extra one there is room for '/' and the
    // final 0 even if the whole version were copied.
    char text[sizeof(kVersion) + sizeof(kBranchName) + 1];

    constexpr BranchText() : text()
    {
        size_t in = 0;
        size_t out = 0;
        while (IsDigit(kVersion[in]))
            text[out++] = kVersion[in++];
        // Copying stops at the second dot: "0.1.0f1" with branch "main" gives "0.1/main".
        if (kVersion[in] == '.')
        {
            text[out++] = kVersion[in++];
            while (IsDigit(kVersion[in]))
                text[out++] = kVersion[in++];
        }
        text[out++] = '/';
        for (size_t i = 0; kBranchName[i] != 0; ++i)
            text[out++] = kBranchName[i];
        text[out] = 0;
    }
};
constexpr BranchText kBranch;

constexpr uint32_t HexValue(char c)
{
    return IsDigit(c) ? uint32_t(c - '0') : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10) : uint32_t(c - 'A' + 10);
}

constexpr uint32_t ParseRevisionNumber()
{
    // The first digit ends up highest: "0123456789ab" gives 0x012345, which is 74565.
    uint32_t value = 0;
    for (size_t i = 0; i < 6; ++i)
        value = value * 16 + HexValue(kRevision[i]);
    return value;
}
constexpr uint32_t kRevisionNumber = ParseRevisionNumber();

// The compiler's build date and time ("Mmm dd yyyy", "hh:mm:ss"), which honour
// SOURCE_DATE_EPOCH, read as UTC.
constexpr uint32_t ParseCompilerBuildTime()
{
    constexpr const char date[] = __DATE__;
    constexpr const char time[] = __TIME__;
    constexpr const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (date[0] == months[m * 3] && date[1] == months[m * 3 + 1] && date[2] == months[m * 3 + 2])
            month = m + 1;
    // __DATE__ pads a day below 10 with a space, which counts as a tens digit of 0.
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    const int year = (date[7] - '0') * 1000 + (date[8] - '0') * 100 + (date[9] - '0') * 10 + (date[10] - '0');
    const int hour = (time[0] - '0') * 10 + (time[1] - '0');
    const int minute = (time[3] - '0') * 10 + (time[4] - '0');
    const int second = (time[6] - '0') * 10 + (time[7] - '0');

    // Days from 1970-01-01 to the civil date (proleptic Gregorian).
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    // Months count from March, which puts the leap day last in the year: 1 March gives 0, 1
    // January (153 * 10 + 2) / 5 = 306.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01, era 4 and dayOfEra 135080 give 584388 + 135080 - 719468 = 0.
    const long long days = (long long)era * 146097 + dayOfEra - 719468;
    return uint32_t(days * 86400 + hour * 3600 + minute * 60 + second);
}

#ifdef QUARN_BUILD_TIME
constexpr uint32_t kBuildTime = QUARN_BUILD_TIME;
#else
constexpr uint32_t kBuildTime = ParseCompilerBuildTime();
#endif
} // namespace

const char* GetEngineVersion()
{
    return kVersion;
}

const char* GetEngineVersionWithRevision()
{
    return kVersionWithRevision;
}

const char* GetEngineVersionAndRevision()
{
    return kVersionAndRevision;
}

const char* GetEngineBranch()
{
    return kBranch.text;
}

uint32_t GetBuildTime()
{
    return kBuildTime;
}

uint32_t GetRevisionNumber()
{
    return kRevisionNumber;
}
