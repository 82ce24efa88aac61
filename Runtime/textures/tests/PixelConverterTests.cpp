/*
 * Checks conversion of pixel rows between formats, both the table of direct functions and the
 * PixelConverter built on it. A pair without a direct function may go through a temporary ARGB32
 * row that the converter keeps between calls. Results are compared byte for byte, so channel order
 * and rounding are fixed by the expected values.
 */
#include "Runtime/textures/PixelConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<uint8_t> ConvertPixels(TextureFormat from, const std::vector<uint8_t>& source, TextureFormat to)
{
    const size_t count = source.size() / GetBytesPerPixel(from);
    std::vector<uint8_t> out(count * GetBytesPerPixel(to), 0xCD);
    PixelConverter converter(from, to);
    // An ASSERT macro cannot be used in a function that returns a value, hence the expectation
    // followed by a separate check before converting.
    EXPECT_TRUE(converter.IsUsable()) << from << " -> " << to;
    if (converter.IsUsable())
        converter.Convert(source.data(), out.data(), count);
    return out;
}
} // namespace

TEST(PixelConverterTest, ChannelsWidenByReplicationAndNarrowByTruncation)
{
    // Widening repeats the top bits below: in 0x8410 red is 16, so 16 << 3 | 16 >> 2 = 132, and
    // green is 32, so 32 << 2 | 32 >> 4 = 130.
    const struct
    {
        TextureFormat from;
        std::vector<uint8_t> source;
        TextureFormat to;
        std::vector<uint8_t> expected;
    } cases[] = {
        // White to Luminance8 is 76 + 149 + 29 = 254; black is 0.
        {3, {255, 255, 255, 0, 0, 0}, 1001, {254, 0}},
        // RGB565 0xFFFF to white, 0x8410 to (132, 130, 132).
        {7, {0xFF, 0xFF, 0x10, 0x84}, 3, {255, 255, 255, 132, 130, 132}},
        // ARGB4444 0xF8C4: every nibble × 17.
        {2, {0xC4, 0xF8}, 5, {255, 136, 204, 68}},
        // ARGB1555 alpha is bit 7 of the 8-bit alpha: 127 clears it, 128 sets it.
        {5, {127, 0, 0, 0, 128, 0, 0, 0}, 1002, {0x00, 0x00, 0x00, 0x80}},
        // Two steps through ARGB32.
        {1, {200}, 4, {0, 0, 0, 200}},
        {1, {200}, 3, {0, 0, 0}},
        {3, {1, 2, 3}, 1, {255}},
        {1001, {9}, 4, {9, 9, 9, 255}},
        {7, {0x00, 0xF8}, 4, {255, 0, 0, 255}},
        // Byte orders move bytes unchanged.
        {5, {1, 2, 3, 4}, 14, {4, 3, 2, 1}},
        {4, {1, 2, 3, 4}, 5, {4, 1, 2, 3}},
        {5, {4, 1, 2, 3}, 4, {1, 2, 3, 4}},
        {4, {1, 2, 3, 4}, 1000, {4, 3, 2, 1}},
        // Luminance to narrower channels keeps the top bits.
        {1001, {0xFF}, 2, {0xFF, 0xFF}},
        {13, {0x21, 0x43}, 5, {0x11, 0x44, 0x33, 0x22}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ConvertPixels(c.from, c.source, c.to)) << c.from << " -> " << c.to;
}

TEST(PixelConverterTest, TheTableAnswersDirectPairsOnly)
{
    EXPECT_EQ(nullptr, GetPixelBlitFunction(3, 3, kPixelBlitConvert));
    EXPECT_NE(nullptr, GetPixelBlitFunction(7, 3, kPixelBlitConvert));
    // Alpha8 to RGB24 is convertible, but only in two steps, so the table itself has no entry.
    EXPECT_EQ(nullptr, GetPixelBlitFunction(1, 3, kPixelBlitConvert));
    EXPECT_EQ(nullptr, GetPixelBlitFunction(63, 5, kPixelBlitConvert));
    EXPECT_EQ(nullptr, GetPixelBlitFunction(1002, 1002, kPixelBlitBilinear));
    // Nearest scaling moves whole pixels and works for format 63, which has no converter.
    EXPECT_NE(nullptr, GetPixelBlitFunction(63, 63, kPixelBlitNearest));
    EXPECT_EQ(nullptr, GetPixelBlitFunction(5, 5, 7));
    EXPECT_FALSE(PixelConverter(63, 3).IsUsable());
    EXPECT_FALSE(PixelConverter(3, 63).IsTwoStep() && PixelConverter(3, 63).IsUsable());
}

TEST(PixelConverterTest, ATwoStepRowGrowsOnceAndEndsInAZeroPixel)
{
    PixelConverter converter(1, 3);
    ASSERT_TRUE(converter.IsTwoStep());
    ASSERT_TRUE(converter.IsUsable());
    std::vector<uint8_t> alpha(7, 0xFF), rgb(7 * 3);
    converter.Convert(alpha.data(), rgb.data(), 7);
    // The capacity counts pixels and leaves out the extra zero pixel, so the row really holds
    // eight.
    ASSERT_EQ(7u, converter.GetTemporaryCapacity());
    const uint8_t* row = converter.GetTemporaryRow();
    // Alpha is the first byte of each temporary pixel; this is the last of the seven.
    EXPECT_EQ(0xFF, row[6 * 4]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, row[7 * 4 + i]);
    // Five pixels fit the row made for seven, so neither its address nor its capacity changes.
    converter.Convert(alpha.data(), rgb.data(), 5);
    EXPECT_EQ(row, converter.GetTemporaryRow());
    EXPECT_EQ(7u, converter.GetTemporaryCapacity());
}

TEST(PixelConverterTest, LuminanceTableTruncatesSinglePrecisionProducts)
{
    // Indexed by channel value, then by red, green and blue weight. Each product is cut on its
    // own, 255 × 0.587 = 149.685 to 149, which is why white sums to 254.
    const uint8_t (*table)[4] = GetLuminanceTable();
    EXPECT_EQ(76, table[255][0]);
    EXPECT_EQ(149, table[255][1]);
    EXPECT_EQ(29, table[255][2]);
    EXPECT_EQ(0, table[255][3]);
    EXPECT_EQ(uint8_t(100.0f * 0.587f), table[100][1]);
}
