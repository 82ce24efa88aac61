#include "Runtime/textures/TextureDecompression.h"

#include "Runtime/math/Half.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/GraphicsFormatConversion.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <vector>

namespace
{
std::vector<uint8_t> Decode(TextureFormat format, const std::vector<uint8_t>& blocks, int32_t width, int32_t height)
{
    const int32_t stride = (width + 3) / 4 * 4;
    std::vector<uint8_t> out(size_t(stride) * size_t((height + 3) / 4 * 4) * 4, 0xCD);
    EXPECT_TRUE(DecompressNativeTextureFormat(format, 4, width, height, blocks.data(), stride, height, out.data()));
    return out;
}

std::vector<uint8_t> Pixel(const std::vector<uint8_t>& pixels, size_t index)
{
    return std::vector<uint8_t>(pixels.begin() + index * 4, pixels.begin() + index * 4 + 4);
}
} // namespace

TEST(TextureDecompressionTest, DXTColourHalvesChooseThreeOrFourColours)
{
    // DXT1 with equal end points (pure red): index 0, 1, 2 red, index 3 transparent black.
    const std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    const std::vector<uint8_t> pixels = Decode(10, dxt1, 4, 4);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), Pixel(pixels, 0));
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), Pixel(pixels, 2));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Pixel(pixels, 3));
    // DXT5 with colour0 < colour1 still has four colours: index 3 is (c0 + 2 c1) / 3.
    std::vector<uint8_t> dxt5 = {255, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1F, 0x00, 0x03, 0, 0, 0};
    const std::vector<uint8_t> four = Decode(12, dxt5, 4, 4);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 170, 255}), Pixel(four, 0));
}

TEST(TextureDecompressionTest, AlphaPalettesOfBothOrders)
{
    // Pixel i takes index i % 8.
    std::vector<uint8_t> block = {255, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i)
        indices |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block[2 + size_t(i)] = uint8_t(indices >> (8 * i));
    const uint8_t descending[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    const std::vector<uint8_t> a = Decode(12, block, 4, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(descending[i], a[size_t(i) * 4 + 3]) << i;
    block[0] = 0;
    block[1] = 255;
    const uint8_t ascending[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    const std::vector<uint8_t> b = Decode(12, block, 4, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ascending[i], b[size_t(i) * 4 + 3]) << i;

    // BC4: (red, 0, 0, 0); BC5: (red, green, 0, 0).
    const std::vector<uint8_t> bc4 = Decode(26, std::vector<uint8_t>(block.begin(), block.begin() + 8), 4, 4);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 0}), Pixel(bc4, 1));
    std::vector<uint8_t> bc5(block.begin(), block.begin() + 8);
    bc5.insert(bc5.end(), block.begin(), block.begin() + 8);
    bc5[8] = 40;
    bc5[9] = 40;
    const std::vector<uint8_t> two = Decode(27, bc5, 4, 4);
    EXPECT_EQ((std::vector<uint8_t>{0, 40, 0, 0}), Pixel(two, 0));
    EXPECT_EQ((std::vector<uint8_t>{255, 40, 0, 0}), Pixel(two, 1));
}

TEST(TextureDecompressionTest, DXT1MatchesLibsquishOnRandomBlocks)
{
    uint32_t state = 12345;
    for (int n = 0; n < 500; ++n)
    {
        std::vector<uint8_t> block(8);
        for (uint8_t& byte : block)
        {
            state = state * 1103515245u + 12345u;
            byte = uint8_t(state >> 16);
        }
        if (n % 5 == 0)
        {
            block[2] = block[0];
            block[3] = block[1];
        }
        uint8_t expected[64];
        squish::Decompress(expected, block.data(), squish::kDxt1);
        const std::vector<uint8_t> decoded = Decode(10, block, 4, 4);
        ASSERT_EQ(std::vector<uint8_t>(expected, expected + 64), std::vector<uint8_t>(decoded.begin(), decoded.begin() + 64)) << n;
    }
}

TEST(TextureDecompressionTest, BlocksAreWrittenWholeIntoTheStride)
{
    // 5 × 3 DXT1: two blocks across, one down; the area written is 8 × 4.
    const std::vector<uint8_t> blocks(16, 0);
    std::vector<uint8_t> out(10 * 5 * 4, 0xCD);
    ASSERT_TRUE(DecompressNativeTextureFormat(10, 4, 5, 3, blocks.data(), 10, 3, out.data()));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(x < 8 && y < 4 ? 0 : 0xCD, out[size_t(y * 10 + x) * 4 + 1]) << x << "," << y;
}

TEST(TextureDecompressionTest, BC7AndBC6HBlocks)
{
    EXPECT_TRUE(CheckBC7PartitionAnchors());
    EXPECT_EQ(std::vector<uint8_t>(64, 0), Decode(25, std::vector<uint8_t>(16, 0), 4, 4));

    // BC7 mode 6 (one subset, 7-bit end points with p-bits, 4-bit indices): end points
    // (127, 0, 0, 127) and (0, 127, 0, 127) with p-bits 1 and 0, every index 0: the
    // first end point: 127 with p-bit 1 is 255, 0 with p-bit 1 is 1.
    std::vector<uint8_t> mode6(16, 0);
    uint32_t position = 0;
    auto put = [&](uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++position)
            mode6[position >> 3] |= uint8_t(((value >> i) & 1) << (position & 7));
    };
    put(1u << 6, 7);
    put(127, 7), put(0, 7), put(0, 7), put(127, 7), put(0, 7), put(0, 7), put(127, 7), put(127, 7);
    put(1, 1), put(0, 1);
    EXPECT_EQ((std::vector<uint8_t>{255, 1, 1, 255}), Pixel(Decode(25, mode6, 4, 4), 5));

    // BC6H mode 3 (one region, 10-bit end points): red 1023 unquantizes to 0xFFFF and
    // finishes as the half 0x7BFF (65504).
    std::vector<uint8_t> bc6h(16, 0);
    position = 0;
    mode6.swap(bc6h);
    put(0x03, 5);
    put(1023, 10);
    mode6.swap(bc6h);
    std::vector<float> floats(16 * 4, -1.0f);
    DecompressBC6H(1, 1, 4, bc6h.data(), floats.data(), 20);
    EXPECT_EQ(65504.0f, floats[0]);
    EXPECT_EQ(0.0f, floats[1]);
    EXPECT_EQ(1.0f, floats[3]);
    std::vector<uint8_t> bytes(64);
    DecompressBC6H(1, 1, 4, bc6h.data(), bytes.data(), 4);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), Pixel(bytes, 0));
    // A reserved mode gives opaque black.
    std::vector<uint8_t> reserved(16, 0);
    reserved[0] = 0x13;
    DecompressBC6H(1, 1, 4, reserved.data(), floats.data(), 20);
    EXPECT_EQ(0.0f, floats[0]);
    EXPECT_EQ(1.0f, floats[3]);

    const float bright[4] = {2.5f, 0.5f, -1.0f, NAN};
    uint8_t rgba[4];
    FloatColorToRGBA32(rgba, bright);
    EXPECT_EQ((std::vector<uint8_t>{255, 127, 0, 0}), std::vector<uint8_t>(rgba, rgba + 4));
}

TEST(TextureDecompressionTest, OtherFormatsAreRefused)
{
    for (TextureFormat format : {28, 34, 48, 4})
    {
        std::vector<uint8_t> out(64, 0xCD);
        const std::vector<uint8_t> blocks(16, 0);
        EXPECT_FALSE(DecompressNativeTextureFormat(format, 4, 4, 4, blocks.data(), 4, 4, out.data())) << format;
        EXPECT_EQ(std::vector<uint8_t>(64, 0xCD), out) << format;
    }
}

TEST(TextureDecompressionTest, ConvertingASmallCompressedMipWritesOnlyItsPixels)
{
    // A 1 × 1 DXT1 mip into a 1 × 1 RGB565 destination: the block decodes into a padded
    // temporary and one pixel is written. The destination is an exactly-sized block of
    // the C heap, so a whole-block write into it would be a sanitizer report.
    const std::vector<uint8_t> block = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    uint8_t* destination = static_cast<uint8_t*>(std::malloc(2));
    ConvertImageWithPackedRows(GetTextureGraphicsFormat(10, false), block.data(), GetTextureGraphicsFormat(7, false), destination, 1, 1, 1);
    EXPECT_EQ(0x1F, destination[0]);
    EXPECT_EQ(0x00, destination[1]);
    std::free(destination);
}
