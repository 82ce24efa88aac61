#pragma once

#include <cstdint>

// The asset-level texture formats (1-36 and 41-65 valid; 1000, 1001 and 1002 are the
// image routines' own formats) and the render-texture formats (0-27), with the
// properties the rest of the engine asks of them. Pure functions without state, any
// thread; a value outside the ranges answers the default (0, false, 1 or
// "Unsupported").
typedef int32_t TextureFormat;
typedef int32_t RenderTextureFormat;

uint32_t GetBytesPerPixel(TextureFormat format);
uint32_t GetRowBytesFromWidthAndFormat(uint32_t width, TextureFormat format);
constexpr uint32_t GetMaxBytesPerPixel()
{
    return 16;
}
// Bytes that owning images allocate and zero after their last row, so that row
// readers may run a little past the end: 16 for every format.
constexpr uint32_t GetImagePaddingBytes(TextureFormat)
{
    return 16;
}
bool IsValidTextureFormat(TextureFormat format);
// Texture sizes are rounded up to a multiple of it: (size + n - 1) & -n.
int32_t GetTextureFormatBlockSize(TextureFormat format);
int32_t GetMinimumMipSizeForFormat(TextureFormat format);
int32_t GetMinimumMipHeightForFormat(TextureFormat format);
bool HasAlphaTextureFormat(TextureFormat format);
bool IsAlphaOnlyTextureFormat(TextureFormat format);
bool IsHalfTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
bool IsHDRTextureFormat(TextureFormat format);
TextureFormat GetUncrunchedTextureFormat(TextureFormat format);
TextureFormat GetAlphaTextureFormat(TextureFormat format);
// Alpha 8 can be read back only on the OpenGL ES renderers (and renderer 16).
bool IsValidReadPixelsFormat(TextureFormat format, int32_t rendererType);
const char* GetTextureFormatName(TextureFormat format);
const char* GetTextureFormatFamilyName(TextureFormat format);

bool IsDepthRenderTextureFormat(RenderTextureFormat format);
bool IsHalfRenderTextureFormat(RenderTextureFormat format);
bool IsFloatRenderTextureFormat(RenderTextureFormat format);
bool IsHDRRenderTextureFormat(RenderTextureFormat format);

const char* GetColorSpaceName(int32_t colorSpace);
bool IsLinearColorSpace(int32_t colorSpace);

// Where each channel of an uncompressed pixel sits, for the software converters.
struct TexturePixelChannel
{
    int32_t bits;
    int32_t shift;
    uint32_t mask;
};

struct TexturePixelLayout
{
    uint8_t isInteger;
    uint8_t isFloat32;
    uint8_t isFloat16;
    int32_t bytesPerPixel;
    // A, R, G, B.
    TexturePixelChannel channels[4];
};

// The format's layout; the RGBA32 layout for every format without one.
const TexturePixelLayout& GetTexturePixelLayout(TextureFormat format);
