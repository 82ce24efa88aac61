#pragma once

// Four-lane forms of the particle kernels' scalar helpers (SSE), operation for operation,
// so that each lane equals the one-lane result bit for bit: the nearest integer under
// the default rounding, the turn polynomial's sine and cosine, and the estimate-based
// normalisation with its fallback.

#include "Runtime/math/Vector3.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace ParticleLanes
{
struct Lanes3
{
    __m128 x, y, z;
};

inline float Bits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline Lanes3 Splat(const Vector3f& v)
{
    return Lanes3 { _mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z) };
}

inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline Lanes3 Add(const Lanes3& a, const Lanes3& b)
{
    return Lanes3 { _mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z) };
}

inline Lanes3 Sub(const Lanes3& a, const Lanes3& b)
{
    return Lanes3 { _mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z) };
}

inline Lanes3 Scale(const Lanes3& a, __m128 s)
{
    return Lanes3 { _mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s) };
}

inline Lanes3 Cross(const Lanes3& a, const Lanes3& b)
{
    return Lanes3 { _mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)), _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
        _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x)) };
}

// a * p + b * q + c * w, summed left to right.
inline Lanes3 Combine(const Lanes3& a, __m128 p, const Lanes3& b, __m128 q, const Lanes3& c, __m128 w)
{
    return Add(Add(Scale(a, p), Scale(b, q)), Scale(c, w));
}

// std::nearbyint under the default rounding: below 2^23 adding and taking away 2^23
// leaves the rounded magnitude; larger magnitudes (and NaN) come back unchanged.
inline __m128 NearestEven(__m128 x)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 big = _mm_set1_ps(8388608.0f);
    const __m128 magnitude = _mm_andnot_ps(sign, x);
    const __m128 rounded = _mm_or_ps(_mm_sub_ps(_mm_add_ps(magnitude, big), big), _mm_and_ps(x, sign));
    return Select(_mm_cmplt_ps(magnitude, big), rounded, x);
}

// sin(2 pi m) for m in -0.25..0.25.
inline __m128 TurnPolynomial(__m128 m)
{
    const __m128 m2 = _mm_mul_ps(m, m);
    __m128 p = _mm_add_ps(_mm_set1_ps(-76.56862f), _mm_mul_ps(m2, _mm_set1_ps(39.657032f)));
    p = _mm_add_ps(_mm_set1_ps(81.60182f), _mm_mul_ps(m2, p));
    p = _mm_add_ps(_mm_set1_ps(-41.34166f), _mm_mul_ps(m2, p));
    p = _mm_add_ps(_mm_set1_ps(6.283185f), _mm_mul_ps(m2, p));
    return _mm_mul_ps(m, p);
}

// The polynomial sine and cosine of an angle in radians, by its distance in turns to
// the nearest whole (and quarter) turn.
inline void SinCos(__m128 radians, __m128& sine, __m128& cosine)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 quarter = _mm_set1_ps(0.25f);
    const __m128 x = _mm_mul_ps(radians, _mm_set1_ps(0.15915494f));
    cosine = TurnPolynomial(_mm_sub_ps(quarter, _mm_andnot_ps(sign, _mm_sub_ps(x, NearestEven(x)))));
    const __m128 shifted = _mm_sub_ps(x, quarter);
    sine = TurnPolynomial(_mm_sub_ps(quarter, _mm_andnot_ps(sign, _mm_sub_ps(shifted, NearestEven(shifted)))));
}

// v times the refined reciprocal square-root estimate of its squared length, or the
// fallback when that is not above 1e-30 (NaN included).
inline Lanes3 SafeNormalizeFast(const Lanes3& v, const Vector3f& fallback)
{
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
    const __m128 valid = _mm_cmpgt_ps(s, _mm_set1_ps(1e-30f));
    __m128 r = _mm_mul_ps(_mm_rsqrt_ps(s), _mm_set1_ps(Bits(0x3F7FFFFD)));
    r = _mm_min_ps(r, _mm_set1_ps(FLT_MAX)); // NaN too becomes FLT_MAX
    r = _mm_mul_ps(_mm_mul_ps(r, _mm_set1_ps(0.5f)), _mm_sub_ps(_mm_set1_ps(Bits(0x40400001)), _mm_mul_ps(_mm_mul_ps(s, r), r)));
    const Lanes3 scaled = Scale(v, r);
    return Lanes3 { Select(valid, scaled.x, _mm_set1_ps(fallback.x)), Select(valid, scaled.y, _mm_set1_ps(fallback.y)),
        Select(valid, scaled.z, _mm_set1_ps(fallback.z)) };
}

// v / |v| with an exact square root and division, or the fallback when |v|^2 is not
// above 1e-30.
inline Lanes3 NormalizedOr(const Lanes3& v, const Vector3f& fallback)
{
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
    const __m128 valid = _mm_cmpgt_ps(s, _mm_set1_ps(1e-30f));
    const __m128 length = _mm_sqrt_ps(s);
    return Lanes3 { Select(valid, _mm_div_ps(v.x, length), _mm_set1_ps(fallback.x)), Select(valid, _mm_div_ps(v.y, length), _mm_set1_ps(fallback.y)),
        Select(valid, _mm_div_ps(v.z, length), _mm_set1_ps(fallback.z)) };
}
} // namespace ParticleLanes
