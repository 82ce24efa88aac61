#pragma once

#include <cstdint>

struct GUIContext;
struct ObjectGUIState;

// The immediate-mode windows of one display. Scripts declare windows during the layout
// pass; the dispatcher routes input to them before the behaviours and paints them after.
// Main thread only.
class GUIWindowList
{
public:
    GUIWindowList() = default;
    ~GUIWindowList() = default;
    GUIWindowList(const GUIWindowList&) = delete;
    GUIWindowList& operator=(const GUIWindowList&) = delete;

    bool HasModalWindow() const { return false; }
    // The id of the window whose function runs now, -1 when none.
    int32_t GetCurrentWindowID() const { return -1; }
    int32_t GetFocusedWindowID() const { return m_FocusedWindow; }
    void SetFocusedWindowID(int32_t id) { m_FocusedWindow = id; }

private:
    int32_t m_FocusedWindow = -1;
};

// The window list of the context, made when missing.
GUIWindowList& GetOrCreateGUIWindowList(GUIContext& context);
// The id of the window running its function in the context, -1 when none.
int32_t GetCurrentGUIWindowID(const GUIContext& context);
// The control-id state of the focused window, null when no declared window has focus.
ObjectGUIState* GetFocusedWindow(GUIContext& context);
// Gives the window the focus (-1: none).
void FocusWindow(GUIContext& context, int32_t windowID);
void BeginWindows(GUIContext& context, bool setupClipping, bool ignoreModal);
void EndWindows(GUIContext& context, bool ignoreModal);
void FinishModalWindow(GUIContext& context);
void ReleaseWindowReferences(GUIWindowList& list);
void DestroyGUIWindowList(GUIWindowList* list);
