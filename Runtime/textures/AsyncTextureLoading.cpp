/*
 * Starts a streamed texture's upload and prepares the bytes that its read brings in.
 * Texture::QueueAsyncUpload fills a request taken from the upload manager and queues it; once the
 * bytes are in memory, a job unpacks or converts them if needed and writes the results back into
 * that same request. The jobs share no other state, so a request's sizes and format belong to its
 * job until the job is done. UploadCubemapData is the last step for cubes, and
 * ConvertStreamedImage serves callers that hold an image set without a request.
 */
#include "Runtime/textures/AsyncTextureLoading.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
int32_t StreamLevelSize(int32_t size, int32_t mip)
{
    // Halves once per mip with a floor of 1: a size of 5 gives 2 at mip 1 and 1 at mip 2, and at
    // mip 3 the shift reaches 0, which becomes 1.
    const int32_t level = size >> mip;
    return level > 0 ? level : 1;
}

// A view lies wholly inside its set's bytes (sets come from producer-written sizes).
bool ViewFitsSet(const AsyncUploadImageSet& set, const ImageReference& view)
{
    if (set.data == nullptr || view.GetImageData() == nullptr || view.GetRowBytes() <= 0)
        return false;
    // Measured from the set's first byte, so the limit is the end of the whole set and not of the
    // image the view belongs to.
    const uint64_t start = uint64_t(view.GetImageData() - set.data);
    return start + uint64_t(view.GetRowBytes()) * uint64_t(view.GetHeight()) <= set.GetTotalSize();
}

void ZeroView(const ImageReference& view)
{
    for (int32_t row = 0; row < view.GetHeight(); ++row)
        memset(view.GetRowPtr(row), 0, size_t(view.GetRowBytes()));
}

// One level of a set: converted from the source, or zeroed when that fails.
void ConvertIntoSet(const SharedTextureData& source, const AsyncUploadImageSet& set, int32_t image, int32_t mip, int blitMode)
{
    ImageReference view = set.GetImageReference(image, mip);
    // A set without data yields a view without data, so a request that has no such set passes
    // through here untouched.
    if (!ViewFitsSet(set, view))
        return;
    if (!source.ExtractImage(view, blitMode, true, image))
        ZeroView(view);
}

// One level of a block-compressed padded set: the source's best level copied as
// whole block rows, everything else zero bytes.
void CopyBlocksIntoSet(const SharedTextureData& source, const AsyncUploadImageSet& set, int32_t image, int32_t mip)
{
    if (set.data == nullptr)
        return;
    const int32_t width = StreamLevelSize(set.width, mip);
    const int32_t height = StreamLevelSize(set.height, mip);
    // Whole images come first, then the larger levels of this image. With 8-byte blocks of 4x4
    // texels, an 8x8 chain takes 32 + 8 + 8 + 8 = 56 bytes, so image 1, mip 1 starts at 56 + 32 =
    // 88.
    const uint64_t offset = uint64_t(image) * set.imageSize + CalculateImageMipMapSize(set.width, set.height, set.format, mip);
    const uint64_t bytes = CalculateImageSize(width, height, set.format);
    if (offset + bytes > set.GetTotalSize())
        return;
    uint8_t* destination = set.data + offset;
    // Cleared first because the source may cover fewer blocks than this level has, and nothing is
    // copied when the formats differ.
    memset(destination, 0, size_t(bytes));
    if (set.format == source.m_Format)
        source.CopyBestMipBlocks(destination, width, height, image);
}
} // namespace

void DoDeCruncherJob(void* userData)
{
    AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(userData);
    const int32_t dimension = request.GetDimension();
    uint64_t size = request.dataSize;
    int32_t format = request.format;
    // Size and format go in as local copies and come back describing the unpacked bytes, so the
    // request is written to only after unpacking has succeeded.
    uint8_t* unpacked = DecrunchTextureData(request.readData, size, format, request.GetMipCount(), request.width, request.height,
        dimension == 2 ? 1 : 6, kMemTempJobAlloc);
    if (unpacked == nullptr)
    {
        LogMessage("DoDeCruncherJob failed.", 0, "", __LINE__, 1);
        return;
    }
    // The request holds this buffer until AsyncUploadManager::AsyncResourceUpload frees it after
    // the upload, with the same memory label as here.
    request.unpackedData = unpacked;
    request.dataSize = size;
    request.format = format;
    if (dimension == 4)
        request.imageSize = size / 6;
}

void DoImageConversionJob(void* userData)
{
    AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(userData);
    if (request.width == 0 || request.height == 0 || request.imageCount <= 0 || request.readData == nullptr)
        return;
    const uint8_t* sourceBytes = request.readData;
    uint64_t imageSize = request.dataSize;
    int32_t format = request.format;
    if (IsCrunchedTextureFormat(format))
    {
        // Copies of crunched bytes are built from the unpacked blocks: the padded
        // copy then holds plain blocks the device can take.
        uint64_t size = request.dataSize * uint64_t(request.imageCount);
        // The data size counts one image in this job, while the unpacker takes the images
        // together: 6 images of 1000 bytes go in as 6000, and an unpacked total of 24000 becomes
        // 4000 per image below.
        uint8_t* unpacked = DecrunchTextureData(sourceBytes, size, format, request.GetMipCount(), request.width, request.height,
            request.imageCount, kMemTempJobAlloc);
        if (unpacked == nullptr)
        {
            LogMessage("Decrunching failed.", 0, "", __LINE__, 1);
            // The request still goes on to the upload after this failure, so the sets are cleared
            // instead of keeping whatever the ring block held before.
            for (AsyncUploadImageSet* set : {&request.scaled, &request.padded})
                if (set->data != nullptr)
                    memset(set->data, 0, size_t(set->GetTotalSize()));
            return;
        }
        if (IsCrunchedTextureFormat(request.padded.format))
            request.padded.format = format;
        request.unpackedData = unpacked;
        request.format = format;
        sourceBytes = unpacked;
        imageSize = size / uint64_t(request.imageCount);
        request.dataSize = imageSize;
    }
    // The record only describes the bytes; they stay with the ring block or the request's unpacked
    // buffer, both of which outlast this job.
    SharedTextureData* source = SharedTextureData::CreateOverExternal(kMemTempJobAlloc, request.width, request.height, format, imageSize,
        request.imageCount, request.GetMipCount(), const_cast<uint8_t*>(sourceBytes));
    const bool compressedPadded = IsCompressedTextureFormat(request.padded.format);
    for (int32_t image = 0; image < request.imageCount; ++image)
    {
        for (int32_t mip = 0; mip < request.GetMipCount(); ++mip)
        {
            // Usage mode 6 uploads the padded set alone, so no scaled copy is made for it.
            if (request.GetUsageMode() != 6)
                ConvertIntoSet(*source, request.scaled, image, mip, 2);
            if (compressedPadded)
                CopyBlocksIntoSet(*source, request.padded, image, mip);
            else
                ConvertIntoSet(*source, request.padded, image, mip, 0);
        }
    }
    source->Release();
}

bool ConvertStreamedImage(const AsyncUploadImageSet& source, ImageReference& destination, int blitMode, bool bestMip, int32_t imageIndex)
{
    if (source.data == nullptr)
        return false;
    SharedTextureData* record = SharedTextureData::CreateOverExternal(kMemTempAlloc, source.width, source.height, source.format,
        source.imageSize, source.imageCount, source.mipCount, source.data);
    const bool result = record->ExtractImage(destination, blitMode, bestMip, imageIndex);
    record->Release();
    return result;
}

bool UploadCubemapData(TextureID texture, const uint8_t* data, uint64_t size, uint64_t faceSize, int32_t width, int32_t height,
    int32_t mipCount, int32_t format, uint32_t uploadFlags, int32_t colorSpace, GfxDevice& device)
{
    (void)faceSize;
    uint8_t* unpacked = nullptr;
    if (IsCrunchedTextureFormat(format))
    {
        // A request that went through DoDeCruncherJob arrives with a plain format and skips this.
        // Otherwise size and format are overwritten here, so that the device call below describes
        // the unpacked bytes.
        unpacked = DecrunchTextureData(data, size, format, mipCount, width, height, 6, kMemTempAlloc);
        if (unpacked == nullptr)
            return false;
        data = unpacked;
        uploadFlags &= ~1u;
    }
    const int32_t deviceColorSpace = GetGraphicsFormat(format, colorSpace) != 0 ? colorSpace : 0;
    // Faces are square: the device takes the width alone and splits the bytes in six.
    device.UploadTextureCube(texture, data, size_t(size), width, format, mipCount, uploadFlags, deviceColorSpace);
    if (unpacked != nullptr)
        FreeWithLabel(unpacked, kMemTempAlloc);
    return true;
}

EngineString GetAbsoluteStreamPath(const EngineString& storedPath)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    // Without a file system the stored path is returned as it is.
    return fileSystem != nullptr ? fileSystem->ToAbsolutePath(storedPath.c_str()) : storedPath;
}

void Texture::QueueAsyncUpload(uint32_t uploadFlags, int32_t mipSkip, bool notify)
{
    if (m_StreamData.path.empty())
        return;
    AsyncUploadManager* manager = GetAsyncUploadManager();
    if (manager == nullptr)
        return;
    AsyncUploadRequest& request = *manager->GetFreeRequest();
    request.textureID = m_TexID;
    // Requests are recycled: set pointers left from the previous use would lead into ring memory
    // that may now belong to another upload.
    request.padded.Clear();
    request.scaled.Clear();
    request.name = EngineString(GetName());
    request.readData = nullptr;
    request.unpackedData = nullptr;
    request.forcedFallbackFormat = m_ForcedFallbackFormat;
    request.imageSize = 0;
    request.sliceSize = 0;
    request.cubeCount = 0;
    request.depth = 0;
    request.imageCount = 1;
    request.SetFlag(AsyncUploadRequest::kDownscaleFallback, m_DownscaleFallback);
    request.dataWidth = GetDataWidth();
    request.dataHeight = GetDataHeight();
    request.uploadFlags = uploadFlags;
    request.mipBias = m_TextureSettings.m_MipBias;
    request.SetMipCount(GetMipmapCount());
    request.skippedMipLevels = uint32_t(mipSkip);
    request.SetAnisoLevel(m_TextureSettings.m_Aniso);
    request.SetDimension(GetDimension());
    request.SetUsageMode(m_UsageMode);
    request.SetFilterMode(m_TextureSettings.m_FilterMode);
    request.SetWrapModes(m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV, m_TextureSettings.m_WrapW);
    // Replaces the colour-space bits alone and keeps the other flags in the byte.
    request.flags = uint8_t((request.flags & ~AsyncUploadRequest::kColorSpaceMask) | (GetActiveTextureColorSpace() & AsyncUploadRequest::kColorSpaceMask));
    request.owner = this;
    // ProcessCompletedReads takes a different state to mean that the job was already started, and
    // would pass the raw bytes on without running it.
    request.jobState = AsyncUploadRequest::kNoJob;
    request.notifyTexture = notify ? this : nullptr;
    // Runs after the defaults above, so that the texture kind can replace them, such as the image
    // count of 1, and before queueing, since the manager may pick the request up from then on.
    PrepareAsyncUpload(request, mipSkip);
    m_UploadHandle = manager->QueueUploadRequest(&request);
}
