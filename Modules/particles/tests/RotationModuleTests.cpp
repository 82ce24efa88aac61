/*
 * Checks angular speed over a particle's age in two ways: Update, which writes an angular velocity
 * for the current age, and IntegrateOverAge, which writes the accumulated angle directly. The
 * integral rests on PolynomialCurve, so its segments and integrals are also tested alone, for a
 * curve whose keys don't span 0 to 1 and for one without keys. The last test covers the stored
 * bytes and the animated properties.
 */
#include "Modules/particles/modules/RotationModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Age is a percentage and lifetime is in seconds, stored as its inverse, so the elapsed time is
// agePercent / 100 * lifetime: 50 percent of 6 s is 3 s.
void Aged(ParticleArrays& particles, size_t count, float agePercent, float lifetime)
{
    particles.Resize(count);
    particles.EnsureAngularVelocity();
    for (size_t i = 0; i < count; ++i)
    {
        particles.randomSeed[i] = uint32_t(i * 4099u + 7u);
        particles.agePercent[i] = agePercent;
        particles.invStartLifetime[i] = 1.0f / lifetime;
    }
}
}

TEST(RotationModule, AngularSpeedOverAgeAndItsIntegral)
{
    RotationModule module;
    ParticleArrays particles;
    Aged(particles, 4, 30.0f, 2.0f);
    module.Update(particles, 0, 4, 0.0f);
    EXPECT_FLOAT_EQ(0.7853982f, particles.angularVelocity[2][3]);
    ParticleArrays reversed;
    Aged(reversed, 4, 30.0f, 2.0f);
    module.Update(reversed, 0, 4, 1.0f);
    EXPECT_FLOAT_EQ(-0.7853982f, reversed.angularVelocity[2][0]);

    // Without separate axes x and y are ignored; with them one draw serves all three.
    module.x.Reset(kMinMaxCurveTwoConstants, 2.0f);
    // With a lower constant of 0, a draw r gives 2r, 4r and 8r on x, y and z. The ratios of 2 and
    // 4 checked below hold for whatever r comes up, but only if the three axes share it.
    module.x.SetMinScalar(0.0f);
    module.y.Reset(kMinMaxCurveTwoConstants, 4.0f);
    module.y.SetMinScalar(0.0f);
    module.curve.Reset(kMinMaxCurveTwoConstants, 8.0f);
    module.curve.SetMinScalar(0.0f);
    ParticleArrays flat;
    Aged(flat, 1, 0.0f, 1.0f);
    // The x stream has to exist here, so that its 0 comes from the separateAxes flag and not from
    // a lack of somewhere to write.
    flat.Ensure3DRotation();
    module.Update(flat, 0, 1, 0.0f);
    EXPECT_EQ(0.0f, flat.angularVelocity[0][0]);
    module.separateAxes = 1;
    ParticleArrays spatial;
    Aged(spatial, 1, 0.0f, 1.0f);
    spatial.Ensure3DRotation();
    module.Update(spatial, 0, 1, 0.0f);
    EXPECT_FLOAT_EQ(spatial.angularVelocity[0][0] * 2.0f, spatial.angularVelocity[1][0]);
    EXPECT_FLOAT_EQ(spatial.angularVelocity[0][0] * 4.0f, spatial.angularVelocity[2][0]);
    // No angular velocity streams: nothing written.
    ParticleArrays none;
    none.Resize(1);
    module.Update(none, 0, 1, 0.0f);
    EXPECT_TRUE(none.angularVelocity[2].empty());

    // Closed form: 3 s of a constant 0.5 rad/s is 1.5 rad, no angular velocity.
    RotationModule constant;
    constant.curve.Reset(kMinMaxCurveConstant, 0.5f);
    ParticleArrays old;
    Aged(old, 1, 50.0f, 6.0f);
    constant.IntegrateOverAge(old, 0.0f);
    EXPECT_FLOAT_EQ(1.5f, old.rotation[2][0]);
    EXPECT_EQ(0.0f, old.angularVelocity[2][0]);

    // The ramp times 2 (speed 2t over normalised age) integrates to t^2 in either form.
    struct Case
    {
        const char* name;
        bool optimized;
    };
    for (const Case& c : { Case { "optimized", true }, Case { "general", false } })
    {
        RotationModule ramp;
        ramp.curve.Reset(kMinMaxCurveCurve, 2.0f);
        ramp.curve.SetOptimized(c.optimized);
        ParticleArrays aged;
        Aged(aged, 1, 50.0f, 4.0f);
        ramp.IntegrateOverAge(aged, 0.0f);
        // At half its life t is 0.5, so t^2 is 0.25 in normalised age; the lifetime of 4 s turns
        // that into 1 radian.
        EXPECT_NEAR(4.0f * 0.25f, aged.rotation[2][0], 1e-5f) << c.name;
    }
}

TEST(RotationModule, GeneralPolynomialFormsAddLeadAndTail)
{
    AnimationCurve curve;
    // The keys cover only 0.25 to 0.5, so a lead segment before them and a tail after them hold
    // the value 2. The tail ends at 1.01, which keeps time 1 itself inside a segment.
    const Keyframe keys[2] = { Keyframe(0.25f, 2.0f), Keyframe(0.5f, 2.0f) };
    curve.Assign(keys, keys + 2);
    PolynomialCurve form;
    form.BuildFromCurve(curve, 1.0f);
    EXPECT_EQ(3, form.segmentCount);
    EXPECT_EQ(0.25f, form.segmentEnds[0]);
    EXPECT_EQ(0.5f, form.segmentEnds[1]);
    EXPECT_EQ(1.01f, form.segmentEnds[2]);
    // Turns the segments into their integrals in place, so it has to run before EvaluateIntegral.
    // A constant 2 gives 2 over the whole of 0 to 1, and 0.5 at 0.25, where the lead alone counts.
    form.Integrate();
    EXPECT_NEAR(2.0f, form.EvaluateIntegral(1.0f), 1e-5f);
    EXPECT_NEAR(0.5f, form.EvaluateIntegral(0.25f), 1e-5f);

    // An empty curve is the constant scale.
    PolynomialCurve empty;
    empty.BuildFromCurve(AnimationCurve(), 3.0f);
    empty.Integrate();
    EXPECT_NEAR(1.5f, empty.EvaluateIntegral(0.5f), 1e-6f);
}

TEST(RotationModule, StoredFormAndProperties)
{
    RotationModule module;
    module.separateAxes = 1;
    module.x.Reset(kMinMaxCurveCurve, 3.0f);
    const std::vector<uint8_t> bytes = WriteDirect(module);
    RotationModule direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(1, direct.separateAxes);
    // The ramp in x is in its optimized form straight after the read, with no further call.
    EXPECT_TRUE(direct.x.IsOptimized());
    EXPECT_EQ(bytes, WriteDirect(direct));
    RotationModule tree;
    ReadThroughTree(tree, "RotationModule", GenerateTree(module, "RotationModule"), bytes);
    EXPECT_EQ(bytes, WriteDirect(tree));

    // Seven properties take indices 0 to 6. The last accepts a negative value unchanged, index 5
    // still holds the default speed, and index 7 is past the end and reads 0.
    module.SetAnimatedProperty(6, -1.0f);
    EXPECT_EQ(-1.0f, module.GetAnimatedProperty(6));
    EXPECT_EQ(0.7853982f, module.GetAnimatedProperty(5));
    EXPECT_EQ(0.0f, module.GetAnimatedProperty(7));
    dynamic_array<ParticleModuleProperty> properties;
    RotationModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(7u, properties.size());
}
