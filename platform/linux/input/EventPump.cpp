#include "platform/linux/input/EventPump.h"

#include "platform/linux/input/Joysticks.h"
#include "platform/linux/input/SDLKeyTranslation.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/player/PlayerState.h"
#include "Runtime/player/input/InputEventQueue.h"
#include "Runtime/player/input/InputManager.h"
#include "Runtime/player/settings/PlayerSettings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <SDL.h>


namespace
{
LinuxInputState s_State;
ApplicationFocusHooks s_FocusHooks;

SDL_Event* TakeEventBuffer()
{
    static_assert(sizeof(SDL_Event) == 56, "the pump's event buffer holds one SDL event");
    return static_cast<SDL_Event*>(MallocWithLabel(sizeof(SDL_Event), 16, kMemTempAlloc));
}

void FreeEventBuffer(SDL_Event* event)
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
    return screen != nullptr ? float(screen->GetHeight()) : 0.0f;
}

void RequestQuitFromWindow()
{
    if (InputManager* input = GetInputManagerPtr())
        input->RequestQuit();
}

void SetFocus(bool focused)
{
    if (s_FocusHooks.setApplicationFocus != nullptr)
        s_FocusHooks.setApplicationFocus(focused);
    else if (!focused)
        ResetInputAxes();
}

void HandleWindowEvent(const SDL_WindowEvent& window)
{
    ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    switch (window.event)
    {
        case SDL_WINDOWEVENT_MOVED:
            if (screen != nullptr)
                screen->OnDisplayChanged(SDL_GetWindowDisplayIndex(screen->GetWindow()));
            break;
        case SDL_WINDOWEVENT_RESIZED:
            if (screen != nullptr)
                screen->OnWindowSizeChanged(window.data1, window.data2);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            SetFocus(true);
            if (GetScreenManagerPtr() != nullptr)
            {
                SetPlayerPauseState(kPlayerRunning);
                GetScreenManagerPtr()->SetAllowCursorLock(true);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            SetFocus(false);
            if (GetScreenManagerPtr() != nullptr)
            {
                GetScreenManagerPtr()->SetAllowCursorLock(false);
                const bool background = s_FocusHooks.canRunInBackground != nullptr && s_FocusHooks.canRunInBackground();
                if (!background)
                    SetPlayerPauseState(kPlayerPausing);
            }
            break;
        case SDL_WINDOWEVENT_CLOSE:
            RequestQuitFromWindow();
            break;
        default:
            break;
    }
}

int32_t ModifiersOf(uint16_t mod)
{
    int32_t modifiers = 0;
    if ((mod & KMOD_CTRL) != 0)
        modifiers |= InputEvent::kControl;
    if ((mod & KMOD_SHIFT) != 0)
        modifiers |= InputEvent::kShift;
    if ((mod & KMOD_CAPS) != 0)
        modifiers |= InputEvent::kCapsLock;
    if ((mod & KMOD_ALT) != 0)
        modifiers |= InputEvent::kAlt;
    if ((mod & KMOD_GUI) != 0)
        modifiers |= InputEvent::kCommand;
    return modifiers;
}

// The first code point of at most four bytes of UTF-8; 0 when they are not valid.
uint32_t FirstCodePoint(const char* text)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t lead = bytes[0];
    int length;
    uint32_t point;
    if (lead < 0x80)
        return lead;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        point = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        point = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        point = lead & 0x07;
    }
    else
    {
        return 0;
    }
    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (bytes[i] & 0x3F);
    }
    return point;
}

void HandleKey(const SDL_KeyboardEvent& key, bool down)
{
    const int32_t keyCode = TranslateKeySym(uint32_t(key.keysym.sym));
    uint32_t character = uint32_t(KeyCharacterOfKeySym(uint32_t(key.keysym.sym)));
    s_State.m_Modifiers = ModifiersOf(key.keysym.mod);
    InputManager* input = GetInputManagerPtr();
    if (down)
    {
        SDL_Event* text = TakeEventBuffer();
        if (SDL_PeepEvents(text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
        {
            if (s_State.m_OldInputEnabled && input != nullptr && text->text.text[0] != '\0')
                input->m_InputString += text->text.text;
            character = FirstCodePoint(text->text.text);
        }
        else if (s_State.m_OldInputEnabled && input != nullptr && (keyCode == 8 || keyCode == 10 || keyCode == 13))
        {
            input->m_InputString += char(keyCode);
        }
        FreeEventBuffer(text);
    }
    if (s_State.m_OldInputEnabled && keyCode != 0 && input != nullptr &&
        !(input->m_EatKeyPressOnTextFieldFocus && input->m_TextFieldInput))
        input->SetKeyState(keyCode, down);
    InputEvent event;
    MakeKeyEvent(event, down ? InputEvent::kKeyDown : InputEvent::kKeyUp, keyCode, character, s_State.m_Modifiers, s_State.m_LastMousePosition);
    if (event.keyCode != 0 || event.character != 0)
        GetInputEventQueue().Push(event);
}

// Mouse motion in window pixels (SDL's xrel, yrel), a drag or a move by the buttons.
void HandleMotion(const Vector2f& position, float xrel, float yrel, uint64_t type, int32_t button, uint32_t timestamp)
{
    const Vector2f p = ToScreen(position);
    const float height = ScreenHeight();
    s_State.m_MouseMotion.x += xrel;
    s_State.m_MouseMotion.y -= yrel;
    s_State.m_LastMousePosition = Vector2f(p.x, height - p.y);
    if (int32_t(s_State.m_MouseMotion.x) == 0 && int32_t(s_State.m_MouseMotion.y) == 0)
        return;
    InputEvent event;
    MakeMouseEvent(event, type, p, button, s_State.m_Modifiers, timestamp);
    GetInputEventQueue().Push(event);
}

void HandleMouseMotion(const SDL_MouseMotionEvent& motion)
{
    const bool left = (motion.state & SDL_BUTTON_LMASK) != 0;
    const bool middle = (motion.state & SDL_BUTTON_MMASK) != 0;
    const bool right = (motion.state & SDL_BUTTON_RMASK) != 0;
    const int32_t button = (right ? 1 : 0) + (middle ? 2 : 0);
    const uint64_t type = left || middle || right ? InputEvent::kMouseDrag : InputEvent::kMouseMove;
    HandleMotion(Vector2f(float(motion.x), float(motion.y)), float(motion.xrel), float(motion.yrel), type, button, motion.timestamp);
}

void HandleMouseButton(const SDL_MouseButtonEvent& mouse, bool down)
{
    const int32_t index = mouse.button == SDL_BUTTON_LEFT ? 0 : (mouse.button == SDL_BUTTON_RIGHT ? 1 : int32_t(mouse.button));
    if (s_State.m_OldInputEnabled)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetKeyState(kMouseButton0 + index, down);
    }
    const Vector2f position(s_State.m_LastMousePosition.x, ScreenHeight() - s_State.m_LastMousePosition.y);
    InputEvent event;
    MakeMouseEvent(event, down ? InputEvent::kMouseDown : InputEvent::kMouseUp, position, index, s_State.m_Modifiers, mouse.timestamp);
    GetInputEventQueue().Push(event);
}

void HandleWheel(const SDL_MouseWheelEvent& wheel)
{
    if (wheel.x == 0 && wheel.y == 0)
        return;
    s_State.m_ScrollMotion += Vector2f(0.5f * float(wheel.x), 0.5f * float(wheel.y));
    InputEvent event;
    MakeScrollEvent(event, s_State.m_LastMousePosition, s_State.m_ScrollMotion, s_State.m_Modifiers);
    GetInputEventQueue().Push(event);
}

// Finger fractions of the touch surface become window pixels by the window's size.
Vector2f WindowSize()
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    if (screen == nullptr)
        return Vector2f(1.0f, 1.0f);
    return Vector2f(float(screen->GetRealWidth()), float(screen->GetRealHeight()));
}

float WholeWindowPixels(float fraction, float size)
{
    return float(int32_t(fraction * size));
}

void HandleFingerButton(const SDL_TouchFingerEvent& finger, bool down)
{
    const Vector2f size = WindowSize();
    const Vector2f p = ToScreen(Vector2f(WholeWindowPixels(finger.x, size.x), WholeWindowPixels(finger.y, size.y)));
    if (s_State.m_OldInputEnabled)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetKeyState(kMouseButton0, down);
    }
    InputEvent event;
    MakeMouseEvent(event, down ? InputEvent::kMouseDown : InputEvent::kMouseUp, p, 0, s_State.m_Modifiers, finger.timestamp);
    GetInputEventQueue().Push(event);
}

void HandleFingerMotion(const SDL_TouchFingerEvent& finger)
{
    const Vector2f size = WindowSize();
    HandleMotion(Vector2f(WholeWindowPixels(finger.x, size.x), WholeWindowPixels(finger.y, size.y)), WholeWindowPixels(finger.dx, size.x),
        WholeWindowPixels(finger.dy, size.y), InputEvent::kMouseDrag, 0, finger.timestamp);
}

void HandleEvent(const SDL_Event& event)
{
    const bool joysticks = s_State.m_OldInputEnabled;
    switch (event.type)
    {
        case SDL_QUIT: RequestQuitFromWindow(); break;
        case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
        case SDL_KEYDOWN: HandleKey(event.key, true); break;
        case SDL_KEYUP: HandleKey(event.key, false); break;
        case SDL_MOUSEMOTION: HandleMouseMotion(event.motion); break;
        case SDL_MOUSEBUTTONDOWN: HandleMouseButton(event.button, true); break;
        case SDL_MOUSEBUTTONUP: HandleMouseButton(event.button, false); break;
        case SDL_MOUSEWHEEL: HandleWheel(event.wheel); break;
        case SDL_JOYAXISMOTION:
            if (joysticks)
                HandleJoystickAxis(event);
            break;
        case SDL_JOYHATMOTION:
            if (joysticks)
                HandleJoystickHat(event);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (joysticks)
                HandleJoystickButton(event, event.type == SDL_JOYBUTTONDOWN);
            break;
        case SDL_JOYDEVICEADDED:
            if (joysticks)
                HandleJoystickAdded(event);
            break;
        case SDL_JOYDEVICEREMOVED:
            if (joysticks)
                HandleJoystickRemoved(event);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (joysticks)
                HandleControllerAxis(event);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (joysticks)
                HandleControllerButton(event, event.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (joysticks)
                HandleControllerAdded(event);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (joysticks)
                HandleControllerRemoved(event);
            break;
        case SDL_FINGERDOWN: HandleFingerButton(event.tfinger, true); break;
        case SDL_FINGERUP: HandleFingerButton(event.tfinger, false); break;
        case SDL_FINGERMOTION: HandleFingerMotion(event.tfinger); break;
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
    SDL_Event* event = TakeEventBuffer();
    while (SDL_PollEvent(event) != 0)
    {
        // Paused, only window events and the quit go through: focus gained resumes
        // the player, and a quit (SIGTERM among them) is never lost.
        if (GetPlayerPauseState() == kPlayerPaused && event->type != SDL_WINDOWEVENT && event->type != SDL_QUIT)
            continue;
        HandleEvent(*event);
    }
    FreeEventBuffer(event);
    if (!s_State.m_OldInputEnabled)
        return;
    InputManager* input = GetInputManagerPtr();
    if (input != nullptr)
    {
        input->m_MouseDelta = s_State.m_MouseMotion;
        input->m_MouseScrollDelta = s_State.m_ScrollMotion;
        input->m_MousePosition = s_State.m_LastMousePosition;
    }
    s_State.m_MouseMotion = Vector2f();
    s_State.m_ScrollMotion = Vector2f();
    for (int32_t button = 0; button < 20; ++button)
    {
        int8_t& pending = s_State.m_PendingAnyJoystickButtons[button];
        if (pending >= 0 && input != nullptr)
            input->SetKeyState(JoystickButtonKeyCode(0, button), pending != 0);
        pending = -1;
    }
}

void InitializeInputSystem()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    InitializeInputSystemWith(settings != nullptr, settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem,
        settings != nullptr && settings->disableOldInputManagerSupport);
}

void InitializeInputSystemWith(bool haveSettings, bool nativeBackends, bool disableOldInput)
{
    if (haveSettings)
    {
        if (nativeBackends)
            s_State.m_NativeInputEnabled = true;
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
}

void ResetInputAxes()
{
    s_State.m_MouseMotion = Vector2f();
    if (!s_State.m_OldInputEnabled)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}

void SetApplicationFocusHooks(const ApplicationFocusHooks& hooks)
{
    s_FocusHooks = hooks;
}
