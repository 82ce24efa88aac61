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
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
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
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;
        GetGraphicsCapsVK().hasMemorylessRenderSurfaces = true;
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, m_Framebuffers.get());
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        m_Commands->Reset(0);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        m_Fake.calls.clear();
    }

    void TearDown() override
    {
        m_Table.reset();
        m_Commands->End();
        m_Commands.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        EXPECT_EQ(0, m_Fake.liveImages);
        EXPECT_EQ(0, m_Fake.liveMemory);
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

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

    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.calls)
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    VulkanFake m_Fake;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::unique_ptr<TextureIdTable> m_Table = std::make_unique<TextureIdTable>();
};

TEST_F(VKRenderSurfaceTest, SampleCounts)
{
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
    m_Fake.calls.clear();
    ASSERT_TRUE(CreateColorSurfaceVK(single, *m_Commands, *m_Manager, *m_Table, 0));
    EXPECT_EQ(nullptr, single.ownImage);
    ASSERT_NE(nullptr, GetSurfaceImage(single));
    EXPECT_EQ(7, GetSurfaceImage(single)->GetMips());
    EXPECT_EQ(nullptr, DescribeRenderSurfaceVK(single).resolveImage);
    EXPECT_EQ(1u, Count("vkCmdClearColorImage"));

    ReleaseSurfaceVK(surface, *m_Table);
    ReleaseSurfaceVK(single, *m_Table);
    EXPECT_EQ(nullptr, m_Table->Find(5));
    EXPECT_EQ(0u, m_Table->GetCount());
}

TEST_F(VKRenderSurfaceTest, DepthSurfaces)
{
    // A depth texture starts at the far plane of reversed depth.
    RenderSurfaceVK shadow = Surface(8, 1, kSurfaceCreateShadowMap, false);
    ASSERT_TRUE(CreateDepthSurfaceVK(shadow, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, shadow.texture);
    EXPECT_EQ(nullptr, shadow.ownImage);
    EXPECT_EQ(1u, Count("vkCmdClearDepthStencilImage"));
    EXPECT_TRUE(HasDepthAspect(GetSurfaceImage(shadow)->GetFormat()));
    // A shadow map's sampler compares (comparison field 0); a plain depth texture's
    // reads the depth itself.
    const auto comparisonField = [](const RenderSurfaceVK& surface) {
        return (surface.texture->GetSampler()->GetKey() >> 10) & 3u;
    };
    EXPECT_EQ(0u, comparisonField(shadow));
    RenderSurfaceVK plain = Surface(12, 1, 0, false);
    ASSERT_TRUE(CreateDepthSurfaceVK(plain, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, plain.texture);
    EXPECT_NE(0u, comparisonField(plain));
    ReleaseSurfaceVK(plain, *m_Table);

    // Memoryless: a transient image and no texture, nothing to clear.
    m_Table->Reserve(9);
    RenderSurfaceVK memoryless = Surface(9, 1, kSurfaceCreateMemoryless, false);
    m_Fake.calls.clear();
    ASSERT_TRUE(CreateDepthSurfaceVK(memoryless, *m_Commands, *m_Manager, *m_Table, 2));
    ASSERT_NE(nullptr, memoryless.ownImage);
    EXPECT_EQ(nullptr, memoryless.texture);
    EXPECT_NE(0u, memoryless.ownImage->GetUsage() & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
    EXPECT_EQ(nullptr, m_Table->Find(9));
    EXPECT_EQ(1u, m_Table->GetCount());
    EXPECT_EQ(0u, Count("vkCmdClearDepthStencilImage"));
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, memoryless.ownImage->GetLayout());

    // Surfaces without device resources, and depth formats asked of colour surfaces.
    RenderSurfaceVK none = Surface(10, 1, kSurfaceCreateNoStorage);
    EXPECT_TRUE(CreateColorSurfaceVK(none, *m_Commands, *m_Manager, *m_Table, 0));
    RenderSurfaceVK depthAsColor = Surface(11, 1, 0);
    EXPECT_TRUE(CreateColorSurfaceVK(depthAsColor, *m_Commands, *m_Manager, *m_Table, 1));
    EXPECT_EQ(nullptr, GetSurfaceImage(none));
    EXPECT_EQ(nullptr, GetSurfaceImage(depthAsColor));

    ReleaseSurfaceVK(shadow, *m_Table);
    ReleaseSurfaceVK(memoryless, *m_Table);
}

// A render texture's frame on lavapipe under the validation layer: its surfaces are
// made, cleared by a pass and drawn into the back buffer's frame without a report.
TEST(VKRenderSurfaceOnLavapipe, RenderTexturePassesValidate)
{
    UnloadVulkanLibrary();
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    LogCapture capture;
    {
        StandardOutputCapture output;
        GfxDevice* device = CreateGfxDeviceVK();
        ASSERT_NE(nullptr, device);
        GfxDeviceVK& vk = *GetGfxDeviceVK();
        const TextureID colorTexture = 41;
        const TextureID depthTexture = 42;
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
            vk.Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
            vk.FinishRendering();
            RenderTargetSetup back;
            back.color[0] = vk.GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = vk.GetBackBufferDepthSurface();
            vk.SetRenderTargets(back);
            vk.DestroyRenderSurface(color);
            vk.DestroyRenderSurface(depth);
        }
        EXPECT_EQ(nullptr, GetVKTextureIdTable().Find(colorTexture));
        vk.FinishRendering();
        QuarnDelete(device, kMemGfxDevice);
        DestroyVKContextForTests();
        const std::string text = output.Finish();
        EXPECT_EQ(std::string::npos, text.find("Validation")) << text;
        EXPECT_EQ(std::string::npos, text.find("Vulkan error")) << text;
    }
    for (const std::string& line : capture.Printed())
        EXPECT_EQ(std::string::npos, line.find("Vulkan error")) << line;
    UnloadVulkanLibrary();
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_INSTANCE_LAYERS");
}
}
