#pragma once

#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VKCommandBuffer;
class VKFramebufferCache;

// Texture dimensions as the device gets them.
constexpr int32_t kVKImageDimension2D = 2;
constexpr int32_t kVKImageDimension3D = 3;
constexpr int32_t kVKImageDimensionCube = 4;
constexpr int32_t kVKImageDimension2DArray = 5;
constexpr int32_t kVKImageDimensionCubeArray = 6;

// What creating an image needs of the device: the memory layout and allocator it
// takes memory from, and the framebuffer cache that may build framebuffers on its
// views. The image manager hands out one.
struct VKImageEnvironment
{
    VkDevice device = VK_NULL_HANDLE;
    const VkPhysicalDeviceMemoryProperties* memoryProperties = nullptr;
    VKMemoryAllocator* allocator = nullptr;
    VKFramebufferCache* framebufferCache = nullptr;
};

// A Vulkan image with its memory, its views and the layout and access it was last
// left in. Released through the deferred release rule: destroyed once the GPU is
// past the last submission that used it. Every layout change goes through
// TransitionImage, which records the new state.
class VKImage : public DeferredReleaseNode
{
public:
    // A new image with memory bound and no views yet; null (the failure reported)
    // when the image or its memory cannot be made. A view format of 0 is the format.
    static VKImage* Create(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
        VkFormat format, int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples, VkImageTiling tiling,
        VkFormat viewFormat);
    // Render images and copies, with their views made at once (null on failure).
    static VKImage* CreateColorRenderImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
        int32_t renderTextureFormat, bool sRGB, int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples);
    static VKImage* CreateDepthRenderImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
        int32_t depthMode, bool sampled, int32_t mips, VkImageUsageFlags usage, VkSampleCountFlagBits samples);
    static VKImage* CreateSingleMipImage(const VKImageEnvironment& environment, int32_t dimension, int32_t layers, VkExtent3D extent,
        VkFormat format, VkImageUsageFlags usage, VkImageTiling tiling);
    // An image of the source's shape (dimension, format, extent, layers, mips) to copy
    // into and out of: transfer usage, one sample. Null when the format cannot be a
    // colour attachment with the tiling.
    static VKImage* CreateCopyOf(const VKImageEnvironment& environment, const VKImage& source, VkImageTiling tiling);
    static VKImage* CreateMultisampledTwin(const VKImageEnvironment& environment, const VKImage& source, VkImageUsageFlags usage,
        VkSampleCountFlagBits samples);

    // A wrapper of an image someone else owns (a swap chain's): no memory, no views
    // yet. ForgetImage before destroying it keeps the image alive.
    static VKImage* Wrap(const VKImageEnvironment& environment, VkImage image, VkFormat format, VkExtent3D extent,
        VkImageUsageFlags usage);
    void ForgetImage() { m_Image = VK_NULL_HANDLE; }

    ~VKImage() override;

    // The main view and, as the usage and format ask, the storage, depth and
    // per-mip and per-slice views. Once, right after creation.
    void CreateViews(const VkComponentMapping& mapping, VkFormat storageFormat);
    // Every mip and layer filled with the value; the recorded layout stays as it was.
    void ClearColor(VKCommandBuffer& commands, const VkClearColorValue& value);
    void ClearDepthStencil(VKCommandBuffer& commands, float depth, uint32_t stencil);

    // Kind 0 sampling or attachment, 1 depth, 2 storage; slice -1 means all slices.
    VkImageView GetView(int32_t kind, int32_t face, int32_t slice, int32_t mip) const;

    VkImage GetImage() const { return m_Image; }
    const VKMemoryAllocation& GetMemory() const { return m_Memory; }
    VkImageLayout GetLayout() const { return m_Layout; }
    VkAccessFlags GetAccess() const { return m_Access; }
    void SetLayoutState(VkImageLayout layout, VkAccessFlags access)
    {
        m_Layout = layout;
        m_Access = access;
    }
    // A command buffer records a barrier or transfer of the image: it stays until the
    // GPU is past that buffer's fence value (never lowered).
    void NoteUse(const VKCommandBuffer& commands);
    VkImageAspectFlags GetAspect() const { return m_Aspect; }
    VkImageUsageFlags GetUsage() const { return m_Usage; }
    VkFormat GetFormat() const { return m_Format; }
    VkExtent3D GetExtent() const { return VkExtent3D{m_Width, m_Height, m_Depth}; }
    VkImageTiling GetTiling() const { return m_Tiling; }
    VkSampleCountFlagBits GetSamples() const { return m_Samples; }
    int32_t GetLayers() const { return m_Layers; }
    int32_t GetMips() const { return m_Mips; }
    int32_t GetDimension() const { return m_Dimension; }
    VkImageView GetMainView() const { return m_MainView; }
    VkImageView GetStorageView() const { return m_StorageView; }
    VkImageView GetDepthView() const { return m_DepthView; }
    const dynamic_array<VkImageView>& GetSubViews() const { return m_SubViews; }

private:
    VKImage() = default;
    VkImageView MakeView(VkImageViewType type, VkFormat format, VkImageAspectFlags aspect, const VkComponentMapping& mapping,
        uint32_t baseMip, uint32_t mipCount, uint32_t baseLayer, uint32_t layerCount);
    void DestroyView(VkImageView view);

    VkImage m_Image = VK_NULL_HANDLE;
    VKMemoryAllocation m_Memory;
    VkImageLayout m_Layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageAspectFlags m_Aspect = 0;
    VkImageUsageFlags m_Usage = 0;
    VkAccessFlags m_Access = 0;
    VkFormat m_Format = VK_FORMAT_UNDEFINED;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_Depth = 0;
    VkImageTiling m_Tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageType m_ImageType = VK_IMAGE_TYPE_2D;
    VkSampleCountFlagBits m_Samples = VK_SAMPLE_COUNT_1_BIT;
    int32_t m_Layers = 1;
    int32_t m_Mips = 1;
    int32_t m_Dimension = -1;
    VkImageView m_MainView = VK_NULL_HANDLE;
    VkImageView m_StorageView = VK_NULL_HANDLE;
    VkImageView m_DepthView = VK_NULL_HANDLE;
    dynamic_array<VkImageView> m_SubViews{kMemGfxDevice};
    VkDevice m_Device = VK_NULL_HANDLE;
    VKFramebufferCache* m_FramebufferCache = nullptr;
    VKMemoryAllocator* m_Allocator = nullptr;
};

VkImageViewType ImageViewTypeForDimension(int32_t dimension);
// The access mask that belongs to a layout.
VkAccessFlags ImageLayoutAccessMask(VkImageLayout layout);
// The stages, widened by a stage that performs each of the accesses they lack: a
// barrier's access masks are valid only with a stage that performs them, and a
// layout's mask may name more than the stages a caller waits for (the general
// layout's holds attachment and transfer accesses).
VkPipelineStageFlags StagesPerformingAccess(VkPipelineStageFlags stages, VkAccessFlags access);
// The stages that use an image held in the layout, for the barriers that move it into
// and out of a layout for one transfer command: the transfer stage for a transfer
// layout; otherwise the graphics stages and the compute stage, which the graphics bit
// leaves out, so that a dispatch sampling the image straight after a copy, blit,
// resolve, clear or mip generation waits for it, and the transfer waits for a
// dispatch's reads and writes before it.
VkPipelineStageFlags StagesUsingLayout(VkImageLayout layout);

// The texel extent of a mip level (each side shifted, at least 1): what transfer
// commands name, as a block-compressed level smaller than a block ends at the
// level's edge. Staging sizes round it up to whole blocks.
VkExtent3D GetImageMipTexelExtent(const VKImage& image, int32_t mip);

// One barrier over the whole image; the image records the new layout and access.
// Answers the new access mask.
VkAccessFlags TransitionImage(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout, VkPipelineStageFlags sourceStages,
    VkPipelineStageFlags destinationStages);
// One barrier over part of the image (mip -1 all mips; face or slice -1 all
// layers); the image's recorded state stays as it was.
VkAccessFlags TransitionImageRange(VKCommandBuffer& commands, VKImage& image, VkImageLayout oldLayout, VkAccessFlags oldAccess,
    VkImageLayout layout, VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, int32_t face, int32_t slice,
    int32_t mip);

// A barrier recorded for another module (the XR back end hands eye images to a
// compositor): part of the image (face, slice, mip; -1 for all) from one layout to
// another, the image's recorded state left alone. Answers the new layout's access
// mask, the source access of the reverse transition.
inline VkAccessFlags RecordImageLayoutBarrier(VKCommandBuffer& commands, VKImage& image, VkAccessFlags sourceAccess, VkImageLayout oldLayout,
    VkImageLayout newLayout, VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, int32_t face, int32_t slice,
    int32_t mip)
{
    return TransitionImageRange(commands, image, oldLayout, sourceAccess, newLayout, sourceStages, destinationStages, face, slice, mip);
}

// Holds an image in a temporary layout for its scope, then returns it to the layout
// it had; the image's recorded state is left as it was. An image that had an
// undefined layout stays in the temporary one and records it.
class ScopedImageLayout
{
public:
    ScopedImageLayout(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout);
    ~ScopedImageLayout();
    ScopedImageLayout(const ScopedImageLayout&) = delete;
    ScopedImageLayout& operator=(const ScopedImageLayout&) = delete;

private:
    VKCommandBuffer& m_Commands;
    VKImage& m_Image;
    VkImageLayout m_Layout;
    VkImageLayout m_SavedLayout;
    VkAccessFlags m_SavedAccess;
};
