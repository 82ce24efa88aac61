/*
 * Converts pixels along one of two routes, chosen by whether the source format is compressed. A
 * compressed source is decoded into a temporary Image and blitted from there, or the destination
 * is zeroed with a warning when that fails. Other sources are wrapped slice by slice in
 * ImageReference views, without a copy, and the blitter does the format change.
 */
#include "Runtime/textures/GraphicsFormatConversion.h"

#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/Log.h"

#include <cstring>

void ConvertImage(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat, void* destination,
    int32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth)
{
    if (IsCompressedFormat(sourceFormat))
    {
        // The decoder writes whole blocks: decode into a block-padded temporary and copy
        // the image's own rectangle out of it, converting to the destination's format.
        const TextureFormat compressed = GetTextureFormat(sourceFormat);
        const TextureFormat target = GetTextureFormat(destinationFormat);
        // Format 24 decodes to 17 for a half target and to 20 otherwise, and the blit then
        // converts that to the target; other compressed formats go through 4.
        const TextureFormat decoded = compressed == 24 ? (IsHalfTextureFormat(target) ? 17 : 20) : 4;
        // Rounds each side up to a multiple of 4, so width 5 becomes (5 + 3) & ~3 = 8. ClipImage
        // later cuts the extra columns and rows off again.
        Image blocks((width + 3) & ~3, (height + 3) & ~3, decoded);
        ImageReference to(width, height, destinationRowBytes, target, static_cast<uint8_t*>(destination));
        if (blocks.GetImageData() != nullptr &&
            DecompressNativeTextureFormat(compressed, decoded, width, height, source, blocks.GetWidth(), blocks.GetHeight(),
                blocks.GetImageData()))
        {
            ImageReference::BlitImage(to, ImageReference::ClipImage(blocks, 0, 0, width, height), 0);
            return;
        }
        // No software decoder for the format: the image is left black.
        if (destination != nullptr && width > 0 && height > 0)
        {
            // Clears only the pixel bytes of each row, so bytes between the row's end and
            // destinationRowBytes keep their values. The offset is computed in 64 bits so that
            // large images do not overflow it.
            for (int32_t row = 0; row < height; ++row)
                memset(static_cast<uint8_t*>(destination) + int64_t(row) * destinationRowBytes, 0,
                    GetRowBytesFromWidthAndFormat(uint32_t(width), target));
        }
        LogOutputWarning("No software decoder for texture format %s: the image is left black\n", GetTextureFormatName(compressed));
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint64_t sourceSlice = ComputeImageSize2D(width, height, sourceFormat);
    const uint64_t destinationSlice = ComputeImageSize2D(width, height, destinationFormat);
    for (int32_t slice = 0; slice < depth; ++slice)
    {
        // The view takes a mutable pointer, hence the const_cast; here it serves only as the
        // blit's source.
        const ImageReference from(width, height, GetRowBytes(width, sourceFormat), GetTextureFormat(sourceFormat),
            const_cast<uint8_t*>(in));
        ImageReference to(width, height, destinationRowBytes, GetTextureFormat(destinationFormat), out);
        ImageReference::BlitImage(to, from, 0);
        in += sourceSlice;
        out += destinationSlice;
    }
}

void ConvertImageWithPackedRows(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat,
    void* destination, int32_t width, int32_t height, int32_t depth)
{
    ConvertImage(sourceFormat, source, destinationFormat, destination, GetRowBytes(width, destinationFormat), width, height,
        depth);
}
