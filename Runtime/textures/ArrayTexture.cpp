/*
 * Keeps the CPU copy and the device texture of textures made of many equally sized images, stored
 * back to back in one block, each with its own mip levels. InitLayers checks a shape and allocates
 * the block, the level setters write into it, and Apply rebuilds the mip levels and uploads.
 * FinishUpload then registers the device texture and frees the block if the texture is not
 * readable. A non-null m_PixelData means the block exists, while m_IsUploaded separately says
 * whether there is a device texture to delete.
 */
#include "Runtime/textures/ArrayTexture.h"

#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr uint64_t kMaxLayeredBytes = 2147483647u;
} // namespace

// Returns 1 only if the active space is linear, the texture is stored with 1 and the format has a
// graphics format for it; a format without one falls back to 0.
int32_t GetArrayTextureColorSpace(int32_t format, int32_t storedColorSpace)
{
    const int32_t column = GetActiveColorSpace() == kLinearColorSpace && storedColorSpace == 1 ? 1 : 0;
    return column == 1 && GetGraphicsFormat(format, 1) == 0 ? 0 : column;
}

void ArrayTexture::LogTextureError(const char* message) const
{
    LogMessage(message, 0, "", __LINE__, 1, GetInstanceID());
}

ArrayTexture::ArrayTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

ArrayTexture::~ArrayTexture()
{
    FreePixelData();
    DeleteDeviceTexture();
}

void ArrayTexture::FreePixelData()
{
    if (m_PixelData != nullptr)
        FreeWithLabel(m_PixelData, kMemTexture);
    // Pointer and size are cleared together, so a second call finds nothing to free.
    m_PixelData = nullptr;
    m_DataSize = 0;
}

void ArrayTexture::DeleteDeviceTexture()
{
    if (!m_IsUploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(m_TexID);
    m_IsUploaded = false;
}

uint8_t* ArrayTexture::AllocatePixelData(uint64_t bytes) const
{
    // Zero bytes are asked for as one, so null means a failed allocation and nothing else. The
    // label must match the one FreePixelData uses.
    return static_cast<uint8_t*>(MallocWithLabel(size_t(bytes > 0 ? bytes : 1), 32, kMemTexture, kMemoryOptionNullAllowed));
}

// Takes ownership of pixels, which must come from AllocatePixelData and must not be the current
// block, as that is freed first. The device texture goes too, because it was made for the old
// contents. Width and height are left to the caller.
void ArrayTexture::AdoptPixelData(uint8_t* pixels, uint64_t bytes, int32_t format, int32_t mipCount)
{
    FreePixelData();
    DeleteDeviceTexture();
    m_Format = format;
    m_MipCount = mipCount;
    m_PixelData = pixels;
    m_DataSize = bytes;
}

void ArrayTexture::CleanupOnMainThread()
{
    DeleteDeviceTexture();
    Texture::CleanupOnMainThread();
}

void ArrayTexture::Awake(int32_t mode)
{
    // Modes 0 and 4 both give 0 here: with no pixel copy they leave at once, while other modes go
    // on. The direct upload runs only if AwaitAsyncUpload returns false.
    if ((mode & ~4) == 0 && m_PixelData == nullptr)
        return;
    if (!AwaitAsyncUpload())
        UploadTexture();
}

void ArrayTexture::AwakeOnLoadThread()
{
    QueueAsyncUpload(0, GetMipmapCount(), true);
}

void ArrayTexture::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

bool ArrayTexture::IsReloadable() const
{
    return m_PixelData != nullptr || Texture::IsReloadable();
}

// The checks run before anything changes, so on false the old pixels, format and device texture
// stay and imageBytes is not written. A failed allocation also returns false, but without a
// message.
bool ArrayTexture::InitLayers(const LayeredShape& shape, uint64_t& imageBytes)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!shape.supported)
    {
        LogTextureError(FormatString("%s is not supported on this platform/GPU", shape.name).c_str());
        return false;
    }
    if (!IsValidTextureFormat(shape.format))
    {
        LogTextureError(FormatString("Invalid texture format (%i) for %s", shape.format, shape.name).c_str());
        return false;
    }
    if (shape.width < 1 || shape.width > caps.maxTextureSize)
    {
        LogTextureError(
            FormatString("%s has out of range width (got %i max supported %i)", shape.name, shape.width, caps.maxTextureSize).c_str());
        return false;
    }
    if (shape.height < 1 || shape.height > caps.maxTextureSize)
    {
        LogTextureError(
            FormatString("%s has out of range height (got %i max supported %i)", shape.name, shape.height, caps.maxTextureSize).c_str());
        return false;
    }
    // The product is taken in 64 bits so that a huge layer count cannot wrap. The message gives
    // the limit in layers: a cap of 2048 slices with 6 images per layer reads 341.
    if (shape.layers < 1 || int64_t(shape.layers) * shape.imagesPerLayer > caps.maxTextureArraySlices)
    {
        LogTextureError(FormatString("%s has out of range %s (got %i max supported %i)", shape.name, shape.layerName, shape.layers,
                            caps.maxTextureArraySlices / shape.imagesPerLayer).c_str());
        return false;
    }
    // Checked in locals: a refusal keeps the old sizes with the old copy.
    const int32_t mipCount = shape.mipmap ? CalculateMipMapCount3D(shape.width, shape.imageHeight, 1) : 1;
    const uint64_t image = CalculateImageMipMapSize(shape.width, shape.imageHeight, shape.format, mipCount);
    const uint64_t total = uint64_t(shape.layers) * uint64_t(shape.imagesPerLayer) * image;
    // 2048 x 2048 at 4 bytes without mip levels is 16777216 bytes per image; 127 of them pass, 128
    // come to 2147483648, one byte over the limit.
    if (total > kMaxLayeredBytes)
    {
        LogTextureError(FormatString("%s is too large; only support up to 2GB sizes", shape.name).c_str());
        return false;
    }
    uint8_t* buffer = AllocatePixelData(total);
    if (buffer == nullptr)
        return false;
    // All bits set reads as opaque white in 8-bit RGBA until real pixels are written.
    memset(buffer, 0xFF, size_t(total));
    AdoptPixelData(buffer, total, shape.format, mipCount);
    imageBytes = image;
    return true;
}

void ArrayTexture::RebuildImageMipMaps(const char* name, int32_t images, uint64_t imageBytes, int32_t width, int32_t height)
{
    if (GetMipmapCount() == 1 || m_PixelData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogTextureError(FormatString("Rebuilding mipmaps of compressed %s textures is not supported", name).c_str());
        return;
    }
    // CreateMipMap writes the whole chain down to 1 x 1. A loaded texture may store
    // fewer levels than that: each of its images is then rebuilt in a scratch copy of
    // the full chain and only its stored levels come back, so that no image writes into
    // the next one or past the copy.
    const uint64_t fullChainBytes = CalculateImageMipMapSize(width, height, m_Format, CalculateMipMapCount3D(width, height, 1));
    uint8_t* scratch = nullptr;
    // An 8 x 8 image at 4 bytes has a full chain of 256 + 64 + 16 + 4 = 340 bytes. Stored with two
    // levels it has 320, so working in place would write 20 bytes into the next image.
    if (imageBytes < fullChainBytes)
    {
        scratch = static_cast<uint8_t*>(MallocWithLabel(size_t(fullChainBytes), 32, kMemTempAlloc, kMemoryOptionNullAllowed));
        if (scratch == nullptr)
            return;
    }
    for (int32_t image = 0; image < images; ++image)
    {
        // An image that does not lie whole inside the block is skipped, so a short copy is not
        // overrun.
        if (uint64_t(image + 1) * imageBytes > m_DataSize)
            continue;
        uint8_t* start = m_PixelData + uint64_t(image) * imageBytes;
        if (scratch == nullptr)
        {
            CreateMipMap(start, width, height, 1, m_Format);
            continue;
        }
        memcpy(scratch, start, size_t(imageBytes));
        CreateMipMap(scratch, width, height, 1, m_Format);
        memcpy(start, scratch, size_t(imageBytes));
    }
    if (scratch != nullptr)
        FreeWithLabel(scratch, kMemTempAlloc);
}

void ArrayTexture::SetLevelPixels(const Level& level, int32_t colorCount, const ColorRGBA* colors)
{
    SetImagePixels(level.start, level.width, level.rows, m_Format, 0, 0, level.width, level.rows, colorCount, colors);
}

void ArrayTexture::SetLevelPixels32(const Level& level, int32_t colorCount, const ColorRGBA32* colors)
{
    // The count must match exactly, unlike in the getters, which accept a larger buffer.
    if (int64_t(colorCount) != int64_t(level.width) * level.rows)
    {
        LogTextureError("SetPixels32 called with invalid number of pixels in the array");
        return;
    }
    ImageReference source(level.width, level.rows, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(level.width), 4)), 4,
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(colors)));
    ImageReference destination(
        level.width, level.rows, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(level.width), m_Format)), m_Format, level.start);
    ImageReference::BlitImage(destination, source, 0);
}

bool ArrayTexture::BufferHoldsLevel(const Level& level, int32_t bufferSize, const char* call) const
{
    if (int64_t(bufferSize) >= int64_t(level.width) * level.rows)
        return true;
    LogTextureError(
        FormatString("%s called with insufficient pixel buffer size (%d), must be at least %dx%d", call, bufferSize, level.width, level.rows)
            .c_str());
    return false;
}

bool ArrayTexture::GetLevelPixels(const Level& level, int32_t bufferSize, ColorRGBA* colors) const
{
    // The size check comes first in the &&, so a short buffer is reported and not written to.
    return BufferHoldsLevel(level, bufferSize, "GetPixels")
        && GetImagePixels(level.start, level.width, level.rows, m_Format, 0, 0, level.width, level.rows, colors);
}

bool ArrayTexture::GetLevelPixels32(const Level& level, int32_t bufferSize, ColorRGBA32* colors) const
{
    return BufferHoldsLevel(level, bufferSize, "GetPixels32")
        && GetImagePixels32(level.start, level.width, level.rows, m_Format, 0, 0, level.width, level.rows, colors);
}

void ArrayTexture::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Both flags are set before the upload because FinishUpload looks at m_IsReadable to decide
    // whether to free the block. The mip levels are rebuilt before it for the same reason:
    // afterwards the pixels may be gone.
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_NoLongerReadable = true;
    }
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture();
}

void ArrayTexture::FinishUpload(GfxDevice& device)
{
    TextureIdMap::Insert(m_TexID, this);
    ApplySettings();
    device.SetTextureName(m_TexID, GetName());
    m_IsUploaded = true;
    if (!m_IsReadable)
        FreePixelData();
}

void ArrayTexture::UnloadFromGfxDevice(bool force)
{
    // UploadToGfxDevice does not bring back a texture that was made no longer readable, so its
    // device texture is dropped only by force.
    if (!m_NoLongerReadable || force)
        DeleteDeviceTexture();
}

void ArrayTexture::UploadToGfxDevice()
{
    if (m_NoLongerReadable)
        return;
    // Only the file can bring the bytes back; the sampler settings survive it.
    if (m_PixelData == nullptr && !m_IsReadable)
    {
        ReloadDataFromDisk(nullptr, 0);
        return;
    }
    UploadTexture();
}

bool ArrayTexture::ExtractImage(ImageReference& destination, int blitMode) const
{
    if (m_PixelData == nullptr)
        return false;
    const int32_t width = GetDataWidth();
    // The block starts with level 0 of the first image, so that is all this copies. The row size
    // is bytes per pixel times width, without any padding.
    const ImageReference image(width, GetDataHeight(), int32_t(GetBytesPerPixel(m_Format)) * width, m_Format, m_PixelData);
    ImageReference::BlitImage(destination, image, blitMode);
    return true;
}

void ArrayTexture::FinishAsyncUploadRequest(AsyncUploadRequest& request, uint64_t bytes)
{
    request.format = m_Format;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.fileOffset = m_StreamData.offset;
    // The size of crunched data does not follow from the dimensions, so the stored stream size is
    // used for it.
    request.dataSize = IsCrunchedTextureFormat(m_Format) ? m_StreamData.size : bytes;
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, false);
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, false);
    // The mip count must already be in the request when this runs.
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, request.GetMipCount() > 1);
    // Set when the request is filled in, not when it completes, so DeleteDeviceTexture acts on the
    // texture from here on.
    m_IsUploaded = true;
}

// Only reports; dropping the data is up to the caller.
void ArrayTexture::LogStoredImageMismatch(const char* name, uint32_t byteCount) const
{
    LogTextureError(FormatString("%s '%s' stores a size, format and mip count that do not describe its %u bytes of pixel data: the pixel "
                                 "data is dropped.",
                        name, GetName(), byteCount).c_str());
}
