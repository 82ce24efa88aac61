/*
 * Runs the swap chain against a scripted Vulkan driver and checks its choices of format, present
 * mode, image count and extent, then its creation, acquisition, presentation and logging. The
 * fixture scripts the surface's answers and builds the context, framebuffer cache and image
 * manager that the swap chain borrows. A test usually adjusts the script or the window, calls Make
 * and Recreate, and then reads the driver's recorded calls, the swap chain state or the captured
 * log. Colour space and frame pacing come from registered query functions that answer from
 * variables in this file, so those must be set before Recreate.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/math/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Shared by all tests of the file, so SetUp puts it back to gamma before each one.
int s_ColorSpace = kGammaColorSpace;
int AnswerColorSpace()
{
    return s_ColorSpace;
}

// Builds a surface that accepts extents from 1 x 1 to 4096 x 4096. The current extent is given
// separately, so a test can also pass the special value 0xFFFFFFFF.
VkSurfaceCapabilitiesKHR Capabilities(uint32_t width, uint32_t height, uint32_t minImages, uint32_t maxImages)
{
    VkSurfaceCapabilitiesKHR capabilities = {};
    capabilities.minImageCount = minImages;
    capabilities.maxImageCount = maxImages;
    capabilities.currentExtent = VkExtent2D{width, height};
    capabilities.minImageExtent = VkExtent2D{1, 1};
    capabilities.maxImageExtent = VkExtent2D{4096, 4096};
    capabilities.maxImageArrayLayers = 1;
    capabilities.supportedTransforms = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    capabilities.currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    capabilities.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    capabilities.supportedUsageFlags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return capabilities;
}

// The swap chain over the scripted driver: an X11 window whose surface is 320 x 240
// with two to eight images, BGRA in UNORM then sRGB, FIFO and mailbox.
class VKSwapChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        // There is a single memory type and it is device-local, so image memory has just one place
        // to come from.
        m_Fake.memoryProperties.memoryTypeCount = 1;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.surfaceCapabilities = Capabilities(320, 240, 2, 8);
        m_Fake.surfaceFormats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
            {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
        m_Fake.presentModes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
        // The library's entry points come first, then the functions of the instance, and only then
        // the format support, which is set up from the physical device.
        ASSERT_TRUE(LoadVulkanLibrary());
        // Vulkan handles are opaque, so the fake's own address can serve as the instance.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
        m_Context.instance = reinterpret_cast<VkInstance>(&m_Fake);
        m_Context.physicalDevice = VulkanFake::GpuHandle(0);
        m_Context.device = VulkanFake::DeviceHandle();
        m_Context.queue = reinterpret_cast<VkQueue>(uintptr_t(0x77));
        // Made before the image manager, which receives a raw pointer to it.
        m_Framebuffers = std::make_unique<VKFramebufferCache>(VulkanFake::DeviceHandle());
        m_Manager = std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, m_Framebuffers.get());
        s_ColorSpace = kGammaColorSpace;
        SetActiveColorSpaceQuery(AnswerColorSpace);
        // Backend 1 leads to an Xlib surface, as the call list in the out-of-date test shows;
        // backend 3 is refused as unsupported.
        m_Window.backend = 1;
        m_Window.display = &m_Fake;
        m_Window.window = 0x1234;
        m_Window.width = 320;
        m_Window.height = 240;
        m_Window.vSyncCount = 1;
    }

    void TearDown() override
    {
        // Released in reverse order of dependence: the swap chain uses the manager's image
        // environment, and the manager points at the framebuffer cache. The resets are explicit
        // because member destructors would run only after the leak counts below had been read.
        m_SwapChain.reset();
        m_Manager.reset();
        m_Framebuffers.reset();
        EXPECT_EQ(0, m_Fake.liveSwapchains);
        EXPECT_EQ(0, m_Fake.liveSurfaces);
        EXPECT_EQ(0, m_Fake.liveImageViews);
        // The query and the format support outlive the fixture, so both are cleared to keep this
        // test's answers out of the next one.
        SetActiveColorSpaceQuery(nullptr);
        ResetVKFormatSupportForTests();
    }

    // Replaces any earlier swap chain, so a reference from a previous call is dead afterwards. The
    // new object has no images until Recreate succeeds.
    VKSwapChain& Make()
    {
        m_SwapChain = std::make_unique<VKSwapChain>(&m_Context, &m_Manager->GetImageEnvironment());
        return *m_SwapChain;
    }

    // Matches the whole recorded string. Tests that count command buffer calls compare only the
    // start, with rfind(name, 0) == 0.
    size_t Count(const std::string& call) const { return size_t(std::count(m_Fake.calls.begin(), m_Fake.calls.end(), call)); }

    VulkanFake m_Fake;
    VKContext m_Context;
    std::unique_ptr<VKFramebufferCache> m_Framebuffers;
    std::unique_ptr<VKImageManager> m_Manager;
    std::unique_ptr<VKSwapChain> m_SwapChain;
    VKWindowDescription m_Window;
};

TEST(VKSwapChainChoice, SurfaceFormatFollowsTheColourSpace)
{
    const VkSurfaceFormatKHR unormFirst[] = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    const VkSurfaceFormatKHR onlySRGB[] = {{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    // Linear takes the sRGB format and gamma the UNORM one, whatever the order of the list. There
    // is no fallback between the two: gamma with only an sRGB format on offer finds nothing, as
    // does an empty list.
    struct Case
    {
        const VkSurfaceFormatKHR* formats;
        uint32_t count;
        bool linear;
        bool found;
        VkFormat format;
    } cases[] = {
        {unormFirst, 2, true, true, VK_FORMAT_B8G8R8A8_SRGB},
        {unormFirst, 2, false, true, VK_FORMAT_B8G8R8A8_UNORM},
        {onlySRGB, 1, false, false, VK_FORMAT_UNDEFINED},
        {onlySRGB, 0, true, false, VK_FORMAT_UNDEFINED},
    };
    for (const Case& test : cases)
    {
        // Zeroed, which is VK_FORMAT_UNDEFINED, so the refused cases also show that no format is
        // left in the result.
        VkSurfaceFormatKHR chosen = {};
        EXPECT_EQ(test.found, ChooseVKSurfaceFormat(test.formats, test.count, test.linear, chosen));
        EXPECT_EQ(test.format, chosen.format) << "linear " << test.linear << " count " << test.count;
    }
}

TEST(VKSwapChainChoice, PresentModeFollowsVerticalSync)
{
    using Modes = std::vector<VkPresentModeKHR>;
    // With sync on, mailbox is preferred and FIFO is next, even if immediate is offered. With sync
    // off, relaxed FIFO and immediate each win over mailbox. An empty list still answers FIFO, the
    // mode that Vulkan requires every surface to support.
    struct Case
    {
        Modes offered;
        bool vSync;
        VkPresentModeKHR expected;
    } cases[] = {
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, true, VK_PRESENT_MODE_MAILBOX_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, true, VK_PRESENT_MODE_FIFO_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, false, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, false, VK_PRESENT_MODE_MAILBOX_KHR},
        {{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, false, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {{}, false, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.expected, ChooseVKPresentMode(test.offered.data(), uint32_t(test.offered.size()), test.vSync));
}

TEST(VKSwapChainChoice, ImageCountAndExtent)
{
    // The aim is three images, cut to the maximum and then raised to the minimum. So 2..8 gives 3,
    // 4..8 gives 4 and 1..2 gives 2, while a maximum of 0 gives the minimum itself.
    struct Case
    {
        uint32_t minImages, maxImages, expected;
    } counts[] = {{2, 8, 3}, {2, 0, 2}, {4, 0, 4}, {4, 8, 4}, {1, 2, 2}};
    for (const Case& test : counts)
        EXPECT_EQ(test.expected, ChooseVKSwapChainImageCount(Capabilities(1, 1, test.minImages, test.maxImages)))
            << test.minImages << ".." << test.maxImages;

    // The surface's own extent wins; the special one takes the request within limits.
    EXPECT_EQ(640u, GetVKSurfaceExtent(Capabilities(640, 480, 2, 0), 320, 240).width);
    // In Vulkan this extent means that the surface takes its size from the swap chain, so the
    // requested size counts here.
    VkSurfaceCapabilitiesKHR free = Capabilities(0xFFFFFFFFu, 0xFFFFFFFFu, 2, 0);
    free.maxImageExtent = VkExtent2D{1024, 200};
    // The width of 2000 is cut to the limit of 1024, while the height of 100 lies within 1 to 200
    // and is kept.
    const VkExtent2D chosen = GetVKSurfaceExtent(free, 2000, 100);
    EXPECT_EQ(1024u, chosen.width);
    EXPECT_EQ(100u, chosen.height);
}

TEST_F(VKSwapChainTest, DirectOrIntermediateImagesBySize)
{
    // The surface stays 320 x 240 in both cases. A window of that size renders straight into the
    // swap chain's images; one of 160 x 120 gets its own back buffers and one blit to the surface
    // size.
    struct Case
    {
        uint32_t width, height;
        bool intermediate;
        uint32_t blits;
    } cases[] = {{320, 240, false, 0}, {160, 120, true, 1}};
    for (const Case& test : cases)
    {
        VKSwapChain& swapChain = Make();
        m_Window.width = test.width;
        m_Window.height = test.height;
        m_Fake.calls.clear();
        ASSERT_TRUE(swapChain.Recreate(m_Window, nullptr));
        EXPECT_EQ(test.intermediate, swapChain.UsesIntermediateImages());
        EXPECT_EQ(3u, swapChain.GetImageCount());
        EXPECT_EQ(test.width, swapChain.GetExtent().width);
        // The driver's images follow the surface and not the window, so this is 320 even when the
        // back buffers are 160 wide.
        EXPECT_EQ(320u, m_Fake.swapchainsCreated.back().imageExtent.width);
        EXPECT_EQ(VK_PRESENT_MODE_MAILBOX_KHR, m_Fake.swapchainsCreated.back().presentMode);
        EXPECT_EQ(test.width, swapChain.GetBackBufferImage(0)->GetExtent().width);

        VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
        commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        // With intermediate images this call records the blit, so the command buffer must already
        // be recording. The image it returns has the surface's size in both cases.
        VKImage* presented = swapChain.GetPresentImage(commands, 1);
        ASSERT_NE(nullptr, presented);
        EXPECT_EQ(320u, presented->GetExtent().width);
        size_t blits = 0;
        for (const std::string& call : m_Fake.calls)
            blits += call.rfind("vkCmdBlitImage", 0) == 0 ? 1 : 0;
        EXPECT_EQ(test.blits, blits);
        commands.End();
        // Released inside the loop because the count of live images is checked here for each case;
        // TearDown looks only at swap chains, surfaces and views.
        m_SwapChain.reset();
        EXPECT_EQ(0, m_Fake.liveImages);
    }
}

TEST_F(VKSwapChainTest, TheColourSpacePicksTheSurfaceFormat)
{
    s_ColorSpace = kLinearColorSpace;
    ASSERT_TRUE(Make().Recreate(m_Window, nullptr));
    EXPECT_EQ(VK_FORMAT_B8G8R8A8_SRGB, m_SwapChain->GetFormat());
    s_ColorSpace = kGammaColorSpace;
    // The same object is recreated with an unchanged window, so the new format can only come from
    // the colour space being asked for again.
    ASSERT_TRUE(m_SwapChain->Recreate(m_Window, nullptr));
    EXPECT_EQ(VK_FORMAT_B8G8R8A8_UNORM, m_SwapChain->GetFormat());
    // The old swap chain was released before the new one existed.
    EXPECT_EQ(VK_NULL_HANDLE, m_Fake.swapchainsCreated.back().oldSwapchain);
    // Two swap chains were created in this test and one is alive, so recreation leaves nothing
    // behind.
    EXPECT_EQ(1, m_Fake.liveSwapchains);
}

bool s_XRPacesFrames = false;
bool AnswerXRPacing()
{
    return s_XRPacesFrames;
}

TEST_F(VKSwapChainTest, AnXRDeviceThatPacesTheFramesTurnsTheVerticalSyncOff)
{
    // Mailbox is left out on purpose: with sync on it would win, and with only these two modes
    // each answer tells whether sync was treated as on or off. The window's vSyncCount stays 1
    // throughout.
    m_Fake.presentModes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    SetVRPresentationPacingQuery(AnswerXRPacing);
    struct Case
    {
        bool paced;
        VkPresentModeKHR expected;
    } cases[] = {{false, VK_PRESENT_MODE_FIFO_KHR}, {true, VK_PRESENT_MODE_FIFO_RELAXED_KHR}};
    for (const Case& test : cases)
    {
        s_XRPacesFrames = test.paced;
        ASSERT_TRUE(Make().Recreate(m_Window, nullptr));
        EXPECT_EQ(test.expected, m_Fake.swapchainsCreated.back().presentMode) << test.paced;
        m_SwapChain.reset();
    }
    // TearDown does not remove this query, so the test does. Without a query the answer is that no
    // device paces the frames.
    SetVRPresentationPacingQuery(nullptr);
    EXPECT_FALSE(VRDevicePacesPresentation());
}

TEST_F(VKSwapChainTest, CreationClearsTheImagesThroughTheCommandBuffer)
{
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    // Recording must have begun before Recreate, which puts its clears into this buffer. Tests
    // that pass null instead get a swap chain without needing a command buffer.
    commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    ASSERT_TRUE(Make().Recreate(m_Window, &commands));
    size_t clears = 0;
    for (const std::string& call : m_Fake.calls)
        clears += call.rfind("vkCmdClearColorImage", 0) == 0 ? 1 : 0;
    // One clear for each of the three images that a surface with 2 to 8 images leads to.
    EXPECT_EQ(3u, clears);
    // Each image's tracked layout ends as colour attachment, so rendering can start from there
    // after the clear.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, m_SwapChain->GetBackBufferImage(i)->GetLayout());
    commands.End();
}

TEST_F(VKSwapChainTest, AnOutOfDateAcquisitionAnswersAnImageOfTheNewSwapChain)
{
    VKSwapChain& swapChain = Make();
    ASSERT_TRUE(swapChain.Recreate(m_Window, nullptr));
    const VkSwapchainKHR old = swapChain.GetSwapchain();
    // Only the first acquisition is scripted to fail; the one made after the recreation succeeds.
    m_Fake.acquireResults = {VK_ERROR_OUT_OF_DATE_KHR};
    m_Fake.surfaceCapabilities = Capabilities(400, 300, 2, 8);
    m_Window.width = 400;
    m_Window.height = 300;
    // Acquisition takes no window, so the description that its internal recreation uses has to be
    // stored beforehand.
    swapChain.SetWindowDescription(m_Window);
    m_Fake.calls.clear();
    // An index that no swap chain here has, so a call that succeeded without writing it would fail
    // the range check below.
    uint32_t index = 99;
    ASSERT_TRUE(swapChain.AcquireNextImage(VK_NULL_HANDLE, index, nullptr));
    EXPECT_NE(old, swapChain.GetSwapchain());
    EXPECT_LT(index, swapChain.GetImageCount());
    EXPECT_EQ(400u, swapChain.GetExtent().width);
    // The order matters: the device must be idle before the old objects go, a swap chain must be
    // destroyed before its surface, and the new surface must exist before the new swap chain. The
    // second acquisition comes last and supplies the image.
    const std::vector<std::string> expected = {"vkAcquireNextImageKHR", "vkDeviceWaitIdle", "vkDestroySwapchainKHR",
        "vkDestroySurfaceKHR", "vkCreateXlibSurfaceKHR", "vkCreateSwapchainKHR", "vkAcquireNextImageKHR"};
    std::vector<std::string> seen;
    for (const std::string& call : m_Fake.calls)
    {
        // Keeps only the calls named above, so views, memory and other work in between do not
        // affect the comparison.
        if (std::find(expected.begin(), expected.end(), call) != expected.end())
            seen.push_back(call);
    }
    EXPECT_EQ(expected, seen);

    // Whatever the second acquisition answers besides success is reported; a failed one
    // leaves the frame without an image, a suboptimal one still gives the frame its image.
    const struct
    {
        VkResult second;
        bool acquired;
        const char* reported;
    } seconds[] = {
        {VK_ERROR_SURFACE_LOST_KHR, false, "Vulkan error VK_ERROR_SURFACE_LOST_KHR"},
        {VK_SUBOPTIMAL_KHR, true, "Vulkan error VK_SUBOPTIMAL_KHR"},
    };
    for (const auto& test : seconds)
    {
        LogCapture log;
        // The first answer forces another recreation and the second is what the retry gets, so
        // each case runs the whole path again on the same swap chain.
        m_Fake.acquireResults = {VK_ERROR_OUT_OF_DATE_KHR, test.second};
        index = 99;
        EXPECT_EQ(test.acquired, swapChain.AcquireNextImage(VK_NULL_HANDLE, index, nullptr)) << test.reported;
        if (test.acquired)
            EXPECT_LT(index, swapChain.GetImageCount());
        // Exactly one line: the out-of-date answer that started the recreation is handled
        // silently, and only the retry's result is printed.
        ASSERT_EQ(1u, log.Printed().size()) << test.reported;
        EXPECT_NE(std::string::npos, log.Printed()[0].find(test.reported));
    }
}

TEST_F(VKSwapChainTest, PresentWaitsOnTheSemaphoreAndReportsItsFailures)
{
    VKSwapChain& swapChain = Make();
    ASSERT_TRUE(swapChain.Recreate(m_Window, nullptr));
    // An arbitrary non-null handle, used only to recognise it among the recorded waits.
    const VkSemaphore semaphore = reinterpret_cast<VkSemaphore>(uintptr_t(0x55));
    swapChain.Present(semaphore, 2);
    ASSERT_EQ(1u, m_Fake.presentations.size());
    EXPECT_EQ(2u, m_Fake.presentations[0].imageIndex);
    EXPECT_EQ(std::vector<VkSemaphore>{semaphore}, m_Fake.presentations[0].waits);

    LogCapture log;
    m_Fake.presentResult = VK_SUBOPTIMAL_KHR;
    // A suboptimal present is reported too, although Vulkan counts it as a success code.
    swapChain.Present(semaphore, 0);
    ASSERT_EQ(1u, log.Printed().size());
    // Compared only up to "line: ", so moving code in the source file does not break the test.
    EXPECT_EQ(0u, log.Printed()[0].find("Vulkan error VK_SUBOPTIMAL_KHR (1000001003) file: Runtime/GfxDevice/vulkan/VKSwapChain, line: "));
}

TEST_F(VKSwapChainTest, FramesWithoutASwapChainSkipTheirPresent)
{
    struct Case
    {
        const char* name;
        int64_t backend;
        // A width of 0 also makes the height 0 in the loop below, which is how a minimised window
        // appears.
        uint32_t surfaceWidth;
        VkResult createResult;
        std::vector<VkSurfaceFormatKHR> formats;
        // Null means that the case must print nothing at all; otherwise the first printed line
        // must begin with this text.
        const char* logged;
        // The next acquisition tries to make the swap chain again (a refusal waits
        // for the next recreation).
        bool retries;
    } cases[] = {
        {"backend 3", 3, 320, VK_SUCCESS, {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}, "Unsupported windowing backend 3\n", false},
        {"minimised", 1, 0, VK_SUCCESS, {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}, nullptr, true},
        {"no formats", 1, 320, VK_SUCCESS, {}, "Vulkan swap chain: the surface offers no format\n", true},
        {"refused", 1, 320, VK_ERROR_INITIALIZATION_FAILED, {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}},
            nullptr, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_Fake.surfaceCapabilities = Capabilities(test.surfaceWidth, test.surfaceWidth == 0 ? 0 : 240, 2, 8);
        m_Fake.surfaceFormats = test.formats;
        m_Fake.createSwapchainResult = test.createResult;
        m_Window.backend = test.backend;
        VKSwapChain& swapChain = Make();
        LogCapture log;
        EXPECT_FALSE(swapChain.Recreate(m_Window, nullptr));
        EXPECT_EQ(VK_NULL_HANDLE, swapChain.GetSwapchain());
        EXPECT_EQ(0u, swapChain.GetImageCount());
        if (test.logged != nullptr)
        {
            ASSERT_FALSE(log.Printed().empty());
            EXPECT_EQ(0u, log.Printed()[0].find(test.logged)) << log.Printed()[0];
        }
        else
            EXPECT_TRUE(log.Printed().empty());
        // No images of a null swap chain are asked for, and nothing is presented.
        EXPECT_EQ(0u, Count("vkAcquireNextImageKHR"));
        // Cleared so that the counts below cover the acquisition alone and not the failed Recreate
        // before it.
        m_Fake.calls.clear();
        uint32_t index = 0;
        EXPECT_FALSE(swapChain.AcquireNextImage(VK_NULL_HANDLE, index, nullptr));
        EXPECT_EQ(0u, Count("vkAcquireNextImageKHR"));
        // Asking for the surface's capabilities is the trace that a retry leaves. The minimised
        // window and the empty format list are tried again, since those states can pass; the
        // unsupported backend and the refused creation are not.
        EXPECT_EQ(test.retries ? 1u : 0u, Count("vkGetPhysicalDeviceSurfaceCapabilitiesKHR"));
        // Presenting with no swap chain must return without reaching the driver.
        swapChain.Present(VK_NULL_HANDLE, 0);
        EXPECT_TRUE(m_Fake.presentations.empty());
        m_SwapChain.reset();
        // The driver goes back to accepting swap chains; the other scripted values are set anew at
        // the start of each case.
        m_Fake.createSwapchainResult = VK_SUCCESS;
    }
}
}

TEST_F(VKSwapChainTest, OnlyAcquisitionAndPresentationAreReported)
{
    // The set-up's calls answer failures without a line in the log: the surface, its
    // capabilities, the swap chain and its image list. A set-up that cannot go on
    // leaves the frame without an image.
    const struct
    {
        const char* name;
        // A pointer to the fake's result field lets one loop make a different driver call fail in
        // each case.
        VkResult VulkanFake::*result;
        VkResult answer;
        // VK_INCOMPLETE is a success code in Vulkan, and with it the swap chain still comes up
        // with its three images. The three error codes leave it with none.
        bool created;
    } cases[] = {
        {"surface", &VulkanFake::createSurfaceResult, VK_ERROR_OUT_OF_HOST_MEMORY, false},
        {"capabilities", &VulkanFake::surfaceCapabilitiesResult, VK_ERROR_SURFACE_LOST_KHR, false},
        {"swap chain", &VulkanFake::createSwapchainResult, VK_ERROR_INITIALIZATION_FAILED, false},
        {"image list", &VulkanFake::swapchainImagesResult, VK_INCOMPLETE, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_Fake.*test.result = test.answer;
        VKSwapChain& swapChain = Make();
        LogCapture log;
        EXPECT_EQ(test.created, swapChain.Recreate(m_Window, nullptr));
        EXPECT_EQ(test.created ? 3u : 0u, swapChain.GetImageCount());
        // The streamed text is evaluated only if the expectation fails, so an empty log is never
        // indexed.
        EXPECT_TRUE(log.Printed().empty()) << log.Printed()[0];
        m_SwapChain.reset();
        // Restored before the next case, so that only one call fails at a time.
        m_Fake.*test.result = VK_SUCCESS;
    }
}
