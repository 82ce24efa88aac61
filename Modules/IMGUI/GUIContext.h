#pragma once

#include "Modules/IMGUI/GUIClipStack.h"
#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/math/Color.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF16String.h"

#include <cstdint>
#include <map>

struct GUIStyle;
class GUIWindowList;

constexpr int32_t kGUIDisplayCount = 8;

// A control name's binding: the control id and the window whose function ran when it
// was named (-1 none).
struct GUIControlNameValue
{
    int32_t controlID = 0;
    int32_t windowID = -1;
};

// Names to controls in byte order (unsigned; a prefix sorts first). Setting a name
// first drops the first entry, in name order, that holds the same control id.
class GUIControlNameMap
{
public:
    void Set(const EngineString& name, int32_t controlID, int32_t windowID);
    bool Find(const EngineString& name, GUIControlNameValue& out) const;
    // The first name in order bound to the control; empty when none.
    EngineString FindNameOfControl(int32_t controlID) const;
    size_t Size() const { return m_Names.size(); }

private:
    struct ByteOrder
    {
        bool operator()(const EngineString& a, const EngineString& b) const;
    };
    std::map<EngineString, GUIControlNameValue, ByteOrder> m_Names;
};

// What every display shares: the permanent control-id counter and the hot control.
struct SharedGUIState
{
    int32_t nextPermanentControlID = 1;
    int32_t hotControl = 0;
    bool hoverAllowed = true;
    bool onGUISuppressed = false;
};
// Made on first use.
SharedGUIState& GetSharedGUIState();
SharedGUIState* GetSharedGUIStatePtr();
void DestroySharedGUIState();

// What scripts set through the GUI class while one OnGUI runs.
struct GUIPropertyState
{
    ColorRGBA color{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA backgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA contentColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t enabled = 1;
    int32_t changed = 0;
    int32_t depth = 0;
    // Whether keyboard focus may be drawn; inside a window's function, whether that
    // window is the focused one.
    int32_t hasKeyboardFocus = 1;
    void* unused = nullptr;
    EngineString* nextControlName = nullptr;
    UTF16String* mouseTooltip = nullptr;
    UTF16String* keyboardTooltip = nullptr;

    // Colours white, enabled, not changed, depth 1; the keyboard-focus flag and the
    // pointers are left as they are.
    void ResetForOnGUI();
    void FreeNamesAndTooltips();
};

// The native form of a managed GUIContent: text, tooltip and the instance id of an image.
struct GUIContent
{
    UTF16String text{kMemUTF16String};
    UTF16String tooltip{kMemUTF16String};
    int32_t image = 0;
};

// The state one display's immediate-mode GUI code reads and writes while it handles one
// event: keyboard control, the script-set properties, the event, the clip stack and the
// control-id source of the OnGUI being run. One per display (0..7). Main thread only.
struct GUIContext
{
    int32_t keyboardControl = 0;
    GUIControlNameMap* controlNames = nullptr;
    GUIWindowList* windows = nullptr;
    GUIPropertyState properties;
    ObjectGUIState* objectState = nullptr;
    GUIClipStack clip;
    int32_t mouseUsed = 0;
    SharedGUIState* shared = nullptr;
    InputEvent* event = nullptr;
    bool ownsEvent = true;
    int32_t onGUIDepth = 0;
    float pixelsPerPoint = 1.0f;
    int32_t displayIndex = 0;

    InputEvent& GetEvent() { return *event; }

    // Makes the managed master event current for the display, then copies the event
    // into this context's record.
    void SetEvent(const InputEvent& source);
    // Works on the given record from now on (the own record is freed).
    void SetEventPointer(InputEvent* record);
    // Back to a record of its own (a copy of the one it pointed at) when it points at
    // the given one; the managed event owning that record is being cleaned up.
    void ReleaseEventPointer(const InputEvent* record);
    void SetPixelsPerPoint(float value) { pixelsPerPoint = value; }
    void ResetPixelsPerPoint() { pixelsPerPoint = 1.0f; }
    void BeginOnGUI(ObjectGUIState* state);
    void EndOnGUI();

    // The id of the next control: the entry the running index points at when it was
    // made with this hint (no pending name, not a key-down or used event), else the
    // full lookup.
    int32_t GetControlID(int32_t hint, int32_t focusType)
    {
        if (objectState != nullptr && properties.nextControlName == nullptr && event->type != 4 && event->type != 12)
        {
            const size_t index = size_t(objectState->controlIDIndex);
            if (index < objectState->controlIDs.size())
            {
                const ControlIdEntry& entry = objectState->controlIDs[index];
                if (entry.hint == hint && entry.id != 0)
                {
                    objectState->controlIDIndex = int32_t(index + 1);
                    return entry.id;
                }
            }
        }
        return GetControlIDSlow(hint, focusType);
    }
    int32_t GetControlIDSlow(int32_t hint, int32_t focusType);
    int32_t GetControlIDWithRect(int32_t hint, int32_t focusType, const Rectf& rect);
    int32_t GetControlIDEither(int32_t hint, int32_t focusType, const Rectf& rect, bool useRect)
    {
        return useRect ? GetControlIDWithRect(hint, focusType, rect) : GetControlID(hint, focusType);
    }

    void SetNextControlName(const EngineString& name);
    void AddNamedControl(const EngineString& name, int32_t controlID, int32_t windowID);
    int32_t FindNamedControl(const EngineString& name) const;
    void FocusNamedControl(const EngineString& name);
    EngineString GetNameOfFocusedControl() const;
    void SetMouseTooltip(const UTF16String& tooltip);
    void SetKeyboardTooltip(const UTF16String& tooltip);

    // Moves keyboard control inside one state; the id looked up (-1 possible
    // forward), -2 when the backward direction finds none, 0 for a null state.
    int32_t CycleFocusInObject(ObjectGUIState* state, bool forward, bool wrap);
    void CycleFocus(ObjectGUIState* const* states, size_t count, bool forward);

private:
    int32_t BindPendingName(int32_t id);
};

GUIContext* CreateGUIContext(int32_t display);
// Sets every field up again as a new context has it, own event and empty clip stack
// included; what the context owned is freed first.
void ResetGUIContext(GUIContext& context, int32_t display);
void DestroyGUIContext(int32_t display);
// Null outside 0..7 or before the module made the context.
GUIContext* GetGUIContext(int32_t display);
GUIContext* GetCurrentGUIContext();

// The displays whose events are being dispatched, innermost on top (128 entries; a
// push onto a full stack pushes nothing).
void PushGUIDisplay(int32_t display);
int32_t PopGUIDisplay();
// The top entry, 0 when empty.
int32_t GetCurrentGUIDisplay();
int32_t GetGUIDisplayStackDepth();

int32_t GetPermanentControlID();
// Calls the managed capture methods, then stores the id.
void SetHotControl(int32_t id);
int32_t GetHotControl();

int32_t FindNextFocusAcrossObjects(ObjectGUIState* const* states, size_t count, bool forward);

// The built-in label and button (hint 2001146706, focus type 0).
constexpr int32_t kButtonHint = 2001146706;
void DoLabel(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style);
bool DoButton(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style);
bool DoButtonControl(GUIContext& context, const Rectf& rect, const GUIContent& content, GUIStyle& style, int32_t id);

// The toggle: its new value.
bool DoToggle(GUIContext& context, const Rectf& rect, bool value, const GUIContent& content, GUIStyle& style, int32_t id);

bool IsInputLikeEventType(const InputEvent& event);
bool GUIRectContains(const Rectf& rect, const Vector2f& point);

// The shared temporary contents (filled from managed GUIContent objects by the bindings).
GUIContent& GetTempGUIContentRecord();
GUIContent& GetPrefixGUIContentRecord();
void DestroyGUIContentRecords();
