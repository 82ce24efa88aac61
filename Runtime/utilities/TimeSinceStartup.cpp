#include "Runtime/utilities/TimeSinceStartup.h"

#include <atomic>
#include <time.h>

namespace
{
std::atomic<StartupClockReading> s_Reading{ReadStartupClockSeconds};
std::atomic<bool> s_HasOrigin{false};
std::atomic<double> s_Origin{0.0};
}

double ReadStartupClockSeconds()
{
    // Monotonic, not the wall clock: a change of the system time would otherwise
    // jump every time stamp, and a backward step would make frame pacing wait for
    // as long as the step.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double GetTimeSinceStartup()
{
    const double now = s_Reading.load(std::memory_order_relaxed)();
    if (!s_HasOrigin.load(std::memory_order_acquire))
    {
        s_Origin.store(now, std::memory_order_relaxed);
        s_HasOrigin.store(true, std::memory_order_release);
        return 0.0;
    }
    return now - s_Origin.load(std::memory_order_relaxed);
}

void SetStartupClockReading(StartupClockReading reading)
{
    s_Reading.store(reading != nullptr ? reading : ReadStartupClockSeconds, std::memory_order_relaxed);
    s_HasOrigin.store(false, std::memory_order_release);
}
