#pragma once

#include "Runtime/input/KeyCodes.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct PlatformEvent;

// Joysticks and game controllers for the input manager. Every open device has a
// joystick number (its slot, the smallest free one from 1) that names its axis row
// and its button keys. Devices SDL has a controller mapping for are opened as game
// controllers with the standard layout; the others as plain joysticks with the
// driver's raw indices. Main thread only, called by the event pump.

void HandleJoystickAdded(const PlatformEvent& event);
void HandleJoystickRemoved(const PlatformEvent& event);
void HandleJoystickAxis(const PlatformEvent& event);
void HandleJoystickHat(const PlatformEvent& event);
void HandleJoystickButton(const PlatformEvent& event, bool down);
void HandleControllerAdded(const PlatformEvent& event);
void HandleControllerRemoved(const PlatformEvent& event);
void HandleControllerAxis(const PlatformEvent& event);
void HandleControllerButton(const PlatformEvent& event, bool down);

// One name per open device, in slot order.
void GetJoystickNames(dynamic_array<EngineString>& names);
bool IsJoystickPreconfigured(const EngineString& name);
// Closes every open device and forgets them (tests; SDL closes them at exit otherwise).
void CloseAllJoysticks();

// The standard controller layout: buttons 0..10 to joystick buttons; axes 0..5 and
// D-pad buttons 11..14 to axis columns.
int32_t ControllerButtonToJoystickButton(int32_t button);
int32_t ControllerAxisToJoystickAxis(int32_t axisOrDpadButton);
bool IsDpadButton(int32_t button);
EngineString JoystickAxisName(int32_t joystick, int32_t axis);
EngineString KeyDisplayName(KeyCode key);
// Hat bits to (x, y): x -1 left, +1 right; y -1 up, +1 down.
void HatValueToVector(uint8_t hat, float& x, float& y);
