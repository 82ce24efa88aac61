#pragma once

#include "Runtime/GfxDevice/opengles/GLContext.h"

#include <cstdint>

struct SDL_Window;

// The window layer's OpenGL contexts: made for SDL windows, the main one (the GL back
// end's master context) for the game window, and the swap interval. Making current,
// releasing and presenting are the back end's (GLContext.h). Main thread.

// Asks SDL for a core profile of the engine GL level (5 to 12: 3.2 to 4.5; 0: 4.5)
// and the default framebuffer (8-bit colour and alpha, 24-bit depth, 8-bit stencil,
// double buffered, shared, no multisampling; stereo when asked).
void SetGLContextAttributes(int32_t glLevel);
void SetGLFramebufferAttributes(bool stereo);
// A context for the window (asked for once, at the level the attributes name), cleared
// to opaque black; null (after logging SDL's error) when SDL cannot make one.
GLContext* CreateGLContextForWindow(SDL_Window* window);
// The main context for the screen manager's window; null and nothing stored on failure.
GLContext* CreateMainGLContext();
// The same for a given window, for the renderer check.
bool ProbeGLCoreSupportForWindow(SDL_Window* window);

// The main context, made for the game window when there is none yet.
GLContext* GetMainGLContext();
bool IsMainGLContextSet();
void SetMainGLContext(GLContext* context);
void DestroyMainGLContext();
// The engine GL level read back from the main context (0 before one exists).
int32_t GetGLContextLevel();

// SDL_GL_SetSwapInterval(min(vSyncCount, largest)); nothing without a context.
// The first form takes the largest count from the graphics capabilities. Returns
// the interval asked of SDL (-1 without a context); a driver without swap control
// may keep its own.
int32_t SetSwapInterval(GLContext* context, int32_t vSyncCount);
int32_t SetSwapIntervalLimited(GLContext* context, int32_t vSyncCount, int32_t largestVSyncCount);
