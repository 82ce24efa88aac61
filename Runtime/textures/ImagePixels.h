#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// Single pixels and rectangles of raw pixel data in any format, for the script pixel
// calls: decode to float or 32-bit colours, encode from float colours, wrap (wrap mode
// 0) or clamp coordinates, and read the DXT/BC formats by decoding only the blocks
// that are needed. Unsupported formats log an error and read or write nothing. Pure
// functions over caller memory; scratch from the calling thread's "TempAlloc".

ColorRGBA DecodePixel(const uint8_t* pixel, TextureFormat format);
ColorRGBA32 DecodePixel32(const uint8_t* pixel, TextureFormat format);
void DecodePixel(const uint8_t* pixel, TextureFormat format, ColorRGBA& out);
void DecodePixel32(const uint8_t* pixel, TextureFormat format, ColorRGBA32& out);
void EncodePixel(uint8_t* pixel, const ColorRGBA& color, TextureFormat format);
// RGB24, RGBA32, ARGB32, BGR24, BGRA32 and ABGR32 only.
void EncodePixel32(uint8_t* pixel, const ColorRGBA32& color, TextureFormat format);

// c unchanged inside [0, n - 1]; otherwise clamped, or with repeat (wrap mode 0)
// wrapped: -1 and -5 land on 3 in a row of 4.
int32_t WrapPixelCoordinate(int32_t c, int32_t n, int wrapMode);

ColorRGBA GetImagePixel(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, int32_t x, int32_t y);
ColorRGBA32 GetImagePixel32(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, int32_t x,
    int32_t y);
// u = i / width lands on pixel i (no half-pixel offset).
ColorRGBA GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int wrapU, int wrapV, float u,
    float v);

// Decoded pixels of the block-aligned area around a rectangle (or the whole image).
// The pixels belong to the caller ("TempAlloc", FreeDecompressedRegion).
struct DecompressedRegion
{
    uint8_t* pixels;
    int32_t blockEdge;
    int32_t width;
    bool isFloat;
};
DecompressedRegion DecompressImageRegion(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
    int32_t w, int32_t h);
void FreeDecompressedRegion(DecompressedRegion& region);

// Rectangles: colours row after row, width entries each, row 0 at image row y. Every
// refusal logs one message and returns false before anything is written.
bool SetImagePixels(uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t arraySize, const ColorRGBA* colors);
bool GetImagePixels(const uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y,
    int32_t width, int32_t height, ColorRGBA* colors);
bool GetImagePixels32(const uint8_t* data, int32_t imageWidth, int32_t imageHeight, TextureFormat format, int32_t x, int32_t y,
    int32_t width, int32_t height, ColorRGBA32* colors);
void ConvertFloatRegionToRGBA32(const float* decoded, int32_t x, int32_t y, int32_t blockEdge, int32_t decodedWidth, int32_t width,
    int32_t height, ColorRGBA32* out);
