// The native side of QuarnEngine.Input (with the sensors this desktop player answers
// with neutral values) and QuarnEngine.Cursor.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"
#include "platform/linux/input/VirtualJoystickList.h"

#include "Runtime/threads/Log.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/input/Joysticks.h"
#include "platform/linux/window/Cursors.h"

using namespace binding;

namespace
{
// Picks which of the input manager's three key queries TestKey makes, so key codes, key names and
// mouse buttons can share one path.
enum KeySet
{
    kHeldOrPressed,
    kPressed,
    kReleased,
};

bool TestKey(KeyCode key, KeySet set)
{
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager no key counts as held, pressed or released. Argument errors are
    // raised by the callers before this point, so they show up even then.
    if (input == nullptr)
        return false;
    // kReleased is handled by the default, which also ensures that each path returns a value.
    switch (set)
    {
    case kHeldOrPressed: return input->GetKey(key);
    case kPressed: return input->GetKeyDown(key);
    default: return input->GetKeyUp(key);
    }
}

bool KeyByCode(int32_t key, KeySet set)
{
    // Code 0 is answered before the range test, so asking for no key is a quiet false, not an
    // invalid code.
    if (key == 0)
        return false;
    // Accepted codes run from 1 to kKeyCodeCount - 1. Negative values and kKeyCodeCount itself
    // raise, and the cast below then sees nothing but codes in range.
    if (key < 1 || key >= int32_t(kKeyCodeCount))
        scripting::RaiseArgumentException("Invalid KeyCode enum.");
    return TestKey(KeyCode(key), set);
}

// The name's key code; an unknown name raises with the whole name. The exception is
// made while the marshalled string lives and raised after it is freed: the raise skips
// the clean-up of what is still in scope.
KeyCode KeyCodeOfName(ManagedStringPtr name)
{
    // Declared outside the block so that the exception outlives the marshalled text it was
    // formatted from.
    ManagedExceptionPtr unknown;
    {
        const MarshalledString text(name);
        const KeyCode code = KeyNameToKeyCode(text.Get());
        // Code 0 is the lookup's sign for an unknown name. Returning from inside the block is an
        // ordinary exit, so the text is freed on this path as well.
        if (code != KeyCode(0))
            return code;
        unknown = scripting::CreateArgumentException("Input Key named: %s is unknown", text.c_str());
    }
    // The raise does not come back, which is why no return follows it.
    scripting::RaiseException(unknown);
}

bool MouseButton(int32_t button, KeySet set)
{
    // The unsigned cast tests both ends at once: -1 becomes 4294967295 and fails like 7 does,
    // while 0 to 6 pass.
    if (uint32_t(button) > 6)
        scripting::RaiseArgumentException("Invalid mouse button index.");
    // Mouse buttons are part of the key code range, in a row from 323: button 0 is tested as key
    // 323, button 2 as 325 and button 6 as 329.
    return TestKey(KeyCode(323 + button), set);
}

// The integer and mouse forms differ from each other only in how they reach a key code; the KeySet
// argument picks held, pressed or released.
bool Input_GetKeyInt(int32_t key) { return KeyByCode(key, kHeldOrPressed); }
bool Input_GetKeyDownInt(int32_t key) { return KeyByCode(key, kPressed); }
bool Input_GetKeyUpInt(int32_t key) { return KeyByCode(key, kReleased); }
// The name is resolved before TestKey runs, so an unknown name raises in all three string forms,
// even without an input manager.
bool Input_GetKeyString(ManagedStringPtr name) { return TestKey(KeyCodeOfName(name), kHeldOrPressed); }
bool Input_GetKeyDownString(ManagedStringPtr name) { return TestKey(KeyCodeOfName(name), kPressed); }
bool Input_GetKeyUpString(ManagedStringPtr name) { return TestKey(KeyCodeOfName(name), kReleased); }
bool Input_GetMouseButton(int32_t button) { return MouseButton(button, kHeldOrPressed); }
bool Input_GetMouseButtonDown(int32_t button) { return MouseButton(button, kPressed); }
bool Input_GetMouseButtonUp(int32_t button) { return MouseButton(button, kReleased); }

// Axes and buttons are looked up by name in the manager itself, not through key codes. It is
// reached by reference, so there is no fallback answer here as there is in TestKey.
float Input_GetAxis(ManagedStringPtr name)
{
    const MarshalledString text(name);
    return GetInputManager().GetAxis(text.Get());
}

float Input_GetAxisRaw(ManagedStringPtr name)
{
    // The converted text lives until the function returns, so it covers the whole lookup.
    const MarshalledString text(name);
    return GetInputManager().GetAxisRaw(text.Get());
}

// The three button calls mirror held, pressed and released for named buttons, without going
// through KeySet.
bool Input_GetButton(ManagedStringPtr name)
{
    const MarshalledString text(name);
    return GetInputManager().GetButton(text.Get());
}

bool Input_GetButtonDown(ManagedStringPtr name)
{
    const MarshalledString text(name);
    return GetInputManager().GetButtonDown(text.Get());
}

bool Input_GetButtonUp(ManagedStringPtr name)
{
    const MarshalledString text(name);
    return GetInputManager().GetButtonUp(text.Get());
}

// Through the input layer's reset, which also drops the mouse motion it has gathered
// and leaves the manager alone while the old input is off.
void Input_ResetInputAxes()
{
    // The reset function is fetched on each call and may be null. The manager is reset directly
    // just in that case, and with neither present the call does nothing.
    if (ResetInputAxesFunction reset = GetResetInputAxesFunction())
        reset();
    else if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}
bool Input_get_anyKey() { return GetInputManager().GetAnyKey(); }
bool Input_get_anyKeyDown() { return GetInputManager().GetAnyKeyDown(); }

void Input_INTERNAL_get_mousePosition(Vector3f* out)
{
    // The stored position has two components while the managed property is a three-component
    // vector, so z is filled with 0: (640, 360) is answered as (640, 360, 0).
    const Vector2f position = GetInputManager().m_MousePosition;
    *out = Vector3f(position.x, position.y, 0.0f);
}

void Input_INTERNAL_get_mouseScrollDelta(Vector2f* out) { *out = GetInputManager().m_MouseScrollDelta; }
// These small functions answer for several managed members at once; the table decides which.
// Before changing one, look up each entry that uses it: Input_Zero, for example, serves the touch
// count, the device orientation and the location status.
bool Input_True() { return true; }
bool Input_False() { return false; }
int32_t Input_Zero() { return 0; }
// Out vectors must be written even for an absent sensor, or the caller would read whatever its
// variable held before.
void Input_ZeroVector(Vector3f* out) { *out = Vector3f(0.0f, 0.0f, 0.0f); }
ManagedStringPtr Input_get_inputString() { return ReturnString(GetInputManager().m_InputString); }

ManagedStringPtr Input_get_compositionString() { return ReturnString(GetInputManager().m_CompositionString); }
// The cursor position crosses as a pointer in both directions: the getter fills the caller's
// vector, the setter reads it. The value is stored as given.
void Input_INTERNAL_get_compositionCursorPos(Vector2f* out) { *out = GetInputManager().m_CompositionCursorPos; }
void Input_INTERNAL_set_compositionCursorPos(const Vector2f* in) { GetInputManager().m_CompositionCursorPos = *in; }
int32_t Input_get_imeCompositionMode() { return GetInputManager().m_IMECompositionMode; }
// The mode is a plain integer here and is stored without a range test.
void Input_set_imeCompositionMode(int32_t mode) { GetInputManager().m_IMECompositionMode = mode; }
bool Input_get_imeIsSelected() { return GetInputManager().m_IMEIsSelected; }
// The read goes through a method while the write below sets the field directly, so a change to how
// the value is stored must cover both.
bool Input_get_eatKeyPressOnTextFieldFocus() { return GetInputManager().GetEatKeyPressOnTextFieldFocus(); }
void Input_set_eatKeyPressOnTextFieldFocus(bool value) { GetInputManager().m_EatKeyPressOnTextFieldFocus = value; }
bool Input_get_simulateMouseWithTouches() { return GetInputManager().m_SimulateMouseWithTouches; }
void Input_set_simulateMouseWithTouches(bool value) { GetInputManager().m_SimulateMouseWithTouches = value; }
// Accepts a setting this player does not have. The matching getters answer false, so a script that
// writes true still reads false.
void Input_IgnoreBool(bool) {}

// The platform's open joysticks in joystick-number order, then the virtual ones (an
// empty text for each virtual joystick that is disconnected). A free joystick number
// gives no entry, as the platform's joystick list has it; no empty text stands in for it.
ManagedArrayPtr Input_GetJoystickNames()
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    // The platform's names go in first, which fixes the order: with two platform joysticks and one
    // virtual one, the virtual name ends up at index 2.
    GetJoystickNames(names);
    dynamic_array<EngineString> virtualNames(kMemTempAlloc);
    AppendVirtualJoystickNames(virtualNames);
    for (const EngineString& name : virtualNames)
        names.push_back(name);
    // Created after both lists are joined, since the length is fixed at creation. With no
    // joysticks the result is an empty array, not null.
    ManagedArrayPtr array = scripting::CreateArray(
        GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), int32_t(names.size()));
    // The list index is also the array index, so the order gathered above is the order scripts
    // see.
    for (size_t i = 0; i < names.size(); ++i)
        *scripting::GetArrayStringElementAddress(array, int32_t(i)) = ReturnString(names[i]);
    return array;
}

bool Input_IsJoystickPreconfigured(ManagedStringPtr name)
{
    // The name is converted to a UTF-8 string and judged by the platform's joystick code.
    return IsJoystickPreconfigured(scripting::ConvertStringToUTF8(name));
}

// The count is 0 in this player: every index is out of bounds.
void Input_INTERNAL_CALL_GetAccelerationEvent(int32_t, void*)
{
    // The raise comes before any write, so the caller's record is left untouched.
    scripting::RaiseArgumentException("Index out of bounds.");
}

void Input_INTERNAL_CALL_GetTouch(int32_t, void*)
{
    // The touch count is also 0 here, so a loop bounded by it does not reach this raise.
    scripting::RaiseArgumentException("Index out of bounds.");
}

// Stands for rotation rate, unbiased rate, gravity and user acceleration alike. The gyroscope
// index is ignored.
void Gyroscope_ZeroVector(int32_t, Vector3f* out) { *out = Vector3f(0.0f, 0.0f, 0.0f); }
// The neutral attitude is the identity quaternion, meaning no rotation; four zeros would not be a
// valid rotation.
void Gyroscope_Attitude(int32_t, Quaternionf* out) { *out = Quaternionf::identity; }
// Enabling is ignored by the setter below, so this stays false whatever a script has set.
bool Gyroscope_getEnabled(int32_t) { return false; }
void Gyroscope_setEnabled(int32_t, bool) {}
float Gyroscope_getUpdateInterval(int32_t) { return 0.0f; }
// The interval is not kept either; reading it back gives 0.
void Gyroscope_setUpdateInterval(int32_t, float) {}
float Compass_Zero() { return 0.0f; }
// Kept apart from Compass_Zero because the timestamp is a double: a float result would be read at
// the wrong width by the caller.
double Compass_get_timestamp() { return 0.0; }
void Compass_set_enabled(bool) {}

// Answers true although the service does not start; scripts have to look at the status, which the
// table maps to 0.
bool LocationService_get_isEnabledByUser() { return true; }

// The managed LocationInfo, returned by value; the service never runs here.
struct LocationRecord
{
    // Returned by value, so field order and types have to agree with the managed struct. One
    // 8-byte double and five 4-byte floats make 28 bytes, padded to 32 where doubles align to 8.
    double timestamp;
    float latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy;
};

LocationRecord LocationService_get_lastData(ManagedObjectPtr)
{
    // Logged on each read, so a script that polls the location every frame repeats the message
    // every frame.
    PrintToLog("Location service updates are not enabled. Check LocationService.status before querying last location.\n");
    // The empty braces zero all the fields, so a script gets zeros and not leftover memory.
    return LocationRecord{};
}

// Both calls do nothing, so the status still reads 0 after Start and scripts waiting for it to
// change need their own time limit.
void LocationService_Start(float, float) {}
void LocationService_Stop() {}

// Covers Input, Gyroscope, Compass and LocationService together. An entry pointing to a shared
// function must have the same parameter and return types as that function, because the table does
// not check this.
const InternalCallEntry kInputCalls[] = {
    {"QuarnEngine.Input::GetKeyInt", Fn(Input_GetKeyInt)},
    {"QuarnEngine.Input::GetKeyString", Fn(Input_GetKeyString)},
    {"QuarnEngine.Input::GetKeyUpInt", Fn(Input_GetKeyUpInt)},
    {"QuarnEngine.Input::GetKeyUpString", Fn(Input_GetKeyUpString)},
    {"QuarnEngine.Input::GetKeyDownInt", Fn(Input_GetKeyDownInt)},
    {"QuarnEngine.Input::GetKeyDownString", Fn(Input_GetKeyDownString)},
    {"QuarnEngine.Input::GetAxis", Fn(Input_GetAxis)},
    {"QuarnEngine.Input::GetAxisRaw", Fn(Input_GetAxisRaw)},
    {"QuarnEngine.Input::GetButton", Fn(Input_GetButton)},
    {"QuarnEngine.Input::GetButtonDown", Fn(Input_GetButtonDown)},
    {"QuarnEngine.Input::GetButtonUp", Fn(Input_GetButtonUp)},
    {"QuarnEngine.Input::GetMouseButton", Fn(Input_GetMouseButton)},
    {"QuarnEngine.Input::GetMouseButtonDown", Fn(Input_GetMouseButtonDown)},
    {"QuarnEngine.Input::GetMouseButtonUp", Fn(Input_GetMouseButtonUp)},
    {"QuarnEngine.Input::ResetInputAxes", Fn(Input_ResetInputAxes)},
    {"QuarnEngine.Input::get_anyKey", Fn(Input_get_anyKey)},
    {"QuarnEngine.Input::get_anyKeyDown", Fn(Input_get_anyKeyDown)},
    {"QuarnEngine.Input::INTERNAL_get_mousePosition", Fn(Input_INTERNAL_get_mousePosition)},
    {"QuarnEngine.Input::INTERNAL_get_mouseScrollDelta", Fn(Input_INTERNAL_get_mouseScrollDelta)},
    {"QuarnEngine.Input::get_mousePresent", Fn(Input_True)},
    {"QuarnEngine.Input::get_inputString", Fn(Input_get_inputString)},
    {"QuarnEngine.Input::get_touchCount", Fn(Input_Zero)},
    {"QuarnEngine.Input::get_touchSupported", Fn(Input_False)},
    {"QuarnEngine.Input::INTERNAL_get_acceleration", Fn(Input_ZeroVector)},
    {"QuarnEngine.Input::get_accelerationEventCount", Fn(Input_Zero)},
    {"QuarnEngine.Input::get_isGyroAvailable", Fn(Input_False)},
    {"QuarnEngine.Input::get_compositionString", Fn(Input_get_compositionString)},
    {"QuarnEngine.Input::INTERNAL_get_compositionCursorPos", Fn(Input_INTERNAL_get_compositionCursorPos)},
    {"QuarnEngine.Input::INTERNAL_set_compositionCursorPos", Fn(Input_INTERNAL_set_compositionCursorPos)},
    {"QuarnEngine.Input::get_imeCompositionMode", Fn(Input_get_imeCompositionMode)},
    {"QuarnEngine.Input::set_imeCompositionMode", Fn(Input_set_imeCompositionMode)},
    {"QuarnEngine.Input::get_imeIsSelected", Fn(Input_get_imeIsSelected)},
    {"QuarnEngine.Input::get_eatKeyPressOnTextFieldFocus", Fn(Input_get_eatKeyPressOnTextFieldFocus)},
    {"QuarnEngine.Input::set_eatKeyPressOnTextFieldFocus", Fn(Input_set_eatKeyPressOnTextFieldFocus)},
    {"QuarnEngine.Input::get_simulateMouseWithTouches", Fn(Input_get_simulateMouseWithTouches)},
    {"QuarnEngine.Input::set_simulateMouseWithTouches", Fn(Input_set_simulateMouseWithTouches)},
    {"QuarnEngine.Input::GetJoystickNames", Fn(Input_GetJoystickNames)},
    {"QuarnEngine.Input::IsJoystickPreconfigured", Fn(Input_IsJoystickPreconfigured)},
    {"QuarnEngine.Input::INTERNAL_CALL_GetAccelerationEvent", Fn(Input_INTERNAL_CALL_GetAccelerationEvent)},
    {"QuarnEngine.Input::INTERNAL_CALL_GetTouch", Fn(Input_INTERNAL_CALL_GetTouch)},
    {"QuarnEngine.Input::get_touchPressureSupported", Fn(Input_False)},
    {"QuarnEngine.Input::get_stylusTouchSupported", Fn(Input_False)},
    {"QuarnEngine.Input::get_multiTouchEnabled", Fn(Input_False)},
    {"QuarnEngine.Input::set_multiTouchEnabled", Fn(Input_IgnoreBool)},
    {"QuarnEngine.Input::get_deviceOrientation", Fn(Input_Zero)},
    {"QuarnEngine.Input::get_backButtonLeavesApp", Fn(Input_False)},
    {"QuarnEngine.Input::set_backButtonLeavesApp", Fn(Input_IgnoreBool)},
    {"QuarnEngine.Input::get_compensateSensors", Fn(Input_False)},
    {"QuarnEngine.Input::set_compensateSensors", Fn(Input_IgnoreBool)},
    {"QuarnEngine.Input::mainGyroIndex_Internal", Fn(Input_Zero)},
    {"QuarnEngine.Gyroscope::INTERNAL_CALL_rotationRate_Internal", Fn(Gyroscope_ZeroVector)},
    {"QuarnEngine.Gyroscope::INTERNAL_CALL_rotationRateUnbiased_Internal", Fn(Gyroscope_ZeroVector)},
    {"QuarnEngine.Gyroscope::INTERNAL_CALL_gravity_Internal", Fn(Gyroscope_ZeroVector)},
    {"QuarnEngine.Gyroscope::INTERNAL_CALL_userAcceleration_Internal", Fn(Gyroscope_ZeroVector)},
    {"QuarnEngine.Gyroscope::INTERNAL_CALL_attitude_Internal", Fn(Gyroscope_Attitude)},
    {"QuarnEngine.Gyroscope::getEnabled_Internal", Fn(Gyroscope_getEnabled)},
    {"QuarnEngine.Gyroscope::setEnabled_Internal", Fn(Gyroscope_setEnabled)},
    {"QuarnEngine.Gyroscope::getUpdateInterval_Internal", Fn(Gyroscope_getUpdateInterval)},
    {"QuarnEngine.Gyroscope::setUpdateInterval_Internal", Fn(Gyroscope_setUpdateInterval)},
    {"QuarnEngine.Compass::get_magneticHeading", Fn(Compass_Zero)},
    {"QuarnEngine.Compass::get_trueHeading", Fn(Compass_Zero)},
    {"QuarnEngine.Compass::get_headingAccuracy", Fn(Compass_Zero)},
    {"QuarnEngine.Compass::INTERNAL_get_rawVector", Fn(Input_ZeroVector)},
    {"QuarnEngine.Compass::get_timestamp", Fn(Compass_get_timestamp)},
    {"QuarnEngine.Compass::get_enabled", Fn(Input_False)},
    {"QuarnEngine.Compass::set_enabled", Fn(Compass_set_enabled)},
    {"QuarnEngine.LocationService::get_isEnabledByUser", Fn(LocationService_get_isEnabledByUser)},
    {"QuarnEngine.LocationService::get_status", Fn(Input_Zero)},
    {"QuarnEngine.LocationService::get_lastData", Fn(LocationService_get_lastData)},
    {"QuarnEngine.LocationService::Start", Fn(LocationService_Start)},
    {"QuarnEngine.LocationService::Stop", Fn(LocationService_Stop)},
};
// The array's size divided by one entry's size is the number of entries. Adding or dropping a call
// stops the build until this number is changed too, which guards against accidental loss of an
// entry.
static_assert(sizeof(kInputCalls) / sizeof(kInputCalls[0]) == 71, "the Input binding file holds 71 calls");

// The screen manager's cursor state; without a screen manager the cursor is visible
// and unlocked and changes are dropped.
bool Cursor_get_visible()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // The null test comes first and itself gives true, so a missing screen manager is not
    // dereferenced.
    return screen == nullptr || screen->GetCursorVisible();
}

void Cursor_set_visible(bool visible)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetCursorVisible(visible);
}

int32_t Cursor_get_lockState()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // 0 is the unlocked state, matching the visible cursor answered above.
    return screen != nullptr ? screen->GetCursorLockState() : 0;
}

void Cursor_set_lockState(int32_t mode)
{
    // The lock mode is forwarded as an integer with no range test; the screen manager decides what
    // to do with it.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetCursorLockState(mode);
}

// A null or dead texture wrapper gives the default cursor.
void Cursor_INTERNAL_CALL_SetCursor(ManagedObjectPtr texture, const Vector2f* hotspot, int32_t mode)
{
    // The hotspot is read even when the texture is null, so the pointer must be valid on each
    // call. This goes straight to the platform's cursor code and needs no screen manager.
    SetCursor(NativeOrNull<Texture2D>(texture), *hotspot, mode);
}

// Visibility and lock state go through the screen manager, the cursor image through the platform;
// scripts see them as one class.
const InternalCallEntry kCursorCalls[] = {
    {"QuarnEngine.Cursor::INTERNAL_CALL_SetCursor", Fn(Cursor_INTERNAL_CALL_SetCursor)},
    {"QuarnEngine.Cursor::get_visible", Fn(Cursor_get_visible)},
    {"QuarnEngine.Cursor::set_visible", Fn(Cursor_set_visible)},
    {"QuarnEngine.Cursor::get_lockState", Fn(Cursor_get_lockState)},
    {"QuarnEngine.Cursor::set_lockState", Fn(Cursor_set_lockState)},
};
} // namespace

// Registers the sensor classes along with Input, as they share its table; there is no separate
// function for them here.
void RegisterInputBindings()
{
    RegisterTable(kInputCalls);
}

void RegisterCursorBindings()
{
    // Cursor has its own table and registration, so its entries do not count towards the number
    // asserted for the Input table.
    RegisterTable(kCursorCalls);
}
