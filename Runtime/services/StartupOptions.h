#pragma once

#include <cstdint>

// A value of the command line that was not taken as it was given: its text (cut to
// 31 characters), kept for the start-up to name with what it uses instead once the log
// has its file. Empty when the value was taken as given or the option was not given.
struct RefusedOptionValue
{
    char text[32] = {};
    bool IsSet() const { return text[0] != '\0'; }
    void Set(const char* value);
};

// The least window the command line may ask for.
constexpr int32_t kLeastScreenOptionWidth = 300;
constexpr int32_t kLeastScreenOptionHeight = 200;

// The screen options of the command line as main reads them: -1 stands for "not
// given" (or not taken).
struct ScreenOptions
{
    int32_t fullscreen = -1;
    int32_t width = -1;   // a number below 300 is raised to 300
    int32_t height = -1;  // a number below 200 is raised to 200
    int32_t quality = -1; // a level name or a number; a negative one is refused
    int32_t monitor = -1; // 0-based: the 1-based option minus 1
    // The values not taken as given: a text that is no number (nor, for the quality,
    // one of the fixed level names: the game's own are looked up once it has loaded), a
    // size below the least one, a full-screen value other than 0 and 1, a negative
    // quality, a monitor below 1.
    RefusedOptionValue fullscreenRefused;
    RefusedOptionValue widthRefused;
    RefusedOptionValue heightRefused;
    RefusedOptionValue qualityRefused;
    RefusedOptionValue monitorRefused;
};

// Reads "screen-fullscreen", "screen-width", "screen-height", "screen-quality" and
// "monitor" from the command line (a value counts only when not empty). Logs nothing:
// what was refused is kept in the options.
ScreenOptions ReadScreenOptions();
// The quality of a "screen-quality" value: the level names "fastest" to "fantastic"
// (0 to 5, ignoring case), else a whole number; -1 for a negative number (the quality
// is left alone), kNotAQualityLevel for a text that is neither a name nor a number.
constexpr int32_t kNotAQualityLevel = -2;
int32_t ParseQualityOption(const char* value);

// The window the player opens with: from the player settings' defaults, the stored
// screen preferences when there are any, and the command line.
struct ScreenSettings
{
    int32_t width;
    int32_t height;
    bool fullscreen;
    int32_t monitor;
};
struct StoredScreenPreferences
{
    bool hasFullscreen = false;
    int32_t fullscreen = 0;
    bool hasWidth = false;
    int32_t width = 0;
    bool hasHeight = false;
    int32_t height = 0;
    bool hasMonitor = false;
    int32_t monitor = -1;
};
ScreenSettings ChooseScreenSettings(const ScreenOptions& options, const StoredScreenPreferences& stored, bool defaultFullscreen,
    bool defaultNative, int32_t defaultWidth, int32_t defaultHeight);
// A stored size the window system cannot make (a side above largestSide, as an earlier
// run could leave, or, for a window, a side below 1) gives way to the default size, or to the desktop's when the default
// cannot be made either. A side the command line gave is kept: the player refuses that
// one with its own message. Other settings pass through unchanged.
ScreenSettings FitStoredScreenSize(const ScreenSettings& chosen, const ScreenOptions& options, int32_t defaultWidth,
    int32_t defaultHeight, int32_t desktopWidth, int32_t desktopHeight, int32_t largestSide);
