/*
 * Checks how images, their views and the framebuffers built from them are created, shared and
 * destroyed, using a scripted driver that records each create info and barrier. The VKImageTest
 * fixture fills the fake first, then loads the entry points, the format table and the global caps,
 * and last builds the framebuffer cache and the manager that points to it. Images go through Keep
 * so that TearDown can release them and then require that no image, view, framebuffer or memory is
 * left alive. VKFramebufferCacheTest reuses all of this and adds render pass setups.
 */
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
// Images, views and framebuffers over the scripted driver: one device-local and one
// host-visible memory type, every format feature.
class VKImageTest : public ::testing::Test
{
protected:
    // Order matters: the fake's GPU, formats and memory types are described before anything
    // queries them, and InitializeVKFormatSupport needs the loaded entry points. The cache is
    // built before the manager, which takes a raw pointer to it.
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, m_Framebuffers.get());
    }

    // Images go first, while the manager and the framebuffer cache still exist, and the cache goes
    // after the manager that points to it. The live counts mean something only when all three are
    // gone. The caps and the format table are global, so they are reset here or the next test
    // would inherit them.
    void TearDown() override
    {
        for (VKImage* image : m_Images)
            DeferredReleaseNode::Release(image);
        m_Images.clear();
        m_Manager.reset();
        m_Framebuffers.reset();
        EXPECT_EQ(0, m_Fake.liveImages);
        EXPECT_EQ(0, m_Fake.liveImageViews);
        EXPECT_EQ(0, m_Fake.liveFramebuffers);
        EXPECT_EQ(0, m_Fake.liveMemory);
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

    // Hands the image to TearDown for release and returns it unchanged. Null passes through
    // without being listed, so a creation that is expected to fail can be wrapped too. The list
    // keeps creation order, and SubViewsPerMipAndSlice indexes it by that order.
    VKImage* Keep(VKImage* image)
    {
        if (image != nullptr)
            m_Images.push_back(image);
        return image;
    }

    // Builds a square, sampled colour target of format 0 without sRGB, already registered with
    // Keep. Callers must not release the result themselves, or TearDown would release it twice.
    VKImage* ColorTarget(int32_t dimension, int32_t layers, int32_t mips, uint32_t size = 64,
        VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT)
    {
        return Keep(VKImage::CreateColorRenderImage(m_Manager->GetImageEnvironment(), dimension, layers, VkExtent3D{size, size, 1}, 0,
            false, mips, VK_IMAGE_USAGE_SAMPLED_BIT, samples));
    }

    VulkanFake m_Fake;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::vector<VKImage*> m_Images;
};

TEST_F(VKImageTest, SubViewsPerMipAndSlice)
{
    const struct
    {
        const char* name;
        int32_t dimension, layers, mips;
        // One view per mip if there are several mips, plus one per mip and layer if there are
        // several layers. The cube with 3 mips has 3 + 6 * 3 = 21, the cube with 1 mip only its 6
        // faces, and a plain single image none, as its main view is enough.
        size_t subViews;
    } cases[] = {
        {"one mip, one layer", 2, 1, 1, 0},
        {"2D with 4 mips", 2, 1, 4, 4},
        {"cube with 3 mips", 4, 6, 3, 3 + 18},
        {"cube with 1 mip", 4, 6, 1, 6},
        {"2D array of 2 with 2 mips", 5, 2, 2, 2 + 4},
    };
    for (const auto& test : cases)
    {
        VKImage* image = ColorTarget(test.dimension, test.layers, test.mips);
        ASSERT_NE(nullptr, image) << test.name;
        EXPECT_EQ(test.subViews, image->GetSubViews().size()) << test.name;
        EXPECT_NE(VkImageView(VK_NULL_HANDLE), image->GetMainView()) << test.name;
    }

    // The images below are picked by their position in the case table. This one has no sub-views,
    // so GetView answers with the main view whatever face, slice or mip is asked, even mip 2 of an
    // image with one mip.
    VKImage* single = m_Images[0];
    for (int32_t mip : {0, 2})
        EXPECT_EQ(single->GetMainView(), single->GetView(0, 3, 1, mip));
    VKImage* mipped = m_Images[1];
    // Mip views come first in the list, so the index is the mip itself.
    EXPECT_EQ(mipped->GetSubViews()[2], mipped->GetView(0, 0, 0, 2));
    VKImage* cube = m_Images[2];
    // Face views follow the 3 mip views, three per face: face 2 starts at 3 + 2 * 3 = 9 and its
    // mip 1 is at 10, which is 1 + 3 * 3.
    EXPECT_EQ(cube->GetSubViews()[1 + 3 * 3], cube->GetView(0, 2, 0, 1));
    // Face and slice of -1 ask for every layer, which is the mip view and not a face view.
    EXPECT_EQ(cube->GetSubViews()[1], cube->GetView(0, -1, -1, 1));
    // The face views are 2D views of one mip and one layer, face-major.
    const VkImageViewCreateInfo& faceTwoMipOne = m_Fake.viewsCreated[1 + 5 + 1 + 3 + 2 * 3 + 1];
    // The index counts all views made so far: 1 for the first image, 5 for the second (main and 4
    // mips), then the cube's main view, its 3 mip views, 2 * 3 views of faces 0 and 1, and one for
    // mip 0 of face 2. That makes 17.
    EXPECT_EQ(VK_IMAGE_VIEW_TYPE_2D, faceTwoMipOne.viewType);
    EXPECT_EQ(1u, faceTwoMipOne.subresourceRange.baseMipLevel);
    EXPECT_EQ(2u, faceTwoMipOne.subresourceRange.baseArrayLayer);
    // Vulkan allows a cube view only on an image created with this flag.
    EXPECT_EQ(VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, m_Fake.imagesCreated[2].flags);
}

TEST_F(VKImageTest, DepthAndStorageViews)
{
    VKImage* depth = Keep(VKImage::CreateDepthRenderImage(m_Manager->GetImageEnvironment(), 2, 1, VkExtent3D{32, 32, 1}, 2, false, 1, 0,
        VK_SAMPLE_COUNT_1_BIT));
    ASSERT_NE(nullptr, depth);
    // The depth format comes from the caps that SetUp filled in, not from the format argument
    // alone.
    EXPECT_EQ(VK_FORMAT_D24_UNORM_S8_UINT, depth->GetFormat());
    EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT), depth->GetAspect());
    ASSERT_NE(VkImageView(VK_NULL_HANDLE), depth->GetDepthView());
    // Kind 1 asks GetView for the depth view. The main view covers depth and stencil, but a shader
    // may read only one aspect through a view, hence the separate depth-only one, created last.
    EXPECT_EQ(depth->GetDepthView(), depth->GetView(1, 0, 0, 0));
    EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT), m_Fake.viewsCreated.back().subresourceRange.aspectMask);

    VKImage* color = ColorTarget(2, 1, 1);
    // A colour image has no depth view, so kind 1 falls back to the main view. Kind 2, the storage
    // view, has no such fallback: without storage usage the answer is null.
    EXPECT_EQ(color->GetMainView(), color->GetView(1, 0, 0, 0));
    EXPECT_EQ(VkImageView(VK_NULL_HANDLE), color->GetView(2, 0, 0, 0));

    // sRGB storage: a linear image read through an sRGB view.
    VKImage* storage = Keep(VKImage::CreateColorRenderImage(m_Manager->GetImageEnvironment(), 2, 1, VkExtent3D{8, 8, 1}, 0, true, 1,
        VK_IMAGE_USAGE_STORAGE_BIT, VK_SAMPLE_COUNT_1_BIT));
    ASSERT_NE(nullptr, storage);
    // The image itself is linear while GetFormat reports the sRGB format it is read as. A view in
    // a format other than the image's own requires the mutable-format flag.
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, m_Fake.imagesCreated.back().format);
    EXPECT_EQ(VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT, m_Fake.imagesCreated.back().flags);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, storage->GetFormat());
    EXPECT_NE(VkImageView(VK_NULL_HANDLE), storage->GetView(2, 0, 0, 0));
}

TEST_F(VKImageTest, MemoryFallsBackAndAnImageWithoutMemoryOrRefusedIsNotReported)
{
    // Only the host type fits: the optimal image takes it without the device-local bit.
    m_Fake.imageRequirements = VkMemoryRequirements{4096, 256, 0x2};
    VKImage* image = ColorTarget(2, 1, 1);
    ASSERT_NE(nullptr, image);
    // Mask 0x2 permits type 1 alone, which SetUp made host-visible.
    EXPECT_EQ(1u, image->GetMemory().memoryTypeIndex);

    LogCapture capture;
    // Mask 0x4 permits only type 2, and the fake has just types 0 and 1, so no memory can be
    // found.
    m_Fake.imageRequirements = VkMemoryRequirements{4096, 256, 0x4};
    const int before = m_Fake.liveImages;
    EXPECT_EQ(nullptr, ColorTarget(2, 1, 1));
    // Memory requirements are known only once the VkImage exists, so this failure comes after
    // creation and the image has to be destroyed again. The count would be one higher if it
    // leaked.
    EXPECT_EQ(before, m_Fake.liveImages);
    // The driver's refusal of the image itself is the caller's null too.
    m_Fake.imageRequirements = VkMemoryRequirements{4096, 256, 0x2};
    m_Fake.createImageResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    EXPECT_EQ(nullptr, ColorTarget(2, 1, 1));
    EXPECT_EQ(before, m_Fake.liveImages);
    m_Fake.createImageResult = VK_SUCCESS;
    // Image creation is not among the reported calls: no Vulkan error line, and no
    // invented result for memory that is not a Vulkan call's.
    EXPECT_EQ(0u, capture.Printed().size());
}

TEST_F(VKImageTest, ACopyTakesTheSourcesShapeWithTransferUsage)
{
    // Four samples on the source, so that the single-sampled result further down is seen to be the
    // copy's own choice and not taken over.
    VKImage* source = ColorTarget(kVKImageDimensionCube, 6, 3, 32, VK_SAMPLE_COUNT_4_BIT);
    ASSERT_NE(nullptr, source);
    VKImage* copy = Keep(VKImage::CreateCopyOf(m_Manager->GetImageEnvironment(), *source, VK_IMAGE_TILING_OPTIMAL));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(source->GetDimension(), copy->GetDimension());
    EXPECT_EQ(source->GetFormat(), copy->GetFormat());
    EXPECT_EQ(6, copy->GetLayers());
    EXPECT_EQ(3, copy->GetMips());
    EXPECT_EQ(32u, copy->GetExtent().width);
    EXPECT_EQ(VK_SAMPLE_COUNT_1_BIT, copy->GetSamples());
    // The source's sampled usage is not carried over; a copy is only read and written by
    // transfers.
    EXPECT_EQ(VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT), copy->GetUsage());
    EXPECT_NE(0u, m_Fake.imagesCreated.back().flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
    EXPECT_NE(VK_NULL_HANDLE, copy->GetView(0, -1, -1, 0));

    // A format that cannot be rendered to with the tiling gets no copy.
    ResetVKFormatSupportForTests();
    // The fields are linear, optimal and buffer features, so the format can now be sampled with
    // optimal tiling and do nothing with linear. Neither tiling can be rendered to. The table was
    // reset above because it is read from the driver by InitializeVKFormatSupport.
    m_Fake.formatProperties[source->GetFormat()] = VkFormatProperties{0, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0};
    InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
    const size_t created = m_Fake.imagesCreated.size();
    EXPECT_EQ(nullptr, VKImage::CreateCopyOf(m_Manager->GetImageEnvironment(), *source, VK_IMAGE_TILING_OPTIMAL));
    EXPECT_EQ(nullptr, VKImage::CreateCopyOf(m_Manager->GetImageEnvironment(), *source, VK_IMAGE_TILING_LINEAR));
    // Both refusals come before any image is requested from the driver.
    EXPECT_EQ(created, m_Fake.imagesCreated.size());
}

TEST_F(VKImageTest, TransitionsRecordBarriersAndTheNewState)
{
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    commands.Reset(1);
    commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    VKImage* cube = ColorTarget(4, 6, 2);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, cube->GetLayout());

    m_Fake.imageBarriers.clear();
    // The return value is the access mask that goes with the new layout. The image remembers it,
    // as GetAccess shows below, and the next barrier uses it as its source mask.
    EXPECT_EQ(0x180u, TransitionImage(commands, *cube, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT));
    {
        // Records one barrier here and a second one at the closing brace, which takes the image
        // back to the layout it had before.
        ScopedImageLayout scoped(commands, *cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, cube->GetLayout());
    }
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, cube->GetLayout());
    EXPECT_EQ(0x180u, cube->GetAccess());
    // Moves only face 3, mip 1. The image records a single layout for all its subresources, so
    // this form leaves that record alone and the caller states the old layout and access itself.
    TransitionImageRange(commands, *cube, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0x180, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 3, 0, 1);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, cube->GetLayout());
    commands.End();

    // One whole-image barrier, two from the scope and one for the range.
    ASSERT_EQ(4u, m_Fake.imageBarriers.size());
    const VkImageMemoryBarrier& first = m_Fake.imageBarriers[0];
    EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, first.oldLayout);
    // Nothing has been written in an undefined layout, so there is no earlier access to wait for.
    EXPECT_EQ(0u, first.srcAccessMask);
    EXPECT_EQ(0x180u, first.dstAccessMask);
    // A whole-image transition covers all 6 faces and both mips.
    EXPECT_EQ(6u, first.subresourceRange.layerCount);
    EXPECT_EQ(2u, first.subresourceRange.levelCount);
    const VkImageMemoryBarrier& back = m_Fake.imageBarriers[2];
    EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back.oldLayout);
    EXPECT_EQ(0x800u, back.srcAccessMask);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, back.newLayout);
    const VkImageMemoryBarrier& range = m_Fake.imageBarriers[3];
    EXPECT_EQ(3u, range.subresourceRange.baseArrayLayer);
    EXPECT_EQ(1u, range.subresourceRange.layerCount);
    EXPECT_EQ(1u, range.subresourceRange.baseMipLevel);
    EXPECT_EQ(1u, range.subresourceRange.levelCount);
}

TEST_F(VKImageTest, ComputeBuffersKeepTheFirstRegistration)
{
    // Two distinct addresses of fixture members, not real buffers. The manager may store, compare
    // and return them but must never read through them.
    BufferVK* first = reinterpret_cast<BufferVK*>(&m_Fake);
    BufferVK* second = reinterpret_cast<BufferVK*>(&m_Images);
    EXPECT_EQ(nullptr, m_Manager->RegisterComputeBuffer(7, first));
    // A second registration under the same id returns the buffer already there and does not
    // replace it. Null therefore means that the id was free.
    EXPECT_EQ(first, m_Manager->RegisterComputeBuffer(7, second));
    EXPECT_EQ(first, m_Manager->FindComputeBuffer(7));
    m_Manager->UnregisterComputeBuffer(7);
    EXPECT_EQ(nullptr, m_Manager->FindComputeBuffer(7));
}

// Tests of the framebuffer cache on top of the image fixture, including its leak checks.
// Framebuffers hold image views, so both are made from the same manager and cache.
class VKFramebufferCacheTest : public VKImageTest
{
protected:
    // Attachments keep the order of the list, which becomes the order of the framebuffer's views.
    // The list must not be longer than the setup's attachment array.
    VKRenderPassSetup Pass(std::initializer_list<VKFramebufferAttachment> attachments)
    {
        VKRenderPassSetup pass;
        for (const VKFramebufferAttachment& attachment : attachments)
            pass.attachments[pass.attachmentCount++] = attachment;
        return pass;
    }

    // The same handle goes into every lookup, so differences between framebuffers come from the
    // attachments alone.
    VkRenderPass m_RenderPass = reinterpret_cast<VkRenderPass>(uintptr_t(0xABC));
};

TEST_F(VKFramebufferCacheTest, EqualAttachmentsShareAFramebuffer)
{
    VKImage* color = ColorTarget(2, 1, 3);
    VKImage* other = ColorTarget(2, 1, 1);
    VKFramebufferSetup setup;
    // In an attachment the third value is the mip, the fifth the slice and the last the store
    // action.
    const VkFramebuffer mip0 = m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{color, nullptr, 0, 0, 0, 0}}), m_RenderPass, 0);
    ASSERT_NE(VkFramebuffer(VK_NULL_HANDLE), mip0);
    EXPECT_EQ(64u, setup.width);
    EXPECT_EQ(1u, setup.count);
    // A hit: the driver's creation count stays at 1.
    EXPECT_EQ(mip0, m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{color, nullptr, 0, 0, 0, 0}}), m_RenderPass, 0));
    EXPECT_EQ(1, m_Fake.framebuffersCreated);
    // Another mip: other views and size.
    const VkFramebuffer mip1 = m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{color, nullptr, 1, 0, 0, 0}}), m_RenderPass, 0);
    EXPECT_NE(mip0, mip1);
    // The setup takes the size of the chosen mip, 64 >> 1 = 32.
    EXPECT_EQ(32u, setup.width);
    m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{other, nullptr, 0, 0, 0, 0}, {color, nullptr, 0, 0, 0, 0}}), m_RenderPass, 0);
    EXPECT_EQ(3u, m_Framebuffers->GetFramebufferCount());

    // The view of color's mip 0 is in the first and the last framebuffer, at either position.
    m_Framebuffers->RemoveImageView(color->GetView(0, 0, 0, 0));
    // Of the three framebuffers only the one for mip 1 remains. One kept with the removed view
    // would refer to a view that may be destroyed.
    EXPECT_EQ(1u, m_Framebuffers->GetFramebufferCount());
    EXPECT_EQ(1, m_Fake.liveFramebuffers);
    m_Framebuffers->ReleaseSetup(nullptr, setup);
    EXPECT_EQ(VkFramebuffer(VK_NULL_HANDLE), setup.framebuffer);
    EXPECT_EQ(0u, setup.count);
}

TEST_F(VKFramebufferCacheTest, ResolveViewsFollowThePlainOnesAndLayersFollowTheSlice)
{
    VKImage* multisampled = ColorTarget(2, 1, 1, 64, VK_SAMPLE_COUNT_4_BIT);
    VKImage* resolve = ColorTarget(2, 1, 1);
    VKImage* depth = Keep(VKImage::CreateDepthRenderImage(m_Manager->GetImageEnvironment(), 2, 1, VkExtent3D{64, 64, 1}, 2, false, 1, 0,
        VK_SAMPLE_COUNT_4_BIT));
    VKFramebufferSetup setup;
    m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{multisampled, resolve, 0, 0, 0, 1}, {depth, nullptr, 0, 0, 0, 0}}), m_RenderPass, 0);
    ASSERT_EQ(1u, m_Fake.framebufferAttachments.size());
    // A render pass names its attachments by index. The resolve view goes behind all plain ones,
    // at index 2, so that depth stays at index 1 whether or not the colour resolves.
    const std::vector<VkImageView> expected = {multisampled->GetMainView(), depth->GetMainView(), resolve->GetMainView()};
    EXPECT_EQ(expected, m_Fake.framebufferAttachments[0]);
    // Store action 0 keeps no resolve view.
    m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{multisampled, resolve, 0, 0, 0, 0}}), m_RenderPass, 0);
    EXPECT_EQ(1u, m_Fake.framebufferAttachments.back().size());

    VKImage* array = ColorTarget(5, 4, 1);
    // Slice -1 takes all four layers and slice 2 a single one, so the two must not share a
    // framebuffer. With the two passes above that makes 4 created.
    m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{array, nullptr, 0, 0, -1, 0}}), m_RenderPass, 0);
    m_Framebuffers->GetFramebuffer(setup, nullptr, Pass({{array, nullptr, 0, 0, 2, 0}}), m_RenderPass, 0);
    EXPECT_EQ(4, m_Fake.framebuffersCreated);
}

TEST_F(VKFramebufferCacheTest, AMissingViewOrARefusedFramebufferIsNotCached)
{
    LogCapture capture;
    VKImage* color = ColorTarget(2, 1, 1);
    VKFramebufferSetup setup;
    // An attachment without an image: no framebuffer with too few attachments.
    VKRenderPassSetup missing = Pass({{color, nullptr, 0, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0, 0}});
    // Asked twice on purpose: both calls fail without reaching the driver, yet the message is
    // printed only once.
    EXPECT_EQ(VkFramebuffer(VK_NULL_HANDLE), m_Framebuffers->GetFramebuffer(setup, nullptr, missing, m_RenderPass, 0));
    EXPECT_EQ(VkFramebuffer(VK_NULL_HANDLE), m_Framebuffers->GetFramebuffer(setup, nullptr, missing, m_RenderPass, 0));
    EXPECT_EQ(0, m_Fake.framebuffersCreated);
    EXPECT_EQ(0u, m_Framebuffers->GetFramebufferCount());
    EXPECT_EQ(1u, capture.CountMessages("Missing Vulkan framebuffer attachment image?"));

    m_Fake.createFramebufferResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    const VKRenderPassSetup pass = Pass({{color, nullptr, 0, 0, 0, 0}});
    EXPECT_EQ(VkFramebuffer(VK_NULL_HANDLE), m_Framebuffers->GetFramebuffer(setup, nullptr, pass, m_RenderPass, 0));
    EXPECT_EQ(0u, m_Framebuffers->GetFramebufferCount());
    // Framebuffer creation is not among the reported calls.
    const auto reports = std::count_if(capture.Printed().begin(), capture.Printed().end(),
        [](const std::string& line) { return line.find("Vulkan error") == 0; });
    // The missing-image message is still in the capture, so lines are counted by their prefix
    // instead of expecting none.
    EXPECT_EQ(0, reports);
    // Once the driver agrees, the same pass gets its framebuffer.
    m_Fake.createFramebufferResult = VK_SUCCESS;
    // Had the null handle been cached, this lookup would return it.
    EXPECT_NE(VkFramebuffer(VK_NULL_HANDLE), m_Framebuffers->GetFramebuffer(setup, nullptr, pass, m_RenderPass, 0));
    EXPECT_EQ(1u, m_Framebuffers->GetFramebufferCount());
}
}
