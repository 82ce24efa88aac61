/*
 * Keeps one GUI context per display and runs the basic controls against it. A stack of display
 * indices selects the current context, while the hot control and the permanent id counter live in
 * state shared by the displays. BeginOnGUI attaches an object's id list, controls then draw their
 * ids from it and react to the context's event, and EndOnGUI detaches the list and drops leftover
 * names and tooltips. A control that handles an event marks it used, so later controls see it as
 * consumed. The context either owns its event record or borrows one, and ownsEvent decides who
 * frees it.
 */
#include "Modules/IMGUI/GUIContext.h"

#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
// Indexed by display; null where no context has been created.
GUIContext* s_Contexts[kGUIDisplayCount] = {};
SharedGUIState* s_SharedState = nullptr;

constexpr int32_t kGUIDisplayStackSize = 128;
int32_t s_DisplayStack[kGUIDisplayStackSize] = {};
// Index of the top element, -1 when the stack is empty.
int32_t s_DisplayStackTop = -1;

GUIContent* s_TempContent = nullptr;
GUIContent* s_PrefixContent = nullptr;

// Takes the pointer by reference and nulls it, so a later free or replacement does not touch the
// deleted string. The memory label must match the one used in SetNextControlName.
void FreeString(EngineString*& string)
{
    QuarnDelete(string, kMemEditorGui);
    string = nullptr;
}

void FreeTooltip(UTF16String*& tooltip)
{
    QuarnDelete(tooltip, kMemUTF16String);
    tooltip = nullptr;
}

// The old string is freed before the new one is copied, so the argument must not refer to the
// string held in the slot.
void ReplaceTooltip(UTF16String*& slot, const UTF16String& tooltip)
{
    FreeTooltip(slot);
    slot = QUARN_NEW(UTF16String, kMemUTF16String)(tooltip, kMemUTF16String);
}
} // namespace

// ---- Control names

bool GUIControlNameMap::ByteOrder::operator()(const EngineString& a, const EngineString& b) const
{
    // Compares the shared prefix as bytes, then lets the shorter name come first: "ab" sorts
    // before "abc", and "abc" before "b". This is a strict ordering, as the map requires.
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int order = common > 0 ? std::memcmp(a.c_str(), b.c_str(), common) : 0;
    return order != 0 ? order < 0 : a.size() < b.size();
}

void GUIControlNameMap::Set(const EngineString& name, int32_t controlID, int32_t windowID)
{
    // A control keeps at most one name, so its earlier entry goes first: naming control 5 "a" and
    // then "b" leaves just "b". The map is keyed by name, hence the linear scan, and one removal
    // is enough because Set upholds this rule.
    for (auto it = m_Names.begin(); it != m_Names.end(); ++it)
    {
        if (it->second.controlID == controlID)
        {
            m_Names.erase(it);
            break;
        }
    }
    // A name already in use moves to the new control.
    m_Names[name] = GUIControlNameValue{controlID, windowID};
}

bool GUIControlNameMap::Find(const EngineString& name, GUIControlNameValue& out) const
{
    // On a miss, out is left as it was.
    auto it = m_Names.find(name);
    if (it == m_Names.end())
        return false;
    out = it->second;
    return true;
}

EngineString GUIControlNameMap::FindNameOfControl(int32_t controlID) const
{
    // A reverse lookup by scanning the values; a control without a name yields an empty string.
    for (const auto& entry : m_Names)
        if (entry.second.controlID == controlID)
            return entry.first;
    return EngineString();
}

// ---- Shared state and the display stack

SharedGUIState& GetSharedGUIState()
{
    // Created on first use. GetSharedGUIStatePtr is the variant that does not create it and can
    // return null.
    if (s_SharedState == nullptr)
        s_SharedState = QUARN_NEW(SharedGUIState, kMemEditorGui)();
    return *s_SharedState;
}

SharedGUIState* GetSharedGUIStatePtr()
{
    return s_SharedState;
}

void DestroySharedGUIState()
{
    // Contexts hold the address of this object in their shared field, so none of them may use that
    // field afterwards until it has been reset.
    QuarnDelete(s_SharedState, kMemEditorGui);
    s_SharedState = nullptr;
}

void PushGUIDisplay(int32_t display)
{
    // The last usable index is 127; a push beyond that is dropped without a report.
    if (s_DisplayStackTop + 1 >= kGUIDisplayStackSize)
        return;
    s_DisplayStack[++s_DisplayStackTop] = display;
}

int32_t PopGUIDisplay()
{
    if (s_DisplayStackTop < 0)
        return 0;
    return s_DisplayStack[s_DisplayStackTop--];
}

int32_t GetCurrentGUIDisplay()
{
    // An empty stack means display 0.
    return s_DisplayStackTop >= 0 ? s_DisplayStack[s_DisplayStackTop] : 0;
}

int32_t GetGUIDisplayStackDepth()
{
    return s_DisplayStackTop + 1;
}

// ---- Contexts

void GUIPropertyState::ResetForOnGUI()
{
    // Pending names and tooltips are not touched here; EndOnGUI frees them.
    color = backgroundColor = contentColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    enabled = 1;
    changed = 0;
    depth = 1;
    // hasKeyboardFocus stays: a window sets it for its function's scope just before
    // that scope begins, and the display's own value comes back with each event.
}

void GUIPropertyState::FreeNamesAndTooltips()
{
    FreeString(nextControlName);
    FreeTooltip(mouseTooltip);
    FreeTooltip(keyboardTooltip);
}

void ResetGUIContext(GUIContext& context, int32_t display)
{
    // What the context owns is freed before its field is set up again, as at its
    // destruction; an event owned elsewhere is only let go.
    context.keyboardControl = 0;
    QuarnDelete(context.controlNames, kMemEditorGui);
    context.controlNames = nullptr;
    DestroyGUIWindowList(context.windows);
    context.windows = nullptr;
    context.properties.FreeNamesAndTooltips();
    context.properties = GUIPropertyState();
    context.objectState = nullptr;
    context.clip.FreeEntries();
    context.clip = GUIClipStack();
    context.mouseUsed = 0;
    context.shared = &GetSharedGUIState();
    // An owned record is overwritten in place and keeps its address. A null or borrowed one takes
    // the other branch, which allocates a new record and leaves the borrowed one to its owner.
    if (context.ownsEvent && context.event != nullptr)
        *context.event = InputEvent(display);
    else
        context.event = QUARN_NEW(InputEvent, kMemEditorGui)(display);
    context.ownsEvent = true;
    context.onGUIDepth = 0;
    context.pixelsPerPoint = 1.0f;
    context.displayIndex = display;
}

GUIContext* CreateGUIContext(int32_t display)
{
    if (display < 0 || display >= kGUIDisplayCount)
        return nullptr;
    // A second call returns the existing context with its state intact; it does not reset it.
    if (s_Contexts[display] != nullptr)
        return s_Contexts[display];
    GUIContext* context = QUARN_NEW(GUIContext, kMemEditorGui)();
    // The context is fully set up before it is published in the table.
    ResetGUIContext(*context, display);
    s_Contexts[display] = context;
    return context;
}

void DestroyGUIContext(int32_t display)
{
    if (display < 0 || display >= kGUIDisplayCount || s_Contexts[display] == nullptr)
        return;
    GUIContext* context = s_Contexts[display];
    // A borrowed record belongs to whoever passed it to SetEventPointer and must survive this.
    if (context->ownsEvent)
        QuarnDelete(context->event, kMemEditorGui);
    context->event = nullptr;
    context->clip.FreeEntries();
    context->properties.FreeNamesAndTooltips();
    QuarnDelete(context->controlNames, kMemEditorGui);
    DestroyGUIWindowList(context->windows);
    QuarnDelete(context, kMemEditorGui);
    s_Contexts[display] = nullptr;
}

GUIContext* GetGUIContext(int32_t display)
{
    return display >= 0 && display < kGUIDisplayCount ? s_Contexts[display] : nullptr;
}

GUIContext* GetCurrentGUIContext()
{
    // Null when the current display has no context, so callers have to check.
    return GetGUIContext(GetCurrentGUIDisplay());
}

void GUIContext::SetEvent(const InputEvent& source)
{
    InvokeMakeMasterEventCurrent(source.displayIndex);
    // Copies into whichever record the context points at, so the owner of a borrowed record sees
    // the new values too. The test skips copying a record onto itself.
    if (event != &source)
        *event = source;
}

void GUIContext::SetEventPointer(InputEvent* record)
{
    // Passing the record already in use must do nothing: if it is the owned one, the code below
    // would delete it and then keep pointing at it.
    if (record == nullptr || event == record)
        return;
    if (ownsEvent)
        QuarnDelete(event, kMemEditorGui);
    event = record;
    ownsEvent = false;
}

// Ends the borrowing while the record is still alive, since its contents are copied into a new
// owned event. If the context has moved on to another record, the call has no effect.
void GUIContext::ReleaseEventPointer(const InputEvent* record)
{
    if (ownsEvent || event != record)
        return;
    event = QUARN_NEW(InputEvent, kMemEditorGui)(*record);
    ownsEvent = true;
}

void GUIContext::BeginOnGUI(ObjectGUIState* state)
{
    properties.ResetForOnGUI();
    objectState = state;
    // Restarts the object's id list for this pass. A null state is allowed, and controls then
    // receive permanent ids.
    if (state != nullptr)
        ResetControlIdList(*state);
    ++onGUIDepth;
}

void GUIContext::EndOnGUI()
{
    // A name that no control picked up is dropped here, so it cannot attach itself to the first
    // control of the next object.
    properties.FreeNamesAndTooltips();
    objectState = nullptr;
    --onGUIDepth;
}

// ---- Control ids

int32_t GetPermanentControlID()
{
    // Post-increment, so the counter holds the next free id and numbers are not handed out twice
    // while the shared state lives.
    return GetSharedGUIState().nextPermanentControlID++;
}

// Gives the name set by SetNextControlName to the control that has just received its id. The name
// is then consumed, so it labels one control and not those that follow.
int32_t GUIContext::BindPendingName(int32_t id)
{
    if (properties.nextControlName != nullptr)
    {
        // The current window is stored as well, so that FocusNamedControl can bring it forward.
        // The map copies the string, which must happen before it is freed below.
        AddNamedControl(*properties.nextControlName, id, GetCurrentGUIWindowID(*this));
        FreeString(properties.nextControlName);
    }
    return id;
}

int32_t GUIContext::GetControlIDSlow(int32_t hint, int32_t focusType)
{
    // With no object attached there is no list to match the hint against, so the id comes from the
    // shared counter and differs on each call.
    if (objectState == nullptr)
        return BindPendingName(GetPermanentControlID());
    return BindPendingName(GetNextControlId(*this, *objectState, hint, focusType));
}

int32_t GUIContext::GetControlIDWithRect(int32_t hint, int32_t focusType, const Rectf& rect)
{
    if (objectState == nullptr)
        return BindPendingName(GetPermanentControlID());
    return BindPendingName(GetNextControlIdWithRect(*this, *objectState, hint, focusType, rect));
}

// Capture follows the hot control: a nonzero id takes it and 0 gives it up. The id lives in the
// shared state, so there is one hot control across the displays.
void SetHotControl(int32_t id)
{
    if (id != 0)
        InvokeTakeCapture();
    else
        InvokeRemoveCapture();
    GetSharedGUIState().hotControl = id;
}

int32_t GetHotControl()
{
    return GetSharedGUIState().hotControl;
}

// ---- Named controls and tooltips

void GUIContext::SetNextControlName(const EngineString& name)
{
    // Replaces a name that has not been picked up yet. The old string is freed before the copy, so
    // the argument must not refer to it.
    FreeString(properties.nextControlName);
    properties.nextControlName = QUARN_NEW(EngineString, kMemEditorGui)(name);
}

void GUIContext::AddNamedControl(const EngineString& name, int32_t controlID, int32_t windowID)
{
    // The map is made for the first named control; the lookups treat a null map as an empty one.
    if (controlNames == nullptr)
        controlNames = QUARN_NEW(GUIControlNameMap, kMemEditorGui)();
    controlNames->Set(name, controlID, windowID);
}

int32_t GUIContext::FindNamedControl(const EngineString& name) const
{
    GUIControlNameValue value;
    // 0 stands for an unknown name.
    return controlNames != nullptr && controlNames->Find(name, value) ? value.controlID : 0;
}

void GUIContext::FocusNamedControl(const EngineString& name)
{
    GUIControlNameValue value;
    if (controlNames != nullptr && controlNames->Find(name, value))
    {
        keyboardControl = value.controlID;
        FocusWindow(*this, value.windowID);
    }
    else
    {
        // An unknown name clears the keyboard focus instead of leaving it where it was.
        keyboardControl = 0;
        FocusWindow(*this, -1);
    }
}

EngineString GUIContext::GetNameOfFocusedControl() const
{
    return controlNames != nullptr ? controlNames->FindNameOfControl(keyboardControl) : EngineString();
}

void GUIContext::SetMouseTooltip(const UTF16String& tooltip)
{
    ReplaceTooltip(properties.mouseTooltip, tooltip);
}

void GUIContext::SetKeyboardTooltip(const UTF16String& tooltip)
{
    ReplaceTooltip(properties.keyboardTooltip, tooltip);
}

// ---- Focus cycling

int32_t GUIContext::CycleFocusInObject(ObjectGUIState* state, bool forward, bool wrap)
{
    if (state == nullptr)
        return 0;
    int32_t id;
    // Without focus in this object, entry is at the first control going forward and at the last
    // going backward.
    if (!state->hasKeyboardControl)
        id = forward ? state->firstFocusableID : state->lastFocusableID;
    else if (forward)
        id = state->nextFocusableID != -1 || !wrap ? state->nextFocusableID : state->firstFocusableID;
    else
        id = state->previousFocusableID != -1 || !wrap ? state->previousFocusableID : state->lastFocusableID;
    // Also reached with wrap set when the object has no focusable control, as its first and last
    // ids are then -1.
    if (id == -1)
    {
        keyboardControl = 0;
        return forward ? -1 : -2;
    }
    keyboardControl = id;
    return id;
}

// Looks for a neighbour in the focused object first, then walks the other objects in a circle.
// Null entries are skipped, and 0 means nothing can take the focus.
int32_t FindNextFocusAcrossObjects(ObjectGUIState* const* states, size_t count, bool forward)
{
    if (count == 0)
        return 0;
    // The value count stands for "no object has the focus".
    size_t focused = count;
    for (size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && states[i]->hasKeyboardControl)
        {
            focused = i;
            break;
        }
    if (forward)
    {
        if (focused < count && states[focused]->nextFocusableID != -1)
            return states[focused]->nextFocusableID;
        // With three objects and the focus in object 1, the visiting order is 2, 0, 1. The focused
        // object comes last, so a lone object wraps to its own first control.
        const size_t start = focused < count ? (focused + 1) % count : 0;
        for (size_t step = 0; step < count; ++step)
        {
            const ObjectGUIState* state = states[(start + step) % count];
            if (state != nullptr && state->firstFocusableID != -1)
                return state->firstFocusableID;
        }
        return 0;
    }
    if (focused < count && states[focused]->previousFocusableID != -1)
        return states[focused]->previousFocusableID;
    // Adding count before subtracting keeps the unsigned index from wrapping below zero. With
    // three objects and the focus in object 1, the order is 0, 2, 1.
    const size_t start = focused < count ? (focused + count - 1) % count : count - 1;
    for (size_t step = 0; step < count; ++step)
    {
        const ObjectGUIState* state = states[(start + count - step) % count];
        if (state != nullptr && state->lastFocusableID != -1)
            return state->lastFocusableID;
    }
    return 0;
}

void GUIContext::CycleFocus(ObjectGUIState* const* states, size_t count, bool forward)
{
    // A result of 0 clears the keyboard focus.
    keyboardControl = FindNextFocusAcrossObjects(states, count, forward);
}

// ---- Built-in controls

bool GUIRectContains(const Rectf& rect, const Vector2f& p)
{
    // Left and top edges are inside, right and bottom edges outside: a rectangle at x = 10 of
    // width 20 holds 10 but not 30. Touching rectangles therefore do not both claim a point, and a
    // zero or negative size holds none.
    return rect.x <= p.x && p.x < rect.x + rect.width && rect.y <= p.y && p.y < rect.y + rect.height;
}

void DoLabel(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style)
{
    InputEvent& event = context.GetEvent();
    // A label takes no control id, so a pending control name passes over it to the next control
    // that does.
    if (event.type != InputEvent::kRepaint)
        return;
    PaintGUIStyleWithFlags(style, rect, content, false, false, false, false);
    // The second test rejects a mouse that is over the label's rectangle but outside the visible
    // part of the clip, such as a row scrolled out of view.
    if (!content.tooltip.IsEmpty() && GUIRectContains(rect, event.mousePosition) &&
        GUIRectContains(context.clip.GetVisibleRect(), event.mousePosition))
        context.SetMouseTooltip(content.tooltip);
}

bool DoButton(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style)
{
    // The id is requested for whatever event is current, not just for those the button handles, so
    // the sequence of ids stays the same from one event to the next.
    const int32_t id = context.GetControlIDWithRect(kButtonHint, 0, rect);
    return DoButtonControl(context, rect, content, style, id);
}

// A click spans two events: the press makes the button hot, and the release returns true if it is
// still hot and the mouse is inside. Other paths return false, apart from the space key.
bool DoButtonControl(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style, int32_t id)
{
    InputEvent& event = context.GetEvent();
    const bool inside = GUIRectContains(rect, event.mousePosition);
    switch (GetEventTypeForControl(context, event, id))
    {
        case InputEvent::kMouseDown:
            if (inside)
            {
                SetHotControl(id);
                event.type = InputEvent::kUsed;
            }
            return false;
        case InputEvent::kMouseUp:
            // Only the control that took the press reacts. It gives up the hot state even when the
            // mouse has moved away, which cancels the click.
            if (GetHotControl() == id)
            {
                SetHotControl(0);
                event.type = InputEvent::kUsed;
                if (inside)
                {
                    context.properties.changed = 1;
                    return true;
                }
            }
            return false;
        case InputEvent::kMouseDrag:
            // The pressed button consumes drags, so controls after it do not act on the same
            // movement.
            if (GetHotControl() == id)
                event.type = InputEvent::kUsed;
            return false;
        case InputEvent::kKeyDown:
            // Character 32 is the space, which clicks the button holding the keyboard focus at
            // once, without the hot state.
            if (event.character == 32 && context.keyboardControl == id)
            {
                event.type = InputEvent::kUsed;
                context.properties.changed = 1;
                return true;
            }
            return false;
        case InputEvent::kRepaint:
            PaintGUIStyleForControl(style, rect, content, id, false);
            return false;
        default:
            return false;
    }
}

// Follows the same press and release steps as DoButtonControl but returns the toggle's state. The
// function stores nothing, so the caller must keep the result and pass it in next time.
bool DoToggle(GUIContext& context, const Rectf& rect, bool value, const GUIContent& content, GUIStyle& style, int32_t id)
{
    InputEvent& event = context.GetEvent();
    const bool inside = GUIRectContains(rect, event.mousePosition);
    switch (GetEventTypeForControl(context, event, id))
    {
        case InputEvent::kMouseDown:
            if (inside)
            {
                SetHotControl(id);
                event.type = InputEvent::kUsed;
            }
            return value;
        case InputEvent::kMouseUp:
            if (GetHotControl() == id)
            {
                SetHotControl(0);
                event.type = InputEvent::kUsed;
                if (inside)
                {
                    context.properties.changed = 1;
                    // The flipped value is returned on the release inside, together with the
                    // changed flag; a release elsewhere leaves the value as it was.
                    return !value;
                }
            }
            return value;
        case InputEvent::kMouseDrag:
            if (GetHotControl() == id)
                event.type = InputEvent::kUsed;
            return value;
        case InputEvent::kKeyDown:
            if (event.character == 32 && context.keyboardControl == id)
            {
                event.type = InputEvent::kUsed;
                context.properties.changed = 1;
                return !value;
            }
            return value;
        case InputEvent::kRepaint:
            // Passes the current value on to the painter, where a button passes false.
            PaintGUIStyleForControl(style, rect, content, id, value);
            return value;
        default:
            return value;
    }
}

bool IsInputLikeEventType(const InputEvent& event)
{
    // Tests the event's own type, not the one GetEventTypeForControl works out for a particular
    // control.
    switch (event.type)
    {
        case 0:
        case 3:
        case 4:
        case 6:
        case 14:
        case 16:
            return true;
        default:
            return false;
    }
}

// One record is shared by its callers, so its contents last until the next caller fills it. The
// prefix record below is separate, and filling one leaves the other intact.
GUIContent& GetTempGUIContentRecord()
{
    if (s_TempContent == nullptr)
        s_TempContent = QUARN_NEW(GUIContent, kMemUTF16String)();
    return *s_TempContent;
}

GUIContent& GetPrefixGUIContentRecord()
{
    if (s_PrefixContent == nullptr)
        s_PrefixContent = QUARN_NEW(GUIContent, kMemUTF16String)();
    return *s_PrefixContent;
}

void DestroyGUIContentRecords()
{
    QuarnDelete(s_TempContent, kMemUTF16String);
    QuarnDelete(s_PrefixContent, kMemUTF16String);
    // References handed out earlier are invalid from here on; with the pointers null, the getters
    // make new records when asked again.
    s_TempContent = s_PrefixContent = nullptr;
}
