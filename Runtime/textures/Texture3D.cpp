#include "Runtime/textures/Texture3D.h"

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
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord Texture3D::s_TypeRecord;

namespace
{
constexpr uint64_t kMaxVolumeBytes = 2147483647u;

void LogVolumeError(const char* message, int32_t instanceID)
{
    LogMessage(message, 0, "", __LINE__, 1, instanceID);
}

bool IsPowerOfTwoOrZero(int32_t value)
{
    return (value & (value - 1)) == 0;
}

int32_t VolumeLevelSize(int32_t size, int32_t mip)
{
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}

uint8_t* AllocateVolume(uint64_t bytes)
{
    return static_cast<uint8_t*>(MallocWithLabel(size_t(bytes), 32, kMemTexture, kMemoryOptionNullAllowed));
}
} // namespace

uint64_t Texture3D::CalculateDataSize(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount)
{
    const uint64_t bpp = GetBytesPerPixel(format);
    uint64_t total = 0;
    for (int32_t mip = 0; mip < mipCount; ++mip)
        total += bpp * uint64_t(VolumeLevelSize(width, mip)) * uint64_t(VolumeLevelSize(height, mip)) * uint64_t(VolumeLevelSize(depth, mip));
    return total;
}

Texture3D::Texture3D(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

Texture3D::~Texture3D()
{
    FreePixelData();
    DeleteDeviceTexture();
}

void Texture3D::FreePixelData()
{
    if (m_PixelData != nullptr)
        FreeWithLabel(m_PixelData, kMemTexture);
    m_PixelData = nullptr;
    m_DataSize = 0;
}

void Texture3D::DeleteDeviceTexture()
{
    if (!m_IsUploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_IsUploaded = false;
}

void Texture3D::CleanupOnMainThread()
{
    DeleteDeviceTexture();
    Texture::CleanupOnMainThread();
}

void Texture3D::Awake(int32_t mode)
{
    const int32_t rest = mode & ~4;
    if (rest == 0 && m_PixelData == nullptr)
        return;
    if (!AwaitAsyncUpload())
        UploadTexture();
}

void Texture3D::AwakeOnLoadThread()
{
    QueueAsyncUpload(0, GetMipmapCount(), true);
}

void Texture3D::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

void Texture3D::ApplySettings()
{
    m_TextureSettings.ClampFilterForTextureFormat(m_Format);
    Texture::ApplySettings();
}

bool Texture3D::IsReloadable() const
{
    return m_PixelData != nullptr || Texture::IsReloadable();
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    if ((!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height) || !IsPowerOfTwoOrZero(depth)) && !IsNPOTSupportedFor(mipmap))
    {
        LogVolumeError(FormatString("NPOT Texture3D is not supported (%dx%dx%d)", width, height, depth).c_str(), GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogVolumeError(FormatString("Invalid texture format (%d) for Texture3D", format).c_str(), GetInstanceID());
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        LogVolumeError(FormatString("Texture3D does not support compressed formats (format %d)", format).c_str(), GetInstanceID());
        return false;
    }
    if (uint32_t(width) > uint32_t(kMaxSize) || uint32_t(height) > uint32_t(kMaxSize) || uint32_t(depth) > uint32_t(kMaxSize))
    {
        LogVolumeError(FormatString("Texture3D has out of range width / height / depth (%dx%dx%d, max allowed %d)", width, height, depth,
                           kMaxSize)
                           .c_str(),
            GetInstanceID());
        return false;
    }
    // Checked in locals: a refusal keeps the old sizes with the old copy.
    const int32_t mipCount = mipmap ? CalculateMipMapCount3D(width, height, depth) : 1;
    const uint64_t total = CalculateDataSize(width, height, depth, format, mipCount);
    if (total > kMaxVolumeBytes)
    {
        LogVolumeError(FormatString("Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed", width, height, depth).c_str(),
            GetInstanceID());
        return false;
    }
    uint8_t* buffer = AllocateVolume(total + GetBytesPerPixel(format));
    if (buffer == nullptr)
        return false;
    memset(buffer, 0xCD, size_t(total + GetBytesPerPixel(format)));
    FreePixelData();
    DeleteDeviceTexture();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mipCount;
    m_PixelData = buffer;
    m_DataSize = total;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

bool Texture3D::CheckLevel(int32_t mip, int32_t& width, int32_t& rows, uint8_t*& start) const
{
    if (m_PixelData == nullptr)
    {
        LogVolumeError("Texture has no data", GetInstanceID());
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogVolumeError("Invalid mip level", GetInstanceID());
        return false;
    }
    width = VolumeLevelSize(m_Width, mip);
    rows = VolumeLevelSize(m_Height, mip) * VolumeLevelSize(m_Depth, mip);
    // A loaded record's copy may hold fewer bytes than its layout (a streamed one
    // holds none): a level outside the copy is no data.
    const uint64_t offset = GetLevelOffset(mip);
    if (offset + uint64_t(GetBytesPerPixel(m_Format)) * uint64_t(width) * uint64_t(rows) > m_DataSize)
    {
        LogVolumeError("Texture has no data", GetInstanceID());
        return false;
    }
    start = m_PixelData + offset;
    return true;
}

void Texture3D::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t mip)
{
    int32_t width = 0, rows = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(mip, width, rows, start))
        return;
    SetImagePixels(start, width, rows, m_Format, 0, 0, width, rows, colorCount, colors);
}

void Texture3D::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t mip)
{
    int32_t width = 0, rows = 0;
    uint8_t* start = nullptr;
    if (colorCount == 0 || colors == nullptr || !CheckLevel(mip, width, rows, start))
        return;
    if (int64_t(colorCount) != int64_t(width) * rows)
    {
        LogVolumeError("SetPixels32 called with invalid number of pixels in the array", GetInstanceID());
        return;
    }
    ImageReference source(width, rows, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), 4)), 4,
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(colors)));
    ImageReference destination(width, rows, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format)), m_Format, start);
    ImageReference::BlitImage(destination, source, 0);
}

void Texture3D::GetPixels(ColorRGBA* colors, int32_t mip) const
{
    int32_t width = 0, rows = 0;
    uint8_t* start = nullptr;
    if (colors == nullptr || !CheckLevel(mip, width, rows, start))
        return;
    GetImagePixels(start, width, rows, m_Format, 0, 0, width, rows, colors);
}

void Texture3D::GetPixels32(ColorRGBA32* colors, int32_t mip) const
{
    int32_t width = 0, rows = 0;
    uint8_t* start = nullptr;
    if (colors == nullptr || !CheckLevel(mip, width, rows, start))
        return;
    GetImagePixels32(start, width, rows, m_Format, 0, 0, width, rows, colors);
}

void Texture3D::RebuildMipMap()
{
    if (GetMipmapCount() == 1 || m_PixelData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogVolumeError("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    // CreateMipMap writes the whole chain down to 1 x 1 x 1: the copy must hold it (a
    // loaded record's copy holds its own levels only, a streamed one's none).
    if (m_DataSize < CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, CalculateMipMapCount3D(m_Width, m_Height, m_Depth)))
    {
        LogVolumeError("Texture has no data", GetInstanceID());
        return;
    }
    CreateMipMap(m_PixelData, m_Width, m_Height, m_Depth, m_Format);
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

void Texture3D::UploadTexture()
{
    if (!GetGraphicsCaps().has3DTextures)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->UploadTexture3D(m_TexID, m_PixelData, size_t(uint32_t(m_DataSize)), m_Width, m_Height, m_Depth, m_Format, GetMipmapCount(), 0);
    TextureIdMap::Insert(m_TexID, this);
    ApplySettings();
    device->SetTextureName(m_TexID, GetName());
    m_IsUploaded = true;
    if (!m_IsReadable)
        FreePixelData();
}

void Texture3D::UnloadFromGfxDevice(bool force)
{
    if (!m_NoLongerReadable || force)
        DeleteDeviceTexture();
}

void Texture3D::UploadToGfxDevice()
{
    if (m_NoLongerReadable)
        return;
    if (m_PixelData == nullptr && !m_IsReadable)
    {
        // Only the file can bring the bytes back; the sampler settings survive it.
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

bool Texture3D::ExtractImage(ImageReference& destination, int blitMode) const
{
    if (m_PixelData == nullptr)
        return false;
    const ImageReference slice(m_Width, m_Height, int32_t(GetBytesPerPixel(m_Format)) * m_Width, m_Format, m_PixelData);
    ImageReference::BlitImage(destination, slice, blitMode);
    return true;
}

void Texture3D::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.format = m_Format;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.fileOffset = m_StreamData.offset;
    request.depth = GetImageCount();
    request.width = request.dataWidth;
    request.height = request.dataHeight;
    request.dataSize = IsCrunchedTextureFormat(m_Format)
        ? m_StreamData.size
        : CalculateDataSize(request.width, request.height, m_Depth, m_Format, request.GetMipCount());
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, false);
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, false);
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, request.GetMipCount() > 1);
    m_IsUploaded = true;
}

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Width, "m_Width", 0x10);
    transfer.Transfer(m_Height, "m_Height", 0x10);
    transfer.Transfer(m_Depth, "m_Depth", 0x10);
    transfer.Transfer(m_Format, "m_Format");
    bool readOldMipMap = false;
    if constexpr (TransferFunction::IsSafeReading())
        readOldMipMap = transfer.IsVersionAtMost(1);
    if (readOldMipMap)
    {
        bool mipMap = false;
        transfer.Transfer(mipMap, "m_MipMap");
        uint8_t byte = 0;
        memcpy(&byte, &mipMap, 1);
        m_MipCount = byte != 0 ? CalculateMipMapCount3D(m_Width, m_Height, m_Depth) : 1;
    }
    else
    {
        transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    }
    transfer.Align();
    uint32_t storedSize = uint32_t(m_DataSize);
    transfer.Transfer(storedSize, "m_DataSize", 0x10);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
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
        FreePixelData();
        DeleteDeviceTexture();
        // The stored sizes, format and mip count must describe the stored bytes (or
        // none, for a streamed texture); anything else drops the CPU copy.
        const bool shapeValid = uint32_t(m_Width) <= uint32_t(kMaxSize) && uint32_t(m_Height) <= uint32_t(kMaxSize)
            && uint32_t(m_Depth) <= uint32_t(kMaxSize) && IsValidTextureFormat(m_Format) && !IsCompressedTextureFormat(m_Format)
            && m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, m_Depth);
        const bool sizeMatches = shapeValid
            && (byteCount == 0 || uint64_t(byteCount) == CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount));
        if (!sizeMatches)
        {
            LogVolumeError(FormatString("Texture3D '%s' stores a size, format and mip count that do not describe its %u bytes of pixel "
                                        "data: the pixel data is dropped.",
                               GetName(), byteCount)
                               .c_str(),
                GetInstanceID());
            transfer.TransferTypelessData(byteCount, nullptr);
            if (!shapeValid)
            {
                m_Width = m_Height = m_Depth = 0;
                m_MipCount = 1;
            }
        }
        else
        {
            if (byteCount > 0 || !skip)
                m_PixelData = AllocateVolume(uint64_t(byteCount) + GetBytesPerPixel(m_Format));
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

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture3D)

void RegisterTexture3DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Texture3D::s_TypeRecord, &Texture::s_TypeRecord, "Texture3D", "", 117, int32_t(sizeof(Texture3D)), false, false);
    s_Info.factory = ProduceObjectOfClass<Texture3D>;
    TypeRegistry::RegisterType(s_Info);
}
