// The device's resources: buffers and compute-buffer data, render surfaces, texture
// uploads and sampling, and the readback and grab of rendered pixels.
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// ---- Buffers.

namespace
{
// With statistics on, a buffer upload counts as a vertex upload (target bit 0) and as an
// index upload (bit 1) of that many bytes; a buffer of both kinds counts in both.
void CountBufferUpload(GfxDeviceStats& stats, const GfxBuffer& buffer, uint64_t bytes)
{
    if (!stats.timing)
        return;
    for (int kind = 0; kind < 2; ++kind)
    {
        if ((buffer.GetDesc().target & (1 << kind)) == 0)
            continue;
        stats.m_Draw.uploadCounts[kind] += 1;
        stats.m_Draw.uploadTotals[kind] += bytes;
    }
}
}

GfxBuffer* GfxDeviceVK::CreateBuffer(const GfxBufferDesc& desc, const void* initialData)
{
    GfxBufferDesc described = desc;
    if ((described.target & BufferVK::kTargetCompute) != 0 && described.computeBufferID == 0)
        described.computeBufferID = uint32_t(CreateComputeBufferID());
    const bool separate = GetGraphicsCapsVK().hasSeparateDeviceMemory;
    VKCommandBuffer* commands = separate && initialData != nullptr ? GetUploadCommandBuffer() : nullptr;
    BufferVK* buffer = QUARN_NEW(BufferVK, kMemGfxDevice)(
        m_BufferAllocator, described, initialData, commands, m_ConstantsRing, m_FenceValue, separate, m_ImageManager);
    LinkResourceListNode(*this, &buffer->GetResourceNode());
    if (initialData != nullptr)
        CountBufferUpload(m_Stats, *buffer, described.size);
    return buffer;
}

void GfxDeviceVK::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size)
{
    if (buffer == nullptr)
        return;
    VKCommandBuffer* commands = GetGraphicsCapsVK().hasSeparateDeviceMemory ? GetUploadCommandBuffer() : nullptr;
    static_cast<BufferVK*>(buffer)->Update(data, commands, m_ConstantsRing, m_FenceValue, size, 0);
    if (data != nullptr)
        CountBufferUpload(m_Stats, *buffer, size != 0 ? size : buffer->GetDesc().size);
}

void* GfxDeviceVKJobs::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t)
{
    return buffer != nullptr ? static_cast<BufferVK*>(buffer)->BeginWrite(offset) : nullptr;
}

void GfxDeviceVKJobs::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    static_cast<BufferVK*>(buffer)->EndWrite();
    CountBufferUpload(m_Stats, *buffer, bytesWritten);
}

void GfxDeviceVK::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkResourceListNode(&buffer->GetResourceNode());
    const bool compute = static_cast<BufferVK*>(buffer)->IsCompute();
    const uint32_t id = buffer->GetDesc().computeBufferID;
    QuarnDelete(static_cast<BufferVK*>(buffer), kMemGfxDevice);
    if (compute && id != 0)
        FreeComputeBufferID(ComputeBufferID(id));
}

void* GfxDeviceVK::GetNativeBufferPointer(GfxBuffer* buffer)
{
    return buffer != nullptr ? reinterpret_cast<void*>(static_cast<BufferVK*>(buffer)->GetNativeBuffer()) : nullptr;
}

VKCommandBuffer* GfxDeviceVK::ComputeBufferCommands()
{
    // In the frame's order, outside any pass: the dispatches recorded before see the
    // copies into their buffers after them, and read-backs read what they wrote.
    if (m_PrimaryCommandBuffer != nullptr)
    {
        EnsureOutsideRenderPass();
        if (m_CurrentCommandBuffer != nullptr)
            return m_CurrentCommandBuffer;
    }
    return GetUploadCommandBuffer();
}

void GfxDeviceVK::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->Update(data, ComputeBufferCommands(), m_ConstantsRing, m_FenceValue, size, offset);
}

void GfxDeviceVK::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size, size_t offset)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->ReadBack(destination, size, offset, *ComputeBufferCommands(), [this] { FinishRendering(); });
}

void GfxDeviceVK::SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    BufferVK* buffer = m_ImageManager->FindComputeBuffer(uint32_t(id));
    if (buffer != nullptr)
        buffer->SetCounterValue(value, *ComputeBufferCommands(), m_ConstantsRing, m_FenceValue);
}

void GfxDeviceVK::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    BufferVK* from = m_ImageManager->FindComputeBuffer(uint32_t(source));
    BufferVK* to = m_ImageManager->FindComputeBuffer(uint32_t(destination));
    if (from != nullptr && to != nullptr)
        from->CopyCounterTo(*to, offset, *ComputeBufferCommands());
}

// ---- Render surfaces.

size_t GfxDeviceVKJobs::GetRenderSurfaceRecordSize(bool) const
{
    return sizeof(RenderSurfaceVK);
}

bool GfxDeviceVK::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat)
{
    if (surface == nullptr || surface->backBuffer)
        return true;
    return CreateColorSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), *GetUploadCommandBuffer(), *m_ImageManager, GetVKTextureIdTable(),
        colorFormat);
}

bool GfxDeviceVK::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    if (surface == nullptr || surface->backBuffer)
        return true;
    return CreateDepthSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), *GetUploadCommandBuffer(), *m_ImageManager, GetVKTextureIdTable(),
        depthFormat);
}

void GfxDeviceVK::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (surface == nullptr || surface->backBuffer || surface == GetBackBufferColorSurface() || surface == GetBackBufferDepthSurface())
        return;
    ForgetDestroyedSurface(surface);
    ReleaseSurfaceVK(*static_cast<RenderSurfaceVK*>(surface), GetVKTextureIdTable());
}

void GfxDeviceVK::ForgetDestroyedSurface(const RenderSurfaceBase* surface)
{
    auto names = [surface](const RenderPassSetup& setup) {
        return std::any_of(setup.attachments.begin(), setup.attachments.end(),
            [surface](const RenderPassAttachment& attachment) { return attachment.surface == surface; });
    };
    // The images themselves stay until the buffers recording them have finished; the
    // pass must not be resumed (by a flush, the next frame) with the surface gone.
    if (m_RenderPassState != nullptr && names(m_RenderPassState->GetSetup()))
    {
        if (m_RenderPassState->IsInsidePass() && m_CurrentCommandBuffer != nullptr)
            FinishTargetPass(*m_CurrentCommandBuffer, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
        m_RenderPassState->ForgetSetup();
        if (m_CurrentCommandBuffer != nullptr)
            EnsureOutsideRenderPass();
    }
    if (names(m_TargetPass))
    {
        // Nothing is drawn until the targets change, as for a target without storage.
        m_TargetPass.attachments.clear();
        m_TargetPass.subPasses.clear();
        m_TargetPass.depthAttachmentIndex = -1;
    }
}

// ---- Textures.

void GfxDeviceVK::UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t, int width, int height, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), dimension, 1, data, VkExtent3D{uint32_t(width), uint32_t(height), 1}, format,
            colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y, int width,
    int height, int format, int)
{
    TextureVK* object = GetVKTextureIdTable().Find(texture);
    if (object == nullptr || width <= 0 || height <= 0 || data == nullptr)
        return;
    object->UpdateTextureSubData(*GetUploadCommandBuffer(), mipLevel, data, format, RectInt{x, y, width, height},
        VkExtent3D{uint32_t(width), uint32_t(height), 1}, uint32_t(size / size_t(height)));
}

void GfxDeviceVK::UploadTextureCube(TextureID texture, const uint8_t* data, size_t, int faceSize, int format, int mipCount,
    uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && faceSize > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimensionCube, 6, data,
            VkExtent3D{uint32_t(faceSize), uint32_t(faceSize), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTexture3D(TextureID texture, const uint8_t* data, size_t, int width, int height, int depth, int format,
    int mipCount, uint32_t uploadFlags)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0 && depth > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimension3D, 1, data,
            VkExtent3D{uint32_t(width), uint32_t(height), uint32_t(depth)}, format, 0, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t, int width, int height, int depth, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && width > 0 && height > 0 && depth > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimension2DArray, depth, data,
            VkExtent3D{uint32_t(width), uint32_t(height), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t, int faceSize, int count, int format,
    int mipCount, uint32_t uploadFlags, int colorSpace)
{
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr && faceSize > 0 && count > 0)
        object->UploadTexture(*GetUploadCommandBuffer(), kVKImageDimensionCubeArray, 6 * count, data,
            VkExtent3D{uint32_t(faceSize), uint32_t(faceSize), 1}, format, colorSpace, mipCount, uploadFlags);
}

void GfxDeviceVK::SetTextureParams(TextureID texture, int, const void* samplingSettings)
{
    // Settings may come before the texture's first upload: the record is made then, so
    // the upload finds them.
    if (samplingSettings == nullptr)
        return;
    TextureVK* object = GetVKTextureIdTable().FindOrCreate(m_ImageManager, texture);
    if (object != nullptr)
        object->SetSamplerState(*static_cast<const GfxTextureParams*>(samplingSettings));
}

void GfxDeviceVK::DeleteTexture(TextureID texture)
{
    GetVKTextureIdTable().Erase(texture);
}

intptr_t GfxDeviceVK::GetNativeTexturePointer(TextureID texture)
{
    const TextureVK* object = GetVKTextureIdTable().Find(texture);
    return object != nullptr && object->GetImage() != nullptr ? intptr_t(object->GetImage()->GetImage()) : 0;
}

// ---- Readback.

namespace
{
// The texture format of read-back pixels of a Vulkan format; 0 when none converts.
int32_t ReadbackTextureFormat(VkFormat format)
{
    switch (format)
    {
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
            return 4;
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return 14;
        case VK_FORMAT_R16G16B16A16_SFLOAT:
            return 17;
        case VK_FORMAT_R32G32B32A32_SFLOAT:
            return 20;
        default:
            return 0;
    }
}
} // namespace

bool GfxDeviceVK::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    if (!AcquireBackBuffer())
        return false;
    // The back buffer's image, or the render texture target's first colour image
    // (its resolve target when it has one); a multisampled image or a target without
    // colour reads nothing.
    VKImage* source = nullptr;
    VKImage* multisampled = nullptr;
    // An image made for this read, released once the GPU is past it.
    struct TemporaryImage
    {
        VKImage* image = nullptr;
        ~TemporaryImage()
        {
            if (image != nullptr)
                DeferredReleaseNode::Release(image);
        }
    };
    // A multisampled target without a texture to resolve into is resolved into one.
    TemporaryImage temporary;
    if (m_BackBufferActive)
        source = m_BackBufferImageIndex >= 0 ? m_SwapChain->GetBackBufferImage(uint32_t(m_BackBufferImageIndex)) : nullptr;
    else if (!m_TargetPass.subPasses.empty() && !m_TargetPass.subPasses[0].colorAttachments.empty())
    {
        const int32_t color = m_TargetPass.subPasses[0].colorAttachments[0];
        const RenderSurfaceBase* surface = m_TargetPass.attachments[size_t(color)].surface;
        // A memoryless surface keeps nothing to read.
        if (surface == nullptr || (surface->flags & kSurfaceCreateMemoryless) != 0)
            return false;
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(surface);
        source = info.image;
        // A multisampled image is read through its resolve image, resolved here: the
        // pass that drew it may still be open.
        if (source != nullptr && source->GetSamples() != VK_SAMPLE_COUNT_1_BIT)
        {
            multisampled = source;
            source = info.resolveImage;
            if (source == nullptr)
                source = temporary.image = VKImage::Create(m_ImageManager->GetImageEnvironment(), multisampled->GetDimension(),
                    multisampled->GetLayers(), multisampled->GetExtent(), multisampled->GetFormat(), 1,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_TILING_OPTIMAL,
                    VK_FORMAT_UNDEFINED);
        }
    }
    if (source == nullptr)
        return false;
    // A render texture's rows, drawn with the projection turned around, run bottom-up as
    // the engine's images, and so do the back buffer's where it is drawn bottom-up;
    // else the back buffer's run top-down.
    const bool topDown = m_BackBufferActive && !m_BackBufferBottomUp;
    const int32_t format = ReadbackTextureFormat(source->GetFormat());
    if (format == 0)
        return false;
    // Clipped to the back buffer, the destination moving with the source's cut, then
    // to the destination.
    const VkExtent3D extent = source->GetExtent();
    int x0 = x;
    int y0 = y;
    int x1 = x + width;
    int y1 = y + height;
    if (x0 < 0)
    {
        destinationX -= x0;
        x0 = 0;
    }
    if (y0 < 0)
    {
        destinationY -= y0;
        y0 = 0;
    }
    x1 = std::min(x1, int(extent.width));
    y1 = std::min(y1, int(extent.height));
    if (destinationX < 0)
    {
        x0 -= destinationX;
        destinationX = 0;
    }
    if (destinationY < 0)
    {
        y0 -= destinationY;
        destinationY = 0;
    }
    x1 = std::min(x1, x0 + image.width - destinationX);
    y1 = std::min(y1, y0 + image.height - destinationY);
    if (x1 <= x0 || y1 <= y0)
        return false;
    const int clippedWidth = x1 - x0;
    const int clippedHeight = y1 - y0;

    // Copies cannot be recorded inside the back buffer's pass: an open one ends first.
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    // A multisampled back buffer or target is read through its resolve.
    if (m_BackBufferActive && m_BackBufferTwin != nullptr)
        ResolveImage(commands, *m_BackBufferTwin, *source, 0, 0);
    if (multisampled != nullptr)
        ResolveImage(commands, *multisampled, *source, 0, 0);
    if (temporary.image != nullptr)
        temporary.image->SetLastUse(m_FenceValue);
    VkOffset3D offset = {x0, topDown ? int32_t(extent.height) - y0 - clippedHeight : y0, 0};
    const VkExtent3D region = {uint32_t(clippedWidth), uint32_t(clippedHeight), 1};
    // Qualcomm's drivers do not copy a region off the image's origin into a buffer
    // correctly: the region is first copied to the origin of an image of its own.
    TemporaryImage detour;
    if (GetGraphicsCapsVK().qualcommDriverFlag && (offset.x != 0 || offset.y != 0))
    {
        detour.image = VKImage::Create(m_ImageManager->GetImageEnvironment(), kTexDim2D, 1, region, source->GetFormat(), 1,
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_TILING_OPTIMAL,
            VK_FORMAT_UNDEFINED);
        if (detour.image == nullptr)
            return false;
        CopyImageRegion(commands, *source, 0, 0, offset, region, *detour.image, 0, 0, VkOffset3D{0, 0, 0});
        detour.image->SetLastUse(m_FenceValue);
        source = detour.image;
        offset = VkOffset3D{0, 0, 0};
    }
    VKBufferResource* pixels = ::ReadbackImage(commands, *source, *m_BufferAllocator, offset, region);
    if (pixels == nullptr)
        return false;
    FinishRendering();
    bool result = false;
    const uint8_t* mapped = static_cast<const uint8_t*>(pixels->GetAllocation()->mapped);
    if (mapped != nullptr)
    {
        // The rows as the GPU holds them, made bottom-up like every engine image.
        const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(clippedWidth), TextureFormat(format));
        dynamic_array<uint8_t> read(kMemTempAlloc);
        read.resize_uninitialized(rowBytes * size_t(clippedHeight));
        if (read.data() != nullptr)
        {
            for (int row = 0; row < clippedHeight; ++row)
            {
                const int from = topDown ? clippedHeight - 1 - row : row;
                memcpy(read.data() + size_t(row) * rowBytes, mapped + size_t(from) * rowBytes, rowBytes);
            }
            const GfxPixelBuffer rows{clippedWidth, clippedHeight, int32_t(rowBytes), TextureFormat(format), read.data()};
            GfxConvertPixelsAt(image, destinationX, destinationY, rows);
            result = true;
        }
    }
    DeferredReleaseNode::Release(pixels);
    return result;
}

bool GfxDeviceVK::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return false;
    // Texture format 4: four bytes a pixel, red first.
    const GfxPixelBuffer pixels{width, height, width * 4, TextureFormat(4), rgba32};
    return ReadbackImage(pixels, x, y, width, height, 0, 0);
}

namespace
{
// A grab's rectangle in the source's rows (its first row H - (y + height) in top-down
// rows, y in bottom-up ones), clipped to both images, the destination moving with the
// source's cut; false when nothing is left.
bool ClipGrab(VkExtent3D sourceExtent, VkExtent3D destinationExtent, bool topDown, int x, int y, int width, int height, VkOffset3D& from,
    VkExtent3D& extent, VkOffset3D& to)
{
    int left = x;
    int top = topDown ? int(sourceExtent.height) - (y + height) : y;
    int right = std::min(x + width, int(sourceExtent.width));
    int bottom = std::min(top + height, int(sourceExtent.height));
    int destinationX = 0;
    int destinationY = 0;
    if (left < 0)
    {
        destinationX = -left;
        left = 0;
    }
    if (top < 0)
    {
        destinationY = -top;
        top = 0;
    }
    right = std::min(right, left + int(destinationExtent.width) - destinationX);
    bottom = std::min(bottom, top + int(destinationExtent.height) - destinationY);
    if (right <= left || bottom <= top)
        return false;
    from = VkOffset3D{left, top, 0};
    extent = VkExtent3D{uint32_t(right - left), uint32_t(bottom - top), 1};
    to = VkOffset3D{destinationX, destinationY, 0};
    return true;
}

// The grab's copy (a multisampled source resolved into its image first), outside any
// pass; both images are used by the command buffer's fence value.
void RecordGrab(VKCommandBuffer& commands, const GfxDeviceVKJobs::GrabSource& source, VKImage& destination, VkOffset3D from,
    VkExtent3D extent, VkOffset3D to)
{
    if (source.multisampled != nullptr)
        ResolveImage(commands, *source.multisampled, *source.image, 0, 0);
    CopyImageRegion(commands, *source.image, 0, 0, from, extent, destination, 0, 0, to);
    for (VKImage* image : {source.image, source.multisampled, &destination})
    {
        if (image != nullptr)
            image->SetLastUse(commands.GetFenceValue());
    }
}

// The image a grab writes: the surface's single-sampled one.
VKImage* GrabDestination(RenderSurfaceBase& surface)
{
    RenderSurfaceVK& target = static_cast<RenderSurfaceVK&>(surface);
    return GetSurfaceResolveImage(target) != nullptr ? GetSurfaceResolveImage(target) : GetSurfaceImage(target);
}

constexpr uint32_t kMemorylessSurface = 0x2000;
}

GfxDeviceVKJobs::GrabSource GfxDeviceVK::FindGrabSource() const
{
    // The back buffer's image (rows top-down unless it is drawn bottom-up), or the
    // render texture target's first colour image (rows bottom-up, as drawn), a
    // multisampled one read through its resolve image.
    GrabSource source;
    if (m_BackBufferActive)
    {
        if (m_BackBufferImageIndex < 0)
            return source;
        source.surface = GetBackBufferColorSurface();
        source.image = m_SwapChain->GetBackBufferImage(uint32_t(m_BackBufferImageIndex));
        source.multisampled = m_BackBufferTwin;
        source.topDown = !m_BackBufferBottomUp;
        return source;
    }
    if (m_TargetPass.subPasses.empty() || m_TargetPass.subPasses[0].colorAttachments.empty())
        return source;
    const int32_t color = m_TargetPass.subPasses[0].colorAttachments[0];
    source.surface = m_TargetPass.attachments[size_t(color)].surface;
    if (source.surface == nullptr || (source.surface->flags & kMemorylessSurface) != 0)
        return GrabSource{};
    const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(source.surface);
    source.image = info.image;
    if (source.image != nullptr && source.image->GetSamples() != VK_SAMPLE_COUNT_1_BIT)
    {
        source.multisampled = source.image;
        source.image = info.resolveImage;
    }
    return source;
}

void GfxDeviceVK::GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height)
{
    if (surface == nullptr || surface->backBuffer || (surface->flags & kMemorylessSurface) != 0 || !AcquireBackBuffer())
        return;
    const GrabSource source = FindGrabSource();
    VKImage* destination = GrabDestination(*surface);
    if (source.image == nullptr || source.surface == surface || destination == nullptr || source.image == destination)
        return;
    VkOffset3D from;
    VkExtent3D extent;
    VkOffset3D to;
    if (!ClipGrab(source.image->GetExtent(), destination->GetExtent(), source.topDown, x, y, width, height, from, extent, to))
        return;
    // Copies cannot be recorded inside a pass: an open one ends first; the next draw or
    // clear enters it again.
    EnsureOutsideRenderPass();
    RecordGrab(*m_CurrentCommandBuffer, source, *destination, from, extent, to);
}

void GfxDeviceVKJobs::GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height)
{
    if (surface == nullptr || surface->backBuffer || (surface->flags & kMemorylessSurface) != 0 || m_BackBufferImageIndex == -2 ||
        m_CurrentCommandBuffer == nullptr)
        return;
    VKImage* destination = GrabDestination(*surface);
    if (m_GrabSource.image == nullptr || m_GrabSource.surface == surface || destination == nullptr || m_GrabSource.image == destination)
        return;
    VkOffset3D from;
    VkExtent3D extent;
    VkOffset3D to;
    if (!ClipGrab(m_GrabSource.image->GetExtent(), destination->GetExtent(), m_GrabSource.topDown, x, y, width, height, from, extent, to))
        return;
    // The job's buffer continues a pass it cannot leave: the pass ends in the job's
    // stream, the copy follows it there (a copy recorded while the buffer continues a
    // pass goes into the stream), and the pass begins again for what the job records next.
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    const bool inside = m_CommandBufferState == kInsideRenderPass;
    if (inside && !m_RenderPassState->LeaveContinuedPass(commands))
        return;
    RecordGrab(commands, m_GrabSource, *destination, from, extent, to);
    if (inside)
        m_RenderPassState->ReenterContinuedPass(commands);
}

// ---- Copies, resolves and mips.

namespace
{
VKImage* TextureImage(TextureID id)
{
    const TextureVK* texture = GetVKTextureIdTable().Find(id);
    return texture != nullptr ? texture->GetImage() : nullptr;
}

// The single-sampled image a surface is read from or written into by copies: its
// resolve image when it has one.
VKImage* SingleSampledImage(const VKSurfaceKeyInfo& info)
{
    if (info.image != nullptr && info.image->GetSamples() == VK_SAMPLE_COUNT_1_BIT)
        return info.image;
    return info.resolveImage;
}

// A region of one mip level, copied between equal formats or blitted between others;
// false when the formats allow neither. The extent is the level's own texels (the copy
// helper takes level-0 texels and shifts them by the source mip).
bool CopyLevelRegion(VKCommandBuffer& commands, VKImage& from, int32_t fromLayer, int32_t fromMip, VkOffset3D fromOffset, VkExtent3D extent,
    VKImage& to, int32_t toLayer, int32_t toMip, VkOffset3D toOffset)
{
    if (from.GetFormat() == to.GetFormat())
        extent = VkExtent3D{extent.width << fromMip, extent.height << fromMip, extent.depth << fromMip};
    return CopyOrBlitImageRegion(commands, from, fromLayer, fromMip, fromOffset, extent, to, toLayer, toMip, toOffset);
}

// Errors of the log (LogMessage and LogMessageOnce mode flags).
constexpr int32_t kResourceErrorMode = 1;

// A region of a block-compressed level holds whole blocks: its offset is on the
// blocks, its size a multiple of the block or reaching the level's edge.
bool IsOnTheBlocks(VkFormat format, int32_t x, int32_t y, int32_t width, int32_t height, VkExtent3D level)
{
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    GetBlockExtent(format, blockWidth, blockHeight);
    const auto fits = [](uint32_t block, int32_t offset, int32_t size, uint32_t edge) {
        return block <= 1 || (uint32_t(offset) % block == 0 && (uint32_t(size) % block == 0 || int64_t(offset) + size == int64_t(edge)));
    };
    return fits(blockWidth, x, width, level.width) && fits(blockHeight, y, height, level.height);
}

bool SameExtent(const VKImage& a, const VKImage& b)
{
    const VkExtent3D x = a.GetExtent();
    const VkExtent3D y = b.GetExtent();
    return x.width == y.width && x.height == y.height && x.depth == y.depth && a.GetLayers() == b.GetLayers();
}

}

VKCommandBuffer* GfxDeviceVK::BeginTransfer()
{
    if (m_PrimaryCommandBuffer == nullptr)
        return nullptr;
    EnsureOutsideRenderPass();
    return m_CurrentCommandBuffer;
}

bool GfxDeviceVK::MakeImageWritableForDraws(TextureVK& texture, VkPipelineStageFlags stages, VkDescriptorImageInfo& info)
{
    // An image already in the general layout is written where it is: a barrier cannot
    // go inside the pass the draw is in.
    if (GfxDeviceVKJobs::MakeImageWritableForDraws(texture, stages, info))
        return true;
    // Otherwise an open pass ends, storing what it drew, and the draw begins it again.
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return false;
    StorageImageInfo(info, texture, *commands, stages);
    return info.imageView != VK_NULL_HANDLE;
}

void* GfxDeviceVK::GetNativeGfxDevice()
{
    return reinterpret_cast<void*>(m_VKContext->instance);
}

void GfxDeviceVK::CopyTexture(TextureID source, TextureID destination)
{
    VKImage* from = TextureImage(source);
    VKImage* to = TextureImage(destination);
    if (from == nullptr || to == nullptr || from == to || from->GetLayers() != to->GetLayers())
        return;
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return;
    if (SameExtent(*from, *to) && from->GetMips() == to->GetMips())
        CopyOrBlitImageAllMips(*commands, *from, *to);
    else
    {
        // Textures of other shapes: the mips the two have in common, each cut to both.
        const int32_t mips = std::min(from->GetMips(), to->GetMips());
        for (int32_t mip = 0; mip < mips; ++mip)
        {
            const VkExtent3D a = GetImageMipTexelExtent(*from, mip);
            const VkExtent3D b = GetImageMipTexelExtent(*to, mip);
            const VkExtent3D extent = {std::min(a.width, b.width), std::min(a.height, b.height), std::min(a.depth, b.depth)};
            CopyLevelRegion(*commands, *from, -1, mip, VkOffset3D{0, 0, 0}, extent, *to, -1, mip, VkOffset3D{0, 0, 0});
        }
    }
    from->SetLastUse(commands->GetFenceValue());
    to->SetLastUse(commands->GetFenceValue());
}

void GfxDeviceVK::CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
    int destinationElement, int destinationMip, int destinationMipCount)
{
    const VKImage* from = TextureImage(source);
    if (from == nullptr || sourceMip < 0 || sourceMip >= from->GetMips())
        return;
    const VkExtent3D extent = GetImageMipTexelExtent(*from, sourceMip);
    CopyTextureRegion(source, sourceElement, sourceMip, sourceMipCount, 0, 0, int(extent.width), int(extent.height), destination,
        destinationElement, destinationMip, destinationMipCount, 0, 0);
}

void GfxDeviceVK::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int, int sourceX, int sourceY, int width,
    int height, TextureID destination, int destinationElement, int destinationMip, int, int destinationX, int destinationY)
{
    VKImage* from = TextureImage(source);
    VKImage* to = TextureImage(destination);
    if (from == nullptr || to == nullptr || sourceElement < 0 || sourceElement >= from->GetLayers() || destinationElement < 0 ||
        destinationElement >= to->GetLayers() || sourceMip < 0 || sourceMip >= from->GetMips() || destinationMip < 0 ||
        destinationMip >= to->GetMips() || sourceX < 0 || sourceY < 0 || destinationX < 0 || destinationY < 0)
        return;
    if (from == to && sourceElement == destinationElement && sourceMip == destinationMip)
        return;
    const VkExtent3D a = GetImageMipTexelExtent(*from, sourceMip);
    const VkExtent3D b = GetImageMipTexelExtent(*to, destinationMip);
    width = std::min({width, int(a.width) - sourceX, int(b.width) - destinationX});
    height = std::min({height, int(a.height) - sourceY, int(b.height) - destinationY});
    if (width <= 0 || height <= 0)
        return;
    // The driver takes only whole blocks of a block-compressed image.
    const bool sourceOnBlocks = IsOnTheBlocks(from->GetFormat(), sourceX, sourceY, width, height, a);
    if (!sourceOnBlocks || !IsOnTheBlocks(to->GetFormat(), destinationX, destinationY, width, height, b))
    {
        uint32_t blockWidth = 1;
        uint32_t blockHeight = 1;
        GetBlockExtent(sourceOnBlocks ? to->GetFormat() : from->GetFormat(), blockWidth, blockHeight);
        LogMessage(FormatString("CopyTextureRegion: a region of a block-compressed texture must be on its %ux%u blocks or reach the "
                                "mip's edge",
                       blockWidth, blockHeight)
                       .c_str(),
            0, __FILE__, __LINE__, kResourceErrorMode);
        return;
    }
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return;
    CopyLevelRegion(*commands, *from, sourceElement, sourceMip, VkOffset3D{sourceX, sourceY, 0},
        VkExtent3D{uint32_t(width), uint32_t(height), 1}, *to, destinationElement, destinationMip, VkOffset3D{destinationX, destinationY, 0});
    from->SetLastUse(commands->GetFenceValue());
    to->SetLastUse(commands->GetFenceValue());
}

void GfxDeviceVK::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int)
{
    if (source == nullptr || destination == nullptr || source == destination)
        return;
    VKImage* from = GetVKSurfaceKeyInfo(source).image;
    VKImage* to = SingleSampledImage(GetVKSurfaceKeyInfo(destination));
    if (from == nullptr || to == nullptr || from == to || !SameExtent(*from, *to))
        return;
    const bool resolve = from->GetSamples() != VK_SAMPLE_COUNT_1_BIT;
    if (resolve && from->GetFormat() != to->GetFormat())
        return;
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return;
    if (resolve)
        ResolveImage(*commands, *from, *to, -1, 0);
    else if (!CopyOrBlitImageRegion(*commands, *from, -1, 0, VkOffset3D{0, 0, 0}, from->GetExtent(), *to, -1, 0, VkOffset3D{0, 0, 0}))
        return;
    constexpr uint32_t kAutomaticMips = kSurfaceCreateMipmap | kSurfaceCreateAutoGenerateMips;
    if (resolve && (destination->flags & kAutomaticMips) == kAutomaticMips)
        GenerateAllLayerMips(*commands, *to);
    from->SetLastUse(commands->GetFenceValue());
    to->SetLastUse(commands->GetFenceValue());
}

VkRenderPass GfxDeviceVK::DepthResolvePass(VkFormat format, VkSampleCountFlagBits samples)
{
    for (const DepthResolvePassEntry& entry : m_DepthResolvePasses)
    {
        if (entry.format == format && entry.samples == samples)
            return entry.pass;
    }
    if (g_Vulkan.vkCreateRenderPass2KHR == nullptr || !m_VKContext->HasDeviceExtension("VK_KHR_depth_stencil_resolve"))
        return VK_NULL_HANDLE;
    // The multisampled image loaded and kept, the single-sampled one written by the
    // subpass's resolve; both stay in the attachment layout.
    VkAttachmentDescription2 attachments[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
    {
        VkAttachmentDescription2& attachment = attachments[i];
        attachment.sType = VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2;
        attachment.format = format;
        attachment.samples = i == 0 ? samples : VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = i == 0 ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    }
    VkAttachmentReference2 depth = {};
    depth.sType = VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2;
    depth.attachment = 0;
    depth.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference2 resolved = depth;
    resolved.attachment = 1;
    // Sample 0, which every device with the extension resolves depth and stencil by.
    VkSubpassDescriptionDepthStencilResolve resolve = {};
    resolve.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE;
    resolve.depthResolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    resolve.stencilResolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    resolve.pDepthStencilResolveAttachment = &resolved;
    VkSubpassDescription2 subpass = {};
    subpass.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2;
    subpass.pNext = &resolve;
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.pDepthStencilAttachment = &depth;
    // What was written before is loaded and resolved; what reads afterwards sees the
    // resolve (it is an attachment write of the colour-output stage).
    VkSubpassDependency2 dependencies[2] = {};
    for (VkSubpassDependency2& dependency : dependencies)
        dependency.sType = VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2;
    constexpr VkPipelineStageFlags kDepthStages = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    constexpr VkAccessFlags kDepthAccess = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    dependencies[0].dstStageMask = kDepthStages | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    dependencies[0].dstAccessMask = kDepthAccess | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = kDepthStages | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    dependencies[1].srcAccessMask = kDepthAccess | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    VkRenderPassCreateInfo2 info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    VkRenderPass pass = VK_NULL_HANDLE;
    const VkResult created = g_Vulkan.vkCreateRenderPass2KHR(m_VKContext->device, &info, nullptr, &pass);
    // Like every render pass, a refused one is not reported; the next resolve asks again.
    if (created != VK_SUCCESS || pass == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    m_DepthResolvePasses.push_back({format, samples, pass});
    return pass;
}

void GfxDeviceVK::ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int)
{
    // The given depth surface, else the active one.
    RenderSurfaceBase* from = source != nullptr && !source->colorSurface && GetVKSurfaceKeyInfo(source).image != nullptr
        ? source
        : GetActiveRenderDepthSurface();
    if (from == nullptr || destination == nullptr || from == destination)
        return;
    VKImage* image = GetVKSurfaceKeyInfo(from).image;
    VKImage* to = GetVKSurfaceKeyInfo(destination).image;
    if (image == nullptr || to == nullptr || image == to || !HasDepthAspect(image->GetFormat()) || image->GetFormat() != to->GetFormat() ||
        !SameExtent(*image, *to))
        return;
    if (image->GetSamples() == to->GetSamples())
    {
        if ((image->GetUsage() & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0 || (to->GetUsage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0)
            return;
        VKCommandBuffer* commands = BeginTransfer();
        if (commands == nullptr)
            return;
        CopyImageRegion(*commands, *image, -1, 0, VkOffset3D{0, 0, 0}, image->GetExtent(), *to, -1, 0, VkOffset3D{0, 0, 0});
        image->SetLastUse(commands->GetFenceValue());
        to->SetLastUse(commands->GetFenceValue());
        return;
    }
    if (to->GetSamples() != VK_SAMPLE_COUNT_1_BIT || image->GetLayers() != 1 || image->GetMips() != 1 || to->GetMips() != 1 ||
        (image->GetUsage() & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) == 0 || (to->GetUsage() & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) == 0)
        return;
    const VkRenderPass pass = DepthResolvePass(image->GetFormat(), image->GetSamples());
    if (pass == VK_NULL_HANDLE)
    {
        LogMessageOnce(EngineString("ResolveDepthIntoTexture: this Vulkan device cannot resolve multisampled depth "
                                    "(it lacks VK_KHR_depth_stencil_resolve); the destination keeps its contents"),
            kResourceErrorMode, 0);
        return;
    }
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return;
    VKRenderPassSetup attachments;
    attachments.attachmentCount = 2;
    attachments.attachments[0].image = image;
    attachments.attachments[1].image = to;
    VKFramebufferSetup framebuffer;
    if (m_FramebufferCache->GetFramebuffer(framebuffer, commands, attachments, pass, 0) == VK_NULL_HANDLE)
        return;
    {
        // Both in the attachment layout for the pass, then back to what they recorded.
        ScopedImageLayout sourceLayout(*commands, *image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        ScopedImageLayout destinationLayout(*commands, *to, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        // The pass's begin and end go into the context's stream, after the barriers.
        if (commands->GetCurrent() != VK_NULL_HANDLE)
            commands->End();
        VkRenderPassBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = pass;
        begin.framebuffer = framebuffer.framebuffer;
        begin.renderArea.extent = VkExtent2D{framebuffer.width, framebuffer.height};
        commands->BeginRenderPass(begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        commands->EndRenderPass(0, 0);
    }
    m_FramebufferCache->ReleaseSetup(commands, framebuffer);
    image->SetLastUse(commands->GetFenceValue());
    to->SetLastUse(commands->GetFenceValue());
    // What follows outside passes goes into a buffer of its own.
    commands->Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
}

void GfxDeviceVK::GenerateMips(RenderSurfaceBase* surface)
{
    VKImage* image = surface != nullptr ? SingleSampledImage(GetVKSurfaceKeyInfo(surface)) : nullptr;
    if (image == nullptr || image->GetMips() < 2)
        return;
    if (m_RenderPassState != nullptr && m_RenderPassState->IsInsidePass() && m_CurrentCommandBuffer != nullptr)
    {
        // Asked for inside a pass: the mips are made when the pass ends, so the draws
        // still to come in it are in them, and the pass goes on unbroken.
        m_RenderPassState->QueueMipGeneration(*m_CurrentCommandBuffer, *image);
        image->SetLastUse(m_CurrentCommandBuffer->GetFenceValue());
        return;
    }
    VKCommandBuffer* commands = BeginTransfer();
    if (commands == nullptr)
        return;
    GenerateAllLayerMips(*commands, *image);
    image->SetLastUse(commands->GetFenceValue());
}
