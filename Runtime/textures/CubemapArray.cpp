#include "Runtime/textures/CubemapArray.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord CubemapArray::s_TypeRecord;

namespace
{
constexpr uint64_t kMaxCubeArrayBytes = 2147483647u;

void LogCubeArrayError(const EngineString& message, int32_t instanceID)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 1, instanceID);
}

int32_t CubeArrayLevelSize(int32_t size, int32_t mip)
{
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}
} // namespace

CubemapArray::CubemapArray(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

CubemapArray::~CubemapArray()
{
    ReleaseData();
}

void CubemapArray::DeleteDeviceTexture()
{
    if (!m_IsUploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_IsUploaded = false;
}

void CubemapArray::ReleaseData()
{
    if (m_PixelData != nullptr)
        FreeWithLabel(m_PixelData, kMemTexture);
    m_PixelData = nullptr;
    m_DataSize = 0;
    m_FaceDataSize = 0;
    DeleteDeviceTexture();
}

void CubemapArray::CleanupOnMainThread()
{
    DeleteDeviceTexture();
    Texture::CleanupOnMainThread();
}

void CubemapArray::Awake(int32_t mode)
{
    if ((mode & ~4) == 0 && m_PixelData == nullptr)
        return;
    if (!AwaitAsyncUpload())
        UploadTexture();
}

void CubemapArray::AwakeOnLoadThread()
{
    QueueAsyncUpload(0, GetMipmapCount(), true);
}

void CubemapArray::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

bool CubemapArray::IsReloadable() const
{
    return m_PixelData != nullptr || Texture::IsReloadable();
}

bool CubemapArray::InitTexture(int32_t width, int32_t height, int32_t count, int32_t format, bool mipmap)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasCubeArrayTextures)
    {
        LogCubeArrayError(EngineString("TextureCubeArray is not supported on this platform/GPU"), GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogCubeArrayError(FormatString("Invalid texture format (%i) for TextureCubeArray", format), GetInstanceID());
        return false;
    }
    if (width < 1 || width > caps.maxTextureSize)
    {
        LogCubeArrayError(FormatString("TextureCubeArray has out of range width (got %i max supported %i)", width, caps.maxTextureSize),
            GetInstanceID());
        return false;
    }
    if (height < 1 || height > caps.maxTextureSize)
    {
        LogCubeArrayError(FormatString("TextureCubeArray has out of range height (got %i max supported %i)", height, caps.maxTextureSize),
            GetInstanceID());
        return false;
    }
    if (count < 1 || int64_t(count) * 6 > caps.maxTextureArraySlices)
    {
        LogCubeArrayError(
            FormatString("TextureCubeArray has out of range cubemap count (got %i max supported %i)", count, caps.maxTextureArraySlices / 6),
            GetInstanceID());
        return false;
    }
    // Checked in locals: a refusal keeps the old sizes with the old copy.
    const int32_t mipCount = mipmap ? CalculateMipMapCount3D(width, width, 1) : 1;
    const uint64_t face = CalculateImageMipMapSize(width, width, format, mipCount);
    const uint64_t total = uint64_t(count) * 6 * face;
    if (total > kMaxCubeArrayBytes)
    {
        LogCubeArrayError(EngineString("TextureCubeArray is too large; only support up to 2GB sizes"), GetInstanceID());
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(MallocWithLabel(size_t(total), 32, kMemTexture, kMemoryOptionNullAllowed));
    if (buffer == nullptr)
        return false;
    memset(buffer, 0xFF, size_t(total));
    ReleaseData();
    m_Width = width;
    m_CubemapCount = count;
    m_Format = format;
    m_MipCount = mipCount;
    m_PixelData = buffer;
    m_DataSize = uint32_t(total);
    m_FaceDataSize = uint32_t(face);
    m_TexelSizeX = m_TexelSizeY = 1.0f / float(width);
    return true;
}

uint64_t CubemapArray::GetLevelOffset(int32_t face, int32_t element, int32_t mip) const
{
    return (uint64_t(element) * 6 + uint64_t(face)) * m_FaceDataSize + CalculateImageMipMapSize(m_Width, m_Width, m_Format, mip);
}

bool CubemapArray::CheckLevel(int32_t face, int32_t element, int32_t mip, int32_t& width, uint8_t*& start) const
{
    if (m_PixelData == nullptr)
    {
        LogCubeArrayError(EngineString("CubemapArray has no data"), GetInstanceID());
        return false;
    }
    if (uint32_t(face) > 5)
    {
        LogCubeArrayError(FormatString("Invalid CubemapArray face %i", face), GetInstanceID());
        return false;
    }
    if (element < 0 || element >= GetCubemapCount())
    {
        LogCubeArrayError(FormatString("Invalid CubemapArray array element (has %i elements, got index %i)", GetCubemapCount(), element),
            GetInstanceID());
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogCubeArrayError(FormatString("Invalid CubemapArray mip level (has %i mips, got mip %i)", GetMipmapCount(), mip), GetInstanceID());
        return false;
    }
    width = CubeArrayLevelSize(m_Width, mip);
    const uint64_t offset = GetLevelOffset(face, element, mip);
    if (offset + CalculateImageSize(width, width, m_Format) > m_DataSize)
        return false;
    start = m_PixelData + offset;
    return true;
}

void CubemapArray::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t face, int32_t element, int32_t mip)
{
    int32_t width = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(face, element, mip, width, start))
        return;
    SetImagePixels(start, width, width, m_Format, 0, 0, width, width, colorCount, colors);
}

void CubemapArray::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip)
{
    int32_t width = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(face, element, mip, width, start))
        return;
    if (int64_t(colorCount) != int64_t(width) * width)
    {
        LogCubeArrayError(EngineString("SetPixels32 called with invalid number of pixels in the array"), GetInstanceID());
        return;
    }
    ImageReference source(width, width, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), 4)), 4,
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(colors)));
    ImageReference destination(width, width, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format)), m_Format, start);
    ImageReference::BlitImage(destination, source, 0);
}

bool CubemapArray::GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t face, int32_t element, int32_t mip) const
{
    int32_t width = 0;
    uint8_t* start = nullptr;
    if (bufferSize == 0 || colors == nullptr || !CheckLevel(face, element, mip, width, start))
        return false;
    if (int64_t(bufferSize) < int64_t(width) * width)
    {
        LogCubeArrayError(FormatString("GetPixels called with insufficient pixel buffer size (%d), must be at least %dx%d", bufferSize, width, width),
            GetInstanceID());
        return false;
    }
    return GetImagePixels(start, width, width, m_Format, 0, 0, width, width, colors);
}

bool CubemapArray::GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t face, int32_t element, int32_t mip) const
{
    int32_t width = 0;
    uint8_t* start = nullptr;
    if (bufferSize == 0 || colors == nullptr || !CheckLevel(face, element, mip, width, start))
        return false;
    if (int64_t(bufferSize) < int64_t(width) * width)
    {
        LogCubeArrayError(
            FormatString("GetPixels32 called with insufficient pixel buffer size (%d), must be at least %dx%d", bufferSize, width, width),
            GetInstanceID());
        return false;
    }
    return GetImagePixels32(start, width, width, m_Format, 0, 0, width, width, colors);
}

void CubemapArray::RebuildMipMap()
{
    if (GetMipmapCount() == 1 || m_PixelData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogCubeArrayError(EngineString("Rebuilding mipmaps of compressed CubemapArray textures is not supported"), GetInstanceID());
        return;
    }
    for (int32_t image = 0; image < m_CubemapCount * 6; ++image)
        if (uint64_t(image + 1) * m_FaceDataSize <= m_DataSize)
            CreateMipMap(m_PixelData + uint64_t(image) * m_FaceDataSize, m_Width, m_Width, 1, m_Format);
}

void CubemapArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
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
    TextureIdMap::Insert(m_TexID, this);
    ApplySettings();
    device->SetTextureName(m_TexID, GetName());
    m_IsUploaded = true;
    if (!m_IsReadable)
    {
        FreeWithLabel(m_PixelData, kMemTexture);
        m_PixelData = nullptr;
        m_DataSize = 0;
    }
}

void CubemapArray::UnloadFromGfxDevice(bool force)
{
    if (!m_NoLongerReadable || force)
        DeleteDeviceTexture();
}

void CubemapArray::UploadToGfxDevice()
{
    if (m_NoLongerReadable)
        return;
    if (m_PixelData == nullptr && !m_IsReadable)
    {
        const GLTextureSettings settings = m_TextureSettings;
        if (IsPersistent())
            if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
                manager->RereadObjectFromStream(*this);
        m_TextureSettings = settings;
        ApplySettings();
        return;
    }
    UploadTexture();
}

bool CubemapArray::ExtractImage(ImageReference& destination, int blitMode) const
{
    if (m_PixelData == nullptr)
        return false;
    const ImageReference face(m_Width, m_Width, int32_t(GetBytesPerPixel(m_Format)) * m_Width, m_Format, m_PixelData);
    ImageReference::BlitImage(destination, face, blitMode);
    return true;
}

void CubemapArray::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.format = m_Format;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.fileOffset = m_StreamData.offset;
    request.width = m_Width;
    request.height = m_Width;
    request.sliceSize = m_FaceDataSize;
    request.cubeCount = m_CubemapCount;
    request.depth = m_CubemapCount * 6;
    request.dataSize = IsCrunchedTextureFormat(m_Format)
        ? m_StreamData.size
        : CalculateImageMipMapSize(m_Width, m_Width, m_Format, request.GetMipCount()) * uint64_t(uint32_t(m_CubemapCount)) * 6;
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, false);
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, false);
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, request.GetMipCount() > 1);
    m_IsUploaded = true;
}

template<class TransferFunction>
void CubemapArray::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 0x10);
    transfer.Transfer(m_CubemapCount, "m_CubemapCount", 0x10);
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    uint32_t storedSize = m_DataSize;
    transfer.Transfer(storedSize, "m_DataSize", 0x10);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    bool readable = m_IsReadable;
    transfer.Transfer(readable, "m_IsReadable");
    if constexpr (TransferFunction::IsReading())
    {
        uint8_t byte = 0;
        memcpy(&byte, &readable, 1);
        m_IsReadable = byte != 0;
    }
    transfer.Align();

    if constexpr (TransferFunction::IsReading())
    {
        const bool skip = !GetIsReadable() && (transfer.GetFlags() & kBuiltinResourceFile) == 0;
        uint32_t byteCount = 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x1);
        ReleaseData();
        const uint64_t faceCount = uint64_t(uint32_t(m_CubemapCount)) * 6;
        m_FaceDataSize = storedSize != 0 && m_CubemapCount != 0 ? uint32_t(storedSize / faceCount) : 0;
        // The stored sizes must describe the faces and the bytes (or no bytes, for a
        // streamed texture); anything else drops the CPU copy.
        const bool shapeValid = m_Width >= 1 && m_Width <= 16384 && m_CubemapCount >= 1 && IsValidTextureFormat(m_Format) && m_MipCount >= 1
            && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Width, 1);
        const uint64_t expectedFace = shapeValid ? CalculateImageMipMapSize(m_Width, m_Width, m_Format, m_MipCount) : 0;
        const bool sizeMatches = shapeValid && (IsCrunchedTextureFormat(m_Format) || m_FaceDataSize == expectedFace)
            && (byteCount == 0 || uint64_t(byteCount) == uint64_t(m_FaceDataSize) * faceCount);
        if (!sizeMatches)
        {
            LogCubeArrayError(FormatString("CubemapArray '%s' stores a size, format and mip count that do not describe its %u bytes of "
                                           "pixel data: the pixel data is dropped.",
                                  GetName(), byteCount),
                GetInstanceID());
            transfer.TransferTypelessData(byteCount, nullptr);
            m_FaceDataSize = 0;
        }
        else
        {
            if (byteCount > 0 || !skip)
                m_PixelData = static_cast<uint8_t*>(MallocWithLabel(byteCount > 0 ? byteCount : 1, 32, kMemTexture, kMemoryOptionNullAllowed));
            m_DataSize = m_PixelData != nullptr ? byteCount : 0;
            transfer.TransferTypelessData(byteCount, m_PixelData);
        }
        m_TexelSizeX = m_TexelSizeY = 1.0f / float(m_Width);
    }
    else
    {
        uint32_t byteCount = m_PixelData != nullptr ? m_DataSize : 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x1);
        transfer.TransferTypelessData(byteCount, m_PixelData);
    }
    transfer.TransferStreamingInfo(m_StreamData, "m_StreamData");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CubemapArray)

void RegisterCubemapArrayType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CubemapArray::s_TypeRecord, &Texture::s_TypeRecord, "CubemapArray", "", 188,
        int32_t(sizeof(CubemapArray)), false, false);
    s_Info.factory = ProduceObjectOfClass<CubemapArray>;
    TypeRegistry::RegisterType(s_Info);
}
