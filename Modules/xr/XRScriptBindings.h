#pragma once

#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class VRDevice;

// The XR scripts' internal calls (Modules/xr/generated): the 47 calls
// of XRSettings, XRDevice, XRStats, InputTracking and Boundary, and the 12 empty calls
// of VRTestMock, each in its table's order.
void RegisterXRInternalCalls();
void RegisterVRTestMockInternalCalls();
// The core bindings' holographic settings calls, the last the XR bindings register: the
// bindings (above this area) install their registration at start-up; nothing without.
void SetXRHolographicSettingsRegistration(void (*registerCalls)());
void RegisterXRHolographicSettingsCalls();
// The tracking state's node events go to InputTracking.InvokeTrackingEvent.
void InstallXRTrackingEventsForScripts();

// Calls the managed InputTracking.InvokeTrackingEvent(kind, node type, id, tracked).
// With an exception slot a managed exception lands there unlogged; without one it is
// logged. Nothing happens when the module's assembly lacks the method.
void InvokeTrackingEvent(int32_t kind, int32_t nodeType, int64_t uniqueId, bool tracked, ManagedObjectPtr* exception);

// The boundary as the script calls ask a device that may be absent (null): each answers
// the script's default without a device or without the back end's entry.
bool BoundaryTryGetDimensions(const VRDevice* device, Vector3f* out, int32_t kind);
// The back end fills the points (its handle is the array).
bool BoundaryTryGetGeometry(const VRDevice* device, dynamic_array<Vector3f>& points, int32_t kind);
bool BoundaryGetVisible(const VRDevice* device);
void BoundarySetVisible(const VRDevice* device, bool visible);
bool BoundaryGetConfigured(const VRDevice* device);
