#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Textures and the id table over the scripted driver: memory type 0 device-local,
// 1 host-visible and coherent.
class VKTexturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.bufferRequirements = VkMemoryRequirements{0, 16, 0x3};
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
    }

    void StartDevice()
    {
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        m_Buffers = std::make_unique<BufferAllocator>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), m_Buffers.get(),
            m_Framebuffers.get());
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        m_Commands->Reset(0);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    }

    void TearDown() override
    {
        m_Table.reset();
        if (m_Commands != nullptr)
            m_Commands->End();
        m_Commands.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        m_Buffers.reset();
        EXPECT_EQ(0, m_Fake.liveImages);
        EXPECT_EQ(0, m_Fake.liveMemory);
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

    VulkanFake m_Fake;
    std::unique_ptr<BufferAllocator> m_Buffers;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::unique_ptr<TextureIdTable> m_Table = std::make_unique<TextureIdTable>();
};

TEST_F(VKTexturesTest, ReservedAndUnknownIdsHaveNoTexture)
{
    StartDevice();
    TextureIdTable& table = *m_Table;
    table.Reserve(7);
    EXPECT_EQ(nullptr, table.Find(7));
    EXPECT_EQ(nullptr, table.FindOrCreate(m_Manager.get(), 7));
    EXPECT_EQ(1u, table.GetCount());
    // Erasing a reservation or an id never seen frees nothing.
    table.Erase(7);
    table.Erase(99);
    EXPECT_EQ(0u, table.GetCount());
    // Id 0 is never stored.
    table.Reserve(0);
    EXPECT_EQ(nullptr, table.FindOrCreate(m_Manager.get(), 0));
    EXPECT_EQ(0u, table.GetCount());

    TextureVK* texture = table.FindOrCreate(m_Manager.get(), 7);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture, table.Find(7));
    EXPECT_EQ(texture, table.FindOrCreate(m_Manager.get(), 7));
    EXPECT_EQ(m_Manager->GetDefaultSampler(), texture->GetSampler());
    const uint8_t pixels[16] = {};
    texture->UploadTexture(*m_Commands, 2, 1, pixels, VkExtent3D{2, 2, 1}, 4, 0, 1, 0);
    ASSERT_NE(nullptr, texture->GetImage());
    table.Erase(7);
    EXPECT_EQ(nullptr, table.Find(7));
    EXPECT_EQ(0, m_Fake.liveImages);
}

// Lookups without the lock while the table grows under a writer: every id read is
// either absent or its own texture, and the old bucket arrays live until the frame's
// deferred release.
TEST_F(VKTexturesTest, LookupsRunBesideGrowth)
{
    StartDevice();
    DeferredReleaseQueue queue(VulkanFake::DeviceHandle());
    SetMainDeferredReleaseQueue(&queue);
    {
        TextureIdTable table;
        std::atomic<bool> writing{true};
        std::atomic<int> found{0};
        std::vector<TextureVK*> made(2001, nullptr);
        std::thread reader([&] {
            while (writing.load(std::memory_order_acquire))
            {
                for (TextureID id = 1; id <= 2000; id += 37)
                    found.fetch_add(table.Find(id) != nullptr ? 1 : 0, std::memory_order_relaxed);
            }
        });
        for (TextureID id = 1; id <= 2000; ++id)
            made[size_t(id)] = table.FindOrCreate(nullptr, id);
        writing.store(false, std::memory_order_release);
        reader.join();
        EXPECT_EQ(2000u, table.GetCount());
        EXPECT_LE(4000u, table.GetBucketCount());
        EXPECT_LT(0u, queue.GetQueuedCount());
        for (TextureID id = 1; id <= 2000; id += 2)
            table.Erase(id);
        for (TextureID id = 1; id <= 2000; ++id)
            ASSERT_EQ(id % 2 == 0 ? made[size_t(id)] : nullptr, table.Find(id)) << id;
    }
    queue.ProcessCompleted();
    EXPECT_EQ(0u, queue.GetQueuedCount());
    SetMainDeferredReleaseQueue(nullptr);
}

// The table outlives the devices: an array it replaces waits in the queue of the
// device current when it is replaced, whichever device (or none) was current when the
// array was made. (The queue of a device that has gone is freed with it; here the
// first queue is kept to show that nothing more reaches it.)
TEST_F(VKTexturesTest, AReplacedArrayWaitsWithTheCurrentDevice)
{
    TextureIdTable table;
    TextureID next = 1;
    // Inserts until the bucket array is replaced once.
    const auto grow = [&] {
        const uint32_t buckets = table.GetBucketCount();
        while (table.GetBucketCount() == buckets)
            ASSERT_NE(nullptr, table.FindOrCreate(nullptr, next++));
    };
    // Made before any device, replaced under the first: readers of the frame may
    // still be in it, so it is not freed at once.
    DeferredReleaseQueue first(VulkanFake::DeviceHandle());
    SetMainDeferredReleaseQueue(&first);
    grow();
    EXPECT_EQ(1u, first.GetQueuedCount());
    first.ProcessCompleted();
    // Made under the first device, replaced under the second after the first went.
    grow();
    first.ProcessCompleted();
    DeferredReleaseQueue second(VulkanFake::DeviceHandle());
    SetMainDeferredReleaseQueue(&second);
    grow();
    EXPECT_EQ(0u, first.GetQueuedCount());
    EXPECT_EQ(1u, second.GetQueuedCount());
    second.ProcessCompleted();
    EXPECT_EQ(0u, second.GetQueuedCount());
    SetMainDeferredReleaseQueue(nullptr);
}

TEST_F(VKTexturesTest, SubDataOfATextureInUse)
{
    StartDevice();
    TextureVK texture(m_Manager.get());
    std::vector<uint8_t> pixels(8 * 8 * 4 * 2, 0x33);
    texture.UploadTexture(*m_Commands, 2, 1, pixels.data(), VkExtent3D{8, 8, 1}, 4, 0, 2, 0);
    VKImage* drawn = texture.GetImage();
    ASSERT_NE(nullptr, drawn);
    // The previous frame reads it: a partial update goes into a copy.
    drawn->SetLastUse(UINT64_MAX - 1);
    m_Fake.imageCopies.clear();
    size_t images = m_Fake.imagesCreated.size();
    texture.UpdateTextureSubData(*m_Commands, 0, pixels.data(), 4, RectInt{2, 2, 4, 4}, VkExtent3D{4, 4, 1}, 16);
    EXPECT_EQ(images + 1, m_Fake.imagesCreated.size());
    EXPECT_EQ(2u, m_Fake.imageCopies.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, texture.GetImage()->GetLayout());

    // The whole of a one-mip texture in use is uploaded again instead.
    TextureVK single(m_Manager.get());
    single.UploadTexture(*m_Commands, 2, 1, pixels.data(), VkExtent3D{4, 4, 1}, 4, 0, 1, 0);
    single.GetImage()->SetLastUse(UINT64_MAX - 1);
    m_Fake.imageCopies.clear();
    m_Fake.bufferImageCopies.clear();
    images = m_Fake.imagesCreated.size();
    single.UpdateTextureSubData(*m_Commands, 0, pixels.data(), 4, RectInt{0, 0, 4, 4}, VkExtent3D{4, 4, 1}, 16);
    EXPECT_EQ(images + 1, m_Fake.imagesCreated.size());
    EXPECT_TRUE(m_Fake.imageCopies.empty());
    EXPECT_EQ(1u, m_Fake.bufferImageCopies.size());

    // An image the GPU is done with is written in place.
    VKImage* idle = single.GetImage();
    idle->SetLastUse(0);
    images = m_Fake.imagesCreated.size();
    single.UpdateTextureSubData(*m_Commands, 0, pixels.data(), 4, RectInt{1, 1, 2, 2}, VkExtent3D{2, 2, 1}, 8);
    EXPECT_EQ(idle, single.GetImage());
    EXPECT_EQ(images, m_Fake.imagesCreated.size());
}

// A depth format without the linear-filter feature samples with point filtering,
// whether it compares or not (a linear filter on it is refused by the driver, as the
// validation layer reports for the camera's D24S8 depth); a filterable one keeps the
// bilinear filter. The key asked for stays as set.
TEST_F(VKTexturesTest, UnfilterableDepthSamplesWithPointFiltering)
{
    struct Case
    {
        VkFormatFeatureFlags extra;
        int32_t compareMode;
        uint32_t used;
    };
    const Case cases[] = {
        {0, 0, 0x000u},
        {0, 1, 0x400u},
        {VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, 0, 0x100u},
        {VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, 1, 0x500u},
    };
    for (const Case& c : cases)
    {
        VkFormatProperties depth = {};
        depth.optimalTilingFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | c.extra;
        m_Fake.formatProperties[VK_FORMAT_D16_UNORM] = depth;
        StartDevice();
        {
            TextureVK shadow(m_Manager.get());
            GfxTextureParams params = {};
            params.dimension = 2;
            params.filterMode = 1;
            params.depthCompareMode = c.compareMode;
            shadow.CreateDepthTextureImage(*m_Commands, 2, 1, VkExtent3D{64, 64, 1}, 1, 1, 0, VK_SAMPLE_COUNT_1_BIT);
            ASSERT_NE(nullptr, shadow.GetImage());
            EXPECT_EQ(VK_FORMAT_D16_UNORM, shadow.GetImage()->GetFormat());
            EXPECT_EQ(-1, shadow.GetFormat());
            shadow.SetSamplerState(params);
            EXPECT_EQ(0x100u | uint32_t(c.compareMode) << 10, shadow.GetSamplerKey() & 0xF00u) << "compare " << c.compareMode;
            EXPECT_EQ(c.used, shadow.GetSampler()->GetKey() & 0xF00u) << "compare " << c.compareMode << " features " << c.extra;
            // The same settings again keep the same sampler.
            VKSampler* kept = shadow.GetSampler();
            const int made = m_Fake.samplersCreated;
            shadow.SetSamplerState(params);
            EXPECT_EQ(kept, shadow.GetSampler());
            EXPECT_EQ(made, m_Fake.samplersCreated);
        }
        m_Commands->End();
        m_Commands.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        m_Buffers.reset();
        ResetVKFormatSupportForTests();
    }
}
}
