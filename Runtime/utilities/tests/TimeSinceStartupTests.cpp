/*
 * Checks that the startup clock counts from its first reading. A test either installs a scripted
 * reading and moves it by hand, or passes nullptr to get the machine's clock back. The installed
 * reading outlives a single test, so the fixture resets it after each one.
 */
#include "Runtime/utilities/TimeSinceStartup.h"

#include <gtest/gtest.h>

#include <time.h>

namespace
{
double s_ScriptedSeconds = 0.0;

double ReadScriptedSeconds()
{
    return s_ScriptedSeconds;
}

double MonotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class TimeSinceStartupTest : public ::testing::Test
{
protected:
    void TearDown() override { SetStartupClockReading(nullptr); }
};
}

TEST_F(TimeSinceStartupTest, FirstCallIsExactlyZeroThenCountsFromIt)
{
    // The first reading becomes the origin: 1236.75 - 1234.5 = 2.25, and later 1240.0 - 1234.5 =
    // 5.5.
    s_ScriptedSeconds = 1234.5;
    SetStartupClockReading(ReadScriptedSeconds);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    s_ScriptedSeconds = 1236.75;
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 2.25);
    s_ScriptedSeconds = 1240.0;
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 5.5);
}

TEST_F(TimeSinceStartupTest, ReplacingTheReadingStartsAgainAtZero)
{
    s_ScriptedSeconds = 10.0;
    SetStartupClockReading(ReadScriptedSeconds);
    GetTimeSinceStartup();
    // If the origin of the first reading were kept, the next call would give 10.0 instead of 0.0.
    s_ScriptedSeconds = 20.0;
    SetStartupClockReading(ReadScriptedSeconds);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
}

// The default reading is the monotonic clock, not the wall clock: a wall-clock
// reading (seconds since 1970) never lies between two monotonic readings.
TEST_F(TimeSinceStartupTest, DefaultReadingIsTheMonotonicClock)
{
    const double before = MonotonicNow();
    const double reading = ReadStartupClockSeconds();
    const double after = MonotonicNow();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST_F(TimeSinceStartupTest, MachineClockStartsAtZeroAndNeverGoesBack)
{
    SetStartupClockReading(nullptr);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    double previous = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double now = GetTimeSinceStartup();
        // Equal values are accepted, because two calls may fall on the same clock tick.
        EXPECT_GE(now, previous);
        previous = now;
    }
}
