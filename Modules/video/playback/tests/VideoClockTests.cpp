/*
 * Tests a playback clock against two time sources moved by hand: a number returned by a plain
 * function, and a reference time object. No test waits, and elapsed times are known exactly. The
 * tests follow the clock through start, pause, stop, rate and seek changes, then check its drift
 * from the reference.
 */
#include "Modules/video/playback/VideoClock.h"

#include <gtest/gtest.h>

namespace
{
// Shared by the tests because the clock takes a plain function; SetUp resets it.
double s_Now = 0.0;
double TestNow()
{
    return s_Now;
}

class VideoClockTest : public ::testing::Test
{
protected:
    // Not zero, so a clock that returned the source's raw time instead of the time elapsed would
    // fail.
    void SetUp() override { s_Now = 100.0; }
};
} // namespace

TEST_F(VideoClockTest, PauseOfThreeReferenceSecondsKeepsTheReferencePosition)
{
    VideoReferenceTime reference;
    // Positions count from Start, not from zero: 12 - 10 = 2 after the first advance.
    reference.SetTime(10.0);
    RealTimeVideoClock clock(TestNow);
    clock.SetReference(&reference);
    clock.Start();
    reference.Advance(2.0);
    EXPECT_DOUBLE_EQ(clock.GetReferencePosition(), 2.0);
    clock.Pause();
    reference.Advance(3.0);
    EXPECT_DOUBLE_EQ(clock.GetReferencePosition(), 2.0);
    // The reference is now at 15, but the three paused seconds must not count, so the position
    // resumes at 2.
    clock.Start();
    EXPECT_DOUBLE_EQ(clock.GetReferencePosition(), 2.0);
    reference.Advance(1.0);
    EXPECT_DOUBLE_EQ(clock.GetReferencePosition(), 3.0);
}

TEST_F(VideoClockTest, RealTimeClockFollowsItsSourceScaledByTheRate)
{
    RealTimeVideoClock clock(TestNow);
    EXPECT_EQ(clock.GetTime(), 0.0);
    clock.SetRate(2.0);
    clock.Start();
    clock.SetTime(10.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 10.0);
    s_Now += 1.5;
    // 10 + 1.5 * 2 = 13: the rate scales elapsed source time, not the time that was set.
    EXPECT_DOUBLE_EQ(clock.GetTime(), 13.0);
    clock.Pause();
    s_Now += 5.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 13.0);
    clock.Start();
    s_Now += 0.5;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 14.0);
    // Unlike Pause, Stop drops the position.
    clock.Stop();
    EXPECT_EQ(clock.GetTime(), 0.0);
    // A rate of 0 makes SetTime do nothing.
    clock.SetRate(0.0);
    clock.Start();
    clock.SetTime(50.0);
    EXPECT_EQ(clock.GetTime(), 0.0);
}

TEST_F(VideoClockTest, WithoutTimeManagerTheRealTimeClockAnswersZero)
{
    RealTimeVideoClock clock;
    clock.Start();
    clock.SetTime(4.0);
    EXPECT_EQ(clock.GetTime(), 0.0);
}

TEST_F(VideoClockTest, DriftNeedsAReferenceAndNoSeekUnderWay)
{
    RealTimeVideoClock clock(TestNow);
    // A marker value, used at the end to tell whether ComputeDrift wrote a result.
    double drift = 123.0;
    clock.Start();
    EXPECT_FALSE(clock.ComputeDrift(10.0, false, drift));
    VideoReferenceTime reference;
    clock.SetReference(&reference);
    clock.SetSeekUnderWay(true);
    EXPECT_FALSE(clock.ComputeDrift(10.0, false, drift));
    clock.SetSeekUnderWay(false);
    clock.SetDriftSeekUnderWay(true);
    EXPECT_FALSE(clock.ComputeDrift(10.0, false, drift));
    // Starting again clears the drift seek flag, so drift can be computed without resetting it by
    // hand.
    clock.Start();
    EXPECT_FALSE(clock.IsDriftSeekUnderWay());
    EXPECT_TRUE(clock.ComputeDrift(10.0, false, drift));
    // Fails only if drift still holds the marker 123; the computed value itself is covered by the
    // drift table.
    EXPECT_EQ(drift, 123.0 == drift ? 0.0 : drift);
}

TEST_F(VideoClockTest, DriftTable)
{
    // Reference position (seconds after the start), clock time, duration, looping, drift.
    struct Case
    {
        double reference;
        double clockTime;
        double duration;
        bool looping;
        // Reference minus clock: positive when the clock is behind, negative when it is ahead.
        double drift;
    };
    // For the wrapped rows, 10.2 becomes 0.2, and 0.2 - 9.9 = -9.7 is shortened by one duration to
    // 0.3. Likewise 9.9 - 0.2 = 9.7 becomes -0.3.
    const Case cases[] = {
        {4.0, 3.0, 10.0, false, 1.0},
        // Past the end counts as the end.
        {12.0, 9.0, 10.0, false, 1.0},
        {2.0, 3.0, 10.0, false, -1.0},
        // Looping: the reference wraps.
        {13.0, 2.5, 10.0, true, 0.5},
        // The reference just past the loop point, the clock just before it: the short way.
        {10.2, 9.9, 10.0, true, 0.3},
        // The clock just past it, the reference just before: the clock is ahead.
        {9.9, 0.2, 10.0, true, -0.3},
    };
    for (const Case& test : cases)
    {
        s_Now = 100.0;
        VideoReferenceTime reference;
        RealTimeVideoClock clock(TestNow);
        clock.SetReference(&reference);
        clock.Start();
        clock.SetDriftSeekUnderWay(true);
        // Move the clock to its time without moving the offset, then the reference on.
        clock.SetTime(test.clockTime);
        clock.SetDriftSeekUnderWay(false);
        // The reference stood at 0 when the clock started, so this time is also the position since
        // the start.
        reference.SetTime(test.reference);
        double drift = 0.0;
        ASSERT_TRUE(clock.ComputeDrift(test.duration, test.looping, drift));
        EXPECT_NEAR(drift, test.drift, 1e-9) << test.reference << " " << test.clockTime << " " << test.looping;
    }
}

TEST_F(VideoClockTest, ReferenceTimeAdvancesOnlyWhileRunning)
{
    VideoReferenceTime reference;
    EXPECT_FALSE(reference.IsPaused());
    reference.Advance(1.0);
    reference.SetPaused();
    // Time passed while paused is dropped, not saved up: the end value is 1.5, not 6.5.
    reference.Advance(5.0);
    EXPECT_EQ(reference.GetTime(), 1.0);
    reference.SetRunning();
    reference.Advance(0.5);
    EXPECT_EQ(reference.GetTime(), 1.5);
}
