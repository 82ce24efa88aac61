#pragma once

#include "platform/linux/WindowSystemCalls.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"

#include <cstdint>

struct SDL_Window;

// The window layer's OpenGL contexts: made for SDL windows, the main one (the GL back
// end's master context) for the game window, and the swap interval. Making current,
// releasing and presenting are the back end's (GLContext.h). Main thread.

// The GL attributes (SetGLContextAttributes, SetGLFramebufferAttributes) are the call
// layer's.

// A GL context for the window: first at the version the attributes name, then at every
// lower core version down to 3.2 (a request that is no core version falls back from
// 4.5); the version that worked stays requested. Afterwards the context that was
// current is current again, on this window (none current when there was none). Null,
// after "Unable to find a supported OpenGL core profile", when even 3.2 fails.
PlatformGLContext CreateGLContext(SDL_Window* window);
// A context for the window by CreateGLContext, cleared to opaque black when a device
// exists; the window and context current before stay current. Null (after logging
// SDL's error) when none could be made.
GLContext* CreateGLContextForWindow(SDL_Window* window);
// The main context for the screen manager's window; null and nothing stored on failure.
GLContext* CreateMainGLContext();
// The same for a given window, for the renderer check.
bool ProbeGLCoreSupportForWindow(SDL_Window* window);

// The main context, made for the game window when there is none yet.
GLContext* GetMainGLContext();
bool IsMainGLContextSet();
void SetMainGLContext(GLContext* context);
// Makes no context current, deletes the main context and frees its record: the GL back
// end's hook (GLWindowContextHooks), run when its device shuts down.
void DestroyMainGLContext();
// The engine GL level read back from the main context (0 before one exists).
int32_t GetGLContextLevel();

// SDL_GL_SetSwapInterval(min(vSyncCount, largest)); nothing without a context.
// The first form takes the largest count from the graphics capabilities. Returns
// the interval asked of SDL (-1 without a context); a driver without swap control
// may keep its own.
int32_t SetSwapInterval(GLContext* context, int32_t vSyncCount);
int32_t SetSwapIntervalLimited(GLContext* context, int32_t vSyncCount, int32_t largestVSyncCount);

// The GL level contexts are made at: the one the graphics options ask for, else the
// one the GL device was initialised with (4.5 before there is a device).
int32_t GetGLLevelSetting();
