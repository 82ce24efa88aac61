/*
 * Fills in the Vulkan device's output records from the window side: the main window's from the
 * screen manager, a further display's from its table record, a new window and the current quality
 * level. The swap chain itself is left to the host, which is handed the filled record.
 */
#include "platform/linux/window/VulkanDisplayOutput.h"

#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/QualitySettings.h"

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
    // The quality level in force now, not the one of the screen's last swap chain: a
    // level or vertical sync changed since then reaches the new display too.
    const QualitySettings* quality = GetQualitySettingsPtr();
    // GetCurrent is called only when at least one level exists; otherwise the output falls back to
    // vertical sync 0 and one sample.
    const QualitySetting* level = quality != nullptr && quality->GetLevelCount() > 0 ? &quality->GetCurrent() : nullptr;
    output.refreshRate = display.refreshRate;
    output.fullScreen = true;
    output.vSyncCount = level != nullptr ? level->vSyncCount : 0;
    // Settings of 0 and 1 both give one sample; 4 gives 4.
    output.samples = level != nullptr && level->antiAliasing > 1 ? level->antiAliasing : 1;
    return host.CreateDisplaySwapChain(output);
}
