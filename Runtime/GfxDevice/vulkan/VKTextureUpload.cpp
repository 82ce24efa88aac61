/*
 * Fills Vulkan images from CPU memory or from other images by recording the copies into a caller's
 * command buffer. Whole textures and single regions take the same path: the pixels go into a
 * host-visible staging buffer, are flushed if the memory needs it, and are copied into the image
 * while it is in the transfer destination layout. Levels whose format the device lacks are
 * decompressed or converted on the way into staging. Since the GPU runs the copies later, staging
 * buffers and images are stamped with the command buffer's fence value, and staging buffers go to
 * deferred release only after that.
 */
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
// Formats that have no sRGB form on the device whatever the texture asks for.
bool IgnoresSRGB(int32_t textureFormat)
{
    // CreateTextureWithData clears its sRGB flag for these formats before it searches for a
    // supported one, so the search and the final Vulkan format both use the linear form.
    switch (textureFormat)
    {
        case 1: case 9: case 15: case 16: case 17: case 18: case 19: case 20: case 23: case 24:
        case 41: case 42: case 43: case 44:
            return true;
        default:
            return false;
    }
}

// Decides how a replaced format is brought into staging: a source in these ranges goes through the
// block decoders, any other through the pixel converter.
bool IsBlockCompressed(int32_t textureFormat)
{
    return (textureFormat >= 10 && textureFormat <= 12) || (textureFormat >= 24 && textureFormat <= 36)
        || (textureFormat >= 41 && textureFormat <= 59) || textureFormat == 64 || textureFormat == 65;
}

// The stages an uploaded image is readable for: the vertex shader and the graphics stages
// after it, and the compute stage, which is not among them, for a dispatch that samples
// the texture straight after its upload.
constexpr VkPipelineStageFlags kSampledAfterUploadStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// Only for these dimensions does the source count become the image's layer count. Volume slices
// are counted in the extent's depth instead.
bool IsLayered(int32_t dimension)
{
    return dimension == kVKImageDimensionCube || dimension == kVKImageDimension2DArray || dimension == kVKImageDimensionCubeArray;
}

// Divides rather than masks, so the alignment need not be a power of two: 13 rounded to 12 gives
// 24 / 12 * 12 = 24. An alignment of 0 is not allowed.
uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The texture format the block decoders write for a source format decoded into the
// chosen one (only BC6H honours a half or float destination).
TextureFormat DecodedFormat(TextureFormat source, TextureFormat chosen)
{
    if (source == 24 && (chosen == 17 || chosen == 20))
        return chosen;
    // Every other source decodes to format 4 even if another format was chosen, which is why
    // DecompressLevel keeps the decoded and the chosen pixel size apart.
    return 4;
}

// One level decompressed into the staging memory, rows tightly packed at the
// level's width. The decoders write whole 4 x 4 blocks, so an unaligned level goes
// through a block-aligned scratch image first. Formats without a decoder leave the
// level zeroed.
void DecompressLevel(TextureFormat source, TextureFormat chosen, uint32_t width, uint32_t height, const uint8_t* data, uint8_t* out,
    uint64_t outSize)
{
    const TextureFormat decoded = DecodedFormat(source, chosen);
    const uint32_t decodedPixel = GetBytesPerPixel(decoded);
    const uint32_t chosenPixel = GetBytesPerPixel(chosen);
    // A 5 x 3 level becomes 8 x 4 here, and a 1 x 1 level 4 x 4, so the decoder has room for its
    // last blocks.
    const uint32_t alignedWidth = (width + 3) / 4 * 4;
    const uint32_t alignedHeight = (height + 3) / 4 * 4;
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(size_t(alignedWidth) * alignedHeight * decodedPixel);
    if (!GfxDecompressPixels(source, decoded, int32_t(width), int32_t(height), data, int32_t(alignedWidth),
            int32_t(alignedHeight), scratch.data()))
    {
        // Staging memory starts with undefined content, so a level that cannot be decoded is
        // cleared rather than uploaded as garbage.
        memset(out, 0, size_t(outSize));
        return;
    }
    // The smaller pixel size bounds the copy, so a row neither reads past its scratch row nor
    // writes past its output row.
    const size_t rowBytes = size_t(width) * std::min(decodedPixel, chosenPixel);
    const size_t outRow = size_t(width) * chosenPixel;
    // The two strides differ: at width 5 with 4-byte pixels, rows are read every 32 bytes and
    // written every 20, which drops the padding columns. The loop also ends before a row that
    // would not fit in outSize.
    for (uint32_t row = 0; row < height && (row + 1) * outRow <= outSize; ++row)
        memcpy(out + row * outRow, scratch.data() + size_t(row) * alignedWidth * decodedPixel, rowBytes);
}
}

// Returns null when no usable format exists or the image cannot be made. A failed staging buffer
// still yields an image, only without the pixels. With null source data the image is returned with
// its views but no layout transition recorded, so the caller has to bring it into a layout before
// use.
VKImage* VKImageManager::CreateTextureWithData(VKCommandBuffer& commands, int32_t dimension, const VKTextureSourceData& source,
    VkExtent3D extent, int32_t textureFormat, bool sRGB, int32_t mips, VkImageUsageFlags usage)
{
    if (IgnoresSRGB(textureFormat))
        sRGB = false;
    // Vulkan lets a transient attachment carry attachment usages only, so the transfer and sampled
    // bits must stay off it.
    if ((usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT) == 0)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // A view used as a framebuffer attachment must have the identity component mapping, so a
    // format that works only through a swizzle is ruled out for images that are rendered to.
    const bool allowSwizzle = (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)) == 0;
    const int32_t chosen =
        FindSupportedTextureFormat(textureFormat, sRGB, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, allowSwizzle);
    const VKTextureFormat vkFormat = chosen != 0 ? GetTextureFormatVK(chosen, sRGB) : VKTextureFormat{};
    if (chosen == 0 || vkFormat.format == VK_FORMAT_UNDEFINED)
    {
        PrintToLog("Warning: Unsupported format %d %d, will likely crash!\n", textureFormat, sRGB ? 1 : 0);
        return nullptr;
    }

    // A count of 0 or less is taken as one image, and mips below 1 as one level, so the loops
    // below run at least once.
    const int32_t count = std::max(source.count, 1);
    const int32_t layers = IsLayered(dimension) ? count : 1;
    mips = std::max(mips, 1);
    VKImage* image = VKImage::Create(m_ImageEnvironment, dimension, layers, extent, vkFormat.format, mips, usage, VK_SAMPLE_COUNT_1_BIT,
        VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED);
    if (image == nullptr)
        return nullptr;
    // Views are made before the data check, so an image created without pixels has them too.
    image->CreateViews(vkFormat.mapping, VK_FORMAT_UNDEFINED);
    if (source.data == nullptr)
        return image;

    // Every level of every face at a multiple of the alignment, in one buffer.
    const uint64_t alignment = std::lcm<uint64_t>(std::max<uint32_t>(GetBlockBytes(vkFormat.format), 1), 4);
    // This loop must mirror the filling loop further down in order, rounding and slice size, or
    // the writes would leave the buffer. With alignment 4 and levels of 5 and 3 bytes, the levels
    // start at 0 and 8 and the total is 11.
    uint64_t stagingSize = 0;
    for (int32_t face = 0; face < count; ++face)
    {
        for (int32_t mip = 0; mip < mips; ++mip)
        {
            const VkExtent3D level = GetMipExtent(extent.width, extent.height, extent.depth, vkFormat.format, uint32_t(mip));
            stagingSize = RoundUp(stagingSize, alignment) + GfxImageSize(int32_t(level.width), int32_t(level.height), chosen) * level.depth;
        }
    }
    // A zero size or a missing allocator gives null here and so ends in the same fallback as a
    // failed allocation.
    VKBufferResource* staging = stagingSize != 0 && m_BufferAllocator != nullptr
        ? m_BufferAllocator->CreateBuffer(stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
        : nullptr;
    uint8_t* mapped = staging != nullptr ? static_cast<uint8_t*>(staging->GetAllocation()->mapped) : nullptr;
    if (mapped == nullptr)
    {
        PrintToLog("Vulkan: could not create a staging buffer of %llu bytes, texture of format %d left uninitialised\n",
            static_cast<unsigned long long>(stagingSize), textureFormat);
        DeferredReleaseNode::Release(staging);
        // Sampling an uninitialised image is still valid in this layout.
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
            kSampledAfterUploadStages);
        return image;
    }

    // At most one of the two is set. With neither, the source already has the chosen layout and is
    // copied as bytes.
    const bool decompress = chosen != textureFormat && IsBlockCompressed(textureFormat);
    const bool convert = chosen != textureFormat && !decompress;
    dynamic_array<VkBufferImageCopy> regions(kMemTempAlloc);
    regions.reserve(size_t(count) * size_t(mips));
    // The source is read as one tight run: all levels of the first face, then all levels of the
    // next, without the padding that staging has between levels.
    const uint8_t* from = static_cast<const uint8_t*>(source.data);
    uint64_t offset = 0;
    for (int32_t face = 0; face < count; ++face)
    {
        for (int32_t mip = 0; mip < mips; ++mip)
        {
            const VkExtent3D level = GetMipExtent(extent.width, extent.height, extent.depth, vkFormat.format, uint32_t(mip));
            // The input size follows the texture's own format and the output size the chosen one,
            // so the two cursors advance by different amounts.
            const uint64_t sliceIn = GfxMipLevelSize(int32_t(extent.width), int32_t(extent.height), textureFormat, mip);
            const uint64_t sliceOut = GfxImageSize(int32_t(level.width), int32_t(level.height), chosen);
            offset = RoundUp(offset, alignment);
            uint8_t* to = mapped + offset;
            if (!convert && !decompress)
            {
                // The smaller of the two sizes keeps the copy inside both the source level and its
                // staging slot.
                memcpy(to, from, size_t(std::min(sliceIn, sliceOut) * level.depth));
            }
            else
            {
                // The source levels keep the texture's own extent (its width and
                // height shifted, at least 1).
                const uint32_t width = std::max(extent.width >> mip, 1u);
                const uint32_t height = std::max(extent.height >> mip, 1u);
                // Volume levels are handled slice by slice, because the decoder and the converter
                // work on two-dimensional images.
                for (uint32_t slice = 0; slice < level.depth; ++slice)
                {
                    const uint8_t* in = from + slice * sliceIn;
                    uint8_t* out = to + slice * sliceOut;
                    if (decompress)
                    {
                        DecompressLevel(textureFormat, chosen, width, height, in, out, sliceOut);
                        continue;
                    }
                    const GfxPixelBuffer input{int32_t(width), int32_t(height),
                        int32_t(GetRowBytesFromWidthAndFormat(width, textureFormat)), textureFormat, const_cast<uint8_t*>(in)};
                    const GfxPixelBuffer output{int32_t(width), int32_t(height), int32_t(GetRowBytesFromWidthAndFormat(width, chosen)),
                        chosen, out};
                    GfxConvertPixels(output, input);
                }
            }
            // The row length and image height stay 0, which Vulkan reads as rows tightly packed at
            // the region's extent. That matches how the levels were written.
            VkBufferImageCopy region = {};
            region.bufferOffset = offset;
            region.imageSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(mip), uint32_t(face), 1};
            region.imageExtent = GetImageMipTexelExtent(*image, mip);
            regions.push_back(region);
            from += sliceIn * level.depth;
            offset += sliceOut * level.depth;
        }
    }

    // Without coherent memory the GPU sees the CPU's writes only after a flush, which therefore
    // comes once all levels are written.
    if ((staging->GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0)
        staging->Flush(0, UINT64_MAX);
    TransitionImage(commands, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT);
    commands.CopyBufferToImage(staging->GetBuffer(), image->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
        regions.data());
    TransitionImage(commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, kSampledAfterUploadStages);
    // Both stamps come before the release below: the staging buffer has to outlive the copy that
    // was only recorded here.
    staging->SetLastUse(commands.GetFenceValue());
    image->SetLastUse(commands.GetFenceValue());
    DeferredReleaseNode::Release(staging);
    return image;
}

// Copies all mips and layers of the source into a new image of another format. vkCmdCopyImage
// moves bits without converting them, so the two formats must be size-compatible. The copy is
// returned in the transfer destination layout, and the caller has to transition it before it is
// sampled. Null means an unknown format or a failed creation.
VKImage* VKImageManager::CreateConvertedCopy(VKCommandBuffer& commands, VKImage& source, int32_t dimension, int32_t textureFormat, bool sRGB)
{
    const VKTextureFormat vkFormat = GetTextureFormatVK(textureFormat, sRGB);
    if (vkFormat.format == VK_FORMAT_UNDEFINED)
        return nullptr;
    VKImage* copy = VKImage::Create(m_ImageEnvironment, dimension, source.GetLayers(), source.GetExtent(), vkFormat.format,
        source.GetMips(), source.GetUsage(), VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED);
    if (copy == nullptr)
        return nullptr;
    copy->CreateViews(vkFormat.mapping, VK_FORMAT_UNDEFINED);
    dynamic_array<VkImageCopy> regions(kMemTempAlloc);
    regions.reserve(size_t(source.GetMips()));
    for (int32_t mip = 0; mip < source.GetMips(); ++mip)
    {
        VkImageCopy region = {};
        // One region per mip covers all layers at once, and both sides use the same subresource
        // because the copy has the source's layer and mip counts.
        region.srcSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(mip), 0, uint32_t(source.GetLayers())};
        region.dstSubresource = region.srcSubresource;
        region.extent = GetImageMipTexelExtent(source, mip);
        regions.push_back(region);
    }
    {
        // The block bounds the life of this layout guard, and the copy must be recorded while it
        // lives.
        ScopedImageLayout from(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        TransitionImage(commands, *copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT);
        commands.CopyImage(source.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            uint32_t(regions.size()), regions.data());
        // Later transfers into the copy wait for this one (a top-of-pipe destination
        // cannot carry the write access).
        TransitionImage(commands, *copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    copy->SetLastUse(commands.GetFenceValue());
    source.SetLastUse(commands.GetFenceValue());
    return copy;
}

// Overwrites a rectangle of one mip in layer 0. Empty or null data and a failed staging buffer
// leave the image unchanged. It does not look at whether queued work still reads the image;
// TextureVK::UpdateTextureSubData checks that before it calls.
void VKImageManager::UpdateImageRegion(VKCommandBuffer& commands, VKImage& image, const VKRegionSourceData& source, int32_t mip, int32_t x,
    int32_t y, VkExtent3D extent)
{
    // Widened before multiplying, so a large pitch times the row count does not wrap at 32 bits.
    const uint64_t size = uint64_t(source.rowPitch) * source.rowCount;
    if (size == 0 || source.data == nullptr)
        return;
    VKBufferResource* staging = m_BufferAllocator != nullptr
        ? m_BufferAllocator->CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
        : nullptr;
    void* mapped = staging != nullptr ? staging->GetAllocation()->mapped : nullptr;
    if (mapped == nullptr)
    {
        PrintToLog("Vulkan: could not create a staging buffer of %llu bytes, image region left as it was\n",
            static_cast<unsigned long long>(size));
        DeferredReleaseNode::Release(staging);
        return;
    }
    memcpy(mapped, source.data, size_t(size));
    if ((staging->GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0)
        staging->Flush(0, UINT64_MAX);
    // With the row length left at 0, Vulkan steps through the buffer by the extent's width, so the
    // source's row pitch has to be the tight row size of that width.
    VkBufferImageCopy region = {};
    region.imageSubresource = VkImageSubresourceLayers{image.GetAspect(), uint32_t(mip), 0, 1};
    region.imageOffset = VkOffset3D{x, y, 0};
    region.imageExtent = extent;
    {
        ScopedImageLayout to(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        commands.CopyBufferToImage(staging->GetBuffer(), image.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        staging->SetLastUse(commands.GetFenceValue());
        image.SetLastUse(commands.GetFenceValue());
        DeferredReleaseNode::Release(staging);
    }
}
