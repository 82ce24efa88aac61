/*
 * Converts between raw image memory and colours, as floats or as bytes, for single pixels,
 * bilinear samples and whole rectangles. Reading a pixel tries the byte formats first and then the
 * float formats; writing chooses the layout by format number. Block formats can't be addressed by
 * pixel, so the blocks around the request are first decompressed into a temporary region, which
 * whoever asked for it must free. Both rectangle readers share one template that checks the
 * request and then takes either the region path or the pixel path. An unsupported format is
 * logged, and a single pixel reader then returns white while a rectangle function returns false.
 */
#include "Runtime/textures/ImagePixels.h"

#include "Runtime/math/ColorUtility.h"
#include "Runtime/math/Half.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Image.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const char* const kUnsupportedDecodeMessage =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of supported compressed formats.";
const char* const kUnsupportedEncodeMessage = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";

void LogError(const char* message)
{
    LogMessage(message, 0, "", 0, 1);
}

// Low byte first whatever the host's byte order, and with no alignment needed: the bytes 0x34,
// 0x12 give 0x1234.
inline uint32_t LoadPixelWord16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

inline void StorePixelWord16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The index counts floats, not bytes. Copying the bytes avoids a misaligned read, as pixel data
// need not start on a multiple of 4.
inline float LoadFloat(const uint8_t* p, int index)
{
    float v;
    memcpy(&v, p + 4 * index, 4);
    return v;
}

inline void StoreFloat(uint8_t* p, int index, float v)
{
    memcpy(p + 4 * index, &v, 4);
}

inline float LoadHalf(const uint8_t* p, int index)
{
    uint16_t h;
    memcpy(&h, p + 2 * index, 2);
    return HalfToFloat(h);
}

inline void StoreHalf(uint8_t* p, int index, float v)
{
    const uint16_t h = FloatToHalf(v);
    memcpy(p + 2 * index, &h, 2);
}

// A NaN fails the first comparison and becomes 0, so the conversion to an integer in ToBits gets a
// value in range.
inline float Saturate(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Rounds to the nearest step: 0.5 with a maximum of 31 gives 15.5 + 0.5 = 16. An input of 1 gives
// 31.5, which truncates to 31, so the result can't spill into the neighbouring bit field.
inline uint32_t ToBits(float v, float maximum)
{
    return uint32_t(Saturate(v) * maximum + 0.5f);
}

// The formats the readers pass to DecompressImageRegion, which works in blocks of 4 x 4 pixels.
bool IsBlockDecodable(TextureFormat format)
{
    return (format >= 10 && format <= 12) || (format >= 24 && format <= 27);
}

// Compressed formats that the readers and SetImagePixels refuse. They must be tested before any
// PixelAddress call, since a compressed pixel has no address of its own.
bool IsOtherCompressed(TextureFormat format)
{
    return (format >= 28 && format <= 36) || (format >= 41 && format <= 59) || format == 64 || format == 65;
}

// Byte formats as bytes; false for formats that are not.
bool DecodeBytes(const uint8_t* p, TextureFormat format, ColorRGBA32& c)
{
    switch (format)
    {
        case 1: c = ColorRGBA32(255, 255, 255, p[0]); return true;
        case 2:
        {
            // From the top nibble down the word holds alpha, red, green and blue. Multiplying by
            // 17 spreads 0..15 over 0..255 exactly: 8 becomes 136 and 15 becomes 255.
            const uint32_t v = LoadPixelWord16(p);
            c = ColorRGBA32(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17), uint8_t((v >> 12) * 17));
            return true;
        }
        case 3: c = ColorRGBA32(p[0], p[1], p[2], 255); return true;
        case 4: c = ColorRGBA32(p[0], p[1], p[2], p[3]); return true;
        case 5: c = ColorRGBA32(p[1], p[2], p[3], p[0]); return true;
        case 7:
        {
            const uint32_t v = LoadPixelWord16(p);
            // The top bits are repeated in the freed low bits so that full scale stays full: a
            // 5-bit 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. A plain shift would
            // stop at 248.
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            c = ColorRGBA32(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255);
            return true;
        }
        case 8: c = ColorRGBA32(p[2], p[1], p[0], 255); return true;
        case 13:
        {
            // The same nibble scaling as format 2, but with red on top and alpha in the lowest
            // nibble.
            const uint32_t v = LoadPixelWord16(p);
            c = ColorRGBA32(uint8_t((v >> 12) * 17), uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17));
            return true;
        }
        case 14: c = ColorRGBA32(p[2], p[1], p[0], p[3]); return true;
        case 1000: c = ColorRGBA32(p[3], p[2], p[1], p[0]); return true;
        case 1001: c = ColorRGBA32(p[0], p[0], p[0], 255); return true;
        case 1002:
        {
            // Three 5-bit channels under a single alpha bit, so alpha is either 0 or 255.
            const uint32_t v = LoadPixelWord16(p);
            const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            c = ColorRGBA32(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 3) | (g >> 2)), uint8_t((b << 3) | (b >> 2)), (v & 0x8000) ? 255 : 0);
            return true;
        }
        default: return false;
    }
}

// Channels that the format doesn't store read as 1. Values are not clamped here, so results above
// 1 or below 0 can reach the caller.
bool DecodeFloats(const uint8_t* p, TextureFormat format, ColorRGBA& c)
{
    switch (format)
    {
        case 6: c = ColorRGBA(LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3), LoadFloat(p, 0)); return true;
        case 15: c = ColorRGBA(LoadHalf(p, 0), 1.0f, 1.0f, 1.0f); return true;
        case 16: c = ColorRGBA(LoadHalf(p, 0), LoadHalf(p, 1), 1.0f, 1.0f); return true;
        case 17: c = ColorRGBA(LoadHalf(p, 0), LoadHalf(p, 1), LoadHalf(p, 2), LoadHalf(p, 3)); return true;
        case 18: c = ColorRGBA(LoadFloat(p, 0), 1.0f, 1.0f, 1.0f); return true;
        case 19: c = ColorRGBA(LoadFloat(p, 0), LoadFloat(p, 1), 1.0f, 1.0f); return true;
        case 20: c = ColorRGBA(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3)); return true;
        case 22:
        {
            // Three 9-bit mantissas, red lowest, share the 5-bit exponent in the top bits. The 24
            // is the exponent bias of 15 plus the 9 mantissa bits: mantissa 256 with stored
            // exponent 16 gives 256 * 2^-8 = 1.
            uint32_t word;
            memcpy(&word, p, 4);
            const int exponent = int(word >> 27) - 24;
            c = ColorRGBA(std::ldexp(float(word & 511), exponent), std::ldexp(float((word >> 9) & 511), exponent),
                std::ldexp(float((word >> 18) & 511), exponent), 1.0f);
            return true;
        }
        case 23: c = ColorRGBA(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), 1.0f); return true;
        default: return false;
    }
}

// Clamps as it converts, so brightness above 1 is lost: 4.0 and 1.0 both become 255.
ColorRGBA32 FloatToColor32(const ColorRGBA& c)
{
    return ColorRGBA32(uint8_t(ToBits(c.r, 255.0f)), uint8_t(ToBits(c.g, 255.0f)), uint8_t(ToBits(c.b, 255.0f)), uint8_t(ToBits(c.a, 255.0f)));
}

ColorRGBA Color32ToFloat(const ColorRGBA32& c)
{
    return ColorRGBA(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f);
}

// Block formats: the decoded pixel (x, y) of a region, as float or bytes.
ColorRGBA RegionPixel(const DecompressedRegion& region, int32_t x, int32_t y)
{
    // The remainder turns an image coordinate into one inside the region's first block: with an
    // edge of 4, pixel (6, 9) is at column 2, row 1. This suits a region decoded for a single
    // pixel; for larger ones CopyRegionPixels raises the edge first.
    const size_t index = size_t(x % region.blockEdge) + size_t(region.width) * size_t(y % region.blockEdge);
    if (region.isFloat)
    {
        const float* f = reinterpret_cast<const float*>(region.pixels) + index * 4;
        return ColorRGBA(f[0], f[1], f[2], f[3]);
    }
    const uint8_t* b = region.pixels + index * 4;
    return Color32ToFloat(ColorRGBA32(b[0], b[1], b[2], b[3]));
}

ColorRGBA32 RegionPixel32(const DecompressedRegion& region, int32_t x, int32_t y)
{
    const size_t index = size_t(x % region.blockEdge) + size_t(region.width) * size_t(y % region.blockEdge);
    if (region.isFloat)
    {
        const float* f = reinterpret_cast<const float*>(region.pixels) + index * 4;
        return FloatToColor32(ColorRGBA(f[0], f[1], f[2], f[3]));
    }
    const uint8_t* b = region.pixels + index * 4;
    return ColorRGBA32(b[0], b[1], b[2], b[3]);
}

// Assumes packed rows, as the row length comes from the width alone. The coordinates must already
// be wrapped or checked, because a negative one would turn into a huge offset.
const uint8_t* PixelAddress(const uint8_t* data, int32_t width, TextureFormat format, int32_t x, int32_t y)
{
    // In 64 bits: a row offset of a 16384² float image passes 2^32.
    const size_t bytesPerPixel = GetBytesPerPixel(format);
    return data + size_t(uint32_t(y)) * size_t(uint32_t(width)) * bytesPerPixel + size_t(uint32_t(x)) * bytesPerPixel;
}

// The first failing rectangle test names the message the later tests replace.
bool CheckRectangleBounds(int32_t imageWidth, int32_t imageHeight, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Left unset until a test fails, so it may be read only when the flag is true.
    char message[256];
    bool failed = false;
    if (x < 0)
    {
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", x);
        failed = true;
    }
    if (y < 0)
    {
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", y);
        failed = true;
    }
    // width > imageWidth - x rather than x + width > imageWidth: a script's x near 2^31
    // must not wrap.
    if (int64_t(x) + width > imageWidth)
    {
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", x, width, imageWidth);
        failed = true;
    }
    if (int64_t(y) + height > imageHeight)
    {
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", y, height, imageHeight);
        failed = true;
    }
    if (failed)
        LogError(message);
    return !failed;
}

// Fills colors with width * height entries, row after row without gaps. The arguments, the bounds
// and the format are all checked before the first entry is written, so on false the array is as it
// was. Block formats go through copyRegion, uncompressed ones through readPixel.
template<typename Color, typename CopyRegionFunction, typename ReadPixel>
bool GetImagePixelsTemplate(const uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y,
    int32_t width, int32_t height, Color* colors, CopyRegionFunction copyRegion, ReadPixel readPixel)
{
    if (width < 1 || height < 1)
    {
        LogError("Width and height must be positive");
        return false;
    }
    if (!CheckRectangleBounds(imageWidth, imageHeight, x, y, width, height))
        return false;
    if (IsBlockDecodable(format))
    {
        DecompressedRegion region = DecompressImageRegion(data, imageWidth, imageHeight, format, x, y, width, height);
        if (region.pixels == nullptr)
            return false;
        // The original x and y are passed on because the region starts at a block boundary, and
        // the copier needs their remainder to find the first wanted pixel.
        copyRegion(region, x, y, width, height, colors);
        FreeDecompressedRegion(region);
        return true;
    }
    if (IsOtherCompressed(format))
    {
        LogError("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch).");
        return false;
    }
    // Settled once before the loop, so that an unsupported format logs one message and not one for
    // each pixel. The list is narrower than what DecodePixel reads: format 2, for one, is refused
    // here.
    switch (format)
    {
        case 1: case 3: case 4: case 5: case 7: case 14: case 17: case 20: case 22: break;
        default: LogError(kUnsupportedDecodeMessage); return false;
    }
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            colors[size_t(row) * size_t(width) + size_t(column)] = readPixel(PixelAddress(data, imageWidth, format, x + column, y + row));
    return true;
}

// The width x height pixels from ((x mod edge), (y mod edge)) of the decoded area,
// whose first pixel is block-aligned.
template<typename Color, typename ReadRegion>
void CopyRegionPixels(const DecompressedRegion& region, int32_t x, int32_t y, int32_t width, int32_t height, Color* colors,
    ReadRegion readRegion)
{
    // A huge edge turns the reader's remainder into a no-op, so columns may run past the first
    // block. With x = 6 and width = 5 the columns are 2 to 6; with the edge left at 4, column 4
    // would wrap back to 0. The copy shares the pixel memory and must not be freed.
    DecompressedRegion whole = region;
    whole.blockEdge = 1 << 30;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            colors[size_t(row) * size_t(width) + size_t(column)] =
                readRegion(whole, x % region.blockEdge + column, y % region.blockEdge + row);
}

void CopyRegion(const DecompressedRegion& region, int32_t x, int32_t y, int32_t width, int32_t height, ColorRGBA* colors)
{
    CopyRegionPixels(region, x, y, width, height, colors, RegionPixel);
}

// Float regions are clamped and rounded to bytes by the shared converter; byte regions are copied
// without passing through float.
void CopyRegion32(const DecompressedRegion& region, int32_t x, int32_t y, int32_t width, int32_t height, ColorRGBA32* colors)
{
    if (region.isFloat)
        ConvertFloatRegionToRGBA32(reinterpret_cast<const float*>(region.pixels), x, y, region.blockEdge, region.width, width, height, colors);
    else
        CopyRegionPixels(region, x, y, width, height, colors, RegionPixel32);
}
} // namespace

void DecodePixel(const uint8_t* pixel, TextureFormat format, ColorRGBA& out)
{
    ColorRGBA32 bytes;
    if (DecodeBytes(pixel, format, bytes))
    {
        // 4-, 5- and 6-bit channels by their own scale, bytes divided by 255.
        switch (format)
        {
            case 2: case 13:
            {
                // The stored nibble is recovered exactly, since the byte is a multiple of 17: 136
                // / 17 = 8, giving 8/15.
                const float scale = 1.0f / 15.0f;
                out = ColorRGBA(float(bytes.r / 17) * scale, float(bytes.g / 17) * scale, float(bytes.b / 17) * scale, float(bytes.a / 17) * scale);
                return;
            }
            case 7:
            {
                // The word is read again because the widened bytes are only close to the true
                // fraction: a red of 16 is 16/31 = 0.516, while its byte form 132/255 is 0.518.
                const uint32_t v = LoadPixelWord16(pixel);
                out = ColorRGBA(float(v >> 11) * (1.0f / 31.0f), float((v >> 5) & 63) * (1.0f / 63.0f), float(v & 31) * (1.0f / 31.0f), 1.0f);
                return;
            }
            case 1002:
            {
                const uint32_t v = LoadPixelWord16(pixel);
                out = ColorRGBA(float((v >> 10) & 31) * (1.0f / 31.0f), float((v >> 5) & 31) * (1.0f / 31.0f), float(v & 31) * (1.0f / 31.0f),
                    (v & 0x8000) ? 1.0f : 0.0f);
                return;
            }
            case 1: out = ColorRGBA(1.0f, 1.0f, 1.0f, float(bytes.a) / 255.0f); return;
            default: out = Color32ToFloat(bytes); return;
        }
    }
    if (DecodeFloats(pixel, format, out))
        return;
    // White is still written for an unknown format, so the caller never sees an unset colour.
    LogError(kUnsupportedDecodeMessage);
    out = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
}

void DecodePixel32(const uint8_t* pixel, TextureFormat format, ColorRGBA32& out)
{
    // Byte formats are finished here without a trip through float. What follows is for the float
    // formats, whose values are clamped to 0..1 and rounded.
    if (DecodeBytes(pixel, format, out))
        return;
    ColorRGBA c;
    if (DecodeFloats(pixel, format, c))
    {
        out = FloatToColor32(c);
        return;
    }
    LogError(kUnsupportedDecodeMessage);
    out = ColorRGBA32(255, 255, 255, 255);
}

ColorRGBA DecodePixel(const uint8_t* pixel, TextureFormat format)
{
    ColorRGBA c;
    DecodePixel(pixel, format, c);
    return c;
}

ColorRGBA32 DecodePixel32(const uint8_t* pixel, TextureFormat format)
{
    ColorRGBA32 c;
    DecodePixel32(pixel, format, c);
    return c;
}

// Handles just the layouts with whole byte channels. Formats 3 and 8 drop alpha, and any other
// format logs an error and leaves the pixel untouched.
void EncodePixel32(uint8_t* p, const ColorRGBA32& c, TextureFormat format)
{
    switch (format)
    {
        case 3: p[0] = c.r, p[1] = c.g, p[2] = c.b; break;
        case 4: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
        case 5: p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b; break;
        case 8: p[0] = c.b, p[1] = c.g, p[2] = c.r; break;
        case 14: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a; break;
        case 1000: p[0] = c.a, p[1] = c.b, p[2] = c.g, p[3] = c.r; break;
        default: LogError(kUnsupportedEncodeMessage); break;
    }
}

// The reverse of DecodePixel, with the same channel order for each format. Integer layouts clamp
// and round, the plain float layouts store the value as given, and channels that a format lacks
// are dropped, so a round trip can lose them.
void EncodePixel(uint8_t* p, const ColorRGBA& c, TextureFormat format)
{
    switch (format)
    {
        case 1: p[0] = uint8_t(ToBits(c.a, 255.0f)); break;
        // Opaque red becomes 0xFF00, alpha in the top nibble and red below it, stored as the bytes
        // 0x00, 0xFF.
        case 2: StorePixelWord16(p, (ToBits(c.a, 15.0f) << 12) | (ToBits(c.r, 15.0f) << 8) | (ToBits(c.g, 15.0f) << 4) | ToBits(c.b, 15.0f)); break;
        case 13: StorePixelWord16(p, (ToBits(c.r, 15.0f) << 12) | (ToBits(c.g, 15.0f) << 8) | (ToBits(c.b, 15.0f) << 4) | ToBits(c.a, 15.0f)); break;
        case 3: case 4: case 5: case 8: case 14: case 1000: EncodePixel32(p, FloatToColor32(c), format); break;
        case 6: StoreFloat(p, 0, c.a), StoreFloat(p, 1, c.r), StoreFloat(p, 2, c.g), StoreFloat(p, 3, c.b); break;
        case 7: StorePixelWord16(p, (ToBits(c.r, 31.0f) << 11) | (ToBits(c.g, 63.0f) << 5) | ToBits(c.b, 31.0f)); break;
        case 15: StoreHalf(p, 0, c.r); break;
        case 16: StoreHalf(p, 0, c.r), StoreHalf(p, 1, c.g); break;
        case 17: StoreHalf(p, 0, c.r), StoreHalf(p, 1, c.g), StoreHalf(p, 2, c.b), StoreHalf(p, 3, c.a); break;
        case 18: StoreFloat(p, 0, c.r); break;
        case 19: StoreFloat(p, 0, c.r), StoreFloat(p, 1, c.g); break;
        case 20: StoreFloat(p, 0, c.r), StoreFloat(p, 1, c.g), StoreFloat(p, 2, c.b), StoreFloat(p, 3, c.a); break;
        case 23: StoreFloat(p, 0, c.r), StoreFloat(p, 1, c.g), StoreFloat(p, 2, c.b); break;
        case 22:
        {
            const uint32_t word = FloatToRGB9E5(c.r, c.g, c.b);
            memcpy(p, &word, 4);
            break;
        }
        // The weights add up to 1, so white stays 255; pure green gives 0.587 * 255 = 149.7,
        // stored as 150.
        case 1001: p[0] = uint8_t(ToBits(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 255.0f)); break;
        // Alpha is cut to one bit with the threshold at one half: 0.5 + 0.5 truncates to 1, while
        // 0.4 + 0.5 truncates to 0.
        case 1002: StorePixelWord16(p, (uint32_t(Saturate(c.a) + 0.5f) << 15) | (ToBits(c.r, 31.0f) << 10) | (ToBits(c.g, 31.0f) << 5) | ToBits(c.b, 31.0f)); break;
        default: LogError(kUnsupportedEncodeMessage); break;
    }
}

// Brings a coordinate into 0..n-1. Mode 0 repeats the image and any other mode clamps to the
// nearest edge. A size of 0 gives 0, which is not a valid pixel, so callers need a non-empty
// image.
int32_t WrapPixelCoordinate(int32_t c, int32_t n, int wrapMode)
{
    if (c >= 0 && c < n)
        return c;
    if (wrapMode != 0)
        return n < 1 || c < 0 ? 0 : std::min(c, n - 1);
    if (n == 0)
        return 0;
    // Division truncates toward zero, so a negative coordinate is lifted by one size more than the
    // quotient says. With n = 4, -1 becomes 3, while -4 becomes 4, which the remainder below then
    // turns into 0.
    if (c < 0)
        c = int32_t(int64_t(c) + int64_t(1 - c / n) * n);
    return c % n;
}

// Steps between rows by the image's own row size, so unlike PixelAddress it also works on images
// whose rows are padded. Both coordinates are wrapped first and so may lie outside the image.
void ImageReference::SetImagePixel(int32_t x, int32_t y, int wrapU, int wrapV, const ColorRGBA& color)
{
    x = WrapPixelCoordinate(x, m_Width, wrapU);
    y = WrapPixelCoordinate(y, m_Height, wrapV);
    EncodePixel(m_Image + int64_t(y) * m_RowBytes + int64_t(x) * GetBytesPerPixel(m_Format), color, m_Format);
}

// Decodes the whole blocks that cover the rectangle. The rectangle must already lie inside the
// image. The caller owns the result, must test pixels for null after a failed allocation, and
// releases it with FreeDecompressedRegion.
DecompressedRegion DecompressImageRegion(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
    int32_t w, int32_t h)
{
    // Format 24 is decoded to four floats per pixel and the others to four bytes. The isFloat flag
    // records which, and the readers rely on it to interpret the memory.
    const TextureFormat decodedFormat = format == 24 ? 20 : 4;
    DecompressedRegion region = {nullptr, 4, 0, format == 24};
    const size_t pixelBytes = GetBytesPerPixel(decodedFormat);
    // Formats 30 to 33 are decoded whole however small the rectangle is. The others take this path
    // only when the entire image is asked for.
    if ((format >= 30 && format <= 33) || (x == 0 && y == 0 && w == width && h == height))
    {
        // The whole image, in rows padded to whole blocks (every block is written whole).
        const int32_t paddedWidth = (width + 3) & ~3;
        // Rounds up to a multiple of 4: a height of 5 becomes 8, and 8 stays 8.
        const int32_t paddedHeight = (height + 3) & ~3;
        region.pixels = static_cast<uint8_t*>(MallocWithLabel(size_t(paddedWidth) * size_t(paddedHeight) * pixelBytes, 16, kMemTempAlloc));
        region.blockEdge = paddedWidth;
        region.width = paddedWidth;
        // A failed decode leaves zeros, so that callers don't read uninitialised memory.
        if (region.pixels != nullptr && !DecompressNativeTextureFormat(format, decodedFormat, width, height, data, paddedWidth, paddedHeight, region.pixels))
            memset(region.pixels, 0, size_t(paddedWidth) * size_t(paddedHeight) * pixelBytes);
        return region;
    }
    const int32_t edge = 4;
    // The start rounds down to a block edge and the end rounds up: x = 6 with w = 5 gives x0 = 4
    // and an end of 12, hence a region 8 pixels wide. The sum is made in 64 bits so that it can't
    // overflow before the division.
    const int32_t x0 = x / edge * edge;
    const int32_t y0 = y / edge * edge;
    const int32_t regionWidth = int32_t((int64_t(x) + w + edge - 1) / edge * edge) - x0;
    const int32_t regionHeight = int32_t((int64_t(y) + h + edge - 1) / edge * edge) - y0;
    region.width = regionWidth;
    region.pixels = static_cast<uint8_t*>(MallocWithLabel(size_t(CalculateImageSize(regionWidth, regionHeight, decodedFormat)), 16, kMemTempAlloc));
    if (region.pixels == nullptr)
        return region;
    // The bytes taken by the blocks left of the region within one row of blocks. As x0 is a
    // multiple of 4, this falls on a block boundary.
    const uint64_t left = CalculateImageSize(x0, edge, format);
    for (int32_t r = y0; r < y0 + regionHeight; r += edge)
    {
        // Skips the block rows above r. An image narrower than 4 pixels still stores a full block
        // per row, hence the minimum width.
        const uint8_t* blocks = data + left + CalculateImageSize(std::max(edge, width), r, format);
        // One row of blocks at a time, because the source rows are as long as the full image while
        // the output rows are only as long as the region.
        DecompressNativeTextureFormat(format, decodedFormat, regionWidth, edge, blocks, regionWidth, edge,
            region.pixels + size_t(r - y0) * size_t(regionWidth) * pixelBytes);
    }
    return region;
}

// Clearing the pointer makes a second call on the same region harmless.
void FreeDecompressedRegion(DecompressedRegion& region)
{
    if (region.pixels != nullptr)
        FreeWithLabel(region.pixels, kMemTempAlloc);
    region.pixels = nullptr;
}

// Wrapping comes first, so the decompressor and the address calculation see only coordinates
// inside a non-empty image. For a block format each call decodes and frees a block for one pixel,
// which makes GetImagePixels the cheaper choice for areas.
ColorRGBA GetImagePixel(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, int32_t x, int32_t y)
{
    x = WrapPixelCoordinate(x, width, wrapU);
    y = WrapPixelCoordinate(y, height, wrapV);
    if (IsBlockDecodable(format))
    {
        DecompressedRegion region = DecompressImageRegion(data, width, height, format, x, y, 1, 1);
        if (region.pixels == nullptr)
            return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        const ColorRGBA c = RegionPixel(region, x, y);
        FreeDecompressedRegion(region);
        return c;
    }
    if (IsOtherCompressed(format) || !IsImageFormat(format))
    {
        LogError(kUnsupportedDecodeMessage);
        return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return DecodePixel(PixelAddress(data, width, format, x, y), format);
}

// Follows GetImagePixel step by step but returns bytes, so float sources are clamped to 0..1.
ColorRGBA32 GetImagePixel32(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, int32_t x,
    int32_t y)
{
    x = WrapPixelCoordinate(x, width, wrapU);
    y = WrapPixelCoordinate(y, height, wrapV);
    if (IsBlockDecodable(format))
    {
        DecompressedRegion region = DecompressImageRegion(data, width, height, format, x, y, 1, 1);
        if (region.pixels == nullptr)
            return ColorRGBA32(255, 255, 255, 255);
        const ColorRGBA32 c = RegionPixel32(region, x, y);
        FreeDecompressedRegion(region);
        return c;
    }
    if (IsOtherCompressed(format) || !IsImageFormat(format))
    {
        LogError(kUnsupportedDecodeMessage);
        return ColorRGBA32(255, 255, 255, 255);
    }
    return DecodePixel32(PixelAddress(data, width, format, x, y), format);
}

// Pixel positions are taken at whole coordinates, without a half-pixel shift. With a width of 4, u
// = 0.5 lands on 2.0 and returns column 2 unmixed, while u = 0.625 lands on 2.5 and mixes columns
// 2 and 3 equally.
ColorRGBA GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, float u,
    float v)
{
    const float fx = u * float(width), fy = v * float(height);
    // Floor and not truncation, so the weights stay between 0 and 1 for negative positions: -0.4
    // gives column -1 with weight 0.6.
    const float floorX = std::floor(fx), floorY = std::floor(fy);
    const int32_t x0 = int32_t(floorX), y0 = int32_t(floorY);
    const float tx = fx - floorX, ty = fy - floorY;
    ColorRGBA t00, t10, t01, t11;
    if (IsOtherCompressed(format))
    {
        LogError(kUnsupportedDecodeMessage);
        return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (IsBlockDecodable(format))
    {
        // When all four neighbours lie inside the image, one region read serves them all. At the
        // borders each neighbour has to be wrapped on its own, since the right or lower one may
        // come from the opposite edge.
        if (x0 >= 0 && y0 >= 0 && x0 + 1 < width && y0 + 1 < height)
        {
            ColorRGBA four[4];
            GetImagePixels(data, width, height, format, x0, y0, 2, 2, four);
            t00 = four[0], t10 = four[1], t01 = four[2], t11 = four[3];
        }
        else
        {
            t00 = GetImagePixel(data, width, height, format, wrapU, wrapV, x0, y0);
            t10 = GetImagePixel(data, width, height, format, wrapU, wrapV, x0 + 1, y0);
            t01 = GetImagePixel(data, width, height, format, wrapU, wrapV, x0, y0 + 1);
            t11 = GetImagePixel(data, width, height, format, wrapU, wrapV, x0 + 1, y0 + 1);
        }
    }
    else
    {
        // Each axis is wrapped separately before any address is formed, so a repeated image blends
        // its last column with its first.
        const int32_t xa = WrapPixelCoordinate(x0, width, wrapU), xb = WrapPixelCoordinate(x0 + 1, width, wrapU);
        const int32_t ya = WrapPixelCoordinate(y0, height, wrapV), yb = WrapPixelCoordinate(y0 + 1, height, wrapV);
        t00 = DecodePixel(PixelAddress(data, width, format, xa, ya), format);
        t10 = DecodePixel(PixelAddress(data, width, format, xb, ya), format);
        t01 = DecodePixel(PixelAddress(data, width, format, xa, yb), format);
        t11 = DecodePixel(PixelAddress(data, width, format, xb, yb), format);
    }
    ColorRGBA out;
    // Blends along x within each row, then between the two rows by ty. The four weights add up to
    // 1, so a flat area keeps its colour apart from float rounding.
    for (int c = 0; c < 4; ++c)
        out[c] = (t11[c] * tx + t01[c] * (1.0f - tx)) * ty + (t10[c] * tx + t00[c] * (1.0f - tx)) * (1.0f - ty);
    return out;
}

// Writes a packed, row by row array of colours into the rectangle. Every check comes before the
// first write, so false means the image is unchanged. Compressed formats are refused, since one
// pixel can't be replaced without encoding its block again.
bool SetImagePixels(uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t arraySize, const ColorRGBA* colors)
{
    if (IsBlockDecodable(format) || IsOtherCompressed(format))
    {
        LogError(kUnsupportedEncodeMessage);
        return false;
    }
    if (width < 1 || height < 1)
    {
        LogError("Width and height must be positive");
        return false;
    }
    // Counted in 64 bits: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass the
    // array size test.
    const int64_t count = int64_t(width) * height;
    if (count > INT32_MAX || arraySize < count)
    {
        LogError("Array size must be at least width*height");
        return false;
    }
    // width > imageWidth - x rather than x + width > imageWidth: a script's x near 2^31
    // must not wrap.
    if (x < 0 || y < 0 || width > imageWidth - x || height > imageHeight - y)
    {
        LogError("Texture rectangle is out of bounds");
        return false;
    }
    // EncodePixel handles each format listed, so its own error branch can't be reached from the
    // loop below.
    switch (format)
    {
        case 1: case 3: case 4: case 5: case 7: case 15: case 16: case 17: case 18: case 19: case 20: case 22: break;
        default: LogError(kUnsupportedEncodeMessage); return false;
    }
    const size_t bytesPerPixel = GetBytesPerPixel(format);
    for (int32_t row = 0; row < height; ++row)
    {
        // The address helper takes and returns const memory. Casting that away is valid here
        // because data came in as writable.
        uint8_t* line = const_cast<uint8_t*>(PixelAddress(data, imageWidth, format, x, y + row));
        for (int32_t column = 0; column < width; ++column)
            EncodePixel(line + size_t(column) * bytesPerPixel, colors[size_t(row) * size_t(width) + size_t(column)], format);
    }
    return true;
}

bool GetImagePixels(const uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y,
    int32_t width, int32_t height, ColorRGBA* colors)
{
    return GetImagePixelsTemplate(data, imageWidth, imageHeight, format, x, y, width, height, colors, CopyRegion,
        [format](const uint8_t* p) { return DecodePixel(p, format); });
}

bool GetImagePixels32(const uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y,
    int32_t width, int32_t height, ColorRGBA32* colors)
{
    return GetImagePixelsTemplate(data, imageWidth, imageHeight, format, x, y, width, height, colors, CopyRegion32,
        [format](const uint8_t* p) { return DecodePixel32(p, format); });
}

// The decoded area must start at the block that holds (x, y). The remainder is taken of the corner
// only and the row and column are added afterwards, so the copy can cross blocks. With x = 6, y =
// 1, an edge of 4 and a decoded width of 8, the first pixel is 1 * 8 + 2 = 10, which is float 40.
void ConvertFloatRegionToRGBA32(const float* decoded, int32_t x, int32_t y, int32_t blockEdge, int32_t decodedWidth, int32_t width,
    int32_t height, ColorRGBA32* out)
{
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
        {
            const float* f = decoded + (size_t(y % blockEdge + row) * size_t(decodedWidth) + size_t(x % blockEdge + column)) * 4;
            out[size_t(row) * size_t(width) + size_t(column)] = FloatToColor32(ColorRGBA(f[0], f[1], f[2], f[3]));
        }
}
