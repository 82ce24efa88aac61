/*
 * Moves one clip's playback forward: its running time, the time folded into the clip's range, its
 * weight fade and its place among the clip's events. Init links the state into a ring headed by
 * the clip, through which OnClipChanged later refreshes or detaches it. UpdateAnimationState does
 * the work of a frame, first adding the elapsed time, then passing the crossed events to one
 * shared callback through FireEvents, and last running the fades. Callbacks may change the state
 * under way, so the event cursor doubles as the signal that a time or direction was changed.
 */
#include "Modules/animation/legacy/AnimationState.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace
{
// Shared by all states. While it is null, FireEvents still moves the cursor past events but
// delivers nothing.
AnimationState::EventDelivery s_StateEventDelivery = nullptr;

// +1, -1, or 0 for exactly zero; a NaN counts as -1.
int32_t Direction(float speed)
{
    if (speed > 0.0f)
        return 1;
    if (speed == 0.0f)
        return 0;
    return -1;
}

// Floors first, so negative counts work too: 2.7 gives 2 and is even, -0.5 gives -1 and is odd.
// The absolute value is needed because fmod keeps the sign and would return -1.
bool IsOdd(double halfCycles)
{
    const float n = std::floor(float(halfCycles));
    return std::fmod(std::fabs(n), 2.0f) == 1.0f;
}

double CurrentGameTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetActiveClock().m_Time : 0.0;
}
} // namespace

void AnimationState::SetEventDelivery(EventDelivery delivery)
{
    s_StateEventDelivery = delivery;
}

AnimationState::AnimationState()
{
    // The way back from a list node to its state, which OnClipChanged relies on.
    m_ClipLink.owner = this;
}

AnimationState::~AnimationState()
{
    Cleanup();
}

// The links are cleared after unlinking, so a second call does nothing. The neighbours need no
// null check because the list is a ring through the clip's head node.
void AnimationState::LeaveClipList()
{
    if (!m_ClipLink.IsLinked())
        return;
    m_ClipLink.previous->next = m_ClipLink.next;
    m_ClipLink.next->previous = m_ClipLink.previous;
    m_ClipLink.next = nullptr;
    m_ClipLink.previous = nullptr;
}

// The end is the point where modes 0 and 1 run out, so it depends on the sign of the speed: a clip
// from 0 to 2 ends at 2 forwards and at 0 backwards. Other modes, negative ones included through
// the unsigned cast, have no end.
void AnimationState::UpdateEndTime()
{
    if (uint32_t(m_WrapMode) <= 1)
        m_EndTime = m_Speed >= 0.0f ? m_ClipStopTime : m_ClipStartTime;
    else
        m_EndTime = m_Speed >= 0.0f ? INFINITY : -INFINITY;
}

// Leaves the state disabled, at time 0 with weight 0 and speed 1. With a null clip the name, the
// range and the list membership stay as they were.
void AnimationState::Init(const EngineString& name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone)
{
    SetFlag(kHasEvents, false);
    m_Clip = clip;
    m_IsClone = isClone;
    if (clip != nullptr)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_ClipStartTime = range.first;
        m_ClipStopTime = range.second;
        LeaveClipList();
        AnimationStateListNode& head = clip->GetAnimationStates();
        // Inserts right behind the head. The old first node must be pointed back at this link
        // before head.next is overwritten, or it could no longer be reached from there.
        m_ClipLink.next = head.next;
        m_ClipLink.previous = &head;
        head.next->previous = &m_ClipLink;
        head.next = &m_ClipLink;
        m_Name = name;
        SetFlag(kHasEvents, !clip->GetEvents().empty());
    }
    m_EventCursor = kCursorLocate;
    m_BlendMode = 0;
    m_Weight = 0.0f;
    m_EventIndex = -1;
    // Drops every flag except these two. Losing kOwnsCurves here would make ReleaseCurves forget
    // to free the array.
    m_Flags &= uint8_t(kOwnsCurves | kHasEvents);
    m_FadeOutLength = 0.0f;
    m_Time = 0.0;
    m_LastGlobalTime = globalTime;
    m_Layer = 0;
    m_Speed = m_SyncedSpeed = 1.0f;
    m_WrapMode = wrapMode;
    // Comes after the mode and the clip range are set, as the wrapped time depends on them.
    m_WrappedTime = Wrap(0.0f);
    m_EndTime = uint32_t(wrapMode) <= 1 ? m_ClipStopTime : INFINITY;
    m_DirtyMask = kDirtyCurves | kDirtyLayer;
}

void AnimationState::Cleanup()
{
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    m_Name = EngineString();
    m_ParentName = EngineString();
    ReleaseCurves();
    LeaveClipList();
    // Scripts holding the wrapper see the state gone ("GetRef") from now on.
    if (ManagedObjectPtr wrapper = m_ManagedReference.GetTarget())
    {
        if (const ScriptingHandleFunctions* functions = GetScriptingHandleFunctions())
            functions->setNativeObjectPointer(wrapper, nullptr);
    }
    m_ManagedReference.Release();
}

// Events between the old and the new time are not fired. The cursor is looked up afresh on the
// next step, and an event exactly at the new time still counts as ahead.
void AnimationState::SetTime(float time)
{
    m_Time = double(time);
    m_WrappedTime = Wrap(time);
    m_EventCursor = kCursorLocate;
}

void AnimationState::SetSpeed(float speed)
{
    // Resting means a callback set the speed to 0 and m_EventIndex still names the event that was
    // just delivered. Starting again steps off it, so that it is not delivered twice.
    if (m_EventCursor == kCursorResting)
    {
        if (speed != 0.0f)
        {
            int32_t direction = speed > 0.0f ? 1 : -1;
            // In odd half cycles ping-pong runs the clip against the sign of the speed. With a
            // clip from 0 to 2 and time 3, 1.5 half cycles floor to 1, so a positive speed must
            // move the index down.
            if (m_WrapMode == AnimationClip::kWrapPingPong && IsOdd((m_Time - double(m_ClipStartTime)) / double(m_ClipStopTime - m_ClipStartTime)))
                direction = -direction;
            m_EventCursor = kCursorReady;
            m_EventIndex += direction;
        }
    }
    else if (Direction(m_Speed) != Direction(speed))
        m_EventCursor = kCursorLocate;
    // m_SyncedSpeed is what advances the time, while m_Speed decides the end time. Both start
    // equal after a change of speed.
    m_Speed = m_SyncedSpeed = speed;
    UpdateEndTime();
}

void AnimationState::SetWrapMode(int32_t wrapMode)
{
    m_WrapMode = wrapMode;
    m_WrappedTime = Wrap(float(m_Time));
    UpdateEndTime();
}

void AnimationState::SetEnabled(bool enabled)
{
    // Restarts the clock so that the time spent disabled is not added in the next step. A state
    // that is already enabled keeps its clock, or it would lose the time since its last update.
    if (enabled && !IsEnabled())
        m_LastGlobalTime = CurrentGameTime();
    SetFlag(kEnabled, enabled);
}

void AnimationState::SetWeightTarget(float target, float length, bool stopWhenFaded)
{
    // Weight per second: from 0.25 to 1 over 0.5 seconds gives 1.5. Lengths up to a millisecond
    // use a huge factor instead of a division by almost nothing.
    const float speed = double(length) > 0.001 ? (target - m_Weight) / length : (target - m_Weight) * 100000.0f;
    // A running fade to the same target keeps its speed if it is faster. Halfway through a
    // one-second fade from 0 to 1, asking again for one second would give 0.5 and stretch the
    // fade, so 1 stays.
    if (!(IsFading() && std::fabs(m_TargetWeight - target) <= 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(speed)))
        m_FadeSpeed = speed;
    // A fade whose weight is already at the target would have speed 0 and never pass it, so
    // EndFade would not be reached. The large speed ends it on the next step that has elapsed
    // time.
    if (std::fabs(m_FadeSpeed) <= 0.0001f)
        m_FadeSpeed = 100000.0f;
    m_TargetWeight = target;
    SetFlag(kFading, true);
    SetFlag(kFadeOutBegun, false);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    SetFlag(kFading, false);
    SetFlag(kFadeOutBegun, false);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

void AnimationState::Stop()
{
    // Tested before kEnabled is cleared, so only a state that was really playing is marked for
    // destruction.
    if (IsEnabled() && IsAutoCleanup())
        SetFlag(kDestroyPending, true);
    SetFlag(kEnabled, false);
    m_Time = 0.0;
    m_WrappedTime = Wrap(0.0f);
    SetFlag(kFading, false);
    SetFlag(kStopWhenFaded, false);
    m_EventCursor = kCursorLocate;
}

void AnimationState::StopAfterFade()
{
    // Keeps the last pose for BeginSampleAtStop, so it must be taken before the wrapped time is
    // reset below.
    m_LastWrappedTime = m_WrappedTime;
    if (IsEnabled() && IsAutoCleanup())
        SetFlag(kDestroyPending, true);
    SetFlag(kEnabled, false);
    m_Time = 0.0;
    m_WrappedTime = Wrap(0.0f);
    SetFlag(kStopWhenFaded, false);
    m_EventCursor = kCursorLocate;
}

// Snaps to the target because the last step overshoots it. True means that the state has stopped,
// not merely that the fade is over.
bool AnimationState::EndFade()
{
    m_Weight = m_TargetWeight;
    SetFlag(kFading, false);
    SetFlag(kFadeOutBegun, false);
    if (!GetStopWhenFaded())
        return false;
    StopAfterFade();
    return true;
}

// Delivers the events from the cursor up to and including `to`, both in clip time, and relies on
// the events being sorted by time. The arguments reversed, bound and base map an event's clip time
// back to running time. False means that a callback moved or turned the state, and the caller must
// then drop the rest of the step.
bool AnimationState::FireEvents(bool forward, Object* target, bool reversed, float to, float bound, float base)
{
    if (m_Clip == nullptr)
        return true;
    const float w0 = m_WrappedTime;
    const int32_t direction = Direction(m_SyncedSpeed);
    const AnimationEvents& events = m_Clip->GetEvents();
    // Finds the nearest event at or beyond the current time in the direction of travel. With
    // events at 0.2, 0.5 and 0.9 and time 0.5, both directions find index 1. If none is left, the
    // index is parked outside the list so that the loop below does not run.
    if (m_EventCursor == kCursorLocate)
    {
        const int32_t count = int32_t(events.size());
        int32_t found = -1;
        if (forward)
        {
            for (int32_t i = 0; i < count && found < 0; ++i)
                if (events[size_t(i)].time >= w0)
                    found = i;
        }
        else
        {
            for (int32_t i = count - 1; i >= 0 && found < 0; --i)
                if (events[size_t(i)].time <= w0)
                    found = i;
        }
        if (found >= 0)
        {
            m_EventIndex = found;
            m_EventCursor = kCursorReady;
        }
        else
        {
            m_EventCursor = kCursorNoneAhead;
            m_EventIndex = forward ? count : -1;
        }
    }
    // The count is read again after every callback: scripts may change the list.
    while (m_Clip != nullptr && m_EventIndex >= 0 && m_EventIndex < int32_t(m_Clip->GetEvents().size()))
    {
        // A copy, because the callback may change the list and the event's time is still needed
        // afterwards.
        const AnimationEvent event = m_Clip->GetEvents()[size_t(m_EventIndex)];
        if (forward ? event.time > to : event.time < to)
            break;
        const int32_t index = m_EventIndex;
        if (s_StateEventDelivery != nullptr)
            s_StateEventDelivery(event, target, *this);
        // The cursor was set to something else above, so finding it here means the callback called
        // for a new lookup, as SetTime, Stop and a change of direction do.
        if (m_EventCursor == kCursorLocate)
        {
            // The callback chose a new time, or kept the direction, so its values stand. Otherwise
            // just the speed turned or became 0, and the state is put exactly on the event.
            if (Direction(m_SyncedSpeed) == direction || m_WrappedTime != w0)
                return false;
            // With a clip from 0 to 2 looping at running time 5.6, base is 4, and an event at 1.5
            // gives 5.5. In a falling ping-pong half at 2.6, base is also 4, and the same event
            // gives 4 - 1.5 = 2.5.
            const float passed = reversed ? base - (event.time - bound) : base + (event.time - bound);
            m_Time = double(passed);
            m_WrappedTime = event.time;
            if (m_SyncedSpeed == 0.0f)
            {
                m_EventIndex = index;
                m_EventCursor = kCursorResting;
            }
            else
            {
                m_EventCursor = kCursorReady;
                // Steps past the delivered event in the new direction, so that it does not fire
                // again on the way back.
                m_EventIndex = forward ? index - 1 : index + 1;
            }
            return false;
        }
        m_EventIndex += forward ? 1 : -1;
    }
    return true;
}

// Returns true when a finished fade stopped the state in this step.
bool AnimationState::UpdateAnimationState(double globalTime, Object* target)
{
    const float dt = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float step = m_SyncedSpeed * dt;
    if (step != 0.0f)
    {
        const float w0 = m_WrappedTime;
        const double oldTime = m_Time;
        const double newTime = m_Time + double(step);
        // Stored before events fire, so that a time set by a callback is not overwritten
        // afterwards.
        m_Time = newTime;
        const float newWrapped = w0 + step;
        const bool forward = m_SyncedSpeed >= 0.0f;
        const bool events = HasEvents();
        const float start = m_ClipStartTime;
        const float stop = m_ClipStopTime;
        const float length = stop - start;
        float w = newWrapped;
        switch (m_WrapMode)
        {
            case AnimationClip::kWrapOnce:
            case AnimationClip::kWrapClampForever:
                // Only the wrapped time is clamped. For a clip from 0 to 2 and a running time of
                // 2.3, the pose stays at 2 while m_Time keeps 2.3, which the fade-out below
                // compares with the end.
                w = float(newTime < double(start) ? double(start) : newTime > double(stop) ? double(stop) : newTime);
                if (events)
                    FireEvents(forward, target, false, float(newTime), start, start);
                break;
            case AnimationClip::kWrapDefault:
                if (events)
                    FireEvents(forward, target, false, newWrapped, start, start);
                break;
            case AnimationClip::kWrapLoop:
            {
                auto loopTime = [&]() {
                    // A clip without length stays at its start, which also avoids dividing by
                    // zero.
                    if (!(length > 0.0f))
                        return start;
                    return float(double(start) + (newTime - double(start)) - std::floor((newTime - double(start)) / double(length)) * double(length));
                };
                if (newWrapped >= stop)
                {
                    w = loopTime();
                    // The running time at which the finished cycle began. With a clip from 0 to 2,
                    // time 4.1 and w 0.1, this is 2, so an event at 1.9 maps to 3.9; the pass
                    // after the wrap uses 4.
                    const float base = float(newTime) - (w - start) - length;
                    if (events && FireEvents(true, target, false, stop, start, base))
                    {
                        m_EventIndex = 0;
                        m_EventCursor = kCursorReady;
                        FireEvents(true, target, false, w, start, base + length);
                    }
                }
                else if (newWrapped < start)
                {
                    // The mirror case: events down to the start first, then from the last event
                    // down to w. For a clip from 0 to 2 at time -0.1, w is 1.9 and base is 0; the
                    // second pass uses -2.
                    w = loopTime();
                    const float base = float(newTime) + (stop - w);
                    if (events && FireEvents(false, target, false, start, start, base))
                    {
                        m_EventIndex = int32_t(m_Clip != nullptr ? m_Clip->GetEvents().size() : 0) - 1;
                        m_EventCursor = kCursorReady;
                        FireEvents(false, target, false, w, start, base - length);
                    }
                }
                else if (events)
                    FireEvents(forward, target, false, w, start, float(newTime) - (w - start));
                break;
            }
            case AnimationClip::kWrapPingPong:
            {
                w = Wrap(float(newTime));
                if (!(length > 0.0f))
                    break;
                const double nOld = std::floor(float((oldTime - double(start)) / double(length)));
                const double nNew = std::floor(float((newTime - double(start)) / double(length)));
                const bool newOdd = IsOdd(nNew);
                // Direction of travel inside the clip. At time 2.6 in a clip from 0 to 2 the half
                // cycle is 1, so a positive speed runs the clip backwards, at 1.4.
                const bool inClipForward = forward != newOdd;
                if (!events)
                    break;
                if (nOld == nNew)
                {
                    if (!newOdd)
                        FireEvents(inClipForward, target, false, w, start, float(newTime) - (w - start));
                    else
                        FireEvents(inClipForward, target, true, w, start, float(newTime) + (w - start));
                }
                else if (inClipForward)
                {
                    // Turned at start.
                    const float turn = forward ? float(newTime) - (w - start) : float(newTime) + (w - start);
                    // The turn is the running time of the reversal: from 3.9 to 4.1 in a clip from
                    // 0 to 2 it is 4. Events before it are mapped on one side of the turn and
                    // those after it on the other, so the reversed argument differs between the
                    // two passes.
                    if (FireEvents(false, target, forward, start, start, turn))
                    {
                        const AnimationEvents& list = m_Clip->GetEvents();
                        // An event exactly at the start was delivered on the way in, so the way
                        // out begins with the next one. The turn at stop skips its last event
                        // likewise.
                        m_EventIndex = !list.empty() && list.front().time == start ? 1 : 0;
                        m_EventCursor = kCursorReady;
                        FireEvents(true, target, !forward, w, start, turn);
                    }
                }
                else
                {
                    // Turned at stop.
                    const float turn = forward ? float(newTime) - (stop - w) : float(newTime) + (stop - w);
                    if (FireEvents(true, target, !forward, stop, stop, turn))
                    {
                        const AnimationEvents& list = m_Clip->GetEvents();
                        const int32_t count = int32_t(list.size());
                        m_EventIndex = count > 0 && list.back().time == stop ? count - 2 : count - 1;
                        m_EventCursor = kCursorReady;
                        FireEvents(false, target, forward, w, stop, turn);
                    }
                }
                break;
            }
            default:
                LogMessage("Unknown wrapMode", 0, "", 0, 1);
                w = newWrapped;
                break;
        }
        // A wrapped time that differs from w0 was set during event delivery and is kept.
        if (m_WrappedTime == w0)
            m_WrappedTime = w;
    }

    if ((m_Flags & kFadeOutBegun) == 0 && uint32_t(m_WrapMode) <= 1)
    {
        // How far the time is past the start of the fade-out. With end 2, fade-out length 0.5 and
        // time 1.6, the fade should have begun at 1.5, so over is 0.1.
        const float over = m_Speed >= 0.0f ? float(m_Time - double(m_EndTime - m_FadeOutLength)) : float(double(m_EndTime + m_FadeOutLength) - m_Time);
        if (over > 0.0f)
        {
            SetWeightTarget(0.0f, m_FadeOutLength, true);
            // Must follow SetWeightTarget, which clears this flag. Without it the fade-out would
            // begin anew in every step.
            SetFlag(kFadeOutBegun, true);
            // Makes up for the part already passed: from weight 1 the speed is -2, and 0.1 of it
            // brings the weight to 0.8.
            m_Weight += over * m_FadeSpeed;
            if (m_FadeOutLength == 0.0f || (m_FadeSpeed > 0.0f && m_Weight > 0.0f) || (m_FadeSpeed <= 0.0f && m_Weight < 0.0f))
                return EndFade();
        }
    }
    if (IsFading())
    {
        m_Weight += dt * m_FadeSpeed;
        const bool reached = m_FadeSpeed > 0.0f ? m_Weight > m_TargetWeight : m_Weight < m_TargetWeight;
        if (reached)
            return EndFade();
    }
    return false;
}

void AnimationState::AddMixingTransform(Transform* transform, bool recursive)
{
    // A null transform is stored under id 0. The curves become dirty because ShouldMixTransform
    // may now answer differently.
    m_MixingTransforms.emplace(transform != nullptr ? transform->GetInstanceID() : 0, recursive);
    m_DirtyMask |= kDirtyCurves;
}

void AnimationState::RemoveMixingTransform(Transform& transform)
{
    m_DirtyMask |= kDirtyCurves;
    if (m_MixingTransforms.erase(transform.GetInstanceID()) != 0)
        return;
    EngineString message = FormatString("RemoveMixingTransform couldn't find transform '%s' in a list of mixing transforms. You can only remove "
                                        "transforms that have been added through AddMixingTransform",
        transform.GetName());
    LogMessage(message.c_str(), 0, "", 0, 1);
}

// An empty list lets every transform through. A recursive entry covers its transform and the
// descendants, a plain one just the exact id. A null transform matches only a plain entry with id
// 0.
bool AnimationState::ShouldMixTransform(Transform* transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    const int32_t key = transform != nullptr ? transform->GetInstanceID() : 0;
    for (const auto& entry : m_MixingTransforms)
    {
        if (entry.second)
        {
            if (entry.first == 0 || transform == nullptr)
                continue;
            // Entries hold ids, not pointers, so the object is looked up and its type checked on
            // each query.
            Object* object = FindInstanceIDInTable(entry.first);
            Transform* mixing = object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
            if (mixing != nullptr && (mixing == transform || transform->IsChildOf(*mixing)))
                return true;
        }
        else if (entry.first == key)
            return true;
    }
    return false;
}

void AnimationState::AllocateCurves(int32_t count)
{
    ReleaseCurves();
    const size_t entries = count > 0 ? size_t(count) : 0;
    // A count of zero or less still requests room for one pointer, so the allocation size is never
    // 0.
    m_Curves = static_cast<CurvePointer*>(MallocWithLabel((entries != 0 ? entries : 1) * sizeof(CurvePointer), 16, kMemAnimation));
    for (size_t i = 0; i < entries; ++i)
        m_Curves[i] = nullptr;
    SetFlag(kOwnsCurves, true);
}

// Borrows the array without the ownership flag, which ReleaseCurves has cleared. The other state
// must keep its array for as long as this one uses it.
void AnimationState::ShareCurves(AnimationState& other)
{
    ReleaseCurves();
    m_Curves = other.m_Curves;
}

void AnimationState::ReleaseCurves()
{
    if ((m_Flags & kOwnsCurves) != 0 && m_Curves != nullptr)
        FreeWithLabel(m_Curves, kMemAnimation);
    m_Curves = nullptr;
    SetFlag(kOwnsCurves, false);
}

// Briefly revives a state stopped by StopAfterFade at its last wrapped time. The flag is set
// directly, since SetEnabled would also restart the clock. Pair it with EndSampleAtStop: a second
// call in between would overwrite the saved weight.
void AnimationState::BeginSampleAtStop()
{
    SetFlag(kEnabled, true);
    std::swap(m_WrappedTime, m_LastWrappedTime);
    m_SavedWeight = m_Weight;
    m_Weight = kSampleAtStopWeight;
}

void AnimationState::EndSampleAtStop()
{
    SetFlag(kEnabled, false);
    std::swap(m_WrappedTime, m_LastWrappedTime);
    m_Weight = m_SavedWeight;
}

// With a clip, its states take over the new range and event flag; with null, they are detached
// from it.
void AnimationState::OnClipChanged(AnimationClip* clip, AnimationStateListNode& users)
{
    AnimationStateListNode* node = users.next;
    while (node != nullptr && node != &users)
    {
        // Read before the node is detached, which clears its next pointer.
        AnimationStateListNode* next = node->next;
        AnimationState* state = static_cast<ClipLink*>(node)->owner;
        if (clip != nullptr)
        {
            const std::pair<float, float> range = clip->GetRange();
            state->m_ClipStartTime = range.first;
            state->m_ClipStopTime = range.second;
            state->SetFlag(kHasEvents, !clip->GetEvents().empty());
        }
        else
        {
            state->SetFlag(kHasEvents, false);
            state->m_Clip = nullptr;
            node->next = nullptr;
            node->previous = nullptr;
        }
        state->m_DirtyMask |= kDirtyCurves;
        node = next;
    }
    if (clip == nullptr)
    {
        // The nodes were cleared without mending their neighbours, so the head is closed into an
        // empty ring here.
        users.next = &users;
        users.previous = &users;
    }
}
