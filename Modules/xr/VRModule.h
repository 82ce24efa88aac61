#pragma once

#include <cstdint>

// The module's registration: the XR script calls with the scripting runtime's start-up,
// the device manager's start-up with the engine's initialisation and its shut-down with
// the engine's clean-up. Called once by the module registration step.
void RegisterModule_VR();
void VRModuleStartup();
void VRModuleShutdown();
void RegisterXRBindings();
// The graphics device's hand-over of eye-texture surfaces to the device in use, which
// start-up installs and shut-down removes.
void InstallXREyeSurfaceHandlers(bool install);
// The graphics device's question whether the device in use paces the frames itself,
// which start-up installs and shut-down removes.
void InstallXRPresentationPacing(bool install);

// Services of the VR module that the device manager and the device use: registering
// the built-in back ends, and saving, forcing and restoring the screen orientation while
// VR is active. Main thread only.

// Registers the built-in back ends (the stereo display "stereo", then the mock
// head-mounted display "split"), each through the registration interface, then the
// placeholder "None". The build's "enabledVRDevices" decides which are kept.
void RegisterBuiltinVRDevices();
// Registers the placeholder: a descriptor without entries named "None" (device and display
// name). Whatever device is loaded, its real descriptor is never replaced by it.
void RegisterNoneVRDevice();

// The screen manager's requested orientation when one is requested (not 0), else its
// current one; 0 without a screen manager.
void SaveScreenOrientation(int32_t& out);
// Requests the orientation unless it is both the requested and the current one already.
void SetScreenOrientation(int32_t value);
void RestoreScreenOrientation(const int32_t& saved);
