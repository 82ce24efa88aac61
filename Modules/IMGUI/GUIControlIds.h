#pragma once

#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/objects/RectTransform.h"

#include <cstdint>

struct GUIContext;
struct InputEvent;

// Control ids and the keyboard focus order of an ObjectGUIState. Ids come from the
// permanent counter shared by all displays, so 0 never names a control. Main thread.

// Focus types 0 and 2 (passive) are not focusable; every other value is.
inline bool IsFocusableType(int32_t focusType)
{
    return focusType != 0 && focusType != 2;
}

// Starts a pass: tab state 1, the four neighbours -1, the running index 0.
void ResetControlIdList(ObjectGUIState& state);
// The id of the next control asking with this hint, or -1 on a used event. On a
// key-down event of an enabled GUI it records the focus order.
int32_t GetNextControlId(GUIContext& context, ObjectGUIState& state, int32_t hint, int32_t focusType);
// The same, storing the rectangle of a focusable control (not on layout events).
int32_t GetNextControlIdWithRect(GUIContext& context, ObjectGUIState& state, int32_t hint, int32_t focusType, const Rectf& rect);

// The type controls see by default, and the type one control sees.
uint64_t GetFilteredEventType(const GUIContext& context, const InputEvent& event);
uint64_t GetEventTypeForControl(const GUIContext& context, const InputEvent& event, int32_t controlID);

// A tab key down (character 9 or 25; shift goes backward): moves keyboard control in the
// focused window's state or the given one, uses the event, true. The new keyboard
// control is written to out (0 otherwise).
bool CheckForTabEvent(GUIContext& context, ObjectGUIState* state, InputEvent& event, bool wrap, int32_t& newKeyboardControl);
// -1 when the state has no focusable control; 0 without a state.
int32_t SetKeyboardControlToFirstControlId(GUIContext& context, ObjectGUIState* state);
int32_t SetKeyboardControlToLastControlId(GUIContext& context, ObjectGUIState* state);
bool HasFocusableControls(GUIContext& context, ObjectGUIState* state);
