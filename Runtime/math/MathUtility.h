#pragma once

#include <cmath>

// Scalar helpers shared by the math types. Everything here is pure, allocation-free
// and safe on any thread. Angles are radians unless a name says otherwise.

inline constexpr float kPI = 3.14159265358979323846f;
// The degree factors as the engine rounds them to float.
inline constexpr float kDeg2Rad = 0.017453292f;
inline constexpr float kRad2Deg = 57.29578f;

inline float Deg2Rad(float degrees) { return degrees * kDeg2Rad; }
inline float Rad2Deg(float radians) { return radians * kRad2Deg; }

template<typename T>
inline T Clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

inline float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

inline float Lerp(float from, float to, float t) { return from + (to - from) * t; }

// True when |a - b| <= epsilon; a NaN on either side gives false.
inline bool CompareApproximately(float a, float b, float epsilon)
{
    return std::fabs(a - b) <= epsilon;
}

inline bool IsFinite(float value) { return std::isfinite(value); }

// 1/sqrt(x) from the processor's reciprocal-square-root estimate, scaled by
// 0.9999998, capped at the largest float and refined by one Newton step with the
// constant 3.0000002. The rotation extraction of Matrix4x4f and the transform code
// share it so that they agree bit for bit. x must be a positive normal float: 0 gives
// infinity and a denormal minus infinity.
float ApproxReciprocalSqrt(float x);
