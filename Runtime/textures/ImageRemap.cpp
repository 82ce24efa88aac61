/*
 * Copies, converts and scales pixels from one view to another, row by row. RemapImage picks the
 * cheapest path: a byte copy, the float converter, a conversion without scaling, or RemapScaled.
 * That last one runs a span scaler in a single working format and puts converters before and after
 * it where the images use another format. The flipped and placed forms only build adjusted views
 * over the same memory and end in RemapImage.
 */
#include "Runtime/textures/ImageRemap.h"

#include "Runtime/textures/ImageFloatConversion.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/PixelConverter.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace
{
void LogRemapNotSupported(TextureFormat from, TextureFormat to)
{
    LogMessage(FormatString("Remapping between formats %d -> %d is not supported", from, to).c_str(), 0, "", 0, 1);
}

// The result is one of the two given formats, whichever comes first in the list, so at most one
// side needs converting: 7 and 3 give 3. With -1 the caller falls back to format 5.
TextureFormat ChooseBilinearWorkingFormat(TextureFormat a, TextureFormat b)
{
    static const TextureFormat kOrder[] = {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1};
    for (TextureFormat format : kOrder)
        if (format == a || format == b)
            return format;
    if (a == 1001 || b == 1001)
        return 1001;
    return -1;
}

// Positions are 16.16 fixed point: the upper 16 bits are the source pixel, the lower 16 the
// fraction towards the next.
void Steps(int mode, int32_t sourceSize, int32_t destinationSize, uint32_t& start, int32_t& step)
{
    // Nearest samples at the middle of each destination pixel. From 4 to 2 pixels the step is 2.0
    // and the start 1.0, which picks pixels 1 and 3; from 2 to 4 the positions 0.25, 0.75, 1.25
    // and 1.75 pick 0, 0, 1 and 1.
    if (mode == 1)
    {
        step = int32_t((uint32_t(sourceSize) << 16) / uint32_t(destinationSize));
        start = uint32_t(step >> 1);
    }
    else if (destinationSize < sourceSize)
    {
        step = int32_t((uint32_t(sourceSize) << 16) / uint32_t(destinationSize));
        // Half a pixel less than for nearest, since a blend counts from pixel centres: from 4 to 2
        // the positions are 0.5 and 2.5, an even mix of pixels 0 and 1, then of 2 and 3.
        start = uint32_t((step >> 1) - 0x8000);
    }
    else
    {
        // Enlarging maps the first pixel to the first and the last to the last, or a rounding
        // error short of it. From 3 to 5 the step is 2 / 4 = 0.5. The max keeps a destination of
        // one pixel from dividing by zero.
        start = 0;
        step = int32_t((uint32_t(sourceSize - 1) << 16) / uint32_t(std::max(destinationSize - 1, 1)));
    }
}

void RemapScaled(const ImageReference& source, ImageReference& destination, int mode)
{
    const TextureFormat from = source.GetFormat();
    const TextureFormat to = destination.GetFormat();
    TextureFormat working;
    if (from == to)
        working = from;
    else if (mode == 1)
        working = destination.GetWidth() < source.GetWidth() ? from : to;
    else
        working = ChooseBilinearWorkingFormat(from, to);
    PixelBlitFunction scaler = working > 0 ? GetPixelBlitFunction(working, working, mode) : nullptr;
    // This must be settled before the converters are made, as it changes the working format. Even
    // two images of the same format may then need a converter on both sides.
    if (scaler == nullptr)
    {
        working = 5;
        scaler = GetPixelBlitFunction(working, working, mode);
    }
    std::unique_ptr<PixelConverter> pre, post;
    if (working != from)
    {
        pre.reset(new (std::nothrow) PixelConverter(from, working));
        if (pre == nullptr || !pre->IsUsable())
        {
            LogRemapNotSupported(from, working);
            return;
        }
    }
    if (working != to)
    {
        post.reset(new (std::nothrow) PixelConverter(working, to));
        if (post == nullptr || !post->IsUsable())
        {
            LogRemapNotSupported(working, to);
            return;
        }
    }
    uint32_t x0, y0;
    int32_t xStep, yStep;
    Steps(mode, source.GetWidth(), destination.GetWidth(), x0, xStep);
    Steps(mode, source.GetHeight(), destination.GetHeight(), y0, yStep);

    const size_t pixelBytes = GetBytesPerPixel(working);
    // One length serves all scratch rows, so it follows the widest in use: 100 source and 40
    // destination pixels with both converters give 101.
    const size_t rowPixels = size_t(std::max(pre ? source.GetWidth() : 0, post ? destination.GetWidth() : 0)) + 1;
    const size_t rowBytes = rowPixels * pixelBytes;
    // Bilinear needs two converted source rows at once, nearest one; a converter behind the scaler
    // adds one more. Without converters nothing is allocated.
    const int rowCount = (pre ? 1 : 0) + (pre && mode == 2 ? 1 : 0) + (post ? 1 : 0);
    std::unique_ptr<uint8_t[]> rows;
    if (rowCount > 0)
    {
        rows.reset(new (std::nothrow) uint8_t[rowBytes * size_t(rowCount)]);
        if (rows == nullptr)
            return;
    }
    uint8_t* next = rows.get();
    uint8_t* rowA = pre ? std::exchange(next, next + rowBytes) : nullptr;
    uint8_t* rowB = pre && mode == 2 ? std::exchange(next, next + rowBytes) : nullptr;
    uint8_t* scaled = post ? next : nullptr;
    // -1 matches no source row, so the first pass converts.
    int32_t cachedA = -1, cachedB = -1;

    BlitSpan span = {};
    span.count = uint64_t(destination.GetWidth());
    span.x = x0;
    span.xStep = xStep;
    for (int32_t j = 0; j < destination.GetHeight(); ++j)
    {
        const uint32_t y = y0 + uint32_t(j) * uint32_t(yStep);
        const int32_t g = int32_t(y >> 16);
        // The last source row has no row below it and is blended with itself.
        const int32_t h = g + 1 < source.GetHeight() ? g + 1 : g;
        const uint8_t* row0;
        const uint8_t* row1;
        if (pre)
        {
            if (cachedA != g)
            {
                // Going from rows 0 and 1 to rows 1 and 2, row 1 is already in rowB. Swapping the
                // buffers with their cached numbers keeps it, and only row 2 is converted.
                if (rowB != nullptr && cachedB == g)
                {
                    std::swap(rowA, rowB);
                    std::swap(cachedA, cachedB);
                }
                else
                {
                    pre->Convert(source.GetRowPtr(g), rowA, uint64_t(source.GetWidth()));
                    cachedA = g;
                }
            }
            if (rowB != nullptr && cachedB != h)
            {
                pre->Convert(source.GetRowPtr(h), rowB, uint64_t(source.GetWidth()));
                cachedB = h;
            }
            row0 = rowA;
            row1 = rowB != nullptr ? rowB : rowA;
        }
        else
        {
            row0 = source.GetRowPtr(g);
            row1 = source.GetRowPtr(h);
        }
        span.destination = post ? scaled : destination.GetRowPtr(j);
        span.sourceRow0 = row0;
        span.sourceRow1 = row1;
        span.yFraction = y & 0xFFFF;
        scaler(span);
        if (post)
            post->Convert(scaled, destination.GetRowPtr(j), uint64_t(destination.GetWidth()));
    }
}

// With 4 rows and a pitch of 16, the view starts at byte 48 with pitch -16, so its row 3 is byte 0
// of the source. No pixels are moved.
ImageReference FlippedView(const ImageReference& source)
{
    return ImageReference(source.GetWidth(), source.GetHeight(), -source.GetRowBytes(), source.GetFormat(),
        source.GetImageData() != nullptr ? source.GetRowPtr(source.GetHeight() - 1) : nullptr);
}
} // namespace

void RemapImage(const ImageReference& source, ImageReference& destination, int mode)
{
    GetLuminanceTable();
    if (destination.GetWidth() <= 0 || destination.GetHeight() <= 0 || destination.GetImageData() == nullptr)
        return;
    if (source.GetWidth() <= 0 || source.GetHeight() <= 0 || source.GetImageData() == nullptr)
        return;
    const bool scale = (mode == 1 || mode == 2) &&
        (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight());
    const TextureFormat from = source.GetFormat();
    const TextureFormat to = destination.GetFormat();
    // Without scaling only the common top left part is written: 8 x 8 into 4 x 16 fills 4 x 8, and
    // the rest of the destination keeps its pixels.
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    if (!scale && from == to)
    {
        const size_t bytes = size_t(width) * GetBytesPerPixel(from);
        // memmove allows overlap within one row only; a row overwritten before its turn to be read
        // is not preserved.
        for (int32_t row = 0; row < height; ++row)
            memmove(destination.GetRowPtr(row), source.GetRowPtr(row), bytes);
        return;
    }
    // Comes after the byte copy, so float images of equal format and size never get here with
    // modes 0 to 2.
    if (IsHalfTextureFormat(to) || IsFloatTextureFormat(to) || IsHalfTextureFormat(from) || IsFloatTextureFormat(from))
    {
        RemapFloatImage(source, destination, mode);
        return;
    }
    if (!scale)
    {
        PixelConverter converter(from, to);
        if (!converter.IsUsable())
        {
            LogRemapNotSupported(from, to);
            return;
        }
        for (int32_t row = 0; row < height; ++row)
            converter.Convert(source.GetRowPtr(row), destination.GetRowPtr(row), uint64_t(width));
        return;
    }
    RemapScaled(source, destination, mode);
}

void RemapImageFlipped(const ImageReference& source, ImageReference& destination, int mode)
{
    RemapImage(FlippedView(source), destination, mode);
}

// Clips to both images, then remaps two views of equal size. With a destination 10 wide and a
// source 6 wide, x = -2 gives min(10, 4) - 0 = 4 columns read from source column 2; x = 7 gives 13
// cut to 10, less 7, so 3 columns from source column 0.
void RemapImageAt(const ImageReference& source, ImageReference& destination, int32_t x, int32_t y)
{
    // In 64 bits: an offset near 2^31 must not wrap.
    const int64_t width = std::min<int64_t>(destination.GetWidth(), int64_t(source.GetWidth()) + x) - std::max<int64_t>(x, 0);
    const int64_t height = std::min<int64_t>(destination.GetHeight(), int64_t(source.GetHeight()) + y) - std::max<int64_t>(y, 0);
    if (width < 1 || height < 1 || source.GetImageData() == nullptr || destination.GetImageData() == nullptr)
        return;
    const int64_t dx = std::max<int32_t>(x, 0);
    const int64_t dy = std::max<int32_t>(y, 0);
    const int64_t sx = dx - x;
    const int64_t sy = dy - y;
    // Both views keep the full pitch of their image, so stepping a row still lands in the same
    // column.
    ImageReference to(int32_t(width), int32_t(height), destination.GetRowBytes(), destination.GetFormat(),
        destination.GetRowPtr(int32_t(dy)) + dx * int64_t(GetBytesPerPixel(destination.GetFormat())));
    const ImageReference from(int32_t(width), int32_t(height), source.GetRowBytes(), source.GetFormat(),
        source.GetRowPtr(int32_t(sy)) + sx * int64_t(GetBytesPerPixel(source.GetFormat())));
    RemapImage(from, to, 0);
}

void RemapImageAtFlipped(const ImageReference& source, ImageReference& destination, int32_t x, int32_t y)
{
    if (source.GetImageData() == nullptr)
        return;
    RemapImageAt(FlippedView(source), destination, x, y);
}
