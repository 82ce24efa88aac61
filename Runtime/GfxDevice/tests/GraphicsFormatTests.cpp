/*
 * Pins the answers of the format table and of the queries built on it: fallbacks, sizes, flags,
 * names, multisample levels and the mapping between texture formats and graphics formats. Formats
 * are passed as bare numbers, so renumbering the table breaks these tests at once. Format 0 is the
 * empty record: it closes the fallback chains and is the answer where no counterpart exists. No
 * device is created; the one piece of shared state set here is the active colour space query,
 * which the mapping test leaves on gamma.
 */
#include "Runtime/GfxDevice/GraphicsFormat.h"

#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/math/ColorSpace.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Follows fallbackFormat from record to record and returns the start, the steps and the closing 0;
// starting at 0 gives just {0}. A cycle could not contain 0, so it would run into the ten-entry
// limit and end on another number, which the last check of the test below would catch.
std::vector<GraphicsFormat> FallbackChain(GraphicsFormat format)
{
    std::vector<GraphicsFormat> chain{format};
    while (format != 0 && chain.size() < 10)
    {
        format = GetGraphicsFormatDesc(format).fallbackFormat;
        chain.push_back(format);
    }
    return chain;
}
}

TEST(GraphicsFormatTest, FallbackChains)
{
    EXPECT_EQ(FallbackChain(1), (std::vector<GraphicsFormat>{1, 4, 0}));
    EXPECT_EQ(FallbackChain(62), (std::vector<GraphicsFormat>{62, 61, 8, 0}));
    EXPECT_EQ(FallbackChain(45), (std::vector<GraphicsFormat>{45, 48, 52, 0}));
    EXPECT_EQ(FallbackChain(37), (std::vector<GraphicsFormat>{37, 0}));
    EXPECT_EQ(FallbackChain(93), (std::vector<GraphicsFormat>{93, 4, 0}));
    // Every chain ends: no format falls back into a cycle.
    for (GraphicsFormat format = 0; format < kGraphicsFormatTableSize; ++format)
        EXPECT_EQ(FallbackChain(format).back(), 0) << format;
}

TEST(GraphicsFormatTest, RecordsFollowTheRuleAndTheRows)
{
    struct Case
    {
        GraphicsFormat format;
        uint32_t blockSize;
        uint32_t colors;
        uint32_t alphas;
        // The counterpart with alpha: the format itself when it already has alpha, 0 when there is
        // none, as for 87.
        GraphicsFormat alpha;
        int32_t textureFormat;
        int32_t renderTextureFormat;
    };
    // Format 53 reads: 2 bytes, three colour channels, no alpha, 55 as its counterpart with alpha,
    // texture format 7, render texture format 4.
    const Case cases[] = {
        {1, 1, 1, 0, 4, 63, 16}, {3, 3, 3, 0, 4, 3, 28}, {8, 4, 3, 1, 8, 4, 0}, {24, 8, 3, 1, 24, 0, 10},
        {44, 16, 3, 1, 44, 0, 17}, {48, 8, 3, 1, 48, 17, 2}, {52, 16, 3, 1, 52, 20, 11}, {53, 2, 3, 0, 55, 7, 4},
        {64, 4, 3, 1, 64, 14, 20}, {87, 2, 1, 0, 0, 0, 28}, {94, 8, 3, 0, 98, 10, 28}, {141, 2, 3, 1, 141, 13, 7},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetBlockSize(c.format), c.blockSize) << c.format;
        EXPECT_EQ(GetColorComponentCount(c.format), c.colors) << c.format;
        EXPECT_EQ(GetAlphaComponentCount(c.format), c.alphas) << c.format;
        EXPECT_EQ(GetAlphaGraphicsFormat(c.format), c.alpha) << c.format;
        EXPECT_EQ(GetTextureFormat(c.format), c.textureFormat) << c.format;
        EXPECT_EQ(GetRenderTextureFormat(c.format), c.renderTextureFormat) << c.format;
    }
    // Format 3 has no render texture format, yet the getter still answers 28;
    // HasRenderTextureFormat is the call that tells the two cases apart.
    EXPECT_EQ(GetRenderTextureFormat(3), 28);
    EXPECT_FALSE(HasRenderTextureFormat(3));
    EXPECT_TRUE(HasRenderTextureFormat(4));
    EXPECT_STREQ(GetGraphicsFormatDesc(0).name, "None");
    EXPECT_EQ(GetGraphicsFormatDesc(0).flags, 0u);
    EXPECT_EQ(GetGraphicsFormatDesc(140).flags, 0u);
    // A negative number must give an empty record, not a read in front of the table.
    EXPECT_EQ(GetGraphicsFormatDesc(-5).blockSize, 0u);
}

TEST(GraphicsFormatTest, FlagQueries)
{
    EXPECT_TRUE(IsIntegerFormat(87));
    // Format 45 answers yes here and to IsHalfFormat below: the two queries do not exclude each
    // other.
    EXPECT_TRUE(IsIntegerFormat(45));
    EXPECT_FALSE(IsIntegerFormat(5));
    EXPECT_TRUE(IsUNormFormat(5));
    EXPECT_TRUE(IsSRGBFormat(4));
    EXPECT_TRUE(IsFloat32Format(49));
    EXPECT_TRUE(IsHalfFormat(45));
    EXPECT_FALSE(IsHalfFormat(49));
    EXPECT_TRUE(IsAlphaOnlyFormat(61));
    EXPECT_TRUE(IsDepthFormat(89));
    EXPECT_TRUE(IsStencilFormat(89));
    EXPECT_TRUE(IsStencilFormat(92));
    EXPECT_TRUE(IsCompressedFormat(93));
    EXPECT_TRUE(IsPackedFormat(53));
    EXPECT_TRUE(IsSwizzledFormat(63));
    EXPECT_TRUE(IsSwizzledFormat(84));
    EXPECT_FALSE(IsSwizzledFormat(1));
    // Alpha 8 reads its alpha from position 0: swizzled by the rule.
    EXPECT_TRUE(IsSwizzledFormat(61));
    EXPECT_FALSE(IsSwizzledFormat(5));
    EXPECT_TRUE(IsPVRTCFormat(110));
    EXPECT_TRUE(IsETCFormat(117));
    EXPECT_TRUE(IsEACFormat(127));
    EXPECT_EQ(GetMinimumTextureSize(107), 16u);
    EXPECT_EQ(GetMinimumTextureSize(93), 1u);
    // Ten pixels of 4 bytes make 40. In the block format 93, 16 pixels are four blocks of 8 bytes,
    // so 32.
    EXPECT_EQ(GetRowBytes(10, 8), 40);
    EXPECT_EQ(GetRowBytes(16, 93), 32);
}

TEST(GraphicsFormatTest, ImageSizes)
{
    // 25 pixels at 4 bits are 12.5 bytes, rounded up to 13; whole blocks are not counted here.
    EXPECT_EQ(ComputeImageSize2D(5, 5, 117), 13u);
    // The size is first raised to the format's minimum of 16: 16 x 16 pixels at 2 bits are 64
    // bytes.
    EXPECT_EQ(ComputeImageSize2D(1, 1, 107), 64u);
    // Rounded up to blocks: 5 x 5 pixels need 2 x 2 blocks of 8 bytes, 32.
    EXPECT_EQ(ComputeImageSize2D(5, 5, 93), 32u);
    // A zero or negative side gives 0 and must not wrap to a huge unsigned size.
    EXPECT_EQ(ComputeImageSize2D(0, 5, 8), 0u);
    EXPECT_EQ(ComputeImageSize2D(5, -1, 8), 0u);
    EXPECT_EQ(ComputeImageSize2D(3, 2, 8), 24u);
    EXPECT_EQ(ComputeImageSize3D(3, 2, 4, 8), 96u);
    EXPECT_EQ(ComputeImageSize3D(0, 2, 4, 8), 0u);
    // 16x16 has five levels, each counted as 4 bytes per pixel (format 7 is 3 bytes).
    EXPECT_EQ(ComputeMipChainSize(16, 16, 1, 7, 20, 1, false), uint64_t(4 * (256 + 64 + 16 + 4 + 1)));
    // Two levels asked for, so 256 + 64 pixels at 4 bytes are 1280; times 3, and times 6 for the
    // cube flag, 23040.
    EXPECT_EQ(ComputeMipChainSize(16, 16, 1, 8, 2, 3, true), uint64_t(4 * (256 + 64) * 3 * 6));
}

TEST(GraphicsFormatTest, MultisampleLevels)
{
    // Levels 0 to 3 are 1, 2, 4 and 8 samples, with usage bits 4 to 7 in the masks below.
    EXPECT_EQ(GetMSAALevelInfo(2).samples, 4);
    EXPECT_EQ(GetMSAALevelInfo(3).usageBit, 7u);
    EXPECT_EQ(GetMSAALevelIndex(8), 3);
    // A count that is no level answers index 0.
    EXPECT_EQ(GetMSAALevelIndex(3), 0);
    const uint32_t bits4to6 = (1u << 4) | (1u << 5) | (1u << 6);
    const uint32_t bits4to7 = bits4to6 | (1u << 7);
    // The result is the highest level not above the request whose bit is in both masks: 6 drops to
    // 4, which is bit 6.
    EXPECT_EQ(ClampSampleCount(6, bits4to6, bits4to7), 4);
    EXPECT_EQ(ClampSampleCount(8, bits4to6, bits4to7), 4);
    EXPECT_EQ(ClampSampleCount(8, bits4to7, bits4to7), 8);
    EXPECT_EQ(ClampSampleCount(2, bits4to7, bits4to7), 2);
    // The masks share no bit, so the answer is 0, not 1 sample; a caller has to handle 0 as "no
    // level fits".
    EXPECT_EQ(ClampSampleCount(6, bits4to6, 1u << 7), 0);
    EXPECT_EQ(ClampSampleCount(6, 0x0F, 0x0F), 0);
}

TEST(GraphicsFormatTest, NamesAsSpelled)
{
    struct Case
    {
        GraphicsFormat format;
        const char* name;
    };
    // Names are compared letter for letter. Format 140 has no flags but is still named, so a name
    // cannot be rebuilt from flags alone.
    const Case cases[] = {
        {0, "None"}, {140, "YUV"}, {145, "YUV"}, {4, "RGBA8 sRGB"}, {47, "RGB16 SFloat"}, {61, "Alpha8 UNorm"},
        {63, "BGR8 sRGB"}, {84, "ARGB8 sRGB"}, {53, "R5G6B5 UNorm"}, {89, "D24 UInt S8 UInt"}, {93, "RGB Compressed DXT1 sRGB"},
        {103, "RGB Compressed BC6H UFloat"}, {141, "RGBA4 UNorm"}, {143, "RGBA4"}, {73, "B5G6B5 UNorm"}, {16, "RGBA8 UInt"},
        {42, "RG32 SInt"}, {12, "RGBA8 SNorm"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetGraphicsFormatName(c.format).c_str(), c.name) << c.format;
}

TEST(GraphicsFormatTest, TextureFormatMapping)
{
    // The flag picks the sRGB variant: texture format 4 maps to 8 without it and to 4 with it.
    EXPECT_EQ(GetTextureGraphicsFormat(4, false), 8);
    EXPECT_EQ(GetTextureGraphicsFormat(4, true), 4);
    EXPECT_EQ(GetTextureGraphicsFormat(34, true), 118);
    EXPECT_EQ(GetTextureGraphicsFormat(54, false), 129);
    EXPECT_EQ(GetTextureGraphicsFormat(66, false), 0);
    SetActiveColorSpaceQuery([] { return int(kGammaColorSpace); });
    // Asking for sRGB counts only while the active colour space is linear; in gamma the same call
    // gives the linear entry 8.
    EXPECT_EQ(GetGraphicsFormat(4, 1), 8);
    SetActiveColorSpaceQuery([] { return int(kLinearColorSpace); });
    EXPECT_EQ(GetGraphicsFormat(4, 1), 4);
    EXPECT_EQ(GetGraphicsFormat(4, 0), 8);
    // No sRGB variant: the linear entry.
    EXPECT_EQ(GetGraphicsFormat(1, 1), 61);
    // The query is global and outlives the test, so it is left on gamma for whatever runs next.
    SetActiveColorSpaceQuery([] { return int(kGammaColorSpace); });
}

TEST(GraphicsFormatTest, FirstUseFromManyThreadsSeesOneCompleteTable)
{
    // Sized before the threads start: each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<uint32_t> flags(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&flags, t] { flags[t] = GetGraphicsFormatDesc(89).flags; });
    for (std::thread& thread : threads)
        thread.join();
    // A thread that saw a half-built table would bring back other flags for this depth and stencil
    // format.
    for (uint32_t value : flags)
        EXPECT_EQ(value, kFormatFlagPacked | kFormatFlagInteger | kFormatFlagDepth | kFormatFlagStencil);
}

TEST(TextureFormatTest, Queries)
{
    // Format 10 is compressed and has no whole bytes per pixel, so 0 comes back and the row size
    // derived from it is 0 too.
    EXPECT_EQ(GetBytesPerPixel(10), 0u);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(100, 10), 0u);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(100, 4), 400u);
    EXPECT_EQ(GetBytesPerPixel(62), 2u);
    // Format 62 is valid and has a size but no name: "Unsupported" does not mean invalid.
    EXPECT_STREQ(GetTextureFormatName(62), "Unsupported");
    EXPECT_TRUE(IsValidTextureFormat(62));
    EXPECT_FALSE(IsValidTextureFormat(37));
    EXPECT_STREQ(GetTextureFormatFamilyName(37), "Uncompressed");
    EXPECT_STREQ(GetTextureFormatFamilyName(50), "ASTC");
    EXPECT_STREQ(GetTextureFormatName(48), "RGB Compressed ASTC 4x4 block");
    EXPECT_STREQ(GetTextureFormatName(65), "RGBA Crunched ETC2");
    EXPECT_STREQ(GetTextureFormatName(66), "Unsupported");
    EXPECT_EQ(GetMinimumMipSizeForFormat(28), 1);
    EXPECT_EQ(GetTextureFormatBlockSize(28), 4);
    // The minimum need not be square: 16 wide and 8 high for format 30.
    EXPECT_EQ(GetMinimumMipSizeForFormat(30), 16);
    EXPECT_EQ(GetMinimumMipHeightForFormat(30), 8);
    EXPECT_FALSE(IsValidReadPixelsFormat(1, 17));
    EXPECT_TRUE(IsValidReadPixelsFormat(1, 11));
    EXPECT_TRUE(IsValidReadPixelsFormat(20, 17));
    EXPECT_EQ(GetUncrunchedTextureFormat(65), 47);
    EXPECT_EQ(GetAlphaTextureFormat(34), 2);
    EXPECT_TRUE(HasAlphaTextureFormat(57));
    EXPECT_FALSE(HasAlphaTextureFormat(3));
    EXPECT_TRUE(IsHDRTextureFormat(24));
    EXPECT_FALSE(IsHDRTextureFormat(21));
    EXPECT_TRUE(IsHDRRenderTextureFormat(22));
    EXPECT_TRUE(IsDepthRenderTextureFormat(3));
    EXPECT_STREQ(GetColorSpaceName(2), "Unsupported");
    EXPECT_STREQ(GetColorSpaceName(1), "sRGB");
    EXPECT_TRUE(IsLinearColorSpace(0));
}

TEST(TextureFormatTest, PixelLayouts)
{
    // Format 9 has no layout of its own: it answers RGBA32's.
    const TexturePixelLayout& alpha16 = GetTexturePixelLayout(9);
    EXPECT_EQ(alpha16.channels[0].mask, 0xFF000000u);
    EXPECT_EQ(alpha16.channels[3].shift, 16);
    EXPECT_EQ(alpha16.bytesPerPixel, 4);
    // Channel 0 is alpha and channel 1 red: in 565 alpha has no bits and red takes the top five,
    // 0xF800.
    const TexturePixelLayout& rgb565 = GetTexturePixelLayout(7);
    EXPECT_EQ(rgb565.channels[1].mask, 0xF800u);
    EXPECT_EQ(rgb565.channels[0].bits, 0);
    const TexturePixelLayout& half = GetTexturePixelLayout(17);
    EXPECT_EQ(half.isFloat16, 1);
    EXPECT_EQ(half.channels[0].shift, 3);
    // The mask is 1 << 3, built from the shift above.
    EXPECT_EQ(half.channels[0].mask, 8u);
    EXPECT_EQ(GetTexturePixelLayout(1002).channels[0].mask, 0x8000u);
    EXPECT_EQ(GetTexturePixelLayout(1000).channels[1].shift, 24);
}
