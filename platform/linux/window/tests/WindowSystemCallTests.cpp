/*
 * Checks the SDL-backed window, event and GL context calls. Conversions and the event queue are
 * tested in the shared process, where the tests that change GL attributes, the startup clock or
 * the GL level settings reset them before they end. Checks that need real windows or contexts sit
 * in plain functions that a death test runs in a child process: each switches SDL to the offscreen
 * driver first and returns a number that becomes the exit status, 0 meaning that all checks
 * passed.
 */
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/input/tests/PlatformInputTestSupport.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "platform/linux/window/WindowIcon.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
class WindowSystemCallTest : public PlatformInputTest
{
};

// Builds a key press by laying an SDL_Event's raw bytes into a PlatformEvent. Left Shift and right
// Alt are held in every such event, which the modifier checks rely on.
PlatformEvent KeyEvent(int32_t sym)
{
    SDL_Event sdl = {};
    sdl.type = SDL_KEYDOWN;
    sdl.key.keysym.sym = sym;
    sdl.key.keysym.mod = KMOD_LSHIFT | KMOD_RALT;
    PlatformEvent event;
    memcpy(event.bytes, &sdl, sizeof(sdl));
    return event;
}

TEST_F(WindowSystemCallTest, ContextAttributesPerLevel)
{
    // Levels 4, 13 and 0 all ask for 4.5 and therefore read back as 12, so the level read back can
    // differ from the one set. Levels 5, 6 and 9 map to 3.2, 3.3 and 4.2 and read back unchanged.
    const struct
    {
        int32_t level;
        int major, minor;
        int32_t requested;
    } kCases[] = {{4, 4, 5, 12}, {13, 4, 5, 12}, {0, 4, 5, 12}, {5, 3, 2, 5}, {6, 3, 3, 6}, {9, 4, 2, 9}};
    for (const auto& c : kCases)
    {
        // SDL keeps these attributes for the whole process; without the reset a value left by the
        // previous case could hide one that was not set.
        SDL_GL_ResetAttributes();
        SetGLContextAttributes(c.level);
        int major = 0, minor = 0, profile = 0;
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
        EXPECT_EQ(c.major, major) << c.level;
        EXPECT_EQ(c.minor, minor) << c.level;
        EXPECT_EQ(SDL_GL_CONTEXT_PROFILE_CORE, profile) << c.level;
        EXPECT_EQ(c.requested, GetRequestedGLLevel()) << c.level;
    }
    // A version that is no desktop core level reads back as 0.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    EXPECT_EQ(0, GetRequestedGLLevel());
    SDL_GL_ResetAttributes();
}

TEST(WindowSystemCalls, TheGLLevelSettingFollowsTheOptionsThenTheDevice)
{
    // Each step adds a source that outranks the last: 12 with nothing set, then the device's 6,
    // then the forced 9. Both settings go back to 0 at the end, since this first expectation needs
    // them unset.
    EXPECT_EQ(12, GetGLLevelSetting()); // no device yet
    SetMasterGraphicsContextLevel(6);
    EXPECT_EQ(6, GetGLLevelSetting());
    ForcedGLLevel = 9;
    EXPECT_EQ(9, GetGLLevelSetting());
    ForcedGLLevel = 0;
    SetMasterGraphicsContextLevel(0);
}

// A Vulkan surface is made over an X11 window or a Wayland surface; any other window
// system (SDL's numbers: 0 unknown, 1 Windows, 12 KMS/DRM) names none.
TEST(WindowSystemCalls, NativeWindowsOfX11AndWayland)
{
    int display = 0;
    int surface = 0;
    const uint64_t surfaceHandle = uint64_t(reinterpret_cast<uintptr_t>(&surface));
    struct Case
    {
        int32_t windowSystem;
        uint64_t window;
        int32_t kind;
    } cases[] = {
        {PlatformWindowSystem::kX11, 0x4200007, 1},
        {PlatformWindowSystem::kWayland, surfaceHandle, 2},
        {0, 0x4200007, 0},
        {1, 0x4200007, 0},
        {12, surfaceHandle, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.windowSystem);
        const NativeWindowInfo native = NativeWindowInfoForSystem(test.windowSystem, &display, test.window);
        EXPECT_EQ(test.kind, native.kind);
        // For kind 0 the display and window must come back empty even though usable values were
        // passed in.
        EXPECT_EQ(test.kind != 0 ? static_cast<void*>(&display) : nullptr, native.display);
        EXPECT_EQ(test.kind != 0 ? test.window : 0u, native.window);
    }
}

TEST(WindowSystemCalls, HatDirections)
{
    // SDL's hat bits are 1 up, 2 right, 4 down and 8 left, and up is negative y. So 9 is left and
    // up, giving (-1, -1). Opposite bits do not cancel: 10 holds right and left and gives left, 5
    // holds up and down and gives up.
    const struct
    {
        uint8_t bits;
        float x, y;
    } kCases[] = {{0, 0, 0}, {9, -1, -1}, {6, 1, 1}, {10, -1, 0}, {5, 0, -1}, {2, 1, 0}};
    for (const auto& c : kCases)
    {
        const Vector2f v = HatToVector(c.bits);
        EXPECT_EQ(c.x, v.x) << int(c.bits);
        EXPECT_EQ(c.y, v.y) << int(c.bits);
    }
}

double s_ScriptedClock = 0.0;
double ScriptedClock()
{
    return s_ScriptedClock;
}

TEST_F(WindowSystemCallTest, EventTimeIsNowMinusTheEventsAge)
{
    SetStartupClockReading(ScriptedClock);
    s_ScriptedClock = 0.0;
    // Read once while the scripted clock stands at 0, so that the later 100.0 counts as 100
    // seconds since startup.
    GetTimeSinceStartup();
    s_ScriptedClock = 100.0;
    const uint32_t before = GetWindowSystemTicks();
    // An event 250 ms old. The tick arithmetic is unsigned, so the differences below stay right
    // even if this subtraction wraps.
    const uint32_t timestamp = before - 250;
    const double seconds = PlatformEventTimeToSeconds(timestamp);
    const uint32_t after = GetWindowSystemTicks();
    SetStartupClockReading(nullptr);
    // The age is read between the two tick readings.
    EXPECT_LE(seconds, 100.0 - double(before - timestamp) / 1000.0);
    // If no tick passes during the call, both bounds are 99.75 seconds. If 3 ms pass, the result
    // may lie anywhere from 99.747 to 99.75.
    EXPECT_GE(seconds, 100.0 - double(after - timestamp) / 1000.0);
}

TEST(WindowSystemCalls, KeyCodesAndCharactersOfKeyEvents)
{
    // Code and character part on the keypad: keypad 7 has code 263 but types '7', and keypad Enter
    // has code 271 but gives 10, while Return is 13 for both. An upper-case 'Q' symbol (81) is
    // lowered to 113, and a key with no code gives 0 twice.
    const struct
    {
        int32_t sym;
        int32_t code, character;
    } kCases[] = {{'Q', 113, 113}, {'[', 91, 91}, {SDLK_KP_PERIOD, 266, '.'}, {SDLK_F14, 295, 295}, {SDLK_KP_7, 263, '7'},
        {SDLK_KP_ENTER, 271, 10}, {SDLK_RETURN, 13, 13}, {SDLK_TAB, 9, 9}, {SDLK_SCROLLLOCK, 302, 302}, {SDLK_AUDIONEXT, 0, 0}};
    for (const auto& c : kCases)
    {
        const PlatformEvent event = KeyEvent(c.sym);
        EXPECT_EQ(c.code, event.GetKeyCode()) << c.sym;
        EXPECT_EQ(c.character, event.GetKeyCharacter()) << c.sym;
    }
    const PlatformEvent event = KeyEvent('a');
    EXPECT_TRUE(event.HasShift());
    EXPECT_TRUE(event.HasAlt());
    EXPECT_FALSE(event.HasControl());
    EXPECT_FALSE(event.HasCapsLock());
    EXPECT_FALSE(event.HasCommand());
    // SDL pads its event union to 56 bytes on 64-bit platforms, and KeyEvent copies that whole
    // union.
    EXPECT_EQ(56u, GetPlatformEventSize());
}

TEST_F(WindowSystemCallTest, TakingTextLeavesOtherEventsQueued)
{
    // The text event is queued between two others, so taking it has to reach past the key press.
    // The polls afterwards show that the other two kept their order and that the text is gone.
    PushKey(true, 'a');
    PushText("x");
    PushButton(true, SDL_BUTTON_LEFT);
    PlatformEvent event;
    ASSERT_TRUE(TakeTextInputEvent(event));
    EXPECT_STREQ("x", event.GetText());
    EXPECT_FALSE(TakeTextInputEvent(event));
    ASSERT_TRUE(PollPlatformEvent(event));
    EXPECT_EQ(PlatformEventType::kKeyDown, event.GetType());
    ASSERT_TRUE(PollPlatformEvent(event));
    EXPECT_EQ(PlatformEventType::kMouseButtonDown, event.GetType());
    EXPECT_EQ(PlatformMouseButton::kLeft, event.GetMouseButton());
    EXPECT_FALSE(PollPlatformEvent(event));
}

TEST_F(WindowSystemCallTest, AddingAndReplacingAMappingBothSucceed)
{
    const char* kMapping = "03000000aaaa0000bbbb000000000000,Quarn Test Pad,a:b0,b:b1,platform:Linux,";
    // The same controller identifier with buttons a and b swapped. SDL answers 1 for a new mapping
    // and 0 for an updated one, and both must count as success.
    const char* kReplaced = "03000000aaaa0000bbbb000000000000,Quarn Test Pad,a:b1,b:b0,platform:Linux,";
    EXPECT_TRUE(AddGameControllerMapping(kMapping));
    EXPECT_TRUE(AddGameControllerMapping(kReplaced));
    EXPECT_FALSE(AddGameControllerMapping("not a mapping"));
}

// Real windows and GL contexts through SDL's offscreen driver, in fresh processes (the
// rest of the binary runs on the dummy driver). The exit status names the failed check.
bool OpenOffscreenVideo()
{
    // SDL chooses its video driver when the subsystem starts, so video is shut down before the
    // variable changes and started again after it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

int GameWindowPlacementChecks()
{
    if (!OpenOffscreenVideo())
        return 1;
    PlatformRect display;
    if (!GetDisplayBounds(0, display))
        return 2;
    // Position (0, 0) means centred, while (0, 40) is taken literally although its x is 0. The
    // second window also shows that an icon file that does not exist does not stop the window from
    // being made.
    SDL_Window* centred = CreateGameWindow("", nullptr, 0, 0, 200, 100, false, false);
    SDL_Window* placed = CreateGameWindow("", "/nonexistent/icon.png", 0, 40, 200, 100, false, true);
    if (centred == nullptr || placed == nullptr)
        return 3;
    int x = -1, y = -1;
    SDL_GetWindowPosition(centred, &x, &y);
    // On a 1024 x 768 display at the origin this would be (412, 334).
    if (x != display.x + (display.width - 200) / 2 || y != display.y + (display.height - 100) / 2)
        return 4;
    SDL_GetWindowPosition(placed, &x, &y);
    if (x != 0 || y != 40)
        return 5;
    if ((SDL_GetWindowFlags(placed) & SDL_WINDOW_RESIZABLE) == 0 || (SDL_GetWindowFlags(centred) & SDL_WINDOW_RESIZABLE) != 0)
        return 6;
    if (strcmp(SDL_GetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS"), "0") != 0)
        return 7;
    // The offscreen driver has no X11 window behind it.
    InputLogCapture log;
    // The capture has to exist before this call, which is expected to log why it found no window
    // information.
    const SystemWindowInfo info = GetSystemWindowInfo(placed);
    if (info.kind != 0 || info.x11Display != nullptr || info.x11Window != 0)
        return 8;
    if (!log.Contains("Unsupported backend ") && !log.Contains("Error getting system window info: "))
        return 9;
    DestroyWindow(centred);
    DestroyWindow(placed);
    return 0;
}

TEST(WindowSystemCalls, GameWindowsAreCentredOnlyAtTheOrigin)
{
    // The threadsafe style runs the test binary anew for the child, so SDL state from earlier
    // tests is not carried over. _exit then ends the child without running exit handlers or static
    // destructors.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(GameWindowPlacementChecks()), ::testing::ExitedWithCode(0), "");
}

// kLargestWindowSide is the window system's own limit: a side of it makes a window, one
// more is refused. (A screen size stored for the next start is kept within it.)
int LargestWindowSideChecks()
{
    if (!OpenOffscreenVideo())
        return 1;
    for (const bool wide : {true, false})
    {
        // The other side stays at 1, so each axis meets the limit alone and the window's area
        // stays small.
        const int32_t width = wide ? kLargestWindowSide : 1, height = wide ? 1 : kLargestWindowSide;
        SDL_Window* largest = CreateGameWindow("", nullptr, 0, 0, width, height, false, false);
        if (largest == nullptr)
            return 2;
        DestroyWindow(largest);
        if (CreateGameWindow("", nullptr, 0, 0, wide ? width + 1 : 1, wide ? 1 : height + 1, false, false) != nullptr)
            return 3;
        // The text is SDL's own, which shows that SDL itself refused the size. It is read at once
        // because a later failure would replace it.
        if (strcmp(GetWindowSystemError(), "Window is too large.") != 0)
            return 4;
    }
    return 0;
}

TEST(WindowSystemCalls, TheLargestWindowSideIsTheWindowSystemsLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(LargestWindowSideChecks()), ::testing::ExitedWithCode(0), "");
}

// The driver's highest core version, by MESA_GL_VERSION_OVERRIDE (unset: 4.5), and
// what a request for 4.5 or for a version that is no core level (5.0) ends with.
int ContextFallbackChecks()
{
    const char* override = getenv("MESA_GL_VERSION_OVERRIDE");
    const std::string version = override != nullptr ? override : "";
    // Takes one digit on each side of the dot: "3.3" gives 3 and 3, and a bare "4" gives minor 0.
    // A result of 0 means that no core level is available.
    const int32_t expected = version.empty() ? 12 : GLLevelOfVersion(version[0] - '0', version.size() > 2 ? version[2] - '0' : 0);
    if (!OpenOffscreenVideo())
        return 1;
    SDL_GL_ResetAttributes();
    // Set before the window is made, because SDL picks the window's pixel format from these
    // attributes at creation.
    SetGLFramebufferAttributes(false);
    SDL_Window* window = CreateOffscreenWindow(64, 64);
    if (window == nullptr)
        return 2;
    for (int round = 0; round < 2; ++round)
    {
        if (round == 0)
        {
            SetGLContextAttributes(12);
        }
        else
        {
            // No driver offers 5.0: the fall-back starts over at 4.5.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 5);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        }
        // A new capture for each round, so a message from the first request cannot satisfy the
        // check on the second.
        InputLogCapture log;
        PlatformGLContext context = CreateGLContext(window);
        if (expected == 0)
        {
            // Below 3.2: every core version fails.
            if (context != nullptr || GetRequestedGLLevel() != 5 || !log.Contains("Unable to find a supported OpenGL core profile\n"))
                return 3;
            continue;
        }
        if (context == nullptr)
            return 4;
        if (GetRequestedGLLevel() != expected)
            return 10 + GetRequestedGLLevel();
        if (!log.Contains("New context "))
            return 6;
        // No context was current before: none is current afterwards.
        if (GetCurrentGLContext() != nullptr)
            return 5;
        DeleteGLContext(context);
    }
    DestroyWindow(window);
    return 0;
}

TEST(GLContextFallbackTest, ContextsFallBackToTheDriversCoreVersion)
{
    // The child inherits MESA_GL_VERSION_OVERRIDE, so one run covers one driver version; other
    // versions need further runs with the variable set differently.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(ContextFallbackChecks()), ::testing::ExitedWithCode(0), "");
}
} // namespace
