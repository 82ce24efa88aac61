#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Modules/xr/VRInputDevices.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>
#include <string>

// Where the tracked nodes are: each frame the back end fills 20 node slots, and scripts
// hear of nodes that appear (event 0) or go (1) and that gain (2) or lose (3) tracking.
// Events are held back until the objects of a loaded scene have woken (the first
// dispatch after that reports every node as added). Removals come after the frame's
// additions and changes, so a node replaced by another is added before the old one goes.
// Main thread only.
class VRHaptics;

class VRTrackingState
{
public:
    static constexpr int32_t kNodeSlots = 20;

    // Builds the haptics object and reports the display and the listed controllers to
    // the native input system (the descriptor names their manufacturer and version).
    explicit VRTrackingState(VRDeviceBackendRecord& backend, const VRDeviceDescriptor* descriptor = nullptr);
    // The display and the controllers leave the native input system.
    ~VRTrackingState();
    VRTrackingState(const VRTrackingState&) = delete;
    VRTrackingState& operator=(const VRTrackingState&) = delete;

    void UpdateNodes();
    // The back end's controllers, once a frame: new ones reported to the native input
    // system and changed controls sent as its events; each also a row of the legacy
    // joystick table (by name, kept for good) whose button keys and axes follow it and
    // whose connected flag says whether it reported this frame; the list of names to
    // analytics when it changes.
    void UpdateControllers();
    // One buffer of haptic samples per playing channel.
    void UpdateHaptics();
    VRHaptics* GetHaptics() const { return m_Haptics; }
    void DispatchTrackingEvents();
    // Every filled slot, ordered by node type.
    void GetNodeStates(dynamic_array<VRNodeRecord>& out) const;
    // Forgets the tracked cameras and empties the node slots.
    void ResetCameraTracking();
    bool GetDisablePositionalTracking() const { return m_DisablePositionalTracking; }
    void SetDisablePositionalTracking(bool disable) { m_DisablePositionalTracking = disable; }
    const VRNodeRecord* GetNodeSlots() const { return m_Nodes; }

private:
    void EmptySlots();

    VRDeviceBackendRecord& m_Backend;
    std::map<uint64_t, VRNodeRecord> m_KnownNodes;
    VRNodeRecord m_Nodes[kNodeSlots];
    bool m_DisablePositionalTracking = false;
    VRHaptics* m_Haptics = nullptr;
    VRControllerState m_Controllers[VRInputDeviceRegistry::kControllerSlots];
    std::map<std::string, bool> m_JoystickNames;
    dynamic_array<EngineString> m_ControllerNames{kMemVR};
    uint8_t m_AnyJoystickButtons[VRControllerState::kButtonCount];
};

// Where the controllers' names go when the list changes: the connect client's active
// controllers by default (nothing without a client); tests install their own, null
// restores the default.
typedef void (*XRControllerNamesReporter)(const dynamic_array<EngineString>& names);
void SetXRControllerNamesReporter(XRControllerNamesReporter reporter);

// Where the tracking events go (kind, node type, unique id, tracked): scripts' tracking
// events while the script side is installed, nothing without a sink.
typedef void (*XRTrackingEventSink)(int32_t kind, int32_t nodeType, uint64_t uniqueId, bool tracked);
void SetXRTrackingEventSink(XRTrackingEventSink sink);
// The process-wide flag that lets the events through; set once the objects of a loaded
// scene have woken.
void SetXRTrackingEventsEnabled(bool enabled);
bool AreXRTrackingEventsEnabled();
