#pragma once

#include <cstdint>

// The screen options of the command line as main reads them: -1 stands for "not
// given" (or not taken).
struct ScreenOptions
{
    int32_t fullscreen = -1;
    int32_t width = -1;   // taken when above 299
    int32_t height = -1;  // taken when above 199
    int32_t quality = -1; // a level name or a number; negative leaves it unset
    int32_t monitor = -1; // 0-based: the 1-based option minus 1
};

// Reads "screen-fullscreen", "screen-width", "screen-height", "screen-quality" and
// "monitor" from the command line (a value counts only when not empty).
ScreenOptions ReadScreenOptions();
// The quality of a "screen-quality" value: the level names "fastest" to "fantastic"
// (0 to 5, ignoring case), else the number the text begins with (0 without one); a
// negative number gives -1.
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
// run could leave) gives way to the default size, or to the desktop's when the default
// cannot be made either. A side the command line gave is kept: the player refuses that
// one with its own message. Other settings pass through unchanged.
ScreenSettings FitStoredScreenSize(const ScreenSettings& chosen, const ScreenOptions& options, int32_t defaultWidth,
    int32_t defaultHeight, int32_t desktopWidth, int32_t desktopHeight, int32_t largestSide);
