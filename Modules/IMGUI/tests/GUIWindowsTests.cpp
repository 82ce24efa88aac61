/*
 * Exercises the GUI window code in two ways: by dispatching whole frames to a behaviour that
 * declares its windows on every event, and by calling the window functions directly on a context.
 * Window functions are looked up in a static map by id through a runner that SetUp installs and
 * TearDown takes out. In the frame tests the windows live in a vector that the behaviour reads
 * through a pointer, so editing the vector between frames changes what is declared next. The
 * checks then read the window list's focus, order, modal and rectangles.
 */
#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/IMGUI/GUIWindows.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <map>

namespace
{
// Window functions by window id; a window whose id is listed has a function.
std::map<int32_t, std::function<void(GUIContext&, GUIWindowRecord&)>> s_Functions;
// Ids in the order their windows were run, one entry for each call, so a window run in two passes
// is listed twice.
std::vector<int32_t> s_Ran;

void RunTestWindow(GUIContext& context, GUIWindowRecord& window)
{
    // Recorded before the lookup, so a window whose function is empty still counts as run.
    s_Ran.push_back(window.m_Id);
    auto it = s_Functions.find(window.m_Id);
    // A listed id may hold an empty function, and calling an empty std::function would throw.
    if (it != s_Functions.end() && it->second)
        it->second(context, window);
}

// Tests for the key and not for the function, so an id mapped to nullptr still has a window
// function, one that does nothing.
bool TestWindowHasFunction(const GUIWindowRecord& window)
{
    return s_Functions.count(window.m_Id) != 0;
}

struct WindowDecl
{
    int32_t id;
    // Both input and output: passed to DoWindow and overwritten with what it returns.
    Rectf rect;
    bool modal;
};

class GUIWindowsTest : public IMGUITest
{
protected:
    void SetUp() override
    {
        IMGUITest::SetUp();
        // The statics outlive a test, so leftovers of the previous one are dropped here.
        s_Functions.clear();
        s_Ran.clear();
        SetGUIWindowFunctionRunner(RunTestWindow, TestWindowHasFunction);
    }
    void TearDown() override
    {
        // The runner is global; leaving it installed would have windows of other fixtures call
        // into this map.
        SetGUIWindowFunctionRunner(nullptr, nullptr);
        s_Functions.clear();
        IMGUITest::TearDown();
    }
    // A behaviour declaring the windows of `windows` on every event and keeping the
    // rectangles it gets back, as scripts do.
    TestOnGUI Declare(std::vector<WindowDecl>* windows)
    {
        return [windows](TestGUIBehaviour&, GUIContext& context, InputEvent&) {
            // By reference, so the returned rectangle lands in the test's vector. With a copy, a
            // dragged window would be declared at its old place on the next event.
            for (WindowDecl& w : *windows)
                w.rect = DoWindow(context, w.id, 0, w.rect, nullptr, GUIContent(), nullptr, nullptr, false, w.modal);
        };
    }
    // Reads display 0's record anew on each call and dereferences its list unchecked, so the tests
    // use it after a frame has declared windows.
    GUIWindowList& Windows() { return *Dispatcher().GetFocusRecord(0)->windows; }
};
} // namespace

TEST_F(GUIWindowsTest, AClickFocusesTheWindowUnderTheMouseAndBringsItToTheFront)
{
    // The windows overlap from 50 to 100. The clicks at (20, 20) and (120, 120) each lie in just
    // one of them, so the hit does not depend on the stacking order.
    std::vector<WindowDecl> windows = {{1, {0, 0, 100, 100}, false}, {2, {50, 50, 100, 100}, false}};
    TestGUIBehaviour behaviour("declares", Declare(&windows));
    behaviour.Join();
    Frame(Key('k'));
    ASSERT_EQ(Windows().m_Ordered.size(), 2u);
    Frame(Mouse(InputEvent::kMouseDown, 20, 20));
    EXPECT_EQ(Windows().GetFocusedWindowID(), 1);
    EXPECT_EQ(Windows().m_Ordered.front()->m_Id, 1);
    EXPECT_EQ(Windows().m_Ordered.front()->m_StackOrder, 0);
    Frame(Mouse(InputEvent::kMouseDown, 120, 120));
    EXPECT_EQ(Windows().GetFocusedWindowID(), 2);
    EXPECT_EQ(Windows().m_Ordered.front()->m_Id, 2);
    // Clicking outside every window takes the focus away.
    Frame(Mouse(InputEvent::kMouseDown, 400, 400));
    EXPECT_EQ(Windows().GetFocusedWindowID(), -1);
}

TEST_F(GUIWindowsTest, WindowsNotDeclaredAgainAreRemovedAtTheNextLayout)
{
    std::vector<WindowDecl> windows = {{1, {0, 0, 10, 10}, false}, {2, {20, 0, 10, 10}, false}};
    TestGUIBehaviour behaviour("declares", Declare(&windows));
    behaviour.Join();
    Frame(Key('k'));
    ASSERT_EQ(Windows().m_Ordered.size(), 2u);
    FocusWindow(Context(), 2);
    // Written straight into the display's list too, so that the removal below has a focus to
    // clear.
    Dispatcher().GetFocusRecord(0)->windows->m_FocusedWindowId = 2;
    // The behaviour reads this same vector, so the next frame declares window 1 alone.
    windows.pop_back();
    Frame(Key('k'));
    ASSERT_EQ(Windows().m_Ordered.size(), 1u);
    EXPECT_EQ(Windows().m_Ordered[0]->m_Id, 1);
    EXPECT_EQ(Windows().GetFocusedWindowID(), -1);
}

TEST_F(GUIWindowsTest, OnlyTheFocusedWindowsFunctionMayDrawKeyboardFocus)
{
    std::vector<WindowDecl> windows = {{1, {0, 0, 100, 100}, false}, {2, {200, 0, 100, 100}, false}};
    TestGUIBehaviour behaviour("declares", Declare(&windows));
    behaviour.Join();
    std::map<int32_t, int32_t> seen;
    auto record = [&seen](GUIContext& context, GUIWindowRecord& window) {
        // A frame also passes through other events; the flag is noted for the repaint, where focus
        // is drawn.
        if (context.GetEvent().type == InputEvent::kRepaint)
            seen[window.m_Id] = context.properties.hasKeyboardFocus;
    };
    s_Functions[1] = record;
    s_Functions[2] = record;
    // x = 250 lies inside window 2 (200 to 300) and outside window 1 (0 to 100).
    Frame(Mouse(InputEvent::kMouseDown, 250, 50));
    ASSERT_EQ(Windows().GetFocusedWindowID(), 2);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 1);
    // Outside the windows the flag is the display's own again.
    EXPECT_EQ(Dispatcher().GetFocusRecord(0)->hasKeyboardFocus, 1);
}

TEST_F(GUIWindowsTest, AModalWindowTakesEveryRoutedEventAndBlocksTheGUIBehindIt)
{
    int clicks = 0;
    // Window 1 and the button below share the same rectangle, which the click at (20, 20) hits;
    // the modal at 200 to 250 is not under the mouse.
    std::vector<WindowDecl> windows = {{1, {0, 0, 100, 100}, false}, {9, {200, 200, 50, 50}, true}};
    s_Functions[1] = nullptr;
    s_Functions[9] = nullptr;
    TestGUIBehaviour behaviour("declares", [&](TestGUIBehaviour& self, GUIContext& context, InputEvent& event) {
        Declare(&windows)(self, context, event);
        static GUIStyle style;
        if (DoButton(context, Rectf{0, 0, 100, 100}, GUIContent(), style))
            ++clicks;
    });
    behaviour.Join();
    Frame(Key('k'));
    ASSERT_TRUE(Windows().HasModalWindow());
    s_Ran.clear();
    // Dispatched without Frame, whose repaint would run windows after the click and add ids behind
    // the one checked below.
    QueueEvent(Mouse(InputEvent::kMouseDown, 20, 20));
    GUIDispatcher::DispatchQueuedEvents();
    // The layout pass calls every window; the click itself goes to the modal only, and
    // the button behind it never sees it.
    ASSERT_FALSE(s_Ran.empty());
    EXPECT_EQ(s_Ran.back(), 9);
    EXPECT_EQ(GetHotControl(), 0);
    EXPECT_EQ(clicks, 0);
    // Focus cannot move to another window while the modal is shown.
    FocusWindow(Context(), 1);
    EXPECT_NE(GetOrCreateGUIWindowList(Context()).GetFocusedWindowID(), 1);
}

TEST_F(GUIWindowsTest, MisuseIsReported)
{
    LogCapture log;
    GUIContext& ctx = Context();
    GUIWindowList& list = GetOrCreateGUIWindowList(ctx);
    DoWindow(ctx, 1, 0, Rectf{0, 0, 10, 10}, nullptr, GUIContent(), nullptr, nullptr, false, true);
    // A second modal is refused: its rectangle comes back unchanged and window 1 stays the modal.
    const Rectf refused = DoWindow(ctx, 2, 0, Rectf{5, 6, 7, 8}, nullptr, GUIContent(), nullptr, nullptr, false, true);
    EXPECT_EQ(refused, (Rectf{5, 6, 7, 8}));
    EXPECT_EQ(log.Count("You cannot show two modal windows at once"), 1);
    DoWindow(ctx, 3, 0, Rectf{0, 0, 10, 10}, nullptr, GUIContent(), nullptr, nullptr, false, false);
    // Window 3 already exists as an ordinary window, so asking for it as modal takes another path,
    // with its own message.
    DoWindow(ctx, 3, 0, Rectf{0, 0, 10, 10}, nullptr, GUIContent(), nullptr, nullptr, false, true);
    EXPECT_EQ(log.Count("Attempting to show modal windows at once; the newer windows will not be modal"), 1);
    EXPECT_EQ(list.m_Modal->m_Id, 1);
    DragWindow(ctx, Rectf{0, 0, 10, 10});
    EXPECT_EQ(log.Count("Dragwindow can only be called within a window callback"), 1);
    // Makes the list look as if a window function were running; DoWindow then refuses and returns
    // an empty rectangle.
    list.m_RunningWindow = list.m_Modal;
    EXPECT_EQ(DoWindow(ctx, 4, 0, Rectf{1, 1, 1, 1}, nullptr, GUIContent(), nullptr, nullptr, false, false), Rectf{});
    EXPECT_EQ(log.Count("GUI Error: You called GUI.Window inside a another window's function. Ensure to call it in a OnGUI code path."), 1);
    list.m_RunningWindow = nullptr;
}

TEST_F(GUIWindowsTest, MovedWindowsKeepTheirRectangleAndBoundsCoverAll)
{
    GUIContext& ctx = Context();
    EXPECT_EQ(GetWindowsBounds(ctx), Rectf{});
    DoWindow(ctx, 1, 0, Rectf{-50, -50, 20, 20}, nullptr, GUIContent(), nullptr, nullptr, false, false);
    // The two windows alone span x -50 to -10 and y -50 to -30. With right and bottom starting at
    // 0, the bounds become 50 by 50.
    DoWindow(ctx, 2, 0, Rectf{-40, -45, 30, 10}, nullptr, GUIContent(), nullptr, nullptr, false, false);
    // Right and bottom edges start at 0, so they never end below it.
    EXPECT_EQ(GetWindowsBounds(ctx), (Rectf{-50, -50, 50, 50}));
    // The move overrides one declaration: the first DoWindow below returns the moved rectangle,
    // the second returns what it was passed.
    MoveWindow(ctx, 1, Rectf{5, 5, 20, 20});
    EXPECT_EQ(DoWindow(ctx, 1, 0, Rectf{-50, -50, 20, 20}, nullptr, GUIContent(), nullptr, nullptr, false, false), (Rectf{5, 5, 20, 20}));
    EXPECT_EQ(DoWindow(ctx, 1, 0, Rectf{-50, -50, 20, 20}, nullptr, GUIContent(), nullptr, nullptr, false, false), (Rectf{-50, -50, 20, 20}));
    EXPECT_EQ(GetWindowRect(ctx, 7), Rectf{});
}

TEST_F(GUIWindowsTest, NewWindowsStartAtOrderMinusOneAndSortFromZero)
{
    GUIContext& ctx = Context();
    DoWindow(ctx, 1, 0, Rectf{}, nullptr, GUIContent(), nullptr, nullptr, false, false);
    DoWindow(ctx, 2, 0, Rectf{}, nullptr, GUIContent(), nullptr, nullptr, false, false);
    GUIWindowList& list = *ctx.windows;
    EXPECT_EQ(list.m_Ordered[0]->m_StackOrder, -1);
    list.Sort();
    EXPECT_EQ(list.m_Ordered[0]->m_StackOrder, 0);
    EXPECT_EQ(list.m_Ordered[1]->m_StackOrder, 1);
    BringWindowToBack(ctx, list.m_Ordered[0]->m_Id);
    // The id is taken before Sort, because bringing a window to the back changes its order value
    // and the list is rearranged by the sort.
    const int32_t back = list.m_Ordered[0]->m_Id;
    list.Sort();
    EXPECT_EQ(list.m_Ordered.back()->m_Id, back);
    BringWindowToFront(ctx, back);
    list.Sort();
    EXPECT_EQ(list.m_Ordered.front()->m_Id, back);
}

TEST_F(GUIWindowsTest, DraggingMovesTheWindowWithTheMouse)
{
    std::vector<WindowDecl> windows = {{1, {10, 10, 100, 50}, false}};
    // The drag area is in the window's own coordinates: on screen it covers x 10 to 110 and y 10
    // to 30, so the press at (15, 15) starts a drag.
    s_Functions[1] = [](GUIContext& context, GUIWindowRecord&) { DragWindow(context, Rectf{0, 0, 100, 20}); };
    TestGUIBehaviour behaviour("declares", Declare(&windows));
    behaviour.Join();
    Frame(Key('k'));
    Frame(Mouse(InputEvent::kMouseDown, 15, 15));
    EXPECT_NE(GetHotControl(), 0);
    // The mouse has moved by (30, 20) since the press, which takes the window from (10, 10) to
    // (40, 30).
    Frame(Mouse(InputEvent::kMouseDrag, 45, 35));
    EXPECT_EQ(Windows().m_Ordered[0]->m_Rect, (Rectf{40, 30, 100, 50}));
    Frame(Mouse(InputEvent::kMouseUp, 45, 35));
    EXPECT_EQ(GetHotControl(), 0);
}

TEST_F(GUIWindowsTest, OrderAndMoveRequestsLeaveTheModalAndUnchangedRectanglesAlone)
{
    GUIContext& ctx = Context();
    const Rectf rect{1, 2, 3, 4};
    DoWindow(ctx, 1, 0, rect, nullptr, GUIContent(), nullptr, nullptr, false, false);
    DoWindow(ctx, 2, 0, rect, nullptr, GUIContent(), nullptr, nullptr, false, false);
    GUIWindowList& list = *ctx.windows;
    list.Sort();

    // Moving to the rectangle it has is no move: the next declaration's rectangle wins.
    MoveWindow(ctx, 1, rect);
    EXPECT_FALSE(list.Find(1)->m_MovedByCode);
    EXPECT_EQ(DoWindow(ctx, 1, 0, Rectf{9, 9, 9, 9}, nullptr, GUIContent(), nullptr, nullptr, false, false), (Rectf{9, 9, 9, 9}));

    // The front window (order 0) goes in front of itself.
    ASSERT_EQ(list.m_Ordered.front()->m_StackOrder, 0);
    const int32_t front = list.m_Ordered.front()->m_Id;
    BringWindowToFront(ctx, front);
    // One less than the front order, 0 - 1, even though the window was already in front; the sort
    // then numbers from 0 again.
    EXPECT_EQ(list.Find(front)->m_StackOrder, -1);
    list.Sort();

    // An ordinary window asked to be modal leaves the ordered list; the modal does not
    // take part in the ordering.
    DoWindow(ctx, 2, 0, rect, nullptr, GUIContent(), nullptr, nullptr, false, true);
    ASSERT_EQ(list.m_Modal, list.Find(2));
    ASSERT_EQ(list.m_Ordered.size(), 1u);
    EXPECT_TRUE(list.m_OrderDirty);
    const int32_t modalOrder = list.m_Modal->m_StackOrder;
    // Cleared so that a later true could come just from the two calls below.
    list.m_OrderDirty = false;
    BringWindowToFront(ctx, 2);
    BringWindowToBack(ctx, 2);
    EXPECT_EQ(list.m_Modal->m_StackOrder, modalOrder);
    EXPECT_FALSE(list.m_OrderDirty);
    // Declared again as an ordinary window, it stays the modal.
    DoWindow(ctx, 2, 0, rect, nullptr, GUIContent(), nullptr, nullptr, false, false);
    EXPECT_EQ(list.m_Modal, list.Find(2));
    EXPECT_EQ(list.m_Ordered.size(), 1u);
}
