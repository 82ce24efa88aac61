#pragma once

#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Keyframed curves over float, Vector3f and Quaternionf: keys sorted by strictly
// increasing time, joined by cubic Hermite segments, with a wrap mode before the first
// key and after the last. One implementation serves the three value types; a value
// is read as its consecutive floats (CurveValueTraits).
//
// Evaluation keeps the cubic of the last segment it used in a cache record, so times
// inside that segment cost one polynomial. The curve owns two records (one for
// Evaluate, one for EvaluateClamp); a curve evaluated from several threads at once
// needs one record per thread, passed as the cache argument, and the keys are then
// only read. Editing and evaluating one curve concurrently is not supported.

template<typename T>
struct CurveValueTraits;

template<>
struct CurveValueTraits<float>
{
    static constexpr int kComponents = 1;
    // Steps (+infinite slopes) hold the components one by one.
    static constexpr bool kStepWholeValue = false;
    static float Zero() { return 0.0f; }
};

template<>
struct CurveValueTraits<Vector3f>
{
    static constexpr int kComponents = 3;
    static constexpr bool kStepWholeValue = false;
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
};

template<>
struct CurveValueTraits<Quaternionf>
{
    static constexpr int kComponents = 4;
    // Any +infinite slope component holds the whole rotation.
    static constexpr bool kStepWholeValue = true;
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
};

// The number of float components of a curve value.
template<typename T>
constexpr int kCurveComponentCount = CurveValueTraits<T>::kComponents;

// Component i of a curve value.
inline float* CurveComponents(float& v) { return &v; }
inline const float* CurveComponents(const float& v) { return &v; }
inline float* CurveComponents(Vector3f& v) { return v.GetPtr(); }
inline const float* CurveComponents(const Vector3f& v) { return v.GetPtr(); }
inline float* CurveComponents(Quaternionf& v) { return v.GetPtr(); }
inline const float* CurveComponents(const Quaternionf& v) { return v.GetPtr(); }

// A slope above the largest float (only +infinity) makes its segment a step.
inline bool IsStepSlope(float slope) { return slope > FLT_MAX; }

template<typename T>
struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;

    KeyframeTpl() : time(0.0f), value(CurveValueTraits<T>::Zero()), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero()) {}
    KeyframeTpl(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero()) {}
    KeyframeTpl(float inTime, const T& inValue, const T& inIn, const T& inOut)
        : time(inTime), value(inValue), inSlope(inIn), outSlope(inOut) {}

    static const char* GetTypeString() { return "Keyframe"; }
    static constexpr size_t kMinimumSerializedSize = sizeof(float) * (1 + 3 * CurveValueTraits<T>::kComponents);

    // Keys are described at version 2; a vector or quaternion value and its slopes are
    // math nodes (meta flag 0x200000) of the described tree.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constexpr bool kDescribing = TransferFunction::IsGeneratingTypeTree();
        constexpr uint32_t kValueFlags = kDescribing && CurveValueTraits<T>::kComponents > 1 ? 0x200000u : 0u;
        if constexpr (kDescribing)
            transfer.SetVersion(2);
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value", kValueFlags);
        transfer.Transfer(inSlope, "inSlope", kValueFlags);
        transfer.Transfer(outSlope, "outSlope", kValueFlags);
    }
};

typedef KeyframeTpl<float> Keyframe;
typedef KeyframeTpl<Vector3f> KeyframeVector3;
typedef KeyframeTpl<Quaternionf> KeyframeQuaternion;

// Stored wrap modes (what "m_PreInfinity" and "m_PostInfinity" hold).
enum CurveWrapMode : int32_t
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
    // Evaluates like repeat, without the cache.
    kCurveWrapDefault = 3,
};

// Script wrap-mode codes to stored values and back: 2 <-> repeat, 4 <-> ping-pong,
// 0 <-> default; every other code stores clamp, and every other stored value reads
// back as 8.
int32_t WrapModeFromScript(int32_t scriptCode);
int32_t WrapModeToScript(int32_t storedMode);

// The cache record: the cubic ((a t + b) t + c) t + d, t = x - time, of the segment
// whose left key is index, valid for x in [time, timeEnd) of the caller's time.
template<typename T>
struct AnimationCurveCacheTpl
{
    int32_t index;
    float time;
    float timeEnd;
    T coeff[4];

    AnimationCurveCacheTpl() : index(0), time(INFINITY), timeEnd(0.0f)
    {
        for (T& c : coeff)
            c = CurveValueTraits<T>::Zero();
    }
    void Invalidate() { index = 0; time = INFINITY; }
};

template<typename T>
class AnimationCurveTpl
{
public:
    typedef T ValueType;
    typedef KeyframeTpl<T> Keyframe;
    typedef AnimationCurveCacheTpl<T> Cache;
    typedef dynamic_array<Keyframe> KeyframeContainer;

    explicit AnimationCurveTpl(MemoryLabel label = kMemDynamicArray);

    // Keys ---------------------------------------------------------------------------
    int GetKeyCount() const { return int(m_Curve.size()); }
    const Keyframe& GetKey(int index) const { return m_Curve[size_t(index)]; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }
    // Direct access for editing code: the caller keeps the times strictly increasing
    // and invalidates the caches afterwards.
    KeyframeContainer& GetKeysForEditing() { return m_Curve; }
    // Replaces the keys (which must be sorted) and invalidates the caches.
    void Assign(const Keyframe* first, const Keyframe* last);

    // Inserts in time order; -1 (nothing inserted) when a key has the same time. The
    // caches are invalidated either way.
    int AddKey(const Keyframe& key);
    // Erases the keys in [first, last).
    void RemoveKeys(int first, int last);
    // Erases keys whose time or value is infinite or NaN; the caches are not touched.
    void RemoveInvalidKeys();
    // Times of the first and last key; (+infinity, -infinity) when empty.
    void GetRange(float& first, float& last) const;
    bool HasFiniteRange() const;

    void ScaleTime(float scale);
    void OffsetTime(float offset);
    void ScaleValues(float scale);
    void OffsetValues(float offset);

    void InvalidateCache();

    // Wrap modes, exchanged as script codes.
    void SetPreInfinity(int32_t scriptCode);
    void SetPostInfinity(int32_t scriptCode);
    int32_t GetPreInfinity() const { return WrapModeToScript(m_PreInfinity); }
    int32_t GetPostInfinity() const { return WrapModeToScript(m_PostInfinity); }
    // The stored values.
    int32_t GetPreInfinityInternal() const { return m_PreInfinity; }
    int32_t GetPostInfinityInternal() const { return m_PostInfinity; }
    void SetPreInfinityInternal(int32_t mode) { m_PreInfinity = mode; InvalidateCache(); }
    void SetPostInfinityInternal(int32_t mode) { m_PostInfinity = mode; InvalidateCache(); }

    RotationOrder GetRotationOrder() const { return RotationOrder(m_RotationOrder); }
    void SetRotationOrder(RotationOrder order) { m_RotationOrder = order; }

    // Searches --------------------------------------------------------------------------
    // -1 when time is at or outside the key range, else the segment's left key.
    int FindSegment(float time) const;
    // The left key of the segment for time (0 .. count - 2), looking near hint first;
    // the hint is not written.
    int FindIndex(int& hint, float time) const;
    // The keys around x (x not below the first key's time), searched near the cache's
    // index first.
    void FindIndexForSampling(const Cache& cache, float x, int& lhs, int& rhs) const;

    // Evaluation ------------------------------------------------------------------------
    // Wrap modes applied; the first cache record when cache is null.
    T Evaluate(float time, Cache* cache = nullptr) const;
    // Time clamped to the key range; the second record when cache is null.
    T EvaluateClamp(float time, Cache* cache = nullptr) const;
    // Wrap modes applied, value from the two keys; writes no cache.
    T EvaluateWithoutCache(float time) const { return EvaluateWithoutCache(time, m_Cache.index); }
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;

    // Editing (automatic tangents, loops) ------------------------------------------------
    // One key's looping spline tangent; bias 1 takes only the left secant, -1 only the
    // right one. Invalidates.
    void RecalculateSplineSlope(int index, float bias);
    // Automatic tangents for every key. Invalidates.
    void RecalculateSplineSlopes();
    // Straight segment after index (every segment): key index's out slope and the next
    // key's in slope. The caches are not touched.
    void RecalculateLinearSlope(int index);
    void RecalculateLinearSlopes();
    // Adds a key at time with key 0's value (none when one exists there), then the
    // spline slopes of the first and last key.
    void CloseLoop(float time);

    // Float curves (defined with the curve editing code) -------------------------------
    // Automatic tangent of one key: the secant at the ends, inside the blend
    // ((weight + 1) / 2) left + ((1 - weight) / 2) right. Nothing below two keys.
    void SmoothTangents(int index, float weight) requires std::is_same_v<T, float>;
    // The tangent limited so that the curve does not overshoot its neighbours; zero at
    // the ends and at local extrema.
    void SmoothTangentsClamped(int index, float weight) requires std::is_same_v<T, float>;
    // Adds (time, value) and smooths it and its neighbours; -1 when the time exists.
    int AddKeySmoothed(float time, float value) requires std::is_same_v<T, float>;
    // Moves key index to key (a time within 1e-5 of another key keeps the old time);
    // returns the new index or -1.
    int MoveKey(int index, const Keyframe& key) requires std::is_same_v<T, float>;
    // Replaces an inner key whose new time stays between its neighbours, else moves it.
    int MoveKeyInPlace(int index, const Keyframe& key) requires std::is_same_v<T, float>;

    // Quaternion curves ---------------------------------------------------------------
    // Negates the last key when it lies in the other hemisphere from the key before it,
    // then gives it its spline slope.
    void EnsureLastKeyContinuity() requires std::is_same_v<T, Quaternionf>;
    // Aligns key 0 with the last key and every later key with its predecessor,
    // negating value and slopes together.
    void EnsureContinuity() requires std::is_same_v<T, Quaternionf>;
    // The same alignment on the values only, then automatic tangents for every key.
    void EnsureContinuityAndSmooth() requires std::is_same_v<T, Quaternionf>;

    static const char* GetTypeString() { return "AnimationCurve"; }
    // Version 2; every field a hidden one (meta flag 1), the keys aligned to 4 bytes.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kFieldFlags = 0x1u;
        transfer.SetVersion(2);
        transfer.Transfer(m_Curve, "m_Curve", kFieldFlags);
        transfer.Align();
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kFieldFlags);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kFieldFlags);
        transfer.Transfer(m_RotationOrder, "m_RotationOrder", kFieldFlags);
        if constexpr (TransferFunction::IsReading())
            InvalidateCache();
    }

private:
    // hint: the index a search looks near first (a caller's record keeps its own).
    T EvaluateWithoutCache(float time, int hint) const;
    T EvaluateSegment(const Cache& cache, float x) const;
    void SetConstantCache(Cache& cache, float from, float to, const T& value) const;

    mutable Cache m_Cache;
    mutable Cache m_ClampCache;
    KeyframeContainer m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
    int32_t m_RotationOrder;
};

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVector3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuaternion;
