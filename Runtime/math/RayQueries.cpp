/*
 * Answers geometric queries between rays, segments, planes, spheres, capsules, frusta and
 * triangles, using just the arguments and the stack, apart from the corner list that GetCorners
 * appends to. Small helpers carry the shared work: nearest point on a segment, distance to a quad,
 * frustum corners, and projection on an axis. Distances are mostly compared squared to avoid
 * roots. Whether mere contact counts as a hit differs between queries, so the choice of strict or
 * non-strict comparison is part of each result.
 */
#include "Runtime/math/RayQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kRayQueryInfinity = std::numeric_limits<float>::infinity();

float RayQueryPlaneSide(const Plane& plane, const Vector3f& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// The point of segment a b nearest p, with t = 0 for a segment shorter than sqrt(1e-5).
Vector3f RayQueryClosestOnSegment(const Vector3f& a, const Vector3f& b, const Vector3f& p)
{
    const Vector3f ab = b - a;
    const float length = SqrMagnitude(ab);
    float t = 0.0f;
    if (length >= 1e-5f)
        t = std::clamp(Dot(p - a, ab) / length, 0.0f, 1.0f);
    return a + t * ab;
}

// Unlike RayQueryClosestOnSegment this divides for any length above zero, so short edges of a quad
// are still measured along their extent. A point-like segment gives the distance to a.
float RayQuerySqrDistanceToSegment(const Vector3f& a, const Vector3f& b, const Vector3f& p)
{
    const Vector3f ab = b - a;
    const float length = SqrMagnitude(ab);
    const float t = length > 0.0f ? std::clamp(Dot(p - a, ab) / length, 0.0f, 1.0f) : 0.0f;
    return SqrMagnitude(p - (a + t * ab));
}

// Squared distance from p to a planar convex quad (corners in winding order; it may
// collapse to a point or a segment).
float RayQuerySqrDistanceToQuad(const Vector3f* c, const Vector3f& p)
{
    Vector3f normal;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& u = c[i];
        const Vector3f& v = c[(i + 1) & 3];
        // Summing over the edges gives a normal twice as long as the quad's area, and a repeated
        // corner adds nothing, so a quad collapsed to a triangle still gets a proper normal. A
        // unit square gives length 2.
        normal += Vector3f((u.y - v.y) * (u.z + v.z), (u.z - v.z) * (u.x + v.x), (u.x - v.x) * (u.y + v.y));
    }
    // This is the squared length of the normal, 4 for a unit square, not the area itself.
    const float area = SqrMagnitude(normal);
    if (area > 0.0f)
    {
        // The normal comes from the same corner order as the edges, so the inside test works for
        // either winding.
        bool inside = true;
        for (int i = 0; i < 4 && inside; ++i)
        {
            const Vector3f edge = c[(i + 1) & 3] - c[i];
            // A collapsed edge does not bound the face.
            inside = SqrMagnitude(edge) == 0.0f || Dot(Cross(edge, p - c[i]), normal) >= 0.0f;
        }
        if (inside)
        {
            const float side = Dot(p - c[0], normal);
            // Dividing by the squared normal length removes its scale: 3 above a unit square, side
            // is 6 and the result 36 / 4 = 9.
            return side * side / area;
        }
    }
    // With no area, or with the projection of p outside the quad, the nearest point lies on the
    // boundary, so the four edges decide.
    float best = kRayQueryInfinity;
    for (int i = 0; i < 4; ++i)
        best = std::min(best, RayQuerySqrDistanceToSegment(c[i], c[(i + 1) & 3], p));
    return best;
}

// The signs walk around the rectangle, so corners k and (k + 1) & 3 always share an edge. The face
// and edge construction below depends on this order.
constexpr float kFrustumSigns[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

Vector3f RayQueryFarCorner(const OrientedFrustum& f, int k)
{
    return f.origin + f.right * (kFrustumSigns[k][0] * f.halfWidth) + f.up * (kFrustumSigns[k][1] * f.halfHeight) + f.forward * f.farDistance;
}

Vector3f RayQueryNearCorner(const OrientedFrustum& f, int k)
{
    // Without a positive near distance the near face shrinks to the apex, and all four near
    // corners are the origin.
    if (f.nearDistance <= 0.0f)
        return f.origin;
    // Side edges run through the origin, so a near corner is the far offset scaled down: near 1
    // and far 10 give a tenth of it.
    return f.origin + (RayQueryFarCorner(f, k) - f.origin) * (f.nearDistance / f.farDistance);
}

// The face normals and the distinct edge directions of a frustum.
void RayQueryFrustumAxes(const OrientedFrustum& f, Vector3f* normals, Vector3f* edges)
{
    // The near and far faces are parallel and share one normal; with the four sides that makes
    // five normals and, with right and up, six edge directions. Callers must provide arrays of
    // those sizes.
    normals[0] = f.forward;
    edges[0] = f.right;
    edges[1] = f.up;
    for (int k = 0; k < 4; ++k)
    {
        const Vector3f side = RayQueryFarCorner(f, k) - f.origin;
        const Vector3f along = RayQueryFarCorner(f, (k + 1) & 3) - RayQueryFarCorner(f, k);
        edges[2 + k] = side;
        // The normals are neither normalised nor turned outward. The separation test projects both
        // corner sets on the same axis, so its length and sign do not alter the comparison.
        normals[1 + k] = Cross(side, along);
    }
}

// A frustum's corners on the stack: the four far ones, then the four near ones or the
// apex once (the separating-axis test reads them as a point set, in any order).
struct RayQueryCornerSet
{
    Vector3f points[8];
    int count = 0;
    const Vector3f* begin() const { return points; }
    const Vector3f* end() const { return points + count; }
};

RayQueryCornerSet RayQueryFrustumCorners(const OrientedFrustum& f)
{
    RayQueryCornerSet set;
    for (int k = 0; k < 4; ++k)
        set.points[set.count++] = RayQueryFarCorner(f, k);
    if (f.nearDistance > 0.0f)
    {
        for (int k = 0; k < 4; ++k)
            set.points[set.count++] = RayQueryNearCorner(f, k);
    }
    else
        set.points[set.count++] = f.origin;
    return set;
}

bool RayQuerySeparates(const Vector3f& axis, const RayQueryCornerSet& a, const RayQueryCornerSet& b)
{
    // The cross product of two parallel edges is nearly zero and would project everything onto one
    // value. Such an axis proves nothing, so it is reported as not separating.
    if (SqrMagnitude(axis) < 1e-12f)
        return false;
    float minA = kRayQueryInfinity, maxA = -kRayQueryInfinity, minB = kRayQueryInfinity, maxB = -kRayQueryInfinity;
    for (const Vector3f& p : a)
    {
        const float d = Dot(axis, p);
        minA = std::min(minA, d);
        maxA = std::max(maxA, d);
    }
    for (const Vector3f& p : b)
    {
        const float d = Dot(axis, p);
        minB = std::min(minB, d);
        maxB = std::max(maxB, d);
    }
    // The comparison is strict, so sets whose projections just touch are not separated.
    return maxA < minB || maxB < minA;
}
// The interval of one triangle on the line where both planes meet: t0, t1 along the
// line's dominant axis and the matching points. False when the triangle lies in the
// other's plane.
struct TriangleInterval
{
    float t[2];
    Vector3f point[2];
};

void TriangleCrossingPoints(const Vector3f& a, const Vector3f& b, const Vector3f& c, float pa, float pb, float pc, float da, float db, float dc,
    TriangleInterval& out)
{
    // a alone on its side of the plane: the crossings on edges a b and a c.
    float k = da / (da - db);
    out.t[0] = pa + (pb - pa) * k;
    out.point[0] = a + (b - a) * k;
    k = da / (da - dc);
    out.t[1] = pa + (pc - pa) * k;
    out.point[1] = a + (c - a) * k;
}

// Picks the vertex that stands alone against the other two and passes it first. Distances {1, -2,
// -3} select vertex 0, with k = 1/3 and 1/4. The later cases handle vertices lying in the plane,
// and three zeros mean the triangle lies in it entirely.
bool TriangleIntervalOnLine(const Vector3f* v, const float* p, const float* d, TriangleInterval& out)
{
    if (d[0] * d[1] > 0.0f)
        TriangleCrossingPoints(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
    else if (d[0] * d[2] > 0.0f)
        TriangleCrossingPoints(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
    else if (d[1] * d[2] > 0.0f || d[0] != 0.0f)
        TriangleCrossingPoints(v[0], v[1], v[2], p[0], p[1], p[2], d[0], d[1], d[2], out);
    else if (d[1] != 0.0f)
        TriangleCrossingPoints(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
    else if (d[2] != 0.0f)
        TriangleCrossingPoints(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
    else
        return false;
    return true;
}

// Edge a0 a1 against edge b0 b1, projected on axes i0, i1.
bool TriangleEdgesCross2D(const Vector3f& a0, const Vector3f& a1, const Vector3f& b0, const Vector3f& b1, int i0, int i1)
{
    // Solves for the crossing without dividing: d / f is the position along edge a and e / f along
    // edge b, and both must lie in 0..1. For (0,0)-(2,0) against (1,-1)-(1,1), f is 4 and d and e
    // are 2, so they cross halfway. Parallel edges have f = 0 and give false.
    const float ax = a1[i0] - a0[i0], ay = a1[i1] - a0[i1];
    const float bx = b0[i0] - b1[i0], by = b0[i1] - b1[i1];
    const float cx = a0[i0] - b0[i0], cy = a0[i1] - b0[i1];
    const float f = ay * bx - ax * by;
    const float d = by * cx - bx * cy;
    if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f))
    {
        const float e = ax * cy - ay * cx;
        if (f > 0.0f)
            return e >= 0.0f && e <= f;
        return e <= 0.0f && e >= f;
    }
    return false;
}

bool TrianglePointInside2D(const Vector3f& p, const Vector3f* u, int i0, int i1)
{
    // Each entry is the line equation of one edge evaluated at p. Equal signs mean inside for
    // either winding, and a point exactly on an edge line gives 0 and is not inside.
    float side[3];
    for (int k = 0; k < 3; ++k)
    {
        const Vector3f& s = u[k];
        const Vector3f& e = u[(k + 1) % 3];
        const float a = e[i1] - s[i1];
        const float b = -(e[i0] - s[i0]);
        const float c = -a * s[i0] - b * s[i1];
        side[k] = a * p[i0] + b * p[i1] + c;
    }
    return side[0] * side[1] > 0.0f && side[0] * side[2] > 0.0f;
}

bool TrianglesOverlapInPlane(const Vector3f& normal, const Vector3f* v, const Vector3f* u)
{
    // Project on the plane of the two axes the normal leans on least.
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // Dropping the axis on which the normal is largest keeps the projected triangles from
    // collapsing into a line. A normal of (0, 0, 5) selects x and y.
    int i0, i1;
    if (ax > ay)
    {
        i0 = ax > az ? 1 : 0;
        i1 = ax > az ? 2 : 1;
    }
    else
    {
        i0 = 0;
        i1 = az > ay ? 1 : 2;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (TriangleEdgesCross2D(v[a], v[(a + 1) % 3], u[b], u[(b + 1) % 3], i0, i1))
                return true;
    // With no edges crossing, the triangles are either apart or one contains the other, so testing
    // a single vertex of each is enough.
    return TrianglePointInside2D(v[0], u, i0, i1) || TrianglePointInside2D(u[0], v, i0, i1);
}

// Signed distances of the three points to the plane n.x + d = 0, near-zero ones 0.
void TriangleDistances(const Vector3f& n, float d, const Vector3f* points, float* out)
{
    // n is not normalised, so the values are distances scaled by its length and the cutoff applies
    // to the scaled value. Snapping to exactly 0 lets the sign products of the callers treat a
    // nearly touching vertex as lying in the plane.
    for (int k = 0; k < 3; ++k)
    {
        out[k] = Dot(n, points[k]) + d;
        if (std::fabs(out[k]) < 1e-6f)
            out[k] = 0.0f;
    }
}
} // namespace

float Ray::SqrDistToPoint(const Vector3f& p) const
{
    // Dividing by the squared direction makes any non-zero direction length work. t is not
    // clamped, so the distance is to the whole line, including the part behind the origin.
    const float t = Dot(p - origin, direction) / Dot(direction, direction);
    return SqrMagnitude(p - (origin + t * direction));
}

bool Capsule::ContainsPoint(const Vector3f& p) const
{
    // The comparison is strict: a point exactly on the surface is not contained.
    return radius * radius > SqrMagnitude(p - RayQueryClosestOnSegment(a, b, p));
}

bool IntersectRayAABBDistances(const Ray& ray, const AABB& box, float& tMin, float& tMax)
{
    // Narrows one interval of t by the slab of each axis in turn; the ray hits while the interval
    // is not empty. The interval starts unbounded, so tMin may come out negative when the origin
    // is inside the box. Neither output is written on a miss.
    float low = -kRayQueryInfinity;
    float high = kRayQueryInfinity;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A zero component gives an infinite inverse, so an origin between the two faces gets an
        // unbounded interval and one outside them gets an empty one.
        const float inverse = 1.0f / ray.direction[axis];
        const float offset = box.m_Center[axis] - ray.origin[axis];
        // With centre 5, extent 1, origin 0 and direction 2 the slab gives t from 2 to 3, in
        // multiples of the direction's length.
        float t1 = (offset - box.m_Extent[axis]) * inverse;
        float t2 = (offset + box.m_Extent[axis]) * inverse;
        if (t1 > t2)
            std::swap(t1, t2);
        // A direction component of zero with the origin exactly on a face gives 0 * infinity =
        // NaN. std::max and std::min return their first argument then, so low and high must stay
        // first.
        low = std::max(low, t1);
        high = std::min(high, t2);
        if (low > high || high < 0.0f)
            return false;
    }
    tMin = low;
    tMax = high;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box)
{
    float t0, t1;
    return IntersectRayAABBDistances(ray, box, t0, t1);
}

bool IntersectRayAABBDistance(const Ray& ray, const AABB& box, float& t)
{
    float t1;
    // t is the entry value unchanged, so it is negative when the ray starts inside the box.
    return IntersectRayAABBDistances(ray, box, t, t1);
}

bool IntersectRaySphere(const Ray& ray, const Sphere& sphere)
{
    const Vector3f l = sphere.center - ray.origin;
    // The direction must have unit length: only then is tca the distance along the ray to the
    // point nearest the centre, and d2 - tca * tca the squared distance of the centre from the
    // line.
    const float tca = Dot(l, ray.direction);
    const float d2 = SqrMagnitude(l);
    const float r2 = sphere.radius * sphere.radius;
    // The centre is behind an origin that is outside the sphere, so the line could meet the sphere
    // only behind the ray.
    if (tca < 0.0f && d2 > r2)
        return false;
    return d2 - tca * tca <= r2;
}

bool IntersectRaySphereDistances(const Ray& ray, const Sphere& sphere, float& t0, float& t1)
{
    const Vector3f l = sphere.center - ray.origin;
    const float tca = Dot(l, ray.direction);
    const float d2 = SqrMagnitude(l);
    const float r2 = sphere.radius * sphere.radius;
    if (tca < 0.0f && d2 > r2)
        return false;
    const float m2 = d2 - tca * tca;
    if (m2 > r2)
        return false;
    // Half the chord inside the sphere. A centre 10 ahead and 4 aside with radius 5 gives m2 = 16
    // and k = 3, hence t0 = 7 and t1 = 13. From inside the sphere t0 is negative.
    const float k = std::sqrt(r2 - m2);
    t0 = tca - k;
    t1 = tca + k;
    return true;
}

bool IntersectRayTriangleDistance(const Ray& ray, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, float& t)
{
    const Vector3f e1 = v1 - v0;
    const Vector3f e2 = v2 - v0;
    // This is the Moller-Trumbore test. u and v are the barycentric weights of v1 and v2, each
    // rejected as soon as it leaves the triangle.
    const Vector3f p = Cross(ray.direction, e2);
    const float det = Dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle or the triangle has no
    // area. Its sign is not tested, so both faces can be hit.
    if (std::fabs(det) < 1e-6f)
        return false;
    const Vector3f s = ray.origin - v0;
    const float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    const float v = Dot(ray.direction, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float distance = Dot(e2, q) / det;
    if (distance < 0.0f)
        return false;
    // t is written only on a hit, so a caller's earlier value survives a miss.
    t = distance;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2)
{
    float t;
    return IntersectRayTriangleDistance(ray, v0, v1, v2, t);
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t)
{
    const Vector3f n = plane.GetNormal();
    const float q = Dot(n, ray.direction);
    if (std::fabs(q) <= 1e-6f)
        return false;
    // Solves n . (origin + t * direction) + d = 0. Here t is written even when it is not positive
    // and the result is false; only the parallel case leaves it alone. An origin exactly on the
    // plane is no hit.
    t = (-Dot(n, ray.origin) - plane.d) / q;
    return t > 0.0f;
}

bool IntersectRayPlaneFront(const Ray& ray, const Plane& plane, float& t)
{
    // A ray heading the same way as the normal would meet the plane from behind, so it is refused
    // before t is touched.
    if (Dot(plane.GetNormal(), ray.direction) > 0.0f)
        return false;
    return IntersectRayPlane(ray, plane, t);
}

float IntersectRayPlanesNearest(const Ray& ray, const Plane* planes, int32_t count, int32_t& index)
{
    index = -1;
    float best = kRayQueryInfinity;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector3f n = planes[i].GetNormal();
        const float q = Dot(ray.direction, n);
        // Planes whose normal points along the ray, and those nearly parallel to it, cannot be
        // entered from the front.
        if (q > 0.0f || std::fabs(q) <= 1e-6f)
            continue;
        const float t = (-Dot(n, ray.origin) - planes[i].d) / q;
        // The strict comparison keeps the lower index when two planes are equally near.
        if (t > 0.0f && t < best)
        {
            best = t;
            index = i;
        }
    }
    return index >= 0 ? best : -1.0f;
}

bool IntersectSegmentWithLine(const Vector2f& p0, const Vector2f& p1, const Vector2f& q0, const Vector2f& q1, Vector2f& point)
{
    const Vector2f along = p1 - p0;
    const Vector2f line = q1 - q0;
    const float q = Cross(along, line);
    if (std::fabs(q) <= 1e-6f)
        return false;
    // Only p0 p1 is bounded; q0 and q1 define an endless line. For (0,0)-(4,0) and a line through
    // (1,-1) and (1,1), t is 2 / 8 = 0.25 and the point (1, 0).
    const float t = Cross(q0 - p0, line) / q;
    // The small margin accepts lines that pass through an end point despite rounding, so the point
    // may lie slightly beyond the segment.
    if (t < -1e-5f || t > 1.0f + 1e-5f)
        return false;
    point = Vector2f(p0.x + t * along.x, p0.y + t * along.y);
    return true;
}

float DepthBehindPlanes(const Vector3f& p, const Plane* planes, int32_t count)
{
    float deepest = -kRayQueryInfinity;
    for (int32_t i = 0; i < count; ++i)
    {
        const float side = RayQueryPlaneSide(planes[i], p);
        // The maximum of negative values is the one closest to zero, so this finds the smallest
        // depth behind a plane. Sides of -3, -1 and 2 give 1, and a point behind none gives 0.
        if (side < 0.0f)
            deepest = std::max(deepest, side);
    }
    return deepest == -kRayQueryInfinity ? 0.0f : -deepest;
}

float ClampedRatio(float x, float m)
{
    if (x <= 0.0f)
        return 0.0f;
    // Also catches an m of zero or less, since x is positive here, so the division below never has
    // a zero divisor.
    if (x >= m)
        return 1.0f;
    return x / m;
}

bool IntersectCapsuleSphere(const Capsule& capsule, const Sphere& sphere)
{
    const float reach = capsule.radius + sphere.radius;
    // Contact counts as a hit here, unlike in Capsule::ContainsPoint.
    return reach * reach >= SqrMagnitude(sphere.center - RayQueryClosestOnSegment(capsule.a, capsule.b, sphere.center));
}

void ClosestPointsOfSegments(const Vector3f& a0, const Vector3f& a1, const Vector3f& b0, const Vector3f& b1, Vector3f& p, Vector3f& q)
{
    const Vector3f d1 = a1 - a0;
    const Vector3f d2 = b1 - b0;
    const Vector3f r = a0 - b0;
    const float A = Dot(d1, d1), E = Dot(d2, d2), B = Dot(d1, d2), C = Dot(d1, r), F = Dot(d2, r);
    // s and t are the positions along the two segments. D is zero for parallel or point-like
    // segments; otherwise sN / D and tN / D are the closest positions on the endless lines. When
    // one leaves its range, the matching end is fixed and the other position solved again.
    const float D = A * E - B * B;
    const float sN = B * F - E * C;
    const float tN = A * F - B * C;
    float s = 0.0f, t = 0.0f;
    // 0 done, 4 the end t = 1, 5 the end t = 0.
    int next = 0;
    if (D > 1e-5f && sN > 0.0f)
    {
        if (sN < D)
        {
            if (tN <= 0.0f)
                next = 5;
            else if (tN >= D)
                next = 4;
            else
            {
                // For (0,0,0)-(4,0,0) and (1,-1,2)-(1,3,2), D is 256 and both numerators are 64,
                // so s = t = 0.25 and the points are (1,0,0) and (1,0,2).
                s = sN / D;
                t = tN / D;
            }
        }
        else if (F + B <= 0.0f)
            next = 5;
        else if (F + B < E)
        {
            s = 1.0f;
            t = (F + B) / E;
        }
        else
            next = 4;
    }
    else if (F > 0.0f)
    {
        // Reached with s = 0, either because a0 is the nearest end or because the lines are nearly
        // parallel, where any start will do. F > 0 together with F < E ensures a non-zero divisor.
        if (F < E)
            t = F / E;
        else
            next = 4;
    }
    else
        next = 5;
    if (next == 4)
    {
        t = 1.0f;
        // With t fixed, s is the clamped projection of that end on the first segment. For a
        // point-like first segment A, B and C are all 0, so the first comparison answers before
        // the division.
        s = B - C <= 0.0f ? 0.0f : (B - C >= A ? 1.0f : (B - C) / A);
    }
    else if (next == 5)
    {
        t = 0.0f;
        s = -C <= 0.0f ? 0.0f : (-C >= A ? 1.0f : -C / A);
    }
    p = (1.0f - s) * a0 + s * a1;
    q = (1.0f - t) * b0 + t * b1;
}

bool IntersectCapsules(const Capsule& a, const Capsule& b)
{
    Vector3f p, q;
    ClosestPointsOfSegments(a.a, a.b, b.a, b.b, p, q);
    const float reach = a.radius + b.radius;
    return reach * reach >= SqrMagnitude(p - q);
}

void OrientedFrustum::GetCorners(dynamic_array<Vector3f>& corners) const
{
    const bool hasNear = nearDistance > 0.0f;
    corners.reserve(corners.size() + (hasNear ? 8 : 5));
    // This order differs from kFrustumSigns, and each far corner is directly followed by its near
    // one. Without a near face the list is the four far corners and then the apex, appended after
    // whatever corners already held.
    constexpr float kCornerOrder[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    for (const auto& sign : kCornerOrder)
    {
        const Vector3f offset = right * (sign[0] * halfWidth) + up * (sign[1] * halfHeight) + forward * farDistance;
        corners.push_back(origin + offset);
        if (hasNear)
            corners.push_back(origin + offset * (nearDistance / farDistance));
    }
    if (!hasNear)
        corners.push_back(origin);
}

void OrientedFrustum::GetEdge(int32_t index, Vector3f& point, Vector3f& direction) const
{
    const int k = index & 3;
    const Vector3f far = RayQueryFarCorner(*this, k);
    // Entry k leads from corner k towards corner k + 1 in the order of kFrustumSigns, so the two
    // tables must change together.
    const Vector3f faceDirections[4] = {right * halfWidth, up * halfHeight, -(right * halfWidth), -(up * halfHeight)};
    const Vector3f nearDirections[4] = {right, up, -right, -up};
    // Indices 0 to 3 are the side edges, 4 to 7 the far face and 8 to 11 the near face. The length
    // of direction varies by group: a side runs from the apex to the far corner, a far edge is
    // half its true length, and a near edge is the bare axis.
    if (index < 4)
    {
        point = far;
        direction = far - origin;
    }
    else if (index < 8)
    {
        point = far;
        direction = faceDirections[k];
    }
    else
    {
        point = origin + (far - origin) * (nearDistance / farDistance);
        direction = nearDirections[k];
    }
}

float OrientedFrustum::SqrDistanceToPoint(const Vector3f& p) const
{
    const Vector3f v = p - origin;
    // The frustum is symmetric about its forward axis, so absolute values fold the four quadrants
    // into one.
    const float x = std::fabs(Dot(right, v));
    const float y = std::fabs(Dot(up, v));
    const float z = Dot(forward, v);
    const float nearPlane = std::max(nearDistance, 0.0f);
    // At depth z the half width is halfWidth * z / farDistance; multiplying out avoids the
    // division. With far 10, half width 5 and z = 4, x = 1.5 passes as 15 <= 20. The axes must be
    // of unit length for this.
    if (z >= nearPlane && z <= farDistance && x * farDistance <= halfWidth * z && y * farDistance <= halfHeight * z)
        return 0.0f;
    Vector3f farCorners[4], nearCorners[4];
    for (int k = 0; k < 4; ++k)
    {
        farCorners[k] = RayQueryFarCorner(*this, k);
        nearCorners[k] = RayQueryNearCorner(*this, k);
    }
    // Outside: the nearest of the six faces (the near one may be a point). For a convex
    // solid that is the distance a walk over the feature regions finds, up to rounding,
    // and needs no region bookkeeping.
    const Vector3f nearFace[4] = {nearCorners[3], nearCorners[2], nearCorners[1], nearCorners[0]};
    float best = std::min(RayQuerySqrDistanceToQuad(farCorners, p), RayQuerySqrDistanceToQuad(nearFace, p));
    for (int k = 0; k < 4; ++k)
    {
        const int n = (k + 1) & 3;
        // The corners have to go around the face for the quad test. With an apex the last two
        // coincide and the face becomes a triangle.
        const Vector3f side[4] = {farCorners[n], farCorners[k], nearCorners[k], nearCorners[n]};
        best = std::min(best, RayQuerySqrDistanceToQuad(side, p));
    }
    return best;
}

bool IntersectOrientedFrustumSphere(const OrientedFrustum& frustum, const Sphere& sphere)
{
    // The strict comparison means that a sphere just touching the frustum does not intersect, nor
    // does one of radius zero.
    return sphere.radius * sphere.radius > frustum.SqrDistanceToPoint(sphere.center);
}

bool IntersectOrientedFrusta(const OrientedFrustum& a, const OrientedFrustum& b)
{
    // Pure and allocation-free like the other queries: the corners stay on the stack.
    const RayQueryCornerSet cornersA = RayQueryFrustumCorners(a);
    const RayQueryCornerSet cornersB = RayQueryFrustumCorners(b);
    // The separating-axis test for convex solids: they are disjoint exactly when a face normal of
    // either, or the cross product of one edge from each, separates them. That is 5 + 5 + 36 axes,
    // with the cheaper normals tried first.
    Vector3f normalsA[5], edgesA[6], normalsB[5], edgesB[6];
    RayQueryFrustumAxes(a, normalsA, edgesA);
    RayQueryFrustumAxes(b, normalsB, edgesB);
    for (const Vector3f& axis : normalsA)
        if (RayQuerySeparates(axis, cornersA, cornersB))
            return false;
    for (const Vector3f& axis : normalsB)
        if (RayQuerySeparates(axis, cornersA, cornersB))
            return false;
    for (const Vector3f& ea : edgesA)
        for (const Vector3f& eb : edgesB)
            if (RayQuerySeparates(Cross(ea, eb), cornersA, cornersB))
                return false;
    return true;
}

bool IntersectTriangleTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0, const Vector3f& u1,
    const Vector3f& u2, bool& coplanar, Vector3f& start, Vector3f& end)
{
    // start and end are written only for a hit by triangles that are not coplanar; coplanar is
    // reset on every call.
    coplanar = false;
    const Vector3f v[3] = {v0, v1, v2};
    const Vector3f u[3] = {u0, u1, u2};
    const Vector3f n1 = Cross(v1 - v0, v2 - v0);
    float du[3];
    TriangleDistances(n1, -Dot(n1, v0), u, du);
    // All of u lies strictly on one side of v's plane. A zero distance makes a product zero, so a
    // touching vertex goes on to the full test.
    if (du[0] * du[1] > 0.0f && du[0] * du[2] > 0.0f)
        return false;
    const Vector3f n2 = Cross(u1 - u0, u2 - u0);
    float dv[3];
    TriangleDistances(n2, -Dot(n2, u0), v, dv);
    if (dv[0] * dv[1] > 0.0f && dv[0] * dv[2] > 0.0f)
        return false;

    // Both intervals along the planes' common line, compared on its dominant axis.
    const Vector3f line = Cross(n1, n2);
    // Comparing a single coordinate is enough because position along the line changes steadily
    // with it. Taking the largest component avoids an axis on which the line hardly moves.
    int axis = 0;
    if (std::fabs(line.y) > std::fabs(line[axis]))
        axis = 1;
    if (std::fabs(line.z) > std::fabs(line[axis]))
        axis = 2;
    const float pv[3] = {v0[axis], v1[axis], v2[axis]};
    const float pu[3] = {u0[axis], u1[axis], u2[axis]};
    TriangleInterval a, b;
    if (!TriangleIntervalOnLine(v, pv, dv, a))
    {
        coplanar = true;
        return TrianglesOverlapInPlane(n1, v, u);
    }
    TriangleIntervalOnLine(u, pu, du, b);
    // Only the t values are swapped, not the points, so the original order has to be recorded
    // before the swaps.
    const int smallestA = a.t[0] > a.t[1] ? 1 : 0;
    const int smallestB = b.t[0] > b.t[1] ? 1 : 0;
    if (smallestA == 1)
        std::swap(a.t[0], a.t[1]);
    if (smallestB == 1)
        std::swap(b.t[0], b.t[1]);
    // Intervals that share just one value still count as a hit.
    if (a.t[1] < b.t[0] || b.t[1] < a.t[0])
        return false;
    // The points kept with their unsorted order: index 0 is the one of the smaller t.
    const Vector3f& aLow = a.point[smallestA];
    const Vector3f& aHigh = a.point[1 - smallestA];
    const Vector3f& bLow = b.point[smallestB];
    const Vector3f& bHigh = b.point[1 - smallestB];
    // The shared part runs from the larger low to the smaller high. With a at 1..4 and b at 3..6,
    // start is b's point at 3 and end is a's point at 4.
    if (b.t[0] < a.t[0])
    {
        start = aLow;
        end = b.t[1] < a.t[1] ? bHigh : aHigh;
    }
    else
    {
        start = bLow;
        end = b.t[1] > a.t[1] ? aHigh : bHigh;
    }
    return true;
}

bool IntersectTriangleTriangleEntry(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0, const Vector3f& u1,
    const Vector3f& u2, uint8_t& coplanar, Vector3f& start, Vector3f& end)
{
    // Goes through a local bool so that coplanar receives exactly 0 or 1, on a miss as well.
    bool flag = false;
    const bool hit = IntersectTriangleTriangle(v0, v1, v2, u0, u1, u2, flag, start, end);
    coplanar = flag ? 1 : 0;
    return hit;
}
