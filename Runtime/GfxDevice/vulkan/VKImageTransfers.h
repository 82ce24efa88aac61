#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

class BufferAllocator;
class VKBufferResource;
class VKCommandBuffer;
class VKImage;

// Pixel moves between images and from an image into a buffer. Each operation wraps
// its command in two whole-image barriers per image touched: into the transfer
// layout (source or destination) and back to the layout the image has recorded, so
// the recorded layout stays as it was. An image whose recorded layout is undefined
// cannot be returned to it: it stays in the transfer layout, which it then records.
// A layer of -1 means every layer of the image; mip extents are at least one block.
// One recording thread.

void CopyImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset);
// A copy between equal formats, else a nearest-filtered blit when both formats can be
// blitted and neither is a depth or stencil format; false with nothing recorded
// otherwise.
bool CopyOrBlitImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset);
// The caller's corners and filter; the formats are not checked.
void BlitImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, const VkOffset3D sourceCorners[2],
    VKImage& destination, int32_t destinationLayer, int32_t destinationMip, const VkOffset3D destinationCorners[2], VkFilter filter);
// The whole mip of a multisampled image into the same subresource of a single-sampled one.
void ResolveImage(VKCommandBuffer& commands, VKImage& source, VKImage& destination, int32_t layer, int32_t mip);
void ResolveImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset);
// Every mip of the source, all layers, into the same mips of the destination.
void CopyImageAllMips(VKCommandBuffer& commands, VKImage& source, VKImage& destination);
bool CopyOrBlitImageAllMips(VKCommandBuffer& commands, VKImage& source, VKImage& destination);

// Builds mips 1 and up of the layer from mip 0 by linear blits, each level from the
// one above it; nothing for an image of one mip.
void GenerateMips(VKCommandBuffer& commands, VKImage& image, int32_t layer);
// The mip generator the render passes call after drawing into an image with
// automatic mips: every layer.
void GenerateAllLayerMips(VKCommandBuffer& commands, VKImage& image);

// Copies the region of mip 0, layer 0 into a new host-visible, coherent buffer whose
// last use is the command buffer's fence value; the caller reads it once the GPU is
// past that value and releases it. Null when no buffer can be made.
VKBufferResource* ReadbackImage(VKCommandBuffer& commands, VKImage& image, BufferAllocator& stagingAllocator, VkOffset3D offset,
    VkExtent3D extent);
