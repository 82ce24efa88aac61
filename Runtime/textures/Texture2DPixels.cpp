#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr int32_t kRGBA32 = 4;
const ColorRGBA kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

int32_t PixelLevelSize(int32_t size, int32_t mip)
{
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}
} // namespace

bool Texture2D::ReportPixelAccessError() const
{
    if (m_TexData == nullptr)
    {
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
    if (offset + CalculateImageSize(m_TexData->m_Width, m_TexData->m_Height, m_TexData->m_Format) > m_TexData->GetDataSize())
        return kWhite;
    return GetImagePixel(m_TexData->GetData() + offset, m_TexData->m_Width, m_TexData->m_Height, m_TexData->m_Format,
        m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV, x, y);
}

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
    if (mip < 0 || mip >= data.m_MipCount || IsCrunchedTextureFormat(data.m_Format))
        return false;
    const auto tooSmall = [&](int32_t width, int32_t height) {
        LogMessage(FormatString("GetPixels32 failed: insufficent pixel buffer size (%d), must be at least %d x %d", capacity, width, height)
                       .c_str(),
            0, "", __LINE__, 1, 0);
        return false;
    };
    const uint64_t offset = data.GetMipOffset(mip);
    if (!IsCompressedTextureFormat(data.m_Format))
    {
        ImageReference level;
        if (!data.GetImageReference(level, 0, mip))
            return false;
        if (int64_t(capacity) < int64_t(level.GetWidth()) * level.GetHeight())
            return tooSmall(level.GetWidth(), level.GetHeight());
        if (level.GetFormat() == kRGBA32)
        {
            // Same layout: one copy of the packed rows.
            memcpy(out, level.GetImageData(), size_t(level.GetWidth()) * level.GetHeight() * 4);
            return true;
        }
        ImageReference destination(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kRGBA32, reinterpret_cast<uint8_t*>(out));
        ImageReference::BlitImage(destination, level, 0);
        return true;
    }
    const int32_t minimum = GetMinimumMipSizeForFormat(data.m_Format);
    const int32_t width = PixelLevelSize(data.m_Width, mip) > minimum ? PixelLevelSize(data.m_Width, mip) : minimum;
    const int32_t height = PixelLevelSize(data.m_Height, mip) > minimum ? PixelLevelSize(data.m_Height, mip) : minimum;
    if (int64_t(capacity) < int64_t(width) * height)
        return tooSmall(width, height);
    const int32_t levelWidth = PixelLevelSize(data.m_Width, mip);
    const int32_t levelHeight = PixelLevelSize(data.m_Height, mip);
    if (offset + CalculateImageSize(levelWidth, levelHeight, data.m_Format) > data.GetDataSize())
        return false;
    if (width % minimum == 0 && height % minimum == 0)
        return DecompressTextureData(data.m_Format, kRGBA32, levelWidth, levelHeight, mip, data.GetData() + offset, width, height, out);
    const int32_t paddedWidth = (width + minimum - 1) / minimum * minimum;
    const int32_t paddedHeight = (height + minimum - 1) / minimum * minimum;
    Image decoded(paddedWidth, paddedHeight, kRGBA32);
    if (!DecompressTextureData(data.m_Format, kRGBA32, levelWidth, levelHeight, mip, data.GetData() + offset, paddedWidth, paddedHeight,
            decoded.GetImageData()))
        return false;
    ImageReference destination(width, height, width * 4, kRGBA32, reinterpret_cast<uint8_t*>(out));
    ImageReference::BlitImage(destination, ImageReference::ClipImage(decoded, 0, 0, width, height), 0);
    return true;
}

void Texture2D::SetAllPixels32(int32_t mip, const ColorRGBA32* colors, int32_t count)
{
    if (m_TexData == nullptr)
        return;
    UnshareTextureData();
    ImageReference level;
    if (!m_TexData->GetImageReference(level, 0, mip))
        return;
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
    const ImageReference source(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kRGBA32,
        reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
    ImageReference::BlitImage(level, source, 0);
}
