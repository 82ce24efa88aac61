// input_probe: the real event pump and screen manager (on the null device) feeding an
// input manager with the default axes, seen from outside. It opens a 640 x 480
// window named "input_probe" and prints, one line each, key changes ("key N down",
// "key N up", mouse buttons with the mouse position: "key 323 down at (x, y)") and
// changes of the raw "Horizontal" axis ("raw V"). A quit request (SIGTERM, the
// window's close) ends it with status 0.
//
// With "-gl-check" it instead asks once for a core-profile context for its window,
// prints "context level N" (the engine GL level) or "no main context", then sets a
// swap interval of 4 under a device limit of 2 and prints the interval asked of SDL
// ("swap interval N"); first of all it prints the display table ("displays N, first
// W x H").

#include "platform/linux/window/WindowSystem.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/utilities/CommandLine.h"

#include <cstdio>
#include <cstring>

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: input_probe [-gl-check]\n"
    "Opens a 640 x 480 window \"input_probe\" on the null device and prints key changes\n"
    "(\"key N down\", \"key N up\", mouse buttons \"key 323 down at (x, y)\") and changes of the\n"
    "raw \"Horizontal\" axis (\"raw V\") until a quit request (status 0).\n"
    "  -gl-check                       print the display table, \"context level N\" for a core\n"
    "                                  context of the window and the swap interval asked of SDL\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    SetupCommandLine(argc, const_cast<const char**>(argv));
    RuntimeInitialize();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!InitializeWindowSystem())
    {
        printf("no video: %s\n", GetWindowSystemError());
        return 1;
    }
    NullGfxDevice* device = new NullGfxDevice;
    SetGfxDevice(device);

    InputManager* input = static_cast<InputManager*>(
        Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    input->Reset();
    GetManagerContext().SetManager(kManagerInputManager, input);
    ScreenManagerLinux* screen = new ScreenManagerLinux;
    SetScreenManager(screen);
    const bool glCheck = HasCommandLineArgument("gl-check");
    if (glCheck)
    {
        SetGLContextAttributes(0);
        // The display table of this X screen.
        InitDisplayTable();
        const DisplayRecord* first = GetDisplayRecord(0);
        printf("displays %d, first %d x %d\n", GetDisplayCount(), first != nullptr ? first->systemWidth : 0,
            first != nullptr ? first->systemHeight : 0);
    }
    screen->Initialize(false, 640, 480, false, 0, -1, false);
    if (glCheck)
    {
        GLContext* context = CreateMainGLContext();
        if (context == nullptr || !IsMainGLContextSet())
        {
            printf("no main context\n");
        }
        else
        {
            printf("context level %d\n", GetGLContextLevel());
            printf("window system kind %d\n", GetSystemWindowInfo(screen->GetWindow()).kind);
            context->Activate(nullptr);
            // GLX under Xvfb offers no swap control: the interval asked of SDL is what counts.
            printf("swap interval %d\n", SetSwapIntervalLimited(context, 4, 2));
            DestroyMainGLContext();
        }
        input->m_QuitRequested = true;
    }
    SetWindowTitle(screen->GetWindow(), "input_probe");
    screen->SetResolutionImmediate(640, 480, false, 0);
    InitializeInputSystem();
    printf("ready %d x %d\n", screen->GetWidth(), screen->GetHeight());

    float raw = 0.0f;
    while (!input->m_QuitRequested)
    {
        // Sleeps until something arrives; the pump then takes it all.
        WaitForPlatformEvent();
        PumpPlatformEvents();
        input->ProcessInput(0.0f);
        for (KeyCode key = 1; key < kKeyCodeCount; ++key)
        {
            for (bool down : {true, false})
            {
                if (!(down ? input->GetKeyDown(key) : input->GetKeyUp(key)))
                    continue;
                if (key >= kMouseButton0 && key < kJoystickButton0)
                    printf("key %d %s at (%g, %g)\n", key, down ? "down" : "up", double(input->m_MousePosition.x),
                        double(input->m_MousePosition.y));
                else
                    printf("key %d %s\n", key, down ? "down" : "up");
            }
        }
        const float now = input->GetAxisRaw("Horizontal", 10);
        if (now != raw)
        {
            raw = now;
            printf("raw %g\n", double(raw));
        }
        input->InputEndFrame();
        GetInputEventQueue().Clear();
    }
    printf("quit\n");
    SetScreenManager(nullptr);
    GetManagerContext().SetManager(kManagerInputManager, nullptr);
    DeleteObject(input);
    SetGfxDevice(nullptr);
    delete device;
    ShutdownWindowSystem();
    RuntimeCleanup();
    return 0;
}
