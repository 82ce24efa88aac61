#pragma once

#include <cstdint>

// Wall-clock stopwatch for the step timings. Construction starts it.
class b2StopWatch
{
public:
    b2StopWatch() { Restart(); }
    void Restart();
    float ElapsedMilliseconds() const;
    // The elapsed time between two readings given as seconds and microseconds; the
    // differences are signed, so a microsecond count that wrapped is handled.
    static float ElapsedBetween(uint64_t startSeconds, uint64_t startMicroseconds, uint64_t nowSeconds, uint64_t nowMicroseconds);

private:
    uint64_t m_startSeconds = 0;
    uint64_t m_startMicroseconds = 0;
};
