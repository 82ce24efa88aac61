/*
 * Checks how a render pass setup is packed into a byte key and how the cache turns that key into a
 * Vulkan pass, with a scripted driver recording what gets created. A test describes its surfaces
 * in a map, which the key builder reads through a query callback that the fixture installs before
 * the test body and removes after it. MakeSetup supplies most setups, BuildRenderPassKey packs
 * them, and RenderPassCacheVK::Get creates or finds the pass. The expectations look at raw key
 * bytes and at the fake's record of the pass, so both must agree on the byte layout.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// Lives outside the fixture because the query callback is a plain function that cannot reach a
// test's members. Surfaces are identified by address alone, so the entries have to go when the
// test's surfaces do.
std::map<const RenderSurfaceBase*, VKSurfaceKeyInfo> s_Surfaces;

VKSurfaceKeyInfo Describe(const RenderSurfaceBase* surface)
{
    // Uses find rather than operator[], so asking about an unknown surface yields an empty
    // description without adding an entry.
    auto found = s_Surfaces.find(surface);
    return found != s_Surfaces.end() ? found->second : VKSurfaceKeyInfo{};
}

// Render pass keys over surfaces the test describes: a colour surface with four
// samples and a resolve target, a plain colour surface and a depth surface.
class RenderPassKeyVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        // The caps are global, so this value lasts until TearDown assigns a fresh GraphicsCapsVK.
        GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;
        s_Surfaces[&m_Multisampled] = VKSurfaceKeyInfo{VK_FORMAT_R8G8B8A8_UNORM, 4, true};
        s_Surfaces[&m_Color] = VKSurfaceKeyInfo{VK_FORMAT_B8G8R8A8_UNORM, 1, false};
        s_Surfaces[&m_Depth] = VKSurfaceKeyInfo{VK_FORMAT_D32_SFLOAT_S8_UINT, 1, false};
        SetVKSurfaceKeyQuery(Describe);
    }

    void TearDown() override
    {
        SetVKSurfaceKeyQuery(nullptr);
        s_Surfaces.clear();
        GetGraphicsCapsVK() = GraphicsCapsVK{};
    }

    // Colour becomes attachment 0 and the optional depth attachment 1, with a single subpass that
    // draws into attachment 0.
    RenderPassSetup MakeSetup(RenderSurfaceBase* color, uint32_t load, uint32_t store, RenderSurfaceBase* depth = nullptr)
    {
        RenderPassSetup setup;
        RenderPassAttachment attachment;
        attachment.surface = color;
        attachment.loadAction = load;
        attachment.storeAction = store;
        setup.attachments.push_back(attachment);
        if (depth != nullptr)
        {
            // The same struct is pushed again with another surface, so depth carries the colour's
            // load and store actions.
            attachment.surface = depth;
            setup.attachments.push_back(attachment);
            setup.depthAttachmentIndex = 1;
        }
        RenderPassSubPass subPass;
        subPass.colorAttachments.push_back(0);
        setup.subPasses.push_back(subPass);
        return setup;
    }

    VulkanFake m_Fake;
    RenderSurfaceBase m_Multisampled = {};
    RenderSurfaceBase m_Color = {};
    RenderSurfaceBase m_Depth = {};
};

TEST_F(RenderPassKeyVKTest, AMultisampledTargetGetsItsResolveAppended)
{
    struct Case
    {
        // Resolving alone drops the multisampled contents after the pass, so only that case
        // expects the don't-care bit on attachment 0. The resolve attachment is stored in both
        // cases.
        uint32_t store;
        uint8_t multisampledStoreBit;
    } cases[] = {{kStoreActionStoreAndResolve, 0}, {kStoreActionResolve, RenderPassKeyVK::kStoreDontCareBit}};
    for (const Case& test : cases)
    {
        RenderPassKeyVK key;
        ASSERT_TRUE(BuildRenderPassKey(key, MakeSetup(&m_Multisampled, kLoadActionClear, test.store)));
        ASSERT_EQ(2u, key.GetAttachmentCount());
        const uint8_t* multisampled = key.Attachment(0);
        const uint8_t* resolve = key.Attachment(1);
        EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, multisampled[0]);
        // The sample bits hold the base-two logarithm of the count: four samples give 2, and the
        // single sample of the resolve attachment gives 0.
        EXPECT_EQ(2 | RenderPassKeyVK::kResolvedBit, multisampled[1]);
        EXPECT_EQ(0x05 | test.multisampledStoreBit, multisampled[2]);
        EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, resolve[0]);
        EXPECT_EQ(0, resolve[1]);
        EXPECT_EQ(0x05 | RenderPassKeyVK::kFlagBit, resolve[2]);
        // Subpass 0 resolves colour slot 0 into attachment 1; no depth.
        EXPECT_EQ(1, key.Subpass(0)[21]);
        EXPECT_EQ(RenderPassKeyVK::kNone, key.Subpass(0)[22]);
        EXPECT_EQ(0, key.Subpass(0)[2]);
        EXPECT_EQ(RenderPassKeyVK::kNone, key.Subpass(0)[39]);

        // A new cache for each case holds nothing yet, so Get must go to the driver and back()
        // below is this case's pass.
        RenderPassCacheVK cache(VulkanFake::DeviceHandle());
        m_Fake.renderPassesCreated.clear();
        ASSERT_NE(VK_NULL_HANDLE, cache.Get(key));
        const VulkanFake::RenderPassRecord& created = m_Fake.renderPassesCreated.back();
        ASSERT_EQ(2u, created.attachments.size());
        EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, created.attachments[0].samples);
        EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, created.attachments[0].loadOp);
        EXPECT_EQ(test.multisampledStoreBit != 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE,
            created.attachments[0].storeOp);
        EXPECT_EQ(VK_SAMPLE_COUNT_1_BIT, created.attachments[1].samples);
        EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, created.attachments[1].storeOp);
        ASSERT_EQ(1u, created.resolves[0].size());
        EXPECT_EQ(1u, created.resolves[0][0].attachment);
        // A subpass without depth still gets a depth reference, unused.
        EXPECT_EQ(VK_ATTACHMENT_UNUSED, created.depths[0].attachment);
    }
}

TEST_F(RenderPassKeyVKTest, TheKeysSampleCountIsTheImagesOne)
{
    // A surface's image is made with its sample count rounded up to a power of
    // two; the pass must describe its attachment with the same count.
    const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 33};
    RenderSurfaceBase surface = {};
    for (uint32_t samples : counts)
    {
        // Overwrites the entry at the same address, so one surface runs through the whole list of
        // counts.
        s_Surfaces[&surface] = VKSurfaceKeyInfo{VK_FORMAT_R8G8B8A8_UNORM, samples, false};
        RenderPassKeyVK key;
        ASSERT_TRUE(BuildRenderPassKey(key, MakeSetup(&surface, kLoadActionClear, kStoreActionStore))) << samples;
        const uint32_t image = uint32_t(ToVkSampleCount(int32_t(samples)));
        // Shifting undoes the logarithm: 5 samples round up to 8, the field holds 3, and 1 << 3 is
        // 8 again.
        EXPECT_EQ(image, 1u << (key.Attachment(0)[1] & RenderPassKeyVK::kSampleBits)) << samples;

        // Counts such as 3 and 4 round to the same value and so give equal keys. A cache shared
        // between them would answer the second from its store, and the cleared list of created
        // passes would have no back().
        RenderPassCacheVK cache(VulkanFake::DeviceHandle());
        m_Fake.renderPassesCreated.clear();
        ASSERT_NE(VK_NULL_HANDLE, cache.Get(key)) << samples;
        EXPECT_EQ(VkSampleCountFlagBits(image), m_Fake.renderPassesCreated.back().attachments[0].samples) << samples;
    }
}

TEST_F(RenderPassKeyVKTest, KeysAndPassesByWhatTheDriverSees)
{
    RenderPassSetup red = MakeSetup(&m_Color, kLoadActionClear, kStoreActionStore, &m_Depth);
    red.attachments[0].clear.color[0] = 1.0f;
    RenderPassSetup blue = MakeSetup(&m_Color, kLoadActionClear, kStoreActionStore, &m_Depth);
    blue.attachments[0].clear.color[2] = 1.0f;
    const RenderPassSetup loaded = MakeSetup(&m_Color, kLoadActionLoad, kStoreActionDontCare, &m_Depth);
    RenderPassKeyVK redKey, blueKey, loadedKey;
    ASSERT_TRUE(BuildRenderPassKey(redKey, red));
    ASSERT_TRUE(BuildRenderPassKey(blueKey, blue));
    ASSERT_TRUE(BuildRenderPassKey(loadedKey, loaded));
    // Clear colours are no part of the key; load actions are.
    EXPECT_EQ(redKey, blueKey);
    EXPECT_NE(redKey, loadedKey);
    EXPECT_EQ(0x80, redKey.Subpass(0)[2]);
    // Byte 39 is the subpass's depth attachment index, here 1; without depth it holds kNone.
    EXPECT_EQ(1, redKey.Subpass(0)[39]);
    EXPECT_EQ(RenderPassKeyVK::kDepthBit, redKey.Attachment(1)[1]);

    RenderPassCacheVK cache(VulkanFake::DeviceHandle());
    const VkRenderPass first = cache.Get(redKey);
    EXPECT_EQ(first, cache.Get(blueKey));
    EXPECT_NE(first, cache.Get(loadedKey));
    // Three keys were asked for, but red and blue share one entry.
    EXPECT_EQ(2u, cache.GetCount());
    // Record 0 is the red pass, the first one created, and its attachment 1 is the depth surface.
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, m_Fake.renderPassesCreated[0].attachments[1].initialLayout);

    // Compatible keys ignore load and store operations.
    RenderPassKeyVK redCompatible, loadedCompatible;
    ASSERT_TRUE(BuildCompatibleRenderPassKey(redCompatible, red));
    ASSERT_TRUE(BuildCompatibleRenderPassKey(loadedCompatible, loaded));
    EXPECT_EQ(redCompatible, loadedCompatible);
    // Clear with store and load with don't-care both end up as this same byte.
    EXPECT_EQ(0x0A, redCompatible.Attachment(0)[2]);

    // A key without attachments has no pass.
    EXPECT_EQ(VK_NULL_HANDLE, cache.Get(RenderPassKeyVK()));
    cache.Destroy();
    EXPECT_EQ(0, m_Fake.liveRenderPasses);
}

TEST_F(RenderPassKeyVKTest, ASetupBeyondTheKeyGetsNoKeyAndNoPass)
{
    // Eight multisampled colour targets with their resolves need sixteen attachments.
    RenderPassSetup wide;
    // Names attachments 0 to 7 and is used again for the third setup below.
    RenderPassSubPass subPass;
    for (int i = 0; i < 8; ++i)
    {
        RenderPassAttachment attachment;
        attachment.surface = &m_Multisampled;
        attachment.storeAction = kStoreActionStoreAndResolve;
        wide.attachments.push_back(attachment);
        subPass.colorAttachments.push_back(i);
    }
    wide.subPasses.push_back(subPass);
    // One subpass from MakeSetup and eight copies of it make nine.
    RenderPassSetup deep = MakeSetup(&m_Color, kLoadActionLoad, kStoreActionStore);
    for (int i = 0; i < 8; ++i)
        deep.subPasses.push_back(deep.subPasses[0]);
    // Single-sampled surfaces add no resolves, so here the ten attachments are too many by
    // themselves, although the subpass draws into just eight of them.
    RenderPassSetup many;
    for (int i = 0; i < 10; ++i)
    {
        RenderPassAttachment attachment;
        attachment.surface = &m_Color;
        many.attachments.push_back(attachment);
    }
    many.subPasses.push_back(subPass);

    RenderPassCacheVK cache(VulkanFake::DeviceHandle());
    for (const RenderPassSetup* setup : {&wide, &deep, &many})
    {
        RenderPassKeyVK key;
        // Dirties the key first, so that comparing it with an empty one proves a failed build
        // resets what the caller passed in.
        key.bytes[0] = 7;
        EXPECT_FALSE(BuildRenderPassKey(key, *setup));
        EXPECT_EQ(RenderPassKeyVK(), key);
        EXPECT_EQ(VK_NULL_HANDLE, cache.Get(key));
    }
    EXPECT_TRUE(m_Fake.renderPassesCreated.empty());
}

TEST_F(RenderPassKeyVKTest, ARefusedPassIsNeitherReportedNorCached)
{
    RenderPassKeyVK key;
    ASSERT_TRUE(BuildRenderPassKey(key, MakeSetup(&m_Color, kLoadActionLoad, kStoreActionStore)));
    RenderPassCacheVK cache(VulkanFake::DeviceHandle());
    // The driver fails the first creation. Were that null handle cached, the second Get would
    // return it again instead of trying once more.
    m_Fake.createRenderPassResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    LogCapture log;
    EXPECT_EQ(VK_NULL_HANDLE, cache.Get(key));
    // Render pass creation is not among the reported calls.
    EXPECT_EQ(0u, log.Printed().size());
    EXPECT_EQ(0u, cache.GetCount());
    m_Fake.createRenderPassResult = VK_SUCCESS;
    EXPECT_NE(VK_NULL_HANDLE, cache.Get(key));
    // The fake records the failed attempt too, so two entries mean the driver was asked twice.
    EXPECT_EQ(2u, m_Fake.renderPassesCreated.size());
}

TEST_F(RenderPassKeyVKTest, SubpassesDependOnTheOneBefore)
{
    RenderPassSetup setup = MakeSetup(&m_Color, kLoadActionLoad, kStoreActionStore, &m_Depth);
    // Reads attachment 0 as an input while also drawing into it. Its flag value 1 reaches byte 40
    // of the subpass key and makes depth read-only for this subpass alone.
    RenderPassSubPass reader;
    reader.inputAttachments.push_back(0);
    reader.colorAttachments.push_back(0);
    reader.flags = 1;
    setup.subPasses.push_back(reader);
    RenderPassKeyVK key;
    ASSERT_TRUE(BuildRenderPassKey(key, setup));
    EXPECT_EQ(1, key.Subpass(1)[40]);
    RenderPassCacheVK cache(VulkanFake::DeviceHandle());
    ASSERT_NE(VK_NULL_HANDLE, cache.Get(key));
    const VulkanFake::RenderPassRecord& created = m_Fake.renderPassesCreated.back();
    // Two subpasses give one dependency, the step from the first to the second.
    EXPECT_EQ(1u, created.dependencies);
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, created.depths[1].layout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, created.depths[0].layout);
}
}
