/*
 * Turns a list of positions into the vertices of a camera-facing or flat strip with rounded
 * corners and caps. BuildStripGeometry lays out one scratch block, has PrepareStripData fill it
 * with build-space points, lengths, ratios, normals and joins, and then StripEmitAll walks the
 * points and pushes vertex pairs through a moving cursor. PrepareStripDataX4 does the preparation
 * for up to four strips at once and mirrors the one-strip arithmetic step by step, so a change to
 * one form belongs in the other too. Normals must be final before joins are computed, and both
 * before anything is emitted.
 */
#include "Runtime/renderers/StripGeometry.h"

#include "Runtime/renderers/LineParameters.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{
constexpr float kStripPi = 3.14159265358979f;

inline float StripLength4Squared(const Vector4f& d)
{
    return d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
}

// The square root without the library's error handling (the inputs are never negative).
inline float StripSqrt(float value)
{
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(value)));
}

// A zero vector stays zero: the reciprocal square root estimate (capped at the largest
// float) refined by one Newton step.
inline Vector2f StripNormalize2(const Vector2f& v)
{
    const float lengthSquared = v.x * v.x + v.y * v.y;
    float r = std::min(_mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(lengthSquared))) * 0.9999998f, FLT_MAX);
    r = 0.5f * r * (3.0000002f - lengthSquared * r * r);
    return lengthSquared > 0.0f ? v * r : Vector2f(0.0f, 0.0f);
}

// Turns v counterclockwise by an angle in radians: (1, 0) turned by half of kStripPi gives about
// (0, 1).
inline Vector2f StripRotate(const Vector2f& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Vector2f(v.x * c - v.y * s, v.x * s + v.y * c);
}

// Keeps the sign and raises the magnitude to at least 0.01: -0.003 becomes -0.01 and 0 becomes
// 0.01. PrepareStripData uses it on the view vector, so no component of that vector can cancel out
// of the cross product.
inline float StripAwayFromZero(float value)
{
    return std::copysign(std::max(std::fabs(value), 0.01f), value);
}

// std::clamp, std::min and std::max on four lanes with the same answers, NaN and
// signed zeros included: comparisons and selections, not the min and max instructions.
inline __m128 StripSelect(__m128 mask, __m128 yes, __m128 no)
{
    // Each mask lane must be all ones or all zeros, as the comparisons produce; any other pattern
    // would mix the bits of the two values.
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
inline __m128 StripClampX4(__m128 v, __m128 low, __m128 high)
{
    // A NaN in v fails both comparisons and comes through unchanged.
    return StripSelect(_mm_cmplt_ps(v, low), low, StripSelect(_mm_cmplt_ps(high, v), high, v));
}
inline __m128 StripMaxX4(__m128 a, __m128 b)
{
    // With a NaN in either argument the comparison fails and a is returned, so swapping the
    // arguments changes the answer. Callers keep the order of the matching std::max call.
    return StripSelect(_mm_cmplt_ps(a, b), b, a);
}
inline __m128 StripMinX4(__m128 a, __m128 b)
{
    return StripSelect(_mm_cmplt_ps(b, a), b, a);
}

// Joins k to k + 3 of PrepareStripData from ratios k.., normals k + 1 .. k + 5.
void StripJoinsX4(const float* ratios, const Vector2f* normals, Vector2f* joins)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // Separates four consecutive Vector2f into a lane of x and a lane of y. It relies on a
    // Vector2f being two adjacent floats, since each load reads two of them.
    const auto split = [](const Vector2f* p, __m128& x, __m128& y) {
        const __m128 first = _mm_loadu_ps(&p[0].x), second = _mm_loadu_ps(&p[2].x);
        x = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        y = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    };
    __m128 ax, ay, bx, by;
    split(normals, ax, ay);
    // Shifting by one normal pairs each a with the b that follows it, so the call reads five
    // normals for four joins.
    split(normals + 1, bx, by);
    // Flipping the sign bit is the negation of the one-join form, zeros included; subtracting from
    // zero would give a different sign for a zero component.
    ax = _mm_xor_ps(ax, sign), ay = _mm_xor_ps(ay, sign);
    bx = _mm_xor_ps(bx, sign), by = _mm_xor_ps(by, sign);
    const __m128 s = StripClampX4(_mm_loadu_ps(ratios), zero, one);
    const __m128 limit = StripMaxX4(one, _mm_mul_ps(_mm_set1_ps(3.0f), s));
    const __m128 sumX = _mm_add_ps(ax, bx), sumY = _mm_add_ps(ay, by);
    const __m128 differenceX = _mm_sub_ps(ax, bx), differenceY = _mm_sub_ps(ay, by);
    const __m128 fifty = _mm_set1_ps(50.0f);
    const __m128 blend = StripMinX4(StripClampX4(_mm_mul_ps(fifty, _mm_add_ps(_mm_mul_ps(sumX, sumX), _mm_mul_ps(sumY, sumY))), zero, one),
        StripMaxX4(zero, _mm_mul_ps(fifty, _mm_add_ps(_mm_mul_ps(differenceX, differenceX), _mm_mul_ps(differenceY, differenceY)))));
    const __m128 steepest = _mm_set1_ps(100000.0f), steepestDown = _mm_set1_ps(-100000.0f);
    const __m128 m1 = StripClampX4(_mm_div_ps(ax, _mm_xor_ps(ay, sign)), steepestDown, steepest);
    const __m128 m2 = StripClampX4(_mm_div_ps(bx, _mm_xor_ps(by, sign)), steepestDown, steepest);
    // Lanes with nearly equal slopes, or with a NaN slope, fail this test. The meeting point is
    // still computed for them, possibly with a division by zero, but the selection further down
    // drops it and keeps a.
    const __m128 apart = _mm_cmpge_ps(_mm_andnot_ps(sign, _mm_sub_ps(m1, m2)), _mm_set1_ps(1e-5f));
    const __m128 c1 = _mm_sub_ps(ay, _mm_mul_ps(m1, ax));
    const __m128 c2 = _mm_sub_ps(by, _mm_mul_ps(m2, bx));
    const __m128 x = _mm_div_ps(_mm_sub_ps(c2, c1), _mm_sub_ps(m1, m2));
    const __m128 meetX = _mm_add_ps(ax, _mm_mul_ps(_mm_sub_ps(x, ax), blend));
    const __m128 meetY = _mm_add_ps(ay, _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(m1, x), c1), ay), blend));
    __m128 joinX = StripSelect(apart, meetX, ax), joinY = StripSelect(apart, meetY, ay);
    const __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(joinX, joinX), _mm_mul_ps(joinY, joinY));
    const __m128 tooLong = _mm_cmpgt_ps(lengthSquared, _mm_mul_ps(limit, limit));
    // Computed for all lanes, even where the length is zero, because only lanes marked too long
    // take the result.
    const __m128 shrink = _mm_div_ps(limit, _mm_sqrt_ps(lengthSquared));
    joinX = StripSelect(tooLong, _mm_mul_ps(joinX, shrink), joinX);
    joinY = StripSelect(tooLong, _mm_mul_ps(joinY, shrink), joinY);
    // Interleaves the two lanes back into x, y pairs: the low half holds the first two joins, the
    // high half the last two.
    _mm_storeu_ps(&joins[0].x, _mm_unpacklo_ps(joinX, joinY));
    _mm_storeu_ps(&joins[2].x, _mm_unpackhi_ps(joinX, joinY));
}

// The build-space point of a position (w kept for the strip's perspective tests).
inline Vector4f StripToBuildSpace(const Matrix4x4f& m, const Vector3f& p)
{
    // The matrix is read column by column, with the translation in m[12] to m[15]. No division by
    // w takes place.
    return Vector4f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]);
}

// The joins of prepared points, lengths, ratios and normals, and the counted length
// (at least 1e-6) four times.
void FinishStripData(StripBuildData& data, float total, float totalLength[4])
{
    const uint64_t count = data.count;
    // The joins four at a time while four whole ones remain, each lane the one-join
    // form's operations in its order; the rest one at a time.
    uint64_t k = 0;
    // The test on count guards the unsigned subtraction, which would wrap round for fewer than
    // three points. With nine points there are seven joins: this loop writes joins 0 to 3 and the
    // next one writes 4 to 6.
    if (count > 2)
        for (; k + 4 <= count - 2; k += 4)
            StripJoinsX4(data.ratios + k, data.normals + k + 1, data.joins + k);
    for (; count > 2 && k < count - 2; ++k)
    {
        // Join k belongs to point k + 1 and lies between the normals of the segments on either
        // side of that point. It is an offset in units of half the width, on the side opposite to
        // the normals; StripEmitter scales it.
        const float s = std::clamp(data.ratios[k], 0.0f, 1.0f);
        const Vector2f a = -data.normals[k + 1];
        const Vector2f b = -data.normals[k + 2];
        // The longest join allowed, in half widths. A ratio of 0.2 gives max(1, 0.6) = 1 and a
        // ratio of 1 gives 3, so short segments cannot throw out long spikes.
        const float limit = std::max(1.0f, 3.0f * s);
        const Vector2f sum = a + b;
        const Vector2f difference = a - b;
        // Falls to 0 both when the normals nearly agree, where the crossing is ill-conditioned,
        // and when they nearly oppose, where it runs off to infinity. For a = (1, 0) and b = (0,
        // 1) both squared lengths are 2, so the blend is 1 and the full crossing is used.
        const float blend = std::min(std::clamp(50.0f * (sum.x * sum.x + sum.y * sum.y), 0.0f, 1.0f),
            std::max(0.0f, 50.0f * (difference.x * difference.x + difference.y * difference.y)));
        // Each segment's offset edge passes through its offset point, perpendicular to it.
        const float m1 = std::clamp(a.x / -a.y, -100000.0f, 100000.0f);
        // A zero y gives an infinite slope, which the clamp makes finite. A zero normal gives 0 /
        // 0, a NaN that survives the clamp and fails the test below, so the join stays at a.
        const float m2 = std::clamp(b.x / -b.y, -100000.0f, 100000.0f);
        Vector2f join = a;
        if (std::fabs(m1 - m2) >= 1e-5f)
        {
            // Crosses the lines y = m1 * x + c1 and y = m2 * x + c2. With a = (1, 0) and b = (0,
            // 1), m1 is -100000, c1 is 100000, m2 is 0 and c2 is 1, so x is 0.99999 and the
            // crossing lies at about (1, 1), the outer corner of a right angle.
            const float c1 = a.y - m1 * a.x;
            const float c2 = b.y - m2 * b.x;
            const float x = (c2 - c1) / (m1 - m2);
            join = a + (Vector2f(x, m1 * x + c1) - a) * blend;
        }
        // The right-angle join above has a squared length of about 2: a limit of 1 scales it back
        // to length 1, while a limit of 3 leaves it alone.
        const float lengthSquared = join.x * join.x + join.y * join.y;
        if (lengthSquared > limit * limit)
            join = join * (limit / StripSqrt(lengthSquared));
        data.joins[k] = join;
    }

    // StripEmitAll divides by this total, so a strip whose points all coincide gets 0 / 1e-6 = 0
    // as its texture coordinate instead of a NaN.
    total = std::max(total, 1e-6f);
    for (int i = 0; i < 4; ++i)
        totalLength[i] = total;
}

// Moves a point only in the build-space xy plane; z and w stay, and Corner and Cap still read the
// sign of the original z.
inline Vector4f StripOffset(const Vector4f& p, const Vector2f& offset)
{
    return Vector4f(p.x + offset.x, p.y + offset.y, p.z, p.w);
}

// A stored NaN gives 0 (the comparisons fail), out-of-range values clamp.
inline uint8_t StripChannelToByte(float value)
{
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // Adding a half rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128, and 1 becomes 255.
    return uint8_t(clamped * 255.0f + 0.5f);
}

// The gradient at t in 0..1, on its stored 16-bit key times, packed R | G << 8 | B << 16
// | A << 24.
uint32_t StripEvaluateColor(const Gradient& gradient, float t)
{
    // With fewer than two colour keys the colour stays white, and with fewer than two alpha keys
    // the alpha stays 1. The two are decided independently.
    float rgb[3] = { 1.0f, 1.0f, 1.0f };
    float alpha = 1.0f;
    const float tt = t * 65535.0f;
    const bool blend = gradient.GetMode() == Gradient::kModeBlend;

    const int colorCount = gradient.GetColorKeyCount();
    if (colorCount >= 2)
    {
        // Outside the key range the end key's value holds, because the time is clamped to the
        // first and last key times.
        const float time = std::clamp(tt, float(gradient.GetColorTime(0)), float(gradient.GetColorTime(colorCount - 1)));
        // Finds the first key at or after the time. Blending starts at 1 so that key j - 1 exists.
        // With keys at 0, 32768 and 65535, t = 0.25 is time 16383.75 and gives j = 1: blending
        // mixes keys 0 and 1 about half and half, the other mode takes key 1 whole.
        int j = blend ? 1 : 0;
        while (j < colorCount - 1 && float(gradient.GetColorTime(j)) < time)
            ++j;
        const ColorRGBA& key = gradient.GetKey(j);
        if (blend)
        {
            const ColorRGBA& previous = gradient.GetKey(j - 1);
            const float t0 = float(gradient.GetColorTime(j - 1));
            // Two keys stored at the same time would divide by zero, hence the floor on the
            // distance; the cap at 1 then keeps the result from overshooting the later key.
            const float f = std::min((time - t0) / std::max(float(gradient.GetColorTime(j)) - t0, 1e-6f), 1.0f);
            rgb[0] = previous.r + (key.r - previous.r) * f;
            rgb[1] = previous.g + (key.g - previous.g) * f;
            rgb[2] = previous.b + (key.b - previous.b) * f;
        }
        else
        {
            rgb[0] = key.r;
            rgb[1] = key.g;
            rgb[2] = key.b;
        }
    }
    const int alphaCount = gradient.GetAlphaKeyCount();
    if (alphaCount >= 2)
    {
        // The same search on the alpha keys' own times and count. Key j carries both the j-th
        // colour and the j-th alpha, which need not belong to the same time.
        const float time = std::clamp(tt, float(gradient.GetAlphaTime(0)), float(gradient.GetAlphaTime(alphaCount - 1)));
        int j = blend ? 1 : 0;
        while (j < alphaCount - 1 && float(gradient.GetAlphaTime(j)) < time)
            ++j;
        if (blend)
        {
            const float a0 = gradient.GetKey(j - 1).a;
            const float t0 = float(gradient.GetAlphaTime(j - 1));
            const float f = std::min((time - t0) / std::max(float(gradient.GetAlphaTime(j)) - t0, 1e-6f), 1.0f);
            alpha = a0 + (gradient.GetKey(j).a - a0) * f;
        }
        else
        {
            alpha = gradient.GetKey(j).a;
        }
    }
    return uint32_t(StripChannelToByte(rgb[0])) | uint32_t(StripChannelToByte(rgb[1])) << 8 | uint32_t(StripChannelToByte(rgb[2])) << 16 |
        uint32_t(StripChannelToByte(alpha)) << 24;
}

// Declared ahead of its body because the writers below take it by reference while its methods call
// those writers. That closes a path in which Point reaches Corner and Cap through the free
// functions.
template<bool Lit>
struct StripEmitter;

// The per-point writers: the plain ones write vertices without lighting data, their
// WithLighting twins the lit vertices; a twin differs from its partner only in that.
void EmitStripPoint(StripEmitter<false>& emitter, uint64_t i, uint32_t color, float u, float halfWidth);
void EmitStripCorner(StripEmitter<false>& emitter, uint64_t i, uint32_t color, float u, float halfWidth);
void EmitStripCap(StripEmitter<false>& emitter, const Vector4f& p, const Vector2f& direction, uint32_t color, float u, float halfWidth,
    bool endCap);
void EmitStripPointWithLighting(StripEmitter<true>& emitter, uint64_t i, uint32_t color, float u, float halfWidth);
void EmitStripCornerWithLighting(StripEmitter<true>& emitter, uint64_t i, uint32_t color, float u, float halfWidth);
void EmitStripCapWithLighting(StripEmitter<true>& emitter, const Vector4f& p, const Vector2f& direction, uint32_t color, float u,
    float halfWidth, bool endCap);

// The writers' shared bodies, over one vertex writer: the plain and the lit strip
// differ only in it.
template<bool Lit>
struct StripEmitter
{
    const StripBuildData& data;
    const Matrix4x4f& output;
    // The byte where the next vertex goes. Each push advances it by one stride, so the order of
    // the pushes is the order of the vertices in the strip. Nothing here checks for the end of the
    // buffer.
    uint8_t* cursor;

    // The direction reaches only the lit vertex, where it gives the tangent; the plain vertex
    // drops it.
    void Push(const Vector4f& position, uint32_t color, float u, const Vector2f& direction, float v)
    {
        if constexpr (Lit)
            PushStripVertexWithLighting(cursor, output, position, color, u, direction, v);
        else
            PushStripVertex(cursor, output, position, color, u, v);
    }

    // The rounded join at interior point i.
    void Corner(uint64_t i, uint32_t color, float u, float halfWidth)
    {
        // Must be above zero, as the turn is divided by it; Point calls this only in that case.
        // The loop writes n + 1 pairs.
        const int32_t n = data.cornerVertices;
        const Vector4f& p = data.positions[i];
        const Vector2f& n0 = data.normals[i];
        const Vector2f& n1 = data.normals[i + 1];
        // The signed turn between the two segment normals. The difference of two angles can leave
        // the half-turn range, so it is wrapped back: from 170 to -170 degrees gives -340, which
        // becomes a turn of 20.
        float delta = std::atan2(n1.y, n1.x) - std::atan2(n0.y, n0.x);
        if (delta < -kStripPi)
            delta += 2.0f * kStripPi;
        else if (delta > kStripPi)
            delta -= 2.0f * kStripPi;
        const float step = delta / float(n);
        // Chooses the inside of the bend. The inner vertex stays at the join there while the outer
        // one swings round it. Points with positive z see the turn mirrored, so the side flips.
        float side = delta < 0.0f ? 1.0f : -1.0f;
        if (p.z > 0.0f)
            side = -side;
        const Vector4f inner = StripOffset(p, data.joins[i - 1] * (side * halfWidth));
        // Twice the half width, so the outer vertex sits a full strip width from the inner one.
        // The sign also tells which of the two comes first below.
        const float outerScale = 2.0f * side * halfWidth;
        // A closed strip's first point writes only the last pair of its join; the whole
        // fan of that corner is written where the loop closes.
        const int32_t first = data.loop && i == 1 ? n : 0;
        for (int32_t k = first; k <= n; ++k)
        {
            const Vector4f outer = StripOffset(inner, StripRotate(n0, float(k) * step) * outerScale);
            // Keeps the vertex with v = 1 on the same side of the strip whichever way it bends;
            // otherwise the strip would twist at a change of direction.
            const Vector4f& a = outerScale < 0.0f ? outer : inner;
            const Vector4f& b = outerScale < 0.0f ? inner : outer;
            const Vector2f direction(b.x - a.x, b.y - a.y);
            Push(a, color, u, direction, 1.0f);
            Push(b, color, u, direction, 0.0f);
        }
    }

    // A half-disc fan of rim and centre vertices.
    void Cap(const Vector4f& p, const Vector2f& direction, uint32_t color, float u, float halfWidth, bool endCap)
    {
        // With three cap vertices n is 4 and five pairs are written, ten vertices for one cap.
        // CalculateStripVertexCount counts on this.
        const int32_t n = data.capVertices + 1;
        // Selects the half circle that bulges away from the strip, and the matching order within
        // each pair. The start and end caps need opposite choices, and so do points on either side
        // of z = 0.
        const bool flip = endCap ? p.z <= 0.0f : p.z > 0.0f;
        for (int32_t k = 0; k <= n; ++k)
        {
            float angle = float(k) * kStripPi / float(n);
            if (flip)
                angle = -angle;
            const Vector4f rim = StripOffset(p, StripRotate(direction, angle) * halfWidth);
            // The rim runs from v = 0 at the direction's end to v = 1 at the opposite end, and the
            // centre stays at 0.5. These ends agree with the v of the strip's own edge vertices,
            // so cap and body meet without a jump.
            const float v = float(k) / float(n);
            if (flip)
            {
                Push(p, color, u, direction, 0.5f);
                Push(rim, color, u, direction, v);
            }
            else
            {
                Push(rim, color, u, direction, v);
                Push(p, color, u, direction, 0.5f);
            }
        }
    }

    void EmitCorner(uint64_t i, uint32_t color, float u, float halfWidth)
    {
        if constexpr (Lit)
            EmitStripCornerWithLighting(*this, i, color, u, halfWidth);
        else
            EmitStripCorner(*this, i, color, u, halfWidth);
    }
    void EmitCap(const Vector4f& p, const Vector2f& direction, uint32_t color, float u, float halfWidth, bool endCap)
    {
        if constexpr (Lit)
            EmitStripCapWithLighting(*this, p, direction, color, u, halfWidth, endCap);
        else
            EmitStripCap(*this, p, direction, color, u, halfWidth, endCap);
    }

    // One point of the strip.
    void Point(uint64_t i, uint32_t color, float u, float halfWidth)
    {
        const uint64_t last = data.count - 1;
        const Vector4f& p = data.positions[i];
        // Normal i belongs to the segment ending at point i, so point i takes the normal of the
        // segment that leaves it. The last point has none and uses its own.
        const Vector2f& direction = data.normals[std::min(i + 1, last)];
        if (i != 0 && i < last)
        {
            if (data.cornerVertices > 0)
            {
                EmitCorner(i, color, u, halfWidth);
                return;
            }
            // Joins exist only for interior points, so point i uses entry i - 1. They already lie
            // on the side opposite to the normals, which puts v = 1 on the same edge as at the end
            // points below.
            const Vector2f join = data.joins[i - 1] * halfWidth;
            Push(StripOffset(p, join), color, u, direction, 1.0f);
            Push(StripOffset(p, -join), color, u, direction, 0.0f);
            return;
        }
        // The start cap goes before the end pair and the end cap after it, so the vertices run
        // along the strip in one continuous order.
        if (i == 0 && data.capVertices > 0)
            EmitCap(p, direction, color, u, halfWidth, false);
        const Vector2f side = direction * halfWidth;
        Push(StripOffset(p, -side), color, u, direction, 1.0f);
        Push(StripOffset(p, side), color, u, direction, 0.0f);
        if (i == last && data.capVertices > 0)
            EmitCap(p, direction, color, u, halfWidth, true);
    }
};

void EmitStripPoint(StripEmitter<false>& emitter, uint64_t i, uint32_t color, float u, float halfWidth)
{
    emitter.Point(i, color, u, halfWidth);
}

void EmitStripCorner(StripEmitter<false>& emitter, uint64_t i, uint32_t color, float u, float halfWidth)
{
    emitter.Corner(i, color, u, halfWidth);
}

void EmitStripCap(StripEmitter<false>& emitter, const Vector4f& p, const Vector2f& direction, uint32_t color, float u, float halfWidth,
    bool endCap)
{
    emitter.Cap(p, direction, color, u, halfWidth, endCap);
}

void EmitStripPointWithLighting(StripEmitter<true>& emitter, uint64_t i, uint32_t color, float u, float halfWidth)
{
    emitter.Point(i, color, u, halfWidth);
}

void EmitStripCornerWithLighting(StripEmitter<true>& emitter, uint64_t i, uint32_t color, float u, float halfWidth)
{
    emitter.Corner(i, color, u, halfWidth);
}

void EmitStripCapWithLighting(StripEmitter<true>& emitter, const Vector4f& p, const Vector2f& direction, uint32_t color, float u,
    float halfWidth, bool endCap)
{
    emitter.Cap(p, direction, color, u, halfWidth, endCap);
}

template<bool Lit>
void StripEmitAll(uint8_t* vertices, const StripBuildData& data, const LineParameters& params, const Matrix4x4f& output, float total)
{
    // Aggregate initialisation follows the order of the emitter's fields: data, matrix, cursor.
    StripEmitter<Lit> emitter{ data, output, vertices };
    // A closed strip's working list has an extra point at each end that only supplies neighbours.
    // Skipping both makes every emitted point an interior one with a join.
    const uint64_t begin = data.loop ? 1 : 0;
    const uint64_t end = data.loop ? data.count - 1 : data.count;
    const float lastIndex = float(data.count - 1);
    int32_t mode = params.textureMode;
    // A stored mode outside the known range falls back to stretching.
    if (mode < LineParameters::kTextureStretch || mode > LineParameters::kTextureRepeatPerSegment)
        mode = LineParameters::kTextureStretch;
    AnimationCurve::Cache widthCache;
    float accumulated = 0.0f;
    for (uint64_t i = begin; i < end; ++i)
    {
        float u;
        float texture;
        // Relies on the enumerators' order: modes up to tiling go by distance, later ones by point
        // index. With lengths 0, 1 and 3 and a total of 4, u runs 0, 0.25, 1, while tiling gives
        // 0, 1, 4.
        if (mode <= LineParameters::kTextureTile)
        {
            accumulated += data.lengths[i];
            u = accumulated / total;
            texture = mode == LineParameters::kTextureTile ? u * total : u;
        }
        else
        {
            u = float(i) / lastIndex;
            // Multiplying back by the last index yields the point index itself, so the texture
            // advances by one per segment.
            texture = mode == LineParameters::kTextureRepeatPerSegment ? u * lastIndex : u;
        }
        // Only the width curve and the gradient see the clamped value; the texture coordinate
        // keeps the unclamped one.
        const float t = std::clamp(u, 0.0f, 1.0f);
        const float halfWidth = params.widthCurve.Evaluate(t, &widthCache) * params.widthMultiplier * 0.5f;
        const uint32_t color = StripEvaluateColor(params.colorGradient, t);
        if constexpr (Lit)
            EmitStripPointWithLighting(emitter, i, color, texture, halfWidth);
        else
            EmitStripPoint(emitter, i, color, texture, halfWidth);
    }
}

// The alignment must be a power of two for the mask to work: 100 aligned to 16 gives 112, and 112
// stays 112.
inline size_t StripAlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}
} // namespace

// Must agree with what StripEmitter pushes. Here positions counts the distinct points of a closed
// strip, without the repeated ones of the working list.
uint64_t CalculateStripVertexCount(uint64_t positions, int32_t cornerVertices, int32_t capVertices, bool loop)
{
    const uint64_t corners = uint64_t(std::clamp(cornerVertices, int32_t(0), LineParameters::kMaxRoundVertices));
    const uint64_t caps = uint64_t(std::clamp(capVertices, int32_t(0), LineParameters::kMaxRoundVertices));
    // The corner where the loop closes is written in full once and as a single pair once. Four
    // points with two corner vertices give 2 * 5 + 2 * 2 * 4 = 26.
    if (loop)
        return 2 * (positions + 1) + 2 * corners * positions;
    // Only interior points have corners, and the test keeps the unsigned positions - 2 from
    // wrapping. Four points with two corner vertices give 8 + 8 = 16; three cap vertices add 20
    // more, ten for each end.
    uint64_t count = 2 * positions + (positions >= 2 ? 2 * corners * (positions - 2) : 0);
    if (caps > 0)
        count += 4 * caps + 8;
    return count;
}

void PushStripVertex(uint8_t*& cursor, const Matrix4x4f& m, const Vector4f& p, uint32_t color, float u, float v)
{
    // Applies the output matrix as an affine one: the point's w is ignored and no division is
    // made.
    const float out[3] = { m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] };
    const float uv[2] = { u, v };
    // Bytes 0 to 11 hold the position, 12 to 15 the colour and 16 to 23 the texture coordinate.
    // Copying bytes avoids any demand on the cursor's alignment.
    std::memcpy(cursor, out, 12);
    std::memcpy(cursor + 12, &color, 4);
    std::memcpy(cursor + 16, uv, 8);
    cursor += kStripVertexStride;
}

void PushStripVertexWithLighting(uint8_t*& cursor, const Matrix4x4f& m, const Vector4f& p, uint32_t color, float u,
    const Vector2f& direction, float v)
{
    // The last three floats are the matrix's third column, the build-space z axis, used as the
    // normal of every vertex without being normalised.
    const float out[6] = { m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
        m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], m[8], m[9], m[10] };
    const float uv[2] = { u, v };
    // The matrix applied to (direction.y, -direction.x, 0), which is at right angles to the
    // direction across the strip and so runs along it. It is not normalised. A direction of (0, 1)
    // gives the matrix's first column.
    const float tangent[4] = { m[0] * direction.y - m[4] * direction.x, m[1] * direction.y - m[5] * direction.x,
        m[2] * direction.y - m[6] * direction.x, 1.0f };
    // Position and normal fill bytes 0 to 23, the colour starts at 24, the texture coordinate at
    // 28 and the tangent at 36, ending at 52.
    std::memcpy(cursor, out, 24);
    std::memcpy(cursor + 24, &color, 4);
    std::memcpy(cursor + 28, uv, 8);
    std::memcpy(cursor + 36, tangent, 16);
    cursor += kStripLitVertexStride;
}

// Expects data with its arrays, count, alignment and loop flag already set, and fills the arrays.
// It reads count positions for an open strip but only count - 3 for a closed one, whose other
// three points are copies.
void PrepareStripData(StripBuildData& data, float totalLength[4], const Matrix4x4f& m, const Vector3f* positions, float widthMultiplier)
{
    const uint64_t count = data.count;
    Vector4f* points = data.positions;
    auto toBuildSpace = [&m](const Vector3f& p) { return StripToBuildSpace(m, p); };
    if (data.loop)
    {
        // Working list: last, p0 .. p(n-1), p0, p1.
        for (uint64_t i = 0; i + 3 < count; ++i)
            points[i + 1] = toBuildSpace(positions[i]);
        // The copies come after the loop because they read points it has just written. For four
        // distinct points count is 7 and the list becomes p3, p0, p1, p2, p3, p0, p1.
        points[0] = points[count - 3];
        points[count - 2] = points[1];
        points[count - 1] = points[2];
    }
    else
    {
        for (uint64_t i = 0; i < count; ++i)
            points[i] = toBuildSpace(positions[i]);
    }

    const float inverseDoubleWidth = 1.0f / (2.0f * widthMultiplier);
    const bool transformPlane = data.alignment != LineParameters::kAlignmentView;
    float total = 0.0f;
    Vector4f lastDirection(1.0f, 0.0f, 0.0f, 0.0f);
    for (uint64_t i = 0; i < count; ++i)
    {
        // Point 0 has no segment before it and shares the one ending at point 1, so it gets a
        // normal as well.
        const uint64_t j = std::max<uint64_t>(i, 1);
        Vector4f d = points[j - 1] - points[j];
        const float segmentLength = StripSqrt(StripLength4Squared(d));
        // Leaves out segments that would be counted twice. In a closed list of seven points only
        // entries 2 to 5 count: p0 to p1, p1 to p2, p2 to p3 and p3 to p0.
        const bool counted = data.loop ? (i >= 2 && i + 2 <= count) : i != 0;
        data.lengths[i] = counted ? segmentLength : 0.0f;
        if (counted)
            total += segmentLength;
        // The xy length measured against twice the width: a length of 0.5 at width 1 gives 0.25.
        // It drives both the pull below and the join limit.
        data.ratios[i] = StripSqrt(d.x * d.x + d.y * d.y) * inverseDoubleWidth;

        // A degenerate segment borrows the next one's direction, else the last good one.
        if (StripLength4Squared(d) < 1e-6f)
        {
            if (j + 1 < count)
                d = points[j] - points[j + 1];
            if (StripLength4Squared(d) < 1e-6f)
                d = lastDirection;
        }
        // Saved before the plane branch clears z, so a later degenerate segment inherits the full
        // direction.
        lastDirection = d;

        Vector4f view = points[i];
        if (transformPlane)
        {
            // With view z at -1 and d.z at 0 the cross product below reduces to (d.y, -d.x), a
            // plain perpendicular that does not depend on where the point is.
            view = Vector4f(view.x, view.y, -1.0f, 1.0f);
            d.z = 0.0f;
        }
        view.x = StripAwayFromZero(view.x);
        view.y = StripAwayFromZero(view.y);
        view.z = StripAwayFromZero(view.z);
        // The x and y of the cross product of view vector and segment. Point coordinates serve as
        // the view vector, which puts the eye at the build-space origin.
        data.normals[i] = StripNormalize2(Vector2f(view.y * d.z - view.z * d.y, view.z * d.x - view.x * d.z));

        // Segments shorter than the width pull the two normals towards their mean.
        if (segmentLength < 2.0f * widthMultiplier && i != 0 && (!data.loop || i + 2 < count))
        {
            // A ratio of 0.5 or less gives f = 0 and both normals become the mean; 0.75 gives 0.5,
            // halfway there; 1 leaves them as they were. The earlier normal may already have been
            // pulled by the segment before, so the points have to be handled in order.
            const float f = 2.0f * std::max(data.ratios[i] - 0.5f, 0.0f);
            const Vector2f mean = (data.normals[i - 1] + data.normals[i]) * 0.5f;
            data.normals[i - 1] = StripNormalize2(mean + (data.normals[i - 1] - mean) * f);
            data.normals[i] = StripNormalize2(mean + (data.normals[i] - mean) * f);
        }
    }

    // Joins wait until here because each step of the loop may still change the normal before it.
    FinishStripData(data, total, totalLength);
}

namespace
{
// x, y, z and w of four points, one per lane.
struct StripLanes4
{
    __m128 x, y, z, w;
};

inline __m128 StripLength4SquaredX4(const StripLanes4& d)
{
    // Sums in the same order as StripLength4Squared, which keeps the rounding the same.
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d.x, d.x), _mm_mul_ps(d.y, d.y)), _mm_mul_ps(d.z, d.z)), _mm_mul_ps(d.w, d.w));
}

inline StripLanes4 StripSelectLanes(__m128 mask, const StripLanes4& yes, const StripLanes4& no)
{
    return StripLanes4 { StripSelect(mask, yes.x, no.x), StripSelect(mask, yes.y, no.y), StripSelect(mask, yes.z, no.z), StripSelect(mask, yes.w, no.w) };
}

// StripNormalize2 on four lanes.
inline void StripNormalize2X4(__m128& x, __m128& y)
{
    const __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
    __m128 r = StripMinX4(_mm_mul_ps(_mm_rsqrt_ps(lengthSquared), _mm_set1_ps(0.9999998f)), _mm_set1_ps(FLT_MAX));
    r = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r), _mm_sub_ps(_mm_set1_ps(3.0000002f), _mm_mul_ps(_mm_mul_ps(lengthSquared, r), r)));
    // In a lane of length zero the product of x and r can be a NaN; the mask turns it into zero.
    const __m128 positive = _mm_cmpgt_ps(lengthSquared, _mm_setzero_ps());
    x = _mm_and_ps(positive, _mm_mul_ps(x, r));
    y = _mm_and_ps(positive, _mm_mul_ps(y, r));
}

// StripAwayFromZero on four lanes.
inline __m128 StripAwayFromZeroX4(__m128 v)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Works on the magnitude with the sign bit cleared and then puts the original sign back, so -0
    // gives -0.01.
    return _mm_or_ps(_mm_andnot_ps(sign, StripMaxX4(_mm_andnot_ps(sign, v), _mm_set1_ps(0.01f))), _mm_and_ps(sign, v));
}
} // namespace

void PrepareStripDataX4(StripBuildData* const data[4], float totalLength[4], const Matrix4x4f& m, const Vector3f* const positions[4],
    const float widthMultipliers[4])
{
    // The four-lane form covers open strips of at least two points sharing one alignment;
    // anything else takes the one-strip form lane by lane.
    int32_t alignment = -1;
    // Null lanes are skipped and do not rule out the four-lane form. The first lane present sets
    // the alignment that the others have to match.
    bool fourWide = true;
    for (int k = 0; k < 4; ++k)
    {
        if (data[k] == nullptr)
            continue;
        fourWide = fourWide && !data[k]->loop && data[k]->count >= 2 && (alignment < 0 || data[k]->alignment == alignment);
        alignment = data[k]->alignment;
    }
    if (!fourWide)
    {
        for (int k = 0; k < 4; ++k)
        {
            if (data[k] == nullptr)
                continue;
            float total[4];
            PrepareStripData(*data[k], total, m, positions[k], widthMultipliers[k]);
            // The total comes back four times, so one entry is enough. The entry of a null lane is
            // left untouched.
            totalLength[k] = total[0];
        }
        return;
    }

    // Absent lanes read two points of their own and write nothing.
    const Vector3f idle[2] = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f) };
    const Vector3f* inputs[4];
    uint64_t counts[4];
    uint64_t longest = 0;
    alignas(16) float inverseDoubleWidth[4], doubleWidth[4];
    for (int k = 0; k < 4; ++k)
    {
        // Harmless defaults for an absent lane: a double width of 0 means no length can fall below
        // it, and a count of 0 blocks every store through its null pointer.
        inverseDoubleWidth[k] = 1.0f;
        doubleWidth[k] = 0.0f;
        inputs[k] = idle;
        counts[k] = 0;
        if (data[k] == nullptr)
            continue;
        inputs[k] = positions[k];
        counts[k] = data[k]->count;
        longest = std::max(longest, data[k]->count);
        inverseDoubleWidth[k] = 1.0f / (2.0f * widthMultipliers[k]);
        doubleWidth[k] = 2.0f * widthMultipliers[k];
    }

    // Build-space points of each lane at its own index (StripToBuildSpace's operations
    // in its order), taken straight from the positions, and stored where the lane has
    // such a point.
    const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]), m3 = _mm_set1_ps(m[3]);
    const __m128 m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]), m6 = _mm_set1_ps(m[6]), m7 = _mm_set1_ps(m[7]);
    const __m128 m8 = _mm_set1_ps(m[8]), m9 = _mm_set1_ps(m[9]), m10 = _mm_set1_ps(m[10]), m11 = _mm_set1_ps(m[11]);
    const __m128 m12 = _mm_set1_ps(m[12]), m13 = _mm_set1_ps(m[13]), m14 = _mm_set1_ps(m[14]), m15 = _mm_set1_ps(m[15]);
    // Gathers one position per lane, each at its own index, transforms them together, and
    // transposes the result from one register per component to one per point for storing. The
    // caller gets the untransposed lanes.
    const auto buildPoints = [&](const uint64_t at[4]) {
        const Vector3f& a = inputs[0][at[0]];
        const Vector3f& b = inputs[1][at[1]];
        const Vector3f& c = inputs[2][at[2]];
        const Vector3f& e = inputs[3][at[3]];
        const __m128 x = _mm_setr_ps(a.x, b.x, c.x, e.x), y = _mm_setr_ps(a.y, b.y, c.y, e.y), z = _mm_setr_ps(a.z, b.z, c.z, e.z);
        const auto row = [&](__m128 cx, __m128 cy, __m128 cz, __m128 ct) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, x), _mm_mul_ps(cy, y)), _mm_mul_ps(cz, z)), ct);
        };
        StripLanes4 out { row(m0, m4, m8, m12), row(m1, m5, m9, m13), row(m2, m6, m10, m14), row(m3, m7, m11, m15) };
        __m128 p0 = out.x, p1 = out.y, p2 = out.z, p3 = out.w;
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 lanes[4] = { p0, p1, p2, p3 };
        for (int k = 0; k < 4; ++k)
            if (at[k] < counts[k])
                _mm_storeu_ps(&data[k]->positions[at[k]].x, lanes[k]);
        return out;
    };

    const bool transformPlane = alignment != LineParameters::kAlignmentView;
    const __m128 inverseWidths = _mm_load_ps(inverseDoubleWidth), doubleWidths = _mm_load_ps(doubleWidth);
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f), tiny = _mm_set1_ps(1e-6f);
    __m128 total = zero;
    StripLanes4 lastDirection { _mm_set1_ps(1.0f), zero, zero, zero };
    __m128 previousX = zero, previousY = zero;
    // Points j - 1 and j of the segment ending at point j = max(i, 1).
    const uint64_t first[4] = { 0, 0, 0, 0 }, second[4] = { 1, 1, 1, 1 };
    // Passes 0 and 1 both work on the segment between points 0 and 1, so these two are built ahead
    // and the loop fetches new points only from pass 2 on.
    StripLanes4 previous = buildPoints(first);
    StripLanes4 current = buildPoints(second);
    for (uint64_t i = 0; i < longest; ++i)
    {
        // Each lane's own indices, held at its last point once it has ended.
        uint64_t at[4], after[4];
        alignas(16) uint32_t activeBits[4], nextBits[4];
        for (int k = 0; k < 4; ++k)
        {
            // With counts 3 and 5, pass 4 holds the shorter lane at index 2 and marks it inactive.
            // It goes on computing from valid memory, and the result is thrown away. An absent
            // lane acts as if it had two points.
            const uint64_t n = counts[k] != 0 ? counts[k] : 2;
            const uint64_t j = std::max<uint64_t>(std::min(i, n - 1), 1);
            at[k] = j;
            after[k] = std::min(j + 1, n - 1);
            activeBits[k] = i < counts[k] ? ~0u : 0u;
            nextBits[k] = j + 1 < n ? ~0u : 0u;
        }
        if (i >= 2)
        {
            previous = current;
            current = buildPoints(at);
        }
        const __m128 active = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(activeBits)));
        const __m128 hasNext = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(nextBits)));
        StripLanes4 d { _mm_sub_ps(previous.x, current.x), _mm_sub_ps(previous.y, current.y), _mm_sub_ps(previous.z, current.z),
            _mm_sub_ps(previous.w, current.w) };
        const __m128 segmentLength = _mm_sqrt_ps(StripLength4SquaredX4(d));
        const bool counted = i != 0;
        const __m128 lengths = counted ? segmentLength : zero;
        // The selection freezes the sum of a lane that has ended.
        if (counted)
            total = StripSelect(active, _mm_add_ps(total, segmentLength), total);
        const __m128 ratios = _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(d.x, d.x), _mm_mul_ps(d.y, d.y))), inverseWidths);

        // A degenerate segment borrows the next one's direction, else the last good one.
        const __m128 degenerate = _mm_cmplt_ps(StripLength4SquaredX4(d), tiny);
        // The look-ahead point is built only when some lane needs it. That stores point j + 1
        // early, and a later pass stores the same value again.
        if (_mm_movemask_ps(degenerate) != 0)
        {
            const StripLanes4 next = buildPoints(after);
            const StripLanes4 borrowed { _mm_sub_ps(current.x, next.x), _mm_sub_ps(current.y, next.y), _mm_sub_ps(current.z, next.z),
                _mm_sub_ps(current.w, next.w) };
            d = StripSelectLanes(_mm_and_ps(degenerate, hasNext), borrowed, d);
            // Tests the length anew after borrowing, so this also catches lanes without a next
            // point and those whose next segment is degenerate too.
            d = StripSelectLanes(_mm_and_ps(degenerate, _mm_cmplt_ps(StripLength4SquaredX4(d), tiny)), lastDirection, d);
        }
        // Has to come before z is cleared for the plane, as in the one-strip form.
        lastDirection = d;

        // The view point is point i (point 0 for the first, whose segment is the next).
        StripLanes4 view = i == 0 ? previous : current;
        if (transformPlane)
        {
            view.z = _mm_set1_ps(-1.0f);
            d.z = zero;
        }
        view.x = StripAwayFromZeroX4(view.x);
        view.y = StripAwayFromZeroX4(view.y);
        view.z = StripAwayFromZeroX4(view.z);
        __m128 normalX = _mm_sub_ps(_mm_mul_ps(view.y, d.z), _mm_mul_ps(view.z, d.y));
        __m128 normalY = _mm_sub_ps(_mm_mul_ps(view.z, d.x), _mm_mul_ps(view.x, d.z));
        StripNormalize2X4(normalX, normalY);

        // Segments shorter than the width pull the two normals towards their mean.
        const __m128 pull = counted ? _mm_and_ps(active, _mm_cmplt_ps(segmentLength, doubleWidths)) : zero;
        if (_mm_movemask_ps(pull) != 0)
        {
            const __m128 f = _mm_mul_ps(_mm_set1_ps(2.0f), StripMaxX4(_mm_sub_ps(ratios, half), zero));
            const __m128 meanX = _mm_mul_ps(_mm_add_ps(previousX, normalX), half);
            const __m128 meanY = _mm_mul_ps(_mm_add_ps(previousY, normalY), half);
            __m128 pulledPreviousX = _mm_add_ps(meanX, _mm_mul_ps(_mm_sub_ps(previousX, meanX), f));
            __m128 pulledPreviousY = _mm_add_ps(meanY, _mm_mul_ps(_mm_sub_ps(previousY, meanY), f));
            __m128 pulledX = _mm_add_ps(meanX, _mm_mul_ps(_mm_sub_ps(normalX, meanX), f));
            __m128 pulledY = _mm_add_ps(meanY, _mm_mul_ps(_mm_sub_ps(normalY, meanY), f));
            StripNormalize2X4(pulledPreviousX, pulledPreviousY);
            StripNormalize2X4(pulledX, pulledY);
            // The earlier normal is changed in the register here and written to the lane again
            // below, since the previous pass stored it before the pull.
            previousX = StripSelect(pull, pulledPreviousX, previousX);
            previousY = StripSelect(pull, pulledPreviousY, previousY);
            normalX = StripSelect(pull, pulledX, normalX);
            normalY = StripSelect(pull, pulledY, normalY);
        }

        alignas(16) float lengthOut[4], ratioOut[4], previousOutX[4], previousOutY[4], normalOutX[4], normalOutY[4];
        _mm_store_ps(lengthOut, lengths);
        _mm_store_ps(ratioOut, ratios);
        _mm_store_ps(previousOutX, previousX);
        _mm_store_ps(previousOutY, previousY);
        _mm_store_ps(normalOutX, normalX);
        _mm_store_ps(normalOutY, normalY);
        for (int k = 0; k < 4; ++k)
        {
            if (activeBits[k] == 0)
                continue;
            // Each strip has its own arrays, so the lanes are written one by one, and only while
            // the strip still has a point i.
            StripBuildData& lane = *data[k];
            lane.lengths[i] = lengthOut[k];
            lane.ratios[i] = ratioOut[k];
            if (counted)
                lane.normals[i - 1] = Vector2f(previousOutX[k], previousOutY[k]);
            lane.normals[i] = Vector2f(normalOutX[k], normalOutY[k]);
        }
        previousX = normalX;
        previousY = normalY;
    }

    alignas(16) float totals[4];
    _mm_store_ps(totals, total);
    for (int k = 0; k < 4; ++k)
    {
        if (data[k] == nullptr)
            continue;
        float lane[4];
        // The joins are worked out one strip at a time; that step already runs four wide along the
        // strip.
        FinishStripData(*data[k], totals[k], lane);
        totalLength[k] = lane[0];
    }
}

// The caller provides a vertex buffer large enough for everything the emitter pushes; no size is
// passed in to check against.
void BuildStripGeometry(uint8_t* vertices, const LineParameters& params, const Matrix4x4f& buildMatrix, const Matrix4x4f& outputMatrix,
    const Vector3f* positions, int32_t pointCount, bool loop)
{
    // A closed strip reads pointCount - 1 positions: a pointCount of 5 gives a working list of 7
    // built from four distinct points.
    const uint64_t count = uint64_t(pointCount) + (loop ? 2 : 0);
    const size_t joinCount = count > 2 ? size_t(count - 2) : 0;
    const size_t positionsOffset = 0;
    // The arrays share one allocation, each starting on a 16-byte boundary. For an open strip of
    // five points, lengths start at 80, ratios at 112, normals at 144 and joins at 192, and the
    // block is 216 bytes long.
    const size_t lengthsOffset = StripAlignUp(positionsOffset + count * sizeof(Vector4f), 16);
    const size_t ratiosOffset = StripAlignUp(lengthsOffset + count * sizeof(float), 16);
    const size_t normalsOffset = StripAlignUp(ratiosOffset + count * sizeof(float), 16);
    const size_t joinsOffset = StripAlignUp(normalsOffset + count * sizeof(Vector2f), 16);
    const size_t blockSize = joinsOffset + joinCount * sizeof(Vector2f);
    uint8_t* block = static_cast<uint8_t*>(MallocWithLabel(blockSize, 16, kMemTempAlloc));

    StripBuildData data;
    data.positions = reinterpret_cast<Vector4f*>(block + positionsOffset);
    data.lengths = reinterpret_cast<float*>(block + lengthsOffset);
    data.ratios = reinterpret_cast<float*>(block + ratiosOffset);
    data.normals = reinterpret_cast<Vector2f*>(block + normalsOffset);
    data.joins = reinterpret_cast<Vector2f*>(block + joinsOffset);
    data.cornerVertices = params.GetBuildCornerVertices();
    // A closed strip has no ends, so its caps are switched off.
    data.capVertices = loop ? 0 : params.GetBuildCapVertices();
    data.count = count;
    data.alignment = params.alignment;
    data.loop = loop ? 1 : 0;

    float total[4];
    PrepareStripData(data, total, buildMatrix, positions, params.widthMultiplier);
    if (params.generateLightingData)
        StripEmitAll<true>(vertices, data, params, outputMatrix, total[0]);
    else
        StripEmitAll<false>(vertices, data, params, outputMatrix, total[0]);
    // Freed only now because the emitter reads its points, normals and joins from this block until
    // the last vertex.
    FreeWithLabel(block, kMemTempAlloc);
}
