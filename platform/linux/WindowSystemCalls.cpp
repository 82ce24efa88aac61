/*
 * Puts the engine's window, input, OpenGL and display calls on top of SDL 2, so that callers deal
 * in plain types and opaque pointers. Events are not converted: SDL writes each one straight into
 * a PlatformEvent's bytes, and the readers interpret those bytes by event type. Failures mostly
 * come back as false, null or a negative number, with SDL's text available from
 * GetWindowSystemError. InitializeWindowSystem comes before the calls that need a subsystem, and
 * OpenGL attributes have to be set before the window or context they shape is created. In a few
 * places X11 is asked directly.
 */
#include "platform/linux/WindowSystemCalls.h"

#include "platform/linux/SDLKeyTranslation.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include "Runtime/threads/Log.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>

#include <csignal>
#include <cstring>

#include <unistd.h>

// SDL writes whole events into PlatformEvent::bytes, so a smaller structure would be overrun.
static_assert(sizeof(SDL_Event) == 56 && sizeof(PlatformEvent) == 56, "a platform event holds one SDL event");
static_assert(alignof(SDL_Event) <= alignof(PlatformEvent), "a platform event is aligned as an SDL event");
// Types are compared with PlatformEventType values without translation, so these checks turn a
// changed number into a build error instead of misread input.
static_assert(PlatformEventType::kQuit == SDL_QUIT && PlatformEventType::kWindow == SDL_WINDOWEVENT);
static_assert(PlatformEventType::kKeyDown == SDL_KEYDOWN && PlatformEventType::kKeyUp == SDL_KEYUP &&
    PlatformEventType::kTextInput == SDL_TEXTINPUT);
static_assert(PlatformEventType::kMouseMotion == SDL_MOUSEMOTION && PlatformEventType::kMouseButtonDown == SDL_MOUSEBUTTONDOWN &&
    PlatformEventType::kMouseButtonUp == SDL_MOUSEBUTTONUP && PlatformEventType::kMouseWheel == SDL_MOUSEWHEEL);
static_assert(PlatformEventType::kJoyAxisMotion == SDL_JOYAXISMOTION && PlatformEventType::kJoyHatMotion == SDL_JOYHATMOTION &&
    PlatformEventType::kJoyButtonDown == SDL_JOYBUTTONDOWN && PlatformEventType::kJoyButtonUp == SDL_JOYBUTTONUP &&
    PlatformEventType::kJoyDeviceAdded == SDL_JOYDEVICEADDED && PlatformEventType::kJoyDeviceRemoved == SDL_JOYDEVICEREMOVED);
static_assert(PlatformEventType::kControllerAxisMotion == SDL_CONTROLLERAXISMOTION &&
    PlatformEventType::kControllerButtonDown == SDL_CONTROLLERBUTTONDOWN && PlatformEventType::kControllerButtonUp == SDL_CONTROLLERBUTTONUP &&
    PlatformEventType::kControllerDeviceAdded == SDL_CONTROLLERDEVICEADDED &&
    PlatformEventType::kControllerDeviceRemoved == SDL_CONTROLLERDEVICEREMOVED);
static_assert(PlatformEventType::kFingerDown == SDL_FINGERDOWN && PlatformEventType::kFingerUp == SDL_FINGERUP &&
    PlatformEventType::kFingerMotion == SDL_FINGERMOTION);
// GetWindowEventKind hands out SDL's number as it is, so these must agree too.
static_assert(PlatformWindowEvent::kMoved == SDL_WINDOWEVENT_MOVED && PlatformWindowEvent::kResized == SDL_WINDOWEVENT_RESIZED &&
    PlatformWindowEvent::kSizeChanged == SDL_WINDOWEVENT_SIZE_CHANGED &&
    PlatformWindowEvent::kFocusGained == SDL_WINDOWEVENT_FOCUS_GAINED && PlatformWindowEvent::kFocusLost == SDL_WINDOWEVENT_FOCUS_LOST &&
    PlatformWindowEvent::kClose == SDL_WINDOWEVENT_CLOSE);
// Buttons are numbered, while the masks are the bits GetMouseButtons returns: the right button is
// number 3 and its mask is 1 << 2.
static_assert(PlatformMouseButton::kLeft == SDL_BUTTON_LEFT && PlatformMouseButton::kMiddle == SDL_BUTTON_MIDDLE &&
    PlatformMouseButton::kRight == SDL_BUTTON_RIGHT && PlatformMouseButton::kLeftMask == SDL_BUTTON_LMASK &&
    PlatformMouseButton::kMiddleMask == SDL_BUTTON_MMASK && PlatformMouseButton::kRightMask == SDL_BUTTON_RMASK);

namespace
{
const SDL_Event& AsSDL(const PlatformEvent& event)
{
    return *reinterpret_cast<const SDL_Event*>(event.bytes);
}

SDL_Event* AsSDL(PlatformEvent& event)
{
    return reinterpret_cast<SDL_Event*>(event.bytes);
}

// The mask with display number 0 in its low bits, which SDL reads as "centred on the first
// display".
constexpr int kCenteredPosition = int(SDL_WINDOWPOS_CENTERED_MASK);
constexpr uint32_t kWindowedFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
// SDL_WINDOW_FULLSCREEN_DESKTOP is 0x1001 and so adds two bits to 0x606, giving 0x1607.
static_assert(kWindowedFlags == 0x606 && (kWindowedFlags | SDL_WINDOW_FULLSCREEN_DESKTOP) == 0x1607);

// Full-screen windows stay up when they lose focus.
void KeepWindowsOnFocusLoss()
{
    // Set at normal priority, so an environment variable of the same name still wins.
    SDL_SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
}

// The row number plus 5 is the level: row 0, version 3.2, is level 5 and row 7, version 4.5, is
// level 12. Both conversions below depend on this order and on there being eight rows.
constexpr int32_t kGLVersions[][2] = {{3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
} // namespace

// Event readers: one field of the SDL event each.
uint32_t PlatformEvent::GetType() const { return AsSDL(*this).type; }
uint32_t PlatformEvent::GetTimestamp() const { return AsSDL(*this).common.timestamp; }
// The field lies at the same offset in joystick and controller events, so one reader serves them
// all. It is an instance id, except in the two "device added" events, where SDL puts the device
// index.
int32_t PlatformEvent::GetDevice() const { return AsSDL(*this).jdevice.which; }
uint8_t PlatformEvent::GetControlIndex() const
{
    const SDL_Event& e = AsSDL(*this);
    switch (e.type)
    {
        case SDL_JOYAXISMOTION: return e.jaxis.axis;
        case SDL_JOYHATMOTION: return e.jhat.hat;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: return e.jbutton.button;
        case SDL_CONTROLLERAXISMOTION: return e.caxis.axis;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: return e.cbutton.button;
        // Event types without an axis, hat or button also answer 0, which is a valid index too, so
        // check the type first.
        default: return 0;
    }
}
uint8_t PlatformEvent::GetControlState() const
{
    const SDL_Event& e = AsSDL(*this);
    if (e.type == SDL_JOYHATMOTION)
        return e.jhat.value;
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
        return e.cbutton.state;
    return e.jbutton.state;
}
int32_t PlatformEvent::GetAxisValue() const
{
    const SDL_Event& e = AsSDL(*this);
    // Raw signed 16-bit position, -32768 to 32767, with no scaling or dead zone.
    return e.type == SDL_CONTROLLERAXISMOTION ? int32_t(e.caxis.value) : int32_t(e.jaxis.value);
}
uint8_t PlatformEvent::GetWindowEventKind() const { return AsSDL(*this).window.event; }
// What the two numbers mean depends on GetWindowEventKind: a position for kMoved, a width and
// height for kResized and kSizeChanged.
void PlatformEvent::GetWindowEventData(int32_t& data1, int32_t& data2) const
{
    data1 = AsSDL(*this).window.data1;
    data2 = AsSDL(*this).window.data2;
}
uint8_t PlatformEvent::GetMouseButton() const { return AsSDL(*this).button.button; }
uint8_t PlatformEvent::GetClickCount() const { return AsSDL(*this).button.clicks; }
// Meaningful for motion and button events only; a wheel event has other data in these bytes.
int32_t PlatformEvent::GetMouseX() const
{
    const SDL_Event& e = AsSDL(*this);
    return e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
}
int32_t PlatformEvent::GetMouseY() const
{
    const SDL_Event& e = AsSDL(*this);
    return e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
}
// Movement since the previous motion event; motion events only.
int32_t PlatformEvent::GetMouseDeltaX() const { return AsSDL(*this).motion.xrel; }
int32_t PlatformEvent::GetMouseDeltaY() const { return AsSDL(*this).motion.yrel; }
// A mask of the buttons held during the motion, to be tested with the PlatformMouseButton masks,
// unlike the single number from GetMouseButton.
uint32_t PlatformEvent::GetMouseButtons() const { return AsSDL(*this).motion.state; }
int32_t PlatformEvent::GetWheelX() const { return AsSDL(*this).wheel.x; }
int32_t PlatformEvent::GetWheelY() const { return AsSDL(*this).wheel.y; }
// SDL gives touch positions as fractions of the window, 0 to 1; multiply by the window size to get
// pixels.
float PlatformEvent::GetTouchFractionX() const { return AsSDL(*this).tfinger.x; }
float PlatformEvent::GetTouchFractionY() const { return AsSDL(*this).tfinger.y; }
float PlatformEvent::GetTouchFractionDeltaX() const { return AsSDL(*this).tfinger.dx; }
float PlatformEvent::GetTouchFractionDeltaY() const { return AsSDL(*this).tfinger.dy; }
int32_t PlatformEvent::GetTouchX() const { return int32_t(AsSDL(*this).tfinger.x); }
int32_t PlatformEvent::GetTouchY() const { return int32_t(AsSDL(*this).tfinger.y); }
int32_t PlatformEvent::GetTouchDeltaX() const { return int32_t(AsSDL(*this).tfinger.dx); }
int32_t PlatformEvent::GetTouchDeltaY() const { return int32_t(AsSDL(*this).tfinger.dy); }
// The scan code names the physical key, whereas the key symbol below follows the user's keyboard
// layout.
int32_t PlatformEvent::GetScanCode() const { return int32_t(AsSDL(*this).key.keysym.scancode); }
uint32_t PlatformEvent::GetKeySym() const { return uint32_t(AsSDL(*this).key.keysym.sym); }
int32_t PlatformEvent::GetKeyCode() const { return TranslateKeySym(GetKeySym()); }
int32_t PlatformEvent::GetKeyCharacter() const { return KeyCharacterOfKeySym(GetKeySym()); }
// Each modifier mask joins SDL's left and right bits: 0x00C0 is left control 0x0040 plus right
// control 0x0080.
bool PlatformEvent::HasControl() const { return (AsSDL(*this).key.keysym.mod & 0x00C0) != 0; }
bool PlatformEvent::HasShift() const { return (AsSDL(*this).key.keysym.mod & 0x0003) != 0; }
// A single bit that tells whether the lock is on, not whether its key is down.
bool PlatformEvent::HasCapsLock() const { return (AsSDL(*this).key.keysym.mod & 0x2000) != 0; }
bool PlatformEvent::HasAlt() const { return (AsSDL(*this).key.keysym.mod & 0x0300) != 0; }
bool PlatformEvent::HasCommand() const { return (AsSDL(*this).key.keysym.mod & 0x0C00) != 0; }
// Points into this event, so the text is gone once the event is destroyed or filled again; copy it
// to keep it. The string is UTF-8.
const char* PlatformEvent::GetText() const { return AsSDL(*this).text.text; }

size_t GetPlatformEventSize()
{
    return sizeof(PlatformEvent);
}

bool InitializeWindowSystem()
{
    // Tells SDL that the program has its own main; it has to come before SDL_Init.
    SDL_SetMainReady();
    SDL_Init(SDL_INIT_EVENTS);
    SDL_InitSubSystem(SDL_INIT_TIMER);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Only video decides the answer: failures of the parts started above go unreported.
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

namespace
{
// Async-signal-safe: the signal becomes SIGTERM, whose handler (SDL's, once its event
// part runs) only flags the quit.
void TerminateOnSignal(int)
{
    kill(getpid(), SIGTERM);
}
} // namespace

// Has to run before QuitOnHangUpAndQuitSignals replaces the handlers it looks at. A program
// started under nohup, for instance, inherits SIGHUP ignored.
IgnoredSignals ReadIgnoredSignals()
{
    IgnoredSignals ignored;
    struct sigaction current;
    memset(&current, 0, sizeof(current));
    // A null new action makes sigaction report the current one without changing it. A failed query
    // counts as not ignored.
    ignored.hangUp = sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    memset(&current, 0, sizeof(current));
    ignored.quit = sigaction(SIGQUIT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    return ignored;
}

// Belongs after SDL's event part has started: until a handler for SIGTERM is installed, the signal
// passed on ends the process at once instead of queueing a quit.
void QuitOnHangUpAndQuitSignals(const IgnoredSignals& keepIgnored)
{
    const struct
    {
        int number;
        bool ignore;
    } signals[] = {{SIGHUP, keepIgnored.hangUp}, {SIGQUIT, keepIgnored.quit}};
    for (const auto& entry : signals)
    {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        // Signals found ignored at the start stay ignored, so a program told to outlive its
        // terminal does.
        action.sa_handler = entry.ignore ? SIG_IGN : TerminateOnSignal;
        // System calls interrupted by the signal resume where they can instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(entry.number, &action, nullptr);
    }
}

void ShutdownWindowSystem()
{
    SDL_Quit();
}

// Also pumps new events from the system. False means the queue is empty and event holds nothing to
// read.
bool PollPlatformEvent(PlatformEvent& event)
{
    return SDL_PollEvent(AsSDL(event)) != 0;
}

// Gathers waiting events without removing any, so that the calls which take events by type can
// find them.
void PumpPlatformEventQueue()
{
    SDL_PumpEvents();
}

// Blocks until an event is there. The null argument leaves it in the queue, so PollPlatformEvent
// still returns it afterwards.
bool WaitForPlatformEvent()
{
    return SDL_WaitEvent(nullptr) == 1;
}

// Looks only at what is already queued and does not pump. Other events keep their place, so text
// can be fetched out of turn while a key press is being handled.
bool TakeTextInputEvent(PlatformEvent& event)
{
    return SDL_PeepEvents(AsSDL(event), 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1;
}

bool TakePlatformEventOfType(uint32_t type, PlatformEvent& event)
{
    // The same type as lower and upper bound selects just that type. SDL answers with a count or
    // -1, so comparing with 1 also covers errors.
    return SDL_PeepEvents(AsSDL(event), 1, SDL_GETEVENT, type, type) == 1;
}

void FlushPlatformEvents(uint32_t type)
{
    SDL_FlushEvent(type);
}

// SDL keeps userData and passes it back on each event, possibly on the thread that added the
// event, so it must stay valid while the watch is set.
void AddPlatformEventWatch(PlatformEventWatch callback, void* userData)
{
    SDL_AddEventWatch(reinterpret_cast<SDL_EventFilter>(callback), userData);
}

// Turns an SDL millisecond stamp into engine time by subtracting the event's age from now.
double PlatformEventTimeToSeconds(uint32_t timestamp)
{
    // Unsigned subtraction survives the wrap of the 32-bit clock: a stamp of 4294967280 read at
    // tick 10 gives 26 ms. A stamp later than now would give a huge age instead.
    const uint32_t age = SDL_GetTicks() - timestamp;
    return GetTimeSinceStartup() - double(age) / 1000.0;
}

// The text belongs to SDL and describes the latest failure on this thread. It is not cleared by
// success, so read it only after a call has failed.
const char* GetWindowSystemError()
{
    return SDL_GetError();
}

// Null until the video part has started.
const char* GetCurrentVideoDriverName()
{
    return SDL_GetCurrentVideoDriver();
}

// Milliseconds since SDL started, wrapping to 0 after about 49 days.
uint32_t GetWindowSystemTicks()
{
    return SDL_GetTicks();
}

// The index runs from 0 to GetJoystickCount() - 1 and shifts as devices come and go; it is not the
// instance id.
bool IsGameController(int32_t index)
{
    return SDL_IsGameController(index) == SDL_TRUE;
}

// Null on failure. Each successful open needs its own CloseGameController.
SDL_GameController* OpenGameController(int32_t index)
{
    return SDL_GameControllerOpen(index);
}

void CloseGameController(SDL_GameController* controller)
{
    SDL_GameControllerClose(controller);
}

const char* GetGameControllerName(SDL_GameController* controller)
{
    return SDL_GameControllerName(controller);
}

const char* GetGameControllerNameForIndex(int32_t index)
{
    return SDL_GameControllerNameForIndex(index);
}

// This id stays the same while the device is connected and is what GetDevice returns for its later
// events.
int32_t GetGameControllerInstanceId(SDL_GameController* controller)
{
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

void GetGameControllerGUID(SDL_GameController* controller, uint8_t out[16])
{
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(controller));
    // SDL's identifier is exactly 16 bytes, so out is filled completely.
    memcpy(out, guid.data, 16);
}

EngineString GetGameControllerMapping(SDL_GameController* controller)
{
    char* mapping = SDL_GameControllerMapping(controller);
    if (mapping == nullptr)
        return EngineString();
    EngineString copy(mapping);
    // SDL allocated the string for the caller, so it is copied first and then freed with SDL's own
    // function.
    SDL_free(mapping);
    return copy;
}

bool AddGameControllerMapping(const char* text)
{
    // SDL answers 1 for a new mapping and 0 for an updated one; both count as success.
    return SDL_GameControllerAddMapping(text) != -1;
}

// Null for a number that is not one of SDL's axes.
const char* GetGameControllerAxisName(int32_t axis)
{
    return SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
}

const char* GetGameControllerButtonName(int32_t button)
{
    return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

// Works for devices without a controller mapping as well; takes a device index, like
// OpenGameController.
SDL_Joystick* OpenJoystick(int32_t index)
{
    return SDL_JoystickOpen(index);
}

void CloseJoystick(SDL_Joystick* joystick)
{
    SDL_JoystickClose(joystick);
}

// Negative when SDL reports an error, so a loop up to this number simply does nothing.
int32_t GetJoystickCount()
{
    return SDL_NumJoysticks();
}

int32_t GetJoystickAxisCount(SDL_Joystick* joystick)
{
    return SDL_JoystickNumAxes(joystick);
}

int32_t GetJoystickButtonCount(SDL_Joystick* joystick)
{
    return SDL_JoystickNumButtons(joystick);
}

int32_t GetJoystickHatCount(SDL_Joystick* joystick)
{
    return SDL_JoystickNumHats(joystick);
}

int32_t GetJoystickBallCount(SDL_Joystick* joystick)
{
    return SDL_JoystickNumBalls(joystick);
}

int32_t GetJoystickInstanceId(SDL_Joystick* joystick)
{
    return SDL_JoystickInstanceID(joystick);
}

const char* GetJoystickName(SDL_Joystick* joystick)
{
    return SDL_JoystickName(joystick);
}

void GetJoystickGUID(SDL_Joystick* joystick, uint8_t out[16])
{
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    memcpy(out, guid.data, 16);
}

// Y grows downwards, so up is -1. Left with up, bits 8 and 1, gives (-1, -1); no bits give (0, 0).
// If opposite bits were both set, left would win over right and up over down.
Vector2f HatToVector(uint8_t hatBits)
{
    Vector2f direction(0.0f, 0.0f);
    if ((hatBits & SDL_HAT_LEFT) != 0)
        direction.x = -1.0f;
    else if ((hatBits & SDL_HAT_RIGHT) != 0)
        direction.x = 1.0f;
    if ((hatBits & SDL_HAT_UP) != 0)
        direction.y = -1.0f;
    else if ((hatBits & SDL_HAT_DOWN) != 0)
        direction.y = 1.0f;
    return direction;
}

// SDL remembers these values and applies them to windows and contexts created later; existing ones
// do not change.
void SetGLFramebufferAttributes(bool stereo)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The new context shares textures and buffers with whichever context is current when it is
    // created, so the intended one must be current then.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);
}

void SetGLContextAttributes(int32_t glLevel)
{
    int32_t major = 4;
    int32_t minor = 5;
    // A level outside 5 to 12 leaves both numbers alone, so it asks for 4.5; level 7 asks for 4.0.
    GLVersionOfLevel(glLevel, major, minor);
    SetGLContextVersion(major, minor);
}

void SetGLContextVersion(int32_t major, int32_t minor)
{
    // The core profile drops the functions that OpenGL has deprecated.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
}

// Reads back what was last asked for, which need not be the version of the context in use.
void GetRequestedGLVersion(int32_t& major, int32_t& minor)
{
    int requestedMajor = 0;
    int requestedMinor = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &requestedMajor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &requestedMinor);
    major = requestedMajor;
    minor = requestedMinor;
}

int32_t GetRequestedGLLevel()
{
    int32_t major = 0;
    int32_t minor = 0;
    GetRequestedGLVersion(major, minor);
    return GLLevelOfVersion(major, minor);
}

// Version 4.2 is in row 4 and so gives level 9; a version that is not listed, such as 3.1, gives
// 0.
int32_t GLLevelOfVersion(int32_t major, int32_t minor)
{
    for (int32_t i = 0; i < 8; ++i)
    {
        if (kGLVersions[i][0] == major && kGLVersions[i][1] == minor)
            return 5 + i;
    }
    return 0;
}

// The reverse step: level 9 reads row 4 and gives 4.2. The range check keeps the index within the
// table, and on false the outputs keep the caller's values.
bool GLVersionOfLevel(int32_t glLevel, int32_t& major, int32_t& minor)
{
    if (glLevel < 5 || glLevel > 12)
        return false;
    major = kGLVersions[glLevel - 5][0];
    minor = kGLVersions[glLevel - 5][1];
    return true;
}

// SDL counts starts of a part, so calling this when video already runs succeeds and adds one to
// the count.
bool InitializeVideoSystem()
{
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Back to SDL's defaults; sizes, version and profile have to be set again before the next window.
void ResetGLAttributes()
{
    SDL_GL_ResetAttributes();
}

void SetGLESContextAttributes(int32_t major, int32_t minor)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
}

bool HoldGLLibrary()
{
    // Null picks the default library. SDL counts the loads, so this one keeps the library in
    // memory when the last OpenGL window goes. Video must be running.
    return SDL_GL_LoadLibrary(nullptr) == 0;
}

// Null on failure. On success SDL makes the new context current on this thread, replacing the one
// that was.
PlatformGLContext CreateSDLGLContext(SDL_Window* window)
{
    return SDL_GL_CreateContext(window);
}

// A null context detaches the current one from this thread.
bool MakeGLContextCurrent(SDL_Window* window, PlatformGLContext context)
{
    return SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context)) == 0;
}

PlatformGLContext GetCurrentGLContext()
{
    return SDL_GL_GetCurrentContext();
}

SDL_Window* GetCurrentGLWindow()
{
    return SDL_GL_GetCurrentWindow();
}

void DeleteGLContext(PlatformGLContext context)
{
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void SwapGLWindow(SDL_Window* window)
{
    SDL_GL_SwapWindow(window);
}

// 0 swaps at once, 1 waits for the vertical blank. It applies to the current context, so one must
// be current; false means the driver refused.
bool SetGLSwapInterval(int32_t interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

int32_t GetGLMultisampleBuffers()
{
    // Stays 0 when the query fails, which reads as no multisampling.
    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &value);
    return value;
}

// Asks the current context, so without one the answer says nothing about the driver.
bool IsGLExtensionSupported(const char* name)
{
    return SDL_GL_ExtensionSupported(name) == SDL_TRUE;
}

void* GetGLProcAddress(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

SystemWindowInfo GetSystemWindowInfo(SDL_Window* window)
{
    SystemWindowInfo result;
    SDL_SysWMinfo info;
    memset(&info, 0, sizeof(info));
    // SDL compares this with its own version to decide how to fill the structure, so it must be
    // set before the call.
    info.version.major = 2;
    info.version.minor = 0;
    info.version.patch = 7;
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE)
    {
        PrintToLog("Error getting system window info: %s\n", SDL_GetError());
        return result;
    }
    // Only X11 is described here; in the other cases the caller gets the result as it was
    // constructed.
    if (info.subsystem != SDL_SYSWM_X11)
    {
        PrintToLog("Unsupported backend %d\n", int(info.subsystem));
        return result;
    }
    // The display connection belongs to SDL and must not be closed by the caller.
    result.kind = 1;
    result.x11Display = info.info.x11.display;
    result.x11Window = uint64_t(info.info.x11.window);
    return result;
}

static_assert(PlatformWindowSystem::kX11 == SDL_SYSWM_X11 && PlatformWindowSystem::kWayland == SDL_SYSWM_WAYLAND);

// Needs no window, so the mapping can be used on its own: X11 becomes kind 1 and Wayland kind 2.
// For other systems the display and window passed in are dropped.
NativeWindowInfo NativeWindowInfoForSystem(int32_t windowSystem, void* display, uint64_t windowOrSurface)
{
    NativeWindowInfo result;
    if (windowSystem != PlatformWindowSystem::kX11 && windowSystem != PlatformWindowSystem::kWayland)
        return result;
    result.kind = windowSystem == PlatformWindowSystem::kX11 ? 1 : 2;
    result.display = display;
    result.window = windowOrSurface;
    return result;
}

NativeWindowInfo GetNativeWindowInfo(SDL_Window* window)
{
    SDL_SysWMinfo info;
    memset(&info, 0, sizeof(info));
    // Fills in the version of the headers compiled against; without it SDL cannot tell which
    // layout the caller expects.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE)
    {
        PrintToLog("Error getting system window info: %s\n", SDL_GetError());
        return NativeWindowInfo{};
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND)
    {
        // A Wayland surface is a pointer where an X11 window is a number; both travel as a 64-bit
        // integer, and kind tells how to read it.
        const uint64_t surface = uint64_t(reinterpret_cast<uintptr_t>(info.info.wl.surface));
        return NativeWindowInfoForSystem(int32_t(info.subsystem), info.info.wl.display, surface);
    }
    if (info.subsystem == SDL_SYSWM_X11)
        return NativeWindowInfoForSystem(int32_t(info.subsystem), info.info.x11.display, uint64_t(info.info.x11.window));
    // Still goes through the shared function, which answers such a system with an untouched
    // result.
    return NativeWindowInfoForSystem(int32_t(info.subsystem), nullptr, 0);
}

bool GetVulkanSurfaceInstanceExtensions(dynamic_array<EngineString>& names)
{
    // SDL needs its video driver to know which surface extension fits.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL answers only with its own hold on the Vulkan loader; the hold is counted, so
    // one taken here and given back leaves a window's hold as it was.
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0)
        return false;
    unsigned count = 0;
    // Asked twice: the first call, without an array, only gives the count that sizes the array for
    // the second.
    bool known = SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr) == SDL_TRUE && count != 0;
    dynamic_array<const char*> found(count, nullptr, kMemTempAlloc);
    known = known && SDL_Vulkan_GetInstanceExtensions(nullptr, &count, found.data()) == SDL_TRUE;
    if (known)
    {
        // Names are appended to what the caller already has, and copied while the loader is still
        // held.
        for (unsigned i = 0; i < count; ++i)
            names.push_back(EngineString(found[i]));
    }
    // Reached whether or not the extensions were found, so the hold taken above is given back
    // either way.
    SDL_Vulkan_UnloadLibrary();
    return known;
}

SDL_Window* CreateGameWindowWithoutIcon(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, bool fullScreen, bool resizable)
{
    uint32_t flags = kWindowedFlags;
    if (fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    // Only 0, 0 together means centred; 0, 100 is used as given.
    if (x == 0 && y == 0)
        x = y = kCenteredPosition;
    // Done ahead of the creation so that the hint already applies to the new window.
    KeepWindowsOnFocusLoss();
    return SDL_CreateWindow(title, x, y, width, height, flags);
}

// Expects rows without padding, four bytes a pixel; on a little-endian machine the masks read them
// as red, green, blue, alpha.
void SetWindowIconPixels(SDL_Window* window, const uint8_t* pixels, int32_t width, int32_t height)
{
    // SDL only reads the pixels (the surface borrows them until it is freed here).
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(
        const_cast<uint8_t*>(pixels), width, height, 32, width * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    // The window keeps its own copy of the icon, so the surface can go at once. If no surface
    // could be made, the old icon stays.
    if (surface != nullptr)
    {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

SDL_Window* CreateCenteredWindow(const char* title, int32_t width, int32_t height)
{
    KeepWindowsOnFocusLoss();
    return SDL_CreateWindow(title, kCenteredPosition, kCenteredPosition, width, height, kWindowedFlags);
}

SDL_Window* CreateWindowOnDisplay(const char* title, int32_t width, int32_t height, int32_t display, bool fullScreen)
{
    KeepWindowsOnFocusLoss();
    // The display number goes into the low bits of the position: display 1 gives 0x2FFF0001.
    const int position = int(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    return SDL_CreateWindow(title, position, position, width, height, fullScreen ? kWindowedFlags | SDL_WINDOW_FULLSCREEN_DESKTOP : kWindowedFlags);
}

// Never shown; it gives an OpenGL context something to be made current on.
SDL_Window* CreateOffscreenWindow(int32_t width, int32_t height)
{
    return SDL_CreateWindow("Offscreen", int(SDL_WINDOWPOS_UNDEFINED), int(SDL_WINDOWPOS_UNDEFINED), width, height,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
}

void DestroyWindow(SDL_Window* window)
{
    SDL_DestroyWindow(window);
}

void RaiseWindow(SDL_Window* window)
{
    SDL_RaiseWindow(window);
}

void SetWindowSize(SDL_Window* window, int32_t width, int32_t height)
{
    SDL_SetWindowSize(window, width, height);
}

void GetWindowSize(SDL_Window* window, int32_t& width, int32_t& height)
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    width = int32_t(w);
    height = int32_t(h);
}

// Starts from SDL's own record and replaces it with the X server's answer where there is one. The
// two can differ while SDL has not yet processed a resize.
void GetWindowSystemSize(SDL_Window* window, int32_t& width, int32_t& height)
{
    GetWindowSize(window, width, height);
    SDL_SysWMinfo info;
    memset(&info, 0, sizeof(info));
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    XWindowAttributes attributes;
    // Xlib returns 0 on failure; in that case, or for an empty size, SDL's numbers stay.
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        width = int32_t(attributes.width);
        height = int32_t(attributes.height);
    }
}

void PlaceWindowSystemWindow(SDL_Window* window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    SDL_SysWMinfo info;
    memset(&info, 0, sizeof(info));
    SDL_VERSION(&info.version);
    // The sizes are tested first because the unsigned casts below would turn -1 into 4294967295,
    // and X rejects a size of 0.
    if (width <= 0 || height <= 0 || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, unsigned(width), unsigned(height));
    // Sends the request and waits until the server has handled it, so the call does not return
    // with the move still in Xlib's buffer.
    XSync(info.info.x11.display, False);
}

void SetWindowFullscreen(SDL_Window* window, bool on)
{
    // The desktop variant covers the screen at the current desktop resolution without switching
    // the display mode.
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool IsWindowFullscreen(SDL_Window* window)
{
    // The tested bit is also part of SDL_WINDOW_FULLSCREEN_DESKTOP, so both kinds of full screen
    // are recognised.
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SetWindowTitle(SDL_Window* window, const char* title)
{
    SDL_SetWindowTitle(window, title);
}

// Negative when SDL cannot tell, so check it before using it as a display number.
int32_t GetWindowDisplayIndex(SDL_Window* window)
{
    return SDL_GetWindowDisplayIndex(window);
}

void SetScreenSaverEnabled(bool enabled)
{
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void SetCursorVisible(bool visible)
{
    SDL_ShowCursor(visible ? 1 : 0);
}

// 1 shows, 0 hides and -1 only asks; the result is the state, or negative on error.
int32_t ShowCursor(int32_t toggle)
{
    return SDL_ShowCursor(toggle);
}

// While on, the cursor is hidden and held, and only the movement in GetMouseDeltaX and
// GetMouseDeltaY is of use.
bool SetRelativeMouseMode(bool on)
{
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

// Lets a drag keep reporting the mouse after it leaves the window.
bool CaptureMouse(bool on)
{
    return SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE) == 0;
}

SDL_Window* GetMouseFocusWindow()
{
    return SDL_GetMouseFocus();
}

// The surface borrows the pixels, so they must outlive it; FreeSurface does not release them.
SDL_Surface* CreateSurfaceFromPixels(void* pixels, int32_t width, int32_t height, int32_t depth, int32_t pitch, uint32_t redMask,
    uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask)
{
    return SDL_CreateRGBSurfaceFrom(pixels, width, height, depth, pitch, redMask, greenMask, blueMask, alphaMask);
}

void FreeSurface(SDL_Surface* surface)
{
    SDL_FreeSurface(surface);
}

// The hot spot is counted from the image's top left corner and has to lie inside the image.
// Release the result with FreeCursor.
SDL_Cursor* CreateColorCursor(SDL_Surface* surface, int32_t hotX, int32_t hotY)
{
    return SDL_CreateColorCursor(surface, hotX, hotY);
}

// The active cursor still belongs to whoever created it, so the caller must not free it.
SDL_Cursor* GetCursor()
{
    return SDL_GetCursor();
}

void SetCursor(SDL_Cursor* cursor)
{
    SDL_SetCursor(cursor);
}

void FreeCursor(SDL_Cursor* cursor)
{
    SDL_FreeCursor(cursor);
}

void SetClipboardText(const char* text)
{
    SDL_SetClipboardText(text);
}

// An empty string stands for an empty clipboard as well as for a failure.
EngineString GetClipboardText()
{
    char* text = SDL_GetClipboardText();
    if (text == nullptr)
        return EngineString();
    EngineString copy(text);
    // The text is SDL's allocation, handed over to the caller, so it is freed once copied.
    SDL_free(text);
    return copy;
}

int32_t GetVideoDisplayCount()
{
    return SDL_GetNumVideoDisplays();
}

// Coordinates span the whole desktop: a second display to the right of a 1920 wide one usually
// starts at x 1920. On false, bounds is untouched.
bool GetDisplayBounds(int32_t display, PlatformRect& bounds)
{
    SDL_Rect rect;
    if (SDL_GetDisplayBounds(display, &rect) != 0)
        return false;
    bounds.x = rect.x;
    bounds.y = rect.y;
    bounds.width = rect.w;
    bounds.height = rect.h;
    return true;
}

bool GetDisplayOrigin(int32_t display, int32_t& x, int32_t& y)
{
    SDL_Rect rect;
    if (SDL_GetDisplayBounds(display, &rect) != 0)
        return false;
    x = rect.x;
    y = rect.y;
    return true;
}

const char* GetDisplayName(int32_t display)
{
    return SDL_GetDisplayName(display);
}

// The mode of the desktop itself, whatever a full-screen window is using. A refresh rate of 0
// means SDL does not know it.
bool GetDesktopDisplayMode(int32_t display, int32_t& width, int32_t& height, int32_t& refreshRate)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0)
        return false;
    width = mode.w;
    height = mode.h;
    refreshRate = mode.refresh_rate;
    return true;
}

SDL_Renderer* CreateWindowRenderer(SDL_Window* window)
{
    // -1 takes the first render driver that suits, and no flags leaves the choice to SDL, which
    // prefers an accelerated one.
    return SDL_CreateRenderer(window, -1, 0);
}

// Stays in force until changed and is the colour RenderClear fills with.
void SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
}

void RenderClear(SDL_Renderer* renderer)
{
    SDL_RenderClear(renderer);
}

// Drawing shows up only here. The back buffer's content is undefined afterwards, so begin the next
// frame with RenderClear.
void RenderPresent(SDL_Renderer* renderer)
{
    SDL_RenderPresent(renderer);
}
