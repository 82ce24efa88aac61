/*
 * Checks how a particle's speed picks a colour from a gradient, and how the module's speed range
 * survives being stored, read back and animated. Two local structs write the module's field
 * layout, one with a negative bound and one with other component types. Their bytes are read
 * through a generated type tree, and the negative case is then written out and read directly as
 * well. The colour test runs the pass over arrays beside the single-particle form, because the two
 * round differently.
 */
#include "Modules/particles/modules/ColorBySpeedModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
struct StoredRange
{
    Vector2f range { -5.0f, 3.0f };

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        // The flag takes less than four bytes, so this padding has to match the module's own
        // layout or range would begin at another offset.
        transfer.Align();
        transfer.Transfer(range, "range");
    }
};

// A range whose "x" is stored as an int and whose "y" as a double.
struct OtherTypedRange
{
    int32_t x = 7;
    double y = 9.0;

    // Gives the struct the vector's type name, so the stored tree differs from the expected one in
    // the component types alone.
    static const char* GetTypeString() { return "Vector2f"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

struct StoredOtherTypedRange
{
    OtherTypedRange range;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(range, "range");
    }
};
}

TEST(ColorBySpeedModule, SpeedMapsThroughTheRange)
{
    struct Case
    {
        float x, y, speed, expected;
    };
    // The fraction is (speed - x) / (y - x), clamped to 0..1: for 2..6, speed 4 gives 2 / 4 = 0.5.
    // A reversed range runs backwards, so 6..2 at speed 1 gives 1.25, clamped to 1. With equal
    // ends the expected values fit (speed - x) * x instead of a division by zero: 0.2 * 3 = 0.6,
    // and 0 for the range 0..0.
    const Case cases[] = {
        { 2, 6, 1, 0.0f }, { 2, 6, 4, 0.5f }, { 2, 6, 7, 1.0f },
        { 6, 2, 1, 1.0f }, { 6, 2, 7, 0.0f },
        { 0, 0, 5, 0.0f },
        { 3, 3, 3, 0.0f }, { 3, 3, 3.2f, 0.6f }, { 3, 3, 4, 1.0f },
    };
    ColorBySpeedModule module;
    for (const Case& c : cases)
    {
        module.range = Vector2f(c.x, c.y);
        EXPECT_NEAR(c.expected, module.SpeedFraction(Vector3f(0, c.speed, 0)), 1e-4f) << c.x << ".." << c.y << " at " << c.speed;
    }
}

TEST(ColorBySpeedModule, ColoursBySpeedInBothForms)
{
    ColorBySpeedModule module;
    module.range = Vector2f(0, 4);
    const GradientColorKey keys[] = { { ColorRGBA(0, 0, 0, 1), 0.0f }, { ColorRGBA(1, 1, 1, 1), 1.0f } };
    module.gradient.GetMaxGradient()->SetColorKeys(keys, 2);
    ParticleArrays particles;
    particles.Resize(2);
    // One particle moves by its own velocity and the other by animated velocity, so the pass must
    // count both kinds: speeds 2 and 4 over the range 0..4 give fractions 0.5 and 1.
    particles.velocity[0][0] = 2.0f;
    particles.animatedVelocity[0][1] = 4.0f;
    std::vector<ColorRGBA32> colors(4, ColorRGBA32(255, 255, 255, 255));
    module.ApplyToColors(particles, colors.data());
    EXPECT_EQ(ColorRGBA32(127, 127, 127, 255), colors[0]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), colors[1]);
    EXPECT_EQ(ColorRGBA32(128, 128, 128, 255), module.EvaluateParticleColor(Vector3f(2, 0, 0), 0, ColorRGBA32(255, 255, 255, 255)));
    // A particle at rest takes the colour at 0.
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 255), module.EvaluateParticleColor(Vector3f(0, 0, 0), 0, ColorRGBA32(255, 255, 255, 255)));
}

TEST(ColorBySpeedModule, RangesAreNeverNegative)
{
    StoredRange stored;
    ColorBySpeedModule read;
    ReadThroughTree(read, "ColorBySpeedModule", GenerateTree(stored, "ColorBySpeedModule"), WriteDirect(stored));
    EXPECT_EQ(0.0f, read.range.x);
    EXPECT_EQ(3.0f, read.range.y);
    const std::vector<uint8_t> bytes = WriteDirect(read);
    ColorBySpeedModule direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(bytes, WriteDirect(direct));

    struct Case
    {
        int index;
        float written, readBack;
    };
    // Index 9 is clamped at 0 and index 10 is range.y. Index 0 is a flag, which reads back as 1
    // once the written value exceeds 0.001. Index 11 is one past the last property, so the write
    // is dropped and 0 comes back.
    const Case cases[] = { { 9, -5.0f, 0.0f }, { 10, 7.0f, 7.0f }, { 0, 0.0011f, 1.0f }, { 5, 2.0f, 2.0f }, { 11, 1.0f, 0.0f } };
    ColorBySpeedModule module;
    for (const Case& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.written);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index;
    }
    dynamic_array<ParticleModuleProperty> properties;
    ColorBySpeedModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(11u, properties.size());
    EXPECT_STREQ("ColorBySpeedModule.range.y", ColorBySpeedModule::GetAnimatedPropertyName(10));
}

// The range's components are read only as stored floats: one of another type keeps
// the value already there, like a missing one, while the fields around it are read.
TEST(ColorBySpeedModule, RangeComponentsOfAnotherStoredTypeKeepTheirValues)
{
    // The player's conversions, int and double to float among them.
    RegisterPrimitiveTypeConversions();
    StoredOtherTypedRange stored;
    ColorBySpeedModule read;
    // Starts disabled because the stored flag is true: finding it enabled afterwards proves that
    // the read went on around the unmatched components.
    read.SetEnabled(false);
    read.range = Vector2f(2.0f, 4.0f);
    ReadThroughTree(read, "ColorBySpeedModule", GenerateTree(stored, "ColorBySpeedModule"), WriteDirect(stored));
    EXPECT_TRUE(read.GetEnabled());
    EXPECT_EQ(2.0f, read.range.x) << "an int x is not converted";
    EXPECT_EQ(4.0f, read.range.y) << "a double y is not converted";
}
