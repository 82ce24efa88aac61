#pragma once

#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// Rows of pixels someone else owns, as the device reads them back and converts them:
// width × height pixels of the texture format, row r at data + r × rowBytes (the
// pitch may be negative: a flipped buffer starts at its last row). Copied by value;
// the device writes only through data and never keeps the record past the call.
struct GfxPixelBuffer
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    TextureFormat format = 0;
    uint8_t* data = nullptr;

    uint8_t* GetRowPtr(int32_t row) const { return data + int64_t(row) * rowBytes; }
};

// The software pixel work the back ends cannot do themselves (sizing levels of any
// texture format, converting between formats, decoding block-compressed levels), as
// the image library offers it. The textures area installs it before any texture or
// image reaches the device; every entry must be set. Any thread.
struct GfxPixelConversion
{
    // Bytes of one width × height image of any texture format; 0 for a width or
    // height not positive and for the crunched formats.
    uint64_t (*imageSize)(int32_t width, int32_t height, TextureFormat format);
    // The source's pixels converted into the destination's format, the source's
    // top-left pixel at (x, y), clipped to both buffers, without scaling. Nothing when
    // either buffer has no data or is not an image format.
    void (*convertAt)(const GfxPixelBuffer& destination, int32_t x, int32_t y, const GfxPixelBuffer& source);
    // The source's pixels converted into the destination's format, both of the same
    // size (conversion without scaling); nothing as for convertAt.
    void (*convert)(const GfxPixelBuffer& destination, const GfxPixelBuffer& source);
    // A block-compressed image of width × height decoded into an uncompressed one of
    // destinationWidth pixels a row and at least the block-aligned size (every block is
    // written whole). destinationFormat is read for BC6H only (RGBAHalf, RGBAFloat,
    // else RGBA32); the others decode into RGBA32. False, the destination untouched,
    // for a format without a decoder.
    bool (*decompress)(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height, const void* source,
        int32_t destinationWidth, int32_t destinationHeight, void* destination);
    // width × height × depth pixels of an uncompressed source (rows packed as
    // GetRowBytes of its format) converted slice by slice into the destination format
    // with destinationRowBytes a row, each slice advancing both pointers by their
    // ComputeImageSize2D; a block-compressed source is one image decoded whole.
    void (*convertGraphicsFormat)(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat, void* destination,
        int32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth);
};

// Installs (or, with null, removes) the conversion; the table must outlive its use.
void SetGfxPixelConversion(const GfxPixelConversion* conversion);

// The installed conversion's entries. Without one, sizes are 0, conversions write
// nothing and decoding answers false.
uint64_t GfxImageSize(int32_t width, int32_t height, TextureFormat format);
// The size of mip level mipLevel of an image whose level 0 is width × height (each
// size shifted, at least 1).
uint64_t GfxMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t mipLevel);
void GfxConvertPixelsAt(const GfxPixelBuffer& destination, int32_t x, int32_t y, const GfxPixelBuffer& source);
void GfxConvertPixels(const GfxPixelBuffer& destination, const GfxPixelBuffer& source);
bool GfxDecompressPixels(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height, const void* source,
    int32_t destinationWidth, int32_t destinationHeight, void* destination);
void GfxConvertGraphicsFormat(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat, void* destination,
    int32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth);
// GfxConvertGraphicsFormat with destination rows packed as GetRowBytes of its format.
void GfxConvertGraphicsFormatWithPackedRows(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat,
    void* destination, int32_t width, int32_t height, int32_t depth);
