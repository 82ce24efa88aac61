#pragma once

#include "Runtime/textures/TextureFormat.h"

#include <cstdint>

// A view of pixel rows that someone else owns: what read-backs write into and the
// software converters read and write.
class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, uint8_t* data)
        : m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Format(format), m_Image(data)
    {
    }

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    TextureFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int32_t row) const { return m_Image + int64_t(row) * m_RowBytes; }

    // Copies source into destination with pixel-format conversion between the formats
    // of the pixel-layout table: the overlapping region, clipped to the smaller width
    // and height; nothing when either has no data. Each channel goes through a float
    // in 0..1 (floats unclamped), so equal layouts copy exactly; a channel the source
    // lacks reads as 0 (alpha as 1).
    // Resampling to the destination's size (modes 1 and 2) is not part of this copy
    // yet: every mode copies the overlapping region.
    static void BlitImage(ImageReference& destination, const ImageReference& source, int mode);

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    TextureFormat m_Format = 0;
    uint8_t* m_Image = nullptr;
};

// Software decompression of block-compressed data into an uncompressed format. No
// block decoder is part of the player yet: the destination rows are zero-filled
// (width × bytes per pixel of the destination format each), the failure is logged,
// and the answer is false.
bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height,
    const void* source, int32_t destinationWidth, int32_t destinationHeight, void* destination);
