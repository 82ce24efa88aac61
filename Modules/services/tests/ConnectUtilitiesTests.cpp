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

TEST(ConnectUtilities, ThisPlayerIsNotPlatform11)
{
    EXPECT_FALSE(IsRuntimePlatform11());
    EXPECT_EQ(13, GetRuntimePlatformCode());
}
