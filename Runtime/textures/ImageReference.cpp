/*
 * Moves pixels between two image views and edits views in place, without owning the pixels of
 * either. The BlitImage overloads end in the one with five arguments, which sends modes 0 to 2 to
 * the remapping code and mode 3 through the filtered resizer, with temporary images where a format
 * differs. The placing forms convert without scaling. Two of these blits, wrapped as functions
 * over the device's buffer records, also go into a table that static initialisation hands to the
 * device.
 */
#include "Runtime/textures/ImageReference.h"

#include "Runtime/textures/GraphicsFormatConversion.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageClearFlip.h"
#include "Runtime/textures/ImageRemap.h"
#include "Runtime/textures/ImageResize.h"

#include <algorithm>
#include <cstring>

namespace
{
// The device is given the address of this table, so it needs static storage. It stands above the
// variable whose initialiser passes it on, because within one source file initialisation follows
// the order of definition.
const GfxPixelConversion kImagePixelConversion = {
    CalculateImageSize,
    [](const GfxPixelBuffer& destination, int32_t x, int32_t y, const GfxPixelBuffer& source) {
        // A named view, because the blit takes its destination by non-const reference, which a
        // temporary cannot bind to.
        ImageReference to(destination);
        ImageReference::BlitImageAt(to, x, y, ImageReference(source));
    },
    [](const GfxPixelBuffer& destination, const GfxPixelBuffer& source) {
        ImageReference to(destination);
        ImageReference::BlitImage(to, ImageReference(source), 0);
    },
    DecompressNativeTextureFormat,
    ConvertImage,
};

// The device is told how to convert pixels before any image reaches it: every
// program that builds an image view links this file (the views' inline constructor
// calls CheckImageFormatValid below), and the device's uploads and read-backs are
// handed pixels only by code that does.
[[maybe_unused]] const bool s_DeviceToldOfPixelConversion = (SetGfxPixelConversion(&kImagePixelConversion), true);
} // namespace

const GfxPixelConversion& GetImagePixelConversion()
{
    return kImagePixelConversion;
}

bool IsImageFormat(TextureFormat format)
{
    // The first test has no lower bound, so 0 passes here; CheckImageFormatValid adds the test for
    // a positive number. 9 to 12 and 1001 fail.
    return format <= 8 || (format >= 13 && format <= 23) || format == 62 || format == 63 || format == 1000 || format == 1002;
}

bool CheckImageFormatValid(int32_t width, int32_t height, TextureFormat format)
{
    return width > 0 && height > 0 && format > 0 && IsImageFormat(format);
}

// The result shares the source's memory and pitch. In a source 10 wide, x = 8 with width 5 gives
// min(10, 13) - 8 = 2 columns, and x = -3 with width 5 gives columns 0 to 4. x = 12 is pulled back
// to 10 and leaves 0 columns, for which the constructor drops the data pointer.
ImageReference ImageReference::ClipImage(const ImageReference& source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (source.m_Image == nullptr)
        return ImageReference(0, 0, 0, source.m_Format, nullptr);
    const int32_t x0 = x < 0 ? 0 : std::min(x, source.m_Width);
    const int32_t y0 = y < 0 ? 0 : std::min(y, source.m_Height);
    // In 64 bits: x0 + width may pass 2^31.
    const int32_t w = int32_t(std::max<int64_t>(0, std::min<int64_t>(source.m_Width, int64_t(x0) + width) - x0));
    const int32_t h = int32_t(std::max<int64_t>(0, std::min<int64_t>(source.m_Height, int64_t(y0) + height) - y0));
    // The row offset is signed, so a flipped view with a negative pitch clips the same way.
    uint8_t* data = source.m_Image + int64_t(x0) * GetBytesPerPixel(source.m_Format) + int64_t(y0) * source.m_RowBytes;
    return ImageReference(w, h, source.m_RowBytes, source.m_Format, data);
}

void ImageReference::FlipImageY()
{
    if (m_Image != nullptr)
        FlipImageRows(*this);
}

void ImageReference::ClearImage(const ColorRGBA32& color, int channelMask)
{
    if (m_Image != nullptr)
        ClearImagePixels(*this, color, channelMask);
}

// Columns come first, because the lower rows are copies of a complete row. With 3 x 2 valid pixels
// in a 4 x 4 image, column 3 of rows 0 and 1 takes column 2, then rows 2 and 3 copy row 1, so the
// bottom right corner holds pixel (2, 1).
void ImageReference::PadImageBorder(int32_t validWidth, int32_t validHeight)
{
    const size_t n = GetBytesPerPixel(m_Format);
    if (n == 0 || m_Image == nullptr || validWidth < 1 || validHeight < 1)
        return;
    if (validWidth < m_Width)
    {
        for (int32_t row = 0; row < validHeight; ++row)
        {
            uint8_t* line = GetRowPtr(row);
            const uint8_t* edge = line + size_t(validWidth - 1) * n;
            for (int32_t column = validWidth; column < m_Width; ++column)
                memcpy(line + size_t(column) * n, edge, n);
        }
    }
    const uint8_t* last = GetRowPtr(validHeight - 1);
    const size_t rowBytes = size_t(m_Width) * n;
    for (int32_t row = validHeight; row < m_Height; ++row)
        memcpy(GetRowPtr(row), last, rowBytes);
}

void ImageReference::BlitImage(ImageReference& destination, const ImageReference& source, int mode)
{
    BlitImage(destination, source, false, mode, false);
}

void ImageReference::BlitImage(ImageReference& destination, const ImageReference& source, bool sRGB, int mode)
{
    BlitImage(destination, source, sRGB, mode, false);
}

void ImageReference::BlitImageFlipped(ImageReference& destination, const ImageReference& source, int mode)
{
    BlitImage(destination, source, false, mode, true);
}

void ImageReference::BlitImageFlipped(ImageReference& destination, const ImageReference& source, bool sRGB, int mode)
{
    BlitImage(destination, source, sRGB, mode, true);
}

void ImageReference::BlitImage(ImageReference& destination, const ImageReference& source, bool sRGB, int mode, bool flip)
{
    if (destination.m_Image == nullptr || source.m_Image == nullptr || mode < 0)
        return;
    if (mode <= 2)
    {
        if (flip)
            RemapImageFlipped(source, destination, mode);
        else
            RemapImage(source, destination, mode);
        return;
    }
    if (mode > 3)
        return;
    const TextureFormat intermediate = ChooseResizeIntermediateFormat(source.m_Format, destination.m_Format);
    // Equal sizes leave nothing to filter: this is a plain conversion, and sRGB has no effect.
    if (destination.m_Width == source.m_Width && destination.m_Height == source.m_Height)
    {
        RemapImage(source, destination, 0);
    }
    else if (intermediate != 0)
    {
        // The resizer gets both images in the intermediate format, so a temporary is made only for
        // a side that differs.
        const bool sourceIn = source.m_Format == intermediate;
        const bool destinationIn = destination.m_Format == intermediate;
        if (sourceIn && destinationIn)
        {
            ResizeImageHighQuality(source, destination, sRGB);
        }
        else if (sourceIn)
        {
            Image resized(destination.m_Width, destination.m_Height, intermediate);
            ResizeImageHighQuality(source, resized, sRGB);
            RemapImage(resized, destination, 0);
        }
        else if (destinationIn)
        {
            Image converted(source.m_Width, source.m_Height, intermediate);
            RemapImage(source, converted, 0);
            ResizeImageHighQuality(converted, destination, sRGB);
        }
        else
        {
            // From 100 x 100 to 50 x 50, the first temporary has the source's size and the second
            // the destination's; scaling happens only between these two.
            Image converted(source.m_Width, source.m_Height, intermediate);
            Image resized(destination.m_Width, destination.m_Height, intermediate);
            RemapImage(source, converted, 0);
            ResizeImageHighQuality(converted, resized, sRGB);
            RemapImage(resized, destination, 0);
        }
    }
    // Modes 0 to 2 have returned by now, having flipped by reading the source from its last row;
    // mode 3 reverses the written rows instead.
    if (flip)
        destination.FlipImageY();
}

void ImageReference::BlitImageAt(ImageReference& destination, int32_t x, int32_t y, const ImageReference& source)
{
    if (destination.m_Image == nullptr || source.m_Image == nullptr)
        return;
    if (x == 0 && y == 0)
        RemapImage(source, destination, 0);
    else
        RemapImageAt(source, destination, x, y);
}

// The source is flipped before it is clipped: with 4 rows placed at y = -1, the clipped row is
// source row 3, and destination row 0 shows source row 2.
void ImageReference::BlitImageFlippedAt(ImageReference& destination, int32_t x, int32_t y, const ImageReference& source)
{
    if (destination.m_Image == nullptr || source.m_Image == nullptr)
        return;
    if (x == 0 && y == 0)
        RemapImageFlipped(source, destination, 0);
    else
        RemapImageAtFlipped(source, destination, x, y);
}
