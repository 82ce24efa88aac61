#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/input/InputEventQueue.h"

namespace
{
// A button at (10, 10, 100, 30); clicks counted.
TestOnGUI Button(int* clicks, Rectf rect = Rectf{10.0f, 10.0f, 100.0f, 30.0f})
{
    return [clicks, rect](TestGUIBehaviour&, GUIContext& context, InputEvent&) {
        static GUIStyle style;
        if (DoButton(context, rect, GUIContent(), style))
            ++*clicks;
    };
}

// Asks for one focusable control id per entry of the hint list.
TestOnGUI FocusableControls(std::vector<int32_t>* ids, int count)
{
    return [ids, count](TestGUIBehaviour&, GUIContext& context, InputEvent&) {
        ids->clear();
        for (int i = 0; i < count; ++i)
            ids->push_back(context.GetControlID(42, 1));
    };
}
} // namespace

using GUIDispatcherTest = IMGUITest;

TEST_F(GUIDispatcherTest, WithoutBehavioursEventsStayQueuedUnchangedAndTheMouseIsNotUsed)
{
    QueueEvent(Mouse(InputEvent::kMouseDown, 5.0f, 5.0f));
    QueueEvent(Key('a'));
    GUIDispatcher::DispatchQueuedEvents();
    ASSERT_EQ(GetInputEventQueue().Count(), 2u);
    EXPECT_EQ(GetInputEventQueue().At(0).type, uint64_t(InputEvent::kMouseDown));
    EXPECT_EQ(GetInputEventQueue().At(0).mousePosition, Vector2f(5.0f, 5.0f));
    EXPECT_EQ(GetInputEventQueue().At(1).character, 'a');
    EXPECT_FALSE(Dispatcher().GetMouseUsed());
    EXPECT_EQ(GetGUIDisplayStackDepth(), 0);
}

TEST_F(GUIDispatcherTest, MouseMovesAreNotDispatchedDragsAre)
{
    TestGUIBehaviour behaviour("b", nullptr);
    behaviour.Join();
    QueueEvent(Mouse(InputEvent::kMouseMove, 1.0f, 1.0f));
    QueueEvent(Mouse(InputEvent::kMouseDrag, 2.0f, 2.0f));
    GUIDispatcher::DispatchQueuedEvents();
    // Layout then the drag itself; never the move.
    ASSERT_EQ(behaviour.calls.size(), 2u);
    EXPECT_EQ(behaviour.calls[0].first, uint64_t(InputEvent::kLayout));
    EXPECT_EQ(behaviour.calls[1].first, uint64_t(InputEvent::kMouseDrag));
}

TEST_F(GUIDispatcherTest, UsedEventsLeaveTheQueueTheOthersKeepTheirOrder)
{
    int clicks = 0;
    TestGUIBehaviour behaviour("button", Button(&clicks));
    behaviour.Join();
    QueueEvent(Key('x'));
    QueueEvent(Mouse(InputEvent::kMouseDown, 20.0f, 20.0f));
    QueueEvent(Key('y'));
    QueueEvent(Mouse(InputEvent::kMouseUp, 20.0f, 20.0f));
    QueueEvent(Mouse(InputEvent::kMouseDown, 500.0f, 500.0f));
    GUIDispatcher::DispatchQueuedEvents();
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(GetInputEventQueue().Count(), 3u);
    EXPECT_EQ(GetInputEventQueue().At(0).character, 'x');
    EXPECT_EQ(GetInputEventQueue().At(1).character, 'y');
    EXPECT_EQ(GetInputEventQueue().At(2).mousePosition, Vector2f(500.0f, 500.0f));
    EXPECT_TRUE(Dispatcher().GetMouseUsed());
}

TEST_F(GUIDispatcherTest, DisplayMasksChooseTheBehavioursOfADisplay)
{
    struct Case
    {
        uint32_t mask;
        int32_t display;
        bool called;
    };
    const Case cases[] = {{1, 0, true}, {1, 1, false}, {2, 1, true}, {2, 0, false}, {0x80, 7, true}, {0x7F, 7, false}};
    for (const Case& c : cases)
    {
        TestGUIBehaviour behaviour("b", nullptr);
        behaviour.displayMask = c.mask;
        behaviour.Join();
        Frame(Key('k', 0, c.display));
        EXPECT_EQ(!behaviour.calls.empty(), c.called) << "mask " << c.mask << " display " << c.display;
        GetInputEventQueue().Clear();
    }
}

TEST_F(GUIDispatcherTest, InputGoesFrontmostFirstRepaintBackmostFirstWithTheWindowsBetween)
{
    std::vector<std::string> journal;
    auto depth = [](int32_t value) {
        return [value](TestGUIBehaviour&, GUIContext& context, InputEvent&) { context.properties.depth = value; };
    };
    TestGUIBehaviour back("depth5", depth(5));
    TestGUIBehaviour front("depth0", depth(0));
    TestGUIBehaviour alsoFront("depth0b", depth(0));
    for (TestGUIBehaviour* b : {&back, &front, &alsoFront})
    {
        b->journal = &journal;
        b->Join();
    }
    QueueEvent(Key('k'));
    GUIDispatcher::DispatchQueuedEvents();
    // Layout in registration order, then input by ascending depth, equal depths in order.
    EXPECT_EQ(journal, (std::vector<std::string>{"depth5", "depth0", "depth0b", "depth0", "depth0b", "depth5"}));
    journal.clear();
    Repaint();
    EXPECT_EQ(journal, (std::vector<std::string>{"depth5", "depth0", "depth0b", "depth5", "depth0", "depth0b"}));
}

TEST_F(GUIDispatcherTest, AClickOnNothingTakesTheKeyboardFocusAway)
{
    int clicks = 0;
    TestGUIBehaviour behaviour("button", Button(&clicks));
    behaviour.Join();
    Context().keyboardControl = 77;
    Dispatcher().GetFocusRecord(0)->keyboardControl = 77;
    Frame(Mouse(InputEvent::kMouseDown, 300.0f, 300.0f));
    EXPECT_EQ(Dispatcher().GetFocusRecord(0)->keyboardControl, 0);
    // A click the button takes keeps it.
    Dispatcher().GetFocusRecord(0)->keyboardControl = 77;
    Frame(Mouse(InputEvent::kMouseDown, 20.0f, 20.0f));
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(GetHotControl(), 0);
    EXPECT_EQ(Dispatcher().GetFocusRecord(0)->keyboardControl, 77);
}

TEST_F(GUIDispatcherTest, AWindowListAndControlNamesMadeBetweenEventsGiveWayToTheFocusRecordsAndAreFreed)
{
    // A script's GUI call outside any event (from Update) gives the context a window
    // list and a name map of its own; the next event takes the record's in their place
    // and frees these: the GUI's memory is back where it was once the record's go too.
    GUIFocusRecord& focus = *Dispatcher().GetFocusRecord(0);
    int clicks = 0;
    TestGUIBehaviour button("button", Button(&clicks));
    button.calls.reserve(256); // its journal does not grow while the memory is compared
    MemoryManager& memory = GetMemoryManager();
    for (bool recordHasLists : {false, true})
        for (bool withBehaviour : {false, true})
        {
            if (withBehaviour)
                button.Join();
            Frame(Key('a'));
            const uint64_t before = memory.GetTotalAllocatedMemory();
            GUIWindowList* kept = nullptr;
            if (recordHasLists)
            {
                kept = QUARN_NEW(GUIWindowList, kMemEditorGui)();
                focus.windows = kept;
                focus.controlNames = QUARN_NEW(GUIControlNameMap, kMemEditorGui)();
                focus.controlNames->Set("kept", 3, -1);
            }
            GetOrCreateGUIWindowList(Context());
            Context().AddNamedControl("stray", 7, -1);
            Frame(Key('a'));
            EXPECT_EQ(focus.windows, kept) << recordHasLists << withBehaviour;
            GUIControlNameValue value;
            EXPECT_EQ(focus.controlNames != nullptr && focus.controlNames->Find("kept", value), recordHasLists);
            EXPECT_FALSE(focus.controlNames != nullptr && focus.controlNames->Find("stray", value));
            EXPECT_EQ(Context().windows, nullptr);
            focus.Destroy();
            EXPECT_EQ(memory.GetTotalAllocatedMemory(), before) << recordHasLists << withBehaviour;
            if (withBehaviour)
                button.Leave();
        }
}

TEST_F(GUIDispatcherTest, TabAndShiftTabMoveTheKeyboardControlAcrossBehaviours)
{
    std::vector<int32_t> firstIds, secondIds;
    TestGUIBehaviour first("first", FocusableControls(&firstIds, 2));
    TestGUIBehaviour second("second", FocusableControls(&secondIds, 1));
    first.Join();
    second.Join();
    Repaint();
    ASSERT_EQ(firstIds.size(), 2u);
    GUIFocusRecord& focus = *Dispatcher().GetFocusRecord(0);
    struct Step
    {
        uint16_t character;
        int32_t modifiers;
        int32_t expected;
    };
    const Step steps[] = {
        {9, 0, firstIds[0]},  // nothing focused: the first object's first control
        {9, 0, firstIds[1]},
        {9, 0, secondIds[0]}, // on to the next object
        {9, 0, firstIds[0]},  // and round
        {9, InputEvent::kShift, secondIds[0]},
        {25, InputEvent::kShift, firstIds[1]},
    };
    for (const Step& step : steps)
    {
        Frame(Key(step.character, step.modifiers));
        EXPECT_EQ(focus.keyboardControl, step.expected) << "character " << step.character;
    }
}

TEST_F(GUIDispatcherTest, TabOverThreeObjectsGoesStraightToTheOnlyFocusableOne)
{
    std::vector<int32_t> none1, none2, last;
    TestGUIBehaviour a("a", FocusableControls(&none1, 0));
    TestGUIBehaviour b("b", FocusableControls(&none2, 0));
    TestGUIBehaviour c("c", FocusableControls(&last, 2));
    for (TestGUIBehaviour* x : {&a, &b, &c})
        x->Join();
    Frame(Key(9));
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(Dispatcher().GetFocusRecord(0)->keyboardControl, last[0]);
}

TEST_F(GUIDispatcherTest, ABehaviourDisablingItselfLeavesTheListAndThePassGoesOn)
{
    TestGUIBehaviour second("second", nullptr, false);
    TestGUIBehaviour first("first",
        [](TestGUIBehaviour& self, GUIContext&, InputEvent&) { self.Leave(); }, false);
    first.Join();
    second.Join();
    Frame(Key('k'));
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u); // the key and the repaint
    EXPECT_EQ(Dispatcher().GetBehaviourCount(), 1u);
}

TEST_F(GUIDispatcherTest, NonLayoutBehavioursAfterOneThatUsedTheEventAreNotCalled)
{
    int clicks = 0;
    TestGUIBehaviour button("button", Button(&clicks), false);
    TestGUIBehaviour later("later", nullptr, false);
    button.Join();
    later.Join();
    QueueEvent(Mouse(InputEvent::kMouseDown, 20.0f, 20.0f));
    GUIDispatcher::DispatchQueuedEvents();
    EXPECT_EQ(button.calls.size(), 1u);
    EXPECT_TRUE(later.calls.empty());
}

TEST_F(GUIDispatcherTest, AnOnGUIThatThrowsLeavesTheClipStackEmptyAndTheScopeEnded)
{
    for (bool handled : {false, true})
    {
        TestGUIBehaviour thrower("thrower", [](TestGUIBehaviour&, GUIContext& context, InputEvent& event) {
            context.clip.Push(event, Rectf{0.0f, 0.0f, 50.0f, 50.0f}, Vector2f(), Vector2f(), false);
            context.clip.Push(event, Rectf{5.0f, 5.0f, 10.0f, 10.0f}, Vector2f(), Vector2f(), false);
        });
        thrower.throws = true;
        thrower.exceptionHandled = handled;
        thrower.Join();
        Frame(Key('k'));
        EXPECT_EQ(Context().clip.GetCount(), 0) << handled;
        EXPECT_EQ(Context().onGUIDepth, 0) << handled;
        EXPECT_EQ(Context().objectState, nullptr) << handled;
        GetInputEventQueue().Clear();
    }
}

TEST_F(GUIDispatcherTest, SuppressedOnGUIRunsNothing)
{
    TestGUIBehaviour behaviour("b", nullptr);
    behaviour.Join();
    SuppressOnGUIBeforeUnload();
    Frame(Key('k'));
    EXPECT_TRUE(behaviour.calls.empty());
    ResumeOnGUI();
    Frame(Key('k'));
    EXPECT_FALSE(behaviour.calls.empty());
}

TEST_F(GUIDispatcherTest, EventsOfADisplayOutsideTheEightAreNotDispatched)
{
    TestGUIBehaviour behaviour("b", nullptr);
    behaviour.displayMask = 0xFFFFFFFFu;
    behaviour.Join();
    QueueEvent(Key('k', 0, 9));
    QueueEvent(Key('k', 0, -1));
    GUIDispatcher::DispatchQueuedEvents();
    EXPECT_TRUE(behaviour.calls.empty());
    EXPECT_EQ(GetInputEventQueue().Count(), 2u);
}

TEST_F(GUIDispatcherTest, RepaintUsesTheNewestEventOfTheDisplayAsItsTemplate)
{
    Vector2f seen;
    TestGUIBehaviour behaviour("b", [&seen](TestGUIBehaviour&, GUIContext&, InputEvent& event) {
        if (event.type == InputEvent::kRepaint)
            seen = event.mousePosition;
    });
    behaviour.Join();
    QueueEvent(Mouse(InputEvent::kMouseMove, 3.0f, 4.0f));
    QueueEvent(Mouse(InputEvent::kMouseMove, 30.0f, 40.0f));
    GUIDispatcher::DispatchQueuedEvents();
    Repaint();
    EXPECT_EQ(seen, Vector2f(30.0f, 40.0f));
}

namespace
{
class LockedCursorScreen final : public ScreenManager
{
public:
    int32_t GetCursorLockState() const override { return 1; }
    int32_t GetWidth() const override { return 320; }
    int32_t GetHeight() const override { return 240; }
};
} // namespace

TEST_F(GUIDispatcherTest, WithTheCursorLockedNoControlIsUnderTheMouse)
{
    ASSERT_EQ(GetScreenManagerPtr(), nullptr);
    SetScreenManager(new LockedCursorScreen);
    int clicks = 0;
    std::vector<Vector2f> seen;
    TestGUIBehaviour behaviour("button", [&](TestGUIBehaviour& self, GUIContext& context, InputEvent& event) {
        seen.push_back(event.mousePosition);
        Button(&clicks)(self, context, event);
    });
    behaviour.Join();
    Frame(Mouse(InputEvent::kMouseDown, 20, 20));
    Frame(Mouse(InputEvent::kMouseUp, 20, 20));
    SetScreenManager(nullptr);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(GetHotControl(), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), Vector2f(-10000.0f, -10000.0f));
}
