#include "Modules/xr/VRTrackingState.h"

#include "Modules/xr/VRHaptics.h"
#include "Modules/services/connect/ConnectClient.h"
#include "platform/linux/input/VirtualJoystickList.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
void SendControllerNamesToConnect(const dynamic_array<EngineString>& names)
{
    if (ConnectClient* client = GetConnectClient())
        client->SendActiveControllers(names);
}

XRControllerNamesReporter s_ControllerNamesReporter = SendControllerNamesToConnect;
XRTrackingEventSink s_Sink = nullptr;
bool s_EventsEnabled = false;

void SendEvent(int32_t kind, const VRNodeRecord& node, bool tracked)
{
    if (s_Sink != nullptr)
        s_Sink(kind, node.nodeType, node.uniqueId, tracked);
}
} // namespace

void SetXRControllerNamesReporter(XRControllerNamesReporter reporter)
{
    s_ControllerNamesReporter = reporter != nullptr ? reporter : SendControllerNamesToConnect;
}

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
    std::memset(m_AnyJoystickButtons, 0xFF, sizeof(m_AnyJoystickButtons));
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
    // Nothing reported until the back end says otherwise.
    for (VRControllerState& controller : m_Controllers)
    {
        std::memset(&controller, 0, sizeof(controller));
        std::fill(std::begin(controller.axes), std::end(controller.axes), 255.0f);
        std::fill(std::begin(controller.buttons), std::end(controller.buttons), uint8_t(0xFF));
    }
    uint8_t merged[VRControllerState::kButtonCount];
    std::fill(std::begin(merged), std::end(merged), uint8_t(0xFF));
    m_Backend.getControllerStates(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    VRInputDeviceRegistry& registry = VRInputDeviceRegistry::Get();
    registry.ConnectNewControllers(m_Controllers, VRInputDeviceRegistry::kControllerSlots);
    for (auto& entry : m_JoystickNames)
        entry.second = false;

    InputManager* input = GetInputManagerPtr();
    dynamic_array<EngineString> names(kMemTempAlloc);
    for (const VRControllerState& controller : m_Controllers)
    {
        if (controller.name[0] == 0)
            break;
        const EngineString name(controller.name, strnlen(controller.name, sizeof(controller.name) - 1));
        names.push_back(name);
        registry.UpdateControllerState(controller);
        const int32_t joystick = GetOrAddVirtualJoystick(name.c_str()) + 1;
        m_JoystickNames[std::string(name.c_str(), name.size())] = true;
        for (int32_t b = 0; b < VRControllerState::kButtonCount; ++b)
        {
            const uint8_t value = controller.buttons[b];
            if (value == 0xFF)
                continue;
            if (input != nullptr)
                input->SetKeyState(JoystickButtonKeyCode(joystick, b), value != 0);
            merged[b] = merged[b] == 0xFF ? value : uint8_t(merged[b] | value);
        }
        if (input != nullptr)
            for (int32_t a = 0; a < VRControllerState::kAxisCount; ++a)
                if (controller.axes[a] < 255.0f)
                    input->SetJoystickAxis(joystick, a, controller.axes[a]);
    }

    bool changed = names.size() != m_ControllerNames.size();
    for (size_t i = 0; !changed && i < names.size(); ++i)
        changed = names[i] != m_ControllerNames[i];
    if (changed)
    {
        m_ControllerNames.assign(names.begin(), names.end());
        s_ControllerNamesReporter(m_ControllerNames);
    }

    // The any-joystick keys: down while a VR controller holds the button; released by
    // the VR controllers only when their merged state changes to released, so another
    // joystick's press of the same button is left alone in a steady state.
    if (input != nullptr)
        for (int32_t b = 0; b < VRControllerState::kButtonCount; ++b)
        {
            if (merged[b] == 0xFF)
                continue;
            const bool pressedNow = merged[b] != 0;
            const bool pressedBefore = m_AnyJoystickButtons[b] == 0xFF || m_AnyJoystickButtons[b] != 0;
            if (pressedNow)
                input->SetKeyState(JoystickButtonKeyCode(0, b), true);
            else if (pressedBefore)
                input->SetKeyState(JoystickButtonKeyCode(0, b), false);
        }
    std::copy(std::begin(merged), std::end(merged), m_AnyJoystickButtons);

    for (const auto& [name, seen] : m_JoystickNames)
        SetVirtualJoystickConnected(name.c_str(), seen);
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
