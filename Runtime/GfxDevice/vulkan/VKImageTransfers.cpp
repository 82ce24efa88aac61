/*
 * Records copies, blits, resolves, clears, mip generation and readbacks of images into a command
 * buffer. Each operation describes its regions, opens a scope per image that moves the whole image
 * into a transfer or general layout, and records its command. The scopes close in reverse order
 * and record the barriers back to the layouts the images had before. Callers therefore need no
 * barriers of their own around these calls, except that an image which started out undefined stays
 * in the transfer layout.
 */
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>

namespace
{
// What a transfer command does to an image held in the layout.
VkAccessFlags TransferAccessOf(VkImageLayout layout)
{
    // Any other layout, such as GENERAL in GenerateMips, may be both read and written by the same
    // scope, so it gets both accesses.
    if (layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
        return VK_ACCESS_TRANSFER_READ_BIT;
    if (layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    return VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
}

// One whole-image barrier with the caller's accesses (the layout-derived masks name
// shader and attachment accesses a transfer stage cannot have).
void WholeImageBarrier(VKCommandBuffer& commands, VKImage& image, VkImageLayout oldLayout, VkAccessFlags oldAccess, VkImageLayout layout,
    VkAccessFlags access, VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages)
{
    // Only records the barrier: the layout stored in the image is left alone, and a caller that
    // means the change to last has to call SetLayoutState itself.
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = oldAccess;
    barrier.dstAccessMask = access;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.GetImage();
    // Dimensions outside the range from 3D to cube array, plain 2D among them, cover one layer
    // whatever GetLayers says.
    const int32_t dimension = image.GetDimension();
    const bool layered = dimension >= kVKImageDimension3D && dimension <= kVKImageDimensionCubeArray;
    barrier.subresourceRange =
        VkImageSubresourceRange{image.GetAspect(), 0, uint32_t(image.GetMips()), 0, layered ? uint32_t(image.GetLayers()) : 1u};
    commands.ImageBarrier(sourceStages, destinationStages, 1, &barrier);
    image.NoteUse(commands);
}

// A layout no barrier may return an image to.
bool CannotReturnTo(VkImageLayout layout)
{
    return layout == VK_IMAGE_LAYOUT_UNDEFINED || layout == VK_IMAGE_LAYOUT_PREINITIALIZED;
}

// The image held in a transfer or general layout for one command, then returned to
// the layout it recorded (its recorded state untouched). An image that recorded an
// undefined layout keeps the temporary layout and records it instead.
class TransferScope
{
public:
    // While a scope is open the image still records its old layout, so a second scope on the same
    // image would start from the wrong one. Source and destination must therefore be different
    // images wherever two scopes are opened together.
    TransferScope(VKCommandBuffer& commands, VKImage& image, VkImageLayout layout,
        VkPipelineStageFlags enterStages = VK_PIPELINE_STAGE_TRANSFER_BIT)
        : m_Commands(commands), m_Image(image), m_Layout(layout), m_Recorded(image.GetLayout())
    {
        // Waits for the stages that may have used the image in its recorded layout, and makes
        // their writes visible to the transfer.
        WholeImageBarrier(commands, image, m_Recorded, image.GetAccess(), layout, TransferAccessOf(layout), StagesUsingLayout(m_Recorded),
            enterStages);
        // Vulkan does not accept these as a new layout, so the move has to be permanent. A fresh
        // image used as a copy destination ends up recorded as TRANSFER_DST_OPTIMAL, and the next
        // scope starts from there.
        if (CannotReturnTo(m_Recorded))
            image.SetLayoutState(layout, TransferAccessOf(layout));
    }

    ~TransferScope()
    {
        // Tests the layout found on entry, not the image's present one, which the constructor has
        // replaced in this case.
        if (CannotReturnTo(m_Recorded))
            return;
        // Mirrors the barrier on entry: users of the recorded layout wait for the transfer and see
        // what it wrote.
        WholeImageBarrier(m_Commands, m_Image, m_Layout, TransferAccessOf(m_Layout), m_Recorded, ImageLayoutAccessMask(m_Recorded),
            VK_PIPELINE_STAGE_TRANSFER_BIT, StagesUsingLayout(m_Recorded));
    }

    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

    VkImageLayout GetLayout() const { return m_Layout; }

private:
    VKCommandBuffer& m_Commands;
    VKImage& m_Image;
    VkImageLayout m_Layout;
    // Taken before the entry barrier and kept for the destructor, which cannot ask the image for
    // it once SetLayoutState has run.
    VkImageLayout m_Recorded;
};

VkImageSubresourceLayers SubresourceLayers(const VKImage& image, int32_t layer, int32_t mip)
{
    VkImageSubresourceLayers layers = {};
    layers.aspectMask = image.GetAspect();
    layers.mipLevel = uint32_t(mip);
    // A negative layer selects all layers: -1 on a six-layer image gives base 0 and count 6, while
    // 2 gives base 2 and count 1.
    layers.baseArrayLayer = layer < 0 ? 0 : uint32_t(layer);
    layers.layerCount = layer < 0 ? uint32_t(image.GetLayers()) : 1;
    return layers;
}

VkExtent3D MipExtentOf(const VKImage& image, int32_t mip)
{
    return GetImageMipTexelExtent(image, mip);
}

VkOffset3D Corner(VkExtent3D extent)
{
    // The far corner of a blit box that starts at zero; Vulkan takes blit boxes as two signed
    // corners instead of an offset and an extent.
    return VkOffset3D{int32_t(extent.width), int32_t(extent.height), int32_t(extent.depth)};
}

VkImageCopy RegionCopy(VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent,
    VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset)
{
    // The extent is given in texels of mip 0 and shifted here by the source mip, while both
    // offsets are used as given and must already be in texels of their own mips.
    VkImageCopy region = {};
    region.srcSubresource = SubresourceLayers(source, sourceLayer, sourceMip);
    region.srcOffset = sourceOffset;
    region.dstSubresource = SubresourceLayers(destination, destinationLayer, destinationMip);
    region.dstOffset = destinationOffset;
    // Shifted by the mip, at least one block, but never past the level's edge.
    const VkExtent3D shifted = GetMipExtent(extent.width, extent.height, extent.depth, source.GetFormat(), uint32_t(sourceMip));
    // For a 16x16 image in 4x4 blocks, mip 3 is 2x2 texels. The shifted extent is raised to a
    // whole block of 4, and the minimum brings it back to 2, since a copy may end inside a block
    // only at the edge of the level.
    const VkExtent3D level = MipExtentOf(source, sourceMip);
    region.extent = VkExtent3D{std::min(shifted.width, level.width), std::min(shifted.height, level.height),
        std::min(shifted.depth, level.depth)};
    return region;
}

bool CanBlitFormats(VkFormat source, VkFormat destination)
{
    if (!IsFormatFeatureSupported(source, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_BLIT_SRC_BIT)
        || !IsFormatFeatureSupported(destination, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_BLIT_DST_BIT))
        return false;
    // Depth and stencil are ruled out because Vulkan blits them only between identical formats,
    // and the callers have already sent identical formats to a plain copy.
    return !HasDepthAspect(source) && !HasStencilAspect(source) && !HasDepthAspect(destination) && !HasStencilAspect(destination);
}
}

void CopyImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset)
{
    const VkImageCopy region =
        RegionCopy(source, sourceLayer, sourceMip, sourceOffset, extent, destination, destinationLayer, destinationMip, destinationOffset);
    // Both scopes live to the end of the function, so the barriers back are recorded after the
    // copy. Naming them matters: an unnamed temporary would restore the layout before the command.
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.CopyImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

bool CopyOrBlitImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset)
{
    if (source.GetFormat() == destination.GetFormat())
    {
        CopyImageRegion(commands, source, sourceLayer, sourceMip, sourceOffset, extent, destination, destinationLayer, destinationMip,
            destinationOffset);
        return true;
    }
    // False means that nothing was recorded and both images are untouched, so the caller can
    // choose another way.
    if (!CanBlitFormats(source.GetFormat(), destination.GetFormat()))
        return false;
    // Both boxes have the same size, so the blit converts the format without scaling and nearest
    // filtering takes texels one to one.
    const VkOffset3D sourceCorners[2] = {sourceOffset,
        VkOffset3D{sourceOffset.x + int32_t(extent.width), sourceOffset.y + int32_t(extent.height), sourceOffset.z + int32_t(extent.depth)}};
    const VkOffset3D destinationCorners[2] = {destinationOffset,
        VkOffset3D{destinationOffset.x + int32_t(extent.width), destinationOffset.y + int32_t(extent.height),
            destinationOffset.z + int32_t(extent.depth)}};
    BlitImageRegion(commands, source, sourceLayer, sourceMip, sourceCorners, destination, destinationLayer, destinationMip,
        destinationCorners, VK_FILTER_NEAREST);
    return true;
}

void BlitImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, const VkOffset3D sourceCorners[2],
    VKImage& destination, int32_t destinationLayer, int32_t destinationMip, const VkOffset3D destinationCorners[2], VkFilter filter)
{
    // The corners go in unshifted and unclamped, in texels of their mips. Boxes of different sizes
    // scale the image, and swapped corners mirror it. Format support is not checked here, which is
    // why CopyOrBlitImageRegion asks CanBlitFormats first.
    VkImageBlit region = {};
    region.srcSubresource = SubresourceLayers(source, sourceLayer, sourceMip);
    region.srcOffsets[0] = sourceCorners[0];
    region.srcOffsets[1] = sourceCorners[1];
    region.dstSubresource = SubresourceLayers(destination, destinationLayer, destinationMip);
    region.dstOffsets[0] = destinationCorners[0];
    region.dstOffsets[1] = destinationCorners[1];
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.BlitImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
}

void ResolveImage(VKCommandBuffer& commands, VKImage& source, VKImage& destination, int32_t layer, int32_t mip)
{
    VkImageResolve region = {};
    region.srcSubresource = SubresourceLayers(source, layer, mip);
    // The destination uses the same mip and layers as the source, so it must have them; with a
    // negative layer the count is the source's. Only the aspect is its own.
    region.dstSubresource = region.srcSubresource;
    region.dstSubresource.aspectMask = destination.GetAspect();
    // The whole source level is resolved from offset zero, so the destination level must be at
    // least as large.
    region.extent = MipExtentOf(source, mip);
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.ResolveImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void ResolveImageRegion(VKCommandBuffer& commands, VKImage& source, int32_t sourceLayer, int32_t sourceMip, VkOffset3D sourceOffset,
    VkExtent3D extent, VKImage& destination, int32_t destinationLayer, int32_t destinationMip, VkOffset3D destinationOffset)
{
    // Borrows the copy's region so that the extent is shifted and clamped in the same way; only
    // the command differs.
    const VkImageCopy copy =
        RegionCopy(source, sourceLayer, sourceMip, sourceOffset, extent, destination, destinationLayer, destinationMip, destinationOffset);
    VkImageResolve region = {};
    region.srcSubresource = copy.srcSubresource;
    region.srcOffset = copy.srcOffset;
    region.dstSubresource = copy.dstSubresource;
    region.dstOffset = copy.dstOffset;
    region.extent = copy.extent;
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.ResolveImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CopyImageAllMips(VKCommandBuffer& commands, VKImage& source, VKImage& destination)
{
    dynamic_array<VkImageCopy> regions(kMemTempAlloc);
    regions.reserve(size_t(source.GetMips()));
    // One region per source mip, so the destination needs at least as many mips, and matching
    // layers. All regions go into one command between a single pair of barriers per image.
    for (int32_t mip = 0; mip < source.GetMips(); ++mip)
    {
        VkImageCopy region = {};
        region.srcSubresource = SubresourceLayers(source, -1, mip);
        region.dstSubresource = SubresourceLayers(destination, -1, mip);
        region.extent = MipExtentOf(source, mip);
        regions.push_back(region);
    }
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.CopyImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()), regions.data());
}

bool CopyOrBlitImageAllMips(VKCommandBuffer& commands, VKImage& source, VKImage& destination)
{
    if (source.GetFormat() == destination.GetFormat())
    {
        CopyImageAllMips(commands, source, destination);
        return true;
    }
    if (!CanBlitFormats(source.GetFormat(), destination.GetFormat()))
        return false;
    dynamic_array<VkImageBlit> regions(kMemTempAlloc);
    regions.reserve(size_t(source.GetMips()));
    for (int32_t mip = 0; mip < source.GetMips(); ++mip)
    {
        VkImageBlit region = {};
        region.srcSubresource = SubresourceLayers(source, -1, mip);
        // Only the far corners are set, as the zeroed region already starts both boxes at the
        // origin. Each side uses its own level's extent, so images of different sizes are scaled.
        region.srcOffsets[1] = Corner(MipExtentOf(source, mip));
        region.dstSubresource = SubresourceLayers(destination, -1, mip);
        region.dstOffsets[1] = Corner(MipExtentOf(destination, mip));
        regions.push_back(region);
    }
    TransferScope from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    TransferScope to(commands, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.BlitImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.GetImage(),
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()), regions.data(), VK_FILTER_NEAREST);
    return true;
}

void GenerateMips(VKCommandBuffer& commands, VKImage& image, int32_t layer)
{
    // With a single level there is nothing to fill, and returning early avoids two needless
    // barriers.
    if (image.GetMips() < 2)
        return;
    // The blits run in the transfer stage, which the graphics stages do not include.
    TransferScope general(commands, image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Each level is made from the one above it, so the order matters and level 0 must already hold
    // its contents. An 8x4 image with four mips goes 8x4, 4x2, 2x1, 1x1. The image is source and
    // destination at once, hence one scope in GENERAL instead of two.
    for (int32_t mip = 1; mip < image.GetMips(); ++mip)
    {
        VkImageBlit region = {};
        region.srcSubresource = SubresourceLayers(image, layer, mip - 1);
        region.srcOffsets[1] = Corner(MipExtentOf(image, mip - 1));
        region.dstSubresource = SubresourceLayers(image, layer, mip);
        region.dstOffsets[1] = Corner(MipExtentOf(image, mip));
        commands.BlitImage(image.GetImage(), VK_IMAGE_LAYOUT_GENERAL, image.GetImage(), VK_IMAGE_LAYOUT_GENERAL, 1, &region,
            VK_FILTER_LINEAR);
        // The next level reads what this blit wrote.
        WholeImageBarrier(commands, image, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL,
            VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
}

void GenerateAllLayerMips(VKCommandBuffer& commands, VKImage& image)
{
    // A negative layer makes each blit cover all layers, so one blit per level serves them
    // together.
    GenerateMips(commands, image, -1);
}

VKBufferResource* ReadbackImage(VKCommandBuffer& commands, VKImage& image, BufferAllocator& stagingAllocator, VkOffset3D offset,
    VkExtent3D extent)
{
    // Sized for the requested region in the image's format. Only mip 0 of layer 0 is read.
    const uint64_t size = GetImageLevelSize(image.GetFormat(), extent.width, extent.height, extent.depth);
    VKBufferResource* buffer = stagingAllocator.CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Checked before anything is recorded, so a failed allocation leaves the commands and the
    // image as they were.
    if (buffer == nullptr)
        return nullptr;
    // Buffer row length and image height stay zero, which tells Vulkan that the rows are tightly
    // packed.
    VkBufferImageCopy region = {};
    region.imageSubresource = SubresourceLayers(image, 0, 0);
    region.imageOffset = offset;
    region.imageExtent = extent;
    {
        // The inner block closes the scope, so the barrier back is recorded before the last uses
        // are set.
        TransferScope from(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        commands.CopyImageToBuffer(image.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetBuffer(), 1, &region);
    }
    // The scope notes only the image, so the buffer has to be marked here. Its contents are valid
    // only once the GPU has finished these commands, and the caller must wait for that before
    // reading.
    buffer->SetLastUse(commands.GetFenceValue());
    image.SetLastUse(commands.GetFenceValue());
    return buffer;
}

void VKImage::ClearColor(VKCommandBuffer& commands, const VkClearColorValue& value)
{
    // Covers all mips and layers. On a new image the clear also gives it its first recorded
    // layout, the transfer destination.
    const VkImageSubresourceRange range = {GetAspect(), 0, uint32_t(GetMips()), 0, uint32_t(GetLayers())};
    TransferScope to(commands, *this, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.ClearColorImage(GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, value, 1, &range);
}

void VKImage::ClearDepthStencil(VKCommandBuffer& commands, float depth, uint32_t stencil)
{
    // The range carries the image's own aspect, so the stencil value has no effect on a format
    // without stencil.
    const VkImageSubresourceRange range = {GetAspect(), 0, uint32_t(GetMips()), 0, uint32_t(GetLayers())};
    const VkClearDepthStencilValue value = {depth, stencil};
    TransferScope to(commands, *this, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    commands.ClearDepthStencilImage(GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, value, 1, &range);
}

VkExtent3D GetImageMipTexelExtent(const VKImage& image, int32_t mip)
{
    const VkExtent3D extent = image.GetExtent();
    // A negative mip reads as 0, and the shift stops at 31 because shifting a 32-bit value by 32
    // or more is undefined. A 10x6x1 image at mip 2 gives 2x1x1, the depth being raised from 0 to
    // 1.
    const uint32_t shift = mip > 0 ? uint32_t(std::min(mip, 31)) : 0u;
    return VkExtent3D{std::max(extent.width >> shift, 1u), std::max(extent.height >> shift, 1u), std::max(extent.depth >> shift, 1u)};
}
