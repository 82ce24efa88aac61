/*
 * Runs CustomDataModule::UpdateParticles on eight prepared particles and reads back the custom
 * data arrays. Stream 0 lands in customData1 and stream 1 in customData2, and a stream must be
 * made with EnsureCustomData before the update writes to it. Vector streams are written for the
 * given run of particles, while colour streams are written for the whole array.
 */
#include "Modules/particles/modules/CustomDataModule.h"

#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// The rebuild follows Reset so that the stored optimized flag describes the new value and not the
// curve's earlier content.
void Constant(MinMaxCurve& curve, float value)
{
    curve.Reset(kMinMaxCurveConstant, value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// Eight particles half-way through their lives, seeds 0, 101, 202...
void Prepare(ParticleArrays& particles)
{
    particles.Resize(8);
    for (size_t i = 0; i < 8; ++i)
    {
        particles.agePercent[i] = 50.0f;
        // The seeds differ so that random modes give the particles different values.
        particles.randomSeed[i] = uint32_t(i * 101u);
    }
}
} // namespace

TEST(ParticleCustomDataPass, VectorStreamsTakeTheirCountedComponentsOverTheRun)
{
    CustomDataModule module;
    module.SetEnabled(true);
    module.mode[0] = CustomDataModule::kModeVector;
    module.vectorComponentCount[0] = 3;
    Constant(module.vector[0], 1.0f);
    Constant(module.vector[1], 2.0f);
    // A random pick between 10 and 20 for the third component. The minimum is set before the
    // rebuild so that the optimized form takes it in.
    module.vector[2].Reset(kMinMaxCurveTwoConstants, 20.0f);
    module.vector[2].SetMinScalar(10.0f);
    module.vector[2].SetOptimized(module.vector[2].RebuildOptimizedCurves());
    Constant(module.vector[3], 4.0f);
    ParticleArrays particles;
    Prepare(particles);
    particles.EnsureCustomData(0);
    // A marker in the fourth component: its curve holds 4, but the component count is 3, so the 9
    // must survive the update.
    for (size_t i = 0; i < 8; ++i)
        particles.customData1[3][i] = 9.0f;

    // The end of the run is exclusive: particles 4, 5 and 6 are written, and the others keep the 0
    // they started with.
    module.UpdateParticles(particles, 4, 7);
    for (size_t i = 0; i < 8; ++i)
    {
        const bool inRun = i >= 4 && i < 7;
        EXPECT_EQ(inRun ? 1.0f : 0.0f, particles.customData1[0][i]) << i;
        EXPECT_EQ(inRun ? 2.0f : 0.0f, particles.customData1[1][i]) << i;
        if (inRun)
        {
            EXPECT_GE(particles.customData1[2][i], 10.0f) << i;
            EXPECT_LE(particles.customData1[2][i], 20.0f) << i;
        }
        EXPECT_EQ(9.0f, particles.customData1[3][i]) << "past the component count " << i;
    }
    // Each particle keeps its random value; particles differ.
    const std::vector<float> first(particles.customData1[2].begin() + 4, particles.customData1[2].begin() + 7);
    // A second pass must reproduce the same numbers, so the pick has to come from the particle's
    // seed; a generator that moved on between calls would give others.
    module.UpdateParticles(particles, 4, 7);
    EXPECT_EQ(first, std::vector<float>(particles.customData1[2].begin() + 4, particles.customData1[2].begin() + 7));
    EXPECT_NE(first[0], first[1]);
}

TEST(ParticleCustomDataPass, ColourStreamsCoverEveryParticleAndAbsentStreamsStayAlone)
{
    CustomDataModule module;
    module.SetEnabled(true);
    module.mode[1] = CustomDataModule::kModeColor;
    // The alpha of 2 lies above the usual colour range on purpose: it must arrive as 2, not 1.
    module.color[1].SetMaxColor(ColorRGBA(0.5f, 0.25f, 1.0f, 2.0f));
    // Stream 0 asks for vectors, but the storage never made it (another system's
    // sub-emitters skip the allocation): nothing is written there.
    module.mode[0] = CustomDataModule::kModeVector;
    Constant(module.vector[0], 3.0f);
    ParticleArrays particles;
    Prepare(particles);
    particles.EnsureCustomData(1);

    // The run holds particle 4 alone, yet the loop below expects the colour in all eight.
    module.UpdateParticles(particles, 4, 5);
    EXPECT_FALSE(particles.hasCustomData1);
    EXPECT_TRUE(particles.customData1[0].empty());
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ((std::vector<float> { 0.5f, 0.25f, 1.0f, 2.0f }),
            (std::vector<float> { particles.customData2[0][i], particles.customData2[1][i], particles.customData2[2][i], particles.customData2[3][i] }))
            << "unclamped, whatever the run " << i;
    // Evaluated afresh at each call.
    module.color[1].SetMaxColor(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    // Particle 7 lies outside this run too. Its green moves from 0.25 to 1, which shows both that
    // the colour is read again and that the run is ignored.
    module.UpdateParticles(particles, 0, 4);
    EXPECT_EQ(1.0f, particles.customData2[1][7]);
}

// A colour value whose mode lies past the random colour (a stored or scripted 5, say)
// picks from the max gradient at each particle's random time, as the random colour
// does, not the max colour.
TEST(ParticleCustomDataPass, ColourModesPastTheRandomColourPickFromTheMaxGradient)
{
    CustomDataModule module;
    module.SetEnabled(true);
    module.mode[0] = CustomDataModule::kModeColor;
    MinMaxGradient& value = module.color[0];
    value.PrepareForMode(kMinMaxGradientRandomColor);
    // The keys are written through this pointer below, so a missing gradient has to end the test
    // here.
    ASSERT_NE(nullptr, value.GetMaxGradient());
    const GradientColorKey colours[] = { { ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f), 0.0f }, { ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f), 1.0f } };
    const GradientAlphaKey alphas[] = { { 0.5f, 0.0f }, { 0.5f, 1.0f } };
    value.GetMaxGradient()->SetKeys(colours, 2, alphas, 2);
    // Green is absent from both gradient keys, so a green above 0 in the result would betray the
    // max colour.
    value.SetMaxColor(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    ParticleArrays particles;
    Prepare(particles);
    particles.EnsureCustomData(0);
    // Lays the four components end to end, eight values apiece: indexes 0 to 7 are red and 8 to 15
    // green, so index 8 is the green of particle 0.
    const auto read = [&particles] {
        std::vector<float> all;
        for (int c = 0; c < 4; ++c)
            all.insert(all.end(), particles.customData1[c].begin(), particles.customData1[c].end());
        return all;
    };
    module.UpdateParticles(particles, 0, 8);
    const std::vector<float> randomColour = read();
    EXPECT_NE(randomColour[0], randomColour[1]) << "each particle its own random time";
    EXPECT_EQ(0.0f, randomColour[8]) << "green comes only from the max colour";

    for (const uint16_t mode : { uint16_t(5), uint16_t(9), uint16_t(0xFFFF) })
    {
        // The keys are not set again, so the gradient has to survive the change of mode for the
        // exact comparison with the random colour's 32 values to hold.
        value.PrepareForMode(mode);
        ASSERT_NE(nullptr, value.GetMaxGradient()) << mode;
        module.UpdateParticles(particles, 0, 8);
        EXPECT_EQ(randomColour, read()) << "mode " << mode;
    }
}
