#pragma once

#include "Runtime/textures/ImageReference.h"

#include <cstdint>

// An image that owns its pixels: rows of width × bytes per pixel (no row alignment)
// in one block under "NewDelete", alignment 16, followed by GetImagePaddingBytes
// zeroed bytes that are never part of the image. Sizes or formats that allow no
// buffer leave data null. Not copyable; one owner, any thread.
class Image : public ImageReference
{
public:
    Image() = default;
    // The pixels are not initialised.
    Image(int32_t width, int32_t height, TextureFormat format);
    // Copies (converting) the pixels of the view {format, width, height,
    // sourceRowBytes, sourceData} when both have data.
    Image(int32_t width, int32_t height, int32_t sourceRowBytes, TextureFormat format, const void* sourceData);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A new buffer only when the old one is too small (with shrink: whenever the
    // size differs); the contents of a new buffer are not initialised.
    void Reallocate(int32_t width, int32_t height, TextureFormat format, bool shrink = false);
    // Takes the source's size and format (packed rows) and copies its pixels.
    void SetImage(const ImageReference& source, bool shrink = false);
    // Converts in place with the given blit mode; nothing when nothing changes.
    void ReformatImage(int32_t width, int32_t height, TextureFormat format, int blitMode);
    // The same from another image; this image's old buffer is only released.
    void ReformatImage(const ImageReference& source, int32_t width, int32_t height, TextureFormat format, int blitMode);

private:
    void Allocate();
    void Release();
};

// Bytes of one image in any texture format, in 64 bits; 0 when width or height is not
// positive and for the crunched formats.
uint64_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format);
// Bytes of one mip level of an image whose level 0 is width × height.
uint64_t CalculateMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t mipLevel);
// Bytes of mipCount levels, level 0 first; 0 for a width or height of 0.
uint64_t CalculateImageMipMapSize(int32_t width, int32_t height, TextureFormat format, int32_t mipCount);
// Bytes of the full chain down to 1 × 1.
uint64_t CalculateImageFullMipChainSize(int32_t width, int32_t height, TextureFormat format);
// Levels of a full chain: 1 + the largest floor(log2) of the three sizes; 0 for
// (0, 0, 0).
int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth);

// Copies block rows of compressed data into a wider and taller block image; with
// zeroPadding the rest of each row and the rows below are zeroed.
void PadCompressedImageData(TextureFormat format, const void* source, int32_t sourceWidth, int32_t sourceHeight, void* destination,
    int32_t destinationWidth, int32_t destinationHeight, bool zeroPadding);
// Widens DXT1 blocks to DXT5 blocks with an opaque alpha half.
void ConvertDXT1BlocksToDXT5(const void* source, int32_t width, int32_t height, void* destination, int32_t destinationWidth);
