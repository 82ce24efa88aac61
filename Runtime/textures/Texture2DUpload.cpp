/*
 * Moves texture pixels from CPU memory or a stream file to the graphics device, and extracts
 * single images from shared texture data. The synchronous path prepares one or two sets of data,
 * uploads them under m_TexID and, if needed, GetTextureID(), and then may drop the CPU copy. The
 * asynchronous path makes similar size decisions but records them in a request instead of touching
 * pixels. Both paths update the same state: GPU size, texel size, m_HasUnscaledCopy and
 * m_IsUploaded. Shared data is reference counted, so each acquired or created block needs its
 * matching Release.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/AsyncUploadManager.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"

namespace
{
bool IsPowerOfTwoValue(int32_t value)
{
    // A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64. Zero would pass
    // the bit test and is therefore excluded first.
    return value > 0 && (value & (value - 1)) == 0;
}

int32_t LevelSize(int32_t size, int32_t mip)
{
    // A long, thin texture runs out on one side first: at mip 3, 256 × 4 gives 32 and 0, and the 0
    // is raised to 1.
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}

// The renderers whose devices allocate every mip when a texture lacks immutable
// storage: "OpenGL ES 2", "OpenGL ES 3", "OpenGL Core".
bool IsGLRenderer(int32_t renderer)
{
    return renderer == 8 || renderer == 11 || renderer == 17;
}
} // namespace

// Shared-data extraction ---------------------------------------------------------------

bool SharedTextureData::ExtractImage(ImageReference& destination, int blitMode, bool bestMip, int32_t imageIndex) const
{
    // A false result means nothing was drawn into the destination, be it for missing data, a bad
    // index or bytes that end too early.
    if (m_Data.empty() || imageIndex < 0 || imageIndex >= m_ImageCount)
        return false;
    if (IsCrunchedTextureFormat(m_Format))
    {
        // Crunched bytes cannot be addressed by mip offset, so they are unpacked into a temporary
        // object and the call is repeated on that. The temporary is released on success and
        // failure alike, after the nested call has finished blitting from it.
        SharedTextureData* plain = CreateEmpty(kMemTempAlloc);
        const bool ok = plain->Decrunch(*this) && plain->ExtractImage(destination, blitMode, bestMip, imageIndex);
        plain->Release();
        return ok;
    }
    int32_t mip = 0;
    if (bestMip)
    {
        // The suggested level may lie beyond the stored chain, so it is clamped to 0 .. m_MipCount
        // - 1. Without bestMip, level 0 is used whatever the destination size.
        mip = CalculateMipLevelForTargetSize(m_Width, m_Height, destination.GetWidth(), destination.GetHeight());
        if (mip > m_MipCount - 1)
            mip = m_MipCount - 1;
        if (mip < 0)
            mip = 0;
    }
    const int32_t width = LevelSize(m_Width, mip);
    const int32_t height = LevelSize(m_Height, mip);
    // Images lie one after another, m_ImageSize bytes apart, each with its own mip chain. The
    // multiplication is done in 64 bits so that large arrays do not overflow, and the next test
    // checks the end of the level, not just its start.
    const uint64_t offset = uint64_t(imageIndex) * m_ImageSize + GetMipOffset(mip);
    if (offset + CalculateImageSize(width, height, m_Format) > m_Data.size())
        return false;

    // Declared outside the branch because view may refer to these pixels until the blit is done.
    Image decoded;
    ImageReference view;
    if (IsCompressedTextureFormat(m_Format))
    {
        // Block formats decode in whole 4 × 4 blocks, so a 10 × 5 level needs a 12 × 8 buffer. The
        // view made after decoding is cut back to 10 × 5 so that the filler texels are not
        // blitted.
        const int32_t paddedWidth = (width + 3) / 4 * 4;
        const int32_t paddedHeight = (height + 3) / 4 * 4;
        // Format 24 decodes to 17 when the device supports that one; in any other case the target
        // is 4.
        const bool half = m_Format == 24 && GetGraphicsCaps().supportsTextureFormat[17];
        const TextureFormat decodedFormat = half ? 17 : 4;
        decoded.Reallocate(paddedWidth, paddedHeight, decodedFormat);
        if (!DecompressTextureData(m_Format, decodedFormat, width, height, mip, GetData() + offset, paddedWidth, paddedHeight,
                decoded.GetImageData()))
            return false;
        view = ImageReference::ClipImage(decoded, 0, 0, width, height);
    }
    else
    {
        view = ImageReference(width, height, int32_t(GetRowBytesFromWidthAndFormat(uint32_t(width), m_Format)), m_Format,
            GetData() + offset);
    }
    if (blitMode != 0)
    {
        ImageReference::BlitImage(destination, view, blitMode);
        return true;
    }
    // Mode 0 is the one that also pads. A 100 × 60 level in a 128 × 64 destination passes 100 × 60
    // as the covered area, so the border beyond it gets filled; the minimum keeps that area inside
    // a smaller destination.
    ImageReference::BlitImage(destination, view, 0);
    destination.PadImageBorder(width < destination.GetWidth() ? width : destination.GetWidth(),
        height < destination.GetHeight() ? height : destination.GetHeight());
    return true;
}

// Copies compressed blocks without decoding them, choosing the level as ExtractImage does. The
// destination must have room for destinationWidth × destinationHeight in m_Format, and the data
// must already be unpacked. There is no result to check: on a bad index, short data or a level
// that is too large, the destination is left untouched.
void SharedTextureData::CopyBestMipBlocks(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
    int32_t imageIndex) const
{
    if (m_Data.empty() || imageIndex < 0 || imageIndex >= m_ImageCount)
        return;
    int32_t mip = CalculateMipLevelForTargetSize(m_Width, m_Height, destinationWidth, destinationHeight);
    if (mip > m_MipCount - 1)
        mip = m_MipCount - 1;
    if (mip < 0)
        mip = 0;
    const int32_t width = LevelSize(m_Width, mip);
    const int32_t height = LevelSize(m_Height, mip);
    const uint64_t offset = uint64_t(imageIndex) * m_ImageSize + GetMipOffset(mip);
    // Block rows wider or taller than the destination would not fit its bytes.
    if (offset + CalculateImageSize(width, height, m_Format) > m_Data.size() || width > destinationWidth || height > destinationHeight)
        return;
    PadCompressedImageData(m_Format, GetData() + offset, width, height, destination, destinationWidth, destinationHeight, true);
}

// Texture2D upload -----------------------------------------------------------------------

bool Texture2D::SupportsNonPowerOfTwo() const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.npotSupport == 0)
        return false;
    // Support level 1 can exclude compressed formats. Whatever passes both tests still depends on
    // whether the texture has mips.
    if (caps.npotSupport == 1 && caps.npotRestrictedExcludesCompressed && IsCompressedTextureFormat(GetCurrentFormat()))
        return false;
    return IsNPOTSupportedFor(HasMipMap());
}

// With an unscaled copy the size comes from the texture's own dimensions, so a 100 texel width
// gives 0.01 even if m_TexID holds a wider image. Otherwise the stored values apply, which the
// upload paths set; in usage mode 6 they are based on the GPU size.
Vector2f Texture2D::GetTexelSize() const
{
    if (m_HasUnscaledCopy)
        return Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
    return Vector2f(m_TexelSizeX, m_TexelSizeY);
}

void Texture2D::ApplySettings()
{
    // The filter is clamped first because both Apply calls below use the adjusted settings.
    // Skipping the second call would leave the unscaled copy sampling with old settings.
    m_TextureSettings.ClampFilterForTextureFormat(GetCurrentFormat());
    const int32_t colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap(), colorSpace, GetDepthCompareMode(), !m_IsPowerOfTwo);
    if (m_HasUnscaledCopy)
        m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), colorSpace, GetDepthCompareMode(), !m_IsPowerOfTwo);
}

// Allocates the container for a converted copy, with a full mip chain for the GPU size even if the
// source chain is shorter. Without m_TexData the image count is 0. The caller owns the returned
// reference.
SharedTextureData* Texture2D::CreatePaddedTextureData(int32_t format) const
{
    const bool mips = HasMipMap();
    const int32_t width = GetGPUTextureSize(m_Width, mips, format);
    const int32_t height = GetGPUTextureSize(m_Height, mips, format);
    const int32_t mipCount = mips ? CalculateMipMapCount3D(width, height, 1) : 1;
    const uint64_t imageSize = mips ? CalculateImageFullMipChainSize(width, height, format) : CalculateImageSize(width, height, format);
    const int32_t imageCount = m_TexData != nullptr ? m_TexData->m_ImageCount : 0;
    return SharedTextureData::Create(kMemTexture, width, height, format, imageSize, imageCount, mipCount, true, true);
}

// Chooses the data for m_TexID (upload) and for the copy beside it (unscaled). On true the caller
// must release both, even when they are the same object; on false both are null and there is
// nothing to release.
bool Texture2D::PrepareUploadData(SharedTextureData*& upload, SharedTextureData*& unscaled)
{
    if (m_TextureDimension == kTexDimAny)
        m_TextureDimension = kTexDim2D;
    const int32_t format = GetCurrentFormat();
    const int32_t alignment = GetTextureBlockAlignment(format);
    // The data can go up as it is when both sides fit the block alignment and the size is
    // acceptable to the device. With an alignment of 4, a width of 10 leaves a remainder of 2 and
    // takes the conversion below. The two acquires give the caller two separate references to the
    // same bytes.
    if (m_Width % alignment == 0 && m_Height % alignment == 0 && (m_IsPowerOfTwo || SupportsNonPowerOfTwo()))
    {
        upload = AcquireSharedTextureData();
        unscaled = AcquireSharedTextureData();
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
        return true;
    }
    // The copies are built from plain blocks: crunched bytes are unpacked once, and
    // the padded copy takes the unpacked format (as the asynchronous upload does).
    // Bytes that do not unpack upload nothing.
    SharedTextureData* source = AcquireSharedTextureData();
    if (source != nullptr && IsCrunchedTextureFormat(source->m_Format))
    {
        SharedTextureData* plain = SharedTextureData::CreateEmpty(kMemTexture);
        const bool unpacked = plain->Decrunch(*source);
        // The crunched reference is given up before the pointer is replaced, so the Release after
        // the loop applies to whichever object source then names.
        source->Release();
        source = plain;
        if (!unpacked)
        {
            source->Release();
            upload = unscaled = nullptr;
            return false;
        }
    }
    const int32_t plainFormat = source != nullptr && IsCrunchedTextureFormat(format) ? source->m_Format : format;
    const bool compressed = IsCompressedTextureFormat(plainFormat);
    // Scaling needs single texels, so a compressed source gets a scaled copy in format 4, while
    // the padded copy keeps its blocks. Usage mode 6 uses no scaled copy, hence the null checks in
    // the loop.
    SharedTextureData* scaled = m_UsageMode != 6 ? CreatePaddedTextureData(compressed ? 4 : plainFormat) : nullptr;
    SharedTextureData* padded = CreatePaddedTextureData(plainFormat);
    if (source != nullptr && source->m_Width != 0 && source->m_Height != 0)
    {
        for (int32_t image = 0; image < source->m_ImageCount; ++image)
        {
            // The source, scaled and padded chains can differ in length, so each target is checked
            // against its own m_MipCount. For every level the source picks its best matching mip,
            // which also fills levels the source does not store.
            for (int32_t mip = 0; mip < GetMipmapCount(); ++mip)
            {
                ImageReference level;
                if (scaled != nullptr && mip < scaled->m_MipCount && scaled->GetImageReference(level, image, mip))
                    source->ExtractImage(level, 2, true, image);
                if (mip >= padded->m_MipCount)
                    continue;
                if (!compressed)
                {
                    if (padded->GetImageReference(level, image, mip))
                        source->ExtractImage(level, 0, true, image);
                }
                else if (!padded->m_Data.empty())
                {
                    // Same layout as in ExtractImage: whole images first, then the mip offset
                    // within the image.
                    uint8_t* bytes = padded->GetData() + uint64_t(image) * padded->m_ImageSize + padded->GetMipOffset(mip);
                    source->CopyBestMipBlocks(bytes, LevelSize(padded->m_Width, mip), LevelSize(padded->m_Height, mip), image);
                }
            }
        }
    }
    if (source != nullptr)
        source->Release();
    // In usage mode 6 the padded copy itself goes under m_TexID. The original data is acquired
    // merely so that the caller can release unscaled in the same way in every case.
    if (m_UsageMode == 6)
    {
        upload = padded;
        unscaled = AcquireSharedTextureData();
    }
    else
    {
        upload = scaled;
        unscaled = padded;
    }
    return true;
}

// Fills everything except mipCount, which the caller must set before uploading. params.data points
// into the shared data without taking a reference, so that data has to stay alive through the
// upload; dataSize covers one image.
void Texture2D::FillUploadParams(Texture2DUploadParams& params, TextureID id, const SharedTextureData& data, uint32_t uploadFlags,
    bool reduceSkip) const
{
    params.textureID = id;
    params.data = data.GetData();
    params.dataSize = data.m_ImageSize;
    params.width = data.m_Width;
    params.height = data.m_Height;
    params.dataMipCount = data.m_MipCount;
    params.format = data.m_Format;
    params.forcedFallbackFormat = m_ForcedFallbackFormat;
    params.uploadFlags = uploadFlags;
    params.usageMode = m_UsageMode;
    params.colorSpace = GetActiveTextureColorSpace();
    params.mipSkip = GetMasterTextureLimit();
    params.device = GetCurrentOrMainGfxDevice();
    params.reduceSkip = reduceSkip;
}

void Texture2D::UploadTexture(bool)
{
    if (m_TexData == nullptr)
    {
        if ((m_InitFlags & kTexInitExternal) != 0)
            LogMessage("You are trying to upload data for texture created with external texture pointer", 0, "", __LINE__, 0x200,
                GetInstanceID());
        else
            LogMessage("No texture data available to upload", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    if (m_TexData->m_Width == 0 || m_TexData->m_Height == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;

    SharedTextureData* upload = nullptr;
    SharedTextureData* unscaled = nullptr;
    if (!PrepareUploadData(upload, unscaled))
        return;
    int32_t mipCount = GetMipmapCount();
    // The GPU size must be updated before the mip count below is computed from it. A padded width
    // of 128 gives a texel width of 1/128, not one based on m_Width.
    if (m_UsageMode == 6)
    {
        m_GPUWidth = upload->m_Width;
        m_GPUHeight = upload->m_Height;
        m_TexelSizeX = 1.0f / float(m_GPUWidth);
        m_TexelSizeY = 1.0f / float(m_GPUHeight);
    }
    if (IsGLRenderer(device->GetRenderer()) && !GetGraphicsCaps().hasImmutableTextureStorage)
        mipCount = HasMipMap() ? CalculateMipMapCount3D(m_GPUWidth, m_GPUHeight, 1) : 1;

    const uint32_t uploadFlags = m_IsReadable ? 3u : 1u;
    const bool reduce = m_UsageMode == 6 && (upload->m_Width > m_Width || upload->m_Height > m_Height);
    Texture2DUploadParams params;
    FillUploadParams(params, m_TexID, *upload, uploadFlags, reduce);
    params.mipCount = mipCount;
    UploadTexture2DData(params);
    TextureIdMap::Insert(m_TexID, this);
    const int32_t colorSpace = GetActiveTextureColorSpace();
    // Tested on the data actually uploaded, because a converted copy can have a different size
    // from the texture: a 100 wide original may be sent as 128.
    const bool uploadNPOT = !IsPowerOfTwoValue(upload->m_Width) || !IsPowerOfTwoValue(upload->m_Height);
    m_TextureSettings.Apply(m_TexID, GetDimension(), upload->m_MipCount > 1, colorSpace, GetDepthCompareMode(), uploadNPOT);
    m_IsUploaded = true;
    // The device is told while this function still holds its reference; the reference is dropped
    // afterwards.
    device->ReleaseSharedTextureData(upload);
    upload->Release();

    // When the source size equals the GPU size, or in usage mode 6, one texture is enough. The
    // second reference from PrepareUploadData must still be given back.
    if ((m_TexData->m_Width == m_GPUWidth && m_TexData->m_Height == m_GPUHeight) || m_UsageMode == 6)
    {
        unscaled->Release();
    }
    else
    {
        m_HasUnscaledCopy = true;
        const bool unscaledReduce = unscaled->m_Width > m_Width || unscaled->m_Height > m_Height;
        // Reuses params for the second texture; the call overwrites the fields of the first
        // upload, and mipCount is set again after it.
        FillUploadParams(params, GetTextureID(), *unscaled, 1u, unscaledReduce);
        params.mipCount = mipCount;
        UploadTexture2DData(params);
        TextureIdMap::Insert(GetTextureID(), this);
        const bool unscaledNPOT = !IsPowerOfTwoValue(unscaled->m_Width) || !IsPowerOfTwoValue(unscaled->m_Height);
        m_TextureSettings.Apply(GetTextureID(), GetDimension(), unscaled->m_MipCount > 1, colorSpace, GetDepthCompareMode(), unscaledNPOT);
        device->ReleaseSharedTextureData(unscaled);
        unscaled->Release();
    }
    device->SetTextureName(m_TexID, GetName());
    // The CPU copy goes last because its size is still compared above. From then on ExtractImage
    // fails, and UploadToGfxDevice tries the disk first.
    if (!m_IsReadable)
    {
        m_TexData->Release();
        m_TexData = nullptr;
    }
}

void Texture2D::Awake(int32_t mode)
{
    if ((mode & 0x20) != 0)
        return;
    // AwaitAsyncUpload drops m_TexData whenever a stream path is set, so the synchronous upload
    // runs just for textures without one.
    if (!AwaitAsyncUpload() && m_TexData != nullptr)
        UploadTexture(false);
}

void Texture2D::AwakeOnLoadThread()
{
    QueueAsyncUpload(1, 0, true);
}

// Describes which bytes of the stream file to read and which textures to make of them. Width,
// height, offset and mip count are local copies, so skipping levels does not change the texture's
// own m_Width and m_Height.
void Texture2D::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t mipSkip)
{
    const int32_t format = m_TextureFormat;
    int32_t mipCount = GetMipmapCount();
    uint64_t offset = m_StreamData.offset;
    int32_t width = m_Width;
    int32_t height = m_Height;
    int32_t skipped = 0;
    // For 64 × 16 and a mipSkip of 3, the height would fall to 2, then 4 at a skip of 2, so the
    // skip ends at 1 with 32 × 8.
    if (mipSkip != 0 && GetDimension() != kTexDimCube)
    {
        // Skipping stops before a level below 8 × 8, then goes on while the device
        // cannot take the size; the last level always stays.
        while (mipSkip > 0 && ((width >> mipSkip) < 8 || (height >> mipSkip) < 8))
            --mipSkip;
        // The device limit can force more skipping than requested: 16384 wide with a limit of 4096
        // and a skip of 1 drops two levels. Each dropped level moves the file offset past its
        // bytes, as the largest level is stored first.
        const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
        while (skipped < mipCount - 1 && (skipped < mipSkip || width > maxSize || height > maxSize))
        {
            offset += CalculateImageSize(width, height, format);
            width = LevelSize(width, 1);
            height = LevelSize(height, 1);
            ++skipped;
        }
        mipCount -= skipped;
    }
    const bool hasMips = HasMipMap();

    request.format = format;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.dataWidth = request.width = width;
    request.dataHeight = request.height = height;
    request.fileOffset = offset;
    request.skippedMipLevels = uint32_t(mipSkip);
    // The stored chain may be shorter than the full one: read the levels it has.
    request.dataSize = IsCrunchedTextureFormat(format) ? uint64_t(m_StreamData.size)
        : hasMips                                     ? CalculateImageMipMapSize(width, height, format, mipCount)
                                                      : CalculateImageSize(width, height, format);
    request.imageCount = m_ImageCount;
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, hasMips);

    // The same decision as the synchronous upload: a size the device cannot take as
    // it is gets a scaled copy under m_TexID and the padded texels beside it.
    const int32_t alignment = GetTextureBlockAlignment(format);
    // Uses the size left after skipping, so the answer can differ from that for the full texture:
    // 100 is a multiple of 4, but after one skipped level 50 is not.
    const bool conversion = !(width % alignment == 0 && height % alignment == 0 && (m_IsPowerOfTwo || SupportsNonPowerOfTwo()));
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, conversion);
    if (!conversion)
    {
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
    }
    else
    {
        // Sizes both sets from the reduced width and height. The format is passed in because the
        // GPU size depends on it and the scaled set may use format 4.
        auto fill = [&](AsyncUploadImageSet& set, int32_t setFormat) {
            set.format = setFormat;
            set.width = GetGPUTextureSize(width, hasMips, setFormat);
            set.height = GetGPUTextureSize(height, hasMips, setFormat);
            set.imageSize = hasMips ? CalculateImageFullMipChainSize(set.width, set.height, setFormat)
                                    : CalculateImageSize(set.width, set.height, setFormat);
            set.imageCount = request.imageCount;
        };
        fill(request.scaled, IsCompressedTextureFormat(format) ? 4 : format);
        fill(request.padded, format);
        // Stored now because the texel size further down is computed from these two fields in
        // usage mode 6.
        if (m_UsageMode == 6)
        {
            m_GPUWidth = request.scaled.width;
            m_GPUHeight = request.scaled.height;
        }
    }
    request.SetMipCount(mipCount);
    request.scaled.mipCount = mipCount;
    request.padded.mipCount = mipCount;

    // A second texture is needed when the GPU size differs from the data size. Setting
    // m_HasUnscaledCopy also switches GetTexelSize to the texture's own dimensions.
    const bool second = (width != GetGPUTextureSize(width, hasMips, format) || height != GetGPUTextureSize(height, hasMips, format))
        && m_UsageMode != 6;
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, second);
    if (second)
    {
        m_HasUnscaledCopy = true;
        request.secondTextureID = uint32_t(GetTextureID());
    }
    if (m_UsageMode == 6)
    {
        m_TexelSizeX = 1.0f / float(m_GPUWidth);
        m_TexelSizeY = 1.0f / float(m_GPUHeight);
    }
    m_IsUploaded = true;
}

// Returns false at once when there is no stream path, which lets Awake upload synchronously.
// Otherwise the second texture ID is registered before the wait, and the CPU copy is released
// whatever the result.
bool Texture2D::AwaitAsyncUpload()
{
    if (m_StreamData.path.empty())
        return false;
    if ((m_Width != m_GPUWidth || m_Height != m_GPUHeight) && m_UsageMode != 6)
        TextureIdMap::Insert(GetTextureID(), this);
    const bool result = Texture::AwaitAsyncUpload();
    if (m_TexData != nullptr)
    {
        m_TexData->Release();
        m_TexData = nullptr;
    }
    return result;
}

void Texture2D::UnloadFromGfxDevice(bool force)
{
    // UploadToGfxDevice does nothing for such a texture, so unloading it would lose the GPU
    // content; force overrides this.
    if (m_NoLongerReadable && !force)
        return;
    DeleteGfxTextures();
}

void Texture2D::UploadToGfxDevice()
{
    if (m_NoLongerReadable)
        return;
    // Without its CPU copy only the file can bring the bytes back.
    if (!m_IsReadable && ReloadDataFromDisk(m_TexData, 0))
        return;
    UploadTexture(false);
}

bool Texture2D::IsReloadable() const
{
    // These textures are ruled out before the data checks, since even an existing CPU copy does
    // not make them reloadable.
    if (m_NoLongerReadable || (m_InitFlags & kTexInitExternal) != 0)
        return false;
    if (m_TexData != nullptr || m_IsReadable)
        return true;
    return IsAvailableOnDisk();
}

bool Texture2D::ExtractImage(ImageReference& destination, int blitMode) const
{
    if (m_TexData == nullptr)
    {
        LogMessage("Texture is not accessible.", 0, "", __LINE__, 1, GetInstanceID());
        return false;
    }
    // Takes image 0 and lets the shared data pick the mip that suits the destination size.
    return m_TexData->ExtractImage(destination, blitMode, true, 0);
}
