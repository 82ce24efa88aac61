/*
 * Tracks the process-wide master and current context records and carries out switching, deletion
 * and presentation on them. Setting a record does not touch GL; a context becomes current on a
 * thread through Activate, which goes to the installed activator or else to the window system.
 * Deleting and presenting first borrow thread ownership of the device when another thread holds
 * it, and give it back at the end.
 */
#include "Runtime/GfxDevice/opengles/GLContext.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/threads/Log.h"

#include "platform/linux/WindowSystemCalls.h"

#include <atomic>

namespace
{
// Stores release and loads acquire, so a thread that reads a pointer here also sees the context
// fields written before it was published.
std::atomic<GLContext*> s_Master{nullptr};
std::atomic<GLContext*> s_Current{nullptr};
int s_MasterLevel = 0;
GLContextActivator s_Activator = nullptr;
std::atomic<GLPresentHook> s_PresentHook{nullptr};
GLWindowContextHooks s_WindowHooks;
}

void SetGLWindowContextHooks(const GLWindowContextHooks& hooks)
{
    s_WindowHooks = hooks;
}

void DestroyMasterGraphicsContext()
{
    // Asks HasMasterGraphicsContext because GetMasterGraphicsContext could create a master just to
    // have it destroyed.
    if (HasMasterGraphicsContext() && s_WindowHooks.destroyMaster != nullptr)
        s_WindowHooks.destroyMaster();
}

void DestroyGraphicsContext(GLContext** handle)
{
    if (handle == nullptr)
        return;
    GLContext* master = GetMasterGraphicsContext();
    if (*handle != nullptr && *handle == master)
    {
        // The master lives until DestroyMasterGraphicsContext: it is left as it is.
        LogMessage("GetMasterGraphicsContext() == contextHandle", 0, "", 0, 1);
        return;
    }
    GLContext* context = *handle;
    if (context == nullptr)
        return;
    // The main thread takes the real device's context from a device worker first.
    const bool takeOwnership = IsGfxDevice() && GetRealGfxDeviceUnchecked() != nullptr && !IsRealGfxDeviceThreadOwner();
    // The decision is kept in a local so that the release at the end matches this acquire,
    // whatever the ownership state is by then.
    if (takeOwnership)
        GetGfxDevice()->AcquireThreadOwnership();
    // The record and GL's own current context are checked separately, since they can differ: the
    // record is shared by the process, GL's is per thread. Both must be moved off this context
    // before it is deleted.
    if (GetCurrentGraphicsContext() == context)
        SetCurrentGraphicsContext(master);
    // GL's current context goes to the master too, so that nothing goes on drawing into
    // the deleted one.
    if (GetCurrentGLContext() == context->glContext && (master == nullptr || !master->Activate(nullptr)))
        MakeGLContextCurrent(nullptr, nullptr);
    DeleteGLContext(context->glContext);
    delete context;
    *handle = nullptr;
    if (takeOwnership)
        GetGfxDevice()->ReleaseThreadOwnership();
}

void SetGLPresentHook(GLPresentHook hook)
{
    s_PresentHook.store(hook, std::memory_order_release);
}

void SetGLContextActivator(GLContextActivator activator)
{
    s_Activator = activator;
}

bool GLContext::Activate(GfxDevice*)
{
    // An installed activator replaces the window system call entirely, and its result is returned
    // as is.
    const bool current = s_Activator != nullptr ? s_Activator(this) : MakeGLContextCurrent(static_cast<SDL_Window*>(window), glContext);
    if (!current)
        PrintToLog("GLContext: failed to activate %p\n", glContext);
    return current;
}

GLContext* GetMasterGraphicsContext()
{
    GLContext* master = s_Master.load(std::memory_order_acquire);
    if (master == nullptr && s_WindowHooks.createMaster != nullptr)
    {
        s_WindowHooks.createMaster();
        // The hook returns nothing, so the new master is visible only if it was stored through
        // SetMasterGraphicsContext; otherwise the caller gets null.
        master = s_Master.load(std::memory_order_acquire);
    }
    return master;
}

void SetMasterGraphicsContext(GLContext* context)
{
    s_Master.store(context, std::memory_order_release);
}

GLContext* GetCurrentGraphicsContext()
{
    return s_Current.load(std::memory_order_acquire);
}

void SetCurrentGraphicsContext(GLContext* context)
{
    s_Current.store(context, std::memory_order_release);
}

bool HasMasterGraphicsContext()
{
    return s_Master.load(std::memory_order_acquire) != nullptr;
}

void SetMasterGraphicsContextLevel(int level)
{
    s_MasterLevel = level;
}

int GetMasterGraphicsContextLevel()
{
    return s_MasterLevel;
}

bool ReactivateCurrentGraphicsContext()
{
    GLContext* context = GetCurrentGraphicsContext();
    return context != nullptr && context->Activate(nullptr);
}

void ReleaseGraphicsContextOnThread()
{
    if (s_Activator != nullptr)
    {
        // Null stands for "no context" here, so an installed activator has to accept it.
        s_Activator(nullptr);
        return;
    }
    MakeGLContextCurrent(nullptr, nullptr);
}

void PresentGraphicsContext(GLContext* context)
{
    GfxDevice* device = GetGfxDevice();
    // Without a device there is no ownership to take, and the presentation still goes ahead.
    const bool takeOwnership = device != nullptr && GetRealGfxDeviceOwner() != GetCurrentGfxThreadID();
    if (takeOwnership)
        device->AcquireThreadOwnership();
    if (context != nullptr)
    {
        if (GLPresentHook hook = s_PresentHook.load(std::memory_order_acquire))
            hook();
        // A context without a window skips the swap, but the hook has run and the pool's frame
        // still advances.
        if (context->window != nullptr)
            SwapGLWindow(static_cast<SDL_Window*>(context->window));
        AdvanceGLBufferPoolFrame();
    }
    if (takeOwnership)
        device->ReleaseThreadOwnership();
}

void PresentGraphicsContext()
{
    PresentGraphicsContext(GetCurrentGraphicsContext());
}
