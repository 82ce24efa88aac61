#pragma once

#include "Runtime/services/StartupOptions.h"

class ScreenManagerLinux;

// The start-up's screen steps. The window's size and mode come from the player
// settings' defaults, the stored screen preferences and the command line; the choice
// is stored back under the four screen preference keys. A stored size the window
// system cannot make is replaced by the default or the desktop size first; a display
// index past the connected displays falls back (to a stored index that exists, else
// the first display); a window larger than its display is made to fit it, and so is a
// full-screen side past what the window system makes. Each change,
// and each option not taken as given, is logged in one line with what is used.
ScreenSettings ChooseAndStoreScreenSettings(const ScreenOptions& options);
// Wakes the quality settings again (the stored level applies), then applies the stored
// screen preferences (the desktop size for a native full screen without a stored size)
// and shows the cursor; false when the screen refused.
bool ApplyInitialScreenResolution(ScreenManagerLinux& screen);
// The command line's quality level, once the graphics run: a level past the game's
// last is the last (said in one line); a name of the game's own levels is taken as a
// fixed one is; a negative number, or a value that is neither a level name nor a
// number, is named in one line and the quality the game chose stays.
void ApplyCommandLineQuality(const ScreenOptions& options);
