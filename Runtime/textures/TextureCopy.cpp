/*
 * Copies and converts texture contents on the graphics device, and keeps the readable CPU bytes in
 * step where both textures have them. Each copy call checks its arguments first, logs a message
 * and returns false on bad input, then copies CPU bytes if possible, and issues the device command
 * last. The conversions instead draw the source into a pooled temporary render texture of a format
 * matched to the destination, then copy that temporary across on the device and give it back to
 * the pool. Small check and lookup helpers are shared by these paths, and later steps rely on the
 * earlier checks having passed.
 */
#include "Runtime/textures/TextureCopy.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/CubemapArray.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/TextureElementData.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogWarning = 0x200;

// The argument order picks the overload: message first logs the text as it stands, texture first
// treats the next argument as a format string. A null texture is allowed and logs with instance id
// 0, which the null checks below depend on.
void CopyError(const char* message, const Texture* texture)
{
    LogMessage(message, 0, "", __LINE__, kLogError, texture != nullptr ? texture->GetInstanceID() : 0);
}

template<typename... Args>
void CopyError(const Texture* texture, const char* format, Args... args)
{
    CopyError(FormatString(format, args...).c_str(), texture);
}

bool IsTexture2DFamily(const Texture* texture)
{
    return texture->IsDerivedFrom(&Texture2D::s_TypeRecord);
}

// Checked downcast by the engine's own type records: null for a null texture or one of another
// type. A derived type also matches, so a Cubemap passes as Texture2D, and code that must tell
// them apart tests for Cubemap separately.
template<typename T>
T* As(Texture* texture)
{
    return texture != nullptr && texture->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(texture) : nullptr;
}

// Size of a level on the device, halved per level and never below 1: a width of 5 gives 5, 2, 1,
// 1. The mip must already have passed CheckMips, because shifting by a negative or too large
// amount is undefined.
int32_t MipWidth(const Texture& texture, int32_t mip)
{
    return std::max(1, texture.GetGPUWidth() >> mip);
}

int32_t MipHeight(const Texture& texture, int32_t mip)
{
    return std::max(1, texture.GetGPUHeight() >> mip);
}

// The upper bound is exclusive: with 6 images, elements 0 to 5 pass and 6 fails.
bool FailsElementCheck(const Texture& texture, int32_t element)
{
    return element < 0 || element >= texture.GetImageCount();
}

bool FailsMipCheck(const Texture& texture, int32_t mip)
{
    return mip < 0 || mip >= texture.GetMipmapCount();
}

// The readable bytes of one element: its image's first byte, the bytes the image
// holds and the layout its levels follow. Null data without a CPU copy.
struct ElementPixels
{
    uint8_t* data = nullptr;
    uint64_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;

    // Level m of the element, or null when the element's bytes do not hold it.
    uint8_t* Level(int32_t mip, uint64_t& levelSize) const
    {
        // levelSize is left untouched on this path, so callers set it to 0 beforehand.
        if (data == nullptr)
            return nullptr;
        // The levels of an element lie one after another, so the size of all levels before this
        // one is its offset. For an 8x8 image with 4 bytes per texel, level 2 starts at 256 + 64 =
        // 320 and takes 16 bytes, so the element must hold at least 336.
        const uint64_t offset = CalculateImageMipMapSize(width, height, format, mip);
        // The size is reported even when the result is null, so a caller can still compare the
        // sizes of two levels whose bytes are not both present.
        levelSize = CalculateMipLevelSize(width, height, format, mip);
        return offset + levelSize <= size ? data + offset : nullptr;
    }
};

// The element's bytes come from GetTextureElementData once the element is known to lie
// within the texture's readable copy.
ElementPixels GetElementPixels(Texture& texture, int32_t element)
{
    ElementPixels pixels;
    if (Texture2D* flat = As<Texture2D>(&texture))
    {
        if (!flat->HasPixelData())
            return pixels;
        const SharedTextureData* record = flat->GetSharedTextureData();
        // Refuses an element the CPU record has no image for, and a record whose images would need
        // more bytes than it holds. A negative element is not tested here; callers run
        // CheckElements first.
        if (record == nullptr || element >= record->m_ImageCount || record->GetImagesSize() > record->GetDataSize())
            return pixels;
        GetTextureElementData(flat, element, pixels.data, pixels.format);
        // The private record made by the lookup; its own format lays out its bytes.
        record = flat->GetSharedTextureData();
        pixels.size = record->m_ImageSize;
        pixels.width = record->m_Width;
        pixels.height = record->m_Height;
        pixels.format = record->m_Format;
    }
    else if (Texture2DArray* array = As<Texture2DArray>(&texture))
    {
        // Element n needs n + 1 whole slices in the buffer: element 2 with 1000-byte slices needs
        // 3000 bytes. Widening to 64 bits before the multiplication keeps a large array from
        // wrapping past the test.
        if (array->GetPixelData() == nullptr || uint64_t(element + 1) * array->GetSliceDataSize() > array->GetDataSize())
            return pixels;
        GetTextureElementData(array, element, pixels.data, pixels.format);
        pixels.size = array->GetSliceDataSize();
        pixels.width = array->GetDataWidth();
        pixels.height = array->GetDataHeight();
    }
    else if (Texture3D* volume = As<Texture3D>(&texture))
    {
        GetTextureElementData(volume, element, pixels.data, pixels.format);
        pixels.size = volume->GetDataSize();
        pixels.width = volume->GetDataWidth();
        pixels.height = volume->GetDataHeight();
    }
    // The lookup may yield no bytes although the size fields were filled in; resetting everything
    // leaves callers with null data as the one sign of no readable copy.
    if (pixels.data == nullptr)
        pixels = ElementPixels();
    return pixels;
}

// The whole readable copy of a texture for the full copy: every image of the
// Texture2D family (all six faces of a cubemap), the buffer of an array or volume.
uint8_t* GetWholePixels(Texture& texture, uint64_t& size)
{
    size = 0;
    if (Texture2D* flat = As<Texture2D>(&texture))
    {
        if (!flat->HasPixelData())
            return nullptr;
        // The data may be shared with other textures, so it is made private before its address is
        // taken. The record is fetched only afterwards, since a record pointer taken earlier could
        // be the shared one.
        flat->UnshareTextureData();
        const SharedTextureData* record = flat->GetSharedTextureData();
        // Images that claim more bytes than the record holds count as no readable copy, which
        // keeps the later memcpy inside the buffer.
        if (record == nullptr || record->GetImagesSize() > record->GetDataSize())
            return nullptr;
        size = record->GetImagesSize();
        return record->GetData();
    }
    if (Texture2DArray* array = As<Texture2DArray>(&texture))
    {
        size = array->GetDataSize();
        return array->GetPixelData();
    }
    if (Texture3D* volume = As<Texture3D>(&texture))
    {
        size = volume->GetDataSize();
        return volume->GetPixelData();
    }
    return nullptr;
}

// The kind of CPU storage a texture has, as far as the full copy is concerned. Bytes are copied
// only between textures of the same kind; None means the device copy alone.
enum class WholeFamily
{
    None,
    Flat,
    Array,
    Volume,
};

WholeFamily GetWholeFamily(const Texture* texture)
{
    if (IsTexture2DFamily(texture))
        return WholeFamily::Flat;
    if (texture->IsDerivedFrom(&Texture2DArray::s_TypeRecord))
        return WholeFamily::Array;
    if (texture->IsDerivedFrom(&Texture3D::s_TypeRecord))
        return WholeFamily::Volume;
    return WholeFamily::None;
}

bool CheckNotNull(const Texture* source, const Texture* destination)
{
    if (source == nullptr)
    {
        CopyError("Graphics.CopyTexture called with null source texture", nullptr);
        return false;
    }
    if (destination == nullptr)
    {
        CopyError("Graphics.CopyTexture called with null destination texture", nullptr);
        return false;
    }
    return true;
}

bool CheckMips(const Texture& source, int32_t sourceMip, const Texture& destination, int32_t destinationMip)
{
    if (FailsMipCheck(source, sourceMip))
    {
        CopyError(&source, "Graphics.CopyTexture called with invalid source mip level (got %i, have %i mips)", sourceMip,
            source.GetMipmapCount());
        return false;
    }
    if (FailsMipCheck(destination, destinationMip))
    {
        CopyError(&destination, "Graphics.CopyTexture called with invalid destination mip level (got %i, have %i mips)", destinationMip,
            destination.GetMipmapCount());
        return false;
    }
    return true;
}

// Both sides are tested against the texture's image count, so after this the element numbers are
// known to be non-negative and in range for the CPU lookups and the device calls.
bool CheckElements(const Texture& source, int32_t sourceElement, const Texture& destination, int32_t destinationElement)
{
    if (FailsElementCheck(source, sourceElement))
    {
        CopyError(&source, "Graphics.CopyTexture called with invalid source element index (got %i, have %i elements/layers)",
            sourceElement, source.GetImageCount());
        return false;
    }
    if (FailsElementCheck(destination, destinationElement))
    {
        CopyError(&destination, "Graphics.CopyTexture called with invalid destination element index (got %i, have %i elements/layers)",
            destinationElement, destination.GetImageCount());
        return false;
    }
    return true;
}

// Compares device texture ids, not object addresses. Copying inside one texture is allowed as long
// as the element or the level differs, for instance from level 0 of face 1 to level 0 of face 2.
bool CheckDistinctElements(const Texture& source, int32_t sourceElement, int32_t sourceMip, const Texture& destination,
    int32_t destinationElement, int32_t destinationMip)
{
    if (source.GetTextureID() == destination.GetTextureID() && sourceElement == destinationElement && sourceMip == destinationMip)
    {
        CopyError(&source,
            "Graphics.CopyTexture called with identical source and destination element (srcElement %i, srcMip %i, dstElement %i, dstMip %i).",
            sourceElement, sourceMip, destinationElement, destinationMip);
        return false;
    }
    return true;
}

// The slice copy after its null checks: mips, elements, identity, sizes, the
// readable copy, the device copy.
bool CopyCheckedSlice(Texture& source, int32_t sourceElement, int32_t sourceMip, Texture& destination, int32_t destinationElement,
    int32_t destinationMip)
{
    // The order matters: the size comparison further down shifts by the mip numbers, and the pixel
    // lookup trusts the element numbers, so both must be proven in range first.
    if (!CheckMips(source, sourceMip, destination, destinationMip) || !CheckElements(source, sourceElement, destination, destinationElement)
        || !CheckDistinctElements(source, sourceElement, sourceMip, destination, destinationElement, destinationMip))
        return false;
    // The levels must match in size, not the textures: level 1 of a 512x512 texture can go to
    // level 0 of a 256x256 one.
    if (MipWidth(source, sourceMip) != MipWidth(destination, destinationMip) || MipHeight(source, sourceMip) != MipHeight(destination, destinationMip))
    {
        CopyError(&source, "Graphics.CopyTexture called with mismatching sizes (src %ix%i dst %ix%i)", MipWidth(source, sourceMip),
            MipHeight(source, sourceMip), MipWidth(destination, destinationMip), MipHeight(destination, destinationMip));
        return false;
    }
    const ElementPixels from = GetElementPixels(source, sourceElement);
    // The destination is looked up only when the source has bytes to give, because the lookup can
    // make the destination's shared data private, which would be wasted work here.
    const ElementPixels to = from.data != nullptr ? GetElementPixels(destination, destinationElement) : ElementPixels();
    if (from.data != nullptr && to.data != nullptr)
    {
        uint64_t fromSize = 0, toSize = 0;
        const uint8_t* fromLevel = from.Level(sourceMip, fromSize);
        uint8_t* toLevel = to.Level(destinationMip, toSize);
        // Equal byte sizes stand in for compatible formats. Two formats of the same size pass and
        // the bytes are copied unconverted. A mismatch stops the call before the device copy, so
        // neither the CPU nor the device side has changed.
        if (fromSize != toSize)
        {
            CopyError(&source, "Graphics.CopyTexture called with mismatching mip data sizes, perhaps formats are incompatible? (srcsize=%i dstsize=%i)",
                int32_t(fromSize), int32_t(toSize));
            return false;
        }
        // If either readable copy is too short for its level, the CPU part is skipped and the
        // device copy still goes ahead. memmove is used because both levels can lie in the same
        // texture's buffer.
        if (fromLevel != nullptr && toLevel != nullptr)
            memmove(toLevel, fromLevel, size_t(fromSize));
    }
    GetGfxDevice()->CopyTextureSlice(source.GetTextureID(), sourceElement, sourceMip, source.GetMipmapCount(), destination.GetTextureID(),
        destinationElement, destinationMip, destination.GetMipmapCount());
    return true;
}

// A region of a block-compressed level holds whole blocks: its offset is on the
// blocks, and its size is a multiple of the block or reaches the level's edge (a
// level smaller than a block is one block). Formats without blocks take any region.
bool IsOnTheBlocks(int32_t blockWidth, int32_t blockHeight, int32_t x, int32_t y, int32_t width, int32_t height, int64_t levelWidth,
    int64_t levelHeight)
{
    if (blockWidth <= 1 && blockHeight <= 1)
        return true;
    // With a block of 4 and a level 10 texels wide, offset 8 with size 2 passes because 8 + 2
    // reaches the edge, while offset 4 with size 2 fails. The sum is taken in 64 bits so it cannot
    // overflow.
    const auto fits = [](int32_t block, int32_t offset, int32_t size, int64_t edge) {
        return block <= 1 || (offset % block == 0 && (size % block == 0 || int64_t(offset) + size == edge));
    };
    return fits(blockWidth, x, width, levelWidth) && fits(blockHeight, y, height, levelHeight);
}

// Gives 1x1 for uncompressed formats and for values of 0 or below, including the -1 that
// GetDestinationTextureFormat returns for other texture types. IsOnTheBlocks then accepts any
// region for them.
void TextureFormatBlock(int32_t textureFormat, int32_t& blockWidth, int32_t& blockHeight)
{
    blockWidth = blockHeight = 1;
    if (textureFormat <= 0 || !IsCompressedTextureFormat(textureFormat))
        return;
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(GetTextureGraphicsFormat(textureFormat, false));
    // At least 1, so the result is a usable divisor whatever the format table holds.
    blockWidth = std::max(1, int32_t(desc.blockWidth));
    blockHeight = std::max(1, int32_t(desc.blockHeight));
}

// The type test must come first: the static_cast is valid only for a RenderTexture, and the
// short-circuit keeps other textures from reaching it.
bool IsDepthRenderTexture(const Texture& texture)
{
    return texture.IsDerivedFrom(&RenderTexture::s_TypeRecord)
        && IsDepthRenderTextureFormat(static_cast<const RenderTexture&>(texture).GetColorFormat());
}

// The texture format of whichever type matches, or -1 for a type with none, such as a render
// texture. Despite the name, the region copy also calls it for the source.
int32_t GetDestinationTextureFormat(Texture& destination)
{
    if (Texture2D* flat = As<Texture2D>(&destination))
        return flat->GetTextureFormat();
    if (Texture2DArray* array = As<Texture2DArray>(&destination))
        return array->GetFormat();
    if (CubemapArray* cubes = As<CubemapArray>(&destination))
        return cubes->GetFormat();
    if (Texture3D* volume = As<Texture3D>(&destination))
        return volume->GetFormat();
    return -1;
}

// The checks shared by both conversions. Device support is tested before anything else, so on a
// device without it that is the error reported even for null arguments.
bool CheckConvertDestination(const Texture* source, const Texture* destination)
{
    if ((GetGraphicsCaps().copyTextureSupport & 0x10) == 0)
    {
        CopyError("Graphics.ConvertTexture is not supported on the target device.", nullptr);
        return false;
    }
    if (destination == nullptr)
    {
        // When both textures are null the message names the source. This test precedes the one for
        // a null source because the render texture test between them dereferences the destination.
        CopyError(source == nullptr ? "Graphics.CopyTexture called with null source texture" : "Graphics.CopyTexture called with null destination texture",
            nullptr);
        return false;
    }
    if (destination->IsDerivedFrom(&RenderTexture::s_TypeRecord))
    {
        CopyError("Graphics.ConvertTexture called with a RenderTexture destination.  Please use Graphics.Blit instead.", source);
        return false;
    }
    if (source == nullptr)
    {
        CopyError("Graphics.CopyTexture called with null source texture", nullptr);
        return false;
    }
    return true;
}
} // namespace

// Maps a texture format number to the render texture format the conversion draws into. Several
// formats may share one target, as 3, 4 and 5 do, and any number not listed gives 28. The result
// still has to be checked against what the device supports, which ConvertTextureToTemporary does.
int32_t GetConvertRenderTextureFormat(int32_t textureFormat)
{
    switch (textureFormat)
    {
    case 2: return 5;
    case 3: return 0;
    case 4: return 0;
    case 5: return 0;
    case 6: return 2;
    case 7: return 4;
    case 13: return 5;
    case 15: return 15;
    case 16: return 13;
    case 17: return 2;
    case 18: return 14;
    case 19: return 12;
    case 20: return 11;
    case 62: return 25;
    case 63: return 16;
    default: return 28;
    }
}

// Copies every element and level at once, so type, size, image count and mip count must all agree.
// The readable bytes follow only when both textures have them; otherwise just the device texture
// changes.
bool CopyTexture(Texture* source, Texture* destination)
{
    if (!CheckNotNull(source, destination))
        return false;
    if (source->GetDimension() != destination->GetDimension())
    {
        CopyError(source, "Graphics.CopyTexture called with mismatching texture types (src=%i dst=%i)", source->GetDimension(),
            destination->GetDimension());
        return false;
    }
    if (source->GetGPUWidth() != destination->GetGPUWidth() || source->GetGPUHeight() != destination->GetGPUHeight()
        || source->GetImageCount() != destination->GetImageCount())
    {
        CopyError(source, "Graphics.CopyTexture called with mismatching texture sizes (src %ix%ix%i dst %ix%ix%i)", source->GetGPUWidth(),
            source->GetGPUHeight(), source->GetImageCount(), destination->GetGPUWidth(), destination->GetGPUHeight(),
            destination->GetImageCount());
        return false;
    }
    if (source->GetMipmapCount() != destination->GetMipmapCount())
    {
        CopyError(source, "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)", source->GetMipmapCount(),
            destination->GetMipmapCount());
        return false;
    }
    // Refusing one and the same texture here also matters for the CPU part, which uses memcpy and
    // so needs buffers that do not overlap.
    if (source->GetTextureID() == destination->GetTextureID())
    {
        CopyError("Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture.", source);
        return false;
    }
    const WholeFamily family = GetWholeFamily(source);
    if (family != WholeFamily::None && family == GetWholeFamily(destination))
    {
        uint64_t fromSize = 0, toSize = 0;
        const uint8_t* from = GetWholePixels(*source, fromSize);
        // A source without readable bytes leaves the destination alone, so its shared data is not
        // split off for nothing.
        uint8_t* to = from != nullptr ? GetWholePixels(*destination, toSize) : nullptr;
        if (from != nullptr && to != nullptr)
        {
            // Tested before either side is written. The dimensions and mip counts already match,
            // so a difference in total size points to the formats.
            if (fromSize != toSize)
            {
                CopyError(source,
                    "Graphics.CopyTexture called with mismatching texture data sizes, perhaps formats are incompatible? (srcsize=%i dstsize=%i)",
                    int32_t(fromSize), int32_t(toSize));
                return false;
            }
            memcpy(to, from, size_t(fromSize));
        }
    }
    // Reached also when no CPU bytes were copied: the device copy does not depend on a readable
    // copy.
    GetGfxDevice()->CopyTexture(source->GetTextureID(), destination->GetTextureID());
    return true;
}

bool CopyTextureSlice(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination, int32_t destinationElement,
    int32_t destinationMip)
{
    if (!CheckNotNull(source, destination))
        return false;
    return CopyCheckedSlice(*source, sourceElement, sourceMip, *destination, destinationElement, destinationMip);
}

// Runs the single-level copy for each level of one element, with the same level number on both
// sides. A level that fails ends the loop at once, and the levels before it stay copied.
bool CopyTextureSliceAllMips(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement)
{
    if (!CheckNotNull(source, destination))
        return false;
    // With no levels on one side, level 0 is out of range there, so CheckMips logs the error and
    // returns false. Without this the loop would run zero times and report success.
    if (source->GetMipmapCount() <= 0 || destination->GetMipmapCount() <= 0)
        return CheckMips(*source, 0, *destination, 0);
    // Checking level 0 is enough for identity: source and destination levels always carry the same
    // number in the loop, so either all pairs are identical or none is.
    if (!CheckElements(*source, sourceElement, *destination, destinationElement)
        || !CheckDistinctElements(*source, sourceElement, 0, *destination, destinationElement, 0))
        return false;
    if (source->GetMipmapCount() != destination->GetMipmapCount())
    {
        CopyError(source, "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)", source->GetMipmapCount(),
            destination->GetMipmapCount());
        return false;
    }
    for (int32_t mip = 0; mip < source->GetMipmapCount(); ++mip)
    {
        if (!CopyCheckedSlice(*source, sourceElement, mip, *destination, destinationElement, mip))
            return false;
    }
    return true;
}

// Copies a rectangle between two levels that may differ in size. A width or height of 0 passes the
// range checks; negative values do not. CPU bytes are copied for uncompressed formats only, while
// the device copy also takes compressed ones if the region lies on whole blocks.
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY, int32_t width,
    int32_t height, Texture* destination, int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
    int32_t destinationY)
{
    if (!CheckNotNull(source, destination) || !CheckMips(*source, sourceMip, *destination, destinationMip)
        || !CheckElements(*source, sourceElement, *destination, destinationElement)
        || !CheckDistinctElements(*source, sourceElement, sourceMip, *destination, destinationElement, destinationMip))
        return false;
    if (sourceX < 0 || sourceY < 0 || width < 0 || height < 0 || destinationX < 0 || destinationY < 0)
    {
        CopyError(source,
            "Graphics.CopyTexture called with negative region coordinate or size (srcX %i, srcY %i, srcWidth %i, srcHeight %i, dstX %i, dstY %i)",
            sourceX, sourceY, width, height, destinationX, destinationY);
        return false;
    }
    // In 64 bits: coordinates near INT_MAX must not wrap past the bounds.
    const int64_t sw = MipWidth(*source, sourceMip), sh = MipHeight(*source, sourceMip);
    if (sourceX > sw || sourceY > sh || int64_t(sourceX) + width > sw || int64_t(sourceY) + height > sh)
    {
        CopyError(source,
            "Graphics.CopyTexture called with region not fitting in source element (srcX %i, srcY %i, srcWidth %i, srcHeight %i, srcMip %i)",
            sourceX, sourceY, width, height, sourceMip);
        return false;
    }
    const int64_t dw = MipWidth(*destination, destinationMip), dh = MipHeight(*destination, destinationMip);
    if (destinationX > dw || destinationY > dh || int64_t(destinationX) + width > dw || int64_t(destinationY) + height > dh)
    {
        CopyError(source,
            "Graphics.CopyTexture called with region not fitting in destination element (dstX %i, dstY %i, srcWidth %i, srcHeight %i, dstMip %i)",
            destinationX, destinationY, width, height, destinationMip);
        return false;
    }
    // No device takes a block-compressed region off its blocks.
    int32_t blockWidth = 1, blockHeight = 1;
    TextureFormatBlock(GetDestinationTextureFormat(*source), blockWidth, blockHeight);
    // Each side is tested with its own block size and level edge, because a rectangle that ends at
    // the source's edge may end in the middle of a block in the destination.
    if (!IsOnTheBlocks(blockWidth, blockHeight, sourceX, sourceY, width, height, sw, sh))
    {
        CopyError(source,
            "Graphics.CopyTexture called with region not on the %ix%i blocks of the source's compressed format (srcX %i, srcY %i, srcWidth %i, srcHeight %i, srcMip %i)",
            blockWidth, blockHeight, sourceX, sourceY, width, height, sourceMip);
        return false;
    }
    TextureFormatBlock(GetDestinationTextureFormat(*destination), blockWidth, blockHeight);
    if (!IsOnTheBlocks(blockWidth, blockHeight, destinationX, destinationY, width, height, dw, dh))
    {
        CopyError(source,
            "Graphics.CopyTexture called with region not on the %ix%i blocks of the destination's compressed format (dstX %i, dstY %i, srcWidth %i, srcHeight %i, dstMip %i)",
            blockWidth, blockHeight, destinationX, destinationY, width, height, destinationMip);
        return false;
    }
    const ElementPixels from = GetElementPixels(*source, sourceElement);
    const ElementPixels to = from.data != nullptr ? GetElementPixels(*destination, destinationElement) : ElementPixels();
    if (from.data != nullptr && to.data != nullptr)
    {
        // Blitting rectangles works on single texels, which block-compressed data does not have.
        // This is a warning and not a failure: the readable bytes stay as they were and the device
        // copy below still runs.
        if (IsCompressedTextureFormat(from.format))
            LogMessage(FormatString("Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (source texture format %i)",
                           from.format)
                           .c_str(),
                0, "", __LINE__, kLogWarning, source->GetInstanceID());
        else if (IsCompressedTextureFormat(to.format))
            LogMessage(FormatString("Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (destination texture format %i)",
                           to.format)
                           .c_str(),
                0, "", __LINE__, kLogWarning, destination->GetInstanceID());
        else
        {
            uint64_t fromSize = 0, toSize = 0;
            uint8_t* fromLevel = from.Level(sourceMip, fromSize);
            uint8_t* toLevel = to.Level(destinationMip, toSize);
            if (fromLevel != nullptr && toLevel != nullptr)
            {
                // The views are built from the size of the readable copy, not the device size,
                // since the row length must match how these bytes are laid out. For a readable
                // width of 64, level 2 gives rows of 16 texels.
                const int32_t fromWidth = std::max(1, from.width >> sourceMip);
                const int32_t toWidth = std::max(1, to.width >> destinationMip);
                const ImageReference fromView(fromWidth, std::max(1, from.height >> sourceMip),
                    int32_t(GetRowBytesFromWidthAndFormat(uint32_t(fromWidth), from.format)), from.format, fromLevel);
                const ImageReference toView(toWidth, std::max(1, to.height >> destinationMip),
                    int32_t(GetRowBytesFromWidthAndFormat(uint32_t(toWidth), to.format)), to.format, toLevel);
                const ImageReference fromRect = ImageReference::ClipImage(fromView, sourceX, sourceY, width, height);
                ImageReference toRect = ImageReference::ClipImage(toView, destinationX, destinationY, width, height);
                ImageReference::BlitImage(toRect, fromRect, 0);
            }
        }
    }
    GfxDevice& device = *GetGfxDevice();
    // Colour and ordinary textures take the true region copy; a depth render texture as source
    // goes on to the whole-level path below.
    if (!IsDepthRenderTexture(*source))
    {
        device.CopyTextureRegion(source->GetTextureID(), sourceElement, sourceMip, source->GetMipmapCount(), sourceX, sourceY, width, height,
            destination->GetTextureID(), destinationElement, destinationMip, destination->GetMipmapCount(), destinationX, destinationY);
        return true;
    }
    // Depth data copies only as whole levels.
    if (width == sw && height == sh && destinationX == 0 && destinationY == 0)
    {
        device.CopyTextureSlice(source->GetTextureID(), sourceElement, sourceMip, source->GetMipmapCount(), destination->GetTextureID(),
            destinationElement, destinationMip, destination->GetMipmapCount());
        return true;
    }
    CopyError("Graphics.CopyTexture called with depth resource with region not fitting whole subresource", source);
    return false;
}

// Draws level 0 of the source into a render texture from the pool and returns it, or null after a
// failed check or when the pool yields nothing. The caller owns the result until it calls
// ReleaseTempBuffer, and must generate the lower levels itself if the destination has any. The
// destination is only read for its format, type, colour space and mip count; nothing is written to
// it here.
RenderTexture* ConvertTextureToTemporary(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement)
{
    if (!CheckNotNull(source, destination))
        return nullptr;
    if (source->GetMipmapCount() <= 0 || destination->GetMipmapCount() <= 0)
    {
        // Called for its error message only: level 0 is out of range for the side without levels.
        CheckMips(*source, 0, *destination, 0);
        return nullptr;
    }
    if (!CheckElements(*source, sourceElement, *destination, destinationElement)
        || !CheckDistinctElements(*source, sourceElement, 0, *destination, destinationElement, 0))
        return nullptr;
    const int32_t format = GetDestinationTextureFormat(*destination);
    // Formats outside 0 to 63, such as the -1 for an unknown type, skip the table and take its
    // default of 28.
    const int32_t renderFormat = format >= 0 && format <= 63 ? GetConvertRenderTextureFormat(format) : 28;
    // The range test guards the array index that follows it, so it has to stay first.
    if (renderFormat >= kRenderTextureFormatCount || !GetGraphicsCaps().supportsRenderTextureFormat[renderFormat])
    {
        CopyError(source,
            "Unsupported destination format in Graphics.ConvertTexture (%i). This is likely because the device does not support this format as a rendertarget format.",
            format);
        return nullptr;
    }
    const bool sourceCube = source->IsDerivedFrom(&Cubemap::s_TypeRecord);
    // A Cubemap also counts as part of the Texture2D family, so it is excluded here; otherwise it
    // would take the plain blit instead of the draw per face.
    const bool source2D = IsTexture2DFamily(source) && !sourceCube;
    const bool destinationCube = destination->IsDerivedFrom(&Cubemap::s_TypeRecord);
    const bool destinationCubeArray = destination->IsDerivedFrom(&CubemapArray::s_TypeRecord);
    const bool cubeTarget = sourceCube && (destinationCube || destinationCubeArray);
    // Sources that cannot be drawn (volumes, arrays, render textures, a cubemap into
    // a flat destination) are refused before anything is taken from the pool.
    if (!source2D && !cubeTarget)
    {
        CopyError(source, "Graphics.ConvertTexture called with unsupported source and destination texture types (src=%i dst=%i)",
            source->GetDimension(), destination->GetDimension());
        return nullptr;
    }
    // The value 2 is chosen only when the project works in linear space and the destination's
    // stored colour space is 1. The same value sets the device's sRGB write state below, so the
    // temporary and the draws into it agree.
    const int32_t readWrite = GetActiveColorSpace() == kLinearColorSpace && destination->GetStoredColorSpace() == 1 ? 2 : 1;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    RenderTexture* temporary = pool->GetTempBufferFromFlags(source->GetDataWidth(), source->GetDataHeight(), 0, renderFormat,
        cubeTarget ? 3u : 2u, readWrite, 1, 0);
    if (temporary == nullptr)
        return nullptr;
    const bool destinationMips = destination->GetMipmapCount() > 1;
    // A pooled texture can come back with the other mip setting. It is released if already
    // created, and only then switched, so that it is created again with the levels the destination
    // calls for.
    if (((temporary->GetFlags() & kRTFlagUseMipMap) != 0) != destinationMips)
    {
        if (temporary->IsCreated())
            temporary->Release();
        temporary->SetMipMap(destinationMips);
    }
    // The callers generate the levels once, after all drawing is done, so automatic generation per
    // draw is turned off.
    temporary->SetAutoGenerateMips(false);

    GfxDevice& device = *GetGfxDevice();
    // The sRGB write state belongs to the device and outlives this call, so it is saved here and
    // put back after the draws.
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(readWrite == 2);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    const TextureHooks& hooks = GetTextureHooks();
    if (source2D)
    {
        if (hooks.blitTexture != nullptr)
            hooks.blitTexture(context, source, temporary, 0, scale, offset, false);
    }
    else if (Material* material = hooks.getBlitMaterial != nullptr ? hooks.getBlitMaterial(kBlitMaterialConvertTexture) : nullptr)
    {
        const int32_t faceIndex = FastPropertyName("_faceIndex").index;
        // A cubemap destination gets all six faces drawn, 0 to 5. A cubemap array gets just the
        // requested one: source element 4 gives the range 4 to 5 and a single draw. The face keeps
        // its number in the temporary, which is why ConvertTextureSlice reads it back at
        // sourceElement.
        const int32_t first = destinationCube ? 0 : sourceElement;
        const int32_t last = destinationCube ? 6 : sourceElement + 1;
        for (int32_t face = first; face < last; ++face)
        {
            // Set before each draw, so that the material sees the number of the face being drawn;
            // the same number is passed as the target face.
            context.properties.SetFloat(faceIndex, float(face));
            if (hooks.blitWithMaterial != nullptr)
                hooks.blitWithMaterial(context, source, temporary, 0, *material, 0, kBlitSetRenderTarget | kBlitBindSource, face, scale, offset);
        }
    }
    device.SetSRGBWrite(sRGBWrite);
    return temporary;
}

// Converts a whole texture. Dimensions must match because the temporary is copied over as a unit,
// and element 0 is passed for both sides simply to satisfy the element checks.
bool ConvertTexture(Texture* source, Texture* destination)
{
    if (!CheckConvertDestination(source, destination))
        return false;
    if (source->GetDimension() != destination->GetDimension())
    {
        CopyError(source, "Graphics.ConvertTexture called with mismatched texture types (src=%i dst=%i)", source->GetDimension(),
            destination->GetDimension());
        return false;
    }
    RenderTexture* temporary = ConvertTextureToTemporary(source, 0, destination, 0);
    if (temporary == nullptr)
        return false;
    // The temporary was given levels exactly when the destination has more than one, so this fills
    // them from the drawn level 0 before the copy needs them.
    if (destination->GetMipmapCount() > 1)
        temporary->GenerateMips();
    GetGfxDevice()->CopyTexture(temporary->GetTextureID(), destination->GetTextureID());
    // The copy has to be issued before the temporary goes back, since the pool may hand it to
    // someone else afterwards.
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(temporary);
    return true;
}

// Converts one element into one element. Unlike ConvertTexture it does not compare dimensions, so
// a flat texture can be written into a slice of an array.
bool ConvertTextureSlice(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement)
{
    if (!CheckConvertDestination(source, destination))
        return false;
    RenderTexture* temporary = ConvertTextureToTemporary(source, sourceElement, destination, destinationElement);
    if (temporary == nullptr)
        return false;
    GfxDevice& device = *GetGfxDevice();
    if (destination->GetMipmapCount() > 1)
    {
        temporary->GenerateMips();
        const int32_t count = temporary->GetMipmapCount();
        for (int32_t mip = 0; mip < count; ++mip)
            device.CopyTextureSlice(temporary->GetTextureID(), sourceElement, mip, count, destination->GetTextureID(), destinationElement, mip,
                count);
    }
    else
        device.CopyTextureSlice(temporary->GetTextureID(), sourceElement, 0, 1, destination->GetTextureID(), destinationElement, 0, 1);
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(temporary);
    return true;
}
