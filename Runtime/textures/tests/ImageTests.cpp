/*
 * Checks image views, owning images, size arithmetic and the in-place operations on pixels, plus
 * the byte array's growth. A view takes width, height, row bytes, format and data, and refers to
 * the caller's buffer, so the tests inspect that buffer directly after an operation. Owning images
 * are examined through their row size, data pointer and contents. Guard values such as 0xCD show
 * which bytes an operation left alone.
 */
#include "Runtime/textures/Image.h"

#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/tests/ImageTestSupport.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(ImageTest, ViewsKeepDataOnlyForImageFormats)
{
    uint8_t bytes[64] = {};
    // A block-compressed view keeps its size and format but drops the data pointer, so per-pixel
    // code cannot walk over blocks.
    const ImageReference dxt1(4, 4, 8, 10, bytes);
    EXPECT_EQ(4, dxt1.GetWidth());
    EXPECT_EQ(10, dxt1.GetFormat());
    EXPECT_EQ(nullptr, dxt1.GetImageData());
    EXPECT_FALSE(dxt1.IsValidImage());
    EXPECT_EQ(nullptr, ImageReference(4, 1, 4, 1001, bytes).GetImageData());
    EXPECT_EQ(nullptr, ImageReference(2, 1, 4, 9, bytes).GetImageData());
    // An empty width also drops the pointer, even though format 4 is accepted elsewhere.
    EXPECT_EQ(nullptr, ImageReference(0, 1, 4, 4, bytes).GetImageData());
    EXPECT_EQ(bytes, ImageReference(2, 1, 4, 1002, bytes).GetImageData());
    EXPECT_TRUE(ImageReference(2, 1, 4, 63, bytes).IsValidImage());
}

TEST(ImageTest, SizesOfEveryFormatFamily)
{
    // Block formats round up to whole blocks: 5 × 5 in format 12 is 2 × 2 blocks of 16 bytes, 64
    // in all. Format 34 instead counts bits, 25 pixels × 4 bits = 12.5 bytes, rounded up to 13,
    // with a minimum of 8. Empty or negative sizes, and format 28, give 0.
    const struct
    {
        int32_t width, height;
        TextureFormat format;
        uint64_t bytes;
    } cases[] = {
        {0, 4, 4, 0}, {-1, 4, 4, 0}, {1, 1, 10, 8}, {5, 5, 12, 64}, {1, 1, 30, 32}, {1, 1, 32, 32}, {1, 1, 34, 8},
        {5, 5, 34, 13}, {1, 1, 47, 16}, {13, 13, 53, 64}, {4, 4, 28, 0}, {3, 2, 21, 12}, {3, 2, 3, 18},
        // Past 32 bits: a 16384² RGBAFloat image is 4 GiB.
        {16384, 16384, 20, 4294967296ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format)) << c.width << "x" << c.height << " format " << c.format;
    // A single level treats a side of 0 as 1, giving one four-byte pixel, whereas a whole chain
    // with a zero side is 0 bytes.
    EXPECT_EQ(4u, CalculateMipLevelSize(0, 0, 4, 0));
    EXPECT_EQ(0u, CalculateImageMipMapSize(0, 4, 4, 3));
    // 64 + 16 + 4 bytes for 4 × 4, 2 × 2 and 1 × 1.
    EXPECT_EQ(84u, CalculateImageMipMapSize(4, 4, 4, 3));
    // Each of the three levels still needs one whole 8-byte block.
    EXPECT_EQ(24u, CalculateImageMipMapSize(4, 4, 10, 3));
    EXPECT_EQ(84u, CalculateImageFullMipChainSize(4, 4, 4));
    EXPECT_EQ(1, CalculateMipMapCount3D(1, 1, 1));
    // The longest side decides: 256 halves eight times to reach 1, which makes nine levels.
    EXPECT_EQ(9, CalculateMipMapCount3D(256, 128, 1));
    EXPECT_EQ(0, CalculateMipMapCount3D(0, 0, 0));
}

TEST(ImageTest, TheDeviceImageSizeIsComputedIn64Bits)
{
    // 2^14 × 2^14 × 16 bytes is 2^32, which would be 0 in 32 bits.
    EXPECT_EQ(4294967296ull, ComputeImageSize2D(16384, 16384, GetTextureGraphicsFormat(20, false)));
}

TEST(ImageTest, ClippingMovesANegativeOriginWithoutShortening)
{
    std::vector<uint8_t> pixels(100 * 2 * 4);
    const ImageReference image(100, 2, 400, 4, pixels.data());
    // The origin moves from -5 to 0 but the width stays 10; it is not reduced to the 5 columns
    // that overlapped.
    const ImageReference left = ImageReference::ClipImage(image, -5, 0, 10, 2);
    EXPECT_EQ(pixels.data(), left.GetImageData());
    EXPECT_EQ(10, left.GetWidth());
    const ImageReference outside = ImageReference::ClipImage(image, 120, 0, 10, 2);
    EXPECT_EQ(0, outside.GetWidth());
    EXPECT_EQ(nullptr, outside.GetImageData());
    // 98 + 2147483647 would overflow a 32-bit int. The width must come out as the 100 - 98 = 2
    // columns left, and the height as 2 - 1 = 1.
    const ImageReference inner = ImageReference::ClipImage(image, 98, 1, 2147483647, 5);
    EXPECT_EQ(2, inner.GetWidth());
    EXPECT_EQ(1, inner.GetHeight());
    EXPECT_EQ(pixels.data() + 400 + 98 * 4, inner.GetImageData());
}

TEST(ImageTest, OwningImagesReuseTheirBufferUnlessShrinking)
{
    Image image(8, 8, 4);
    ASSERT_NE(nullptr, image.GetImageData());
    // Sixteen zero bytes follow the 256 bytes of pixels.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0, image.GetImageData()[8 * 8 * 4 + i]);
    uint8_t* buffer = image.GetImageData();
    // The smaller size fits the existing buffer, so the pointer stays the same and only the layout
    // changes.
    image.Reallocate(4, 4, 4);
    EXPECT_EQ(buffer, image.GetImageData());
    EXPECT_EQ(16, image.GetRowBytes());
    image.Reallocate(4, 4, 4, true);
    // Only the row size is checked after shrinking, because a new allocation may happen to get the
    // old address.
    image.Reallocate(2, 2, 4, true);
    EXPECT_EQ(8, image.GetRowBytes());
    Image none(4, 4, 10);
    EXPECT_EQ(nullptr, none.GetImageData());

    // SetImage from a clipped view with a wider pitch packs the rows.
    std::vector<uint8_t> source(4 * 3 * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i);
    // The view starts at byte 12 + 3 = 15 and keeps the 12-byte pitch, although its own rows need
    // only 6 bytes.
    const ImageReference clipped = ImageReference::ClipImage(ImageReference(4, 3, 12, 3, source.data()), 1, 1, 2, 2);
    Image copy;
    copy.SetImage(clipped);
    ASSERT_EQ(6, copy.GetRowBytes());
    EXPECT_EQ(std::vector<uint8_t>(source.begin() + 15, source.begin() + 21),
        std::vector<uint8_t>(copy.GetImageData(), copy.GetImageData() + 6));
    // The second row lies at 15 + 12 = 27 in the source but directly after the first in the packed
    // copy.
    EXPECT_EQ(source[27], copy.GetImageData()[6]);
    // Setting an image from itself must not lose it.
    copy.SetImage(copy);
    EXPECT_EQ(2, copy.GetWidth());

    copy.ReformatImage(2, 2, 4, 0);
    EXPECT_EQ(4, copy.GetFormat());
    EXPECT_EQ(source[15], copy.GetImageData()[0]);
    // RGB24 has no alpha, so the conversion fills in 255.
    EXPECT_EQ(255, copy.GetImageData()[3]);
}

TEST(ImageTest, PadImageBorderRepeatsWholeEdgePixels)
{
    // 4 × 4 RGBAFloat: every pixel 16 bytes, pixel (x, y) holds the value 10y + x.
    Image image(4, 4, 20);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // The quarter added per channel makes all four differ, so repeating one channel or
                // only part of a 16-byte pixel would be noticed.
                const float value = float(10 * y + x) + 0.25f * float(c);
                memcpy(image.GetRowPtr(y) + x * 16 + c * 4, &value, 4);
            }
    // The first 3 columns and 2 rows are kept. Column 3 repeats column 2, and rows 2 and 3 repeat
    // the already widened row 1, so the corner (3, 3) holds 12.
    image.PadImageBorder(3, 2);
    const float expected[4][4] = {{0, 1, 2, 2}, {10, 11, 12, 12}, {10, 11, 12, 12}, {10, 11, 12, 12}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(expected[y][x] + 0.25f * float(c), FloatAt(image.GetRowPtr(y), size_t(x * 4 + c))) << x << "," << y;
}

TEST(ImageTest, CompressedBlockRowsArePaddedAndDXT1WidensToDXT5)
{
    // DXT1 8 × 4 (two blocks) into 12 × 8 (three blocks across, two rows).
    std::vector<uint8_t> source(16);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    std::vector<uint8_t> padded(3 * 2 * 8, 0xCD);
    // The two source blocks fill 16 bytes of the first row; the third block of that row and the
    // whole second row, 32 bytes, become zero.
    PadCompressedImageData(10, source.data(), 8, 4, padded.data(), 12, 8, true);
    EXPECT_EQ(source, std::vector<uint8_t>(padded.begin(), padded.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(32, 0), std::vector<uint8_t>(padded.begin() + 16, padded.end()));

    std::vector<uint8_t> widened(3 * 16, 0xCD);
    // Each 8-byte block gains eight 0xFF bytes in front: both alpha end points 255 and every index
    // 7, which decodes as opaque. The third destination block has no source and is not touched.
    ConvertDXT1BlocksToDXT5(source.data(), 8, 4, widened.data(), 12);
    EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), std::vector<uint8_t>(widened.begin(), widened.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(source.begin(), source.begin() + 8), std::vector<uint8_t>(widened.begin() + 8, widened.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(source.begin() + 8, source.end()), std::vector<uint8_t>(widened.begin() + 24, widened.begin() + 32));
    EXPECT_EQ(0xCD, widened[32]);
}

TEST(ImageTest, ClearSetsTheTopBitsOfTheMaskedChannels)
{
    // Mask bit 1 selects colour and bit 2 alpha. Narrow formats keep the top bits: for ARGB4444,
    // 0x12, 0x34, 0x56, 0x78 give nibbles 1, 3, 5 and alpha 7, so 0x7135, stored as 0x35, 0x71.
    // Alpha8 with mask 1 has nothing to change.
    const struct
    {
        TextureFormat format;
        ColorRGBA32 color;
        int mask;
        std::vector<uint8_t> before, after;
    } cases[] = {
        {4, {10, 20, 30, 40}, 3, {1, 2, 3, 4}, {10, 20, 30, 40}},
        {4, {10, 20, 30, 40}, 1, {1, 2, 3, 4}, {10, 20, 30, 4}},
        {4, {10, 20, 30, 40}, 2, {1, 2, 3, 4}, {1, 2, 3, 40}},
        {4, {10, 20, 30, 40}, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {5, {10, 20, 30, 40}, 3, {1, 2, 3, 4}, {40, 10, 20, 30}},
        {7, {255, 128, 0, 255}, 3, {0, 0}, {0x00, 0xFC}},
        {2, {0x12, 0x34, 0x56, 0x78}, 3, {0, 0}, {0x35, 0x71}},
        {1, {1, 2, 3, 4}, 1, {9}, {9}},
        {1002, {255, 0, 255, 128}, 3, {0, 0}, {0x1F, 0xFC}},
        {3, {7, 8, 9, 10}, 3, {0, 0, 0}, {7, 8, 9}},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> pixels = c.before;
        ImageReference image(1, 1, int32_t(pixels.size()), c.format, pixels.data());
        image.ClearImage(c.color, c.mask);
        EXPECT_EQ(c.after, pixels) << "format " << c.format << " mask " << c.mask;
    }
    ImageLogCapture log;
    std::vector<uint8_t> half(8, 0x11);
    ImageReference floats(1, 1, 8, 17, half.data());
    // Clearing a half image logs a message and must leave the pixels as they were.
    floats.ClearImage(ColorRGBA32(1, 2, 3, 4), 3);
    EXPECT_TRUE(log.Contains("Clearing float images not supported in player"));
    EXPECT_EQ(std::vector<uint8_t>(8, 0x11), half);
}

TEST(ImageTest, FlipReversesRows)
{
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    ImageReference image(1, 3, 2, 7, rows.data());
    // With an odd number of rows the middle one stays in place.
    image.FlipImageY();
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 2, 2, 1, 1}), rows);
    ImageReference one(1, 1, 2, 7, rows.data());
    one.FlipImageY();
    EXPECT_EQ(3, rows[0]);
}

TEST(ImageTest, AppendBytesGrowsByHalfTheCapacity)
{
    dynamic_array<uint8_t> bytes;
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    dynamic_array<uint8_t>::AppendBytes(&bytes, data, 4);
    EXPECT_EQ(4u, bytes.size());
    EXPECT_EQ(4u, bytes.capacity());
    // Five bytes are needed, and 4 grows by half to 6.
    dynamic_array<uint8_t>::AppendBytes(&bytes, data, 1);
    EXPECT_EQ(6u, bytes.capacity());
    // Half more than 6 is 9, too few for 15 bytes, so the capacity becomes exactly what is needed.
    dynamic_array<uint8_t>::AppendBytes(&bytes, data, 10);
    EXPECT_EQ(15u, bytes.size());
    EXPECT_EQ(15u, bytes.capacity());
    EXPECT_EQ(10, bytes[14]);
    // Storage the array does not own is copied before it grows.
    uint8_t external[4] = {9, 9, 9, 9};
    dynamic_array<uint8_t> view;
    view.assign_external(external, 2, 4);
    // Two used bytes plus two more exactly fill the capacity of 4, so the borrowed storage is
    // still in use.
    dynamic_array<uint8_t>::AppendBytes(&view, data, 2);
    EXPECT_EQ(external, view.data());
    // Seven bytes no longer fit, so the array moves to storage of its own; the old 9s come along
    // and the last new byte, 3, ends up at index 6.
    dynamic_array<uint8_t>::AppendBytes(&view, data, 3);
    EXPECT_NE(external, view.data());
    EXPECT_EQ(9, view[0]);
    EXPECT_EQ(3, view[6]);
}
