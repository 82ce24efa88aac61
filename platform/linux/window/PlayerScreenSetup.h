#pragma once

#include "Runtime/services/StartupOptions.h"

class ScreenManagerLinux;

// The start-up's screen steps. The window's size and mode come from the player
// settings' defaults, the stored screen preferences and the command line; the choice
// is stored back under the four screen preference keys.
ScreenSettings ChooseAndStoreScreenSettings(const ScreenOptions& options);
// Applies the stored screen preferences (the desktop size for a native full screen
// without a stored size) and shows the cursor; false when the screen refused.
bool ApplyInitialScreenResolution(ScreenManagerLinux& screen);
