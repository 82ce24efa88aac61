#include "platform/linux/window/VulkanDisplayOutput.h"

#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/GfxDevice/vulkan/SwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/memory/Allocation.h"

VKDisplayOutput* CreateVulkanMainWindowOutput(VKDisplayHost& host)
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    if (screen == nullptr)
        return nullptr;
    VKDisplayOutput* output = QUARN_NEW(VKDisplayOutput, kMemGfxDevice)();
    output->InitMain(screen->GetWindow(), screen->GetWidth(), screen->GetHeight(), 0, host);
    return output;
}

bool VulkanDisplayOutput::Create(VKDisplayOutput& output, const DisplayRecord& display, int32_t displayIndex, VKDisplayHost& host)
{
    if (output.window != nullptr)
        return true;
    output.width = display.renderingWidth;
    output.height = display.renderingHeight;
    output.displayIndex = displayIndex;
    SDL_Window* window = CreateWindowOnDisplay("", output.width, output.height, displayIndex, true);
    if (window == nullptr)
        return false;
    output.window = window;
    const SwapChainRequest& screen = GetLastSwapChainRequest();
    output.refreshRate = display.refreshRate;
    output.fullScreen = true;
    output.vSyncCount = screen.vSyncCount;
    output.samples = screen.samples > 0 ? screen.samples : 1;
    return host.CreateDisplaySwapChain(output);
}
