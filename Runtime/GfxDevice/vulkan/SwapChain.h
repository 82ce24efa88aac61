#pragma once

#include <cstdint>

struct SDL_Window;

// The Vulkan back end's swap chain for the game window. The window layer asks for it
// whenever the window's size or mode changes under the Vulkan renderer. Main thread,
// holding the device's thread ownership.
//
// A request is logged and kept as the last one; while the Vulkan device exists its
// swap chain is rebuilt for the window at once, and a device made later builds it
// from the last request.
struct SwapChainRequest
{
    SDL_Window* window = nullptr;
    // The window's real size in pixels and the size rendering uses.
    int32_t realWidth = 0;
    int32_t realHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    bool fullScreen = false;
    int32_t samples = 0;
    int32_t vSyncCount = 0;
};

// Logs "InitializeOrResetSwapChain <width>x<height> samples=<samples>".
void InitializeOrResetSwapChain(SDL_Window* window, int32_t realWidth, int32_t realHeight, int32_t width, int32_t height,
    int32_t refreshRate, bool fullScreen, int32_t samples, int32_t vSyncCount);
const SwapChainRequest& GetLastSwapChainRequest();
// Rebuilds the Vulkan device's swap chain for the request's window; false without
// a device, a window or a swap chain afterwards.
bool ApplySwapChainRequest(const SwapChainRequest& request);
