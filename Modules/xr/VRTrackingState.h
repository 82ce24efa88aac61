#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Modules/xr/VRInputDevices.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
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
//
// A tracking state registers no engine hooks of its own. The events flag is process-wide
// and set by the device manager's hook on the scene-objects-awoken list, registered at XR
// start-up: a device loaded after the first scene woke dispatches at once, where a hook
// added by its tracking state would hold its events until another scene loads (in a game
// of one scene, for ever). The scripts' method is found through the script binding's
// per-domain record, which the domain callbacks make again after a reload, so there is
// no cache of the tracking state's own to mark stale.
class InputManager;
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
    // Every haptic channel of every device goes quiet: each gets one buffer of zeros at
    // the next haptics update, then stays idle.
    void StopHaptics();
    VRHaptics* GetHaptics() const { return m_Haptics; }
    void DispatchTrackingEvents();
    // Every filled slot, ordered by node type.
    void GetNodeStates(dynamic_array<VRNodeRecord>& out) const;
    // Gives every tracked camera that still exists its own pose back (in id order),
    // forgets them, empties the node slots and tells the back end.
    void ResetCameraTracking();

    // The pose of the first node of the type (0 to 5; others, and a type without a
    // node, the neutral pose). With the instance id of a tracked Transform the pose is
    // taken relative to that Transform's own pose from before tracking.
    Vector3f GetNodeLocalPosition(int32_t nodeType, int32_t transformInstanceID) const;
    Quaternionf GetNodeLocalRotation(int32_t nodeType, int32_t transformInstanceID) const;
    // The world-to-eye matrix of eye node 0, 1 or 2: the eye's pose relative to the
    // centre eye placed under the Transform (when it exists), looking along -z.
    Matrix4x4f GetEyeViewMatrix(int32_t eye, int32_t transformInstanceID) const;
    // The distance between the eyes along their own x axes (slots 0 and 1).
    float GetEyeSeparation() const;
    // Auto-tracked cameras: AddCamera keeps the Transform's local pose (the first one when
    // added twice) and tells the back end; RemoveCamera gives it back. Ids of no object
    // are ignored.
    void AddCamera(int32_t transformInstanceID);
    void RemoveCamera(int32_t transformInstanceID);
    bool IsCameraTracked(int32_t transformInstanceID) const { return m_TrackedCameras.count(transformInstanceID) != 0; }
    bool GetDisablePositionalTracking() const { return m_DisablePositionalTracking; }
    void SetDisablePositionalTracking(bool disable) { m_DisablePositionalTracking = disable; }
    const VRNodeRecord* GetNodeSlots() const { return m_Nodes.data(); }

private:
    // Frees the node slots and appends kNodeSlots empty ones.
    void EmptySlots();
    // Whether a joystick that is none of this device's controllers has its own key of
    // the button down.
    bool OtherJoystickHolds(const InputManager& input, int32_t button) const;

    VRDeviceBackendRecord& m_Backend;
    struct SavedPose
    {
        Vector3f position;
        Quaternionf rotation;
    };
    const VRNodeRecord* FirstNode(int32_t nodeType) const;
    const VRNodeRecord* LastNode(int32_t nodeType) const;
    // The saved pose of a tracked Transform that still exists; the neutral one otherwise.
    SavedPose SavedPoseOf(int32_t transformInstanceID) const;

    std::map<uint64_t, VRNodeRecord> m_KnownNodes;
    std::map<int32_t, SavedPose> m_TrackedCameras;
    // Always kNodeSlots records; made anew by every reset.
    dynamic_array<VRNodeRecord> m_Nodes{kMemDynamicArray};
    bool m_DisablePositionalTracking = false;
    VRHaptics* m_Haptics = nullptr;
    VRControllerState m_Controllers[VRInputDeviceRegistry::kControllerSlots];
    std::map<std::string, bool> m_JoystickNames;
    dynamic_array<EngineString> m_ControllerNames{kMemDynamicArray};
    uint8_t m_AnyJoystickButtons[VRControllerState::kButtonCount];
};

// Where the controllers' names go when the list changes: the connect client's active
// controllers by default (nothing without a client); tests install their own, null
// restores the default.
typedef void (*XRControllerNamesReporter)(const dynamic_array<EngineString>& names);
void SetXRControllerNamesReporter(XRControllerNamesReporter reporter);

// Where the tracking events go (kind, node type, unique id, tracked): scripts' tracking
// events while the script side is installed, nothing without a sink. The script side
// calls InputTracking.InvokeTrackingEvent of the VR module's assembly with the node's
// native input device id as a 64-bit value, the form that managed method takes.
typedef void (*XRTrackingEventSink)(int32_t kind, int32_t nodeType, uint64_t uniqueId, bool tracked);
void SetXRTrackingEventSink(XRTrackingEventSink sink);
// The process-wide flag that lets the events through; set once the objects of a loaded
// scene have woken.
void SetXRTrackingEventsEnabled(bool enabled);
