/*
 * Polls platform events one at a time, sorts each by type, and feeds up to three receivers: the
 * old input manager, the native input system and the GUI event queue. The two enable switches in
 * the shared state choose the first two independently, so one event can reach both. Handlers keep
 * the last pointer position, modifiers and running motion sums in that state, because later events
 * and the end of the pump read them. Initialization sets the switches and reports devices already
 * connected; after that the pump has to be called repeatedly for input to advance.
 */
#include "platform/linux/input/EventPump.h"

#include "platform/linux/input/Joysticks.h"
#include "platform/linux/input/NativeControllers.h"
#include "platform/linux/input/NativeKeyboardMouse.h"
#include "platform/linux/SDLKeyTranslation.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include "platform/linux/WindowSystemCalls.h"


namespace
{
// Joysticks.cpp writes into this same object through GetLinuxInputState, marking the pending
// joystick buttons that PumpPlatformEvents settles after its loop.
LinuxInputState s_State;
ApplicationFocusHooks s_FocusHooks;

PlatformEvent* TakeEventBuffer()
{
    // The size is asked for at run time and the memory starts out unfilled, so a buffer may be
    // read only after a poll or take has succeeded on it. Each one goes back through
    // FreeEventBuffer, which uses the same label.
    return static_cast<PlatformEvent*>(MallocWithLabel(GetPlatformEventSize(), 16, kMemTempAlloc));
}

void FreeEventBuffer(PlatformEvent* event)
{
    FreeWithLabel(event, kMemTempAlloc);
}

// Window pixels to render-resolution pixels and the render height; without a screen
// manager the window is the screen.
Vector2f ToScreen(const Vector2f& point)
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    return screen != nullptr ? screen->WindowToScreenPoint(point) : point;
}

float ScreenHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // A height of 0 still works for the y flips below: window y 200 is stored as 0 - 200 = -200,
    // and HandleMouseButton turns it back with 0 - (-200) = 200.
    return screen != nullptr ? float(screen->GetHeight()) : 0.0f;
}

void RequestQuitFromWindow()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestQuit();
}

void SetFocus(bool focused)
{
    // An installed hook replaces the fallback entirely: the pump then does no axis reset of its
    // own on focus loss.
    if (s_FocusHooks.setApplicationFocus != nullptr)
        s_FocusHooks.setApplicationFocus(focused);
    else if (!focused)
        ResetInputAxes();
}

void HandleWindowEvent(const PlatformEvent& window)
{
    ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    switch (window.GetWindowEventKind())
    {
        case PlatformWindowEvent::kMoved:
            if (screen != nullptr)
                screen->OnDisplayChanged(GetWindowDisplayIndex(screen->GetWindow()));
            break;
        case PlatformWindowEvent::kResized:
        case PlatformWindowEvent::kSizeChanged:
            // The screen manager asks the window system for the size; a change it knows is
            // passed over.
            if (screen != nullptr)
            {
                int32_t width = 0;
                int32_t height = 0;
                window.GetWindowEventData(width, height);
                screen->OnWindowSizeChanged(width, height);
            }
            break;
        case PlatformWindowEvent::kFocusGained:
            // The focus hook runs before the screen manager is checked, so it hears of the change
            // even when there is no screen manager. The pause state and cursor lock change only
            // when there is one.
            SetFocus(true);
            if (GetScreenManagerPtr() != nullptr)
            {
                // A pause the scripts were told of (state 2) is ended with notice:
                // OnApplicationPause(false) and the pause-changed callbacks. A pause
                // still pending (1) was never announced and goes quietly.
                SetPlayerPauseState(kPlayerRunning, GetPlayerPauseState() == kPlayerPaused);
                GetScreenManagerPtr()->SetAllowCursorLock(true);
            }
            break;
        case PlatformWindowEvent::kFocusLost:
            SetFocus(false);
            if (GetScreenManagerPtr() != nullptr)
            {
                GetScreenManagerPtr()->SetAllowCursorLock(false);
                // An unset hook counts as "no", so losing focus then asks for a pause.
                const bool background = s_FocusHooks.canRunInBackground != nullptr && s_FocusHooks.canRunInBackground();
                // This sets the pending state, not kPlayerPaused. The filter in PumpPlatformEvents
                // tests for kPlayerPaused alone, so events behind this one are still handled while
                // the pause is pending.
                if (!background)
                    SetPlayerPauseState(kPlayerPausing);
            }
            break;
        case PlatformWindowEvent::kClose:
            RequestQuitFromWindow();
            break;
        default:
            break;
    }
}

// Builds the mask from nothing for each key event, so a released modifier drops out without extra
// bookkeeping. Mouse, wheel and finger events take the mask of the latest key event from the
// shared state.
int32_t ModifiersOf(const PlatformEvent& key)
{
    int32_t modifiers = 0;
    if (key.HasControl())
        modifiers |= InputEvent::kControl;
    if (key.HasShift())
        modifiers |= InputEvent::kShift;
    if (key.HasCapsLock())
        modifiers |= InputEvent::kCapsLock;
    if (key.HasAlt())
        modifiers |= InputEvent::kAlt;
    if (key.HasCommand())
        modifiers |= InputEvent::kCommand;
    return modifiers;
}

// Handles one key for all receivers. On a press it also pulls the matching text out of the queue,
// so that the GUI event can carry key code and character together: Shift+A gives key code 97 with
// character 65. A release looks for no text and keeps the character reported by the key event.
void HandleKey(const PlatformEvent& key, bool down)
{
    const int32_t keyCode = key.GetKeyCode();
    uint32_t character = uint32_t(key.GetKeyCharacter());
    s_State.m_Modifiers = ModifiersOf(key);
    InputManager* input = GetInputManagerPtr();
    if (s_State.m_NativeInputEnabled)
        ForwardKeyEvent(key);
    if (down)
    {
        // A second buffer is needed because key still refers to the pump's own buffer, which is
        // read again by later code.
        PlatformEvent* text = TakeEventBuffer();
        // A taken text event has left the queue, so the kTextInput case in HandleEvent does not
        // forward the same text a second time.
        if (TakeTextInputEvent(*text))
        {
            if (s_State.m_OldInputEnabled && input != nullptr && text->GetText()[0] != '\0')
                input->m_InputString += text->GetText();
            if (s_State.m_NativeInputEnabled)
                ForwardTextEvent(*text);
            // The text replaces the key's own character, since it reflects layout and modifiers.
            // Only the first code point fits in the event; the input string above receives the
            // whole text.
            character = FirstCodePointOfText(text->GetText());
        }
        else if (s_State.m_OldInputEnabled && input != nullptr && (keyCode == 8 || keyCode == 10 || keyCode == 13))
        {
            // Backspace (8), line feed (10) and carriage return (13) come without a text event, so
            // their codes are appended by hand for scripts that read the input string.
            input->m_InputString += char(keyCode);
        }
        FreeEventBuffer(text);
    }
    // When both text field flags are set the key state stays as it is, but the GUI event below is
    // still queued, so the text field itself receives the key.
    if (s_State.m_OldInputEnabled && keyCode != 0 && input != nullptr &&
        !(input->m_EatKeyPressOnTextFieldFocus && input->m_TextFieldInput))
        input->SetKeyState(keyCode, down);
    InputEvent event;
    MakeKeyEvent(event, down ? InputEvent::kKeyDown : InputEvent::kKeyUp, keyCode, character, s_State.m_Modifiers, s_State.m_LastMousePosition);
    // An event with neither key code nor character tells the GUI nothing and is dropped.
    if (event.keyCode != 0 || event.character != 0)
        GetInputEventQueue().Push(event);
}

// Mouse motion in window pixels (SDL's xrel, yrel), a drag or a move by the buttons.
void HandleMotion(const Vector2f& position, float xrel, float yrel, uint64_t type, int32_t button, uint32_t timestamp)
{
    // The position is scaled to render resolution, while the deltas stay in window pixels. With
    // height 1080, a point at y 200 from the top is stored as 880 from the bottom.
    const Vector2f p = ToScreen(position);
    const float height = ScreenHeight();
    s_State.m_MouseMotion.x += xrel;
    s_State.m_MouseMotion.y -= yrel;
    s_State.m_LastMousePosition = Vector2f(p.x, height - p.y);
    // The test reads the sum of the pump, not this event's own delta: +3 followed by -3 leaves 0,
    // and the second motion queues no GUI event. The stored position has been updated by then
    // either way.
    if (int32_t(s_State.m_MouseMotion.x) == 0 && int32_t(s_State.m_MouseMotion.y) == 0)
        return;
    InputEvent event;
    // GUI events take p with y counted from the top, unlike the flipped copy kept in the state.
    MakeMouseEvent(event, type, p, button, s_State.m_Modifiers, timestamp);
    GetInputEventQueue().Push(event);
}

void HandleMouseMotion(const PlatformEvent& motion)
{
    if (s_State.m_NativeInputEnabled)
        ForwardMouseMotionEvent(motion);
    const uint32_t buttons = motion.GetMouseButtons();
    const bool left = (buttons & PlatformMouseButton::kLeftMask) != 0;
    const bool middle = (buttons & PlatformMouseButton::kMiddleMask) != 0;
    const bool right = (buttons & PlatformMouseButton::kRightMask) != 0;
    // Left alone gives 0, right 1, middle 2, and right with middle 3. A plain move also gives 0,
    // so the type, not this number, tells a left drag from a move.
    const int32_t button = (right ? 1 : 0) + (middle ? 2 : 0);
    const uint64_t type = left || middle || right ? InputEvent::kMouseDrag : InputEvent::kMouseMove;
    HandleMotion(Vector2f(float(motion.GetMouseX()), float(motion.GetMouseY())), float(motion.GetMouseDeltaX()),
        float(motion.GetMouseDeltaY()), type, button, motion.GetTimestamp());
}

void HandleMouseButton(const PlatformEvent& mouse, bool down)
{
    if (s_State.m_NativeInputEnabled)
        ForwardMouseButtonEvent(mouse);
    const uint8_t pressed = mouse.GetMouseButton();
    // SDL counts left 1, middle 2, right 3, while the key codes run left, right, middle. Left and
    // right are therefore remapped to 0 and 1; middle is already 2, and the extra buttons keep
    // their SDL number.
    const int32_t index = pressed == PlatformMouseButton::kLeft ? 0 : (pressed == PlatformMouseButton::kRight ? 1 : int32_t(pressed));
    if (s_State.m_OldInputEnabled)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetKeyState(kMouseButton0 + index, down);
    }
    // The click is placed where the last motion ended, flipped back to a top origin: 1080 - 880 =
    // 200. The event's own coordinates are not used.
    const Vector2f position(s_State.m_LastMousePosition.x, ScreenHeight() - s_State.m_LastMousePosition.y);
    InputEvent event;
    MakeMouseEvent(event, down ? InputEvent::kMouseDown : InputEvent::kMouseUp, position, index, s_State.m_Modifiers, mouse.GetTimestamp());
    GetInputEventQueue().Push(event);
}

void HandleWheel(const PlatformEvent& wheel)
{
    if (s_State.m_NativeInputEnabled)
        ForwardMouseWheelEvent(wheel);
    const int32_t x = wheel.GetWheelX();
    const int32_t y = wheel.GetWheelY();
    // The native system has been told by now; a wheel event without movement changes nothing for
    // the others.
    if (x == 0 && y == 0)
        return;
    // One wheel step counts as 0.5. The scroll event below is given the sum so far, so two steps
    // up within one pump pass 0.5 and then 1.0.
    s_State.m_ScrollMotion += Vector2f(0.5f * float(x), 0.5f * float(y));
    InputEvent event;
    MakeScrollEvent(event, s_State.m_LastMousePosition, s_State.m_ScrollMotion, s_State.m_Modifiers);
    GetInputEventQueue().Push(event);
}

// Finger fractions of the touch surface become window pixels by the window's size.
Vector2f WindowSize()
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    // A size of 1 by 1 avoids a null dereference; fractions below 1 then truncate to pixel 0.
    if (screen == nullptr)
        return Vector2f(1.0f, 1.0f);
    return Vector2f(float(screen->GetRealWidth()), float(screen->GetRealHeight()));
}

float WholeWindowPixels(float fraction, float size)
{
    // The cast truncates toward zero, for deltas as well: 0.5 of 1919 gives 959, and a delta of
    // -0.0005 of 1920 (-0.96) gives 0, which is no motion.
    return float(int32_t(fraction * size));
}

// A finger acts as the left mouse button, index 0. Its position comes from the touch event itself,
// so no motion has to precede it, unlike in HandleMouseButton.
void HandleFingerButton(const PlatformEvent& finger, bool down)
{
    const Vector2f size = WindowSize();
    const Vector2f p = ToScreen(
        Vector2f(WholeWindowPixels(finger.GetTouchFractionX(), size.x), WholeWindowPixels(finger.GetTouchFractionY(), size.y)));
    if (s_State.m_OldInputEnabled)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetKeyState(kMouseButton0, down);
    }
    InputEvent event;
    MakeMouseEvent(event, down ? InputEvent::kMouseDown : InputEvent::kMouseUp, p, 0, s_State.m_Modifiers, finger.GetTimestamp());
    GetInputEventQueue().Push(event);
}

void HandleFingerMotion(const PlatformEvent& finger)
{
    const Vector2f size = WindowSize();
    // Touch shares the motion sums and last position with the mouse. A moving finger is touching
    // by definition, so the type is a drag with button 0.
    HandleMotion(Vector2f(WholeWindowPixels(finger.GetTouchFractionX(), size.x), WholeWindowPixels(finger.GetTouchFractionY(), size.y)),
        WholeWindowPixels(finger.GetTouchFractionDeltaX(), size.x), WholeWindowPixels(finger.GetTouchFractionDeltaY(), size.y),
        InputEvent::kMouseDrag, 0, finger.GetTimestamp());
}

void HandleEvent(const PlatformEvent& event)
{
    // Device events go to the old handlers first and then to the native ones, each behind its own
    // switch. SDL reports a recognized controller both as a joystick and as a controller; the
    // handlers in Joysticks.cpp sort out which report counts.
    const bool joysticks = s_State.m_OldInputEnabled;
    const bool native = s_State.m_NativeInputEnabled;
    switch (event.GetType())
    {
        case PlatformEventType::kQuit: RequestQuitFromWindow(); break;
        case PlatformEventType::kWindow: HandleWindowEvent(event); break;
        case PlatformEventType::kKeyDown: HandleKey(event, true); break;
        case PlatformEventType::kKeyUp: HandleKey(event, false); break;
        case PlatformEventType::kTextInput:
            // Text without a key before it (a key's own text is taken with the key).
            if (s_State.m_NativeInputEnabled)
                ForwardTextEvent(event);
            break;
        case PlatformEventType::kMouseMotion: HandleMouseMotion(event); break;
        case PlatformEventType::kMouseButtonDown: HandleMouseButton(event, true); break;
        case PlatformEventType::kMouseButtonUp: HandleMouseButton(event, false); break;
        case PlatformEventType::kMouseWheel: HandleWheel(event); break;
        case PlatformEventType::kJoyAxisMotion:
            if (joysticks)
                HandleJoystickAxis(event);
            if (native)
                OnJoystickAxis(event);
            break;
        case PlatformEventType::kJoyHatMotion:
            if (joysticks)
                HandleJoystickHat(event);
            if (native)
                OnJoystickHat(event);
            break;
        case PlatformEventType::kJoyButtonDown:
        case PlatformEventType::kJoyButtonUp:
            if (joysticks)
                HandleJoystickButton(event, event.GetType() == PlatformEventType::kJoyButtonDown);
            if (native)
                OnJoystickButton(event);
            break;
        case PlatformEventType::kJoyDeviceAdded:
            if (joysticks)
                HandleJoystickAdded(event);
            if (native)
                OnJoystickAdded(event);
            break;
        case PlatformEventType::kJoyDeviceRemoved:
            if (joysticks)
                HandleJoystickRemoved(event);
            if (native)
                OnJoystickRemoved(event);
            break;
        case PlatformEventType::kControllerAxisMotion:
            if (joysticks)
                HandleControllerAxis(event);
            if (native)
                OnControllerAxis(event);
            break;
        case PlatformEventType::kControllerButtonDown:
        case PlatformEventType::kControllerButtonUp:
            if (joysticks)
                HandleControllerButton(event, event.GetType() == PlatformEventType::kControllerButtonDown);
            if (native)
                OnControllerButton(event);
            break;
        case PlatformEventType::kControllerDeviceAdded:
            if (joysticks)
                HandleControllerAdded(event);
            if (native)
                OnControllerAdded(event);
            break;
        case PlatformEventType::kControllerDeviceRemoved:
            if (joysticks)
                HandleControllerRemoved(event);
            if (native)
                OnControllerRemoved(event);
            break;
        case PlatformEventType::kFingerDown: HandleFingerButton(event, true); break;
        case PlatformEventType::kFingerUp: HandleFingerButton(event, false); break;
        case PlatformEventType::kFingerMotion: HandleFingerMotion(event); break;
        default: break;
    }
}
} // namespace

LinuxInputState& GetLinuxInputState()
{
    return s_State;
}

void PumpPlatformEvents()
{
    PlatformEvent* event = TakeEventBuffer();
    // Polling removes the event, so anything skipped during a pause is dropped, not kept for
    // later. The pause state is read again for each event, which lets input queued behind a focus
    // gain through in the same pump.
    while (PollPlatformEvent(*event))
    {
        // Paused, only window events and the quit go through: focus gained resumes
        // the player, and a quit (SIGTERM among them) is never lost.
        if (GetPlayerPauseState() == kPlayerPaused && event->GetType() != PlatformEventType::kWindow && event->GetType() != PlatformEventType::kQuit)
            continue;
        HandleEvent(*event);
    }
    // Released before the early return below, so that both ways out of the function free it.
    FreeEventBuffer(event);
    if (!s_State.m_OldInputEnabled)
        return;
    InputManager* input = GetInputManagerPtr();
    if (input != nullptr)
    {
        // These are assignments, not additions: a pump without motion writes zero deltas, while
        // the position keeps its last value.
        input->m_MouseDelta = s_State.m_MouseMotion;
        input->m_MouseScrollDelta = s_State.m_ScrollMotion;
        input->m_MousePosition = s_State.m_LastMousePosition;
    }
    // Cleared even without an input manager, so that motion from before one exists does not pile
    // up and arrive as a single jump.
    s_State.m_MouseMotion = Vector2f();
    s_State.m_ScrollMotion = Vector2f();
    for (int32_t button = 0; button < 20; ++button)
    {
        int8_t& pending = s_State.m_PendingAnyJoystickButtons[button];
        // Joystick number 0 stands for "any joystick". If button 3 is released on one pad and
        // pressed on another in the same pump, pending is 1 and the key goes down; -1 leaves the
        // key as it was.
        if (pending >= 0 && input != nullptr)
            input->SetKeyState(JoystickButtonKeyCode(0, button), pending != 0);
        // Back to untouched, so the next pump decides from its own events alone.
        pending = -1;
    }
}

void InitializeInputSystem()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Without settings all three arguments are false: both switches keep their current values and
    // only the mouse state is cleared.
    InitializeInputSystemWith(settings != nullptr, settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem,
        settings != nullptr && settings->disableOldInputManagerSupport);
}

namespace
{
// The joysticks and game controllers connected before the start: their device-added
// events are taken out of the queue and handled now, joysticks first as SDL queues
// them, so that the native input system hears of them before the mouse and the
// keyboard. The old input manager is fed too unless it is to be disabled.
void ReportConnectedJoysticks(bool oldInput)
{
    // Lets SDL gather the pending device events first; otherwise the loops below could find the
    // queue still empty.
    PumpPlatformEventQueue();
    PlatformEvent event;
    // Only device-added events are taken, each once, so HandleEvent does not report the same
    // devices again. Other events stay queued for the first pump.
    while (TakePlatformEventOfType(PlatformEventType::kJoyDeviceAdded, event))
    {
        if (oldInput)
            HandleJoystickAdded(event);
        OnJoystickAdded(event);
    }
    while (TakePlatformEventOfType(PlatformEventType::kControllerDeviceAdded, event))
    {
        if (oldInput)
            HandleControllerAdded(event);
        OnControllerAdded(event);
    }
}
} // namespace

// The switches move one way here, native on and old off. A later call with the opposite values
// does not set them back.
void InitializeInputSystemWith(bool haveSettings, bool nativeBackends, bool disableOldInput)
{
    if (haveSettings)
    {
        if (nativeBackends)
        {
            s_State.m_NativeInputEnabled = true;
            // The old switch is cleared further down, so it still holds its earlier value here and
            // disableOldInput has to be tested as well. Otherwise devices would be opened for an
            // input manager about to be turned off.
            ReportConnectedJoysticks(s_State.m_OldInputEnabled && !disableOldInput);
            ReportMouseDevice();
            ReportKeyboardDevice();
        }
        if (disableOldInput)
        {
            PrintToLog("Disable old input system\n");
            s_State.m_OldInputEnabled = false;
            return;
        }
    }
    s_State.m_MouseMotion = Vector2f();
    s_State.m_ScrollMotion = Vector2f();
    s_State.m_LastMousePosition = Vector2f();
}

void ShutdownInputSystem()
{
    // Handles opened in Joysticks.cpp are not closed by this call; CloseAllJoysticks does that.
    ShutdownControllerDevices();
}

void ResetInputAxes()
{
    // Motion summed earlier in the same pump has to go too, or the hand-over at its end would
    // write it into the axes just reset. Scroll sum and pointer position are kept.
    s_State.m_MouseMotion = Vector2f();
    if (!s_State.m_OldInputEnabled)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}

void SetApplicationFocusHooks(const ApplicationFocusHooks& hooks)
{
    // Both entries are replaced at once, so passing a default-constructed struct removes them. The
    // functions must stay callable for as long as they are set.
    s_FocusHooks = hooks;
}
