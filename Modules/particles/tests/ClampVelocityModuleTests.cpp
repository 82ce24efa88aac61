/*
 * Runs a single particle through the velocity limit and drag of the module and compares the
 * outcome with values worked out by hand. Moving fills the streams, Step makes one update with
 * identity matrices, and Total adds the base and animated velocity, since the limit is judged on
 * their sum. The world space test calls the update itself because it needs real matrices. The last
 * test leaves particles aside and checks what the animated properties make of values outside their
 * ranges.
 */
#include "Modules/particles/modules/ClampVelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One particle of size 1 at normalised age 0.5, moving at velocity with the given
// animated velocity on top.
void Moving(ParticleArrays& particles, const Vector3f& velocity, const Vector3f& animated = Vector3f(0.0f, 0.0f, 0.0f))
{
    // The age stream is in percent, so 50 is the normalised age 0.5 at which curves are read. The
    // seed matters too: the test with two constants replays the random draws of 12345, so the two
    // numbers must change together.
    particles.Resize(1);
    particles.randomSeed[0] = 12345u;
    particles.agePercent[0] = 50.0f;
    particles.invStartLifetime[0] = 1.0f;
    particles.startSize[0][0] = 1.0f;
    for (int c = 0; c < 3; ++c)
    {
        particles.velocity[c][0] = velocity[c];
        particles.animatedVelocity[c][0] = animated[c];
    }
}

Vector3f Total(const ParticleArrays& particles)
{
    return Vector3f(particles.velocity[0][0] + particles.animatedVelocity[0][0], particles.velocity[1][0] + particles.animatedVelocity[1][0],
        particles.velocity[2][0] + particles.animatedVelocity[2][0]);
}

// With out given, the caller can look at the separate velocity streams after the step; otherwise a
// local set is used and just the sum survives. Identity matrices both ways keep the space of the
// limits out of the result.
Vector3f Step(const ClampVelocityModule& module, const Vector3f& velocity, float dt, const Vector3f& animated = Vector3f(0.0f, 0.0f, 0.0f),
    ParticleArrays* out = nullptr)
{
    ParticleArrays local;
    ParticleArrays& particles = out != nullptr ? *out : local;
    Moving(particles, velocity, animated);
    module.UpdateParticles(particles, 0, 1, false, Matrix4x4f::identity, Matrix4x4f::identity, dt, nullptr);
    return Total(particles);
}
} // namespace

TEST(ClampVelocityModule, TheLimitTakesItsShareOfTheExcessPerThirtiethOfASecond)
{
    // The expected values follow limit + (speed - limit) * (1 - dampen)^(30 * dt). For speed 10,
    // limit 2, dampen 0.5 and dt 2/30 that is 2 + 8 * 0.25 = 4. The exponent makes the result
    // independent of how the time is cut into steps: two steps of 1/30 s go from 10 to 6 and then
    // to 4.
    struct LimitCase
    {
        const char* name;
        float dampen;
        float dt;
        bool separateAxis;
        Vector3f velocity;
        Vector3f expected;
    };
    // Limit 2 on the magnitude, or 2 per axis.
    const LimitCase cases[] = {
        { "dampen 0: no limit", 0.0f, 0.1f, false, { 0, 10, 0 }, { 0, 10, 0 } },
        { "dampen 1: down to the limit", 1.0f, 0.1f, false, { 0, 10, 0 }, { 0, 2, 0 } },
        { "dampen 1 with a zero step: 0^0 is 1, nothing changes", 1.0f, 0.0f, false, { 0, 10, 0 }, { 0, 10, 0 } },
        { "at the limit: unchanged", 0.5f, 0.1f, false, { 0, 2, 0 }, { 0, 2, 0 } },
        { "below the limit: unchanged", 0.5f, 0.1f, false, { 1, 1, 0 }, { 1, 1, 0 } },
        { "half the excess per 1/30 s over 1/30 s", 0.5f, 1.0f / 30.0f, false, { 0, 0, 10 }, { 0, 0, 6 } },
        { "half per 1/30 s over 2/30 s: three quarters", 0.5f, 2.0f / 30.0f, false, { 0, 0, 10 }, { 0, 0, 4 } },
        { "at rest stays at rest", 1.0f, 0.1f, false, { 0, 0, 0 }, { 0, 0, 0 } },
        { "per axis, signs kept", 1.0f, 0.1f, true, { -10, 1, 3 }, { -2, 1, 2 } },
        { "per axis, zero stays zero", 1.0f, 0.1f, true, { 0, -5, 0 }, { 0, -2, 0 } },
    };
    for (const LimitCase& c : cases)
    {
        ClampVelocityModule module;
        // Setting the three axis limits and the magnitude limit alike lets one table serve both
        // values of separateAxis.
        for (MinMaxCurve* limit : { &module.x, &module.y, &module.z, &module.magnitude })
            limit->Reset(kMinMaxCurveConstant, 2.0f);
        module.dampen = c.dampen;
        module.separateAxis = c.separateAxis ? 1 : 0;
        const Vector3f result = Step(module, c.velocity, c.dt);
        EXPECT_NEAR(0.0f, Magnitude(result - c.expected), 1e-4f) << c.name << ": " << result.x << ", " << result.y << ", " << result.z;
    }

    // The animated velocity counts in the speed and is left as it was.
    ClampVelocityModule module;
    // The speed judged is 6 + 4 = 10, which is cut to 2. The whole change lands in the base
    // velocity, 2 - 4 = -2, so that stream may point backwards while the particle still moves
    // forwards.
    module.magnitude.Reset(kMinMaxCurveConstant, 2.0f);
    module.dampen = 1.0f;
    ParticleArrays particles;
    const Vector3f total = Step(module, Vector3f(0.0f, 6.0f, 0.0f), 0.1f, Vector3f(0.0f, 4.0f, 0.0f), &particles);
    EXPECT_FLOAT_EQ(2.0f, total.y);
    EXPECT_FLOAT_EQ(4.0f, particles.animatedVelocity[1][0]);
    EXPECT_FLOAT_EQ(-2.0f, particles.velocity[1][0]);
}

TEST(ClampVelocityModule, DragSlowsByAreaSpeedSquaredAndNeverReverses)
{
    // The loss of speed is drag * dt, times the speed squared and the area when those switches are
    // on. With drag 1 that is 0.1, then 16 * 0.1 = 1.6, then about 0.785 * 1.6 = 1.257. The case
    // that sets nothing but the drag relies on both switches being on in a new module.
    struct DragCase
    {
        const char* name;
        void (*setup)(ClampVelocityModule&);
        float expectedSpeed;
    };
    // Speed 4 along x over 0.1 s; a particle of size 1 has the area pi / 4.
    const DragCase cases[] = {
        { "drag 1, plain", [](ClampVelocityModule& m) {
             m.drag.Reset(kMinMaxCurveConstant, 1.0f);
             m.multiplyDragByParticleSize = 0;
             m.multiplyDragByParticleVelocity = 0;
         },
            3.9f },
        { "drag 1, by speed squared", [](ClampVelocityModule& m) {
             m.drag.Reset(kMinMaxCurveConstant, 1.0f);
             m.multiplyDragByParticleSize = 0;
         },
            2.4f },
        { "drag 1, by area and speed squared", [](ClampVelocityModule& m) { m.drag.Reset(kMinMaxCurveConstant, 1.0f); },
            4.0f - 3.14159265f / 4.0f * 16.0f * 0.1f },
        { "a drag beyond the speed stops the particle", [](ClampVelocityModule& m) { m.drag.Reset(kMinMaxCurveConstant, 100000.0f); }, 0.0f },
        { "two constants with scalar 0 and minScalar 5: no drag", [](ClampVelocityModule& m) {
             // Whether there is drag at all hangs on the upper scalar here: with that at 0 the
             // speed stays 4, although a lerp towards the minimum of 5 would have slowed the
             // particle.
             m.drag.Reset(kMinMaxCurveTwoConstants, 0.0f);
             m.drag.SetMinScalar(5.0f);
         },
            4.0f },
        { "drag applies with dampen 0 and a limit far below", [](ClampVelocityModule& m) {
             // Dampen is still 0, so the limit of 0 takes nothing away and the loss of 0.1 comes
             // from the drag alone.
             m.magnitude.Reset(kMinMaxCurveConstant, 0.0f);
             m.drag.Reset(kMinMaxCurveConstant, 1.0f);
             m.multiplyDragByParticleSize = 0;
             m.multiplyDragByParticleVelocity = 0;
         },
            3.9f },
    };
    for (const DragCase& c : cases)
    {
        ClampVelocityModule module;
        c.setup(module);
        const Vector3f result = Step(module, Vector3f(4.0f, 0.0f, 0.0f), 0.1f);
        EXPECT_NEAR(c.expectedSpeed, result.x, 1e-4f) << c.name;
        // The tolerance above would let through a tiny negative speed such as -0.00005 in the case
        // that stops the particle, so the sign is checked on its own.
        EXPECT_GE(result.x, 0.0f) << c.name << ": never reversed";
    }
}

TEST(ClampVelocityModule, PerAxisLimitsInWorldSpaceActOnTheWorldAxes)
{
    // A system turned 45 degrees about z; y limited to 1, x and z free.
    Matrix4x4f toWorld;
    // The quaternion holds the sine and cosine of 22.5 degrees, half the turn. The offset of 5
    // must not show up in the results, because velocities are turned as directions and not moved
    // as points.
    toWorld.SetTRS(Vector3f(5.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f), Vector3f(1.0f, 1.0f, 1.0f));
    Matrix4x4f toLocal;
    toWorld.InvertGeneral3D(toLocal);
    ClampVelocityModule module;
    module.separateAxis = 1;
    module.dampen = 1.0f;
    module.x.Reset(kMinMaxCurveConstant, 100.0f);
    module.y.Reset(kMinMaxCurveConstant, 1.0f);
    module.z.Reset(kMinMaxCurveConstant, 100.0f);
    const float h = 0.70710678f;
    struct SpaceCase
    {
        const char* name;
        bool simulationInWorld;
        bool limitsInWorld;
        Vector3f expected;
    };
    // In the first case world y goes from 7.07 to 1, and turning (7.07, 1) back gives about (5.71,
    // -4.29). The second case is its mirror image, (5.71, 4.29). The limit of 100 on x and z is
    // never reached.
    const SpaceCase cases[] = {
        // Local (10, 0, 0) is world (7.07, 7.07, 0); world y to 1, and back.
        { "world limits, local simulation", false, true, { (10.0f * h + 1.0f) * h, (1.0f - 10.0f * h) * h, 0.0f } },
        // World (10, 0, 0) is local (7.07, -7.07, 0); local y to -1, and back.
        { "local limits, world simulation", true, false, { (10.0f * h + 1.0f) * h, (10.0f * h - 1.0f) * h, 0.0f } },
        { "both local: the axes as they are", false, false, { 10.0f, 0.0f, 0.0f } },
    };
    for (const SpaceCase& c : cases)
    {
        module.inWorldSpace = c.limitsInWorld ? 1 : 0;
        // The update changes the velocity in place, so each case starts from a freshly filled
        // particle.
        ParticleArrays particles;
        Moving(particles, Vector3f(10.0f, 0.0f, 0.0f));
        module.UpdateParticles(particles, 0, 1, c.simulationInWorld, toWorld, toLocal, 0.1f, nullptr);
        EXPECT_NEAR(0.0f, Magnitude(Total(particles) - c.expected), 1e-4f) << c.name;
    }
}

TEST(ClampVelocityModule, AxesWithoutTheCurvesOfXsModeKeepTheirOwn)
{
    // x a curve (ramp, at t 0.5 the limit 50 * 0.5), y two constants 1..3: y's limit is
    // its own lerp, not a curve it does not hold.
    ClampVelocityModule module;
    module.separateAxis = 1;
    module.dampen = 1.0f;
    module.x.Reset(kMinMaxCurveCurve, 50.0f);
    module.x.SetOptimized(module.x.RebuildOptimizedCurves());
    module.y.Reset(kMinMaxCurveTwoConstants, 3.0f);
    module.y.SetMinScalar(1.0f);
    const Vector3f result = Step(module, Vector3f(100.0f, 100.0f, 0.0f), 0.1f);
    // Repeats the module's own draws for this particle: its seed plus a fixed offset starts the
    // generator, the first value is passed over and the second is the one y uses. The limit of y
    // is therefore 1 + 2 * ry, between 1 and 3.
    Rand random(12345u + 0x13371337u);
    random.GetFloat();
    const float ry = random.GetFloat();
    EXPECT_NEAR(25.0f, result.x, 1e-3f);
    EXPECT_NEAR(1.0f + 2.0f * ry, result.y, 1e-4f);
}

TEST(ClampVelocityModule, AnimatedPropertiesKeepTheStoredRanges)
{
    struct PropertyCase
    {
        int index;
        float value;
        float readBack;
    };
    // Index 0 acts as a switch, where 0.0005 counts as off and -0.5 as on. Indices 1 and 11 stop
    // at 0 from below, 9 is held to 0..1 and 10 ends at 100000. Index 12 is one past the twelve
    // registered properties, so setting it does nothing and reading it gives 0.
    const PropertyCase cases[] = {
        { 0, 0.0005f, 0.0f }, { 0, -0.5f, 1.0f }, { 1, -3.0f, 0.0f }, { 8, 7.0f, 7.0f }, { 9, 2.0f, 1.0f }, { 9, -1.0f, 0.0f },
        { 10, 1e6f, 100000.0f }, { 11, -5.0f, 0.0f }, { 12, 4.0f, 0.0f },
    };
    ClampVelocityModule module;
    for (const PropertyCase& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.value);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.value;
    }
    // The module is shared by the cases above, so the 7 set through index 8 is still there and
    // shows which field that index reaches.
    EXPECT_EQ(7.0f, module.magnitude.GetMinScalar());
    EXPECT_STREQ("ClampVelocityModule.drag.minScalar", ClampVelocityModule::GetAnimatedPropertyName(11));
    dynamic_array<ParticleModuleProperty> properties;
    ClampVelocityModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(12u, properties.size());
}
