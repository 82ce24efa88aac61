/*
 * Parses colour text and packs colours into byte, RGBM and shared-exponent form. ParseHtmlColor
 * splits on a leading '#': without it the whole text is looked up in a table of names, with it the
 * digits are decoded and the length picks the layout. The packing functions are independent of the
 * parser and work on their arguments alone; FloatToRGB9E5 relies on ClampRGB9E5Component to keep
 * its mantissas and exponent within their bit fields.
 */
#include "Runtime/math/ColorUtility.h"

#include "Runtime/utilities/EngineString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
struct NamedColor
{
    // Has to be lower case, because the comparison lowers the text but not the name.
    const char* name;
    ColorRGBA32 color;
};

const NamedColor kNamedColors[] = {
    { "red", ColorRGBA32(255, 0, 0, 255) },
    { "cyan", ColorRGBA32(0, 255, 255, 255) },
    { "blue", ColorRGBA32(0, 0, 255, 255) },
    { "darkblue", ColorRGBA32(0, 0, 160, 255) },
    { "lightblue", ColorRGBA32(173, 216, 230, 255) },
    { "purple", ColorRGBA32(128, 0, 128, 255) },
    { "yellow", ColorRGBA32(255, 255, 0, 255) },
    { "lime", ColorRGBA32(0, 255, 0, 255) },
    { "fuchsia", ColorRGBA32(255, 0, 255, 255) },
    { "white", ColorRGBA32(255, 255, 255, 255) },
    { "silver", ColorRGBA32(192, 192, 192, 255) },
    { "grey", ColorRGBA32(128, 128, 128, 255) },
    { "black", ColorRGBA32(0, 0, 0, 255) },
    { "orange", ColorRGBA32(255, 165, 0, 255) },
    { "brown", ColorRGBA32(165, 42, 42, 255) },
    { "maroon", ColorRGBA32(128, 0, 0, 255) },
    { "green", ColorRGBA32(0, 128, 0, 255) },
    { "olive", ColorRGBA32(128, 128, 0, 255) },
    { "navy", ColorRGBA32(0, 0, 128, 255) },
    { "teal", ColorRGBA32(0, 128, 128, 255) },
    { "aqua", ColorRGBA32(0, 255, 255, 255) },
    { "magenta", ColorRGBA32(255, 0, 255, 255) },
};

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const char* text, size_t length, const char* lowerName)
{
    size_t i = 0;
    for (; i < length && lowerName[i] != '\0'; ++i)
        if (AsciiLower(text[i]) != lowerName[i])
            return false;
    // Both strings must end together: "re" stops inside "red" and "reds" runs past it, so neither
    // matches.
    return i == length && lowerName[i] == '\0';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

bool ParseHtmlColor(const EngineString& text, ColorRGBA32* out)
{
    *out = ColorRGBA32(255, 255, 255, 255);
    const char* s = text.c_str();
    const size_t n = text.size();
    if (n == 0 || s[0] != '#')
    {
        for (const NamedColor& named : kNamedColors)
        {
            if (EqualsIgnoringAsciiCase(s, n, named.name))
            {
                *out = named.color;
                return true;
            }
        }
        return false;
    }
    // Keeps the loop below within digits: nine characters are '#' and eight digits.
    if (n > 9)
        return false;
    int digits[8];
    for (size_t i = 1; i < n; ++i)
    {
        digits[i - 1] = HexDigit(s[i]);
        if (digits[i - 1] < 0)
            return false;
    }
    // Alpha starts at 255 and keeps it when the text has three or six digits.
    uint8_t bytes[4] = { 255, 255, 255, 255 };
    if (n == 4 || n == 5)
    {
        // One digit fills both halves of its byte, so 'f' gives 15 * 16 + 15 = 255 and '8' gives
        // 136.
        for (size_t i = 0; i + 1 < n; ++i)
            bytes[i] = uint8_t(digits[i] * 16 + digits[i]);
    }
    else if (n == 7 || n == 9)
    {
        for (size_t i = 0; i < (n - 1) / 2; ++i)
            bytes[i] = uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
    }
    else
    {
        return false;
    }
    *out = ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]);
    return true;
}

ColorRGBA32 EncodeRGBM(const float rgb[3], int range)
{
    // range must not be 0.
    const float inverse = 1.0f / float(range);
    const float r = rgb[0] * inverse;
    const float g = rgb[1] * inverse;
    const float b = rgb[2] * inverse;
    float m = std::max(r, std::max(g, std::max(b, 0.02f)));
    // Rounding up keeps m at or above the largest channel, so the divisions below stay within
    // about 1, and makes m a value the alpha byte can hold. For (4, 2, 0) with range 8, m goes
    // from 0.5 to 128/255 and the result is (254, 127, 0, 128). The 0.02 floor makes 6 the
    // smallest alpha.
    m = std::ceil(m * 255.0f) / 255.0f;
    // A colour brighter than range is still divided by its full m, so it keeps its channel ratios
    // while the multiplier stops at 1.
    const float alpha = m < 1.0f ? m : 1.0f;
    return ColorRGBA32(UnitFloatToByte(r / m), UnitFloatToByte(g / m), UnitFloatToByte(b / m), UnitFloatToByte(alpha));
}

ColorRGBA PremultipliedColorFromRGBA32(ColorRGBA32 c, int scale)
{
    // 65025 is 255 * 255, so scale 1 yields 0..1 colours: red 255 with alpha 128 becomes about
    // 0.502.
    const float f = (float(c.a) * float(scale)) / 65025.0f;
    return ColorRGBA(float(c.r) * f, float(c.g) * f, float(c.b) * f, 1.0f);
}

uint32_t MultiplyPackedChannel(uint32_t pixel, uint32_t factor, uint32_t mask, int shift)
{
    // A factor of 510 leaves the channel unchanged and 255 halves it: 128 * 255 / 510 is 64. With
    // factor 1020, 200 becomes 400 and is cut to 255, which keeps it out of the neighbouring
    // channel.
    uint32_t v = ((pixel & mask) >> shift) * factor / 510u;
    if (v > 255u)
        v = 255u;
    return v << shift;
}

float ClampRGB9E5Component(float value)
{
    // NaN fails the test and becomes 0.
    constexpr float kMaxRGB9E5 = 65408.0f;
    return value > 0.0f ? (value < kMaxRGB9E5 ? value : kMaxRGB9E5) : 0.0f;
}

uint32_t FloatToRGB9E5(float r, float g, float b)
{
    const float cr = ClampRGB9E5Component(r);
    const float cg = ClampRGB9E5Component(g);
    const float cb = ClampRGB9E5Component(b);
    const float largest = cr > cg ? (cr > cb ? cr : cb) : (cg > cb ? cg : cb);
    // floor(log2(largest)) from the float's own exponent bits, at least -16.
    uint32_t bits;
    memcpy(&bits, &largest, 4);
    // Zero has exponent bits 0, giving -127, which the floor of -16 raises so that the stored
    // exponent is 0.
    int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127;
    if (exponent < -16)
        exponent = -16;
    // Scales the largest component to a mantissa of 256..511 when the exponent was not raised: 1.0
    // has exponent 0, so it becomes 256 with stored exponent 16.
    float denominator = float(std::pow(2.0, double(exponent - 8)));
    int32_t stored = exponent + 16;
    // 1.999 would round to 512, which needs a tenth bit; doubling the denominator makes it 256
    // with stored exponent 17. The clamp to 65408 = 511 * 128 keeps the stored exponent at 31 or
    // less.
    if (std::floor(largest / denominator + 0.5f) == 512.0f)
    {
        denominator *= 2.0f;
        stored = exponent + 17;
    }
    const uint32_t mr = uint32_t(std::floor(cr / denominator + 0.5f)) & 0x1FFu;
    const uint32_t mg = uint32_t(std::floor(cg / denominator + 0.5f)) & 0x1FFu;
    const uint32_t mb = uint32_t(std::floor(cb / denominator + 0.5f)) & 0x1FFu;
    return mr | (mg << 9) | (mb << 18) | (uint32_t(stored) << 27);
}
