#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VKCommandBuffer;
class VKImage;
struct VKContext;
struct VKImageEnvironment;

// The window a swap chain presents to: its windowing backend (1 X11 with the X
// display and window, 2 Wayland with the display and surface), the extent the
// engine renders at and the vertical-sync count.
struct VKWindowDescription
{
    int64_t backend = 0;
    void* display = nullptr;
    uint64_t window = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t vSyncCount = 0;
    // Samples the back buffer asks for; 2 or more renders into a multisampled image
    // resolved into the swap chain's.
    int32_t samples = 1;
};

// The back buffer's rows run bottom-up, as a render texture's do, where the device can
// turn the viewport around (VK_KHR_maintenance1): its draws, read-backs and grabs then
// follow the render textures' rows, and the present turns the picture upright.
bool DrawsBackBufferBottomUp(const VKContext& context);

// The choices a swap chain makes from what the surface offers. Exposed for checks.
//
// Linear colour space takes the first 8-bit sRGB format, gamma the first other
// one; false (and format undefined) when the list holds none that fits.
bool ChooseVKSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, bool linear, VkSurfaceFormatKHR& chosen);
// Vertical sync prefers mailbox, then FIFO; without it immediate, FIFO relaxed,
// mailbox, FIFO. FIFO, which every surface has, when none is offered.
VkPresentModeKHR ChooseVKPresentMode(const VkPresentModeKHR* modes, uint32_t count, bool vSync);
// Three images, within the surface's minimum and (when not 0) its maximum.
uint32_t ChooseVKSwapChainImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
// The surface's current extent; when the surface lets the swap chain choose (the
// largest 32-bit value), the requested extent within the surface's limits.
VkExtent2D GetVKSurfaceExtent(const VkSurfaceCapabilitiesKHR& capabilities, uint32_t requestedWidth, uint32_t requestedHeight);

// The window surface, the swap chain and wrappers of its images for one display.
// When the engine renders at another size than the surface's, or draws the back
// buffer bottom-up, it renders into intermediate images that are blitted onto the
// swap-chain images at present (turned upright in the second case).
// Acquisition recreates the swap chain when the surface went out of date. A frame
// for which no image could be acquired (no surface, a minimised window, a refused
// creation) has its present skipped; the next acquisition tries again, except
// after a refused creation, which waits for the next Recreate.
//
// The recursive mutex serialises acquisition (device thread), present (task
// executor) and recreation.
class VKSwapChain
{
public:
    VKSwapChain(const VKContext* context, const VKImageEnvironment* environment);
    ~VKSwapChain();
    VKSwapChain(const VKSwapChain&) = delete;
    VKSwapChain& operator=(const VKSwapChain&) = delete;

    // Builds surface and swap chain from the stored window description; with a
    // command buffer the images are cleared to transparent black. False when there
    // is no swap chain afterwards.
    bool Create(VKCommandBuffer* commands);
    // Releases what exists, stores the description and creates anew.
    bool Recreate(const VKWindowDescription& window, VKCommandBuffer* commands);
    // False when the frame got no image: the index must not be used then. The
    // semaphore, or else the fence, is signalled once the image may be drawn into.
    bool AcquireNextImage(VkSemaphore semaphore, uint32_t& imageIndex, VKCommandBuffer* commands, VkFence fence = VK_NULL_HANDLE);
    // The swap-chain image, with intermediate rendering blitted from its
    // intermediate image first. Null for an index without an image.
    VKImage* GetPresentImage(VKCommandBuffer& commands, uint32_t imageIndex);
    // The image the back buffer renders into.
    VKImage* GetBackBufferImage(uint32_t imageIndex) const;
    // Presents the image once the semaphore is signalled; nothing without a swap chain.
    void Present(VkSemaphore waitSemaphore, uint32_t imageIndex);
    void ReleaseImages();

    VkSwapchainKHR GetSwapchain() const { return m_Swapchain; }
    VkSurfaceKHR GetSurface() const { return m_Surface; }
    uint32_t GetImageCount() const { return uint32_t(m_Images.size()); }
    VkExtent2D GetExtent() const { return m_Extent; }
    VkFormat GetFormat() const { return m_Format; }
    VkPresentModeKHR GetPresentMode() const { return m_PresentMode; }
    bool UsesIntermediateImages() const { return m_Intermediate; }
    // The back buffer's rows run bottom-up (DrawsBackBufferBottomUp).
    bool DrawsBottomUp() const { return m_BottomUp; }
    const VKWindowDescription& GetWindowDescription() const { return m_Window; }
    void SetWindowDescription(const VKWindowDescription& window) { m_Window = window; }

private:
    bool CreateSurface();
    void ClearImages(VKCommandBuffer& commands);

    VkExtent2D m_Extent = {0, 0};
    Mutex m_Mutex;
    VkSwapchainKHR m_Swapchain = VK_NULL_HANDLE;
    VkSurfaceKHR m_Surface = VK_NULL_HANDLE;
    dynamic_array<VKImage*> m_Images{kMemGfxDevice};
    dynamic_array<VKImage*> m_IntermediateImages{kMemGfxDevice};
    VkFormat m_Format = VK_FORMAT_UNDEFINED;
    VkPresentModeKHR m_PresentMode = VK_PRESENT_MODE_FIFO_KHR;
    const VKContext* m_Context;
    const VKImageEnvironment* m_Environment;
    VKWindowDescription m_Window;
    bool m_Intermediate = false;
    bool m_BottomUp = false;
    // The driver refused the swap chain: no retry before the next Recreate.
    bool m_CreationRefused = false;
};
