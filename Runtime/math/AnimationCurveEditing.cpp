/*
 * Edits and converts keyframe curves whose values are floats, vectors or quaternions. The shared
 * core is a cubic Hermite segment: InterpolateKeyframe evaluates value and slope at a time, and
 * both CutCurve and the component merge use it to place new keys on an existing curve. Conversions
 * between quaternion and Euler curves go through keys and estimated slopes, so they match the
 * source rotation at the keys and approximate it between them. Quaternion keys also need sign
 * alignment, since q and -q are the same rotation but blend differently. Code that writes keys
 * through GetKeysForEditing or m_Curve calls InvalidateCache afterwards, directly or through a
 * later call.
 */
#include "Runtime/math/AnimationCurveEditing.h"

#include <algorithm>
#include <cmath>

namespace
{
// A component is stepped when either slope facing into the segment is a step slope: k0's out slope
// or k1's in slope. The outward-facing slopes, k0.inSlope and k1.outSlope, belong to the
// neighbouring segments and play no part.
template<typename T>
bool SegmentSteps(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, int component)
{
    return IsStepSlope(CurveComponents(k0.outSlope)[component]) || IsStepSlope(CurveComponents(k1.inSlope)[component]);
}

template<typename T>
bool AnyComponentSteps(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1)
{
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (SegmentSteps(k0, k1, i))
            return true;
    return false;
}

// Exact test without tolerance: -0.0 counts as zero, while a tiny slope or a NaN does not.
template<typename T>
bool IsZero(const T& value)
{
    const float* v = CurveComponents(value);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}

template<typename T>
bool ExactlyEqual(const T& a, const T& b)
{
    const float* x = CurveComponents(a);
    const float* y = CurveComponents(b);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

template<typename T>
T Splat(float f)
{
    T value = CurveValueTraits<T>::Zero();
    float* v = CurveComponents(value);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        v[i] = f;
    return value;
}

// Smooth tangent of a float key with the 1e-5 guards inside and none at the ends.
float SmoothSlope(const AnimationCurve& curve, int index, float weight)
{
    const int count = curve.GetKeyCount();
    const Keyframe& key = curve.GetKey(index);
    // Reads key 1 unconditionally, so the curve must hold at least two keys; SmoothTangents checks
    // that before calling.
    if (index == 0)
    {
        const Keyframe& next = curve.GetKey(1);
        return (next.value - key.value) / (next.time - key.time);
    }
    const Keyframe& prev = curve.GetKey(index - 1);
    if (index == count - 1)
        return (key.value - prev.value) / (key.time - prev.time);
    const Keyframe& next = curve.GetKey(index + 1);
    const float left = std::fabs(key.time - prev.time) > 1e-5f ? (key.value - prev.value) / (key.time - prev.time) : 0.0f;
    const float right = std::fabs(next.time - key.time) > 1e-5f ? (next.value - key.value) / (next.time - key.time) : 0.0f;
    // Weight shifts the blend between the two secants: 0 averages them, 1 takes the left one alone
    // and -1 the right one alone. With left 2 and right 4, weight 0.5 gives 0.75 * 2 + 0.25 * 4 =
    // 2.5.
    return ((weight + 1.0f) * 0.5f) * left + ((1.0f - weight) * 0.5f) * right;
}

// Aligns every key with its predecessor (key 0 with the last key).
void AlignHemispheres(AnimationCurveQuaternion::KeyframeContainer& keys, bool negateSlopes)
{
    if (keys.empty())
        return;
    // Starting from the last key makes the seam between last and first key part of the alignment,
    // which matters when the curve repeats.
    Quaternionf previous = keys.back().value;
    for (KeyframeQuaternion& key : keys)
    {
        if (Dot(previous, key.value) < 0.0f)
        {
            key.value = -key.value;
            // Negating a key's value and both slopes together leaves the rotations it describes
            // unchanged. Callers that recompute the slopes afterwards pass false and skip this.
            if (negateSlopes)
            {
                key.inSlope = -key.inSlope;
                key.outSlope = -key.outSlope;
            }
        }
        previous = key.value;
    }
}

// The nearest key to time: between the keys just below and just above, the closer
// one (the lower on a tie); the last key when none is above.
template<typename T>
int NearestKey(const AnimationCurveTpl<T>& curve, float time)
{
    const auto& keys = curve.GetKeys();
    const int count = curve.GetKeyCount();
    // The binary search relies on keys sorted by ascending time and yields the first key at or
    // after time.
    const int above = int(std::lower_bound(keys.begin(), keys.end(), time,
        [](const KeyframeTpl<T>& key, float t) { return key.time < t; }) - keys.begin());
    if (above >= count)
        return count - 1;
    if (above == 0)
        return 0;
    // With keys at 0, 1 and 2 and time 1.4, above is 2; its distance 0.6 is not below 0.4, so key
    // 1 is returned.
    return keys[size_t(above)].time - time < time - keys[size_t(above - 1)].time ? above : above - 1;
}

// The key at time on the segment FindSegment gives, or the key itself when the time
// is at or outside the range.
template<typename T>
KeyframeTpl<T> KeyAtTime(const AnimationCurveTpl<T>& curve, float time, int nearest)
{
    const int segment = curve.FindSegment(time);
    if (segment < 0)
    {
        // No segment to interpolate, so the nearest key's value and slopes are reused at the
        // requested time.
        KeyframeTpl<T> key = curve.GetKey(nearest);
        key.time = time;
        return key;
    }
    return InterpolateKeyframe(curve.GetKey(segment), curve.GetKey(segment + 1), time);
}

// Writes one float curve into one component of dst, leaving the other components on their own
// curves. Callers build a vector or quaternion curve by calling it once per component; component 0
// also supplies the infinity modes, and defaultValue matters only while dst has no keys.
template<typename T>
void CombineInto(const AnimationCurve& src, int component, AnimationCurveTpl<T>& dst, const T& defaultValue)
{
    if (component == 0)
    {
        dst.SetPreInfinity(src.GetPreInfinity());
        dst.SetPostInfinity(src.GetPostInfinity());
    }

    // An empty dst takes its key times straight from src. The other components hold defaultValue
    // until their own curves are merged in.
    if (dst.GetKeyCount() == 0)
    {
        auto& keys = dst.GetKeysForEditing();
        keys.resize_initialized(size_t(src.GetKeyCount()));
        for (int i = 0; i < src.GetKeyCount(); ++i)
        {
            const Keyframe& from = src.GetKey(i);
            KeyframeTpl<T>& to = keys[size_t(i)];
            to = KeyframeTpl<T>(from.time, defaultValue);
            CurveComponents(to.value)[component] = from.value;
            CurveComponents(to.inSlope)[component] = from.inSlope;
            CurveComponents(to.outSlope)[component] = from.outSlope;
        }
        dst.InvalidateCache();
        dst.SetRotationOrder(src.GetRotationOrder());
        return;
    }

    // First pass: dst gains a key at every src key time, placed on its own curve.
    int hint = 0;
    for (int k = 0; k < src.GetKeyCount(); ++k)
    {
        const float t = src.GetKey(k).time;
        // FindIndex is used here to get a key j that has a successor j + 1, hence the need for two
        // keys and a finite range.
        if (dst.GetKeyCount() >= 2 && dst.HasFiniteRange())
        {
            const int j = dst.FindIndex(hint, t);
            hint = j;
            const KeyframeTpl<T> left = dst.GetKey(j);
            const KeyframeTpl<T> right = dst.GetKey(j + 1);
            // A src time within 2e-6 of an existing key adds nothing, which avoids near-duplicate
            // keys. For example, a dst key at 1.0 also serves a src key at 1.000001. The second
            // pass uses the same tolerance to pair them up again.
            if (std::fabs(t - left.time) > 2e-6f && std::fabs(t - right.time) > 2e-6f)
            {
                // An inserted key shifts the indices after it, so the search hint starts over.
                if (dst.AddKey(InterpolateKeyframe(left, right, t)) >= 0)
                    hint = 0;
            }
        }
        else
        {
            // Without a segment to interpolate, the new key repeats key 0 at src's time, so the
            // other components stay constant.
            KeyframeTpl<T> copy = dst.GetKey(0);
            copy.time = t;
            if (dst.AddKey(copy) >= 0)
                hint = 0;
        }
    }

    // Second pass: every dst key takes src's value and slopes at its time.
    const bool srcHasSegments = src.GetKeyCount() >= 2 && src.HasFiniteRange();
    // dst's keys are visited in order, so the segment found for one key is a good starting point
    // for the next.
    int srcHint = 0;
    auto& keys = dst.GetKeysForEditing();
    for (KeyframeTpl<T>& key : keys)
    {
        const float t = key.time;
        Keyframe value(t, 0.0f);
        if (srcHasSegments)
        {
            const int j = src.FindIndex(srcHint, t);
            srcHint = j;
            const Keyframe& left = src.GetKey(j);
            const Keyframe& right = src.GetKey(j + 1);
            // On a matching time src's own key is taken, not an interpolated one. Interpolation
            // returns the same slope for both sides and would lose a corner where inSlope and
            // outSlope differ.
            if (std::fabs(t - left.time) <= 2e-6f)
                value = left;
            else if (std::fabs(t - right.time) <= 2e-6f)
                value = right;
            else
                value = InterpolateKeyframe(left, right, t);
        }
        else if (src.GetKeyCount() == 1)
        {
            value.value = src.GetKey(0).value;
        }
        // Only this component is overwritten; the rest keeps what the first pass or earlier merges
        // put there.
        CurveComponents(key.value)[component] = value.value;
        CurveComponents(key.inSlope)[component] = value.inSlope;
        CurveComponents(key.outSlope)[component] = value.outSlope;
    }
    dst.InvalidateCache();
}

// Unpacks a curve into N float curves that share its key times, infinity modes and rotation order.
// Previous keys of the outputs are replaced, and the out pointers are dereferenced unchecked. The
// uninitialized resize is fine because the inner loop assigns every slot.
template<typename T, int N>
void Split(const AnimationCurveTpl<T>& curve, AnimationCurve* out[N])
{
    const int count = curve.GetKeyCount();
    for (int c = 0; c < N; ++c)
    {
        auto& keys = out[c]->GetKeysForEditing();
        keys.resize_uninitialized(size_t(count));
        for (int j = 0; j < count; ++j)
        {
            const KeyframeTpl<T>& key = curve.GetKey(j);
            keys[size_t(j)] = Keyframe(key.time, CurveComponents(key.value)[c], CurveComponents(key.inSlope)[c], CurveComponents(key.outSlope)[c]);
        }
        out[c]->SetPreInfinity(curve.GetPreInfinity());
        out[c]->SetPostInfinity(curve.GetPostInfinity());
        out[c]->InvalidateCache();
        out[c]->SetRotationOrder(curve.GetRotationOrder());
    }
}

// The angle difference d brought into -180..180 around base, in the engine's order.
float WrapDegrees(float d, float base)
{
    // Adding 180, removing whole turns and subtracting 180 again folds the difference: 350 becomes
    // 530 - 360 - 180 = -10, and exactly 180 becomes -180. base cancels out arithmetically but
    // affects the float rounding, so the order of operations is part of the result.
    return (((d + 180.0f) - 360.0f * std::floor((d + 180.0f) / 360.0f)) + base - 180.0f) - base;
}

const float kCurveRad2Deg = 57.295776f;
const float kCurveDeg2Rad = 0.017453294f;
}

// Evaluates the cubic through both keys without looking at step slopes; InterpolateKeyframe
// corrects stepped components afterwards. A zero-length segment gives s = 0 and zero tangents, so
// the result is k0's value.
template<typename T>
T HermiteInterpolate(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, float t)
{
    const float dt = k1.time - k0.time;
    const bool hasLength = dt != 0.0f;
    const float s = hasLength ? (t - k0.time) / dt : 0.0f;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h11 = s3 - s2;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    T result = CurveValueTraits<T>::Zero();
    float* r = CurveComponents(result);
    const float* v0 = CurveComponents(k0.value);
    const float* v1 = CurveComponents(k1.value);
    const float* out0 = CurveComponents(k0.outSlope);
    const float* in1 = CurveComponents(k1.inSlope);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
    {
        // Slopes are per unit of time while the basis works on s in 0..1, so each is scaled by the
        // segment length.
        const float m0 = hasLength ? out0[i] * dt : 0.0f;
        const float m1 = hasLength ? in1[i] * dt : 0.0f;
        r[i] = h00 * v0[i] + h10 * m0 + h11 * m1 + h01 * v1[i];
    }
    return result;
}

// Overrides an interpolated value where the segment steps, holding k0's value across it. For types
// with kStepWholeValue one stepped component holds all of them, so the components stay a matching
// set; otherwise each component is decided alone.
template<typename T>
void HandleSteppedValue(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, T& value)
{
    if (CurveValueTraits<T>::kStepWholeValue)
    {
        if (AnyComponentSteps(k0, k1))
            value = k0.value;
        return;
    }
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (SegmentSteps(k0, k1, i))
            CurveComponents(value)[i] = CurveComponents(k0.value)[i];
}

// Marks stepped components with an infinite slope, always per component, even for types whose
// value steps as a whole.
template<typename T>
void HandleSteppedTangent(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, T& slope)
{
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (SegmentSteps(k0, k1, i))
            CurveComponents(slope)[i] = INFINITY;
}

// Returns the key that splits the segment at t. Its two slopes are both the curve's derivative
// there, so for an unstepped segment the two halves retrace the original cubic. Outside the
// segment, beyond a small tolerance on s, it returns the nearer end's value without interpolated
// slopes.
template<typename T>
KeyframeTpl<T> InterpolateKeyframe(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, float t)
{
    if (ExactlyEqual(k0.value, k1.value) && IsZero(k0.inSlope) && IsZero(k0.outSlope))
    {
        KeyframeTpl<T> key = k0;
        key.time = t;
        return key;
    }
    const float dt = k1.time - k0.time;
    const float s = (t - k0.time) / dt;
    if (s < -1e-5f)
        return KeyframeTpl<T>(t, k0.value);
    if (s > 1.00001f)
        return KeyframeTpl<T>(t, k1.value);

    // This very large slope stays in place when the segment is too short to divide by dt.
    T slope = Splat<T>(5729578.0f);
    if (dt > 1.7453293e-7f)
    {
        // These are the derivatives of the Hermite basis with respect to s; dividing the sum by dt
        // turns the result into a slope per time. Values 0 and 1 with flat slopes and dt = 2 give
        // 1.5 / 2 = 0.75 at the middle, where the value is 0.5.
        const float s2 = s * s;
        const float d00 = 6.0f * s2 - 6.0f * s;
        const float d10 = 3.0f * s2 - 4.0f * s + 1.0f;
        const float d11 = 3.0f * s2 - 2.0f * s;
        const float d01 = -6.0f * s2 + 6.0f * s;
        const float* v0 = CurveComponents(k0.value);
        const float* v1 = CurveComponents(k1.value);
        const float* out0 = CurveComponents(k0.outSlope);
        const float* in1 = CurveComponents(k1.inSlope);
        float* d = CurveComponents(slope);
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
            d[i] = (d00 * v0[i] + d10 * (out0[i] * dt) + d11 * (in1[i] * dt) + d01 * v1[i]) / dt;
    }
    // The step corrections must come after the arithmetic: an infinite slope fed through the cubic
    // yields infinity or NaN, and these calls replace it.
    HandleSteppedTangent(k0, k1, slope);
    T value = HermiteInterpolate(k0, k1, t);
    HandleSteppedValue(k0, k1, value);
    return KeyframeTpl<T>(t, value, slope, slope);
}

// Finds the out slope of k0 and the in slope of k1 that make the segment pass through sampleA at a
// and sampleB at b. Both positions are fractions of the segment, must lie strictly between 0 and 1
// and must differ, or the divisions below break down. Key values and times are left alone.
template<typename T>
void FitTangents(KeyframeTpl<T>& k0, KeyframeTpl<T>& k1, const T& sampleA, const T& sampleB, float a, float b)
{
    const double dt = double(k1.time) - double(k0.time);
    float* out0 = CurveComponents(k0.outSlope);
    float* in1 = CurveComponents(k1.inSlope);
    if (std::fabs(dt) < 1.1920929e-7)
    {
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
            out0[i] = in1[i] = 0.0f;
        return;
    }
    struct Basis { double h00, h10, h11, h01; };
    const auto basis = [](double s) {
        const double s2 = s * s, s3 = s2 * s;
        return Basis{ 2.0 * s3 - 3.0 * s2 + 1.0, s3 - 2.0 * s2 + s, s3 - s2, -2.0 * s3 + 3.0 * s2 };
    };
    const Basis ba = basis(a);
    const Basis bb = basis(b);
    const float* v0 = CurveComponents(k0.value);
    const float* v1 = CurveComponents(k1.value);
    const float* A = CurveComponents(sampleA);
    const float* B = CurveComponents(sampleB);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
    {
        // What remains after removing the end values' share is m0 * h10 + m1 * h11. Dividing by
        // h11 and subtracting the two equations eliminates m1. On a line from 0 to 1 with dt = 1,
        // a = 0.5 and b = 0.25, restA is 0 and restB is 0.09375, so m0 = (0 + 2) / (-1 + 3) = 1
        // and m1 = 1.
        const double restA = A[i] - ba.h00 * v0[i] - ba.h01 * v1[i];
        const double restB = B[i] - bb.h00 * v0[i] - bb.h01 * v1[i];
        const double m0 = (restA / ba.h11 - restB / bb.h11) / (ba.h10 / ba.h11 - bb.h10 / bb.h11);
        const double m1 = (restA - m0 * ba.h10) / ba.h11;
        // m0 and m1 are per segment; dividing by dt stores them as slopes per time.
        out0[i] = float(m0 / dt);
        in1[i] = float(m1 / dt);
    }
}

void CombineCurveIntoComponent(const AnimationCurve& src, int component, AnimationCurveVector3& dst, const Vector3f& defaultValue)
{
    CombineInto(src, component, dst, defaultValue);
}

void CombineCurveIntoComponent(const AnimationCurve& src, int component, AnimationCurveQuaternion& dst, const Quaternionf& defaultValue)
{
    CombineInto(src, component, dst, defaultValue);
}

// Copies the part of src between start and end into dst, shifted so that start becomes time 0. Cut
// points that miss a key by more than 0.001 get an interpolated key. It returns false with dst
// untouched if src has no finite range or the clamped interval is at most 0.001 long. For keys at
// 0, 1, 2, 3 cut from 0.4 to 2.6, the result has keys at 0, 0.6, 1.6 and 2.2.
template<typename T>
bool CutCurve(const AnimationCurveTpl<T>& src, AnimationCurveTpl<T>& dst, float start, float end)
{
    if (!src.HasFiniteRange())
        return false;
    float first, last;
    src.GetRange(first, last);
    const float s = std::clamp(start, first, last);
    const float e = std::clamp(end, first, last);
    int i = NearestKey(src, s);
    int j = NearestKey(src, e);
    if (std::fabs(e - s) <= 0.001f)
        return false;

    // Keys are gathered in a separate container, and src is read in full before dst is written.
    typename AnimationCurveTpl<T>::KeyframeContainer keys(kMemDynamicArray);
    keys.reserve(size_t(std::max(j - i, 0) + 2));
    if (std::fabs(s - src.GetKey(i).time) <= 0.001f)
    {
        keys.push_back(src.GetKey(i));
        ++i;
    }
    else
    {
        keys.push_back(KeyAtTime(src, s, i));
        // When the nearest key lies before the cut it is outside the result and is skipped; when
        // it lies after, the copy loop still has to include it.
        if (s > src.GetKey(i).time)
            ++i;
    }
    KeyframeTpl<T> endKey;
    if (std::fabs(e - src.GetKey(j).time) <= 0.001f)
    {
        endKey = src.GetKey(j);
    }
    else
    {
        endKey = KeyAtTime(src, e, j);
        // j is the exclusive end of the copy loop. A nearest key before the cut end is an inner
        // key, so j moves past it; otherwise endKey takes its place.
        if (e > src.GetKey(j).time)
            ++j;
    }
    for (int k = i; k < j; ++k)
        keys.push_back(src.GetKey(k));
    keys.push_back(endKey);
    for (KeyframeTpl<T>& key : keys)
        key.time -= start;

    dst.Assign(keys.begin(), keys.end());
    dst.RemoveInvalidKeys();
    dst.InvalidateCache();
    return dst.GetKeyCount() > 0 && dst.HasFiniteRange();
}

void SplitQuaternionCurve(const AnimationCurveQuaternion& curve, AnimationCurve* out[4])
{
    Split<Quaternionf, 4>(curve, out);
}

void SplitVector3Curve(const AnimationCurveVector3& curve, AnimationCurve* out[3])
{
    Split<Vector3f, 3>(curve, out);
}

// Does for four separate component curves what AlignHemispheres does for a quaternion curve. Keys
// are paired by index, not by time, so differing counts, an empty curve or a null pointer leave
// everything unchanged. Existing tangents of all four curves are replaced.
void EnsureQuaternionContinuity(AnimationCurve* x, AnimationCurve* y, AnimationCurve* z, AnimationCurve* w)
{
    AnimationCurve* curves[4] = { x, y, z, w };
    for (AnimationCurve* curve : curves)
        if (curve == nullptr)
            return;
    const int count = x->GetKeyCount();
    if (count == 0 || y->GetKeyCount() != count || z->GetKeyCount() != count || w->GetKeyCount() != count)
        return;

    auto valueAt = [&](int j) {
        return Quaternionf(x->GetKey(j).value, y->GetKey(j).value, z->GetKey(j).value, w->GetKey(j).value);
    };
    Quaternionf previous = valueAt(count - 1);
    for (int j = 0; j < count; ++j)
    {
        Quaternionf q = valueAt(j);
        if (Dot(previous, q) < 0.0f)
        {
            q = -q;
            for (int c = 0; c < 4; ++c)
                curves[c]->GetKeysForEditing()[size_t(j)].value = q[c];
        }
        previous = q;
    }
    // Smoothing waits until every sign is settled, because a tangent depends on the neighbouring
    // values. That is also why the loop above flips values without touching slopes.
    for (AnimationCurve* curve : curves)
    {
        curve->InvalidateCache();
        for (int j = 0; j < count; ++j)
            curve->SmoothTangents(j, 0.0f);
    }
}

// Converts each quaternion key to Euler angles in degrees, using the curve's rotation order.
// Slopes cannot be converted directly, so a point one third of the interval along each slope is
// converted too, and the angle difference is scaled back by 3 / dt. Replaces the keys of all three
// outputs.
void QuaternionCurveToEulerCurves(const AnimationCurveQuaternion& curve, AnimationCurve* out[3])
{
    const int count = curve.GetKeyCount();
    const RotationOrder order = curve.GetRotationOrder();
    for (int c = 0; c < 3; ++c)
        out[c]->GetKeysForEditing().resize_initialized(size_t(count));

    for (int i = 0; i < count; ++i)
    {
        const KeyframeQuaternion& key = curve.GetKey(i);
        const Vector3f angles = QuaternionToEuler(NormalizeSafe(key.value), order) * kCurveRad2Deg;
        // A single key has no neighbour to take an interval from, so it becomes a flat key.
        if (count == 1)
        {
            for (int c = 0; c < 3; ++c)
                out[c]->GetKeysForEditing()[0] = Keyframe(key.time, angles[c], 0.0f, 0.0f);
            break;
        }
        // The end keys lack an interval on one side and borrow the one on the other side.
        const float dtIn = i == 0 ? curve.GetKey(1).time - curve.GetKey(0).time : key.time - curve.GetKey(i - 1).time;
        const float dtOut = i == count - 1 ? key.time - curve.GetKey(i - 1).time : curve.GetKey(i + 1).time - key.time;
        // The in handle steps forward along inSlope rather than back, so the angle difference
        // already carries the slope's sign.
        const Quaternionf inHandle = NormalizeSafe(key.value + key.inSlope * dtIn / 3.0f);
        const Quaternionf outHandle = NormalizeSafe(key.value + key.outSlope * dtOut / 3.0f);
        const Vector3f inAngles = QuaternionToEuler(inHandle, order) * kCurveRad2Deg;
        const Vector3f outAngles = QuaternionToEuler(outHandle, order) * kCurveRad2Deg;
        for (int c = 0; c < 3; ++c)
        {
            // Wrapping keeps a crossing of the ±180 boundary from looking like a huge turn: from
            // 179 to -179 the raw difference is -358, which becomes 2.
            const float inSlope = WrapDegrees(inAngles[c] - angles[c], angles[c]) * 3.0f / dtIn;
            const float outSlope = WrapDegrees(outAngles[c] - angles[c], angles[c]) * 3.0f / dtOut;
            out[c]->GetKeysForEditing()[size_t(i)] = Keyframe(key.time, angles[c], inSlope, outSlope);
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        out[c]->SetPreInfinity(curve.GetPreInfinity());
        out[c]->SetPostInfinity(curve.GetPostInfinity());
        out[c]->InvalidateCache();
    }
}

// Takes curves in degrees and reads the rotation order from x alone, so the three curves should
// agree on it.
Quaternionf EvaluateEulerCurves(const AnimationCurve* x, const AnimationCurve* y, const AnimationCurve* z, float time)
{
    const Vector3f degrees(x->Evaluate(time), y->Evaluate(time), z->Evaluate(time));
    return EulerToQuaternion(degrees * kCurveDeg2Rad, x->GetRotationOrder());
}

// Builds a quaternion curve with keys at the times of the x, y and z keys. out is not emptied
// first: keys already in it stay and have their values overwritten too.
void EulerCurvesToQuaternionCurve(const AnimationCurve* x, const AnimationCurve* y, const AnimationCurve* z, AnimationCurveQuaternion& out)
{
    const Quaternionf zero(0.0f, 0.0f, 0.0f, 0.0f);
    // The keys go in as zero placeholders to establish the sorted times; the values are filled in
    // afterwards.
    for (const AnimationCurve* curve : { x, y, z })
        for (const Keyframe& key : curve->GetKeys())
            out.AddKey(KeyframeQuaternion(key.time, zero, zero, zero));

    auto& keys = out.GetKeysForEditing();
    for (KeyframeQuaternion& key : keys)
        key.value = EvaluateEulerCurves(x, y, z, key.time);
    for (size_t i = 0; i + 1 < keys.size(); ++i)
    {
        const float t0 = keys[i].time;
        const float t1 = keys[i + 1].time;
        const float dt = t1 - t0;
        // Slopes are secants over the first and last thousandth of the segment, hence the factor
        // 1000 / dt. With dt = 2 the step is 0.002 and the factor 500.
        const Quaternionf qa = EvaluateEulerCurves(x, y, z, 0.999f * t0 + 0.001f * t1);
        const Quaternionf qb = EvaluateEulerCurves(x, y, z, 0.001f * t0 + 0.999f * t1);
        keys[i].outSlope = (qa - keys[i].value) * 1000.0f / dt;
        keys[i + 1].inSlope = (keys[i + 1].value - qb) * 1000.0f / dt;
    }
    out.SetPreInfinity(x->GetPreInfinity());
    out.SetPostInfinity(x->GetPostInfinity());
    // Runs last because it flips values and slopes together, so the slopes must already be in
    // place.
    out.EnsureContinuity();
}

// Members of the curve classes that only one value type has -------------------------

template<typename T>
void AnimationCurveTpl<T>::SmoothTangents(int index, float weight) requires std::is_same_v<T, float>
{
    if (GetKeyCount() < 2)
        return;
    const float slope = SmoothSlope(*this, index, weight);
    m_Curve[size_t(index)].inSlope = m_Curve[size_t(index)].outSlope = slope;
    InvalidateCache();
}

// An inner key gets a slope only if the curve rises on both sides or falls on both sides; at a
// peak, valley or plateau it is flat. The overall slope c fades to zero as the key's value nears
// either neighbour. For times 0, 1, 2, values 0, 9, 10 and weight 0: c = 5, P = Q = 5, k = (9 - 5)
// / 5 = 0.8, so the slope is 1.
template<typename T>
void AnimationCurveTpl<T>::SmoothTangentsClamped(int index, float weight) requires std::is_same_v<T, float>
{
    // The first and the last key are flat, a single key too.
    const int count = GetKeyCount();
    if (count == 0)
        return;
    Keyframe& key = m_Curve[size_t(index)];
    float slope = 0.0f;
    if (index > 0 && index < count - 1)
    {
        const Keyframe& prev = m_Curve[size_t(index - 1)];
        const Keyframe& next = m_Curve[size_t(index + 1)];
        const float left = std::fabs(key.time - prev.time) > 1e-5f ? (key.value - prev.value) / (key.time - prev.time) : 0.0f;
        const float right = std::fabs(next.time - key.time) > 1e-5f ? (next.value - key.value) / (next.time - key.time) : 0.0f;
        const float span = next.time - prev.time;
        const float c = std::fabs(span) > 1e-5f ? (next.value - prev.value) / span : 0.0f;
        if ((left > 0.0f && right > 0.0f) || (left < 0.0f && right < 0.0f))
        {
            const float dv = next.value - prev.value;
            const float dl = key.value - prev.value;
            const float h = (1.0f - weight) * 0.5f;
            const float P = (weight + h) * dv;
            const float Q = dv * h;
            if (std::fabs(dl) >= std::fabs(P))
            {
                const float k = std::fabs(Q) > 1e-5f ? (dl - P) / Q : 0.0f;
                slope = (1.0f - k) * c;
            }
            else if (std::fabs(Q) > std::fabs(dl))
            {
                slope = c * (std::fabs(Q) > 1e-5f ? dl / Q : 0.0f);
            }
            else
            {
                // Reached with a positive weight, which opens a band between Q and P where the
                // full slope applies. At weight 0.5 and dv = 10 that is dl from 2.5 up to 7.5.
                slope = c;
            }
        }
    }
    key.inSlope = key.outSlope = slope;
    InvalidateCache();
}

// The neighbours are smoothed again because their tangents depend on the new key, which overwrites
// any slopes set on them by hand. A negative index from AddKey is passed on with no tangent
// touched.
template<typename T>
int AnimationCurveTpl<T>::AddKeySmoothed(float time, float value) requires std::is_same_v<T, float>
{
    const int index = AddKey(Keyframe(time, value));
    if (index < 0)
        return index;
    if (index > 0)
        SmoothTangents(index - 1, 0.0f);
    SmoothTangents(index, 0.0f);
    if (index + 1 < GetKeyCount())
        SmoothTangents(index + 1, 0.0f);
    return index;
}

// Takes the key out and adds it again, so the returned index can differ from the one passed in. If
// the new time falls within 1e-5 of another key, the old time is kept but the new value and slopes
// still apply: with keys at 0, 1, 2, moving the middle one to 2 leaves it at 1.
template<typename T>
int AnimationCurveTpl<T>::MoveKey(int index, const Keyframe& key) requires std::is_same_v<T, float>
{
    const float oldTime = m_Curve[size_t(index)].time;
    RemoveKeys(index, index + 1);
    const int segment = FindSegment(key.time);
    const int count = GetKeyCount();
    const auto near = [&](int k) { return std::fabs(key.time - m_Curve[size_t(k)].time) <= 1e-5f; };
    Keyframe moved = key;
    // At or outside the remaining range the time can still meet the first or the last
    // key: there too the key keeps its old time, or the add would refuse it and the key
    // would be lost.
    if (segment < 0)
    {
        if (count > 0 && (near(0) || near(count - 1)))
            moved.time = oldTime;
        return AddKey(moved);
    }
    if ((segment > 0 && near(segment - 1)) || near(segment) || (segment + 1 < count && near(segment + 1)) || near(count - 1))
        moved.time = oldTime;
    return AddKey(moved);
}

// Overwrites an inner key whose new time stays strictly between its neighbours, keeping order and
// index. Other moves remove and re-add the key, with no fallback to the old time as in MoveKey, so
// callers must use the returned index.
template<typename T>
int AnimationCurveTpl<T>::MoveKeyInPlace(int index, const Keyframe& key) requires std::is_same_v<T, float>
{
    const int count = GetKeyCount();
    if (index > 0 && index + 1 < count && key.time > m_Curve[size_t(index - 1)].time && key.time < m_Curve[size_t(index + 1)].time)
    {
        m_Curve[size_t(index)] = key;
        InvalidateCache();
        return index;
    }
    RemoveKeys(index, index + 1);
    return AddKey(key);
}

// Aligns just the last key with the one before it, then recomputes the last key's slopes, which is
// why the flip leaves them alone. Useful after appending a key, without a pass over the whole
// curve.
template<typename T>
void AnimationCurveTpl<T>::EnsureLastKeyContinuity() requires std::is_same_v<T, Quaternionf>
{
    const int count = GetKeyCount();
    if (count < 2)
        return;
    Keyframe& last = m_Curve[size_t(count - 1)];
    if (Dot(m_Curve[size_t(count - 2)].value, last.value) < 0.0f)
        last.value = -last.value;
    RecalculateSplineSlope(count - 1, 0.0f);
}

// Flips slopes along with values, so hand-set or sampled tangents survive the alignment.
template<typename T>
void AnimationCurveTpl<T>::EnsureContinuity() requires std::is_same_v<T, Quaternionf>
{
    if (!HasFiniteRange())
        return;
    AlignHemispheres(m_Curve, true);
    InvalidateCache();
}

// Discards the existing tangents: signs are settled first, then the slopes are computed from the
// aligned values.
template<typename T>
void AnimationCurveTpl<T>::EnsureContinuityAndSmooth() requires std::is_same_v<T, Quaternionf>
{
    if (!HasFiniteRange())
        return;
    AlignHemispheres(m_Curve, false);
    RecalculateSplineSlopes();
    InvalidateCache();
}

// The member templates are defined in a source file, so other source files can link only against
// the instantiations listed here.
template void AnimationCurveTpl<float>::SmoothTangents(int, float);
template void AnimationCurveTpl<float>::SmoothTangentsClamped(int, float);
template int AnimationCurveTpl<float>::AddKeySmoothed(float, float);
template int AnimationCurveTpl<float>::MoveKey(int, const Keyframe&);
template int AnimationCurveTpl<float>::MoveKeyInPlace(int, const Keyframe&);
template void AnimationCurveTpl<Quaternionf>::EnsureLastKeyContinuity();
template void AnimationCurveTpl<Quaternionf>::EnsureContinuity();
template void AnimationCurveTpl<Quaternionf>::EnsureContinuityAndSmooth();

// The free templates need the same treatment for each value type; supporting another type means
// adding a line below.
#define QUARN_INSTANTIATE_CURVE_EDITING(T)                                                                    \
    template T HermiteInterpolate<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float);                    \
    template KeyframeTpl<T> InterpolateKeyframe<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float);      \
    template void HandleSteppedValue<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, T&);                    \
    template void HandleSteppedTangent<T>(const KeyframeTpl<T>&, const KeyframeTpl<T>&, T&);                  \
    template void FitTangents<T>(KeyframeTpl<T>&, KeyframeTpl<T>&, const T&, const T&, float, float);         \
    template bool CutCurve<T>(const AnimationCurveTpl<T>&, AnimationCurveTpl<T>&, float, float);
QUARN_INSTANTIATE_CURVE_EDITING(float)
QUARN_INSTANTIATE_CURVE_EDITING(Vector3f)
QUARN_INSTANTIATE_CURVE_EDITING(Quaternionf)
#undef QUARN_INSTANTIATE_CURVE_EDITING
