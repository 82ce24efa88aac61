#include "platform/linux/input/tests/PlatformInputTestSupport.h"

#include "platform/linux/input/EventPump.h"
#include "platform/linux/input/Joysticks.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
class PlatformInputEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_EVENTS | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    void TearDown() override
    {
        CloseAllJoysticks();
        SDL_Quit();
    }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new PlatformInputEnvironment);

std::string s_Captured;
LogOutputHook s_SavedHook = nullptr;

bool Capture(LogOutputKind, const char* format, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    s_Captured += text;
    s_Captured += '\n';
    return false;
}
} // namespace

void PlatformInputTest::SetUp()
{
    input = static_cast<InputManager*>(Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    input->Reset();
    GetManagerContext().SetManager(kManagerInputManager, input);
    // Pause changes are refused without build settings (no game loaded).
    build = static_cast<BuildSettings*>(Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    build->Reset();
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    screen = new ScreenManagerLinux;
    screen->SetSizesForTests(640, 480, 640, 480, false);
    SetScreenManager(screen);
    GetLinuxInputState() = LinuxInputState();
    GetInputEventQueue().Clear();
    SetPlayerPauseStateValue(kPlayerRunning);
    SetApplicationFocusHooks(ApplicationFocusHooks());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void PlatformInputTest::TearDown()
{
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SetScreenManager(nullptr);
    GetManagerContext().SetManager(kManagerInputManager, nullptr);
    DeleteObject(input);
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DeleteObject(build);
    GetInputEventQueue().Clear();
    SetPlayerPauseStateValue(kPlayerRunning);
}

void PlatformInputTest::Push(const SDL_Event& event)
{
    SDL_Event copy = event;
    ASSERT_EQ(1, SDL_PushEvent(&copy)) << SDL_GetError();
}

void PlatformInputTest::PushKey(bool down, int32_t sym, uint16_t mod)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    Push(event);
}

void PlatformInputTest::PushScanKey(bool down, int32_t scanCode, int32_t sym)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_Scancode(scanCode);
    event.key.keysym.sym = sym;
    Push(event);
}

void PlatformInputTest::PushText(const char* text)
{
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    snprintf(event.text.text, sizeof(event.text.text), "%s", text);
    Push(event);
}

void PlatformInputTest::PushMotion(int32_t x, int32_t y, int32_t xrel, int32_t yrel, uint32_t state)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    event.motion.state = state;
    Push(event);
}

void PlatformInputTest::PushButton(bool down, uint8_t button, uint8_t clicks)
{
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    Push(event);
}

void PlatformInputTest::PushWheel(int32_t x, int32_t y)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    Push(event);
}

void PlatformInputTest::PushWindow(uint8_t windowEvent, int32_t data1, int32_t data2)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = windowEvent;
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
}

void PlatformInputTest::PushQuit()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    Push(event);
}

InputLogCapture::InputLogCapture()
{
    s_Captured.clear();
    s_SavedHook = GetLogOutputHook();
    SetLogOutputHook(Capture);
}

InputLogCapture::~InputLogCapture()
{
    SetLogOutputHook(s_SavedHook);
}

const std::string& InputLogCapture::Text() const
{
    return s_Captured;
}
