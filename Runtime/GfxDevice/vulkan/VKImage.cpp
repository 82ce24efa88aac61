/*
 * Builds Vulkan images with their memory and views, moves them between layouts with barriers and
 * takes them apart again. The factories settle usage and format, call Create for handle and
 * memory, then run CreateViews through WithViews; an image straight from Create or Wrap has no
 * views until CreateViews is called. CreateViews fills m_SubViews in a fixed order that GetView's
 * index arithmetic depends on, so the two must change together. TransitionImage starts from the
 * state recorded in the image and records the new one, while TransitionImageRange takes the old
 * state from its caller and records none.
 */
#include "Runtime/GfxDevice/vulkan/VKImage.h"

#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
constexpr const char* kVKImageCreationReportSource = "Runtime/GfxDevice/vulkan/VKImage";

// Either bit makes CreateViews build the per-mip and per-layer views, and makes DestroyView tell
// the framebuffer cache about a view that is going away.
constexpr VkImageUsageFlags kAttachmentUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kTransferUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

// Relies on the dimension constants being consecutive, from 3 (3D) to 6 (cube array). A 2D image
// (2) and the unset dimension (-1) fall outside, so their barriers cover layer 0 only.
bool HasManyLayers(int32_t dimension)
{
    return dimension >= kVKImageDimension3D && dimension <= kVKImageDimensionCubeArray;
}

// The memory of an image: device-local for optimal tiling, host-visible and coherent
// for linear tiling, lazily allocated for transient attachments; without the
// device-local bit when no such type serves the image.
VKMemoryAllocation AllocateMemoryOf(const VKImageEnvironment& environment, VkImage image, VkImageTiling tiling, VkImageUsageFlags usage)
{
    VkMemoryPropertyFlags required = tiling == VK_IMAGE_TILING_LINEAR
        ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
        : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // Added on top of the tiling's own bits: a transient image with optimal tiling asks for
    // device-local and lazily allocated memory together.
    if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) != 0)
        required |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    VKMemoryAllocation memory =
        AllocateImageMemory(environment.device, *environment.memoryProperties, *environment.allocator, image, required);
    // The retry clears the device-local bit and keeps the rest. A linear image never asked for
    // that bit, so its first failure is final.
    if (!memory.IsValid() && (required & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0)
        memory = AllocateImageMemory(environment.device, *environment.memoryProperties, *environment.allocator, image,
            required & ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    return memory;
}

VkComponentMapping IdentityMapping()
{
    return VkComponentMapping{
        VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
}

// Lets a factory pass Create's result straight on, as null goes through untouched. A view that
// could not be made stays a null handle inside the image, which is still returned.
VKImage* WithViews(VKImage* image, VkFormat storageFormat)
{
    if (image != nullptr)
        image->CreateViews(IdentityMapping(), storageFormat);
    return image;
}
}

VkPipelineStageFlags StagesUsingLayout(VkImageLayout layout)
{
    return layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL || layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL
        ? VK_PIPELINE_STAGE_TRANSFER_BIT
        : VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
}

// The default case also takes an unset or unknown dimension, which is then viewed as 2D.
VkImageViewType ImageViewTypeForDimension(int32_t dimension)
{
    switch (dimension)
    {
        case kVKImageDimension3D: return VK_IMAGE_VIEW_TYPE_3D;
        case kVKImageDimensionCube: return VK_IMAGE_VIEW_TYPE_CUBE;
        case kVKImageDimension2DArray: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        case kVKImageDimensionCubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        default: return VK_IMAGE_VIEW_TYPE_2D;
    }
}

// Serves both ends of a barrier: TransitionImage uses the mask as destination access and records
// it, so it becomes the source access of the next transition. Layouts without a case, the
// undefined and preinitialized ones among them, give 0, which names no access.
VkAccessFlags ImageLayoutAccessMask(VkImageLayout layout)
{
    switch (layout)
    {
        case VK_IMAGE_LAYOUT_GENERAL: return 0x19E0;
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL: return 0x180;
        case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL: return 0x600;
        case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL: return 0x200;
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return 0x20;
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return 0x800;
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return 0x1000;
        case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return 0x8000;
        default: return 0;
    }
}

// Only adds stages, never removes one. With the transfer stage alone and an access of shader read
// plus colour attachment write, the first two groups find no performer, so the result is transfer,
// fragment shader and colour attachment output. Accesses outside the four groups add nothing.
VkPipelineStageFlags StagesPerformingAccess(VkPipelineStageFlags stages, VkAccessFlags access)
{
    // The all-commands bit already covers every stage, so no performer can be lacking.
    if ((stages & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) != 0)
        return stages;
    // The all-graphics bit counts as a performer for shader and attachment accesses, but not for
    // transfers, which it does not include.
    constexpr VkPipelineStageFlags kShaderStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT |
        VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    constexpr VkPipelineStageFlags kFragmentTests = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    // Accesses, the stages that perform them, and the stage added when none is named.
    const struct
    {
        VkAccessFlags access;
        VkPipelineStageFlags performers;
        VkPipelineStageFlags added;
    } groups[] = {
        {VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, kShaderStages, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
        {VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            kFragmentTests | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, kFragmentTests},
        {VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
    };
    VkPipelineStageFlags widened = stages;
    for (const auto& group : groups)
    {
        // Tested against the caller's stages, not the widened ones, so that each group is judged
        // independently of what the groups before it added.
        if ((access & group.access) != 0 && (stages & group.performers) == 0)
            widened |= group.added;
    }
    return widened;
}

// The raw handle has no owner until the VKImage object exists, so a failure between vkCreateImage
// and that point has to destroy the handle here.
VKImage* VKImage::Create(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent, VkFormat format,
    int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples, VkImageTiling tiling, VkFormat viewFormat)
{
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // Vulkan allows cube and cube array views only on an image created with this flag, and
    // CreateViews picks such view types from the dimension.
    if (dimension == kVKImageDimensionCube || dimension == kVKImageDimensionCubeArray)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Needed as soon as a view's format differs from the image's own, as with an sRGB view on an
    // image created in the linear format.
    if (viewFormat != VK_FORMAT_UNDEFINED && viewFormat != format)
        info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    info.imageType = dimension == kVKImageDimension3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = extent;
    // Zero or negative counts become 1, since Vulkan accepts no image without a mip or a layer.
    // The object stores these clamped values, which later size its views and barriers.
    info.mipLevels = uint32_t(mips < 1 ? 1 : mips);
    info.arrayLayers = uint32_t(layers < 1 ? 1 : layers);
    info.samples = samples;
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Agrees with the initial m_Layout of a new VKImage, so the first recorded transition leaves
    // the undefined layout, from which earlier contents need not survive.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage handle = VK_NULL_HANDLE;
    const VkResult created = g_Vulkan.vkCreateImage(environment.device, &info, nullptr, &handle);
    // Neither a refused image nor one without memory is reported (only the views'
    // creation is): the caller sees the null image.
    if (created != VK_SUCCESS || handle == VK_NULL_HANDLE)
        return nullptr;
    const VKMemoryAllocation memory = AllocateMemoryOf(environment, handle, tiling, usage);
    if (!memory.IsValid())
    {
        // An image without memory cannot be used at all: it is refused.
        g_Vulkan.vkDestroyImage(environment.device, handle, nullptr);
        return nullptr;
    }

    void* storage = MallocWithLabel(sizeof(VKImage), alignof(VKImage), kMemGfxDevice);
    VKImage* image = new (storage) VKImage();
    image->m_Image = handle;
    image->m_Memory = memory;
    image->m_Dimension = dimension;
    image->m_Usage = usage;
    image->m_Layers = int32_t(info.arrayLayers);
    image->m_Mips = int32_t(info.mipLevels);
    image->m_Tiling = tiling;
    image->m_ImageType = info.imageType;
    image->m_Samples = samples;
    // The view format wins over the creation format. The main view, GetFormat and the images
    // modelled on this one then all use it, while the storage view gets its format passed to
    // CreateViews.
    image->m_Format = viewFormat != VK_FORMAT_UNDEFINED ? viewFormat : format;
    image->m_Width = extent.width;
    image->m_Height = extent.height;
    image->m_Depth = extent.depth;
    // Built up from the creation format: a combined format such as D24_UNORM_S8_UINT ends with
    // both the depth and stencil bits, and a format with neither falls through to colour.
    image->m_Aspect = 0;
    if (HasDepthAspect(format))
        image->m_Aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (HasStencilAspect(format))
        image->m_Aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    if (image->m_Aspect == 0)
        image->m_Aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    // The destructor works through these, so the device, cache and allocator must outlive the
    // image. The environment struct itself is not kept.
    image->m_Device = environment.device;
    image->m_FramebufferCache = environment.framebufferCache;
    image->m_Allocator = environment.allocator;
    return image;
}

VKImage* VKImage::CreateColorRenderImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
    int32_t renderTextureFormat, bool sRGB, int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples)
{
    VkImageUsageFlags full = usage | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    // Vulkan allows a transient image attachment usages only, so transfer usage must stay off for
    // it.
    if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) == 0)
        full |= kTransferUsage;
    VkFormat format = GetRenderTextureFormatVK(renderTextureFormat, sRGB);
    VkFormat viewFormat = VK_FORMAT_UNDEFINED;
    // Storage is written in the linear format; sampling reads through the sRGB view.
    if (sRGB && (usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0)
    {
        // For sRGB with storage usage the two formats part ways: the image and its storage view
        // are linear, the main view is sRGB. Without storage usage viewFormat stays undefined and
        // the image itself is created as sRGB.
        viewFormat = format;
        format = GetRenderTextureFormatVK(renderTextureFormat, false);
    }
    if (format == VK_FORMAT_UNDEFINED)
        return nullptr;
    return WithViews(Create(environment, dimension, layers, extent, format, mips, full, samples, VK_IMAGE_TILING_OPTIMAL, viewFormat), format);
}

// Here the image and all its views share one format, so no separate view format is passed. Colour
// attachment usage is not added, unlike in CreateColorRenderImage.
VKImage* VKImage::CreateDepthRenderImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
    int32_t depthMode, bool sampled, int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples)
{
    VkImageUsageFlags full = usage | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) == 0)
        full |= kTransferUsage;
    const VkFormat format = GetDepthFormatVK(depthMode, sampled);
    if (format == VK_FORMAT_UNDEFINED)
        return nullptr;
    return WithViews(
        Create(environment, dimension, layers, extent, format, mips, full, samples, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED), format);
}

// The usage goes through exactly as given: neither attachment nor transfer bits are added, so the
// caller must name all it needs.
VKImage* VKImage::CreateSingleMipImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
    VkFormat format, VkImageUsageFlags usage, VkImageTiling tiling)
{
    return WithViews(Create(environment, dimension, layers, extent, format, 1, usage, VK_SAMPLE_COUNT_1_BIT, tiling, VK_FORMAT_UNDEFINED), format);
}

// With linear tiling the copy lands in host-visible, coherent memory, through the choice in
// AllocateMemoryOf. The new image takes the source's view format as its creation format.
VKImage* VKImage::CreateCopyOf(const VKImageEnvironment& environment, const VKImage& source, VkImageTiling tiling)
{
    if (!IsFormatFeatureSupported(source.m_Format, tiling, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
        return nullptr;
    return WithViews(Create(environment, source.m_Dimension, source.m_Layers, source.GetExtent(), source.m_Format, source.m_Mips,
                         kTransferUsage, VK_SAMPLE_COUNT_1_BIT, tiling, VK_FORMAT_UNDEFINED),
        source.m_Format);
}

// Takes everything but usage and sample count from the source, and tiling is always optimal. The
// colour attachment bit is added whatever the source is.
VKImage* VKImage::CreateMultisampledTwin(const VKImageEnvironment& environment, const VKImage& source, VkImageUsageFlags usage,
    VkSampleCountFlagBits samples)
{
    const VkImageUsageFlags full = usage | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | kTransferUsage;
    return WithViews(Create(environment, source.m_Dimension, source.m_Layers, source.GetExtent(), source.m_Format, source.m_Mips, full,
                         samples, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED),
        source.m_Format);
}

// Memory and allocator stay unset, so the destructor frees no memory, yet it does destroy the
// handle unless ForgetImage has cleared it. Layers, mips and samples keep their defaults of 1, and
// the depth is 1 whatever the extent says.
VKImage* VKImage::Wrap(const VKImageEnvironment& environment, VkImage handle, VkFormat format, VkExtent3D extent, VkImageUsageFlags usage)
{
    void* storage = MallocWithLabel(sizeof(VKImage), alignof(VKImage), kMemGfxDevice);
    VKImage* image = new (storage) VKImage();
    image->m_Image = handle;
    image->m_Dimension = kVKImageDimension2D;
    image->m_Usage = usage;
    image->m_Format = format;
    image->m_Width = extent.width;
    image->m_Height = extent.height;
    image->m_Depth = 1;
    image->m_Aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    image->m_Device = environment.device;
    image->m_FramebufferCache = environment.framebufferCache;
    return image;
}

// Views go first, then the image they were made on, and the memory last, once no image is bound to
// it.
VKImage::~VKImage()
{
    DestroyView(m_MainView);
    DestroyView(m_StorageView);
    DestroyView(m_DepthView);
    for (VkImageView view : m_SubViews)
        DestroyView(view);
    m_SubViews.clear();
    // Sent while the handle still exists, because the driver may give the same value to a new
    // image once this one is destroyed.
    GetVKResourceListeners().Notify(kVKEventImage, VKHandleValue(m_Image));
    if (m_Image != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyImage(m_Device, m_Image, nullptr);
    if (m_Memory.IsValid() && m_Allocator != nullptr)
        m_Allocator->Free(m_Device, m_Memory);
}

void VKImage::DestroyView(VkImageView view)
{
    if (view == VK_NULL_HANDLE)
        return;
    GetVKResourceListeners().Notify(kVKEventImageView, VKHandleValue(view));
    // Cached framebuffers refer to views by handle, so the cache hears of the view before it is
    // destroyed.
    if (m_FramebufferCache != nullptr && (m_Usage & kAttachmentUsage) != 0)
        m_FramebufferCache->RemoveImageView(view);
    g_Vulkan.vkDestroyImageView(m_Device, view, nullptr);
}

// A failure is reported and answered with a null handle. CreateViews stores that null as well, so
// in m_SubViews it still fills its slot and later views keep their index.
VkImageView VKImage::MakeView(VkImageViewType type, VkFormat format, VkImageAspectFlags aspect, const VkComponentMapping& mapping,
    uint32_t baseMip, uint32_t mipCount, uint32_t baseLayer, uint32_t layerCount)
{
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = m_Image;
    info.viewType = type;
    info.format = format;
    info.components = mapping;
    info.subresourceRange = VkImageSubresourceRange{aspect, baseMip, mipCount, baseLayer, layerCount};
    VkImageView view = VK_NULL_HANDLE;
    const VkResult created = g_Vulkan.vkCreateImageView(m_Device, &info, nullptr, &view);
    if (created != VK_SUCCESS)
    {
        VKCheckResult(created, kVKImageCreationReportSource);
        return VK_NULL_HANDLE;
    }
    return view;
}

void VKImage::CreateViews(const VkComponentMapping& mapping, VkFormat storageFormat)
{
    const VkImageViewType type = ImageViewTypeForDimension(m_Dimension);
    const uint32_t mips = uint32_t(m_Mips);
    const uint32_t layers = uint32_t(m_Layers);
    m_MainView = MakeView(type, m_Format, m_Aspect, mapping, 0, mips, 0, layers);
    // The storage format is linear for an sRGB image with storage usage; an undefined one falls
    // back to the format of the main view.
    if ((m_Usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0)
        m_StorageView = MakeView(type, storageFormat != VK_FORMAT_UNDEFINED ? storageFormat : m_Format, m_Aspect, mapping, 0, mips, 0, layers);
    // The main view of a combined format has both aspects, but a shader may sample only one, hence
    // a depth-only view. Formats with depth alone need none, as GetView then answers with the main
    // view.
    if (m_Format == VK_FORMAT_D16_UNORM_S8_UINT || m_Format == VK_FORMAT_D24_UNORM_S8_UINT || m_Format == VK_FORMAT_D32_SFLOAT_S8_UINT)
        m_DepthView = MakeView(type, m_Format, VK_IMAGE_ASPECT_DEPTH_BIT, mapping, 0, mips, 0, layers);
    // With a single mip and layer the main view already is the only subresource, and images
    // without attachment usage get no partial views.
    if ((m_Usage & kAttachmentUsage) == 0 || (mips <= 1 && layers <= 1))
        return;
    const bool both = layers > 1 && mips > 1;
    // A cube with 6 layers and 3 mips takes 3 * (6 + 1) = 21 views: 3 that span all layers of one
    // mip, then 18 of one layer and one mip. With only several mips or only several layers, the
    // first group is left out.
    m_SubViews.reserve(both ? mips * (layers + 1) : mips * layers);
    if (both)
    {
        for (uint32_t mip = 0; mip < mips; ++mip)
            m_SubViews.push_back(MakeView(type, m_Format, m_Aspect, mapping, mip, 1, 0, layers));
    }
    // Layers run outside and mips inside, so consecutive mips of a layer sit next to each other.
    // GetView multiplies the slice by the mip count on that account.
    for (uint32_t layer = 0; layer < layers; ++layer)
    {
        for (uint32_t mip = 0; mip < mips; ++mip)
            m_SubViews.push_back(MakeView(VK_IMAGE_VIEW_TYPE_2D, m_Format, m_Aspect, mapping, mip, 1, layer, 1));
    }
}

// Must repeat the conditions and order of CreateViews to find the right entry. Kind 2 can answer
// null, when the image has no storage usage.
VkImageView VKImage::GetView(int32_t kind, int32_t face, int32_t slice, int32_t mip) const
{
    if (kind == 1)
        return m_DepthView != VK_NULL_HANDLE ? m_DepthView : m_MainView;
    if (kind == 2)
        return m_StorageView;
    if (m_Mips <= 1 && m_Layers <= 1)
        return m_MainView;
    const bool both = m_Layers > 1 && m_Mips > 1;
    int32_t index = 0;
    if (HasManyLayers(m_Dimension))
    {
        // A cube is addressed by face and its slice argument is ignored; a cube array uses the
        // slice directly as its layer index.
        if (m_Dimension == kVKImageDimensionCube)
            slice = face;
        // The first m_Mips entries cover all layers, one per mip; the + 1 in the next branch skips
        // them. Face 2, mip 1 of a cube with 3 mips gives 1 + 3 * (2 + 1) = 10.
        if (both && slice < 0)
            index = mip;
        else if (both)
            index = mip + m_Mips * (slice + 1);
        else if (slice < 0)
            return m_MainView;
        else
            index = mip + m_Mips * slice;
    }
    else
    {
        // A 2D image with one layer has its mips from index 0. If it has both layers and mips, the
        // offset skips the all-layer views and lands on layer 0.
        index = mip + m_Mips * (both ? 1 : 0);
    }
    // Catches indices outside the list, including every index when m_SubViews is empty because the
    // image has no attachment usage.
    if (index < 0 || size_t(index) >= m_SubViews.size())
        return m_MainView;
    return m_SubViews[size_t(index)];
}

// Command buffers may note their use out of order: with a last use of 7, a buffer whose fence
// value is 5 changes nothing.
void VKImage::NoteUse(const VKCommandBuffer& commands)
{
    const uint64_t fenceValue = commands.GetFenceValue();
    if (fenceValue > *GetLastUse())
        SetLastUse(fenceValue);
}

// The recorded state must match what the GPU will find, as it supplies the old layout and source
// access. It is updated when the barrier is recorded, not when it runs, so the next transition
// recorded builds on this one.
VkAccessFlags TransitionImage(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout, VkPipelineStageFlags sourceStages,
    VkPipelineStageFlags destinationStages)
{
    const VkAccessFlags access = ImageLayoutAccessMask(layout);
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = image.GetAccess();
    barrier.dstAccessMask = access;
    barrier.oldLayout = image.GetLayout();
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.GetImage();
    const uint32_t layers = HasManyLayers(image.GetDimension()) ? uint32_t(image.GetLayers()) : 1;
    barrier.subresourceRange = VkImageSubresourceRange{image.GetAspect(), 0, uint32_t(image.GetMips()), 0, layers};
    commands.ImageBarrier(sourceStages, destinationStages, 1, &barrier);
    // Has to follow the reads of the old layout and access above; set earlier, the barrier would
    // start from the new state.
    image.SetLayoutState(layout, access);
    image.NoteUse(commands);
    return access;
}

// The image records one state for all its subresources, so the caller supplies the old state of
// the range and must itself keep track of the range's new one.
VkAccessFlags TransitionImageRange(VKCommandBuffer& commands, VKImage& image, VkImageLayout oldLayout, VkAccessFlags oldAccess,
    VkImageLayout layout, VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, int32_t face, int32_t slice,
    int32_t mip)
{
    const VkAccessFlags access = ImageLayoutAccessMask(layout);
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = oldAccess;
    barrier.dstAccessMask = access;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.GetImage();
    VkImageSubresourceRange& range = barrier.subresourceRange;
    range.aspectMask = image.GetAspect();
    // Mip 2 gives base 2 and count 1, while -1 gives base 0 and every mip.
    range.baseMipLevel = mip >= 0 ? uint32_t(mip) : 0;
    range.levelCount = mip >= 0 ? 1 : uint32_t(image.GetMips());
    const int32_t dimension = image.GetDimension();
    const int32_t layer = dimension == kVKImageDimensionCube ? face : slice;
    if (HasManyLayers(dimension))
    {
        // Face 4 of a cube gives base layer 4 and count 1; face -1 gives base 0 and all layers.
        // Dimensions outside this branch ignore face and slice.
        range.baseArrayLayer = layer >= 0 ? uint32_t(layer) : 0;
        range.layerCount = layer >= 0 ? 1 : uint32_t(image.GetLayers());
    }
    else
    {
        range.baseArrayLayer = 0;
        range.layerCount = 1;
    }
    commands.ImageBarrier(sourceStages, destinationStages, 1, &barrier);
    image.NoteUse(commands);
    return access;
}

// The old layout and access are saved in the initializer list, before the transition overwrites
// them. The command buffer and image are held by reference and must outlive the scope, as the
// destructor records into them.
ScopedImageLayout::ScopedImageLayout(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout)
    : m_Commands(commands), m_Image(image), m_Layout(layout), m_SavedLayout(image.GetLayout()), m_SavedAccess(image.GetAccess())
{
    TransitionImage(m_Commands, m_Image, m_Layout, StagesUsingLayout(m_SavedLayout), StagesUsingLayout(m_Layout));
}

ScopedImageLayout::~ScopedImageLayout()
{
    // No barrier may lead back to an undefined layout: the image keeps the
    // temporary one, which it has recorded.
    if (m_SavedLayout == VK_IMAGE_LAYOUT_UNDEFINED || m_SavedLayout == VK_IMAGE_LAYOUT_PREINITIALIZED)
        return;
    // Back from the temporary layout, whose access is the source now.
    TransitionImage(m_Commands, m_Image, m_SavedLayout, StagesUsingLayout(m_Layout), StagesUsingLayout(m_SavedLayout));
    // TransitionImage has just recorded the layout's standard mask; this puts back the access
    // saved at the start, which may differ when it was set through SetLayoutState.
    m_Image.SetLayoutState(m_SavedLayout, m_SavedAccess);
}
