#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct PlatformEvent;

// SDL's game controllers and joysticks as devices of the native input system: each new
// device is opened, described to it as compact JSON (interface, type, product,
// manufacturer, serial, version, SDL joystick id) and its axis, button and hat events
// become 'GENR' control records. A device SDL has a controller mapping for is a
// "Gamepad" (controls 0-5 its axes, 6 + b its buttons); any other a "Joystick" with the
// driver's raw indices (axes, then buttons, then two controls per hat). Vendor and
// product names come from the system's USB ID database when one is installed. Main
// thread only, called by the event pump while the native back ends are enabled.

// Each returns the device's native id, or 0 when nothing was reported (SDL could not
// open it, or, for a joystick, it is a game controller).
int32_t OnControllerAdded(const PlatformEvent& event);
int32_t OnJoystickAdded(const PlatformEvent& event);
void OnControllerRemoved(const PlatformEvent& event);
void OnJoystickRemoved(const PlatformEvent& event);
void OnControllerAxis(const PlatformEvent& event);
void OnControllerButton(const PlatformEvent& event);
void OnJoystickAxis(const PlatformEvent& event);
void OnJoystickHat(const PlatformEvent& event);
void OnJoystickButton(const PlatformEvent& event);
// Frees the game-controller records (their SDL controllers stay open): input shutdown.
void ShutdownControllerDevices();
// Forgets every record (tests).
void ForgetNativeJoysticks();

// SDL's mapping text split into its 23 fields: guid, name and the 21 controls.
struct ControllerMapping
{
    static constexpr int kFieldCount = 23;
    static const char* const kFieldNames[kFieldCount];
    EngineString fields[kFieldCount];
};
// Null (after "Error parsing SDL gamepad configuration string '%s'") for fewer than three
// comma-separated pieces. The caller frees the record with FreeControllerMapping.
ControllerMapping* ParseControllerMapping(const char* text);
void FreeControllerMapping(ControllerMapping* mapping);
// The mapping as SDL reads it: guid, name, then every control as "key:value,".
EngineString FormatControllerMapping(const ControllerMapping& mapping);
// The JSON object's 23 members as texts (strings as they are, booleans "true" or
// "false", numbers in decimal, anything else empty), formatted as above; false when
// the text is not an object.
bool ControllerMappingFromJson(const char* json, EngineString& mapping);

// Vendor name, product name and the version word of SDL's 16-byte joystick GUID, from
// the USB ID database (loaded on first need, again while none could be read).
void LookUpUsbIdNames(const uint8_t guid[16], EngineString& manufacturer, EngineString& product, EngineString& version);
// The database files tried in order; tests give their own (null restores the system's).
void SetUsbIdDatabasePaths(const char* const* paths, int32_t count);
// Parses database text into the two tables (a later line replaces an earlier one).
void LoadUsbIdDatabaseText(const char* text, size_t size);
void ClearUsbIdDatabase();
