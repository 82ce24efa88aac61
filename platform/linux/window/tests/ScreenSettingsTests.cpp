#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/PlayerScreenSetup.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/player/settings/ThinManagers.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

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

// The start-up's screen choice against the displays SDL's dummy driver has (one):
// from a fresh store each case, the player settings' default of a window.
class StartupScreenChoiceTest : public ScreenSettingsTest
{
protected:
    void SetUp() override
    {
        ScreenSettingsTest::SetUp();
        PlayerPrefs::ResetStore();
        settings->defaultIsFullScreen = false;
        settings->defaultIsNativeResolution = false;
        settings->defaultScreenWidth = 640;
        settings->defaultScreenHeight = 480;
        displays = SDL_GetNumVideoDisplays();
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(0, &mode);
        desktopWidth = mode.w;
        desktopHeight = mode.h;
    }
    void TearDown() override
    {
        PlayerPrefs::ResetStore();
        ScreenSettingsTest::TearDown();
    }
    static int32_t Pref(const char* key) { return PlayerPrefs::GetInt(EngineString(key), -99); }
    static size_t CountLines(const std::string& text)
    {
        size_t lines = 0;
        for (size_t at = 0; at < text.size();)
        {
            const size_t end = std::min(text.find('\n', at), text.size());
            lines += end > at;
            at = end + 1;
        }
        return lines;
    }
    int displays = 0;
    int desktopWidth = 0;
    int desktopHeight = 0;
};

// An index past the displays, from the command line or stored by an earlier run on a
// machine with more displays, opens on a display that exists, is said in one line and
// is not stored again; an index that exists is taken without a word.
TEST_F(StartupScreenChoiceTest, ADisplayIndexPastTheDisplaysFallsBackAndIsNotStored)
{
    ASSERT_GE(displays, 1);
    const std::string connected = " (" + std::to_string(displays) + " connected) - using display 1";
    const struct
    {
        int32_t option;       // 0-based, -1 when not given
        int32_t stored;       // -99 when none is stored
        int32_t expected;
        std::string line;     // "" when nothing is said
    } kCases[] = {
        {displays + 7, -99, -1, "-monitor " + std::to_string(displays + 8) + ": there is no such display" + connected},
        {displays, -99, -1, "-monitor " + std::to_string(displays + 1) + ": there is no such display" + connected},
        {displays + 7, 0, 0, "-monitor " + std::to_string(displays + 8) + ": there is no such display" + connected},
        {-1, displays + 7, -1, "The stored display " + std::to_string(displays + 8) + " is not connected" + connected},
        {0, displays + 7, 0, ""},
        {-1, 0, 0, ""},
        {-1, -99, -1, ""},
    };
    for (const auto& c : kCases)
    {
        PlayerPrefs::ResetStore();
        if (c.stored != -99)
            PlayerPrefs::SetInt(EngineString("QuarnSelectMonitor"), c.stored);
        ScreenOptions options;
        options.monitor = c.option;
        InputLogCapture log;
        const ScreenSettings chosen = ChooseAndStoreScreenSettings(options);
        const std::string text = std::to_string(c.option) + " / " + std::to_string(c.stored);
        EXPECT_EQ(c.expected, chosen.monitor) << text;
        EXPECT_EQ(c.expected, Pref("QuarnSelectMonitor")) << text;
        if (c.line.empty())
        {
            EXPECT_EQ(std::string::npos, log.Text().find("display")) << text << ": " << log.Text();
        }
        else
        {
            EXPECT_TRUE(log.Contains(c.line + "\n")) << text << ": " << log.Text();
        }
    }
}

// A window larger than its display is made to fit it, and a size or mode the command
// line gave that could not be used as given is named with what the window uses.
TEST_F(StartupScreenChoiceTest, TheWindowStaysWithinItsDisplayAndRefusedSizesAreNamed)
{
    ASSERT_GT(desktopWidth, 300);
    ASSERT_GT(desktopHeight, 200);
    const std::string desktop = std::to_string(desktopWidth) + " x " + std::to_string(desktopHeight);
    const struct
    {
        std::vector<const char*> arguments;
        int32_t defaultWidth, defaultHeight;
        bool defaultFullscreen;
        int32_t expectedWidth, expectedHeight;
        std::vector<std::string> lines;
    } kCases[] = {
        {{"-screen-width", "100", "-screen-height", "50"}, 640, 480, false, 300, 200,
            {"-screen-width 100 is below the least width 300 - using 300", "-screen-height 50 is below the least height 200 - using 200"}},
        {{"-screen-width", "abc", "-screen-height", "240"}, 640, 480, false, 640, 240, {"-screen-width 'abc' is not a number - using 640"}},
        {{"-screen-width", "abc"}, desktopWidth + 100, 480, false, desktopWidth, 480,
            {"-screen-width 'abc' is not a number - using " + std::to_string(desktopWidth),
                "The window size " + std::to_string(desktopWidth + 100) + " x 480 does not fit display 1 (" + desktop + ") - using " +
                    std::to_string(desktopWidth) + " x 480"}},
        {{}, 640, desktopHeight + 1, false, 640, desktopHeight,
            {"The window size 640 x " + std::to_string(desktopHeight + 1) + " does not fit display 1 (" + desktop + ") - using 640 x " +
                std::to_string(desktopHeight)}},
        // Full screen covers the display whatever the size asked.
        {{}, desktopWidth + 100, desktopHeight + 100, true, desktopWidth + 100, desktopHeight + 100, {}},
        {{"-screen-fullscreen", "yes"}, 640, 480, false, 640, 480, {"-screen-fullscreen 'yes' is not a number (0 windowed, 1 full screen) - opening windowed"}},
        {{"-screen-fullscreen", "2"}, 640, 480, false, 640, 480, {"-screen-fullscreen 2 is neither 0 (windowed) nor 1 (full screen) - opening windowed"}},
        // A side past what the window system makes is the display's, windowed or not.
        {{"-screen-width", "100000", "-screen-fullscreen", "0"}, 640, 480, true, desktopWidth, 480,
            {"The window size 100000 x 480 does not fit display 1 (" + desktop + ") - using " + std::to_string(desktopWidth) + " x 480"}},
        {{"-screen-width", "100000", "-screen-fullscreen", "1"}, 640, 480, false, desktopWidth, 480,
            {"The full screen size 100000 x 480 is larger than the window system allows (16384) - using " + std::to_string(desktopWidth) +
                " x 480"}},
        {{"-monitor", "0"}, 640, 480, false, 640, 480, {"-monitor '0' is not a display number (displays count from 1) - using display 1"}},
        {{"-screen-width", "320", "-screen-height", "240"}, 640, 480, false, 320, 240, {}},
    };
    for (const auto& c : kCases)
    {
        PlayerPrefs::ResetStore();
        settings->defaultScreenWidth = c.defaultWidth;
        settings->defaultScreenHeight = c.defaultHeight;
        settings->defaultIsFullScreen = c.defaultFullscreen;
        std::vector<const char*> arguments = {"player"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SetupCommandLine(int(arguments.size()), arguments.data());
        const ScreenOptions options = ReadScreenOptions();
        InputLogCapture log;
        const ScreenSettings chosen = ChooseAndStoreScreenSettings(options);
        const std::string text = c.arguments.empty() ? std::string("(none)") : std::string(c.arguments[0]) + " " + c.arguments[1];
        EXPECT_EQ(c.expectedWidth, chosen.width) << text;
        EXPECT_EQ(c.expectedHeight, chosen.height) << text;
        EXPECT_EQ(c.expectedWidth, Pref("Screenmanager Resolution Width")) << text;
        EXPECT_EQ(c.expectedHeight, Pref("Screenmanager Resolution Height")) << text;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.Contains(line + "\n")) << text << " lacks: " << line << "\n" << log.Text();
        EXPECT_EQ(c.lines.size(), CountLines(log.Text())) << text << ": " << log.Text();
    }
    static const char* none[] = {"player"};
    SetupCommandLine(1, none);
}

// A stored window size no window can have (sides below 1, as another program may leave)
// opens the default size, says so and stores that size instead.
TEST_F(StartupScreenChoiceTest, AStoredWindowSizeBelowOneOpensTheDefaultAndIsStoredNoMore)
{
    const struct
    {
        int32_t width, height;
    } kCases[] = {{-100, -50}, {0, 0}};
    for (const auto& c : kCases)
    {
        PlayerPrefs::ResetStore();
        PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Width"), c.width);
        PlayerPrefs::SetInt(EngineString("Screenmanager Resolution Height"), c.height);
        PlayerPrefs::SetInt(EngineString("Screenmanager Is Fullscreen mode"), 0);
        InputLogCapture log;
        const ScreenSettings chosen = ChooseAndStoreScreenSettings(ScreenOptions());
        const std::string text = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(640, chosen.width) << text;
        EXPECT_EQ(480, chosen.height) << text;
        EXPECT_FALSE(chosen.fullscreen) << text;
        EXPECT_EQ(640, Pref("Screenmanager Resolution Width")) << text;
        EXPECT_EQ(480, Pref("Screenmanager Resolution Height")) << text;
        EXPECT_TRUE(log.Contains("The stored window size " + text + " cannot be made - using 640 x 480\n")) << log.Text();
    }
}

// The command line's quality level: past the game's last level it is the last, a text
// that is neither a level name nor a number leaves the game's level; each said once.
TEST_F(StartupScreenChoiceTest, TheCommandLineQualityIsNamedWhenItCannotBeUsedAsGiven)
{
    QualitySettings* quality = static_cast<QualitySettings*>(Object::Produce(&QualitySettings::s_TypeRecord,
        &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    ASSERT_EQ(6, quality->GetLevelCount());
    const std::string lastName = quality->GetLevel(5).name.c_str();
    const std::string secondName = quality->GetLevel(2).name.c_str();
    std::string gameNames;
    for (int32_t level = 0; level < 6; ++level)
        gameNames += (level == 0 ? "" : ", ") + std::string(quality->GetLevel(level).name.c_str());
    const struct
    {
        const char* value;
        int32_t expectedLevel;
        std::string line;
    } kCases[] = {
        {"simple", 2, ""},
        {"99", 5, "-screen-quality 99: the game's levels are 0 to 5 - using level 5 (" + lastName + ")"},
        {"simple", 2, ""},
        {"Nonsense", 2,
            "-screen-quality 'Nonsense' is neither a level name (Fastest, Fast, Simple, Good, Beautiful, Fantastic or the game's " + gameNames +
                ") nor a number - keeping level 2 (" + secondName + ")"},
        {"-1", 2, "-screen-quality -1 is below the first level 0 - keeping level 2 (" + secondName + ")"},
        {"-3", 2, "-screen-quality -3 is below the first level 0 - keeping level 2 (" + secondName + ")"},
        // The game's own names of its levels, as the lines name them.
        {lastName.c_str(), 5, ""},
        {"simple", 2, ""},
    };
    for (const auto& c : kCases)
    {
        const char* arguments[] = {"player", "-screen-quality", c.value};
        SetupCommandLine(3, arguments);
        InputLogCapture log;
        ApplyCommandLineQuality(ReadScreenOptions());
        EXPECT_EQ(c.expectedLevel, quality->GetCurrentIndex()) << c.value;
        EXPECT_EQ(c.line.empty() ? 0u : 1u, CountLines(log.Text())) << c.value << ": " << log.Text();
        if (!c.line.empty())
        {
            EXPECT_TRUE(log.Contains(c.line + "\n")) << c.value << ": " << log.Text();
        }
    }
    static const char* none[] = {"player"};
    SetupCommandLine(1, none);
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DeleteObject(quality);
}

// The level chosen in the screen selector reaches the game only through the stored
// quality preference, which the quality settings read when they wake: the window's
// first mode wakes them again, so the choice applies in the run that made it.
TEST_F(StartupScreenChoiceTest, TheInitialModeAppliesTheStoredQualityLevel)
{
    QualitySettings* quality = static_cast<QualitySettings*>(Object::Produce(&QualitySettings::s_TypeRecord,
        &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    GetManagerContext().SetManager(kManagerQualitySettings, quality);
    ASSERT_EQ(6, quality->GetLevelCount());
    const EngineString key("QuarnGraphicsQuality");
    const struct
    {
        int32_t current; // the level the settings woke with at load
        int32_t stored;  // -99: no preference stored
        int32_t expected;
    } kCases[] = {
        {1, 4, 4},   // the selector's choice
        {5, 0, 0},
        {2, 99, 5},  // past the last level: the last
        {3, -2, 0},  // below the first: the first
        {3, -99, 3}, // nothing stored: the level stays
    };
    for (const auto& c : kCases)
    {
        PlayerPrefs::ResetStore();
        quality->SetCurrentIndex(c.current, false);
        PlayerPrefs::ResetStore();
        if (c.stored != -99)
            PlayerPrefs::SetInt(key, c.stored);
        ApplyInitialScreenResolution(*screen);
        EXPECT_EQ(c.expected, quality->GetCurrentIndex()) << c.current << " " << c.stored;
    }
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DeleteObject(quality);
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
