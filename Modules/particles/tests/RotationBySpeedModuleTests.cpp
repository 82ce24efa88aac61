/*
 * Drives the module's UpdateParticles over small particle sets of known speed and checks the
 * angular velocity it leaves. The first test changes one module step by step, so each block builds
 * on the curves, range and flags set before it. The second takes a module through its stored
 * bytes, both read directly and matched through a generated type tree, and then through its
 * animated properties by index.
 */
#include "Modules/particles/modules/RotationBySpeedModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Only the x velocity is set, so a particle's speed equals its entry as long as y and z are zero
// after Resize. The seeds differ (1, 978, 1955 and so on) so that a choice made per seed can vary
// between particles. The same reference comes back, not a copy.
ParticleArrays& Moving(ParticleArrays& particles, const std::vector<float>& speeds)
{
    particles.Resize(speeds.size());
    particles.EnsureAngularVelocity();
    for (size_t i = 0; i < speeds.size(); ++i)
    {
        particles.velocity[0][i] = speeds[i];
        particles.randomSeed[i] = uint32_t(i * 977u + 1u);
    }
    return particles;
}
}

TEST(RotationBySpeedModule, SpinsBySpeedAndDirection)
{
    RotationBySpeedModule module;
    ParticleArrays plain;
    Moving(plain, { 0.0f, 3.0f, 100.0f });
    module.UpdateParticles(plain, 0, 3, 0.0f);
    // The untouched module turns at pi / 4 radians per second (45 degrees), whatever the speed.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(0.7853982f, plain.angularVelocity[2][i]) << i;

    // The ramp over range (0, 10): at rest 0, at 5 half, at 50 the end.
    module.curve.Reset(kMinMaxCurveCurve, 1.0f);
    // Speed is mapped over the range and held at its end: 5 / 10 gives 0.5, while 50 / 10 is kept
    // at 1.
    module.range = Vector2f(0, 10);
    ParticleArrays ramp;
    Moving(ramp, { 0.0f, 5.0f, 50.0f });
    module.UpdateParticles(ramp, 0, 3, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, ramp.angularVelocity[2][0]);
    EXPECT_FLOAT_EQ(0.5f, ramp.angularVelocity[2][1]);
    EXPECT_FLOAT_EQ(1.0f, ramp.angularVelocity[2][2]);

    // Direction 1 reverses every particle; the sign follows the seed alone.
    module.curve.Reset(kMinMaxCurveConstant, 2.0f);
    ParticleArrays reversed;
    Moving(reversed, { 1, 2, 3, 4 });
    module.UpdateParticles(reversed, 0, 4, 1.0f);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(-2.0f, reversed.angularVelocity[2][i]);
    ParticleArrays half;
    Moving(half, { 1, 2, 3, 4, 5, 6, 7, 8 });
    module.UpdateParticles(half, 0, 8, 0.5f);
    for (size_t i = 0; i < 8; ++i)
    {
        // Recomputes the module's own draw from the seed: above the direction fraction the spin
        // stays +2, otherwise it is -2.
        const float q = ParticleRandomFromSeed(half.randomSeed[i], kParticleRandomRotationDirection);
        EXPECT_EQ(0.5f < q ? 2.0f : -2.0f, half.angularVelocity[2][i]) << i;
    }

    // Separate axes drive x and y only where the 3D streams exist.
    module.separateAxes = 1;
    module.x.Reset(kMinMaxCurveConstant, 3.0f);
    ParticleArrays flat;
    Moving(flat, { 1 });
    module.UpdateParticles(flat, 0, 1, 0.0f);
    EXPECT_EQ(2.0f, flat.angularVelocity[2][0]);
    ParticleArrays spatial;
    Moving(spatial, { 1 });
    spatial.Ensure3DRotation();
    module.UpdateParticles(spatial, 0, 1, 0.0f);
    EXPECT_EQ(3.0f, spatial.angularVelocity[0][0]);
    EXPECT_EQ(0.0f, spatial.angularVelocity[1][0]);
    // Without angular velocity streams nothing happens.
    ParticleArrays none;
    none.Resize(1);
    module.UpdateParticles(none, 0, 1, 0.0f);
    EXPECT_TRUE(none.angularVelocity[2].empty());
}

TEST(RotationBySpeedModule, StoredFormAndProperties)
{
    RotationBySpeedModule module;
    module.range = Vector2f(-3, 5);
    module.separateAxes = 1;
    const std::vector<uint8_t> bytes = WriteDirect(module);
    // Writing corrects the module itself, not just the bytes: the lower end of -3 is already 0 in
    // the source object.
    EXPECT_EQ(0.0f, module.range.x);
    RotationBySpeedModule direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(0.0f, direct.range.x);
    EXPECT_EQ(5.0f, direct.range.y);
    EXPECT_EQ(1, direct.separateAxes);
    RotationBySpeedModule tree;
    ReadThroughTree(tree, "RotationBySpeedModule", GenerateTree(module, "RotationBySpeedModule"), bytes);
    EXPECT_EQ(WriteDirect(direct), WriteDirect(tree));

    struct Case
    {
        int index;
        float written, readBack;
    };
    // Nine properties take indices 0 to 8. Index 8 turns -1 into 0, index 5 keeps its negative
    // value, and index 9 is past the end, so the write is dropped and the read gives 0.
    const Case cases[] = { { 8, -1.0f, 0.0f }, { 5, -7.0f, -7.0f }, { 2, 4.0f, 4.0f }, { 0, 1.0f, 1.0f }, { 9, 1.0f, 0.0f } };
    for (const Case& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.written);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index;
    }
    dynamic_array<ParticleModuleProperty> properties;
    RotationBySpeedModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(9u, properties.size());
    EXPECT_STREQ("RotationBySpeedModule.curve.minScalar", RotationBySpeedModule::GetAnimatedPropertyName(6));
}
