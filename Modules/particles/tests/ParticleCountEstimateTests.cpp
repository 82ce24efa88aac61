/*
 * Checks EstimateMaxParticleCount against hand-worked numbers. Table rows fill a fresh
 * InitialModule and EmissionModule with constant curves and bursts and compare the estimate. A
 * block after the loop repeats the check with two-constant curves.
 */
#include "Modules/particles/ParticleCountEstimate.h"

#include "Modules/particles/modules/EmissionModule.h"
#include "Modules/particles/modules/InitialModule.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ParticleCountEstimate, RatesOverTheLongestLifetimePlusOverlappingBursts)
{
    struct Burst
    {
        float time, count;
    };
    struct Case
    {
        const char* name;
        float lifetime, rate, distanceRate;
        std::vector<Burst> bursts;
        uint32_t expected;
    };
    // The lifetime is the length of the window in which bursts overlap. In the first row the
    // bursts at 0 and 1 share a 2 second window, 10 + 20 = 30, and the one at 5 stands alone with
    // 30, so the maximum is 30. In the last row 2 * (10 + 5) + 7 = 37.
    const Case cases[] = {
        { "overlapping bursts", 2.0f, 0.0f, 0.0f, { { 0, 10 }, { 1, 20 }, { 5, 30 } }, 30 },
        { "a burst at the window's end counts", 2.0f, 0.0f, 0.0f, { { 0, 10 }, { 2, 20 }, { 2.5f, 1 } }, 30 },
        { "rate rounded up", 1.5f, 10.0f, 0.0f, {}, 15 },
        { "fraction rounded up", 1.25f, 3.0f, 0.0f, {}, 4 },
        { "both rates", 2.0f, 10.0f, 5.0f, { { 0, 7 } }, 37 },
    };
    for (const Case& c : cases)
    {
        InitialModule initial;
        initial.startLifetime.Reset(kMinMaxCurveConstant, c.lifetime);
        EmissionModule emission;
        emission.GetRateOverTime().Reset(kMinMaxCurveConstant, c.rate);
        emission.GetRateOverDistance().Reset(kMinMaxCurveConstant, c.distanceRate);
        for (size_t i = 0; i < c.bursts.size(); ++i)
        {
            emission.GetBurst(int(i)).time = c.bursts[i].time;
            emission.GetBurst(int(i)).countCurve.Reset(kMinMaxCurveConstant, c.bursts[i].count);
        }
        // Rows without bursts set the count to 0 here, which leaves the rates alone to make up the
        // estimate.
        emission.SetBurstCount(int32_t(c.bursts.size()));
        EXPECT_EQ(c.expected, EstimateMaxParticleCount(initial, emission)) << c.name;
    }

    // Two-constant lifetimes and rates take their largest values.
    InitialModule initial;
    initial.startLifetime.Reset(kMinMaxCurveTwoConstants, 3.0f);
    initial.startLifetime.SetMinScalar(1.0f);
    EmissionModule emission;
    emission.GetRateOverTime().Reset(kMinMaxCurveTwoConstants, 4.0f);
    emission.GetRateOverTime().SetMinScalar(2.0f);
    // 3 * 4 = 12; the minimums would give 1 * 2 = 2.
    EXPECT_EQ(12u, EstimateMaxParticleCount(initial, emission));
}
