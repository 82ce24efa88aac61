/*
 * Measures obstacle capsules and boxes against a horizontal height band and against an agent's
 * circle on the ground. A box's slice points go through ComputeConvexHull2D, and the clockwise
 * hull then feeds either BuildBoxSliceSegments or the circle test; a capsule is reduced to a
 * circle or a segment with a width. Both users of the hull take its winding to tell inside from
 * outside, so it must not be reversed. Nothing is kept between calls.
 */
#include "Modules/navigation/carving/ObstacleShapes.h"

#include <algorithm>
#include <cmath>

namespace
{
    float Cross2D(const Vector2f& u, const Vector2f& v) { return u.x * v.y - u.y * v.x; }
    Vector2f Ground(const Vector3f& v) { return Vector2f(v.x, v.z); }

    // The turn a → b → p; not above 0 drops b from a chain.
    float Turn(const Vector2f& a, const Vector2f& b, const Vector2f& p) { return (b.y - a.y) * (p.x - a.x) - (b.x - a.x) * (p.y - a.y); }

    // Corner index pairs in the numbering of CalculateBoxCorners: the two ends of an edge differ
    // in exactly one bit.
    const int kBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

    // The level must lie strictly between the two heights, which also keeps the divisor above 0.
    // Heights 0 and 4 with level 1 give t = 0.25.
    Vector2f CrossingAt(const Vector3f& low, const Vector3f& high, float level)
    {
        const float t = (level - low.y) / (high.y - low.y);
        return Vector2f(low.x + t * (high.x - low.x), low.z + t * (high.z - low.z));
    }

    // 0 nothing in the band, 1 a circle at first, 2 a segment first → second.
    int CapsuleBandSegment(const Vector3f& center, const Vector3f& extents, Vector3f up, float a, float b, Vector2f& first, Vector2f& second, float& width)
    {
        float r = 0.0f, h = 0.0f;
        GetCapsuleDimensions(extents, r, h);
        // Pointing the axis upwards makes bottom the lower end, so length below is not negative.
        if (up.y < 0.0f)
            up = -up;
        const float k = std::fabs(up.y);
        const bool vertical = k > 0.99f;
        const Vector3f bottom = center - up * h, top = center + up * h;
        const Vector2f b2 = Ground(bottom), t2 = Ground(top);
        const float length = top.y - bottom.y;
        // Slack along the height for the round ends: 0 for an upright capsule, r for a lying one.
        const float s = (1.0f - k) * r;
        const auto lerp = [&](float f) {
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            // A band edge exactly r from an axis end over an axis without height: 0/0
            // stays on the capsule as its start.
            if (std::isnan(f))
                f = 0.0f;
            return b2 * (1.0f - f) + t2 * f;
        };
        if (b < bottom.y)
        {
            // The band ends g below the axis, and beyond r nothing reaches it. The width is that
            // of a sphere's section at the band edge: r = 0.5 and g = 0.3 give 0.4.
            const float g = bottom.y - b;
            if (g > r)
                return 0;
            width = std::sqrt(r * r - g * g);
            first = b2;
            if (vertical)
                return 1;
            second = r > top.y - b ? t2 : lerp((s + g) / length);
            return 2;
        }
        if (a > top.y)
        {
            const float g = a - top.y;
            if (g > r)
                return 0;
            width = std::sqrt(r * r - g * g);
            first = t2;
            if (vertical)
                return 1;
            second = r > a - bottom.y ? b2 : lerp((a - bottom.y - s) / length);
            return 2;
        }
        // The band meets the axis's height range, so the full radius counts and the axis is cut at
        // the band edges, widened by s. With axis heights 0..2, s = 0.2 and a band 0.5..1, the
        // fractions are 0.15 and 0.6. A level axis keeps both ends, so no division by a zero
        // length happens here.
        width = r;
        first = a <= bottom.y ? b2 : lerp((a - bottom.y - s) / length);
        second = b >= top.y ? t2 : lerp((b - bottom.y + s) / length);
        return 2;
    }
}

void GetCapsuleDimensions(const Vector3f& extents, float& radius, float& halfLength)
{
    // Extents (0.5, 1, 0.3) give radius 0.5 and half length 0.5; a half height below the radius
    // gives half length 0, a sphere.
    radius = extents.z > extents.x ? extents.z : extents.x;
    halfLength = extents.y - radius > 0.0f ? extents.y - radius : 0.0f;
}

Vector3f CalculateCapsuleBoundsExtents(const Vector3f& extents, const Vector3f& axisY)
{
    float r = 0.0f, h = 0.0f;
    GetCapsuleDimensions(extents, r, h);
    // The straight part is projected on each world axis and the radius added: axis (0.6, 0.8, 0),
    // half length 1 and radius 0.5 give (1.1, 1.3, 0.5).
    return Vector3f(std::fabs(axisY.x) * h + r, std::fabs(axisY.y) * h + r, std::fabs(axisY.z) * h + r);
}

Vector3f CalculateBoxBoundsExtents(const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ)
{
    // Each world axis sums the absolute reach of the three box axes: ground half sizes of 1 and 1,
    // turned by 45 degrees, reach about 1.414.
    return Vector3f(std::fabs(axisX.x) * extents.x + std::fabs(axisY.x) * extents.y + std::fabs(axisZ.x) * extents.z,
        std::fabs(axisX.y) * extents.x + std::fabs(axisY.y) * extents.y + std::fabs(axisZ.y) * extents.z,
        std::fabs(axisX.z) * extents.x + std::fabs(axisY.z) * extents.y + std::fabs(axisZ.z) * extents.z);
}

void CalculateBoxCorners(Vector3f corners[8], const Vector3f& center, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ)
{
    for (int i = 0; i < 8; ++i)
        corners[i] = center + axisX * ((i & 1) != 0 ? extents.x : -extents.x) + axisY * ((i & 2) != 0 ? extents.y : -extents.y)
            + axisZ * ((i & 4) != 0 ? extents.z : -extents.z);
}

void CollectBoxSlicePoints(const Vector3f corners[8], float lower, float upper, dynamic_array<Vector2f>& out)
{
    out.clear();
    if (out.capacity() < 12)
        out.reserve(12);
    for (int i = 0; i < 8; ++i)
        if (corners[i].y > lower && corners[i].y < upper)
            out.push_back(Ground(corners[i]));
    // An upright box from height 0 to 4 has no corner in the band 1..2, yet its four upright edges
    // give two crossings each. Each pair shares a ground point, and the hull drops the repeats.
    for (const auto& edge : kBoxEdges)
    {
        const Vector3f& p = corners[edge[0]];
        const Vector3f& q = corners[edge[1]];
        const Vector3f& high = p.y > q.y ? p : q;
        const Vector3f& low = p.y > q.y ? q : p;
        if (low.y < upper && upper < high.y)
            out.push_back(CrossingAt(low, high, upper));
        if (low.y < lower && lower < high.y)
            out.push_back(CrossingAt(low, high, lower));
    }
}

void ComputeConvexHull2D(dynamic_array<Vector2f>& points, dynamic_array<Vector2f>& hull)
{
    hull.clear();
    const size_t n = points.size();
    if (n == 0)
        return;
    hull.reserve(n + 1);
    std::sort(points.begin(), points.end(), [](const Vector2f& a, const Vector2f& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    for (size_t i = 0; i < n; ++i)
    {
        // Points that make no clockwise turn are dropped, collinear and repeated ones included.
        // For the unit square, (1, 0) goes when (1, 1) arrives and comes back in the return pass.
        while (hull.size() >= 2 && Turn(hull[hull.size() - 2], hull[hull.size() - 1], points[i]) <= 0.0f)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    const size_t lowerChain = hull.size();
    for (size_t i = n - 1; i-- > 0;)
    {
        // The limit protects the first pass's last point, from which the return pass starts.
        while (hull.size() >= lowerChain + 1 && Turn(hull[hull.size() - 2], hull[hull.size() - 1], points[i]) <= 0.0f)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    // The return pass ends on the first point again, so that copy goes. A single input point
    // leaves an empty hull.
    hull.pop_back();
}

int BuildBoxSliceSegments(const Vector3f corners[8], float lower, float upper, float offset, float* segments, float* vertices)
{
    dynamic_array<Vector2f> points(kMemTempAlloc);
    points.reserve(12);
    dynamic_array<Vector2f> hull(kMemTempAlloc);
    hull.reserve(13);
    CollectBoxSlicePoints(corners, lower, upper, points);
    ComputeConvexHull2D(points, hull);
    const int n = int(hull.size());
    if (n < 3)
        return 0;
    for (int i = 0; i < n; ++i)
    {
        // Edge e runs from hull point e to the next, so i = 0 writes the closing edge n - 1.
        const int e = i == 0 ? n - 1 : i - 1;
        const Vector2f& from = hull[size_t(e)];
        const Vector2f& to = hull[size_t(i)];
        const float dx = to.x - from.x, dz = to.y - from.y;
        const float length = std::sqrt(dx * dx + dz * dz);
        // On a clockwise hull (-dz, dx) points outwards: the edge from (0, 0) to (0, 1) gets (-1,
        // 0). Pushed segments keep their length, so with a positive offset neighbours no longer
        // meet at the corners.
        const Vector2f normal = length > 0.00001f ? Vector2f(-dz / length, dx / length) : Vector2f(0, 0);
        float* segment = segments + 4 * e;
        segment[0] = from.x + normal.x * offset;
        segment[1] = from.y + normal.y * offset;
        segment[2] = to.x + normal.x * offset;
        segment[3] = to.y + normal.y * offset;
        vertices[2 * e] = from.x;
        vertices[2 * e + 1] = from.y;
    }
    return n;
}

bool CircleConvexPolygonPenetration(const dynamic_array<Vector2f>& polygon, const Vector2f& point, float radius, float& depth)
{
    depth = 0.0f;
    const size_t n = polygon.size();
    if (n < 3)
        return false;
    Vector2f centroid(0, 0);
    for (const Vector2f& p : polygon)
        centroid = centroid + p;
    centroid = centroid * (1.0f / float(n));
    for (size_t i = 0; i < n; ++i)
    {
        const Vector2f& a = polygon[i == 0 ? n - 1 : i - 1];
        const Vector2f& b = polygon[i];
        // Picks the edge whose wedge, seen from the centroid, holds the point; that one edge
        // decides the outcome.
        if (Cross2D(a - centroid, point - centroid) > 0.0f || Cross2D(b - centroid, point - centroid) < 0.0f)
            continue;
        const Vector2f v = b - a;
        const float vv = v.x * v.x + v.y * v.y;
        const float t = vv > 0.0f ? (v.x * (point.x - a.x) + v.y * (point.y - a.y)) / vv : 0.0f;
        Vector2f nearest = a;
        if (vv > 0.0f && t >= 1.0f)
            nearest = b;
        else if (vv > 0.0f && t > 0.0f)
            nearest = a + v * t;
        const Vector2f offset = point - nearest;
        const float d2 = offset.x * offset.x + offset.y * offset.y;
        // Inside the polygon the distance adds to the radius. In a square from -1 to 1, the point
        // (0.5, 0) with radius 0.3 gets 0.5 + 0.3 = 0.8; outside at (1.2, 0) it gets 0.3 - 0.2 =
        // 0.1, and merely touching is no contact.
        if (Cross2D(v, point - a) < 0.0f)
        {
            depth = std::sqrt(d2) + radius;
            return true;
        }
        if (d2 >= radius * radius)
            return false;
        depth = radius - std::sqrt(d2);
        return true;
    }
    return false;
}

// The agent's own height coordinate is not read; its vertical extent comes in through lower and
// upper.
bool BoxSlicePenetration(const Vector3f corners[8], const Vector3f& agent, float radius, float lower, float upper, float& depth)
{
    depth = 0.0f;
    dynamic_array<Vector2f> points(kMemTempAlloc);
    points.reserve(12);
    dynamic_array<Vector2f> hull(kMemTempAlloc);
    hull.reserve(13);
    CollectBoxSlicePoints(corners, lower, upper, points);
    ComputeConvexHull2D(points, hull);
    if (hull.size() <= 2)
        return false;
    return CircleConvexPolygonPenetration(hull, Ground(agent), radius, depth);
}

int CapsuleSliceToSegment(const Vector3f& center, const Vector3f& extents, const Vector3f& up, float lower, float upper, Vector2f& first, Vector2f& second,
    float& radius)
{
    return CapsuleBandSegment(center, extents, up, lower, upper, first, second, radius);
}

bool CapsuleSlicePenetration(const Vector3f& center, const Vector3f& extents, const Vector3f& up, const Vector3f& agent, float agentRadius, float lower,
    float upper, float& depth)
{
    depth = 0.0f;
    Vector2f first(0, 0), second(0, 0);
    float width = 0.0f;
    const int kind = CapsuleBandSegment(center, extents, up, lower, upper, first, second, width);
    if (kind == 0)
        return false;
    const Vector2f p = Ground(agent);
    Vector2f nearest = first;
    if (kind == 2)
    {
        Vector2f direction = second - first;
        const float m = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        if (m > 0.00001f)
            direction = direction * (1.0f / m);
        float f = direction.x * (p.x - first.x) + direction.y * (p.y - first.y);
        f = f < 0.0f ? 0.0f : (f > m ? m : f);
        nearest = first + direction * f;
    }
    const Vector2f offset = p - nearest;
    // A distance of 0.9 less the radii 0.5 and 0.6 gives -0.2, so the depth is 0.2. At exactly 0
    // the call still reports contact, with depth 0.
    const float e = std::sqrt(offset.x * offset.x + offset.y * offset.y) - width - agentRadius;
    if (e > 0.0f)
        return false;
    depth = -e;
    return true;
}
