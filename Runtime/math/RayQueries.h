#pragma once

#include "Runtime/math/Intersection.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Rays, segments, capsules and an oriented pyramidal frustum against the kit's planes,
// spheres and boxes. Pure functions on caller data, safe on any thread. No operation
// normalises a direction; those that need a unit one say so.

struct Ray
{
    Vector3f origin;
    Vector3f direction;

    // Squared distance from p to the whole line (no clamping to the origin); a zero
    // direction gives a non-finite result.
    float SqrDistToPoint(const Vector3f& p) const;
};

struct Capsule
{
    Vector3f a;
    Vector3f b;
    float radius;

    // Strictly inside: a point on the surface is not contained. A capsule shorter than
    // sqrt(1e-5) is a sphere at a.
    bool ContainsPoint(const Vector3f& p) const;
};

// A pyramid from the origin along forward, cut at the near and far distances; the far
// face spans half-width along right and half-height along up. A near distance of 0 or
// less closes the volume at the origin.
struct OrientedFrustum
{
    Vector3f origin;
    Vector3f right;
    Vector3f up;
    Vector3f forward;
    float halfWidth;
    float halfHeight;
    float nearDistance;
    float farDistance;

    // Far corners (-1,-1), (-1,1), (1,-1), (1,1), each followed by its near corner; with
    // no near face the four far corners, then the origin.
    void GetCorners(dynamic_array<Vector3f>& corners) const;
    // Edges 0-3 the sides, 4-7 the far face, 8-11 the near face.
    void GetEdge(int32_t index, Vector3f& point, Vector3f& direction) const;
    // Squared distance from p to the solid frustum (0 inside).
    float SqrDistanceToPoint(const Vector3f& p) const;
};

// Slab test; a zero direction component gives infinite t values by IEEE division.
bool IntersectRayAABB(const Ray& ray, const AABB& box);
// t = the entry distance, negative when the origin is inside the box.
bool IntersectRayAABBDistance(const Ray& ray, const AABB& box, float& t);
bool IntersectRayAABBDistances(const Ray& ray, const AABB& box, float& tMin, float& tMax);
// The ray's direction is unit length.
bool IntersectRaySphere(const Ray& ray, const Sphere& sphere);
// t0 is negative when the origin is inside the sphere.
bool IntersectRaySphereDistances(const Ray& ray, const Sphere& sphere, float& t0, float& t1);
// Two-sided; edges and a hit at the origin count; a ray in the triangle's plane misses.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2);
bool IntersectRayTriangleDistance(const Ray& ray, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, float& t);
// Either side of the plane; t is written unless the ray is parallel, and the hit needs
// t > 0.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t);
// Only a plane facing the ray (n.direction <= 0) can be hit.
bool IntersectRayPlaneFront(const Ray& ray, const Plane& plane, float& t);
// The nearest plane facing the ray in front of it: its distance (or -1) and index (or
// -1); ties keep the earlier plane.
float IntersectRayPlanesNearest(const Ray& ray, const Plane* planes, int32_t count, int32_t& index);

// Segment p0p1 against the infinite line through q0 and q1; accepts a crossing up to
// 1e-5 of the segment's length beyond either end.
bool IntersectSegmentWithLine(const Vector2f& p0, const Vector2f& p1, const Vector2f& q0, const Vector2f& q1, Vector2f& point);
// The smallest distance to a plane that p lies behind; 0 when behind none.
float DepthBehindPlanes(const Vector3f& p, const Plane* planes, int32_t count);
// x / m clamped to [0, 1].
float ClampedRatio(float x, float m);

// Touching counts.
bool IntersectCapsuleSphere(const Capsule& capsule, const Sphere& sphere);
bool IntersectCapsules(const Capsule& a, const Capsule& b);
// The closest points of segments a0a1 and b0b1.
void ClosestPointsOfSegments(const Vector3f& a0, const Vector3f& a1, const Vector3f& b0, const Vector3f& b1, Vector3f& p, Vector3f& q);

// Whether two triangles meet; when they cross, start and end are the ends of the
// segment they share. Signed plane distances below 1e-6 count as 0; triangles in one
// plane set `coplanar` and are decided by a 2D test (start and end untouched).
bool IntersectTriangleTriangle(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0, const Vector3f& u1,
    const Vector3f& u2, bool& coplanar, Vector3f& start, Vector3f& end);
// The same with the coplanar flag as one byte.
bool IntersectTriangleTriangleEntry(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0, const Vector3f& u1,
    const Vector3f& u2, uint8_t& coplanar, Vector3f& start, Vector3f& end);

// Strictly: a sphere that only touches the frustum does not intersect it.
bool IntersectOrientedFrustumSphere(const OrientedFrustum& frustum, const Sphere& sphere);
// Separating-axis test over both frusta's face normals and their edges' cross products.
bool IntersectOrientedFrusta(const OrientedFrustum& a, const OrientedFrustum& b);
