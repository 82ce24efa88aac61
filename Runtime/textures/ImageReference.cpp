#include "Runtime/textures/ImageReference.h"

#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const int32_t exponent = (half >> 10) & 0x1f;
    const uint32_t mantissa = half & 0x3ffu;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(float(mantissa | 0x400u), exponent - 25);
    uint32_t bits;
    memcpy(&bits, &value, 4);
    bits |= sign;
    memcpy(&value, &bits, 4);
    return value;
}

// Round to nearest even, with overflow to infinity and gradual underflow.
uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u)
        return uint16_t(sign | 0x7e00u);
    if (magnitude >= 0x47800000u)
        return uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u)
    {
        // Below the smallest normal half: scaled into the subnormal range.
        float absolute;
        memcpy(&absolute, &magnitude, 4);
        return uint16_t(sign | uint16_t(std::nearbyint(absolute * 16777216.0f)));
    }
    const uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u) - (uint32_t(127 - 15) << 23);
    return uint16_t(sign | uint16_t(rounded >> 13));
}

uint32_t ReadPixelInteger(const uint8_t* pixel, int32_t bytes)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes && i < 4; ++i)
        value |= uint32_t(pixel[i]) << (8 * i);
    return value;
}

void WritePixelInteger(uint8_t* pixel, int32_t bytes, uint32_t value)
{
    for (int32_t i = 0; i < bytes && i < 4; ++i)
        pixel[i] = uint8_t(value >> (8 * i));
}

// A, R, G, B of one pixel.
void DecodePixel(const TexturePixelLayout& layout, const uint8_t* pixel, float out[4])
{
    for (int channel = 0; channel < 4; ++channel)
    {
        const TexturePixelChannel& c = layout.channels[channel];
        if (c.bits == 0)
        {
            out[channel] = channel == 0 ? 1.0f : 0.0f;
            continue;
        }
        if (layout.isFloat32)
        {
            memcpy(&out[channel], pixel + 4 * c.shift, 4);
        }
        else if (layout.isFloat16)
        {
            uint16_t half;
            memcpy(&half, pixel + 2 * c.shift, 2);
            out[channel] = HalfToFloat(half);
        }
        else
        {
            const uint32_t value = (ReadPixelInteger(pixel, layout.bytesPerPixel) & c.mask) >> c.shift;
            out[channel] = float(value) / float((1u << c.bits) - 1u);
        }
    }
}

void EncodePixel(const TexturePixelLayout& layout, const float in[4], uint8_t* pixel)
{
    if (layout.isFloat32 || layout.isFloat16)
    {
        for (int channel = 0; channel < 4; ++channel)
        {
            const TexturePixelChannel& c = layout.channels[channel];
            if (c.bits == 0)
                continue;
            if (layout.isFloat32)
            {
                memcpy(pixel + 4 * c.shift, &in[channel], 4);
            }
            else
            {
                const uint16_t half = FloatToHalf(in[channel]);
                memcpy(pixel + 2 * c.shift, &half, 2);
            }
        }
        return;
    }
    uint32_t value = 0;
    for (int channel = 0; channel < 4; ++channel)
    {
        const TexturePixelChannel& c = layout.channels[channel];
        if (c.bits == 0)
            continue;
        const float maximum = float((1u << c.bits) - 1u);
        const float clamped = std::min(std::max(in[channel], 0.0f), 1.0f);
        value |= (uint32_t(clamped * maximum + 0.5f) << c.shift) & c.mask;
    }
    WritePixelInteger(pixel, layout.bytesPerPixel, value);
}
} // namespace

void ImageReference::BlitImage(ImageReference& destination, const ImageReference& source, int)
{
    if (destination.m_Image == nullptr || source.m_Image == nullptr)
        return;
    const int32_t width = std::min(destination.m_Width, source.m_Width);
    const int32_t height = std::min(destination.m_Height, source.m_Height);
    if (width <= 0 || height <= 0)
        return;
    if (source.m_Format == destination.m_Format)
    {
        const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(width), source.m_Format);
        for (int32_t y = 0; y < height; ++y)
            memmove(destination.GetRowPtr(y), source.GetRowPtr(y), rowBytes);
        return;
    }
    // Formats without a record of their own would be read with the RGBA32 record's
    // pixel size: they are not converted.
    const TexturePixelLayout& unknown = GetTexturePixelLayout(-1);
    const TexturePixelLayout& from = GetTexturePixelLayout(source.m_Format);
    const TexturePixelLayout& to = GetTexturePixelLayout(destination.m_Format);
    if ((&from == &unknown && source.m_Format != 4) || (&to == &unknown && destination.m_Format != 4))
    {
        LogOutputWarning("No software conversion from texture format %s to %s\n", GetTextureFormatName(source.m_Format),
            GetTextureFormatName(destination.m_Format));
        return;
    }
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* in = source.GetRowPtr(y);
        uint8_t* out = destination.GetRowPtr(y);
        for (int32_t x = 0; x < width; ++x)
        {
            float pixel[4];
            DecodePixel(from, in + size_t(x) * from.bytesPerPixel, pixel);
            EncodePixel(to, pixel, out + size_t(x) * to.bytesPerPixel);
        }
    }
}

bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t, int32_t,
    const void*, int32_t destinationWidth, int32_t destinationHeight, void* destination)
{
    if (destination != nullptr && destinationWidth > 0 && destinationHeight > 0)
    {
        const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(destinationWidth), destinationFormat);
        memset(destination, 0, rowBytes * size_t(destinationHeight));
    }
    LogOutputWarning("No software decoder for texture format %s: the image is left black\n", GetTextureFormatName(sourceFormat));
    return false;
}
