#include "platform/linux/window/WindowGLContexts.h"

#include "platform/linux/window/ScreenManagerLinux.h"
#include "platform/linux/window/DeviceThreadOwnership.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"

#include <SDL.h>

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
    auto finish = reinterpret_cast<GLFinishFunction>(SDL_GL_GetProcAddress("glFinish"));
    auto clearColor = reinterpret_cast<GLClearColorFunction>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<GLClearFunction>(SDL_GL_GetProcAddress("glClear"));
    if (finish == nullptr || clearColor == nullptr || clear == nullptr)
        return;
    finish();
    clearColor(0.0f, 0.0f, 0.0f, 1.0f);
    clear(kGLClearAll);
}

int32_t LevelOfVersion(int major, int minor)
{
    static const int kVersions[][2] = {{3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
    int32_t level = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (major > kVersions[i][0] || (major == kVersions[i][0] && minor >= kVersions[i][1]))
            level = 5 + i;
    }
    return level;
}

void StoreMainContext(GLContext* context)
{
    SetMasterGraphicsContext(context);
    int major = 0;
    int minor = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    s_GLLevel = LevelOfVersion(major, minor);
}
} // namespace

void SetGLContextAttributes(int32_t glLevel)
{
    static const int kVersions[][2] = {{3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
    const int32_t index = glLevel >= 5 && glLevel <= 12 ? glLevel - 5 : 7;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kVersions[index][0]);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kVersions[index][1]);
}

void SetGLFramebufferAttributes(bool stereo)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    if (stereo)
        SDL_GL_SetAttribute(SDL_GL_STEREO, 1);
}

GLContext* CreateGLContextForWindow(SDL_Window* window)
{
    if (window == nullptr)
        return nullptr;
    DeviceThreadOwnership ownership;
    SDL_GLContext sdlContext = SDL_GL_CreateContext(window);
    if (sdlContext == nullptr)
    {
        PrintToLog("Unable to find a supported OpenGL core profile\n");
        PrintToLog("SDL error: %s\n", SDL_GetError());
        return nullptr;
    }
    PrintToLog("New context %p created with attributes:\n", sdlContext);
    GLContext* context = new GLContext;
    context->window = window;
    context->glContext = sdlContext;
    // Clear the new context once (it is current now), then make the noted pair current again.
    SDL_Window* noteWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext noteContext = SDL_GL_GetCurrentContext();
    if (IsGfxDevice())
        ClearCurrentContext();
    SDL_GL_MakeCurrent(noteWindow, noteContext);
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
        CreateMainGLContext();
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
    GLContext* context = GetMasterGraphicsContext();
    if (context == nullptr)
        return;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->glContext));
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
    SDL_GL_SetSwapInterval(interval);
    return interval;
}
