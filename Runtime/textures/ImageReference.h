#pragma once

#include "Runtime/textures/TextureFormat.h"

#include <cstdint>

// A view of pixel rows that someone else owns: what read-backs write into.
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

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    TextureFormat m_Format = 0;
    uint8_t* m_Image = nullptr;
};
