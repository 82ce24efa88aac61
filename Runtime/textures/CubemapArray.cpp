/*
 * Keeps a cubemap array's CPU copy as equal-sized faces and hands it to the device, directly or
 * through an async request. InitTexture or an accepted stored image sets the bytes per face, from
 * which offsets and totals follow. Pixel reads and writes first pass CheckLevel, which turns face,
 * element and mip into a place inside the copy. A face size of 0 means there is nothing to send,
 * and UploadTexture then returns early.
 */
#include "Runtime/textures/CubemapArray.h"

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

TypeRecord CubemapArray::s_TypeRecord;

CubemapArray::CubemapArray(MemoryLabel label, CreationMode mode) : ArrayTexture(label, mode)
{
}

// The face size goes to 0 along with the pixel data, so a later UploadTexture sends nothing. Width
// and cubemap count keep their values.
void CubemapArray::ReleaseData()
{
    FreePixelData();
    m_FaceDataSize = 0;
    DeleteDeviceTexture();
}

bool CubemapArray::InitTexture(int32_t width, int32_t height, int32_t count, int32_t format, bool mipmap)
{
    const LayeredShape shape = {
        "TextureCubeArray", GetGraphicsCaps().hasCubeArrayTextures, width, height, width, count, 6, "cubemap count", format, mipmap};
    uint64_t face = 0;
    // The members below are assigned only once InitLayers has succeeded, so a refusal leaves the
    // old shape in place.
    if (!InitLayers(shape, face))
        return false;
    m_Width = width;
    m_CubemapCount = count;
    m_FaceDataSize = uint32_t(face);
    m_TexelSizeX = m_TexelSizeY = 1.0f / float(width);
    return true;
}

// Skips whole faces, then the levels before mip inside the face. Face 3 of element 2 is image 2 ×
// 6 + 3 = 15, so its level 0 starts at 15 × m_FaceDataSize. The arguments are not checked here;
// CheckLevel does that before calling.
uint64_t CubemapArray::GetLevelOffset(int32_t face, int32_t element, int32_t mip) const
{
    return (uint64_t(element) * 6 + uint64_t(face)) * m_FaceDataSize + CalculateImageMipMapSize(m_Width, m_Width, m_Format, mip);
}

bool CubemapArray::CheckLevel(int32_t face, int32_t element, int32_t mip, Level& level) const
{
    if (m_PixelData == nullptr)
    {
        LogTextureError("CubemapArray has no data");
        return false;
    }
    // The unsigned cast tests both bounds at once: -1 becomes 4294967295 and fails just as 6 does.
    if (uint32_t(face) > 5)
    {
        LogTextureError(FormatString("Invalid CubemapArray face %i", face).c_str());
        return false;
    }
    if (element < 0 || element >= GetCubemapCount())
    {
        LogTextureError(
            FormatString("Invalid CubemapArray array element (has %i elements, got index %i)", GetCubemapCount(), element).c_str());
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogTextureError(FormatString("Invalid CubemapArray mip level (has %i mips, got mip %i)", GetMipmapCount(), mip).c_str());
        return false;
    }
    level.width = level.rows = LevelSize(m_Width, mip);
    const uint64_t offset = GetLevelOffset(face, element, mip);
    // Catches a copy shorter than its shape calls for, without logging. level.start is set only
    // past this point, so callers must not use level after a false result.
    if (offset + CalculateImageSize(level.width, level.width, m_Format) > m_DataSize)
        return false;
    level.start = m_PixelData + offset;
    return true;
}

void CubemapArray::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t face, int32_t element, int32_t mip)
{
    Level level;
    // A zero count or null pointer stops before CheckLevel and so logs no error.
    if (colorCount != 0 && colors != nullptr && CheckLevel(face, element, mip, level))
        SetLevelPixels(level, colorCount, colors);
}

void CubemapArray::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip)
{
    Level level;
    if (colorCount != 0 && colors != nullptr && CheckLevel(face, element, mip, level))
        SetLevelPixels32(level, colorCount, colors);
}

bool CubemapArray::GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t face, int32_t element, int32_t mip) const
{
    Level level;
    return bufferSize != 0 && colors != nullptr && CheckLevel(face, element, mip, level) && GetLevelPixels(level, bufferSize, colors);
}

bool CubemapArray::GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip) const
{
    Level level;
    return bufferSize != 0 && colors != nullptr && CheckLevel(face, element, mip, level) && GetLevelPixels32(level, bufferSize, colors);
}

void CubemapArray::RebuildMipMap()
{
    // Every face is an image with its own mip chain: 4 cubemaps make 24 images, m_FaceDataSize
    // bytes apart.
    RebuildImageMipMaps("CubemapArray", m_CubemapCount * 6, m_FaceDataSize, m_Width, m_Width);
}

void CubemapArray::UploadTexture()
{
    GfxDevice* device = GetGfxDevice();
    const uint64_t faces = uint64_t(m_FaceDataSize) * 6 * uint64_t(uint32_t(m_CubemapCount));
    // The device reads every face: a copy shorter than that is not sent.
    if (!GetGraphicsCaps().hasCubeArrayTextures || m_PixelData == nullptr || m_FaceDataSize == 0 || device == nullptr || m_DataSize < faces)
        return;
    // The device takes the bytes of every face and splits them itself.
    device->UploadTextureCubeArray(m_TexID, m_PixelData, size_t(faces), m_Width, m_CubemapCount, m_Format, GetMipmapCount(), 0,
        GetArrayTextureColorSpace(m_Format, m_ColorSpace));
    FinishUpload(*device);
}

void CubemapArray::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.width = m_Width;
    request.height = m_Width;
    request.sliceSize = m_FaceDataSize;
    request.cubeCount = m_CubemapCount;
    request.depth = m_CubemapCount * 6;
    // Covers only the levels the request asks for, whereas sliceSize above stays the stored face
    // size.
    const uint64_t face = CalculateImageMipMapSize(m_Width, m_Width, m_Format, request.GetMipCount());
    FinishAsyncUploadRequest(request, face * uint64_t(uint32_t(m_CubemapCount)) * 6);
}

// Derives the face size from the stored total: 2400 bytes for 2 cubemaps give 2400 / 12 = 200 a
// face, which must equal the computed mip chain. Crunched formats skip that comparison, because
// their compressed size does not follow from the dimensions. A byteCount of 0 skips the total
// check; any other value must be exactly the face size times the face count. A refusal leaves the
// face size at 0.
bool CubemapArray::AcceptStoredImage(uint32_t storedSize, uint32_t byteCount)
{
    const uint64_t faceCount = uint64_t(uint32_t(m_CubemapCount)) * 6;
    m_FaceDataSize = storedSize != 0 && m_CubemapCount != 0 ? uint32_t(storedSize / faceCount) : 0;
    const bool shapeValid = m_Width >= 1 && m_Width <= 16384 && m_CubemapCount >= 1 && IsValidTextureFormat(m_Format) && m_MipCount >= 1
        && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Width, 1);
    const uint64_t expectedFace = shapeValid ? CalculateImageMipMapSize(m_Width, m_Width, m_Format, m_MipCount) : 0;
    const bool sizeMatches = shapeValid && (IsCrunchedTextureFormat(m_Format) || m_FaceDataSize == expectedFace)
        && (byteCount == 0 || uint64_t(byteCount) == uint64_t(m_FaceDataSize) * faceCount);
    if (!sizeMatches)
        m_FaceDataSize = 0;
    return sizeMatches;
}

template<class TransferFunction>
void CubemapArray::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 0x10);
    transfer.Transfer(m_CubemapCount, "m_CubemapCount", 0x10);
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    // Comes after the shape fields, because AcceptStoredImage needs width, count, format and mip
    // count to judge the stored sizes.
    TransferImageData(transfer, "CubemapArray", true);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CubemapArray)

void RegisterCubemapArrayType()
{
    // The registered parent is Texture, although the C++ base class is ArrayTexture.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CubemapArray::s_TypeRecord, &Texture::s_TypeRecord, "CubemapArray", "", 188,
        int32_t(sizeof(CubemapArray)), false, false);
    s_Info.factory = ProduceObjectOfClass<CubemapArray>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
