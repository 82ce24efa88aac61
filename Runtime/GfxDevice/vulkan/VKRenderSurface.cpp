/*
 * Creates, describes, binds and releases the Vulkan images behind render surfaces, and fills the
 * descriptors through which shaders read or write textures. A surface draws into an image of its
 * own, a texture's image, or the swap chain's current one; one that has both its own image and a
 * texture resolves from the first into the second. Binding moves images to attachment layouts and
 * records in the binding what was done, and releasing that binding undoes it after the pass. The
 * two steps communicate through the difference between the binding's layout and the layout the
 * image has recorded. Images are stamped with the command buffer's fence value when they are used.
 */
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"

#include <algorithm>

namespace
{
// Levels of a full chain: 1 + the largest floor(log2) of the three sizes.
int32_t FullMipChainLength(uint32_t width, uint32_t height, uint32_t depth)
{
    // The position of the highest set bit gives the count: for 300x200x1 the largest size is 300,
    // which has 23 leading zero bits, so 32 - 23 = 9 levels (300, 150, 75, 37, 18, 9, 4, 2, 1).
    // Zero is answered separately because __builtin_clz is undefined for it.
    const uint32_t largest = std::max({width, height, depth});
    return largest == 0 ? 0 : 32 - __builtin_clz(largest);
}

// The image sizes worked out from a surface's record, shared by colour and depth creation so that
// both read the dimension the same way.
struct SurfaceShape
{
    VkExtent3D extent;
    int32_t layers;
    int32_t mips;
};

// Layers and depth by dimension: cube 6 layers, 3D its depth, 2D array its depth in
// layers, cube array 6 per element.
SurfaceShape ShapeOf(const RenderSurfaceBase& surface)
{
    // Sizes of zero or less count as 1, since Vulkan accepts no empty image extent.
    SurfaceShape shape;
    const uint32_t width = uint32_t(surface.width > 0 ? surface.width : 1);
    const uint32_t height = uint32_t(surface.height > 0 ? surface.height : 1);
    const int32_t depth = surface.depth > 0 ? surface.depth : 1;
    shape.extent = VkExtent3D{width, height, 1};
    shape.layers = 1;
    switch (surface.dimension)
    {
        case kVKImageDimensionCube: shape.layers = 6; break;
        case kVKImageDimension3D: shape.extent.depth = uint32_t(depth); break;
        case kVKImageDimension2DArray: shape.layers = depth; break;
        // A depth of 2 means two cubes, hence 12 layers; the extent's own depth stays 1.
        case kVKImageDimensionCubeArray: shape.layers = 6 * depth; break;
        default: break;
    }
    // Only a 3D surface's depth takes part in the chain length, because array layers do not shrink
    // from mip to mip: a 64x64 array of 256 layers gets 7 levels, a 64x64x256 volume gets 9.
    shape.mips = (surface.flags & kSurfaceCreateMipmap) != 0
        ? FullMipChainLength(shape.extent.width, shape.extent.height, shape.extent.depth)
        : 1;
    if (shape.mips < 1)
        shape.mips = 1;
    return shape;
}

int32_t ImageDimensionOf(int32_t dimension)
{
    // Values outside the known range become plain 2D, which agrees with the default case of
    // ShapeOf: one layer and a depth of 1.
    return dimension >= kVKImageDimension2D && dimension <= kVKImageDimensionCubeArray ? dimension : kVKImageDimension2D;
}

// Depth and stencil are read and written in both the early and the late tests, so a barrier on a
// depth attachment has to name the two stages together.
constexpr VkPipelineStageFlags kSurfaceFragmentTestStages = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
// Where an attachment may have been written or read by the pass and what follows it.
constexpr VkPipelineStageFlags kSurfaceAttachmentUseStages = kSurfaceFragmentTestStages | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
// The shader stages of a draw that samples an attachment once its pass has ended.
constexpr VkPipelineStageFlags kSurfaceSampledStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

bool IsSwapChainColorSurface(const RenderSurfaceVK& surface)
{
    return surface.swapChain != nullptr && surface.colorSurface;
}

VKImage* SwapChainImageOf(const RenderSurfaceVK& surface, int32_t imageIndex)
{
    // A negative index gives null before the cast, which would otherwise turn it into a huge
    // unsigned index. The callers then leave their binding empty.
    return imageIndex >= 0 ? surface.swapChain->GetBackBufferImage(uint32_t(imageIndex)) : nullptr;
}

// The whole image moved to a layout, from the given stages to the given ones; each side
// also names a stage that performs its accesses (the image's recorded ones, the new
// layout's), without which the barrier would not be valid.
void MoveImageTo(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout, VkPipelineStageFlags sourceStages,
    VkPipelineStageFlags destinationStages)
{
    TransitionImage(commands, image, layout, StagesPerformingAccess(sourceStages, image.GetAccess()),
        StagesPerformingAccess(destinationStages, ImageLayoutAccessMask(layout)));
}

// The start of a sampled image's descriptor: the sampler, marked used by this
// submission, and the texture's image (null when it has none: the descriptor then
// names the sampler only).
VKImage* BeginSampledImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands, VKSampler* sampler)
{
    // Cleared first, so that an early return for a texture without an image leaves no view or
    // layout from a previous use of the structure.
    info = VkDescriptorImageInfo{};
    if (sampler != nullptr)
    {
        info.sampler = sampler->GetSampler();
        sampler->SetLastUse(commands.GetFenceValue());
    }
    return texture.GetImage();
}
}

VkSampleCountFlagBits ToVkSampleCount(int32_t samples)
{
    // Rounds up to the next power of two, as Vulkan's sample count bits have the value of the
    // count itself: 3 gives 4, 8 stays 8, 33 gives 64. Anything at or below 1 is single-sampled,
    // and anything above 32 is held at 64.
    if (samples <= 1)
        return VK_SAMPLE_COUNT_1_BIT;
    if (samples > 32)
        return VK_SAMPLE_COUNT_64_BIT;
    uint32_t count = 1;
    while (count < uint32_t(samples))
        count <<= 1;
    return VkSampleCountFlagBits(count);
}

// Gives a colour surface its texture image, its own image, or both. A depth format or a surface
// flagged as having no storage leaves the record untouched and still returns true. Sizes, samples,
// flags and texture ID are read from the record, so they must be filled in before the call.
bool CreateColorSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    int32_t format)
{
    if (IsDepthRenderTextureFormat(format) || (surface.flags & kSurfaceCreateNoStorage) != 0)
        return true;
    const SurfaceShape shape = ShapeOf(surface);
    const int32_t dimension = ImageDimensionOf(surface.dimension);
    const bool randomWrite = (surface.flags & kSurfaceCreateRandomWrite) != 0;
    // Random write wins over sRGB: sRGB formats generally cannot be used as storage images, so the
    // image is created linear.
    const bool sRGB = (surface.flags & kSurfaceCreateSRGB) != 0 && !randomWrite;
    const bool memoryless = (surface.flags & kSurfaceCreateMemoryless) != 0;
    const bool multisampledTexture = (surface.flags & kSurfaceCreateMultisampledTexture) != 0;
    // Stays true for a surface without a texture ID and for a single-sampled memoryless one; the
    // texture branch below decides it anew.
    bool ownImage = true;
    if (surface.textureID != 0 && memoryless && surface.samples < 2)
    {
        // Nothing is kept: the texture has no image to sample.
        textures.Erase(surface.textureID);
    }
    else if (surface.textureID != 0)
    {
        surface.texture = textures.FindOrCreate(&manager, surface.textureID);
        if (surface.texture != nullptr)
            surface.texture->CreateRenderTextureImage(commands, dimension, shape.layers, shape.extent, format, sRGB ? 1 : 0, shape.mips,
                randomWrite, multisampledTexture ? ToVkSampleCount(surface.samples) : VK_SAMPLE_COUNT_1_BIT);
        // A texture alone is enough unless a multisampled surface has to resolve into it. With 4
        // samples the texture is single-sampled and a 4-sample image of its own is added; with the
        // multisampled-texture flag the texture itself has the 4 samples and no second image is
        // made.
        ownImage = surface.samples >= 2 && !multisampledTexture;
    }
    if (ownImage)
    {
        // Memoryless only becomes transient usage where the device supports it. Elsewhere the
        // surface gets an ordinary image with transfer usage, and is therefore cleared at the end
        // like any other.
        VkImageUsageFlags usage = randomWrite ? VK_IMAGE_USAGE_STORAGE_BIT : 0;
        if (memoryless && GetGraphicsCapsVK().hasMemorylessRenderSurfaces)
            usage |= VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
        // A transient image takes attachment usage only.
        if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) == 0)
            usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        surface.ownImage = VKImage::CreateColorRenderImage(manager.GetImageEnvironment(), dimension, shape.layers, shape.extent, format, sRGB,
            shape.mips, usage, ToVkSampleCount(surface.samples));
        if (surface.ownImage != nullptr)
        {
            // A new image has no defined layout, so it is moved to the one in which passes will
            // use it.
            TransitionImage(commands, *surface.ownImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
            surface.ownImage->SetLastUse(commands.GetFenceValue());
        }
    }
    // The XR device hears of its textures once the surface's own image exists, so that
    // it is handed the image it will be rendered into, not an empty place for one.
    if ((surface.flags & kSurfaceCreateAllocatedByVRDevice) != 0 && surface.texture != nullptr)
        NotifyVRSurfaceTextureCreated(&surface, surface.texture->GetImage(), surface.ownImage);
    // The image drawn into is the one cleared: the surface's own if there is one, and not the
    // texture it resolves to. A transient image lacks transfer-destination usage, which a clear
    // outside a pass requires, so it is passed over.
    VKImage* target = GetSurfaceImage(surface);
    if (target != nullptr && (target->GetUsage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0)
        target->ClearColor(commands, VkClearColorValue{});
    return true;
}

// Gives a depth surface exactly one place to live, either a texture's image or its own, and never
// a resolve pair as colour can have. A depth mode of 0 means no depth buffer and counts as
// success.
bool CreateDepthSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    int32_t depthMode)
{
    if ((surface.flags & kSurfaceCreateNoStorage) != 0 || depthMode == 0)
        return true;
    const SurfaceShape shape = ShapeOf(surface);
    const int32_t dimension = ImageDimensionOf(surface.dimension);
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if ((surface.flags & kSurfaceCreateMemoryless) != 0)
    {
        // A memoryless depth buffer has nothing to sample afterwards, so its texture ID is taken
        // out of the table, whatever the sample count, and the surface gets an image of its own
        // below.
        if (surface.textureID != 0)
            textures.Erase(surface.textureID);
        usage = GetGraphicsCapsVK().hasMemorylessRenderSurfaces ? VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT : VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    }
    else if (surface.textureID != 0)
    {
        surface.texture = textures.FindOrCreate(&manager, surface.textureID);
        if (surface.texture != nullptr)
        {
            // The sampler key's comparison field: 0 compares (a shadow map), 1 reads the depth.
            const uint32_t comparison = (surface.flags & kSurfaceCreateShadowMap) != 0 ? 0u : 1u;
            // The texture takes the surface's full sample count, so a 4-sample depth surface is
            // drawn directly into a 4-sample texture. With no own image beside it,
            // GetSurfaceResolveImage reports nothing to resolve.
            surface.texture->CreateDepthTextureImage(commands, dimension, shape.layers, shape.extent, depthMode, shape.mips, comparison,
                ToVkSampleCount(surface.samples));
            if (VKImage* image = surface.texture->GetImage())
                image->ClearDepthStencil(commands, 0.0f, 0);
        }
        return true;
    }
    surface.ownImage = VKImage::CreateDepthRenderImage(manager.GetImageEnvironment(), dimension, shape.layers, shape.extent, depthMode, false,
        shape.mips, usage, ToVkSampleCount(surface.samples));
    if (surface.ownImage != nullptr)
    {
        TransitionImage(commands, *surface.ownImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
        surface.ownImage->SetLastUse(commands.GetFenceValue());
        // Skipped for a transient image, whose usage was chosen above without the transfer bit.
        if ((surface.ownImage->GetUsage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0)
            surface.ownImage->ClearDepthStencil(commands, 0.0f, 0);
    }
    return true;
}

// Empties the surface's hold on its images but keeps its sizes, flags and texture ID, so the same
// record can be handed to a create function again. The own image goes through the deferred release
// because command buffers already recorded may still refer to it. The swap chain is only
// forgotten, not destroyed.
void ReleaseSurfaceVK(RenderSurfaceVK& surface, TextureIdTable& textures)
{
    // The ID alone is not enough to erase the table entry; the surface must actually have taken
    // the texture.
    if (surface.texture != nullptr)
        textures.Erase(surface.textureID);
    surface.texture = nullptr;
    DeferredReleaseNode::Release(surface.ownImage);
    surface.ownImage = nullptr;
    surface.swapChain = nullptr;
}

// The image that is drawn into. The own image comes first, since a texture beside it is only the
// resolve target. A swap chain surface without an own image gives null here, because its image
// depends on an index that only the bind functions receive.
VKImage* GetSurfaceImage(const RenderSurfaceVK& surface)
{
    if (surface.ownImage != nullptr)
        return surface.ownImage;
    return surface.texture != nullptr ? surface.texture->GetImage() : nullptr;
}

// Non-null only for the pair of a multisampled own image and a texture to resolve into; a
// single-sampled surface or one drawing straight into its texture has none.
VKImage* GetSurfaceResolveImage(const RenderSurfaceVK& surface)
{
    if (surface.samples < 2 || surface.ownImage == nullptr || surface.texture == nullptr)
        return nullptr;
    return surface.texture->GetImage();
}

VKSurfaceKeyInfo DescribeRenderSurfaceVK(const RenderSurfaceVK& surface)
{
    VKSurfaceKeyInfo info;
    VKImage* image = GetSurfaceImage(surface);
    // A surface without an image returns the default description, with its surface pointer not
    // filled in.
    if (image == nullptr)
        return info;
    info.format = image->GetFormat();
    info.samples = uint32_t(image->GetSamples());
    info.image = image;
    info.resolveImage = GetSurfaceResolveImage(surface);
    // The resolve image is reported even when the device cannot resolve within a pass; only this
    // flag tells whether the pass may do it.
    info.hasResolveTarget = info.resolveImage != nullptr && GetGraphicsCapsVK().hasMultiSampleAutoResolve;
    // At most one of the two texture flags is set: this one needs the own image to be absent,
    // while a resolve image exists only when it is present.
    info.imageIsTexture = surface.ownImage == nullptr && surface.texture != nullptr;
    info.resolveIsTexture = info.resolveImage != nullptr;
    info.surface = &surface;
    return info;
}

// Replaces the depth image instead of stretching it, so the old contents are lost. The new sizes
// must be in the record before the create call, which reads them from there, while dimension,
// flags and texture ID carry over. With a depth mode of 0 the surface ends up with no image.
bool ResizeDepthSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    VkExtent2D extent, int32_t depthMode, int32_t samples)
{
    ReleaseSurfaceVK(surface, textures);
    surface.width = int32_t(extent.width);
    surface.height = int32_t(extent.height);
    surface.samples = samples;
    if (depthMode == 0)
        return true;
    return CreateDepthSurfaceVK(surface, commands, manager, textures, depthMode);
}

// The name is ignored; no image is labelled with it.
void SetSurfaceNameVK(RenderSurfaceVK&, const char*) {}

void ResetAttachmentBinding(AttachmentBindingVK& binding)
{
    binding = AttachmentBindingVK{};
}

// Moves only the chosen face, slice and mip, and leaves the image's recorded layout as it was. The
// binding holds the attachment layout instead, and that mismatch is what later tells
// ReleaseAttachmentBinding to move the sub-range back. Updating the image's state here would lose
// the layout to return to.
void BindImageAttachment(AttachmentBindingVK& binding, VKCommandBuffer& commands, VKImage& image, int32_t face, int32_t slice, int32_t mip)
{
    ResetAttachmentBinding(binding);
    binding.image = &image;
    binding.face = face;
    binding.slice = slice;
    binding.mip = mip;
    binding.view = image.GetView(0, face, slice, mip);
    // These stand for an image with neither attachment usage: no barrier is recorded, and since
    // the layouts agree, release has nothing to undo.
    binding.layout = image.GetLayout();
    binding.access = image.GetAccess();
    VkPipelineStageFlags stages = 0;
    if ((image.GetUsage() & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0)
    {
        binding.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    }
    else if ((image.GetUsage() & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0)
    {
        binding.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        stages = kSurfaceFragmentTestStages;
    }
    if (stages == 0)
        return;
    // The access returned by the transition is kept, because it becomes the source access of the
    // barrier that hands the sub-range back.
    binding.access = TransitionImageRange(commands, image, image.GetLayout(), image.GetAccess(), binding.layout,
        StagesPerformingAccess(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, image.GetAccess()), stages, face, slice, mip);
}

void BindTextureAttachment(AttachmentBindingVK& binding, TextureVK& texture, VKCommandBuffer& commands, int32_t face, int32_t slice,
    int32_t mip)
{
    VKImage* image = texture.GetImage();
    if (image == nullptr)
    {
        ResetAttachmentBinding(binding);
        return;
    }
    // Marked here because BindImageAttachment does not do it; a caller that uses that function
    // directly has to mark the image itself.
    image->SetLastUse(commands.GetFenceValue());
    const int32_t last = image->GetMips() - 1;
    // The mip is held within the image's chain: with 5 levels, -1 becomes 0 and 7 becomes 4.
    BindImageAttachment(binding, commands, *image, face, slice, mip < 0 ? 0 : (mip > last ? last : mip));
}

// Looks for the image in a fixed order: the surface's own, the swap chain's, then the texture's.
// Only the last is bound by sub-range and needs handing back; the other two leave the binding's
// image unset, so releasing them records no barrier. If none is found the binding stays empty.
void BindSurfaceAttachment(AttachmentBindingVK& binding, const RenderSurfaceVK& surface, VKCommandBuffer& commands, int32_t face,
    int32_t slice, int32_t imageIndex, int32_t mip)
{
    ResetAttachmentBinding(binding);
    if (VKImage* own = surface.ownImage)
    {
        own->SetLastUse(commands.GetFenceValue());
        // The own image is moved as a whole and its recorded layout changes with it, which is why
        // the binding can read layout and access from the image afterwards. It stays in the
        // attachment layout between passes.
        if ((own->GetUsage() & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0)
            MoveImageTo(commands, *own, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        else if ((own->GetUsage() & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0)
            MoveImageTo(commands, *own, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                kSurfaceFragmentTestStages);
        // An own image is always bound at mip 0; the mip argument only matters for a texture.
        binding.view = own->GetView(0, face, slice, 0);
        binding.face = face;
        binding.slice = slice;
        binding.mip = 0;
        binding.layout = own->GetLayout();
        binding.access = own->GetAccess();
        binding.memoryless = (surface.flags & kSurfaceCreateMemoryless) != 0 ? 1 : 0;
        return;
    }
    if (IsSwapChainColorSurface(surface))
    {
        if (VKImage* image = SwapChainImageOf(surface, imageIndex))
        {
            // The swap chain image is taken in whatever layout it has recorded, with no barrier
            // here, and face, slice and mip do not apply to it.
            binding.view = image->GetMainView();
            binding.layout = image->GetLayout();
            binding.access = image->GetAccess();
        }
        return;
    }
    if (surface.texture != nullptr)
        BindTextureAttachment(binding, *surface.texture, commands, face, slice, mip);
}

// Binds what a multisampled surface resolves into during the pass. The own image is not
// considered, as it is the source of the resolve. The binding stays empty for a single-sampled
// surface or a device that cannot resolve in the pass.
void BindResolveAttachment(AttachmentBindingVK& binding, const RenderSurfaceVK& surface, VKCommandBuffer& commands, int32_t face,
    int32_t slice, int32_t imageIndex, int32_t mip)
{
    ResetAttachmentBinding(binding);
    if (surface.samples < 2 || !GetGraphicsCapsVK().hasMultiSampleAutoResolve)
        return;
    if (IsSwapChainColorSurface(surface))
    {
        if (VKImage* image = SwapChainImageOf(surface, imageIndex))
        {
            binding.view = image->GetMainView();
            binding.layout = image->GetLayout();
            binding.access = image->GetAccess();
        }
        return;
    }
    if (surface.texture != nullptr)
        BindTextureAttachment(binding, *surface.texture, commands, face, slice, mip);
}

VkImageView AttachmentView(const AttachmentBindingVK& binding)
{
    return binding.view;
}

// Hands a sub-range bound by BindImageAttachment back to the layout its image has recorded. It
// must follow the end of the pass, since until then the attachment is still in use in the
// binding's layout. Bindings without an image, or whose layout already matches, record nothing.
void ReleaseAttachmentBinding(AttachmentBindingVK& binding, VKCommandBuffer& commands)
{
    VKImage* image = binding.image;
    if (image != nullptr && binding.layout != image->GetLayout())
    {
        const VkImageLayout recorded = image->GetLayout();
        if (recorded == VK_IMAGE_LAYOUT_UNDEFINED || recorded == VK_IMAGE_LAYOUT_PREINITIALIZED)
        {
            // No barrier leads back to an undefined layout: the image takes the
            // attachment layout as its own. Only a whole-image binding can say so
            // for every sub-range; a part stays where the pass left it.
            if (binding.mip < 0 || image->GetMips() <= 1)
                image->SetLayoutState(binding.layout, binding.access);
        }
        else
        {
            // Readable for the vertex shader as well as the fragment shader: a draw may
            // sample the texture in its vertex stage, and the end of the target's pass
            // passes over an image already back in the shader-read layout. The recorded
            // layout's accesses may name more than the shaders perform (the general
            // layout's attachment and transfer ones).
            TransitionImageRange(commands, *image, binding.layout, binding.access, recorded,
                StagesPerformingAccess(kSurfaceAttachmentUseStages, binding.access),
                StagesPerformingAccess(kSurfaceSampledStages, ImageLayoutAccessMask(recorded)), binding.face, binding.slice, binding.mip);
            // The barrier may be recorded in a later buffer than the pass began in.
            if (*image->GetLastUse() < commands.GetFenceValue())
                image->SetLastUse(commands.GetFenceValue());
        }
    }
    // Emptied in every case, so releasing the same binding twice does not record a second barrier
    // from a layout the image has already left.
    ResetAttachmentBinding(binding);
}

// Describes a depth texture for sampling and moves it to the shader-read layout when needed. A
// texture already readable and sampled only in the fragment shader costs no barrier. The barrier
// cannot be recorded in the middle of writing the descriptor's layout, so the layout is read after
// it.
void DepthTextureImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands,
    VkPipelineStageFlags destinationStages, VKSampler* sampler)
{
    VKImage* image = BeginSampledImageInfo(info, texture, commands, sampler);
    if (image == nullptr)
        return;
    const VkImageUsageFlags attachment = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Only images with attachment usage are tested for their layout; others are moved only when a
    // stage besides the fragment shader reads them.
    const bool notReadable = (image->GetUsage() & attachment) != 0 && image->GetLayout() != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // A stage before the fragment shader must wait for the attachment writes itself.
    const bool earlierStages = (destinationStages & ~VkPipelineStageFlags(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT)) != 0;
    if (notReadable || earlierStages)
        MoveImageTo(commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
            destinationStages);
    info.imageView = image->GetView(1, -1, -1, 0);
    info.imageLayout = image->GetLayout();
    image->SetLastUse(commands.GetFenceValue());
}

// The colour counterpart of DepthTextureImageInfo. It tests the layout whatever the image's usage,
// and names the earlier colour writes explicitly in its barrier.
void ColorTextureImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands,
    VkPipelineStageFlags destinationStages, VKSampler* sampler)
{
    VKImage* image = BeginSampledImageInfo(info, texture, commands, sampler);
    if (image == nullptr)
        return;
    const bool notReadable = image->GetLayout() != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // True as soon as a stage other than the fragment shader is named: vertex and fragment
    // together leave the vertex bit after the mask. The barrier is then recorded even if the
    // layout is already right, to order the memory accesses.
    const bool earlierStages = (destinationStages & ~VkPipelineStageFlags(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT)) != 0;
    if (notReadable || earlierStages)
    {
        // The end of the pass that drew the image ordered its colour writes before the
        // vertex and fragment shaders only: a compute read is ordered after them here,
        // the writes named with their own stage and access rather than through that
        // barrier.
        const VkAccessFlags written = image->GetAccess() | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        const VkPipelineStageFlags writers =
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
        const VkAccessFlags readable = TransitionImageRange(commands, *image, image->GetLayout(), written,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, StagesPerformingAccess(writers, written),
            StagesPerformingAccess(destinationStages, ImageLayoutAccessMask(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)), -1, -1, -1);
        // The range transition leaves the image's record alone, so the new state is stored by
        // hand. That is correct only because the range given, -1 for face, slice and mip, is the
        // whole image.
        image->SetLayoutState(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, readable);
    }
    info.imageView = image->GetMainView();
    info.imageLayout = image->GetLayout();
    image->SetLastUse(commands.GetFenceValue());
}

void StorageImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands, VkPipelineStageFlags destinationStages)
{
    info = VkDescriptorImageInfo{};
    VKImage* image = texture.GetImage();
    if (image == nullptr)
        return;
    // Shaders access storage images in the general layout. The move is requested on every call,
    // without the layout test of the sampled versions, since earlier shader writes need ordering
    // even when the layout does not change.
    MoveImageTo(commands, *image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
        destinationStages);
    info.imageView = image->GetStorageView();
    info.imageLayout = image->GetLayout();
    image->SetLastUse(commands.GetFenceValue());
}
