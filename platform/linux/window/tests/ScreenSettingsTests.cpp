#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// The screen with player settings in their slot: the offered ratios, the window's
// title and whether it may be resized.
class ScreenSettingsTest : public PlatformInputTest
{
protected:
    void SetUp() override
    {
        PlatformInputTest::SetUp();
        settings = static_cast<PlayerSettings*>(Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0,
            kMemBaseObject, CreationMode::Default));
        settings->Reset();
        GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
        DeleteObject(settings);
        PlatformInputTest::TearDown();
    }
    PlayerSettings* settings = nullptr;
};

TEST_F(ScreenSettingsTest, TheOfferedResolutionsFollowTheAllowedRatios)
{
    dynamic_array<Resolution> list;
    screen->BuildResolutionList(1366, 768);
    screen->GetResolutions(list);
    EXPECT_EQ(19u, list.size());

    settings->m_SupportedAspectRatios = AspectRatios{false, false, false, true, false};
    screen->BuildResolutionList(1366, 768);
    screen->GetResolutions(list);
    const int32_t kWide[][2] = {{854, 480}, {960, 540}, {1024, 576}, {1136, 640}, {1280, 720}, {1366, 768}};
    ASSERT_EQ(6u, list.size());
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(kWide[i][0], list[i].width);
        EXPECT_EQ(kWide[i][1], list[i].height);
    }
    // 5:4 and the sizes matching no ratio.
    settings->m_SupportedAspectRatios = AspectRatios{false, true, false, false, true};
    screen->BuildResolutionList(1366, 768);
    screen->GetResolutions(list);
    const int32_t kOthers[][2] = {{720, 480}, {800, 480}, {1024, 600}, {960, 640}, {1152, 768}, {1280, 768}};
    ASSERT_EQ(6u, list.size());
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(kOthers[i][0], list[i].width) << i;
        EXPECT_EQ(kOthers[i][1], list[i].height) << i;
    }
}

// In a fresh process on SDL's offscreen driver (a real window); the exit status names
// the first check that failed.
int WindowChecks(ScreenManagerLinux& screen, PlayerSettings& settings)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_ResetAttributes();
    SetGLContextAttributes(0);
    settings.productName = EngineString("Tidal Gate");
    settings.resizableWindow = true;
    screen.Initialize(false, 320, 200, false, 0, -1, false);
    SDL_Window* window = screen.GetWindow();
    if (window == nullptr)
        return 2;
    if (strcmp(SDL_GetWindowTitle(window), "Tidal Gate") != 0)
        return 3;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) == 0)
        return 4;
    SDL_DestroyWindow(window);
    ScreenManagerLinux fullScreen;
    fullScreen.Initialize(false, 320, 200, true, 0, -1, false);
    if (fullScreen.GetWindow() == nullptr || (SDL_GetWindowFlags(fullScreen.GetWindow()) & SDL_WINDOW_RESIZABLE) != 0)
        return 5;
    settings.resizableWindow = false;
    ScreenManagerLinux fixed;
    fixed.Initialize(false, 320, 200, false, 0, -1, false);
    if (fixed.GetWindow() == nullptr || (SDL_GetWindowFlags(fixed.GetWindow()) & SDL_WINDOW_RESIZABLE) != 0)
        return 6;
    return 0;
}

// In a fresh process with a real window: the size kept is the window's own, whatever
// the request was (SDL leaves the window as it is for a side of 0).
int KeptSizeChecks(ScreenManagerLinux& screen)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_ResetAttributes();
    SetGLContextAttributes(0);
    screen.Initialize(false, 320, 200, false, 0, -1, false);
    SDL_Window* window = screen.GetWindow();
    if (window == nullptr)
        return 2;
    screen.SetResolutionImmediate(640, 360, false, 0);
    if (screen.GetWidth() != 640 || screen.GetHeight() != 360)
        return 3;
    screen.SetResolutionImmediate(0, 300, false, 0);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (width != 640 || height != 360)
        return 4;
    if (screen.GetWidth() != width || screen.GetHeight() != height || screen.GetRealWidth() != width)
        return 5;
    if (PlayerPrefs::GetInt(EngineString("Screenmanager Resolution Width")) != width)
        return 6;
    screen.SetResolutionImmediate(16385, 300, false, 0);
    SDL_GetWindowSize(window, &width, &height);
    if (width != 16384 || screen.GetWidth() != 16384 || height != 300)
        return 7;
    SDL_DestroyWindow(window);
    return 0;
}

TEST_F(ScreenSettingsTest, TheKeptSizeIsTheWindowsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(KeptSizeChecks(*screen)), ::testing::ExitedWithCode(0), "");
}

TEST_F(ScreenSettingsTest, TheWindowTakesTheProductNameAndIsResizableOnlyWhenWindowedAndAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(WindowChecks(*screen, *settings)), ::testing::ExitedWithCode(0), "");
}
}
