/*
 * Checks the image filter's byte and half-float entry points, first on tiny images with known
 * results and then against DescribedFilter, a slow reference kept here. Both entry points take the
 * reduction count before the pass count, then the output buffer and an optional region map. Alpha
 * decides coverage: a pixel whose alpha is zero is a gap that a pass may fill from its neighbours.
 * For half images the reference converts through Geo::FloatToHalf and Geo::HalfToFloat, so the
 * exact comparison also rests on the rounding that the GeoHalf test pins down.
 */
#include "Runtime/GI/Enlighten/GIImageFilter.h"
#include "Runtime/GI/Enlighten/kit/GeoHalf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
typedef std::array<uint8_t, 4> Texel;

// Each entry pairs a pixel index, y * width + x, with its four bytes. Pixels not listed stay zero
// and so count as uncovered.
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
    // The 0xEE fill exposes a pixel the filter never writes: those out of reach must come out as
    // zeros.
    std::vector<uint8_t> dilated(4 * 4 * 4, 0xEE);
    FilterAndReduceRGBA32(image.data(), 4, 4, 0, 1, dilated.data(), nullptr);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            // The covered pixel is (1, 1), so its neighbours span 0 to 2 on both axes; column 3
            // and row 3 are two steps away.
            const bool near = x <= 2 && y <= 2;
            EXPECT_EQ(At(dilated, size_t(y * 4 + x)), near ? Texel({200, 100, 50, 255}) : Texel({0, 0, 0, 0})) << x << "," << y;
        }
    std::vector<uint8_t> reduced(2 * 2 * 4, 0xEE);
    FilterAndReduceRGBA32(image.data(), 4, 4, 1, 1, reduced.data(), nullptr);
    // The pass runs before the reduction, so this block is already full. With two covered pixels
    // alpha is 510 / 4 = 127, with one 255 / 4 = 63, the fraction dropped.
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
    // The alphas are 1 and 0.2, 1.2 in total. Red is 1 / 1.2 * 255 = 212.5, cut to 212, blue 0.2 /
    // 1.2 * 255 = 42.5, cut to 42, and alpha 1.2 / 2 * 255 = 153.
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

    // Every alpha is 1, so the pass finds no gap to fill and must hand back the same bits.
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
    // Every half fits a float exactly, so the round trip must return the same bits. The range
    // stops before 0x7C00, which is infinity.
    for (uint32_t half = 0; half < 0x7C00; half += 37)
        EXPECT_EQ(Geo::FloatToHalf(Geo::HalfToFloat(uint16_t(half))), half) << half;
}

namespace
{
// The filter pipeline exactly as described, pixel by pixel with plain divisions: two
// zeroed buffers, the image copied into the first, each pass from the first into the
// second and exchanged, the reductions in place on the first.
template<class Channel>
std::vector<Channel> DescribedFilter(const std::vector<Channel>& image, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    const int32_t* regions)
{
    const bool bytes = sizeof(Channel) == 1;
    const auto value = [&](Channel c) { return bytes ? float(c) / 255.0f : Geo::HalfToFloat(uint16_t(c)); };
    std::vector<Channel> first = image;
    // The two buffers start out different, and a gap with no covered neighbour is never written.
    // It therefore reads as zero after an odd number of passes and as its leftover colour after an
    // even number.
    std::vector<Channel> second(image.size(), 0);
    int32_t stride = width;
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const size_t p = size_t(y) * size_t(stride) + size_t(x);
                if (value(first[4 * p + 3]) != 0.0f)
                {
                    std::copy(first.begin() + 4 * p, first.begin() + 4 * p + 4, second.begin() + 4 * p);
                    continue;
                }
                // The loops below also visit the pixel itself, but its alpha is zero here and adds
                // nothing.
                float total = 0.0f, count = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
                for (int32_t ny = y - 1; ny <= y + 1; ++ny)
                    for (int32_t nx = x - 1; nx <= x + 1; ++nx)
                    {
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        const size_t n = size_t(ny) * size_t(stride) + size_t(nx);
                        if (regions != nullptr && regions[n] != regions[p])
                            continue;
                        const float a = value(first[4 * n + 3]);
                        total += a;
                        if (a != 0.0f)
                        {
                            count += 1.0f;
                            for (int c = 0; c < 3; ++c)
                                sum[c] += value(first[4 * n + c]) * a;
                        }
                    }
                if (count <= 0.5f)
                    continue;
                // Colour is divided by the summed alpha, while alpha is averaged over the covered
                // neighbours alone, not all nine pixels. Keep the reciprocal and the order of the
                // products: other float rounding could change a truncated result, and the
                // comparison is exact.
                for (int c = 0; c < 3; ++c)
                    second[4 * p + c] = bytes ? Channel(int32_t(sum[c] * (1.0f / total) * 255.0f)) : Channel(Geo::FloatToHalf(sum[c] * (1.0f / total)));
                second[4 * p + 3] = bytes ? Channel(int32_t((1.0f / count) * total * 255.0f)) : Channel(Geo::FloatToHalf((1.0f / count) * total));
            }
        std::swap(first, second);
    }
    for (int32_t r = 0; r < reductions; ++r)
    {
        // These bounds round up while the stored row length rounds down. At width 35, x = 17 lands
        // on the first pixel of the next 17-pixel row, which that row then overwrites; after the
        // last row it falls beyond the kept size.
        for (int32_t y = 0; 2 * y < height; ++y)
            for (int32_t x = 0; x <= (width - 1) / 2; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const auto at = [&](int32_t px, int32_t py) { return first[4 * (size_t(py) * size_t(stride) + size_t(px)) + size_t(c)]; };
                    // An odd last column or row pairs with itself.
                    const int32_t x1 = std::min(2 * x + 1, width - 1);
                    const int32_t y1 = std::min(2 * y + 1, height - 1);
                    const Channel a = at(2 * x, 2 * y), b = at(x1, 2 * y), d = at(2 * x, y1), e = at(x1, y1);
                    // Working in place is sound because the write index never passes the pixels
                    // still to be read, and all four inputs are fetched first.
                    first[4 * (size_t(y) * size_t(stride / 2) + size_t(x)) + size_t(c)] = bytes
                        ? Channel((uint32_t(a) + b + d + e) >> 2)
                        : Channel(Geo::FloatToHalf((value(a) + value(b) + value(d) + value(e)) * 0.25f));
                }
        width /= 2;
        height /= 2;
        stride /= 2;
    }
    first.resize(size_t(width) * size_t(height) * 4);
    return first;
}
} // namespace

namespace
{
void CompareWithTheDescribedPipeline(int32_t width, int32_t height)
{
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> bytes(count * 4, 0);
    std::vector<uint16_t> halves(count * 4, 0);
    std::vector<int32_t> regions(count);
    uint32_t seed = 12345;
    // The fixed seed gives the same image on every run; callers take the high bits of each value.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t x = int32_t(i % size_t(width));
        const int32_t y = int32_t(i / size_t(width));
        // Regions are 9 x 7 pixel tiles. No width used here exceeds 36, so x / 9 stays below 4 and
        // each tile gets its own number: pixel (10, 8) is in region 5.
        regions[i] = (x / 9) + 4 * (y / 7);
        // Uncovered gaps with leftover colour (alpha 0) between covered charts.
        const bool covered = x % 5 != 0 && y % 4 != 1 && (next() >> 28) != 0;
        for (int c = 0; c < 3; ++c)
        {
            bytes[4 * i + size_t(c)] = uint8_t(next() >> 24);
            halves[4 * i + size_t(c)] = Geo::FloatToHalf(float(next() >> 24) / 64.0f);
        }
        // Adding 1 keeps a covered alpha from being zero, which would turn it into a gap. Bytes
        // span 1 to 128, halves 1/32 to 2, so alpha above one is exercised too.
        bytes[4 * i + 3] = covered ? uint8_t(1 + (next() >> 25)) : 0;
        halves[4 * i + 3] = covered ? Geo::FloatToHalf(float(1 + (next() >> 26)) / 32.0f) : 0;
    }
    for (const int32_t* map : {static_cast<const int32_t*>(nullptr), static_cast<const int32_t*>(regions.data())})
        for (int32_t passes = 0; passes <= 3; ++passes)
            for (int32_t reductions = 0; reductions <= 2; ++reductions)
            {
                SCOPED_TRACE(testing::Message() << (map != nullptr ? "regions, " : "") << passes << " passes, " << reductions << " reductions");
                const size_t out = size_t(width >> reductions) * size_t(height >> reductions) * 4;
                // Source alphas stop at 128, so an alpha of 0xEE can only be an unwritten pixel.
                std::vector<uint8_t> byteResult(out, 0xEE);
                FilterAndReduceRGBA32(bytes.data(), width, height, reductions, passes, byteResult.data(), map);
                EXPECT_EQ(byteResult, DescribedFilter(bytes, width, height, reductions, passes, map));
                std::vector<uint16_t> halfResult(out, 0xEEEE);
                FilterAndReduceRGBAHalf(halves.data(), width, height, reductions, passes, halfResult.data(), map);
                EXPECT_EQ(halfResult, DescribedFilter(halves, width, height, reductions, passes, map));
            }
}
} // namespace

// The filter's faster route (the image read in place, buffers written whole, one buffer
// for one pass, the byte weights from a table) gives exactly the described pipeline's
// pixels: charts with gaps, with and without a region map, zero to three passes, zero
// to two reductions, even and odd sizes, in bytes and in half floats.
TEST(GIImageFilter, TheFilterMatchesTheDescribedPipelinePixelForPixel)
{
    // The sizes shrink from 36 x 20 to 18 x 10 and 9 x 5, and from 35 x 21 to 17 x 10 and 8 x 5,
    // so odd edges meet both the first and the second reduction.
    for (const auto& size : {std::pair<int32_t, int32_t>(36, 20), std::pair<int32_t, int32_t>(35, 21)})
        CompareWithTheDescribedPipeline(size.first, size.second);
}
