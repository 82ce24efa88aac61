#include "Modules/xr/VRTrackingState.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
XRTrackingEventSink s_Sink = nullptr;
bool s_EventsEnabled = false;

void SendEvent(int32_t kind, const VRNodeRecord& node, bool tracked)
{
    if (s_Sink != nullptr)
        s_Sink(kind, node.nodeType, node.uniqueId, tracked);
}
} // namespace

void SetXRTrackingEventSink(XRTrackingEventSink sink)
{
    s_Sink = sink;
}

void SetXRTrackingEventsEnabled(bool enabled)
{
    s_EventsEnabled = enabled;
}

bool AreXRTrackingEventsEnabled()
{
    return s_EventsEnabled;
}

VRTrackingState::VRTrackingState(VRDeviceBackendRecord& backend) : m_Backend(backend)
{
    std::memset(m_Nodes, 0, sizeof(m_Nodes));
    EmptySlots();
}

void VRTrackingState::EmptySlots()
{
    for (VRNodeRecord& node : m_Nodes)
    {
        node.nodeType = kVRNodeEmpty;
        node.availableFields = 0;
        std::memset(node.position, 0, sizeof(float) * 3);
        node.rotation[0] = node.rotation[1] = node.rotation[2] = 0.0f;
        node.rotation[3] = 1.0f;
        std::memset(node.velocity, 0, sizeof(float) * 12);
        node.tracked = 0;
    }
}

void VRTrackingState::UpdateNodes()
{
    if (m_Backend.getTrackedNodes == nullptr)
        return;
    for (VRNodeRecord& node : m_Nodes)
        node.nodeType = kVRNodeEmpty;
    m_Backend.getTrackedNodes(m_Nodes, kNodeSlots);
    DispatchTrackingEvents();
}

void VRTrackingState::DispatchTrackingEvents()
{
    if (!s_EventsEnabled)
        return;
    std::vector<uint64_t> seen;
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType == kVRNodeEmpty)
            break;
        seen.push_back(node.uniqueId);
        auto known = m_KnownNodes.find(node.uniqueId);
        const bool tracked = node.tracked != 0;
        if (known != m_KnownNodes.end())
        {
            if ((known->second.tracked != 0) != tracked)
            {
                SendEvent(tracked ? 2 : 3, node, tracked);
                known->second.tracked = node.tracked;
            }
            continue;
        }
        SendEvent(0, node, tracked);
        if (tracked)
            SendEvent(2, node, true);
        m_KnownNodes.emplace(node.uniqueId, node);
    }
    if (seen.size() >= m_KnownNodes.size())
        return;
    for (auto it = m_KnownNodes.begin(); it != m_KnownNodes.end();)
    {
        if (std::find(seen.begin(), seen.end(), it->first) != seen.end())
        {
            ++it;
            continue;
        }
        const bool tracked = it->second.tracked != 0;
        if (tracked)
            SendEvent(3, it->second, true);
        SendEvent(1, it->second, tracked);
        it = m_KnownNodes.erase(it);
    }
}

void VRTrackingState::GetNodeStates(dynamic_array<VRNodeRecord>& out) const
{
    out.clear();
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType != kVRNodeEmpty)
            out.push_back(node);
    }
    std::stable_sort(out.begin(), out.end(), [](const VRNodeRecord& a, const VRNodeRecord& b) { return a.nodeType < b.nodeType; });
}

namespace
{
Transform* LiveTransform(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

Vector3f NodePosition(const VRNodeRecord& node)
{
    return Vector3f(node.position[0], node.position[1], node.position[2]);
}

Quaternionf NodeRotation(const VRNodeRecord& node)
{
    return Quaternionf(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
}

} // namespace

void VRTrackingState::ResetCameraTracking()
{
    for (const auto& [id, pose] : m_TrackedCameras)
    {
        if (Transform* transform = LiveTransform(id))
        {
            transform->SetLocalPosition(pose.position);
            transform->SetLocalRotation(pose.rotation);
        }
    }
    m_TrackedCameras.clear();
    EmptySlots();
    if (m_Backend.onTrackingReset != nullptr)
        m_Backend.onTrackingReset();
}

void VRTrackingState::AddCamera(int32_t transformInstanceID)
{
    Transform* transform = LiveTransform(transformInstanceID);
    if (transform == nullptr || m_TrackedCameras.count(transformInstanceID) != 0)
        return;
    const SavedPose pose{transform->GetLocalPosition(), transform->GetLocalRotation()};
    m_TrackedCameras.emplace(transformInstanceID, pose);
    if (m_Backend.onCameraTracked != nullptr)
    {
        const float position[3] = {pose.position.x, pose.position.y, pose.position.z};
        const float rotation[4] = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
        m_Backend.onCameraTracked(transformInstanceID, position, rotation);
    }
}

void VRTrackingState::RemoveCamera(int32_t transformInstanceID)
{
    Transform* transform = LiveTransform(transformInstanceID);
    const auto found = m_TrackedCameras.find(transformInstanceID);
    if (transform == nullptr || found == m_TrackedCameras.end())
        return;
    transform->SetLocalPosition(found->second.position);
    transform->SetLocalRotation(found->second.rotation);
    m_TrackedCameras.erase(found);
}

const VRNodeRecord* VRTrackingState::FirstNode(int32_t nodeType) const
{
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType == nodeType)
            return &node;
    }
    return nullptr;
}

const VRNodeRecord* VRTrackingState::LastNode(int32_t nodeType) const
{
    const VRNodeRecord* last = nullptr;
    for (const VRNodeRecord& node : m_Nodes)
    {
        if (node.nodeType == nodeType)
            last = &node;
    }
    return last;
}

VRTrackingState::SavedPose VRTrackingState::SavedPoseOf(int32_t transformInstanceID) const
{
    const auto found = m_TrackedCameras.find(transformInstanceID);
    if (LiveTransform(transformInstanceID) == nullptr || found == m_TrackedCameras.end())
        return SavedPose{Vector3f::zero, Quaternionf::identity};
    return found->second;
}

Vector3f VRTrackingState::GetNodeLocalPosition(int32_t nodeType, int32_t transformInstanceID) const
{
    const VRNodeRecord* node = nodeType >= 0 && nodeType <= 5 ? FirstNode(nodeType) : nullptr;
    if (node == nullptr)
        return Vector3f::zero;
    const SavedPose saved = SavedPoseOf(transformInstanceID);
    return RotateVectorByQuat(saved.rotation, NodePosition(*node)) + saved.position;
}

Quaternionf VRTrackingState::GetNodeLocalRotation(int32_t nodeType, int32_t transformInstanceID) const
{
    const VRNodeRecord* node = nodeType >= 0 && nodeType <= 5 ? FirstNode(nodeType) : nullptr;
    if (node == nullptr)
        return Quaternionf::identity;
    return SavedPoseOf(transformInstanceID).rotation * NodeRotation(*node);
}

Matrix4x4f VRTrackingState::GetEyeViewMatrix(int32_t eye, int32_t transformInstanceID) const
{
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf::identity;
    const VRNodeRecord* eyeNode = LastNode(eye);
    const VRNodeRecord* centre = LastNode(2);
    if (eyeNode != nullptr && centre != nullptr)
    {
        const Quaternionf toCentre = Inverse(NodeRotation(*centre));
        rotation = NormalizeSafe(toCentre * NodeRotation(*eyeNode));
        position = RotateVectorByQuat(toCentre, NodePosition(*eyeNode) - NodePosition(*centre));
    }
    if (const Transform* transform = LiveTransform(transformInstanceID))
    {
        position = transform->GetLocalToWorldMatrix().MultiplyPoint3(position);
        rotation = NormalizeSafe(transform->GetRotation() * rotation);
    }
    Matrix4x4f view;
    view.SetTRInverse(position, rotation);
    // Eyes look along -z.
    view.Get(2, 0) = -view.Get(2, 0);
    view.Get(2, 1) = -view.Get(2, 1);
    view.Get(2, 2) = -view.Get(2, 2);
    view.Get(2, 3) = -view.Get(2, 3);
    return view;
}

float VRTrackingState::GetEyeSeparation() const
{
    const auto ownX = [](const VRNodeRecord& node) {
        if (node.nodeType == kVRNodeEmpty)
            return 0.0f;
        return RotateVectorByQuat(Inverse(NodeRotation(node)), NodePosition(node)).x;
    };
    return std::fabs(ownX(m_Nodes[1]) - ownX(m_Nodes[0]));
}
