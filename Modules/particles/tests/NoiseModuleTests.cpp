#include "Modules/particles/modules/NoiseModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Particles at the given places, at rest, with the noise-value streams.
void At(ParticleArrays& particles, const std::vector<Vector3f>& places)
{
    particles.Resize(places.size());
    particles.EnsureNoiseStreamB();
    for (size_t i = 0; i < places.size(); ++i)
    {
        particles.randomSeed[i] = 99u;
        particles.agePercent[i] = 30.0f;
        particles.invStartLifetime[i] = 1.0f;
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = places[i][c];
            particles.animatedVelocity[c][i] = 0.0f;
        }
        particles.rotation[2][i] = 0.0f;
    }
}

float Field(const ParticleArrays& particles, size_t i, int axis)
{
    return particles.noiseStreamB[axis][i];
}
} // namespace

TEST(NoiseModule, RunsSplitIntoJobsOfAboutFiveHundred)
{
    struct SplitCase
    {
        size_t count;
        size_t jobs;
        size_t chunk;
    };
    const SplitCase cases[] = { { 0, 0, 0 }, { 4, 1, 4 }, { 500, 1, 500 }, { 501, 2, 252 }, { 1001, 3, 336 } };
    for (const SplitCase& c : cases)
    {
        size_t jobs = 99, chunk = 99;
        NoiseModule::SplitIntoJobs(c.count, jobs, chunk);
        EXPECT_EQ(c.jobs, jobs) << c.count;
        EXPECT_EQ(c.chunk, chunk) << c.count;
    }

    // 501 particles through the jobs give what one inline run gives each part.
    NoiseModule module;
    std::vector<Vector3f> places;
    for (int i = 0; i < 501; ++i)
        places.push_back(Vector3f(float(i) * 0.37f, float(i % 7) * 0.5f, float(i % 3)));
    ParticleArrays all, tail;
    At(all, places);
    module.UpdateParticles(all, 0, 501, 7u, 0.0f, false, 0.1f, nullptr);
    At(tail, std::vector<Vector3f>(places.begin() + 252, places.end()));
    module.UpdateParticles(tail, 0, 249, 7u, 0.0f, false, 0.1f, nullptr);
    for (size_t i = 0; i < 249; ++i)
        EXPECT_EQ(Field(tail, i, 1), Field(all, 252 + i, 1)) << i;
    EXPECT_EQ(Field(all, 500, 0), all.animatedVelocity[0][500]) << "position amount 1: the field is the push";
}

TEST(NoiseModule, TheFieldFollowsQualitySeedAndScroll)
{
    // One-dimensional noise: x's field varies with y alone, y's with z, z's with x.
    NoiseModule module;
    module.quality = 0;
    ParticleArrays particles;
    At(particles, { { 0.3f, 0.4f, 0.5f }, { 2.1f, 0.4f, 0.5f }, { 0.3f, 1.9f, 0.5f } });
    module.UpdateParticles(particles, 0, 3, 7u, 0.0f, false, 0.1f, nullptr);
    EXPECT_EQ(Field(particles, 0, 0), Field(particles, 1, 0)) << "x moved: Nx stays";
    EXPECT_NE(Field(particles, 0, 0), Field(particles, 2, 0)) << "y moved: Nx changes";
    EXPECT_EQ(Field(particles, 0, 1), Field(particles, 2, 1)) << "y moved: Ny stays";
    EXPECT_NE(Field(particles, 0, 2), Field(particles, 1, 2)) << "x moved: Nz changes";

    // The same seed gives the same field, another seed another.
    NoiseModule full;
    ParticleArrays a, b, c;
    At(a, { { 1.0f, 2.0f, 3.0f } });
    At(b, { { 1.0f, 2.0f, 3.0f } });
    At(c, { { 1.0f, 2.0f, 3.0f } });
    full.UpdateParticles(a, 0, 1, 11u, 0.0f, false, 0.1f, nullptr);
    full.UpdateParticles(b, 0, 1, 11u, 0.0f, false, 0.1f, nullptr);
    full.UpdateParticles(c, 0, 1, 12u, 0.0f, false, 0.1f, nullptr);
    EXPECT_EQ(Field(a, 0, 0), Field(b, 0, 0));
    EXPECT_NE(Field(a, 0, 0), Field(c, 0, 0));

    // The scroll moves only in the ordinary pass, at the scalar of two constants.
    NoiseModule scrolling;
    scrolling.scrollSpeed.Reset(kMinMaxCurveTwoConstants, 3.0f);
    scrolling.scrollSpeed.SetMinScalar(-8.0f);
    ParticleArrays none;
    scrolling.UpdateParticles(none, 0, 0, 1u, 0.2f, false, 0.5f, nullptr);
    EXPECT_EQ(0.0f, scrolling.scrollOffset);
    scrolling.UpdateParticles(none, 0, 0, 1u, 0.2f, true, 0.5f, nullptr);
    EXPECT_EQ(1.5f, scrolling.scrollOffset);
}

TEST(NoiseModule, RotationNeedsAScalarAndABadQualityIsRefused)
{
    struct TurnCase
    {
        const char* name;
        float scalar;
        float minScalar;
        bool turns;
    };
    const TurnCase cases[] = { { "scalar 0, min 5: no turn", 0.0f, 5.0f, false }, { "scalar 5, min 0: a random share of 5", 5.0f, 0.0f, true } };
    for (const TurnCase& c : cases)
    {
        NoiseModule module;
        module.rotationAmount.Reset(kMinMaxCurveTwoConstants, c.scalar);
        module.rotationAmount.SetMinScalar(c.minScalar);
        ParticleArrays particles;
        At(particles, { { 0.7f, 0.1f, 0.2f } });
        module.UpdateParticles(particles, 0, 1, 3u, 0.0f, false, 0.1f, nullptr);
        EXPECT_EQ(c.turns, particles.rotation[2][0] != 0.0f) << c.name;
    }

    NoiseModule broken;
    broken.quality = 7;
    ParticleArrays particles;
    At(particles, { { 0.7f, 0.1f, 0.2f } });
    LogCapture log;
    broken.UpdateParticles(particles, 0, 1, 3u, 0.0f, false, 0.1f, nullptr);
    EXPECT_EQ(1, log.Count("Unexpected number of dimensions passed to particle noise"));
    EXPECT_EQ(0.0f, particles.animatedVelocity[0][0]);

    struct PropertyCase
    {
        int index;
        float value;
        float readBack;
    };
    const PropertyCase properties[] = { { 8, 0.0005f, 1.0f }, { 8, 0.0f, 0.0f }, { 7, 0.0f, 0.0001f }, { 9, 3.0f, 1.0f }, { 10, 0.5f, 1.0f },
        { 1, 2e5f, 100000.0f }, { 19, 2e5f, 2e5f }, { 0, 0.0005f, 0.0f } };
    NoiseModule module;
    for (const PropertyCase& c : properties)
    {
        module.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.value;
    }
    EXPECT_STREQ("NoiseModule.sizeAmount.minScalar", NoiseModule::GetAnimatedPropertyName(24));
}

TEST(NoiseModule, TheSizeShareScalesEachAxisByTheLastNoiseValueAndNeverBelowZero)
{
    struct Case
    {
        const char* name;
        float amount;
        float noise;
        bool sizeWritten;
        bool threeD;
        float expected; // each axis: start 2, current (when written) 4
    };
    const Case cases[] = {
        {"half of a noise of 1", 0.5f, 1.0f, false, false, 2.0f * 1.25f},
        {"on what the size passes wrote", 0.5f, 1.0f, true, false, 4.0f * 1.25f},
        {"a noise of -2 at amount 1 gives 0", 1.0f, -2.0f, false, false, 0.0f},
        {"far below 0 is held at 0", 3.0f, -5.0f, false, true, 0.0f},
        {"every axis of 3D sizes", 2.0f, 0.5f, false, true, 2.0f * 1.5f},
        {"amount 0 leaves the sizes alone", 0.0f, 1.0f, true, false, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleArrays particles;
        At(particles, {Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
        if (c.threeD)
            particles.Ensure3DSize();
        particles.EnsureCurrentSize();
        for (size_t i = 0; i < 2; ++i)
            for (int a = 0; a < (c.threeD ? 3 : 1); ++a)
            {
                particles.startSize[a][i] = 2.0f;
                particles.currentSize[a][i] = 4.0f;
                particles.noiseStreamB[a][i] = c.noise;
            }
        NoiseModule module;
        module.sizeAmount.Reset(kMinMaxCurveConstant, c.amount);
        module.ApplySizeNoise(particles, c.sizeWritten, 0, 2);
        for (int a = 0; a < (c.threeD ? 3 : 1); ++a)
            for (size_t i = 0; i < 2; ++i)
                EXPECT_FLOAT_EQ(particles.currentSize[a][i], c.expected) << a << " " << i;
    }
    // Without the noise values kept nothing is scaled.
    ParticleArrays bare;
    bare.Resize(1);
    bare.EnsureCurrentSize();
    bare.startSize[0][0] = 2.0f;
    bare.currentSize[0][0] = 4.0f;
    NoiseModule module;
    module.sizeAmount.Reset(kMinMaxCurveConstant, 1.0f);
    module.ApplySizeNoise(bare, true, 0, 1);
    EXPECT_FLOAT_EQ(bare.currentSize[0][0], 4.0f);
}

TEST(NoiseModule, PreviewRowsStayWithinRowsOfAnyWidthAndBandByThirds)
{
    struct Case
    {
        const char* name;
        int32_t width;
        bool separateAxes;
    };
    // Widths that are no multiple of four, and separated bands narrower than three.
    const Case cases[] = { { "five wide", 5, false }, { "one wide", 1, true }, { "two wide, separated", 2, true }, { "six wide, separated", 6, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoiseModule module;
        module.quality = 2;
        module.separateAxes = c.separateAxes ? 1 : 0;
        module.strength.Reset(kMinMaxCurveConstant, 0.0f);
        module.strengthY.Reset(kMinMaxCurveConstant, 0.0f);
        module.strengthZ.Reset(kMinMaxCurveConstant, 50.0f);
        // Exactly the picture's pixels: a write past the last row is caught.
        std::vector<ColorRGBA> pixels(size_t(c.width) * 3, ColorRGBA(9.0f, 9.0f, 9.0f, 9.0f));
        module.PreviewRows(pixels.data(), 0, 3, c.width, 3);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const int32_t column = int32_t(i % size_t(c.width));
            EXPECT_EQ(pixels[i].a, 1.0f) << i;
            // The first two thirds show strengths of 0 (grey 0.5); below three columns
            // everything is the first band.
            if (!c.separateAxes || c.width < 3 || column < 2 * (c.width / 3))
                EXPECT_FLOAT_EQ(pixels[i].r, 0.5f) << i;
            else
                EXPECT_GE(pixels[i].r, 0.0f) << i;
        }
    }
}

// The scroll speed and the remap curves are read with the random factor 1: exactly
// their upper value (two constants their scalar, two curves their max curve), also
// when the lower end lies so far off that a blend towards the upper one would round
// away from it.
TEST(NoiseModule, ScrollAndRemapTakeTheirUpperValueExactly)
{
    struct UpperCase
    {
        const char* name;
        uint16_t mode;
        bool optimized;
    };
    const UpperCase cases[] = {
        { "two constants -100000 and 0.1", kMinMaxCurveTwoConstants, false },
        { "two curves: a max curve flat at 1 times 0.1", kMinMaxCurveTwoCurves, true },
        { "the same on the full curves", kMinMaxCurveTwoCurves, false },
    };
    // Upper value 0.1; the lower end -100000.
    const auto setUpper = [](MinMaxCurve& curve, const UpperCase& c) {
        curve.Reset(c.mode, 0.1f);
        curve.SetMinScalar(-100000.0f);
        if (c.mode != kMinMaxCurveTwoCurves)
            return;
        const Keyframe high[2] = { Keyframe(0.0f, 1.0f), Keyframe(1.0f, 1.0f) };
        const Keyframe low[2] = { Keyframe(0.0f, -1e6f), Keyframe(1.0f, -1e6f) };
        curve.EditMaxCurve().Assign(high, high + 2);
        curve.EditMinCurve().Assign(low, low + 2);
        const bool optimized = curve.RebuildOptimizedCurves();
        curve.SetOptimized(c.optimized && optimized);
    };
    for (const UpperCase& c : cases)
    {
        NoiseModule scrolling;
        setUpper(scrolling.scrollSpeed, c);
        ParticleArrays none;
        scrolling.UpdateParticles(none, 0, 0, 1u, 0.2f, true, 1.0f, nullptr);
        EXPECT_EQ(0.1f, scrolling.scrollOffset) << c.name;

        // The remap's value v makes each axis of the field v x 2f: with frequency 0.5,
        // no damping and strength 1 the push is v.
        NoiseModule remapping;
        remapping.remapEnabled = 1;
        remapping.damping = 0;
        remapping.frequency = 0.5f;
        setUpper(remapping.remap, c);
        ParticleArrays particles;
        At(particles, { { 0.3f, 0.4f, 0.5f } });
        remapping.UpdateParticles(particles, 0, 1, 7u, 0.0f, false, 0.1f, nullptr);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(0.1f, particles.animatedVelocity[axis][0]) << c.name << ", axis " << axis;
    }
}

// A particle turns by the rotation amount times K, with K = the step x pi / 360 taken
// first (the order fixes the last bit).
TEST(NoiseModule, TheTurnIsTheAmountTimesTheStepFactor)
{
    // A constant remap of 1 makes the field (1, 1, 1) at frequency 0.5 without damping.
    NoiseModule module;
    module.remapEnabled = 1;
    module.damping = 0;
    module.frequency = 0.5f;
    module.remap.Reset(kMinMaxCurveConstant, 1.0f);
    module.rotationAmount.Reset(kMinMaxCurveConstant, 5.0f);
    ParticleArrays particles;
    At(particles, { { 0.3f, 0.4f, 0.5f } });
    module.UpdateParticles(particles, 0, 1, 7u, 0.0f, false, 0.02f, nullptr);
    EXPECT_EQ(5.0f * (0.02f * 0.008726646f), particles.rotation[2][0]);
    EXPECT_NE((5.0f * 0.02f) * 0.008726646f, particles.rotation[2][0]) << "the two orders differ in the last bit here";
}
