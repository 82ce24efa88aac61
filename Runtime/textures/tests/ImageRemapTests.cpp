#include "Runtime/textures/ImageRemap.h"

#include "Runtime/math/Half.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageFloatConversion.h"
#include "Runtime/textures/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<uint8_t> Remap(TextureFormat from, std::vector<uint8_t> source, int32_t sourceWidth, int32_t sourceHeight, TextureFormat to,
    int32_t width, int32_t height, int mode)
{
    const ImageReference in(sourceWidth, sourceHeight, int32_t(GetBytesPerPixel(from)) * sourceWidth, from, source.data());
    std::vector<uint8_t> out(size_t(width) * height * GetBytesPerPixel(to), 0xCD);
    ImageReference destination(width, height, int32_t(GetBytesPerPixel(to)) * width, to, out.data());
    RemapImage(in, destination, mode);
    return out;
}

// Exactly-sized blocks of the C heap (which the address sanitizer guards, unlike the
// engine's allocators), so that a read past the last pixel is a sanitizer report.
struct ExactBuffer
{
    explicit ExactBuffer(const std::vector<uint8_t>& bytes) : data(static_cast<uint8_t*>(std::malloc(bytes.size())))
    {
        memcpy(data, bytes.data(), bytes.size());
    }
    ~ExactBuffer() { std::free(data); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    uint8_t* data;
};
} // namespace

TEST(ImageRemapTest, FloatPixelsConvertByNameAndRoundToBytes)
{
    // RGBAFloat (2, -1, 0.5, 1) to ARGB32 bytes (255, 255, 0, 128).
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 0, 128}), Remap(20, FloatsAsBytes({2.0f, -1.0f, 0.5f, 1.0f}), 1, 1, 5, 1, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{64, 255, 255, 255}), Remap(18, FloatsAsBytes({0.25f}), 1, 1, 4, 1, 1, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Remap(20, FloatsAsBytes({NAN, 0, 0, 1}), 1, 1, 4, 1, 1, 0));
    // Missing components become 1: RGHalf (r, g) to ARGBFloat is (1, r, g, 1).
    std::vector<uint8_t> rg(4);
    const uint16_t halves[2] = {FloatToHalf(0.5f), FloatToHalf(2.0f)};
    memcpy(rg.data(), halves, 4);
    const std::vector<uint8_t> argb = Remap(16, rg, 1, 1, 6, 1, 1, 0);
    EXPECT_EQ(1.0f, FloatAt(argb.data(), 0));
    EXPECT_EQ(0.5f, FloatAt(argb.data(), 1));
    EXPECT_EQ(2.0f, FloatAt(argb.data(), 2));
    EXPECT_EQ(1.0f, FloatAt(argb.data(), 3));
    // Float to half rounds to nearest, too large becomes infinity.
    const std::vector<uint8_t> half = Remap(18, FloatsAsBytes({65520.0f, 65504.0f, 1.0f, std::ldexp(1.0f, -26)}), 4, 1, 15, 4, 1, 0);
    EXPECT_EQ(0x7C00, HalfAt(half.data(), 0));
    EXPECT_EQ(0x7BFF, HalfAt(half.data(), 1));
    EXPECT_EQ(0x3C00, HalfAt(half.data(), 2));
    EXPECT_EQ(0x0000, HalfAt(half.data(), 3));
    EXPECT_EQ(1.0f, FloatAt(Remap(15, {0x00, 0x3C}, 1, 1, 18, 1, 1, 0).data(), 0));
}

TEST(ImageRemapTest, EveryByteSurvivesFloatAndBack)
{
    std::vector<uint8_t> argb(256 * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint8_t(i / 4);
    EXPECT_EQ(argb, Remap(6, Remap(5, argb, 256, 1, 6, 256, 1, 0), 256, 1, 5, 256, 1, 0));
    EXPECT_EQ(1.0f, FloatAt(Remap(5, {255, 255, 255, 255}, 1, 1, 20, 1, 1, 0).data(), 0));
}

TEST(ImageRemapTest, FloatImagesScaleBilinearly)
{
    // A 4 × 1 RFloat row (0, 1, 2, 3) to 7 × 1.
    const std::vector<uint8_t> wide = Remap(18, FloatsAsBytes({0, 1, 2, 3}), 4, 1, 18, 7, 1, 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(0.5f * float(i), FloatAt(wide.data(), size_t(i))) << i;
    // Nearest requests are served bilinearly too.
    std::vector<uint8_t> pair(2 * 8);
    const uint16_t values[8] = {0, 0, 0, 0, FloatToHalf(1.0f), FloatToHalf(1.0f), FloatToHalf(1.0f), FloatToHalf(1.0f)};
    memcpy(pair.data(), values, sizeof(values));
    const std::vector<uint8_t> halves = Remap(17, pair, 2, 1, 17, 3, 1, 1);
    EXPECT_EQ(FloatToHalf(0.5f), HalfAt(halves.data(), 4));
    // A 1 × 1 image fills the whole destination.
    const std::vector<uint8_t> filled = Remap(20, FloatsAsBytes({0.25f, 0.5f, 0.75f, 1.0f}), 1, 1, 20, 4, 4, 2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0.75f, FloatAt(filled.data(), size_t(i * 4 + 2)));
    // Float to integer scales in the float format, integer to float likewise.
    const std::vector<uint8_t> down = Remap(20, std::vector<uint8_t>(8 * 8 * 16, 0), 8, 8, 3, 4, 4, 2);
    EXPECT_EQ(std::vector<uint8_t>(4 * 4 * 3, 0), down);
    const std::vector<uint8_t> up = Remap(3, std::vector<uint8_t>(4 * 4 * 3, 255), 4, 4, 20, 8, 8, 2);
    EXPECT_EQ(1.0f, FloatAt(up.data(), 8 * 8 * 4 - 1));
}

TEST(ImageRemapTest, BilinearFloatRefusesDifferentFormats)
{
    ImageLogCapture log;
    const std::vector<uint8_t> out = Remap(17, std::vector<uint8_t>(2 * 8, 0), 2, 1, 20, 4, 1, 2);
    EXPECT_TRUE(log.Contains("Bilinear floating-point blitter is not supported for different pixel formats"));
    EXPECT_EQ(std::vector<uint8_t>(4 * 16, 0xCD), out);
}

TEST(ImageRemapTest, IntegerRemapCopiesConvertsAndScales)
{
    // Equal formats copy bytes, whatever the mode.
    const std::vector<uint8_t> halves = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(halves, Remap(17, halves, 1, 1, 17, 1, 1, 2));
    // Mode 0 with different sizes writes only the overlap.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0xCD}), Remap(1, {1, 2, 3}, 3, 1, 1, 4, 1, 0));
    // Nearest 4 to 2 takes source pixels 1 and 3 (x0 0x10000, step 0x20000); 2 to 4 pixels 0, 0, 1, 1.
    EXPECT_EQ((std::vector<uint8_t>{11, 13}), Remap(1, {10, 11, 12, 13}, 4, 1, 1, 2, 1, 1));
    EXPECT_EQ((std::vector<uint8_t>{10, 10, 11, 11}), Remap(1, {10, 11}, 2, 1, 1, 4, 1, 1));
    // Bilinear Alpha8 (0, 255) to four pixels: step 0x5555.
    EXPECT_EQ((std::vector<uint8_t>{0, 84, 169, 254}), Remap(1, {0, 255}, 2, 1, 1, 4, 1, 2));
    // Bilinear 4 to 2: floor((a + b) / 2).
    EXPECT_EQ((std::vector<uint8_t>{5, 100}), Remap(1, {0, 11, 0, 200}, 4, 1, 1, 2, 1, 2));
    // RGB24 to ARGB4444 scales in RGB24, then converts.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), Remap(3, std::vector<uint8_t>(4 * 3, 255), 4, 1, 2, 2, 1, 2));
    // ARGB1555 scales in ARGB32.
    EXPECT_EQ((std::vector<uint8_t>{0x1F, 0x80}), Remap(1002, {0x1F, 0x80, 0x1F, 0x80}, 2, 1, 1002, 1, 1, 2));
    // Nearest RGB565 100 wide to RGBA32 50 wide.
    std::vector<uint8_t> wide(100 * 2);
    for (int i = 0; i < 100; ++i)
        wide[size_t(i) * 2 + 1] = i % 2 ? 0xF8 : 0x00;
    const std::vector<uint8_t> narrow = Remap(7, wide, 100, 1, 4, 50, 1, 1);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), std::vector<uint8_t>(narrow.begin(), narrow.begin() + 4));
}

TEST(ImageRemapTest, AFormatWithoutConverterLogsAndWritesNothing)
{
    ImageLogCapture log;
    EXPECT_EQ(std::vector<uint8_t>(3, 0xCD), Remap(63, {7}, 1, 1, 3, 1, 1, 0));
    EXPECT_TRUE(log.Contains("Remapping between formats 63 -> 3 is not supported"));
    EXPECT_EQ(std::vector<uint8_t>(2 * 3, 0xCD), Remap(63, {7, 8, 9}, 3, 1, 3, 2, 1, 2));
    // Same-format nearest scaling needs no converter.
    EXPECT_EQ((std::vector<uint8_t>{8}), Remap(63, {7, 8}, 2, 1, 63, 1, 1, 1));

    // Scaling an integer format without a converter into a float or half image: the
    // conversion into the temporary fails, and nothing of the temporary reaches the
    // destination (nor float data into an integer image without a converter).
    struct Case
    {
        TextureFormat from, to;
        int mode;
    };
    for (const Case& c : {Case{63, 20, 2}, Case{22, 17, 1}, Case{21, 18, 2}, Case{20, 63, 2}})
    {
        const std::vector<uint8_t> source(size_t(2 * 2) * GetBytesPerPixel(c.from), 0x3C);
        EXPECT_EQ(std::vector<uint8_t>(size_t(4 * 4) * GetBytesPerPixel(c.to), 0xCD), Remap(c.from, source, 2, 2, c.to, 4, 4, c.mode))
            << c.from << " -> " << c.to;
    }
}

TEST(ImageRemapTest, OffsetAndFlippedRemaps)
{
    // x = -3 into a destination 10 wide from a source 5 wide: columns 0 and 1 from 3 and 4.
    std::vector<uint8_t> source = {0, 1, 2, 3, 4};
    std::vector<uint8_t> out(10, 0xCD);
    ImageReference destination(10, 1, 10, 1, out.data());
    RemapImageAt(ImageReference(5, 1, 5, 1, source.data()), destination, -3, 0);
    EXPECT_EQ((std::vector<uint8_t>{3, 4, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD}), out);
    RemapImageAt(ImageReference(5, 1, 5, 1, source.data()), destination, 2147483600, 0);
    EXPECT_EQ(0xCD, out[9]);

    std::vector<uint8_t> rows = {1, 2, 3};
    std::vector<uint8_t> flipped(3);
    ImageReference target(1, 3, 1, 1, flipped.data());
    RemapImageFlipped(ImageReference(1, 3, 1, 1, rows.data()), target, 0);
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1}), flipped);
}

TEST(ImageRemapTest, BilinearNeverReadsPastTheLastPixelOfAnUnpaddedView)
{
    // A remap that keeps the width lands exactly on the last column with weight 0: the
    // scalers must not read the pixel after it. Each source sits in a heap block of
    // exactly its size (a mip level's last row has no padding after it).
    const struct
    {
        TextureFormat format;
        int32_t width;
    } cases[] = {{1, 3}, {7, 3}, {3, 3}, {2, 3}, {4, 3}, {20, 3}, {17, 3}, {15, 5}};
    for (const auto& c : cases)
    {
        const size_t bytes = size_t(c.width) * 2 * GetBytesPerPixel(c.format);
        ExactBuffer source(std::vector<uint8_t>(bytes, 0x10));
        const ImageReference in(c.width, 2, int32_t(bytes / 2), c.format, source.data);
        Image out(c.width, 3, c.format);
        RemapImage(in, out, 2);
        if (!IsFloatTextureFormat(c.format) && !IsHalfTextureFormat(c.format))
        {
            EXPECT_EQ(0x10, out.GetRowPtr(2)[out.GetRowBytes() - 1]) << c.format;
        }
    }
}

TEST(ImageRemapTest, BilinearHalvingEqualsTheFieldByFieldBlend)
{
    // The halving of four-byte pixels (weights one half both ways) against the blend
    // written out per channel: floor((a + b) / 2) across, then down.
    const int32_t size = 34;
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    uint32_t state = 99;
    for (uint8_t& b : pixels)
    {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    const std::vector<uint8_t> halved = Remap(4, pixels, size, size, 4, size / 2, size / 2, 2);
    for (int32_t y = 0; y < size / 2; ++y)
        for (int32_t x = 0; x < size / 2; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const auto at = [&](int32_t px, int32_t py) { return uint32_t(pixels[(size_t(py) * size + px) * 4 + c]); };
                const uint32_t top = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y)) / 2;
                const uint32_t bottom = (at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 2;
                ASSERT_EQ((top + bottom) / 2, halved[(size_t(y) * (size / 2) + x) * 4 + c]) << x << "," << y << "," << c;
            }
}
