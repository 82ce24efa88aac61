/*
 * Evaluates keyed curves as cubic Hermite segments, treating float, vector and quaternion values
 * alike as runs of floats. A sample first tries the cached cubic; on a miss it wraps or clamps the
 * time, finds the two keys around it starting from the record's old index, stores their cubic and
 * evaluates that. Outside the keys, ping-pong and default wrapping bypass the record and blend the
 * two keys directly. Edits make the curve's two records stale, so they must be invalidated before
 * the next sample, which a few editing methods leave to the caller.
 */
#include "Runtime/math/AnimationCurve.h"

#include <algorithm>
#include <cmath>

int32_t WrapModeFromScript(int32_t scriptCode)
{
    switch (scriptCode)
    {
        case 2: return kCurveWrapRepeat;
        case 4: return kCurveWrapPingPong;
        case 0: return kCurveWrapDefault;
        default: return kCurveWrapClamp;
    }
}

int32_t WrapModeToScript(int32_t storedMode)
{
    switch (storedMode)
    {
        case kCurveWrapRepeat: return 2;
        case kCurveWrapPingPong: return 4;
        case kCurveWrapDefault: return 0;
        default: return 8;
    }
}

namespace
{
// Slopes are not tested, because a +infinite slope is a legal step marker.
template<typename T>
bool IsValidKey(const KeyframeTpl<T>& key)
{
    if (!std::isfinite(key.time))
        return false;
    const float* v = CurveComponents(key.value);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// NaN-preserving clamp of a wrapped time (a NaN stays NaN and finds no cache).
inline float ClampTime(float t, float first, float last)
{
    if (t < first)
        t = first;
    if (t > last)
        t = last;
    return t;
}

template<typename T>
struct KeyTimeLess
{
    bool operator()(const KeyframeTpl<T>& key, float time) const { return key.time < time; }
    bool operator()(float time, const KeyframeTpl<T>& key) const { return time < key.time; }
};
}

template<typename T>
AnimationCurveTpl<T>::AnimationCurveTpl(MemoryLabel label)
    : m_Curve(label)
    , m_PreInfinity(kCurveWrapClamp)
    , m_PostInfinity(kCurveWrapClamp)
    , m_RotationOrder(kRotationOrderDefault)
{
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::InvalidateCache()
{
    // A start of +infinity makes the hit test x >= time fail for every finite x, so timeEnd can
    // stay as it is. Only the curve's own records are reached; a caller must invalidate its own
    // record after an edit.
    m_Cache.Invalidate();
    m_ClampCache.Invalidate();
}

template<typename T>
void AnimationCurveTpl<T>::Assign(const Keyframe* first, const Keyframe* last)
{
    m_Curve.assign(first, last);
    InvalidateCache();
}

template<typename T>
int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    Keyframe* position = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time, KeyTimeLess<T>());
    if (position != m_Curve.end() && !(key.time < position->time))
        return -1;
    // Kept as an index because reserve may move the keys and leave position dangling.
    const size_t index = size_t(position - m_Curve.begin());
    if (m_Curve.size() + 1 > m_Curve.capacity())
        m_Curve.reserve(std::max(m_Curve.size() + 1, m_Curve.capacity() * 2));
    m_Curve.insert(m_Curve.begin() + index, key);
    return int(index);
}

template<typename T>
void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::RemoveInvalidKeys()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Curve.size(); ++i)
        if (IsValidKey(m_Curve[i]))
            m_Curve[kept++] = m_Curve[i];
    m_Curve.resize_uninitialized(kept);
}

template<typename T>
void AnimationCurveTpl<T>::GetRange(float& first, float& last) const
{
    if (m_Curve.empty())
    {
        first = INFINITY;
        last = -INFINITY;
        return;
    }
    first = m_Curve.front().time;
    last = m_Curve.back().time;
}

// False for an empty curve, so the evaluators use it as their guard before reading the first and
// last key.
template<typename T>
bool AnimationCurveTpl<T>::HasFiniteRange() const
{
    return !m_Curve.empty() && std::isfinite(m_Curve.front().time) && std::isfinite(m_Curve.back().time);
}

// Slopes are value per time, so they divide by scale: 2 turns slope 3 into 1.5. scale must be
// positive, since a negative one would reverse the key order and zero would make all times equal.
template<typename T>
void AnimationCurveTpl<T>::ScaleTime(float scale)
{
    for (Keyframe& key : m_Curve)
    {
        key.time *= scale;
        float* in = CurveComponents(key.inSlope);
        float* out = CurveComponents(key.outSlope);
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
        {
            in[i] /= scale;
            out[i] /= scale;
        }
    }
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::OffsetTime(float offset)
{
    for (Keyframe& key : m_Curve)
        key.time += offset;
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::ScaleValues(float scale)
{
    for (Keyframe& key : m_Curve)
    {
        float* v = CurveComponents(key.value);
        float* in = CurveComponents(key.inSlope);
        float* out = CurveComponents(key.outSlope);
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
        {
            v[i] *= scale;
            in[i] *= scale;
            out[i] *= scale;
        }
    }
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::OffsetValues(float offset)
{
    for (Keyframe& key : m_Curve)
    {
        float* v = CurveComponents(key.value);
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
            v[i] += offset;
    }
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::SetPreInfinity(int32_t scriptCode)
{
    // The record may hold a stretch outside the keys that was built under the old mode, so it
    // cannot outlive a mode change.
    m_PreInfinity = WrapModeFromScript(scriptCode);
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::SetPostInfinity(int32_t scriptCode)
{
    m_PostInfinity = WrapModeFromScript(scriptCode);
    InvalidateCache();
}

// A time exactly on an inner key belongs to the segment ending there: with keys at 0, 1 and 2,
// time 1 gives bound 1 and returns 0. FindIndexForSampling picks the segment starting there
// instead.
template<typename T>
int AnimationCurveTpl<T>::FindSegment(float time) const
{
    const int count = GetKeyCount();
    if (count == 0 || time <= m_Curve[0].time || time >= m_Curve[size_t(count - 1)].time)
        return -1;
    const int bound = int(std::lower_bound(m_Curve.begin(), m_Curve.end(), time, KeyTimeLess<T>()) - m_Curve.begin());
    return std::clamp(bound - 1, 0, count - 2);
}

template<typename T>
int AnimationCurveTpl<T>::FindIndex(int& hint, float time) const
{
    const int count = GetKeyCount();
    const int h = hint;
    if (h >= 0 && h < count)
    {
        if (time > m_Curve[size_t(h)].time)
        {
            // This guard and h >= 3 below keep all three probes inside the keys; nearer the ends
            // the binary search takes over.
            if (h + 3 < count)
                for (int k = 1; k <= 3; ++k)
                    if (m_Curve[size_t(h + k)].time > time)
                        return h + k - 1;
        }
        else if (h >= 3)
        {
            for (int k = 1; k <= 3; ++k)
                if (m_Curve[size_t(h - k)].time < time)
                    return h - k;
        }
    }
    const int bound = int(std::lower_bound(m_Curve.begin(), m_Curve.end(), time, KeyTimeLess<T>()) - m_Curve.begin());
    return std::max(0, std::min(bound - 1, count - 2));
}

// Inside the key range, finds the pair with key lhs <= x < key rhs. It probes up to three keys
// forward or two back from the old index, so samples advancing in small steps avoid the binary
// search.
template<typename T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float x, int& lhs, int& rhs) const
{
    const int count = GetKeyCount();
    const int h = cache.index;
    // A record used with another curve may hold any index: only one inside the keys
    // is a usable hint.
    if (h >= 0 && h < count)
    {
        if (x > m_Curve[size_t(h)].time)
        {
            for (int k = 1; k <= 3; ++k)
            {
                if (h + k < count && m_Curve[size_t(h + k)].time > x)
                {
                    lhs = h + k - 1;
                    rhs = std::min(h + k, count - 1);
                    return;
                }
            }
        }
        else
        {
            int found = -1;
            if (x >= m_Curve[size_t(h)].time)
                found = h;
            else if (h - 1 >= 0 && x >= m_Curve[size_t(h - 1)].time)
                found = h - 1;
            else if (h - 2 >= 0 && x >= m_Curve[size_t(h - 2)].time)
                found = h - 2;
            if (found >= 0)
            {
                lhs = found;
                rhs = std::min(found + 1, count - 1);
                return;
            }
        }
    }
    // With keys at 0, 1 and 2, x = 1 gives upper 2 and the pair (1, 2), while x = 2 gives upper 3
    // and the pair (2, 2), a zero-length segment the callers must handle.
    const int upper = int(std::upper_bound(m_Curve.begin(), m_Curve.end(), x, KeyTimeLess<T>()) - m_Curve.begin());
    lhs = std::max(upper - 1, 0);
    rhs = std::min(upper, count - 1);
}

// Turns Hermite data into a polynomial in t, the time since the left key. With dx 2, values 0 and
// 4 and flat slopes, a = -1 and b = 3, so t = 1 gives 2 and t = 2 gives 4.
template<typename T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
    const Keyframe& k0 = m_Curve[size_t(lhs)];
    const Keyframe& k1 = m_Curve[size_t(rhs)];
    cache.index = lhs;
    // timeOffset moves the window into the caller's time. With keys at 0 and 2 on repeat, x = 5
    // wraps to 1, so offset 4 gives the window [4, 6) and later samples there hit it.
    cache.time = k0.time + timeOffset;
    cache.timeEnd = timeOffset + k1.time;

    // The floor avoids a division by zero when both indices name the last key; t is 0 there, so
    // only d counts.
    const float dx = std::max(k1.time - k0.time, 1e-4f);
    const float L = 1.0f / (dx * dx);
    const float* v0 = CurveComponents(k0.value);
    const float* v1 = CurveComponents(k1.value);
    const float* out0 = CurveComponents(k0.outSlope);
    const float* in1 = CurveComponents(k1.inSlope);
    float* a = CurveComponents(cache.coeff[0]);
    float* b = CurveComponents(cache.coeff[1]);
    float* c = CurveComponents(cache.coeff[2]);
    float* d = CurveComponents(cache.coeff[3]);
    bool anyStep = false;
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
    {
        const float dy = v1[i] - v0[i];
        const float m0 = out0[i];
        const float m1 = in1[i];
        a[i] = ((dx * m0 + m1 * dx - dy - dy) * L) / dx;
        b[i] = (dy + dy + dy - dx * m0 - dx * m0 - m1 * dx) * L;
        c[i] = m0;
        d[i] = v0[i];
        const bool step = IsStepSlope(m0) || IsStepSlope(m1);
        anyStep |= step;
        // An infinite slope has made a and b infinite or NaN. Clearing all three coefficients
        // leaves d, which holds the left value until the right key.
        if (step && !CurveValueTraits<T>::kStepWholeValue)
            a[i] = b[i] = c[i] = 0.0f;
    }
    if (anyStep && CurveValueTraits<T>::kStepWholeValue)
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
            a[i] = b[i] = c[i] = 0.0f;
}

template<typename T>
T AnimationCurveTpl<T>::EvaluateSegment(const Cache& cache, float x) const
{
    const float t = x - cache.time;
    T result;
    float* r = CurveComponents(result);
    const float* a = CurveComponents(cache.coeff[0]);
    const float* b = CurveComponents(cache.coeff[1]);
    const float* c = CurveComponents(cache.coeff[2]);
    const float* d = CurveComponents(cache.coeff[3]);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        r[i] = ((a[i] * t + b[i]) * t + c[i]) * t + d[i];
    return result;
}

// index is left alone, so the next search still starts near the last segment used.
template<typename T>
void AnimationCurveTpl<T>::SetConstantCache(Cache& cache, float from, float to, const T& value) const
{
    cache.time = from;
    cache.timeEnd = to;
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = CurveValueTraits<T>::Zero();
    cache.coeff[3] = value;
}

template<typename T>
T AnimationCurveTpl<T>::Evaluate(float x, Cache* cache) const
{
    const int count = GetKeyCount();
    if (count == 1)
        return m_Curve[0].value;
    // A hit looks only at the record's times, so a caller's record must be invalidated before it
    // serves another curve.
    Cache& record = cache != nullptr ? *cache : m_Cache;
    if (x >= record.time && x < record.timeEnd)
        return EvaluateSegment(record, x);
    if (!HasFiniteRange())
        return CurveValueTraits<T>::Zero();

    const float first = m_Curve[0].time;
    const float last = m_Curve[size_t(count - 1)].time;
    int lhs, rhs;
    // x equal to last already counts as outside, so repeat starts its next cycle there: keys at 0
    // and 2 map x = 2 to 0.
    if (x >= last || x < first)
    {
        const bool after = x >= last;
        const int32_t mode = after ? m_PostInfinity : m_PreInfinity;
        if (mode == kCurveWrapClamp)
        {
            // Before the first key the window starts at x - 1000, not at -infinity, because t
            // would then be infinite and zero times infinity is NaN. Samples up to 1000 earlier
            // still hit.
            if (after)
                SetConstantCache(record, last, INFINITY, m_Curve[size_t(count - 1)].value);
            else
                SetConstantCache(record, x - 1000.0f, first, m_Curve[0].value);
        }
        else if (mode == kCurveWrapRepeat)
        {
            const float length = last - first;
            // floor rounds down, so times before the keys wrap too: keys at 1 and 3 take x = 0 to
            // -1 + 2 + 1 = 2. The clamp catches rounding that lands just outside the keys.
            const float w = ClampTime((x - first) - std::floor((x - first) / length) * length + first, first, last);
            FindIndexForSampling(record, w, lhs, rhs);
            CalculateCacheData(record, lhs, rhs, x - w);
        }
        else
        {
            // Ping-pong runs every other cycle backwards, which a record whose t grows with x
            // cannot describe. Nothing is stored, and the record's index serves only as a hint.
            return EvaluateWithoutCache(x, record.index);
        }
    }
    else
    {
        FindIndexForSampling(record, x, lhs, rhs);
        CalculateCacheData(record, lhs, rhs, 0.0f);
    }
    return EvaluateSegment(record, x);
}

// Needs a record of its own: a repeat window built by Evaluate would hand this method a wrapped
// value instead of the end key's. The same holds for a record passed by a caller.
template<typename T>
T AnimationCurveTpl<T>::EvaluateClamp(float x, Cache* cache) const
{
    const int count = GetKeyCount();
    if (count == 1)
        return m_Curve[0].value;
    Cache& record = cache != nullptr ? *cache : m_ClampCache;
    if (x >= record.time && x < record.timeEnd)
        return EvaluateSegment(record, x);
    if (!HasFiniteRange())
        return CurveValueTraits<T>::Zero();

    const float first = m_Curve[0].time;
    const float last = m_Curve[size_t(count - 1)].time;
    // x equal to last goes to the search, which returns the last key twice; t = 0 then yields its
    // value and the stored window is empty.
    if (x > last)
    {
        SetConstantCache(record, last, INFINITY, m_Curve[size_t(count - 1)].value);
    }
    else if (x < first)
    {
        SetConstantCache(record, x - 1000.0f, first, m_Curve[0].value);
    }
    else
    {
        int lhs, rhs;
        FindIndexForSampling(record, x, lhs, rhs);
        CalculateCacheData(record, lhs, rhs, 0.0f);
    }
    return EvaluateSegment(record, x);
}

template<typename T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float x, int hint) const
{
    const int count = GetKeyCount();
    if (count == 1)
        return m_Curve[0].value;
    if (!HasFiniteRange())
        return CurveValueTraits<T>::Zero();

    const float first = m_Curve[0].time;
    const float last = m_Curve[size_t(count - 1)].time;
    float time = x;
    if (x < first || x > last)
    {
        const int32_t mode = x < first ? m_PreInfinity : m_PostInfinity;
        const float length = last - first;
        if (mode == kCurveWrapClamp)
        {
            time = x < first ? first : last;
        }
        else if (mode == kCurveWrapPingPong)
        {
            // h runs from -length to length over one forward and backward cycle, and its absolute
            // value folds the time. With keys at 0 and 2, x = 2.5 gives h = 0.5 and time 1.5.
            const float h = (x - first) - std::floor((x - first) / (2.0f * length)) * 2.0f * length - length;
            time = ClampTime(length - std::fabs(h) + first, first, last);
        }
        else
        {
            time = ClampTime((x - first) - std::floor((x - first) / length) * length + first, first, last);
        }
    }

    Cache hintRecord;
    hintRecord.index = hint;
    int lhs, rhs;
    FindIndexForSampling(hintRecord, time, lhs, rhs);
    const Keyframe& k0 = m_Curve[size_t(lhs)];
    const Keyframe& k1 = m_Curve[size_t(rhs)];

    const float dx = k1.time - k0.time;
    // At the last key both indices are equal; s = 0 then makes h00 1 and the other weights 0,
    // which returns that key's value.
    const bool hasLength = dx != 0.0f;
    const float s = hasLength ? (time - k0.time) / dx : 0.0f;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // Hermite weights for s from 0 to 1. At s = 0.5 the values weigh 0.5 each and the slopes 0.125
    // and -0.125; slopes are multiplied by dx because s measures fractions of the segment, not
    // time.
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h11 = s3 - s2;
    const float h01 = -2.0f * s3 + 3.0f * s2;

    T result;
    float* r = CurveComponents(result);
    const float* v0 = CurveComponents(k0.value);
    const float* v1 = CurveComponents(k1.value);
    const float* out0 = CurveComponents(k0.outSlope);
    const float* in1 = CurveComponents(k1.inSlope);
    bool anyStep = false;
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
    {
        const float m0 = hasLength ? out0[i] * dx : 0.0f;
        const float m1 = hasLength ? in1[i] * dx : 0.0f;
        r[i] = h00 * v0[i] + h10 * m0 + h11 * m1 + h01 * v1[i];
        const bool step = IsStepSlope(out0[i]) || IsStepSlope(in1[i]);
        anyStep |= step;
        // Replaces the infinity or NaN that an infinite slope left in the blend.
        if (step && !CurveValueTraits<T>::kStepWholeValue)
            r[i] = v0[i];
    }
    if (anyStep && CurveValueTraits<T>::kStepWholeValue)
        result = k0.value;
    return result;
}

template<typename T>
void AnimationCurveTpl<T>::RecalculateSplineSlope(int index, float bias)
{
    const int count = GetKeyCount();
    if (count < 2)
        return;
    // Neighbours wrap as in a loop whose last key repeats key 0, so that duplicate is skipped:
    // with 4 keys, indices 0 and 3 both use keys 2 and 1. With 2 keys one neighbour is the key
    // itself, and its secant counts as 0.
    const int prev = index == 0 ? count - 2 : index - 1;
    const int next = index == count - 1 ? 1 : index + 1;
    Keyframe& key = m_Curve[size_t(index)];
    const Keyframe& p = m_Curve[size_t(prev)];
    const Keyframe& n = m_Curve[size_t(next)];
    const float dtRight = n.time - key.time;
    const float dtLeft = key.time - p.time;
    const float* v = CurveComponents(key.value);
    const float* pv = CurveComponents(p.value);
    const float* nv = CurveComponents(n.value);
    float* in = CurveComponents(key.inSlope);
    float* out = CurveComponents(key.outSlope);
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
    {
        const float right = std::fabs(dtRight) > 1e-5f ? (nv[i] - v[i]) / dtRight : 0.0f;
        const float left = std::fabs(dtLeft) > 1e-5f ? (v[i] - pv[i]) / dtLeft : 0.0f;
        // bias 0 averages the secants; bias 0.5 with right 2 and left 4 gives 0.5 + 3 = 3.5.
        // Writing both slopes also removes a step marker from this key.
        in[i] = out[i] = right * (1.0f - bias) / 2.0f + left * (1.0f + bias) / 2.0f;
    }
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::RecalculateSplineSlopes()
{
    const int count = GetKeyCount();
    if (count < 2)
        return;
    // The ends do not wrap here; each takes the one secant it has. Values 0, 2, 2 at times 0, 1, 3
    // give slopes 2, 1 and 0. The end division has no minimum gap, so it relies on strictly
    // increasing times.
    for (int k = 0; k < count; ++k)
    {
        Keyframe& key = m_Curve[size_t(k)];
        const float* v = CurveComponents(key.value);
        float* in = CurveComponents(key.inSlope);
        float* out = CurveComponents(key.outSlope);
        if (k == 0 || k == count - 1)
        {
            const Keyframe& a = m_Curve[size_t(k == 0 ? 0 : k - 1)];
            const Keyframe& b = m_Curve[size_t(k == 0 ? 1 : k)];
            const float* av = CurveComponents(a.value);
            const float* bv = CurveComponents(b.value);
            for (int i = 0; i < kCurveComponentCount<T>; ++i)
                in[i] = out[i] = (bv[i] - av[i]) / (b.time - a.time);
            continue;
        }
        const Keyframe& p = m_Curve[size_t(k - 1)];
        const Keyframe& n = m_Curve[size_t(k + 1)];
        const float* pv = CurveComponents(p.value);
        const float* nv = CurveComponents(n.value);
        for (int i = 0; i < kCurveComponentCount<T>; ++i)
        {
            const float left = std::fabs(key.time - p.time) > 1e-5f ? (v[i] - pv[i]) / (key.time - p.time) : 0.0f;
            const float right = std::fabs(n.time - key.time) > 1e-5f ? (nv[i] - v[i]) / (n.time - key.time) : 0.0f;
            in[i] = out[i] = 0.5f * left + 0.5f * right;
        }
    }
    InvalidateCache();
}

template<typename T>
void AnimationCurveTpl<T>::RecalculateLinearSlope(int index)
{
    const int count = GetKeyCount();
    if (count < 2 || index + 1 >= count)
        return;
    Keyframe& a = m_Curve[size_t(index)];
    Keyframe& b = m_Curve[size_t(index + 1)];
    const float* av = CurveComponents(a.value);
    const float* bv = CurveComponents(b.value);
    float* out = CurveComponents(a.outSlope);
    float* in = CurveComponents(b.inSlope);
    // The in slope of a and the out slope of b are left alone, so the neighbouring segments keep
    // their shape.
    for (int i = 0; i < kCurveComponentCount<T>; ++i)
        out[i] = in[i] = (av[i] - bv[i]) / (a.time - b.time);
}

template<typename T>
void AnimationCurveTpl<T>::RecalculateLinearSlopes()
{
    for (int i = 0; i + 1 < GetKeyCount(); ++i)
        RecalculateLinearSlope(i);
}

template<typename T>
void AnimationCurveTpl<T>::CloseLoop(float time)
{
    if (!HasFiniteRange())
        return;
    // The new key copies what it needs before AddKey can move the storage; first must not be used
    // after that call.
    const Keyframe& first = m_Curve[0];
    AddKey(Keyframe(time, first.value, first.outSlope, first.outSlope));
    // Runs even when AddKey found a key at time and added none. time should lie past the last key,
    // so that the added key is the one the second call smooths.
    RecalculateSplineSlope(0, 0.0f);
    RecalculateSplineSlope(GetKeyCount() - 1, 0.0f);
}

// The member templates are defined in this .cpp, so another value type needs a line here, an
// extern one in the header, a CurveValueTraits specialisation and CurveComponents overloads.
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;
