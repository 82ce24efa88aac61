// The device's answers to the XR scripts that no frame stage needs: the node states.
#include "Modules/xr/VRDevice.h"

#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/XRScriptBindings.h"

void VRDevice::GetNodeStates(dynamic_array<VRNodeRecord>& out) const
{
    out.clear();
    if (m_Tracking != nullptr)
        m_Tracking->GetNodeStates(out);
}

namespace
{
const VRNodeRecord* FindNode(const VRDevice* device, int32_t nodeType)
{
    const VRTrackingState* tracking = device != nullptr ? device->GetTrackingState() : nullptr;
    if (tracking == nullptr)
        return nullptr;
    const VRNodeRecord* slots = tracking->GetNodeSlots();
    for (int32_t i = 0; i < VRTrackingState::kNodeSlots; ++i)
        if (slots[i].nodeType == nodeType && nodeType != kVRNodeEmpty)
            return &slots[i];
    return nullptr;
}
} // namespace

Vector3f XRNodeLocalPosition(const VRDevice* device, int32_t nodeType)
{
    const VRNodeRecord* node = FindNode(device, nodeType);
    return node != nullptr ? Vector3f(node->position[0], node->position[1], node->position[2]) : Vector3f(0.0f, 0.0f, 0.0f);
}

Quaternionf XRNodeLocalRotation(const VRDevice* device, int32_t nodeType)
{
    const VRNodeRecord* node = FindNode(device, nodeType);
    return node != nullptr ? Quaternionf(node->rotation[0], node->rotation[1], node->rotation[2], node->rotation[3])
                           : Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

bool BoundaryTryGetDimensions(const VRDevice* device, Vector3f* out, int32_t kind)
{
    if (device == nullptr || out == nullptr || device->GetBackendRecord().tryGetBoundaryDimensions == nullptr)
        return false;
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
