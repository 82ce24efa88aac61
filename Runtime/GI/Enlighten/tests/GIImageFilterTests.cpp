#include "Runtime/GI/Enlighten/GIImageFilter.h"
#include "Runtime/GI/Enlighten/kit/GeoHalf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
typedef std::array<uint8_t, 4> Texel;

std::vector<uint8_t> Image(int32_t width, int32_t height, std::initializer_list<std::pair<int32_t, Texel>> covered)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    for (const auto& entry : covered)
        memcpy(&pixels[size_t(entry.first) * 4], entry.second.data(), 4);
    return pixels;
}

Texel At(const std::vector<uint8_t>& pixels, size_t index)
{
    return Texel{pixels[4 * index], pixels[4 * index + 1], pixels[4 * index + 2], pixels[4 * index + 3]};
}
} // namespace

// One covered pixel grows into its eight neighbours; the reduction then averages each
// 2 x 2 block byte by byte.
TEST(GIImageFilter, OnePassGrowsACoveredPixelAndTheReductionAveragesBlocks)
{
    const std::vector<uint8_t> image = Image(4, 4, {{1 * 4 + 1, {200, 100, 50, 255}}});
    std::vector<uint8_t> dilated(4 * 4 * 4, 0xEE);
    FilterAndReduceRGBA32(image.data(), 4, 4, 0, 1, dilated.data(), nullptr);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            const bool near = x <= 2 && y <= 2;
            EXPECT_EQ(At(dilated, size_t(y * 4 + x)), near ? Texel({200, 100, 50, 255}) : Texel({0, 0, 0, 0})) << x << "," << y;
        }
    std::vector<uint8_t> reduced(2 * 2 * 4, 0xEE);
    FilterAndReduceRGBA32(image.data(), 4, 4, 1, 1, reduced.data(), nullptr);
    EXPECT_EQ(At(reduced, 0), Texel({200, 100, 50, 255}));
    EXPECT_EQ(At(reduced, 1), Texel({100, 50, 25, 127})) << "two covered, two empty";
    EXPECT_EQ(At(reduced, 2), Texel({100, 50, 25, 127}));
    EXPECT_EQ(At(reduced, 3), Texel({50, 25, 12, 63}));
}

// The alpha-weighted colour and the mean alpha, in single precision.
TEST(GIImageFilter, TwoCoveredNeighboursMixByTheirAlpha)
{
    const std::vector<uint8_t> image = Image(3, 1, {{0, {255, 0, 0, 255}}, {2, {0, 0, 255, 51}}});
    std::vector<uint8_t> out(3 * 4);
    FilterAndReduceRGBA32(image.data(), 3, 1, 0, 1, out.data(), nullptr);
    EXPECT_EQ(At(out, 1), Texel({212, 0, 42, 153}));
}

TEST(GIImageFilter, RegionsZeroPassesAndCoveredHalvesAreLeftAsTheyAre)
{
    // The middle pixel's only covered neighbours are in another region.
    const std::vector<uint8_t> image = Image(3, 1, {{0, {255, 0, 0, 255}}, {2, {0, 0, 255, 255}}});
    const int32_t regions[3] = {1, 2, 1};
    std::vector<uint8_t> out(3 * 4);
    FilterAndReduceRGBA32(image.data(), 3, 1, 0, 1, out.data(), regions);
    EXPECT_EQ(At(out, 1), Texel({0, 0, 0, 0}));
    FilterAndReduceRGBA32(image.data(), 3, 1, 0, 0, out.data(), nullptr);
    EXPECT_EQ(out, image);

    std::vector<uint16_t> halves(2 * 2 * 4);
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = i % 4 == 3 ? Geo::FloatToHalf(1.0f) : Geo::FloatToHalf(0.1f * float(i));
    std::vector<uint16_t> copied(halves.size());
    FilterAndReduceRGBAHalf(halves.data(), 2, 2, 0, 1, copied.data(), nullptr);
    EXPECT_EQ(copied, halves);
    std::vector<uint16_t> reduced(4);
    FilterAndReduceRGBAHalf(halves.data(), 2, 2, 1, 0, reduced.data(), nullptr);
    EXPECT_EQ(Geo::HalfToFloat(reduced[3]), 1.0f);
}

TEST(GeoHalf, ConversionTruncatesNormalsRoundsSubnormalsAndSaturatesToInfinity)
{
    const struct
    {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1.0009765f, 0x3C00}, // just below the next half: truncated
        {65504.0f, 0x7BFF},
        {65505.0f, 0x7C00}, // beyond the largest finite half
        {1.0e6f, 0x7C00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7C00},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.6f, -24), 0x0002}, // subnormal: nearest
        {0.0f, 0x0000},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Geo::FloatToHalf(entry.value), entry.half) << entry.value;
    for (uint32_t half = 0; half < 0x7C00; half += 37)
        EXPECT_EQ(Geo::FloatToHalf(Geo::HalfToFloat(uint16_t(half))), half) << half;
}
