#pragma once

#include "Runtime/math/AABB.h"

#include <cstdint>

// Box and sphere tests against each other and against sets of planes, one plane at
// a time or four at a time in a packed layout. Pure functions, no allocation, safe on
// any thread (the culling jobs call them in their inner loops).

// A point p is on the inside when n.p + d >= 0. Box tests need no unit normal;
// sphere tests treat n.p + d as a distance.
struct Plane
{
    float a, b, c, d;

    Vector3f GetNormal() const { return Vector3f(a, b, c); }
};

struct Sphere
{
    Vector3f center;
    float radius;
};

// Four planes in structure-of-arrays form: the normals' x, y, z, then the distances.
struct alignas(16) PlaneGroup4
{
    float nx[4];
    float ny[4];
    float nz[4];
    float d[4];
};

// Centred on the origin, reaching the farthest point (radius 0 for no points).
Sphere CalculateBoundingSphereAtOrigin(const Vector3f* points, int count);

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
bool IntersectAABBSphereInclusive(const AABB& box, const Sphere& sphere);
bool IntersectSpheres(const Sphere& a, const Sphere& b);
bool IntersectSpheresInclusive(const Sphere& a, const Sphere& b);
// Local box under an object-to-world matrix against a world sphere; transformType as
// the hierarchy computes it (bit 0 uniform, bit 1 non-uniform, bit 2 odd negative scale).
bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& m, uint32_t transformType, const Sphere& sphere);

// A box is outside a plane when n.c + d + |n|.e < 0; touching counts as inside.
bool IntersectAABBFrustum(const AABB& box, const Plane* sixPlanes);
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count);
// Planes whose bit is set (bit i for plane i, bits 0 to 30).
bool IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask);

// Writes ceil(count / 4) groups, the last plane filling the rest; returns the padded count.
int PackPlanes4(const Plane* planes, int count, PlaneGroup4* outGroups);
int PackPlanes4Entry(const Plane* planes, int count, PlaneGroup4* outGroups);
bool IntersectAABBPlanesSIMD(const AABB& box, const PlaneGroup4* groups, int planeCount);
bool IntersectSpherePlanesSIMD(const Sphere& sphere, const PlaneGroup4* groups, int planeCount);
// The same tests in plain scalar code, entry by entry.
bool IntersectAABBPlanesScalar4(const AABB& box, const PlaneGroup4* groups, int planeCount);
bool IntersectSpherePlanesScalar4(const Sphere& sphere, const PlaneGroup4* groups, int planeCount);
