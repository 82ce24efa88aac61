#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>

// What one tracking pass of the OpenVR back end hands the main thread: the nodes and
// which runtime devices the two hands are, with the axis maps built for them.
struct OpenVRPoseFrame
{
    static constexpr int32_t kNodeSlots = 20;

    VRNodeRecord nodes[kNodeSlots];
    int32_t leftIndex;
    int32_t rightIndex;
    int32_t leftAxes[6];
    int32_t rightAxes[6];
};

// The hand-over between the rendering thread's tracking pass and the main thread: both
// of a pass's frames (render poses and game poses) are published together under one
// lock, and the main thread takes one of them whole, so it never sees nodes of one
// pass with the hands or axis maps of another.
class OpenVRPoseHandover
{
public:
    OpenVRPoseHandover();

    // Rendering thread.
    void Publish(const OpenVRPoseFrame& render, const OpenVRPoseFrame& game);
    void CopyGameNodes(VRNodeRecord (&nodes)[OpenVRPoseFrame::kNodeSlots]);
    // Main thread: the nodes into nodes, the hands and axis maps into hands (its nodes
    // are left alone).
    void Take(bool game, VRNodeRecord (&nodes)[OpenVRPoseFrame::kNodeSlots], OpenVRPoseFrame& hands);

private:
    Mutex m_Lock;
    OpenVRPoseFrame m_Render;
    OpenVRPoseFrame m_Game;
};

// Every slot empty (kind 9, identity rotation), no hands, no axis maps.
void ResetOpenVRPoseFrame(OpenVRPoseFrame& frame);
