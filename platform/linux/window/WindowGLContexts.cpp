#include "platform/linux/window/WindowGLContexts.h"

#include "platform/linux/window/ScreenManagerLinux.h"
#include "platform/linux/window/DeviceThreadOwnership.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "Runtime/threads/Log.h"

#include "platform/linux/WindowSystemCalls.h"

#include <algorithm>

namespace
{
int32_t s_GLLevel = 0;

// GL is never linked: the few calls made here are looked up while a context is current.
typedef void (*GLFinishFunction)();
typedef void (*GLClearColorFunction)(float, float, float, float);
typedef void (*GLClearFunction)(uint32_t);
constexpr uint32_t kGLClearAll = 0x00004000 | 0x00000100 | 0x00000400; // colour, depth, stencil

void ClearCurrentContext()
{
    auto finish = reinterpret_cast<GLFinishFunction>(GetGLProcAddress("glFinish"));
    auto clearColor = reinterpret_cast<GLClearColorFunction>(GetGLProcAddress("glClearColor"));
    auto clear = reinterpret_cast<GLClearFunction>(GetGLProcAddress("glClear"));
    if (finish == nullptr || clearColor == nullptr || clear == nullptr)
        return;
    finish();
    clearColor(0.0f, 0.0f, 0.0f, 1.0f);
    clear(kGLClearAll);
}

// The level kept is the one of the context made: the version attributes that worked,
// which a fallback may have lowered below what the device asked for. It is the master
// context's level from then on.
void StoreMainContext(GLContext* context)
{
    SetMainGLContext(context);
    s_GLLevel = GetRequestedGLLevel();
    SetMasterGraphicsContextLevel(s_GLLevel);
}
} // namespace

PlatformGLContext CreateGLContext(SDL_Window* window)
{
    PlatformGLContext remembered = GetCurrentGLContext();
    PlatformGLContext context = CreateSDLGLContext(window);
    while (context == nullptr)
    {
        // Down the desktop core levels of the back end's table to 3.2; a request that
        // is no desktop version starts over at 4.5. The attributes that worked stay set
        // for later contexts.
        int32_t major = 0;
        int32_t minor = 0;
        GetRequestedGLVersion(major, minor);
        const int level = FindGLLevel(major, minor, false);
        if (level == kGLLevelCore32)
        {
            PrintToLog("Unable to find a supported OpenGL core profile\n");
            return nullptr;
        }
        const GLContextLevelInfo& lower = GetGLContextLevelInfo(level > kGLLevelCore32 && level <= kGLLevelCore45 ? level - 1 : kGLLevelCore45);
        SetGLContextVersion(lower.major, lower.minor);
        context = CreateSDLGLContext(window);
    }
    PrintToLog("New context %p created with attributes:\n", context);
    MakeGLContextCurrent(window, remembered);
    return context;
}

GLContext* CreateGLContextForWindow(SDL_Window* window)
{
    if (window == nullptr)
        return nullptr;
    DeviceThreadOwnership ownership;
    SDL_Window* noteWindow = GetCurrentGLWindow();
    PlatformGLContext noteContext = GetCurrentGLContext();
    PlatformGLContext glContext = CreateGLContext(window);
    if (glContext == nullptr)
    {
        PrintToLog("SDL error: %s\n", GetWindowSystemError());
        return nullptr;
    }
    GLContext* context = new GLContext;
    context->window = window;
    context->glContext = glContext;
    // Clear the new context once, then make the noted pair current again.
    if (IsGfxDevice() && MakeGLContextCurrent(window, glContext))
        ClearCurrentContext();
    MakeGLContextCurrent(noteWindow, noteContext);
    return context;
}

GLContext* CreateMainGLContext()
{
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    GLContext* context = CreateGLContextForWindow(screen != nullptr ? screen->GetWindow() : nullptr);
    if (context != nullptr)
        StoreMainContext(context);
    return context;
}

bool ProbeGLCoreSupportForWindow(SDL_Window* window)
{
    GLContext* context = CreateGLContextForWindow(window);
    if (context == nullptr)
        return false;
    StoreMainContext(context);
    return true;
}

GLContext* GetMainGLContext()
{
    if (!HasMasterGraphicsContext())
        return CreateMainGLContext();
    return GetMasterGraphicsContext();
}

bool IsMainGLContextSet()
{
    return HasMasterGraphicsContext();
}

void SetMainGLContext(GLContext* context)
{
    SetMasterGraphicsContext(context);
}

void DestroyMainGLContext()
{
    if (!HasMasterGraphicsContext())
        return;
    GLContext* context = GetMasterGraphicsContext();
    MakeGLContextCurrent(nullptr, nullptr);
    DeleteGLContext(context->glContext);
    if (GetCurrentGraphicsContext() == context)
        SetCurrentGraphicsContext(nullptr);
    SetMasterGraphicsContext(nullptr);
    delete context;
    s_GLLevel = 0;
}

int32_t GetGLContextLevel()
{
    return s_GLLevel;
}

int32_t SetSwapInterval(GLContext* context, int32_t vSyncCount)
{
    return SetSwapIntervalLimited(context, vSyncCount, GetGraphicsCaps().maxSwapInterval);
}

int32_t SetSwapIntervalLimited(GLContext* context, int32_t vSyncCount, int32_t largestVSyncCount)
{
    if (context == nullptr)
        return -1;
    DeviceThreadOwnership ownership;
    const int32_t interval = std::min(vSyncCount, largestVSyncCount);
    SetGLSwapInterval(interval);
    return interval;
}

int32_t GetGLLevelSetting()
{
    if (ForcedGLLevel != 0)
        return ForcedGLLevel;
    const int32_t deviceLevel = GetMasterGraphicsContextLevel();
    return deviceLevel != 0 ? deviceLevel : 12;
}
