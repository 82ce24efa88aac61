#include "Runtime/GfxDevice/vulkan/SwapChain.h"

#include "Runtime/threads/Log.h"

namespace
{
SwapChainRequest s_LastSwapChainRequest;
}

void InitializeOrResetSwapChain(SDL_Window* window, int32_t realWidth, int32_t realHeight, int32_t width, int32_t height,
    int32_t refreshRate, bool fullScreen, int32_t samples, int32_t vSyncCount)
{
    PrintToLog("InitializeOrResetSwapChain %dx%d samples=%d\n", width, height, samples);
    s_LastSwapChainRequest = SwapChainRequest{window, realWidth, realHeight, width, height, refreshRate, fullScreen, samples, vSyncCount};
}

const SwapChainRequest& GetLastSwapChainRequest()
{
    return s_LastSwapChainRequest;
}
