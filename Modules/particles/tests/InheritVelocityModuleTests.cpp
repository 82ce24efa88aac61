/*
 * Checks how particles take over the velocity of their emitter. ApplyAtBirth may add it once to
 * the integrated velocity, while UpdateParticles contributes through animatedVelocity frame by
 * frame; mode, curve and simulation space decide which of the two acts. A second test covers the
 * stored form, its limits and the animated properties.
 */
#include "Modules/particles/modules/InheritVelocityModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Mimics the module's stored layout with values outside its limits, so that reading has something
// to clamp. Names and order of the fields have to match what the module reads.
struct StoredInherit
{
    int32_t mode = 7;
    float multiplier = -200000.0f;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(mode, "m_Mode");
        MinMaxCurve curve;
        curve.Reset(kMinMaxCurveConstant, multiplier);
        transfer.Transfer(curve, "m_Curve");
    }
};

void Born(ParticleArrays& particles, size_t count)
{
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
        particles.randomSeed[i] = uint32_t(i * 31u + 5u);
}
}

TEST(InheritVelocityModule, BirthAndFrameRulesByModeAndSpace)
{
    const Vector3f moving(2, 0, 0);
    struct Case
    {
        const char* name;
        int32_t mode;
        bool curve;
        bool worldSpace;
        float velocityAfterBirth;
        float animatedAfterFrame;
    };
    const Case cases[] = {
        { "initial, constant", 0, false, true, 2.0f, 0.0f },
        { "current, constant", 1, false, true, 0.0f, 2.0f },
        // A curve from 1 to 0: the birth velocity is kept and fades with age.
        { "initial, curve", 0, true, true, 0.0f, 1.0f },
        { "local space", 0, false, false, 0.0f, 0.0f },
        { "local space, current", 1, false, false, 0.0f, 0.0f },
    };
    for (const Case& c : cases)
    {
        InheritVelocityModule module;
        module.SetEnabled(true);
        module.m_Mode = c.mode;
        if (c.curve)
        {
            module.m_Curve.Reset(kMinMaxCurveCurve, 1.0f);
            const Keyframe fade[2] = { Keyframe(0, 1, 0, -1), Keyframe(1, 0, -1, 0) };
            module.m_Curve.EditMaxCurve().Assign(fade, fade + 2);
            module.m_Curve.SetOptimized(module.m_Curve.RebuildOptimizedCurves());
        }
        else
        {
            module.m_Curve.Reset(kMinMaxCurveConstant, 1.0f);
        }
        // A fading birth velocity has to be remembered per particle, which takes the extra stream;
        // the other combinations do without it.
        EXPECT_EQ(c.curve && c.mode == 0, module.NeedsInheritedVelocityStream()) << c.name;
        ParticleArrays particles;
        Born(particles, 4);
        module.ApplyAtBirth(particles, 0, 4, moving, c.worldSpace);
        EXPECT_EQ(c.velocityAfterBirth, particles.velocity[0][2]) << c.name;
        // Half way through its life the emitter has stopped for mode 0; mode 1 follows
        // the emitter's current velocity.
        particles.agePercent[2] = 50.0f;
        // The emitter velocity passed in is the same as at birth, so a 0 for the constant initial
        // mode shows that it is not added a second time.
        module.UpdateParticles(particles, 0, 4, moving, c.worldSpace);
        EXPECT_NEAR(c.curve ? 0.5f * 2.0f : c.animatedAfterFrame, particles.animatedVelocity[0][2], 1e-5f) << c.name;
        // The frame step never touches the integrated velocity.
        EXPECT_EQ(c.velocityAfterBirth, particles.velocity[0][2]) << c.name;
    }
}

TEST(InheritVelocityModule, StoredValuesAreClamped)
{
    StoredInherit stored;
    InheritVelocityModule read;
    ReadThroughTree(read, "InheritVelocityModule", GenerateTree(stored, "InheritVelocityModule"), WriteDirect(stored));
    EXPECT_TRUE(read.GetEnabled());
    EXPECT_EQ(1, read.m_Mode);
    EXPECT_EQ(-100000.0f, read.m_Curve.GetScalar());
    // Once clamped, the values must survive a further write and read byte for byte.
    const std::vector<uint8_t> bytes = WriteDirect(read);
    InheritVelocityModule direct;
    ReadDirect(direct, bytes);
    EXPECT_EQ(bytes, WriteDirect(direct));

    InheritVelocityModule module;
    EXPECT_FALSE(module.GetEnabled());
    EXPECT_EQ(0.0f, module.m_Curve.GetScalar());
    module.SetAnimatedProperty(2, -3e5f);
    EXPECT_EQ(-100000.0f, module.GetAnimatedProperty(2));
    module.SetAnimatedProperty(0, 1.0f);
    EXPECT_EQ(1.0f, module.GetAnimatedProperty(0));
    dynamic_array<ParticleModuleProperty> properties;
    InheritVelocityModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(3u, properties.size());
    EXPECT_STREQ("InheritVelocityModule.m_Curve.scalar", InheritVelocityModule::GetAnimatedPropertyName(1));
}
