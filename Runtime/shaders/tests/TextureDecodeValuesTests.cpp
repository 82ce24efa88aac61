/*
 * Compares the decode values of several usage modes, with and without the decode flag, against a
 * fixed table, then checks how an intensity changes the first component.
 */
#include "Runtime/shaders/TextureDecodeValues.h"

#include "Runtime/math/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TextureDecodeValuesTest, DecodeValuesByUsageMode)
{
    const struct
    {
        int32_t mode;
        bool decode;
        Vector4f expected;
    } cases[] = {
        {2, false, {5, 1, 0, 1}}, {2, true, {34.493244f, 2.2f, 0, 1}}, {7, false, {2, 1, 0, 0}}, {1, true, {4.5947938f, 1, 0, 0}},
        {4, true, {2, 1, -1, 0}}, {10, true, {1, 1, 0, 0}}, {-1, false, {1, 1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const Vector4f v = GetTextureDecodeValues(c.mode, c.decode);
        EXPECT_EQ(c.expected.x, v.x) << c.mode;
        EXPECT_EQ(c.expected.y, v.y) << c.mode;
        EXPECT_EQ(c.expected.z, v.z) << c.mode;
        EXPECT_EQ(c.expected.w, v.w) << c.mode;
    }
    EXPECT_NEAR(std::pow((0.5 + 0.055) / 1.055, 2.4), GetTextureDecodeValuesWithIntensity(0, false, 1, 0.5f).x, 1e-6);
    // The intensity is raised to 2.2 before it multiplies: 34.493244 is 5^2.2, so an intensity of
    // 2 gives 10^2.2, about 158.49.
    EXPECT_FLOAT_EQ(34.493244f * std::pow(2.0f, 2.2f), GetTextureDecodeValuesWithIntensity(5, true, 1, 2.0f).x);
    EXPECT_EQ(5.0f, GetTextureDecodeValuesWithIntensity(2, false, 0, 1.0f).x);
    EXPECT_EQ(1.0f, GetTextureDecodeValuesWithIntensity(10, true, 1, 3.0f).x);
}
