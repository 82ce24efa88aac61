/*
 * Tests, transforms and fits axis-aligned boxes axis by axis, so one failing axis settles a
 * containment or overlap test. Transforms take two routes: TransformExtent turns centre and extent
 * directly using absolute matrix entries, while the corner route pushes eight points through the
 * matrix and grows a box around them. Growing starts from the inverted default MinMaxAABB, so the
 * first point sets both limits.
 */
#include "Runtime/math/AABB.h"

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"

#include <cmath>

// Works relative to the centre, pulling each overshooting coordinate back to its face and summing
// the squared overshoots. For extent (1,1,1) at the origin, p = (3,0,-2) overshoots by 2 and 1,
// giving the point (1,0,-1) and squared distance 5.
void AABB::ClosestPoint(const Vector3f& p, Vector3f& outPoint, float& outSqrDistance) const
{
    Vector3f d = p - m_Center;
    float sqr = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] < -m_Extent[i])
        {
            const float delta = d[i] + m_Extent[i];
            sqr += delta * delta;
            d[i] = -m_Extent[i];
        }
        else if (d[i] > m_Extent[i])
        {
            const float delta = d[i] - m_Extent[i];
            sqr += delta * delta;
            d[i] = m_Extent[i];
        }
    }
    // Handing back p itself keeps an inside point exact, where m_Center + (p - m_Center) could
    // round.
    if (sqr == 0.0f)
    {
        outPoint = p;
        outSqrDistance = 0.0f;
        return;
    }
    outPoint = m_Center + d;
    outSqrDistance = sqr;
}

float AABB::SqrDistanceToPoint(const Vector3f& p) const
{
    float sqr = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float g = std::fabs(p[i] - m_Center[i]) - m_Extent[i];
        if (g > 0.0f)
            sqr += g * g;
    }
    return sqr;
}

bool AABB::ContainsPoint(const Vector3f& p) const
{
    for (int i = 0; i < 3; ++i)
        if (m_Center[i] - m_Extent[i] > p[i] || p[i] > m_Center[i] + m_Extent[i])
            return false;
    return true;
}

bool AABB::IsInside(const AABB& other) const
{
    const Vector3f aMin = GetMin(), aMax = GetMax(), bMin = other.GetMin(), bMax = other.GetMax();
    for (int i = 0; i < 3; ++i)
        if (aMax[i] > bMax[i] || bMin[i] > aMin[i])
            return false;
    return true;
}

void AABB::GetCorners(Vector3f* outCorners) const
{
    for (int k = 0; k < 8; ++k)
        outCorners[k] = Vector3f(m_Center.x + ((k & 1) ? m_Extent.x : -m_Extent.x), m_Center.y + ((k & 2) ? m_Extent.y : -m_Extent.y),
            m_Center.z + ((k & 4) ? m_Extent.z : -m_Extent.z));
}

bool MinMaxAABB::ContainsPoint(const Vector3f& p) const
{
    for (int i = 0; i < 3; ++i)
        if (min[i] > p[i] || p[i] > max[i])
            return false;
    return true;
}

void MinMaxAABB::GetCorners(Vector3f* outCorners) const
{
    for (int k = 0; k < 2; ++k)
    {
        const float z = k == 0 ? min.z : max.z;
        outCorners[k * 4 + 0] = Vector3f(min.x, min.y, z);
        outCorners[k * 4 + 1] = Vector3f(max.x, min.y, z);
        outCorners[k * 4 + 2] = Vector3f(max.x, max.y, z);
        outCorners[k * 4 + 3] = Vector3f(min.x, max.y, z);
    }
}

// Both ends count, so position 0 with size 2 holds 0, 1 and 2. position + size must fit in
// int32_t, and a negative size holds no point.
bool BoundsInt::ContainsPoint(const int32_t* p) const
{
    for (int i = 0; i < 3; ++i)
        if (position[i] > p[i] || p[i] > position[i] + size[i])
            return false;
    return true;
}

bool BoundsInt::IsInside(const BoundsInt& other) const
{
    for (int i = 0; i < 3; ++i)
        if (other.position[i] > position[i] || position[i] + size[i] > other.position[i] + other.size[i])
            return false;
    return true;
}

void BoundsInt::GetCorners(int32_t (*outCorners)[3]) const
{
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            outCorners[k][i] = position[i] + ((k >> i) & 1 ? size[i] : 0);
}

namespace
{
// The new half size on axis i is the sum over j of |m(i, j)| times the old half size on j, which
// is the farthest a corner reaches. A quarter turn about z takes extent (1,2,3) to (2,1,3). The
// strides let one loop read 4x4 and 3x3 storage.
AABB TransformExtent(const Vector3f& center, const Vector3f& extent, const float* m, int rowStride, int columnStride)
{
    Vector3f e;
    for (int i = 0; i < 3; ++i)
        e[i] = std::fabs(m[i * rowStride] * extent.x) + std::fabs(m[i * rowStride + columnStride] * extent.y) +
            std::fabs(m[i * rowStride + 2 * columnStride] * extent.z);
    return AABB(center, e);
}

MinMaxAABB BoxOfTransformedCorners(const Vector3f* corners, const Matrix4x4f& m)
{
    MinMaxAABB box;
    for (int k = 0; k < 8; ++k)
        box.Encapsulate(m.MultiplyPoint3(corners[k]));
    return box;
}
}

AABB TransformAABB(const AABB& box, const Matrix4x4f& m)
{
    // Column-major: element (row i, column j) at i + 4 j.
    return TransformExtent(m.MultiplyPoint3(box.m_Center), box.m_Extent, m.GetPtr(), 1, 4);
}

AABB TransformAABBByCorners(const AABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    box.GetCorners(corners);
    return BoxOfTransformedCorners(corners, m).ToAABB();
}

MinMaxAABB TransformMinMaxAABB(const MinMaxAABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    box.GetCorners(corners);
    return BoxOfTransformedCorners(corners, m);
}

AABB RotateAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(rotation, r);
    const Vector3f center = r.MultiplyPoint3(box.m_Center) + position;
    return TransformExtent(center, box.m_Extent, r.GetPtr(), 1, 3);
}

// Takes position off before the turn, where RotateAABB adds it after. The conjugate is the inverse
// only for a unit quaternion, so rotation must be normalised.
AABB InverseRotateAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(Conjugate(rotation), r);
    const Vector3f center = r.MultiplyPoint3(box.m_Center - position);
    return TransformExtent(center, box.m_Extent, r.GetPtr(), 1, 3);
}

AABB CalculateBoundsOfPoints(const Matrix4x4f& m, const Vector3f* points, int count)
{
    // Returning here also keeps the inverted start box out of ToAABB, where +infinity plus
    // -infinity would make the centre NaN.
    if (points == nullptr || count <= 0)
        return AABB(Vector3f::zero, Vector3f(kInfinity, kInfinity, kInfinity));
    MinMaxAABB box;
    if (m.IsIdentity(1e-5f))
        for (int i = 0; i < count; ++i)
            box.Encapsulate(points[i]);
    else
        for (int i = 0; i < count; ++i)
            box.Encapsulate(m.MultiplyPoint3(points[i]));
    return box.ToAABB();
}

// Strict test: boxes that only touch do not intersect. Centres 2 apart with extents 1 and 1 fail 2
// < 2 here but pass the inclusive version. The negated less-than makes a NaN report no overlap.
bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a.m_Center[i] - b.m_Center[i]) > a.m_Extent[i] + b.m_Extent[i])
            return false;
    return true;
}

bool IntersectMinMaxAABBs(const MinMaxAABB& a, const MinMaxAABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (a.min[i] > b.max[i] || b.min[i] > a.max[i])
            return false;
    return true;
}

bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out)
{
    if (!IntersectMinMaxAABBs(a, b))
        return false;
    // Touching boxes give a flat box, with min equal to max on that axis. out may be the same
    // object as a or b, because the second assignment reads only max corners.
    out.min = Max(a.min, b.min);
    out.max = Min(a.max, b.max);
    return true;
}
