/*
 * Checks how texture data reaches images and how images are copied, blitted, cleared, resolved,
 * given mips and read back. The fixture's tests first adjust the fake's formats or memory masks,
 * then call StartDevice, which opens a primary command buffer that the helpers and transfers
 * record into. The fake keeps the staging bytes, copy regions and barriers, and the tests compare
 * these with hand-computed sizes, offsets and layouts. A rule most checks come back to is that an
 * image returns to the layout it had before the transfer. The last test runs the same operations
 * on lavapipe and compares the pixels read back.
 */
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Uploads and transfers over the scripted driver, recording straight into a primary
// buffer: memory type 0 device-local, 1 host-visible and coherent, 2 host-visible
// only (used when a test lets buffers take it alone).
class VKImageTransfersTest : public ::testing::Test
{
protected:
    // Describes the fake GPU and loads the entry points but creates no device objects. Format
    // support is read in StartDevice, so a test can still remove formats in between.
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryTypeCount = 3;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.memoryProperties.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Mask 0x3 lets buffers use types 0 and 1. Tests narrow it to 0x1, which leaves no memory
        // the CPU can write, or to 0x4, which leaves only memory that needs flushing.
        m_Fake.bufferRequirements = VkMemoryRequirements{0, 16, 0x3};
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
    }

    // After the test has said which formats the device lacks.
    void StartDevice()
    {
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        // Allocator and framebuffer cache come before the manager, which is given raw pointers to
        // both.
        m_Buffers = std::make_unique<BufferAllocator>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), m_Buffers.get(),
            m_Framebuffers.get());
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        m_Commands->Reset(0);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        // Drops what the setup itself recorded, so that a test's counts and indices start at zero.
        m_Fake.calls.clear();
        m_Fake.imageBarriers.clear();
    }

    // Ends the command buffer and drops it before the images it recorded, then takes down the
    // manager before the cache and the allocator it points to. The leak counts are read last, and
    // the global caps and format table are cleared for the next test.
    void TearDown() override
    {
        // Null if the test stopped before StartDevice, for example when SetUp failed.
        if (m_Commands != nullptr)
            m_Commands->End();
        m_Commands.reset();
        for (VKImage* image : m_Images)
            DeferredReleaseNode::Release(image);
        m_Images.clear();
        m_Manager.reset();
        m_Framebuffers.reset();
        m_Buffers.reset();
        EXPECT_EQ(0, m_Fake.liveImages);
        EXPECT_EQ(0, m_Fake.liveBuffers);
        EXPECT_EQ(0, m_Fake.liveMemory);
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

    // The helpers below return through here, so a failed creation reaches the test as null and
    // never enters the release list.
    VKImage* Keep(VKImage* image)
    {
        if (image != nullptr)
            m_Images.push_back(image);
        return image;
    }

    // Goes through the manager's full upload path: choice of format, conversion, staging buffer,
    // copy and final transition. The data holds all levels of one face, then the next face; count
    // is the number of faces, 6 for a cube.
    VKImage* Upload(int32_t dimension, const void* data, int32_t count, VkExtent3D extent, int32_t format, int32_t mips, bool sRGB = false)
    {
        return Keep(m_Manager->CreateTextureWithData(*m_Commands, dimension, VKTextureSourceData{data, count}, extent, format, sRGB, mips, 0));
    }

    // Takes an exact VkFormat and so skips the format choice that Upload goes through. The views
    // are made by a separate call after Create. The image has not been used yet, so its layout is
    // still undefined; tests that need a known layout start from Sampled.
    VKImage* Plain(VkFormat format, int32_t mips = 1, uint32_t size = 16, int32_t dimension = 2, int32_t layers = 1)
    {
        VKImage* image = VKImage::Create(m_Manager->GetImageEnvironment(), dimension, layers, VkExtent3D{size, size, 1}, format, mips,
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_SAMPLE_COUNT_1_BIT,
            VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED);
        if (image != nullptr)
            image->CreateViews(VkComponentMapping{}, VK_FORMAT_UNDEFINED);
        return Keep(image);
    }

    // A plain image already left in the shader-read layout, as sampled textures are.
    VKImage* Sampled(VkFormat format, int32_t mips = 1, uint32_t size = 16)
    {
        VKImage* image = Plain(format, mips, size);
        if (image != nullptr)
            TransitionImage(*m_Commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        // The transition above is preparation only. Clearing it lets a test count just the
        // barriers of its own operation. This also wipes calls recorded earlier in the test.
        m_Fake.calls.clear();
        m_Fake.imageBarriers.clear();
        return image;
    }

    // Matches the start of each recorded call, so an entry still counts if its text goes on after
    // the name.
    size_t CountCalls(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.calls)
            count += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return count;
    }

    VulkanFake m_Fake;
    std::unique_ptr<BufferAllocator> m_Buffers;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::vector<VKImage*> m_Images;
};

// A DXT5 block: alpha endpoints 255 and 255, colour endpoints both pure red in 5:6:5.
const uint8_t kRedDXT5Block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};

TEST_F(VKImageTransfersTest, UploadsPickTheFormatAndConvertTheData)
{
    // Empty properties mean no feature at all, so the format cannot be sampled and the upload has
    // to pick another.
    m_Fake.formatProperties[VK_FORMAT_R8G8B8_UNORM] = VkFormatProperties{};
    m_Fake.formatProperties[VK_FORMAT_BC3_UNORM_BLOCK] = VkFormatProperties{};
    StartDevice();

    // RGB 24 bit without R8G8B8 sampling: converted to 32-bit pixels with opaque alpha.
    const uint8_t rgb[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    VKImage* converted = Upload(2, rgb, 1, VkExtent3D{2, 2, 1}, 3, 1);
    ASSERT_NE(nullptr, converted);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, converted->GetFormat());
    ASSERT_EQ(1u, m_Fake.copiedBufferBytes.size());
    const std::vector<uint8_t> expected = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    EXPECT_EQ(expected, m_Fake.copiedBufferBytes[0]);

    // DXT5 without BC3: decompressed into RGBA 32, down to levels smaller than a block
    // (4 x 4, 2 x 2, 1 x 1: 64 + 16 + 4 bytes, each level at a multiple of 4).
    uint8_t dxt5[3 * 16];
    // Levels of 2 x 2 and 1 x 1 still occupy a whole 16-byte block, so three levels take 48 bytes
    // of source data.
    for (int level = 0; level < 3; ++level)
        memcpy(dxt5 + level * 16, kRedDXT5Block, 16);
    VKImage* decompressed = Upload(2, dxt5, 1, VkExtent3D{4, 4, 1}, 12, 3);
    ASSERT_NE(nullptr, decompressed);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, decompressed->GetFormat());
    ASSERT_EQ(2u, m_Fake.copiedBufferBytes.size());
    const std::vector<uint8_t>& texels = m_Fake.copiedBufferBytes[1];
    ASSERT_EQ(84u, texels.size());
    // 16 + 4 + 1 = 21 pixels over the three levels. There is no padding between them, since each
    // level's size is already a multiple of 4.
    for (size_t pixel = 0; pixel < 21; ++pixel)
    {
        const uint8_t red[4] = {255, 0, 0, 255};
        ASSERT_EQ(0, memcmp(red, texels.data() + pixel * 4, 4)) << "pixel " << pixel;
    }
    // Regions add up over both uploads. Index 0 belongs to the RGB one, so the DXT5 levels are at
    // 1 to 3, with offsets 0, 64 and 64 + 16 = 80.
    ASSERT_EQ(4u, m_Fake.bufferImageCopies.size());
    EXPECT_EQ(64u, m_Fake.bufferImageCopies[2].bufferOffset);
    EXPECT_EQ(80u, m_Fake.bufferImageCopies[3].bufferOffset);
    EXPECT_EQ(1u, m_Fake.bufferImageCopies[3].imageExtent.width);
}

TEST_F(VKImageTransfersTest, UploadRegionsAndStagingLayout)
{
    StartDevice();
    const struct
    {
        const char* name;
        int32_t dimension;
        int32_t count;
        uint32_t size;
        int32_t format;
        int32_t mips;
        bool sRGB;
        VkFormat vkFormat;
        uint64_t stagingSize;
        size_t regions;
        // Not compared when there is only one region.
        uint64_t secondOffset;
    } cases[] = {
        // One BC1 block still for a 1 x 1 level.
        {"1x1 BC1", 2, 1, 1, 10, 1, false, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 8, 1, 0},
        // 6 faces of 256 + 64 + 16 bytes, face-major.
        {"cube with 3 mips", 4, 6, 8, 4, 3, false, VK_FORMAT_R8G8B8A8_UNORM, 6 * 336, 18, 256},
        // Alpha 8 has no sRGB form: the sRGB request is dropped, not sent down the
        // chain. Its 9-byte level 0 is followed by level 1 at 12.
        {"alpha 8 asked as sRGB", 2, 1, 3, 1, 2, true, VK_FORMAT_R8_UNORM, 13, 2, 12},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Emptied per case so that region and buffer indices start at 0. The call list is kept, as
        // the count after the loop covers all cases.
        m_Fake.bufferImageCopies.clear();
        m_Fake.copiedBufferBytes.clear();
        // More than the largest case reads, 6 * 336 = 2016 bytes.
        const std::vector<uint8_t> data(4096, 0x5A);
        VKImage* image = Upload(test.dimension, data.data(), test.count, VkExtent3D{test.size, test.size, 1}, test.format, test.mips,
            test.sRGB);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(test.vkFormat, image->GetFormat());
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());
        ASSERT_EQ(1u, m_Fake.copiedBufferBytes.size());
        EXPECT_EQ(test.stagingSize, m_Fake.copiedBufferBytes[0].size());
        ASSERT_EQ(test.regions, m_Fake.bufferImageCopies.size());
        uint64_t previous = 0;
        for (size_t i = 0; i < test.regions; ++i)
        {
            const VkBufferImageCopy& region = m_Fake.bufferImageCopies[i];
            // Regions run through all mips of a face before the next face. For the cube, region 7
            // is layer 7 / 3 = 2 and mip 7 % 3 = 1.
            EXPECT_EQ(uint32_t(i) / uint32_t(test.mips), region.imageSubresource.baseArrayLayer) << i;
            EXPECT_EQ(uint32_t(i) % uint32_t(test.mips), region.imageSubresource.mipLevel) << i;
            // Each level starts on a multiple of 4 even if the one before it ends elsewhere: for
            // alpha 8 the 9 bytes of level 0 are rounded up to 12, and level 1's single byte ends
            // the buffer at 13.
            EXPECT_EQ(0u, region.bufferOffset % 4) << i;
            // Zero tells Vulkan that the rows are tightly packed to the region's width.
            EXPECT_EQ(0u, region.bufferRowLength);
            EXPECT_TRUE(i == 0 || region.bufferOffset > previous) << i;
            previous = region.bufferOffset;
        }
        if (test.regions > 1)
        {
            EXPECT_EQ(test.secondOffset, m_Fake.bufferImageCopies[1].bufferOffset);
        }
    }
    // One copy command per upload.
    EXPECT_EQ(3u, CountCalls("vkCmdCopyBufferToImage"));
}

TEST_F(VKImageTransfersTest, UploadFailures)
{
    // Takes away the format that the RGB 24 and DXT5 uploads above were converted to.
    m_Fake.formatProperties[VK_FORMAT_R8G8B8A8_UNORM] = VkFormatProperties{};
    StartDevice();
    LogCapture capture;
    const uint8_t data[64] = {};
    // Nothing on RGBA 32's chain is left to fall back to.
    EXPECT_EQ(nullptr, Upload(2, data, 1, VkExtent3D{4, 4, 1}, 4, 1));
    ASSERT_EQ(1u, capture.Printed().size());
    EXPECT_EQ("Warning: Unsupported format 4 0, will likely crash!\n", capture.Printed()[0]);
    // The refusal comes with one warning and leaves no image behind.
    EXPECT_EQ(0, m_Fake.liveImages);

    // Without a staging buffer the image is kept, uninitialised but sampleable.
    capture.Clear();
    // Buffers may only take device-local memory.
    m_Fake.bufferRequirements.memoryTypeBits = 0x1;
    VKImage* image = Upload(2, data, 1, VkExtent3D{4, 4, 1}, 18, 1);
    ASSERT_NE(nullptr, image);
    // The transition happens even though nothing was copied. Otherwise a shader would find the
    // image in an undefined layout.
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());
    EXPECT_EQ(0u, CountCalls("vkCmdCopyBufferToImage"));
    ASSERT_EQ(1u, capture.Printed().size());
    // 4 x 4 pixels of 4 bytes are 64 bytes. The image's own memory is not affected by the buffer
    // mask, so only staging fails.
    EXPECT_NE(std::string::npos, capture.Printed()[0].find("staging buffer of 64 bytes"));
    // The buffer that got no memory is destroyed again.
    EXPECT_EQ(0, m_Fake.liveBuffers);
}

TEST_F(VKImageTransfersTest, NonCoherentStagingIsFlushed)
{
    // Only type 2 fits, which is host-visible without being coherent. CPU writes to it must be
    // flushed before the GPU may rely on them.
    m_Fake.bufferRequirements.memoryTypeBits = 0x4;
    StartDevice();
    const uint8_t data[64] = {};
    ASSERT_NE(nullptr, Upload(2, data, 1, VkExtent3D{4, 4, 1}, 4, 1));
    EXPECT_EQ(1u, m_Fake.flushedRanges.size());
    m_Fake.flushedRanges.clear();
    VKImage* image = Sampled(VK_FORMAT_R8G8B8A8_UNORM);
    // The region path fills its own staging buffer and needs the same flush. The source is
    // described by a row pitch of 16 bytes and 4 rows.
    m_Manager->UpdateImageRegion(*m_Commands, *image, VKRegionSourceData{data, 16, 4}, 0, 0, 0, VkExtent3D{4, 4, 1});
    EXPECT_EQ(1u, m_Fake.flushedRanges.size());
}

TEST_F(VKImageTransfersTest, RegionUpdateKeepsTheLayout)
{
    StartDevice();
    VKImage* image = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 2);
    uint8_t rows[8 * 2];
    for (int i = 0; i < 16; ++i)
        rows[i] = uint8_t(i);
    // Writes 2 x 2 pixels at (3, 5) of mip 1, from two rows of 8 bytes each. The offset is in
    // pixels of that mip and is passed on unscaled.
    m_Manager->UpdateImageRegion(*m_Commands, *image, VKRegionSourceData{rows, 8, 2}, 1, 3, 5, VkExtent3D{2, 2, 1});
    ASSERT_EQ(1u, m_Fake.copiedBufferBytes.size());
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 16), m_Fake.copiedBufferBytes[0]);
    ASSERT_EQ(1u, m_Fake.bufferImageCopies.size());
    const VkBufferImageCopy& region = m_Fake.bufferImageCopies[0];
    EXPECT_EQ(1u, region.imageSubresource.mipLevel);
    EXPECT_EQ(3, region.imageOffset.x);
    EXPECT_EQ(5, region.imageOffset.y);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());
    // One barrier into the transfer layout and one back. A sampled texture would be unusable for
    // the following draws without the second.
    ASSERT_EQ(2u, m_Fake.imageBarriers.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, m_Fake.imageBarriers[0].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageBarriers[1].newLayout);
}

TEST_F(VKImageTransfersTest, CopyOrBlitChoosesByFormat)
{
    StartDevice();
    VKImage* rgba = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 3, 16);
    VKImage* rgbaOther = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 3, 16);
    VKImage* bgra = Sampled(VK_FORMAT_B8G8R8A8_UNORM, 1, 16);
    VKImage* depth16 = Sampled(VK_FORMAT_D16_UNORM);
    VKImage* depth32 = Sampled(VK_FORMAT_D32_SFLOAT);
    ASSERT_TRUE(rgba != nullptr && rgbaOther != nullptr && bgra != nullptr && depth16 != nullptr && depth32 != nullptr);

    // Equal formats copy, the extent shifted by the source mip.
    EXPECT_TRUE(CopyOrBlitImageRegion(*m_Commands, *rgba, -1, 2, VkOffset3D{}, VkExtent3D{16, 16, 1}, *rgbaOther, 0, 2, VkOffset3D{1, 1, 0}));
    ASSERT_EQ(1u, m_Fake.imageCopies.size());
    // The caller gives the extent in mip 0 pixels: 16 >> 2 = 4 at source mip 2. The destination
    // offset is taken as it is.
    EXPECT_EQ(4u, m_Fake.imageCopies[0].extent.width);
    EXPECT_EQ(1u, m_Fake.imageCopies[0].srcSubresource.layerCount);
    EXPECT_EQ(1, m_Fake.imageCopies[0].dstOffset.x);
    // Source in, destination in, both back: the recorded layouts stay.
    ASSERT_EQ(4u, m_Fake.imageBarriers.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_Fake.imageBarriers[0].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, m_Fake.imageBarriers[1].newLayout);
    EXPECT_EQ(VK_ACCESS_TRANSFER_WRITE_BIT, m_Fake.imageBarriers[1].dstAccessMask);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageBarriers[2].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageBarriers[3].newLayout);
    // The barrier covers all three levels though one is copied, because the image tracks one
    // layout for the whole of it.
    EXPECT_EQ(3u, m_Fake.imageBarriers[0].subresourceRange.levelCount);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, rgba->GetLayout());

    // Differing colour formats blit with corners offset and offset + extent.
    EXPECT_TRUE(CopyOrBlitImageRegion(*m_Commands, *rgba, 0, 0, VkOffset3D{2, 2, 0}, VkExtent3D{4, 4, 1}, *bgra, 0, 0, VkOffset3D{}));
    ASSERT_EQ(1u, m_Fake.imageBlits.size());
    // Blits take two corners instead of an extent: 2 + 4 = 6 in the source and 0 + 4 = 4 in the
    // destination. Both boxes have the same size, so nearest filtering keeps each pixel as it is.
    EXPECT_EQ(6, m_Fake.imageBlits[0].srcOffsets[1].x);
    EXPECT_EQ(4, m_Fake.imageBlits[0].dstOffsets[1].x);
    EXPECT_EQ(VK_FILTER_NEAREST, m_Fake.blitFilters[0]);

    // Two different depth formats: nothing.
    m_Fake.calls.clear();
    // Vulkan blits depth only between equal formats, and these two differ in texel size, so a
    // plain copy is out as well. The refusal has to come before the first barrier, which the empty
    // call list shows.
    EXPECT_FALSE(CopyOrBlitImageRegion(*m_Commands, *depth16, 0, 0, VkOffset3D{}, VkExtent3D{16, 16, 1}, *depth32, 0, 0, VkOffset3D{}));
    EXPECT_TRUE(m_Fake.calls.empty());
    // A format that cannot be blitted refuses the whole-image form too.
    EXPECT_FALSE(CopyOrBlitImageAllMips(*m_Commands, *depth16, *depth32));
    EXPECT_TRUE(m_Fake.calls.empty());
    EXPECT_TRUE(CopyOrBlitImageAllMips(*m_Commands, *rgba, *rgbaOther));
    // One copy from the first call above and one per mip here, so index 3 is mip 2.
    ASSERT_EQ(4u, m_Fake.imageCopies.size());
    EXPECT_EQ(2u, m_Fake.imageCopies[3].srcSubresource.mipLevel);
}

TEST_F(VKImageTransfersTest, GenerateMipsBlitsLevelByLevel)
{
    StartDevice();
    VKImage* single = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 1);
    GenerateMips(*m_Commands, *single, 0);
    // With one level there is nothing to fill, so not even a layout change is recorded.
    EXPECT_TRUE(m_Fake.calls.empty());

    VKImage* chain = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 3, 16);
    GenerateMips(*m_Commands, *chain, -1);
    // Three levels need two blits, 0 to 1 and 1 to 2. Each reads the level written just before it,
    // so the second goes from 16 >> 1 = 8 pixels to 4.
    ASSERT_EQ(2u, m_Fake.imageBlits.size());
    EXPECT_EQ((std::vector<VkFilter>{VK_FILTER_LINEAR, VK_FILTER_LINEAR}), m_Fake.blitFilters);
    EXPECT_EQ(1u, m_Fake.imageBlits[1].srcSubresource.mipLevel);
    EXPECT_EQ(2u, m_Fake.imageBlits[1].dstSubresource.mipLevel);
    EXPECT_EQ(8, m_Fake.imageBlits[1].srcOffsets[1].x);
    EXPECT_EQ(4, m_Fake.imageBlits[1].dstOffsets[1].x);
    // In, one after each level, out.
    ASSERT_EQ(4u, m_Fake.imageBarriers.size());
    // The image stays in the general layout during the chain, since every middle level is first
    // written and then read. The barriers in between keep the layout and only make one level's
    // write visible to the next blit.
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, m_Fake.imageBarriers[0].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, m_Fake.imageBarriers[1].oldLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, m_Fake.imageBarriers[2].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageBarriers[3].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, chain->GetLayout());
}

TEST_F(VKImageTransfersTest, ClearsResolvesAndReadback)
{
    StartDevice();
    VKImage* color = Sampled(VK_FORMAT_R8G8B8A8_UNORM, 2);
    color->ClearColor(*m_Commands, VkClearColorValue{});
    ASSERT_EQ(1u, CountCalls("vkCmdClearColorImage"));
    // Both mips are cleared between a single pair of barriers.
    EXPECT_EQ(2u, m_Fake.imageBarriers.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, m_Fake.imageBarriers[0].newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, color->GetLayout());

    VKImage* depth = Sampled(VK_FORMAT_D24_UNORM_S8_UINT);
    depth->ClearDepthStencil(*m_Commands, 1.0f, 0);
    EXPECT_EQ(1u, CountCalls("vkCmdClearDepthStencilImage"));

    // Built directly because Plain makes single-sampled images only, and a resolve needs a
    // multisampled source.
    VKImage* multisampled = Keep(VKImage::Create(m_Manager->GetImageEnvironment(), 2, 1, VkExtent3D{16, 16, 1}, VK_FORMAT_R8G8B8A8_UNORM,
        1, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_SAMPLE_COUNT_4_BIT, VK_IMAGE_TILING_OPTIMAL,
        VK_FORMAT_UNDEFINED));
    ASSERT_NE(nullptr, multisampled);
    TransitionImage(*m_Commands, *multisampled, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    ResolveImage(*m_Commands, *multisampled, *color, 0, 0);
    ASSERT_EQ(1u, m_Fake.imageResolves.size());
    EXPECT_EQ(16u, m_Fake.imageResolves[0].extent.width);
    // The source goes back to the attachment layout, so rendering to it can continue after the
    // resolve.
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, multisampled->GetLayout());

    // The number given to Reset is what the readback buffer reports as its last use further down.
    // A value other than the 0 of StartDevice makes that check meaningful.
    m_Commands->Reset(7);
    m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_Fake.bufferImageCopies.clear();
    VKBufferResource* readback = ReadbackImage(*m_Commands, *color, *m_Buffers, VkOffset3D{4, 2, 0}, VkExtent3D{3, 5, 1});
    ASSERT_NE(nullptr, readback);
    // 3 x 5 pixels of 4 bytes, without row padding.
    EXPECT_EQ(60u, readback->GetSize());
    EXPECT_EQ(7u, *readback->GetLastUse());
    ASSERT_EQ(1u, m_Fake.bufferImageCopies.size());
    EXPECT_EQ(4, m_Fake.bufferImageCopies[0].imageOffset.x);
    EXPECT_EQ(5u, m_Fake.bufferImageCopies[0].imageExtent.height);
    EXPECT_EQ(1u, CountCalls("vkCmdCopyImageToBuffer"));
    // The caller owns the readback buffer. Keep tracks images only, so without this the live
    // buffer count in TearDown would not reach 0.
    DeferredReleaseNode::Release(readback);
    // Device-local memory cannot be read by the CPU, so the readback is refused with null.
    m_Fake.bufferRequirements.memoryTypeBits = 0x1;
    EXPECT_EQ(nullptr, ReadbackImage(*m_Commands, *color, *m_Buffers, VkOffset3D{}, VkExtent3D{16, 16, 1}));
}

TEST_F(VKImageTransfersTest, ConvertedCopyTakesEveryMipAndLayer)
{
    StartDevice();
    VKImage* source = Plain(VK_FORMAT_R8G8B8A8_UNORM, 3, 16, 5, 4);
    ASSERT_NE(nullptr, source);
    TransitionImage(*m_Commands, *source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // Dimension and format are the same as the source's, and only the sRGB flag differs. UNORM and
    // sRGB texels have equal size, so the bits can be copied as they are without a blit.
    VKImage* copy = Keep(m_Manager->CreateConvertedCopy(*m_Commands, *source, 5, 4, true));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, copy->GetFormat());
    EXPECT_EQ(4, copy->GetLayers());
    // One copy per mip, each taking all 4 layers at once: 3 commands instead of 12. The last is 16
    // >> 2 = 4 pixels wide.
    ASSERT_EQ(3u, m_Fake.imageCopies.size());
    EXPECT_EQ(4u, m_Fake.imageCopies[2].srcSubresource.layerCount);
    EXPECT_EQ(4u, m_Fake.imageCopies[2].extent.width);
    // The new image is left ready for more writes, so the caller must transition it before
    // sampling. The source is back in its former layout.
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy->GetLayout());
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, source->GetLayout());
    EXPECT_EQ(nullptr, m_Manager->CreateConvertedCopy(*m_Commands, *source, 5, 21, false));
}

// No barrier may name an undefined layout as its new one: an image never used keeps
// the transfer layout it was taken to.
TEST_F(VKImageTransfersTest, FreshImagesAreNotReturnedToUndefined)
{
    StartDevice();
    // Plain and not Sampled, so that both images are still in the undefined layout when the
    // transfers start.
    VKImage* fresh = Plain(VK_FORMAT_R8G8B8A8_UNORM);
    VKImage* other = Plain(VK_FORMAT_R8G8B8A8_UNORM);
    fresh->ClearColor(*m_Commands, VkClearColorValue{});
    const uint8_t rows[64] = {};
    m_Manager->UpdateImageRegion(*m_Commands, *other, VKRegionSourceData{rows, 16, 4}, 0, 0, 0, VkExtent3D{4, 4, 1});
    // Covers both the clear and the region update, as the barrier list was last emptied in
    // StartDevice.
    for (const VkImageMemoryBarrier& barrier : m_Fake.imageBarriers)
        EXPECT_NE(VK_IMAGE_LAYOUT_UNDEFINED, barrier.newLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, fresh->GetLayout());
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, other->GetLayout());
}
}

namespace
{
// Every upload and transfer on lavapipe under the validation layer: nothing may be
// reported, and what the GPU wrote reads back.
TEST(VKImageTransfersOnLavapipe, UploadsAndTransfersPassValidation)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    VKImageManager& manager = *vk.GetImageManager();
    VKCommandBuffer& commands = *vk.GetPrimaryCommandBuffer();
    // The device may already be recording; beginning a second time is not allowed.
    if (commands.GetCurrent() == VK_NULL_HANDLE)
        commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    std::vector<VKImage*> images;
    // Collects each image for the release at the end. The staging copy is only recorded here and
    // runs when the device finishes rendering.
    auto upload = [&](int32_t dimension, const void* data, int32_t count, uint32_t size, int32_t format, int32_t mips) {
        VKImage* image = manager.CreateTextureWithData(commands, dimension, VKTextureSourceData{data, count},
            VkExtent3D{size, size, 1}, format, false, mips, 0);
        if (image != nullptr)
            images.push_back(image);
        return image;
    };

    // Sized for the largest upload, the cube: 6 faces of 4-byte pixels with levels of 8 x 8, 4 x
    // 4, 2 x 2 and 1 x 1, or 6 * 4 * 85 = 2040 bytes. The 2D uploads read only the start of it.
    std::vector<uint8_t> pixels(6 * 4 * (64 + 16 + 4 + 1));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    VKImage* rgba = upload(2, pixels.data(), 1, 8, 4, 4);
    VKImage* rgb = upload(2, pixels.data(), 1, 8, 3, 1);
    VKImage* cube = upload(4, pixels.data(), 6, 8, 4, 4);
    uint8_t blocks[3 * 16];
    for (int level = 0; level < 3; ++level)
        memcpy(blocks + level * 16, kRedDXT5Block, 16);
    VKImage* dxt5 = upload(2, blocks, 1, 4, 12, 3);
    // Reads just the first 8 bytes, one BC1 block for a 1 x 1 image.
    VKImage* bc1 = upload(2, blocks, 1, 1, 10, 1);
    ASSERT_TRUE(rgba != nullptr && rgb != nullptr && cube != nullptr && dxt5 != nullptr && bc1 != nullptr);

    GenerateMips(commands, *cube, 2);
    // Rewrites mips 1 to 3 from mip 0 and leaves mip 0 alone, which the comparison at the end
    // depends on.
    GenerateAllLayerMips(commands, *rgba);
    VKImage* copy = manager.CreateConvertedCopy(commands, *rgba, 2, 4, true);
    ASSERT_NE(nullptr, copy);
    images.push_back(copy);
    // The copy is still in the transfer layout from its creation, so this also covers a
    // destination that was not in the shader-read layout.
    CopyOrBlitImageAllMips(commands, *rgba, *copy);
    CopyOrBlitImageRegion(commands, *rgba, 0, 1, VkOffset3D{}, VkExtent3D{8, 8, 1}, *rgb, 0, 0, VkOffset3D{});
    const uint8_t row[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The two pixels end exactly at the right and bottom edge of the 8 x 8 level, the last
    // position where the region fits.
    manager.UpdateImageRegion(commands, *rgba, VKRegionSourceData{row, 8, 1}, 0, 6, 7, VkExtent3D{2, 1, 1});
    cube->ClearColor(commands, VkClearColorValue{{0.0f, 0.5f, 1.0f, 1.0f}});
    VKBufferResource* readback = ReadbackImage(commands, *rgba, *vk.GetBufferAllocator(), VkOffset3D{}, VkExtent3D{8, 8, 1});
    ASSERT_NE(nullptr, readback);
    // Until now the commands were only recorded. The readback memory must not be read before they
    // have been submitted and completed.
    vk.FinishRendering();

    // Mip 0 as uploaded, with the two updated pixels at (6, 7) and (7, 7).
    readback->Invalidate(0, UINT64_MAX);
    // Invalidating first matters on memory that is not coherent, where the CPU could otherwise
    // still see old contents.
    const uint8_t* read = static_cast<const uint8_t*>(readback->GetAllocation()->mapped);
    ASSERT_NE(nullptr, read);
    std::vector<uint8_t> expected(pixels.begin(), pixels.begin() + 256);
    // Pixel (6, 7) starts at byte (7 * 8 + 6) * 4 = 248, so the 8 new bytes fill the end of the
    // 256-byte level.
    memcpy(expected.data() + (7 * 8 + 6) * 4, row, 8);
    EXPECT_EQ(expected, std::vector<uint8_t>(read, read + 256));
    DeferredReleaseNode::Release(readback);
    for (VKImage* image : images)
        DeferredReleaseNode::Release(image);
    lavapipe.Finish();
}
}
