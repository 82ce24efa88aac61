/*
 * Opens joysticks and game controllers as they appear and translates their events into axis values
 * and button keys of the input manager. Each device is filed twice, under its instance id, by
 * which later events find it, and under its slot, which is the joystick number the input manager
 * sees. Raw joysticks and recognized controllers have separate instance maps but share one slot
 * numbering. The added event has to be handled before any other, since input from an unknown
 * instance is ignored. An opened handle is held until the device is removed or CloseAllJoysticks
 * runs.
 */
#include "platform/linux/input/Joysticks.h"

#include "platform/linux/input/EventPump.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include "platform/linux/WindowSystemCalls.h"

#include <cstdio>
#include <map>

namespace
{
// SDL's controller direction-pad buttons.
constexpr int32_t kDpadUp = 11;
// The four values must stay consecutive, because IsDpadButton tests the range 11 to 14.
constexpr int32_t kDpadDown = 12;
constexpr int32_t kDpadLeft = 13;
constexpr int32_t kDpadRight = 14;

// Copied into both maps, with the two copies sharing one handle. The record closes nothing by
// itself, so removal must close the handle once and erase both entries.
struct JoystickDeviceRecord
{
    int32_t m_InstanceID = 0;
    int32_t m_Slot = 0;
    // An SDL_GameController when m_IsGameController is set, otherwise an SDL_Joystick. Casting to
    // the wrong one would pass SDL a foreign pointer.
    void* m_Handle = nullptr;
    bool m_IsGameController = false;
};

std::map<int32_t, JoystickDeviceRecord> s_DevicesBySlot;
std::map<int32_t, JoystickDeviceRecord> s_JoysticksByInstance;
std::map<int32_t, JoystickDeviceRecord> s_ControllersByInstance;

int32_t FreeSlot()
{
    // Numbering starts at 1 because 0 means "any joystick" in the pump. With slots 1, 2 and 4
    // taken the result is 3; with none taken it is 1.
    int32_t slot = 1;
    // The map is ordered by slot: the first gap (or the end) is the smallest free one.
    for (const auto& entry : s_DevicesBySlot)
    {
        if (entry.first != slot)
            break;
        ++slot;
    }
    return slot;
}

void LogWarning(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, 0x200);
}

const JoystickDeviceRecord* FindJoystick(int32_t instance)
{
    const auto found = s_JoysticksByInstance.find(instance);
    // The pointer leads into the map and holds until that entry is erased, so it must not be kept
    // between events.
    return found != s_JoysticksByInstance.end() ? &found->second : nullptr;
}

const JoystickDeviceRecord* FindController(int32_t instance)
{
    const auto found = s_ControllersByInstance.find(instance);
    return found != s_ControllersByInstance.end() ? &found->second : nullptr;
}

// Sets the key of this one joystick at once, but only marks the key shared by all joysticks, which
// the pump sets after its loop. The button must be 0 to 19, since it indexes the pending array
// unchecked; both callers see to that.
void PressJoystickButton(InputManager& input, int32_t joystick, int32_t button, bool down)
{
    char name[100];
    snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    input.SetKeyState(KeyNameToKeyCode(name), down);
    int8_t& pending = GetLinuxInputState().m_PendingAnyJoystickButtons[button];
    pending = int8_t((pending == 1 || down) ? 1 : 0);
}
} // namespace

void HandleJoystickAdded(const PlatformEvent& event)
{
    // In an added event the device field is an index into the connected devices; in the other
    // events it is the instance id. The record stores the id for that reason.
    const int32_t index = event.GetDevice();
    // Recognized controllers are left to HandleControllerAdded; opening them here too would give
    // one device two slots.
    if (IsGameController(index))
        return;
    SDL_Joystick* joystick = OpenJoystick(index);
    if (joystick == nullptr)
        return;
    const char* name = GetJoystickName(joystick);
    JoystickDeviceRecord record;
    record.m_InstanceID = GetJoystickInstanceId(joystick);
    record.m_Slot = FreeSlot();
    record.m_Handle = joystick;
    s_JoysticksByInstance[record.m_InstanceID] = record;
    s_DevicesBySlot[record.m_Slot] = record;
    LogWarning(FormatString("Joystick %d (%s) is unrecognized and will use raw control indices as reported by the driver", record.m_Slot,
        name != nullptr ? name : ""));
}

void HandleJoystickRemoved(const PlatformEvent& event)
{
    // SDL sends a joystick removal for controllers as well. Their id is not in this map, so they
    // end here and keep their slot until HandleControllerRemoved.
    const auto found = s_JoysticksByInstance.find(event.GetDevice());
    if (found == s_JoysticksByInstance.end())
        return;
    // Slot and handle are read through found, so its own entry has to be erased last. The freed
    // slot can go to the next device that is added.
    s_DevicesBySlot.erase(found->second.m_Slot);
    CloseJoystick(static_cast<SDL_Joystick*>(found->second.m_Handle));
    s_JoysticksByInstance.erase(found);
}

void HandleJoystickAxis(const PlatformEvent& event)
{
    InputManager* input = GetInputManagerPtr();
    // An open controller also sends raw joystick axes. Dropping them leaves HandleControllerAxis
    // as the one writer for that device, with its own column order.
    if (input == nullptr || FindController(event.GetDevice()) != nullptr)
        return;
    if (event.GetControlIndex() > 27)
    {
        LogWarning(FormatString("Got movement for invalid axis %d", int(event.GetControlIndex())));
        return;
    }
    // The row is the device's slot, like its hats and buttons: after a replug the new
    // device's instance id no longer matches its joystick number.
    const JoystickDeviceRecord* record = FindJoystick(event.GetDevice());
    if (record == nullptr)
        return;
    // Scales SDL's 16-bit range to about -1 to 1: 32767 gives 1.0 and 16384 about 0.5.
    input->SetJoystickAxis(record->m_Slot, event.GetControlIndex(), float(event.GetAxisValue()) / 32767.0f);
}

void HandleJoystickHat(const PlatformEvent& event)
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || FindController(event.GetDevice()) != nullptr)
        return;
    const JoystickDeviceRecord* record = FindJoystick(event.GetDevice());
    if (record == nullptr)
        return;
    // Hats become two virtual axes each, placed after the real ones: on a device with 6 axes, hat
    // 0 fills columns 6 and 7 and hat 1 columns 8 and 9.
    const int32_t column = GetJoystickAxisCount(static_cast<SDL_Joystick*>(record->m_Handle)) + 2 * int32_t(event.GetControlIndex());
    if (column > 27)
    {
        LogWarning(FormatString("Got movement for invalid virtual axis %d", column));
        return;
    }
    float x, y;
    HatValueToVector(event.GetControlState(), x, y);
    input->SetJoystickAxis(record->m_Slot, column, x);
    input->SetJoystickAxis(record->m_Slot, column + 1, y);
}

void HandleJoystickButton(const PlatformEvent& event, bool down)
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || FindController(event.GetDevice()) != nullptr)
        return;
    // Indices above 19 have no place in the pending array that PressJoystickButton writes, so they
    // are logged and dropped.
    if (event.GetControlIndex() > 19)
    {
        LogWarning(FormatString("Got press for invalid button index %d", int(event.GetControlIndex())));
        return;
    }
    const JoystickDeviceRecord* record = FindJoystick(event.GetDevice());
    if (record == nullptr)
        return;
    PressJoystickButton(*input, record->m_Slot, event.GetControlIndex(), down);
}

void HandleControllerAdded(const PlatformEvent& event)
{
    const int32_t index = event.GetDevice();
    if (!IsGameController(index))
        return;
    SDL_GameController* controller = OpenGameController(index);
    if (controller == nullptr)
        return;
    JoystickDeviceRecord record;
    record.m_InstanceID = GetGameControllerInstanceId(controller);
    // Slots are drawn from the same pool as raw joysticks, so a controller plugged in after
    // joystick 1 becomes joystick 2.
    record.m_Slot = FreeSlot();
    record.m_Handle = controller;
    record.m_IsGameController = true;
    s_ControllersByInstance[record.m_InstanceID] = record;
    s_DevicesBySlot[record.m_Slot] = record;
}

void HandleControllerRemoved(const PlatformEvent& event)
{
    const auto found = s_ControllersByInstance.find(event.GetDevice());
    if (found == s_ControllersByInstance.end())
        return;
    CloseGameController(static_cast<SDL_GameController*>(found->second.m_Handle));
    s_DevicesBySlot.erase(found->second.m_Slot);
    s_ControllersByInstance.erase(found);
}

void HandleControllerAxis(const PlatformEvent& event)
{
    InputManager* input = GetInputManagerPtr();
    // Axes above 5 must stop here, because ControllerAxisToJoystickAxis treats other values as
    // direction-pad buttons and would return column 6 or 7.
    if (input == nullptr || event.GetControlIndex() > 5)
        return;
    const JoystickDeviceRecord* record = FindController(event.GetDevice());
    if (record == nullptr)
        return;
    input->SetJoystickAxis(record->m_Slot, ControllerAxisToJoystickAxis(event.GetControlIndex()), float(event.GetAxisValue()) / 32767.0f);
}

void HandleControllerButton(const PlatformEvent& event, bool down)
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    const JoystickDeviceRecord* record = FindController(event.GetDevice());
    if (record == nullptr)
        return;
    const int32_t button = event.GetControlIndex();
    if (IsDpadButton(button))
    {
        float value = 0.0f;
        // Up and left give -1, down and right 1, and a release gives 0. The pad thus reads as two
        // axes, column 7 for vertical and 6 for horizontal, and not as buttons.
        if (down)
            value = button == kDpadUp || button == kDpadLeft ? -1.0f : 1.0f;
        input->SetJoystickAxis(record->m_Slot, ControllerAxisToJoystickAxis(button), value);
        return;
    }
    // ControllerButtonToJoystickButton answers 0 for numbers it does not know, so without this
    // check an unknown button would press button 0.
    if (button < 0 || button > 10)
        return;
    PressJoystickButton(*input, record->m_Slot, ControllerButtonToJoystickButton(button), down);
}

void GetJoystickNames(dynamic_array<EngineString>& names)
{
    // The list follows ascending slot order and has no entry for a free slot.
    names.clear();
    for (const auto& entry : s_DevicesBySlot)
    {
        const JoystickDeviceRecord& record = entry.second;
        const char* name = record.m_IsGameController ? GetGameControllerName(static_cast<SDL_GameController*>(record.m_Handle))
                                                     : GetJoystickName(static_cast<SDL_Joystick*>(record.m_Handle));
        // A device without a name still gets an entry, an empty one, so the list has as many
        // entries as there are open devices.
        names.push_back(EngineString(name != nullptr ? name : ""));
    }
}

// Compares the exact name with the controllers open at this moment, so the answer changes when one
// is plugged in or removed. Raw joysticks do not count.
bool IsJoystickPreconfigured(const EngineString& name)
{
    for (const auto& entry : s_ControllersByInstance)
    {
        const char* own = GetGameControllerName(static_cast<SDL_GameController*>(entry.second.m_Handle));
        if (own != nullptr && name == own)
            return true;
    }
    return false;
}

void CloseAllJoysticks()
{
    // Closing goes through the two instance maps, where each handle appears once. The slot map
    // holds the same handles and is just cleared, since closing from it as well would close them
    // twice.
    for (const auto& entry : s_JoysticksByInstance)
        CloseJoystick(static_cast<SDL_Joystick*>(entry.second.m_Handle));
    for (const auto& entry : s_ControllersByInstance)
        CloseGameController(static_cast<SDL_GameController*>(entry.second.m_Handle));
    s_JoysticksByInstance.clear();
    s_ControllersByInstance.clear();
    s_DevicesBySlot.clear();
}

int32_t ControllerButtonToJoystickButton(int32_t button)
{
    // Indexed by controller button, giving the joystick button: 0 to 3 stay the same, 4 becomes 6
    // and 9 becomes 4. No result occurs twice, so no two buttons share a key.
    static const int32_t kButtons[] = {0, 1, 2, 3, 6, 8, 7, 9, 10, 4, 5};
    return button >= 0 && button <= 10 ? kButtons[button] : 0;
}

int32_t ControllerAxisToJoystickAxis(int32_t axisOrDpadButton)
{
    // Reorders the six axes without sharing a column: 2 goes to 3, 3 to 4 and 4 to 2. Columns 6
    // and 7 stay free for the direction pad.
    static const int32_t kColumns[] = {0, 1, 3, 4, 2, 5};
    if (axisOrDpadButton >= 0 && axisOrDpadButton <= 5)
        return kColumns[axisOrDpadButton];
    if (axisOrDpadButton == kDpadUp || axisOrDpadButton == kDpadDown)
        return 7;
    return 6;
}

bool IsDpadButton(int32_t button)
{
    return button >= kDpadUp && button <= kDpadRight;
}

EngineString JoystickAxisName(int32_t joystick, int32_t axis)
{
    return FormatString("joystick %d axis %d", joystick, axis);
}

EngineString KeyDisplayName(KeyCode key)
{
    switch (key)
    {
        // Left, right, middle is the same order in which HandleMouseButton numbers its indices 0,
        // 1 and 2.
        case 323: return EngineString("Left Mouse");
        case 324: return EngineString("Right Mouse");
        case 325: return EngineString("Middle Mouse");
        default: return KeyCodeToKeyName(key);
    }
}

void HatValueToVector(uint8_t hat, float& x, float& y)
{
    // Split into two floats because HandleJoystickHat stores each part in an axis column of its
    // own.
    const Vector2f direction = HatToVector(hat);
    x = direction.x;
    y = direction.y;
}
