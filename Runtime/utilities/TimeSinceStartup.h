#pragma once

// The player's real-time clock: seconds since the first call of GetTimeSinceStartup.
// The player's main asks first, early in start-up, so the value counts from the
// start of the process. It reads a monotonic clock, so changes of the system time
// never show in it and it never runs backwards.
//
// No lock: any thread may call it. The origin is set by the first call, which the
// player makes on the main thread before other threads start.

// Seconds since the first call; the first call itself returns exactly 0.0.
double GetTimeSinceStartup();

// A reading of a clock in seconds from an arbitrary fixed point.
typedef double (*StartupClockReading)();

// The reading GetTimeSinceStartup uses unless replaced: CLOCK_MONOTONIC in seconds.
double ReadStartupClockSeconds();

// Replaces the clock reading (null restores ReadStartupClockSeconds) and forgets the
// origin, so that the next GetTimeSinceStartup returns 0.0 again. For tests, which
// run the clock on scripted readings instead of the machine's time.
void SetStartupClockReading(StartupClockReading reading);
