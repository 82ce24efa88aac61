#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cstring>
#include <limits>

namespace
{
constexpr int32_t kFormatRGB24 = 3;
constexpr int32_t kFormatRGBA32 = 4;
constexpr int32_t kFormatARGB32 = 5;
constexpr int32_t kFormatDXT5 = 12;

// The 8 × 8 RGB24 stand-in for bytes that do not decode: a red question sign on
// white, memory row 0 (the bottom row) first.
void FillFallbackImage(uint8_t* pixels)
{
    static const char* const kRows[8] = {
        "...RR...", "...RR...", "........", "...RR...", "....RR..", ".RR..RR.", ".RR..RR.", "..RRRR..",
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint8_t* pixel = pixels + (y * 8 + x) * 3;
            const bool red = kRows[y][x] == 'R';
            pixel[0] = 255;
            pixel[1] = red ? 0 : 255;
            pixel[2] = red ? 0 : 255;
        }
}

bool IsDXTFormat(int32_t format)
{
    return format >= 10 && format <= 12;
}

bool LoadWithDecoder(ImageDecoder& decoder, Texture2D& texture, const uint8_t* data, size_t size, bool compress, int32_t format,
    dynamic_array<uint8_t>& staging)
{
    decoder.OpenMemory(data, size);
    const uint32_t width = decoder.GetWidth();
    const uint32_t height = decoder.GetHeight();
    const bool wantsMips = (texture.GetInitFlags() & kTexInitMipChain) != 0 || texture.HasMipMap();
    const int32_t target = compress ? kFormatDXT5 : format;
    const SharedTextureData* current = texture.GetSharedTextureData();
    const bool reuse = current != nullptr && texture.GetDataWidth() == int32_t(width) && texture.GetDataHeight() == int32_t(height)
        && current->m_Format == target;
    if (!reuse && !texture.InitTexture(int32_t(width), int32_t(height), target, kTexInitNoFill | (wantsMips ? kTexInitMipChain : 0u)))
        return false;

    if (compress)
    {
        const uint64_t bytes = wantsMips ? CalculateImageFullMipChainSize(int32_t(width), int32_t(height), kFormatRGBA32)
                                         : CalculateImageSize(int32_t(width), int32_t(height), kFormatRGBA32);
        if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max())
            return false;
        staging.resize_uninitialized(size_t(bytes));
        decoder.ReadImage(staging.data(), int32_t(width * 4), true, kFormatRGBA32);
    }
    else
    {
        ImageReference level;
        if (!texture.GetWritableImageReference(level, 0, 0))
            return false;
        decoder.ReadImage(level.GetImageData(), level.GetRowBytes(), true, level.GetFormat());
    }
    if (decoder.IsFailed())
    {
        staging.clear();
        return false;
    }
    return true;
}

// Steps shared by both entries: decode, or the fallback image. False when the bytes
// did not decode (the fallback is then in place) or not even the fallback was made.
bool DecodeOrFallback(Texture2D& texture, const uint8_t* data, size_t size, int mode, dynamic_array<uint8_t>& staging, bool& fallbackMade)
{
    fallbackMade = true;
    if (data != nullptr && size > 0)
    {
        if (data[0] == 0xFF && Texture2D::LoadJPGData(texture, data, size, mode != 0, staging))
            return true;
        if (data[0] == 0x89 && Texture2D::LoadPNGData(texture, data, size, mode != 0, staging))
            return true;
    }
    staging.clear();
    if (!texture.InitTexture(8, 8, kFormatRGB24, kTexInitNone))
    {
        fallbackMade = false;
        return false;
    }
    ImageReference level;
    if (texture.GetWritableImageReference(level, 0, 0))
        FillFallbackImage(level.GetImageData());
    return false;
}
} // namespace

bool Texture2D::LoadPNGData(Texture2D& texture, const uint8_t* data, size_t size, bool compress, dynamic_array<uint8_t>& staging)
{
    PNGImageDecoder decoder;
    return LoadWithDecoder(decoder, texture, data, size, compress, kFormatARGB32, staging);
}

bool Texture2D::LoadJPGData(Texture2D& texture, const uint8_t* data, size_t size, bool compress, dynamic_array<uint8_t>& staging)
{
    JPGImageDecoder decoder;
    return LoadWithDecoder(decoder, texture, data, size, compress, kFormatRGB24, staging);
}

bool Texture2D::LoadImage(const uint8_t* data, size_t size, int compressionMode, bool makeNoLongerReadable)
{
    const int mode = GetGraphicsCaps().supportsTextureFormat[kFormatDXT5] ? compressionMode : 0;
    UnshareTextureData();
    dynamic_array<uint8_t> staging(kMemTempAlloc);
    bool fallbackMade = true;
    const bool decoded = DecodeOrFallback(*this, data, size, mode, staging, fallbackMade);
    if (!fallbackMade)
        return false;

    const int32_t format = GetCurrentFormat();
    if (decoded && IsDXTFormat(format) && !staging.empty() && m_TexData != nullptr)
    {
        const int32_t w = m_Width;
        const int32_t h = m_Height;
        const bool dither = mode == 2;
        const bool alpha = format == kFormatDXT5;
        CompressImageDXT(w, h, staging.data(), m_TexData->GetData(), alpha, dither);
        if (HasMipMap())
        {
            CreateMipMap(staging.data(), w, h, 1, kFormatRGBA32);
            for (int32_t i = 1; i < CountMipmaps() && i < m_TexData->m_MipCount; ++i)
            {
                const int32_t levelWidth = (w >> i) > 0 ? w >> i : 1;
                const int32_t levelHeight = (h >> i) > 0 ? h >> i : 1;
                CompressImageDXT(levelWidth, levelHeight, staging.data() + CalculateImageMipMapSize(w, h, kFormatRGBA32, i),
                    m_TexData->GetData() + CalculateImageMipMapSize(w, h, format, i), alpha, dither);
            }
        }
    }
    staging.clear();
    if (makeNoLongerReadable)
        MarkNoLongerReadable();
    if (IsDXTFormat(GetCurrentFormat()))
        UpdateImageDataKeepMips();
    else
        UpdateImageData();
    // Bytes that did not decode answer false although the fallback image is in place:
    // nothing is logged for them, so the answer is a script's only way to tell a broken
    // file from one that reads (answering true would report a failed load as success).
    return decoded;
}

namespace
{
// The decode both entries share: the texture is reset to a run-time sRGB texture, then
// holds the image or the fallback. Null, with the texture freed, when not even the
// fallback can be made.
Texture2D* DecodeIntoNewTexture(Texture2D* texture, const uint8_t* data, size_t size, bool makeNoLongerReadable, bool* decoded)
{
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->SetStoredColorSpaceNoApply(1);
    dynamic_array<uint8_t> staging(kMemTempAlloc);
    bool fallbackMade = true;
    const bool ok = DecodeOrFallback(*texture, data, size, 0, staging, fallbackMade);
    if (!fallbackMade)
    {
        DeleteObject(texture);
        return nullptr;
    }
    if (decoded != nullptr)
        *decoded = ok;
    if (makeNoLongerReadable)
        texture->MarkNoLongerReadable();
    return texture;
}
} // namespace

Texture2D* CreateTextureFromImageData(const uint8_t* data, size_t size, bool makeNoLongerReadable, bool* decoded)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    return DecodeIntoNewTexture(texture, data, size, makeNoLongerReadable, decoded);
}

Texture2D* CreateTextureFromImageBytes(const uint8_t* bytes, size_t length, bool nonReadable)
{
    // Made through the type's factory alone: the object gets its instance id only on
    // the main thread, so no other thread can find it half made.
    Object* object = Texture2D::s_TypeRecord.factory != nullptr ? Texture2D::s_TypeRecord.factory(kMemBaseObject, CreationMode::Default) : nullptr;
    return DecodeIntoNewTexture(static_cast<Texture2D*>(object), bytes, length, nonReadable, nullptr);
}

void FinishTextureOnMainThread(Texture2D* texture)
{
    if (texture == nullptr)
        return;
    if (texture->GetInstanceID() == 0)
        Object::AssignNewInstanceID(texture);
    if (IsDXTFormat(texture->GetCurrentFormat()))
        texture->UpdateImageDataKeepMips();
    else
        texture->UpdateImageData();
}
