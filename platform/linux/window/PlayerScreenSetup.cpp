#include "platform/linux/window/PlayerScreenSetup.h"

#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/WindowSystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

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

// The display the window opens on. An index past the displays there are (one the
// command line names, or one an earlier run stored on a machine with more displays)
// is not used, nor stored again: the command line's gives way to a stored index that
// exists, and either falls back to the first display.
int32_t FitMonitorToDisplays(int32_t monitor, const ScreenOptions& options, const StoredScreenPreferences& stored)
{
    const int32_t count = GetVideoDisplayCount();
    if (count <= 0 || monitor < count)
        return monitor;
    if (options.monitor >= 0)
    {
        const int32_t fallback = stored.hasMonitor && stored.monitor >= 0 && stored.monitor < count ? stored.monitor : -1;
        PrintToLog("-monitor %d: there is no such display (%d connected) - using display %d\n", int(options.monitor + 1), int(count),
            int(std::max(0, fallback) + 1));
        return fallback;
    }
    PrintToLog("The stored display %d is not connected (%d connected) - using display 1\n", int(monitor + 1), int(count));
    return -1;
}

// A window larger than its display in a side (the player settings' default, a stored
// size or the command line's) is made as large as the display in that side. Full
// screen covers the display whatever the size asked, but a side past what the window
// system makes (the command line's) is the display's: stored, it could not be made.
ScreenSettings FitWindowToDisplay(const ScreenSettings& chosen, int32_t desktopWidth, int32_t desktopHeight)
{
    if (chosen.fullscreen)
    {
        if (chosen.width <= kLargestWindowSide && chosen.height <= kLargestWindowSide)
            return chosen;
        ScreenSettings fitted = chosen;
        const auto fit = [](int32_t side, int32_t desktop) { return side <= kLargestWindowSide ? side : desktop > 0 ? desktop : kLargestWindowSide; };
        fitted.width = fit(chosen.width, desktopWidth);
        fitted.height = fit(chosen.height, desktopHeight);
        PrintToLog("The full screen size %d x %d is larger than the window system allows (%d) - using %d x %d\n", int(chosen.width),
            int(chosen.height), int(kLargestWindowSide), int(fitted.width), int(fitted.height));
        return fitted;
    }
    if (desktopWidth <= 0 || desktopHeight <= 0 || (chosen.width <= desktopWidth && chosen.height <= desktopHeight))
        return chosen;
    ScreenSettings fitted = chosen;
    fitted.width = std::min(chosen.width, desktopWidth);
    fitted.height = std::min(chosen.height, desktopHeight);
    PrintToLog("The window size %d x %d does not fit display %d (%d x %d) - using %d x %d\n", int(chosen.width), int(chosen.height),
        int(std::max(0, chosen.monitor) + 1), int(desktopWidth), int(desktopHeight), int(fitted.width), int(fitted.height));
    return fitted;
}

// Whether the text is a whole number in decimal, all of it.
bool IsWholeNumber(const char* text)
{
    errno = 0;
    char* end = nullptr;
    strtol(text, &end, 10);
    return end != text && *end == '\0' && errno != ERANGE;
}

// One line for each screen option the command line gave that was not taken as given,
// with what the window uses instead.
void ReportRefusedScreenOptions(const ScreenOptions& options, const ScreenSettings& chosen)
{
    if (options.fullscreenRefused.IsSet())
    {
        if (IsWholeNumber(options.fullscreenRefused.text))
            PrintToLog("-screen-fullscreen %s is neither 0 (windowed) nor 1 (full screen) - opening %s\n", options.fullscreenRefused.text,
                chosen.fullscreen ? "full screen" : "windowed");
        else
            PrintToLog("-screen-fullscreen '%s' is not a number (0 windowed, 1 full screen) - opening %s\n", options.fullscreenRefused.text,
                chosen.fullscreen ? "full screen" : "windowed");
    }
    const struct
    {
        const char* option;
        const char* side;
        const RefusedOptionValue& refused;
        int32_t taken;
        int32_t least;
        int32_t used;
    } kSides[] = {{"screen-width", "width", options.widthRefused, options.width, kLeastScreenOptionWidth, chosen.width},
        {"screen-height", "height", options.heightRefused, options.height, kLeastScreenOptionHeight, chosen.height}};
    for (const auto& side : kSides)
    {
        if (!side.refused.IsSet())
            continue;
        char used[48];
        if (side.used > 0)
            snprintf(used, sizeof(used), "%d", int(side.used));
        else
            snprintf(used, sizeof(used), "the desktop's %s", side.side);
        if (side.taken > 0)
            PrintToLog("-%s %s is below the least %s %d - using %s\n", side.option, side.refused.text, side.side, int(side.least), used);
        else
            PrintToLog("-%s '%s' is not a number - using %s\n", side.option, side.refused.text, used);
    }
    if (options.monitorRefused.IsSet())
        PrintToLog("-monitor '%s' is not a display number (displays count from 1) - using display %d\n", options.monitorRefused.text,
            int(std::max(0, chosen.monitor) + 1));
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
    ScreenSettings wanted = ChooseScreenSettings(options, stored, defaults.fullscreen, defaults.native, defaults.width, defaults.height);
    wanted.monitor = FitMonitorToDisplays(wanted.monitor, options, stored);
    int32_t desktopWidth = 0, desktopHeight = 0, desktopRefreshRate = 0;
    GetDesktopDisplayMode(std::max(0, wanted.monitor), desktopWidth, desktopHeight, desktopRefreshRate);
    ScreenSettings chosen =
        FitStoredScreenSize(wanted, options, defaults.width, defaults.height, desktopWidth, desktopHeight, kLargestWindowSide);
    if (chosen.width != wanted.width || chosen.height != wanted.height)
        PrintToLog("The stored window size %d x %d cannot be made - using %d x %d\n", wanted.width, wanted.height, chosen.width,
            chosen.height);
    chosen = FitWindowToDisplay(chosen, desktopWidth, desktopHeight);
    ReportRefusedScreenOptions(options, chosen);
    PlayerPrefs::SetInt(widthKey, chosen.width);
    PlayerPrefs::SetInt(heightKey, chosen.height);
    PlayerPrefs::SetInt(fullscreenKey, chosen.fullscreen ? 1 : 0);
    PlayerPrefs::SetInt(monitorKey, chosen.monitor);
    return chosen;
}

bool ApplyInitialScreenResolution(ScreenManagerLinux& screen)
{
    // The quality settings woke at load, before the screen selector could store its
    // choice of level: waking them again applies the stored level in this run.
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->Awake(0);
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

void ApplyCommandLineQuality(const ScreenOptions& options)
{
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool hasLevels = quality != nullptr && quality->GetLevelCount() > 0;
    if (options.qualityRefused.IsSet())
    {
        const char* text = options.qualityRefused.text;
        // The game's own level names are taken beside the fixed ones, as the lines
        // below name the levels by them.
        std::string gameNames;
        for (int32_t level = 0; hasLevels && level < quality->GetLevelCount(); ++level)
        {
            const char* name = quality->GetLevel(level).name.c_str();
            if (strcasecmp(text, name) == 0)
            {
                quality->SetCurrentIndex(level, true);
                return;
            }
            gameNames += std::string(level == 0 ? " or the game's " : ", ") + name;
        }
        char kept[160];
        if (hasLevels)
            snprintf(kept, sizeof(kept), "keeping level %d (%s)", int(quality->GetCurrentIndex()), quality->GetCurrent().name.c_str());
        else
            snprintf(kept, sizeof(kept), "ignored");
        if (ParseQualityOption(text) == -1)
            PrintToLog("-screen-quality %s is below the first level 0 - %s\n", text, kept);
        else
            PrintToLog("-screen-quality '%s' is neither a level name (Fastest, Fast, Simple, Good, Beautiful, Fantastic%s) nor a number - %s\n",
                text, gameNames.c_str(), kept);
        return;
    }
    if (options.quality < 0 || quality == nullptr)
        return;
    if (hasLevels && options.quality >= quality->GetLevelCount())
    {
        const int32_t last = quality->GetLevelCount() - 1;
        PrintToLog("-screen-quality %d: the game's levels are 0 to %d - using level %d (%s)\n", int(options.quality), int(last), int(last),
            quality->GetLevel(last).name.c_str());
    }
    quality->SetCurrentIndex(options.quality, true);
}
