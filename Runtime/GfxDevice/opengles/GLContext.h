#pragma once

#include <cstdint>

class GfxDevice;

// A platform context pair: the window it draws into and its GL context (SDL's
// window and context handles, kept opaque here).
struct GLContext
{
    void* window = nullptr;
    void* glContext = nullptr;

    // Makes the pair current on the calling thread. With a device, a thread that
    // does not own it takes the device's ownership around the switch.
    bool Activate(GfxDevice* device);
};

// The master context is the device's first context; the current context record is
// process-wide. Both are null at start. Asked for while there is none, the master is
// created through the window layer's hook; HasMasterGraphicsContext creates nothing.
GLContext* GetMasterGraphicsContext();
void SetMasterGraphicsContext(GLContext* context);
GLContext* GetCurrentGraphicsContext();
void SetCurrentGraphicsContext(GLContext* context);
bool HasMasterGraphicsContext();

// The window layer's side of the master context, handed to the back end by the code that
// creates the device. `destroyMaster` makes no context current, deletes the master's GL
// context and frees its record (the window layer made it). A null hook leaves the
// master to whoever set it, as tests and tools do with records of their own.
// The window layer's context hooks. There is no context-lost query among them: nothing
// in the GL back end asks for one, and a context on this platform is never lost.
struct GLWindowContextHooks
{
    void (*destroyMaster)() = nullptr;
    // Creates the master on the player's main window when it is first asked for.
    void (*createMaster)() = nullptr;
};
void SetGLWindowContextHooks(const GLWindowContextHooks& hooks);
// Deletes the master context through the window layer's hook; nothing without a master
// or without a hook. The device calls it last when it shuts down.
void DestroyMasterGraphicsContext();
// Deletes a context other than the master and clears the handle; the current context
// falls back to the master when it was the one deleted. The master itself is refused
// with an error and stays as it is; a null handle does nothing.
void DestroyGraphicsContext(GLContext** context);

// The level the next master context is created at (written by the device's Init), and
// once it is made the level the window layer read back from it.
void SetMasterGraphicsContextLevel(int level);
int GetMasterGraphicsContextLevel();

// How a context pair is made current: the window layer's MakeGLContextCurrent unless a test installed
// its own (a recording GL has no platform context); null restores SDL's.
typedef bool (*GLContextActivator)(const GLContext* context);
void SetGLContextActivator(GLContextActivator activator);

// Makes the recorded current context current on the calling thread; false without one.
bool ReactivateCurrentGraphicsContext();
// Makes no context current on the calling thread.
void ReleaseGraphicsContextOnThread();
// Presents a context: the present hook (null: none) runs first, then its window is
// swapped and the buffer pool's frame advances. A thread that does not own the real
// device takes the device's thread ownership around it (the worker may hold the
// context). A null handle presents nothing (the ownership is still taken and given
// back).
void PresentGraphicsContext(GLContext* context);
// The current context's form.
void PresentGraphicsContext();
typedef void (*GLPresentHook)();
void SetGLPresentHook(GLPresentHook hook);

// The screen's size the back buffer takes when a context becomes current again or the
// state was lost: the screen manager installs the query where it keeps the screen;
// false (or no query) leaves the size as it is. The device's thread.
typedef bool (*GLScreenSizeQuery)(int& width, int& height);
void SetGLScreenSizeQuery(GLScreenSizeQuery query);
