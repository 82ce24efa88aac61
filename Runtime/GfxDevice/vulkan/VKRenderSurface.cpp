#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"

#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/textures/Image.h"

namespace
{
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
        case kVKImageDimensionCubeArray: shape.layers = 6 * depth; break;
        default: break;
    }
    shape.mips = (surface.flags & kSurfaceCreateMipmap) != 0
        ? CalculateMipMapCount3D(int32_t(shape.extent.width), int32_t(shape.extent.height), int32_t(shape.extent.depth))
        : 1;
    if (shape.mips < 1)
        shape.mips = 1;
    return shape;
}

int32_t ImageDimensionOf(int32_t dimension)
{
    return dimension >= kVKImageDimension2D && dimension <= kVKImageDimensionCubeArray ? dimension : kVKImageDimension2D;
}
}

VkSampleCountFlagBits ToVkSampleCount(int32_t samples)
{
    if (samples <= 1)
        return VK_SAMPLE_COUNT_1_BIT;
    if (samples > 32)
        return VK_SAMPLE_COUNT_64_BIT;
    uint32_t count = 1;
    while (count < uint32_t(samples))
        count <<= 1;
    return VkSampleCountFlagBits(count);
}

bool CreateColorSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    int32_t format)
{
    if (IsDepthRenderTextureFormat(format) || (surface.flags & kSurfaceCreateNoStorage) != 0)
        return true;
    const SurfaceShape shape = ShapeOf(surface);
    const int32_t dimension = ImageDimensionOf(surface.dimension);
    const bool randomWrite = (surface.flags & kSurfaceCreateRandomWrite) != 0;
    const bool sRGB = (surface.flags & kSurfaceCreateSRGB) != 0 && !randomWrite;
    const bool memoryless = (surface.flags & kSurfaceCreateMemoryless) != 0;
    const bool multisampledTexture = (surface.flags & kSurfaceCreateMultisampledTexture) != 0;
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
        ownImage = surface.samples >= 2 && !multisampledTexture;
    }
    if (ownImage)
    {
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
            TransitionImage(commands, *surface.ownImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
            surface.ownImage->SetLastUse(commands.GetFenceValue());
        }
    }
    VKImage* target = GetSurfaceImage(surface);
    if (target != nullptr && (target->GetUsage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0)
        target->ClearColor(commands, VkClearColorValue{});
    return true;
}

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
        if ((surface.ownImage->GetUsage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0)
            surface.ownImage->ClearDepthStencil(commands, 0.0f, 0);
    }
    return true;
}

void ReleaseSurfaceVK(RenderSurfaceVK& surface, TextureIdTable& textures)
{
    if (surface.texture != nullptr)
        textures.Erase(surface.textureID);
    surface.texture = nullptr;
    DeferredReleaseNode::Release(surface.ownImage);
    surface.ownImage = nullptr;
    surface.swapChain = nullptr;
}

VKImage* GetSurfaceImage(const RenderSurfaceVK& surface)
{
    if (surface.ownImage != nullptr)
        return surface.ownImage;
    return surface.texture != nullptr ? surface.texture->GetImage() : nullptr;
}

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
    if (image == nullptr)
        return info;
    info.format = image->GetFormat();
    info.samples = uint32_t(image->GetSamples());
    info.image = image;
    info.resolveImage = GetSurfaceResolveImage(surface);
    info.hasResolveTarget = info.resolveImage != nullptr && GetGraphicsCapsVK().hasMultiSampleAutoResolve;
    return info;
}
