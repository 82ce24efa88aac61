// The connected services' clocks and session ids.
#include "Modules/services/connect/ConnectUtilities.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
double g_ScriptedSeconds = 0.0;
double ReadScriptedSeconds() { return g_ScriptedSeconds; }

// A scripted start-up clock while it lives.
struct ScriptedStartupClock
{
    ScriptedStartupClock() { SetStartupClockReading(ReadScriptedSeconds); }
    ~ScriptedStartupClock() { SetStartupClockReading(nullptr); }
};

struct ScopedTimeZone
{
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld)
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadOld = false;
    std::string previous;
};
} // namespace

TEST(ConnectUtilities, TheEpochClockAdvancesWithTheStartupClockFromOneWallSample)
{
    ScriptedStartupClock clock;
    g_ScriptedSeconds = 100.0;
    const uint64_t first = GetEpochMilliseconds();
    // Within a day of the machine's own time.
    EXPECT_LT(std::llabs(int64_t(first / 1000) - int64_t(time(nullptr))), 86400);
    g_ScriptedSeconds = 101.0;
    EXPECT_EQ(first + 1000, GetEpochMilliseconds());
    g_ScriptedSeconds = 101.25;
    EXPECT_EQ(first + 1250, GetEpochMilliseconds());
    EXPECT_EQ(1250.0, GetMillisecondsSinceStartup());
    EXPECT_EQ(1250000.0, GetMicrosecondsSinceStartup());
}

TEST(ConnectUtilities, SessionIdsRepeatForASeedAndTheirHighHalfIsTheLowWithoutItsTopBit)
{
    for (uint32_t seed : {0u, 1u, 0x80000000u, 0xdeadbeefu, 0xffffffffu})
    {
        const uint64_t id = GenerateSessionIdFromSeed(seed);
        EXPECT_EQ(id, GenerateSessionIdFromSeed(seed));
        const uint32_t low = uint32_t(id);
        EXPECT_EQ(low & 0x7fffffffu, uint32_t(id >> 32)) << seed;
        EXPECT_GE(int64_t(id), 0) << seed;
        // The fourth seed word in closed form: w = x * 1790253981 + 1900727103.
        const uint32_t w = seed * 1790253981u + 1900727103u;
        const uint32_t u = seed ^ (seed << 11);
        EXPECT_EQ(w ^ (w >> 19) ^ u ^ (u >> 8), low) << seed;
    }
    EXPECT_NE(GenerateSessionIdFromSeed(1), GenerateSessionIdFromSeed(2));
    const uint64_t live = GenerateSessionId();
    EXPECT_EQ(uint32_t(live) & 0x7fffffffu, uint32_t(live >> 32));
}

TEST(ConnectUtilities, TheLocalTimeOffsetIsUtcReadAsLocalMinusLocal)
{
    const struct
    {
        const char* zone;
        int32_t milliseconds;
    } cases[] = {
        {"UTC0", 0},
        {"QRT-2", -7200000},      // two hours east
        {"QRW+1", 3600000},       // one hour west
        {"QRH-5:30", -19800000},  // five and a half hours east
    };
    for (const auto& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(c.milliseconds, int32_t(GetLocalTimeOffsetMilliseconds())) << c.zone;
    }
}

// In a zone with daylight saving the UTC form, which has no daylight-saving flag, is
// read as standard time: summer and winter give the zone's standard offset.
TEST(ConnectUtilities, TheLocalTimeOffsetReadsUtcAsStandardTimeAllYear)
{
    // 2025-07-01 and 2025-01-15, 12:00 UTC.
    const time_t summer = 1751371200;
    const time_t winter = 1736942400;
    const struct
    {
        const char* zone;
        time_t moment;
        int32_t milliseconds;
    } cases[] = {
        {"QRS-1QRD,M3.5.0,M10.5.0/3", summer, -3600000}, // an hour east, two in summer
        {"QRS-1QRD,M3.5.0,M10.5.0/3", winter, -3600000},
        {"QWS+5QWD,M3.2.0,M11.1.0", summer, 18000000},  // five hours west, four in summer
        {"QWS+5QWD,M3.2.0,M11.1.0", winter, 18000000},
        {"QRT-2", summer, -7200000},
    };
    for (const auto& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(c.milliseconds, int32_t(GetLocalTimeOffsetMillisecondsAt(c.moment))) << c.zone << " at " << c.moment;
    }
}

TEST(ConnectUtilities, ThisPlayerIsNotPlatform11)
{
    EXPECT_FALSE(IsRuntimePlatform11());
    EXPECT_EQ(13, GetRuntimePlatformCode());
}
