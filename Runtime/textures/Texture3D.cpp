/*
 * Creates, edits, uploads and serializes the CPU copy of a volume texture. InitTexture or a load
 * sets the sizes, format and mip count; from then on CalculateDataSize defines the layout, and
 * pixel access, mip rebuild and async upload take their sizes or offsets from it. Pixel access
 * goes through CheckLevel, which presents a mip level as a plain 2D image, so the 2D pixel helpers
 * work on volumes unchanged. Setting pixels changes the CPU copy alone, so an upload has to follow
 * before the device sees them.
 */
#include "Runtime/textures/Texture3D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/internal/ArrayTextureTransfer.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord Texture3D::s_TypeRecord;

namespace
{
// Equals 2^31 - 1. A volume of 1024 x 1024 x 512 texels of 4 bytes needs 2147483648 bytes, one too
// many, and is refused.
constexpr uint64_t kMaxVolumeBytes = 2147483647u;

// Clears the lowest set bit: 8 & 7 is 0, while 6 & 5 leaves 4. Zero passes as well, since 0 & -1
// is 0.
bool IsPowerOfTwoOrZero(int32_t value)
{
    return (value & (value - 1)) == 0;
}
} // namespace

// Every factor is widened to 64 bits, since 2048 x 2048 x 2048 texels overflow 32. For 4 x 4 x 4
// texels of 4 bytes and 3 levels the sum is 64 + 8 + 1 = 73 texels, 292 bytes. A count of 0 gives
// 0, which lets GetLevelOffset pass a level number as the count and get the bytes in front of that
// level.
uint64_t Texture3D::CalculateDataSize(int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount)
{
    const uint64_t bpp = GetBytesPerPixel(format);
    uint64_t total = 0;
    for (int32_t mip = 0; mip < mipCount; ++mip)
        total += bpp * uint64_t(LevelSize(width, mip)) * uint64_t(LevelSize(height, mip)) * uint64_t(LevelSize(depth, mip));
    return total;
}

Texture3D::Texture3D(MemoryLabel label, CreationMode mode) : ArrayTexture(label, mode)
{
}

uint64_t Texture3D::GetSlackBytes() const
{
    return GetBytesPerPixel(m_Format);
}

void Texture3D::ApplySettings()
{
    // The filter is clamped first so that the base class applies settings already adjusted to the
    // format.
    m_TextureSettings.ClampFilterForTextureFormat(m_Format);
    Texture::ApplySettings();
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    if ((!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height) || !IsPowerOfTwoOrZero(depth)) && !IsNPOTSupportedFor(mipmap))
    {
        LogTextureError(FormatString("NPOT Texture3D is not supported (%dx%dx%d)", width, height, depth).c_str());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogTextureError(FormatString("Invalid texture format (%d) for Texture3D", format).c_str());
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        LogTextureError(FormatString("Texture3D does not support compressed formats (format %d)", format).c_str());
        return false;
    }
    // The unsigned casts turn a negative size into a huge one, so a single comparison per axis
    // refuses both ends of the range.
    if (uint32_t(width) > uint32_t(kMaxSize) || uint32_t(height) > uint32_t(kMaxSize) || uint32_t(depth) > uint32_t(kMaxSize))
    {
        LogTextureError(FormatString("Texture3D has out of range width / height / depth (%dx%dx%d, max allowed %d)", width, height, depth,
                           kMaxSize)
                           .c_str());
        return false;
    }
    // Checked in locals: a refusal keeps the old sizes with the old copy.
    const int32_t mipCount = mipmap ? CalculateMipMapCount3D(width, height, depth) : 1;
    const uint64_t total = CalculateDataSize(width, height, depth, format, mipCount);
    if (total > kMaxVolumeBytes)
    {
        LogTextureError(FormatString("Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed", width, height, depth).c_str());
        return false;
    }
    // The slack texel is part of the allocation only; AdoptPixelData is told the size without it.
    // No member has changed yet, so a failed allocation also leaves the texture as it was.
    uint8_t* buffer = AllocatePixelData(total + GetBytesPerPixel(format));
    if (buffer == nullptr)
        return false;
    memset(buffer, 0xCD, size_t(total + GetBytesPerPixel(format)));
    AdoptPixelData(buffer, total, format, mipCount);
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

bool Texture3D::CheckLevel(int32_t mip, Level& level) const
{
    if (m_PixelData == nullptr)
    {
        LogTextureError("Texture has no data");
        return false;
    }
    if (mip < 0 || mip >= GetMipmapCount())
    {
        LogTextureError("Invalid mip level");
        return false;
    }
    level.width = LevelSize(m_Width, mip);
    // Depth slices are stacked as rows: level 1 of an 8 x 4 x 2 volume is 4 wide with 2 x 1 = 2
    // rows.
    level.rows = LevelSize(m_Height, mip) * LevelSize(m_Depth, mip);
    // A loaded record's copy may hold fewer bytes than its layout (a streamed one
    // holds none): a level outside the copy is no data.
    const uint64_t offset = GetLevelOffset(mip);
    // With 4-byte texels that level starts at 64 x 4 = 256 and takes 32 bytes, so the copy must
    // hold at least 288.
    if (offset + uint64_t(GetBytesPerPixel(m_Format)) * uint64_t(level.width) * uint64_t(level.rows) > m_DataSize)
    {
        LogTextureError("Texture has no data");
        return false;
    }
    level.start = m_PixelData + offset;
    return true;
}

void Texture3D::SetPixels(int32_t colorCount, const ColorRGBA* colors, int32_t mip)
{
    Level level;
    // The argument tests come first, so an empty call returns without the errors CheckLevel would
    // log.
    if (colorCount != 0 && colors != nullptr && CheckLevel(mip, level))
        SetLevelPixels(level, colorCount, colors);
}

void Texture3D::SetPixels32(int32_t colorCount, const ColorRGBA32* colors, int32_t mip)
{
    Level level;
    if (colorCount != 0 && colors != nullptr && CheckLevel(mip, level))
        SetLevelPixels32(level, colorCount, colors);
}

void Texture3D::GetPixels(ColorRGBA* colors, int32_t mip) const
{
    Level level;
    // No count is passed, so the caller's array must have room for the level's width x rows
    // colours.
    if (colors != nullptr && CheckLevel(mip, level))
        GetImagePixels(level.start, level.width, level.rows, m_Format, 0, 0, level.width, level.rows, colors);
}

void Texture3D::GetPixels32(ColorRGBA32* colors, int32_t mip) const
{
    Level level;
    if (colors != nullptr && CheckLevel(mip, level))
        GetImagePixels32(level.start, level.width, level.rows, m_Format, 0, 0, level.width, level.rows, colors);
}

void Texture3D::RebuildMipMap()
{
    if (GetMipmapCount() == 1 || m_PixelData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogTextureError("Rebuilding mipmaps of compressed textures is not supported");
        return;
    }
    // CreateMipMap writes the whole chain down to 1 x 1 x 1: the copy must hold it (a
    // loaded record's copy holds its own levels only, a streamed one's none).
    if (m_DataSize < CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, CalculateMipMapCount3D(m_Width, m_Height, m_Depth)))
    {
        LogTextureError("Texture has no data");
        return;
    }
    CreateMipMap(m_PixelData, m_Width, m_Height, m_Depth, m_Format);
}


void Texture3D::UploadTexture()
{
    if (!GetGraphicsCaps().has3DTextures)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The cast to 32 bits loses nothing for a size InitTexture accepted, as those stay below 2^31.
    device->UploadTexture3D(m_TexID, m_PixelData, size_t(uint32_t(m_DataSize)), m_Width, m_Height, m_Depth, m_Format, GetMipmapCount(), 0);
    // Comes after the device call, which still needs the CPU copy that an unreadable texture then
    // gives up.
    FinishUpload(*device);
}

void Texture3D::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.depth = GetImageCount();
    request.width = request.dataWidth;
    request.height = request.dataHeight;
    FinishAsyncUploadRequest(request, CalculateDataSize(request.width, request.height, m_Depth, m_Format, request.GetMipCount()));
}

// Judges the loaded sizes, format and mip count together with the stored byte count. A count of 0
// passes when the shape is valid, which covers streamed records.
bool Texture3D::AcceptStoredImage(uint32_t, uint32_t byteCount)
{
    // The ranges and the format are tested first, so the mip count and data size are computed only
    // from sizes up to kMaxSize.
    const bool shapeValid = uint32_t(m_Width) <= uint32_t(kMaxSize) && uint32_t(m_Height) <= uint32_t(kMaxSize)
        && uint32_t(m_Depth) <= uint32_t(kMaxSize) && IsValidTextureFormat(m_Format) && !IsCompressedTextureFormat(m_Format)
        && m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, m_Depth);
    const bool sizeMatches = shapeValid
        && (byteCount == 0 || uint64_t(byteCount) == CalculateDataSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount));
    // An invalid shape becomes an empty one-level texture, so later size calculations do not run
    // on wild values. A valid shape with the wrong byte count is refused too, but keeps its sizes.
    if (!sizeMatches && !shapeValid)
    {
        m_Width = m_Height = m_Depth = 0;
        m_MipCount = 1;
    }
    return sizeMatches;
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
    // The stored version is queried only by a safe-reading transfer; the others use the current
    // layout with m_MipCount.
    if constexpr (TransferFunction::IsSafeReading())
        readOldMipMap = transfer.IsVersionAtMost(1);
    if (readOldMipMap)
    {
        bool mipMap = false;
        transfer.Transfer(mipMap, "m_MipMap");
        uint8_t byte = 0;
        // The raw byte is inspected because a stored value other than 0 or 1 is not a valid bool;
        // anything non-zero counts as true.
        memcpy(&byte, &mipMap, 1);
        // This relies on the three sizes having been transferred above. A 16 x 8 x 4 volume goes
        // 16, 8, 4, 2, 1 on its longest side, hence 5 levels.
        m_MipCount = byte != 0 ? CalculateMipMapCount3D(m_Width, m_Height, m_Depth) : 1;
    }
    else
    {
        transfer.Transfer(m_MipCount, "m_MipCount", 0x10);
    }
    transfer.Align();
    TransferImageData(transfer, "Texture3D", false);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Texture3D)

void RegisterTexture3DType()
{
    // Static, so the information outlives this call. The base record is Texture's rather than
    // ArrayTexture's, in line with Transfer, which calls Texture::Transfer directly.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Texture3D::s_TypeRecord, &Texture::s_TypeRecord, "Texture3D", "", 117, int32_t(sizeof(Texture3D)), false, false);
    s_Info.factory = ProduceObjectOfClass<Texture3D>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
