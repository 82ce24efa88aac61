#pragma once

#include "Modules/xr/VRDeviceRecords.h"

// The Vuforia back end: the device "Vuforia", a stereo viewer driven through the wrapper
// library "VuforiaWrapper" (VuforiaWrapper.h) opened as a native plug-in when the device
// is loaded: fixed eye nodes, the wrapper's projections, culling frustum and lens
// distortion meshes. Not among the built-in devices: a build registers it. The
// registration answers the device name "Vuforia".
const char* RegisterVuforiaBackend();

// The descriptor as registered.
VRDeviceDescriptor MakeVuforiaDescriptor();
// Tests: the library path opened instead of "VuforiaWrapper" (null restores it).
void SetVuforiaLibraryOverride(const char* path);
bool HasVuforiaState();
