/*
 * Builds mip chains in place and checks the bytes of the generated levels. One buffer holds the
 * base image first and each smaller level straight after it, so it must have room for the whole
 * chain before the call. Fill bytes of 0xCD show what was or was not written.
 */
#include "Runtime/textures/ImageMipMap.h"

#include "Runtime/math/Half.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ImageMipMapTest, EveryLevelIsBuiltFromTheOneBefore)
{
    // 256² RGBA32, uniform: nine levels, all the same colour.
    std::vector<uint8_t> chain(size_t(CalculateImageFullMipChainSize(256, 256, 4)), 0);
    for (size_t i = 0; i < 256 * 256; ++i)
        memcpy(&chain[i * 4], "\x10\x20\x30\x40", 4);
    // The base holds 65536 pixels and the full chain 87381, so the loop below covers levels 1 to
    // 8.
    CreateMipMap(chain.data(), 256, 256, 1, 4);
    for (size_t i = 256 * 256; i < chain.size() / 4; ++i)
        ASSERT_EQ(0, memcmp(&chain[i * 4], "\x10\x20\x30\x40", 4)) << i;

    // 4 × 1: levels 2 × 1 and 1 × 1; each even halving averages pairs, rounding down.
    std::vector<uint8_t> row = {255, 0, 10, 20, 0xCD, 0xCD, 0xCD};
    // 255 and 0 give 127, 10 and 20 give 15, and those two results give 71.
    CreateMipMap(row.data(), 4, 1, 1, 1);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 10, 20, 127, 15, 71}), row);

    // 1 × 1: nothing to build.
    std::vector<uint8_t> one = {7, 0xCD};
    CreateMipMap(one.data(), 1, 1, 1, 1);
    EXPECT_EQ(0xCD, one[1]);
}

TEST(ImageMipMapTest, VolumeLevelsAverageHalvedSlicePairs)
{
    // 4 × 4 × 3 Alpha8 slices of 10, 30 and 200: level 1 is 2 × 2 × 1 of 20; slice 2
    // does not contribute; level 2 is 1 × 1 × 1.
    std::vector<uint8_t> volume(4 * 4 * 3 + 2 * 2 + 1, 0xCD);
    memset(volume.data(), 10, 16);
    memset(volume.data() + 16, 30, 16);
    memset(volume.data() + 32, 200, 16);
    CreateMipMap(volume.data(), 4, 4, 3, 1);
    // The base takes 48 bytes, followed by 4 for level 1 and 1 for level 2.
    EXPECT_EQ(std::vector<uint8_t>(5, 20), std::vector<uint8_t>(volume.begin() + 48, volume.end()));

    // 2 × 2 × 2 RHalf with slices of 1.0 and 2.0: level 1 holds 1.5.
    std::vector<uint16_t> halves(2 * 2 * 2 + 1, 0);
    for (int i = 0; i < 4; ++i)
    {
        halves[size_t(i)] = FloatToHalf(1.0f);
        halves[size_t(4 + i)] = FloatToHalf(2.0f);
    }
    CreateMipMap(reinterpret_cast<uint8_t*>(halves.data()), 2, 2, 2, 15);
    // Index 8 is the first value after the eight base texels, and 1.5 is exact as a half.
    EXPECT_EQ(1.5f, HalfToFloat(halves[8]));
}

TEST(ImageMipMapTest, AnEmptyImageWarnsAndCompressedDataStays)
{
    // Has to exist before the call whose warning it captures.
    ImageLogCapture log;
    std::vector<uint8_t> data(16, 0xAB);
    CreateMipMap(data.data(), 0, 4, 1, 4);
    EXPECT_TRUE(log.Contains("Invalid width (0) or height (4) used for creating mipmaps."));
    CreateMipMap(data.data(), 4, 4, 1, 10);
    // Covers both calls, since the zero-width one must leave the buffer alone too.
    EXPECT_EQ(std::vector<uint8_t>(16, 0xAB), data);
}
