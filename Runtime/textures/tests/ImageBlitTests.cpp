/*
 * Tests image copying, flipping, resizing and blitting at an offset on small images with known
 * contents. High-quality blits are compared with direct calls to the filter choice and the
 * separable resize, which are also tested on their own. Pseudo-random patterns serve the
 * comparisons between two results, while flat or counted pixels serve where the exact output can
 * be worked out by hand.
 */
#include "Runtime/textures/ImageResize.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Fills the image repeatably from the seed. Float formats get multiples of 1/255 from 0 to 1,
// because raw random bytes could form NaN or huge values that would spoil comparisons.
void FillPattern(Image& image, uint32_t seed)
{
    const size_t bytes = size_t(image.GetRowBytes()) * image.GetHeight();
    if (IsFloatTextureFormat(image.GetFormat()))
    {
        for (size_t i = 0; i < bytes / 4; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            const float value = float((seed >> 16) & 0xFF) / 255.0f;
            memcpy(image.GetImageData() + i * 4, &value, 4);
        }
        return;
    }
    for (size_t i = 0; i < bytes; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        image.GetImageData()[i] = uint8_t(seed >> 16);
    }
}

// Compares only width times bytes per pixel in each row, so padding at the end of a row cannot
// cause a mismatch.
bool SamePixels(const ImageReference& a, const ImageReference& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetFormat() != b.GetFormat())
        return false;
    const size_t row = size_t(a.GetWidth()) * GetBytesPerPixel(a.GetFormat());
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (memcmp(a.GetRowPtr(y), b.GetRowPtr(y), row) != 0)
            return false;
    return true;
}
} // namespace

TEST(ImageBlitTest, EqualSizesCopyAndFlipInHighQualityMode)
{
    Image source(64, 64, 4), copy(64, 64, 4), flipped(64, 64, 4);
    FillPattern(source, 1);
    ImageReference::BlitImage(copy, source, false, 3);
    EXPECT_TRUE(SamePixels(source, copy));
    // The last argument flips vertically, so row 0 of the result is row 63 of the source.
    ImageReference::BlitImage(flipped, source, false, 3, true);
    EXPECT_EQ(0, memcmp(flipped.GetRowPtr(0), source.GetRowPtr(63), 64 * 4));

    // Equal-size RHalf copies; a different size has no intermediate format.
    Image halves(64, 64, 15), halvesCopy(64, 64, 15), small(32, 32, 15);
    FillPattern(halves, 2);
    FillPattern(small, 3);
    Image smallBefore(32, 32, 15);
    smallBefore.SetImage(small);
    ImageReference::BlitImage(halvesCopy, halves, false, 3);
    EXPECT_TRUE(SamePixels(halves, halvesCopy));
    ImageReference::BlitImage(small, halves, false, 3);
    EXPECT_TRUE(SamePixels(small, smallBefore));

    // Modes outside 0 to 3 do nothing.
    Image untouched(64, 64, 4);
    untouched.SetImage(copy);
    ImageReference::BlitImage(copy, halves, false, 4);
    ImageReference::BlitImage(copy, halves, false, -1);
    EXPECT_TRUE(SamePixels(copy, untouched));
}

TEST(ImageBlitTest, IntermediateFormatsFollowThePreferenceTable)
{
    const struct
    {
        // 7 to 7 gives 3, the RGB24 step that the RGB565 resize below goes through.
        TextureFormat source, destination, expected;
    } cases[] = {
        {1, 4, 1}, {3, 4, 3}, {4, 3, 4}, {7, 7, 3}, {2, 7, 5}, {13, 13, 4}, {20, 20, 20}, {17, 17, 0}, {18, 18, 0}, {14, 5, 14},
        {5, 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ChooseResizeIntermediateFormat(c.source, c.destination)) << c.source << " -> " << c.destination;
}

TEST(ImageBlitTest, FiltersFollowTheShapeOfEachAxis)
{
    // The arguments are source size, destination size and format. Only shrinking uses a Mitchell
    // kernel, the non-negative one for format 20 and the plain one for 4; equal or growing sizes
    // use the B-spline.
    EXPECT_EQ(kResizeFilterNonNegativeMitchell, ChooseResizeFilter(256, 64, 20));
    EXPECT_EQ(kResizeFilterCubicBSpline, ChooseResizeFilter(64, 256, 20));
    EXPECT_EQ(kResizeFilterCubicBSpline, ChooseResizeFilter(64, 64, 20));
    EXPECT_EQ(kResizeFilterMitchell, ChooseResizeFilter(256, 64, 4));

    // 256 × 64 to 64 × 256 in RGBAFloat: non-negative Mitchell across, B-spline down.
    Image source(256, 64, 20), resized(64, 256, 20), expected(64, 256, 20);
    FillPattern(source, 4);
    ImageReference::BlitImage(resized, source, false, 3);
    ResizeImageSeparable(source, expected, false, kResizeFilterNonNegativeMitchell, kResizeFilterCubicBSpline);
    EXPECT_TRUE(SamePixels(resized, expected));
    // The non-negative kernel never produces a value below the smallest input.
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 64 * 4; ++x)
            ASSERT_GE(FloatAt(resized.GetRowPtr(y), size_t(x)), -1e-6f);
}

TEST(ImageBlitTest, TheOwnResizeMatchesTheLibraryOnTheBSpline)
{
    const struct
    {
        TextureFormat format;
        int32_t sw, sh, dw, dh;
        bool sRGB;
    } cases[] = {{4, 32, 16, 80, 40, false}, {4, 17, 9, 40, 31, true}, {20, 16, 16, 40, 24, false}, {1, 8, 8, 24, 24, false}};
    // Each case enlarges both axes, where the B-spline is the filter chosen.
    for (const auto& c : cases)
    {
        Image source(c.sw, c.sh, c.format), library(c.dw, c.dh, c.format), own(c.dw, c.dh, c.format);
        FillPattern(source, 5);
        ResizeImageHighQuality(source, library, c.sRGB);
        ResizeImageSeparable(source, own, c.sRGB, kResizeFilterCubicBSpline, kResizeFilterCubicBSpline);
        const size_t bytes = size_t(own.GetRowBytes()) * own.GetHeight();
        // Float images advance four bytes at a time, so i / 4 is the index of a float. Byte
        // formats may differ by one level through rounding.
        for (size_t i = 0; i < bytes; i += IsFloatTextureFormat(c.format) ? 4 : 1)
        {
            if (IsFloatTextureFormat(c.format))
                ASSERT_NEAR(FloatAt(library.GetImageData(), i / 4), FloatAt(own.GetImageData(), i / 4), 1e-4f) << i;
            else
                ASSERT_LE(std::abs(int(library.GetImageData()[i]) - int(own.GetImageData()[i])), 1) << c.format << " at " << i;
        }
    }
}

TEST(ImageBlitTest, HighQualityResizeConvertsThroughTheIntermediate)
{
    // RGB565 to RGB565 runs in RGB24: a uniform colour stays uniform.
    Image source(16, 16, 7), destination(8, 8, 7);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
        {
            // Low byte first this is 0xF81F: red and blue at 31, green at 0. These end points
            // survive the trip through 8 bits, 31 to 255 and back, so exact equality can be
            // expected.
            source.GetRowPtr(y)[x * 2] = 0x1F;
            source.GetRowPtr(y)[x * 2 + 1] = 0xF8;
        }
    ImageReference::BlitImage(destination, source, false, 3);
    for (int32_t i = 0; i < 8 * 8; ++i)
    {
        ASSERT_EQ(0x1F, destination.GetImageData()[i * 2]);
        ASSERT_EQ(0xF8, destination.GetImageData()[i * 2 + 1]);
    }
    // Alpha8 resizes its single channel.
    Image alpha(4, 4, 1), alphaWide(8, 8, 1);
    memset(alpha.GetImageData(), 200, 16);
    ImageReference::BlitImage(alphaWide, alpha, false, 3);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(200, alphaWide.GetImageData()[i]);
}

TEST(ImageBlitTest, BlitAtANegativeOffsetSkipsSourceColumnsAndRows)
{
    Image source(4, 4, 1), destination(8, 8, 1);
    for (int i = 0; i < 16; ++i)
        source.GetImageData()[i] = uint8_t(i);
    memset(destination.GetImageData(), 0xCD, 64);
    // Destination (0, 0) takes source column 2 of row 3, which holds 3 * 4 + 2 = 14. Only columns
    // 2 and 3 of that one row land inside, so the third pixel and the second row keep 0xCD.
    ImageReference::BlitImageAt(destination, -2, -3, source);
    EXPECT_EQ(14, destination.GetImageData()[0]);
    EXPECT_EQ(15, destination.GetImageData()[1]);
    EXPECT_EQ(0xCD, destination.GetImageData()[2]);
    EXPECT_EQ(0xCD, destination.GetImageData()[8]);
    ImageReference::BlitImageFlippedAt(destination, 4, 4, source);
    // Flipped, the last source row comes first: row 4 starts with 3 * 4 = 12 and row 7 with 0.
    EXPECT_EQ(12, destination.GetRowPtr(4)[4]);
    EXPECT_EQ(0, destination.GetRowPtr(7)[4]);
}
