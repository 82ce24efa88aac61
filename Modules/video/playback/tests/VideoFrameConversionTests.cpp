/*
 * Checks ConvertYCbCrToRGBA against fixed colours, against ConvertYCbCrToRGBAScalar on random
 * pictures, and on a small picture stored bottom-up. MakePicture fills the planes and PlanesOf
 * wraps them in a view that only borrows their memory, so the Picture has to outlive the
 * conversions. Both converters write to buffers of the same layout, which are compared byte for
 * byte, padding included. A change to the pixel arithmetic therefore has to reach both converters
 * and the fixed colours.
 */
#include "Modules/video/playback/VideoFrameConversion.h"

#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
constexpr TextureFormat kFormatRGBA32 = 4;

struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    // Luma (twice as wide for split alpha), chroma and alpha planes, top row first.
    std::vector<uint8_t> y, cb, cr, alpha;
    int32_t lumaWidth = 0;
};

// The same seed gives the same bytes, so a failing case can be repeated. One generator runs on
// through the planes, which keeps their contents different.
Picture MakePicture(int32_t width, int32_t height, bool split, uint32_t seed)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.lumaWidth = split ? 2 * width : width;
    std::mt19937 random(seed);
    auto fill = [&](std::vector<uint8_t>& plane, size_t size)
    {
        plane.resize(size);
        for (uint8_t& value : plane)
            value = uint8_t(random());
    };
    fill(picture.y, size_t(picture.lumaWidth) * size_t(height));
    // Chroma is halved in both directions and rounded up, so an odd last column or row still has a
    // sample: 13 x 5 luma needs 7 x 3 chroma.
    fill(picture.cb, size_t((width + 1) / 2) * size_t((height + 1) / 2));
    fill(picture.cr, picture.cb.size());
    fill(picture.alpha, size_t(width) * size_t(height));
    return picture;
}

VideoYCbCrPlanes PlanesOf(const Picture& picture, bool alphaInFrame, bool separateAlpha)
{
    VideoYCbCrPlanes planes;
    planes.y = picture.y.data();
    planes.cb = picture.cb.data();
    planes.cr = picture.cr.data();
    planes.yStride = picture.lumaWidth;
    planes.cbStride = planes.crStride = (picture.width + 1) / 2;
    planes.alphaInFrame = alphaInFrame;
    if (separateAlpha)
    {
        planes.alpha = picture.alpha.data();
        planes.alphaStride = picture.width;
    }
    return planes;
}
} // namespace

TEST(VideoFrameConversion, ColoursOfTheFormula)
{
    struct Case
    {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    // Results are clamped, not wrapped: all zeros give red 0 and all 255 give red 255. The match
    // is exact (luma 235 gives 253), so a change in rounding shows up too.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 253, 253, 253},
        {128, 128, 128, 129, 129, 129},
        {0, 0, 0, 0, 135, 0},
        {255, 255, 255, 255, 123, 255},
    };
    for (const Case& test : cases)
    {
        // 13 wide: eight pixels by SIMD, two pairs and the last pixel alone.
        const int32_t width = 13;
        std::vector<uint8_t> y(width, test.y), cb(7, test.cb), cr(7, test.cr);
        VideoYCbCrPlanes planes;
        planes.y = y.data();
        planes.cb = cb.data();
        planes.cr = cr.data();
        // The row takes 52 bytes; the 16 after it keep the fill value unless the converter writes
        // too far.
        std::vector<uint8_t> out(width * 4 + 16, 0x11);
        ImageReference image(width, 1, width * 4, kFormatRGBA32, out.data());
        ConvertYCbCrToRGBA(planes, image);
        for (int32_t x = 0; x < width; ++x)
        {
            EXPECT_EQ(out[4 * x], test.r) << int(test.y) << " at " << x;
            EXPECT_EQ(out[4 * x + 1], test.g) << int(test.y) << " at " << x;
            EXPECT_EQ(out[4 * x + 2], test.b) << int(test.y) << " at " << x;
            EXPECT_EQ(out[4 * x + 3], 255);
        }
        // Nothing past the row.
        EXPECT_EQ(out[width * 4], 0x11);
    }
}

TEST(VideoFrameConversion, SimdRowsMatchThePixelFormula)
{
    struct Case
    {
        int32_t width;
        int32_t height;
        bool alphaInFrame;
        bool separateAlpha;
    };
    const Case cases[] = {
        {1, 1, false, false}, {7, 3, false, false}, {8, 2, false, false}, {13, 5, false, false}, {33, 7, false, false},
        // Split alpha from the right half of the luma rows; a separate alpha plane.
        {13, 4, true, false}, {16, 3, true, false}, {21, 5, true, true},
    };
    for (const Case& test : cases)
    {
        // Luma rows are doubled only when alpha is read from them. The 21 x 5 case sets both
        // flags; there the separate plane wins, so its luma rows are just 21 wide.
        const Picture picture = MakePicture(test.width, test.height, test.alphaInFrame && !test.separateAlpha, uint32_t(test.width * 31 + test.height));
        const VideoYCbCrPlanes planes = PlanesOf(picture, test.alphaInFrame, test.separateAlpha);
        // Each row ends in four spare bytes. Both buffers start zeroed, so a stray write by one
        // converter alone breaks the equality.
        const int32_t rowBytes = test.width * 4 + 4;
        std::vector<uint8_t> fast(size_t(rowBytes) * size_t(test.height) + 16), slow(fast.size());
        ImageReference fastImage(test.width, test.height, rowBytes, kFormatRGBA32, fast.data());
        ImageReference slowImage(test.width, test.height, rowBytes, kFormatRGBA32, slow.data());
        ConvertYCbCrToRGBA(planes, fastImage);
        ConvertYCbCrToRGBAScalar(planes, slowImage);
        EXPECT_EQ(fast, slow) << test.width << "x" << test.height;
        if (test.alphaInFrame && !test.separateAlpha)
        {
            EXPECT_EQ(fast[3], picture.y[size_t(test.width)]) << "alpha of pixel 0 is luma column width";
        }
        if (test.separateAlpha)
        {
            EXPECT_EQ(fast[3], picture.alpha[0]);
        }
    }
}

TEST(VideoFrameConversion, ChromaRowsServeTwoLumaRowsAndNegativeStridesWork)
{
    // A 2 x 4 picture stored bottom-up: row 0 is the last row in memory.
    std::vector<uint8_t> y = {16, 16, 60, 60, 120, 120, 235, 235};
    std::vector<uint8_t> cb = {128, 128};
    std::vector<uint8_t> cr = {128, 200};
    VideoYCbCrPlanes planes;
    // Row 0 starts at y[6] (235, 235), and the stride of -2 steps back to y[0] (16, 16) for row 3.
    planes.y = y.data() + 6;
    planes.yStride = -2;
    planes.cb = cb.data() + 1;
    planes.cbStride = -1;
    planes.cr = cr.data() + 1;
    planes.crStride = -1;
    std::vector<uint8_t> out(2 * 4 * 4 + 16);
    ImageReference image(2, 4, 8, kFormatRGBA32, out.data());
    ConvertYCbCrToRGBA(planes, image);
    std::vector<uint8_t> reference(out.size());
    ImageReference referenceImage(2, 4, 8, kFormatRGBA32, reference.data());
    ConvertYCbCrToRGBAScalar(planes, referenceImage);
    EXPECT_EQ(out, reference);
    // Rows 0 and 1 share chroma row 0 (Cr 200: red above green); rows 2 and 3 are grey.
    EXPECT_GT(out[0], out[1]);
    EXPECT_GT(out[8], out[9]);
    EXPECT_EQ(out[16], out[17]);
    // Output rows take 8 bytes, so this is red in row 3: luma 16 with neutral chroma is black.
    EXPECT_EQ(out[24], 0);
}
