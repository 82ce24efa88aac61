/*
 * Checks how a force module turns its three axis curves into particle motion. Update adds force
 * times step to velocities, while IntegrateOverAge derives velocity and displacement in closed
 * form from the age already lived. Aged supplies particles at rest with known seeds, SetRamp a
 * curve that is easy to integrate, and AxisDraw repeats the seeded draw so that random modes have
 * exact expected values. The other tests cover the per-frame generators, the bounds and the
 * animated property indices.
 */
#include "Modules/particles/modules/ForceModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleEvents.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Starting from rest at the origin lets a test read the module's contribution straight from the
// arrays. Ages are percentages, so 50 with a lifetime of 4 means 2 seconds lived; lifetime must
// not be 0, as its inverse is stored.
void Aged(ParticleArrays& particles, size_t count, float agePercent, float lifetime)
{
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        particles.randomSeed[i] = uint32_t(i * 4099u + 7u);
        particles.agePercent[i] = agePercent;
        particles.invStartLifetime[i] = 1.0f / lifetime;
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = 0.0f;
            particles.velocity[c][i] = 0.0f;
        }
    }
}

// The draw of one axis as the module takes it from the particle's seed.
float AxisDraw(uint32_t seed, int axis)
{
    Rand random(seed + kParticleRandomForce);
    float d[3];
    for (float& value : d)
        value = random.GetFloat();
    // Axes take the three draws in reverse: z gets the first, y the second and x the third. A test
    // that mapped x to the first draw would expect the wrong force.
    return d[2 - axis];
}

// Builds a straight line from 0 at birth to 1 at the end of life, so the value is scalar times
// normalised age: a scalar of 4 gives 2 at half life.
void SetRamp(MinMaxCurve& curve, float scalar)
{
    curve.Reset(kMinMaxCurveCurve, scalar);
    const Keyframe ramp[2] = { Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f) };
    curve.EditMaxCurve().Assign(ramp, ramp + 2);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}
} // namespace

// A force of -10 over a step of 0.1 gives -1 unscaled. The emitter's scale of 2 doubles that in
// the two cases simulated in world space, whichever space the force is given in, and the two local
// ones stay at -1.
TEST(ForceModule, AStepAddsTheForceInTheSimulationSpace)
{
    ForceModule module;
    module.y.Reset(kMinMaxCurveConstant, -10.0f);
    Matrix4x4f toWorld;
    toWorld.SetTRS(Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity, Vector3f(2.0f, 2.0f, 2.0f));
    Matrix4x4f toLocal;
    toWorld.InvertGeneral3D(toLocal);
    struct SpaceCase
    {
        const char* name;
        bool simulationInWorld;
        bool forceInWorld;
        float expectedY;
    };
    const SpaceCase cases[] = {
        { "both local", false, false, -1.0f },
        { "both world, emitter scale 2", true, true, -2.0f },
        { "local force, world simulation", true, false, -2.0f },
        { "world force, local simulation", false, true, -1.0f },
    };
    for (const SpaceCase& c : cases)
    {
        module.inWorldSpace = c.forceInWorld ? 1 : 0;
        Matrix3x3f toSimulation;
        SelectModuleSpaceMatrix(toSimulation, c.simulationInWorld, c.forceInWorld, toWorld, toLocal, Vector3f(2.0f, 2.0f, 2.0f));
        ParticleArrays particles;
        Aged(particles, 5, 10.0f, 1.0f);
        module.Update(particles, 0, 5, toSimulation, 0.1f, nullptr);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(0.0f, particles.velocity[0][i], 1e-6f) << c.name;
            EXPECT_NEAR(c.expectedY, particles.velocity[1][i], 1e-5f) << c.name;
            EXPECT_EQ(0.0f, particles.position[1][i]) << c.name << ": positions are the core's";
        }
    }

    // Particles born within the step take their own part of it; a range past the live
    // particles writes nothing beyond them.
    ParticleArrays born;
    Aged(born, 3, 0.0f, 1.0f);
    const float steps[3] = { 0.1f, 0.05f, 0.0f };
    // With a step array given, the scalar step is ignored: using the 99 would give a velocity of
    // -990. The array yields -10 * 0.1 = -1, -10 * 0.05 = -0.5, and 0 for a particle with no time
    // left in the step.
    module.Update(born, 0, 3, Matrix3x3f::identity, 99.0f, steps);
    EXPECT_FLOAT_EQ(-1.0f, born.velocity[1][0]);
    EXPECT_FLOAT_EQ(-0.5f, born.velocity[1][1]);
    EXPECT_EQ(0.0f, born.velocity[1][2]);
}

// A step of 1 s from rest makes the velocity equal to the force, and age 50 evaluates curves at t
// = 0.5. In the first case y therefore gives its scalar 4, where evaluating its ramp would give 2.
TEST(ForceModule, AxesFollowTheModeOfXWhereTheyHoldWhatItReads)
{
    struct ModeCase
    {
        const char* name;
        void (*setup)(ForceModule&);
        // y's value for a particle with draw r, at t = 0.5.
        float (*expectedY)(float r);
    };
    const ModeCase cases[] = {
        { "x constant, y a curve: y's scalar",
            [](ForceModule& m) {
                m.x.Reset(kMinMaxCurveConstant, 1.0f);
                SetRamp(m.y, 4.0f);
            },
            [](float) { return 4.0f; } },
        { "x two constants, y constant: a lerp of y's pair",
            [](ForceModule& m) {
                m.x.Reset(kMinMaxCurveTwoConstants, 1.0f);
                m.y.Reset(kMinMaxCurveConstant, 3.0f);
                m.y.SetMinScalar(1.0f);
            },
            [](float r) { return 1.0f + 2.0f * r; } },
        { "x a curve, y two constants without curves: y in its own mode",
            [](ForceModule& m) {
                SetRamp(m.x, 1.0f);
                // Here y holds no curve for x's mode to evaluate, so its own two constants are
                // used instead.
                m.y.Reset(kMinMaxCurveTwoConstants, 3.0f);
                m.y.SetMinScalar(1.0f);
            },
            [](float r) { return 1.0f + 2.0f * r; } },
        { "all curves", [](ForceModule& m) {
             SetRamp(m.x, 1.0f);
             SetRamp(m.y, 4.0f);
             SetRamp(m.z, 1.0f);
         },
            [](float) { return 2.0f; } },
    };
    for (const ModeCase& c : cases)
    {
        ForceModule module;
        c.setup(module);
        ParticleArrays particles;
        Aged(particles, 4, 50.0f, 1.0f);
        module.Update(particles, 0, 4, Matrix3x3f::identity, 1.0f, nullptr);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(c.expectedY(AxisDraw(particles.randomSeed[i], 1)), particles.velocity[1][i], 1e-5f) << c.name << " particle " << i;
    }
}

// Four generators step together, one lane per particle of a group of four, and a group takes three
// steps, one per axis. Six particles make two groups, and the half-filled second one still costs
// three steps.
TEST(ForceModule, PerFrameDrawsAdvanceThreeStepsAGroupInEveryMode)
{
    // Constant mode: the same result with and without, the generator still moving.
    for (uint16_t mode : { uint16_t(kMinMaxCurveConstant), uint16_t(kMinMaxCurveTwoConstants) })
    {
        ForceModule module;
        module.ResetSeed(5);
        module.x.Reset(mode, 2.0f);
        module.x.SetMinScalar(0.0f);
        module.randomizePerFrame = 1;
        ParticleArrays particles;
        Aged(particles, 6, 0.0f, 1.0f);
        module.Update(particles, 0, 6, Matrix3x3f::identity, 1.0f, nullptr);

        Rand4 expected(5);
        float d[3][4];
        for (float (&row)[4] : d)
            expected.GetFloat(row);
        // Row 0 serves x, unlike the seeded draws in AxisDraw, where x takes the last of the
        // three. The minimum of 0 reduces the blend to 2 times the draw.
        const float expectedX = mode == kMinMaxCurveConstant ? 2.0f : 2.0f * d[0][1];
        EXPECT_FLOAT_EQ(expectedX, particles.velocity[0][1]) << "generator 1 serves the group's second particle, r_x = d1";
        for (float (&row)[4] : d)
            expected.GetFloat(row);
        const float expectedSecond = mode == kMinMaxCurveConstant ? 2.0f : 2.0f * d[0][1];
        EXPECT_FLOAT_EQ(expectedSecond, particles.velocity[0][5]) << "the second group draws anew";
        // Comparing the next output shows that both generators stand at the same point. The
        // velocities can't show this in constant mode, where they are 2 whether or not anything
        // was drawn.
        uint32_t next[4], reference[4];
        module.perFrameRandom.Get(next);
        expected.Get(reference);
        EXPECT_EQ(std::vector<uint32_t>(reference, reference + 4), std::vector<uint32_t>(next, next + 4)) << "two groups, six steps, mode " << mode;
    }
}

// Before any reseeding, the per-frame generator is four generators all seeded with 0:
// every lane draws the same sequence.
TEST(ForceModule, ANewModuleSeedsEveryPerFrameGeneratorWithZero)
{
    ForceModule module;
    const uint32_t zeros[4] = { 0, 0, 0, 0 };
    Rand4 expected;
    expected.InitFromSeeds(zeros);
    for (int step = 0; step < 3; ++step)
    {
        uint32_t drawn[4], reference[4];
        module.perFrameRandom.Get(drawn);
        expected.Get(reference);
        EXPECT_EQ(std::vector<uint32_t>(reference, reference + 4), std::vector<uint32_t>(drawn, drawn + 4)) << "step " << step;
    }
}

// Integrals over normalised age turn into real ones through the lifetime L: velocity scales with L
// and displacement with L squared, hence the factors 4 and 16 below. A constant 3 at t = 0.5 gives
// 4 * 1.5 = 6 and 16 * 0.375 = 6, matching 3 * 2 and 3 * 2 * 2 / 2 for the 2 s lived.
TEST(ForceModule, TheClosedFormIntegratesOverTheAgeReached)
{
    // I and D: the single and double integral over normalised age 0..t.
    struct IntegralCase
    {
        const char* name;
        void (*setup)(ForceModule&);
        float (*single)(float r, float t);
        float (*twice)(float r, float t);
    };
    const IntegralCase cases[] = {
        { "constant c", [](ForceModule& m) { m.x.Reset(kMinMaxCurveConstant, 3.0f); }, [](float, float t) { return 3.0f * t; },
            [](float, float t) { return 3.0f * t * t * 0.5f; } },
        { "two constants 1 and 3, per-frame draws ignored",
            [](ForceModule& m) {
                m.x.Reset(kMinMaxCurveTwoConstants, 3.0f);
                m.x.SetMinScalar(1.0f);
                m.randomizePerFrame = 1;
            },
            [](float r, float t) { return (1.0f + 2.0f * r) * t; }, [](float r, float t) { return (1.0f + 2.0f * r) * t * t * 0.5f; } },
        { "ramp 2u, optimized form", [](ForceModule& m) { SetRamp(m.x, 2.0f); }, [](float, float t) { return t * t; },
            [](float, float t) { return t * t * t / 3.0f; } },
        { "ramp 2u, general form",
            [](ForceModule& m) {
                SetRamp(m.x, 2.0f);
                // Cleared after SetRamp has set it, so the same ramp goes through the general form
                // and must give the same velocity, 4 * 0.25 = 1.
                m.x.SetOptimized(false);
            },
            [](float, float t) { return t * t; }, [](float, float t) { return t * t * t / 3.0f; } },
    };
    for (const IntegralCase& c : cases)
    {
        ForceModule module;
        c.setup(module);
        // Lifetime 4 s, half of it lived (2 s).
        ParticleArrays particles;
        Aged(particles, 3, 50.0f, 4.0f);
        module.IntegrateOverAge(particles, Matrix3x3f::identity);
        for (size_t i = 0; i < 3; ++i)
        {
            const float r = AxisDraw(particles.randomSeed[i], 0);
            EXPECT_NEAR(4.0f * c.single(r, 0.5f), particles.velocity[0][i], 1e-4f) << c.name;
            EXPECT_NEAR(16.0f * c.twice(r, 0.5f), particles.position[0][i], 1e-4f) << c.name;
        }
        EXPECT_EQ(0.0f, particles.velocity[1][0]) << c.name;
    }
    // A constant c over 2 s: velocity 2c, displacement 2c, turned by M.
    ForceModule constant;
    constant.y.Reset(kMinMaxCurveConstant, 5.0f);
    ParticleArrays aged;
    Aged(aged, 1, 50.0f, 4.0f);
    Matrix3x3f scale = Matrix3x3f::identity;
    scale.Get(1, 1) = 2.0f;
    constant.IntegrateOverAge(aged, scale);
    EXPECT_FLOAT_EQ(20.0f, aged.velocity[1][0]);
    EXPECT_FLOAT_EQ(20.0f, aged.position[1][0]);
}

// A force of 4 over a lifetime of 2 s moves a particle 4 * 2 * 2 / 2 = 8. The box also holds the
// starting point, so a positive force leaves its low end at 0 and a negative one its high end.
TEST(ForceModule, BoundsReachTheDoubleIntegralOverTheLongestLifetime)
{
    struct BoundsCase
    {
        const char* name;
        float constant;
        float lo;
        float hi;
    };
    const BoundsCase cases[] = { { "positive", 4.0f, 0.0f, 8.0f }, { "negative", -4.0f, -8.0f, 0.0f }, { "zero", 0.0f, 0.0f, 0.0f } };
    for (const BoundsCase& c : cases)
    {
        ForceModule module;
        module.x.Reset(kMinMaxCurveConstant, c.constant);
        MinMaxAABB box;
        module.CalculateBounds(box, Matrix4x4f::identity, 2.0f);
        EXPECT_FLOAT_EQ(c.lo, box.min.x) << c.name;
        EXPECT_FLOAT_EQ(c.hi, box.max.x) << c.name;
        EXPECT_EQ(0.0f, box.min.y) << c.name;
    }
    // In world space the box turns with the world-to-local rotation, not its offset.
    ForceModule world;
    world.x.Reset(kMinMaxCurveConstant, 4.0f);
    world.inWorldSpace = 1;
    Matrix4x4f toLocal;
    // The quaternion is a quarter turn about z, carrying +x to +y, so the reach of 8 moves to y.
    // Were the offset of 10 applied too, the box would start near 10 instead of 0.
    toLocal.SetTRS(Vector3f(10.0f, 10.0f, 10.0f), Quaternionf(0.0f, 0.0f, 0.70710678f, 0.70710678f), Vector3f(1.0f, 1.0f, 1.0f));
    MinMaxAABB box;
    world.CalculateBounds(box, toLocal, 2.0f);
    EXPECT_NEAR(0.0f, box.min.y, 1e-5f);
    EXPECT_NEAR(8.0f, box.max.y, 1e-5f);
    EXPECT_NEAR(0.0f, box.max.x, 1e-5f);
}

TEST(ForceModule, AnimatedPropertiesStoreScalarsAndFlags)
{
    ForceModule module;
    struct PropertyCase
    {
        int index;
        float value;
        float readBack;
    };
    // A flag is set when the magnitude exceeds 0.001, so -0.5 sets it and 0.001 itself does not.
    // Indices 8 and -1 are out of range and read back as 0. The rows share one module, whose y and
    // z are checked after the loop.
    const PropertyCase cases[] = {
        { 0, 0.0005f, 0.0f }, { 0, -0.5f, 1.0f }, { 7, 0.001f, 0.0f }, { 7, 0.0011f, 1.0f },
        { 3, -9.5f, -9.5f }, { 6, 2.5f, 2.5f }, { 8, 3.0f, 0.0f }, { -1, 3.0f, 0.0f },
    };
    for (const PropertyCase& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.value;
    }
    EXPECT_EQ(-9.5f, module.y.GetScalar());
    EXPECT_EQ(2.5f, module.z.GetMinScalar());
    EXPECT_STREQ("ForceModule.randomizePerFrame", ForceModule::GetAnimatedPropertyName(7));
    EXPECT_EQ(nullptr, ForceModule::GetAnimatedPropertyName(8));
    dynamic_array<ParticleModuleProperty> properties;
    ForceModule::RegisterAnimatedProperties(properties);
    ASSERT_EQ(8u, properties.size());
    EXPECT_TRUE(properties[7].isBoolean);
    EXPECT_FALSE(properties[1].isBoolean);
}
