#pragma once

#include "Runtime/math/AnimationCurve.h"

// Editing operations on the three curve types that animation code runs at run time:
// the Hermite segment and key insertion that keeps its shape, tangent fitting,
// splitting and combining per-component curves, cutting a time range, hemisphere
// fixes and the conversions between quaternion and Euler rotation curves (degrees).
// All are plain functions on values the caller owns; none is thread-safe on a curve
// that another thread reads.

// The segment k0 -> k1 at time t (no step handling); a zero-length segment gives
// k0's value.
template<typename T>
T HermiteInterpolate(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, float t);

// A key at time t on the segment whose value and slopes reproduce it: the left key
// moved to t on a flat segment, an end value with zero slopes beyond the segment.
template<typename T>
KeyframeTpl<T> InterpolateKeyframe(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, float t);

// On a stepped segment: value becomes k0's value (quaternions: all of it when any
// slope component steps); the slope becomes +infinity, component by component.
template<typename T>
void HandleSteppedValue(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, T& value);
template<typename T>
void HandleSteppedTangent(const KeyframeTpl<T>& k0, const KeyframeTpl<T>& k1, T& slope);

// Sets k0's out slope and k1's in slope so that the segment passes through sampleA at
// parameter a and sampleB at parameter b (double precision); zero slopes on a segment
// shorter than the float epsilon.
template<typename T>
void FitTangents(KeyframeTpl<T>& k0, KeyframeTpl<T>& k1, const T& sampleA, const T& sampleB, float a, float b);

// Writes src into component `component` of dst: an empty dst gets src's keys with
// defaultValue elsewhere; otherwise dst gains the keys src has (interpolated, so its
// shape stays) and every dst key takes src's value and slopes at its time.
void CombineCurveIntoComponent(const AnimationCurve& src, int component, AnimationCurveVector3& dst, const Vector3f& defaultValue);
void CombineCurveIntoComponent(const AnimationCurve& src, int component, AnimationCurveQuaternion& dst, const Quaternionf& defaultValue);

// Copies the part of src between start and end into dst, times shifted by -start.
// False (dst unchanged) when src is empty, its range is not finite or the clamped
// range is 0.001 or shorter; otherwise whether dst has keys and a finite range.
template<typename T>
bool CutCurve(const AnimationCurveTpl<T>& src, AnimationCurveTpl<T>& dst, float start, float end);

// Per-component float curves of a quaternion (x, y, z, w) or vector (x, y, z) curve,
// with its wrap modes and rotation order.
void SplitQuaternionCurve(const AnimationCurveQuaternion& curve, AnimationCurve* out[4]);
void SplitVector3Curve(const AnimationCurveVector3& curve, AnimationCurve* out[3]);

// Hemisphere fix across four component curves (all present, same non-zero key
// count), then smooth tangents for every key.
void EnsureQuaternionContinuity(AnimationCurve* x, AnimationCurve* y, AnimationCurve* z, AnimationCurve* w);

// Euler curves in degrees with the quaternion curve's rotation order of angles; the
// slopes come from the key's tangent handles, each difference brought into
// -180..180 so that turns across +-180 degrees have no 360-degree jumps. A one-key
// curve gives its angles with zero slopes.
void QuaternionCurveToEulerCurves(const AnimationCurveQuaternion& curve, AnimationCurve* out[3]);
// The rotation of three Euler curves (degrees) at time, in the x curve's order.
Quaternionf EvaluateEulerCurves(const AnimationCurve* x, const AnimationCurve* y, const AnimationCurve* z, float time);
// A quaternion curve with a key at every key time of the three Euler curves and
// slopes taken over a thousandth of each segment.
void EulerCurvesToQuaternionCurve(const AnimationCurve* x, const AnimationCurve* y, const AnimationCurve* z, AnimationCurveQuaternion& out);
