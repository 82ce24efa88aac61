#pragma once

#include "Runtime/services/StartupOptions.h"

class ScreenManagerLinux;

// The start-up's screen steps. The window's size and mode come from the player
// settings' defaults, the stored screen preferences and the command line; the choice
// is stored back under the four screen preference keys. A stored size the window
// system cannot make is replaced by the default or the desktop size first.
ScreenSettings ChooseAndStoreScreenSettings(const ScreenOptions& options);
// False, after logging an error that names the option and its size, when the command
// line asks for a window side the window system cannot make.
bool IsCommandLineScreenSizeMakeable(const ScreenOptions& options);
// Applies the stored screen preferences (the desktop size for a native full screen
// without a stored size) and shows the cursor; false when the screen refused.
bool ApplyInitialScreenResolution(ScreenManagerLinux& screen);
