#include "Modules/xr/VRTrackingState.h"

#include "Modules/xr/VRHaptics.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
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

VRTrackingState::VRTrackingState(VRDeviceBackendRecord& backend, const VRDeviceDescriptor* descriptor) : m_Backend(backend)
{
    std::memset(m_Nodes, 0, sizeof(m_Nodes));
    std::memset(m_Controllers, 0, sizeof(m_Controllers));
    EmptySlots();
    m_Haptics = QUARN_NEW(VRHaptics, kMemVR)(m_Backend);
    VRInputDeviceRegistry::Get().Initialize(descriptor, m_Backend, m_Haptics);
}

VRTrackingState::~VRTrackingState()
{
    VRInputDeviceRegistry::Get().DisconnectAll();
    QuarnDelete(m_Haptics, kMemVR);
}

void VRTrackingState::UpdateControllers()
{
    if (m_Backend.getControllerStates == nullptr)
        return;
    std::memset(m_Controllers, 0, sizeof(m_Controllers));
    m_Backend.getControllerStates(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    VRInputDeviceRegistry& registry = VRInputDeviceRegistry::Get();
    registry.ConnectNewControllers(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    for (const VRControllerState& controller : m_Controllers)
        if (controller.name[0] != 0)
            registry.UpdateControllerState(controller);
}

void VRTrackingState::UpdateHaptics()
{
    m_Haptics->Update();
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
    VRInputDeviceRegistry::Get().SendTrackingEvents(m_Nodes, kNodeSlots);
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

void VRTrackingState::ResetCameraTracking()
{
    if (m_Backend.onTrackingReset != nullptr)
        m_Backend.onTrackingReset();
    EmptySlots();
}
