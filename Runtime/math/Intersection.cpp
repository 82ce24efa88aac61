/*
 * Tests boxes and spheres against each other and against plane sets, and packs planes into groups
 * of four for the grouped tests. The plane tests stop at the first plane that has the whole shape
 * on its outer side, so passing them does not prove an overlap: a shape near a corner of the
 * volume can be outside without any single plane rejecting it. PackPlanes4 has to fill the groups
 * before a grouped test reads them, and the group count is derived from the plane count in the
 * same way on both sides.
 */
#include "Runtime/math/Intersection.h"

#include "Runtime/math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
// Plane value at the box corner farthest along the normal; if even that is negative, the whole box
// is outside. For plane (1, 0, 0, 0), centre x = -2 and extent 1 it is -2 + 1 = -1.
float PlaneBoxValue(const Plane& p, const AABB& box)
{
    return p.a * box.m_Center.x + p.b * box.m_Center.y + p.c * box.m_Center.z + p.d + std::fabs(p.a) * box.m_Extent.x +
        std::fabs(p.b) * box.m_Extent.y + std::fabs(p.c) * box.m_Extent.z;
}

// Rounds up, so 5 planes and their padded count 8 both give 2 groups.
int GroupCount(int planeCount)
{
    return (planeCount + 3) / 4;
}
}

// Compares squares to avoid a root. Touching does not count, so a sphere of radius 0 fails even
// with its centre inside the box.
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    return sphere.radius * sphere.radius > box.SqrDistanceToPoint(sphere.center);
}

bool IntersectAABBSphereInclusive(const AABB& box, const Sphere& sphere)
{
    return sphere.radius * sphere.radius >= box.SqrDistanceToPoint(sphere.center);
}

bool IntersectSpheres(const Sphere& a, const Sphere& b)
{
    const float r = a.radius + b.radius;
    return r * r > SqrMagnitude(a.center - b.center);
}

bool IntersectSpheresInclusive(const Sphere& a, const Sphere& b)
{
    const float r = a.radius + b.radius;
    return r * r >= SqrMagnitude(a.center - b.center);
}

// Takes the cheapest of three routes: sphere moved into box space without non-uniform scale,
// oriented-box distance when the world axes stay perpendicular, and face-normal gaps when they are
// sheared.
bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& m, uint32_t transformType, const Sphere& sphere)
{
    const Vector3f translation(m.Get(0, 3), m.Get(1, 3), m.Get(2, 3));
    if ((transformType & 2) == 0)
    {
        float b = 1.0f;
        if (transformType != 0)
            b = 1.0f / Magnitude(Vector3f(m.Get(0, 0), m.Get(1, 0), m.Get(2, 0)));
        const Vector3f v = sphere.center - translation;
        // Transposed 3x3 part: rows of M dotted become columns.
        Vector3f local(m.Get(0, 0) * v.x + m.Get(1, 0) * v.y + m.Get(2, 0) * v.z, m.Get(0, 1) * v.x + m.Get(1, 1) * v.y + m.Get(2, 1) * v.z,
            m.Get(0, 2) * v.x + m.Get(1, 2) * v.y + m.Get(2, 2) * v.z);
        // For a rotation times scale s, the transpose is the inverse times s squared, hence the
        // factor b * b. With s = 2, a world offset of 4 along x becomes 8, then 8 / 4 = 2.
        local = local * (b * b);
        const float radius = sphere.radius * b;
        return radius * radius > localBox.SqrDistanceToPoint(local);
    }
    const Vector3f worldCenter = m.MultiplyPoint3(localBox.m_Center);
    const Vector3f v = sphere.center - worldCenter;
    const float r2 = sphere.radius * sphere.radius;
    // Quick accept: the box centre itself lies inside the sphere.
    if (r2 > SqrMagnitude(v))
        return true;
    Vector3f axes[3];
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        const Vector3f column(m.Get(0, i), m.Get(1, i), m.Get(2, i));
        lengths[i] = Magnitude(column);
        // A collapsed column gets a zero axis instead of a division by zero, and then adds no gap
        // in the sums below.
        axes[i] = lengths[i] > 0.0f ? column / lengths[i] : Vector3f::zero;
    }
    // Largest absolute cosine between two axes; up to 1e-4 they are treated as perpendicular.
    const float k = std::fmax(std::fabs(Dot(axes[0], axes[1])), std::fmax(std::fabs(Dot(axes[1], axes[2])), std::fabs(Dot(axes[2], axes[0]))));
    if (k <= 1e-4f)
    {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            // Distance by which the sphere centre lies beyond the box along this axis, or 0 within
            // it: offset 5 and half size 3 give 2. Perpendicular gaps add up as squares.
            const float g = std::fmax(std::fabs(Dot(axes[i], v)) - std::fabs(lengths[i] * localBox.m_Extent[i]), 0.0f);
            sum += g * g;
        }
        return r2 > sum;
    }
    Matrix4x4f basis = Matrix4x4f::identity;
    for (int i = 0; i < 3; ++i)
    {
        basis.Get(0, i) = axes[i].x;
        basis.Get(1, i) = axes[i].y;
        basis.Get(2, i) = axes[i].z;
    }
    Matrix4x4f inverse;
    basis.InvertGeneral3D(inverse);
    // After the transpose, column i is perpendicular to the other two axes, which makes it the
    // normal of the box's face pair i.
    inverse.Transpose();
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        Vector3f n(inverse.Get(0, i), inverse.Get(1, i), inverse.Get(2, i));
        const float length = Magnitude(n);
        n = length > 1e-5f ? n / length : Vector3f::zero;
        const Vector3f column(m.Get(0, i), m.Get(1, i), m.Get(2, i));
        // Only edge i has a component along n, so this alone is the box's half thickness in that
        // direction.
        const float h = localBox.m_Extent[i] * Dot(column, n);
        const float g = std::fmax(std::fabs(Dot(n, v)) - std::fabs(h), 0.0f);
        // Gaps along slanted normals cannot be summed as squares. The largest one is a lower bound
        // of the distance, so a sphere just off an edge or corner can still be accepted.
        largest = std::fmax(largest, g);
    }
    return sphere.radius > largest;
}

bool IntersectAABBFrustum(const AABB& box, const Plane* sixPlanes)
{
    return IntersectAABBPlanes(box, sixPlanes, 6);
}

// With no planes the box passes. A NaN plane value also counts as inside, because the comparison
// is then false.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
        if (PlaneBoxValue(planes[i], box) < 0.0f)
            return false;
    return true;
}

bool IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask)
{
    // Stops once no set bits remain, so planes needs to reach only as far as the highest one: mask
    // 5 tests planes 0 and 2.
    for (int i = 0; mask != 0; ++i, mask >>= 1)
        if ((mask & 1) != 0 && PlaneBoxValue(planes[i], box) < 0.0f)
            return false;
    return true;
}

int PackPlanes4(const Plane* planes, int count, PlaneGroup4* outGroups)
{
    if (count <= 0)
        return 0;
    const int groups = GroupCount(count);
    for (int g = 0; g < groups; ++g)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Repeating the last plane cannot change a result, whereas unset lanes could reject at
            // random. With 5 planes, all four lanes of group 1 hold plane 4.
            const int index = 4 * g + k < count ? 4 * g + k : count - 1;
            outGroups[g].nx[k] = planes[index].a;
            outGroups[g].ny[k] = planes[index].b;
            outGroups[g].nz[k] = planes[index].c;
            outGroups[g].d[k] = planes[index].d;
        }
    }
    // Rounds up to a multiple of four: 4 stays 4 and 5 becomes 8.
    return ((count - 1) & ~3) + 4;
}

int PackPlanes4Entry(const Plane* planes, int count, PlaneGroup4* outGroups)
{
    return PackPlanes4(planes, count, outGroups);
}

bool IntersectSpherePlanesSIMD(const Sphere& sphere, const PlaneGroup4* groups, int planeCount)
{
    if (planeCount <= 0)
        return true;
    const __m128 cx = _mm_set1_ps(sphere.center.x), cy = _mm_set1_ps(sphere.center.y), cz = _mm_set1_ps(sphere.center.z);
    const __m128 negRadius = _mm_set1_ps(-sphere.radius);
    const int count = GroupCount(planeCount);
    for (int g = 0; g < count; ++g)
    {
        // These loads need 16-byte alignment, which PlaneGroup4 declares; storage for the groups
        // must honour it.
        const __m128 nx = _mm_load_ps(groups[g].nx), ny = _mm_load_ps(groups[g].ny), nz = _mm_load_ps(groups[g].nz);
        const __m128 d = _mm_load_ps(groups[g].d);
        const __m128 t = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), d), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz));
        // One lane beyond the radius is enough to reject. A distance of exactly -radius still
        // passes.
        if (_mm_movemask_ps(_mm_cmplt_ps(t, negRadius)) != 0)
            return false;
    }
    return true;
}

bool IntersectAABBPlanesScalar4(const AABB& box, const PlaneGroup4* groups, int planeCount)
{
    const int count = planeCount <= 0 ? 0 : GroupCount(planeCount);
    for (int g = 0; g < count; ++g)
    {
        for (int k = 0; k < 4; ++k)
        {
            const PlaneGroup4& p = groups[g];
            // Adds d straight after the x term, as the SIMD form does. Float addition depends on
            // order, so rearranging it could make the two disagree on borderline boxes.
            float s = p.nx[k] * box.m_Center.x + p.d[k] + p.ny[k] * box.m_Center.y + p.nz[k] * box.m_Center.z;
            s += std::fabs(p.nx[k]) * box.m_Extent.x + std::fabs(p.ny[k]) * box.m_Extent.y + std::fabs(p.nz[k]) * box.m_Extent.z;
            if (s < 0.0f)
                return false;
        }
    }
    return true;
}

bool IntersectSpherePlanesScalar4(const Sphere& sphere, const PlaneGroup4* groups, int planeCount)
{
    const int count = planeCount <= 0 ? 0 : GroupCount(planeCount);
    for (int g = 0; g < count; ++g)
    {
        for (int k = 0; k < 4; ++k)
        {
            const PlaneGroup4& p = groups[g];
            const float t = p.nx[k] * sphere.center.x + p.d[k] + p.ny[k] * sphere.center.y + p.nz[k] * sphere.center.z;
            if (t < -sphere.radius)
                return false;
        }
    }
    return true;
}

Sphere CalculateBoundingSphereAtOrigin(const Vector3f* points, int count)
{
    float farthest = 0.0f;
    // Compares squared lengths, leaving a single square root for the end.
    for (int i = 0; i < count; ++i)
        farthest = std::max(farthest, SqrMagnitude(points[i]));
    return Sphere{Vector3f(0, 0, 0), std::sqrt(farthest)};
}
