/*
 * Keeps the latest swap chain request in a file-wide variable and hands requests to the Vulkan
 * device, if there is one.
 */
#include "Runtime/GfxDevice/vulkan/SwapChain.h"

#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/threads/Log.h"

namespace
{
SwapChainRequest s_LastSwapChainRequest;
}

void InitializeOrResetSwapChain(SDL_Window* window, int32_t realWidth, int32_t realHeight, int32_t width, int32_t height,
    int32_t refreshRate, bool fullScreen, int32_t samples, int32_t vSyncCount)
{
    PrintToLog("InitializeOrResetSwapChain %dx%d samples=%d\n", width, height, samples);
    // Stored before it is applied, so the request is kept even when applying fails; the result is
    // not passed on.
    s_LastSwapChainRequest = SwapChainRequest{window, realWidth, realHeight, width, height, refreshRate, fullScreen, samples, vSyncCount};
    ApplySwapChainRequest(s_LastSwapChainRequest);
}

const SwapChainRequest& GetLastSwapChainRequest()
{
    return s_LastSwapChainRequest;
}

bool ApplySwapChainRequest(const SwapChainRequest& request)
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr)
        return false;
    // The real size, refresh rate and full-screen flag stay in the request and are not given to
    // the device.
    return device->RecreateSwapChainWithSettings(request.window, request.width, request.height, request.samples, request.vSyncCount);
}
