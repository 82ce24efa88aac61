/*
 * Starts SDL's video system, applies the GL attributes, then makes the window and the context on
 * it, filling the caller's GLContext only when both exist.
 */
#include "bench/OffscreenGL.h"

#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"
#include "platform/linux/WindowSystemCalls.h"

#include <cstdlib>

bool MakeOffscreenGLContext(int width, int height, GLContext& context)
{
    // The final 0 keeps an SDL_VIDEODRIVER that the environment already sets.
    if (getenv("DISPLAY") == nullptr)
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!InitializeVideoSystem())
        return false;
    ResetGLAttributes();
    SetGLContextAttributes(kGLLevelCore45);
    SetGLFramebufferAttributes(false);
    SDL_Window* window = CreateOffscreenWindow(width, height);
    PlatformGLContext gl = window != nullptr ? CreateSDLGLContext(window) : nullptr;
    if (gl == nullptr)
        return false;
    context.window = window;
    context.glContext = gl;
    SetMasterGraphicsContext(&context);
    return true;
}
