/*
 * Evaluates a clip at one time and writes the results to a GameObject's hierarchy, and copies
 * curves between clips. SampleAnimation wraps the time into the clip's range and first offers the
 * job to the installed sampler; if that declines, each list is bound by path from the root,
 * evaluated and written. Transform writes go through the NoNotify setters, so the dispatch on the
 * root at the end is what announces them. The copy functions work on the curve lists alone and
 * send no change notification.
 */
#include "Modules/animation/clips/AnimationClip.h"

#include "Modules/animation/clips/CurveBinding.h"
#include "Runtime/math/AnimationCurveEditing.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <cmath>

namespace
{
AnimationClip::AnimatorSampler s_AnimatorSampler = nullptr;

// Float bits 0x3C8EFA36: one unit above the float nearest to pi / 180.
constexpr float kSampleDegreesToRadians = 0.017453294f;

// The CurveID only borrows the path and attribute pointers, so both strings must stay alive during
// the call. A false result means that nothing was bound and the curve is to be skipped.
bool BindTransformCurve(const EngineString& path, const char* attribute, Transform& root, BoundCurve& bound)
{
    CurveID id;
    id.path = path.c_str();
    id.type = &Transform::s_TypeRecord;
    id.attribute = attribute;
    return BindCurve(id, bound, root);
}

// Appends a cut copy of each source curve and leaves out those for which CutCurve reports failure.
// Source and destination must be different lists, since push_back would otherwise disturb the
// running iteration.
template<typename T, typename Records>
void AppendRangeCopies(const Records& source, Records& destination, bool addLoopFrame, float start, float end, float rate)
{
    for (const auto& record : source)
    {
        typename Records::value_type copy;
        if (!CutCurve(record.curve, copy.curve, start, end))
            continue;
        copy.path = record.path;
        // Only float records carry an attribute, type and script, so this branch must be dropped
        // at compile time for the other record types.
        if constexpr (std::is_same_v<T, float>)
        {
            copy.attribute = record.attribute;
            copy.type = record.type;
            copy.script = record.script;
        }
        copy.hash = record.hash;
        copy.curve.SetPostInfinity(AnimationClip::kWrapOnce);
        copy.curve.SetPreInfinity(AnimationClip::kWrapOnce);
        copy.curve.SetRotationOrder(record.curve.GetRotationOrder());
        if (addLoopFrame)
        {
            // The closing key lies one frame past the length of the range: start 1, end 3 and a
            // rate of 30 give about 2.033.
            copy.curve.CloseLoop((end - start) + 1.0f / rate);
            // The closing key may have the opposite sign of its neighbour though it means the same
            // rotation, so its sign is matched up.
            if constexpr (std::is_same_v<T, Quaternionf>)
                copy.curve.EnsureLastKeyContinuity();
        }
        destination.push_back(copy);
    }
}
} // namespace

// Maps a time into the clip's range by wrap mode. Times in [start, stop) come back unchanged in
// every mode, so stop itself is already handled by the mode.
float WrapAnimationTime(float start, float stop, int32_t wrapMode, float time)
{
    if (start <= time && time < stop)
        return time;
    const float length = stop - start;
    switch (wrapMode)
    {
        case AnimationClip::kWrapLoop:
            // A zero-length range wraps to its start.
            if (!(length > 0.0f))
                return start;
            // floor rounds down for negative values too, so times before start wrap correctly. For
            // the range 1 to 3, time 6 gives 1 + 5 - 2 * 2 = 2, and time 0 gives 1 - 1 + 2 = 2.
            return start + (time - start) - std::floor((time - start) / length) * length;
        case AnimationClip::kWrapOnce:
        case AnimationClip::kWrapClampForever:
            return time >= stop ? stop : start;
        case AnimationClip::kWrapPingPong:
        {
            if (!(length > 0.0f))
                return start;
            // x runs from -length to length over a full there-and-back cycle, and its absolute
            // value folds the way back. For the range 0 to 2, time 3 gives x = 1 and a result of
            // 1.
            const float x = (time - start) - std::floor((time - start) / (2.0f * length)) * 2.0f * length - length;
            return start + length - std::fabs(x);
        }
        default: return time;
    }
}

void AnimationClip::SetAnimatorSampler(AnimatorSampler sampler)
{
    s_AnimatorSampler = sampler;
}

// Where several curves drive the same property, the last one written wins; Euler curves therefore
// override rotation curves on the same path.
void AnimationClip::SampleAnimation(GameObject& gameObject, AnimationClip& clip, int32_t wrapMode, float time)
{
    const std::pair<float, float> range = clip.GetRange();
    const float wrapped = WrapAnimationTime(range.first, range.second, wrapMode, time);
    Transform* root = gameObject.GetTransformPtr();
    if (root == nullptr)
        return;
    // The sampler is given the original time, not the wrapped one. Returning true means it has
    // done the sampling, and the curves below are skipped.
    if (s_AnimatorSampler != nullptr && s_AnimatorSampler(gameObject, clip, time))
        return;
    if (!clip.IsLegacy())
        LogMessage("Non-Legacy animations cannot be sampled outside the Editor without an Animator. If you want to sample this clip outside the Editor, "
                   "add an Animator Component to this GameObject",
            0, "", 114, 1, gameObject.GetInstanceID());

    for (QuaternionCurve& curve : clip.m_RotationCurves)
    {
        BoundCurve bound;
        if (!HasFiniteKeyRange(curve) || !BindTransformCurve(curve.path, "m_LocalRotation", *root, bound))
            continue;
        Quaternionf q = curve.curve.EvaluateClamp(wrapped);
        // An interpolated quaternion is generally not of unit length, so it is normalized before
        // use. A length near zero gives no direction to scale, and the identity rotation replaces
        // it instead of a division by almost zero.
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = length < 0.00001f ? Quaternionf(0.0f, 0.0f, 0.0f, 1.0f) : Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
        static_cast<Transform*>(bound.targetObject)->SetLocalRotationNoNotify(q, 0);
    }
    for (Vector3Curve& curve : clip.m_EulerCurves)
    {
        BoundCurve bound;
        // Euler curves bind to the rotation property as well, because their angles are turned into
        // a quaternion before the write.
        if (!HasFiniteKeyRange(curve) || !BindTransformCurve(curve.path, "m_LocalRotation", *root, bound))
            continue;
        const Vector3f degrees = curve.curve.EvaluateClamp(wrapped);
        const Vector3f radians(degrees.x * kSampleDegreesToRadians, degrees.y * kSampleDegreesToRadians, degrees.z * kSampleDegreesToRadians);
        static_cast<Transform*>(bound.targetObject)->SetLocalRotationNoNotify(EulerToQuaternion(radians, curve.curve.GetRotationOrder()), 0);
    }
    for (Vector3Curve& curve : clip.m_PositionCurves)
    {
        BoundCurve bound;
        if (HasFiniteKeyRange(curve) && BindTransformCurve(curve.path, "m_LocalPosition", *root, bound))
            static_cast<Transform*>(bound.targetObject)->SetLocalPositionNoNotify(curve.curve.EvaluateClamp(wrapped), 0);
    }
    for (Vector3Curve& curve : clip.m_ScaleCurves)
    {
        BoundCurve bound;
        if (HasFiniteKeyRange(curve) && BindTransformCurve(curve.path, "m_LocalScale", *root, bound))
            static_cast<Transform*>(bound.targetObject)->SetLocalScaleNoNotify(curve.curve.EvaluateClamp(wrapped), 0);
    }
    for (FloatCurve& curve : clip.m_FloatCurves)
    {
        if (!HasFiniteKeyRange(curve))
            continue;
        CurveID id;
        id.path = curve.path.c_str();
        id.type = curve.type;
        id.attribute = curve.attribute.c_str();
        // The record stores the script as an instance ID, while binding needs the object; 0 stands
        // for no script.
        id.script = curve.script != 0 ? PPtr<Object>(curve.script).Get() : nullptr;
        BoundCurve bound;
        if (!BindCurve(id, bound, *root))
            continue;
        SetBoundCurveFloatValue(bound, curve.curve.EvaluateClamp(wrapped));
        // Float curves can target objects other than Transforms, which the dispatch on the root
        // does not stand in for, so each written target is notified here.
        NotifyBoundCurveWritten(bound);
    }
    root->NotifyChangeDispatch();
}

// Adds to whatever curves the destination already has, and accepts the two times in either order.
// Object reference curves and events are not copied.
void AnimationClip::CopyCurvesInRange(const AnimationClip& source, AnimationClip& destination, bool addLoopFrame, float start, float end)
{
    if (start > end)
        std::swap(start, end);
    const float rate = source.m_SampleRate;
    AppendRangeCopies<Quaternionf>(source.m_RotationCurves, destination.m_RotationCurves, addLoopFrame, start, end, rate);
    AppendRangeCopies<Vector3f>(source.m_EulerCurves, destination.m_EulerCurves, addLoopFrame, start, end, rate);
    AppendRangeCopies<Vector3f>(source.m_PositionCurves, destination.m_PositionCurves, addLoopFrame, start, end, rate);
    AppendRangeCopies<Vector3f>(source.m_ScaleCurves, destination.m_ScaleCurves, addLoopFrame, start, end, rate);
    AppendRangeCopies<float>(source.m_FloatCurves, destination.m_FloatCurves, addLoopFrame, start, end, rate);
}

// Replaces the five lists outright, unlike CopyCurvesInRange; the destination keeps its own object
// reference curves and events.
void AnimationClip::CopyCurves(const AnimationClip& source, AnimationClip& destination)
{
    destination.m_RotationCurves = source.m_RotationCurves;
    destination.m_EulerCurves = source.m_EulerCurves;
    destination.m_PositionCurves = source.m_PositionCurves;
    destination.m_ScaleCurves = source.m_ScaleCurves;
    destination.m_FloatCurves = source.m_FloatCurves;
}
