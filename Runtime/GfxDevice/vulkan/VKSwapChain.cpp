/*
 * Turns a window description into a surface, a swap chain and the images that frames draw into and
 * present. Creation is lazy: AcquireNextImage calls Create when there is no swap chain, and
 * rebuilds once when the old one is out of date. When the window size differs from the surface's,
 * or rows are drawn bottom-up, frames draw into an intermediate image that GetPresentImage blits
 * onto the acquired one before Present. Create, Recreate and AcquireNextImage nest under one
 * mutex, which the same thread must therefore be able to take again. A refusal flag stops retries
 * until Recreate clears it.
 */
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

namespace
{
constexpr const char* kSwapChainSource = "Runtime/GfxDevice/vulkan/VKSwapChain";
// Vulkan reports this value in both currentExtent fields when the swap chain's extent decides the
// window's size.
constexpr uint32_t kSurfaceChoosesExtent = 0xFFFFFFFFu;

constexpr VkImageUsageFlags kSwapChainImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
// Intermediates are drawn into and then read by the blit, hence colour attachment and transfer
// source together.
constexpr VkImageUsageFlags kIntermediateImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// Tells the sRGB-encoded 8-bit formats from everything else. ChooseVKSurfaceFormat compares the
// answer with the colour space, so a format left out here counts as one for gamma rendering.
bool IsSRGB8(VkFormat format)
{
    switch (format)
    {
    case VK_FORMAT_R8_SRGB:
    case VK_FORMAT_R8G8_SRGB:
    case VK_FORMAT_R8G8B8_SRGB:
    case VK_FORMAT_B8G8R8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
        return true;
    default:
        return false;
    }
}

bool Offers(const VkPresentModeKHR* modes, uint32_t count, VkPresentModeKHR mode)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (modes[i] == mode)
            return true;
    }
    return false;
}

uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Covers the single mip level and array layer that a swap chain image has here.
VkImageSubresourceRange ColorRange()
{
    return VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
}
}

// A true answer sends each frame through an intermediate image even when the sizes match, because
// the blit in GetPresentImage is what turns the rows over.
bool DrawsBackBufferBottomUp(const VKContext& context)
{
    return context.HasDeviceExtension("VK_KHR_maintenance1");
}

// Takes the first format whose encoding fits: sRGB when linear is true, so that the hardware
// encodes on write, and any other when it is false. The surface's order decides between several.
// Offered B8G8R8A8_UNORM then B8G8R8A8_SRGB, linear picks the second and gamma the first. On
// false, chosen holds an undefined format and the caller must pick its own.
bool ChooseVKSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, bool linear, VkSurfaceFormatKHR& chosen)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (IsSRGB8(formats[i].format) == linear)
        {
            chosen = formats[i];
            return true;
        }
    }
    chosen = VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    return false;
}

// Walks a preference list and returns the first mode the surface offers. With vSync and the modes
// immediate and FIFO on offer, mailbox is missed and FIFO wins; without vSync immediate wins at
// once.
VkPresentModeKHR ChooseVKPresentMode(const VkPresentModeKHR* modes, uint32_t count, bool vSync)
{
    // Neither of these modes tears; mailbox comes first because a newer frame replaces the waiting
    // one instead of queueing behind it.
    static const VkPresentModeKHR kSynced[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    static const VkPresentModeKHR kFree[] = {
        VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    const VkPresentModeKHR* order = vSync ? kSynced : kFree;
    const uint32_t orderCount = vSync ? 2 : 4;
    for (uint32_t i = 0; i < orderCount; ++i)
    {
        if (Offers(modes, count, order[i]))
            return order[i];
    }
    // Also reached with an empty list, as after a failed query. FIFO is the one mode Vulkan
    // requires every surface to support.
    return VK_PRESENT_MODE_FIFO_KHR;
}

// Aims for three images within the surface's limits. A minimum of 2 and maximum of 8 give 3, a
// minimum of 4 gives 4, and a maximum of 2 gives 2. A maximum of 0, which in Vulkan means no
// limit, makes wanted 0, so the minimum is returned.
uint32_t ChooseVKSwapChainImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
    const uint32_t wanted = capabilities.maxImageCount < 3 ? capabilities.maxImageCount : 3;
    return wanted > capabilities.minImageCount ? wanted : capabilities.minImageCount;
}

// A surface with a size of its own overrides the request. Otherwise the request is clamped into
// the allowed range: a width of 5000 against a maximum of 4096 becomes 4096, and a width of 0
// against a minimum of 1 becomes 1.
VkExtent2D GetVKSurfaceExtent(const VkSurfaceCapabilitiesKHR& capabilities, uint32_t requestedWidth, uint32_t requestedHeight)
{
    if (capabilities.currentExtent.width != kSurfaceChoosesExtent || capabilities.currentExtent.height != kSurfaceChoosesExtent)
        return capabilities.currentExtent;
    return VkExtent2D{Clamp(requestedWidth, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
        Clamp(requestedHeight, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

VKSwapChain::VKSwapChain(const VKContext* context, const VKImageEnvironment* environment)
    : m_Context(context), m_Environment(environment)
{
}

VKSwapChain::~VKSwapChain()
{
    ReleaseImages();
}

// Keeps an existing surface, so a Create that failed later, for example on a minimised window, can
// be repeated without making a second one for the same window.
bool VKSwapChain::CreateSurface()
{
    if (m_Surface != VK_NULL_HANDLE)
        return true;
    VkResult result = VK_SUCCESS;
    if (m_Window.backend == 1)
    {
        VkXlibSurfaceCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
        info.dpy = static_cast<Display*>(m_Window.display);
        // The window field is an integer for both backends: here it is the X11 window id, while
        // the Wayland branch below reads it as a pointer to the surface.
        info.window = Window(m_Window.window);
        result = g_Vulkan.vkCreateXlibSurfaceKHR(m_Context->instance, &info, nullptr, &m_Surface);
    }
    else if (m_Window.backend == 2)
    {
        VkWaylandSurfaceCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR;
        info.display = static_cast<wl_display*>(m_Window.display);
        info.surface = reinterpret_cast<wl_surface*>(uintptr_t(m_Window.window));
        result = g_Vulkan.vkCreateWaylandSurfaceKHR(m_Context->instance, &info, nullptr, &m_Surface);
    }
    else
    {
        // Without a surface nothing can be made: no retry before the next Recreate.
        PrintToLog("Unsupported windowing backend %d\n", int(m_Window.backend));
        m_CreationRefused = true;
        return false;
    }
    // The set-up's calls are not reported (only acquisition and presentation are): a
    // refused surface leaves the frame without an image, and the next acquisition tries again.
    if (result != VK_SUCCESS)
        m_Surface = VK_NULL_HANDLE;
    return m_Surface != VK_NULL_HANDLE;
}

// Builds everything from m_Window and does nothing when a swap chain already exists. A false
// return with m_CreationRefused still clear, as for a window without area, lets the next
// acquisition try again. A null commands skips the initial clear.
bool VKSwapChain::Create(VKCommandBuffer* commands)
{
    MutexAutoLock lock(m_Mutex);
    if (m_Swapchain != VK_NULL_HANDLE)
        return true;
    if (!CreateSurface())
        return false;

    const VkPhysicalDevice gpu = m_Context->physicalDevice;
    // A failed query leaves the capabilities empty: no extent, so no swap chain.
    VkSurfaceCapabilitiesKHR capabilities = {};
    g_Vulkan.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, m_Surface, &capabilities);
    VkBool32 supported = VK_FALSE;
    g_Vulkan.vkGetPhysicalDeviceSurfaceSupportKHR(gpu, m_Context->queueFamilyIndex, m_Surface, &supported);

    const VkExtent2D surfaceExtent = GetVKSurfaceExtent(capabilities, m_Window.width, m_Window.height);
    // A minimised window has no area to present to: the frame goes without an image.
    if (surfaceExtent.width == 0 || surfaceExtent.height == 0)
        return false;
    // A description without a size renders at the surface's.
    const bool sized = m_Window.width != 0 && m_Window.height != 0;
    // A 1280x720 description on a 1920x1080 surface counts as resized: frames are drawn at
    // 1280x720 and stretched by the blit. A description with a zero side never does.
    const bool resized = sized && (m_Window.width != surfaceExtent.width || m_Window.height != surfaceExtent.height);
    m_BottomUp = DrawsBackBufferBottomUp(*m_Context);
    m_Intermediate = resized || m_BottomUp;
    m_Extent = resized ? VkExtent2D{m_Window.width, m_Window.height} : surfaceExtent;

    // Each list is queried twice, first for its length and then for its contents, with the second
    // call skipped for an empty list.
    uint32_t formatCount = 0;
    g_Vulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, m_Surface, &formatCount, nullptr);
    dynamic_array<VkSurfaceFormatKHR> formats(formatCount, kMemTempAlloc);
    if (formatCount > 0)
        g_Vulkan.vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, m_Surface, &formatCount, formats.data());
    VkSurfaceFormatKHR format = {};
    if (!ChooseVKSurfaceFormat(formats.data(), formatCount, GetActiveColorSpace() == kLinearColorSpace, format))
    {
        // Nothing the colour space can show: any 8-bit format beats no picture.
        if (formatCount == 0)
        {
            PrintToLog("Vulkan swap chain: the surface offers no format\n");
            return false;
        }
        format = formats[0];
    }
    m_Format = format.format;

    uint32_t modeCount = 0;
    g_Vulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, m_Surface, &modeCount, nullptr);
    dynamic_array<VkPresentModeKHR> modes(modeCount, kMemTempAlloc);
    if (modeCount > 0)
        g_Vulkan.vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, m_Surface, &modeCount, modes.data());
    // An XR device that paces the frames itself turns the vertical sync off.
    m_PresentMode = ChooseVKPresentMode(modes.data(), modeCount, m_Window.vSyncCount != 0 && !VRDevicePacesPresentation());

    VkSwapchainCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = m_Surface;
    info.minImageCount = ChooseVKSwapChainImageCount(capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    // The swap chain's images have the surface's size even when m_Extent differs; only the
    // intermediates use m_Extent.
    info.imageExtent = surfaceExtent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    // Not every surface allows reading its images back, and asking for a usage it does not list
    // would make the creation invalid.
    if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0)
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Identity leaves any rotation to the presentation engine. A surface that cannot do that gets
    // its current transform, which needs no further turning.
    info.preTransform = (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
        ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
        : capabilities.currentTransform;
    info.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
        ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
        : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = m_PresentMode;
    info.clipped = VK_TRUE;
    // There is no predecessor to hand over: this point is reached only with m_Swapchain null, and
    // ReleaseImages destroys the old one before a rebuild.
    info.oldSwapchain = VK_NULL_HANDLE;
    const VkResult created = g_Vulkan.vkCreateSwapchainKHR(m_Context->device, &info, nullptr, &m_Swapchain);
    if (created != VK_SUCCESS || m_Swapchain == VK_NULL_HANDLE)
    {
        // A refused swap chain is not reported, but it has no images to ask for:
        // presents are skipped until the window asks for a new one.
        m_Swapchain = VK_NULL_HANDLE;
        m_CreationRefused = true;
        return false;
    }

    // The images listed are the ones used, whatever the list's result.
    uint32_t imageCount = 0;
    g_Vulkan.vkGetSwapchainImagesKHR(m_Context->device, m_Swapchain, &imageCount, nullptr);
    dynamic_array<VkImage> handles(imageCount, kMemTempAlloc);
    if (imageCount > 0)
        g_Vulkan.vkGetSwapchainImagesKHR(m_Context->device, m_Swapchain, &imageCount, handles.data());
    const VkComponentMapping identity = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
        VK_COMPONENT_SWIZZLE_IDENTITY};
    for (uint32_t i = 0; i < imageCount; ++i)
    {
        // Wrap puts an image object around a handle that the swap chain owns, which is why
        // ReleaseImages calls ForgetImage before deleting it.
        VKImage* image = VKImage::Wrap(*m_Environment, handles[i], m_Format, VkExtent3D{surfaceExtent.width, surfaceExtent.height, 1},
            kSwapChainImageUsage);
        image->CreateViews(identity, VK_FORMAT_UNDEFINED);
        m_Images.push_back(image);
        if (m_Intermediate)
        {
            VKImage* intermediate = VKImage::Create(*m_Environment, kVKImageDimension2D, 1, VkExtent3D{m_Extent.width, m_Extent.height, 1},
                m_Format, 1, kIntermediateImageUsage, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_UNDEFINED);
            if (intermediate != nullptr)
                intermediate->CreateViews(identity, VK_FORMAT_UNDEFINED);
            // A failed creation is stored as null so that both lists keep the same indices.
            // GetBackBufferImage and GetPresentImage then fall back to the swap chain's own image
            // for that index.
            m_IntermediateImages.push_back(intermediate);
        }
    }
    if (commands != nullptr)
        ClearImages(*commands);
    return true;
}

// Gives the new swap chain images defined contents, all channels zero, and leaves them in the
// colour attachment layout. Intermediates are not cleared.
void VKSwapChain::ClearImages(VKCommandBuffer& commands)
{
    const VkClearColorValue black = {};
    const VkImageSubresourceRange range = ColorRange();
    for (VKImage* image : m_Images)
    {
        // A clear command accepts an image only in the general or the transfer destination layout,
        // so the transition has to come first.
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
        commands.ClearColorImage(image->GetImage(), VK_IMAGE_LAYOUT_GENERAL, black, 1, &range);
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
            VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    }
}

// Replaces the window description and rebuilds from nothing, surface included, since the new
// description may name another window.
bool VKSwapChain::Recreate(const VKWindowDescription& window, VKCommandBuffer* commands)
{
    MutexAutoLock lock(m_Mutex);
    // A surface can exist without a swap chain after a failed Create, and it has to go too, or
    // CreateSurface would keep the old window's.
    if (m_Swapchain != VK_NULL_HANDLE || m_Surface != VK_NULL_HANDLE)
    {
        // Submitted work may still use the images, so the device has to finish before they are
        // destroyed.
        g_Vulkan.vkDeviceWaitIdle(m_Context->device);
        ReleaseImages();
    }
    m_Window = window;
    // The only place the refusal is lifted; without it AcquireNextImage would go on returning
    // false for the new window.
    m_CreationRefused = false;
    return Create(commands);
}

// On true, imageIndex is valid for both image lists, and semaphore and fence will be signalled
// once the image is ready. On false the frame has no image and must not be presented.
bool VKSwapChain::AcquireNextImage(VkSemaphore semaphore, uint32_t& imageIndex, VKCommandBuffer* commands, VkFence fence)
{
    MutexAutoLock lock(m_Mutex);
    // The refusal is tested before Create, so a window that was turned down does not repeat the
    // whole set-up every frame.
    if (m_Swapchain == VK_NULL_HANDLE && (m_CreationRefused || !Create(commands)))
        return false;
    VkResult result = g_Vulkan.vkAcquireNextImageKHR(m_Context->device, m_Swapchain, UINT64_MAX, semaphore, fence, &imageIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR)
    {
        g_Vulkan.vkDeviceWaitIdle(m_Context->device);
        ReleaseImages();
        if (!Create(commands))
            return false;
        // The failed first call left the semaphore and fence unsignalled, so both can be passed
        // again. There is just this one retry: a second out-of-date answer is reported and the
        // frame goes without an image.
        result = g_Vulkan.vkAcquireNextImageKHR(m_Context->device, m_Swapchain, UINT64_MAX, semaphore, fence, &imageIndex);
        // Every answer but success is reported; a suboptimal one still acquired an image,
        // which the frame draws into and presents.
        if (result != VK_SUCCESS)
            VKCheckResult(result, kSwapChainSource);
        // Vulkan's error codes are negative, while positive ones such as suboptimal are kinds of
        // success.
        if (result < 0)
            return false;
    }
    else if (result < 0)
    {
        VKCheckResult(result, kSwapChainSource);
        return false;
    }
    return imageIndex < m_Images.size();
}

// The image the frame draws into: the intermediate where one exists, else the swap chain's own.
// Null for an index out of range.
VKImage* VKSwapChain::GetBackBufferImage(uint32_t imageIndex) const
{
    if (imageIndex >= m_Images.size())
        return nullptr;
    if (m_Intermediate && m_IntermediateImages[imageIndex] != nullptr)
        return m_IntermediateImages[imageIndex];
    return m_Images[imageIndex];
}

// Records the copy from the intermediate, if there is one, and returns the swap chain image to
// present. It does not move that image to the present layout: after a blit it is left as a
// transfer destination, and without one its layout is untouched.
VKImage* VKSwapChain::GetPresentImage(VKCommandBuffer& commands, uint32_t imageIndex)
{
    if (imageIndex >= m_Images.size())
        return nullptr;
    VKImage* target = m_Images[imageIndex];
    VKImage* source = m_Intermediate ? m_IntermediateImages[imageIndex] : nullptr;
    if (source == nullptr)
        return target;
    // Both transitions make the copy wait for the graphics stages, so drawing into the source has
    // finished before it is read.
    TransitionImage(commands, *target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    TransitionImage(commands, *source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkExtent3D from = source->GetExtent();
    const VkExtent3D to = target->GetExtent();
    VkImageBlit blit = {};
    blit.srcSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Rows drawn bottom-up are read from the last one.
    blit.srcOffsets[0] = VkOffset3D{0, m_BottomUp ? int32_t(from.height) : 0, 0};
    // Swapped source corners make the blit mirror vertically. With a height of 720 the source runs
    // from 720 to 0 while the target runs from 0 downwards, so the target's top row comes from
    // source row 719.
    blit.srcOffsets[1] = VkOffset3D{int32_t(from.width), m_BottomUp ? 0 : int32_t(from.height), 1};
    blit.dstSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = VkOffset3D{int32_t(to.width), int32_t(to.height), 1};
    // One texel to one pixel when only the rows turn: nothing is filtered.
    const bool sameSize = from.width == to.width && from.height == to.height;
    commands.BlitImage(source->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        1, &blit, sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    return target;
}

// Queues the image for display once waitSemaphore is signalled, or without waiting when it is
// null. An index without an image, or a missing swap chain, makes the call do nothing.
void VKSwapChain::Present(VkSemaphore waitSemaphore, uint32_t imageIndex)
{
    MutexAutoLock lock(m_Mutex);
    if (m_Swapchain == VK_NULL_HANDLE || imageIndex >= m_Images.size())
        return;
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = waitSemaphore != VK_NULL_HANDLE ? 1 : 0;
    info.pWaitSemaphores = &waitSemaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &m_Swapchain;
    info.pImageIndices = &imageIndex;
    // Suboptimal and out of date are reported too; the next acquisition rebuilds.
    VKCheckResult(g_Vulkan.vkQueuePresentKHR(m_Context->queue, &info), kSwapChainSource);
}

// Takes down the images, the swap chain and the surface, leaving all handles null and both lists
// empty, so it can be called repeatedly and Create can start afresh.
void VKSwapChain::ReleaseImages()
{
    MutexAutoLock lock(m_Mutex);
    for (VKImage* image : m_Images)
    {
        // The image handle dies with the swap chain; the wrapper must let go of it first so that
        // it is not destroyed twice.
        image->ForgetImage();
        QuarnDelete(image, kMemGfxDevice);
    }
    m_Images.clear();
    for (VKImage* image : m_IntermediateImages)
    {
        // Intermediates are owned here, unlike the wrapped images, and go through the deferred
        // release instead of being deleted on the spot.
        if (image != nullptr)
            DeferredReleaseNode::Release(image);
    }
    m_IntermediateImages.clear();
    // Vulkan requires a surface to outlive the swap chains made from it, so the swap chain goes
    // first.
    if (m_Swapchain != VK_NULL_HANDLE)
        g_Vulkan.vkDestroySwapchainKHR(m_Context->device, m_Swapchain, nullptr);
    m_Swapchain = VK_NULL_HANDLE;
    if (m_Surface != VK_NULL_HANDLE)
        g_Vulkan.vkDestroySurfaceKHR(m_Context->instance, m_Surface, nullptr);
    m_Surface = VK_NULL_HANDLE;
}
