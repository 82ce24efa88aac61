#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/GraphicsFormatConversion.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
GraphicsFormat Linear(TextureFormat format)
{
    return GetTextureGraphicsFormat(format, false);
}

std::vector<uint8_t> Convert(TextureFormat from, const std::vector<uint8_t>& source, TextureFormat to, int width, int height)
{
    std::vector<uint8_t> out(size_t(GetRowBytesFromWidthAndFormat(uint32_t(width), to)) * height, 0xCD);
    ConvertImageWithPackedRows(Linear(from), source.data(), Linear(to), out.data(), width, height, 1);
    return out;
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}
} // namespace

TEST(ImageConversionTest, UncompressedFormatsConvertChannelByChannel)
{
    const struct
    {
        TextureFormat from;
        std::vector<uint8_t> source;
        TextureFormat to;
        std::vector<uint8_t> expected;
    } cases[] = {
        // RGBA32 (4) to ARGB32 (5) and BGRA32 (14): the same channels, moved.
        {4, {1, 2, 3, 4, 250, 251, 252, 253}, 5, {4, 1, 2, 3, 253, 250, 251, 252}},
        {4, {1, 2, 3, 4}, 14, {3, 2, 1, 4}},
        // RGB24 (3) has no alpha: it reads as opaque.
        {3, {10, 20, 30}, 4, {10, 20, 30, 255}},
        // RGB565 (7): full red, full green, full blue; 5 and 6 bits widen to 8 exactly.
        {7, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
        // ARGB4444 (2): 4 bits to 8 by 17.
        {2, {0x21, 0xF3}, 4, {0x33, 0x22, 0x11, 0xFF}},
        // RGBAFloat (20) to RGBA32: normalised channels clamp, halves round up.
        {20, FloatBytes({0.5f, 2.0f, -1.0f, 1.0f}), 4, {128, 255, 0, 255}},
        // Alpha8 (1) to RGBA32: the colour the source lacks reads as 0.
        {1, {77}, 4, {0, 0, 0, 77}},
        // R8 (63) has no integer converter: the conversion is refused, the destination
        // keeps its bytes.
        {4, {9, 8, 7, 6}, 63, {0xCD}},
    };
    for (const auto& c : cases)
    {
        const int width = int(c.source.size() / GetBytesPerPixel(c.from));
        EXPECT_EQ(c.expected, Convert(c.from, c.source, c.to, width, 1)) << c.from << " -> " << c.to;
    }
}

TEST(ImageConversionTest, EveryByteSurvivesARoundTripThroughHalfFloats)
{
    std::vector<uint8_t> rgba(256 * 4);
    for (int i = 0; i < 256 * 4; ++i)
        rgba[i] = uint8_t(i / 4);
    const std::vector<uint8_t> halves = Convert(4, rgba, 17, 256, 1);
    EXPECT_EQ(rgba, Convert(17, halves, 4, 256, 1));
    // 1.0 as a half is 0x3C00.
    EXPECT_EQ(0x00, halves[255 * 8]);
    EXPECT_EQ(0x3C, halves[255 * 8 + 1]);
    const std::vector<uint8_t> floats = Convert(17, halves, 20, 256, 1);
    float value = 0.0f;
    memcpy(&value, floats.data() + 128 * 16, 4);
    EXPECT_NEAR(128.0f / 255.0f, value, 1.0f / 2048.0f);
}

TEST(ImageConversionTest, RowsAndSlicesFollowTheirOwnStrides)
{
    // Two 2 × 2 RGB24 slices into RGBA32 rows packed, slice after slice.
    std::vector<uint8_t> source(2 * 2 * 2 * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    std::vector<uint8_t> packed(2 * 2 * 2 * 4, 0xCD);
    ConvertImageWithPackedRows(Linear(3), source.data(), Linear(4), packed.data(), 2, 2, 2);
    for (size_t pixel = 0; pixel < 8; ++pixel)
    {
        EXPECT_EQ(source[pixel * 3], packed[pixel * 4]) << pixel;
        EXPECT_EQ(source[pixel * 3 + 2], packed[pixel * 4 + 2]) << pixel;
        EXPECT_EQ(255, packed[pixel * 4 + 3]) << pixel;
    }
    // One slice into rows of 12 bytes: the 4 bytes after each row stay as they were.
    std::vector<uint8_t> padded(2 * 12, 0xCD);
    ConvertImage(Linear(3), source.data(), Linear(4), padded.data(), 12, 2, 2, 1);
    EXPECT_EQ(source[0], padded[0]);
    EXPECT_EQ(255, padded[7]);
    EXPECT_EQ(0xCD, padded[8]);
    EXPECT_EQ(0xCD, padded[11]);
    EXPECT_EQ(source[6], padded[12]);
}

TEST(ImageConversionTest, BlitCopiesTheOverlapAndNothingWithoutData)
{
    std::vector<uint8_t> big(3 * 3 * 4, 0xCD);
    std::vector<uint8_t> small = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageReference destination(3, 3, 12, 4, big.data());
    const ImageReference source(2, 1, 8, 4, small.data());
    ImageReference::BlitImage(destination, source, 0);
    EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.end()), std::vector<uint8_t>(big.begin(), big.begin() + 8));
    EXPECT_EQ(0xCD, big[8]);
    EXPECT_EQ(0xCD, big[12]);
    ImageReference empty(2, 1, 8, 4, nullptr);
    ImageReference::BlitImage(empty, source, 0);
    ImageReference::BlitImage(destination, empty, 0);
}

TEST(ImageConversionTest, ACompressedSourceIsDecoded)
{
    // DXT1 (10), one 4 × 4 block of 0xAB bytes: equal end points (three colours), every
    // row's indices 3, 2, 2, 2: transparent black, then the end point colour.
    const std::vector<uint8_t> block(8, 0xAB);
    std::vector<uint8_t> out(4 * 4 * 4, 0xCD);
    ConvertImageWithPackedRows(Linear(10), block.data(), Linear(4), out.data(), 4, 4, 1);
    for (int y = 0; y < 4; ++y)
    {
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(out.begin() + y * 16, out.begin() + y * 16 + 4));
        EXPECT_EQ((std::vector<uint8_t>{173, 117, 90, 255}), std::vector<uint8_t>(out.begin() + y * 16 + 12, out.begin() + y * 16 + 16));
    }
}

// Nothing here installs the device's conversion: linking the image library told the
// device how to size, convert and decode pixels, and each entry answers as the image
// library's own routine does.
TEST(ImageConversionTest, TheDeviceConvertsThroughTheImageLibraryItLinks)
{
    const struct
    {
        int32_t width;
        int32_t height;
        TextureFormat format;
    } sizes[] = {{5, 3, 4}, {1, 1, 20}, {5, 5, 10}, {17, 9, 12}, {0, 4, 4}, {3, 3, 1000}};
    for (const auto& s : sizes)
    {
        EXPECT_EQ(CalculateImageSize(s.width, s.height, s.format), GfxImageSize(s.width, s.height, s.format)) << s.format;
        EXPECT_EQ(CalculateMipLevelSize(s.width, s.height, s.format, 2), GfxMipLevelSize(s.width, s.height, s.format, 2)) << s.format;
    }
    EXPECT_NE(0u, GfxImageSize(5, 5, 10));

    // RGBA32 into ARGB32 at (1, 1) of a 2 × 2 buffer: only the overlap is written.
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> into(2 * 2 * 4, 0xCD);
    GfxConvertPixelsAt(GfxPixelBuffer{2, 2, 8, 5, into.data()}, 1, 1, GfxPixelBuffer{2, 1, 8, 4, pixels.data()});
    EXPECT_EQ((std::vector<uint8_t>(12, 0xCD)), std::vector<uint8_t>(into.begin(), into.begin() + 12));
    EXPECT_EQ((std::vector<uint8_t>{4, 1, 2, 3}), std::vector<uint8_t>(into.begin() + 12, into.end()));
    std::vector<uint8_t> same(2 * 4, 0xCD);
    GfxConvertPixels(GfxPixelBuffer{2, 1, 8, 14, same.data()}, GfxPixelBuffer{2, 1, 8, 4, pixels.data()});
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}), same);

    // The block decoders, and a format without one refused with its destination kept.
    const std::vector<uint8_t> block(8, 0xAB);
    std::vector<uint8_t> decoded(4 * 4 * 4, 0xCD);
    std::vector<uint8_t> expected(4 * 4 * 4, 0xCD);
    ASSERT_TRUE(GfxDecompressPixels(10, 4, 4, 4, block.data(), 4, 4, decoded.data()));
    ASSERT_TRUE(DecompressNativeTextureFormat(10, 4, 4, 4, block.data(), 4, 4, expected.data()));
    EXPECT_EQ(expected, decoded);
    std::vector<uint8_t> kept(4 * 4 * 4, 0xCD);
    EXPECT_FALSE(GfxDecompressPixels(4, 4, 4, 4, block.data(), 4, 4, kept.data()));
    EXPECT_EQ(std::vector<uint8_t>(4 * 4 * 4, 0xCD), kept);

    std::vector<uint8_t> converted(4 * 4 * 4, 0xCD);
    GfxConvertGraphicsFormatWithPackedRows(Linear(10), block.data(), Linear(4), converted.data(), 4, 4, 1);
    EXPECT_EQ(Convert(10, block, 4, 4, 4), converted);
}
