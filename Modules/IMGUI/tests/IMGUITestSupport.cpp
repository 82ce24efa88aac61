/*
 * Runs C++ functions as OnGUI bodies, so that GUI tests can drive the real dispatcher without
 * scripts. A queued input event is dispatched through kTestCalls to HandleTestGUIEvent, which
 * wraps the behaviour in a NativeOnGUIBody and hands that to RunOnGUIScope. The body records the
 * call, then runs the test's function. The fixture builds and destroys the dispatcher around each
 * test, and a behaviour receives events only between Join and Leave.
 */
#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Runtime/input/InputEventQueue.h"

namespace
{
TestGUIBehaviour& Of(BehaviourListNode& link)
{
    // The cast holds only while link is the first member of TestGUIBehaviour and the node really
    // sits inside one; a member placed before it would shift every access.
    return *reinterpret_cast<TestGUIBehaviour*>(&link);
}

// The native counterpart of a script's OnGUI call.
class NativeOnGUIBody final : public GUIScopeBody
{
public:
    NativeOnGUIBody(TestGUIBehaviour& behaviour, int32_t display, int32_t layoutMode)
        : m_Behaviour(behaviour), m_Display(display), m_LayoutMode(layoutMode)
    {
    }
    void BeginGUI() override {}
    bool Run() override
    {
        GUIContext& context = *GetGUIContext(m_Display);
        // Recorded before the test's function runs, so even a call that ends as a throw leaves its
        // entry, with the event type as it was before the function could change it.
        m_Behaviour.calls.emplace_back(context.GetEvent().type, m_LayoutMode);
        if (m_Behaviour.journal != nullptr)
            m_Behaviour.journal->push_back(m_Behaviour.name);
        if (m_Behaviour.onGUI)
            m_Behaviour.onGUI(m_Behaviour, context, context.GetEvent());
        // False stands for a script exception, reported after the body has had its effects.
        // Whether it counts as handled is a separate switch, read by EndGUIFromException.
        return !m_Behaviour.throws;
    }
    bool EndGUIFromException() override { return m_Behaviour.exceptionHandled; }
    void LogException() override {}
    void EndGUI() override {}

private:
    TestGUIBehaviour& m_Behaviour;
    int32_t m_Display;
    int32_t m_LayoutMode;
};

bool HandleTestGUIEvent(BehaviourListNode& link, int32_t layoutMode, int32_t, int32_t display)
{
    TestGUIBehaviour& behaviour = Of(link);
    NativeOnGUIBody body(behaviour, display, layoutMode);
    return RunOnGUIScope(display, &behaviour.state, body);
}

bool TestUsesLayout(BehaviourListNode& link)
{
    return Of(link).usesLayout;
}

ObjectGUIState* TestGUIState(BehaviourListNode& link)
{
    return &Of(link).state;
}

uint32_t TestDisplayMask(BehaviourListNode& link)
{
    return Of(link).displayMask;
}

int32_t TestInstanceID(BehaviourListNode& link)
{
    return Of(link).instanceID;
}

const GUIBehaviourCalls kTestCalls = {HandleTestGUIEvent, TestUsesLayout, TestGUIState, TestDisplayMask, TestInstanceID};

void UnlinkTestNode(BehaviourListNode& node)
{
    // Leave may be called by a test and again by the destructor; a node that is already out
    // returns here instead of following null neighbours.
    if (!node.IsInList())
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}
} // namespace

TestGUIBehaviour::~TestGUIBehaviour()
{
    Leave();
}

void TestGUIBehaviour::Join()
{
    GetGUIDispatcher()->AddBehaviour(link);
}

void TestGUIBehaviour::Leave()
{
    UnlinkTestNode(link);
}

void IMGUITest::SetUp()
{
    GetInputEventQueue().Clear();
    GUIDispatcher::Create();
    SetGUIBehaviourCalls(&kTestCalls);
}

void IMGUITest::TearDown()
{
    // Takes down what SetUp built, in reverse order, and empties the queue so that leftover events
    // do not reach the next test.
    SetGUIBehaviourCalls(nullptr);
    GUIDispatcher::Destroy();
    GetInputEventQueue().Clear();
}

InputEvent IMGUITest::Mouse(uint64_t type, float x, float y, int32_t display)
{
    InputEvent event(display);
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    return event;
}

InputEvent IMGUITest::Key(uint16_t character, int32_t modifiers, int32_t display)
{
    InputEvent event(display);
    event.type = InputEvent::kKeyDown;
    event.character = character;
    event.modifiers = modifiers;
    return event;
}

void IMGUITest::Frame(const InputEvent& event)
{
    // The event must be queued before the dispatch, and the repaint goes to the event's own
    // display, so an event for display 2 repaints display 2.
    QueueEvent(event);
    GUIDispatcher::DispatchQueuedEvents();
    Repaint(event.displayIndex);
    // The player drops what nothing took at the end of the frame.
    GetInputEventQueue().Clear();
}

void IMGUITest::Repaint(int32_t display)
{
    RepaintGUIForDisplay(display);
}

void IMGUITest::QueueEvent(const InputEvent& event)
{
    GetInputEventQueue().Push(event);
}
