#pragma once

#include "Runtime/math/AABB.h"

#include <cstdint>
#include <emmintrin.h>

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
bool IntersectSpherePlanesSIMD(const Sphere& sphere, const PlaneGroup4* groups, int planeCount);
// The same tests in plain scalar code, entry by entry.
bool IntersectAABBPlanesScalar4(const AABB& box, const PlaneGroup4* groups, int planeCount);
bool IntersectSpherePlanesScalar4(const Sphere& sphere, const PlaneGroup4* groups, int planeCount);

// Inline: the culling loops test many boxes against the same groups, and inlined the
// groups' loads and sign masks leave the loop instead of being repeated per box.
inline bool IntersectAABBPlanesSIMD(const AABB& box, const PlaneGroup4* groups, int planeCount)
{
    if (planeCount <= 0)
        return true;
    // The box's six floats in two loads (centre x, y, z, extent x; centre z, extent x,
    // y, z), each value then spread over the four lanes by one shuffle.
    static_assert(sizeof(AABB) == 24, "centre and extent are six consecutive floats");
    const float* values = &box.m_Center.x;
    const __m128 low = _mm_loadu_ps(values);
    const __m128 high = _mm_loadu_ps(values + 2);
    const __m128 cx = _mm_shuffle_ps(low, low, 0x00), cy = _mm_shuffle_ps(low, low, 0x55), cz = _mm_shuffle_ps(low, low, 0xAA);
    const __m128 ex = _mm_shuffle_ps(low, low, 0xFF), ey = _mm_shuffle_ps(high, high, 0xAA), ez = _mm_shuffle_ps(high, high, 0xFF);
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 zero = _mm_setzero_ps();
    const int count = (planeCount + 3) / 4;
    for (int g = 0; g < count; ++g)
    {
        const __m128 nx = _mm_load_ps(groups[g].nx), ny = _mm_load_ps(groups[g].ny), nz = _mm_load_ps(groups[g].nz);
        const __m128 d = _mm_load_ps(groups[g].d);
        // Same operation order as the scalar form: n.c + d, then the extent term.
        __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), d), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz));
        const __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, signMask), ex), _mm_mul_ps(_mm_and_ps(ny, signMask), ey)),
            _mm_mul_ps(_mm_and_ps(nz, signMask), ez));
        s = _mm_add_ps(s, e);
        if (_mm_movemask_ps(_mm_cmplt_ps(s, zero)) != 0)
            return false;
    }
    return true;
}
