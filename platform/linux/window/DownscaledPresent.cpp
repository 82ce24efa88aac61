/*
 * Stretches a downscaled screen target onto the window from within the GL present hook. The screen
 * manager publishes its surfaces and sizes under a mutex, and the presenting thread reads them
 * under the same mutex when the hook reaches PresentDownscaled. An atomic pointer names the screen
 * the hook serves.
 */
#include "platform/linux/window/DownscaledPresent.h"

#include "platform/linux/window/ScreenManagerLinux.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"

#include <atomic>

namespace
{
std::atomic<ScreenManagerLinux*> s_PresentingScreen{nullptr};

void PresentInstalledScreen()
{
    if (ScreenManagerLinux* screen = s_PresentingScreen.load(std::memory_order_acquire))
        screen->PresentDownscaled();
}
}

void InstallDownscaledPresent(ScreenManagerLinux* screen)
{
    // Stored before the hook is set, so the hook's first run already finds this screen.
    s_PresentingScreen.store(screen, std::memory_order_release);
    SetGLPresentHook(PresentInstalledScreen);
}

void RemoveDownscaledPresent(ScreenManagerLinux* screen)
{
    // A copy, because a failed exchange overwrites it. If B has replaced A, removing A fails the
    // comparison and leaves B and the hook in place.
    ScreenManagerLinux* expected = screen;
    if (s_PresentingScreen.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        SetGLPresentHook(nullptr);
}

RenderSurfaceBase* RealRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr || !IsGfxDevice())
        return surface;
    GfxDevice* real = GetRealGfxDeviceUnchecked();
    // When the main device is itself the real one, handles are already back-end records; the cast
    // below holds just for a threaded device's handles.
    if (real == nullptr || real == GetGfxDevice())
        return surface;
    return static_cast<ClientRenderSurface*>(surface)->realSurface;
}

void ScreenManagerLinux::PresentDownscaled()
{
    // Runs on the thread presenting the real device, which owns its GL context.
    MutexAutoLock lock(m_PresentMutex);
    // The lock stays held through the draw, so WithdrawPresentTarget cannot return while the
    // surfaces are in use.
    const PresentTarget& target = m_PresentTarget;
    if (target.color == nullptr)
        return;
    GfxDeviceGLES* device = dynamic_cast<GfxDeviceGLES*>(GetRealGfxDeviceUnchecked());
    if (device == nullptr)
        return;
    device->PresentScaledSurface(RealRenderSurface(target.color), RealRenderSurface(target.depth), target.width, target.height,
        target.realWidth, target.realHeight);
}

void ScreenManagerLinux::PublishPresentTarget()
{
    MutexAutoLock lock(m_PresentMutex);
    m_PresentTarget.color = m_DownscaleColor;
    m_PresentTarget.depth = m_DownscaleDepth;
    m_PresentTarget.width = m_Width;
    m_PresentTarget.height = m_Height;
    m_PresentTarget.realWidth = m_RealWidth;
    m_PresentTarget.realHeight = m_RealHeight;
}

void ScreenManagerLinux::WithdrawPresentTarget()
{
    MutexAutoLock lock(m_PresentMutex);
    // The null colour makes later presents return early.
    m_PresentTarget = PresentTarget();
}
