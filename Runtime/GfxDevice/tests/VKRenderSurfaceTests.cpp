/*
 * Takes Vulkan render surfaces through creation, binding as attachments or descriptors, resizing
 * and release. Most tests run on a scripted driver and compare the calls and barriers it recorded;
 * the last two run whole frames on lavapipe. Creating a surface may give it an image of its own, a
 * texture entered in the ID table, both or neither, and the later steps depend on which it has.
 * The fixture's tests share an image manager, a texture table and a command buffer that is already
 * recording. Surfaces that got images are released before teardown, which expects no live image or
 * memory.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// Render surfaces over the scripted driver, recording straight into a primary buffer.
class VKRenderSurfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        // Both types are device local, but only the second is lazily allocated, which is the kind
        // of memory a transient attachment of a memoryless surface can use.
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        // Reads format support from the fake GPU, so the GPU and its formats have to be scripted
        // before this point.
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        // The caps and the format support are global state shared with other tests, which is why
        // TearDown resets both.
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;
        GetGraphicsCapsVK().hasMemorylessRenderSurfaces = true;
        // The manager is given a raw pointer to the framebuffer cache, so the cache is made before
        // it and destroyed after it.
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, m_Framebuffers.get());
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        // Creating and binding surfaces record clears and barriers directly, so the buffer has to
        // be open before a test starts.
        m_Commands->Reset(0);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        // Drops the calls made by the setup itself, so that counts and indices in a test refer to
        // its own commands.
        m_Fake.calls.clear();
    }

    void TearDown() override
    {
        m_Table.reset();
        m_Commands->End();
        m_Commands.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        // Read once the table, the buffer and the manager are gone, so an image counted here has
        // outlived everything in the fixture that could own it. A surface that a test forgot to
        // release can show up this way.
        EXPECT_EQ(0, m_Fake.liveImages);
        EXPECT_EQ(0, m_Fake.liveMemory);
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

    // Only fills in the description; no image exists until one of the create functions is called
    // with it. Texture ID 0 stands for a surface without a texture.
    RenderSurfaceVK Surface(TextureID texture, int32_t samples, uint32_t flags, bool color = true) const
    {
        RenderSurfaceVK surface = {};
        surface.textureID = texture;
        surface.width = 64;
        surface.height = 32;
        surface.depth = 1;
        surface.samples = samples;
        surface.flags = flags;
        surface.dimension = 2;
        surface.colorSurface = color;
        return surface;
    }

    // Recorded calls are text with the arguments after the name, so a match at position 0 is
    // enough. A name that begins another command's name would count both.
    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.calls)
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Declared first and therefore destroyed last, after the objects below that call into it. This
    // also holds when SetUp stops at a failed assertion.
    VulkanFake m_Fake;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::unique_ptr<TextureIdTable> m_Table = std::make_unique<TextureIdTable>();
};

TEST_F(VKRenderSurfaceTest, SampleCounts)
{
    // Counts between powers of two go up, 3 to 4 and 33 to 64, and 0 is treated as one sample.
    const struct
    {
        int32_t samples;
        VkSampleCountFlagBits bit;
    } cases[] = {{0, VK_SAMPLE_COUNT_1_BIT}, {1, VK_SAMPLE_COUNT_1_BIT}, {2, VK_SAMPLE_COUNT_2_BIT}, {3, VK_SAMPLE_COUNT_4_BIT},
        {5, VK_SAMPLE_COUNT_8_BIT}, {32, VK_SAMPLE_COUNT_32_BIT}, {33, VK_SAMPLE_COUNT_64_BIT}};
    for (const auto& test : cases)
        EXPECT_EQ(test.bit, ToVkSampleCount(test.samples)) << test.samples;
}

TEST_F(VKRenderSurfaceTest, MultisampledTexturesResolveIntoTheirTexture)
{
    // Four samples without the multisampled-texture flag need two images: one with four samples to
    // draw into, and the texture's own with one sample to resolve into.
    RenderSurfaceVK surface = Surface(5, 4, 0);
    ASSERT_TRUE(CreateColorSurfaceVK(surface, *m_Commands, *m_Manager, *m_Table, 0));
    ASSERT_NE(nullptr, surface.ownImage);
    ASSERT_NE(nullptr, surface.texture);
    EXPECT_EQ(surface.texture, m_Table->Find(5));
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, surface.ownImage->GetSamples());
    EXPECT_EQ(VK_SAMPLE_COUNT_1_BIT, surface.texture->GetImage()->GetSamples());
    const VKSurfaceKeyInfo info = DescribeRenderSurfaceVK(surface);
    EXPECT_EQ(surface.ownImage, info.image);
    EXPECT_EQ(surface.texture->GetImage(), info.resolveImage);
    EXPECT_TRUE(info.hasResolveTarget);
    EXPECT_EQ(4u, info.samples);
    // What is rendered into starts transparent black.
    EXPECT_EQ(1u, Count("vkCmdClearColorImage"));
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, surface.ownImage->GetLayout());

    // One sample: the texture's image alone, cleared.
    RenderSurfaceVK single = Surface(6, 1, kSurfaceCreateMipmap);
    // Starts the count again, so the single clear expected below belongs to this surface.
    m_Fake.calls.clear();
    ASSERT_TRUE(CreateColorSurfaceVK(single, *m_Commands, *m_Manager, *m_Table, 0));
    EXPECT_EQ(nullptr, single.ownImage);
    ASSERT_NE(nullptr, GetSurfaceImage(single));
    // The longer side decides: 64 halves through 32, 16, 8, 4 and 2 down to 1, which makes seven
    // levels.
    EXPECT_EQ(7, GetSurfaceImage(single)->GetMips());
    EXPECT_EQ(nullptr, DescribeRenderSurfaceVK(single).resolveImage);
    EXPECT_EQ(1u, Count("vkCmdClearColorImage"));

    ReleaseSurfaceVK(surface, *m_Table);
    ReleaseSurfaceVK(single, *m_Table);
    // Release also takes the texture's ID out of the table, so looking it up finds nothing
    // afterwards.
    EXPECT_EQ(nullptr, m_Table->Find(5));
    EXPECT_EQ(0u, m_Table->GetCount());
}

// What the XR device was told of new surfaces.
struct XRSurfaceNotice
{
    // Counted rather than flagged, so a surface announced twice fails the test as well.
    int calls = 0;
    RenderSurfaceBase* surface = nullptr;
    void* textureImage = nullptr;
    void* surfaceImage = nullptr;
};
// Global because the handler is a plain function pointer and carries no context of its own.
XRSurfaceNotice s_XRNotice;

void RecordXRSurfaceNotice(RenderSurfaceBase* surface, void* textureImage, void* surfaceImage)
{
    ++s_XRNotice.calls;
    s_XRNotice.surface = surface;
    s_XRNotice.textureImage = textureImage;
    s_XRNotice.surfaceImage = surfaceImage;
}

TEST_F(VKRenderSurfaceTest, XRDeviceHearsOfItsTextureSurfaces)
{
    // The handler is installed globally, so it has to be taken out again before the test ends.
    SetVRSurfaceTextureHandler(RecordXRSurfaceNotice);
    const struct
    {
        const char* name;
        TextureID texture;
        int32_t samples;
        uint32_t flags;
        // Expected only when the flag is set and the surface really has a texture; the last two
        // rows carry the flag but end up without one.
        bool told;
        bool ownImage;
    } cases[] = {
        {"single-sampled eye texture", 7, 1, kSurfaceCreateAllocatedByVRDevice, true, false},
        {"multisampled, resolving into the texture", 8, 4, kSurfaceCreateAllocatedByVRDevice, true, true},
        {"multisampled texture", 9, 4, kSurfaceCreateAllocatedByVRDevice | kSurfaceCreateMultisampledTexture, true, false},
        {"no flag", 10, 1, 0, false, false},
        {"no texture", 0, 1, kSurfaceCreateAllocatedByVRDevice, false, true},
        {"memoryless, nothing kept in the texture", 11, 1, kSurfaceCreateAllocatedByVRDevice | kSurfaceCreateMemoryless, false, true},
    };
    for (const auto& test : cases)
    {
        // Clears the previous row's notice, so an untold row cannot pass or fail on old values.
        s_XRNotice = XRSurfaceNotice{};
        RenderSurfaceVK surface = Surface(test.texture, test.samples, test.flags);
        ASSERT_TRUE(CreateColorSurfaceVK(surface, *m_Commands, *m_Manager, *m_Table, 0)) << test.name;
        EXPECT_EQ(test.ownImage, surface.ownImage != nullptr) << test.name;
        EXPECT_EQ(test.told ? 1 : 0, s_XRNotice.calls) << test.name;
        // The count was already checked above. Testing it again skips the pointer comparisons when
        // no notice arrived and there is nothing meaningful to compare.
        if (test.told && s_XRNotice.calls == 1)
        {
            EXPECT_EQ(&surface, s_XRNotice.surface) << test.name;
            ASSERT_NE(nullptr, surface.texture) << test.name;
            EXPECT_EQ(surface.texture->GetImage(), s_XRNotice.textureImage) << test.name;
            EXPECT_NE(nullptr, s_XRNotice.textureImage) << test.name;
            // Null is the expected value in the two rows that draw straight into the texture; only
            // the resolving surface passes an image of its own.
            EXPECT_EQ(surface.ownImage, s_XRNotice.surfaceImage) << test.name;
        }
        ReleaseSurfaceVK(surface, *m_Table);
    }
    SetVRSurfaceTextureHandler(nullptr);
    // Without a handler nobody is told and nothing fails.
    s_XRNotice = XRSurfaceNotice{};
    RenderSurfaceVK surface = Surface(12, 1, kSurfaceCreateAllocatedByVRDevice);
    ASSERT_TRUE(CreateColorSurfaceVK(surface, *m_Commands, *m_Manager, *m_Table, 0));
    EXPECT_EQ(0, s_XRNotice.calls);
    ReleaseSurfaceVK(surface, *m_Table);
}

TEST_F(VKRenderSurfaceTest, DepthSurfaces)
{
    // A depth texture starts at the far plane of reversed depth.
    RenderSurfaceVK shadow = Surface(8, 1, kSurfaceCreateShadowMap, false);
    // The last argument is the depth mode; with 0 a depth surface gets no images, as the resize
    // test shows.
    ASSERT_TRUE(CreateDepthSurfaceVK(shadow, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, shadow.texture);
    EXPECT_EQ(nullptr, shadow.ownImage);
    EXPECT_EQ(1u, Count("vkCmdClearDepthStencilImage"));
    EXPECT_TRUE(HasDepthAspect(GetSurfaceImage(shadow)->GetFormat()));
    // A shadow map's sampler compares (comparison field 0); a plain depth texture's
    // reads the depth itself.
    const auto comparisonField = [](const RenderSurfaceVK& surface) {
        // The comparison field is two bits wide and starts at bit 10 of the sampler key, so a key
        // of 0x400 would give 1.
        return (surface.texture->GetSampler()->GetKey() >> 10) & 3u;
    };
    EXPECT_EQ(0u, comparisonField(shadow));
    RenderSurfaceVK plain = Surface(12, 1, 0, false);
    ASSERT_TRUE(CreateDepthSurfaceVK(plain, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, plain.texture);
    EXPECT_NE(0u, comparisonField(plain));
    // Released at once, so the table count checked further down covers the shadow map alone.
    ReleaseSurfaceVK(plain, *m_Table);

    // Memoryless: a transient image and no texture, nothing to clear.
    m_Table->Reserve(9);
    // The ID was reserved beforehand, as for a texture that is expected to exist, yet creation
    // must leave it without one.
    RenderSurfaceVK memoryless = Surface(9, 1, kSurfaceCreateMemoryless, false);
    m_Fake.calls.clear();
    ASSERT_TRUE(CreateDepthSurfaceVK(memoryless, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, memoryless.ownImage);
    EXPECT_EQ(nullptr, memoryless.texture);
    // Transient usage is what lets the image live in lazily allocated memory, and it rules out the
    // transfer usage that a clear command would need.
    EXPECT_NE(0u, memoryless.ownImage->GetUsage() & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
    EXPECT_EQ(nullptr, m_Table->Find(9));
    // The one entry is the shadow map under ID 8. The reserved ID 9 does not count as a texture.
    EXPECT_EQ(1u, m_Table->GetCount());
    EXPECT_EQ(0u, Count("vkCmdClearDepthStencilImage"));
    // With no clear to move it, the image still has to reach its attachment layout during
    // creation, ready for a pass.
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, memoryless.ownImage->GetLayout());

    // Surfaces without device resources, and depth formats asked of colour surfaces.
    RenderSurfaceVK none = Surface(10, 1, kSurfaceCreateNoStorage);
    // Creation reports success although no image is made, so a true result does not promise one;
    // GetSurfaceImage tells the difference.
    EXPECT_TRUE(CreateColorSurfaceVK(none, *m_Commands, *m_Manager, *m_Table, 0));
    RenderSurfaceVK depthAsColor = Surface(11, 1, 0);
    EXPECT_TRUE(CreateColorSurfaceVK(depthAsColor, *m_Commands, *m_Manager, *m_Table, 1));
    EXPECT_EQ(nullptr, GetSurfaceImage(none));
    EXPECT_EQ(nullptr, GetSurfaceImage(depthAsColor));

    // Only these two still hold images. The surfaces without storage have nothing to give back.
    ReleaseSurfaceVK(shadow, *m_Table);
    ReleaseSurfaceVK(memoryless, *m_Table);
}

// An attachment of a texture's mip holds just that sub-range in the attachment
// layout for the pass; its release returns it to the layout the image records.
TEST_F(VKRenderSurfaceTest, TextureAttachmentsHoldTheirSubRangeForThePass)
{
    RenderSurfaceVK color = Surface(12, 1, kSurfaceCreateMipmap);
    // An 8 by 8 surface has the mips 8, 4, 2 and 1, so the valid levels are 0 to 3.
    color.width = 8;
    color.height = 8;
    RenderSurfaceVK depth = Surface(13, 1, 0, false);
    ASSERT_TRUE(CreateColorSurfaceVK(color, *m_Commands, *m_Manager, *m_Table, 0));
    ASSERT_TRUE(CreateDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, color.texture);
    ASSERT_NE(nullptr, depth.texture);
    VKImage& colorImage = *color.texture->GetImage();
    ASSERT_EQ(4, colorImage.GetMips());
    const struct
    {
        RenderSurfaceVK* surface;
        // The requested level may lie outside the image and is clamped: 7 binds mip 3 and -2 binds
        // mip 0.
        int32_t mip;
        int32_t boundMip;
        VkImageLayout layout;
        VkPipelineStageFlags stages;
    } cases[] = {
        {&color, 7, 3, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {&color, -2, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {&color, 2, 2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {&depth, 0, 0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT},
    };
    for (const auto& test : cases)
    {
        VKImage& image = *test.surface->texture->GetImage();
        // The layout the texture rests in between passes. It must differ from the attachment
        // layout, or binding would need no transition and the barrier checks below would have
        // nothing to see.
        const VkImageLayout recorded = image.GetLayout();
        ASSERT_NE(test.layout, recorded);
        // Both lists are emptied so that entry 0 is the barrier of the bind and entry 1 that of
        // the release.
        m_Fake.calls.clear();
        m_Fake.imageBarriers.clear();
        AttachmentBindingVK binding;
        BindSurfaceAttachment(binding, *test.surface, *m_Commands, 0, 0, 0, test.mip);
        EXPECT_EQ(&image, binding.image) << test.mip;
        EXPECT_EQ(test.boundMip, binding.mip) << test.mip;
        EXPECT_EQ(image.GetView(0, 0, 0, test.boundMip), AttachmentView(binding));
        EXPECT_EQ(test.layout, binding.layout);
        // The image records one layout for all its levels. Only one mip has moved, so changing the
        // record would be wrong for the others, and the release needs the old value to return to.
        EXPECT_EQ(recorded, image.GetLayout()) << "the image's recorded layout stays";
        ASSERT_EQ(1u, m_Fake.imageBarriers.size());
        const VkImageMemoryBarrier& hold = m_Fake.imageBarriers[0];
        EXPECT_EQ(recorded, hold.oldLayout);
        EXPECT_EQ(test.layout, hold.newLayout);
        // The range has to use the clamped level, not the requested one, and cover a single mip so
        // the rest stay readable.
        EXPECT_EQ(uint32_t(test.boundMip), hold.subresourceRange.baseMipLevel);
        EXPECT_EQ(1u, hold.subresourceRange.levelCount);
        // The recorded call begins with the source and destination stage masks in decimal. Cutting
        // it at " memory" compares those two and ignores the barrier counts that follow.
        EXPECT_EQ("vkCmdPipelineBarrier " + std::to_string(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT) + " " + std::to_string(test.stages),
            m_Fake.calls[0].substr(0, m_Fake.calls[0].find(" memory")));

        ReleaseAttachmentBinding(binding, *m_Commands);
        ASSERT_EQ(2u, m_Fake.imageBarriers.size());
        const VkImageMemoryBarrier& back = m_Fake.imageBarriers[1];
        // The release mirrors the bind: the old and new layouts swap places and the same single
        // mip is named.
        EXPECT_EQ(test.layout, back.oldLayout);
        EXPECT_EQ(recorded, back.newLayout);
        EXPECT_EQ(hold.dstAccessMask, back.srcAccessMask);
        EXPECT_EQ(uint32_t(test.boundMip), back.subresourceRange.baseMipLevel);
        EXPECT_EQ(1u, back.subresourceRange.levelCount);
        // Readable for a draw's vertex shader as well as its fragment shader.
        EXPECT_EQ("vkCmdPipelineBarrier 7936 " + std::to_string(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT),
            m_Fake.calls[1].substr(0, m_Fake.calls[1].find(" memory")));
        // Release also empties the binding, which is how the second release below finds nothing to
        // move back.
        EXPECT_EQ(nullptr, binding.image);
        EXPECT_EQ(VK_NULL_HANDLE, AttachmentView(binding));
        EXPECT_EQ(-1, binding.mip);
        // An empty binding releases without a barrier.
        ReleaseAttachmentBinding(binding, *m_Commands);
        EXPECT_EQ(2u, m_Fake.imageBarriers.size());
    }
    ReleaseSurfaceVK(color, *m_Table);
    ReleaseSurfaceVK(depth, *m_Table);
}

// A multisampled surface renders into its own image and resolves into its texture's
// when the device resolves; a memoryless one marks its binding; without images the
// binding is empty.
TEST_F(VKRenderSurfaceTest, SurfaceAndResolveBindings)
{
    // Gets both an image of its own and a texture, so the two bind functions have different images
    // to pick from.
    RenderSurfaceVK multisampled = Surface(14, 4, 0);
    ASSERT_TRUE(CreateColorSurfaceVK(multisampled, *m_Commands, *m_Manager, *m_Table, 0));
    ASSERT_NE(nullptr, multisampled.ownImage);
    AttachmentBindingVK binding;
    AttachmentBindingVK resolve;
    BindSurfaceAttachment(binding, multisampled, *m_Commands, 0, 0, 0, 0);
    BindResolveAttachment(resolve, multisampled, *m_Commands, 0, 0, 0, 0);
    EXPECT_EQ(multisampled.ownImage->GetView(0, 0, 0, 0), AttachmentView(binding));
    // The view is valid while the image pointer stays null. A surface's own image remains in its
    // attachment layout between passes, so there is nothing for a release to return, whereas the
    // resolve binding below does name its image.
    EXPECT_EQ(nullptr, binding.image);
    EXPECT_EQ(0, binding.memoryless);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, multisampled.ownImage->GetLayout());
    EXPECT_EQ(multisampled.texture->GetImage(), resolve.image);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, resolve.layout);
    // Only the resolve binding holds a texture's mip out of its resting layout, so it is the one
    // that has to be released.
    ReleaseAttachmentBinding(resolve, *m_Commands);

    // The capability is read at bind time. With it off, the same surface that just gave a resolve
    // target gives an empty binding.
    GetGraphicsCapsVK().hasMultiSampleAutoResolve = false;
    BindResolveAttachment(resolve, multisampled, *m_Commands, 0, 0, 0, 0);
    EXPECT_EQ(VK_NULL_HANDLE, AttachmentView(resolve));
    GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;

    m_Table->Reserve(15);
    // Has an image of its own but no texture, so it can be drawn into while there is nothing to
    // resolve to.
    RenderSurfaceVK memoryless = Surface(15, 1, kSurfaceCreateMemoryless);
    ASSERT_TRUE(CreateColorSurfaceVK(memoryless, *m_Commands, *m_Manager, *m_Table, 0));
    BindSurfaceAttachment(binding, memoryless, *m_Commands, 0, 0, 0, 0);
    EXPECT_NE(VK_NULL_HANDLE, AttachmentView(binding));
    EXPECT_EQ(1, binding.memoryless);
    BindResolveAttachment(resolve, memoryless, *m_Commands, 0, 0, 0, 0);
    EXPECT_EQ(VK_NULL_HANDLE, AttachmentView(resolve));

    // Never passed to a create function, so it has neither image nor texture and needs no release.
    RenderSurfaceVK none = Surface(16, 1, kSurfaceCreateNoStorage);
    // The binding still holds the memoryless surface from above, and the face, slice and mip
    // passed here are not zero. An empty result must overwrite the former and ignore the latter,
    // leaving face and slice at -1.
    BindSurfaceAttachment(binding, none, *m_Commands, 1, 2, 0, 3);
    EXPECT_EQ(VK_NULL_HANDLE, AttachmentView(binding));
    EXPECT_EQ(nullptr, binding.image);
    EXPECT_EQ(-1, binding.face);
    EXPECT_EQ(-1, binding.slice);
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, binding.layout);

    ReleaseSurfaceVK(multisampled, *m_Table);
    ReleaseSurfaceVK(memoryless, *m_Table);
}

// A depth texture is moved to the shader-read layout when it was left as an
// attachment, or when a stage before the fragment shader samples it; a storage
// image is always made general.
TEST_F(VKRenderSurfaceTest, DepthAndStorageDescriptorInfos)
{
    RenderSurfaceVK depth = Surface(17, 1, kSurfaceCreateShadowMap, false);
    ASSERT_TRUE(CreateDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, 2));
    VKImage& image = *depth.texture->GetImage();
    // A sampler handed in separately from the texture's own; the descriptor has to name this one.
    VKSampler* sampler = m_Manager->GetSamplerForSettings(0x100);
    ASSERT_NE(nullptr, sampler);
    const VkPipelineStageFlags fragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    const VkPipelineStageFlags vertexAndFragment = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | fragment;
    const struct
    {
        VkImageLayout before;
        VkPipelineStageFlags stages;
        // A texture that is already readable needs no barrier for the fragment shader alone, but
        // adding the vertex stage to the same layout costs one.
        size_t barriers;
    } cases[] = {
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, fragment, 0},
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, vertexAndFragment, 1},
        {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, fragment, 1},
    };
    for (const auto& test : cases)
    {
        // Puts the image into the starting state directly, with the access mask that belongs to
        // the layout, instead of recording a transition to get there.
        image.SetLayoutState(test.before, ImageLayoutAccessMask(test.before));
        // Zeroed so that the last check in the loop shows the call itself stamped the image with
        // the buffer's fence value, including in the case that records no barrier.
        image.SetLastUse(0);
        m_Fake.imageBarriers.clear();
        VkDescriptorImageInfo info;
        DepthTextureImageInfo(info, *depth.texture, *m_Commands, test.stages, sampler);
        EXPECT_EQ(test.barriers, m_Fake.imageBarriers.size()) << test.before << " " << test.stages;
        EXPECT_EQ(sampler->GetSampler(), info.sampler);
        EXPECT_EQ(image.GetView(1, -1, -1, 0), info.imageView);
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, info.imageLayout);
        EXPECT_EQ(m_Commands->GetFenceValue(), *image.GetLastUse());
    }

    // The random-write flag is what this surface needs for a storage view; the shader writes
    // through that view and not through the sampled one.
    RenderSurfaceVK storage = Surface(18, 1, kSurfaceCreateRandomWrite);
    ASSERT_TRUE(CreateColorSurfaceVK(storage, *m_Commands, *m_Manager, *m_Table, 0));
    VKImage& written = *storage.texture->GetImage();
    ASSERT_NE(VK_NULL_HANDLE, written.GetStorageView());
    m_Fake.imageBarriers.clear();
    VkDescriptorImageInfo info;
    StorageImageInfo(info, *storage.texture, *m_Commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    ASSERT_EQ(1u, m_Fake.imageBarriers.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, m_Fake.imageBarriers[0].newLayout);
    // Vulkan takes no sampler for a storage image descriptor, so the field is left null.
    EXPECT_EQ(VK_NULL_HANDLE, info.sampler);
    EXPECT_EQ(written.GetStorageView(), info.imageView);
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, info.imageLayout);

    ReleaseSurfaceVK(depth, *m_Table);
    ReleaseSurfaceVK(storage, *m_Table);
}

// Adapts the real description function to the query's base-class signature. The cast holds only
// while the surfaces put into a setup are RenderSurfaceVK objects, as they are in the tests that
// install it.
VKSurfaceKeyInfo DescribeTestSurface(const RenderSurfaceBase* surface)
{
    return DescribeRenderSurfaceVK(*static_cast<const RenderSurfaceVK*>(surface));
}

// One sub-pass drawing into the colour attachments, with the depth attachment last.
RenderPassSetup PassOver(std::initializer_list<RenderSurfaceVK*> colors, RenderSurfaceVK* depth, uint32_t colorStore,
    uint32_t depthStore)
{
    RenderPassSetup setup;
    RenderPassSubPass subPass;
    for (RenderSurfaceVK* color : colors)
    {
        RenderPassAttachment attachment;
        attachment.surface = color;
        attachment.loadAction = kLoadActionClear;
        attachment.storeAction = colorStore;
        // Read before the push, so the size is the index this attachment is about to get. Two
        // colours become 0 and 1.
        subPass.colorAttachments.push_back(int32_t(setup.attachments.size()));
        setup.attachments.push_back(attachment);
    }
    RenderPassAttachment attachment;
    attachment.surface = depth;
    attachment.loadAction = kLoadActionClear;
    attachment.storeAction = depthStore;
    // Again the size before the push: with two colours, depth is attachment 2. It is appended
    // unconditionally, so callers have to pass a depth surface.
    setup.depthAttachmentIndex = int32_t(setup.attachments.size());
    setup.attachments.push_back(attachment);
    setup.subPasses.push_back(subPass);
    return setup;
}

// A pass begun over render-texture surfaces binds them through the surfaces: each own
// image (already in its attachment layout) and the texture's sub-range it resolves
// into wait for the graphics stages before the pass writes them.
TEST_F(VKRenderSurfaceTest, APassBindsItsSurfacesAfterTheGraphicsStages)
{
    RenderSurfaceVK color = Surface(30, 4, 0);
    // Texture ID 0 leaves this surface with its own four-sampled image and nothing to resolve
    // into.
    RenderSurfaceVK depth = Surface(0, 4, 0, false);
    ASSERT_TRUE(CreateColorSurfaceVK(color, *m_Commands, *m_Manager, *m_Table, 0));
    ASSERT_TRUE(CreateDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, 2));
    // The table below dereferences these pointers, so the test stops here if one is missing.
    ASSERT_TRUE(color.ownImage != nullptr && color.texture != nullptr && depth.ownImage != nullptr);
    // Installed before the pass is set, because the keys are built from what this query says about
    // each surface.
    SetVKSurfaceKeyQuery(DescribeTestSurface);
    // Outlives the state in the inner scope, which keeps a pointer to it.
    RenderPassCacheVK passes(VulkanFake::DeviceHandle());
    {
        RenderPassStateVK state(m_Framebuffers.get(), &passes, false);
        state.SetRenderPass(*m_Commands, PassOver({&color}, &depth, kStoreActionStoreAndResolve, kStoreActionStore));
        // Emptied after SetRenderPass, so only the barriers recorded while the pass begins are
        // examined.
        m_Fake.imageBarrierStages.clear();
        state.EnsurePassBegun(*m_Commands);
        ASSERT_TRUE(state.IsInsidePass());
        const VkPipelineStageFlags tests = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        const struct
        {
            VkImage image;
            VkImageLayout layout;
            VkPipelineStageFlags destination;
        } cases[] = {
            {color.ownImage->GetImage(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
            {depth.ownImage->GetImage(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, tests},
            {color.texture->GetImage()->GetImage(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        };
        for (const auto& test : cases)
        {
            // Exactly one barrier for each image: none would mean the pass starts writing without
            // waiting, and a second would be a needless transition.
            size_t found = 0;
            for (const VulkanFake::ImageBarrier& barrier : m_Fake.imageBarrierStages)
            {
                if (barrier.barrier.image != test.image)
                    continue;
                ++found;
                EXPECT_EQ(test.layout, barrier.barrier.newLayout) << test.layout;
                // The source covers the graphics stages as a whole, since an earlier pass may have
                // drawn into the image or sampled it.
                EXPECT_EQ(VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT), barrier.source) << test.layout;
                EXPECT_EQ(test.destination, barrier.destination) << test.layout;
            }
            EXPECT_EQ(1u, found) << test.layout;
        }
        // The pass is closed before the state goes away and before its surfaces are released.
        state.FinishPass(*m_Commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
    }
    SetVKSurfaceKeyQuery(nullptr);
    ReleaseSurfaceVK(color, *m_Table);
    ReleaseSurfaceVK(depth, *m_Table);
}

// Only an attachment bound to a memoryless surface's own image ends its pass early
// (nothing of it is kept, the depth goes): a memoryless surface drawn straight into
// its multisampled texture keeps what it draws, and the pass ends as asked, its depth
// stored.
TEST_F(VKRenderSurfaceTest, OnlyAMemorylessImageOfThePassEndsItEarly)
{
    // Both the keys and the early-end decision need to see real surfaces, so the query describes
    // them from their images.
    SetVKSurfaceKeyQuery(DescribeTestSurface);
    RenderPassCacheVK passes(VulkanFake::DeviceHandle());
    const struct
    {
        uint32_t colorFlags;
        uint32_t depthFlags;
        // The first row has a memoryless depth image, so depth is dropped. In the second the
        // memoryless flag sits on a colour surface that draws into its texture, and depth is kept.
        bool depthDiscarded;
    } cases[] = {
        {0, kSurfaceCreateMemoryless, true},
        {kSurfaceCreateMemoryless | kSurfaceCreateMultisampledTexture, 0, false},
    };
    // Runs on across the rows, so the first uses textures 40 and 41 and the second 42 and 43.
    TextureID texture = 40;
    for (const auto& test : cases)
    {
        RenderSurfaceVK drawn = Surface(texture++, 4, test.colorFlags);
        // An ordinary multisampled surface beside the one under test, so each pass also has a
        // colour target with a resolve of its own.
        RenderSurfaceVK resolved = Surface(texture++, 4, 0);
        RenderSurfaceVK depth = Surface(0, 4, test.depthFlags, false);
        ASSERT_TRUE(CreateColorSurfaceVK(drawn, *m_Commands, *m_Manager, *m_Table, 0));
        ASSERT_TRUE(CreateColorSurfaceVK(resolved, *m_Commands, *m_Manager, *m_Table, 0));
        ASSERT_TRUE(CreateDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, 2));
        {
            RenderPassStateVK state(m_Framebuffers.get(), &passes, false);
            // The setup says depth need not be stored while FinishPass asks for it to be. The two
            // disagree on purpose, so the final key shows which one took effect.
            state.SetRenderPass(*m_Commands, PassOver({&drawn, &resolved}, &depth, kStoreActionStoreAndResolve, kStoreActionDontCare));
            state.EnsurePassBegun(*m_Commands);
            ASSERT_TRUE(state.IsInsidePass());
            state.FinishPass(*m_Commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
            // Read after FinishPass, because the store operation depends on how the pass ended.
            const RenderPassKeyVK& key = state.GetCurrentKey();
            // The depth index is looked up in the subpass key instead of assumed, since the key
            // can hold more attachments than the setup once resolves are added.
            const uint8_t depthIndex = key.Subpass(0)[39];
            // Also rejects a subpass without depth before the index is used to read an attachment.
            ASSERT_LT(depthIndex, key.GetAttachmentCount());
            EXPECT_EQ(test.depthDiscarded, (key.Attachment(depthIndex)[2] & RenderPassKeyVK::kStoreDontCareBit) != 0) << test.colorFlags;
        }
        ReleaseSurfaceVK(drawn, *m_Table);
        ReleaseSurfaceVK(resolved, *m_Table);
        ReleaseSurfaceVK(depth, *m_Table);
    }
    SetVKSurfaceKeyQuery(nullptr);
}

TEST_F(VKRenderSurfaceTest, ResizedDepthSurfaces)
{
    m_Table->Reserve(19);
    RenderSurfaceVK depth = Surface(19, 1, kSurfaceCreateMemoryless, false);
    ASSERT_TRUE(CreateDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, depth.ownImage);
    // Replaces the image with one of the new size and four samples. The old one must be let go
    // along the way, or the live image count in TearDown would catch it.
    ASSERT_TRUE(ResizeDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, VkExtent2D{320, 240}, 2, 4));
    ASSERT_NE(nullptr, depth.ownImage);
    EXPECT_EQ(320u, depth.ownImage->GetExtent().width);
    EXPECT_EQ(240u, depth.ownImage->GetExtent().height);
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, depth.ownImage->GetSamples());
    // The description follows the image, so later code that reads the surface sees the new sample
    // count too.
    EXPECT_EQ(4, depth.samples);
    // Depth mode 0: the surface keeps its size and has no images.
    ASSERT_TRUE(ResizeDepthSurfaceVK(depth, *m_Commands, *m_Manager, *m_Table, VkExtent2D{400, 300}, 0, 1));
    // Images go away even though the call succeeds, while the new size is still written to the
    // description.
    EXPECT_EQ(nullptr, GetSurfaceImage(depth));
    EXPECT_EQ(400, depth.width);
    EXPECT_EQ(300, depth.height);
    // Names the surface while it has no image, a state in which there is no Vulkan object to
    // attach the name to.
    SetSurfaceNameVK(depth, "Depth");
    ReleaseSurfaceVK(depth, *m_Table);
}

// A render texture's frame on lavapipe under the validation layer: its surfaces are
// made, cleared by a pass and drawn into the back buffer's frame without a report.
TEST(VKRenderSurfaceOnLavapipe, RenderTexturePassesValidate)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const TextureID colorTexture = 41;
    const TextureID depthTexture = 42;
    // One sample draws straight into the texture, while four need a separate image and a resolve,
    // so the two rounds take different paths through creation and the pass.
    for (int32_t samples : {1, 4})
    {
        RenderSurfaceBase* color = vk.CreateRenderColorSurface(colorTexture, 64, 32, samples, 1, 2, 0, 0);
        RenderSurfaceBase* depth = vk.CreateRenderDepthSurface(depthTexture, 64, 32, samples, 1, 2, 2, 0);
        ASSERT_NE(nullptr, color);
        ASSERT_NE(nullptr, depth);
        EXPECT_NE(nullptr, GetSurfaceImage(*static_cast<RenderSurfaceVK*>(color)));
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = depth;
        vk.SetRenderTargets(setup);
        vk.SetViewport(RectInt{0, 0, 64, 32});
        ColorRGBAf clear;
        clear.r = 1.0f;
        clear.g = 0.0f;
        clear.b = 0.0f;
        clear.a = 1.0f;
        // Clearing both colour and depth gives the pass work to do without a pipeline or a draw.
        vk.Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
        vk.FinishRendering();
        // Moves rendering to the back buffer first, so the surfaces are no longer the current
        // target when they are destroyed. The next test covers the opposite order.
        RenderTargetSetup back;
        back.color[0] = vk.GetBackBufferColorSurface();
        back.colorCount = 1;
        back.depth = vk.GetBackBufferDepthSurface();
        vk.SetRenderTargets(back);
        vk.DestroyRenderSurface(color);
        vk.DestroyRenderSurface(depth);
    }
    // Both rounds used the same IDs, which works because destroying a surface frees its texture's
    // entry.
    EXPECT_EQ(nullptr, GetVKTextureIdTable().Find(colorTexture));
    vk.FinishRendering();
    lavapipe.Finish();
}
// A render texture destroyed while it is still the target, its pass open: the flush
// after it does not resume the pass, and its images outlive the buffer naming them.
TEST(VKRenderSurfaceOnLavapipe, SurfacesDestroyedInTheirPassValidate)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    // With four samples the multisampled image and the resolve texture are both still in use by
    // the open pass when the surface goes.
    for (int32_t samples : {1, 4})
    {
        RenderSurfaceBase* color = vk.CreateRenderColorSurface(43, 64, 32, samples, 1, 2, 0, 0);
        RenderSurfaceBase* depth = vk.CreateRenderDepthSurface(44, 64, 32, samples, 1, 2, 2, 0);
        ASSERT_NE(nullptr, color);
        ASSERT_NE(nullptr, depth);
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = depth;
        vk.SetRenderTargets(setup);
        vk.SetViewport(RectInt{0, 0, 64, 32});
        // Records commands that name the surfaces' images, so the buffer still refers to them when
        // they are destroyed below.
        vk.Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{}, 1.0f, 0);
        vk.DestroyRenderSurface(color);
        vk.DestroyRenderSurface(depth);
        // Submits the buffer that was recorded before the destruction. The images have to stay
        // alive until the device is done with it, although their surfaces are gone.
        vk.FinishRendering();
        // The next frame begins without the destroyed target.
        vk.PresentFrame();
        // No target was set after the destruction, so this clear shows that rendering goes on
        // without a pointer to the old surfaces.
        vk.Clear(kGfxClearColor, ColorRGBAf{}, 1.0f, 0);
        vk.FinishRendering();
    }
    lavapipe.Finish();
}
}
