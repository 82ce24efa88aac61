#include "Runtime/services/StartupOptions.h"

#include "Runtime/utilities/CommandLine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// A whole number in decimal, all of the text (no trailing letters); false for anything
// else and for a number past int32.
bool ReadWholeNumber(const char* text, int32_t& out)
{
    errno = 0;
    char* end = nullptr;
    const long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return false;
    out = int32_t(number);
    return true;
}

// A window side: a number below the least is raised to it; a text that is no number
// leaves the side not given. Either is kept as refused.
void ReadSide(const EngineString& value, int32_t least, int32_t& side, RefusedOptionValue& refused)
{
    int32_t number = 0;
    if (!ReadWholeNumber(value.c_str(), number))
    {
        refused.Set(value.c_str());
        return;
    }
    if (number < least)
    {
        refused.Set(value.c_str());
        number = least;
    }
    side = number;
}
} // namespace

void RefusedOptionValue::Set(const char* value)
{
    snprintf(text, sizeof(text), "%s", value);
}

int32_t ParseQualityOption(const char* value)
{
    // Case is ignored on purpose: the names are the levels' own ("Fastest" ... "Fantastic",
    // as the player's documentation lists them), and a user types them as shown; an exact
    // match would refuse the displayed spelling with no level that it could mean instead.
    static const char* const kLevels[] = {"fastest", "fast", "simple", "good", "beautiful", "fantastic"};
    for (int32_t level = 0; level < 6; ++level)
        if (strcasecmp(value, kLevels[level]) == 0)
            return level;
    int32_t number = 0;
    if (!ReadWholeNumber(value, number))
        return kNotAQualityLevel;
    return number < 0 ? -1 : number;
}

ScreenOptions ReadScreenOptions()
{
    ScreenOptions options;
    EngineString value;
    if (FirstValue("screen-fullscreen", value))
    {
        // 0 windowed, 1 full screen: any other value, a number among them, is refused
        // and said, as are sides below the least (raised to it) - chosen on purpose
        // over ignoring them silently, so that a mistyped option is seen.
        int32_t fullscreen = -1;
        if (ReadWholeNumber(value.c_str(), fullscreen) && (fullscreen == 0 || fullscreen == 1))
            options.fullscreen = fullscreen;
        else
            options.fullscreenRefused.Set(value.c_str());
    }
    if (FirstValue("screen-width", value))
        ReadSide(value, kLeastScreenOptionWidth, options.width, options.widthRefused);
    if (FirstValue("screen-height", value))
        ReadSide(value, kLeastScreenOptionHeight, options.height, options.heightRefused);
    if (FirstValue("screen-quality", value))
    {
        // A negative number is refused as a text is: neither names a level.
        const int32_t quality = ParseQualityOption(value.c_str());
        if (quality < 0)
            options.qualityRefused.Set(value.c_str());
        else
            options.quality = quality;
    }
    if (FirstValue("monitor", value))
    {
        int32_t monitor = 0;
        if (ReadWholeNumber(value.c_str(), monitor) && monitor >= 1)
            options.monitor = monitor - 1;
        else
            options.monitorRefused.Set(value.c_str());
    }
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
    // A side below 1 is the desktop's in full screen; no window has one.
    const auto fits = [&](int32_t side) { return side <= largestSide && (chosen.fullscreen || side >= 1); };
    const bool storedWidthFits = options.width > 0 || fits(chosen.width);
    const bool storedHeightFits = options.height > 0 || fits(chosen.height);
    if (storedWidthFits && storedHeightFits)
        return chosen;
    const bool defaultFits = defaultWidth >= 1 && defaultHeight >= 1 && defaultWidth <= largestSide && defaultHeight <= largestSide;
    ScreenSettings fitted = chosen;
    fitted.width = options.width > 0 ? options.width : defaultFits ? defaultWidth : desktopWidth;
    fitted.height = options.height > 0 ? options.height : defaultFits ? defaultHeight : desktopHeight;
    return fitted;
}
