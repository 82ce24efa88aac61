#pragma once

#include "Modules/IMGUI/GUIContext.h"
#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstdint>
#include <vector>

// One immediate-mode window: declared every frame by DoWindow, its function run by the
// windows' share of each event inside a clip equal to its rectangle.
struct GUIWindowRecord
{
    int32_t m_Id = 0;
    int32_t m_OwnerInstanceId = 0;
    ObjectGUIState m_ControlIds;
    Rectf m_Rect;
    int32_t m_StackOrder = -1;
    GUIContent m_Caption;
    bool m_SeenThisFrame = false;
    bool m_MovedByCode = false;
    bool m_ForceRect = false;
    ManagedReference m_Function;
    ManagedReference m_Skin;
    ManagedReference m_Style;
    ColorRGBA m_SavedColor{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_SavedBackgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_SavedContentColor{1.0f, 1.0f, 1.0f, 1.0f};
    Matrix4x4f m_SavedMatrix;
    bool m_SavedEnabled = true;

    ~GUIWindowRecord() { ReleaseReferences(); }
    void ReleaseReferences();
};

// The windows of one display: the ordered ones (front first after a sort) and at most one
// modal window kept apart. Main thread only.
class GUIWindowList
{
public:
    GUIWindowList() = default;
    ~GUIWindowList();
    GUIWindowList(const GUIWindowList&) = delete;
    GUIWindowList& operator=(const GUIWindowList&) = delete;

    bool HasModalWindow() const { return m_Modal != nullptr; }
    int32_t GetCurrentWindowID() const { return m_RunningWindow != nullptr ? m_RunningWindow->m_Id : -1; }
    int32_t GetFocusedWindowID() const { return m_FocusedWindowId; }
    GUIWindowRecord* Find(int32_t id) const;
    void Sort();

    std::vector<GUIWindowRecord*> m_Ordered;
    int32_t m_FocusedWindowId = -1;
    bool m_OrderDirty = false;
    GUIWindowRecord* m_RunningWindow = nullptr;
    GUIWindowRecord* m_Modal = nullptr;
};

// How a window's function is run; the script calls' default runs the managed delegate.
// Tests install native functions.
typedef void (*GUIWindowFunctionRunner)(GUIContext& context, GUIWindowRecord& window);
typedef bool (*GUIWindowHasFunction)(const GUIWindowRecord& window);
// Null restores the managed delegates.
void SetGUIWindowFunctionRunner(GUIWindowFunctionRunner runner, GUIWindowHasFunction hasFunction);

// The window list of the context, made when missing.
GUIWindowList& GetOrCreateGUIWindowList(GUIContext& context);
// The id of the window running its function in the context, -1 when none.
int32_t GetCurrentGUIWindowID(const GUIContext& context);
// The control-id state of the focused window, null when no declared window has focus.
ObjectGUIState* GetFocusedWindow(GUIContext& context);
GUIWindowRecord* GetFocusedWindowRecord(GUIContext& context);

Rectf DoWindow(GUIContext& context, int32_t id, int32_t ownerInstanceID, const Rectf& rect, ManagedObjectPtr function, const GUIContent& caption,
    ManagedObjectPtr style, ManagedObjectPtr skin, bool forceRect, bool isModal);
void BeginWindows(GUIContext& context, bool beginClipFrame, bool ignoreModal);
void EndWindows(GUIContext& context, bool ignoreModal);
void FinishModalWindow(GUIContext& context);
void CallWindowFunction(GUIContext& context, GUIWindowRecord& window);
void DragWindow(GUIContext& context, const Rectf& dragArea);
void BringWindowToFront(GUIContext& context, int32_t id);
void BringWindowToBack(GUIContext& context, int32_t id);
// Gives the window the focus (-1: none); refused while another window is modal.
void FocusWindow(GUIContext& context, int32_t windowID);
void MoveWindow(GUIContext& context, int32_t id, const Rectf& rect);
Rectf GetWindowRect(GUIContext& context, int32_t id);
Rectf GetWindowsBounds(GUIContext& context);
GUIWindowRecord* FindWindowUnderMouse(GUIContext& context, GUIWindowList& list);
void ReleaseWindowReferences(GUIWindowList& list);
void DestroyGUIWindowList(GUIWindowList* list);
