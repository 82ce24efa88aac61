#pragma once

#include <cstdint>

#include "Runtime/input/KeyCodes.h"

struct DisplaySource;
struct PlatformEvent;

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

// Rebinding one input row (the dialog's capture callback): a prompt window, then the
// first qualifying event. Parts, so that each can be checked on its own:
struct InputCaptureResult
{
    enum Kind : int32_t
    {
        kKeepPolling = 0,
        kCancel = 1,
        kKey = 2,
        kJoystickAxis = 3,
    };
    Kind kind = kKeepPolling;
    KeyCode key = 0;
    int32_t joystick = 0;
    int32_t axis = 0;
};
// What one event means to a key row or a joystick row.
InputCaptureResult InterpretCaptureEvent(const PlatformEvent& event, bool joystickRow);
// Writes a key or joystick result into the row's axis and the player preferences;
// false (nothing written) for a cancel or a row without an axis.
bool StoreInputCapture(int32_t row, bool alternate, const InputCaptureResult& result);
// The whole capture: prompt, drop the input queued before it, poll, store.
bool CaptureInputBinding(int32_t row, bool alternate);

// Releases the dialog's lists; the runtime clean-up does it too.
void ReleaseScreenSelectorLists();
