#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The event pump of the main loop: drains SDL's queue once per iteration on the main
// thread and turns each event into key, mouse, text, joystick, focus and quit state
// of the input manager, GUI input events and calls on the screen manager. Mouse
// motion and the wheel are summed over one pump and handed to the input manager at
// its end. While the player is paused only window and quit events are handled.

// Process-wide, main thread only.
struct LinuxInputState
{
    bool m_OldInputEnabled = true;
    bool m_NativeInputEnabled = false;
    // Render-resolution pixels, origin bottom-left.
    Vector2f m_LastMousePosition;
    // Window pixels since the last hand-over, y up.
    Vector2f m_MouseMotion;
    Vector2f m_ScrollMotion;
    int32_t m_Modifiers = 0;
    // Per pump, the "joystick button %d" key of each button number 0..19 over all
    // joysticks: -1 untouched, 0 released, 1 pressed (pressed wins within a pump).
    int8_t m_PendingAnyJoystickButtons[20] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
LinuxInputState& GetLinuxInputState();

void PumpPlatformEvents();

// Reads the two input switches of the player settings and clears the mouse state.
void InitializeInputSystem();
// The same with the switches given: whether player settings exist, and their values.
void InitializeInputSystemWith(bool haveSettings, bool nativeBackends, bool disableOldInput);
void ShutdownInputSystem();
// Zeroes the pump's mouse motion and resets the input manager's axes.
void ResetInputAxes();

// What the pump asks of the pause and focus logic. Unset entries: focus changes only
// reset the input axes on loss, and the player never runs in the background.
struct ApplicationFocusHooks
{
    void (*setApplicationFocus)(bool focused) = nullptr;
    bool (*canRunInBackground)() = nullptr;
};
void SetApplicationFocusHooks(const ApplicationFocusHooks& hooks);
