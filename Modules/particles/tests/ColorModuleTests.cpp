/*
 * Checks how the module tints particles by their age, in the pass over whole arrays and in the
 * form for one particle. HalfWay supplies particles at half their lifetime, and SetKeys places two
 * gradient keys at exact integer times. With these the tests pin down where the two forms round
 * apart, how a seed fixes a random blend, and which bytes and property indices the module exposes.
 */
#include "Modules/particles/modules/ColorModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Half-way white particles of the given seeds, with their render colours.
struct HalfWay
{
    ParticleArrays particles;
    std::vector<ColorRGBA32> colors;
    explicit HalfWay(size_t count, ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255))
    {
        particles.Resize(count);
        // Rounds the colour count up to a multiple of four, so 1 or 3 particles get 4 entries and
        // 5 would get 8. The extra entries leave room for a pass that works in groups of four.
        colors.assign((count + 3) & ~size_t(3), color);
        for (size_t i = 0; i < count; ++i)
        {
            particles.agePercent[i] = 50.0f;
            // Seeds alternate 0, 1, 0, 1, so particles 0 and 2 share a seed and must get the same
            // random blend.
            particles.randomSeed[i] = uint32_t(i % 2);
        }
    }
};

void SetKeys(Gradient& gradient, const ColorRGBA& first, uint16_t firstTime, const ColorRGBA& second, uint16_t secondTime, int32_t mode)
{
    const GradientColorKey colors[] = { { first, 0.0f }, { second, 1.0f } };
    const GradientAlphaKey alphas[] = { { 1.0f, 0.0f }, { 1.0f, 1.0f } };
    gradient.SetKeys(colors, 2, alphas, 2);
    // The times are set again as 16-bit integers, where 65535 is the end of the gradient, since a
    // float time could not state the exact step a test needs. This has to follow SetKeys, which
    // writes its own times of 0 and 1.
    gradient.SetColorTime(0, firstTime);
    gradient.SetColorTime(1, secondTime);
    gradient.SetMode(mode);
}
}

TEST(ColorModule, RenderPassAndSingleParticleFormRoundDifferently)
{
    ColorModule module;
    EXPECT_FALSE(module.GetEnabled());
    HalfWay plain(3);
    module.ApplyToColors(plain.particles, plain.colors.data());
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), plain.colors[2]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), module.EvaluateParticleColor(1.0f, 2.0f, 0, ColorRGBA32(255, 255, 255, 255)));

    struct Case
    {
        const char* name;
        int32_t gradientMode;
        uint16_t firstTime;
        ColorRGBA first, second;
        ColorRGBA32 rendered, single;
    };
    // At half age the blend gives 127.5, which the array pass turns into 127 and the single form
    // into 128. In fixed mode the first key ends at 32768, just about the middle. The array pass
    // lands beyond it and shows blue, while the single form is still on red.
    const Case cases[] = {
        { "blend black to white", Gradient::kModeBlend, 0, ColorRGBA(0, 0, 0, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA32(127, 127, 127, 255),
            ColorRGBA32(128, 128, 128, 255) },
        { "fixed red then blue", Gradient::kModeFixed, 32768, ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0, 1, 1), ColorRGBA32(0, 0, 255, 255),
            ColorRGBA32(255, 0, 0, 255) },
    };
    // The module is still disabled here and yet both calls colour, so it is up to the caller to
    // test the enabled flag.
    for (const Case& c : cases)
    {
        SetKeys(*module.gradient.GetMaxGradient(), c.first, c.firstTime, c.second, 65535, c.gradientMode);
        HalfWay halfWay(4);
        module.ApplyToColors(halfWay.particles, halfWay.colors.data());
        EXPECT_EQ(c.rendered, halfWay.colors[1]) << c.name;
        EXPECT_EQ(c.single, module.EvaluateParticleColor(1.0f, 2.0f, 0, ColorRGBA32(255, 255, 255, 255))) << c.name;
    }

    // Byte 1 times module byte 128: 1 on screen, 0 through the single-particle form.
    module.gradient.SetMode(kMinMaxGradientColor);
    // The components become bytes 128, 255, 0 and 255, because values outside 0..1 are clamped
    // when the colour is used. For red the exact product is 1 * 128 / 255, about 0.502, which is
    // where the two forms part.
    module.gradient.SetMaxColor(ColorRGBA(128.0f / 255.0f, 2.0f, -1.0f, 1.0f));
    HalfWay dim(1, ColorRGBA32(1, 1, 1, 1));
    module.ApplyToColors(dim.particles, dim.colors.data());
    EXPECT_EQ(ColorRGBA32(1, 1, 0, 1), dim.colors[0]);
    EXPECT_EQ(ColorRGBA32(0, 1, 0, 1), module.EvaluateParticleColor(1.0f, 2.0f, 0, ColorRGBA32(1, 1, 1, 1)));
    // A start lifetime of 0 is age 0.
    module.gradient.SetMode(kMinMaxGradientSingleGradient);
    SetKeys(*module.gradient.GetMaxGradient(), ColorRGBA(0, 1, 0, 1), 0, ColorRGBA(1, 0, 0, 1), 65535, Gradient::kModeBlend);
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), module.EvaluateParticleColor(0.0f, 0.0f, 0, ColorRGBA32(255, 255, 255, 255)));
}

TEST(ColorModule, RandomBlendsStayWithTheSeed)
{
    // A weight of 255 does not quite reach the second colour: 255 * 255 / 256 is just over 254 and
    // is cut to 254. A weight of 0 returns the first colour exactly.
    EXPECT_EQ(ColorRGBA32(254, 254, 254, 254), LerpColorBytes(ColorRGBA32(0, 0, 0, 0), ColorRGBA32(255, 255, 255, 255), 255));
    EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), LerpColorBytes(ColorRGBA32(10, 20, 30, 40), ColorRGBA32(200, 0, 0, 0), 0));

    ColorModule module;
    module.gradient.SetMode(kMinMaxGradientTwoColors);
    module.gradient.SetMinColor(ColorRGBA(0, 0, 0, 1));
    module.gradient.SetMaxColor(ColorRGBA(1, 1, 1, 1));
    HalfWay first(4);
    module.ApplyToColors(first.particles, first.colors.data());
    // Same seed, same blend, in every frame and in both forms.
    EXPECT_EQ(first.colors[0], first.colors[2]);
    HalfWay again(4);
    // Only the age changes. A blend of two plain colours depends on the seed alone, so the colour
    // must stay the same.
    again.particles.agePercent[0] = 10.0f;
    module.ApplyToColors(again.particles, again.colors.data());
    EXPECT_EQ(first.colors[0], again.colors[0]);
    const ColorRGBA32 single = module.EvaluateParticleColor(1.0f, 2.0f, 0, ColorRGBA32(255, 255, 255, 255));
    // Seed 0 is also the seed of particle 0, so the blend weight agrees, and the tolerance of 1
    // covers the different rounding.
    EXPECT_NEAR(first.colors[0].r, single.r, 1);
}

TEST(ColorModule, StoredFormAndProperties)
{
    ColorModule module;
    module.SetEnabled(true);
    // This mode needs a minimum gradient as well, so the read has to create one in a fresh module.
    module.gradient.SetMode(kMinMaxGradientTwoGradients);
    const std::vector<uint8_t> bytes = WriteDirect(module);
    ColorModule read;
    EXPECT_EQ(bytes.size(), ReadDirect(read, bytes));
    EXPECT_TRUE(read.GetEnabled());
    EXPECT_NE(nullptr, read.gradient.GetMinGradient());
    EXPECT_EQ(bytes, WriteDirect(read));
    ColorModule tree;
    ReadThroughTree(tree, "ColorModule", GenerateTree(module, "ColorModule"), bytes);
    EXPECT_EQ(bytes, WriteDirect(tree));

    struct Case
    {
        int index;
        float written, readBack;
    };
    // The flag at index 0 turns on strictly above 0.001. Colour components are kept as written,
    // even 2 and -1, and are not clamped at this stage. Index 9 lies past the nine properties and
    // reads as 0.
    const Case cases[] = { { 0, 0.001f, 0.0f }, { 0, 0.0011f, 1.0f }, { 6, 2.0f, 2.0f }, { 4, -1.0f, -1.0f }, { 9, 3.0f, 0.0f } };
    for (const Case& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.written);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.written;
    }
    dynamic_array<ParticleModuleProperty> properties;
    ColorModule::RegisterAnimatedProperties(properties);
    EXPECT_EQ(9u, properties.size());
    EXPECT_STREQ("ColorModule.gradient.maxColor.g", ColorModule::GetAnimatedPropertyName(6));
}
