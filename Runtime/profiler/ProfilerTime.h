#pragma once

#include <sys/time.h>

#include <cstdint>

// Profiler time: one tick is one microsecond of the wall clock (seconds * 1,000,000 +
// microseconds of gettimeofday), so time stamps are microseconds since the Unix
// epoch. Every time stamp of the profiler (samples, frames, recorders) is in ticks.

typedef uint64_t (*ProfilerTickSource)();

namespace profiler_detail
{
extern ProfilerTickSource g_TickSource;
}

// Replaces the clock, for tests that need chosen times; null restores the wall clock.
void SetProfilerTickSource(ProfilerTickSource source);

inline uint64_t GetWallClockTicks()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

inline uint64_t GetProfilerTicks()
{
    const ProfilerTickSource source = profiler_detail::g_TickSource;
    if (__builtin_expect(source != nullptr, 0))
        return source();
    return GetWallClockTicks();
}

// ticks * 1000, modulo 2^64.
inline uint64_t TicksToNanoseconds(uint64_t ticks) { return ticks * 1000u; }

struct TicksToNanosecondsConversion
{
    uint64_t numerator;
    uint64_t denominator;
};
// {1000, 1}: the ratio the profiler's output header carries.
inline TicksToNanosecondsConversion GetTicksToNanosecondsConversion() { return {1000u, 1u}; }
