/*
 * Computes distances, heights, containment and clipping for single segments, triangles and
 * polygons. The functions are independent of each other, keep no state and hand extra results back
 * through reference parameters. Most work on x and z alone, treating the mesh as seen from above.
 */
#include "Modules/navigation/NavMeshMath.h"

#include <cmath>

float SqrDistancePointSegmentXZ(float& t, const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float qx = p.x - a.x, qz = p.z - a.z;
    const float length = dx * dx + dz * dz;
    if (length == 0.0f)
    {
        t = 0.0f;
        return qx * qx + qz * qz;
    }
    t = (dx * qx + dz * qz) / length;
    // Both comparisons are false for NaN, so a NaN passes through the clamp unchanged.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // For a (0,0), b (4,0) and p (6,3) in x-z, t is 24/16 = 1.5, clamped to 1; the difference is
    // (-2,-3) and the result 13.
    const float ex = dx * t - qx, ez = dz * t - qz;
    return ex * ex + ez * ez;
}

float SqrDistancePointSegment(float& t, const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = b - a;
    const Vector3f q = p - a;
    const float length = SqrMagnitude(d);
    if (length == 0.0f)
    {
        t = 0.0f;
        return SqrMagnitude(q);
    }
    t = Dot(d, q) / length;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return SqrMagnitude(d * t - q);
}

bool TriangleHeightAt(float& height, const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const float v0x = c.x - a.x, v0z = c.z - a.z;
    const float v1x = b.x - a.x, v1z = b.z - a.z;
    const float v2x = p.x - a.x, v2z = p.z - a.z;
    const float dot00 = v0x * v0x + v0z * v0z, dot01 = v0x * v1x + v0z * v1z, dot02 = v0x * v2x + v0z * v2z;
    const float dot11 = v1x * v1x + v1z * v1z, dot12 = v1x * v2x + v1z * v2z;
    const float denom = dot00 * dot11 - dot01 * dot01;
    // Zero when the corners are collinear in x-z, as for a vertical triangle. Otherwise it is a
    // squared quantity, so either winding works.
    if (denom == 0.0f)
        return false;
    const float inv = 1.0f / denom;
    const float u = (dot11 * dot02 - dot01 * dot12) * inv;
    const float v = (dot00 * dot12 - dot01 * dot02) * inv;
    const float eps = 1e-4f;
    if (u >= -eps && v >= -eps && (u + v) <= 1.0f + eps)
    {
        // The weight u belongs to c and v to b, following the edge vectors above.
        height = a.y + (c.y - a.y) * u + (b.y - a.y) * v;
        return true;
    }
    return false;
}

bool PointInPolygonXZ(const Vector3f& p, const Vector3f* verts, int count)
{
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const Vector3f& vi = verts[i];
        const Vector3f& vj = verts[j];
        // The strict comparison on both ends counts a vertex level with p on one side only, and it
        // ensures that vi.z and vj.z differ before the division.
        if (((vi.z > p.z) != (vj.z > p.z)) && (p.x < (vj.x - vi.x) * (p.z - vi.z) / (vj.z - vi.z) + vi.x))
            inside = !inside;
    }
    return inside;
}

bool ClipSegmentByConvexPolygonXZ(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0, const Vector3f& p1, const Vector3f* verts, int count)
{
    const float eps = 1e-8f;
    tmin = 0.0f;
    tmax = 1.0f;
    enteringEdge = -1;
    leavingEdge = -1;
    const float dirX = p1.x - p0.x, dirZ = p1.z - p0.z;
    // Edge j runs from vertex j to vertex i, starting with the one that closes the outline.
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const Vector3f& a = verts[j];
        const Vector3f& b = verts[i];
        const float edgeX = b.x - a.x, edgeZ = b.z - a.z;
        const float diffX = p0.x - a.x, diffZ = p0.z - a.z;
        // Inside lies on the non-negative side of each edge.
        const float n = diffX * edgeZ - diffZ * edgeX;
        const float d = edgeX * dirZ - edgeZ * dirX;
        // A segment parallel to the edge never crosses it, so the side of p0 decides. A
        // zero-length segment takes this branch for each edge, which turns the clip into a point
        // test.
        if (std::fabs(d) < eps)
        {
            if (n < 0.0f)
                return false;
            continue;
        }
        const float t = n / d;
        // Negative d means crossing inward, positive outward. For the square (0,0), (0,2), (2,2),
        // (2,0) and a segment from (-1,1) to (3,1), edge 0 gives -2/-8 = 0.25 as tmin and edge 2
        // gives 6/8 = 0.75 as tmax.
        if (d < 0.0f)
        {
            if (t > tmin)
            {
                tmin = t;
                enteringEdge = j;
                if (tmin > tmax)
                    return false;
            }
        }
        else if (t < tmax)
        {
            tmax = t;
            leavingEdge = j;
            if (tmax < tmin)
                return false;
        }
    }
    return true;
}
