/*
 * Checks a module that moves particles by three axis curves, in two ways: a step that adds to
 * animatedVelocity, and a closed form that works out position and velocity from the age. Particles
 * start at the origin with no animated velocity, so what stands in the arrays afterwards is the
 * module's own contribution. Expected values for random cases repeat the module's draw from the
 * particle's seed. Curves are mostly a straight ramp, whose value and integral can be worked out
 * by hand.
 */
#include "Modules/particles/modules/VelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleEvents.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Random.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The seeds run 3, 34, 65 and so on, so particles of the same age still get different draws. The
// lifetime is stored as its inverse, so it must not be 0.
void Aged(ParticleArrays& particles, size_t count, float agePercent, float lifetime)
{
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        particles.randomSeed[i] = uint32_t(i * 31u + 3u);
        particles.agePercent[i] = agePercent;
        particles.invStartLifetime[i] = 1.0f / lifetime;
        for (int c = 0; c < 3; ++c)
        {
            particles.position[c][i] = 0.0f;
            particles.animatedVelocity[c][i] = 0.0f;
        }
    }
}

// The curve's value at time t is t times the scalar. Only the two-curve mode gets a min curve, a
// flat 0, so a blend by a draw r is simply r times the max.
void SetRamp(MinMaxCurve& curve, uint16_t mode, float scalar)
{
    curve.Reset(mode, scalar);
    const Keyframe ramp[2] = { Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f) };
    curve.EditMaxCurve().Assign(ramp, ramp + 2);
    if (mode == kMinMaxCurveTwoCurves)
    {
        const Keyframe flat[2] = { Keyframe(0.0f, 0.0f), Keyframe(1.0f, 0.0f) };
        curve.EditMinCurve().Assign(flat, flat + 2);
    }
    // Comes last because the rebuild works from the keys assigned above, and its result becomes
    // the optimized flag.
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// Repeats the module's draw for one axis outside the module. It has to match the module in the
// seed offset, the number of draws and their order.
float DrawOf(uint32_t seed, int axis)
{
    Rand random(seed + 0xE0FBD834u);
    float d[3];
    for (float& value : d)
        value = random.GetFloat();
    // The draws are handed out backwards: z takes the first, y the second, x the third.
    return d[2 - axis];
}
} // namespace

TEST(VelocityModule, TheStepAddsTheAxesInTheirSpaceToTheAnimatedVelocity)
{
    Matrix4x4f toWorld;
    toWorld.SetTRS(Vector3f(0, 0, 0), Quaternionf::identity, Vector3f(2, 2, 2));
    Matrix4x4f toLocal;
    toWorld.InvertGeneral3D(toLocal);
    struct SpaceCase
    {
        const char* name;
        bool simulationInWorld;
        bool valuesInWorld;
        float expected;
    };
    // The middle case maps 1 through a matrix that doubles it. In the last, the emitter's scale of
    // 2 and the inverse matrix's one half cancel out.
    const SpaceCase cases[] = {
        { "both local: 1 along local x", false, false, 1.0f },
        { "world values, world simulation, emitter scale 2: doubled", true, true, 2.0f },
        { "world values into a local simulation, scaled back", false, true, 1.0f },
    };
    for (const SpaceCase& c : cases)
    {
        VelocityModule module;
        // Only x is set. y and z stay as constructed, which must be the constant mode too, since
        // Update refuses axes in different modes.
        module.x.Reset(kMinMaxCurveConstant, 1.0f);
        Matrix3x3f m;
        SelectModuleSpaceMatrix(m, c.simulationInWorld, c.valuesInWorld, toWorld, toLocal, Vector3f(2, 2, 2));
        ParticleArrays particles;
        Aged(particles, 5, 20.0f, 1.0f);
        module.Update(particles, 0, 5, m);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(c.expected, particles.animatedVelocity[0][i], 1e-5f) << c.name;
            EXPECT_EQ(0.0f, particles.animatedVelocity[1][i]) << c.name;
        }
    }

    // Two curves: each particle between its min (flat 0) and max (the ramp) by its draw.
    VelocityModule curves;
    // At half the life the ramp gives 0.5, and the scalar 2 makes that a max of 1 over a min of 0.
    // The blend 0 + (1 - 0) * r is then the draw itself, which is why the result is compared with
    // DrawOf directly.
    for (MinMaxCurve* axis : { &curves.x, &curves.y, &curves.z })
        SetRamp(*axis, kMinMaxCurveTwoCurves, 2.0f);
    ParticleArrays particles;
    Aged(particles, 4, 50.0f, 1.0f);
    curves.Update(particles, 0, 4, Matrix3x3f::identity);
    for (size_t i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(DrawOf(particles.randomSeed[i], a), particles.animatedVelocity[a][i], 1e-5f) << "particle " << i << " axis " << a;
}

// A refused pass logs its error and leaves both the velocity and the speed factor untouched. The
// message is not held back after the first time, hence the count of 2.
TEST(VelocityModule, AxesInDifferentModesAreRefusedEveryPass)
{
    VelocityModule module;
    SetRamp(module.x, kMinMaxCurveCurve, 1.0f);
    module.y.Reset(kMinMaxCurveConstant, 5.0f);
    module.speedModifier.Reset(kMinMaxCurveConstant, 0.5f);
    ParticleArrays particles;
    Aged(particles, 2, 50.0f, 1.0f);
    particles.EnsureVelocityScale();
    LogCapture log;
    for (int pass = 0; pass < 2; ++pass)
        module.Update(particles, 0, 2, Matrix3x3f::identity);
    EXPECT_EQ(2, log.Count("Particle Velocity curves must all be in the same mode"));
    EXPECT_EQ(0.0f, particles.animatedVelocity[0][0]);
    EXPECT_EQ(0.0f, particles.animatedVelocity[1][1]);
    EXPECT_EQ(1.0f, particles.velocityScale[0]) << "a particle no pass has written keeps the factor 1";

    // Agreeing modes: the factor is written.
    module.y.Reset(kMinMaxCurveCurve, 1.0f);
    module.y.SetOptimized(module.y.RebuildOptimizedCurves());
    module.z.Reset(kMinMaxCurveCurve, 1.0f);
    module.z.SetOptimized(module.z.RebuildOptimizedCurves());
    module.Update(particles, 0, 2, Matrix3x3f::identity);
    EXPECT_EQ(0.5f, particles.velocityScale[1]);
    // This is the ramp at half the life. The speed factor of 0.5 is kept apart in velocityScale
    // and not multiplied in, or this would read 0.25.
    EXPECT_NEAR(0.5f, particles.animatedVelocity[0][0], 1e-5f);
}

TEST(VelocityModule, TheClosedFormIntegratesTheVelocityOverTheAge)
{
    struct ClosedCase
    {
        const char* name;
        void (*setup)(VelocityModule&);
        float agePercent;
        float lifetime;
        float displacement;
        float velocity;
    };
    // The displacement is the velocity integrated over the seconds lived: the ramp's integral of
    // 0.5 times 2 s gives 1 unit, while the velocity is the ramp's end value, 1.
    const ClosedCase cases[] = {
        { "constant 1 at half of 4 s: 2 units", [](VelocityModule& m) { m.x.Reset(kMinMaxCurveConstant, 1.0f); }, 50.0f, 4.0f, 2.0f, 1.0f },
        { "a ramp 0 to 1 over 2 s: 1 unit",
            [](VelocityModule& m) {
                SetRamp(m.x, kMinMaxCurveCurve, 1.0f);
                SetRamp(m.y, kMinMaxCurveCurve, 0.0f);
                SetRamp(m.z, kMinMaxCurveCurve, 0.0f);
            },
            100.0f, 2.0f, 1.0f, 1.0f },
        { "the same ramp on the general forms",
            [](VelocityModule& m) {
                SetRamp(m.x, kMinMaxCurveCurve, 1.0f);
                m.x.SetOptimized(false);
            },
            100.0f, 2.0f, 1.0f, 1.0f },
        { "age 0: no displacement, the velocity at 0", [](VelocityModule& m) { m.x.Reset(kMinMaxCurveConstant, 3.0f); }, 0.0f, 2.0f, 0.0f, 3.0f },
    };
    for (const ClosedCase& c : cases)
    {
        VelocityModule module;
        c.setup(module);
        ParticleArrays particles;
        Aged(particles, 1, c.agePercent, c.lifetime);
        module.UpdateProcedural(particles, Matrix3x3f::identity);
        EXPECT_NEAR(c.displacement, particles.position[0][0], 1e-4f) << c.name;
        EXPECT_NEAR(c.velocity, particles.animatedVelocity[0][0], 1e-4f) << c.name;
    }

    // x a curve, y two constants 1..3 that never had curves: y moves by its own mode,
    // (1 + 2 r) over the 2 s lived.
    VelocityModule mixed;
    // The ramp times 0 puts x in curve mode without moving it. The form is chosen by x, so this is
    // what sends y's constants through the curve path.
    SetRamp(mixed.x, kMinMaxCurveCurve, 0.0f);
    mixed.y.Reset(kMinMaxCurveTwoConstants, 3.0f);
    mixed.y.SetMinScalar(1.0f);
    ParticleArrays particles;
    Aged(particles, 3, 50.0f, 4.0f);
    mixed.UpdateProcedural(particles, Matrix3x3f::identity);
    for (size_t i = 0; i < 3; ++i)
    {
        const float r = DrawOf(particles.randomSeed[i], 1);
        EXPECT_NEAR((1.0f + 2.0f * r) * 2.0f, particles.position[1][i], 1e-4f) << "particle " << i;
        EXPECT_NEAR(1.0f + 2.0f * r, particles.animatedVelocity[1][i], 1e-4f) << "particle " << i;
    }
}

// With mixed modes the closed form takes the kind of form from x's mode and an axis's
// second curve from the axis's own mode: a curve-mode axis integrates its max curve
// alone, even while it keeps a min curve from an earlier mode; a two-curve axis
// blends its min and max integrals by its draw.
TEST(VelocityModule, TheClosedFormTakesAnAxisMinCurveByTheAxisOwnMode)
{
    struct MixedCase
    {
        const char* name;
        uint16_t leadMode;
        uint16_t yMode;
        bool optimized;
        bool blends;
    };
    const MixedCase cases[] = {
        { "x two curves, y a curve keeping an old min curve", kMinMaxCurveTwoCurves, kMinMaxCurveCurve, true, false },
        { "the same on the general forms", kMinMaxCurveTwoCurves, kMinMaxCurveCurve, false, false },
        { "x a curve, y two curves", kMinMaxCurveCurve, kMinMaxCurveTwoCurves, true, true },
        { "the same on the general forms", kMinMaxCurveCurve, kMinMaxCurveTwoCurves, false, true },
    };
    for (const MixedCase& c : cases)
    {
        VelocityModule module;
        SetRamp(module.x, c.leadMode, 0.0f);
        SetRamp(module.z, c.leadMode, 0.0f);
        // y: the ramp as its max curve, a flat 0 as its min curve.
        SetRamp(module.y, kMinMaxCurveTwoCurves, 1.0f);
        // Changing the mode leaves the min curve's keys in place, which is the leftover that the
        // curve-mode cases need. The optimized flag was set for the two-curve mode, so it is
        // worked out again.
        module.y.SetMode(c.yMode);
        module.y.SetOptimized(module.y.RebuildOptimizedCurves());
        if (!c.optimized)
            module.x.SetOptimized(false);
        ParticleArrays particles;
        // At the end of a 2 s life the displacement 0.5 * 2 and the ramp's velocity are both 1, so
        // one expected value serves both checks: 1 for the max curve alone, r for a blend with 0.
        Aged(particles, 3, 100.0f, 2.0f);
        module.UpdateProcedural(particles, Matrix3x3f::identity);
        for (size_t i = 0; i < 3; ++i)
        {
            // The ramp's integral 0.5 over the 2 s lived, the flat min's 0.
            const float r = DrawOf(particles.randomSeed[i], 1);
            EXPECT_NEAR(c.blends ? r : 1.0f, particles.position[1][i], 1e-4f) << c.name << ", particle " << i;
            EXPECT_NEAR(c.blends ? r : 1.0f, particles.animatedVelocity[1][i], 1e-4f) << c.name << ", particle " << i;
        }
    }
}

TEST(VelocityModule, BoundsAndAnimatedProperties)
{
    struct BoundsCase
    {
        const char* name;
        uint16_t mode;
        float minScalar;
        float scalar;
        float lo;
        float hi;
    };
    // The curve cases run the ramp 0 to 1 (and a flat 0 min curve) times the scalar.
    const BoundsCase cases[] = {
        { "constant 3", kMinMaxCurveConstant, 3.0f, 3.0f, 0.0f, 6.0f },
        { "two constants 1 and 3", kMinMaxCurveTwoConstants, 1.0f, 3.0f, 2.0f, 6.0f },
        { "the ramp times 2", kMinMaxCurveCurve, 2.0f, 2.0f, 0.0f, 4.0f },
        { "the ramp times -2: the travel towards -x", kMinMaxCurveCurve, -2.0f, -2.0f, -4.0f, 0.0f },
        { "two curves times -1.5", kMinMaxCurveTwoCurves, -1.5f, -1.5f, -3.0f, 0.0f },
    };
    // The bounds take the curve's extreme value over the full 2 s, not its integral: the ramp
    // times 2 peaks at 2 and gives 4, although a particle would travel only 2.
    for (const BoundsCase& c : cases)
    {
        VelocityModule module;
        if (c.mode == kMinMaxCurveCurve || c.mode == kMinMaxCurveTwoCurves)
            SetRamp(module.x, c.mode, c.scalar);
        else
            module.x.Reset(c.mode, c.scalar);
        module.x.SetMinScalar(c.minScalar);
        MinMaxAABB box;
        module.CalculateProceduralBounds(box, Matrix4x4f::identity, 2.0f);
        EXPECT_FLOAT_EQ(c.lo, box.min.x) << c.name;
        EXPECT_FLOAT_EQ(c.hi, box.max.x) << c.name;
    }
    VelocityModule module;
    module.SetAnimatedProperty(7, 0.25f);
    EXPECT_EQ(0.25f, module.speedModifier.GetScalar());
    EXPECT_TRUE(module.NeedsSpeedFactor());
    // Index 0 does not keep the number written: -0.5 goes in and 1 comes back. Index 9 reads as 0.
    module.SetAnimatedProperty(0, -0.5f);
    EXPECT_EQ(1.0f, module.GetAnimatedProperty(0));
    EXPECT_EQ(0.0f, module.GetAnimatedProperty(9));
    EXPECT_STREQ("VelocityModule.speedModifier.minScalar", VelocityModule::GetAnimatedPropertyName(8));
}
