/*
 * Reads, writes, resizes and block-compresses the CPU pixels of a Texture2D, which live in a
 * SharedTextureData record that may be shared. Most entry points first check that the record
 * exists and that the image and mip are in range, then locate the level's bytes and pass them to
 * the image helpers. Several writers call UnshareTextureData before they take a pointer into the
 * record, because a pointer taken earlier could still refer to the shared bytes. Apart from
 * Compress, which finishes with an image data update, the writers here change the record and leave
 * the update to the caller.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr int32_t kRGBA32 = 4;
constexpr int32_t kDXT1 = 10;
constexpr int32_t kDXT5 = 12;
const ColorRGBA kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

int32_t PixelLevelSize(int32_t size, int32_t mip)
{
    // Halving stops at one texel: a size of 5 gives 2 at mip 1, 1 at mip 2, and 0 raised to 1 at
    // mip 3.
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}
// Level mip of image 0 as RGBA32 into out (GetPixels32 past its checks); plain or
// block-compressed data.
bool ReadLevelPixels32(const SharedTextureData& data, int32_t mip, ColorRGBA32* out, int32_t capacity)
{
    // Logs the required size and returns false, so that a caller can return its result directly.
    const auto tooSmall = [&](int32_t width, int32_t height) {
        LogMessage(FormatString("GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d", capacity, width, height)
                       .c_str(),
            0, "", __LINE__, 1, 0);
        return false;
    };
    if (!IsCompressedTextureFormat(data.m_Format))
    {
        ImageReference level;
        if (!data.GetImageReference(level, 0, mip))
            return false;
        // Capacity counts pixels, not bytes. The product is formed in 64 bits so that large
        // dimensions can't wrap and pass the test.
        if (int64_t(capacity) < int64_t(level.GetWidth()) * level.GetHeight())
            return tooSmall(level.GetWidth(), level.GetHeight());
        if (level.GetFormat() == kRGBA32)
        {
            // Same layout: one copy of the packed rows.
            memcpy(out, level.GetImageData(), size_t(level.GetWidth()) * level.GetHeight() * 4);
            return true;
        }
        // Wraps the caller's buffer as an RGBA32 image with tightly packed rows, so the blit
        // converts the format straight into it.
        ImageReference destination(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kRGBA32, reinterpret_cast<uint8_t*>(out));
        ImageReference::BlitImage(destination, level, 0);
        return true;
    }
    // A compressed level is read out at no less than the format's minimum size. With a minimum of
    // 4, a 2 x 1 level is returned as 4 x 4, and the caller's buffer must hold 16 pixels rather
    // than 2.
    const int32_t minimum = GetMinimumMipSizeForFormat(data.m_Format);
    const int32_t levelWidth = PixelLevelSize(data.m_Width, mip);
    const int32_t levelHeight = PixelLevelSize(data.m_Height, mip);
    const int32_t width = levelWidth > minimum ? levelWidth : minimum;
    const int32_t height = levelHeight > minimum ? levelHeight : minimum;
    if (int64_t(capacity) < int64_t(width) * height)
        return tooSmall(width, height);
    const uint64_t offset = data.GetMipOffset(mip);
    // The compressed level must lie wholly inside the record before the decompressor gets a
    // pointer to it.
    if (offset + CalculateImageSize(levelWidth, levelHeight, data.m_Format) > data.GetDataSize())
        return false;
    // Sizes that are multiples of the minimum decode straight into the caller's buffer, with no
    // scratch image.
    if (width % minimum == 0 && height % minimum == 0)
        return DecompressTextureData(data.m_Format, kRGBA32, levelWidth, levelHeight, mip, data.GetData() + offset, width, height, out);
    // Other sizes are rounded up to whole blocks. With a minimum of 4, a width of 6 becomes (6 +
    // 3) / 4 * 4 = 8. Decoding that into the caller's buffer could overrun it, as capacity was
    // checked against the unpadded size.
    const int32_t paddedWidth = (width + minimum - 1) / minimum * minimum;
    const int32_t paddedHeight = (height + minimum - 1) / minimum * minimum;
    Image decoded(paddedWidth, paddedHeight, kRGBA32);
    if (!DecompressTextureData(data.m_Format, kRGBA32, levelWidth, levelHeight, mip, data.GetData() + offset, paddedWidth, paddedHeight,
            decoded.GetImageData()))
        return false;
    ImageReference destination(width, height, width * 4, kRGBA32, reinterpret_cast<uint8_t*>(out));
    // Clipping drops the padding columns and rows, leaving packed rows of the size that was
    // checked.
    ImageReference::BlitImage(destination, ImageReference::ClipImage(decoded, 0, 0, width, height), 0);
    return true;
}

// The bytes of one level of one image: a level of max(1, size >> mip) texels a side
// at image × image size + the sizes of the levels above. False when the record does
// not hold all of them.
struct PixelLevel
{
    // Points into the record's own storage and owns nothing, so it must not outlive that storage
    // or be kept across UnshareTextureData.
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
};

// Image and mip must already be in range, as this tests the end of the level and not the indices
// themselves. On false the sizes and format are filled in, but data is not set.
bool FindPixelLevel(const SharedTextureData& record, int32_t image, int32_t mip, PixelLevel& level)
{
    level.width = PixelLevelSize(record.m_Width, mip);
    level.height = PixelLevelSize(record.m_Height, mip);
    level.format = record.m_Format;
    // With images of 84 bytes whose top level takes 64, image 1 at mip 1 starts at 84 + 64 = 148.
    const uint64_t offset = uint64_t(image) * record.m_ImageSize + record.GetMipOffset(mip);
    if (offset + CalculateImageSize(level.width, level.height, record.m_Format) > record.GetDataSize())
        return false;
    level.data = record.GetData() + offset;
    return true;
}

void LogUndefinedImage(const char* operation, int32_t imageCount, int32_t instanceID)
{
    LogMessage(FormatString("%s called on an undefined image (valid values are 0 - %d", operation, imageCount - 1).c_str(), 0, "", __LINE__, 1,
        instanceID);
}
} // namespace

// Returns true when pixel access may go on and false after reporting a problem. A true result
// guarantees a record with non-zero width and height, which the callers rely on when they
// dereference m_TexData.
bool Texture2D::ReportPixelAccessError() const
{
    if (m_TexData == nullptr)
    {
        // A missing record has two explanations: the texture is marked readable but holds nothing,
        // or it is not readable and the message points to the import settings.
        const EngineString message = m_IsReadable
            ? FormatString("Texture '%s' has no data", GetName())
            : FormatString("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
                           "readable in the Texture Import Settings.",
                  GetName());
        LogMessageOnce(message, 0x100, GetInstanceID());
        return false;
    }
    if (m_TexData->m_Width == 0 || m_TexData->m_Height == 0)
    {
        LogMessageOnce(FormatString("Texture '%s' is degenerate (dimensions %dx%d)", GetName(), m_TexData->m_Width, m_TexData->m_Height),
            0x100, GetInstanceID());
        return false;
    }
    return true;
}

// Reads from the top level. Failures found here answer opaque white, which a caller can't tell
// from a white pixel.
ColorRGBA Texture2D::GetPixel(int32_t image, int32_t x, int32_t y) const
{
    if (!ReportPixelAccessError())
        return kWhite;
    if (image < 0 || image >= m_TexData->m_ImageCount)
    {
        LogMessage(FormatString("GetPixel called on an undefined image (valid values are 0 - %d", m_TexData->m_ImageCount - 1).c_str(), 0,
            "", __LINE__, 1, GetInstanceID());
        return kWhite;
    }
    const uint64_t offset = uint64_t(image) * m_TexData->m_ImageSize;
    // The whole top level of this image must fit in the record, whichever pixel was asked for.
    if (offset + CalculateImageSize(m_TexData->m_Width, m_TexData->m_Height, m_TexData->m_Format) > m_TexData->GetDataSize())
        return kWhite;
    // Coordinates are not range-checked here; they go on together with the wrap modes.
    return GetImagePixel(m_TexData->GetData() + offset, m_TexData->m_Width, m_TexData->m_Height, m_TexData->m_Format,
        m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV, x, y);
}

// A missing record or a mip out of range returns false without a log entry, while a degenerate or
// too small buffer case is logged.
bool Texture2D::GetPixels32(int32_t mip, ColorRGBA32* out, int32_t capacity) const
{
    if (m_TexData == nullptr)
        return false;
    const SharedTextureData& data = *m_TexData;
    if (data.m_Width == 0 || data.m_Height == 0)
    {
        LogMessage(FormatString("GetPixels32 called on a degenerate image (dimensions %dx%d)", data.m_Width, data.m_Height).c_str(), 0,
            "", __LINE__, 1, GetInstanceID());
        return false;
    }
    if (mip < 0 || mip >= data.m_MipCount)
        return false;
    if (!IsCrunchedTextureFormat(data.m_Format))
        return ReadLevelPixels32(data, mip, out, capacity);
    // Crunched data has no directly addressable levels, so it is unpacked into a temporary record
    // and read from there. The result is stored first so that the record is released whether or
    // not the read succeeds.
    SharedTextureData* plain = SharedTextureData::CreateEmpty(kMemTempAlloc);
    const bool read = plain->Decrunch(data) && ReadLevelPixels32(*plain, mip, out, capacity);
    plain->Release();
    return read;
}

// Replaces a whole level of image 0.
void Texture2D::SetAllPixels32(int32_t mip, const ColorRGBA32* colors, int32_t count)
{
    if (m_TexData == nullptr)
        return;
    // Must precede GetImageReference, so that the reference points at this texture's own bytes and
    // the write does not show up in another holder of the record.
    UnshareTextureData();
    ImageReference level;
    if (!m_TexData->GetImageReference(level, 0, mip))
        return;
    // The count has to match exactly: an 8 x 4 level takes 32 colours, and both 31 and 33 are
    // refused.
    if (int64_t(count) != int64_t(level.GetWidth()) * level.GetHeight())
    {
        LogMessage("SetPixels32 called with invalid number of pixels in the array", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    if (level.GetFormat() == kRGBA32)
    {
        memcpy(level.GetImageData(), colors, size_t(count) * 4);
        return;
    }
    // The const_cast is there because ImageReference takes a mutable pointer; the colours serve
    // just as the source of the blit.
    const ImageReference source(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kRGBA32,
        reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
    ImageReference::BlitImage(level, source, 0);
}

// The caller must have passed ReportPixelAccessError first, because m_TexData is dereferenced here
// without a null check.
bool Texture2D::CheckPixelLevel(const char* operation, int32_t image, int32_t mip) const
{
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogMessage("Invalid mip level", 0, "", __LINE__, 1, GetInstanceID());
        return false;
    }
    if (image < 0 || image >= m_TexData->m_ImageCount)
    {
        LogUndefinedImage(operation, m_TexData->m_ImageCount, GetInstanceID());
        return false;
    }
    return true;
}

// Writes to mip 0 of the chosen image; the smaller levels are not recalculated here.
void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBA& color)
{
    if (!ReportPixelAccessError())
        return;
    if (image < 0 || image >= m_TexData->m_ImageCount)
    {
        LogUndefinedImage("SetPixel", m_TexData->m_ImageCount, GetInstanceID());
        return;
    }
    ImageReference level;
    if (!GetWritableImageReference(level, image, 0))
    {
        // The failure is explained by format: compressed data can't be written one pixel at a
        // time, and other formats get the general message.
        LogMessage(IsCompressedTextureFormat(m_TexData->m_Format)
                ? "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"
                : "Unable to retrieve image reference",
            0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    level.SetImagePixel(x, y, m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV, color);
}

// Samples the top level and, like GetPixel, answers white when the texture, image or stored size
// doesn't allow a read.
ColorRGBA Texture2D::GetPixelBilinear(int32_t image, float u, float v) const
{
    if (!ReportPixelAccessError())
        return kWhite;
    if (image < 0 || image >= m_TexData->m_ImageCount)
    {
        LogUndefinedImage("GetPixelBilinear", m_TexData->m_ImageCount, GetInstanceID());
        return kWhite;
    }
    PixelLevel level;
    if (!FindPixelLevel(*m_TexData, image, 0, level))
        return kWhite;
    return GetImagePixelBilinear(level.data, level.width, level.height, level.format, m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV,
        u, v);
}

void Texture2D::SetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t count, const ColorRGBA* colors, int32_t mip,
    int32_t image)
{
    // An empty block returns before the access check, so it logs nothing even for a texture that
    // is not readable.
    if (width == 0 || height == 0)
        return;
    if (!ReportPixelAccessError() || !CheckPixelLevel("SetPixels", image, mip))
        return;
    // Unsharing comes before FindPixelLevel, since the level's data pointer must refer to the
    // record that is written.
    UnshareTextureData();
    PixelLevel level;
    if (!FindPixelLevel(*m_TexData, image, mip, level))
        return;
    SetImagePixels(level.data, level.width, level.height, level.format, x, y, width, height, count, colors);
}

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA* out, int32_t image) const
{
    // An empty block counts as success and leaves the output untouched, even when the texture has
    // no data.
    if (width == 0 || height == 0)
        return true;
    PixelLevel level;
    // The order is required: the first check proves the record exists, the second proves the
    // indices, and only then is the offset computed.
    if (!ReportPixelAccessError() || !CheckPixelLevel("GetPixels", image, mip) || !FindPixelLevel(*m_TexData, image, mip, level))
        return false;
    return GetImagePixels(level.data, level.width, level.height, level.format, x, y, width, height, out);
}

bool Texture2D::GetPixels32Block(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, ColorRGBA32* out, int32_t image) const
{
    if (width == 0 || height == 0)
        return true;
    PixelLevel level;
    // Same checks as GetPixels, and a bad image index is reported under that name too.
    if (!ReportPixelAccessError() || !CheckPixelLevel("GetPixels", image, mip) || !FindPixelLevel(*m_TexData, image, mip, level))
        return false;
    return GetImagePixels32(level.data, level.width, level.height, level.format, x, y, width, height, out);
}

// Works on image 0. A block that reaches past the level is refused as a whole, not clipped: on a
// 16 texel wide level with x = 12, a width of 4 fits and 5 is rejected.
void Texture2D::SetBlockOfPixels32(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, const ColorRGBA32* colors)
{
    if (width < 1 || height < 1 || m_TexData == nullptr)
        return;
    UnshareTextureData();
    ImageReference level;
    if (!m_TexData->GetImageReference(level, 0, mip))
        return;
    // width > levelWidth - x rather than x + width > levelWidth: no overflow near 2^31.
    if (x < 0 || y < 0 || width > level.GetWidth() - x || height > level.GetHeight() - y)
    {
        LogMessage("SetPixels32 called with invalid number of pixels in the array", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    const ImageReference source(width, height, width * 4, kRGBA32, reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
    ImageReference::BlitImageAt(level, x, y, source);
}

bool Texture2D::ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool mipChain)
{
    if (!GetIsReadable())
    {
        LogMessage("Texture is not readable.", 0, "", __LINE__, 1, GetInstanceID());
        return false;
    }
    // Refused before InitTexture, so the existing texture stays as it was.
    if (IsCompressedTextureFormat(format))
    {
        LogMessage("Can't resize to a compressed texture format", 0, "", __LINE__, 1, GetInstanceID());
        return false;
    }
    return InitTexture(width, height, format, mipChain ? kTexInitMipChain : kTexInitNone, 1, -1, 0, kTexDim2D);
}

// Rebuilds the texture as DXT5 or DXT1. The pixels are first extracted as RGBA32, because
// InitTexture then sets up the compressed storage under the same object.
void Texture2D::Compress(bool highQuality)
{
    if (!GetIsReadable())
    {
        LogMessage(FormatString("Texture '%s' is not readable, Compress will not work. You can make the texture readable in the Texture Import "
                                "Settings.",
                       GetName())
                       .c_str(),
            0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    const int32_t previousFormat = GetCurrentFormat();
    // Returns silently with the texture unchanged. DXT5 support is the test even when the result
    // would be DXT1.
    if (!GetGraphicsCaps().supportsTextureFormat[kDXT5] || IsCompressedTextureFormat(previousFormat))
        return;
    const bool hasMips = HasMipMap();
    const int32_t width = m_Width;
    const int32_t height = m_Height;
    const int32_t levelCount = hasMips ? CalculateMipMapCount3D(width, height, 1) : 1;
    // Every level as RGBA32, back to back, the source of the block compressor.
    dynamic_array<uint8_t> levels(kMemTempAlloc);
    // For a 4 x 4 texture with mips this is 64 + 16 + 4 = 84 bytes, and without mips 64.
    levels.resize_uninitialized(size_t(hasMips ? CalculateImageFullMipChainSize(width, height, kRGBA32) : CalculateImageSize(width, height, kRGBA32)));
    for (int32_t i = 0; i < levelCount; ++i)
    {
        ImageReference level(PixelLevelSize(width, i), PixelLevelSize(height, i), PixelLevelSize(width, i) * 4, kRGBA32,
            levels.data() + CalculateImageMipMapSize(width, height, kRGBA32, i));
        if (m_TexData == nullptr)
            LogMessage("Texture is not accessible.", 0, "", __LINE__, 1, GetInstanceID());
        else
            m_TexData->ExtractImage(level, 0, true, 0);
    }
    // Decided from the format saved before InitTexture, as the current format is the compressed
    // one afterwards.
    const bool alpha = HasAlphaTextureFormat(previousFormat);
    const int32_t target = alpha ? kDXT5 : kDXT1;
    if (!InitTexture(width, height, target, hasMips ? kTexInitMipChain : kTexInitNone, 1, -1, 0, kTexDim2D))
    {
        LogMessage("Unable to create destination texture", 0, "", __LINE__, 1, 0);
        return;
    }
    UnshareTextureData();
    // The new chain may hold fewer levels than the data size's full chain.
    const int32_t compressed = levelCount < m_TexData->m_MipCount ? levelCount : m_TexData->m_MipCount;
    for (int32_t j = 0; j < compressed; ++j)
    {
        PixelLevel level;
        // Later levels lie further into the record, so once one doesn't fit there is no point in
        // trying the next.
        if (!FindPixelLevel(*m_TexData, 0, j, level))
            break;
        // The source offset uses RGBA32 sizes and the destination uses those of the compressed
        // format, so the two can't share one offset. highQuality goes in the position where
        // LoadImage passes its dither choice.
        CompressImageDXT(level.width, level.height, levels.data() + CalculateImageMipMapSize(width, height, kRGBA32, j), level.data, alpha,
            highQuality);
    }
    // The mips were compressed one by one above, so the update that keeps them is used.
    UpdateImageDataKeepMips();
}

// Copies this texture into one level of another record. A missing or empty source leaves that
// record untouched, with no log entry.
void Texture2D::CopyIntoSharedData(SharedTextureData& record, int32_t image, int32_t mip, bool copyBlocks, bool resample) const
{
    if (m_TexData == nullptr || m_TexData->GetDataSize() == 0)
        return;
    // Blocks are copied as they are only when asked for and when the target is compressed;
    // otherwise the pixels are extracted into a view of the target level, and resample matters on
    // that path alone.
    if (copyBlocks && IsCompressedTextureFormat(record.m_Format))
    {
        PixelLevel level;
        if (FindPixelLevel(record, image, mip, level))
            m_TexData->CopyBestMipBlocks(level.data, level.width, level.height, image);
        return;
    }
    ImageReference view;
    if (record.GetImageReference(view, image, mip))
        m_TexData->ExtractImage(view, resample ? 2 : 0, true, image);
}

// The destination must have room for the blocks of the given size, as no capacity is passed. A
// missing record is logged here, unlike in CopyIntoSharedData.
void Texture2D::CopyBestMipBlocks(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t image) const
{
    if (m_TexData == nullptr)
    {
        LogMessage("Texture data can not be accessed", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    m_TexData->CopyBestMipBlocks(destination, destinationWidth, destinationHeight, image);
}
