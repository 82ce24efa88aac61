/*
 * Hands out control ids by matching a request's hint against the entries an ObjectGUIState kept
 * from earlier passes, so a control keeps its id while the requests come in the same order. A pass
 * starts with ResetControlIdList; the requests after it advance the running index and, on key-down
 * events, note the focusable ids around the keyboard control. Tab handling and the first/last
 * functions work on the focused window's state, or on the caller's when no window has focus. The
 * two event-type functions derive what a control sees from the enabled flag, the clip stack and
 * the hot control.
 */
#include "Modules/IMGUI/GUIControlIds.h"

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Runtime/input/InputEvent.h"

// The entries and the first and last created ids stay; clearing them here would give the controls
// new ids in the next pass.
void ResetControlIdList(ObjectGUIState& state)
{
    state.tabScanState = 1;
    state.firstFocusableID = state.lastFocusableID = state.previousFocusableID = state.nextFocusableID = -1;
    state.hasKeyboardControl = false;
    state.controlIDIndex = 0;
}

namespace
{
// The entry the id came from, so that the caller may store the rectangle in it.
int32_t NextControlId(GUIContext& context, ObjectGUIState& state, int32_t hint, int32_t focusType, ControlIdEntry*& entryOut)
{
    entryOut = nullptr;
    const InputEvent& event = context.GetEvent();
    if (event.type == InputEvent::kUsed)
        return -1;
    const bool focusable = IsFocusableType(focusType);
    int32_t id = 0;
    const size_t count = state.controlIDs.size();
    // The search only goes forward, and skipped entries are not offered again in this pass. With
    // stored hints 10, 20, 30 and the index at 0, a request for 30 takes the third entry and sets
    // the index to 3, so a later request for 10 appends a new entry.
    for (size_t i = size_t(state.controlIDIndex); i < count; ++i)
    {
        if (state.controlIDs[i].hint == hint)
        {
            state.controlIDIndex = int32_t(i + 1);
            entryOut = &state.controlIDs[i];
            id = entryOut->id;
            break;
        }
    }
    if (id == 0)
    {
        id = GetSharedGUIState().nextPermanentControlID++;
        ControlIdEntry entry;
        entry.hint = hint;
        entry.id = id;
        entry.focusable = focusable;
        state.controlIDs.push_back(entry);
        state.controlIDIndex = int32_t(state.controlIDs.size());
        // Points into the vector, so it holds only until the next append.
        entryOut = &state.controlIDs.back();
        if (focusable)
        {
            if (state.firstCreatedFocusableID == -1)
                state.firstCreatedFocusableID = id;
            state.lastCreatedFocusableID = id;
        }
    }
    if (event.type == InputEvent::kKeyDown && context.properties.enabled == 1)
    {
        if (!focusable)
        {
            if (id == context.keyboardControl)
            {
                state.tabScanState = 2;
                state.hasKeyboardControl = true;
            }
        }
        else
        {
            // State 1 means the keyboard control is not met yet, 2 that it was just met, 3 that
            // its successor is known. With focusable ids 5, 6, 7 and keyboard control 6, the pass
            // ends with first 5, previous 5, next 7 and last 7.
            if (state.tabScanState == 1)
            {
                if (state.firstFocusableID == -1)
                    state.firstFocusableID = id;
                if (id == context.keyboardControl)
                {
                    state.tabScanState = 2;
                    state.hasKeyboardControl = true;
                }
                else
                {
                    state.previousFocusableID = id;
                }
            }
            else if (state.tabScanState == 2)
            {
                state.nextFocusableID = id;
                state.tabScanState = 3;
            }
            state.lastFocusableID = id;
        }
    }
    return id;
}
} // namespace

int32_t GetNextControlId(GUIContext& context, ObjectGUIState& state, int32_t hint, int32_t focusType)
{
    ControlIdEntry* entry;
    return NextControlId(context, state, hint, focusType, entry);
}

int32_t GetNextControlIdWithRect(GUIContext& context, ObjectGUIState& state, int32_t hint, int32_t focusType, const Rectf& rect)
{
    ControlIdEntry* entry;
    const int32_t id = NextControlId(context, state, hint, focusType, entry);
    // The entry is null on a used event; a layout event leaves the stored rectangle as it was.
    if (entry != nullptr && context.GetEvent().type != InputEvent::kLayout && IsFocusableType(focusType))
        entry->rect = rect;
    return id;
}

uint64_t GetFilteredEventType(const GUIContext& context, const InputEvent& event)
{
    const uint64_t type = event.type;
    if (context.properties.enabled == 0)
        return type == InputEvent::kRepaint || type == InputEvent::kLayout || type == InputEvent::kUsed ? type : uint64_t(InputEvent::kIgnore);
    if (context.clip.IsEnabled())
        return type;
    switch (type)
    {
        case InputEvent::kMouseDown:
        case InputEvent::kMouseUp:
        case InputEvent::kDragUpdated:
        case InputEvent::kDragPerform:
        case InputEvent::kMouseEnterWindow:
            return InputEvent::kIgnore;
        default:
            return type;
    }
}

uint64_t GetEventTypeForControl(const GUIContext& context, const InputEvent& event, int32_t controlID)
{
    const SharedGUIState* shared = context.shared != nullptr ? context.shared : GetSharedGUIStatePtr();
    const int32_t hot = shared != nullptr ? shared->hotControl : 0;
    if (hot == 0)
        return GetFilteredEventType(context, event);
    const uint64_t type = event.type;
    if (type > 21)
        return type;
    const bool enabled = context.properties.enabled != 0;
    switch (type)
    {
        case 0:
        case 1:
        case 2:
        case 3:
        case 20:
        case 21:
            if (!enabled)
                return InputEvent::kIgnore;
            // The hot control keeps getting these while the clip stack is not enabled: with hot
            // control 12, control 12 then sees the real type and control 13 sees kIgnore.
            if (context.clip.IsEnabled() || controlID == hot)
                return type;
            return InputEvent::kIgnore;
        case 4:
        case 5:
        case 6:
            if (!enabled)
                return InputEvent::kIgnore;
            if (context.clip.IsEnabled() || controlID == hot || controlID == context.keyboardControl)
                return type;
            return InputEvent::kIgnore;
        default:
            return type;
    }
}

namespace
{
ObjectGUIState* FocusList(GUIContext& context, ObjectGUIState* state)
{
    ObjectGUIState* window = GetFocusedWindow(context);
    return window != nullptr ? window : state;
}
} // namespace

bool CheckForTabEvent(GUIContext& context, ObjectGUIState* state, InputEvent& event, bool wrap, int32_t& newKeyboardControl)
{
    newKeyboardControl = 0;
    // 9 and 25 differ only in the bit worth 16, so clearing it lets one comparison match both.
    if (event.type != InputEvent::kKeyDown || (event.character & ~16u) != 9)
        return false;
    const bool forward = (event.modifiers & InputEvent::kShift) == 0;
    newKeyboardControl = context.CycleFocusInObject(FocusList(context, state), forward, wrap);
    event.type = InputEvent::kUsed;
    return true;
}

int32_t SetKeyboardControlToFirstControlId(GUIContext& context, ObjectGUIState* state)
{
    ObjectGUIState* list = FocusList(context, state);
    if (list == nullptr)
        return 0;
    // An empty list stores 0 as keyboard control but returns -1, which lets callers tell it from a
    // missing state.
    context.keyboardControl = list->firstCreatedFocusableID == -1 ? 0 : list->firstCreatedFocusableID;
    return list->firstCreatedFocusableID;
}

int32_t SetKeyboardControlToLastControlId(GUIContext& context, ObjectGUIState* state)
{
    ObjectGUIState* list = FocusList(context, state);
    if (list == nullptr)
        return 0;
    context.keyboardControl = list->lastCreatedFocusableID == -1 ? 0 : list->lastCreatedFocusableID;
    return list->lastCreatedFocusableID;
}

bool HasFocusableControls(GUIContext& context, ObjectGUIState* state)
{
    ObjectGUIState* list = FocusList(context, state);
    return list != nullptr && list->firstCreatedFocusableID != -1;
}
