/*
 * Runs the size and sheet-frame passes over hand-filled particle arrays and compares what they
 * write with expected values. The helpers Constant, TwoConstants and Age prepare the input; a size
 * pass then writes currentSize, while UpdateFrames writes into a float buffer of the caller, which
 * needs room for the particle count rounded up to four. Random values come from each particle's
 * seed, so results repeat from call to call. The last two tests feed several kinds of curve
 * through the passes: one compares a whole range with particles done one by one, the other with a
 * scalar evaluation.
 */
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/SizeBySpeedModule.h"
#include "Modules/particles/modules/SizeModule.h"
#include "Modules/particles/modules/UVModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
void Constant(MinMaxCurve& curve, float value)
{
    // The rebuild works from the curve as Reset left it, so it comes last; its result goes to
    // SetOptimized.
    curve.Reset(kMinMaxCurveConstant, value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

void TwoConstants(MinMaxCurve& curve, float low, float high)
{
    // Reset takes the high value and SetMinScalar the low one, both before the rebuild. The two
    // need not be in order: the size test passes 4 and 2 and accepts any factor between them.
    curve.Reset(kMinMaxCurveTwoConstants, high);
    curve.SetMinScalar(low);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// Particles of start size 2 on every axis at the given ages, seeds 0, 1, 2...
void Age(ParticleArrays& particles, std::initializer_list<float> ages, bool threeAxes = false)
{
    particles.Resize(ages.size());
    // Axes 1 and 2 need their storage before the loop writes to them; with one axis the loop stops
    // at axis 0.
    if (threeAxes)
        particles.Ensure3DSize();
    size_t i = 0;
    for (float age : ages)
    {
        for (int a = 0; a < (threeAxes ? 3 : 1); ++a)
            particles.startSize[a][i] = 2.0f;
        particles.agePercent[i] = age;
        // The seeds come out as 0, 7919, 15838 and so on: distinct within a test and the same in
        // each run.
        particles.randomSeed[i] = uint32_t(i * 7919u);
        ++i;
    }
}
} // namespace

TEST(ParticleSizePasses, OverLifetimeScalesTheStartSizeByTheFactorAtTheAge)
{
    // The default ramp: size 0 at birth up to the start size at the end.
    SizeModule ramp;
    ramp.SetEnabled(true);
    ParticleArrays growing;
    Age(growing, { 0.0f, 50.0f, 100.0f });
    // The range is half open, so (0, 3) covers the three particles. Half-way along the ramp the
    // factor is 0.5, and 0.5 x 2 gives the 1 expected for the second one.
    ramp.UpdateSizes(growing, 0, 3);
    ASSERT_TRUE(growing.hasCurrentSize);
    EXPECT_FLOAT_EQ(0.0f, growing.currentSize[0][0]);
    EXPECT_FLOAT_EQ(1.0f, growing.currentSize[0][1]);
    EXPECT_FLOAT_EQ(2.0f, growing.currentSize[0][2]);

    // A negative factor gives 0, never a negative size.
    SizeModule negative;
    // This module runs without SetEnabled: UpdateSizes does not depend on the enabled state, so
    // skipping a disabled module is left to the caller.
    Constant(negative.curve, -3.0f);
    ParticleArrays shrunk;
    Age(shrunk, { 30.0f });
    negative.UpdateSizes(shrunk, 0, 1);
    EXPECT_EQ(0.0f, shrunk.currentSize[0][0]);

    // Three axes without separate axes: every axis by the x curve; with them, each by
    // its own, one random value for all axes of a particle.
    SizeModule axes;
    Constant(axes.curve, 0.5f);
    Constant(axes.y, 2.0f);
    Constant(axes.z, 3.0f);
    ParticleArrays shared;
    Age(shared, { 10.0f }, true);
    // The factor 0.5 on a start size of 2 gives 1 on each axis. Had y and z used their own curves,
    // they would hold 4 and 6.
    axes.UpdateSizes(shared, 0, 1);
    EXPECT_EQ((std::vector<float> { 1.0f, 1.0f, 1.0f }), (std::vector<float> { shared.currentSize[0][0], shared.currentSize[1][0], shared.currentSize[2][0] }));
    axes.separateAxes = 1;
    TwoConstants(axes.curve, 4.0f, 2.0f);
    TwoConstants(axes.y, 4.0f, 2.0f);
    TwoConstants(axes.z, 4.0f, 2.0f);
    ParticleArrays separate;
    // Five particles make a group of four and a tail of one. Factors between 2 and 4 on a start
    // size of 2 must land between 4 and 8.
    Age(separate, { 10.0f, 10.0f, 10.0f, 10.0f, 10.0f }, true);
    axes.UpdateSizes(separate, 0, 5);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_GE(separate.currentSize[0][i], 4.0f) << i;
        EXPECT_LE(separate.currentSize[0][i], 8.0f) << i;
        EXPECT_EQ(separate.currentSize[0][i], separate.currentSize[1][i]) << i;
        EXPECT_EQ(separate.currentSize[0][i], separate.currentSize[2][i]) << i;
    }
    EXPECT_NE(separate.currentSize[0][0], separate.currentSize[0][1]) << "each particle its own random value";
}

TEST(ParticleSizePasses, BySpeedScalesTheStartSizeOrWhatTheLifetimePassGave)
{
    struct Case
    {
        const char* name;
        float speed;
        float rangeLow, rangeHigh;
        bool afterLifetime;
        // The speed's place in the range, held to 0 to 1, is the factor of the ramp. Speed 3 in
        // (6, 2) gives (3 - 6) / (2 - 6) = 0.75, so 1.5; after the lifetime pass, 2 x 3 x 0.5 = 3.
        float expected;
    };
    // Start size 2, the ramp curve; the lifetime pass (when it runs) a constant 3.
    const Case cases[] = {
        { "a still particle samples t = 0", 0.0f, 0.0f, 1.0f, false, 0.0f },
        { "half-way through (2, 6)", 4.0f, 2.0f, 6.0f, false, 1.0f },
        { "below the range", 1.0f, 2.0f, 6.0f, false, 0.0f },
        { "above the range", 10.0f, 2.0f, 6.0f, false, 2.0f },
        { "a falling map (6, 2)", 3.0f, 6.0f, 2.0f, false, 1.5f },
        { "on the lifetime pass's result", 4.0f, 2.0f, 6.0f, true, 3.0f },
    };
    for (const Case& c : cases)
    {
        SizeBySpeedModule module;
        module.range = Vector2f(c.rangeLow, c.rangeHigh);
        ParticleArrays particles;
        Age(particles, { 40.0f });
        // The speed is split over the two velocities at right angles, 0.6 and 0.8 of it, so that
        // only the length of their sum equals c.speed. A pass reading one of them alone would miss
        // the expected size.
        particles.velocity[1][0] = c.speed * 0.6f;
        particles.animatedVelocity[2][0] = c.speed * 0.8f;
        if (c.afterLifetime)
        {
            SizeModule lifetime;
            Constant(lifetime.curve, 3.0f);
            lifetime.UpdateSizes(particles, 0, 1);
        }
        // The last argument says that currentSize already holds a result to build on; with false
        // the pass begins from startSize, which must stay at 2 in both cases.
        module.UpdateSizes(particles, 0, 1, c.afterLifetime);
        EXPECT_NEAR(c.expected, particles.currentSize[0][0], 1e-5f) << c.name;
        EXPECT_EQ(2.0f, particles.startSize[0][0]) << c.name;
    }
}

TEST(ParticleSheetFrames, PositionsFollowTheAgeTheStartAndTheRow)
{
    struct Case
    {
        const char* name;
        void (*set)(UVModule&);
        float age;
        float expected;
    };
    // A position is the fractional part of frame over time x cycles + start: 0.5 + 0.75 = 1.25
    // gives 0.25. With a single row it becomes (row + fraction) / rows, so row 2 of 4 at 0.5 gives
    // 2.5 / 4 = 0.625. The default ramp ends at 0.9999, so a dying particle shows the last frame
    // and not the first again.
    const Case cases[] = {
        { "defaults half-way", [](UVModule&) {}, 50.0f, 0.49995f },
        { "defaults at death do not wrap", [](UVModule&) {}, 100.0f, 0.9999f },
        { "constant 0.5 and start 0.75", [](UVModule& m) { Constant(m.frameOverTime, 0.5f); Constant(m.startFrame, 0.75f); }, 30.0f, 0.25f },
        { "0.4 three times", [](UVModule& m) { Constant(m.frameOverTime, 0.4f); m.cycles = 3.0f; }, 30.0f, 0.2f },
        { "a value below zero wraps", [](UVModule& m) { Constant(m.frameOverTime, -0.25f); }, 30.0f, 0.75f },
        { "row 2 of a 4 x 4 sheet",
            [](UVModule& m) {
                m.tilesX = m.tilesY = 4;
                m.animationType = 1;
                m.randomRow = 0;
                m.rowIndex = 2;
                Constant(m.frameOverTime, 0.5f);
            },
            30.0f, 0.625f },
        { "row 9 of 4 rows is the last",
            [](UVModule& m) {
                m.tilesX = m.tilesY = 4;
                m.animationType = 1;
                m.randomRow = 0;
                m.rowIndex = 9;
                Constant(m.frameOverTime, 0.0f);
            },
            30.0f, 0.75f },
        { "row -1 is the first",
            [](UVModule& m) {
                m.tilesX = m.tilesY = 4;
                m.animationType = 1;
                m.randomRow = 0;
                m.rowIndex = -1;
                Constant(m.frameOverTime, 0.5f);
            },
            30.0f, 0.125f },
        { "sprites ignore the single row",
            [](UVModule& m) {
                m.mode = 1;
                m.tilesX = m.tilesY = 4;
                m.animationType = 1;
                m.randomRow = 0;
                m.rowIndex = 2;
                Constant(m.frameOverTime, 0.5f);
            },
            30.0f, 0.5f },
    };
    for (const Case& c : cases)
    {
        UVModule module;
        module.SetEnabled(true);
        c.set(module);
        ParticleArrays particles;
        Age(particles, { c.age, c.age, c.age });
        // Four floats for three particles, as the pass writes whole groups of four.
        float out[4] = {};
        module.UpdateFrames(particles, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.expected, out[i], 1e-5f) << c.name << " particle " << i;
    }
}

TEST(ParticleSheetFrames, RandomStartsStayPerParticleAndPositionsStayBelowOne)
{
    // Two constants for the start: fixed by each particle's seed, the same every call,
    // within 0.2 to 0.6 (the frame over time a constant 0).
    UVModule module;
    module.SetEnabled(true);
    Constant(module.frameOverTime, 0.0f);
    TwoConstants(module.startFrame, 0.2f, 0.6f);
    ParticleArrays particles;
    Age(particles, { 10.0f, 50.0f, 90.0f, 20.0f, 70.0f });
    // Eight values are written for five particles; the ninth stays at -1 and shows a write past
    // the group.
    std::vector<float> first(9, -1.0f), second(9, -1.0f);
    module.UpdateFrames(particles, first.data());
    // The first particle ages between the calls. With a constant frame over time its position must
    // not move, which shows that the random start hangs on the seed and not on the age.
    particles.agePercent[0] = 99.0f;
    module.UpdateFrames(particles, second.data());
    EXPECT_EQ(first, second);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_GE(first[i], 0.2f) << i;
        EXPECT_LE(first[i], 0.6f) << i;
    }
    EXPECT_NE(first[0], first[1]);
    // Five particles write eight values, the spares repeating the last; none past.
    EXPECT_EQ(first[4], first[7]);
    EXPECT_EQ(-1.0f, first[8]);
    ParticleArrays none;
    module.UpdateFrames(none, first.data());
    EXPECT_EQ(second, first) << "no particles write nothing";

    // A frame value just below a whole number rounds to a fractional part of 1.0 in
    // floats, and a random row of exactly 1 (the seed below draws it) would point one
    // row past the sheet: both are held just below 1, inside the sheet.
    UVModule edge;
    edge.SetEnabled(true);
    Constant(edge.frameOverTime, -1.0e-9f);
    ParticleArrays one;
    Age(one, { 10.0f });
    float out[4] = {};
    edge.UpdateFrames(one, out);
    EXPECT_LT(out[0], 1.0f);
    UVModule rows;
    rows.SetEnabled(true);
    rows.tilesX = rows.tilesY = 4;
    rows.animationType = 1;
    rows.randomRow = 1;
    // The highest row is 3, so the position is (3 + 0.5) / 4 = 0.875.
    Constant(rows.frameOverTime, 0.5f);
    one.randomSeed[0] = 148879u;
    rows.UpdateFrames(one, out);
    EXPECT_FLOAT_EQ(0.875f, out[0]) << "half-way through the last row";
}

TEST(ParticleSheetFrames, TheGridKeepsWithinWhatTheRendererHolds)
{
    struct Case
    {
        int32_t tilesX, tilesY;
        int32_t storedX, storedY;
    };
    // Tile counts are held to 1 to 4095 on each axis by itself: 4096 drops to 4095, while 0 and -3
    // rise to 1.
    const Case cases[] = { { 0, -3, 1, 1 }, { 4096, 100000, 4095, 4095 }, { 4095, 7, 4095, 7 } };
    for (const Case& c : cases)
    {
        UVModule module;
        module.tilesX = c.tilesX;
        module.tilesY = c.tilesY;
        module.Clamp();
        EXPECT_EQ(c.storedX, module.tilesX) << c.tilesX;
        EXPECT_EQ(c.storedY, module.tilesY) << c.tilesY;
    }
    // Frames are wanted from an enabled module that has more than one tile or is in sprite mode.
    // The tiles go back to one before the mode is set, so that the last check rests on the mode
    // alone.
    UVModule wants;
    EXPECT_FALSE(wants.WantsFrames()) << "disabled";
    wants.SetEnabled(true);
    EXPECT_FALSE(wants.WantsFrames()) << "one tile";
    wants.tilesY = 2;
    EXPECT_TRUE(wants.WantsFrames());
    wants.tilesY = 1;
    wants.mode = 1;
    EXPECT_TRUE(wants.WantsFrames()) << "sprites";
}

namespace
{
// The kinds of value a pass meets: constants, random constants, optimized curves, one
// random pair of curves and a curve too long for the optimized form.
struct CurveKind
{
    const char* name;
    // Lets the frame test leave out the kinds whose value depends on a random draw it does not
    // reproduce.
    bool drawsRandom;
    void (*set)(MinMaxCurve&);
};
const CurveKind kCurveKinds[] = {
    { "constant", false, [](MinMaxCurve& c) { Constant(c, 0.7f); } },
    { "two constants", true, [](MinMaxCurve& c) { TwoConstants(c, 0.25f, 1.5f); } },
    { "default curve", false, [](MinMaxCurve&) {} },
    { "two curves", true,
        [](MinMaxCurve& c) {
            // The low curve's keys go in after Reset and before the rebuild, which would otherwise
            // not see them.
            c.Reset(kMinMaxCurveTwoCurves, 2.0f);
            const Keyframe low[] = { Keyframe(0, 0.5f), Keyframe(1, 0.1f) };
            c.EditMinCurve().Assign(low, low + 2);
            c.SetOptimized(c.RebuildOptimizedCurves());
        } },
    { "full curve", false,
        [](MinMaxCurve& c) {
            c.Reset(kMinMaxCurveCurve, 1.0f);
            const Keyframe keys[] = { Keyframe(0, 0, 1, 1), Keyframe(0.25f, 0.4f, 1, 1), Keyframe(0.5f, 0.3f, 1, 1), Keyframe(1, 1.2f, 1, 1) };
            c.EditMaxCurve().Assign(keys, keys + 4);
            c.SetOptimized(c.RebuildOptimizedCurves());
        } },
};

// Eleven particles of varied ages: two groups of four and a tail of three.
void VariedAges(ParticleArrays& particles, bool threeAxes)
{
    Age(particles, { 0.0f, 3.0f, 12.5f, 25.0f, 33.0f, 50.0f, 61.0f, 75.0f, 88.0f, 99.0f, 100.0f }, threeAxes);
    // Replaces the evenly spaced seeds from Age with widely scattered ones; the product wraps at
    // 32 bits, which is intended for an unsigned value.
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        particles.randomSeed[i] = uint32_t(i) * 2654435761u + 17u;
}
} // namespace

TEST(ParticleSizePasses, ManyParticlesAtOnceGiveWhatEachGivesAlone)
{
    // A particle alone is sized by the scalar evaluation; a range by fours and a tail.
    for (const CurveKind& kind : kCurveKinds)
        for (bool separate : { false, true })
        {
            SizeModule module;
            kind.set(module.curve);
            kind.set(module.y);
            TwoConstants(module.z, 0.5f, 3.0f);
            module.separateAxes = separate ? 1 : 0;
            ParticleArrays together, alone;
            VariedAges(together, true);
            VariedAges(alone, true);
            // The range starts at 1, off a multiple of four, and covers ten particles: two groups
            // and a tail of two. The comparison below is exact, so both evaluations must round
            // alike.
            module.UpdateSizes(together, 1, together.GetParticleCount());
            for (size_t i = 1; i < alone.GetParticleCount(); ++i)
                module.UpdateSizes(alone, i, i + 1);
            for (int a = 0; a < 3; ++a)
                for (size_t i = 1; i < alone.GetParticleCount(); ++i)
                    ASSERT_EQ(alone.currentSize[a][i], together.currentSize[a][i]) << kind.name << " axis " << a << " particle " << i;
        }
}

TEST(ParticleSheetFrames, PositionsAreTheCurvesAtEachParticlesAge)
{
    // The frame over time at each particle's age (the curves that draw no random
    // value), three cycles, plus a start frame that is shared or per particle.
    for (const CurveKind& kind : kCurveKinds)
    {
        if (kind.drawsRandom)
            continue;
        for (bool randomStart : { false, true })
        {
            UVModule module;
            module.SetEnabled(true);
            kind.set(module.frameOverTime);
            module.cycles = 3.0f;
            if (randomStart)
                TwoConstants(module.startFrame, 0.2f, 0.6f);
            else
                Constant(module.startFrame, 0.35f);
            ParticleArrays particles;
            VariedAges(particles, false);
            std::vector<float> out(12, -1.0f);
            module.UpdateFrames(particles, out.data());
            ParticleArrays one;
            Age(one, { 0.0f });
            for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            {
                // The start frame alone: the frame over time set to 0 for one particle
                // of the same seed.
                UVModule startOnly;
                startOnly.SetEnabled(true);
                Constant(startOnly.frameOverTime, 0.0f);
                if (randomStart)
                    TwoConstants(startOnly.startFrame, 0.2f, 0.6f);
                else
                    Constant(startOnly.startFrame, 0.35f);
                one.randomSeed[0] = particles.randomSeed[i];
                float start[4] = {};
                startOnly.UpdateFrames(one, start);
                // The random argument is 0 because the kinds left here do not use it. The sum is
                // cut to its fraction and held at the largest float below 1, as the pass does.
                const float v = EvaluateMinMaxCurve(module.frameOverTime, particles.agePercent[i] * 0.01f, 0.0f) * 3.0f + start[0];
                ASSERT_EQ(std::min(v - std::floor(v), 0.99999994f), out[i]) << kind.name << " random start " << randomStart << " particle " << i;
            }
        }
    }
}
