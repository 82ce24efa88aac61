/*
 * Exercises pixel access on raw image bytes: coordinate wrapping, single pixel decode and encode,
 * bilinear sampling, and reading or writing whole rectangles. Formats are passed as plain numbers
 * together with the image size, so each test builds a small byte buffer and states which format it
 * holds. Compressed images go through the same read functions, which first find the block that
 * holds the pixel. Calls that must fail are made while an ImageLogCapture is alive, and both the
 * result and the logged text are checked.
 */
#include "Runtime/textures/ImagePixels.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/tests/ImageTestSupport.h"
#include "Runtime/math/ColorUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A 4 × 4 RGBA32 image whose pixel (x, y) is (10x, 10y, 0, 255).
std::vector<uint8_t> Ramp()
{
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = &pixels[size_t(y * 4 + x) * 4];
            p[0] = uint8_t(10 * x), p[1] = uint8_t(10 * y), p[2] = 0, p[3] = 255;
        }
    return pixels;
}
} // namespace

TEST(ImagePixelsTest, CoordinatesWrapOrClamp)
{
    // Mode 0 repeats. Negative input must also land in 0 to 3, as -5 + 8 = 3, where the C++
    // remainder -5 % 4 would give -1.
    EXPECT_EQ(3, WrapPixelCoordinate(-1, 4, 0));
    EXPECT_EQ(3, WrapPixelCoordinate(-5, 4, 0));
    EXPECT_EQ(1, WrapPixelCoordinate(9, 4, 0));
    // Mode 1 clamps to the first or last column, so -1 gives 0 and 9 gives 3.
    EXPECT_EQ(0, WrapPixelCoordinate(-1, 4, 1));
    EXPECT_EQ(3, WrapPixelCoordinate(9, 4, 1));
    // A size of 0 answers 0, although a remainder by 0 would be undefined.
    EXPECT_EQ(0, WrapPixelCoordinate(5, 0, 0));
    const std::vector<uint8_t> ramp = Ramp();
    // Column -1 repeats to column 3, whose red is 30; with clamping it becomes column 0, whose red
    // is 0.
    EXPECT_EQ(30.0f / 255.0f, GetImagePixel(ramp.data(), 4, 4, 4, 0, 0, -1, 0).r);
    EXPECT_EQ(0.0f, GetImagePixel(ramp.data(), 4, 4, 4, 1, 1, -1, 0).r);
}

TEST(ImagePixelsTest, PixelsDecodeAndEncodeByFormat)
{
    // Format 6 stores alpha first, so the leading 0.25 comes back as alpha and the other three
    // shift down to red, green and blue.
    const std::vector<uint8_t> argbFloat = FloatsAsBytes({0.25f, 0.5f, 0.75f, 1.0f});
    const ColorRGBA c = DecodePixel(argbFloat.data(), 6);
    EXPECT_EQ(ColorRGBA(0.5f, 0.75f, 1.0f, 0.25f), c);
    // Low byte first this is 0x7FFF: the single alpha bit is clear, and the five red bits are all
    // ones, which widen to 255.
    const uint8_t argb1555[2] = {0xFF, 0x7F};
    EXPECT_EQ(0, DecodePixel32(argb1555, 1002).a);
    EXPECT_EQ(255, DecodePixel32(argb1555, 1002).r);
    // An alpha-only pixel reads as white with that alpha, not as black.
    const uint8_t alpha = 128;
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 128), DecodePixel32(&alpha, 1));

    uint8_t rgb565[2] = {};
    ImageReference image(1, 1, 2, 7, rgb565);
    // Red 31 << 11 is 0xF800 and green 32 << 5 is 0x0400, together 0xFC00, stored low byte first.
    // The format has no room for the alpha of 0.3.
    image.SetImagePixel(0, 0, 0, 0, ColorRGBA(1.0f, 0.5f, 0.0f, 0.3f));
    EXPECT_EQ(0x00, rgb565[0]);
    EXPECT_EQ(0xFC, rgb565[1]);

    // RGB9E5 round trip of exactly representable values.
    uint8_t shared[4];
    EncodePixel(shared, ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f), 22);
    EXPECT_EQ(ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f), DecodePixel(shared, 22));
    // The stored word is the shared packing's: (65408, 0, 0) is mantissa 511 and exponent
    // 31, and what is not a number stores as 0.
    for (const ColorRGBA& c : {ColorRGBA(65408.0f, 0.0f, 0.0f, 1.0f), ColorRGBA(-1.0f, std::nanf(""), 0.0f, 1.0f), ColorRGBA(1.999f, 3.0f, 0.1f, 0.0f)})
    {
        uint32_t word;
        EncodePixel(shared, c, 22);
        memcpy(&word, shared, 4);
        EXPECT_EQ(FloatToRGB9E5(c.r, c.g, c.b), word) << c.r;
    }
    EncodePixel(shared, ColorRGBA(65408.0f, 0.0f, 0.0f, 1.0f), 22);
    // Exponent 31 << 27 is 0xF8000000 and the mantissa 511 is 0x1FF. The top byte is cast before
    // its shift, since 0xF8 << 24 does not fit a signed int.
    EXPECT_EQ(0xF80001FFu, uint32_t(shared[0] | shared[1] << 8 | shared[2] << 16 | uint32_t(shared[3]) << 24));

    ImageLogCapture log;
    const uint8_t none[16] = {};
    // A format that cannot be read yields opaque white as well as the log line, so callers still
    // receive a usable colour.
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), GetImagePixel(none, 4, 4, 45, 0, 0, 0, 0));
    EXPECT_TRUE(log.Contains("Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of "
                             "supported compressed formats."));
}

TEST(ImagePixelsTest, BilinearSamplingHasNoHalfPixelOffset)
{
    const std::vector<uint8_t> ramp = Ramp();
    // 0.125 × 4 is 0.5, halfway between red 0 and red 10, hence 5. Sampling at pixel centres would
    // subtract a half and give 0.
    EXPECT_FLOAT_EQ(5.0f / 255.0f, GetImagePixelBilinear(ramp.data(), 4, 4, 4, 0, 0, 0.125f, 0.0f).r);
    // u = 1 with repeat: x0 = 4 wraps to 0, tx = 0.
    EXPECT_EQ(0.0f, GetImagePixelBilinear(ramp.data(), 4, 4, 4, 0, 0, 1.0f, 0.0f).r);
}

TEST(ImagePixelsTest, CompressedPixelsDecodeOnlyTheirBlocks)
{
    // An 8 × 8 DXT1 image: four blocks, each a different solid colour.
    std::vector<uint8_t> blocks(4 * 8, 0);
    // RGB565 red, green, blue and white, in block order: top left, top right, bottom left, bottom
    // right.
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int b = 0; b < 4; ++b)
    {
        // The first two bytes of a DXT1 block are its first end colour, low byte first. The index
        // bytes stay 0, and index 0 selects that colour for all sixteen pixels.
        blocks[size_t(b) * 8] = uint8_t(colors[b]);
        blocks[size_t(b) * 8 + 1] = uint8_t(colors[b] >> 8);
    }
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), GetImagePixel32(blocks.data(), 8, 8, 10, 0, 0, 5, 6));
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), GetImagePixel32(blocks.data(), 8, 8, 10, 0, 0, 4, 1));
    ColorRGBA32 rect[9];
    // Columns 2 to 4 and rows 2 to 4 cross both block borders: rect[0] is pixel (2, 2) in the red
    // block, rect[2] is (4, 2) in the green one and rect[8] is (4, 4) in the white one.
    ASSERT_TRUE(GetImagePixels32(blocks.data(), 8, 8, 10, 2, 2, 3, 3, rect));
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), rect[0]);
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), rect[2]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), rect[8]);

    // One pixel decodes its one block: the other blocks lie outside the only memory
    // given (a C-heap block the address sanitizer guards).
    uint8_t* last = static_cast<uint8_t*>(std::malloc(8));
    memcpy(last, &blocks[24], 8);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), GetImagePixel32(last - 24, 8, 8, 10, 0, 0, 7, 7));
    std::free(last);

    // BC6H decodes to floats: a pixel brighter than 1 keeps its value as a float colour
    // and becomes 255 as a byte colour. Four mode-3 blocks (one region, 10-bit end
    // points) whose red end point 1023 finishes as 65504; the rectangle at (3, 3) spans
    // all four.
    std::vector<uint8_t> bc6h(4 * 16, 0);
    for (int b = 0; b < 4; ++b)
    {
        // The mode takes the low five bits, so the ten bits of red begin at bit 5: three of them
        // fit in this byte (0xE3) and the other seven make the next one (0x7F).
        bc6h[size_t(b) * 16] = 0x03 | uint8_t((1023 & 7) << 5);
        bc6h[size_t(b) * 16 + 1] = uint8_t(1023 >> 3);
    }
    EXPECT_EQ(65504.0f, GetImagePixel(bc6h.data(), 8, 8, 24, 0, 0, 5, 6).r);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), GetImagePixel32(bc6h.data(), 8, 8, 24, 0, 0, 5, 6));
    ColorRGBA bright[4];
    ColorRGBA32 bright32[4];
    ASSERT_TRUE(GetImagePixels(bc6h.data(), 8, 8, 24, 3, 3, 2, 2, bright));
    ASSERT_TRUE(GetImagePixels32(bc6h.data(), 8, 8, 24, 3, 3, 2, 2, bright32));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(65504.0f, bright[i].r) << i;
        EXPECT_EQ(1.0f, bright[i].a) << i;
        EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), bright32[i]) << i;
    }

    ImageLogCapture log;
    ColorRGBA32 one;
    EXPECT_FALSE(GetImagePixels32(blocks.data(), 8, 8, 45, 0, 0, 1, 1, &one));
    EXPECT_TRUE(log.Contains("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch)."));
}

TEST(ImagePixelsTest, RectangleChecksLogTheLastFailingTest)
{
    const std::vector<uint8_t> ramp = Ramp();
    ColorRGBA out[64];
    // The second case breaks two rules, x below 0 and -1 + 7 = 6 beyond 4, and the expected text
    // is that of the right-edge check. In the first case -1 + 4 = 3 fits, so the message about x
    // remains.
    const struct
    {
        int32_t x, y, width, height;
        const char* message;
    } cases[] = {
        {-1, 2, 4, 1, "Texture rectangle is out of bounds (-1 < 0)"},
        {-1, 0, 7, 1, "Texture rectangle is out of bounds (-1 + 7 > 4)"},
        {1, 1, 4, 4, "Texture rectangle is out of bounds (1 + 4 > 4)"},
        {0, 0, 0, 1, "Width and height must be positive"},
        // An x near 2^31 must not wrap into the image.
        {2147483647, 0, 2, 1, "Texture rectangle is out of bounds (2147483647 + 2 > 4)"},
    };
    for (const auto& c : cases)
    {
        // A new capture for each case empties the shared list, so a message from an earlier case
        // cannot satisfy a later one.
        ImageLogCapture log;
        EXPECT_FALSE(GetImagePixels(ramp.data(), 4, 4, 4, c.x, c.y, c.width, c.height, out)) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
    ImageLogCapture log;
    ColorRGBA colors[2] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1)};
    std::vector<uint8_t> target = ramp;
    EXPECT_FALSE(SetImagePixels(target.data(), 4, 4, 4, 2147483647, 0, 2, 1, 2, colors));
    EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds"));
    // 65536 × 65536 is 2^32, which becomes 0 in 32 bits and would then pass as covered by two
    // colours.
    EXPECT_FALSE(SetImagePixels(target.data(), 4, 4, 4, 0, 0, 65536, 65536, 2, colors));
    EXPECT_TRUE(log.Contains("Array size must be at least width*height"));
    // The width of 0 is wrong too, yet the message about the format is the one expected.
    EXPECT_FALSE(SetImagePixels(target.data(), 4, 4, 12, 0, 0, 0, 1, 2, colors));
    EXPECT_TRUE(log.Contains("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"));
    // Format 14 is refused for writing, although the size, position and colour count are all
    // acceptable.
    EXPECT_FALSE(SetImagePixels(target.data(), 4, 4, 14, 0, 0, 1, 1, 2, colors));
    // None of the refused calls may have changed a byte.
    EXPECT_EQ(ramp, target);
    ASSERT_TRUE(SetImagePixels(target.data(), 4, 4, 4, 3, 3, 1, 1, 1, colors));
    // Pixel (3, 3) is number 3 × 4 + 3 = 15, at four bytes each.
    EXPECT_EQ(255, target[15 * 4]);
}

TEST(ImagePixelsTest, FloatRectanglesKeepOrClampValues)
{
    const std::vector<uint8_t> floats = FloatsAsBytes({2.0f, 0.5f, 0.0f, 1.0f});
    ColorRGBA c;
    ColorRGBA32 c32;
    ASSERT_TRUE(GetImagePixels(floats.data(), 1, 1, 20, 0, 0, 1, 1, &c));
    ASSERT_TRUE(GetImagePixels32(floats.data(), 1, 1, 20, 0, 0, 1, 1, &c32));
    EXPECT_EQ(2.0f, c.r);
    // The byte version clamps 2.0 to 255 and rounds 0.5 × 255 = 127.5 up to 128, while the float
    // version keeps 2.0.
    EXPECT_EQ(255, c32.r);
    EXPECT_EQ(128, c32.g);
}
