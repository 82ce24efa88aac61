/*
 * Clears chosen channels of an image to a colour and turns an image upside down, both in place.
 * ClearImagePixels packs the colour once from the format's channel masks, then merges it into the
 * pixels row by row. FlipImageRows swaps rows from both ends towards the middle. Both touch only
 * the pixel bytes of a row, not any padding after them.
 */
#include "Runtime/textures/ImageClearFlip.h"

#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

namespace
{
// Bits set in keep survive, and value must have none of them set. Pixel 0x1234 with keep 0xF000
// and value 0x0ABC becomes 0x1ABC. Going byte by byte allows 3-byte pixels and unaligned rows.
template<int Bytes>
void FillPixelsMasked(uint8_t* row, int32_t count, uint32_t value, uint32_t keep)
{
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t* p = row + size_t(i) * Bytes;
        uint32_t pixel = 0;
        for (int b = 0; b < Bytes; ++b)
            pixel |= uint32_t(p[b]) << (8 * b);
        pixel = value | (pixel & keep);
        for (int b = 0; b < Bytes; ++b)
            p[b] = uint8_t(pixel >> (8 * b));
    }
}

// Exchanges two rows of rowBytes bytes through a staging run; the swap unit of the
// layout does not change the bytes written.
void SwapRows(uint8_t* p, uint8_t* q, size_t rowBytes)
{
    uint8_t swap[256];
    for (size_t offset = 0; offset < rowBytes; offset += sizeof(swap))
    {
        // The last run may be shorter: 600 bytes go as 256, 256 and 88.
        const size_t n = std::min(sizeof(swap), rowBytes - offset);
        memcpy(swap, p + offset, n);
        memcpy(p + offset, q + offset, n);
        memcpy(q + offset, swap, n);
    }
}

// The colour byte placed so that its top bit lands on the channel mask's top bit.
uint32_t PlaceChannel(uint32_t byte, uint32_t mask)
{
    if (mask == 0)
        return 0;
    // Mask 0xF800 has top bit 15, so 0x84 becomes 0x8400 and, masked, 0x8000. Mask 0x1F has top
    // bit 4, so 0x84 >> 3 gives 0x10.
    const int top = 31 - __builtin_clz(mask);
    const uint32_t placed = top >= 7 ? byte << (top - 7) : byte >> (7 - top);
    return placed & mask;
}
} // namespace

void ClearImagePixels(ImageReference& image, const ColorRGBA32& color, int mask)
{
    const TextureFormat format = image.GetFormat();
    if (IsHalfTextureFormat(format) || IsFloatTextureFormat(format))
    {
        LogMessage("Clearing float images not supported in player", 0, "", 0, 1);
        return;
    }
    const TexturePixelLayout& layout = GetTexturePixelLayout(format);
    // Channels A, R, G, B take the colour bytes a, r, g, b.
    const uint32_t bytes[4] = {color.a, color.r, color.g, color.b};
    uint32_t value = 0;
    for (int channel = 0; channel < 4; ++channel)
        value |= PlaceChannel(bytes[channel], layout.channels[channel].mask);
    // Bit 1 of mask selects the colour channels and bit 2 alpha; with neither, the pixels are
    // written back unchanged.
    uint32_t writeMask = 0;
    if (mask & 1)
        writeMask |= layout.channels[1].mask | layout.channels[2].mask | layout.channels[3].mask;
    if (mask & 2)
        writeMask |= layout.channels[0].mask;
    const int32_t width = image.GetWidth();
    for (int32_t row = 0; row < image.GetHeight(); ++row)
    {
        uint8_t* line = image.GetRowPtr(row);
        switch (layout.bytesPerPixel)
        {
            case 1: FillPixelsMasked<1>(line, width, value & writeMask, ~writeMask); break;
            case 2: FillPixelsMasked<2>(line, width, value & writeMask, ~writeMask); break;
            case 3: FillPixelsMasked<3>(line, width, value & writeMask, ~writeMask); break;
            case 4: FillPixelsMasked<4>(line, width, value & writeMask, ~writeMask); break;
            // Other pixel sizes are left untouched.
            default: break;
        }
    }
}

void FlipImageRows(ImageReference& image)
{
    if (image.GetWidth() == 0 || image.GetHeight() == 0 || image.GetImageData() == nullptr)
        return;
    const size_t rowBytes = size_t(image.GetWidth()) * GetBytesPerPixel(image.GetFormat());
    uint8_t* p = image.GetRowPtr(0);
    uint8_t* q = image.GetRowPtr(image.GetHeight() - 1);
    // With 3 rows the pointers meet on the middle row, which stays; with 4 they cross after two
    // swaps.
    while (p < q)
    {
        SwapRows(p, q, rowBytes);
        p += image.GetRowBytes();
        q -= image.GetRowBytes();
    }
}
