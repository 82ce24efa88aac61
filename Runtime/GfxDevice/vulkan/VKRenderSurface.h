#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

class TextureIdTable;
class TextureVK;
class VKCommandBuffer;
class VKImage;
class VKImageManager;
class VKSampler;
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
// A depth surface made again at a new size and sample count; depth mode 0 leaves it
// without images. Always true. Only the back buffer's depth is resized, and the device
// makes that image itself with the swap chain (its back-buffer surfaces are not
// RenderSurfaceVK records), so the player does not call this.
bool ResizeDepthSurfaceVK(RenderSurfaceVK& surface, VKCommandBuffer& commands, VKImageManager& manager, TextureIdTable& textures,
    VkExtent2D extent, int32_t depthMode, int32_t samples);
// Vulkan objects carry no debug names here: the name is accepted and dropped.
void SetSurfaceNameVK(RenderSurfaceVK& surface, const char* name);

// The image the surface renders into, and the one it resolves into (multisampled
// surfaces with a texture only); null when there is none.
VKImage* GetSurfaceImage(const RenderSurfaceVK& surface);
VKImage* GetSurfaceResolveImage(const RenderSurfaceVK& surface);
// What the render passes need of a render-texture surface.
VKSurfaceKeyInfo DescribeRenderSurfaceVK(const RenderSurfaceVK& surface);

// One attachment of a pass for its framebuffer: the view it renders through and,
// for a texture's or a given image's attachment, the image with the sub-range
// (face, slice, mip) that is held in the attachment layout for the pass. The
// image's recorded layout stays what it was; ReleaseAttachmentBinding returns the
// sub-range to it at the end of the pass. An empty binding has no view and no image.
struct AttachmentBindingVK
{
    VKImage* image = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    int32_t face = -1;
    int32_t slice = -1;
    int32_t mip = -1;
    VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
    VkAccessFlags access = 0;
    // Set for a memoryless surface's own image: nothing of it outlives the pass.
    uint8_t memoryless = 0;
};

// The surface's own image (moved to its attachment layout), the back buffer's image
// of the frame, or its texture's mip; empty without any. Images are moved after the
// graphics stages, and any stage that performed their recorded accesses (a general
// layout's transfers). The render pass state binds a render texture's attachments
// with these when it begins a pass.
void BindSurfaceAttachment(AttachmentBindingVK& binding, const RenderSurfaceVK& surface, VKCommandBuffer& commands, int32_t face,
    int32_t slice, int32_t imageIndex, int32_t mip);
// What a multisampled surface resolves into, when the device resolves; else empty.
void BindResolveAttachment(AttachmentBindingVK& binding, const RenderSurfaceVK& surface, VKCommandBuffer& commands, int32_t face,
    int32_t slice, int32_t imageIndex, int32_t mip);
// A texture's mip (clamped to its mips) or an image's sub-range as an attachment.
void BindTextureAttachment(AttachmentBindingVK& binding, TextureVK& texture, VKCommandBuffer& commands, int32_t face, int32_t slice,
    int32_t mip);
void BindImageAttachment(AttachmentBindingVK& binding, VKCommandBuffer& commands, VKImage& image, int32_t face, int32_t slice,
    int32_t mip);
// The player's framebuffer cache makes the same view from the image and sub-range the
// pass hands it, so only the surface's own callers read the binding's view.
VkImageView AttachmentView(const AttachmentBindingVK& binding);
// Returns an image-based binding's sub-range to its image's recorded layout, readable
// for the vertex and fragment shaders after the pass's writes, then empties the
// binding.
void ReleaseAttachmentBinding(AttachmentBindingVK& binding, VKCommandBuffer& commands);
void ResetAttachmentBinding(AttachmentBindingVK& binding);

// Descriptor infos: a depth texture sampled by the stages (moved to the shader-read
// layout when it was an attachment or a stage before the fragment shader reads it),
// and a texture written as a storage image (in the general layout). Each barrier also
// names a stage performing the accesses on either side. Dispatches take all three
// (the colour one for colour render textures); a draw takes only the storage one,
// ahead of its pass: no barrier can go inside the pass a draw binds its textures in,
// and a colour or depth target's pass ends with it readable for the vertex and
// fragment shaders.
void DepthTextureImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands,
    VkPipelineStageFlags destinationStages, VKSampler* sampler);
// The same for a colour render texture's image, which a pass's end leaves readable
// for the vertex and fragment shaders only and a storage write leaves in the general
// layout: for stages besides the fragment shader (a dispatch's compute stage) or out
// of that layout, it is moved to the shader-read layout after the colour writes and
// the compute and transfer work before it.
void ColorTextureImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands,
    VkPipelineStageFlags destinationStages, VKSampler* sampler);
void StorageImageInfo(VkDescriptorImageInfo& info, TextureVK& texture, VKCommandBuffer& commands, VkPipelineStageFlags destinationStages);
