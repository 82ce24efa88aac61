#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>

// Where the tracked nodes are: each frame the back end fills 20 node slots, and scripts
// hear of nodes that appear (event 0) or go (1) and that gain (2) or lose (3) tracking.
// Events are held back until the objects of a loaded scene have woken (the first
// dispatch after that reports every node as added). Removals come after the frame's
// additions and changes, so a node replaced by another is added before the old one goes.
// Main thread only.
class VRTrackingState
{
public:
    static constexpr int32_t kNodeSlots = 20;

    explicit VRTrackingState(VRDeviceBackendRecord& backend);
    ~VRTrackingState() = default;
    VRTrackingState(const VRTrackingState&) = delete;
    VRTrackingState& operator=(const VRTrackingState&) = delete;

    void UpdateNodes();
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
};

// Where the tracking events go (kind, node type, unique id, tracked): scripts' tracking
// events while the script side is installed, nothing without a sink.
typedef void (*XRTrackingEventSink)(int32_t kind, int32_t nodeType, uint64_t uniqueId, bool tracked);
void SetXRTrackingEventSink(XRTrackingEventSink sink);
// The process-wide flag that lets the events through; set once the objects of a loaded
// scene have woken.
void SetXRTrackingEventsEnabled(bool enabled);
bool AreXRTrackingEventsEnabled();
