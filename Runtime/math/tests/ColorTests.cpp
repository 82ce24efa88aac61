/*
 * Checks colour conversions against values worked out by hand or by an independent decoder. Half
 * floats are tested over the full 16-bit range, with DecodeHalf supplying the exact value that
 * FloatToHalf has to turn back into the same bits. The remaining cases cover HTML colour text,
 * RGBM, packed channel arithmetic, float-to-byte conversion and the shared-exponent RGB9E5 format.
 * Much of the attention goes to rounding ties, clamping and NaN, where a small change in the
 * arithmetic would show first.
 */
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorUtility.h"
#include "Runtime/math/Half.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Copies the bytes, so a chosen NaN payload can be built without breaking the aliasing rules.
float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The value of a binary16 bit pattern: sign, five exponent bits (bias 15), ten
// mantissa bits; exponent 0 is subnormal, exponent 31 infinity or NaN.
float DecodeHalf(uint16_t h)
{
    const int sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    double value;
    // A subnormal has no implicit leading bit, so 0x0001 is 2^-24. A normal number adds 1024 for
    // that bit: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    if (exponent == 0)
        value = std::ldexp(double(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    else
        value = std::ldexp(double(mantissa + 1024), exponent - 25);
    // Negating, rather than multiplying an integer, keeps the sign of zero, so 0x8000 decodes to
    // -0.0 and can round-trip.
    return float(sign ? -value : value);
}

// Exponent 31 with a zero mantissa is infinity, hence the second condition.
bool IsHalfNaN(uint16_t h)
{
    return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}
}

TEST(FloatToHalf, KnownValues)
{
    struct Case { float value; uint16_t half; };
    // 65520 lies halfway between 65504 and 65536 and goes to infinity. 2^-25 is half the smallest
    // subnormal and rounds up to it, while 2^-26 drops to zero.
    const Case cases[] = {
        { 1.0f, 0x3C00 }, { 65504.0f, 0x7BFF }, { 65520.0f, 0x7C00 }, { -0.0f, 0x8000 }, { 0.0f, 0x0000 },
        { std::ldexp(1.0f, -25), 0x0001 }, { std::ldexp(1.0f, -26), 0x0000 }, { -2.0f, 0xC000 },
        { std::numeric_limits<float>::infinity(), 0x7C00 }, { -std::numeric_limits<float>::infinity(), 0xFC00 },
        { 1e30f, 0x7C00 }, { std::numeric_limits<float>::denorm_min(), 0x0000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.half, FloatToHalf(c.value)) << c.value;
    // 0x7F800001 and 0x7F801000 have payload bits only below the ten that a half keeps; simply
    // shifting the mantissa would turn these NaNs into infinity.
    for (uint32_t nan : { 0x7FC00000u, 0x7F800001u, 0xFFC00001u, 0x7F801000u })
    {
        const uint16_t h = FloatToHalf(FromBits(nan));
        EXPECT_TRUE(IsHalfNaN(h)) << std::hex << nan;
        EXPECT_EQ((nan >> 16) & 0x8000, h & 0x8000u);
    }
}

TEST(FloatToHalf, EveryHalfRoundTripsAndMidpointsRoundAwayFromZero)
{
    InitFloatToHalfTable();
    // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and the loop
    // would never end.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits)
    {
        const uint16_t h = uint16_t(bits);
        const float value = DecodeHalf(h);
        if (IsHalfNaN(h))
        {
            // NaN payloads need not survive, so it is enough that the result is still a NaN.
            ASSERT_TRUE(IsHalfNaN(FloatToHalf(value))) << std::hex << bits;
            continue;
        }
        ASSERT_EQ(h, FloatToHalf(value)) << std::hex << bits;
        // The midpoint towards the next larger magnitude rounds up to it.
        if ((h & 0x7FFF) < 0x7C00)
        {
            // Past the largest half the next step would be 65536.
            const double next = (h & 0x7FFF) == 0x7BFF ? std::copysign(65536.0, double(value)) : double(DecodeHalf(uint16_t(h + 1)));
            // Exact in float: a half has 11 significant bits and the midpoint needs one more.
            const float midpoint = float((double(value) + next) / 2.0);
            ASSERT_EQ(uint16_t(h + 1), FloatToHalf(midpoint)) << std::hex << bits;
            // Just below the midpoint stays.
            ASSERT_EQ(h, FloatToHalf(std::nextafter(midpoint, value))) << std::hex << bits;
        }
    }
}

TEST(ParseHtmlColor, HexForms)
{
    struct Case { const char* text; bool ok; ColorRGBA32 color; };
    const ColorRGBA32 white(255, 255, 255, 255);
    // Short forms double each digit, so the 8 in #F008 becomes 0x88 = 136. Without alpha digits
    // the alpha is 255. Wrong lengths, bad digits and a trailing space are refused.
    const Case cases[] = {
        { "#FF0000", true, ColorRGBA32(255, 0, 0, 255) },
        { "#f00", true, ColorRGBA32(255, 0, 0, 255) },
        { "#F008", true, ColorRGBA32(255, 0, 0, 136) },
        { "#12345678", true, ColorRGBA32(0x12, 0x34, 0x56, 0x78) },
        { "#1a2", true, ColorRGBA32(0x11, 0xAA, 0x22, 255) },
        { "#12345", false, white },
        { "#1234567890", false, white },
        { "#GG0000", false, white },
        { "#", false, white },
        { "#123456 ", false, white },
        { "", false, white },
    };
    for (const Case& c : cases)
    {
        // Starts from a colour that no case expects, which proves that a failed parse overwrites
        // the output with white.
        ColorRGBA32 out(1, 2, 3, 4);
        EXPECT_EQ(c.ok, ParseHtmlColor(EngineString(c.text), &out)) << c.text;
        EXPECT_EQ(c.color, out) << c.text;
    }
}

TEST(ParseHtmlColor, NamesMatchIgnoringCase)
{
    struct Case { const char* text; bool ok; ColorRGBA32 color; };
    // Case is ignored but the whole name has to match: neither a prefix nor a longer word is
    // accepted. Of the two spellings only "grey" is known.
    const Case cases[] = {
        { "RED", true, ColorRGBA32(255, 0, 0, 255) },
        { "Grey", true, ColorRGBA32(128, 128, 128, 255) },
        { "lightBlue", true, ColorRGBA32(173, 216, 230, 255) },
        { "magenta", true, ColorRGBA32(255, 0, 255, 255) },
        { "gray", false, ColorRGBA32(255, 255, 255, 255) },
        { "redd", false, ColorRGBA32(255, 255, 255, 255) },
        { "re", false, ColorRGBA32(255, 255, 255, 255) },
    };
    for (const Case& c : cases)
    {
        ColorRGBA32 out;
        EXPECT_EQ(c.ok, ParseHtmlColor(EngineString(c.text), &out)) << c.text;
        EXPECT_EQ(c.color, out) << c.text;
    }
}

TEST(PackedColors, RGBMAndPremultiplication)
{
    const float black[3] = { 0.0f, 0.0f, 0.0f };
    // Black keeps a multiplier of 6 instead of 0.
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 6), EncodeRGBM(black, 1));
    const float bright[3] = { 4.0f, 2.0f, 1.0f };
    // The largest channel, 4 / 8 = 0.5, sets the multiplier. Each channel is then divided by it:
    // red gives 0.5 * 255 / 128 * 255 = 254.004, and blue gives 63.501, which rounds to 64.
    const ColorRGBA32 rgbm = EncodeRGBM(bright, 8);
    // m = ceil(0.5 * 255) / 255 = 128 / 255.
    EXPECT_EQ(ColorRGBA32(254, 127, 64, 128), rgbm);
    // 20 / 8 = 2.5 exceeds the range, so the multiplier stops at 255.
    const float over[3] = { 20.0f, 0.0f, 0.0f };
    EXPECT_EQ(255, EncodeRGBM(over, 8).a);

    const ColorRGBA premultiplied = PremultipliedColorFromRGBA32(ColorRGBA32(255, 128, 0, 255), 1);
    EXPECT_FLOAT_EQ(1.0f, premultiplied.r);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, premultiplied.g);
    EXPECT_EQ(1.0f, premultiplied.a);

    // Channel 0xC8 in the second byte with factor 255 * 2: unchanged; factor 255: halved.
    EXPECT_EQ(0xC800u, MultiplyPackedChannel(0x12C834u, 510, 0xFF00, 8));
    EXPECT_EQ(0x6400u, MultiplyPackedChannel(0x12C834u, 255, 0xFF00, 8));
    // The divisor is 510: 200 * 5100 / 510 = 2000 clamps to 255 instead of spilling into the
    // neighbouring channel.
    EXPECT_EQ(0xFF0000u, MultiplyPackedChannel(0xC80000u, 5100, 0xFF0000, 16));
}

// Colour bytes from floats that scripts and files hand over: out of range clamps, and
// what is not a number is 0 (its conversion to an integer would be undefined).
TEST(PackedColors, UnitFloatsBecomeRoundedClampedBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float value;
        uint8_t byte;
    } cases[] = {
        {nan, 0}, {-nan, 0}, {-infinity, 0}, {-1.0f, 0}, {0.0f, 0}, {0.6f / 255.0f, 1}, {0.4f / 255.0f, 0}, {0.5f, 128},
        {1.0f, 255}, {2.0f, 255}, {infinity, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.byte, UnitFloatToByte(c.value)) << c.value;
    // The constructor must follow the same rules per channel: 0.25 * 255 = 63.75 becomes 64, and 7
    // clamps to 255.
    const ColorRGBA32 packed(ColorRGBA(nan, 0.25f, 7.0f, -0.0f));
    EXPECT_EQ(ColorRGBA32(0, 64, 255, 0).GetUInt32(), packed.GetUInt32());
}

TEST(PackedColors, RGB9E5Packing)
{
    struct Case
    {
        float r, g, b;
        uint32_t red, green, blue, exponent;
    };
    // A channel's value is mantissa * 2^(exponent - 24), with one exponent shared by the three. So
    // 1 is 256 * 2^-8, and the largest value is 511 * 2^7 = 65408. Negative and NaN channels
    // become 0.
    const Case cases[] = {
        {1, 1, 1, 256, 256, 256, 16},
        {65408, 0, 0, 511, 0, 0, 31},
        {1e9f, 0, 0, 511, 0, 0, 31},
        {-1, std::nanf(""), 0, 0, 0, 0, 0},
        {0.5f, 0.25f, 1.0f, 128, 64, 256, 16},
        {1.999f, 0, 0, 256, 0, 0, 17}, // rounds up to 512: the exponent moves on
        {32767.998f, 0, 0, 256, 0, 0, 31}, // the float just below 2^15
        {1e-40f, 0, 0, 0, 0, 0, 0}, // denormal: the exponent stays at its floor
    };
    for (const Case& test : cases)
    {
        const uint32_t packed = FloatToRGB9E5(test.r, test.g, test.b);
        // Red takes the low nine bits, green and blue the next two groups of nine, and the
        // exponent the top five.
        EXPECT_EQ(test.red, packed & 0x1FFu) << test.r;
        EXPECT_EQ(test.green, (packed >> 9) & 0x1FFu) << test.r;
        EXPECT_EQ(test.blue, (packed >> 18) & 0x1FFu) << test.r;
        EXPECT_EQ(test.exponent, packed >> 27) << test.r;
    }
    EXPECT_EQ(0.0f, ClampRGB9E5Component(std::nanf("")));
    EXPECT_EQ(0.0f, ClampRGB9E5Component(-3.0f));
    EXPECT_EQ(65408.0f, ClampRGB9E5Component(70000.0f));
    EXPECT_EQ(2.5f, ClampRGB9E5Component(2.5f));
}
