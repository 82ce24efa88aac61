#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

class TextureIdTable;
class TextureVK;
class VKCommandBuffer;
class VKImage;
class VKImageManager;
class VKSwapChain;
struct VKSurfaceKeyInfo;

// A render surface of the Vulkan device: the engine's record followed by where its
// images are. A surface renders into its own image (no texture, multisampled or
// memoryless) or into its texture's image; a multisampled surface with a texture
// resolves into the texture's image. The back buffer's colour surface uses the swap
// chain's images. Render thread.
struct RenderSurfaceVK : public RenderSurfaceBase
{
    TextureVK* texture;
    VKImage* ownImage;
    VKSwapChain* swapChain;
};

// Sample counts rounded up to a power of two: 0 and 1 give 1, above 32 give 64.
VkSampleCountFlagBits ToVkSampleCount(int32_t samples);

// Images of a new colour or depth surface of the render-texture format or depth
// mode; nothing for a depth format on a colour surface or for surfaces without
// device resources. The image rendered into starts cleared (transparent black, or
// depth 0.0, the far plane of reversed depth, and stencil 0). Always true.
bool CreateColorSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    int32_t format);
bool CreateDepthSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    int32_t depthMode);
// The texture's device data and the own image go; the texture id leaves the table.
void ReleaseSurfaceVK(RenderSurfaceVK& surface, TextureIdTable& textures);

// The image the surface renders into, and the one it resolves into (multisampled
// surfaces with a texture only); null when there is none.
VKImage* GetSurfaceImage(const RenderSurfaceVK& surface);
VKImage* GetSurfaceResolveImage(const RenderSurfaceVK& surface);
// What the render passes need of a render-texture surface.
VKSurfaceKeyInfo DescribeRenderSurfaceVK(const RenderSurfaceVK& surface);
