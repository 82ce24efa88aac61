/*
 * Answers questions about texture and render-texture format numbers from hard-coded lists, ranges
 * and switches. Nothing ties these together, so a new format has to be added by hand to each
 * function, the name table and the layouts it concerns. Pixel layouts come from one table that is
 * filled during static initialisation and only read afterwards; the size, alpha and HDR answers do
 * not consult it.
 */
#include "Runtime/GfxDevice/TextureFormat.h"

#include <initializer_list>

namespace
{
bool InList(TextureFormat format, std::initializer_list<TextureFormat> list)
{
    for (TextureFormat entry : list)
    {
        if (entry == format)
            return true;
    }
    return false;
}

bool InRange(TextureFormat format, TextureFormat first, TextureFormat last)
{
    return format >= first && format <= last;
}

// Indexed by the format number, so an entry may not be moved or dropped. Formats such as 21 and 63
// are valid yet named "Unsupported", so the text is no validity test.
const char* const kTextureFormatNames[66] = {
    "Unsupported", "Alpha 8", "ARGB 16 bit", "RGB 24 bit", "RGBA 32 bit", "ARGB 32 bit", "ARGB float", "RGB 16 bit",
    "BGR 24 bit", "Alpha 16 bit", "RGB Compressed DXT1", "RGBA Compressed DXT3", "RGBA Compressed DXT5", "RGBA 16 bit",
    "BGRA 32 bit", "R Half", "RG Half", "RGBA Half", "R Float", "RG Float", "RGBA Float", "Unsupported", "Unsupported",
    "Unsupported", "RGB HDR Compressed BC6H", "RGB(A) Compressed BC7", "R Compressed BC4", "RG Compressed BC5",
    "RGB Crunched DXT1", "RGBA Crunched DXT5", "RGB Compressed PVRTC 2 bits", "RGBA Compressed PVRTC 2 bits",
    "RGB Compressed PVRTC 4 bits", "RGBA Compressed PVRTC 4 bits", "RGB Compressed ETC 4 bits", "RGB Compressed ATC 4 bits",
    "RGBA Compressed ATC 8 bits", "Unsupported", "Unsupported", "Unsupported", "Unsupported",
    "11-bit R Compressed EAC 4 bit", "11-bit signed R Compressed EAC 4 bit", "11-bit RG Compressed EAC 8 bit",
    "11-bit signed RG Compressed EAC 8 bit", "RGB Compressed ETC2 4 bits", "RGB + 1-bit Alpha Compressed ETC2 4 bits",
    "RGBA Compressed ETC2 8 bits", "RGB Compressed ASTC 4x4 block", "RGB Compressed ASTC 5x5 block",
    "RGB Compressed ASTC 6x6 block", "RGB Compressed ASTC 8x8 block", "RGB Compressed ASTC 10x10 block",
    "RGB Compressed ASTC 12x12 block", "RGBA Compressed ASTC 4x4 block", "RGBA Compressed ASTC 5x5 block",
    "RGBA Compressed ASTC 6x6 block", "RGBA Compressed ASTC 8x8 block", "RGBA Compressed ASTC 10x10 block",
    "RGBA Compressed ASTC 12x12 block", "RGB Compressed ETC 4 bits (3DS)", "RGBA Compressed ETC 8 bits (3DS)",
    "Unsupported", "Unsupported", "RGB Crunched ETC", "RGBA Crunched ETC2",
};

constexpr TexturePixelChannel kNone = {0, 0, 0};

TexturePixelLayout IntegerLayout(int32_t bytes, TexturePixelChannel a, TexturePixelChannel r, TexturePixelChannel g, TexturePixelChannel b)
{
    // Each mask is the channel's width in ones moved up by its shift: green of format 7 has 6 bits
    // at shift 5, and 0x3F << 5 = 0x7E0.
    return TexturePixelLayout{1, 0, 0, bytes, {a, r, g, b}};
}

// A float channel: the float's index in the pixel, or -1 when absent.
TexturePixelChannel FloatChannel(int index)
{
    // Here bits is 1 just to mark the channel as present, and shift is an element index rather
    // than a bit position: index 3 gives {1, 3, 0x8}. Code reading a layout has to look at
    // isInteger first.
    return index < 0 ? kNone : TexturePixelChannel{1, index, 1u << index};
}

TexturePixelLayout FloatLayout(bool half, int32_t bytes, int a, int r, int g, int b)
{
    // A channel's byte offset is its index times the element size: alpha at index 3 starts at byte
    // 6 in format 17 (halves) and at byte 12 in format 20 (floats).
    return TexturePixelLayout{0, uint8_t(half ? 0 : 1), uint8_t(half ? 1 : 0), bytes,
        {FloatChannel(a), FloatChannel(r), FloatChannel(g), FloatChannel(b)}};
}

struct PixelLayoutTable
{
    TexturePixelLayout rgba32;
    TexturePixelLayout layouts[66];
    TexturePixelLayout internal1000;
    TexturePixelLayout internal1002;
    // Marks the slots Set has filled; without it a format that has no layout would answer a zeroed
    // entry instead of rgba32.
    bool present[66] = {};

    void Set(TextureFormat format, const TexturePixelLayout& layout)
    {
        layouts[format] = layout;
        present[format] = true;
    }

    PixelLayoutTable()
    {
        // Has to come before Set(4) below, which copies it.
        rgba32 = IntegerLayout(4, {8, 24, 0xFF000000u}, {8, 0, 0xFFu}, {8, 8, 0xFF00u}, {8, 16, 0xFF0000u});
        Set(1, IntegerLayout(1, {8, 0, 0xFFu}, kNone, kNone, kNone));
        Set(2, IntegerLayout(2, {4, 12, 0xF000u}, {4, 8, 0xF00u}, {4, 4, 0xF0u}, {4, 0, 0xFu}));
        Set(3, IntegerLayout(3, kNone, {8, 0, 0xFFu}, {8, 8, 0xFF00u}, {8, 16, 0xFF0000u}));
        Set(4, rgba32);
        Set(5, IntegerLayout(4, {8, 0, 0xFFu}, {8, 8, 0xFF00u}, {8, 16, 0xFF0000u}, {8, 24, 0xFF000000u}));
        Set(6, FloatLayout(false, 16, 0, 1, 2, 3));
        Set(7, IntegerLayout(2, kNone, {5, 11, 0xF800u}, {6, 5, 0x7E0u}, {5, 0, 0x1Fu}));
        Set(8, IntegerLayout(3, kNone, {8, 16, 0xFF0000u}, {8, 8, 0xFF00u}, {8, 0, 0xFFu}));
        Set(13, IntegerLayout(2, {4, 0, 0xFu}, {4, 12, 0xF000u}, {4, 8, 0xF00u}, {4, 4, 0xF0u}));
        Set(14, IntegerLayout(4, {8, 24, 0xFF000000u}, {8, 16, 0xFF0000u}, {8, 8, 0xFF00u}, {8, 0, 0xFFu}));
        Set(15, FloatLayout(true, 2, -1, 0, -1, -1));
        Set(16, FloatLayout(true, 4, -1, 0, 1, -1));
        Set(17, FloatLayout(true, 8, 3, 0, 1, 2));
        Set(18, FloatLayout(false, 4, -1, 0, -1, -1));
        Set(19, FloatLayout(false, 8, -1, 0, 1, -1));
        Set(20, FloatLayout(false, 16, 3, 0, 1, 2));
        const TexturePixelLayout twoChannels = IntegerLayout(2, kNone, {8, 8, 0xFF00u}, {8, 0, 0xFFu}, kNone);
        Set(21, twoChannels);
        Set(62, twoChannels);
        Set(23, FloatLayout(false, 12, -1, 0, 1, 2));
        Set(63, IntegerLayout(1, kNone, {8, 0, 0xFFu}, kNone, kNone));
        internal1000 = IntegerLayout(4, {8, 0, 0xFFu}, {8, 24, 0xFF000000u}, {8, 16, 0xFF0000u}, {8, 8, 0xFF00u});
        internal1002 = IntegerLayout(2, {1, 15, 0x8000u}, {5, 10, 0x7C00u}, {5, 5, 0x3E0u}, {5, 0, 0x1Fu});
    }
};

// Built by the static initialiser, before main.
const PixelLayoutTable s_PixelLayouts;
}

uint32_t GetBytesPerPixel(TextureFormat format)
{
    switch (format)
    {
        case 1: case 63: case 1001: return 1;
        case 2: case 7: case 9: case 13: case 15: case 21: case 62: case 1002: return 2;
        case 3: case 8: return 3;
        case 4: case 5: case 14: case 16: case 18: case 22: case 1000: return 4;
        case 17: case 19: return 8;
        case 23: return 12;
        case 6: case 20: return 16;
        // Block-compressed formats also end here, so a caller that divides by the result has to
        // rule out 0.
        default: return 0;
    }
}

uint32_t GetRowBytesFromWidthAndFormat(uint32_t width, TextureFormat format)
{
    // Rows are tightly packed: 100 pixels of format 3 take 300 bytes. The product is 32-bit, so at
    // 16 bytes a pixel the width must stay below 2^28.
    return width * GetBytesPerPixel(format);
}

bool IsValidTextureFormat(TextureFormat format)
{
    return InRange(format, 1, 36) || InRange(format, 41, 65);
}

int32_t GetTextureFormatBlockSize(TextureFormat format)
{
    // The result has to stay a power of two for the rounding mask to work: a width of 10 becomes
    // (10 + 3) & -4 = 12. PVRTC and ASTC formats answer 1, which leaves sizes unchanged.
    if (InRange(format, 10, 12) || InRange(format, 24, 29) || InRange(format, 34, 36) || InRange(format, 41, 47) || format == 64 || format == 65)
        return 4;
    return 1;
}

int32_t GetMinimumMipSizeForFormat(TextureFormat format)
{
    if (format == 30 || format == 31)
        return 16;
    if (InList(format, {32, 33, 60, 61}))
        return 8;
    if (InRange(format, 10, 12) || InRange(format, 24, 27) || InRange(format, 34, 36) || InRange(format, 41, 47) || format == 64 || format == 65)
        return 4;
    return 1;
}

int32_t GetMinimumMipHeightForFormat(TextureFormat format)
{
    // The two 2-bit PVRTC formats are the only ones whose smallest level is not square: 16 wide, 8
    // high.
    if (format == 30 || format == 31)
        return 8;
    return GetMinimumMipSizeForFormat(format);
}

bool HasAlphaTextureFormat(TextureFormat format)
{
    return InList(format, {1, 2, 4, 5, 6, 9, 11, 12, 13, 14, 17, 20, 25, 29, 31, 33, 36, 46, 47, 61, 65}) || InRange(format, 54, 59);
}

bool IsAlphaOnlyTextureFormat(TextureFormat format)
{
    return format == 1;
}

bool IsHalfTextureFormat(TextureFormat format)
{
    return InRange(format, 15, 17);
}

bool IsFloatTextureFormat(TextureFormat format)
{
    return InList(format, {6, 18, 19, 20, 23});
}

bool IsHDRTextureFormat(TextureFormat format)
{
    // Format 21 splits the ranges, as it holds 8-bit channels. Formats 22 and 24 count as HDR
    // though neither IsHalfTextureFormat nor IsFloatTextureFormat accepts them.
    return format == 6 || InRange(format, 15, 20) || InRange(format, 22, 24);
}

TextureFormat GetUncrunchedTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case 28: return 10;
        case 29: return 12;
        case 64: return 34;
        case 65: return 47;
        default: return format;
    }
}

TextureFormat GetAlphaTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case 3: case 8: return 5;
        case 7: return 2;
        case 10: return 12;
        case 30: return 31;
        case 32: return 33;
        // Plain ETC1 carries no alpha, so the 4-bit format goes to uncompressed ARGB 16 bit, at
        // four times the memory.
        case 34: return 2;
        case 35: return 36;
        case 45: return 47;
        case 60: return 61;
        // An unchanged answer does not promise alpha: the opaque formats 24 and 48 come back as
        // they are.
        default: return format;
    }
}

bool IsValidReadPixelsFormat(TextureFormat format, int32_t rendererType)
{
    if (InList(format, {3, 4, 5, 6, 17, 20}))
        return true;
    if (format == 1)
        return rendererType == 8 || rendererType == 11 || rendererType == 16;
    return false;
}

const char* GetTextureFormatName(TextureFormat format)
{
    if (format < 0 || format > 65)
        return "Unsupported";
    return kTextureFormatNames[format];
}

const char* GetTextureFormatFamilyName(TextureFormat format)
{
    if (InRange(format, 48, 59))
        return "ASTC";
    switch (format)
    {
        case 10: return "DXT1";
        case 11: return "DXT3";
        case 12: return "DXT5";
        case 24: return "BC6H";
        case 25: return "BC7";
        case 26: return "BC4";
        case 27: return "BC5";
        case 28: case 29: case 64: case 65: return "Crunch";
        case 30: case 31: case 32: case 33: return "PVRTC";
        case 34: return "ETC1";
        case 35: case 36: return "ATC";
        case 41: case 42: case 43: case 44: return "EAC";
        case 45: case 46: case 47: return "ETC2";
        case 60: case 61: return "ETC1 (3DS)";
        // Numbers that are no format, such as 37, land here too.
        default: return "Uncompressed";
    }
}

bool IsDepthRenderTextureFormat(RenderTextureFormat format)
{
    return format == 1 || format == 3;
}

bool IsHalfRenderTextureFormat(RenderTextureFormat format)
{
    // Render-texture numbers are a set of their own: 2 is a half format here but ARGB 16 bit among
    // the texture formats. Both types are int32_t, so the compiler does not catch a mix-up.
    return InList(format, {2, 13, 15});
}

bool IsFloatRenderTextureFormat(RenderTextureFormat format)
{
    return InList(format, {11, 12, 14});
}

bool IsHDRRenderTextureFormat(RenderTextureFormat format)
{
    // The half and float lists above joined, plus 22; a format added to either belongs here as
    // well.
    return InList(format, {2, 11, 12, 13, 14, 15, 22});
}

const char* GetColorSpaceName(int32_t colorSpace)
{
    if (colorSpace == 0)
        return "Linear";
    if (colorSpace == 1)
        return "sRGB";
    return "Unsupported";
}

bool IsLinearColorSpace(int32_t colorSpace)
{
    // False covers unknown values too, so it does not imply sRGB.
    return colorSpace == 0;
}

// The reference points into the static table and stays good for the life of the program. Another
// file's static initialiser must not call this, since the table may still be zeroed then.
const TexturePixelLayout& GetTexturePixelLayout(TextureFormat format)
{
    if (format == 1000)
        return s_PixelLayouts.internal1000;
    if (format == 1002)
        return s_PixelLayouts.internal1002;
    if (format >= 0 && format <= 65 && s_PixelLayouts.present[format])
        return s_PixelLayouts.layouts[format];
    return s_PixelLayouts.rgba32;
}
