#include "Runtime/IMGUI/module/GUIWindows.h"

#include "Runtime/IMGUI/module/GUIContext.h"
#include "Runtime/memory/Allocation.h"

// The list keeps the focus; declaring, ordering, dragging and painting windows come
// with the window calls of the GUI class.

GUIWindowList& GetOrCreateGUIWindowList(GUIContext& context)
{
    if (context.windows == nullptr)
        context.windows = QUARN_NEW(GUIWindowList, kMemEditorGui)();
    return *context.windows;
}

int32_t GetCurrentGUIWindowID(const GUIContext& context)
{
    return context.windows != nullptr ? context.windows->GetCurrentWindowID() : -1;
}

ObjectGUIState* GetFocusedWindow(GUIContext&)
{
    return nullptr;
}

void FocusWindow(GUIContext& context, int32_t windowID)
{
    if (context.windows != nullptr || windowID != -1)
        GetOrCreateGUIWindowList(context).SetFocusedWindowID(windowID);
}

void BeginWindows(GUIContext&, bool, bool) {}

void EndWindows(GUIContext&, bool) {}

void FinishModalWindow(GUIContext&) {}

void ReleaseWindowReferences(GUIWindowList&) {}

void DestroyGUIWindowList(GUIWindowList* list)
{
    QuarnDelete(list, kMemEditorGui);
}
