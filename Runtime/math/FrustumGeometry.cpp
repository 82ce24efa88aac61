/*
 * Derives corner points, bounding spheres and clipped polygons from view and light matrices by
 * plain vector arithmetic, with no state kept between calls. Corners come from pushing the device
 * cube through a matrix and dividing by w, and the slice, sphere and clipping code then picks them
 * by index, so the corner order ties these functions together. Clipping takes two forms:
 * homogeneous clipping before the divide by w for screen bounds, and world-space clipping against
 * box planes for shadow casters. The latter passes polygons between two fixed stack buffers,
 * closes each cut with a cap, and finally casts each surviving vertex towards the light.
 */
#include "Runtime/math/FrustumGeometry.h"

#include <cmath>

namespace frustum_geometry
{
// kFrustumFaces and the callers that take corner arrays index by this order, so a change here has
// to be made in all of them together.
constexpr float kCornerNdc[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
    {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// The faces of a corner set, each as four corner indices.
constexpr uint8_t kFrustumFaces[6][4] = {
    {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2},
};

constexpr int kMaxBufferVertices = 256;
constexpr int kMaxBufferPolygons = 128;
constexpr int kMaxClipSpacePolygons = 8;
constexpr int kMaxClipSpaceVertices = 64;

float Determinant4(const float rows[4][4])
{
    // The determinant of a matrix equals that of its transpose, so the rows can go in
    // as columns.
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[r][c];
    return m.GetDeterminant();
}

// Keeps w instead of dividing by it, so that callers can test w or clip on it first.
Vector4f TransformPoint4(const Matrix4x4f& m, const Vector3f& p)
{
    return Vector4f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
        m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
        m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3),
        m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3));
}

// Clips each polygon against value(v) >= 0 in homogeneous space: a vertex with a
// non-negative value stays, and an edge whose ends have values of opposite sign gets
// its crossing inserted after the first end.
template <typename Value>
int ClipHomogeneousPolygons(const Vector4f* in, const uint8_t* inCounts, int polygonCount, Vector4f* out, uint8_t* outCounts, Value value)
{
    // Both cursors run across the whole polygon list, so the output is packed without gaps. A
    // polygon clipped away stays in the list with a count of 0, which lets a second pass use the
    // same polygonCount; with n = 0 the inner loop and its modulo are never reached.
    int written = 0;
    int first = 0;
    for (int p = 0; p < polygonCount; ++p)
    {
        const int n = inCounts[p];
        const int start = written;
        for (int i = 0; i < n; ++i)
        {
            const Vector4f& a = in[first + i];
            const Vector4f& b = in[first + (i + 1) % n];
            const float va = value(a);
            const float vb = value(b);
            if (va >= 0.0f)
                out[written++] = a;
            // The strict test means a vertex with value 0 is written once, by the check above, and
            // not again as a crossing. Opposite signs also keep va - vb away from zero: va = 3 and
            // vb = -1 give t = 3 / 4, three quarters of the way to b.
            if (va * vb < 0.0f)
            {
                const float t = va / (va - vb);
                out[written++] = a + (b - a) * t;
            }
        }
        outCounts[p] = static_cast<uint8_t>(written - start);
        first += n;
    }
    return written;
}
} // namespace frustum_geometry

void CalculateFrustumCorners(const Matrix4x4f& m, Vector3f outCorners[8])
{
    for (int k = 0; k < 8; ++k)
    {
        const float* c = frustum_geometry::kCornerNdc[k];
        const Vector4f p = frustum_geometry::TransformPoint4(m, Vector3f(c[0], c[1], c[2]));
        outCorners[k] = std::fabs(p.w) <= 1e-7f ? Vector3f(0.0f, 0.0f, 0.0f) : Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
    }
}

void LerpFrustumCorners(const Vector3f corners[8], float t0, float t1, Vector3f outCorners[8])
{
    // Built in a local array because each result needs both ends of an edge; outCorners may
    // therefore be the same array as corners.
    Vector3f result[8];
    for (int k = 0; k < 4; ++k)
    {
        result[k] = corners[k] * (1.0f - t0) + corners[k + 4] * t0;
        result[k + 4] = corners[k] * (1.0f - t1) + corners[k + 4] * t1;
    }
    for (int k = 0; k < 8; ++k)
        outCorners[k] = result[k];
}

// Tries the sphere centred on the far face first, then the one centred between corners 0 and 3,
// and falls back to the sphere through all four points.
float CalculateFrustumSliceSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f& c0 = corners[0];
    const Vector3f& c3 = corners[3];
    const Vector3f& c5 = corners[5];
    const Vector3f& c7 = corners[7];

    // Corners 5 and 7 are diagonal opposites, so their midpoint is the centre of a rectangular far
    // face. In a symmetric frustum the near corners are equally far from it, so testing 0 and 3
    // also answers for 1 and 2.
    const Vector3f farMid = (c5 + c7) * 0.5f;
    const float farRadius2 = SqrMagnitude(c5 - farMid);
    if (farRadius2 >= SqrMagnitude(c0 - farMid) && farRadius2 >= SqrMagnitude(c3 - farMid))
    {
        outCenter = farMid;
        outRadius = std::sqrt(farRadius2);
        return outRadius;
    }
    const Vector3f nearMid = (c0 + c3) * 0.5f;
    const float nearRadius2 = SqrMagnitude(c0 - nearMid);
    if (nearRadius2 >= SqrMagnitude(c5 - nearMid) && nearRadius2 >= SqrMagnitude(c7 - nearMid))
    {
        outCenter = nearMid;
        outRadius = std::sqrt(nearRadius2);
        return outRadius;
    }
    // In a symmetric frustum, equal distance to 0 and 3 and to the diagonal 5 and 7 puts the
    // centre on the view axis, so the four corners not passed in lie on the sphere as well.
    return CalculateTetrahedronCircumsphere(c0, c3, c5, c7, outCenter, outRadius);
}

float CalculateTetrahedronCircumsphere(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3, Vector3f& outCenter,
    float& outRadius)
{
    // The sphere through the points satisfies detA * |v|^2 - (Dx, Dy, Dz) . v + detC = 0, where
    // each determinant replaces one column by the squared lengths. Completing the square gives the
    // centre D / (2 detA) and the squared radius |centre|^2 - detC / detA. For the origin and the
    // points at 2 on each axis, detA = -8 and Dx = -16, so x = 1; detC = 0 and the radius is
    // sqrt(3).
    const Vector3f* p[4] = {&p0, &p1, &p2, &p3};
    float a[4][4], dx[4][4], dy[4][4], dz[4][4], c[4][4];
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& v = *p[i];
        const float s = SqrMagnitude(v);
        const float rowA[4] = {v.x, v.y, v.z, 1.0f};
        const float rowX[4] = {s, v.y, v.z, 1.0f};
        const float rowY[4] = {v.x, s, v.z, 1.0f};
        const float rowZ[4] = {v.x, v.y, s, 1.0f};
        const float rowC[4] = {s, v.x, v.y, v.z};
        for (int j = 0; j < 4; ++j)
        {
            a[i][j] = rowA[j];
            dx[i][j] = rowX[j];
            dy[i][j] = rowY[j];
            dz[i][j] = rowZ[j];
            c[i][j] = rowC[j];
        }
    }
    using frustum_geometry::Determinant4;
    const float detA = Determinant4(a);
    outCenter = Vector3f(Determinant4(dx), Determinant4(dy), Determinant4(dz)) * (0.5f / detA);
    outRadius = std::sqrt(SqrMagnitude(outCenter) - Determinant4(c) / detA);
    return outRadius;
}

void CalculateSpotPyramidPoints(const Matrix4x4f& lightToWorld, float range, float cotangent, Vector3f outPoints[5])
{
    // Dividing by the cotangent multiplies by the tangent of the half angle: range 10 and
    // cotangent 2 give a half width of 5.
    const float h = range / cotangent;
    outPoints[0] = lightToWorld.GetPosition();
    outPoints[1] = lightToWorld.MultiplyPoint3(Vector3f(-h, -h, range));
    outPoints[2] = lightToWorld.MultiplyPoint3(Vector3f(h, -h, range));
    outPoints[3] = lightToWorld.MultiplyPoint3(Vector3f(h, h, range));
    outPoints[4] = lightToWorld.MultiplyPoint3(Vector3f(-h, h, range));
}

Sphere CalculateSpotConeSphere(const Matrix4x4f& lightToWorld, float range, float cotangent)
{
    const float baseRadius = range / cotangent;
    // Solves r^2 = (range - r)^2 + baseRadius^2, which puts apex and base circle at the same
    // distance from a centre r along the axis. Range 10 and base radius 5 give 125 / 20 = 6.25.
    // The radius is not scaled by the matrix, so the result holds for a lightToWorld without
    // scale.
    const float radius = (range * range + baseRadius * baseRadius) / (2.0f * range);
    return Sphere{lightToWorld.GetPosition() + lightToWorld.GetAxisZ() * radius, radius};
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint)
{
    const Vector3f n = plane.GetNormal();
    const Vector3f ab = b - a;
    const float q = Dot(ab, n);
    if (std::fabs(q) <= 1e-6f)
        return false;
    // Solves n . (a + ab * t) + d = 0 for t. outPoint is written only on success.
    const float t = (-Dot(n, a) - plane.d) / q;
    if (t < 0.0f || t > 1.0f)
        return false;
    outPoint = a + ab * t;
    return true;
}

bool ClipPolygonByPlane(const Vector3f* polygon, int vertexCount, const Plane& plane, Vector3f* outPolygon, int& outVertexCount,
    PolygonClipCollector& collector)
{
    // Reset before the early return, so the caller reads 0 for a degenerate polygon. The collector
    // is not reset, because it gathers across calls.
    outVertexCount = 0;
    if (vertexCount < 3)
        return false;
    const Vector3f n = plane.GetNormal();
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vector3f& a = polygon[i];
        const Vector3f& b = polygon[i + 1 == vertexCount ? 0 : i + 1];
        // A vertex on the plane counts as inside. If the next vertex is outside, the crossing at t
        // = 0 repeats it, so the output can hold the same point twice.
        const bool aOutside = Dot(n, a) + plane.d < 0.0f;
        const bool bOutside = Dot(n, b) + plane.d < 0.0f;
        if (aOutside && bOutside)
            continue;
        if (aOutside != bOutside)
        {
            Vector3f crossing;
            if (IntersectSegmentPlane(a, b, plane, crossing))
            {
                outPolygon[outVertexCount++] = crossing;
                collector.points[collector.count++] = crossing;
            }
        }
        if (!bOutside)
            outPolygon[outVertexCount++] = b;
    }
    return outVertexCount != 0;
}

void CalculateClipSpaceBounds(const Vector3f* vertices, const uint8_t* vertexCounts, uint8_t polygonCount, const Matrix4x4f& worldToClip,
    MinMaxAABB& inOutBounds)
{
    using namespace frustum_geometry;
    const int polygons = polygonCount < kMaxClipSpacePolygons ? polygonCount : kMaxClipSpacePolygons;
    Vector4f clip[kMaxClipSpaceVertices];
    // A convex polygon gains at most one vertex per clipping plane, hence one extra slot per
    // polygon after the first pass and two after the second.
    Vector4f clippedW[kMaxClipSpaceVertices + kMaxClipSpacePolygons];
    Vector4f clippedZ[kMaxClipSpaceVertices + 2 * kMaxClipSpacePolygons];
    uint8_t countsW[kMaxClipSpacePolygons];
    uint8_t countsZ[kMaxClipSpacePolygons];

    int total = 0;
    for (int p = 0; p < polygons; ++p)
        total += vertexCounts[p];
    if (total > kMaxClipSpaceVertices)
        total = kMaxClipSpaceVertices;
    for (int i = 0; i < total; ++i)
        clip[i] = TransformPoint4(worldToClip, vertices[i]);

    // Counts past the vertex limit are cut so the walk stays within the copied vertices.
    uint8_t counts[kMaxClipSpacePolygons];
    int remaining = total;
    for (int p = 0; p < polygons; ++p)
    {
        // With counts 40 and 30 the total is held at 64, so the second polygon keeps 24 vertices.
        const int n = vertexCounts[p] < remaining ? vertexCounts[p] : remaining;
        counts[p] = static_cast<uint8_t>(n);
        remaining -= n;
    }

    // Clipping has to precede the divide: a point with x = 2 and w = -1 would land at -2, on the
    // wrong side of the screen.
    ClipHomogeneousPolygons(clip, counts, polygons, clippedW, countsW, [](const Vector4f& v) { return v.w; });
    const int kept =
        ClipHomogeneousPolygons(clippedW, countsW, polygons, clippedZ, countsZ, [](const Vector4f& v) { return v.z + v.w; });
    for (int i = 0; i < kept; ++i)
    {
        const Vector4f& v = clippedZ[i];
        inOutBounds.Encapsulate(Vector3f(v.x / v.w, v.y / v.w, v.z / v.w));
    }
    // The minimum is only raised and the maximum only lowered, so a box whose min exceeds its max
    // stays that way when nothing was added.
    for (int axis = 0; axis < 3; ++axis)
    {
        if (inOutBounds.min[axis] < -1.0f)
            inOutBounds.min[axis] = -1.0f;
        if (inOutBounds.max[axis] > 1.0f)
            inOutBounds.max[axis] = 1.0f;
    }
}

namespace frustum_geometry
{
// Where the ray v - t D (t >= 0) leaves the box; false when it misses it.
bool ExitPointTowardsLight(const Vector3f& v, const Vector3f& lightDirection, const MinMaxAABB& box, Vector3f& outExit)
{
    // Intersects the ray's parameter intervals for the three axes. Starting at 0 ignores anything
    // behind v.
    float tEnter = 0.0f;
    float tExit = 1e30f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float step = -lightDirection[axis];
        // A ray nearly parallel to this pair of sides never crosses them usefully, so it only has
        // to start between them; this also avoids dividing by almost zero.
        if (lightDirection[axis] <= 1e-10f && lightDirection[axis] >= -1e-10f)
        {
            if (v[axis] < box.min[axis] || v[axis] > box.max[axis])
                return false;
            continue;
        }
        // With box 0..10, v = 4 and light direction -2, step is 2, the interval is -2..3, and the
        // ray leaves at 4 + 2 * 3 = 10.
        const float tMin = (box.min[axis] - v[axis]) / step;
        const float tMax = (box.max[axis] - v[axis]) / step;
        const float tIn = step > 0.0f ? tMin : tMax;
        const float tOut = step > 0.0f ? tMax : tMin;
        if (tOut < tExit)
            tExit = tOut;
        if (tEnter > tExit)
            return false;
        if (tIn > tEnter)
            tEnter = tIn;
        if (tEnter > tExit)
            return false;
    }
    outExit = v - lightDirection * tExit;
    return true;
}
} // namespace frustum_geometry

int ClipFrustumToBoxAndExtrude(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box, dynamic_array<Vector3f>& outPoints)
{
    using namespace frustum_geometry;
    // Normals point into the box, so n . v + d >= 0 means inside, as ClipPolygonByPlane expects.
    const Plane planes[6] = {
        {0, 1, 0, -box.min.y}, {0, -1, 0, box.max.y},
        {1, 0, 0, -box.min.x}, {-1, 0, 0, box.max.x},
        {0, 0, 1, -box.min.z}, {0, 0, -1, box.max.z},
    };

    Vector3f vertices[2][kMaxBufferVertices];
    uint8_t counts[2][kMaxBufferPolygons];
    int polygonCount = 6;
    for (int f = 0; f < 6; ++f)
    {
        counts[0][f] = 4;
        for (int i = 0; i < 4; ++i)
            vertices[0][f * 4 + i] = corners[kFrustumFaces[f][i]];
    }

    int current = 0;
    size_t clippedVertexTotal = 0;
    for (int p = 0; p < 6; ++p)
    {
        const int next = current ^ 1;
        // The collector counts in a uint8_t, so 255 is the most points it can number.
        Vector3f collected[255];
        PolygonClipCollector collector{collected, 0};
        int written = 0;
        int outPolygons = 0;
        int first = 0;
        for (int i = 0; i < polygonCount; ++i)
        {
            // A polygon of n vertices gives at most 2n (two per edge) and adds at most n
            // crossings to the cap; a convex one gives n + 1. Only a self-crossing frustum
            // (from a projection that folds space) grows faster: once its pieces would
            // overrun the buffers, keeping room for the cap, the rest are dropped.
            const int n = counts[current][i];
            if (written + 3 * n + collector.count > kMaxBufferVertices || collector.count + n > 255 || outPolygons + 2 > kMaxBufferPolygons)
            {
                first += n;
                continue;
            }
            int outCount = 0;
            if (ClipPolygonByPlane(vertices[current] + first, counts[current][i], planes[p], vertices[next] + written, outCount, collector))
            {
                counts[next][outPolygons++] = static_cast<uint8_t>(outCount);
                written += outCount;
            }
            first += counts[current][i];
        }
        // The cap closes the hole left by the cut, so later planes can cut it in turn; when the
        // frustum encloses the box, the box corners come only from caps. The last plane needs
        // none, since its crossings are already vertices of the clipped polygons.
        if (p < 5 && collector.count != 0)
        {
            for (int i = 0; i < collector.count; ++i)
                vertices[next][written + i] = collected[i];
            counts[next][outPolygons++] = collector.count;
            written += collector.count;
        }
        clippedVertexTotal += static_cast<size_t>(written);
        polygonCount = outPolygons;
        current = next;
    }

    if (polygonCount == 0)
        return 0;

    // The sum over all six passes is at least the final vertex count, and a vertex adds at most
    // two points, so this covers an append to an empty array. A frustum wholly inside the box
    // counts 24 per pass, reserves 288 and appends at most 48.
    if (outPoints.capacity() < clippedVertexTotal * 2)
        outPoints.reserve(clippedVertexTotal * 2);
    int first = 0;
    for (int i = 0; i < polygonCount; ++i)
    {
        for (int k = 0; k < counts[current][i]; ++k)
        {
            const Vector3f& v = vertices[current][first + k];
            outPoints.push_back(v);
            Vector3f exit;
            // Polygons sharing a vertex each append it, and a missed exit appends nothing, so
            // callers cannot assume unique points or strict pairs.
            if (ExitPointTowardsLight(v, lightDirection, box, exit))
                outPoints.push_back(exit);
        }
        first += counts[current][i];
    }
    return polygonCount;
}
