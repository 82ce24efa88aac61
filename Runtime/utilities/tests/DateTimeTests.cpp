/*
 * Checks the conversions between tick counts, calendar fields, Unix times and ISO 8601 text. A
 * tick is 100 nanoseconds, counted from 0001-01-01T00:00:00, and can be negative. Many checks go
 * from text to DateTime and back through the two helpers, where equal mistakes in both directions
 * could cancel out. Fixed tick counts and a walk over the whole calendar therefore pin down the
 * absolute values.
 */
#include "Runtime/utilities/DateTime.h"

#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>

namespace
{
std::string ToISO(DateTime time, int32_t mode)
{
    EngineString text;
    DateTimeToISO8601(time, text, mode);
    // Builds the result from the stored size, so a stray null character inside the text would make
    // the comparison fail instead of ending the string early.
    return std::string(text.c_str(), text.size());
}

DateTime FromISO(const char* text)
{
    return DateTimeFromISO8601(EngineString(text));
}
} // namespace

TEST(DateTime, UnixTimesConvertAroundTheEpochTick)
{
    // The epoch lies 719162 days after 0001-01-01, and 719162 * 86400 * 10000000 gives this count.
    // A second is 10000000 ticks and a microsecond is 10, and times before 1970 simply lie below
    // the epoch tick.
    EXPECT_EQ(DateTimeFromUnixSeconds(0).m_Ticks, 621355968000000000);
    EXPECT_EQ(DateTimeFromUnixSeconds(1).m_Ticks, 621355968010000000);
    EXPECT_EQ(DateTimeFromUnixMicroseconds(1).m_Ticks, 621355968000000010);
    EXPECT_EQ(DateTimeFromUnixSeconds(-1).m_Ticks, 621355967990000000);
    EXPECT_EQ(DateTimeZero().m_Ticks, 0);

    timeval before;
    // Read before DateTimeNow and cut to whole seconds, so the difference is not negative while
    // the clock runs forward. The upper limit of 5 leaves room for a slow machine.
    gettimeofday(&before, nullptr);
    const DateTime now = DateTimeNow();
    const DateTime start = DateTimeFromUnixSeconds(before.tv_sec);
    EXPECT_GE(DateTimeSecondsBetween(start, now), 0);
    EXPECT_LE(DateTimeSecondsBetween(start, now), 5);
}

TEST(DateTime, ISO8601FormsOfTheEpoch)
{
    const DateTime epoch(621355968000000000);
    EXPECT_EQ(ToISO(epoch, 0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ToISO(epoch, -1), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ToISO(epoch, -2), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ToISO(epoch, 1), "1970-01-01T00:00:00.0000000Z");
}

TEST(DateTime, FractionModes)
{
    // Mode 0 drops the fraction and mode 1 writes seven digits even for zero. Mode -1 writes only
    // the digits needed, and mode -2 writes seven digits but leaves out a zero fraction.
    const DateTime half = FromISO("2000-02-29T12:00:00.5Z");
    EXPECT_EQ(ToISO(half, 1), "2000-02-29T12:00:00.5000000Z");
    EXPECT_EQ(ToISO(half, 0), "2000-02-29T12:00:00Z");
    EXPECT_EQ(ToISO(half, -1), "2000-02-29T12:00:00.5Z");
    EXPECT_EQ(ToISO(half, -2), "2000-02-29T12:00:00.5000000Z");

    // The last field counts ticks, so 1 becomes ".0000001": mode -1 trims zeros at the end of the
    // fraction, not those at its start.
    const DateTime oneTick(DateTimeFromFields(2024, 12, 31, 23, 59, 59, 1));
    EXPECT_EQ(ToISO(oneTick, -1), "2024-12-31T23:59:59.0000001Z");

    // The output keeps its label.
    EngineString labelled(kMemTempAlloc);
    DateTimeToISO8601(half, labelled, 0);
    EXPECT_EQ(labelled.get_memory_label(), kMemTempAlloc);
}

TEST(DateTime, ISO8601RoundTripsIncludingFractions)
{
    // Each text has to be written exactly as mode -1 would write it, with a final Z and no
    // trailing zeros, or the string comparison fails even though the time is right.
    const char* texts[] = {
        "2000-02-29T12:00:00.5Z",
        "0001-01-01T00:00:00Z",
        "9999-12-31T23:59:59.9999999Z",
        "1969-07-20T20:17:40.25Z",
        "2024-02-29T00:00:00.0000001Z",
        "1900-03-01T01:02:03.123Z",
    };
    for (const char* text : texts)
        EXPECT_EQ(ToISO(FromISO(text), -1), text);

    // Times that differ only in the seventh fraction digit stay apart.
    EXPECT_EQ(FromISO("2000-01-01T00:00:00.0000001").m_Ticks - FromISO("2000-01-01T00:00:00").m_Ticks, 1);
    // Fraction digits count by their place: ".1" is 1000000 ticks, not 1.
    EXPECT_EQ(FromISO("2000-01-01T00:00:00.1").m_Ticks - FromISO("2000-01-01T00:00:00").m_Ticks, 1000000);
}

TEST(DateTime, ISO8601ParseReadsWhatMatchesAndIgnoresTheRest)
{
    // Fields that are missing take their lowest value, so "2021" means January 1st at midnight.
    // The offset "+02:00" is not applied to the hour. An eighth fraction digit is cut off, not
    // rounded: ".12345678" reads as ".1234567", where rounding would give ".1234568".
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2021-06-15", "2021-06-15T00:00:00Z"},
        {"2021-06-15T08", "2021-06-15T08:00:00Z"},
        {"2021-06-15T08:30:00+02:00", "2021-06-15T08:30:00Z"},
        {"2021-06-15T08:30:00.12345678Z", "2021-06-15T08:30:00.1234567Z"},
        {"2021", "2021-01-01T00:00:00Z"},
        {"nonsense", "0001-01-01T00:00:00Z"},
        {"", "0001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToISO(FromISO(c.text), -1), c.expected) << c.text;
    EXPECT_EQ(FromISO("nonsense").m_Ticks, 0);
}

TEST(DateTime, FieldsMatchTheCalendarForEveryDay)
{
    const DateTimeFields zero = DateTimeToFields(DateTime(0));
    EXPECT_EQ(zero.year, 1);
    EXPECT_EQ(zero.month, 1);
    EXPECT_EQ(zero.day, 1);
    EXPECT_EQ(zero.hour, 0);
    EXPECT_EQ(zero.minute, 0);
    EXPECT_EQ(zero.second, 0);
    EXPECT_EQ(zero.fraction, 0);

    // Walk the calendar day by day from 0001-01-01 to 9999-12-31.
    const int32_t monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t day = 0;
    int failures = 0;
    // The failure count is tested only between years, so a bad year is still reported in full
    // before the walk stops.
    for (int32_t year = 1; year <= 9999 && failures < 5; ++year)
    {
        for (int32_t month = 1; month <= 12; ++month)
        {
            const int32_t length = monthLength[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
            // The running day number advances together with d and is never reset, so it carries
            // over month and year ends without help from the code under test.
            for (int32_t d = 1; d <= length; ++d, ++day)
            {
                // The product is computed in 64 bits because day is an int64_t. The last day,
                // number 3652058, gives about 3.16e18 ticks, which still fits.
                const int64_t ticks = day * 86400 * kDateTimeTicksPerSecond;
                // Reads one tick past midnight, so the fraction has to come back as 1 and any loss
                // of precision shows up. The opposite direction is checked at midnight itself.
                const DateTimeFields fields = DateTimeToFields(DateTime(ticks + 1));
                if (fields.year != year || fields.month != month || fields.day != d || fields.fraction != 1
                    || DateTimeFromFields(year, month, d, 0, 0, 0, 0).m_Ticks != ticks)
                {
                    ADD_FAILURE() << year << "-" << month << "-" << d << " read back as " << fields.year << "-" << fields.month
                                  << "-" << fields.day;
                    ++failures;
                }
            }
        }
    }

    const DateTimeFields late = DateTimeToFields(DateTimeFromFields(2023, 11, 5, 13, 45, 59, 1234567));
    EXPECT_EQ(late.year, 2023);
    EXPECT_EQ(late.month, 11);
    EXPECT_EQ(late.day, 5);
    EXPECT_EQ(late.hour, 13);
    EXPECT_EQ(late.minute, 45);
    EXPECT_EQ(late.second, 59);
    EXPECT_EQ(late.fraction, 1234567);
}

TEST(DateTime, LeapYearsComparisonsAndTruncation)
{
    // 2000 is divisible by 400 and so is a leap year; 1900 is divisible by 100 but not by 400.
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));

    const DateTime earlier = FromISO("2020-01-01T00:00:00");
    const DateTime later = FromISO("2020-01-01T00:01:00.9");
    EXPECT_TRUE(DateTimeLess(earlier, later));
    EXPECT_FALSE(DateTimeLess(later, earlier));
    EXPECT_TRUE(DateTimeEqual(earlier, FromISO("2020-01-01T00:00:00Z")));
    EXPECT_FALSE(DateTimeEqual(earlier, later));
    // The times are 60.9 seconds apart, and the result is cut towards zero in both directions;
    // rounding down would give -61 for the reversed pair.
    EXPECT_EQ(DateTimeSecondsBetween(earlier, later), 60);
    EXPECT_EQ(DateTimeSecondsBetween(later, earlier), -60);

    EXPECT_EQ(DateTimeTruncateToSeconds(later).m_Ticks, FromISO("2020-01-01T00:01:00").m_Ticks);
    // Truncation also goes towards zero below tick 0: -15 ticks become 0, and -2.5 seconds become
    // -2 seconds.
    EXPECT_EQ(DateTimeTruncateToSeconds(DateTime(-15)).m_Ticks, 0);
    EXPECT_EQ(DateTimeTruncateToSeconds(DateTime(-25000000)).m_Ticks, -20000000);

    // Out-of-range fields add up without being checked.
    EXPECT_EQ(DateTimeFromFields(2020, 1, 1, 0, 0, 90, 0).m_Ticks, FromISO("2020-01-01T00:01:30").m_Ticks);
    // Day 32 is 31 days after January 1st, which lands on February 1st.
    EXPECT_EQ(DateTimeFromFields(2020, 1, 32, 0, 0, 0, 0).m_Ticks, FromISO("2020-02-01").m_Ticks);
}

// Months outside 1-12 index no further than the table of month starts: below 1 they
// count as January, above 12 as the January after the year (December's end).
TEST(DateTime, MonthsOutsideTheYearAreClampedToItsEnds)
{
    // The rows tell clamping apart from carrying over: month 14 of 2019 gives January 2020 and not
    // February, and month 0 of 2020 stays in 2020 instead of becoming December 2019.
    const struct
    {
        int32_t year;
        int32_t month;
        const char* expected;
    } cases[] = {
        {2020, 0, "2020-01-01T00:00:00Z"},
        {2020, -7, "2020-01-01T00:00:00Z"},
        {2020, 12, "2020-12-01T00:00:00Z"},
        {2020, 13, "2021-01-01T00:00:00Z"},
        {2019, 14, "2020-01-01T00:00:00Z"},
        {2020, 1000, "2021-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ToISO(DateTimeFromFields(c.year, c.month, 1, 0, 0, 0, 0), 0)) << c.year << "-" << c.month;
}
