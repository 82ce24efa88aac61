/*
 * Stores a particle property as a constant, a random pick between two constants, one curve, or a
 * blend of two curves, and evaluates it over a normalized time. Curves hold a shape that a shared
 * scalar multiplies. Short curves are also baked, scalar included, into two cubic segments that
 * evaluate four times at once; longer ones can be turned into a piecewise polynomial with a fixed
 * segment limit. Both polynomial forms are built as plain cubics and then rewritten in place by
 * either a single or a double integration, after which just the matching integral evaluators and
 * range queries apply. The range queries combine these steps on local copies, so the stored curves
 * stay usable for plain evaluation.
 */
#include "Modules/particles/MinMaxCurve.h"

#include "Runtime/math/AABB.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/memory/Allocation.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace
{
// Replaces the keys and restores the curve's invariants: no non-finite keys, fresh
// caches.
void AssignKeys(AnimationCurve& curve, const Keyframe* keys, int count)
{
    curve.Assign(keys, keys + count);
    curve.RemoveInvalidKeys();
    curve.InvalidateCache();
}

// The keys carry only the shape, 0 or 1, because evaluation multiplies by the scalar. A constant
// of 5 or -3 gives level 1, and one within 1e-6 of zero gives level 0.
void SetFlatCurve(AnimationCurve& curve, float constant)
{
    const float level = std::fabs(constant) > 1e-6f ? 1.0f : 0.0f;
    const Keyframe keys[2] = { Keyframe(0.0f, level, 0.0f, 0.0f), Keyframe(1.0f, level, 0.0f, 0.0f) };
    AssignKeys(curve, keys, 2);
}

// The two tangents facing each other are both 1, so the Hermite span between the keys is the
// straight line from 0 to 1.
void SetRampCurve(AnimationCurve& curve)
{
    const Keyframe keys[2] = { Keyframe(0.0f, 0.0f, 0.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 0.0f) };
    AssignKeys(curve, keys, 2);
}

// The Hermite cubic of the span lhs..rhs in time measured from key lhs.
void SpanCoefficients(const AnimationCurve& curve, int lhs, int rhs, float out[4])
{
    AnimationCurve::Cache cache;
    curve.CalculateCacheData(cache, lhs, rhs, -curve.GetKey(lhs).time);
    for (int i = 0; i < 4; ++i)
        out[i] = cache.coeff[i];
}

// Coefficients run from the cube down to the constant, so c[3] is the value at the segment's
// start. A flat segment therefore needs only c[3] set and the rest zero.
inline float Cubic(const float c[4], float u)
{
    return ((c[0] * u + c[1]) * u + c[2]) * u + c[3];
}

// The full curve times scalar; a local cache keeps the shared curve untouched.
inline float EvaluateStorage(const MinMaxCurveStorage* storage, float t, float scalar)
{
    AnimationCurve::Cache cache;
    return storage->curve.Evaluate(t, &cache) * scalar;
}

// The bounds must already hold values. A NaN x fails both comparisons and leaves them as they are.
inline void Widen(float& min, float& max, float x)
{
    min = x < min ? x : min;
    max = x > max ? x : max;
}
}

// Succeeds for at most three keys, and with two or more the first and last must lie within 1e-4 of
// times 0 and 1. A refused curve returns before anything is written, so the earlier segments
// remain. The scale is multiplied into the coefficients, which means a later change of scalar
// needs another build.
bool OptimizedPolynomialCurve::BuildFromCurve(const AnimationCurve& curve, float scale)
{
    const int n = curve.GetKeyCount();
    if (n > 3)
        return false;
    if (n >= 2 && (std::fabs(curve.GetKey(0).time) > 1e-4f || std::fabs(curve.GetKey(n - 1).time - 1.0f) > 1e-4f))
        return false;
    for (float* segment : segments)
        for (int i = 0; i < 4; ++i)
            segment[i] = 0.0f;
    // With the split at 1, times from 0 to 1 stay in the first segment; only a middle key moves
    // it.
    splitTime = 1.0f;
    if (n == 0)
        return true;
    if (n == 1)
    {
        // The value goes into both segments so that a time past the split reads the same constant.
        segments[0][3] = segments[1][3] = curve.GetKey(0).value * scale;
        return true;
    }
    SpanCoefficients(curve, 0, 1, segments[0]);
    if (n == 2)
    {
        for (int i = 0; i < 4; ++i)
            segments[1][i] = segments[0][i];
    }
    else
    {
        // This span is measured from the middle key, which is why evaluation subtracts splitTime
        // before using it. The first span needs no subtraction because its key sits at time 0,
        // give or take the tolerance.
        SpanCoefficients(curve, 1, 2, segments[1]);
        splitTime = curve.GetKey(1).time;
    }
    for (float* segment : segments)
        for (int i = 0; i < 4; ++i)
            segment[i] *= scale;
    return true;
}

// A time equal to splitTime belongs to the first segment. Nothing is clamped, so times outside
// 0..1 extrapolate the cubics.
float OptimizedPolynomialCurve::Evaluate(float t) const
{
    if (splitTime < t)
        return Cubic(segments[1], t - splitTime);
    return Cubic(segments[0], t);
}

void OptimizedPolynomialCurve::EvaluateX4(const float t[4], float out[4]) const
{
    // Both segments for all four lanes, each lane's result chosen by splitTime < t.
    const __m128 time = _mm_loadu_ps(t);
    // The loads and stores are unaligned, so the arrays need no special alignment.
    const __m128 split = _mm_set1_ps(splitTime);
    const __m128 u = _mm_sub_ps(time, split);
    const auto cubic = [](const float c[4], __m128 x) {
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c[0]), x), _mm_set1_ps(c[1]));
        v = _mm_add_ps(_mm_mul_ps(v, x), _mm_set1_ps(c[2]));
        return _mm_add_ps(_mm_mul_ps(v, x), _mm_set1_ps(c[3]));
    };
    const __m128 first = cubic(segments[0], time);
    const __m128 second = cubic(segments[1], u);
    // The same strict comparison as in the scalar Evaluate: a lane at the split, or a NaN lane,
    // takes the first segment.
    const __m128 useSecond = _mm_cmplt_ps(split, time);
    _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(useSecond, second), _mm_andnot_ps(useSecond, first)));
}

// Returns 0 when the curve fits the segment limit, 1 or 2 when it wraps before its first or after
// its last key without reaching time 0 or 1 there, and 3 when it needs too many segments. Wrapping
// matters only on an uncovered side, since BuildFromCurve fills that side with a held value.
int PolynomialCurve::Validate(const AnimationCurve& curve)
{
    // Script wrap codes: 4 ping-pong, 2 loop.
    const auto wraps = [](int32_t scriptCode) { return scriptCode == 4 || scriptCode == 2; };
    const int n = curve.GetKeyCount();
    if (n == 0)
        return 0;
    int segments = n - 1;
    if (curve.GetKey(0).time != 0.0f)
    {
        // A constant lead-in segment holds the first value.
        segments = n;
        if (wraps(curve.GetPreInfinity()))
            return 1;
    }
    if (curve.GetKey(n - 1).time == 1.0f)
        return segments > kMaxSegments ? 3 : 0;
    if (wraps(curve.GetPostInfinity()))
        return 2;
    // One more segment holds the last value up to time 1. Keys at 0.2, 0.5 and 0.8 need four: the
    // lead-in, two spans and this tail.
    return segments + 1 > kMaxSegments ? 3 : 0;
}

// Does not check the curve itself: spans beyond kMaxSegments are dropped, so Validate should have
// returned 0 first. The result is plain cubics; call Integrate or DoubleIntegrate once, not both,
// before using the matching integral evaluator.
void PolynomialCurve::BuildFromCurve(const AnimationCurve& curve, float scale)
{
    std::memset(this, 0, sizeof(*this));
    segmentCount = 1;
    // The last segment ends a little past 1, so time 1 lies inside it rather than on its boundary.
    segmentEnds[0] = 1.01f;
    const int n = curve.GetKeyCount();
    if (n == 0)
    {
        // No keys stand for a flat shape of 1, which scaled is just the scale.
        segments[0][3] = scale;
        return;
    }
    if (n == 1)
    {
        segments[0][3] = curve.GetKey(0).value * scale;
        return;
    }
    const int lead = curve.GetKey(0).time != 0.0f ? 1 : 0;
    if (lead)
    {
        // Left unscaled here because the loop at the end multiplies every segment. The early
        // returns above skip that loop and so scale their value themselves.
        segments[0][3] = curve.GetKey(0).value;
        segmentEnds[0] = curve.GetKey(0).time;
    }
    for (int i = 0; i + 1 < n && lead + i < kMaxSegments; ++i)
    {
        SpanCoefficients(curve, i, i + 1, segments[lead + i]);
        segmentEnds[lead + i] = curve.GetKey(i + 1).time;
    }
    segmentCount = std::min(lead + n - 1, int(kMaxSegments));
    // The tail's zeroed higher coefficients make it flat. With room for them, keys at 0.2 and 0.8
    // give segments ending at 0.2, 0.8 and 1.01.
    if (curve.GetKey(n - 1).time != 1.0f && segmentCount < kMaxSegments)
    {
        segments[segmentCount][3] = curve.GetKey(n - 1).value;
        ++segmentCount;
    }
    // Replaces the final key's own time, or gives the tail its end, which was not set above.
    segmentEnds[segmentCount - 1] = 1.01f;
    for (int i = 0; i < segmentCount; ++i)
        for (float& coefficient : segments[i])
            coefficient *= scale;
}

// Rewrites the coefficients so that Cubic(u) * u is the integral from a segment's start: a, b, c,
// d become a/4, b/3, c/2, d. A second call would scale them again. For the ramp u, the linear
// coefficient 1 becomes 0.5 and the integral at u = 1 is 0.5.
void PolynomialCurve::Integrate()
{
    integrationCache[0] = 0.0f;
    float start = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        const float* c = segments[i];
        const float length = segmentEnds[i] - start;
        // Each entry is the total area before its segment. It is worked out from the plain
        // coefficients, so this loop has to finish before the next one rescales them.
        if (i + 1 < segmentCount)
            integrationCache[i + 1] = integrationCache[i] + (((c[0] / 4.0f * length + c[1] / 3.0f) * length + c[2] / 2.0f) * length + c[3]) * length;
        start = segmentEnds[i];
    }
    for (int i = 0; i < segmentCount; ++i)
    {
        segments[i][0] *= 0.25f;
        segments[i][1] *= 1.0f / 3.0f;
        segments[i][2] *= 0.5f;
    }
}

float PolynomialCurve::EvaluateIntegral(float t) const
{
    float start = 0.0f;
    int k = 0;
    // The last segment is never tested against its end, so it also takes every time beyond it.
    while (k + 1 < segmentCount && t > segmentEnds[k])
        start = segmentEnds[k++];
    const float u = t - start;
    return integrationCache[k] + Cubic(segments[k], u) * u;
}

// Divides by 4, 3 and 2 itself and so needs plain coefficients; a curve that already went through
// Integrate would be scaled twice. For the unit ramp at t = 0.5, m is 0.5, l is 0, and the result
// is 0.5 * 0.25 = 0.125.
float IntegrateOptimizedCurve(const OptimizedPolynomialCurve& curve, float t)
{
    const auto q = [](const float c[4], float u) { return ((c[0] / 4.0f * u + c[1] / 3.0f) * u + c[2] / 2.0f) * u + c[3]; };
    const float m = std::fmin(t, curve.splitTime);
    const float l = std::fmax(0.0f, t - curve.splitTime);
    return m * q(curve.segments[0], m) + l * q(curve.segments[1], l);
}

namespace
{
// Real roots of p0 u^3 + p1 u^2 + p2 u + p3 (the integrand of an integrated segment):
// the cubic's largest root by Cardano's or the trigonometric form in double precision
// and the two of the quadratic left after dividing it out; lower degrees when the
// leading coefficients are negligible.
int IntegrandRoots(const float p[4], float roots[3])
{
    int count = 0;
    const auto quadratic = [&roots, &count](float qa, float qb, float qc) {
        const float discriminant = qb * qb - 4.0f * qa * qc;
        // Written negated so that a NaN discriminant is rejected along with a negative one.
        if (!(discriminant >= 0.0f))
            return;
        const float root = std::sqrt(discriminant);
        roots[count++] = (root - qb) / (2.0f * qa);
        roots[count++] = (-root - qb) / (2.0f * qa);
    };
    if (std::fabs(p[0]) >= 1e-4f)
    {
        // Substituting u = w - a removes the square term and leaves w^3 + 3d w + 2c = 0. The sign
        // of e then tells the cases apart: positive means a single real root, otherwise all three
        // are real.
        const double a = double(p[1]) / double(p[0]) / 3.0;
        const double q1 = double(p[2]) / double(p[0]);
        const double q2 = double(p[3]) / double(p[0]);
        const double c = a * a * a - q1 * a / 2.0 + q2 / 2.0;
        const double d = q1 / 3.0 - a * a;
        const double e = c * c + d * d * d;
        double root = -a;
        if (e > 0.0)
        {
            const double g = std::cbrt(std::sqrt(e) - c);
            if (g != 0.0)
                root = -a - d / g + g;
        }
        else
        {
            const double base = std::sqrt(-d * d * d);
            if (base > 0.0)
            {
                // Rounding can push the ratio just outside -1..1, where acos gives NaN, hence the
                // clamp. h equals 2 * sqrt(-d), and the three angles give the three roots. When
                // base is 0 they coincide at -a, the value root already has.
                const double angle = std::acos(std::clamp(-c / base, -1.0, 1.0));
                const double h = std::cbrt(base) - d / std::cbrt(base);
                const double pi = 3.14159265358979323846;
                root = std::max(std::cos(angle / 3.0) * h, std::max(std::cos((angle + 2.0 * pi) / 3.0) * h, std::cos((angle + 4.0 * pi) / 3.0) * h)) - a;
            }
        }
        const float g = float(root);
        roots[count++] = g;
        // Synthetic division by (u - g). For u^3 - 6u^2 + 11u - 6 the largest root is 3, the
        // quotient is u^2 - 3u + 2, and its roots are 2 and 1.
        quadratic(p[0], p[0] * g + p[1], (p[0] * g + p[1]) * g + p[2]);
        return count;
    }
    if (std::fabs(p[1]) < 1e-5f)
    {
        // If the linear term is negligible too, the integrand is practically constant and no root
        // is reported; the segment's end then supplies the extreme.
        if (std::fabs(p[2]) > 1e-5f)
            roots[count++] = -p[3] / p[2];
        return count;
    }
    quadratic(p[1], p[2], p[3]);
    return count;
}

// Widens (min, max) by the integral at the stationary points inside start..end of an
// integrated segment and at its end.
template<typename Integral>
void WidenBySegmentIntegral(float& min, float& max, const float integrated[4], float start, float end, const Integral& integral)
{
    // Undoes the factors applied by Integrate to recover the integrand, whose zeros are the
    // stationary points of the integral.
    const float p[4] = {integrated[0] * 4.0f, integrated[1] * 3.0f, integrated[2] * 2.0f, integrated[3]};
    float roots[3];
    const int count = IntegrandRoots(p, roots);
    for (int i = 0; i < count; ++i)
    {
        const float time = start + roots[i];
        // Roots are relative to the segment's start and may lie outside it, where another
        // segment's cubic applies. The start itself needs no sample: it is the previous segment's
        // end, or time 0, which callers cover by starting the range at zero.
        if (start <= time && time < end)
            Widen(min, max, integral(time));
    }
    Widen(min, max, integral(end));
}

// Samples times 0.05 to 1 in steps of 0.05 instead of solving for extremes, so a peak between two
// samples is slightly underestimated. Time 0 is left to the caller's initial zero.
template<typename DoubleIntegral>
void WidenBySampledDoubleIntegral(float& min, float& max, const DoubleIntegral& integral)
{
    for (int i = 1; i <= 20; ++i)
        Widen(min, max, integral(float(i) * 0.05f));
}
}

// Needs no cache for the area of the first segment, because EvaluateIntegral recomputes it at the
// split. Run it once on freshly built coefficients.
void OptimizedPolynomialCurve::Integrate()
{
    for (float* segment : segments)
    {
        segment[0] *= 0.25f;
        segment[1] *= 1.0f / 3.0f;
        segment[2] *= 0.5f;
    }
}

// An alternative to Integrate, not a step after it: it starts from plain coefficients. Integrating
// u^3, u^2, u and 1 twice gives u^5/20, u^4/12, u^3/6 and u^2/2, so the evaluator multiplies the
// cubic by u twice.
void OptimizedPolynomialCurve::DoubleIntegrate()
{
    const float* c = segments[0];
    const float s = splitTime;
    // Taken before the loop below changes the coefficients it reads.
    segment0Integral = (((c[0] / 4.0f * s + c[1] / 3.0f) * s + c[2] / 2.0f) * s + c[3]) * s;
    for (float* segment : segments)
    {
        segment[0] *= 1.0f / 20.0f;
        segment[1] *= 1.0f / 12.0f;
        segment[2] *= 1.0f / 6.0f;
        segment[3] *= 0.5f;
    }
}

float OptimizedPolynomialCurve::EvaluateIntegral(float t) const
{
    // Before the split e is 0 and the second term vanishes; after it m stays at splitTime, so the
    // first term is the whole area of the first segment.
    const float m = std::fmin(t, splitTime);
    const float e = std::fmax(0.0f, t - splitTime);
    return Cubic(segments[0], m) * m + Cubic(segments[1], e) * e;
}

float OptimizedPolynomialCurve::EvaluateDoubleIntegral(float t) const
{
    const float m = std::fmin(t, splitTime);
    const float e = std::fmax(0.0f, t - splitTime);
    // The area gathered by the split keeps adding linearly for the rest of the time. For a
    // constant 1 split at 0.5, t = 1 gives 0.125 + 0.125 + 0.5 * 0.5 = 0.5.
    return Cubic(segments[0], m) * m * m + Cubic(segments[1], e) * e * e + segment0Integral * e;
}

// Call after Integrate. The range always includes 0, the integral's value at time 0.
void OptimizedPolynomialCurve::GetIntegralRange(float& min, float& max) const
{
    min = max = 0.0f;
    const auto integral = [this](float t) { return EvaluateIntegral(t); };
    WidenBySegmentIntegral(min, max, segments[0], 0.0f, splitTime, integral);
    // With the split at 1 this segment is empty: no root can pass the interval test, and only the
    // integral at 1 is added.
    WidenBySegmentIntegral(min, max, segments[1], splitTime, 1.0f, integral);
}

void OptimizedPolynomialCurve::GetDoubleIntegralRange(float& min, float& max) const
{
    min = max = 0.0f;
    WidenBySampledDoubleIntegral(min, max, [this](float t) { return EvaluateDoubleIntegral(t); });
}

void PolynomialCurve::DoubleIntegrate()
{
    // The running single integrals first, from the plain cubics.
    integrationCache[0] = 0.0f;
    float start = 0.0f;
    for (int i = 0; i + 1 < segmentCount; ++i)
    {
        const float* c = segments[i];
        const float length = segmentEnds[i] - start;
        integrationCache[i + 1] = integrationCache[i] + (((c[0] / 4.0f * length + c[1] / 3.0f) * length + c[2] / 2.0f) * length + c[3]) * length;
        start = segmentEnds[i];
    }
    // The order of the three loops matters: the single integrals need plain coefficients, while
    // the sums below use the doubly integrated ones.
    for (int i = 0; i < segmentCount; ++i)
    {
        segments[i][0] *= 1.0f / 20.0f;
        segments[i][1] *= 1.0f / 12.0f;
        segments[i][2] *= 1.0f / 6.0f;
        segments[i][3] *= 0.5f;
    }
    float sum = 0.0f;
    start = 0.0f;
    for (int j = 0; j < segmentCount; ++j)
    {
        // Holds the double integral at the segment's start. The next one adds this segment's own
        // part plus the earlier area carried over its length.
        doubleIntegrationCache[j] = sum;
        const float length = std::max(0.0f, segmentEnds[j] - start);
        sum += Cubic(segments[j], length) * length * length + integrationCache[j] * length;
        start = segmentEnds[j];
    }
}

float PolynomialCurve::EvaluateDoubleIntegral(float t) const
{
    float start = 0.0f;
    int k = 0;
    while (k + 1 < segmentCount && t > segmentEnds[k])
        start = segmentEnds[k++];
    const float u = t - start;
    return doubleIntegrationCache[k] + integrationCache[k] * u + Cubic(segments[k], u) * u * u;
}

// Call after Integrate. The last segment ends at 1.01, so the range also covers times slightly
// past 1.
void PolynomialCurve::GetIntegralRange(float& min, float& max) const
{
    min = max = 0.0f;
    const auto integral = [this](float t) { return EvaluateIntegral(t); };
    float start = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        WidenBySegmentIntegral(min, max, segments[i], start, segmentEnds[i], integral);
        start = segmentEnds[i];
    }
}

void PolynomialCurve::GetDoubleIntegralRange(float& min, float& max) const
{
    min = max = 0.0f;
    WidenBySampledDoubleIntegral(min, max, [this](float t) { return EvaluateDoubleIntegral(t); });
}

namespace
{
// Joins the ranges of both curves, which also bounds any blend between them. The pair must already
// have been integrated once or twice to match the flag.
template<typename Pair>
void PairRange(const Pair& pair, float& min, float& max, bool twice)
{
    float lo = 0.0f;
    float hi = 0.0f;
    if (twice)
    {
        pair.maxCurve.GetDoubleIntegralRange(min, max);
        pair.minCurve.GetDoubleIntegralRange(lo, hi);
    }
    else
    {
        pair.maxCurve.GetIntegralRange(min, max);
        pair.minCurve.GetIntegralRange(lo, hi);
    }
    min = std::min(min, lo);
    max = std::max(max, hi);
}
}

// Requires an optimized value, since the storage is used without a null check. The forms are
// copied, so integrating the pair leaves the stored ones plain. Outside two-curve mode both halves
// are equal, which lets the range code treat every pair alike.
void DualOptimizedPolynomialCurve::InitFromMinMaxCurve(const MinMaxCurve& value)
{
    maxCurve = value.GetMaxCurveStorage()->optimized;
    minCurve = value.GetMode() == kMinMaxCurveTwoCurves ? value.GetMinCurveStorage()->optimized : maxCurve;
}

void DualOptimizedPolynomialCurve::Integrate()
{
    maxCurve.Integrate();
    minCurve.Integrate();
}

void DualOptimizedPolynomialCurve::DoubleIntegrate()
{
    maxCurve.DoubleIntegrate();
    minCurve.DoubleIntegrate();
}

void DualOptimizedPolynomialCurve::GetIntegralRange(float& min, float& max) const
{
    PairRange(*this, min, max, false);
}

void DualOptimizedPolynomialCurve::GetDoubleIntegralRange(float& min, float& max) const
{
    PairRange(*this, min, max, true);
}

void DualPolynomialCurve::InitFromMinMaxCurve(const MinMaxCurve& value)
{
    // Missing storage stands for the flat default shape: an empty curve builds the
    // constant scalar.
    const AnimationCurve empty(kMemTempAlloc);
    const MinMaxCurveStorage* maxStorage = value.GetMaxCurveStorage();
    maxCurve.BuildFromCurve(maxStorage != nullptr ? maxStorage->curve : empty, value.GetScalar());
    const MinMaxCurveStorage* minStorage = value.GetMinCurveStorage();
    // Both curves are scaled by the same scalar; the min scalar plays no part in curve modes.
    if (value.GetMode() == kMinMaxCurveTwoCurves)
        minCurve.BuildFromCurve(minStorage != nullptr ? minStorage->curve : empty, value.GetScalar());
    else
        minCurve = maxCurve;
}

void DualPolynomialCurve::Integrate()
{
    maxCurve.Integrate();
    minCurve.Integrate();
}

void DualPolynomialCurve::DoubleIntegrate()
{
    maxCurve.DoubleIntegrate();
    minCurve.DoubleIntegrate();
}

void DualPolynomialCurve::GetIntegralRange(float& min, float& max) const
{
    PairRange(*this, min, max, false);
}

void DualPolynomialCurve::GetDoubleIntegralRange(float& min, float& max) const
{
    PairRange(*this, min, max, true);
}

// Extends the bounds passed in, so the caller must initialize them. An empty curve leaves them
// unchanged.
void GetCurveValueRange(float& min, float& max, const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return;
    Widen(min, max, curve.GetKey(0).value);
    for (int k = 0; k + 1 < n; ++k)
    {
        float c[4];
        SpanCoefficients(curve, k, k + 1, c);
        const float duration = curve.GetKey(k + 1).time - curve.GetKey(k).time;
        // Zeros of the derivative 3a t^2 + 2b t + c.
        const float qa = 3.0f * c[0];
        const float qb = 2.0f * c[1];
        float candidates[2];
        int count = 0;
        // A negligible cubic term leaves a linear derivative with one zero at most; dividing by 2
        // * qa would blow up here.
        if (std::fabs(qa) < 1e-5f)
        {
            if (std::fabs(qb) > 1e-5f)
                candidates[count++] = -c[2] / qb;
        }
        else
        {
            const float discriminant = qb * qb - 4.0f * qa * c[2];
            // A negative discriminant means the span has no turning point, so its two ends are
            // enough.
            if (discriminant >= 0.0f)
            {
                const float root = std::sqrt(discriminant);
                candidates[count++] = (root - qb) / (2.0f * qa);
                candidates[count++] = (-root - qb) / (2.0f * qa);
            }
        }
        // Candidates are in time since the span's first key, and those outside the span belong to
        // no visible part of the curve.
        for (int i = 0; i < count; ++i)
            if (candidates[i] >= 0.0f && candidates[i] < duration)
                Widen(min, max, Cubic(c, candidates[i]));
        Widen(min, max, Cubic(c, duration));
    }
}

MinMaxCurveStorage::MinMaxCurveStorage(MemoryLabel label)
    : curve(label)
    , optimized()
{
}

MinMaxCurve::MinMaxCurve(MemoryLabel label)
    : m_Label(label)
    , m_MinMaxState(kMinMaxCurveConstant)
    , m_Flags(0)
    , m_MinScalar(0.0f)
    , m_Scalar(0.0f)
    , m_MinCurve(nullptr)
    , m_MaxCurve(nullptr)
{
    // Reset tests both storage pointers, so they have to be null before it runs. Constant mode
    // allocates no storage.
    Reset(kMinMaxCurveConstant, 1.0f);
}

// Starts with null pointers so that the assignment allocates this copy's own storage under the
// label taken from other.
MinMaxCurve::MinMaxCurve(const MinMaxCurve& other)
    : m_Label(other.m_Label)
    , m_MinMaxState(kMinMaxCurveConstant)
    , m_Flags(0)
    , m_MinScalar(0.0f)
    , m_Scalar(0.0f)
    , m_MinCurve(nullptr)
    , m_MaxCurve(nullptr)
{
    *this = other;
}

// A null source leaves the destination alone. The baked form is copied with the keys, so the copy
// needs no rebuild.
void MinMaxCurve::CopyStorage(MinMaxCurveStorage*& destination, const MinMaxCurveStorage* source)
{
    if (source == nullptr)
        return;
    if (destination == nullptr)
        destination = AllocateStorage();
    AnimationCurve& curve = destination->curve;
    curve.Assign(source->curve.GetKeys().begin(), source->curve.GetKeys().end());
    curve.SetPreInfinityInternal(source->curve.GetPreInfinityInternal());
    curve.SetPostInfinityInternal(source->curve.GetPostInfinityInternal());
    curve.SetRotationOrder(source->curve.GetRotationOrder());
    destination->optimized = source->optimized;
}

MinMaxCurve& MinMaxCurve::operator=(const MinMaxCurve& other)
{
    // Without this, the curve would be asked to assign from its own key range.
    if (this == &other)
        return *this;
    // The label stays this value's own, and storage it already has is reused; a curve
    // the source lacks keeps this value's storage (the source's mode does not use it).
    m_MinMaxState = other.m_MinMaxState;
    m_Flags = other.m_Flags;
    m_MinScalar = other.m_MinScalar;
    m_Scalar = other.m_Scalar;
    CopyStorage(m_MinCurve, other.m_MinCurve);
    CopyStorage(m_MaxCurve, other.m_MaxCurve);
    return *this;
}

MinMaxCurve::~MinMaxCurve()
{
    FreeStorage(m_MinCurve);
    FreeStorage(m_MaxCurve);
}

// Built by placement new in labelled memory, so it must be released through FreeStorage, which
// runs the destructor by hand and frees under the same label.
MinMaxCurveStorage* MinMaxCurve::AllocateStorage() const
{
    void* memory = MallocWithLabel(sizeof(MinMaxCurveStorage), 16, m_Label);
    return new (memory) MinMaxCurveStorage(m_Label);
}

void MinMaxCurve::FreeStorage(MinMaxCurveStorage*& storage)
{
    if (storage == nullptr)
        return;
    // The key array frees itself under its own label (nothing when it does not own
    // its memory).
    storage->~MinMaxCurveStorage();
    FreeWithLabel(storage, m_Label);
    storage = nullptr;
}

// New storage gets a shape that means the same as having none: with scalar 3 the flat level 1
// evaluates to 3, just as a missing curve returns the scalar.
void MinMaxCurve::EnsureMaxCurve()
{
    if (m_MaxCurve != nullptr)
        return;
    m_MaxCurve = AllocateStorage();
    SetFlatMaxCurve();
}

void MinMaxCurve::EnsureMinCurve()
{
    if (m_MinCurve != nullptr)
        return;
    m_MinCurve = AllocateStorage();
    SetFlatMinCurve();
}

// Returns the live curve, creating it if needed. Edits do not update the baked form or the
// optimized flag; the caller has to run RebuildOptimizedCurves and store its result in the flag.
AnimationCurve& MinMaxCurve::EditMaxCurve()
{
    EnsureMaxCurve();
    return m_MaxCurve->curve;
}

AnimationCurve& MinMaxCurve::EditMinCurve()
{
    EnsureMinCurve();
    return m_MinCurve->curve;
}

void MinMaxCurve::SetFlatMaxCurve()
{
    SetFlatCurve(m_MaxCurve->curve, m_Scalar);
}

void MinMaxCurve::SetFlatMinCurve()
{
    SetFlatCurve(m_MinCurve->curve, m_MinScalar);
}

void MinMaxCurve::Reset(uint16_t mode, float value)
{
    SetOptimized(false);
    m_MinMaxState = mode;
    m_MinScalar = m_Scalar = value;
    // Existing storage is flattened rather than freed, so no old keys survive a later mode change.
    // The scalars must be set first because the flat level is derived from them.
    if (m_MinCurve != nullptr)
        SetFlatMinCurve();
    if (m_MaxCurve != nullptr)
        SetFlatMaxCurve();
    if (mode != kMinMaxCurveCurve && mode != kMinMaxCurveTwoCurves)
        return;
    EnsureMaxCurve();
    SetRampCurve(m_MaxCurve->curve);
    if (mode == kMinMaxCurveTwoCurves)
    {
        EnsureMinCurve();
        SetRampCurve(m_MinCurve->curve);
    }
    // The flag is set only if every curve the mode uses could be baked, since evaluation consults
    // one flag for both.
    bool optimized = m_MaxCurve->optimized.BuildFromCurve(m_MaxCurve->curve, m_Scalar);
    if (mode == kMinMaxCurveTwoCurves && optimized)
        optimized = m_MinCurve->optimized.BuildFromCurve(m_MinCurve->curve, m_Scalar);
    SetOptimized(optimized);
}

// Reports whether the curves in use could be baked, but leaves the optimized flag to the caller.
// Constant modes return false without touching storage.
bool MinMaxCurve::RebuildOptimizedCurves()
{
    if (m_MinMaxState == kMinMaxCurveConstant || m_MinMaxState == kMinMaxCurveTwoConstants)
        return false;
    EnsureMaxCurve();
    const bool result = m_MaxCurve->optimized.BuildFromCurve(m_MaxCurve->curve, m_Scalar);
    if (m_MinMaxState != kMinMaxCurveTwoCurves)
        return result;
    // Comes before the result test so that two-curve mode has both storages even when the max
    // curve does not fit.
    EnsureMinCurve();
    if (!result)
        return false;
    return m_MinCurve->optimized.BuildFromCurve(m_MinCurve->curve, m_Scalar);
}

bool MinMaxCurve::FitsPolynomialForm() const
{
    if (m_MinMaxState == kMinMaxCurveConstant || m_MinMaxState == kMinMaxCurveTwoConstants)
        return true;
    // Missing storage stands for the flat default shape, which always fits.
    if (m_MaxCurve != nullptr && PolynomialCurve::Validate(m_MaxCurve->curve) != 0)
        return false;
    if (m_MinMaxState == kMinMaxCurveTwoCurves && m_MinCurve != nullptr && PolynomialCurve::Validate(m_MinCurve->curve) != 0)
        return false;
    return true;
}

void MinMaxCurve::GetValueRange(float& min, float& max) const
{
    if (m_MinMaxState == kMinMaxCurveConstant)
    {
        // A single constant's range is stretched to include 0: 5 gives 0..5 and -5 gives -5..0.
        // Two constants give only the span between them.
        min = m_Scalar > 0.0f ? 0.0f : m_Scalar;
        max = m_Scalar > 0.0f ? m_Scalar : 0.0f;
        return;
    }
    if (m_MinMaxState == kMinMaxCurveTwoConstants)
    {
        min = m_Scalar > m_MinScalar ? m_MinScalar : m_Scalar;
        max = m_Scalar > m_MinScalar ? m_Scalar : m_MinScalar;
        return;
    }
    // Inverted bounds, so the first key value replaces both.
    min = INFINITY;
    max = -INFINITY;
    if (m_MaxCurve != nullptr)
        GetCurveValueRange(min, max, m_MaxCurve->curve);
    if (m_MinMaxState == kMinMaxCurveTwoCurves && m_MinCurve != nullptr)
        GetCurveValueRange(min, max, m_MinCurve->curve);
    // Not swapped for a negative scalar.
    min *= m_Scalar;
    max *= m_Scalar;
}

namespace
{
void IntegralRangeOfValue(const MinMaxCurve& value, float& min, float& max, bool twice)
{
    // Over a time of 1 a constant c integrates to c once and c/2 twice, so a constant 4 has the
    // double range 0..2.
    const float factor = twice ? 0.5f : 1.0f;
    if (value.GetMode() == kMinMaxCurveConstant)
    {
        const float c = value.GetScalar() * factor;
        min = c > 0.0f ? 0.0f : c;
        max = c > 0.0f ? c : 0.0f;
        return;
    }
    if (value.GetMode() == kMinMaxCurveTwoConstants)
    {
        const float a = value.GetMinScalar() * factor;
        const float b = value.GetScalar() * factor;
        min = std::min(a, b);
        max = std::max(a, b);
        return;
    }
    // The flag must be tested first: the optimized pair reads storage that a value without the
    // flag may lack, while the general pair below accepts missing storage.
    if (value.IsOptimized())
    {
        DualOptimizedPolynomialCurve pair;
        pair.InitFromMinMaxCurve(value);
        if (twice)
        {
            pair.DoubleIntegrate();
            pair.GetDoubleIntegralRange(min, max);
        }
        else
        {
            pair.Integrate();
            pair.GetIntegralRange(min, max);
        }
        return;
    }
    DualPolynomialCurve pair;
    pair.InitFromMinMaxCurve(value);
    if (twice)
    {
        pair.DoubleIntegrate();
        pair.GetDoubleIntegralRange(min, max);
    }
    else
    {
        pair.Integrate();
        pair.GetIntegralRange(min, max);
    }
}
}

void MinMaxCurve::GetIntegralRange(float& min, float& max) const
{
    IntegralRangeOfValue(*this, min, max, false);
}

void MinMaxCurve::GetDoubleIntegralRange(float& min, float& max) const
{
    IntegralRangeOfValue(*this, min, max, true);
}

// Finds the mapping x * scale + offset that takes lo..hi to 0..1. For 2..6 the scale is 0.25 and
// the offset -0.5.
void RangeToScaleOffset(float lo, float hi, float& scale, float& offset)
{
    if (std::fabs(hi - lo) > 1e-9f)
    {
        scale = 1.0f / (hi - lo);
        offset = -lo * scale;
        return;
    }
    // A range of no width cannot be divided by. These values still map lo to 0: for lo = 3, 3 * 3
    // - 9 = 0.
    scale = lo;
    offset = -lo * lo;
}

// r picks the point between the min and max results, from 0 to 1, and is ignored when only one
// applies.
float EvaluateMinMaxCurve(const MinMaxCurve& value, float t, float r)
{
    const uint16_t mode = value.GetMode();
    if (mode == kMinMaxCurveConstant)
        return value.GetScalar();
    if (mode == kMinMaxCurveTwoConstants)
        return Lerp(value.GetMinScalar(), value.GetScalar(), r);
    const MinMaxCurveStorage* maxCurve = value.GetMaxCurveStorage();
    if (maxCurve == nullptr)
        return value.GetScalar();
    // With the optimized forms every mode but 1 blends both (modes past the table
    // too); the full curves blend only in mode 2.
    const bool twoCurves = value.GetMinCurveStorage() != nullptr && (value.IsOptimized() ? mode != kMinMaxCurveCurve : mode == kMinMaxCurveTwoCurves);
    if (value.IsOptimized())
    {
        // The scalar is already part of the baked coefficients, so it is not applied here, unlike
        // for the full curves below.
        const float upper = maxCurve->optimized.Evaluate(t);
        return twoCurves ? Lerp(value.GetMinCurveStorage()->optimized.Evaluate(t), upper, r) : upper;
    }
    const float upper = EvaluateStorage(maxCurve, t, value.GetScalar());
    return twoCurves ? Lerp(EvaluateStorage(value.GetMinCurveStorage(), t, value.GetScalar()), upper, r) : upper;
}

void EvaluateMinMaxCurveX4(const MinMaxCurve& value, const float t[4], const float r[4], float out[4])
{
    const uint16_t mode = value.GetMode();
    const MinMaxCurveStorage* maxCurve = value.GetMaxCurveStorage();
    if (value.IsOptimized() && maxCurve != nullptr && mode != kMinMaxCurveConstant && mode != kMinMaxCurveTwoConstants)
    {
        // Writes out before t and r are read again for the min curve, so out must not overlap
        // either of them.
        maxCurve->optimized.EvaluateX4(t, out);
        const MinMaxCurveStorage* minCurve = value.GetMinCurveStorage();
        if (mode != kMinMaxCurveCurve && minCurve != nullptr)
        {
            float lower[4];
            minCurve->optimized.EvaluateX4(t, lower);
            for (int i = 0; i < 4; ++i)
                out[i] = Lerp(lower[i], out[i], r[i]);
        }
        return;
    }
    // Constants and full curves have no vector form and go through the scalar function lane by
    // lane.
    for (int i = 0; i < 4; ++i)
        out[i] = EvaluateMinMaxCurve(value, t[i], r[i]);
}

// Grows box in place. An inverted other, with min at infinity and max at minus infinity, changes
// nothing.
void EncapsulateMinMaxAABB(MinMaxAABB& box, const MinMaxAABB& other)
{
    // Written as "take other when it passes" so that a NaN in other keeps the box.
    for (int i = 0; i < 3; ++i)
    {
        if (other.min[i] < box.min[i])
            box.min[i] = other.min[i];
        if (other.max[i] > box.max[i])
            box.max[i] = other.max[i];
    }
}
