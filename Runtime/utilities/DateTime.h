#pragma once

#include <cstdint>

class EngineString;

// A point in time as a count of 100-nanosecond ticks since 0001-01-01T00:00:00 in the
// proleptic Gregorian calendar, taken as UTC (no time zone). Ten million ticks make a
// second; the Unix epoch is tick 621355968000000000. The zero value is the empty time.
// The file system reports modification times in this form. Pure values: any thread.
struct DateTime
{
    int64_t m_Ticks = 0;

    constexpr DateTime() = default;
    constexpr explicit DateTime(int64_t ticks) : m_Ticks(ticks) {}
};

// Calendar fields of a time: month 1-12, day 1-31, fraction 0 to 9,999,999 ticks.
struct DateTimeFields
{
    int32_t year = 1;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int64_t fraction = 0;
};

constexpr int64_t kDateTimeTicksPerSecond = 10000000;
constexpr int64_t kDateTimeUnixEpochTicks = 621355968000000000;

// The empty time (tick 0).
DateTime DateTimeZero();
DateTime DateTimeFromUnixSeconds(int64_t seconds);
DateTime DateTimeFromUnixMicroseconds(int64_t microseconds);
// The current time of day (gettimeofday).
DateTime DateTimeNow();

// No field is range-checked: out-of-range values simply add up, except the month: one
// below 1 counts as January, one above 12 as the January after the year.
DateTime DateTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int64_t fraction);
// Exact for every time from 0001-01-01 to 9999-12-31.
DateTimeFields DateTimeToFields(DateTime time);
bool IsLeapYear(int32_t year);

bool DateTimeLess(DateTime a, DateTime b);
bool DateTimeEqual(DateTime a, DateTime b);
// Whole seconds from a to b (negative when b is earlier), truncated toward zero.
int64_t DateTimeSecondsBetween(DateTime a, DateTime b);
// The time without its fraction of a second (truncated toward zero).
DateTime DateTimeTruncateToSeconds(DateTime time);

// Reads "yyyy-mm-ddThh:mm:ss.fffffff" as far as the text matches it; absent date
// fields count as 1, absent time fields and fraction digits as 0, and up to seven
// fraction digits are read. Any suffix (a "Z" or a time zone) is ignored and nothing is
// validated, so unrelated text gives tick 0 plus whatever leading fields matched.
DateTime DateTimeFromISO8601(const EngineString& text);
// Writes "yyyy-mm-ddThh:mm:ss", the fraction as '.' and seven digits, then "Z" into
// output (which keeps its label). fractionMode above 0 always writes the fraction, 0
// never, below 0 only when it is not 0; -1 in addition drops the fraction's trailing
// zeros ("12:00:00.5Z").
void DateTimeToISO8601(DateTime time, EngineString& output, int32_t fractionMode);
