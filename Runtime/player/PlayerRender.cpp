#include "Runtime/player/PlayerRender.h"

#include "Runtime/application/SplashScreen.h"
#include "Runtime/player/SoftwareCursor.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/window/DisplayTable.h"

namespace
{
// The immediate-mode GUI hook, the splash screen's frame and the software cursor on
// top, with sRGB writing off.
void DrawOverlays(GfxDevice& device, int32_t displayIndex)
{
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    RunImmediateGuiHook(displayIndex);
    SplashScreen::RenderDisplayHook();
    DrawSoftwareCursor(displayIndex);
    device.SetSRGBWrite(sRGBWrite);
}

void RenderDisplay(GfxDevice& device, int32_t displayIndex)
{
    device.SetActiveDisplay(displayIndex);
    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->RenderCameras(displayIndex, nullptr);
    // The cameras of an XR device drew into its eye textures: the window shows them.
    if (displayIndex == 0)
    {
        if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->IsDeviceActive())
        {
            xr->DrawMirrorView();
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        }
    }
    RunCanvasDisplayHook(displayIndex);
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen != nullptr && screen->IsStereoscopic())
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            device.SetStereoTarget(eye);
            DrawOverlays(device, displayIndex);
        }
        device.SetStereoTarget(-1);
    }
    else
    {
        DrawOverlays(device, displayIndex);
    }
}
} // namespace

void PlayerRender(bool presentNow)
{
    GfxDevice* mainDevice = GetGfxDevice();
    if (mainDevice == nullptr)
        return;
    GfxDevice& device = *mainDevice;
    if (!device.IsValidState() && (!device.HandleInvalidState() || !device.IsValidState()))
    {
        LogMessage("Skipped rendering frame because GfxDevice is in invalid state (device lost)", 0, "", __LINE__, 0x1);
        return;
    }

    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->RenderOffscreenCameras();
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    if (!device.IsInsideFrame())
        device.BeginFrame();

    // Display 0 is always active; the others once the game activated them.
    const int32_t displayCount = GetDisplayCount() > 0 ? GetDisplayCount() : 1;
    for (int32_t display = 0; display < displayCount; ++display)
        if (IsDisplayActive(display))
            RenderDisplay(device, display);
    // The screen manager's per-frame hook, once every display has drawn.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->OnPlayerRender();

    device.EndGeometryJobFrame();
    // Devices that step their dynamic-buffer frame here (the others do it in the
    // device's own stage of the loop).
    if (device.StepsFrameInRender())
    {
        if (GetGfxThreadingMode() == kGfxThreadingNativeJobs)
            device.SyncPendingJobs();
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
        // The GPU fences this frame's work passed are recycled, as the frame step does.
        GPUFencePool::ProcessPending();
    }

    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    SetPresentAtNextFrameStart(true);
    if (presentNow)
    {
        device.EndFrame();
        PresentFrameToWindow();
    }
    device.SetActiveDisplay(0);
}
