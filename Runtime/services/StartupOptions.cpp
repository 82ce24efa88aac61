#include "Runtime/services/StartupOptions.h"

#include "Runtime/utilities/CommandLine.h"

#include <cstdlib>
#include <strings.h>

namespace
{
// The first value of an option, or null when it is missing or empty.
bool FirstValue(const char* option, EngineString& value)
{
    if (!HasCommandLineArgument(option))
        return false;
    value = GetFirstValueForCommandLineArgument(option);
    return !value.empty();
}
} // namespace

int32_t ParseQualityOption(const char* value)
{
    static const char* const kLevels[] = {"fastest", "fast", "simple", "good", "beautiful", "fantastic"};
    for (int32_t level = 0; level < 6; ++level)
        if (strcasecmp(value, kLevels[level]) == 0)
            return level;
    const int32_t number = int32_t(atoi(value));
    return number < 0 ? -1 : number;
}

ScreenOptions ReadScreenOptions()
{
    ScreenOptions options;
    EngineString value;
    if (FirstValue("screen-fullscreen", value))
        options.fullscreen = atoi(value.c_str());
    if (FirstValue("screen-width", value) && atoi(value.c_str()) > 299)
        options.width = atoi(value.c_str());
    if (FirstValue("screen-height", value) && atoi(value.c_str()) > 199)
        options.height = atoi(value.c_str());
    if (FirstValue("screen-quality", value))
        options.quality = ParseQualityOption(value.c_str());
    if (FirstValue("monitor", value))
        options.monitor = atoi(value.c_str()) - 1;
    return options;
}

ScreenSettings ChooseScreenSettings(const ScreenOptions& options, const StoredScreenPreferences& stored, bool defaultFullscreen,
    bool defaultNative, int32_t defaultWidth, int32_t defaultHeight)
{
    ScreenSettings settings;
    settings.fullscreen = (stored.hasFullscreen ? stored.fullscreen : int32_t(defaultFullscreen)) != 0;
    settings.width = stored.hasWidth ? stored.width : defaultWidth;
    settings.height = stored.hasHeight ? stored.height : defaultHeight;
    settings.monitor = stored.hasMonitor ? stored.monitor : -1;
    if (options.fullscreen >= 0)
        settings.fullscreen = options.fullscreen != 0;
    if (options.width > 0)
        settings.width = options.width;
    if (options.height > 0)
        settings.height = options.height;
    if (options.monitor >= 0)
        settings.monitor = options.monitor;
    // Native only when the screen is still full screen after the command line: a
    // windowed request must not come back as a native full screen.
    const bool native = settings.fullscreen && defaultNative;
    if (native && !(stored.hasWidth && stored.hasHeight) && options.width <= 0 && options.height <= 0)
    {
        settings.fullscreen = true;
        settings.width = -1;
        settings.height = -1;
    }
    return settings;
}

ScreenSettings FitStoredScreenSize(const ScreenSettings& chosen, const ScreenOptions& options, int32_t defaultWidth,
    int32_t defaultHeight, int32_t desktopWidth, int32_t desktopHeight, int32_t largestSide)
{
    const bool storedWidthFits = options.width > 0 || chosen.width <= largestSide;
    const bool storedHeightFits = options.height > 0 || chosen.height <= largestSide;
    if (storedWidthFits && storedHeightFits)
        return chosen;
    const bool defaultFits = defaultWidth >= 1 && defaultHeight >= 1 && defaultWidth <= largestSide && defaultHeight <= largestSide;
    ScreenSettings fitted = chosen;
    fitted.width = options.width > 0 ? options.width : defaultFits ? defaultWidth : desktopWidth;
    fitted.height = options.height > 0 ? options.height : defaultFits ? defaultHeight : desktopHeight;
    return fitted;
}
