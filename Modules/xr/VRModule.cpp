#include "Modules/xr/VRModule.h"

#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/XRScriptBindings.h"
#include "Modules/xr/backends/OpenVR.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <cstring>

void RegisterModule_VR()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterXRBindings);
    callbacks.initialize.Register(VRModuleStartup);
    callbacks.cleanup.Register(VRModuleShutdown);
}

namespace
{
// The graphics devices' notice of a render surface made for the XR device, handed to
// the device in use (nobody without one).
void TellXRDeviceOfSurfaceTexture(RenderSurfaceBase* surface, void* textureImage, void* surfaceImage)
{
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
        xr->OnRenderSurfaceTextureCreated(0, surface, nullptr, textureImage, surfaceImage);
}

// Surfaces of eye textures made with the device join its eye texture sets, and the
// back end may hand over its own native texture for them. The published module is a
// VRDevice whenever this module is linked.
uint32_t RegisterEyeSurfaceWithXRDevice(uint32_t currentTexture, RenderSurfaceBase* surface, bool* fullRender, void* native)
{
    VRDevice* device = static_cast<VRDevice*>(GetVRDeviceModule());
    return device != nullptr ? device->CreateEyeSurfaceTexture(currentTexture, surface, fullRender, native) : 0;
}

bool ReleaseEyeSurfaceFromXRDevice(RenderSurfaceBase* surface)
{
    VRDevice* device = static_cast<VRDevice*>(GetVRDeviceModule());
    return device != nullptr && device->ReleaseEyeSurfaceTexture(surface);
}

bool XRDevicePacesPresentation()
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return xr != nullptr && xr->PacesPresentation();
}
} // namespace

void VRModuleStartup()
{
    InitializeVRDeviceManager();
    SetVRSurfaceTextureHandler(TellXRDeviceOfSurfaceTexture);
    InstallXREyeSurfaceHandlers(true);
    InstallXRPresentationPacing(true);
}

void InstallXRPresentationPacing(bool install)
{
    SetVRPresentationPacingQuery(install ? XRDevicePacesPresentation : nullptr);
}

void InstallXREyeSurfaceHandlers(bool install)
{
    VREyeSurfaceHandlers handlers;
    if (install)
    {
        handlers.created = RegisterEyeSurfaceWithXRDevice;
        handlers.released = ReleaseEyeSurfaceFromXRDevice;
    }
    SetVREyeSurfaceHandlers(handlers);
}

void VRModuleShutdown()
{
    SetVRSurfaceTextureHandler(nullptr);
    InstallXREyeSurfaceHandlers(false);
    InstallXRPresentationPacing(false);
    CleanupVRDeviceManager();
}

void RegisterXRBindings()
{
    RegisterXRInternalCalls();
    RegisterVRTestMockInternalCalls();
    RegisterXRHolographicSettingsCalls();
    InstallXRTrackingEventsForScripts();
}

void RegisterBuiltinVRDevices()
{
    RegisterOpenVRBackend();
    RegisterStereoDisplayBackend();
    RegisterMockHMDBackend();
    RegisterNoneVRDevice();
}

void RegisterNoneVRDevice()
{
    // Always "None": copying the loaded device's name here would register an empty
    // descriptor under it and replace the device's real one on a second start-up.
    static const char kNone[] = "None";
    VRDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    std::memcpy(descriptor.deviceName, kNone, sizeof(kNone));
    std::memcpy(descriptor.displayName, kNone, sizeof(kNone));
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    void* found = registry != nullptr
        ? registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow)
        : nullptr;
    if (found != nullptr)
        static_cast<VRDeviceRegistrationInterface*>(found)->registerDevice(descriptor);
}

void SaveScreenOrientation(int32_t& out)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
    {
        out = 0;
        return;
    }
    out = screen->GetRequestedOrientation() != 0 ? screen->GetRequestedOrientation() : screen->GetOrientation();
}

void SetScreenOrientation(int32_t value)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    if (value == screen->GetRequestedOrientation() && value == screen->GetOrientation())
        return;
    screen->RequestOrientation(value);
}

void RestoreScreenOrientation(const int32_t& saved)
{
    SetScreenOrientation(saved);
}
