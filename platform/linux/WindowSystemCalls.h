#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The one place the player calls SDL. Every other file of the platform layer and of
// the GL back end reaches the window system through these small functions; most add
// nothing to SDL but a truth value, a few decide something (GL attributes per level,
// window flags and icon, hat directions, event times, key translation). The layer
// logs nothing and keeps no state: callers report failures (GetWindowSystemError).

struct SDL_Window;
struct _SDL_Joystick;
struct _SDL_GameController;
struct SDL_Cursor;
struct SDL_Surface;
struct SDL_Renderer;
typedef struct _SDL_Joystick SDL_Joystick;
typedef struct _SDL_GameController SDL_GameController;

typedef void* PlatformGLContext;

// Event types and fields as SDL numbers them (checked against SDL's headers).
namespace PlatformEventType
{
constexpr uint32_t kQuit = 0x100;
constexpr uint32_t kWindow = 0x200;
constexpr uint32_t kKeyDown = 0x300;
constexpr uint32_t kKeyUp = 0x301;
constexpr uint32_t kTextInput = 0x303;
constexpr uint32_t kMouseMotion = 0x400;
constexpr uint32_t kMouseButtonDown = 0x401;
constexpr uint32_t kMouseButtonUp = 0x402;
constexpr uint32_t kMouseWheel = 0x403;
constexpr uint32_t kJoyAxisMotion = 0x600;
constexpr uint32_t kJoyHatMotion = 0x602;
constexpr uint32_t kJoyButtonDown = 0x603;
constexpr uint32_t kJoyButtonUp = 0x604;
constexpr uint32_t kJoyDeviceAdded = 0x605;
constexpr uint32_t kJoyDeviceRemoved = 0x606;
constexpr uint32_t kControllerAxisMotion = 0x650;
constexpr uint32_t kControllerButtonDown = 0x651;
constexpr uint32_t kControllerButtonUp = 0x652;
constexpr uint32_t kControllerDeviceAdded = 0x653;
constexpr uint32_t kControllerDeviceRemoved = 0x654;
constexpr uint32_t kFingerDown = 0x700;
constexpr uint32_t kFingerUp = 0x701;
constexpr uint32_t kFingerMotion = 0x702;
} // namespace PlatformEventType

namespace PlatformWindowEvent
{
constexpr uint8_t kMoved = 4;
constexpr uint8_t kResized = 5;
// Every change of the window's size, also one SDL does not send as kResized (a window
// manager's full screen of the size SDL already took).
constexpr uint8_t kSizeChanged = 6;
constexpr uint8_t kFocusGained = 12;
constexpr uint8_t kFocusLost = 13;
constexpr uint8_t kClose = 14;
} // namespace PlatformWindowEvent

namespace PlatformMouseButton
{
constexpr uint8_t kLeft = 1;
constexpr uint8_t kMiddle = 2;
constexpr uint8_t kRight = 3;
constexpr uint32_t kLeftMask = 1u << 0;
constexpr uint32_t kMiddleMask = 1u << 1;
constexpr uint32_t kRightMask = 1u << 2;
} // namespace PlatformMouseButton

// One window-system event as SDL fills it, read only through its readers.
struct alignas(8) PlatformEvent
{
    unsigned char bytes[56];

    uint32_t GetType() const;
    uint32_t GetTimestamp() const;
    int32_t GetDevice() const;
    uint8_t GetControlIndex() const;
    uint8_t GetControlState() const;
    int32_t GetAxisValue() const;
    uint8_t GetWindowEventKind() const;
    void GetWindowEventData(int32_t& data1, int32_t& data2) const;
    uint8_t GetMouseButton() const;
    uint8_t GetClickCount() const;
    int32_t GetMouseX() const;
    int32_t GetMouseY() const;
    int32_t GetMouseDeltaX() const;
    int32_t GetMouseDeltaY() const;
    uint32_t GetMouseButtons() const;
    int32_t GetWheelX() const;
    int32_t GetWheelY() const;
    // Finger positions as fractions of the touch surface (the raw floats) and truncated.
    float GetTouchFractionX() const;
    float GetTouchFractionY() const;
    float GetTouchFractionDeltaX() const;
    float GetTouchFractionDeltaY() const;
    int32_t GetTouchX() const;
    int32_t GetTouchY() const;
    int32_t GetTouchDeltaX() const;
    int32_t GetTouchDeltaY() const;
    int32_t GetScanCode() const;
    uint32_t GetKeySym() const;
    int32_t GetKeyCode() const;
    int32_t GetKeyCharacter() const;
    bool HasControl() const;
    bool HasShift() const;
    bool HasCapsLock() const;
    bool HasAlt() const;
    bool HasCommand() const;
    const char* GetText() const;
};

size_t GetPlatformEventSize();

// Start-up and the event queue.
// SDL's event, timer, game-controller and video parts; false when video could not
// start (the player goes on without a display: the event part alone still brings
// SDL's handling of SIGINT and SIGTERM).
bool InitializeWindowSystem();
// SIGHUP (the terminal closed) and SIGQUIT (Ctrl+backslash) end the player as SIGTERM does: a
// quit in order, through SDL's own handling of SIGTERM once the event part runs. Called
// again once the managed runtime has started: the runtime takes SIGQUIT for itself. A
// signal that was ignored when the process started (under nohup, or SIGQUIT in a
// script's background job) stays ignored: the caller reads that once, before anything
// replaces it, and hands it to every call.
struct IgnoredSignals
{
    bool hangUp = false;
    bool quit = false;
};
IgnoredSignals ReadIgnoredSignals();
void QuitOnHangUpAndQuitSignals(const IgnoredSignals& keepIgnored);
void ShutdownWindowSystem();
bool PollPlatformEvent(PlatformEvent& event);
// SDL_PumpEvents (the player's own pump, PumpPlatformEvents, reads the queue).
void PumpPlatformEventQueue();
// Sleeps until an event is queued (leaves it queued); false on an error.
bool WaitForPlatformEvent();
bool TakeTextInputEvent(PlatformEvent& event);
// Takes the first queued event of exactly that type out of the queue, leaving the
// others in their order; false when none is queued.
bool TakePlatformEventOfType(uint32_t type, PlatformEvent& event);
void FlushPlatformEvents(uint32_t type);
typedef int (*PlatformEventWatch)(void* userData, PlatformEvent* event);
void AddPlatformEventWatch(PlatformEventWatch callback, void* userData);
// The engine time of an event: now minus its age by SDL's tick count.
double PlatformEventTimeToSeconds(uint32_t timestamp);
const char* GetWindowSystemError();
const char* GetCurrentVideoDriverName();
uint32_t GetWindowSystemTicks();

// Joysticks and game controllers.
bool IsGameController(int32_t index);
SDL_GameController* OpenGameController(int32_t index);
void CloseGameController(SDL_GameController* controller);
const char* GetGameControllerName(SDL_GameController* controller);
const char* GetGameControllerNameForIndex(int32_t index);
int32_t GetGameControllerInstanceId(SDL_GameController* controller);
void GetGameControllerGUID(SDL_GameController* controller, uint8_t out[16]);
EngineString GetGameControllerMapping(SDL_GameController* controller);
bool AddGameControllerMapping(const char* text);
const char* GetGameControllerAxisName(int32_t axis);
const char* GetGameControllerButtonName(int32_t button);
SDL_Joystick* OpenJoystick(int32_t index);
void CloseJoystick(SDL_Joystick* joystick);
int32_t GetJoystickCount();
int32_t GetJoystickAxisCount(SDL_Joystick* joystick);
int32_t GetJoystickButtonCount(SDL_Joystick* joystick);
int32_t GetJoystickHatCount(SDL_Joystick* joystick);
int32_t GetJoystickBallCount(SDL_Joystick* joystick);
int32_t GetJoystickInstanceId(SDL_Joystick* joystick);
const char* GetJoystickName(SDL_Joystick* joystick);
void GetJoystickGUID(SDL_Joystick* joystick, uint8_t out[16]);
// Hat bits (1 up, 2 right, 4 down, 8 left) to a direction; up is negative y.
Vector2f HatToVector(uint8_t hatBits);

// OpenGL attributes and contexts. Levels 5 to 12 are the core versions 3.2 to 4.5.
void SetGLFramebufferAttributes(bool stereo);
// A core profile of the level's version; a level outside 5..12 asks for 4.5.
void SetGLContextAttributes(int32_t glLevel);
// A core profile of this version, and the version now requested.
void SetGLContextVersion(int32_t major, int32_t minor);
void GetRequestedGLVersion(int32_t& major, int32_t& minor);
// The desktop level of the requested version; 0 when it is none.
int32_t GetRequestedGLLevel();
// The level of a version and the version of a level (false outside 5..12).
int32_t GLLevelOfVersion(int32_t major, int32_t minor);
bool GLVersionOfLevel(int32_t glLevel, int32_t& major, int32_t& minor);
// Video alone (tools and tests that need no events), every GL attribute back to SDL's
// default, an OpenGL ES profile of a version, and one extra hold on the GL library for
// the rest of the process (SDL unloads it with the last GL window otherwise).
bool InitializeVideoSystem();
void ResetGLAttributes();
void SetGLESContextAttributes(int32_t major, int32_t minor);
bool HoldGLLibrary();
// One context at the attributes as they stand (CreateGLContext falls back).
PlatformGLContext CreateSDLGLContext(SDL_Window* window);
bool MakeGLContextCurrent(SDL_Window* window, PlatformGLContext context);
PlatformGLContext GetCurrentGLContext();
SDL_Window* GetCurrentGLWindow();
void DeleteGLContext(PlatformGLContext context);
void SwapGLWindow(SDL_Window* window);
bool SetGLSwapInterval(int32_t interval);
int32_t GetGLMultisampleBuffers();
bool IsGLExtensionSupported(const char* name);
void* GetGLProcAddress(const char* name);

// The X11 connection and window behind a window (kind 1), or all zero (after a log
// line) when the window system cannot tell or is not X11.
struct SystemWindowInfo
{
    int32_t kind = 0;
    void* x11Display = nullptr;
    uint64_t x11Window = 0;
    uint64_t reserved = 0;
};
SystemWindowInfo GetSystemWindowInfo(SDL_Window* window);

// The native window a Vulkan surface is made over: kind 1 the X11 display and window,
// kind 2 the Wayland display and surface; kind 0 and nothing else when SDL cannot tell
// (after a log line) or the window system is neither.
struct NativeWindowInfo
{
    int32_t kind = 0;
    void* display = nullptr;
    uint64_t window = 0;
};
NativeWindowInfo GetNativeWindowInfo(SDL_Window* window);
// Window systems as SDL numbers them (checked against SDL's headers).
namespace PlatformWindowSystem
{
constexpr int32_t kX11 = 2;
constexpr int32_t kWayland = 6;
}
// The record of a window of the window system: the display, and the X11 window or the
// Wayland surface.
NativeWindowInfo NativeWindowInfoForSystem(int32_t windowSystem, void* display, uint64_t windowOrSurface);

// The Vulkan instance extensions a window surface of the running video driver needs,
// as SDL names them (X11: the surface and the Xlib or XCB surface), appended to names.
// False, with nothing appended, when SDL's video is not running or its driver cannot
// make Vulkan surfaces (dummy, offscreen, no Vulkan loader SDL can open).
bool GetVulkanSurfaceInstanceExtensions(dynamic_array<EngineString>& names);

// Windows. Positions 0, 0 centre a game window (the window layer's CreateGameWindow,
// window/WindowIcon.h, gives it its icon). The window system makes no window with a
// side above kLargestWindowSide (SDL refuses it with "Window is too large.").
constexpr int32_t kLargestWindowSide = 16384;
SDL_Window* CreateGameWindowWithoutIcon(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, bool fullScreen, bool resizable);
// The window's icon from RGBA 8-bit pixels (pitch 4 x width); none when SDL cannot
// take them.
void SetWindowIconPixels(SDL_Window* window, const uint8_t* pixels, int32_t width, int32_t height);
SDL_Window* CreateCenteredWindow(const char* title, int32_t width, int32_t height);
SDL_Window* CreateWindowOnDisplay(const char* title, int32_t width, int32_t height, int32_t display, bool fullScreen);
SDL_Window* CreateOffscreenWindow(int32_t width, int32_t height);
void DestroyWindow(SDL_Window* window);
void RaiseWindow(SDL_Window* window);
void SetWindowSize(SDL_Window* window, int32_t width, int32_t height);
// The window's size as SDL last learnt it (what SDL_SetWindowSize made of a request).
void GetWindowSize(SDL_Window* window, int32_t& width, int32_t& height);
// The size the window system gave the window, which SDL's answer is not in full screen:
// there SDL answers with the size it asked for, which a window system without a window
// manager never gives (the window keeps its size). X11's own answer; SDL's elsewhere.
void GetWindowSystemSize(SDL_Window* window, int32_t& width, int32_t& height);
// Moves and sizes the window on the window system itself, past SDL, which leaves a window
// it counts as full screen alone: where no window manager made a full-screen window
// cover its display, the player does. X11 only (elsewhere the compositor places
// full-screen windows); the window system's answer comes as its resize event.
void PlaceWindowSystemWindow(SDL_Window* window, int32_t x, int32_t y, int32_t width, int32_t height);
void SetWindowFullscreen(SDL_Window* window, bool on);
bool IsWindowFullscreen(SDL_Window* window);
void SetWindowTitle(SDL_Window* window, const char* title);
int32_t GetWindowDisplayIndex(SDL_Window* window);
void SetScreenSaverEnabled(bool enabled);

// Mouse, cursor and clipboard.
void SetCursorVisible(bool visible);
int32_t ShowCursor(int32_t toggle);
bool SetRelativeMouseMode(bool on);
bool CaptureMouse(bool on);
SDL_Window* GetMouseFocusWindow();
SDL_Surface* CreateSurfaceFromPixels(void* pixels, int32_t width, int32_t height, int32_t depth, int32_t pitch, uint32_t redMask,
    uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask);
void FreeSurface(SDL_Surface* surface);
SDL_Cursor* CreateColorCursor(SDL_Surface* surface, int32_t hotX, int32_t hotY);
SDL_Cursor* GetCursor();
void SetCursor(SDL_Cursor* cursor);
void FreeCursor(SDL_Cursor* cursor);
void SetClipboardText(const char* text);
// SDL's copy of the clipboard as an engine string (empty when there is none).
EngineString GetClipboardText();

// Displays and the small 2D renderer.
struct PlatformRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
int32_t GetVideoDisplayCount();
bool GetDisplayBounds(int32_t display, PlatformRect& bounds);
bool GetDisplayOrigin(int32_t display, int32_t& x, int32_t& y);
const char* GetDisplayName(int32_t display);
bool GetDesktopDisplayMode(int32_t display, int32_t& width, int32_t& height, int32_t& refreshRate);
SDL_Renderer* CreateWindowRenderer(SDL_Window* window);
void SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void RenderClear(SDL_Renderer* renderer);
void RenderPresent(SDL_Renderer* renderer);
