/*
 * Supplies the connected services with clocks, identifiers and platform answers. Epoch time
 * combines a single wall-clock sample with the start-up clock, and the shared sample is taken
 * under a once flag so that concurrent first callers see one origin. Session ids come from a
 * seeded generator step, which the public form feeds from the time of day.
 */
#include "Modules/services/connect/ConnectUtilities.h"

#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <sys/time.h>

#include <ctime>
#include <mutex>

double GetSecondsSinceStartup()
{
    return GetTimeSinceStartup();
}

double GetMillisecondsSinceStartup()
{
    return GetTimeSinceStartup() * 1000.0;
}

double GetMicrosecondsSinceStartup()
{
    return GetTimeSinceStartup() * 1000000.0;
}

namespace
{
double g_EpochOrigin = 0.0;
double g_EpochWall = 0.0;
std::once_flag g_EpochOnce;

// Pairs both clocks at one moment. If the wall clock cannot be read, g_EpochWall stays 0 and the
// result counts from the first call instead.
void SampleEpoch()
{
    g_EpochOrigin = GetTimeSinceStartup();
    timeval now;
    if (gettimeofday(&now, nullptr) == 0)
        g_EpochWall = double(now.tv_sec) * 1000.0 + double(now.tv_usec / 1000);
}

// A double to uint64 without losing values of 2^63 and above to the signed range.
uint64_t ToUnsigned64(double value)
{
    // Written as a negated comparison so that NaN also yields 0.
    if (!(value > 0.0))
        return 0;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63)
        return uint64_t(int64_t(value - kTwo63)) + (uint64_t(1) << 63);
    return uint64_t(int64_t(value));
}
} // namespace

uint64_t GetEpochMilliseconds()
{
    std::call_once(g_EpochOnce, SampleEpoch);
    // With an origin of 2.0 s, a wall sample of 1000000 ms and a start-up clock now at 3.5 s, this
    // gives 1500 + 1000000 = 1001500.
    return ToUnsigned64((GetTimeSinceStartup() - g_EpochOrigin) * 1000.0 + g_EpochWall);
}

uint32_t GetLocalTimeOffsetMilliseconds()
{
    return GetLocalTimeOffsetMillisecondsAt(time(nullptr));
}

uint32_t GetLocalTimeOffsetMillisecondsAt(time_t moment)
{
    tm local;
    tm utc;
    localtime_r(&moment, &local);
    gmtime_r(&moment, &utc);
    // The UTC form keeps gmtime's daylight-saving flag (0): mktime reads it as standard time.
    const double seconds = difftime(mktime(&utc), mktime(&local));
    // Goes through int32_t because converting a negative double straight to an unsigned type is
    // undefined.
    return uint32_t(int32_t(seconds * 1000.0));
}

uint64_t GenerateSessionIdFromSeed(uint32_t seed)
{
    // One step of xorshift128 seeded as x, y, z, w with each the previous times
    // 1812433253 plus 1.
    const uint32_t x = seed;
    const uint32_t y = x * 1812433253u + 1u;
    const uint32_t z = y * 1812433253u + 1u;
    const uint32_t w = z * 1812433253u + 1u;
    const uint32_t u = x ^ (x << 11);
    const uint32_t r = w ^ (w >> 19) ^ u ^ (u >> 8);
    // For r = 0x80000001 the high half becomes 1, giving 0x0000000180000001.
    return (uint64_t(r & 0x7fffffffu) << 32) | r;
}

uint64_t GenerateSessionId()
{
    timeval now;
    gettimeofday(&now, nullptr);
    const uint64_t micros = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
    // Only the low 32 bits become the seed.
    return GenerateSessionIdFromSeed(uint32_t(TicksToNanoseconds(micros)));
}

bool IsRuntimePlatform11()
{
    return GetRuntimePlatform() == 11;
}

int32_t GetRuntimePlatformCode()
{
    return GetRuntimePlatform();
}

void RequestAdvertisingIdentifier(AdvertisingIdentifierListener* listener)
{
    RequestAdvertisingIdentifierForListener(GetAdvertisingIdentifierProvider(), listener);
}
