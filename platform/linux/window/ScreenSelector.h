#pragma once

#include <cstdint>

struct DisplaySource;

// The game's configuration dialog shown before the window opens. The dialog lives in
// the game's "Plugins/x86_64/ScreenSelector.so"; it gets a table of callbacks into
// the player ("SetupQuarnCallbacks") and runs its window ("LoadScreenSelectorWindow")
// to completion. The user's choices come back through the callbacks only: the screen
// size and mode, the quality level and the monitor into the player preferences, the
// input bindings into the input manager's axes. Main thread only.

// Shows the dialog when the player settings ask for it (1; 2 with the command-line
// option "show-screen-selector"), with one resolution list per window-system display.
// A missing library or entry point is printed and the start-up goes on. True always.
bool ShowScreenSelector();
// The same with the displays of a given source.
bool ShowScreenSelectorWith(const DisplaySource& displays);

// Copies the bindings stored in the player preferences ("__Input Key Pos<axis>" ...,
// "__Input Joystick Number <axis>", "__Input Joystick Axis <axis>") into the input
// manager's axes; a value that does not parse leaves its field as it was.
void ApplySavedInputBindings();

// Releases the dialog's lists; the runtime clean-up does it too.
void ReleaseScreenSelectorLists();
