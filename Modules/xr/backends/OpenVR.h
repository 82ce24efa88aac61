#pragma once

#include "Modules/xr/VRDeviceRecords.h"

// The OpenVR back end: the device "OpenVR", which opens the runtime library
// "openvr_api" as a native plug-in when the device is loaded (OpenVRRuntime.h holds the
// calls it makes). Poses are read on the rendering thread after each present and
// handed to the main thread under one lock, double-buffered with the controllers'
// device indices and axis maps.

// Registers the descriptor "OpenVR" (RegisterBuiltinVRDevices calls it); answers that
// device name.
const char* RegisterOpenVRBackend();

// Tests: the library path opened instead of "openvr_api" (null restores it), and the
// renderer the back end takes as current instead of asking the graphics interface (-1
// restores asking).
void SetOpenVRLibraryOverride(const char* path);
void SetOpenVRRendererOverride(int32_t renderer);
// The descriptor as registered.
VRDeviceDescriptor MakeOpenVRDescriptor();
// Whether a back-end state exists (between a successful initialize and event 16).
bool HasOpenVRState();
