#pragma once

#include "Modules/director/Playable.h"
#include "Modules/director/PlayableHandles.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

// What the playables' source files share (used only inside the director's folder).
namespace PlayableLocal
{
// The handle of a playable, output or graph: the node is allocated on first use and
// points at target; the handle carries the node's current version.
template<class Handle>
Handle PlayableHandleOf(PlayableHandleNode*& node, PlayableHandleNodeKind kind, void* target)
{
    if (node == nullptr)
        node = AllocatePlayableHandleNode(kind);
    node->target = target;
    return {node, node->GetVersion()};
}

// The storage of playables and outputs: label "Director", aligned to at least 16.
void* AllocateDirectorObject(size_t size, size_t alignment);
void FreeDirectorObject(void* memory);

// The play state a playable acts on under a parent in the given state: under a paused
// parent Delayed while its own delay is pending, else Paused; under a playing one its
// own state; under a delayed one Delayed.
inline int32_t CombinePlayState(int32_t parentState, const Playable* playable)
{
    switch (parentState)
    {
        case kPlayablePaused:
            return playable->GetDelay() > 0.0 ? kPlayableDelayed : kPlayablePaused;
        case kPlayablePlaying:
            return playable->GetPlayState();
        default:
            return kPlayableDelayed;
    }
}
} // namespace PlayableLocal

inline bool Playable::HasBasePasses()
{
    // Asked only by passes, never while a constructor or destructor runs, so the
    // dynamic type is the final one.
    if (m_PassForm == 0)
        m_PassForm = typeid(*this) == typeid(Playable) ? 1 : 2;
    return m_PassForm == 1;
}

// The advance in the wrap mode: None holds at the duration and flags done there,
// Loop wraps (flagging the wrap), Hold stops at the duration.
inline void Playable::AdvanceLocalTimeBase(double delta)
{
    const double old = m_Time;
    m_PreviousTime = old;
    if (m_WrapMode == kPlayableWrapNone)
    {
        m_Time = std::min(old + delta, m_Duration);
        if (std::fabs(m_Time - m_Duration) <= 1e-30)
            m_Done = true;
        return;
    }
    m_Time = WrapLocalTime(m_WrapMode, old, delta, m_Duration);
    if (m_WrapMode == kPlayableWrapLoop && old >= m_Time)
        m_WrapFlags |= 1;
    if (m_WrapMode == kPlayableWrapHold && m_Time == m_Duration)
        m_WrapFlags |= 2;
}

inline void Playable::AdvanceTimeBase(double delta)
{
    m_WrapFlags = 0;
    if (!m_TimeSet)
        AdvanceLocalTimeBase(delta);
    m_TimeAdvanced = !m_TimeSet;
    m_TimeSet = false;
}
