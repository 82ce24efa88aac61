/*
 * Forwards software pixel work to one process-wide table of function pointers. The release store
 * that installs the table pairs with the acquire load before each use, so a thread that sees the
 * pointer also sees the entries written before it was stored. Only the table pointer is tested for
 * null, not its entries.
 */
#include "Runtime/GfxDevice/GfxPixelBuffer.h"

#include <algorithm>
#include <atomic>

namespace
{
// Constant-initialised, so that an installer running among the static initialisers of
// another library finds it ready.
constinit std::atomic<const GfxPixelConversion*> s_GfxPixelConversion{nullptr};

const GfxPixelConversion* Conversion()
{
    return s_GfxPixelConversion.load(std::memory_order_acquire);
}
} // namespace

void SetGfxPixelConversion(const GfxPixelConversion* conversion)
{
    // Nothing waits for calls already running through the previous table, so that one must stay
    // alive until they return.
    s_GfxPixelConversion.store(conversion, std::memory_order_release);
}

uint64_t GfxImageSize(int32_t width, int32_t height, TextureFormat format)
{
    const GfxPixelConversion* conversion = Conversion();
    return conversion != nullptr ? conversion->imageSize(width, height, format) : 0;
}

uint64_t GfxMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t mipLevel)
{
    // The mask keeps the shift within 0 to 31, since shifting a 32-bit value by 32 or more is
    // undefined; level 32 thus counts as level 0. For 256 x 64 at level 7 the shifts give 2 and 0,
    // and the size asked for is 2 x 1.
    const int32_t shift = mipLevel & 31;
    return GfxImageSize(std::max(1, width >> shift), std::max(1, height >> shift), format);
}

void GfxConvertPixelsAt(const GfxPixelBuffer& destination, int32_t x, int32_t y, const GfxPixelBuffer& source)
{
    // One load serves both the test and the call, so a concurrent removal can't put a null between
    // them.
    if (const GfxPixelConversion* conversion = Conversion())
        conversion->convertAt(destination, x, y, source);
}

void GfxConvertPixels(const GfxPixelBuffer& destination, const GfxPixelBuffer& source)
{
    if (const GfxPixelConversion* conversion = Conversion())
        conversion->convert(destination, source);
}

bool GfxDecompressPixels(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height, const void* source,
    int32_t destinationWidth, int32_t destinationHeight, void* destination)
{
    const GfxPixelConversion* conversion = Conversion();
    // False therefore covers both no table and a decoder that refused; callers can't tell the two
    // apart.
    return conversion != nullptr &&
        conversion->decompress(sourceFormat, destinationFormat, width, height, source, destinationWidth, destinationHeight, destination);
}

void GfxConvertGraphicsFormat(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat, void* destination,
    int32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth)
{
    if (const GfxPixelConversion* conversion = Conversion())
        conversion->convertGraphicsFormat(sourceFormat, source, destinationFormat, destination, destinationRowBytes, width, height, depth);
}

void GfxConvertGraphicsFormatWithPackedRows(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat,
    void* destination, int32_t width, int32_t height, int32_t depth)
{
    // The pitch is taken from the destination format, because the source's row size may differ.
    GfxConvertGraphicsFormat(sourceFormat, source, destinationFormat, destination, GetRowBytes(width, destinationFormat), width, height,
        depth);
}
