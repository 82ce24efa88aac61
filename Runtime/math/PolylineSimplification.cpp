/*
 * Two thin entry points feed one shared routine with a measure for their point type, and the
 * routine splits a range at its farthest point until nothing in it exceeds the threshold. Pending
 * ranges wait on a stack in temporary memory, so depth costs heap rather than call frames. The
 * measure and the threshold must agree in unit: plain distance in 2D, squared distance in 3D.
 */
#include "Runtime/math/PolylineSimplification.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace
{
struct Segment
{
    int32_t start;
    int32_t end;
};

// 1 / length from the reciprocal estimate refined twice; the raw estimate when the
// refinement gives NaN (a zero length).
float ReciprocalLength(float length)
{
    const float estimate = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
    const float once = estimate * (2.0000005f - length * estimate);
    const float twice = once * (2.0f - length * once);
    return std::isnan(twice) ? estimate : twice;
}

float SquaredDistance(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float SquaredDistance(const Vector3f& a, const Vector3f& b)
{
    return SqrMagnitude(a - b);
}

// The distance of point k from the line through s and t (squared in 3D); NaN for a
// zero-length segment.
struct Measure2D
{
    const Vector2f* points;
    float Distance(int32_t s, int32_t t, int32_t k) const
    {
        const Vector2f w(points[t].x - points[s].x, points[t].y - points[s].y);
        const float r = ReciprocalLength(std::sqrt(w.x * w.x + w.y * w.y));
        const Vector2f sk(points[s].x - points[k].x, points[s].y - points[k].y);
        // The cross product is the area of the parallelogram on w and sk; divided by the length of
        // w it leaves the height, which is the distance sought.
        return std::fabs(w.x * sk.y - sk.x * w.y) * r;
    }
};

struct Measure3D
{
    const Vector3f* points;
    float Distance(int32_t s, int32_t t, int32_t k) const
    {
        const Vector3f w = points[t] - points[s];
        const Vector3f u = w * ApproxReciprocalSqrt(Dot(w, w));
        return SqrMagnitude(Cross(points[s] - points[k], u));
    }
};

template<typename Point, typename Measure>
void Simplify(const Point* points, int count, float threshold, const Measure& measure, dynamic_array<int32_t>& keep)
{
    if (count < 2)
        return;
    keep.push_back(0);
    keep.push_back(count - 1);
    if (count == 2)
        return;

    // A closed loop is measured against the last point that differs from the first.
    int32_t last = count - 1;
    // When all points coincide with the first, last falls to 0 and the starting range has no
    // interior, so just the two end indices remain.
    while (last > 0 && SquaredDistance(points[last], points[0]) <= 1e-12f)
        --last;

    dynamic_array<Segment> stack(kMemTempAlloc);
    stack.reserve(1);
    stack.push_back(Segment{ 0, last });
    while (!stack.empty())
    {
        const Segment segment = stack.back();
        stack.pop_back();
        float farthest = 0.0f;
        int32_t split = -1;
        for (int32_t k = segment.start + 1; k < segment.end; ++k)
        {
            const float d = measure.Distance(segment.start, segment.end, k);
            // A NaN distance fails this comparison, so a zero-length segment leaves split at -1
            // and is not divided further. Among equal distances the lowest index wins.
            if (d > farthest)
            {
                farthest = d;
                split = k;
            }
        }
        if (split >= 0 && threshold < farthest)
        {
            keep.push_back(split);
            stack.push_back(Segment{ segment.start, split });
            stack.push_back(Segment{ split, segment.end });
        }
    }
    // Splits were appended in the order the stack released them, after both ends, so the ascending
    // order is made here.
    std::sort(keep.begin(), keep.end());
}
}

void SimplifyPolyline2D(const Vector2f* points, int count, const Vector4f& tolerance, dynamic_array<int32_t>& keep)
{
    Simplify(points, count, tolerance.x, Measure2D{ points }, keep);
}

void SimplifyPolyline3D(const Vector3f* points, int count, const Vector4f& tolerance, dynamic_array<int32_t>& keep)
{
    // Measure3D returns squared distances, so the tolerance is squared to match: 0.5 is compared
    // as 0.25.
    Simplify(points, count, tolerance.x * tolerance.x, Measure3D{ points }, keep);
}
