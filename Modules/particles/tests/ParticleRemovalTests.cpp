/*
 * Checks the removal of particles past their lifetime, and the four-wide random, bounds and curve
 * helpers. A removal test fills the arrays with ages, runs the removal through a kill context and
 * compares which particles are left, since their slots may change. The helpers are held against
 * scalar results or values worked by hand.
 */
#include "Modules/particles/ParticleRemoval.h"

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Counts the kills it is asked for.
class CountingKill final : public ParticleKillContext
{
public:
    // Notes the index, then lets the base class do the removal. The index is the slot at that
    // moment, so one slot can be recorded again after another particle has moved into it.
    void KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount) override
    {
        killed.push_back(index);
        ParticleKillContext::KillParticle(particles, index, liveCount);
    }
    std::vector<size_t> killed;
};

// Particles numbered by x position with the given ages.
void Fill(ParticleArrays& particles, const std::vector<float>& ages)
{
    particles.Resize(ages.size());
    for (size_t i = 0; i < ages.size(); ++i)
    {
        particles.position[0][i] = float(i);
        particles.agePercent[i] = ages[i];
    }
}

// Sorted because removal moves particles between slots; the x position given by Fill still tells
// them apart.
std::vector<float> Survivors(const ParticleArrays& particles)
{
    std::vector<float> out(particles.position[0].begin(), particles.position[0].end());
    std::sort(out.begin(), out.end());
    return out;
}
}

TEST(ParticleRemoval, DeadParticlesGoAndMovedInOnesAreLookedAtAgain)
{
    struct Case
    {
        const char* name;
        std::vector<float> ages;
        size_t first;
        std::vector<float> survivors;
        size_t kills;
    };
    const Case cases[] = {
        { "exactly 100 stays", { 100.0f, 100.00001f, 50.0f }, 0, { 0, 2 }, 1 },
        // 1 dies, 7 moves in; 3 dies, 6 moves in; both dead too: the group is looked
        // at again until only live particles are left in it.
        { "moved-in dead ones", { 0, 101, 0, 101, 0, 0, 150, 150 }, 0, { 0, 2, 4, 5 }, 4 },
        { "all dead", { 101, 102, 103, 104, 105 }, 0, {}, 5 },
        { "groups before first are left", { 101, 0, 0, 0, 101, 0 }, 4, { 0, 1, 2, 3, 5 }, 1 },
        { "none dead", { 1, 2, 3 }, 0, { 0, 1, 2 }, 0 },
    };
    for (const Case& c : cases)
    {
        ParticleArrays particles;
        Fill(particles, c.ages);
        size_t live = c.ages.size();
        CountingKill context;
        int32_t counter = 3;
        RemoveDeadParticles(live, false, context, particles, c.first, &counter);
        EXPECT_EQ(c.survivors.size(), live) << c.name;
        EXPECT_EQ(live, particles.GetParticleCount()) << c.name;
        EXPECT_EQ(c.survivors, Survivors(particles)) << c.name;
        EXPECT_EQ(c.kills, context.killed.size()) << c.name;
        // The counter drops by one per kill and stops at zero: from 3, one kill leaves 2, and four
        // or five leave 0.
        EXPECT_EQ(int32_t(c.kills >= 3 ? 0 : 3 - c.kills), counter) << c.name;
        // Within a group the highest candidate goes first.
        if (c.kills >= 2 && c.first == 0 && c.ages.size() == 8)
        {
            // Slots 1 and 3 are both candidates. Taking 3 first leaves 1 where it was while a
            // particle from the end fills slot 3; the other way round, the shrinking end could
            // pass a higher candidate still waiting.
            EXPECT_EQ(3u, context.killed[0]) << c.name;
        }
    }
}

TEST(ParticleRemoval, DeadParticlesWhoseTrailStillHasPointsAreKeptWhenAsked)
{
    for (const bool keep : { false, true })
    {
        ParticleArrays particles;
        Fill(particles, { 101, 101, 0, 101, 50 });
        particles.trailHistory.Cover(5);
        // Particles 1 and 3 have trail points, particle 0 has none.
        for (size_t i : { size_t(1), size_t(3) })
        {
            particles.trailHistory.newest[i] = 0;
            particles.trailHistory.count[i] = 1;
        }
        size_t live = 5;
        CountingKill context;
        RemoveDeadParticles(live, keep, context, particles, 0, nullptr);
        // With keep off the three dead ones, 0, 1 and 3, all go. With it on only 0 goes, as it has
        // no trail points.
        EXPECT_EQ(keep ? (std::vector<float> { 1, 2, 3, 4 }) : (std::vector<float> { 2, 4 }), Survivors(particles)) << "keep " << keep;
    }
}

TEST(ParticleRemoval, FourWideHelpers)
{
    const uint32_t seeds[4] = { 5, 1000, 0, 4294967295u };
    Rand4 four;
    four.InitFromSeeds(seeds);
    for (int k = 0; k < 4; ++k)
    {
        Rand expected(seeds[k]);
        uint32_t state[4];
        four.GetGenerator(k).GetState(state);
        EXPECT_EQ(seeds[k], state[0]) << k;
        // Unsigned wrap is part of the rule: seed 4294967295 gives 2482534044 and seed 0 gives 1.
        EXPECT_EQ(seeds[k] * 1812433253u + 1u, state[1]) << k;
        uint32_t expectedState[4];
        expected.GetState(expectedState);
        EXPECT_EQ(expectedState[3], state[3]) << k;
    }

    MinMaxAABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // A bound that is not a number leaves the box's own value, so min.y stays 0 and max.z stays 1
    // while the ordinary bounds still widen it.
    EncapsulateMinMaxAABB(box, MinMaxAABB(Vector3f(-1, NAN, 0.5f), Vector3f(0.5f, 2, NAN)));
    EXPECT_EQ(Vector3f(-1, 0, 0), box.min);
    EXPECT_EQ(Vector3f(1, 2, 1), box.max);

    // Two constants at random 0 and 1; a curve at exactly its split time.
    MinMaxCurve constants;
    constants.Reset(kMinMaxCurveTwoConstants, 6.0f);
    // Random 0 picks this lower constant, 2, and random 1 the upper one, 6.
    constants.SetMinScalar(2.0f);
    const float t[4] = { 0.0f, 0.3f, 0.5f, 1.0f };
    const float r[4] = { 0.0f, 1.0f, 0.5f, 0.25f };
    float out[4];
    EvaluateMinMaxCurveX4(constants, t, r, out);
    EXPECT_EQ(2.0f, out[0]);
    EXPECT_EQ(6.0f, out[1]);
    // A mode past the table blends both optimized forms.
    MinMaxCurve odd;
    odd.Reset(kMinMaxCurveTwoCurves, 2.0f);
    const Keyframe zero[2] = { Keyframe(0, 0), Keyframe(1, 0) };
    odd.EditMinCurve().Assign(zero, zero + 2);
    // The evaluation blends the optimized forms, so they are rebuilt after the keys change. At
    // time 0.3 and random 1 the rising upper curve, scaled by 2, gives 0.6.
    odd.SetOptimized(odd.RebuildOptimizedCurves());
    odd.SetMode(7);
    EvaluateMinMaxCurveX4(odd, t, r, out);
    EXPECT_FLOAT_EQ(0.3f * 2.0f * 1.0f, out[1]);
    EXPECT_FLOAT_EQ(0.5f * 2.0f * 0.5f, out[2]);
}
