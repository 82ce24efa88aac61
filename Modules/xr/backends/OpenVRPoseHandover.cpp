/*
 * Carries tracking results from the rendering thread to the main thread by value: the tracking
 * pass fills two frames and publishes them, and readers copy out of the stored pair. Both sides go
 * through the same mutex, so a reader waits at most for one copy. The constructor resets both
 * frames, so a read before the first publish gets empty nodes and no hands.
 */
#include "Modules/xr/backends/OpenVRPoseHandover.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void ResetOpenVRPoseFrame(OpenVRPoseFrame& frame)
{
    // Zeroing has to come first, since it would wipe the node kind and the rotation's w that the
    // loop sets.
    std::memset(frame.nodes, 0, sizeof(frame.nodes));
    for (VRNodeRecord& node : frame.nodes)
    {
        node.nodeType = kVRNodeEmpty;
        node.rotation[3] = 1.0f;
    }
    frame.leftIndex = frame.rightIndex = -1;
    std::fill(std::begin(frame.leftAxes), std::end(frame.leftAxes), -1);
    std::fill(std::begin(frame.rightAxes), std::end(frame.rightAxes), -1);
}

OpenVRPoseHandover::OpenVRPoseHandover()
{
    ResetOpenVRPoseFrame(m_Render);
    ResetOpenVRPoseFrame(m_Game);
}

void OpenVRPoseHandover::Publish(const OpenVRPoseFrame& render, const OpenVRPoseFrame& game)
{
    MutexAutoLock lock(m_Lock);
    m_Render = render;
    m_Game = game;
}

void OpenVRPoseHandover::CopyGameNodes(VRNodeRecord (&nodes)[OpenVRPoseFrame::kNodeSlots])
{
    MutexAutoLock lock(m_Lock);
    std::memcpy(nodes, m_Game.nodes, sizeof(nodes));
}

void OpenVRPoseHandover::Take(bool game, VRNodeRecord (&nodes)[OpenVRPoseFrame::kNodeSlots], OpenVRPoseFrame& hands)
{
    MutexAutoLock lock(m_Lock);
    const OpenVRPoseFrame& frame = game ? m_Game : m_Render;
    std::memcpy(nodes, frame.nodes, sizeof(nodes));
    hands.leftIndex = frame.leftIndex;
    hands.rightIndex = frame.rightIndex;
    std::memcpy(hands.leftAxes, frame.leftAxes, sizeof(hands.leftAxes));
    std::memcpy(hands.rightAxes, frame.rightAxes, sizeof(hands.rightAxes));
}
