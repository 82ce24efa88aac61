#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/VulkanDisplayOutput.h"
#include "platform/linux/WindowSystemCalls.h"
#include "Runtime/GfxDevice/vulkan/SwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/renderers/QualitySettings.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// A device that keeps what a further display's swap chain was asked with.
class RecordingDisplayHost : public VKDisplayHost
{
public:
    VKSwapChain* GetCurrentSwapChain() override { return nullptr; }
    void SetCurrentSwapChain(VKSwapChain*) override {}
    RenderSurfaceBase* GetDisplayBackBufferColor() override { return nullptr; }
    RenderSurfaceBase* GetDisplayBackBufferDepth() override { return nullptr; }
    void SetBackBufferSurfaces(RenderSurfaceBase*, RenderSurfaceBase*) override {}
    void SetDisplayViewport(int32_t, int32_t) override {}
    void SetBackBufferImage(int32_t) override {}
    int32_t AcquireNextImage(VKSwapChain&) override { return -1; }
    void PresentBackBuffer(int32_t, bool) override {}
    void* GetMainWindow() override { return nullptr; }
    bool CreateDisplaySwapChain(VKDisplayOutput& output) override
    {
        ++created;
        asked = output;
        return true;
    }
    void DestroyDisplaySwapChain(VKDisplayOutput&) override {}

    int created = 0;
    VKDisplayOutput asked;
};

// In a fresh process under SDL's offscreen driver (the rest of the binary has the dummy
// one, which makes no windows). The exit status names the first check that failed.
int FurtherDisplayChecks()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    // The screen asked for its swap chain at one vertical sync, single-sampled; the
    // quality level changed afterwards.
    InitializeOrResetSwapChain(nullptr, 320, 200, 320, 200, 60, false, 1, 1);
    QualitySettings* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    quality->GetCurrentForWriting().vSyncCount = 2;
    quality->GetCurrentForWriting().antiAliasing = 4;
    GetManagerContext().SetManager(kManagerQualitySettings, quality);

    DisplayRecord display;
    memset(&display, 0, sizeof(display));
    display.renderingWidth = 160;
    display.renderingHeight = 100;
    display.refreshRate = 75;
    display.present = 1;
    RecordingDisplayHost host;
    VKDisplayOutput output;
    const bool made = VulkanDisplayOutput::Create(output, display, 0, host);
    void* const window = output.window;
    const bool again = VulkanDisplayOutput::Create(output, display, 0, host);
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DeleteObject(quality);
    if (!made || window == nullptr || host.created != 1)
        return 2;
    if (host.asked.width != 160 || host.asked.height != 100 || host.asked.displayIndex != 0 || host.asked.refreshRate != 75 ||
        !host.asked.fullScreen)
        return 3;
    if (host.asked.vSyncCount != 2)
        return 4;
    if (host.asked.samples != 4)
        return 5;
    // A second call finds the window and makes nothing.
    if (!again || output.window != window || host.created != 1)
        return 6;
    DestroyWindow(static_cast<SDL_Window*>(window));
    return 0;
}

TEST(VulkanDisplayOutputTest, AFurtherDisplayTakesTheQualityLevelInForceNow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(FurtherDisplayChecks()), ::testing::ExitedWithCode(0), "");
}
} // namespace
