/*
 * Checks how render pass requests turn into recorded commands on a scripted driver. SetRenderPass
 * stores a request, EnsurePassBegun records its beginning, and FinishPass ends it and does the
 * work that had to wait, such as mip generation or handing a layout back. The tests read the
 * driver's log of calls, created passes, clear values and barriers to see what was recorded and
 * when. Surfaces are described through global hooks that point into the fixture, so SetUp installs
 * them and TearDown removes them. Other tests cover clears folded into a request, clears inside a
 * pass, and a job taking over the state.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keyed by surface address and kept global because the query hook is a plain function with no
// access to the fixture. The keys point at fixture members, so the map has to be emptied in
// TearDown.
std::map<const RenderSurfaceBase*, VKSurfaceKeyInfo> s_PassSurfaces;
// Records the images in the order the state asks for their mips; a repeated entry would reveal a
// repeated generation.
std::vector<VKImage*> s_MipsGenerated;

// An unregistered surface yields a default description instead of a new map entry, as operator[]
// would create.
VKSurfaceKeyInfo DescribePassSurface(const RenderSurfaceBase* surface)
{
    auto found = s_PassSurfaces.find(surface);
    return found != s_PassSurfaces.end() ? found->second : VKSurfaceKeyInfo{};
}

// Records no commands, so mip generation leaves no trace in the call log.
void GenerateMips(VKCommandBuffer&, VKImage& image)
{
    s_MipsGenerated.push_back(&image);
}

const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// The render pass state of a context recording a primary buffer, over real images
// of the scripted driver: a 64 x 64 colour target (four mips, automatic) and a
// depth target, and a 4-sample colour target with its resolve.
class RenderPassStateVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryTypeCount = 1;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        // The depth image is created from this format, so the capabilities have to be set before
        // the images are made.
        GetGraphicsCapsVK().depthStencilFormatVK = VK_FORMAT_D24_UNORM_S8_UINT;
        GetGraphicsCapsVK().hasMultiSampleAutoResolve = true;
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, m_Framebuffers.get());
        m_Passes = std::make_unique<RenderPassCacheVK>(VulkanFake::DeviceHandle());
        const VKImageEnvironment& environment = m_Manager->GetImageEnvironment();
        // Four mips of a 64 x 64 image, numbered 0 to 3 and measuring 64, 32, 16 and 8 pixels. The
        // mip tests rely on that count.
        m_ColorImage = VKImage::CreateColorRenderImage(environment, 2, 1, VkExtent3D{64, 64, 1}, 0, false, 4, VK_IMAGE_USAGE_SAMPLED_BIT,
            VK_SAMPLE_COUNT_1_BIT);
        m_DepthImage = VKImage::CreateDepthRenderImage(environment, 2, 1, VkExtent3D{64, 64, 1}, 2, false, 1, 0, VK_SAMPLE_COUNT_1_BIT);
        m_MultisampledImage = VKImage::CreateColorRenderImage(environment, 2, 1, VkExtent3D{64, 64, 1}, 0, false, 1, 0, VK_SAMPLE_COUNT_4_BIT);
        ASSERT_NE(nullptr, m_ColorImage);
        ASSERT_NE(nullptr, m_DepthImage);
        ASSERT_NE(nullptr, m_MultisampledImage);
        for (RenderSurfaceBase* surface : {&m_Color, &m_Depth, &m_Multisampled})
        {
            *surface = RenderSurfaceBase{};
            surface->width = 64;
            surface->height = 64;
            surface->samples = 1;
            surface->colorSurface = surface != &m_Depth;
        }
        m_Color.flags = 0x82;
        m_Multisampled.samples = 4;
        // Ties the surfaces to their images. The multisampled one also names the single-sample
        // colour image as its resolve target, which is how a pass given one surface ends up with
        // two attachments.
        s_PassSurfaces[&m_Color] = VKSurfaceKeyInfo{m_ColorImage->GetFormat(), 1, false, m_ColorImage, nullptr};
        s_PassSurfaces[&m_Depth] = VKSurfaceKeyInfo{m_DepthImage->GetFormat(), 1, false, m_DepthImage, nullptr};
        s_PassSurfaces[&m_Multisampled] = VKSurfaceKeyInfo{m_MultisampledImage->GetFormat(), 4, true, m_MultisampledImage, m_ColorImage};
        SetVKSurfaceKeyQuery(DescribePassSurface);
        SetVKMipGenerator(GenerateMips);
        s_MipsGenerated.clear();
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        m_State = std::make_unique<RenderPassStateVK>(m_Framebuffers.get(), m_Passes.get(), false);
        // Covers the attachments completely. TryFoldClear accepts a clear for the full area, so
        // tests that want a refusal set a smaller viewport first.
        m_State->SetViewport(RectInt{0, 0, 64, 64});
        // Drops the calls made during setup, so a test sees only what it causes itself.
        m_Fake.calls.clear();
    }

    void TearDown() override
    {
        // The state goes first, since it was given raw pointers to the framebuffer and pass
        // caches. The images are released while their manager still exists, and the manager goes
        // before the framebuffer cache it points to.
        m_State.reset();
        m_Commands.reset();
        for (VKImage* image : {m_ColorImage, m_DepthImage, m_MultisampledImage})
        {
            // An assertion that stops SetUp still leads here, so an image may never have been
            // created.
            if (image != nullptr)
                DeferredReleaseNode::Release(image);
        }
        m_Passes.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        // Checked after the pass cache is gone, so a render pass still alive here was leaked.
        EXPECT_EQ(0, m_Fake.liveRenderPasses);
        SetVKSurfaceKeyQuery(nullptr);
        SetVKMipGenerator(nullptr);
        s_PassSurfaces.clear();
        // Capabilities and format support are global; without the reset the values set here would
        // carry over into later tests.
        GetGraphicsCapsVK() = GraphicsCapsVK{};
        ResetVKFormatSupportForTests();
    }

    // Builds a pass with one subpass that writes colour attachment 0, and depth as attachment 1
    // when given. Load actions keep their default, which the partial clear test shows to be a
    // load. The clear values are set even so, and take effect once a test asks for a clear.
    RenderPassSetup MakeSetup(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t store = kStoreActionStore)
    {
        RenderPassSetup setup;
        RenderPassAttachment attachment;
        attachment.surface = color;
        attachment.storeAction = store;
        attachment.clear.color[1] = 0.5f;
        setup.attachments.push_back(attachment);
        if (depth != nullptr)
        {
            attachment.surface = depth;
            // The same object is reused for the second attachment, so the colour clear value has
            // to be wiped before a depth is set. The store action is meant to carry over.
            attachment.clear = RenderPassClearValue{};
            attachment.clear.depthStencil.depth = 0.25f;
            setup.attachments.push_back(attachment);
            setup.depthAttachmentIndex = 1;
        }
        RenderPassSubPass subPass;
        subPass.colorAttachments.push_back(0);
        setup.subPasses.push_back(subPass);
        return setup;
    }

    // Reduces the log to the names of the recorded commands: "vkCmdEndRenderPass" followed by
    // arguments becomes the bare name. Barriers are left out because their number depends on image
    // layouts. The log is emptied on the way, so a second call reports only what came later.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> names;
        for (const std::string& call : m_Fake.calls)
        {
            if (call.rfind("vkCmd", 0) == 0 && call.rfind("vkCmdPipelineBarrier", 0) != 0)
                names.push_back(call.substr(0, call.find(' ')));
        }
        m_Fake.calls.clear();
        return names;
    }

    VulkanFake m_Fake;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<RenderPassCacheVK> m_Passes;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::unique_ptr<RenderPassStateVK> m_State;
    VKImage* m_ColorImage = nullptr;
    VKImage* m_DepthImage = nullptr;
    VKImage* m_MultisampledImage = nullptr;
    RenderSurfaceBase m_Color = {};
    RenderSurfaceBase m_Depth = {};
    RenderSurfaceBase m_Multisampled = {};
};

// A mip beyond the image's chain binds its last mip.
TEST_F(RenderPassStateVKTest, AMipPastTheChainBindsTheLastOne)
{
    RenderPassSetup setup = MakeSetup(&m_Color, nullptr);
    // Asks for mip 7 of an image whose chain ends at 3.
    setup.attachments[0].packedTarget = PackRenderPassTarget(0, 7, 0);
    m_State->SetRenderPass(*m_Commands, setup);
    m_State->EnsurePassBegun(*m_Commands);
    ASSERT_FALSE(m_Fake.framebufferAttachments.empty());
    ASSERT_FALSE(m_Fake.framebufferAttachments.back().empty());
    EXPECT_EQ(m_ColorImage->GetView(0, 0, 0, 3), m_Fake.framebufferAttachments.back()[0]);
    // The main view is a different one, so falling back to it instead of clamping the mip would be
    // noticed.
    EXPECT_NE(m_ColorImage->GetMainView(), m_Fake.framebufferAttachments.back()[0]);
    m_State->FinishPass(*m_Commands, false, -1, RenderPassStateVK::kResolveNone);
}

TEST_F(RenderPassStateVKTest, AFullClearBecomesTheLoadOperation)
{
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    // Accepted because the viewport covers the attachments. The clear is held in the request and
    // nothing is recorded for it yet.
    ASSERT_TRUE(m_State->TryFoldClear(RenderPassStateVK::kClearColor | RenderPassStateVK::kClearDepth, kRed, 7, 0.25f));
    // The same setup again keeps the requested pass and its waiting clear.
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    EXPECT_TRUE(m_State->HasWorkToBegin());
    m_State->EnsurePassBegun(*m_Commands);
    // The begin stands alone: had the clear not become a load operation, a vkCmdClearAttachments
    // would follow.
    EXPECT_EQ(std::vector<std::string>{"vkCmdBeginRenderPass"}, Commands());
    ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
    const VulkanFake::RenderPassRecord& created = m_Fake.renderPassesCreated.back();
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, created.attachments[0].loadOp);
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, created.attachments[1].loadOp);
    ASSERT_EQ(2u, m_Fake.renderPassClearValues.back().size());
    // MakeSetup leaves red at zero, so the 1 shows that the folded colour replaced the setup's
    // own.
    EXPECT_EQ(1.0f, m_Fake.renderPassClearValues.back()[0].color.float32[0]);
    // Reversed depth: 1 - depth.
    EXPECT_EQ(0.75f, m_Fake.renderPassClearValues.back()[1].depthStencil.depth);
    // The stencil value travels with the depth value although the stencil flag was not passed.
    EXPECT_EQ(7u, m_Fake.renderPassClearValues.back()[1].depthStencil.stencil);
    EXPECT_EQ(64u, m_Fake.renderPassBegins.back().renderArea.extent.width);
    m_State->FinishPass(*m_Commands, false, 3, 4);
    EXPECT_EQ(std::vector<std::string>{"vkCmdEndRenderPass"}, Commands());
    EXPECT_FALSE(m_State->IsInsidePass());
}

TEST_F(RenderPassStateVKTest, APartialClearIsRecordedInsideThePass)
{
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    m_State->AllowInPassClears(true);
    m_State->SetViewport(RectInt{8, 8, 16, 16});
    // The viewport covers 16 x 16 of 64 x 64 pixels. A load operation clears the whole render area
    // here, so folding this clear would wipe pixels outside the rectangle.
    EXPECT_FALSE(m_State->TryFoldClear(RenderPassStateVK::kClearColor, kRed, 0, 1.0f));
    m_State->EnsurePassBegun(*m_Commands);
    m_State->ClearInPass(*m_Commands, RenderPassStateVK::kClearColor | RenderPassStateVK::kClearDepth, kRed, 0, 1.0f, RectInt{8, 8, 16, 16});
    // Colour and depth are cleared by one command.
    const std::vector<std::string> expected = {"vkCmdBeginRenderPass", "vkCmdClearAttachments"};
    EXPECT_EQ(expected, Commands());
    // Nothing cleared by the pass: no clear values.
    EXPECT_TRUE(m_Fake.renderPassClearValues.back().empty());
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_LOAD, m_Fake.renderPassesCreated.back().attachments[0].loadOp);
}

// A clear inside the pass covers its rectangle's part of the 64 x 64 attachments: a
// rectangle reaching past them is cut to them, and one with nothing inside them (or
// nothing at all) records no clear, since Vulkan takes neither an empty rectangle nor
// one outside the render area.
TEST_F(RenderPassStateVKTest, AClearInsideThePassStaysWithinTheAttachments)
{
    struct Case
    {
        // The rectangle passed to ClearInPass. The state's own viewport stays at 8, 8, 16 x 16
        // throughout, so the results show that the argument decides. As an example, x from -8 with
        // width 32 ends at 24 and y from -4 with height 32 ends at 28, leaving 24 x 28 from the
        // origin. A rectangle starting at x = 64 only touches the edge and has nothing inside.
        RectInt viewport;
        bool recorded;
        VkRect2D rect;
    } cases[] = {
        {{8, 8, 16, 16}, true, {{8, 8}, {16, 16}}},
        {{-8, -4, 32, 32}, true, {{0, 0}, {24, 28}}},
        {{48, 40, 32, 32}, true, {{48, 40}, {16, 24}}},
        {{-10, -10, 100, 100}, true, {{0, 0}, {64, 64}}},
        {{8, 8, 0, 16}, false, {}},
        {{8, 8, 16, 0}, false, {}},
        {{8, 8, -4, 16}, false, {}},
        {{64, 0, 16, 16}, false, {}},
        {{0, -16, 16, 16}, false, {}},
    };
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    m_State->AllowInPassClears(true);
    m_State->SetViewport(RectInt{8, 8, 16, 16});
    // One pass stays open for the whole table, so the cases differ in nothing but their rectangle.
    m_State->EnsurePassBegun(*m_Commands);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.viewport.x << "," << test.viewport.y << " " << test.viewport.width << "x" << test.viewport.height);
        m_Fake.clearRects.clear();
        m_State->ClearInPass(*m_Commands, RenderPassStateVK::kClearColor | RenderPassStateVK::kClearDepth, kRed, 0, 1.0f, test.viewport);
        // Asserted before the rectangle is read, since there is no element to look at when no
        // clear was recorded.
        ASSERT_EQ(test.recorded ? 1u : 0u, m_Fake.clearRects.size());
        if (!test.recorded)
            continue;
        const VkClearRect& rect = m_Fake.clearRects[0];
        EXPECT_EQ(test.rect.offset.x, rect.rect.offset.x);
        EXPECT_EQ(test.rect.offset.y, rect.rect.offset.y);
        EXPECT_EQ(test.rect.extent.width, rect.rect.extent.width);
        EXPECT_EQ(test.rect.extent.height, rect.rect.extent.height);
        EXPECT_EQ(0u, rect.baseArrayLayer);
        EXPECT_EQ(1u, rect.layerCount);
    }
    m_State->FinishPass(*m_Commands, false, 3, 4);
}

TEST_F(RenderPassStateVKTest, ClearValuesReachTheLastClearedAttachment)
{
    struct Case
    {
        uint32_t colorLoad, depthLoad;
        // Expected length of the clear value array. Vulkan indexes that array by attachment, so it
        // must reach the last attachment that is cleared: colour alone needs 1, depth alone needs
        // 2 because it is attachment 1, and no clear needs none.
        size_t values;
    } cases[] = {{kLoadActionClear, kLoadActionLoad, 1}, {kLoadActionLoad, kLoadActionClear, 2}, {kLoadActionDontCare, kLoadActionLoad, 0}};
    for (const Case& test : cases)
    {
        RenderPassSetup setup = MakeSetup(&m_Color, &m_Depth);
        setup.attachments[0].loadAction = test.colorLoad;
        setup.attachments[1].loadAction = test.depthLoad;
        m_State->SetRenderPass(*m_Commands, setup);
        m_State->EnsurePassBegun(*m_Commands);
        m_State->FinishPass(*m_Commands, false, 3, 4);
        ASSERT_EQ(test.values, m_Fake.renderPassClearValues.back().size());
        if (test.values == 2)
        {
            // The setup's depth of 0.25 arrives reversed, as 1 - 0.25.
            EXPECT_EQ(0.75f, m_Fake.renderPassClearValues.back()[1].depthStencil.depth);
        }
        if (test.values >= 1)
        {
            // When depth alone is cleared, entry 0 still has to exist to keep depth at index 1,
            // and it carries the setup's colour value.
            EXPECT_EQ(0.5f, m_Fake.renderPassClearValues.back()[0].color.float32[1]);
        }
        // Moves to another target and discards that request, so the next case begins from a
        // different setup with nothing waiting.
        m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Multisampled, nullptr));
        m_State->DropPending();
    }
}

TEST_F(RenderPassStateVKTest, AReplacedPassRecordsNothingUnlessItCarriesAClear)
{
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    // The first request was never begun and carried no clear, so replacing it costs no command.
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Multisampled, nullptr));
    EXPECT_TRUE(Commands().empty());
    // A replaced pass with a folded clear is begun so that the clear happens.
    ASSERT_TRUE(m_State->TryFoldClear(RenderPassStateVK::kClearColor, kRed, 0, 1.0f));
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    // The multisampled pass is begun now, since dropping it would lose the clear. Only its
    // beginning is recorded; the end is still to come.
    EXPECT_EQ(std::vector<std::string>{"vkCmdBeginRenderPass"}, Commands());
    // Both hold at once: the old pass is open while the new request waits behind it.
    EXPECT_TRUE(m_State->IsInsidePass());
    EXPECT_TRUE(m_State->HasPendingPass());
}

TEST_F(RenderPassStateVKTest, MipsAreGeneratedOnceAfterThePass)
{
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    m_State->EnsurePassBegun(*m_Commands);
    // Queued twice on purpose; the image must be listed once.
    m_State->QueueMipGeneration(*m_Commands, *m_ColorImage);
    m_State->QueueMipGeneration(*m_Commands, *m_ColorImage);
    // A one-mip image has nothing to generate.
    m_State->QueueMipGeneration(*m_Commands, *m_DepthImage);
    // Work of this kind can't be done while the pass is rendering to the image, so the requests
    // have to wait for its end.
    EXPECT_TRUE(s_MipsGenerated.empty());
    m_State->FinishPass(*m_Commands, false, 3, 4);
    EXPECT_EQ(std::vector<VKImage*>{m_ColorImage}, s_MipsGenerated);
    EXPECT_EQ(0u, m_State->GetPendingMipCount());
}

TEST_F(RenderPassStateVKTest, TheResolveModeDecidesTheMultisampledStore)
{
    struct Case
    {
        // With kResolveInPass the pass itself writes the resolved image, so the samples may be
        // discarded. With kResolveAfterPass a later step still reads them, so they have to be
        // stored.
        int32_t mode;
        VkAttachmentStoreOp store;
    } cases[] = {{RenderPassStateVK::kResolveInPass, VK_ATTACHMENT_STORE_OP_DONT_CARE}, {RenderPassStateVK::kResolveAfterPass, VK_ATTACHMENT_STORE_OP_STORE}};
    for (const Case& test : cases)
    {
        m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Multisampled, nullptr, kStoreActionStoreAndResolve));
        m_State->EnsurePassBegun(*m_Commands);
        // Cleared after the beginning, so the search below can't be satisfied by the pass that
        // EnsurePassBegun made.
        m_Fake.renderPassesCreated.clear();
        m_State->FinishPass(*m_Commands, true, 3, test.mode);
        ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
        const RenderPassKeyVK& key = m_State->GetCurrentKey();
        // The setup named one surface; the second attachment is the resolve target from its
        // surface description.
        ASSERT_EQ(2u, key.GetAttachmentCount());
        VkRenderPass pass = m_Passes->Get(key);
        ASSERT_NE(VK_NULL_HANDLE, pass);
        bool matched = false;
        for (const VulkanFake::RenderPassRecord& record : m_Fake.renderPassesCreated)
            matched = matched || (record.attachments.size() == 2 && record.attachments[0].storeOp == test.store);
        // The final pass was made at the end (mode 3 only differs by its flag, a new key).
        EXPECT_TRUE(matched) << "mode " << test.mode;
        // Byte 2 of an attachment in the key holds its flags. The two modes must set different
        // ones, or the cache would hand out the same render pass for both.
        EXPECT_EQ(test.mode == RenderPassStateVK::kResolveInPass, (key.Attachment(0)[2] & RenderPassKeyVK::kStoreDontCareBit) != 0);
        EXPECT_EQ(test.mode == RenderPassStateVK::kResolveAfterPass, (key.Attachment(0)[2] & RenderPassKeyVK::kFlagBit) != 0);
        // Leaves the multisampled target and drops the request, so the second mode starts with a
        // fresh pass.
        m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, nullptr));
        m_State->DropPending();
    }
}
}

namespace
{
// A graphics job takes the state over: inside a pass it continues the pass on a
// secondary buffer and never clears again; outside one it keeps the request.
TEST_F(RenderPassStateVKTest, AJobContinuesTheOpenPassWithoutClearing)
{
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, &m_Depth));
    ASSERT_TRUE(m_State->TryFoldClear(RenderPassStateVK::kClearColor | RenderPassStateVK::kClearDepth, kRed, 0, 0.0f));
    m_State->EnsurePassBegun(*m_Commands);
    ASSERT_TRUE(m_State->IsInsidePass());
    // The fold changed the load action in the stored setup. A job that copied the setup as it
    // stands would therefore clear again, which is the case tested next.
    ASSERT_EQ(uint32_t(kLoadActionClear), m_State->GetSetup().attachments[0].loadAction);

    const struct
    {
        // With true, the restored setup must have its clears turned into loads, because the open
        // pass has already done them. With false, the setup is taken over as captured.
        bool forJob;
        uint32_t loadAction;
    } cases[] = {{true, kLoadActionLoad}, {false, kLoadActionClear}};
    for (const auto& test : cases)
    {
        RenderPassStateVK::JobSnapshot snapshot;
        m_State->CaptureForJob(snapshot);
        VKCommandBuffer jobCommands(VulkanFake::DeviceHandle(), 0);
        RenderPassStateVK job(m_Framebuffers.get(), m_Passes.get(), true);
        m_Fake.calls.clear();
        job.RestoreForJob(jobCommands, snapshot, test.forJob);
        EXPECT_TRUE(job.IsInsidePass());
        EXPECT_FALSE(job.HasPendingPass());
        // A secondary buffer that continues a pass has to name a compatible render pass, so the
        // job must work with the very pass and key that are open.
        EXPECT_EQ(m_State->GetCurrentRenderPass(), job.GetCurrentRenderPass());
        EXPECT_TRUE(m_State->GetCurrentKey() == job.GetCurrentKey());
        for (const RenderPassAttachment& attachment : job.GetSetup().attachments)
            EXPECT_EQ(test.loadAction, attachment.loadAction) << test.forJob;
        // Counts buffer beginnings that carry inheritance information; exactly one is expected,
        // made by RestoreForJob for the job's buffer.
        size_t inheriting = 0;
        for (const std::string& call : m_Fake.calls)
            inheriting += call.rfind("vkBeginCommandBuffer", 0) == 0 && call.find(" inherits") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1u, inheriting);
        EXPECT_EQ(std::vector<std::string>{}, Commands()) << "nothing begun or cleared";
        // RestoreForJob left the buffer recording, so the test has to end it.
        jobCommands.End();
    }
    m_State->FinishPass(*m_Commands, false, 3, 4);

    // Taken outside a pass: the job keeps the request and its waiting clear, and
    // begins no buffer of its own.
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Color, nullptr));
    ASSERT_TRUE(m_State->TryFoldClear(RenderPassStateVK::kClearColor, kRed, 0, 0.0f));
    RenderPassStateVK::JobSnapshot requested;
    m_State->CaptureForJob(requested);
    // A null pass in the snapshot marks that it was taken outside a pass, so there is nothing to
    // continue.
    EXPECT_EQ(VkRenderPass(VK_NULL_HANDLE), requested.continuedPass);
    VKCommandBuffer jobCommands(VulkanFake::DeviceHandle(), 0);
    RenderPassStateVK job(m_Framebuffers.get(), m_Passes.get(), false);
    m_Fake.calls.clear();
    job.RestoreForJob(jobCommands, requested, true);
    EXPECT_FALSE(job.IsInsidePass());
    EXPECT_TRUE(job.HasPendingPass());
    // The folded clear came over with the request; without it the job's pass would start from the
    // old contents.
    EXPECT_TRUE(job.HasWorkToBegin());
    EXPECT_TRUE(m_Fake.calls.empty());
    // The main state still has its own copy of the request with the clear, which is discarded here
    // so that it isn't left waiting at the end of the test.
    m_State->DropPending();
}
}

namespace
{
// A texture's image keeps the layout it records across the pass: only the mip the
// pass renders to is held as an attachment, and handed back after the pass ends.
TEST_F(RenderPassStateVKTest, ATexturesMipIsHeldForThePassAndHandedBack)
{
    // Marks the image as one whose recorded layout is not to be changed by the pass. The surface
    // then needs separate barriers for the mip it renders to.
    s_PassSurfaces[&m_Color].imageIsTexture = true;
    m_Color.flags = 0;
    // Gives the image a known starting layout, which is also the one the mip has to return to.
    m_ColorImage->SetLayoutState(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, ImageLayoutAccessMask(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    RenderPassSetup setup = MakeSetup(&m_Color, &m_Depth);
    setup.attachments[0].packedTarget = PackRenderPassTarget(0, 2, 0);
    m_State->SetRenderPass(*m_Commands, setup);
    // Cleared between the request and the beginning, so the barriers examined below come from
    // EnsurePassBegun.
    m_Fake.imageBarriers.clear();
    m_State->EnsurePassBegun(*m_Commands);
    ASSERT_TRUE(m_State->IsInsidePass());
    // The image as a whole still counts as readable by shaders, although mip 2 is in another
    // layout for the moment. The state has to remember that difference itself until the pass ends.
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_ColorImage->GetLayout());
    // The depth target is the pass's own image: moved whole, as before.
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, m_DepthImage->GetLayout());
    const VkImage color = m_ColorImage->GetImage();
    std::vector<VkImageMemoryBarrier> held;
    // The depth target may add barriers of its own, so the list is narrowed to the colour image.
    for (const VkImageMemoryBarrier& barrier : m_Fake.imageBarriers)
    {
        if (barrier.image == color)
            held.push_back(barrier);
    }
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, held[0].oldLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, held[0].newLayout);
    // Exactly the requested mip, one level long; a barrier over the whole chain would also move
    // the mips that stay readable.
    EXPECT_EQ(2u, held[0].subresourceRange.baseMipLevel);
    EXPECT_EQ(1u, held[0].subresourceRange.levelCount);

    m_Fake.calls.clear();
    m_Fake.imageBarriers.clear();
    m_State->FinishPass(*m_Commands, true, 0, RenderPassStateVK::kResolveNone);
    // The depth image stays in its attachment layout, so the one barrier at the end belongs to the
    // texture.
    ASSERT_EQ(1u, m_Fake.imageBarriers.size());
    EXPECT_EQ(color, m_Fake.imageBarriers[0].image);
    EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, m_Fake.imageBarriers[0].oldLayout);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageBarriers[0].newLayout);
    EXPECT_EQ(2u, m_Fake.imageBarriers[0].subresourceRange.baseMipLevel);
    // After the pass has ended.
    ASSERT_EQ(2u, m_Fake.calls.size());
    EXPECT_EQ(0u, m_Fake.calls[0].rfind("vkCmdEndRenderPass", 0));
    // rfind with position 0 tests for a prefix, leaving the remaining arguments open. The second
    // number is the destination: vertex and fragment stages, where the texture may be read next.
    EXPECT_EQ(0u, m_Fake.calls[1].rfind(
        "vkCmdPipelineBarrier 7936 " + std::to_string(VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT) + " ", 0));
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_ColorImage->GetLayout());

    // Nothing is held any more: the next pass ends without handing anything back.
    m_State->SetRenderPass(*m_Commands, MakeSetup(&m_Depth, nullptr));
    m_State->EnsurePassBegun(*m_Commands);
    m_Fake.imageBarriers.clear();
    m_State->FinishPass(*m_Commands, false, 3, 4);
    EXPECT_TRUE(m_Fake.imageBarriers.empty());
}
}
