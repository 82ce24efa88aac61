#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/IMGUI/GUIControlIds.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <cmath>

namespace
{
// Runs one native OnGUI scope on display 0 for the event.
template<class Body>
void OnGUI(GUIContext& context, ObjectGUIState& state, const InputEvent& event, Body body)
{
    context.SetEvent(event);
    context.clip.BeginPass(context.GetEvent());
    context.BeginOnGUI(&state);
    body();
    context.EndOnGUI();
    context.clip.EndPass(context.GetEvent());
}
} // namespace

using GUIContextTest = IMGUITest;

TEST_F(GUIContextTest, IdsOutsideAnyOnGUIArePermanentAcrossDisplays)
{
    EXPECT_EQ(Context(0).GetControlID(5, 1), 1);
    EXPECT_EQ(Context(3).GetControlID(5, 1), 2);
    EXPECT_EQ(GetPermanentControlID(), 3);
}

TEST_F(GUIContextTest, SameHintControlsKeepTheirIdsAcrossEventsAndControlsSeenLaterGetNewOnes)
{
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t a = 0, b = 0, late = 0;
    OnGUI(ctx, state, Mouse(InputEvent::kLayout, 0, 0), [&] {
        a = ctx.GetControlID(7, 0);
        b = ctx.GetControlID(7, 0);
    });
    EXPECT_NE(a, b);
    // A control drawn only on repaint comes after the others and keeps its id next frame.
    for (int frame = 0; frame < 2; ++frame)
    {
        OnGUI(ctx, state, Mouse(InputEvent::kLayout, 0, 0), [&] {
            EXPECT_EQ(ctx.GetControlID(7, 0), a);
            EXPECT_EQ(ctx.GetControlID(7, 0), b);
        });
        OnGUI(ctx, state, Mouse(InputEvent::kRepaint, 0, 0), [&] {
            EXPECT_EQ(ctx.GetControlID(7, 0), a);
            EXPECT_EQ(ctx.GetControlID(7, 0), b);
            const int32_t id = ctx.GetControlID(9, 0);
            if (frame == 0)
                late = id;
            EXPECT_EQ(id, late);
        });
    }
    EXPECT_GT(late, b);
    OnGUI(ctx, state, Mouse(InputEvent::kUsed, 0, 0), [&] { EXPECT_EQ(ctx.GetControlID(7, 0), -1); });
}

TEST_F(GUIContextTest, ANameBindsToTheNextControlOnlyAndFocusFollowsIt)
{
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t first = 0;
    OnGUI(ctx, state, Key('a'), [&] {
        ctx.SetNextControlName(EngineString("a"));
        first = ctx.GetControlID(1, 1);
        ctx.GetControlID(1, 1);
        ctx.SetNextControlName(EngineString("unused"));
    });
    EXPECT_EQ(ctx.FindNamedControl(EngineString("a")), first);
    // A pending name with no control after it is dropped at the end of the OnGUI.
    EXPECT_EQ(ctx.FindNamedControl(EngineString("unused")), 0);
    EXPECT_EQ(ctx.properties.nextControlName, nullptr);
    ctx.FocusNamedControl(EngineString("a"));
    EXPECT_EQ(ctx.keyboardControl, first);
    EXPECT_STREQ(ctx.GetNameOfFocusedControl().c_str(), "a");
    ctx.FocusNamedControl(EngineString("never"));
    EXPECT_EQ(ctx.keyboardControl, 0);
    EXPECT_STREQ(ctx.GetNameOfFocusedControl().c_str(), "");
}

TEST_F(GUIContextTest, NameMapOrdersBytesAndMovesAControlsName)
{
    GUIControlNameMap map;
    map.Set(EngineString("b"), 4, -1);
    map.Set(EngineString("ab"), 4, 2); // replaces "b": the same control
    map.Set(EngineString("a"), 5, -1);
    map.Set(EngineString("\xC3\xA9"), 5, -1); // a byte above 127 sorts last, and takes control 5 from "a"
    map.Set(EngineString("a"), 6, -1);
    EXPECT_EQ(map.Size(), 3u);
    GUIControlNameValue value;
    EXPECT_FALSE(map.Find(EngineString("b"), value));
    ASSERT_TRUE(map.Find(EngineString("ab"), value));
    EXPECT_EQ(value.windowID, 2);
    EXPECT_STREQ(map.FindNameOfControl(5).c_str(), "\xC3\xA9");
    EXPECT_STREQ(map.FindNameOfControl(6).c_str(), "a");
    EXPECT_STREQ(map.FindNameOfControl(9).c_str(), "");
}

TEST_F(GUIContextTest, ButtonClicksOnceAndReleasesWhenDraggedOut)
{
    const Rectf rect{10.0f, 10.0f, 100.0f, 30.0f};
    GUIStyle style;
    GUIContent content;
    struct Step
    {
        uint64_t type;
        float x;
        bool clicked;
        bool used;
        bool hotAfter;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"click", {{InputEvent::kMouseDown, 20, false, true, true}, {InputEvent::kMouseUp, 20, true, true, false}}},
        {"drag out",
            {{InputEvent::kMouseDown, 20, false, true, true}, {InputEvent::kMouseDrag, 300, false, true, true},
                {InputEvent::kMouseUp, 300, false, true, false}}},
        {"down outside", {{InputEvent::kMouseDown, 300, false, false, false}, {InputEvent::kMouseUp, 20, false, false, false}}},
    };
    for (const Case& c : cases)
    {
        ObjectGUIState state;
        GUIContext& ctx = Context();
        for (const Step& step : c.steps)
        {
            bool clicked = false;
            OnGUI(ctx, state, Mouse(step.type, step.x, 20.0f), [&] { clicked = DoButton(ctx, rect, content, style); });
            EXPECT_EQ(clicked, step.clicked) << c.name;
            EXPECT_EQ(ctx.GetEvent().type == InputEvent::kUsed, step.used) << c.name;
            EXPECT_EQ(GetHotControl() != 0, step.hotAfter) << c.name;
        }
    }
}

TEST_F(GUIContextTest, ToggleFlipsOnAClickInsideOrSpaceAndReleasesOutside)
{
    const Rectf rect{10.0f, 10.0f, 100.0f, 20.0f};
    GUIStyle style;
    GUIContent content;
    struct Step
    {
        InputEvent event;
        bool focused;
        bool value;
        bool hotAfter;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"click inside", {{Mouse(InputEvent::kMouseDown, 20, 15), false, false, true}, {Mouse(InputEvent::kMouseUp, 20, 15), false, true, false}}},
        {"released outside",
            {{Mouse(InputEvent::kMouseDown, 20, 15), false, false, true}, {Mouse(InputEvent::kMouseDrag, 300, 15), false, false, true},
                {Mouse(InputEvent::kMouseUp, 300, 15), false, false, false}}},
        {"space with focus", {{Key(32), true, true, false}}},
        {"space without focus", {{Key(32), false, false, false}}},
    };
    for (const Case& c : cases)
    {
        ObjectGUIState state;
        GUIContext& ctx = Context();
        bool value = false;
        for (const Step& step : c.steps)
        {
            OnGUI(ctx, state, step.event, [&] {
                const int32_t id = ctx.GetControlIDWithRect(77, 1, rect);
                ctx.keyboardControl = step.focused ? id : 0;
                value = DoToggle(ctx, rect, value, content, style, id);
            });
            EXPECT_EQ(value, step.value) << c.name;
            EXPECT_EQ(GetHotControl() != 0, step.hotAfter) << c.name;
        }
    }
}

TEST_F(GUIContextTest, SpaceClicksOnlyTheFocusedButton)
{
    const Rectf rect{10.0f, 10.0f, 100.0f, 30.0f};
    GUIStyle style;
    GUIContent content;
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t ids[2] = {};
    OnGUI(ctx, state, Mouse(InputEvent::kLayout, 0, 0), [&] {
        for (int32_t& id : ids)
            id = ctx.GetControlIDWithRect(kButtonHint, 0, rect);
    });
    for (int focused = 0; focused < 2; ++focused)
    {
        ctx.keyboardControl = ids[focused];
        bool clicked[2] = {};
        OnGUI(ctx, state, Key(32), [&] {
            for (bool& c : clicked)
                c = DoButton(ctx, rect, content, style);
        });
        EXPECT_EQ(clicked[0], focused == 0);
        EXPECT_EQ(clicked[1], focused == 1);
        EXPECT_EQ(ctx.properties.changed, 1);
    }
    bool clicked = true;
    ctx.keyboardControl = ids[0];
    OnGUI(ctx, state, Key('x'), [&] { clicked = DoButton(ctx, rect, content, style); });
    EXPECT_FALSE(clicked);
}

TEST_F(GUIContextTest, LabelTooltipsAreTakenOnlyOnRepaintUnderTheMouseInsideTheVisibleArea)
{
    GUIStyle style;
    GUIContent content;
    content.tooltip = UTF16String("tip");
    const Rectf rect{0.0f, 0.0f, 50.0f, 20.0f};
    struct Case
    {
        uint64_t type;
        float x;
        bool clipped;
        bool tooltip;
    };
    const Case cases[] = {
        {InputEvent::kRepaint, 10, false, true},
        {InputEvent::kMouseDown, 10, false, false},
        {InputEvent::kLayout, 10, false, false},
        {InputEvent::kRepaint, 60, false, false},
        {InputEvent::kRepaint, 10, true, false}, // inside the rect, outside the clip
    };
    for (const Case& c : cases)
    {
        ObjectGUIState state;
        GUIContext& ctx = Context();
        bool had = false;
        OnGUI(ctx, state, Mouse(c.type, c.x, 5.0f), [&] {
            if (c.clipped)
                ctx.clip.Push(ctx.GetEvent(), Rectf{30.0f, 0.0f, 100.0f, 100.0f}, Vector2f(-30.0f, 0.0f), Vector2f(), false);
            DoLabel(ctx, rect, content, style);
            had = ctx.properties.mouseTooltip != nullptr && ctx.properties.mouseTooltip->GetLength() == 3;
            if (c.clipped)
                ctx.clip.Pop(ctx.GetEvent());
        });
        EXPECT_EQ(had, c.tooltip) << c.type << " at " << c.x;
        // Tooltips live only within the OnGUI.
        EXPECT_EQ(ctx.properties.mouseTooltip, nullptr);
    }
}

TEST_F(GUIContextTest, FocusCyclingInsideOneObject)
{
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t ids[3] = {};
    auto pass = [&](int32_t keyboard) {
        ctx.keyboardControl = keyboard;
        OnGUI(ctx, state, Key('k'), [&] {
            for (int32_t& id : ids)
                id = ctx.GetControlID(3, 1);
        });
    };
    pass(0);
    struct Case
    {
        int keyboardIndex; // -1: none
        bool forward, wrap;
        int32_t result;    // as an index of ids, or the raw value when negative
        int keyboardAfter; // index, -1 for 0
    };
    const Case cases[] = {
        {-1, true, false, 0, 0},
        {-1, false, false, 2, 2},
        {2, true, false, -1, -1}, // the last control: no next without wrap
        {2, true, true, 0, 0},
        {0, false, false, -2, -1},
        {0, false, true, 2, 2},
        {1, true, false, 2, 2},
    };
    for (const Case& c : cases)
    {
        pass(c.keyboardIndex < 0 ? 0 : ids[c.keyboardIndex]);
        const int32_t result = ctx.CycleFocusInObject(&state, c.forward, c.wrap);
        EXPECT_EQ(result, c.result < 0 ? c.result : ids[c.result]) << c.keyboardIndex << c.forward << c.wrap;
        EXPECT_EQ(ctx.keyboardControl, c.keyboardAfter < 0 ? 0 : ids[c.keyboardAfter]);
    }
    EXPECT_EQ(ctx.CycleFocusInObject(nullptr, true, true), 0);
}

TEST_F(GUIContextTest, NonFocusableKeyboardControlStillCountsAsMet)
{
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t passive = 0, after = 0;
    OnGUI(ctx, state, Mouse(InputEvent::kLayout, 0, 0), [&] {
        passive = ctx.GetControlID(1, 2);
        after = ctx.GetControlID(1, 1);
    });
    ctx.keyboardControl = passive;
    OnGUI(ctx, state, Key('k'), [&] {
        ctx.GetControlID(1, 2);
        ctx.GetControlID(1, 1);
    });
    EXPECT_TRUE(state.hasKeyboardControl);
    EXPECT_EQ(state.nextFocusableID, after);
}

TEST_F(GUIContextTest, ADisabledGUIPassesOnlyRepaintLayoutAndUsed)
{
    GUIContext& ctx = Context();
    ctx.properties.enabled = 0;
    for (uint64_t type = 0; type <= 21; ++type)
    {
        InputEvent event = Mouse(type, 0, 0);
        const bool passes = type == InputEvent::kRepaint || type == InputEvent::kLayout || type == InputEvent::kUsed;
        EXPECT_EQ(GetFilteredEventType(ctx, event), passes ? type : uint64_t(InputEvent::kIgnore)) << type;
    }
}

TEST_F(GUIContextTest, TabEventsCycleAndUseTheEventShiftGoesBack)
{
    ObjectGUIState state;
    GUIContext& ctx = Context();
    int32_t ids[2] = {};
    ctx.keyboardControl = 0;
    OnGUI(ctx, state, Key('k'), [&] {
        for (int32_t& id : ids)
            id = ctx.GetControlID(3, 1);
    });
    ctx.keyboardControl = ids[1];
    OnGUI(ctx, state, Key('k'), [&] {
        for (int i = 0; i < 2; ++i)
            ctx.GetControlID(3, 1);
    });
    struct Case
    {
        uint16_t character;
        int32_t modifiers;
        bool tab;
        int32_t expected;
    };
    const Case cases[] = {{25, InputEvent::kShift, true, ids[0]}, {9, InputEvent::kShift, true, ids[0]}, {'a', 0, false, 0}};
    for (const Case& c : cases)
    {
        ctx.keyboardControl = ids[1];
        InputEvent event = Key(c.character, c.modifiers);
        int32_t newControl = -5;
        EXPECT_EQ(CheckForTabEvent(ctx, &state, event, false, newControl), c.tab);
        EXPECT_EQ(newControl, c.expected);
        EXPECT_EQ(event.type == InputEvent::kUsed, c.tab);
    }
    EXPECT_TRUE(HasFocusableControls(ctx, &state));
    ObjectGUIState empty;
    EXPECT_FALSE(HasFocusableControls(ctx, &empty));
    EXPECT_EQ(SetKeyboardControlToLastControlId(ctx, &state), ids[1]);
    EXPECT_EQ(SetKeyboardControlToFirstControlId(ctx, &empty), -1);
    EXPECT_EQ(ctx.keyboardControl, 0);
}

TEST_F(GUIContextTest, AContextOnAnEventOwnedElsewhereGetsItsOwnRecordBackWhenThatIsReleased)
{
    GUIContext& ctx = Context();
    InputEvent* scriptEvent = new InputEvent(0);
    scriptEvent->SetCommandName("Copy");
    ctx.SetEventPointer(scriptEvent);
    EXPECT_EQ(&ctx.GetEvent(), scriptEvent);
    EXPECT_FALSE(ctx.ownsEvent);
    ctx.ReleaseEventPointer(scriptEvent);
    delete scriptEvent;
    EXPECT_TRUE(ctx.ownsEvent);
    EXPECT_STREQ(ctx.GetEvent().commandName, "Copy");
}

TEST_F(GUIContextTest, ResettingAContextRedoesItsWholeSetUp)
{
    GUIContext& ctx = Context(2);
    InputEvent* scriptEvent = new InputEvent(2);
    scriptEvent->type = InputEvent::kRepaint;
    // Once on an event owned elsewhere, once on its own event.
    for (bool onScriptEvent : {true, false})
    {
        if (onScriptEvent)
            ctx.SetEventPointer(scriptEvent);
        else
            ctx.GetEvent().type = InputEvent::kRepaint;
        ctx.clip.Push(ctx.GetEvent(), Rectf{0.0f, 0.0f, 10.0f, 10.0f}, Vector2f(), Vector2f(), false);
        ctx.SetNextControlName(EngineString("name"));
        ctx.keyboardControl = 4;
        ctx.pixelsPerPoint = 2.0f;
        ResetGUIContext(ctx, 2);
        EXPECT_TRUE(ctx.ownsEvent) << onScriptEvent;
        EXPECT_NE(&ctx.GetEvent(), scriptEvent) << onScriptEvent;
        EXPECT_EQ(ctx.GetEvent().type, InputEvent::kIgnore) << onScriptEvent;
        EXPECT_EQ(ctx.GetEvent().displayIndex, 2) << onScriptEvent;
        EXPECT_EQ(ctx.clip.GetCount(), 0) << onScriptEvent;
        EXPECT_EQ(ctx.properties.nextControlName, nullptr) << onScriptEvent;
        EXPECT_EQ(ctx.keyboardControl, 0) << onScriptEvent;
        EXPECT_EQ(ctx.pixelsPerPoint, 1.0f) << onScriptEvent;
    }
    EXPECT_EQ(scriptEvent->type, InputEvent::kRepaint) << "a record owned elsewhere is left alone";
    delete scriptEvent;
}

TEST(GUIColor, PackedColoursAreClampedAndRounded)
{
    struct Case
    {
        float r, g, b, a;
        uint32_t packed;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 255u | 128u << 8 | 0u << 16 | 255u << 24},
        {2.0f, -1.0f, 0.25f, 0.0f, 255u | 0u << 8 | 64u << 16 | 0u << 24},
        // A colour a script computed from nothing: the not-a-number channel packs as 0.
        {std::nanf(""), 1.0f, std::nanf(""), 1.0f, 0u | 255u << 8 | 0u << 16 | 255u << 24},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackGUIColor(c.r, c.g, c.b, c.a), c.packed);
}
