/*
 * Manages a texture whose pixels reach the device tile by tile, with no pixel copy kept in the
 * object. Create checks the request against the device's abilities, makes the device texture and
 * stores the tile size that later uploads are checked against. UpdateTile converts colors to the
 * texture's format and hands them to UpdateTileRaw, which checks the length and uploads. Both need
 * a successful Create first, which CheckTile enforces through m_IsCreated. DestroyDeviceTexture
 * clears that flag, so uploads are refused afterwards.
 */
#include "Runtime/textures/SparseTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

TypeRecord SparseTexture::s_TypeRecord;

namespace
{
void LogSparseError(const char* message, int32_t instanceID)
{
    LogMessage(message, 0, "", __LINE__, 1, instanceID);
}

int32_t TileCount(int32_t size, int32_t tile)
{
    // Rounds up so that a partly filled last tile counts: 1000 over 128 gives 8. A tile size of 0
    // gives 0 tiles, so CheckTile refuses every index.
    return tile > 0 ? (size + tile - 1) / tile : 0;
}
} // namespace

SparseTexture::SparseTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode) {}

SparseTexture::~SparseTexture()
{
    // Does nothing when CleanupOnMainThread has already run, because m_IsCreated is false by then.
    DestroyDeviceTexture();
}

void SparseTexture::CleanupOnMainThread()
{
    // The device texture goes first, since deleting it still needs m_TexID.
    DestroyDeviceTexture();
    ReleaseTextureID();
}

void SparseTexture::DestroyDeviceTexture()
{
    if (!m_IsCreated)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    // Cleared even without a device, so a later call cannot delete the same ID again.
    m_IsCreated = false;
}

template<class TransferFunction>
void SparseTexture::Transfer(TransferFunction& transfer)
{
    // The tile size is not transferred; Create takes it from the device.
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_MipCount, "m_MipCount");
    transfer.Transfer(m_Format, "m_Format");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SparseTexture)

bool SparseTexture::Create(int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t colorSpace)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Must come before the supportsTextureFormat lookup below, which uses the format as an array
    // index. A refused request returns before any member changes.
    if (!IsValidTextureFormat(format))
    {
        LogSparseError("Invalid texture format for SparseTexture", 0);
        return false;
    }
    if (caps.sparseTextures == 0)
    {
        LogSparseError("Sparse textures are not supported", 0);
        return false;
    }
    if (width < 1 || width > kMaxSize || height < 1 || height > kMaxSize)
    {
        LogSparseError("SparseTexture has out of range width / height", 0);
        return false;
    }
    if (!caps.supportsTextureFormat[format])
    {
        LogSparseError("SparseTexture format is not supported on this platform", 0);
        return false;
    }
    const int32_t fullChain = CalculateMipMapCount3D(width, height, 1);
    // -1 asks for the full chain. Other counts are clamped: with a full chain of 11, 20 becomes 11
    // and 0 becomes 1.
    m_MipCount = mipCount == -1 ? fullChain : std::clamp(mipCount, 1, fullChain);
    // m_Format keeps the format as given because the tile byte sizes are computed from it; the
    // converted one goes only to the device.
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_IsCreated = true;
    m_ColorSpace = colorSpace;
    // The device is told the graphics format: the sRGB one for a texture stored as sRGB
    // in a linear project.
    const int32_t deviceFormat = int32_t(GetGraphicsFormat(format, colorSpace));
    // Without a device the tile size stays 1 × 1.
    int32_t tileWidth = 1, tileHeight = 1;
    if (GfxDevice* device = GetGfxDevice())
        device->CreateSparseTexture(m_TexID, width, height, deviceFormat, m_MipCount, tileWidth, tileHeight);
    TextureIdMap::Insert(m_TexID, this);
    ApplySettings();
    m_TileWidth = tileWidth;
    m_TileHeight = tileHeight;
    return true;
}

bool SparseTexture::CheckTile(int32_t tileX, int32_t tileY, int32_t mip) const
{
    if (!m_IsCreated)
    {
        LogSparseError("Uploading sparse texture tile before the texture is initialized!", GetInstanceID());
        return false;
    }
    if (mip < 0 || mip >= m_MipCount)
    {
        LogSparseError("Invalid mip level for sparse texture tile upload", GetInstanceID());
        return false;
    }
    if (tileX < 0 || tileX >= TileCount(m_Width, m_TileWidth))
    {
        LogSparseError("Invalid tile X index for sparse texture tile upload", GetInstanceID());
        return false;
    }
    if (tileY < 0 || tileY >= TileCount(m_Height, m_TileHeight))
    {
        LogSparseError("Invalid tile Y index for sparse texture tile upload", GetInstanceID());
        return false;
    }
    return true;
}

void SparseTexture::TileExtent(int32_t mip, int32_t& width, int32_t& height) const
{
    // A level smaller than a tile shrinks the upload: with a base width of 1024 and tiles of 128,
    // mip 2 (256) gives 128 and mip 5 (32) gives 32. The mip must have passed CheckTile, as it is
    // used as a shift.
    width = std::min(std::max(m_Width >> mip, 1), m_TileWidth);
    height = std::min(std::max(m_Height >> mip, 1), m_TileHeight);
}

void SparseTexture::UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, size_t length)
{
    if (GetGraphicsCaps().sparseTextures == 0 || !CheckTile(tileX, tileY, mip))
        return;
    int32_t width = 0, height = 0;
    TileExtent(mip, width, height);
    const uint64_t required = CalculateImageSize(width, height, m_Format);
    // Null data skips the length check and is passed on to the device as null.
    if (data != nullptr && length < required)
    {
        LogSparseError("Not enough data passed for sparse texture tile upload", GetInstanceID());
        return;
    }
    // The last argument is the bytes per pixel row: a 128 × 128 tile of format 4 needs 65536
    // bytes, so 512. The height cannot be 0 here, because CheckTile refuses a tile height below 1.
    if (GfxDevice* device = GetGfxDevice())
        device->UploadSparseTextureTile(m_TexID, tileX, tileY, mip, data, length, int(required / uint64_t(height)));
}

void SparseTexture::UpdateTile(int32_t tileX, int32_t tileY, int32_t mip, const ColorRGBA32* colors, int32_t count)
{
    if (GetGraphicsCaps().sparseTextures == 0 || !CheckTile(tileX, tileY, mip))
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogSparseError("Can't upload color data into a compressed sparse texture", GetInstanceID());
        return;
    }
    // Tested before the count, which is therefore ignored for null colors.
    if (colors == nullptr)
    {
        UpdateTileRaw(tileX, tileY, mip, nullptr, 0);
        return;
    }
    int32_t width = 0, height = 0;
    TileExtent(mip, width, height);
    // The product is taken in 64 bits so that it cannot overflow; a negative count fails here too.
    if (int64_t(count) < int64_t(width) * height)
    {
        LogSparseError("Not enough data passed for sparse texture tile upload", GetInstanceID());
        return;
    }
    // Format 4 has the same four-byte layout as the colors, so they go up without conversion.
    if (m_Format == 4)
    {
        UpdateTileRaw(tileX, tileY, mip, reinterpret_cast<const uint8_t*>(colors), size_t(count) * 4);
        return;
    }
    const int32_t rowBytes = int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format));
    const size_t size = size_t(rowBytes) * size_t(height);
    // The buffer lives only until UpdateTileRaw returns.
    uint8_t* buffer = static_cast<uint8_t*>(MallocWithLabel(size, 16, kMemTempAlloc));
    ImageReference converted(width, height, rowBytes, m_Format, buffer);
    // Views the caller's colors as tightly packed rows of width pixels; colors past width × height
    // are not read. The const_cast only satisfies the view's pointer type.
    const ImageReference source(width, height, width * 4, 4, reinterpret_cast<uint8_t*>(const_cast<ColorRGBA32*>(colors)));
    ImageReference::BlitImage(converted, source, 0);
    UpdateTileRaw(tileX, tileY, mip, buffer, size);
    FreeWithLabel(buffer, kMemTempAlloc);
}

void RegisterSparseTextureType()
{
    // Static because the registration info has to stay alive after this function returns. The
    // factory and attribute are set before it is registered.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &SparseTexture::s_TypeRecord, &Texture::s_TypeRecord, "SparseTexture", "", 171, int32_t(sizeof(SparseTexture)), false, false);
    s_Info.factory = ProduceObjectOfClass<SparseTexture>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
