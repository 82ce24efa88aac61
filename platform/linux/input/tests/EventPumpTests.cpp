/*
 * Feeds synthetic SDL events to the event pump and checks its two outputs: the queue of GUI events
 * and the input manager's state of keys, text and mouse. A test pushes events through the
 * fixture's helpers, calls PumpPlatformEvents, then reads Queue() and input. Queued events and
 * typed text outlast a pump, so tests clear the queue or call InputEndFrame between steps. Further
 * tests cover focus and pause, window sizes, and the switches between the old input manager and
 * the native back ends.
 */
#include "platform/linux/input/EventPump.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
class EventPumpTest : public PlatformInputTest
{
protected:
    InputEventQueue& Queue() { return GetInputEventQueue(); }
};

TEST_F(EventPumpTest, MotionIsSummedOverOnePump)
{
    // The two motions cancel out, 1 + (-1) = 0, yet the pump still queues one move event for the
    // pair. The position comes from the last motion, with y flipped for the input manager: 480 -
    // 10 = 470.
    PushMotion(10, 10, 1, 0);
    PushMotion(9, 10, -1, 0);
    PumpPlatformEvents();
    ASSERT_EQ(1u, Queue().Count());
    EXPECT_EQ(uint64_t(InputEvent::kMouseMove), Queue().At(0).type);
    EXPECT_TRUE(input->m_MouseDelta == Vector2f(0, 0));
    EXPECT_TRUE(input->m_MousePosition == Vector2f(9, 470));

    Queue().Clear();
    // The held right button in the motion's state turns the move into a drag and supplies button
    // number 1.
    PushMotion(20, 30, 3, 4, SDL_BUTTON_RMASK);
    PumpPlatformEvents();
    ASSERT_EQ(1u, Queue().Count());
    EXPECT_EQ(uint64_t(InputEvent::kMouseDrag), Queue().At(0).type);
    EXPECT_EQ(1, Queue().At(0).button);
    EXPECT_TRUE(Queue().At(0).mousePosition == Vector2f(20, 30)); // origin top-left
    EXPECT_TRUE(input->m_MouseDelta == Vector2f(3, -4));           // y grows upwards
}

TEST_F(EventPumpTest, WheelDeltasAccumulateWithinAPump)
{
    // Each queued scroll event carries the sum so far, at 0.5 per wheel step: 0.5 after the first
    // and 1.0 after the second. The wheel event without movement queues nothing, hence two events
    // from three pushes.
    PushWheel(0, 1);
    PushWheel(0, 1);
    PushWheel(0, 0);
    PumpPlatformEvents();
    ASSERT_EQ(2u, Queue().Count());
    EXPECT_TRUE(Queue().At(0).delta == Vector2f(0, 0.5f));
    EXPECT_TRUE(Queue().At(1).delta == Vector2f(0, 1.0f));
    EXPECT_TRUE(input->m_MouseScrollDelta == Vector2f(0, 1.0f));
    // An empty pump puts the scroll delta back to 0, so a scroll does not carry on into the next
    // pump.
    PumpPlatformEvents();
    EXPECT_TRUE(input->m_MouseScrollDelta == Vector2f(0, 0));
}

TEST_F(EventPumpTest, TypedTextFollowsItsKey)
{
    // The key press and the text after it become one GUI event, with the key code from the first
    // and the character from the second. The bytes C3 A9 are UTF-8 for code point 233, while the
    // typed text keeps both bytes.
    PushKey(true, SDLK_e);
    PushText("\xC3\xA9");
    PumpPlatformEvents();
    ASSERT_EQ(1u, Queue().Count());
    EXPECT_EQ(233, Queue().At(0).character);
    EXPECT_EQ(101, Queue().At(0).keyCode);
    EXPECT_STREQ("\xC3\xA9", input->m_InputString.c_str());
    EXPECT_TRUE(input->GetKeyDown(101));
    PumpPlatformEvents(); // the text event was taken with its key
    EXPECT_EQ(1u, Queue().Count());

    Queue().Clear();
    // Ending the frame empties the typed text; otherwise the accented letter would still stand
    // before the backspace.
    input->InputEndFrame();
    // Backspace comes without a text event, yet it adds "\b" to the typed text. Its GUI event
    // carries key code 8 and character 0.
    PushKey(true, SDLK_BACKSPACE);
    PumpPlatformEvents();
    EXPECT_STREQ("\b", input->m_InputString.c_str());
    ASSERT_EQ(1u, Queue().Count());
    EXPECT_EQ(0, Queue().At(0).character);
    EXPECT_EQ(8, Queue().At(0).keyCode);

    // Invalid UTF-8 gives character 0 but still reaches the typed text; a key
    // without a code and without a character queues nothing.
    Queue().Clear();
    input->InputEndFrame();
    PushKey(true, SDLK_F16);
    PushText("\xFF");
    PushKey(true, SDLK_F16);
    PumpPlatformEvents();
    EXPECT_STREQ("\xFF", input->m_InputString.c_str());
    EXPECT_EQ(0u, Queue().Count());
}

TEST_F(EventPumpTest, ModifiersAndKeyUps)
{
    // Left and right variants of a modifier give the same flag, and num lock gives none. The
    // modifiers are taken per event, so the release reports its own set and not that of the press.
    PushKey(true, SDLK_a, KMOD_LSHIFT | KMOD_RCTRL | KMOD_CAPS | KMOD_NUM);
    PushKey(false, SDLK_a, KMOD_LALT | KMOD_RGUI);
    PumpPlatformEvents();
    ASSERT_EQ(2u, Queue().Count());
    EXPECT_EQ(InputEvent::kShift | InputEvent::kControl | InputEvent::kCapsLock, Queue().At(0).modifiers);
    EXPECT_EQ(uint64_t(InputEvent::kKeyUp), Queue().At(1).type);
    EXPECT_EQ(InputEvent::kAlt | InputEvent::kCommand, Queue().At(1).modifiers);
    // Press and release arrive in one pump: the release is still seen as an edge, although the key
    // no longer counts as held.
    EXPECT_TRUE(input->GetKeyUp(97));
    EXPECT_FALSE(input->m_CurrentKeyState.Test(97));
}

TEST_F(EventPumpTest, MouseButtonsAndSideButtons)
{
    // Right comes before middle in the engine's numbering, unlike SDL's. The side buttons skip one
    // number, going to keys 327 and 328 and buttons 4 and 5, so key 326 must stay untouched, as
    // the last check confirms.
    const struct
    {
        uint8_t sdl;
        KeyCode key;
        int32_t button;
    } kCases[] = {{SDL_BUTTON_LEFT, 323, 0}, {SDL_BUTTON_RIGHT, 324, 1}, {SDL_BUTTON_MIDDLE, 325, 2}, {SDL_BUTTON_X1, 327, 4},
        {SDL_BUTTON_X2, 328, 5}};
    for (const auto& c : kCases)
    {
        // The release of the previous case is still queued, and the count below expects the press
        // alone.
        Queue().Clear();
        PushButton(true, c.sdl);
        PumpPlatformEvents();
        EXPECT_TRUE(input->GetKeyDown(c.key)) << int(c.sdl);
        ASSERT_EQ(1u, Queue().Count());
        EXPECT_EQ(c.button, Queue().At(0).button);
        PushButton(false, c.sdl);
        PumpPlatformEvents();
        EXPECT_TRUE(input->GetKeyUp(c.key));
    }
    EXPECT_FALSE(input->GetKeyDown(326));
}

TEST_F(EventPumpTest, PositionOriginsAndScaledWindow)
{
    // Logical 1280 x 720 in a 1920 x 1080 window.
    screen->SetSizesForTests(1280, 720, 1920, 1080, true);
    // The window is 1.5 times the logical size, so 960 / 1.5 = 640 and 270 / 1.5 = 180. Events
    // with a bottom-left origin then give 720 - 180 = 540. Motion and buttons differ from keys and
    // scrolls in this, so code reading the queue must know the event type before it uses y.
    PushMotion(960, 270, 5, 0);
    PushKey(true, SDLK_SPACE);
    PushButton(true, SDL_BUTTON_LEFT);
    PushWheel(0, 1);
    PumpPlatformEvents();
    ASSERT_EQ(4u, Queue().Count());
    EXPECT_TRUE(Queue().At(0).mousePosition == Vector2f(640, 180)); // motion: top-left
    EXPECT_TRUE(Queue().At(1).mousePosition == Vector2f(640, 540)); // key: bottom-left
    EXPECT_TRUE(Queue().At(2).mousePosition == Vector2f(640, 180)); // button: top-left
    EXPECT_TRUE(Queue().At(3).mousePosition == Vector2f(640, 540)); // scroll: bottom-left
    EXPECT_TRUE(input->m_MousePosition == Vector2f(640, 540));
}

TEST_F(EventPumpTest, TouchIsAMouseEmulation)
{
    // Finger positions and deltas are fractions of the window, here 640 x 480: x 0.5 gives 320, y
    // 0.25 gives 120, and dx 0.5 gives a motion of 320. The touch holds the left button, key 323,
    // which makes the following motion a drag.
    SDL_Event event = {};
    event.type = SDL_FINGERDOWN;
    event.tfinger.x = 0.5f;
    event.tfinger.y = 0.25f;
    Push(event);
    event.type = SDL_FINGERMOTION;
    event.tfinger.dx = 0.5f;
    event.tfinger.dy = 0.0f;
    Push(event);
    PumpPlatformEvents();
    EXPECT_TRUE(input->GetKeyDown(323));
    ASSERT_EQ(2u, Queue().Count());
    EXPECT_EQ(uint64_t(InputEvent::kMouseDown), Queue().At(0).type);
    EXPECT_TRUE(Queue().At(0).mousePosition == Vector2f(320, 120));
    EXPECT_EQ(uint64_t(InputEvent::kMouseDrag), Queue().At(1).type);
    EXPECT_TRUE(input->m_MouseDelta == Vector2f(320, 0));
}

TEST_F(EventPumpTest, EatenKeysMakeEventsButNoState)
{
    // While a text field has the input, a press reaches the GUI queue but not the key state.
    // Clearing the eat flag lets the same key through, with the text field still active.
    input->m_TextFieldInput = true;
    PushKey(true, SDLK_w);
    PumpPlatformEvents();
    EXPECT_EQ(1u, Queue().Count());
    EXPECT_FALSE(input->GetAnyKey());
    input->m_EatKeyPressOnTextFieldFocus = false;
    PushKey(true, SDLK_w);
    PumpPlatformEvents();
    EXPECT_TRUE(input->GetKeyDown(119));
}

TEST_F(EventPumpTest, FocusLossPausesUnlessRunningInBackground)
{
    // Each pass restores the running state, the cursor lock and a held key, since losing the focus
    // changes them. The two passes differ just in the pause: without the background hook the
    // player goes to pausing, with it the player keeps running.
    for (bool background : {false, true})
    {
        ApplicationFocusHooks hooks;
        if (background)
            hooks.canRunInBackground = [] { return true; };
        SetApplicationFocusHooks(hooks);
        SetPlayerPauseState(kPlayerRunning);
        screen->SetAllowCursorLock(true);
        screen->SetCursorLockState(2);
        input->SetKeyState(100, true);
        PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
        PumpPlatformEvents();
        EXPECT_FALSE(screen->GetAllowCursorLock()) << background;
        EXPECT_EQ(0, screen->GetCursorLockState());
        EXPECT_FALSE(input->GetAnyKey()); // the axes were reset
        EXPECT_EQ(background ? kPlayerRunning : kPlayerPausing, GetPlayerPauseState());
    }
    SetPlayerPauseState(kPlayerPaused);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PumpPlatformEvents();
    EXPECT_EQ(kPlayerRunning, GetPlayerPauseState());
    EXPECT_TRUE(screen->GetAllowCursorLock());
}

namespace
{
// The callback is a plain function without captured state, so what it records must live outside
// the test.
std::vector<bool> s_PauseChanges;
void RecordPauseChange(bool paused)
{
    s_PauseChanges.push_back(paused);
}
} // namespace

// The focus coming back resumes a paused player with notice, so scripts and the
// pause-changed callbacks hear of the resume as they heard of the pause; a pause
// still pending (never announced) is dropped without one.
TEST_F(EventPumpTest, RegainingTheFocusAnnouncesTheResumeOfAnAnnouncedPause)
{
    SetApplicationFocusHooks(ApplicationFocusHooks());
    GetGlobalCallbacks().pauseChanged.Register(RecordPauseChange);
    const struct
    {
        PlayerPauseState before;
        std::vector<bool> announced;
    } cases[] = {{kPlayerPaused, {false}}, {kPlayerPausing, {}}};
    for (const auto& entry : cases)
    {
        // The record is cleared after the state is set, so it holds just what the pump announces.
        // One false is expected from paused and nothing from pausing.
        SetPlayerPauseStateValue(entry.before);
        s_PauseChanges.clear();
        PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
        PumpPlatformEvents();
        EXPECT_EQ(kPlayerRunning, GetPlayerPauseState()) << entry.before;
        EXPECT_EQ(entry.announced, s_PauseChanges) << entry.before;
    }
    // The registry is global; a callback left in it would go on recording during later tests.
    GetGlobalCallbacks().pauseChanged.Unregister(RecordPauseChange);
}

TEST_F(EventPumpTest, PausedPumpHandlesWindowEventsAndQuitOnly)
{
    SetPlayerPauseState(kPlayerPaused);
    // The key and the motion are pushed before the quit, so the empty queue shows that they were
    // dropped and not left waiting behind it.
    PushKey(true, SDLK_a);
    PushMotion(5, 5, 5, 5);
    PushQuit();
    PumpPlatformEvents();
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_EQ(0u, Queue().Count());
    // SIGTERM reaches the player as a quit event: it must not wait for the focus.
    EXPECT_TRUE(input->m_QuitRequested);
    EXPECT_TRUE(input->m_ShouldQuit);

    // Takes back the first request, so that the flag checked below can come only from the window's
    // close event.
    input->CancelQuit();
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    PumpPlatformEvents();
    EXPECT_TRUE(input->m_QuitRequested);
}

TEST_F(EventPumpTest, WindowResizeReachesTheScreenManager)
{
    PushWindow(SDL_WINDOWEVENT_RESIZED, 800, 600);
    PumpPlatformEvents();
    EXPECT_EQ(800, screen->GetWidth());
    EXPECT_EQ(600, screen->GetRealHeight());
    // A size change SDL sends without a resize of its own (a window manager's full
    // screen of the size SDL already took) reaches it too.
    PushWindow(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
    PumpPlatformEvents();
    EXPECT_EQ(640, screen->GetWidth());
    EXPECT_EQ(480, screen->GetRealHeight());
}

TEST_F(EventPumpTest, InputSystemSwitches)
{
    // The first argument says whether settings exist. With false, the two switches passed as true
    // are ignored and the defaults stay: old input on, native input off.
    GetLinuxInputState().m_LastMousePosition = Vector2f(3, 4);
    InitializeInputSystemWith(false, true, true); // without settings: only the mouse state clears
    EXPECT_TRUE(GetLinuxInputState().m_OldInputEnabled);
    EXPECT_FALSE(GetLinuxInputState().m_NativeInputEnabled);
    EXPECT_TRUE(GetLinuxInputState().m_LastMousePosition == Vector2f());

    InputLogCapture log;
    // A start with settings leaves the mouse state alone, unlike the one above, so this motion
    // must survive until ResetInputAxes clears it.
    GetLinuxInputState().m_MouseMotion = Vector2f(3, 4);
    InitializeInputSystemWith(true, true, true);
    EXPECT_TRUE(log.Contains("Disable old input system"));
    EXPECT_FALSE(GetLinuxInputState().m_OldInputEnabled);
    EXPECT_TRUE(GetLinuxInputState().m_NativeInputEnabled);
    EXPECT_TRUE(GetLinuxInputState().m_MouseMotion == Vector2f(3, 4));

    // Disabled: no key state and no hand-over, but GUI events still come.
    PushKey(true, SDLK_a);
    PushMotion(1, 1, 2, 0);
    PumpPlatformEvents();
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_TRUE(input->m_MouseDelta == Vector2f());
    EXPECT_EQ(2u, GetInputEventQueue().Count());
    ResetInputAxes();
    EXPECT_TRUE(GetLinuxInputState().m_MouseMotion == Vector2f());
}

TEST_F(EventPumpTest, TheSwitchesAreReadFromThePlayerSettings)
{
    PlayerSettings* settings = static_cast<PlayerSettings*>(Object::Produce(&PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0,
        kMemBaseObject, CreationMode::Default));
    settings->Reset();
    settings->enableNativePlatformBackendsForNewInputSystem = true;
    settings->disableOldInputManagerSupport = true;
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    InputLogCapture log;
    InitializeInputSystem();
    // A copy by value, taken before the settings go away, so the checks can run after the
    // clean-up.
    const LinuxInputState state = GetLinuxInputState();
    // The manager slot is emptied before the object is deleted, so the table does not keep a
    // pointer to freed memory.
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    DeleteObject(settings);
    EXPECT_TRUE(state.m_NativeInputEnabled);
    EXPECT_FALSE(state.m_OldInputEnabled);
    EXPECT_TRUE(log.Contains("Disable old input system"));
}
} // namespace
