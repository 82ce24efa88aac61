#include "platform/linux/window/PlayerScreenSetup.h"

#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/WindowSystemCalls.h"

#include <algorithm>
#include <cstdio>

namespace
{
const char kFullscreenKey[] = "Screenmanager Is Fullscreen mode";
const char kWidthKey[] = "Screenmanager Resolution Width";
const char kHeightKey[] = "Screenmanager Resolution Height";
const char kMonitorKey[] = "QuarnSelectMonitor";

struct SettingsDefaults
{
    bool fullscreen = false;
    bool native = false;
    int32_t width = 0;
    int32_t height = 0;
};

SettingsDefaults ReadDefaults()
{
    SettingsDefaults defaults;
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        defaults.fullscreen = settings->defaultIsFullScreen;
        defaults.native = settings->defaultIsNativeResolution;
        defaults.width = settings->defaultScreenWidth;
        defaults.height = settings->defaultScreenHeight;
    }
    return defaults;
}
} // namespace

ScreenSettings ChooseAndStoreScreenSettings(const ScreenOptions& options)
{
    StoredScreenPreferences stored;
    const EngineString fullscreenKey(kFullscreenKey), widthKey(kWidthKey), heightKey(kHeightKey), monitorKey(kMonitorKey);
    stored.hasFullscreen = PlayerPrefs::HasKey(fullscreenKey);
    stored.fullscreen = PlayerPrefs::GetInt(fullscreenKey);
    stored.hasWidth = PlayerPrefs::HasKey(widthKey);
    stored.width = PlayerPrefs::GetInt(widthKey);
    stored.hasHeight = PlayerPrefs::HasKey(heightKey);
    stored.height = PlayerPrefs::GetInt(heightKey);
    stored.hasMonitor = PlayerPrefs::HasKey(monitorKey);
    stored.monitor = PlayerPrefs::GetInt(monitorKey, -1);
    const SettingsDefaults defaults = ReadDefaults();
    const ScreenSettings wanted =
        ChooseScreenSettings(options, stored, defaults.fullscreen, defaults.native, defaults.width, defaults.height);
    int32_t desktopWidth = 0, desktopHeight = 0, desktopRefreshRate = 0;
    GetDesktopDisplayMode(std::max(0, wanted.monitor), desktopWidth, desktopHeight, desktopRefreshRate);
    const ScreenSettings chosen =
        FitStoredScreenSize(wanted, options, defaults.width, defaults.height, desktopWidth, desktopHeight, kLargestWindowSide);
    if (chosen.width != wanted.width || chosen.height != wanted.height)
        PrintToLog("The stored window size %d x %d cannot be made - using %d x %d\n", wanted.width, wanted.height, chosen.width,
            chosen.height);
    PlayerPrefs::SetInt(widthKey, chosen.width);
    PlayerPrefs::SetInt(heightKey, chosen.height);
    PlayerPrefs::SetInt(fullscreenKey, chosen.fullscreen ? 1 : 0);
    PlayerPrefs::SetInt(monitorKey, chosen.monitor);
    return chosen;
}

bool IsCommandLineScreenSizeMakeable(const ScreenOptions& options)
{
    const struct
    {
        int32_t side;
        const char* option;
    } kSides[] = {{options.width, "screen-width"}, {options.height, "screen-height"}};
    for (const auto& side : kSides)
    {
        if (side.side <= kLargestWindowSide)
            continue;
        char message[192];
        snprintf(message, sizeof(message),
            "Unable to create the game window: -%s %d is larger than the window system allows (%d), exiting", side.option, int(side.side),
            int(kLargestWindowSide));
        LogMessage(message, 0, "", __LINE__, 0x1);
        return false;
    }
    return true;
}

bool ApplyInitialScreenResolution(ScreenManagerLinux& screen)
{
    const SettingsDefaults defaults = ReadDefaults();
    const EngineString widthKey(kWidthKey), heightKey(kHeightKey);
    int32_t width = PlayerPrefs::GetInt(widthKey, defaults.width);
    int32_t height = PlayerPrefs::GetInt(heightKey, defaults.height);
    const bool fullscreen = PlayerPrefs::GetInt(EngineString(kFullscreenKey), defaults.fullscreen ? 1 : 0) != 0;
    if (fullscreen && defaults.native && (!PlayerPrefs::HasKey(widthKey) || !PlayerPrefs::HasKey(heightKey)))
    {
        const Resolution desktop = screen.GetCurrentResolution();
        width = desktop.width;
        height = desktop.height;
    }
    const bool applied = screen.SetResolutionImmediate(width, height, fullscreen, 0);
    screen.SetCursorVisible(true);
    return applied;
}
