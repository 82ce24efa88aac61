/*
 * Manages the pixel buffer of Image and computes the byte sizes of images, mip chains and
 * block-compressed data. Allocate and Release are the only places that obtain and free a buffer;
 * the reformatting methods build a second Image and swap fields with it, so its destructor frees
 * the old pixels. Size, format and row bytes are set before Allocate, which reads them. The size
 * functions build on each other, from one image to one level to a chain, and count in 64 bits.
 */
#include "Runtime/textures/Image.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

namespace
{
// Capacity measure of a buffer: its rows plus one pixel of the format it was made for.
uint64_t ImageCapacity(int32_t width, int32_t height, TextureFormat format)
{
    // Negative sides count as 0. A 4 × 4 image at 4 bytes per pixel measures 64 + 4 = 68.
    const uint64_t bytesPerPixel = GetBytesPerPixel(format);
    return uint64_t(uint32_t(std::max(width, 0))) * bytesPerPixel * uint64_t(uint32_t(std::max(height, 0))) + bytesPerPixel;
}

int32_t FloorLog2(int32_t value)
{
    const uint32_t v = uint32_t(value);
    // __builtin_clz is undefined for 0, so 0 gives -1, which makes a mip count of 1 + -1 = 0 for
    // an empty size. For 5, 31 - 29 = 2.
    return v == 0 ? -1 : 31 - __builtin_clz(v);
}

uint64_t CeilDiv(int64_t value, int64_t divisor)
{
    // Partial blocks count as whole ones: 5 pixels in blocks of 4 give (5 + 3) / 4 = 2. The 64-bit
    // sum cannot overflow for 32-bit sizes.
    return uint64_t((value + divisor - 1) / divisor);
}

int32_t CompressedBlockEdge(TextureFormat format)
{
    switch (format)
    {
        case 49: case 55: return 5;
        case 50: case 56: return 6;
        case 51: case 57: return 8;
        case 52: case 58: return 10;
        case 53: case 59: return 12;
        default: return 4;
    }
}

int32_t CompressedBlockBytes(TextureFormat format)
{
    switch (format)
    {
        case 10: case 26: case 34: case 35: case 41: case 42: case 45: case 46: return 8;
        default: return 16;
    }
}
} // namespace

Image::Image(int32_t width, int32_t height, TextureFormat format)
{
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), format));
    Allocate();
}

Image::Image(int32_t width, int32_t height, int32_t sourceRowBytes, TextureFormat format, const void* sourceData)
    : Image(width, height, format)
{
    if (sourceData != nullptr && m_Image != nullptr)
    {
        const ImageReference source(width, height, sourceRowBytes, format, static_cast<uint8_t*>(const_cast<void*>(sourceData)));
        BlitImage(*this, source, false, 0, false);
    }
}

Image::~Image()
{
    Release();
}

void Image::Allocate()
{
    // The old pointer is dropped without being freed, so a caller that holds a buffer has to call
    // Release first.
    m_Image = nullptr;
    if (!CheckImageFormatValid(m_Width, m_Height, m_Format))
        return;
    const size_t bytes = size_t(uint32_t(m_RowBytes)) * size_t(m_Height);
    const size_t padding = GetImagePaddingBytes(m_Format);
    m_Image = static_cast<uint8_t*>(MallocWithLabel(bytes + padding, 16, kMemNewDelete));
    if (m_Image != nullptr)
        memset(m_Image + bytes, 0, padding);
}

void Image::Release()
{
    if (m_Image != nullptr)
        FreeWithLabel(m_Image, kMemNewDelete);
    m_Image = nullptr;
}

void Image::Reallocate(int32_t width, int32_t height, TextureFormat format, bool shrink)
{
    // Must be read before the fields are overwritten below. It measures the current size and not
    // the block once allocated, so an image that shrank inside its buffer gets a new one when it
    // grows back.
    const uint64_t oldCapacity = uint64_t(uint32_t(std::max(m_RowBytes, 0))) * uint64_t(uint32_t(std::max(m_Height, 0))) + GetBytesPerPixel(m_Format);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), format));
    const uint64_t needed = ImageCapacity(width, height, format);
    // Going from 4 × 4 at 4 bytes (68) to 8 × 4 at 2 bytes (66) keeps the buffer without shrink
    // and replaces it with shrink.
    const bool renew = shrink ? needed != oldCapacity : needed > oldCapacity;
    if (!renew && m_Image != nullptr)
        return;
    Release();
    Allocate();
}

void Image::SetImage(const ImageReference& source, bool shrink)
{
    // Reallocate could free the very pixels the source points to, so the image itself or a view
    // starting at its buffer is left alone.
    if (&source == this || (m_Image != nullptr && source.GetImageData() == m_Image))
        return;
    Reallocate(source.GetWidth(), source.GetHeight(), source.GetFormat(), shrink);
    if (m_Image != nullptr && source.GetImageData() != nullptr)
        BlitImage(*this, source, false, 0, false);
}

void Image::ReformatImage(int32_t width, int32_t height, TextureFormat format, int blitMode)
{
    if (!NeedsReformat(width, height, format))
        return;
    // The old pixels are the blit's source, so they must live until after the swap; replacement
    // then frees them on leaving scope. If its allocation failed, this image ends with the new
    // size and null data.
    Image replacement(width, height, format);
    if (replacement.m_Image != nullptr && m_Image != nullptr)
        BlitImage(replacement, *this, false, blitMode, false);
    std::swap(m_Width, replacement.m_Width);
    std::swap(m_Height, replacement.m_Height);
    std::swap(m_RowBytes, replacement.m_RowBytes);
    std::swap(m_Format, replacement.m_Format);
    std::swap(m_Image, replacement.m_Image);
}

void Image::ReformatImage(const ImageReference& source, int32_t width, int32_t height, TextureFormat format, int blitMode)
{
    // The source may be a view of this image's own pixels, since the old buffer is freed only when
    // replacement goes out of scope.
    Image replacement(width, height, format);
    if (replacement.m_Image != nullptr && source.GetImageData() != nullptr)
        BlitImage(replacement, source, false, blitMode, false);
    std::swap(m_Width, replacement.m_Width);
    std::swap(m_Height, replacement.m_Height);
    std::swap(m_RowBytes, replacement.m_RowBytes);
    std::swap(m_Format, replacement.m_Format);
    std::swap(m_Image, replacement.m_Image);
}

uint64_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format)
{
    // A negative size would turn into a huge unsigned value in the casts below.
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    switch (format)
    {
        case 10: case 26: case 35:
            // A 5 × 5 image takes 2 × 2 blocks: 8 * 2 * 2 = 32 bytes.
            return 8 * CeilDiv(width, 4) * CeilDiv(height, 4);
        case 11: case 12: case 24: case 25: case 27: case 36: case 48: case 54:
            return 16 * CeilDiv(width, 4) * CeilDiv(height, 4);
        case 49: case 50: case 51: case 52: case 53:
        case 55: case 56: case 57: case 58: case 59:
        {
            // Format 49 has edge 5, so 11 × 11 pixels take 3 × 3 blocks, 144 bytes.
            const int32_t edge = CompressedBlockEdge(format);
            return 16 * CeilDiv(width, edge) * CeilDiv(height, edge);
        }
        case 30: case 31:
            // Small levels are charged at the minimum size: 4 × 4 counts as 16 × 8 at 2 bits per
            // pixel, 32 bytes.
            return (std::max<uint64_t>(w, 16) * std::max<uint64_t>(h, 8) * 2 + 7) / 8;
        case 32: case 33:
            return (std::max<uint64_t>(w, 8) * std::max<uint64_t>(h, 8) * 4 + 7) / 8;
        case 34: case 41: case 42: case 45: case 46: case 60:
            return (std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4) * 4 + 7) / 8;
        case 43: case 44: case 47: case 61:
            return std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4);
        case 21:
            return 2 * w * h;
        default:
            // In 64 bits: a 16384 × 16384 RGBAFloat image is 4 GiB.
            return h * (w * GetBytesPerPixel(format));
    }
}

uint64_t CalculateMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t mipLevel)
{
    // The mask keeps the shift count valid for a 32-bit value. Sides stop at 1, so level 2 of 8 ×
    // 2 is 2 × 1.
    const int32_t shift = mipLevel & 31;
    return CalculateImageSize(std::max(1, width >> shift), std::max(1, height >> shift), format);
}

uint64_t CalculateImageMipMapSize(int32_t width, int32_t height, TextureFormat format, int32_t mipCount)
{
    // Without this check a side of 0 would be raised to 1 for each level and give a size above 0.
    if (width == 0 || height == 0)
        return 0;
    uint64_t total = 0;
    for (int32_t level = 0; level < mipCount; ++level)
        total += CalculateMipLevelSize(width, height, format, level);
    return total;
}

uint64_t CalculateImageFullMipChainSize(int32_t width, int32_t height, TextureFormat format)
{
    if (width == 0 || height == 0)
        return 0;
    // The longer side sets the count: 8 × 2 gives 3 + 1 = 4 levels, 8 × 2, 4 × 1, 2 × 1 and 1 × 1.
    return CalculateImageMipMapSize(width, height, format, std::max(FloorLog2(width), FloorLog2(height)) + 1);
}

int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth)
{
    return 1 + std::max({FloorLog2(width), FloorLog2(height), FloorLog2(depth)});
}

void PadCompressedImageData(TextureFormat format, const void* source, int32_t sourceWidth, int32_t sourceHeight, void* destination,
    int32_t destinationWidth, int32_t destinationHeight, bool zeroPadding)
{
    // The destination must have at least as many blocks across and down as the source, because the
    // copy is not clipped. Format 10 from 4 × 4 to 8 × 8 has pitches of 8 and 16 bytes: 8 bytes
    // are copied, 8 zeroed, then one row of 16 zeroed.
    const int32_t edge = CompressedBlockEdge(format);
    const uint64_t blockBytes = uint64_t(CompressedBlockBytes(format));
    const uint64_t sourcePitch = CeilDiv(sourceWidth, edge) * blockBytes;
    const uint64_t destinationPitch = CeilDiv(destinationWidth, edge) * blockBytes;
    const uint64_t sourceRows = CeilDiv(sourceHeight, edge);
    const uint64_t destinationRows = CeilDiv(destinationHeight, edge);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (uint64_t row = 0; row < sourceRows; ++row)
    {
        memcpy(out, in, sourcePitch);
        // The comparison comes first because the unsigned difference would wrap around.
        if (zeroPadding && destinationPitch > sourcePitch)
            memset(out + sourcePitch, 0, destinationPitch - sourcePitch);
        in += sourcePitch;
        out += destinationPitch;
    }
    // By now out points just past the last copied block row.
    if (zeroPadding && destinationRows > sourceRows)
        memset(out, 0, (destinationRows - sourceRows) * destinationPitch);
}

void ConvertDXT1BlocksToDXT5(const void* source, int32_t width, int32_t height, void* destination, int32_t destinationWidth)
{
    const uint64_t blocksAcross = CeilDiv(width, 4);
    const uint64_t blocksDown = CeilDiv(height, 4);
    const uint64_t destinationPitch = CeilDiv(destinationWidth, 4) * 16;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* row = static_cast<uint8_t*>(destination);
    for (uint64_t by = 0; by < blocksDown; ++by)
    {
        uint8_t* out = row;
        for (uint64_t bx = 0; bx < blocksAcross; ++bx)
        {
            // Both alpha endpoints are 255 and each 3-bit index is 7, which DXT5 decodes as 255
            // when the first endpoint is not the larger. The colour half follows unchanged. Output
            // grows twice as fast as input, so the conversion cannot run in place.
            memset(out, 0xFF, 8);
            memcpy(out + 8, in, 8);
            in += 8;
            out += 16;
        }
        row += destinationPitch;
    }
}
