/*
 * Keeps equally sized 2D slices in one CPU copy and hands that copy to the graphics device.
 * InitTexture sets the shape and slice size for a new texture, while AcceptStoredImage derives the
 * slice size for a loaded one and checks it against the stored shape. Pixel access, mip rebuilding
 * and upload then work from that slice size and the depth, so these must stay in step with the
 * bytes. The pixel calls go through CheckLevel, which turns an element and mip into the Level that
 * the level helpers read or write.
 */
#include "Runtime/textures/Texture2DArray.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/internal/ArrayTextureTransfer.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

TypeRecord Texture2DArray::s_TypeRecord;

Texture2DArray::Texture2DArray(MemoryLabel label, CreationMode mode) : ArrayTexture(label, mode)
{
}

void Texture2DArray::ReleaseData()
{
    FreePixelData();
    // The slice size goes back to 0 together with the bytes it described; UploadTexture takes 0 as
    // nothing to send.
    m_SliceDataSize = 0;
    DeleteDeviceTexture();
}

void Texture2DArray::ApplySettings()
{
    // The filter is fitted to the format first, so that the base class applies the adjusted
    // settings.
    m_TextureSettings.ClampFilterForTextureFormat(m_Format);
    Texture::ApplySettings();
}

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    const LayeredShape shape = {
        "Texture2DArray", GetGraphicsCaps().has2DArrayTextures, width, height, height, depth, 1, "depth", format, mipmap};
    uint64_t slice = 0;
    if (!InitLayers(shape, slice))
        return false;
    // Reached once InitLayers has accepted the shape, so a refused call leaves these members
    // describing the old texture.
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_SliceDataSize = slice;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

uint64_t Texture2DArray::GetLevelOffset(int32_t element, int32_t mip) const
{
    // The mip argument acts as a level count, giving the bytes of the levels above the wanted one.
    // For 4 x 4 slices of 4-byte texels with three levels, a slice is 64 + 16 + 4 = 84 bytes, so
    // element 2, mip 1 starts at 2 * 84 + 64 = 232. Widening the element first keeps the product
    // in 64 bits.
    return uint64_t(element) * m_SliceDataSize + CalculateImageMipMapSize(m_Width, m_Height, m_Format, mip);
}

// Callers may use the level only after a true result: the final size check fails with width and
// rows already set but start not. That last refusal is silent, unlike the three before it.
bool Texture2DArray::CheckLevel(int32_t element, int32_t mip, Level& level) const
{
    if (m_PixelData == nullptr)
    {
        LogTextureError("Texture2DArray has no data");
        return false;
    }
    if (element < 0 || element >= GetImageCount())
    {
        LogTextureError(
            FormatString("Invalid Texture2DArray array element (has %i elements, got index %i)", GetImageCount(), element).c_str());
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogTextureError(FormatString("Invalid Texture2DArray mip level (has %i mips, got mip %i)", GetMipmapCount(), mip).c_str());
        return false;
    }
    level.width = LevelSize(m_Width, mip);
    level.rows = LevelSize(m_Height, mip);
    // The range checks must come first, since a negative element would turn into a huge unsigned
    // offset.
    const uint64_t offset = GetLevelOffset(element, mip);
    // A loaded record's slice size comes from the file: nothing outside the copy.
    if (offset + CalculateImageSize(level.width, level.rows, m_Format) > m_DataSize)
        return false;
    level.start = m_PixelData + offset;
    return true;
}

void Texture2DArray::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t element, int32_t mip)
{
    Level level;
    // A zero count or null array drops out before CheckLevel, so it logs nothing.
    if (colorCount != 0 && colors != nullptr && CheckLevel(element, mip, level))
        SetLevelPixels(level, colorCount, colors);
}

void Texture2DArray::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t element, int32_t mip)
{
    Level level;
    if (colorCount != 0 && colors != nullptr && CheckLevel(element, mip, level))
        SetLevelPixels32(level, colorCount, colors);
}

bool Texture2DArray::GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t element, int32_t mip) const
{
    Level level;
    // The && order matters: GetLevelPixels runs only on a level that CheckLevel has filled.
    return bufferSize != 0 && colors != nullptr && CheckLevel(element, mip, level) && GetLevelPixels(level, bufferSize, colors);
}

bool Texture2DArray::GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t element, int32_t mip) const
{
    Level level;
    return bufferSize != 0 && colors != nullptr && CheckLevel(element, mip, level) && GetLevelPixels32(level, bufferSize, colors);
}

void Texture2DArray::RebuildMipMap()
{
    RebuildImageMipMaps("2DArray", m_Depth, m_SliceDataSize, m_Width, m_Height);
}

void Texture2DArray::UploadTexture()
{
    GfxDevice* device = GetGfxDevice();
    // The device reads every slice: a copy shorter than that (a streamed texture's
    // placeholder) is not sent.
    if (!GetGraphicsCaps().has2DArrayTextures || m_PixelData == nullptr || m_SliceDataSize == 0 || device == nullptr
        || m_DataSize < m_SliceDataSize * uint64_t(m_Depth))
        return;
    // The device takes the bytes of every slice and splits them itself.
    device->UploadTexture2DArray(m_TexID, m_PixelData, size_t(m_SliceDataSize * uint64_t(m_Depth)), m_Width, m_Height, m_Depth, m_Format, GetMipmapCount(), 0,
        GetArrayTextureColorSpace(m_Format, m_ColorSpace));
    // Skipped by the early return above, so a texture that was not sent does not go through the
    // after-upload step.
    FinishUpload(*device);
}

void Texture2DArray::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.width = request.dataWidth;
    request.height = request.dataHeight;
    request.sliceSize = m_SliceDataSize;
    request.depth = m_Depth;
    // The byte total follows the mip count held by the request, not m_SliceDataSize.
    const uint64_t slice = CalculateImageMipMapSize(request.width, request.height, m_Format, request.GetMipCount());
    FinishAsyncUploadRequest(request, slice * uint64_t(uint32_t(m_Depth)));
}

bool Texture2DArray::AcceptStoredImage(uint32_t storedSize, uint32_t byteCount)
{
    // A depth of 0 must not reach the division. With 168 stored bytes and a depth of 2, the slice
    // size becomes 84.
    m_SliceDataSize = storedSize != 0 && m_Depth != 0 ? storedSize / uint32_t(m_Depth) : 0;
    const bool shapeValid = m_Width >= 1 && m_Height >= 1 && m_Depth >= 1 && IsValidTextureFormat(m_Format) && m_MipCount >= 1
        && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, 1) && m_Width <= 16384 && m_Height <= 16384;
    const uint64_t expectedSlice = shapeValid ? CalculateImageMipMapSize(m_Width, m_Height, m_Format, m_MipCount) : 0;
    // Crunched data has no size that follows from its dimensions, so it skips the comparison with
    // the expected slice. A byteCount of 0 is accepted; another value must equal slice size times
    // depth.
    const bool sizeMatches = shapeValid && (IsCrunchedTextureFormat(m_Format) || m_SliceDataSize == expectedSlice)
        && (byteCount == 0 || uint64_t(byteCount) == m_SliceDataSize * uint64_t(m_Depth));
    if (!sizeMatches)
        m_SliceDataSize = 0;
    return sizeMatches;
}

template<class TransferFunction>
void Texture2DArray::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the serialized data, and the names identify the
    // fields. Shape, format and mip count precede the image data because AcceptStoredImage judges
    // stored sizes by them.
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 0x10);
    transfer.Transfer(m_Height, "m_Height", 0x10);
    transfer.Transfer(m_Depth, "m_Depth", 0x10);
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    TransferImageData(transfer, "Texture2DArray", true);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture2DArray)

void RegisterTexture2DArrayType()
{
    // Static storage keeps the registration info alive after this function returns.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&Texture2DArray::s_TypeRecord, &Texture::s_TypeRecord, "Texture2DArray", "",
        187, int32_t(sizeof(Texture2DArray)), false, false);
    s_Info.factory = ProduceObjectOfClass<Texture2DArray>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
