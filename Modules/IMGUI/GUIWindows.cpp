/*
 * Keeps a list of overlapping GUI windows for a context and routes events to them. DoWindow only
 * records a window's rectangle, references and drawing state. BeginWindows comes before these
 * declarations and hands input to one target; EndWindows comes after them and lays out or paints
 * the windows. A modal window is held outside the ordered list, and FinishModalWindow paints it
 * last. On layout, BeginWindows clears the seen marks, DoWindow sets them and EndWindows destroys
 * windows left unmarked.
 */
#include "Modules/IMGUI/GUIWindows.h"

#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/input/InputEvent.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cfloat>

namespace
{
// One drag at a time, shared by all displays.
Vector2f s_WindowDragOffset;
Vector2f s_WindowDragSize;

// An exception is offered to InvokeEndGUIFromException first and logged only when that returns
// false.
void RunManagedWindowFunction(GUIContext&, GUIWindowRecord& window)
{
    ManagedObjectPtr exception = nullptr;
    InvokeCallWindowDelegate(window.m_Function.GetTarget(), window.m_Id, window.m_OwnerInstanceId, window.m_Skin.GetTarget(),
        window.m_ForceRect ? 1 : 0, window.m_Rect.width, window.m_Rect.height, window.m_Style.GetTarget(), &exception);
    if (exception != nullptr && !InvokeEndGUIFromException(exception))
        scripting::LogException(exception, 0);
}


// The left and top edges are inside, the right and bottom are not: with x 10 and width 5, 10 is in
// and 15 is out. Windows that merely touch never both claim a point.
bool Inside(const Rectf& r, const Vector2f& p)
{
    return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

void DestroyWindow(GUIWindowRecord* window)
{
    QuarnDelete(window, kMemEditorGui);
}

bool HasManagedFunction(const GUIWindowRecord& window)
{
    return window.m_Function.HasHandle() || window.m_Function.cachedObject != nullptr;
}

GUIWindowFunctionRunner s_Runner = RunManagedWindowFunction;
GUIWindowHasFunction s_HasFunction = HasManagedFunction;

bool HasFunction(const GUIWindowRecord& window)
{
    return s_HasFunction(window);
}

// What BeginWindows and EndWindows save and restore around the windows' calls.
struct SavedGUIState
{
    Matrix4x4f matrix;
    ColorRGBA color, backgroundColor, contentColor;
    int32_t enabled;

    explicit SavedGUIState(const GUIContext& context)
        : matrix(context.clip.GetMatrix()), color(context.properties.color), backgroundColor(context.properties.backgroundColor),
          contentColor(context.properties.contentColor), enabled(context.properties.enabled)
    {
    }
    void Restore(GUIContext& context) const
    {
        // The live event is passed along because its mouse position has to match the matrix in
        // force.
        context.clip.SetMatrix(context.GetEvent(), matrix);
        context.properties.color = color;
        context.properties.backgroundColor = backgroundColor;
        context.properties.contentColor = contentColor;
        context.properties.enabled = enabled;
    }
};
} // namespace

void SetGUIWindowFunctionRunner(GUIWindowFunctionRunner runner, GUIWindowHasFunction hasFunction)
{
    s_Runner = runner != nullptr ? runner : RunManagedWindowFunction;
    s_HasFunction = hasFunction != nullptr ? hasFunction : HasManagedFunction;
}

void GUIWindowRecord::ReleaseReferences()
{
    m_Function.Release();
    m_Skin.Release();
    m_Style.Release();
}

// The list owns its records. The modal one is kept in m_Modal and not in m_Ordered, so no record
// is freed twice.
GUIWindowList::~GUIWindowList()
{
    for (GUIWindowRecord* window : m_Ordered)
        DestroyWindow(window);
    DestroyWindow(m_Modal);
}

GUIWindowRecord* GUIWindowList::Find(int32_t id) const
{
    for (GUIWindowRecord* window : m_Ordered)
        if (window->m_Id == id)
            return window;
    return m_Modal != nullptr && m_Modal->m_Id == id ? m_Modal : nullptr;
}

void GUIWindowList::Sort()
{
    // Order 0 is the front. Renumbering keeps the values dense: if the last of 0, 1, 2 is set to
    // -1, sorting makes it 0 and the others 1 and 2.
    std::sort(m_Ordered.begin(), m_Ordered.end(), [](const GUIWindowRecord* a, const GUIWindowRecord* b) { return a->m_StackOrder < b->m_StackOrder; });
    for (size_t i = 0; i < m_Ordered.size(); ++i)
        m_Ordered[i]->m_StackOrder = int32_t(i);
    m_OrderDirty = false;
}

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

GUIWindowRecord* GetFocusedWindowRecord(GUIContext& context)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr || list->m_FocusedWindowId == -1)
        return nullptr;
    return list->Find(list->m_FocusedWindowId);
}

ObjectGUIState* GetFocusedWindow(GUIContext& context)
{
    GUIWindowRecord* window = GetFocusedWindowRecord(context);
    return window != nullptr ? &window->m_ControlIds : nullptr;
}

Rectf DoWindow(GUIContext& context, int32_t id, int32_t ownerInstanceID, const Rectf& rect, ManagedObjectPtr function, const GUIContent& caption,
    ManagedObjectPtr style, ManagedObjectPtr skin, bool forceRect, bool isModal)
{
    GUIWindowList& list = GetOrCreateGUIWindowList(context);
    // Windows cannot be declared while a window's function runs, because BeginWindows and
    // EndWindows are using the list around that call.
    if (list.m_RunningWindow != nullptr)
    {
        LogMessage("GUI Error: You called GUI.Window inside a another window's function. Ensure to call it in a OnGUI code path.", 0, "Runtime/IMGUI/GUIWindows", 0,
            1);
        return Rectf{};
    }
    GUIWindowRecord* window = list.Find(id);
    if (window != nullptr)
    {
        // An existing window becomes modal by moving from m_Ordered into the empty modal slot. If
        // another window holds the slot, this one stays ordinary and is still updated below.
        if (isModal && window != list.m_Modal)
        {
            if (list.m_Modal == nullptr)
            {
                list.m_Ordered.erase(std::find(list.m_Ordered.begin(), list.m_Ordered.end(), window));
                list.m_OrderDirty = true;
                list.m_Modal = window;
            }
            else
            {
                LogMessage("Attempting to show modal windows at once; the newer windows will not be modal", 0, "Runtime/IMGUI/GUIWindows", 0, 1);
            }
        }
    }
    else
    {
        // A new window, unlike an existing one, is not recorded at all when the modal slot is
        // taken.
        if (isModal && list.m_Modal != nullptr)
        {
            LogMessage("You cannot show two modal windows at once", 0, "Runtime/IMGUI/GUIWindows", 0, 1);
            return rect;
        }
        window = QUARN_NEW(GUIWindowRecord, kMemEditorGui)();
        window->m_Id = id;
        window->m_OwnerInstanceId = ownerInstanceID;
        if (isModal)
        {
            list.m_Modal = window;
        }
        else
        {
            list.m_Ordered.push_back(window);
            list.m_OrderDirty = true;
        }
    }
    // A move by DragWindow or MoveWindow wins over the caller's rectangle once. The moved
    // rectangle is returned for the caller to pass in next time; without the flag, the caller's
    // old value would undo the move.
    if (window->m_MovedByCode)
        window->m_MovedByCode = false;
    else
        window->m_Rect = rect;
    window->m_Caption.text = caption.text;
    window->m_Caption.tooltip = caption.tooltip;
    window->m_Caption.image = caption.image;
    // Old references go first, so a null style, function or skin leaves that reference empty
    // instead of keeping the previous one.
    window->ReleaseReferences();
    if (style != nullptr)
        window->m_Style.AcquireStrong(style);
    if (function != nullptr)
        window->m_Function.AcquireStrong(function);
    if (skin != nullptr)
        window->m_Skin.AcquireStrong(skin);
    window->m_SeenThisFrame = true;
    // The content runs later, when the context may hold other values, so the state at the
    // declaration is captured for CallWindowFunction to apply.
    window->m_SavedEnabled = context.properties.enabled != 0;
    window->m_SavedColor = context.properties.color;
    window->m_SavedBackgroundColor = context.properties.backgroundColor;
    window->m_SavedContentColor = context.properties.contentColor;
    window->m_SavedMatrix = context.clip.GetMatrix();
    window->m_ForceRect = forceRect;
    return window->m_Rect;
}

// Applies the state captured by DoWindow, paints the background on repaint, then runs the content
// clipped to the window. Colours, enabled flag and matrix are left changed; BeginWindows and
// EndWindows put them back through SavedGUIState.
void CallWindowFunction(GUIContext& context, GUIWindowRecord& window)
{
    GUIWindowList& list = GetOrCreateGUIWindowList(context);
    InputEvent& event = context.GetEvent();
    context.properties.color = window.m_SavedColor;
    context.properties.backgroundColor = window.m_SavedBackgroundColor;
    context.properties.contentColor = window.m_SavedContentColor;
    context.properties.enabled = window.m_SavedEnabled ? 1 : 0;
    context.clip.SetMatrix(event, window.m_SavedMatrix);
    list.m_RunningWindow = &window;
    // Tested after SetMatrix, so the mouse and m_Rect share a space, and before the clip push,
    // which makes coordinates local to the window.
    const bool mouseInside = Inside(window.m_Rect, event.mousePosition);
    if (event.type == InputEvent::kRepaint && mouseInside)
        context.mouseUsed = 1;
    const int32_t savedFocus = context.properties.hasKeyboardFocus;
    const bool focused = window.m_Id == list.m_FocusedWindowId;
    // The window gets keyboard focus only if it is the focused one and the context had focus too.
    // The context's own value returns after the call.
    context.properties.hasKeyboardFocus = focused && savedFocus != 0 ? 1 : 0;
    if (event.type == InputEvent::kRepaint)
        if (ManagedObjectPtr style = window.m_Style.GetTarget())
            if (GUIStyle* record = static_cast<GUIStyle*>(scripting::GetWrapperNativePointer(style)))
                PaintGUIStyleWithFlags(*record, window.m_Rect, window.m_Caption, mouseInside, false, focused, false);
    context.clip.Push(event, window.m_Rect, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
    ObjectGUIState* savedState = context.objectState;
    // Control ids are counted in the window's own state, so controls added in one window do not
    // shift the ids in another.
    context.BeginOnGUI(&window.m_ControlIds);
    s_Runner(context, window);
    context.EndOnGUI();
    context.objectState = savedState;
    context.clip.Pop(event);
    // DoWindow and DragWindow use this pointer to tell whether a window's function is running, so
    // it must be cleared after the call.
    list.m_RunningWindow = nullptr;
    context.properties.hasKeyboardFocus = savedFocus;
}

// m_Ordered runs front to back, so the first hit is the frontmost window. The mouse is mapped
// through each ordered window's matrix on a copy of the event, which leaves the real event alone.
// The clip stack's matrix does change, and the callers restore it.
GUIWindowRecord* FindWindowUnderMouse(GUIContext& context, GUIWindowList& list)
{
    InputEvent copy(context.GetEvent());
    if (list.m_Modal != nullptr && Inside(list.m_Modal->m_Rect, copy.mousePosition))
        return list.m_Modal;
    for (GUIWindowRecord* window : list.m_Ordered)
    {
        context.clip.SetMatrix(copy, window->m_SavedMatrix);
        if (Inside(window->m_Rect, copy.mousePosition))
            return window;
    }
    return nullptr;
}

void BeginWindows(GUIContext& context, bool beginClipFrame, bool ignoreModal)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr)
        return;
    const SavedGUIState saved(context);
    InputEvent& event = context.GetEvent();
    if (beginClipFrame)
        context.clip.BeginPass(event);
    if (list->m_OrderDirty)
        list->Sort();
    GUIWindowRecord* modal = ignoreModal ? nullptr : list->m_Modal;
    GUIWindowRecord* target = nullptr;
    const bool hot = GetSharedGUIState().hotControl != 0;
    switch (event.type)
    {
        case InputEvent::kMouseDown:
            list->m_FocusedWindowId = -1;
            target = modal != nullptr ? modal : FindWindowUnderMouse(context, *list);
            if (target != nullptr)
            {
                // -1 sorts ahead of the front window's 0, and Sort renumbers at once. A press that
                // hits no window leaves the focus cleared.
                target->m_StackOrder = -1;
                list->m_FocusedWindowId = target->m_Id;
                list->Sort();
            }
            break;
        case InputEvent::kMouseUp:
        case InputEvent::kMouseMove:
        case InputEvent::kMouseDrag:
            // While a control is hot, the focused window gets these events even when the mouse has
            // left its rectangle; otherwise a drag or release outside it would be lost. With no
            // focused window, the event is left to the code that follows BeginWindows.
            target = modal != nullptr ? modal : hot ? GetFocusedWindowRecord(context) : FindWindowUnderMouse(context, *list);
            break;
        case InputEvent::kScrollWheel:
        case 9:
        case 10:
        case 15:
            target = modal != nullptr ? modal : FindWindowUnderMouse(context, *list);
            break;
        case InputEvent::kRepaint:
            // GUI drawn before EndWindows lies under the windows, so it may show hover only where
            // no window covers the mouse. No window is run here on repaint.
            GetSharedGUIState().hoverAllowed = modal == nullptr && FindWindowUnderMouse(context, *list) == nullptr;
            break;
        case InputEvent::kLayout:
            for (GUIWindowRecord* window : list->m_Ordered)
                window->m_SeenThisFrame = false;
            if (list->m_Modal != nullptr)
                list->m_Modal->m_SeenThisFrame = false;
            break;
        default:
            target = modal != nullptr ? modal : GetFocusedWindowRecord(context);
            break;
    }
    // A window whose references have been released has no function to call and is skipped.
    if (target != nullptr && HasFunction(*target))
    {
        CallWindowFunction(context, *target);
        if (modal != nullptr)
        {
            // The type is read after the call because the window may have used the event. A modal
            // window then swallows mouse down and scroll. Mouse up, move and drag pass on while a
            // control is hot, so a control outside the window can still finish its drag.
            const uint64_t type = event.type;
            const bool stillHot = GetSharedGUIState().hotControl != 0;
            if (type == InputEvent::kMouseDown || type == InputEvent::kScrollWheel ||
                ((type == InputEvent::kMouseUp || type == InputEvent::kMouseMove || type == InputEvent::kMouseDrag) && !stillHot))
                event.type = InputEvent::kIgnore;
        }
    }
    saved.Restore(context);
    if (beginClipFrame)
        context.clip.EndPass(event);
}

void EndWindows(GUIContext& context, bool ignoreModal)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr)
        return;
    const SavedGUIState saved(context);
    InputEvent& event = context.GetEvent();
    SharedGUIState& shared = GetSharedGUIState();
    if (event.type == InputEvent::kRepaint)
    {
        GUIWindowRecord* under = list->m_Modal == nullptr ? FindWindowUnderMouse(context, *list) : nullptr;
        // Backwards is rear to front, so nearer windows paint over farther ones.
        for (size_t i = list->m_Ordered.size(); i-- > 0;)
        {
            GUIWindowRecord* window = list->m_Ordered[i];
            shared.hoverAllowed = window == under;
            CallWindowFunction(context, *window);
        }
        // This serves whatever is drawn next; hover stays off while a modal window is still to be
        // painted.
        shared.hoverAllowed = ignoreModal || list->m_Modal == nullptr;
    }
    else if (event.type == InputEvent::kLayout)
    {
        bool focusKept = false;
        // Going backwards keeps the remaining indices valid, since an erase shifts only entries
        // already visited.
        for (size_t i = list->m_Ordered.size(); i-- > 0;)
        {
            GUIWindowRecord* window = list->m_Ordered[i];
            if (!window->m_SeenThisFrame)
            {
                list->m_Ordered.erase(list->m_Ordered.begin() + std::ptrdiff_t(i));
                DestroyWindow(window);
                list->m_OrderDirty = true;
            }
            else if (window->m_Id == list->m_FocusedWindowId)
            {
                focusKept = true;
            }
        }
        if (!ignoreModal && list->m_Modal != nullptr && !list->m_Modal->m_SeenThisFrame)
        {
            DestroyWindow(list->m_Modal);
            list->m_Modal = nullptr;
        }
        if (!focusKept)
            list->m_FocusedWindowId = -1;
        if (list->m_OrderDirty)
            list->Sort();
        if (!ignoreModal && list->m_Modal != nullptr)
            CallWindowFunction(context, *list->m_Modal);
        // A window function may not declare windows, so the list stays as it is.
        for (size_t i = 0; i < list->m_Ordered.size(); ++i)
            CallWindowFunction(context, *list->m_Ordered[i]);
    }
    saved.Restore(context);
    // Layout keeps the references because the next BeginWindows calls its target before DoWindow
    // can supply new ones. With a modal window, FinishModalWindow still needs them for painting
    // and releases them afterwards.
    if (event.type != InputEvent::kLayout && (ignoreModal || list->m_Modal == nullptr))
        ReleaseWindowReferences(*list);
}

// Must follow EndWindows, which on repaint leaves hover off and keeps the modal window's
// references alive for this call.
void FinishModalWindow(GUIContext& context)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr)
        return;
    InputEvent& event = context.GetEvent();
    if (event.type == InputEvent::kRepaint)
    {
        GetSharedGUIState().hoverAllowed = true;
        if (list->m_Modal != nullptr)
            CallWindowFunction(context, *list->m_Modal);
    }
    if (event.type != InputEvent::kLayout)
        ReleaseWindowReferences(*list);
}

void DragWindow(GUIContext& context, const Rectf& dragArea)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr || list->m_RunningWindow == nullptr)
    {
        LogMessage("Dragwindow can only be called within a window callback", 0, "Runtime/IMGUI/GUIWindows", 0, 1);
        return;
    }
    GUIWindowRecord& window = *list->m_RunningWindow;
    // Requested for every event type, before the switch, so the controls that follow get the same
    // ids in each pass.
    const int32_t id = context.GetControlID(0, 2);
    InputEvent& event = context.GetEvent();
    switch (GetEventTypeForControl(context, event, id))
    {
        case InputEvent::kMouseDown:
            if (Inside(dragArea, event.mousePosition))
            {
                SetHotControl(id);
                event.type = InputEvent::kUsed;
                // The offset is taken in absolute coordinates, since window-local ones would shift
                // as the window moves. With an identity matrix, a window at (100, 50) pressed at
                // (110, 60) gives the offset (10, 10).
                const Vector3f corner = window.m_SavedMatrix.MultiplyPoint3(Vector3f(window.m_Rect.x, window.m_Rect.y, 0.0f));
                s_WindowDragOffset = context.clip.GetAbsoluteMousePosition() - Vector2f(corner.x, corner.y);
                s_WindowDragSize = Vector2f(window.m_Rect.width, window.m_Rect.height);
            }
            break;
        case InputEvent::kMouseUp:
            if (GetHotControl() == id)
            {
                SetHotControl(0);
                event.type = InputEvent::kUsed;
            }
            break;
        case InputEvent::kMouseDrag:
            if (GetHotControl() == id)
            {
                Matrix4x4f inverse;
                InvertMatrix4x4Full(window.m_SavedMatrix.GetPtr(), inverse.GetPtr());
                // p is the new corner in absolute space, and the inverse matrix takes it back to
                // the space of m_Rect. In that example, dragging to (200, 90) puts the corner at
                // (190, 80).
                const Vector2f p = context.clip.GetAbsoluteMousePosition() - s_WindowDragOffset;
                const Vector3f local = inverse.MultiplyPoint3(Vector3f(p.x, p.y, 0.0f));
                window.m_Rect = Rectf{local.x, local.y, s_WindowDragSize.x, s_WindowDragSize.y};
                window.m_MovedByCode = true;
                event.type = InputEvent::kUsed;
            }
            break;
        default:
            break;
    }
}

void BringWindowToFront(GUIContext& context, int32_t id)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr || (list->m_Modal != nullptr && list->m_Modal->m_Id == id))
        return;
    GUIWindowRecord* window = nullptr;
    int32_t smallest = 0;
    for (GUIWindowRecord* w : list->m_Ordered)
    {
        smallest = std::min(smallest, w->m_StackOrder);
        if (w->m_Id == id)
            window = w;
    }
    if (window == nullptr)
        return;
    // Going below the smallest keeps repeated calls in order before a sort: from 0, 1, 2 the first
    // call gives -1 and the next -2, which ends in front. The sort itself waits for BeginWindows
    // or the layout pass of EndWindows.
    window->m_StackOrder = smallest - 1;
    list->m_OrderDirty = true;
}

void BringWindowToBack(GUIContext& context, int32_t id)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr || (list->m_Modal != nullptr && list->m_Modal->m_Id == id))
        return;
    GUIWindowRecord* window = nullptr;
    int32_t largest = 0;
    for (GUIWindowRecord* w : list->m_Ordered)
    {
        largest = std::max(largest, w->m_StackOrder);
        if (w->m_Id == id)
            window = w;
    }
    if (window == nullptr)
        return;
    // With orders 0, 1, 2 the window gets 3, so it is painted first and hit last.
    window->m_StackOrder = largest + 1;
    list->m_OrderDirty = true;
}

void FocusWindow(GUIContext& context, int32_t windowID)
{
    GUIWindowList* list = context.windows;
    // While a modal window is open, only its id is accepted. The id is not looked up here;
    // GetFocusedWindowRecord gives null if it names no window.
    if (list != nullptr && (list->m_Modal == nullptr || list->m_Modal->m_Id == windowID))
        list->m_FocusedWindowId = windowID;
}

void MoveWindow(GUIContext& context, int32_t id, const Rectf& rect)
{
    GUIWindowList* list = context.windows;
    GUIWindowRecord* window = list != nullptr ? list->Find(id) : nullptr;
    if (window == nullptr)
        return;
    const Rectf& r = window->m_Rect;
    // An unchanged rectangle must not set the flag, or the next DoWindow would ignore its caller's
    // rectangle.
    if (!(r.x == rect.x && r.y == rect.y && r.width == rect.width && r.height == rect.height))
    {
        window->m_MovedByCode = true;
        window->m_Rect = rect;
    }
}

Rectf GetWindowRect(GUIContext& context, int32_t id)
{
    GUIWindowList* list = context.windows;
    GUIWindowRecord* window = list != nullptr ? list->Find(id) : nullptr;
    return window != nullptr ? window->m_Rect : Rectf{};
}

Rectf GetWindowsBounds(GUIContext& context)
{
    GUIWindowList* list = context.windows;
    if (list == nullptr)
        return Rectf{};
    Rectf bounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Merges edges rather than sizes: (10, 10, 50, 50) and (40, 0, 100, 20) reach right to 140 and
    // down to 60, which gives (10, 0, 130, 60).
    auto merge = [&bounds](const Rectf& r) {
        const float x = std::min(bounds.x, r.x);
        const float right = std::max(bounds.x + bounds.width, r.x + r.width);
        const float y = std::min(bounds.y, r.y);
        const float bottom = std::max(bounds.y + bounds.height, r.y + r.height);
        bounds = Rectf{x, y, right - x, bottom - y};
    };
    for (const GUIWindowRecord* window : list->m_Ordered)
        merge(window->m_Rect);
    if (list->m_Modal != nullptr)
        merge(list->m_Modal->m_Rect);
    return bounds;
}

// Drops the managed objects but keeps the records, so rectangles, order and control ids last until
// the next DoWindow.
void ReleaseWindowReferences(GUIWindowList& list)
{
    for (GUIWindowRecord* window : list.m_Ordered)
        window->ReleaseReferences();
    if (list.m_Modal != nullptr)
        list.m_Modal->ReleaseReferences();
}

void DestroyGUIWindowList(GUIWindowList* list)
{
    QuarnDelete(list, kMemEditorGui);
}
