/*
 * Runs the immediate-mode GUI of registered behaviours, from queued input events and from repaint
 * requests made for a display. For one event, DispatchEvent lends the display's focus record to
 * its GUIContext, calls behaviours without layout directly, then gives the others a layout pass
 * that sorts them by depth and a second call with the real event. Input goes through the sorted
 * callers from the lowest depth up and painting from the highest down, with the windows worked in
 * between. Afterwards the focus state returns to the record and the event type to the source,
 * which is how the queue loop learns what was used. The caller list and the mouse-used flag live
 * on in the dispatcher after the event.
 */
#include "Modules/IMGUI/GUIDispatcher.h"

#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/objects/MemoryPoolList.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <vector>

namespace
{
// Null before Create and after Destroy; the player loop functions test it, because Destroy leaves
// their table entries in place.
GUIDispatcher* s_Dispatcher = nullptr;
const GUIBehaviourCalls* s_Calls = nullptr;
MemoryPool* s_CallerPool = nullptr;

void CreateGUICallerPool(void*)
{
    if (s_CallerPool != nullptr)
        return;
    s_CallerPool = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "mempoolalloc", int(sizeof(GUICallerNode)), 0x8000, 16);
    RegisterMemoryPool(s_CallerPool);
}

void DestroyGUICallerPool(void*)
{
    if (s_CallerPool == nullptr)
        return;
    s_CallerPool->DeallocateAll();
    QuarnDelete(s_CallerPool, kMemPoolAlloc);
    s_CallerPool = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterCallerPool(CreateGUICallerPool, DestroyGUICallerPool, 1);

// Does nothing for a node outside a list, so callers need not check first.
void UnlinkNode(BehaviourListNode& node)
{
    if (!node.IsInList())
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}

// The list is a ring closed by its head, so inserting before the head appends. The node must be
// unlinked first, or its old neighbours would go on pointing at it.
void AppendNode(BehaviourListNode& head, BehaviourListNode& node)
{
    node.prev = head.prev;
    node.next = &head;
    head.prev->next = &node;
    head.prev = &node;
}

bool IsCallerAlive(int32_t instanceID)
{
    // Id 0 has no object to look up and counts as alive.
    return instanceID == 0 || FindInstanceIDInTable(instanceID) != nullptr;
}

// Tab (9) and back-tab (25) key downs give +1, or -1 with shift; other events 0.
int32_t TabDirection(const InputEvent& event)
{
    if (event.type != InputEvent::kKeyDown || (event.character & ~16u) != 9)
        return 0;
    return (event.modifiers & InputEvent::kShift) != 0 ? -1 : 1;
}

struct LayoutCaller
{
    BehaviourListNode* link;
    // Taken before any layout call runs, so a behaviour's destruction can be noticed without
    // touching its link.
    int32_t instanceID;
};
} // namespace

MemoryPool* GetGUICallerPool()
{
    if (s_CallerPool == nullptr)
        CreateGUICallerPool(nullptr);
    return s_CallerPool;
}

void SetGUIBehaviourCalls(const GUIBehaviourCalls* calls)
{
    s_Calls = calls;
}

const GUIBehaviourCalls& GetGUIBehaviourCalls()
{
    return s_Calls != nullptr ? *s_Calls : GetScriptGUIBehaviourCalls();
}

GUIDispatcher* GetGUIDispatcher()
{
    return s_Dispatcher;
}

// ---- Focus records

namespace
{
// Between events a context holds no window list or name map: the record has them. Ones
// it holds then were made by a script's GUI call outside any event (from Update); the
// record's take their place, so these are freed.
void FreeListsMadeBetweenEvents(GUIContext& context)
{
    DestroyGUIWindowList(context.windows);
    context.windows = nullptr;
    QuarnDelete(context.controlNames, kMemEditorGui);
    context.controlNames = nullptr;
}
} // namespace

// Moves the two lists instead of sharing them: the record's pointers become null, so only the
// context owns them during the event. Whatever the context held is overwritten without being
// freed.
void GUIFocusRecord::LoadInto(GUIContext& context)
{
    context.keyboardControl = keyboardControl;
    context.properties.hasKeyboardFocus = hasKeyboardFocus;
    context.windows = windows;
    context.controlNames = controlNames;
    windows = nullptr;
    controlNames = nullptr;
}

// The reverse move. It must follow LoadInto once the event is done, or the lists would stay in the
// context and be freed as leftovers at the next outermost event.
void GUIFocusRecord::StoreFrom(GUIContext& context)
{
    keyboardControl = context.keyboardControl;
    hasKeyboardFocus = context.properties.hasKeyboardFocus;
    windows = context.windows;
    controlNames = context.controlNames;
    context.windows = nullptr;
    context.controlNames = nullptr;
}

void GUIFocusRecord::FinishEvent()
{
    if (windows != nullptr)
        ReleaseWindowReferences(*windows);
}

void GUIFocusRecord::Destroy()
{
    QuarnDelete(controlNames, kMemEditorGui);
    controlNames = nullptr;
    DestroyGUIWindowList(windows);
    windows = nullptr;
}

// ---- Life

GUIDispatcher::GUIDispatcher()
{
    // An empty ring is a head linked to itself, which is what the emptiness tests compare against.
    m_Behaviours.prev = m_Behaviours.next = &m_Behaviours;
    for (int32_t d = 0; d < kGUIDisplayCount; ++d)
        m_LastEvent[d] = InputEvent(0);
}

GUIDispatcher::~GUIDispatcher()
{
    for (int32_t d = kGUIDisplayCount - 1; d >= 0; --d)
        m_Focus[d].Destroy();
    ReleaseCallers();
    // The behaviours keep their links; they leave the list here.
    while (m_Behaviours.next != &m_Behaviours)
        UnlinkNode(*m_Behaviours.next);
}

void SuppressOnGUIBeforeUnload()
{
    GetSharedGUIState().onGUISuppressed = true;
}

void ResumeOnGUI()
{
    GetSharedGUIState().onGUISuppressed = false;
}

void GUIDispatcher::Create()
{
    PlayerLoopTable[55] = GUIDispatcher::DispatchQueuedEvents;
    PlayerLoopTable[kPlayerLoopHookImmediateGui] = RepaintGUIForHookDisplay;
    if (s_Dispatcher == nullptr)
        s_Dispatcher = QUARN_NEW(GUIDispatcher, kMemEditorGui)();
    GetGlobalCallbacks().beforeDomainUnload.Register(SuppressOnGUIBeforeUnload);
    GetGlobalCallbacks().domainReloaded.Register(ResumeOnGUI);
    for (int32_t d = 0; d < kGUIDisplayCount; ++d)
        CreateGUIContext(d);
}

void GUIDispatcher::Destroy()
{
    // Contexts go before the shared state, since they hold a pointer to it.
    for (int32_t d = 0; d < kGUIDisplayCount; ++d)
        DestroyGUIContext(d);
    if (s_Dispatcher != nullptr)
    {
        QuarnDelete(s_Dispatcher, kMemEditorGui);
        s_Dispatcher = nullptr;
    }
    GetGlobalCallbacks().beforeDomainUnload.Unregister(SuppressOnGUIBeforeUnload);
    GetGlobalCallbacks().domainReloaded.Unregister(ResumeOnGUI);
    DestroyGUIContentRecords();
    DestroySharedGUIState();
}

void GUIDispatcher::AddBehaviour(BehaviourListNode& link)
{
    if (&link == &m_Behaviours)
        return;
    // Unlinking first means that adding a behaviour again moves it to the end instead of linking
    // it twice.
    UnlinkNode(link);
    AppendNode(m_Behaviours, link);
}

size_t GUIDispatcher::GetBehaviourCount() const
{
    size_t count = 0;
    // Walks the list in linear time. During the behaviour pass of an event, the links still
    // waiting for their turn are not counted.
    for (const BehaviourListNode* node = m_Behaviours.next; node != &m_Behaviours; node = node->next)
        ++count;
    return count;
}

// ---- Accessors

void GUIDispatcher::NoteInputTime(const InputEvent& event)
{
    if (event.type == InputEvent::kMouseDown || event.type == InputEvent::kMouseUp || event.type == InputEvent::kKeyDown)
        TouchInputTime(event.displayIndex);
}

void GUIDispatcher::TouchInputTime(int32_t display)
{
    if (display < 0 || display >= kGUIDisplayCount)
        return;
    const TimeManager* time = GetTimeManagerPtr();
    m_LastInputTime[display] = time != nullptr ? float(time->GetRealtime()) : 0.0f;
}

float GUIDispatcher::GetLastInputTime(int32_t display) const
{
    return display >= 0 && display < kGUIDisplayCount ? m_LastInputTime[display] : 0.0f;
}

bool GUIDispatcher::GetWindowsAteLastEvent(int32_t display) const
{
    return display >= 0 && display < kGUIDisplayCount && m_WindowsAteLastEvent[display];
}

void GUIDispatcher::SetWindowsAteLastEvent(bool flag, int32_t display)
{
    if (display >= 0 && display < kGUIDisplayCount)
        m_WindowsAteLastEvent[display] = flag;
}

GUIFocusRecord* GUIDispatcher::GetFocusRecord(int32_t display)
{
    // While an event is being dispatched on the display, the record's list pointers are null
    // because the context has them.
    return display >= 0 && display < kGUIDisplayCount ? &m_Focus[display] : nullptr;
}

// ---- Callers

void GUIDispatcher::ReleaseCallers()
{
    for (GUICallerNode* node = m_CallersHead; node != nullptr;)
    {
        // Read before the node is given back to the pool. The destructor is called by hand because
        // the nodes are built by placement new in pool memory.
        GUICallerNode* next = node->next;
        node->~GUICallerNode();
        GetGUICallerPool()->Deallocate(node);
        node = next;
    }
    m_CallersHead = m_CallersTail = nullptr;
}

void GUIDispatcher::InsertCallerSorted(GUICallerNode* node)
{
    // Stable: a node goes after every node of equal or lower depth.
    GUICallerNode* after = m_CallersTail;
    // Searching from the tail finds the place: adding depth 0 to depths 0, 0, 1 steps over the 1
    // and stops at the second 0, giving 0, 0, 0, 1 with the new node third.
    while (after != nullptr && after->depth > node->depth)
        after = after->previous;
    node->previous = after;
    node->next = after != nullptr ? after->next : m_CallersHead;
    if (node->next != nullptr)
        node->next->previous = node;
    else
        m_CallersTail = node;
    if (after != nullptr)
        after->next = node;
    else
        m_CallersHead = node;
}

// ---- Dispatch

void GUIDispatcher::DispatchQueuedEvents()
{
    GUIDispatcher* dispatcher = s_Dispatcher;
    if (dispatcher == nullptr)
        return;
    InputEventQueue& queue = GetInputEventQueue();
    // Remembered even for mouse moves, which are not dispatched below, so that a later repaint
    // starts from the newest event. A display with nothing queued keeps its earlier one.
    for (int32_t d = 0; d < kGUIDisplayCount; ++d)
        if (InputEvent* last = queue.FindLastForDisplay(d))
            dispatcher->m_LastEvent[d] = *last;

    dynamic_array<int32_t> used(kMemDynamicArray);
    for (size_t i = 0; i < queue.Count(); ++i)
    {
        InputEvent copy(queue.At(i));
        if (copy.type == InputEvent::kMouseMove)
            continue;
        // A display outside 0..7 has no context; such an event is not dispatched.
        if (copy.displayIndex < 0 || copy.displayIndex >= kGUIDisplayCount)
            continue;
        dispatcher->NoteInputTime(copy);
        dispatcher->DispatchEvent(copy, true);
        if (copy.type == InputEvent::kUsed)
            used.push_back(int32_t(i));
    }
    // Erased from the back so that the remaining indices stay right: with 1 and 3 used, removing 3
    // first leaves event 1 in its place.
    for (size_t i = used.size(); i-- > 0;)
        queue.EraseAt(size_t(used[i]));
}

void GUIDispatcher::RepaintDisplay(int32_t display)
{
    if (display < 0 || display >= kGUIDisplayCount)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    // A repaint borrows the display's last event for its other fields, such as the mouse position.
    InputEvent event(m_LastEvent[display]);
    event.displayIndex = display;
    event.type = InputEvent::kRepaint;
    DispatchRepaint(event);
}

void RepaintGUIForDisplay(int32_t display)
{
    if (s_Dispatcher != nullptr)
        s_Dispatcher->RepaintDisplay(display);
}

void RepaintGUIForHookDisplay()
{
    RepaintGUIForDisplay(GetImmediateGuiHookDisplay());
}

void GUIDispatcher::DispatchEvent(InputEvent& sourceEvent, bool inputMode)
{
    const int32_t d = sourceEvent.displayIndex;
    GUIContext* ctx = GetGUIContext(d);
    if (ctx == nullptr)
        return;
    const GUIBehaviourCalls& calls = GetGUIBehaviourCalls();
    ctx->SetEvent(sourceEvent);
    // An event dispatched inside another (a script that renders the screen from its
    // OnGUI repaints the GUI) finds the outer event's lists in the context: they stay.
    if (GetGUIDisplayStackDepth() == 0)
        FreeListsMadeBetweenEvents(*ctx);
    PushGUIDisplay(d);
    m_Focus[d].LoadInto(*ctx);
    ctx->pixelsPerPoint = 1.0f;

    // Needed on every way out after LoadInto, together with PopGUIDisplay.
    auto finish = [&]() {
        m_Focus[d].StoreFrom(*ctx);
        m_Focus[d].FinishEvent();
    };

    if (m_Behaviours.next == &m_Behaviours)
    {
        finish();
        m_MouseUsed = false;
        PopGUIDisplay();
        return;
    }

    InputEvent& event = ctx->GetEvent();
    if (const ScreenManager* screen = GetScreenManagerPtr())
        if (screen->GetCursorLockState() == 1)
            event.mousePosition = Vector2f(-10000.0f, -10000.0f);
    // Read now because the type is switched to layout below and may be set to used by the calls.
    const int32_t tabDirection = TabDirection(event);

    // The behaviour pass: each link goes back to the list before its call, so a
    // behaviour leaving or joining during its call leaves a sound list, and those
    // added meanwhile wait for the next event.
    std::vector<LayoutCaller> layoutCallers;
    bool handled = false;
    {
        BehaviourListNode pending;
        pending.prev = pending.next = &pending;
        if (m_Behaviours.next != &m_Behaviours)
        {
            // The whole ring is moved to a local head at once. Both end nodes must point at the
            // new head, or the loop would never meet its end condition.
            pending.next = m_Behaviours.next;
            pending.prev = m_Behaviours.prev;
            pending.next->prev = &pending;
            pending.prev->next = &pending;
            m_Behaviours.prev = m_Behaviours.next = &m_Behaviours;
        }
        while (pending.next != &pending)
        {
            BehaviourListNode& link = *pending.next;
            UnlinkNode(link);
            AppendNode(m_Behaviours, link);
            // One bit per display: display 2 tests the mask value 4.
            if ((calls.getDisplayMask(link) & (1u << uint32_t(d))) == 0)
                continue;
            if (!calls.usesGUILayout(link))
            {
                // Once one of these handles the event the rest are not called, but the walk goes
                // on so that their links return to the list and layout callers are still
                // collected.
                if (!handled)
                    handled = calls.handleGUIEvent(link, 0, 0, d);
            }
            else
            {
                layoutCallers.push_back(LayoutCaller{&link, calls.getInstanceID(link)});
            }
        }
    }

    const bool hasModal = ctx->windows != nullptr && ctx->windows->HasModalWindow();
    // The nodes of the previous event are kept until here. Without layout callers the list then
    // stays empty, and the steps below test for that.
    ReleaseCallers();

    if (!layoutCallers.empty())
    {
        const uint64_t savedType = event.type;
        event.type = InputEvent::kLayout;
        BeginWindows(*ctx, true, !hasModal);
        for (const LayoutCaller& caller : layoutCallers)
        {
            if (IsCallerAlive(caller.instanceID))
                calls.handleGUIEvent(*caller.link, 1, 0, d);
            GUICallerNode* node = new (GetGUICallerPool()->Allocate()) GUICallerNode();
            // Read after the call, as a script may set its depth while it runs. A caller found
            // dead still gets a node, and callAlive skips it later.
            node->depth = ctx->properties.depth;
            node->link = caller.link;
            node->instanceID = caller.instanceID;
            InsertCallerSorted(node);
        }
        ctx->clip.BeginPass(event);
        EndWindows(*ctx, !hasModal);
        ctx->clip.EndPass(event);
        event.type = savedType;
    }

    auto callAlive = [&](GUICallerNode* node) {
        // A behaviour destroyed during the event is skipped.
        if (!IsCallerAlive(node->instanceID))
            return false;
        return calls.handleGUIEvent(*node->link, 1, 0, d);
    };

    if (inputMode)
    {
        // Carries the flag over from earlier events; it stays set until a repaint clears it.
        ctx->mouseUsed = m_MouseUsed ? 1 : 0;
        if (m_CallersHead != nullptr && !handled)
        {
            bool windowsDone = false;
            for (GUICallerNode* node = m_CallersHead; node != nullptr; node = node->next)
            {
                // Without a modal window, the windows take their turn around the first caller of
                // depth above 0, or the last caller if there is none: for depths 0, 1, 2 that is
                // the second. A modal window moves the turn to the first caller.
                const bool windowsTurn = !windowsDone && (hasModal ? node == m_CallersHead : node->next == nullptr || node->depth > 0);
                if (windowsTurn)
                    BeginWindows(*ctx, true, !hasModal);
                handled = callAlive(node);
                if (windowsTurn)
                {
                    // Comes before the break, so a BeginWindows is matched even when the caller
                    // handled the event.
                    EndWindows(*ctx, !hasModal);
                    windowsDone = true;
                }
                if (handled)
                    break;
            }
        }
        // A mouse down that no caller handled drops keyboard focus. The source event is tested
        // because its type is still the original one, while the context's may have become used.
        if (!handled && sourceEvent.type == InputEvent::kMouseDown)
            ctx->keyboardControl = 0;
        if (sourceEvent.type < InputEvent::kMouseMove)
            ctx->mouseUsed = (ctx->mouseUsed != 0 || handled) ? 1 : 0;
    }
    else
    {
        ctx->mouseUsed = 0;
        m_MouseUsed = false;
        BeginWindows(*ctx, true, !hasModal);
        // Backmost first; callers of equal depth keep their registration order.
        std::vector<GUICallerNode*> order;
        // Walks groups of equal depth from the tail. For callers a and b at depth 0 and c at depth
        // 1, the order is c, a, b.
        for (GUICallerNode* groupEnd = m_CallersTail; groupEnd != nullptr;)
        {
            GUICallerNode* groupStart = groupEnd;
            while (groupStart->previous != nullptr && groupStart->previous->depth == groupEnd->depth)
                groupStart = groupStart->previous;
            for (GUICallerNode* node = groupStart; node != groupEnd->next; node = node->next)
                order.push_back(node);
            groupEnd = groupStart->previous;
        }
        bool windowsPainted = false;
        for (size_t i = 0; i < order.size(); ++i)
        {
            callAlive(order[i]);
            const GUICallerNode* successor = i + 1 < order.size() ? order[i + 1] : nullptr;
            // Windows are painted over callers of depth 1 and more and under those below 1 that
            // follow. In the order c, a, b above, that is right after c.
            if (!windowsPainted && (successor == nullptr || successor->depth < 1))
            {
                ctx->clip.BeginPass(event);
                EndWindows(*ctx, !hasModal);
                ctx->clip.EndPass(event);
                windowsPainted = true;
            }
        }
        // Done after the callers and the other windows, so the modal window is painted on top.
        if (hasModal)
        {
            ctx->clip.BeginPass(event);
            FinishModalWindow(*ctx);
            ctx->clip.EndPass(event);
        }
    }

    if (!handled && tabDirection != 0 && m_CallersHead != nullptr)
    {
        std::vector<ObjectGUIState*> states;
        // A focused window keeps tabbing inside itself; otherwise focus moves through the callers'
        // states in depth order, lowest first.
        if (ObjectGUIState* window = GetFocusedWindow(*ctx))
            states.push_back(window);
        else
            for (GUICallerNode* node = m_CallersHead; node != nullptr; node = node->next)
                states.push_back(calls.getGUIState(*node->link));
        ctx->CycleFocus(states.data(), states.size(), tabDirection > 0);
    }

    // Has to follow the tab step, so that the keyboard control it chose is saved in the record.
    finish();
    m_MouseUsed = ctx->mouseUsed != 0;
    if (m_MouseUsed)
        InvokeSetMouseMoved();
    // Lets DispatchQueuedEvents see a used event and remove it from the queue.
    sourceEvent.type = event.type;
    PopGUIDisplay();
}
