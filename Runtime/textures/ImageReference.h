#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// True for format numbers up to 8, 13 to 23, 62, 63, 1000 and 1002: the formats whose
// pixels image views, owning images and mipmap building address one by one.
bool IsImageFormat(TextureFormat format);
// Width and height positive and an image format.
bool CheckImageFormatValid(int32_t width, int32_t height, TextureFormat format);

// A view of pixel rows that someone else owns, copied by value. Data is kept only when
// width and height are positive and the format is an image format (otherwise the view
// keeps its size and format with null data). The pitch may be negative: a vertically
// flipped view starts at the last row. Views are not locked; any thread, one writer
// per row.
class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, uint8_t* data)
        : m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Format(format),
          m_Image(CheckImageFormatValid(width, height, format) ? data : nullptr)
    {
    }
    // The view of the device's record (kept as the other constructor keeps its data).
    explicit ImageReference(const GfxPixelBuffer& buffer)
        : ImageReference(buffer.width, buffer.height, buffer.rowBytes, buffer.format, buffer.data)
    {
    }
    // A view without data; the pitch is width × bytes per pixel.
    ImageReference(int32_t width, int32_t height, TextureFormat format)
        : m_Width(width), m_Height(height), m_RowBytes(int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), format))), m_Format(format)
    {
    }

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    TextureFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int32_t row) const { return m_Image + int64_t(row) * m_RowBytes; }

    // The same rows as the device's record, handed to its read-back and conversions.
    GfxPixelBuffer AsPixelBuffer() const { return GfxPixelBuffer{m_Width, m_Height, m_RowBytes, m_Format, m_Image}; }

    bool IsValidImage() const { return m_Image != nullptr && CheckImageFormatValid(m_Width, m_Height, m_Format); }
    bool NeedsReformat(int32_t width, int32_t height, TextureFormat format) const
    {
        return width != m_Width || height != m_Height || format != m_Format;
    }

    // The rectangle of the source clipped to it: a negative origin moves to 0 without
    // shortening the rectangle; an empty result has null data.
    static ImageReference ClipImage(const ImageReference& source, int32_t x, int32_t y, int32_t width, int32_t height);

    // Reverses the rows in place; nothing without data.
    void FlipImageY();
    // Fills every pixel with the colour on the channels of the mask (bit 0 colour,
    // bit 1 alpha); float and half images are refused with an error.
    void ClearImage(const ColorRGBA32& color, int channelMask);
    // Repeats the edge pixels right of validWidth and the row validHeight - 1 below
    // validHeight (callers pass values not above the size).
    void PadImageBorder(int32_t validWidth, int32_t validHeight);

    // Blit modes: 0 convert without scaling, 1 nearest, 2 bilinear, 3 filtered resize;
    // any other mode does nothing. The destination keeps its pixels when either image
    // has no data. sRGB is read by mode 3 only; flip turns the finished destination
    // upside down.
    static void BlitImage(ImageReference& destination, const ImageReference& source, int mode);
    static void BlitImage(ImageReference& destination, const ImageReference& source, bool sRGB, int mode);
    static void BlitImage(ImageReference& destination, const ImageReference& source, bool sRGB, int mode, bool flip);
    static void BlitImageFlipped(ImageReference& destination, const ImageReference& source, int mode);
    static void BlitImageFlipped(ImageReference& destination, const ImageReference& source, bool sRGB, int mode);
    // Places the source's top-left pixel at (x, y), converting and clipped to both
    // images, without scaling; the flipped form reads the source bottom row first.
    static void BlitImageAt(ImageReference& destination, int32_t x, int32_t y, const ImageReference& source);
    static void BlitImageFlippedAt(ImageReference& destination, int32_t x, int32_t y, const ImageReference& source);

    // Wraps (wrap mode 0) or clamps x and y, then encodes the colour there; the image
    // must have data. Unsupported formats log an error and write nothing.
    void SetImagePixel(int32_t x, int32_t y, int wrapU, int wrapV, const ColorRGBA& color);

protected:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    TextureFormat m_Format = 0;
    uint8_t* m_Image = nullptr;
};

// The device's pixel conversion done by the image library: its sizes, blitter
// (convert mode 0 and placing at a point), block decoders and graphics-format
// conversion. Installed into the device by this library's own start (see
// ImageReference.cpp); tests that reach the device without an image install it
// themselves.
const GfxPixelConversion& GetImagePixelConversion();

// Software decompression of block-compressed data into an uncompressed image: DXT1,
// DXT3, DXT5, BC4, BC5, BC6H and BC7, every block written whole, into a destination
// of at least the block-aligned size with destinationWidth pixels per row (the
// destination height is not read). destinationFormat is read for BC6H only
// (RGBAHalf, RGBAFloat, else RGBA32); the others decode into RGBA32. False, with the
// destination untouched, for every other format.
bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height,
    const void* source, int32_t destinationWidth, int32_t destinationHeight, void* destination);
// The same; the mip level argument is not read.
bool DecompressTextureData(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height,
    int32_t mipLevel, const void* source, int32_t destinationWidth, int32_t destinationHeight, void* destination);
