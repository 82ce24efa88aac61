// The device's answers to the XR scripts that no frame stage needs: the node states.
#include "Modules/xr/VRDevice.h"

#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/XRScriptBindings.h"

// Answers script queries for node states and the play boundary by passing them to the tracking
// state or to optional function pointers in the back-end record. Without a device or the needed
// pointer, the queries return false, the node list comes back empty and the setter does nothing,
// so callers need no check of their own.
void VRDevice::GetNodeStates(dynamic_array<VRNodeRecord>& out) const
{
    out.clear();
    if (m_Tracking != nullptr)
        m_Tracking->GetNodeStates(out);
}

bool BoundaryTryGetDimensions(const VRDevice* device, Vector3f* out, int32_t kind)
{
    if (device == nullptr || out == nullptr || device->GetBackendRecord().tryGetBoundaryDimensions == nullptr)
        return false;
    // The caller's vector seeds the value, so parts the back end leaves alone come back as they
    // were. The copy back happens whatever the result is.
    VRFloat3 value = {out->x, out->y, out->z};
    const bool found = device->GetBackendRecord().tryGetBoundaryDimensions(&value, kind);
    *out = Vector3f(value.x, value.y, value.z);
    return found;
}

bool BoundaryTryGetGeometry(const VRDevice* device, dynamic_array<Vector3f>& points, int32_t kind)
{
    if (device == nullptr || device->GetBackendRecord().tryGetBoundaryGeometry == nullptr)
        return false;
    return device->GetBackendRecord().tryGetBoundaryGeometry(kind, &points);
}

bool BoundaryGetVisible(const VRDevice* device)
{
    return device != nullptr && device->GetBackendRecord().getBoundaryVisible != nullptr && device->GetBackendRecord().getBoundaryVisible();
}

void BoundarySetVisible(const VRDevice* device, bool visible)
{
    if (device != nullptr && device->GetBackendRecord().setBoundaryVisible != nullptr)
        device->GetBackendRecord().setBoundaryVisible(visible ? 1 : 0);
}

bool BoundaryGetConfigured(const VRDevice* device)
{
    return device != nullptr && device->GetBackendRecord().getBoundaryConfigured != nullptr &&
           device->GetBackendRecord().getBoundaryConfigured();
}
