#include "Runtime/textures/Texture2DArray.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord Texture2DArray::s_TypeRecord;

namespace
{
constexpr uint64_t kMaxArrayBytes = 2147483647u;

void LogArrayError(const EngineString& message, int32_t instanceID)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 1, instanceID);
}

int32_t ArrayLevelSize(int32_t size, int32_t mip)
{
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}
} // namespace

int32_t GetArrayTextureColorSpace(int32_t format, int32_t storedColorSpace)
{
    const int32_t column = GetActiveColorSpace() == kLinearColorSpace && storedColorSpace == 1 ? 1 : 0;
    return column == 1 && GetGraphicsFormat(format, 1) == 0 ? 0 : column;
}

Texture2DArray::Texture2DArray(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

Texture2DArray::~Texture2DArray()
{
    ReleaseData();
}

void Texture2DArray::DeleteDeviceTexture()
{
    if (!m_IsUploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_IsUploaded = false;
}

void Texture2DArray::ReleaseData()
{
    if (m_PixelData != nullptr)
        FreeWithLabel(m_PixelData, kMemTexture);
    m_PixelData = nullptr;
    m_DataSize = 0;
    m_SliceDataSize = 0;
    DeleteDeviceTexture();
}

void Texture2DArray::CleanupOnMainThread()
{
    DeleteDeviceTexture();
    Texture::CleanupOnMainThread();
}

void Texture2DArray::Awake(int32_t mode)
{
    if ((mode & ~4) == 0 && m_PixelData == nullptr)
        return;
    if (!AwaitAsyncUpload())
        UploadTexture();
}

void Texture2DArray::AwakeOnLoadThread()
{
    QueueAsyncUpload(0, GetMipmapCount(), true);
}

void Texture2DArray::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

void Texture2DArray::ApplySettings()
{
    m_TextureSettings.ClampFilterForTextureFormat(m_Format);
    Texture::ApplySettings();
}

bool Texture2DArray::IsReloadable() const
{
    return m_PixelData != nullptr || Texture::IsReloadable();
}

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.has2DArrayTextures)
    {
        LogArrayError(EngineString("Texture2DArray is not supported on this platform/GPU"), GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogArrayError(FormatString("Invalid texture format (%i) for Texture2DArray", format), GetInstanceID());
        return false;
    }
    if (width < 1 || width > caps.maxTextureSize)
    {
        LogArrayError(FormatString("Texture2DArray has out of range width (got %i max supported %i)", width, caps.maxTextureSize), GetInstanceID());
        return false;
    }
    if (height < 1 || height > caps.maxTextureSize)
    {
        LogArrayError(FormatString("Texture2DArray has out of range height (got %i max supported %i)", height, caps.maxTextureSize),
            GetInstanceID());
        return false;
    }
    if (depth < 1 || depth > caps.maxTextureArraySlices)
    {
        LogArrayError(FormatString("Texture2DArray has out of range depth (got %i max supported %i)", depth, caps.maxTextureArraySlices),
            GetInstanceID());
        return false;
    }
    // Checked in locals: a refusal keeps the old sizes with the old copy.
    const int32_t mipCount = mipmap ? CalculateMipMapCount3D(width, height, 1) : 1;
    const uint64_t slice = CalculateImageMipMapSize(width, height, format, mipCount);
    const uint64_t total = slice * uint64_t(depth);
    if (total > kMaxArrayBytes)
    {
        LogArrayError(EngineString("Texture2DArray is too large; only support up to 2GB sizes"), GetInstanceID());
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(MallocWithLabel(size_t(total), 32, kMemTexture, kMemoryOptionNullAllowed));
    if (buffer == nullptr)
        return false;
    memset(buffer, 0xFF, size_t(total));
    ReleaseData();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mipCount;
    m_PixelData = buffer;
    m_DataSize = total;
    m_SliceDataSize = slice;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

uint64_t Texture2DArray::GetLevelOffset(int32_t element, int32_t mip) const
{
    return uint64_t(element) * m_SliceDataSize + CalculateImageMipMapSize(m_Width, m_Height, m_Format, mip);
}

bool Texture2DArray::CheckLevel(int32_t element, int32_t mip, int32_t& width, int32_t& height, uint8_t*& start) const
{
    if (m_PixelData == nullptr)
    {
        LogArrayError(EngineString("Texture2DArray has no data"), GetInstanceID());
        return false;
    }
    if (element < 0 || element >= GetImageCount())
    {
        LogArrayError(FormatString("Invalid Texture2DArray array element (has %i elements, got index %i)", GetImageCount(), element),
            GetInstanceID());
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogArrayError(FormatString("Invalid Texture2DArray mip level (has %i mips, got mip %i)", GetMipmapCount(), mip), GetInstanceID());
        return false;
    }
    width = ArrayLevelSize(m_Width, mip);
    height = ArrayLevelSize(m_Height, mip);
    const uint64_t offset = GetLevelOffset(element, mip);
    // A loaded record's slice size comes from the file: nothing outside the copy.
    if (offset + CalculateImageSize(width, height, m_Format) > m_DataSize)
        return false;
    start = m_PixelData + offset;
    return true;
}

void Texture2DArray::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t element, int32_t mip)
{
    int32_t width = 0, height = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(element, mip, width, height, start))
        return;
    SetImagePixels(start, width, height, m_Format, 0, 0, width, height, colorCount, colors);
}

void Texture2DArray::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t element, int32_t mip)
{
    int32_t width = 0, height = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(element, mip, width, height, start))
        return;
    if (int64_t(colorCount) != int64_t(width) * height)
    {
        LogArrayError(EngineString("SetPixels32 called with invalid number of pixels in the array"), GetInstanceID());
        return;
    }
    ImageReference source(width, height, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), 4)), 4,
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(colors)));
    ImageReference destination(width, height, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format)), m_Format, start);
    ImageReference::BlitImage(destination, source, 0);
}

bool Texture2DArray::GetPixels(int32_t bufferSize, ColorRGBA* colors, int32_t element, int32_t mip) const
{
    int32_t width = 0, height = 0;
    uint8_t* start = nullptr;
    if (bufferSize == 0 || colors == nullptr || !CheckLevel(element, mip, width, height, start))
        return false;
    if (int64_t(bufferSize) < int64_t(width) * height)
    {
        LogArrayError(FormatString("GetPixels called with insufficient pixel buffer size (%d), must be at least %dx%d", bufferSize, width, height),
            GetInstanceID());
        return false;
    }
    return GetImagePixels(start, width, height, m_Format, 0, 0, width, height, colors);
}

bool Texture2DArray::GetPixels32(int32_t bufferSize, ColorRGBA32* colors, int32_t element, int32_t mip) const
{
    int32_t width = 0, height = 0;
    uint8_t* start = nullptr;
    if (bufferSize == 0 || colors == nullptr || !CheckLevel(element, mip, width, height, start))
        return false;
    if (int64_t(bufferSize) < int64_t(width) * height)
    {
        LogArrayError(
            FormatString("GetPixels32 called with insufficient pixel buffer size (%d), must be at least %dx%d", bufferSize, width, height),
            GetInstanceID());
        return false;
    }
    return GetImagePixels32(start, width, height, m_Format, 0, 0, width, height, colors);
}

void Texture2DArray::RebuildMipMap()
{
    if (GetMipmapCount() == 1 || m_PixelData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogArrayError(EngineString("Rebuilding mipmaps of compressed 2DArray textures is not supported"), GetInstanceID());
        return;
    }
    for (int32_t slice = 0; slice < m_Depth; ++slice)
        if (uint64_t(slice + 1) * m_SliceDataSize <= m_DataSize)
            CreateMipMap(m_PixelData + uint64_t(slice) * m_SliceDataSize, m_Width, m_Height, 1, m_Format);
}

void Texture2DArray::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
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

void Texture2DArray::UnloadFromGfxDevice(bool force)
{
    if (!m_NoLongerReadable || force)
        DeleteDeviceTexture();
}

void Texture2DArray::UploadToGfxDevice()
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

bool Texture2DArray::ExtractImage(ImageReference& destination, int blitMode) const
{
    if (m_PixelData == nullptr)
        return false;
    const ImageReference slice(m_Width, m_Height, int32_t(GetBytesPerPixel(m_Format)) * m_Width, m_Format, m_PixelData);
    ImageReference::BlitImage(destination, slice, blitMode);
    return true;
}

void Texture2DArray::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.format = m_Format;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.fileOffset = m_StreamData.offset;
    request.width = request.dataWidth;
    request.height = request.dataHeight;
    request.sliceSize = m_SliceDataSize;
    request.depth = m_Depth;
    request.dataSize = IsCrunchedTextureFormat(m_Format)
        ? m_StreamData.size
        : CalculateImageMipMapSize(request.width, request.height, m_Format, request.GetMipCount()) * uint64_t(uint32_t(m_Depth));
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, false);
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, false);
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, request.GetMipCount() > 1);
    m_IsUploaded = true;
}

template<class TransferFunction>
void Texture2DArray::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width", 0x10);
    transfer.Transfer(m_Height, "m_Height", 0x10);
    transfer.Transfer(m_Depth, "m_Depth", 0x10);
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    uint32_t storedSize = uint32_t(m_DataSize);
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
        m_SliceDataSize = storedSize != 0 && m_Depth != 0 ? storedSize / uint32_t(m_Depth) : 0;
        // The stored sizes must describe the slices and the bytes (or no bytes, for a
        // streamed texture); anything else drops the CPU copy.
        const bool shapeValid = m_Width >= 1 && m_Height >= 1 && m_Depth >= 1 && IsValidTextureFormat(m_Format) && m_MipCount >= 1
            && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, 1) && m_Width <= 16384 && m_Height <= 16384;
        const uint64_t expectedSlice = shapeValid ? CalculateImageMipMapSize(m_Width, m_Height, m_Format, m_MipCount) : 0;
        const bool sizeMatches = shapeValid && (IsCrunchedTextureFormat(m_Format) || m_SliceDataSize == expectedSlice)
            && (byteCount == 0 || uint64_t(byteCount) == m_SliceDataSize * uint64_t(m_Depth));
        if (!sizeMatches)
        {
            LogArrayError(FormatString("Texture2DArray '%s' stores a size, format and mip count that do not describe its %u bytes of "
                                       "pixel data: the pixel data is dropped.",
                              GetName(), byteCount),
                GetInstanceID());
            transfer.TransferTypelessData(byteCount, nullptr);
            m_SliceDataSize = 0;
        }
        else
        {
            if (byteCount > 0 || !skip)
                m_PixelData = static_cast<uint8_t*>(MallocWithLabel(byteCount > 0 ? byteCount : 1, 32, kMemTexture, kMemoryOptionNullAllowed));
            m_DataSize = m_PixelData != nullptr ? byteCount : 0;
            transfer.TransferTypelessData(byteCount, m_PixelData);
        }
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
    }
    else
    {
        uint32_t byteCount = m_PixelData != nullptr ? uint32_t(m_DataSize) : 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x1);
        transfer.TransferTypelessData(byteCount, m_PixelData);
    }
    transfer.TransferStreamingInfo(m_StreamData, "m_StreamData");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture2DArray)

void RegisterTexture2DArrayType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&Texture2DArray::s_TypeRecord, &Texture::s_TypeRecord, "Texture2DArray", "",
        187, int32_t(sizeof(Texture2DArray)), false, false);
    s_Info.factory = ProduceObjectOfClass<Texture2DArray>;
    TypeRegistry::RegisterType(s_Info);
}
