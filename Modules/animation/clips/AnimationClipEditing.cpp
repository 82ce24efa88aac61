/*
 * Edits the curves and events held by a clip, and fires the events crossed between two playback
 * times. SetCurve and GetCurve route an attribute name either to a Transform list, where the
 * components share one record found by path, or to the float list, where a record is a single
 * scalar curve. SetCurve can report its change, while the Add...Curve methods only append. Event
 * edits read the old stop time first, leave m_Events sorted by time and end in EventsChanged;
 * FireAnimationEvents depends on that sorting to leave its loops early.
 */
#include "Modules/animation/clips/AnimationClip.h"

#include "Runtime/math/AnimationCurveEditing.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
AnimationClip::EventDelivery s_EventDelivery = nullptr;

// floor(to / length) + 1 passes, in float as the clip's times are (from 2^24 loops on the
// + 1 is lost to rounding); none when the quotient is not a finite count (a zero length
// going backwards, or times no pass count can hold).
int32_t PassCount(float to, float length)
{
    // With to = 2.5 and length = 1 this gives 3 passes, covering loops 0, 1 and 2. The bound is
    // 2^31, the first float beyond int32_t, because converting a float outside the integer's range
    // is undefined.
    const float passes = std::floor(to / length) + 1.0f;
    return std::isfinite(passes) && passes < 2147483648.0f ? int32_t(passes) : 0;
}

enum class CurveList
{
    kRotation,
    kEuler,
    kPosition,
    kScale,
    kFloat,
};

// Matches the whole-curve name as well as its component names: "m_LocalScale" accepts both
// "m_LocalScale" and "m_LocalScale.x".
bool BeginsWith(const EngineString& text, const char* prefix)
{
    return strncmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// The Transform lists' names: the two prefixes (= the whole-curve names), the valid
// component letters, the other components' value, the removal message's word.
struct TransformList
{
    const char* names[2];
    const char* letters;
    float defaultValue;
    const char* removalStart;
};
const TransformList kRotationList = {{"m_LocalRotation", "localRotation"}, "xyzw", 0.0f, "Can't remove individual animation rotation curve "};
const TransformList kEulerList = {{"m_LocalEuler", "localEuler"}, "xyz", 0.0f, "Can't remove individual rotation animation curve "};
const TransformList kPositionList = {{"m_LocalPosition", "localPosition"}, "xyz", 0.0f, "Can't remove individual position animation curve "};
// Scale is the one list whose default is 1, so a curve given for x alone does not flatten the
// object along y and z.
const TransformList kScaleList = {{"m_LocalScale", "localScale"}, "xyz", 1.0f, "Can't remove individual scale animation curve "};

void LogError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, 1);
}

// Looks only at the last character: "m_LocalPosition.y" with "xyz" gives 1, while
// "m_LocalPosition" ends in n and gives -1. An empty attribute also gives -1.
int32_t ComponentOf(const EngineString& attribute, const char* letters)
{
    if (attribute.empty())
        return -1;
    const char* found = strchr(letters, attribute.c_str()[attribute.size() - 1]);
    // strchr also matches the terminating zero of letters, so a hit there has to be rejected or it
    // would yield an index one past the last component.
    return found != nullptr && *found != '\0' ? int32_t(found - letters) : -1;
}

// Linear search that returns the first record with this path, or end(). The Add...Curve methods do
// not check for duplicates, so a later record with the same path is not reached from here.
template<typename Records>
auto FindByPath(Records& records, const EngineString& path) -> decltype(records.begin())
{
    return std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.path == path; });
}

// A float curve is identified by path, type, script and attribute together; a difference in one of
// them makes it another curve. The deduced return type lets const and mutable lists share the
// search.
template<typename Records>
auto FindFloat(Records& records, const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute)
    -> decltype(records.begin())
{
    return std::find_if(records.begin(), records.end(), [&](const FloatCurve& record) {
        return record.type == type && record.path == path && record.attribute == attribute && record.script == script;
    });
}

// Sets one component of the record at path, or removes the whole record when curve is null. The
// result tells SetCurve whether to treat the clip as changed.
template<typename Records>
bool EditTransformList(Records& records, const TransformList& list, const EngineString& path, const EngineString& attribute, const AnimationCurve* curve)
{
    auto found = FindByPath(records, path);
    if (curve == nullptr)
    {
        // The components live in one keyed curve, so a single one cannot be taken out. Removal is
        // accepted only under a whole-curve name: "m_LocalScale" works, "m_LocalScale.x" is logged
        // and refused.
        if (!(attribute == list.names[0] || attribute == list.names[1]))
        {
            EngineString message(list.removalStart);
            message += attribute.c_str();
            message += " you must remove the entire animation curve with ";
            message += list.names[0];
            message += ".";
            LogError(message);
            return false;
        }
        if (found == records.end())
            return false;
        records.erase(found);
        return true;
    }
    if (found == records.end())
    {
        records.emplace_back();
        records.back().path = path;
        // emplace_back may have moved the storage, so the iterator is taken again from the new
        // end.
        found = records.end() - 1;
    }
    const int32_t component = ComponentOf(attribute, list.letters);
    if (component < 0)
    {
        EngineString message("Can't assign curve because ");
        message += attribute.c_str();
        message += " is not a valid Transform property.";
        LogError(message);
        return true;
    }
    // The value type is read from the record's curve, which lets one template serve the quaternion
    // list and the three vector lists.
    typedef typename std::decay_t<decltype(found->curve)>::ValueType Value;
    Value defaults;
    if constexpr (std::is_same_v<Value, Quaternionf>)
        defaults = Quaternionf(list.defaultValue, list.defaultValue, list.defaultValue, list.defaultValue);
    else
        defaults = Vector3f(list.defaultValue, list.defaultValue, list.defaultValue);
    CombineCurveIntoComponent(*curve, component, found->curve, defaults);
    // The combined curve has a single pair of infinity modes for all its components. They are
    // taken from the x curve alone, so assigning y, z or w does not copy that curve's modes here.
    if (component == 0)
    {
        found->curve.SetPreInfinityInternal(curve->GetPreInfinityInternal());
        found->curve.SetPostInfinityInternal(curve->GetPostInfinityInternal());
    }
    return true;
}

// Splits the combined curve into N scalar curves and hands back the one the attribute names. N
// must equal the number of letters, since the letter's index selects from parts. A missing path
// fails silently, a bad letter is logged, and out is left untouched in both cases.
template<typename Records, int N>
bool ReadComponent(const Records& records, const EngineString& path, const EngineString& attribute, const char* letters, AnimationCurve& out)
{
    auto found = FindByPath(records, path);
    if (found == records.end())
        return false;
    const int32_t component = ComponentOf(attribute, letters);
    if (component < 0)
    {
        EngineString message("Can't get curve because ");
        message += attribute.c_str();
        message += " is not a valid Transform property.";
        LogError(message);
        return false;
    }
    AnimationCurve parts[N];
    // The split functions write through an array of pointers, so each entry is aimed at its local
    // curve first.
    AnimationCurve* pointers[N];
    for (int i = 0; i < N; ++i)
        pointers[i] = &parts[i];
    if constexpr (N == 4)
        SplitQuaternionCurve(found->curve, pointers);
    else
        SplitVector3Curve(found->curve, pointers);
    out = parts[component];
    return true;
}
} // namespace

// Validates the clip and the type, chooses a list by type and attribute prefix, then assigns the
// curve, or removes it when curve is null. Transform attributes are merged component by component;
// a float curve is replaced as a whole.
void AnimationClip::SetCurve(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute, const AnimationCurve* curve,
    bool notify)
{
    if (!IsLegacy())
    {
        LogError(EngineString("Can't use AnimationClip::SetCurve at Runtime on non Legacy AnimationClips"));
        return;
    }
    if (type == nullptr || !type->IsDerivedFrom(&Object::s_TypeRecord))
    {
        LogError(EngineString("Can't assign curve because the type does not inherit from Object."));
        return;
    }
    const bool isTransform = type->IsDerivedFrom(&Transform::s_TypeRecord);
    // Whatever matches no Transform prefix stays a float curve. Position requires exactly the
    // Transform type, so a position attribute on a derived type is kept as a float curve, whereas
    // rotation, Euler and scale accept derived types.
    CurveList list = CurveList::kFloat;
    if (isTransform && (BeginsWith(attribute, "m_LocalRotation") || BeginsWith(attribute, "localRotation")))
        list = CurveList::kRotation;
    else if (isTransform && (BeginsWith(attribute, "m_LocalEuler") || BeginsWith(attribute, "localEuler")))
        list = CurveList::kEuler;
    else if (type == &Transform::s_TypeRecord && (BeginsWith(attribute, "m_LocalPosition") || BeginsWith(attribute, "localPosition")))
        list = CurveList::kPosition;
    else if (isTransform && (BeginsWith(attribute, "m_LocalScale") || BeginsWith(attribute, "localScale")))
        list = CurveList::kScale;

    bool changed = false;
    switch (list)
    {
        case CurveList::kRotation: changed = EditTransformList(m_RotationCurves, kRotationList, path, attribute, curve); break;
        case CurveList::kEuler: changed = EditTransformList(m_EulerCurves, kEulerList, path, attribute, curve); break;
        case CurveList::kPosition: changed = EditTransformList(m_PositionCurves, kPositionList, path, attribute, curve); break;
        case CurveList::kScale: changed = EditTransformList(m_ScaleCurves, kScaleList, path, attribute, curve); break;
        case CurveList::kFloat:
        {
            auto found = FindFloat(m_FloatCurves, path, type, script, attribute);
            if (curve == nullptr)
            {
                // Removing a float curve that does not exist is no error and leaves changed false.
                if (found != m_FloatCurves.end())
                {
                    m_FloatCurves.erase(found);
                    changed = true;
                }
                break;
            }
            if (found != m_FloatCurves.end())
                found->curve = *curve;
            else
            {
                m_FloatCurves.emplace_back();
                FloatCurve& record = m_FloatCurves.back();
                record.path = path;
                record.attribute = attribute;
                record.type = type;
                record.script = script;
                record.curve = *curve;
            }
            changed = true;
            break;
        }
    }
    // A removal that found nothing, or that named a single component, leaves changed false and so
    // triggers no notification.
    if (changed && notify)
        ClipWasModified();
}

// Rotation, position and scale are split out of their combined curves for exactly the Transform
// type and the m_ prefixes; other requests are matched against the float curves by full identity.
// out is written only when the result is true.
bool AnimationClip::GetCurve(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute, AnimationCurve& out) const
{
    if (type == &Transform::s_TypeRecord)
    {
        if (BeginsWith(attribute, "m_LocalRotation"))
            return ReadComponent<QuaternionCurves, 4>(m_RotationCurves, path, attribute, "xyzw", out);
        if (BeginsWith(attribute, "m_LocalPosition"))
            return ReadComponent<Vector3Curves, 3>(m_PositionCurves, path, attribute, "xyz", out);
        if (BeginsWith(attribute, "m_LocalScale"))
            return ReadComponent<Vector3Curves, 3>(m_ScaleCurves, path, attribute, "xyz", out);
    }
    auto found = FindFloat(m_FloatCurves, path, type, script, attribute);
    if (found == m_FloatCurves.end())
        return false;
    out = found->curve;
    return true;
}

// Empties the object reference curves too but leaves the events alone. The single notification
// comes after all the lists are empty, so listeners do not see a half-cleared clip.
void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_EulerCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    m_PPtrCurves.clear();
    ClipWasModified();
}

// q and -q are the same rotation, but interpolating between keys of opposite sign takes a detour,
// which is why neighbouring keys need matching signs. Ends in the clip-changed callback, not in
// ClipWasModified.
void AnimationClip::EnsureQuaternionContinuity()
{
    for (QuaternionCurve& curve : m_RotationCurves)
        curve.curve.EnsureContinuity();
    CallClipChangedCallback(this);
}

// Appends without looking for an existing path and without notifying, so a caller adding curves
// this way has to announce the change itself.
void AnimationClip::AddRotationCurve(const AnimationCurveQuaternion& curve, const EngineString& path)
{
    m_RotationCurves.emplace_back();
    m_RotationCurves.back().curve = curve;
    m_RotationCurves.back().path = path;
}

void AnimationClip::AddEulerCurve(const AnimationCurveVector3& curve, const EngineString& path)
{
    m_EulerCurves.emplace_back();
    m_EulerCurves.back().curve = curve;
    m_EulerCurves.back().path = path;
}

void AnimationClip::AddPositionCurve(const AnimationCurveVector3& curve, const EngineString& path)
{
    m_PositionCurves.emplace_back();
    m_PositionCurves.back().curve = curve;
    m_PositionCurves.back().path = path;
}

void AnimationClip::AddScaleCurve(const AnimationCurveVector3& curve, const EngineString& path)
{
    m_ScaleCurves.emplace_back();
    m_ScaleCurves.back().curve = curve;
    m_ScaleCurves.back().path = path;
}

// Unlike SetCurve, this takes no script, and the new record keeps its default there.
void AnimationClip::AddFloatCurve(const AnimationCurve& curve, const EngineString& path, const TypeRecord* type, const EngineString& attribute)
{
    m_FloatCurves.emplace_back();
    FloatCurve& record = m_FloatCurves.back();
    record.curve = curve;
    record.path = path;
    record.type = type;
    record.attribute = attribute;
}

// Expects the stop time from before the edit. If the stop moved by more than 0.00001, or the clip
// is legacy, users are told that the motion itself changed; otherwise they get the lighter
// events-only message. An event added at 2.5 that extends a stop of 2.0 takes the first route.
void AnimationClip::EventsChanged(float oldStop)
{
    // The inverted range discards the cached one, so GetRange below does not return the stop from
    // before the edit.
    m_CachedRange = {INFINITY, -INFINITY};
    const float newStop = GetRange().second;
    if (std::fabs(oldStop - newStop) > 0.00001f || IsLegacy())
    {
        NotifyObjectUsers(kDidModifyMotion);
        CallClipChangedCallback(this);
        return;
    }
    MessageData data;
    data.SetObject(&AnimationClip::s_TypeRecord, this);
    NotifyObjectUsersWithData(kDidChangeMotionEvents, data);
}

// lower_bound finds the first event that is not earlier, so a new event goes in front of existing
// ones with the same time.
void AnimationClip::AddEvent(const AnimationEvent& event)
{
    const float oldStop = GetRange().second;
    auto at = std::lower_bound(m_Events.begin(), m_Events.end(), event, EventTimeLess);
    m_Events.insert(at, event);
    EventsChanged(oldStop);
}

// Replaces the whole list, and a count of zero empties it. std::sort is not stable, so events with
// equal times may end up in a different order than they were passed in.
void AnimationClip::SetEvents(const AnimationEvent* events, size_t count)
{
    const float oldStop = GetRange().second;
    m_Events.assign(events, events + count);
    std::sort(m_Events.begin(), m_Events.end(), EventTimeLess);
    EventsChanged(oldStop);
}

AnimatorClipInfo ToScriptAnimatorClipInfo(const AnimatorClipInfo& info)
{
    AnimatorClipInfo out;
    out.weight = info.weight;
    // An ID that no longer resolves to an object is passed on as 0, so the receiver is not handed
    // a dangling reference.
    out.clipInstanceID = info.clipInstanceID != 0 && PPtr<Object>(info.clipInstanceID).Get() != nullptr ? info.clipInstanceID : 0;
    return out;
}

// One delivery function serves all clips; while it is null, FireAnimationEvents returns without
// doing anything.
void AnimationClip::SetEventDelivery(EventDelivery delivery)
{
    s_EventDelivery = delivery;
}

// Forward playback fires events in (from, to], backward playback those in [to, from). Because the
// starting time is excluded both ways, consecutive calls do not repeat an event on their shared
// boundary.
void AnimationClip::FireAnimationEvents(const EventInfo& info, Object* target)
{
    const float to = info.time;
    const float from = info.previousTime;
    if (to == from || s_EventDelivery == nullptr || m_Events.empty())
        return;
    // signbit also counts -0.0 as backward. With a negative speed and to above from, neither
    // branch below runs.
    const bool forward = !std::signbit(info.speed);
    const float length = GetAverageDuration();
    auto deliver = [&](size_t index) {
        // The handler receives a copy, because it may change m_Events and invalidate a reference
        // into it.
        const AnimationEvent copy = m_Events[index];
        s_EventDelivery(copy, target, info.stateInfo, info.clipInfo);
    };
    if (forward && to > from)
    {
        int32_t loops = 1;
        // A single pass is enough before the first wrap and for clips that do not loop.
        if (to >= length && IsLooping() && length != 0.0f)
            loops = PassCount(to, length);
        // Passes count from the clip's first loop, not from the loop containing from, and the from
        // < time test drops what was already fired. With length 1, from 0.9 and to 2.1, an event
        // at 0.5 is tried at 0.5, 1.5 and 2.5, and fires only at 1.5.
        for (int32_t pass = 0; pass < loops; ++pass)
        {
            const float offset = float(pass) * length;
            const bool lastOfSeveral = loops > 1 && pass == loops - 1;
            for (size_t i = 0; i < m_Events.size(); ++i)
            {
                const float time = m_Events[i].time + offset;
                if (time > to)
                    break;
                // An event at time 0 falls exactly on the start of the last loop, and there it
                // fires only if the caller asks for it.
                if (lastOfSeveral && m_Events[i].time == 0.0f && !info.fireEventsAtZeroOnLastPass)
                    continue;
                if (from < time)
                    deliver(i);
            }
        }
    }
    else if (to < from)
    {
        int32_t loops = 1;
        if (to >= length && IsLooping())
            loops = PassCount(to, length);
        for (int32_t pass = 0; pass < loops; ++pass)
        {
            const float offset = float(pass) * length;
            for (size_t i = m_Events.size(); i-- > 0;)
            {
                // A handler may have shortened the list since i was chosen, so the index is
                // checked again before use.
                if (i >= m_Events.size())
                    continue;
                const float time = m_Events[i].time - offset;
                if (to <= time && time < from)
                    deliver(i);
                if (time <= to)
                    break;
            }
        }
    }
}
