/*
 * Converts between a tick count and calendar fields, Unix times and ISO 8601 text. Ticks are
 * tenths of a microsecond counted from 1 January of year 1, and the calendar is Gregorian
 * throughout. Parsing reads fields from the text and goes through DateTimeFromFields; formatting
 * goes through DateTimeToFields and then trims the fraction as asked.
 */
#include "Runtime/utilities/DateTime.h"

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <cstdio>
#include <sys/time.h>

namespace
{
// Days before each month, and the days of the whole year in the last entry.
constexpr int32_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr int32_t kMonthLength[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Counts the days from 1 January of year 1 to the start of the given year, with one leap day per
// four years, less the centuries, plus every fourth century. Year 1 gives 0; year 2001 gives
// 730000 + 500 - 20 + 5 = 730485.
int64_t DaysBeforeYear(int64_t year)
{
    const int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}
} // namespace

DateTime DateTimeZero()
{
    return DateTime();
}

DateTime DateTimeFromUnixSeconds(int64_t seconds)
{
    return DateTime(seconds * kDateTimeTicksPerSecond + kDateTimeUnixEpochTicks);
}

DateTime DateTimeFromUnixMicroseconds(int64_t microseconds)
{
    return DateTime(microseconds * 10 + kDateTimeUnixEpochTicks);
}

DateTime DateTimeNow()
{
    timeval now;
    gettimeofday(&now, nullptr);
    // The seconds are widened before the multiplication, which would overflow 32 bits. This is
    // wall-clock time, so it can jump when the system clock is set.
    return DateTimeFromUnixMicroseconds(int64_t(now.tv_sec) * 1000000 + int64_t(now.tv_usec));
}

bool IsLeapYear(int32_t year)
{
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DateTime DateTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int64_t fraction)
{
    int32_t monthIndex = month - 1;
    // Months below 1 count as January. Those above 12 use the table's last entry and so land in
    // January of the next year.
    if (monthIndex < 0)
        monthIndex = 0;
    if (monthIndex > 12)
        monthIndex = 12;
    // Day, hour, minute and second are not range-checked but carry over: 31 February 2023 becomes
    // 3 March 2023.
    const int64_t days = DaysBeforeYear(year) + kDaysBeforeMonth[IsLeapYear(year)][monthIndex] + day - 1;
    const int64_t seconds = (days * 24 + hour) * 3600 + int64_t(minute) * 60 + second;
    return DateTime(seconds * kDateTimeTicksPerSecond + fraction);
}

DateTimeFields DateTimeToFields(DateTime time)
{
    DateTimeFields fields;
    const int64_t ticks = time.m_Ticks;
    fields.fraction = ticks % kDateTimeTicksPerSecond;
    const int64_t totalSeconds = ticks / kDateTimeTicksPerSecond;
    fields.second = int32_t(totalSeconds % 60);
    fields.minute = int32_t(totalSeconds / 60 % 60);
    const int64_t totalHours = totalSeconds / 3600;
    fields.hour = int32_t(totalHours % 24);
    const int64_t days = totalHours / 24;

    // The estimate of full years is never too large; when it is one too small the
    // month walk below runs past December and moves into the next year.
    const int64_t fullYears = (days * 400 + 97) / 146097;
    int32_t year = int32_t(fullYears + 1);
    int64_t dayOfYear = days - (fullYears * 365 + fullYears / 4 - fullYears / 100 + fullYears / 400);

    int32_t month = 0;
    while (dayOfYear >= kMonthLength[IsLeapYear(year)][month])
    {
        dayOfYear -= kMonthLength[IsLeapYear(year)][month];
        // The month must wrap before the loop condition reads the table again, since a row has 12
        // entries.
        if (++month == 12)
        {
            month = 0;
            ++year;
        }
    }
    fields.year = year;
    fields.month = month + 1;
    fields.day = int32_t(dayOfYear + 1);
    return fields;
}

bool DateTimeLess(DateTime a, DateTime b)
{
    return a.m_Ticks < b.m_Ticks;
}

bool DateTimeEqual(DateTime a, DateTime b)
{
    return a.m_Ticks == b.m_Ticks;
}

int64_t DateTimeSecondsBetween(DateTime a, DateTime b)
{
    // Positive when b is later. The division drops the fraction towards zero, so 1.9 seconds gives
    // 1 and -1.9 gives -1.
    return (b.m_Ticks - a.m_Ticks) / kDateTimeTicksPerSecond;
}

DateTime DateTimeTruncateToSeconds(DateTime time)
{
    return DateTime(time.m_Ticks - time.m_Ticks % kDateTimeTicksPerSecond);
}

DateTime DateTimeFromISO8601(const EngineString& text)
{
    unsigned year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    char fractionDigits[8] = {};
    // Scanning stops at the first mismatch and leaves the remaining fields at their defaults:
    // "2024-05" becomes midnight on 1 May 2024. Text after the fraction, such as "Z" or an offset,
    // is ignored.
    sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u.%7[0-9]", &year, &month, &day, &hour, &minute, &second, fractionDigits);

    int64_t fraction = 0;
    bool digitsEnded = false;
    for (int i = 0; i < 7; ++i)
    {
        // Missing digits count as zeros on the right, so ".5" becomes 5000000 ticks and ".123"
        // becomes 1230000.
        if (fractionDigits[i] == 0)
            digitsEnded = true;
        fraction = fraction * 10 + (digitsEnded ? 0 : fractionDigits[i] - '0');
    }
    return DateTimeFromFields(int32_t(year), int32_t(month), int32_t(day), int32_t(hour), int32_t(minute), int32_t(second), fraction);
}

void DateTimeToISO8601(DateTime time, EngineString& output, int32_t fractionMode)
{
    const DateTimeFields fields = DateTimeToFields(time);
    // 29 characters at most for the date and time, 8 for the fraction of a valid
    // time, 1 for "Z"; the rest is slack for the fraction of a negative time.
    char text[64];
    int length = SnPrintf(text, sizeof(text), "%04i-%02i-%02iT%02i:%02i:%02i", fields.year, fields.month, fields.day,
        fields.hour, fields.minute, fields.second);
    if (length < 0)
        length = 0;
    if (length > 29)
        length = 29;

    // A positive mode writes the fraction, zero leaves it out, and a negative one writes it when
    // it is not zero. Mode -1 also strips trailing zeros: 5000000 ticks give ".5", but ".5000000"
    // in mode 1 or -2.
    const bool appendFraction = fractionMode > 0 || (fractionMode < 0 && fields.fraction != 0);
    if (appendFraction)
    {
        // The zero padding keeps the place value: 5 ticks must read ".0000005", not ".5".
        const int written = SnPrintf(text + length, sizeof(text) - size_t(length), ".%07lu", (unsigned long)fields.fraction);
        if (written > 0)
            length += written;
        // Leaves room for the "Z".
        if (length > int(sizeof(text)) - 2)
            length = int(sizeof(text)) - 2;
        // The fraction is not zero in this mode, so the loop stops at a digit before it reaches
        // the point.
        if (fractionMode == -1)
            while (text[length - 1] == '0')
                --length;
    }
    text[length++] = 'Z';
    // The text is no longer terminated at its end, so the length is passed along.
    output.assign(text, size_t(length));
}
