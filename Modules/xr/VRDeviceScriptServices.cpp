// The device's answers to the XR scripts that no frame stage needs: the occlusion mesh
// settings, the native pointer and statistics, the tracking space, the node states,
// cameras left out of head tracking and the eye textures' description.
#include "Modules/xr/VRDevice.h"

#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/XRScriptBindings.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/RenderTexture.h"

#include <cmath>

void VRDevice::SetOcclusionMaskScale(float scale)
{
    // A NaN scale is no scale: the stored one stays.
    if (std::isnan(scale))
        return;
    const float value = scale > 1.0f ? scale : 1.0f;
    if (std::fabs(value - m_OcclusionMaskScale) <= 0.000001f)
        return;
    m_OcclusionMaskScale = value;
    if (IsActive() && m_Backend.setOcclusionMaskScale != nullptr)
        m_Backend.setOcclusionMaskScale(m_OcclusionMaskScale);
}

void* VRDevice::GetNativePtr() const
{
    return IsActive() ? m_Backend.nativePtr : nullptr;
}

const VRStatValue* VRDevice::GetStatsRecord() const
{
    return IsActive() ? m_Backend.stats : nullptr;
}

int32_t VRDevice::GetTrackingSpaceType() const
{
    return m_Backend.getTrackingSpaceType != nullptr ? m_Backend.getTrackingSpaceType() : 0;
}

bool VRDevice::SetTrackingSpaceType(int32_t type)
{
    return m_Backend.setTrackingSpaceType != nullptr && m_Backend.setTrackingSpaceType(type);
}

void VRDevice::GetNodeStates(dynamic_array<VRNodeRecord>& out) const
{
    out.clear();
    if (m_Tracking != nullptr)
        m_Tracking->GetNodeStates(out);
}

void VRDevice::DisableAutoCameraTracking(int32_t cameraInstanceID, bool disable)
{
    if (cameraInstanceID == 0 || InstanceIDToObject(cameraInstanceID) == nullptr)
        return;
    if (disable)
        m_NoAutoTrackingCameras[cameraInstanceID] = 1;
    else
        m_NoAutoTrackingCameras.erase(cameraInstanceID);
}

RenderTextureDesc VRDevice::GetEyeTextureDesc() const
{
    if (m_EyeTextures != nullptr)
        if (RenderTexture* eye = const_cast<VRDevice*>(this)->GetEyeTexture(0))
            return eye->GetRenderTextureDesc();
    RenderTextureDesc desc;
    desc.width = GetEyeTextureWidth();
    desc.height = GetEyeTextureHeight();
    desc.antiAliasing = 1;
    desc.volumeDepth = 1;
    desc.bindMS = 0;
    desc.colorFormat = 0;
    desc.depthFormat = 2;
    desc.dimension = 2;
    desc.shadowSamplingMode = 2;
    desc.vrUsage = 0;
    desc.flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
    desc.memorylessMode = 0;
    return desc;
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
