/*
 * Measures elapsed wall time in milliseconds by subtracting a stored gettimeofday reading from a
 * fresh one.
 */
#include "Modules/physics2d/engine/b2StopWatch.h"

#include <sys/time.h>

void b2StopWatch::Restart()
{
    timeval now;
    gettimeofday(&now, nullptr);
    m_startSeconds = uint64_t(now.tv_sec);
    m_startMicroseconds = uint64_t(now.tv_usec);
}

float b2StopWatch::ElapsedBetween(uint64_t startSeconds, uint64_t startMicroseconds, uint64_t nowSeconds, uint64_t nowMicroseconds)
{
    // From 10 s 900000 us to 11 s 100000 us the differences are 1 and -800000, giving 1000 - 800 =
    // 200 ms.
    int64_t seconds = int64_t(nowSeconds - startSeconds);
    int64_t microseconds = int64_t(nowMicroseconds - startMicroseconds);
    return 1000.0f * float(seconds) + 0.001f * float(microseconds);
}

float b2StopWatch::ElapsedMilliseconds() const
{
    timeval now;
    gettimeofday(&now, nullptr);
    return ElapsedBetween(m_startSeconds, m_startMicroseconds, uint64_t(now.tv_sec), uint64_t(now.tv_usec));
}
