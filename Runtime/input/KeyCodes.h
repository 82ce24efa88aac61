#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// One code space for keyboard keys, mouse buttons and joystick buttons: 0 means no
// key, 1 to 322 keyboard keys, 323 to 329 mouse buttons "mouse 0" to "mouse 6", 330
// to 349 a button of any joystick and 350 to 669 button N of joystick J (330 + 20 J + N).
// Names are lower case and compared byte by byte. The table is fixed and built on
// first use; the lookups are safe on any thread.
typedef int32_t KeyCode;

constexpr KeyCode kKeyCodeCount = 670;
constexpr KeyCode kMouseButton0 = 323;
constexpr KeyCode kJoystickButton0 = 330;

// The code of a name; 0 for the empty name and for a name not in the table.
KeyCode KeyNameToKeyCode(const char* name, size_t length);
inline KeyCode KeyNameToKeyCode(const char* name)
{
    size_t length = 0;
    while (name[length] != '\0')
        ++length;
    return KeyNameToKeyCode(name, length);
}
inline KeyCode KeyNameToKeyCode(const EngineString& name)
{
    return KeyNameToKeyCode(name.c_str(), name.size());
}

// The name of a code; "" for codes without a name and for codes outside 0..669.
// The text stays valid for the life of the process.
const char* KeyCodeName(KeyCode code);
EngineString KeyCodeToKeyName(KeyCode code);

// "joystick button %d" for joystick 0, else "joystick %d button %d", looked up; 0 when
// there is no such name (joystick above 16, button above 19, negative numbers).
KeyCode JoystickButtonKeyCode(int32_t joystick, int32_t button);
