/*
 * Answers a physics world's geometric questions: ray hits, signed point distances, gaps between
 * convex pieces, overlap depth and bounds. Rays and points are moved into the shape's own frame,
 * tested there, and the results are turned back to world space. For shape against shape,
 * ShapePiece turns a convex shape into a ConvexPiece, a core of points plus a rounding margin,
 * which the GJK distance and the axis-based penetration test read through Support. Triangle meshes
 * and height fields have no single piece, so they are walked triangle by triangle. The functions
 * keep no state between calls.
 */
#include "Modules/physics/world/PhysicsGeometry.h"

#include "Runtime/math/TriangleClosestPoint.h"
#include "Runtime/services/loop/PhysicsHeightField.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace physics
{
namespace
{
Vector3f ToLocal(const Pose& pose, const Vector3f& v)
{
    return RotateVectorByQuat(Conjugate(pose.rotation), v);
}

Vector3f ToWorld(const Pose& pose, const Vector3f& v)
{
    return RotateVectorByQuat(pose.rotation, v);
}

// Ray against a sphere at the origin; t of the first crossing, 0 when inside.
bool RaySphereLocal(const Vector3f& origin, const Vector3f& direction, float radius, float& t)
{
    // The quadratic is written without a leading coefficient, so direction must have unit length.
    // With origin (-5, 0, 0), direction +x and radius 2: b = -5, c = 21, the discriminant is 4 and
    // t = 5 - 2 = 3.
    const float b = Dot(origin, direction);
    const float c = SqrMagnitude(origin) - radius * radius;
    if (c <= 0.0f)
    {
        t = 0.0f;
        return true;
    }
    // From outside, a positive b means the ray is moving away from the centre. Past this test a
    // real root lies ahead of the origin, so the smaller one is the entry.
    if (b > 0.0f)
        return false;
    const float discriminant = b * b - c;
    if (discriminant < 0.0f)
        return false;
    t = -b - std::sqrt(discriminant);
    return true;
}

// Clips the ray against three pairs of parallel faces. It is inside the box between the latest
// entry and the earliest exit, and the axis of the latest entry gives the normal. With half 1,
// origin x = -3 and direction +x, the x pair gives t0 = 2, t1 = 4 and a normal of -x.
bool RayBoxLocal(const Vector3f& origin, const Vector3f& direction, const Vector3f& half, float& t, Vector3f& normal)
{
    float enter = -FLT_MAX, leave = FLT_MAX;
    int32_t enterAxis = -1;
    float enterSign = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A ray parallel to this pair of faces would divide by almost zero. It misses if it starts
        // outside the pair; otherwise this axis sets no limit.
        if (std::fabs(direction[axis]) < 1e-12f)
        {
            if (std::fabs(origin[axis]) > half[axis])
                return false;
            continue;
        }
        const float inverse = 1.0f / direction[axis];
        float t0 = (-half[axis] - origin[axis]) * inverse;
        float t1 = (half[axis] - origin[axis]) * inverse;
        float sign = -1.0f;
        // A ray heading towards negative values meets the positive face first, so the two times
        // swap and the normal's sign turns positive.
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > enter)
        {
            enter = t0;
            enterAxis = axis;
            enterSign = sign;
        }
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    // The exit lies behind the origin, so the whole box does too.
    if (leave < 0.0f)
        return false;
    // The ray starts inside or on the box and has no entry face ahead. The hit is then at distance
    // 0 with a normal pointing back along the ray, as in the other solid shapes here.
    if (enter <= 0.0f || enterAxis < 0)
    {
        t = 0.0f;
        normal = -direction;
        return true;
    }
    t = enter;
    normal = Vector3f::zero;
    normal[enterAxis] = enterSign;
    return true;
}

Vector3f ClosestOnSegment(const Vector3f& a, const Vector3f& b, const Vector3f& p, float* parameter = nullptr)
{
    const Vector3f ab = b - a;
    const float length2 = SqrMagnitude(ab);
    // A zero-length segment, as SegmentPiece gets for a sphere, takes s = 0 and returns a instead
    // of dividing by zero.
    float s = length2 > 0.0f ? Dot(p - a, ab) / length2 : 0.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    if (parameter != nullptr)
        *parameter = s;
    return a + ab * s;
}

// Ray against a capsule along the local axis: the cylinder's side, then the caps.
bool RayCapsuleLocal(const Vector3f& origin, const Vector3f& direction, const Vector3f& axis, float halfHeight, float radius,
    float& t, Vector3f& normal)
{
    const Vector3f a = axis * -halfHeight, b = axis * halfHeight;
    const Vector3f inside = ClosestOnSegment(a, b, origin);
    // A start inside has to be settled first. The steps below look for an entry ahead of the
    // origin, and from inside the capsule there is none.
    if (SqrMagnitude(origin - inside) <= radius * radius)
    {
        t = 0.0f;
        normal = -direction;
        return true;
    }
    float best = FLT_MAX;
    // Side: the ray's part perpendicular to the axis against a circle.
    const Vector3f originPerp = origin - axis * Dot(origin, axis);
    const Vector3f directionPerp = direction - axis * Dot(direction, axis);
    const float qa = SqrMagnitude(directionPerp);
    // directionPerp is shorter than the unit direction unless the ray is square to the axis, so
    // this quadratic keeps its leading coefficient qa. When qa is near zero the ray runs along the
    // axis and can enter through a cap alone.
    if (qa > 1e-12f)
    {
        const float qb = Dot(originPerp, directionPerp);
        const float qc = SqrMagnitude(originPerp) - radius * radius;
        const float discriminant = qb * qb - qa * qc;
        if (discriminant >= 0.0f)
        {
            const float side = (-qb - std::sqrt(discriminant)) / qa;
            const float along = Dot(origin + direction * side, axis);
            // The formula describes an endless cylinder, so a crossing beyond the segment's ends
            // is dropped and left to the cap spheres.
            if (side >= 0.0f && along >= -halfHeight && along <= halfHeight)
                best = side;
        }
    }
    // The capsule is the union of the cylinder and both spheres, so the earliest entry among them
    // is the entry into the whole.
    for (const Vector3f& cap : {a, b})
    {
        float capT;
        if (RaySphereLocal(origin - cap, direction, radius, capT) && capT < best)
            best = capT;
    }
    if (best == FLT_MAX)
        return false;
    t = best;
    const Vector3f point = origin + direction * t;
    // The direction from the nearest core point to the hit is right for side and caps alike, so
    // there is no need to remember which part was hit.
    normal = NormalizeSafe(point - ClosestOnSegment(a, b, point), -direction);
    return true;
}

// The same clipping as for the box, over any number of planes whose normals point outwards. Planes
// the ray meets from the front push enter forward, planes it leaves through pull leave back, and
// the last plane entered supplies the normal.
bool RayConvexLocal(const ConvexMesh& convex, const Vector3f& origin, const Vector3f& direction, float& t, Vector3f& normal)
{
    // Starting enter at 0 makes an origin inside the hull report t = 0, and makes a hull wholly
    // behind the origin fail, since its leave is negative.
    float enter = 0.0f, leave = FLT_MAX;
    int32_t enterPlane = -1;
    for (size_t i = 0; i < convex.planeNormals.size(); ++i)
    {
        const Vector3f& n = convex.planeNormals[i];
        const float distance = Dot(n, origin) - convex.planeOffsets[i];
        const float speed = Dot(n, direction);
        if (std::fabs(speed) < 1e-12f)
        {
            // Parallel to the plane and in front of it, the ray can't get behind it, and every
            // point of the hull is behind each plane.
            if (distance > 0.0f)
                return false;
            continue;
        }
        const float crossing = -distance / speed;
        if (speed < 0.0f)
        {
            if (crossing > enter)
            {
                enter = crossing;
                enterPlane = int32_t(i);
            }
        }
        else
            leave = std::min(leave, crossing);
        if (enter > leave)
            return false;
    }
    t = enter;
    normal = enterPlane >= 0 ? convex.planeNormals[size_t(enterPlane)] : -direction;
    return true;
}

// GJK ------------------------------------------------------------------------------
struct SimplexVertex
{
    Vector3f w, a, b; // a - b, and the support points of each piece
};

// Reduces the simplex to the feature nearest the origin, with that point's
// barycentric weights; true when the origin lies inside a tetrahedron.
bool NearestOfSimplex(SimplexVertex* s, int32_t& count, float* weights, Vector3f& nearest)
{
    // On a false return the surviving vertices are packed at the front of s in step with weights,
    // and count is at most 3. Entries of weights past count may hold leftovers and must not be
    // read. On a true return s, count, weights and nearest are left untouched.
    if (count == 1)
    {
        weights[0] = 1.0f;
        nearest = s[0].w;
        return false;
    }
    if (count == 2)
    {
        float u;
        nearest = ClosestOnSegment(s[0].w, s[1].w, Vector3f::zero, &u);
        if (u <= 0.0f)
            count = 1;
        else if (u >= 1.0f)
        {
            s[0] = s[1];
            count = 1;
        }
        weights[0] = count == 1 ? 1.0f : 1.0f - u;
        weights[1] = u;
        return false;
    }
    if (count == 3)
    {
        // Barycentrics of the nearest point on the triangle, features kept by weight.
        const Vector3f a = s[0].w, b = s[1].w, c = s[2].w;
        nearest = ClosestPointOnTriangle(Vector3f::zero, a, b, c);
        const Vector3f v0 = b - a, v1 = c - a, v2 = nearest - a;
        // Solves nearest = a + wb * v0 + wc * v1 through dot products. If nearest is the midpoint
        // of edge ab, this gives wb = 0.5 and wc = 0, so a keeps 0.5 and c is dropped below.
        const float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
        const float denominator = d00 * d11 - d01 * d01;
        float wb = 0.0f, wc = 0.0f;
        if (std::fabs(denominator) > 1e-20f)
        {
            wb = (d11 * d20 - d01 * d21) / denominator;
            wc = (d00 * d21 - d01 * d20) / denominator;
        }
        float all[3] = {1.0f - wb - wc, wb, wc};
        SimplexVertex kept[3];
        int32_t keptCount = 0;
        for (int i = 0; i < 3; ++i)
            if (all[i] > 1e-7f)
            {
                weights[keptCount] = all[i];
                kept[keptCount++] = s[i];
            }
        // The three weights sum to 1, so at least one passes the cutoff for finite input. This
        // keeps count from reaching 0 if none does.
        if (keptCount == 0)
        {
            weights[0] = 1.0f;
            keptCount = 1;
            kept[0] = s[0];
        }
        for (int i = 0; i < keptCount; ++i)
            s[i] = kept[i];
        count = keptCount;
        return false;
    }
    // Tetrahedron: inside when the origin is on the inner side of every face.
    const int32_t faces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    bool inside = true;
    float bestDistance = FLT_MAX;
    SimplexVertex best[3];
    float bestWeights[3] = {};
    int32_t bestCount = 0;
    for (const auto& face : faces)
    {
        const Vector3f& a = s[face[0]].w;
        const Vector3f& b = s[face[1]].w;
        const Vector3f& c = s[face[2]].w;
        const Vector3f& d = s[face[3]].w;
        const Vector3f n = Cross(b - a, c - a);
        const float originSide = Dot(n, -a), otherSide = Dot(n, d - a);
        // A product of the two sides that isn't negative means the face doesn't separate the
        // origin from the tetrahedron. An otherSide of 0 means the tetrahedron is flat and has no
        // inside, so its face is searched instead of skipped.
        if (originSide * otherSide >= 0.0f && otherSide != 0.0f)
            continue; // the origin is on the same side as the fourth vertex
        inside = false;
        // The call below packs its vertices in place, so each face works on copies and the next
        // face still finds s intact. The recursion goes one level deep, as it passes three
        // vertices.
        SimplexVertex tri[3] = {s[face[0]], s[face[1]], s[face[2]]};
        int32_t triCount = 3;
        float triWeights[3];
        Vector3f point;
        NearestOfSimplex(tri, triCount, triWeights, point);
        const float distance = SqrMagnitude(point);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestCount = triCount;
            for (int i = 0; i < triCount; ++i)
            {
                best[i] = tri[i];
                bestWeights[i] = triWeights[i];
            }
            nearest = point;
        }
    }
    if (inside)
        return true;
    for (int i = 0; i < bestCount; ++i)
    {
        s[i] = best[i];
        weights[i] = bestWeights[i];
    }
    count = bestCount;
    return false;
}

// Core distance (no margins) and witness points.
float CoreDistance(const ConvexPiece& pa, const ConvexPiece& pb, Vector3f& pointA, Vector3f& pointB)
{
    SimplexVertex simplex[4];
    int32_t count = 0;
    float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // This is a first guess at the separation, pointing from B to A. Any nonzero vector will do,
    // hence the fixed x axis when the centres coincide.
    Vector3f v = pa.Center() - pb.Center();
    if (SqrMagnitude(v) < 1e-12f)
        v = Vector3f(1.0f, 0.0f, 0.0f);
    {
        // Taking A's extreme point along -v and B's along v gives the point of the difference A -
        // B that reaches furthest towards the origin. The distance between the pieces is the
        // distance from that difference to the origin.
        const Vector3f a = pa.Support(-v), b = pb.Support(v);
        simplex[0] = {a - b, a, b};
        count = 1;
        v = simplex[0].w;
    }
    // The loop usually ends through one of its breaks; the limit stops it from circling on
    // rounding errors.
    for (int iteration = 0; iteration < 64; ++iteration)
    {
        const float v2 = SqrMagnitude(v);
        if (v2 < 1e-14f)
            break;
        const Vector3f a = pa.Support(-v), b = pb.Support(v);
        const Vector3f w = a - b;
        // The left side measures how far the new point advances towards the origin along v. With v
        // = (2, 0, 0), w = (2, 1, 0) gives 4 - 4 = 0, so v is already nearest, while w = (1, 0, 0)
        // gives 4 - 2 = 2 and the search goes on.
        if (v2 - Dot(v, w) <= 1e-6f * v2 + 1e-12f)
            break;
        bool duplicate = false;
        for (int i = 0; i < count; ++i)
            duplicate |= SqrMagnitude(simplex[i].w - w) < 1e-14f;
        // Adding a vertex twice would make a degenerate simplex without bringing it nearer.
        if (duplicate)
            break;
        // NearestOfSimplex leaves at most three vertices when the loop continues, so this write
        // stays within the four slots.
        simplex[count++] = {w, a, b};
        Vector3f nearest;
        if (NearestOfSimplex(simplex, count, weights, nearest))
        {
            // The origin inside the tetrahedron means the cores overlap. Both points are then A's
            // centre, a placeholder and not a contact; PiecePenetration gives the way out.
            pointA = pointB = pa.Center();
            return 0.0f;
        }
        if (SqrMagnitude(nearest) >= v2)
            break; // no progress
        v = nearest;
    }
    pointA = Vector3f::zero;
    pointB = Vector3f::zero;
    for (int i = 0; i < count; ++i)
    {
        // The weights that place the nearest point on the simplex also place its two halves on A
        // and B, because each w is a - b.
        pointA = pointA + simplex[i].a * weights[i];
        pointB = pointB + simplex[i].b * weights[i];
    }
    return Magnitude(pointA - pointB);
}

Vector3f PieceAxis(const ConvexPiece& piece, int32_t index)
{
    return RotateVectorByQuat(piece.pose.rotation, index == 0 ? Vector3f::xAxis : index == 1 ? Vector3f::yAxis : Vector3f::zAxis);
}

// Depth of A into B along axis (A moved by axis * depth separates them).
float OverlapAlong(const ConvexPiece& a, const ConvexPiece& b, const Vector3f& axis)
{
    // On x, if B reaches up to 1 and A starts at 0.5, the depth is 0.5. A negative result is the
    // gap between them. The axis must be unit length, because the margins are added as plain
    // lengths.
    const float maxB = Dot(b.Support(axis), axis) + b.margin;
    const float minA = Dot(a.Support(-axis), axis) - a.margin;
    return maxB - minA;
}
} // namespace

Vector3f CapsuleAxis(int32_t axis)
{
    // Values other than 0 and 2 select y.
    return axis == 0 ? Vector3f::xAxis : axis == 2 ? Vector3f::zAxis : Vector3f::yAxis;
}

bool RayShape(const PosedShape& shape, const Vector3f& origin, const Vector3f& direction, float maxDistance, bool backFaces,
    Hit& hit)
{
    const ShapeDesc& desc = *shape.desc;
    // The pose rotates and moves but doesn't scale, so t means the same distance in local and
    // world space. direction must be unit length for t to be a distance at all.
    const Vector3f localOrigin = ToLocal(shape.pose, origin - shape.pose.position);
    const Vector3f localDirection = ToLocal(shape.pose, direction);
    float t = 0.0f;
    Vector3f normal;
    // These are reset before the tests, so they change even when the ray misses; the other fields
    // of hit are written on success alone.
    hit.faceIndex = -1;
    hit.barycentric = Vector2f();
    switch (desc.kind)
    {
        case ShapeKind::kBox:
            if (!RayBoxLocal(localOrigin, localDirection, desc.halfExtents, t, normal))
                return false;
            break;
        case ShapeKind::kSphere:
            if (!RaySphereLocal(localOrigin, localDirection, desc.radius, t))
                return false;
            // The sphere test returns no normal. At t = 0 the origin is inside, and its offset
            // from the centre says nothing about where the ray came in.
            normal = t == 0.0f ? -localDirection : Normalize(localOrigin + localDirection * t);
            break;
        case ShapeKind::kCapsule:
            if (!RayCapsuleLocal(localOrigin, localDirection, CapsuleAxis(desc.axis), desc.halfHeight, desc.radius, t, normal))
                return false;
            break;
        case ShapeKind::kConvex:
            if (desc.convex == nullptr || !RayConvexLocal(*desc.convex, localOrigin, localDirection, t, normal))
                return false;
            break;
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
        {
            if (desc.mesh == nullptr)
                return false;
            const TriangleMesh& mesh = *desc.mesh;
            float best = FLT_MAX;
            int32_t bestTriangle = -1;
            float bestU = 0.0f, bestV = 0.0f;
            // Each triangle is tested and the nearest hit kept; on a tie the earlier triangle
            // wins. The bound i + 2 ignores an incomplete triple at the end.
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            {
                const Vector3f& a = mesh.vertices[mesh.indices[i]];
                const Vector3f& b = mesh.vertices[mesh.indices[i + 1]];
                const Vector3f& c = mesh.vertices[mesh.indices[i + 2]];
                float triT, u, v;
                if (RayTriangle(localOrigin, localDirection, a, b, c, backFaces, triT, u, v) && triT < best)
                {
                    best = triT;
                    bestTriangle = int32_t(i / 3);
                    bestU = u;
                    bestV = v;
                }
            }
            if (bestTriangle < 0)
                return false;
            t = best;
            const size_t first = size_t(bestTriangle) * 3;
            const Vector3f& a = mesh.vertices[mesh.indices[first]];
            const Vector3f& b = mesh.vertices[mesh.indices[first + 1]];
            const Vector3f& c = mesh.vertices[mesh.indices[first + 2]];
            normal = NormalizeSafe(Cross(b - a, c - a));
            // The winding normal is turned to face the ray, so a hit on a back face reports the
            // side that was struck.
            if (Dot(normal, localDirection) > 0.0f)
                normal = -normal;
            // remap translates a position in indices to another face number. Where it has no
            // entry, the position itself is the face index.
            hit.faceIndex = size_t(bestTriangle) < mesh.remap.size() ? int32_t(mesh.remap[size_t(bestTriangle)]) : bestTriangle;
            hit.barycentric = Vector2f(bestU, bestV);
            break;
        }
    }
    if (t > maxDistance)
        return false;
    hit.distance = t;
    hit.point = origin + direction * t;
    hit.normal = ToWorld(shape.pose, normal);
    return true;
}

float SignedDistance(const PosedShape& shape, const Vector3f& point, Vector3f& surfacePoint, Vector3f& normal)
{
    const ShapeDesc& desc = *shape.desc;
    // Everything in the switch happens in the local frame; the surface point and normal are turned
    // back to world space at the end.
    const Vector3f p = ToLocal(shape.pose, point - shape.pose.position);
    Vector3f localSurface, localNormal;
    float distance = 0.0f;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
        {
            const Vector3f& h = desc.halfExtents;
            const Vector3f clamped(std::clamp(p.x, -h.x, h.x), std::clamp(p.y, -h.y, h.y), std::clamp(p.z, -h.z, h.z));
            const Vector3f outside = p - clamped;
            const float outside2 = SqrMagnitude(outside);
            // Clamping moves a point that is outside, so a nonzero offset gives both distance and
            // normal. Inside, the offset is zero and the nearest face has to be found separately.
            if (outside2 > 0.0f)
            {
                distance = std::sqrt(outside2);
                localSurface = clamped;
                localNormal = outside / distance;
                break;
            }
            int32_t axis = 0;
            // The least remaining depth picks the face. With h = (2, 1, 3) and p = (1.5, 0.2, 0)
            // the depths are 0.5, 0.8 and 3, so the result is the +x face at distance -0.5. Ties
            // keep the lower axis.
            float least = h.x - std::fabs(p.x);
            for (int i = 1; i < 3; ++i)
                if (h[i] - std::fabs(p[i]) < least)
                {
                    least = h[i] - std::fabs(p[i]);
                    axis = i;
                }
            localNormal = Vector3f::zero;
            localNormal[axis] = p[axis] >= 0.0f ? 1.0f : -1.0f;
            localSurface = p;
            localSurface[axis] = h[axis] * localNormal[axis];
            distance = -least;
            break;
        }
        case ShapeKind::kSphere:
        {
            const float length = Magnitude(p);
            // At the centre every direction is equally near, so a fixed one avoids dividing by
            // zero.
            localNormal = length > 1e-9f ? p / length : Vector3f::yAxis;
            localSurface = localNormal * desc.radius;
            distance = length - desc.radius;
            break;
        }
        case ShapeKind::kCapsule:
        {
            const Vector3f axis = CapsuleAxis(desc.axis);
            const Vector3f core = ClosestOnSegment(axis * -desc.halfHeight, axis * desc.halfHeight, p);
            const float length = Magnitude(p - core);
            localNormal = length > 1e-9f ? (p - core) / length : Vector3f::yAxis;
            localSurface = core + localNormal * desc.radius;
            distance = length - desc.radius;
            break;
        }
        case ShapeKind::kConvex:
        {
            const ConvexMesh& convex = *desc.convex;
            distance = -FLT_MAX;
            for (size_t i = 0; i < convex.planeNormals.size(); ++i)
            {
                const float d = Dot(convex.planeNormals[i], p) - convex.planeOffsets[i];
                // Inside the hull all plane distances are negative, and the greatest belongs to
                // the shallowest face: of -3, -0.5 and -2, the point is 0.5 deep behind the second
                // plane.
                if (d > distance)
                {
                    distance = d;
                    localNormal = convex.planeNormals[i];
                }
            }
            localSurface = p - localNormal * distance;
            break;
        }
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
        {
            const TriangleMesh& mesh = *desc.mesh;
            distance = FLT_MAX;
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            {
                const Vector3f& a = mesh.vertices[mesh.indices[i]];
                const Vector3f& b = mesh.vertices[mesh.indices[i + 1]];
                const Vector3f& c = mesh.vertices[mesh.indices[i + 2]];
                const Vector3f q = ClosestPointOnTriangle(p, a, b, c);
                const float d = Magnitude(p - q);
                if (d < distance)
                {
                    distance = d;
                    localSurface = q;
                    const Vector3f face = NormalizeSafe(Cross(b - a, c - a), Vector3f::yAxis);
                    // Very close to the surface p - q is too short to give a reliable direction,
                    // so the face normal stands in.
                    localNormal = d > 1e-6f ? (p - q) / d : face;
                    // Behind a face (within its area): counts as inside by the depth.
                    if (d > 1e-6f && Dot(p - q, face) < 0.0f && SqrMagnitude(Cross(localNormal, face)) < 1e-6f)
                    {
                        distance = -d;
                        localNormal = face;
                    }
                }
            }
            break;
        }
    }
    surfacePoint = shape.pose.position + ToWorld(shape.pose, localSurface);
    normal = ToWorld(shape.pose, localNormal);
    return distance;
}

// Returns the core point furthest along direction, in world space and without the margin, which
// callers add themselves. Scaling direction doesn't change the choice, so it needn't be unit
// length. On a tie the first point wins.
Vector3f ConvexPiece::Support(const Vector3f& direction) const
{
    if (many != nullptr)
    {
        // The points behind many are in local space, so turning the direction once is cheaper than
        // turning each point; just the chosen one is moved to the world. The points array is in
        // world space already.
        const Vector3f local = RotateVectorByQuat(Conjugate(pose.rotation), direction);
        float best = -FLT_MAX;
        Vector3f chosen;
        for (const Vector3f& p : *many)
        {
            const float d = Dot(p, local);
            if (d > best)
            {
                best = d;
                chosen = p;
            }
        }
        return pose.position + RotateVectorByQuat(pose.rotation, chosen);
    }
    float best = -FLT_MAX;
    int32_t chosen = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const float d = Dot(points[i], direction);
        if (d > best)
        {
            best = d;
            chosen = i;
        }
    }
    return points[chosen];
}

Vector3f ConvexPiece::Center() const
{
    // This is the pose's origin, not the average of the points. CoreDistance needs no more than a
    // starting direction from it.
    if (many != nullptr)
        return pose.position;
    Vector3f sum;
    for (int32_t i = 0; i < count; ++i)
        sum = sum + points[i];
    return count > 0 ? sum / float(count) : sum;
}

ConvexPiece BoxPiece(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation)
{
    ConvexPiece piece;
    piece.count = 8;
    piece.pose = {center, orientation};
    for (int i = 0; i < 8; ++i)
    {
        // Each of the low three bits of i picks a sign: i = 5 is binary 101, giving the corner
        // (+x, -y, +z).
        const Vector3f corner((i & 1) ? halfExtents.x : -halfExtents.x, (i & 2) ? halfExtents.y : -halfExtents.y,
            (i & 4) ? halfExtents.z : -halfExtents.z);
        piece.points[i] = center + RotateVectorByQuat(orientation, corner);
    }
    return piece;
}

// A segment thickened by its margin is a capsule, and with equal ends it is a sphere. The rounding
// lives in the margin alone, so the GJK core stays two points.
ConvexPiece SegmentPiece(const Vector3f& p0, const Vector3f& p1, float radius)
{
    ConvexPiece piece;
    piece.count = 2;
    piece.points[0] = p0;
    piece.points[1] = p1;
    piece.margin = radius;
    // The rotation isn't set here; ShapePiece adds it for capsules, since PieceAxis reads it.
    piece.pose.position = (p0 + p1) * 0.5f;
    return piece;
}

ConvexPiece TrianglePiece(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    ConvexPiece piece;
    piece.count = 3;
    piece.points[0] = a;
    piece.points[1] = b;
    piece.points[2] = c;
    piece.pose.position = (a + b + c) / 3.0f;
    return piece;
}

// Returns false for the mesh kinds, which aren't convex as a whole, and leaves piece untouched.
// Callers then go through the triangles.
bool ShapePiece(const PosedShape& shape, ConvexPiece& piece)
{
    const ShapeDesc& desc = *shape.desc;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
            piece = BoxPiece(shape.pose.position, desc.halfExtents, shape.pose.rotation);
            return true;
        case ShapeKind::kSphere:
            piece = SegmentPiece(shape.pose.position, shape.pose.position, desc.radius);
            return true;
        case ShapeKind::kCapsule:
        {
            const Vector3f axis = RotateVectorByQuat(shape.pose.rotation, CapsuleAxis(desc.axis)) * desc.halfHeight;
            piece = SegmentPiece(shape.pose.position - axis, shape.pose.position + axis, desc.radius);
            piece.pose.rotation = shape.pose.rotation;
            return true;
        }
        case ShapeKind::kConvex:
            piece = ConvexPiece();
            // The piece borrows the mesh's points instead of copying them, so the convex mesh must
            // outlive it.
            piece.many = &desc.convex->points;
            piece.pose = shape.pose;
            return true;
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
            return false;
    }
    return false;
}

float PieceDistance(const ConvexPiece& a, const ConvexPiece& b, Vector3f& pointA, Vector3f& pointB)
{
    const float core = CoreDistance(a, b, pointA, pointB);
    // When the margins bridge the gap the shapes touch, and the points stay on the cores.
    // Returning here also keeps a core distance of 0 away from the division below.
    if (core <= a.margin + b.margin)
        return 0.0f;
    const Vector3f n = (pointB - pointA) / core;
    // Each point moves from its core to its rounded surface. Spheres of radius 1 and 2 with
    // centres 10 apart have a core distance of 10, and 10 - 1 - 2 = 7 remains.
    pointA = pointA + n * a.margin;
    pointB = pointB - n * b.margin;
    return core - a.margin - b.margin;
}

float PieceShapeDistance(const ConvexPiece& piece, const PosedShape& shape, Vector3f& pointOnPiece, Vector3f& pointOnShape)
{
    ConvexPiece other;
    if (ShapePiece(shape, other))
        return PieceDistance(piece, other, pointOnPiece, pointOnShape);
    const TriangleMesh& mesh = *shape.desc->mesh;
    // A mesh without triangles returns FLT_MAX and leaves both points unwritten.
    float best = FLT_MAX;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        const ConvexPiece triangle = TrianglePiece(TransformPoint(shape.pose, mesh.vertices[mesh.indices[i]]),
            TransformPoint(shape.pose, mesh.vertices[mesh.indices[i + 1]]), TransformPoint(shape.pose, mesh.vertices[mesh.indices[i + 2]]));
        Vector3f pa, pb;
        const float d = PieceDistance(piece, triangle, pa, pb);
        if (d < best)
        {
            best = d;
            pointOnPiece = pa;
            pointOnShape = pb;
        }
    }
    return best;
}

// Measures the overlap along a set of candidate axes and keeps the smallest. An axis without
// overlap proves the pieces apart, so the result is false with depth 0; true means none of the
// tested axes separates them. direction is written in both cases.
bool PiecePenetration(const ConvexPiece& a, const ConvexPiece& b, Vector3f& direction, float& depth)
{
    Vector3f axes[16];
    int32_t count = 0;
    const auto add = [&](const Vector3f& axis) {
        const float length = Magnitude(axis);
        // Normalizing makes depths on different axes comparable. Near-zero axes are dropped: the
        // cross product of parallel edges, or the segment of a sphere.
        if (length > 1e-6f && count < 16)
            axes[count++] = axis / length;
    };
    for (int i = 0; i < 3; ++i)
        add(PieceAxis(a, i));
    for (int i = 0; i < 3; ++i)
        add(PieceAxis(b, i));
    if (a.count == 2)
        add(a.points[1] - a.points[0]);
    if (b.count == 2)
        add(b.points[1] - b.points[0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            add(Cross(PieceAxis(a, i), PieceAxis(b, j)));
    Vector3f nearA, nearB;
    CoreDistance(a, b, nearA, nearB);
    add(a.Center() - b.Center());
    depth = FLT_MAX;
    for (int32_t i = 0; i < count; ++i)
        for (float sign : {1.0f, -1.0f})
        {
            const Vector3f axis = axes[i] * sign;
            const float d = OverlapAlong(a, b, axis);
            if (d < depth)
            {
                depth = d;
                direction = axis;
            }
        }
    if (depth <= 0.0f)
    {
        depth = 0.0f;
        return false;
    }
    return true;
}

void ShapeBounds(const PosedShape& shape, Vector3f& boundsMin, Vector3f& boundsMax)
{
    const ShapeDesc& desc = *shape.desc;
    if (desc.kind == ShapeKind::kTriangleMesh || desc.kind == ShapeKind::kHeightField || desc.kind == ShapeKind::kConvex)
    {
        const std::vector<Vector3f>& points = desc.kind != ShapeKind::kConvex ? desc.mesh->vertices : desc.convex->points;
        // Inverted bounds let the first point set both corners. Without points they stay inverted,
        // with min above max.
        boundsMin = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
        boundsMax = -boundsMin;
        for (const Vector3f& p : points)
        {
            const Vector3f w = TransformPoint(shape.pose, p);
            boundsMin = Min(boundsMin, w);
            boundsMax = Max(boundsMax, w);
        }
        return;
    }
    ConvexPiece piece;
    ShapePiece(shape, piece);
    for (int axis = 0; axis < 3; ++axis)
    {
        Vector3f d;
        d[axis] = 1.0f;
        // Extreme points along a unit axis give tight bounds even when rotated, and the margin
        // adds the rounding. A sphere at x = 3 with radius 2 gets 3 + 2 = 5 and 3 - 2 = 1.
        boundsMax[axis] = Dot(piece.Support(d), d) + piece.margin;
        boundsMin[axis] = Dot(piece.Support(-d), d) - piece.margin;
    }
}

bool RayTriangle(const Vector3f& origin, const Vector3f& direction, const Vector3f& a, const Vector3f& b, const Vector3f& c,
    bool backFaces, float& t, float& u, float& v)
{
    // Solves origin + t * direction = a + u * e1 + v * e2 by Cramer's rule, so u and v are the
    // weights of b and c. The outputs may be partly written on a miss, so the return value has to
    // be checked first.
    const Vector3f e1 = b - a, e2 = c - a;
    const Vector3f p = Cross(direction, e2);
    const float determinant = Dot(e1, p);
    // The face's normal is (b - a) x (c - a); a ray meeting it from behind has a
    // negative determinant.
    if (std::fabs(determinant) < 1e-12f || (!backFaces && determinant < 0.0f))
        return false;
    const float inverse = 1.0f / determinant;
    const Vector3f s = origin - a;
    u = Dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    v = Dot(direction, q) * inverse;
    // The weight of a is 1 - u - v, so a sum above 1 lies beyond edge bc. Points exactly on an
    // edge count as hits.
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = Dot(e2, q) * inverse;
    // A negative t puts the triangle behind the origin. Distance has no upper limit here; RayShape
    // applies it.
    return t >= 0.0f;
}

HeightFieldGeometry MakeHeightFieldGeometry(const PxHeightField* heightField, const Vector3f& terrainScale)
{
    HeightFieldGeometry geometry;
    geometry.heightField = heightField;
    const float heightScale = terrainScale.y / 32766.0f;
    // Written as a greater-than test, the floor also catches NaN, which fails the comparison.
    // Infinity passes, and BuildHeightFieldMesh turns it away.
    geometry.heightScale = heightScale > kMinHeightFieldHeightScale ? heightScale : kMinHeightFieldHeightScale;
    geometry.rowScale = terrainScale.x > kMinHeightFieldGridScale ? terrainScale.x : kMinHeightFieldGridScale;
    geometry.columnScale = terrainScale.z > kMinHeightFieldGridScale ? terrainScale.z : kMinHeightFieldGridScale;
    return geometry;
}

// Turns the sample grid into a plain triangle mesh, with two triangles per cell, that the ray and
// distance functions can walk. A null field, a grid under two samples in either direction or a
// scale that isn't finite gives a null mesh, which RayShape reports as a miss.
std::shared_ptr<const TriangleMesh> BuildHeightFieldMesh(const HeightFieldGeometry& geometry)
{
    if (geometry.heightField == nullptr)
        return nullptr;
    const uint32_t rows = geometry.heightField->getNbRows();
    const uint32_t columns = geometry.heightField->getNbColumns();
    if (rows < 2 || columns < 2 || !std::isfinite(geometry.heightScale) || !std::isfinite(geometry.rowScale) ||
        !std::isfinite(geometry.columnScale))
        return nullptr;
    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices.reserve(size_t(rows) * columns);
    // Vertices are stored row by row, so sample (r, c) is at r * columns + c; the indices below
    // depend on this order.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            mesh->vertices.emplace_back(float(r) * geometry.rowScale, float(geometry.heightField->getSample(r, c).height) * geometry.heightScale,
                float(c) * geometry.columnScale);
    mesh->indices.reserve(size_t(rows - 1) * (columns - 1) * 6);
    for (uint32_t r = 0; r + 1 < rows; ++r)
    {
        for (uint32_t c = 0; c + 1 < columns; ++c)
        {
            // These are the cell's four corners. With 4 columns, the cell at r = 1, c = 2 has i00
            // = 6, i01 = 7, i10 = 10 and i11 = 11, giving the triangles 6, 7, 11 and 6, 11, 10,
            // which share the diagonal from 6 to 11.
            const uint32_t i00 = r * columns + c, i01 = i00 + 1, i10 = i00 + columns, i11 = i10 + 1;
            // (b - a) x (c - a) points up: rows run along x, columns along z.
            mesh->indices.insert(mesh->indices.end(), {i00, i01, i11, i00, i11, i10});
        }
    }
    return mesh;
}
} // namespace physics
