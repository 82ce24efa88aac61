#pragma once

#include "Runtime/math/Vector3.h"

#include <cstdint>
#include <limits>

class Matrix4x4f;
struct Quaternionf;

// Axis-aligned boxes in two forms: centre and extent (AABB) and minimum and maximum
// corner (MinMaxAABB), plus an integer box. Plain value types: no allocation, no
// state, safe on any thread. Every "outside" test is written as a negated
// greater-than comparison, so a NaN coordinate is never outside.

constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct AABB
{
    Vector3f m_Center;
    Vector3f m_Extent;

    constexpr AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    // Closest point of the box to p and its squared distance; an inside point comes back unchanged.
    void ClosestPoint(const Vector3f& p, Vector3f& outPoint, float& outSqrDistance) const;
    float SqrDistanceToPoint(const Vector3f& p) const;
    bool ContainsPoint(const Vector3f& p) const;
    // This box lies within other (touching faces count).
    bool IsInside(const AABB& other) const;
    // Corner k: bit 0 +x, bit 1 +y, bit 2 +z.
    void GetCorners(Vector3f* outCorners) const;

    static const char* GetTypeString() { return "AABB"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }
};

struct MinMaxAABB
{
    Vector3f min = Vector3f(kInfinity, kInfinity, kInfinity);
    Vector3f max = Vector3f(-kInfinity, -kInfinity, -kInfinity);

    MinMaxAABB() = default;
    MinMaxAABB(const Vector3f& inMin, const Vector3f& inMax) : min(inMin), max(inMax) {}
    explicit MinMaxAABB(const AABB& box) : min(box.GetMin()), max(box.GetMax()) {}

    void Encapsulate(const Vector3f& p)
    {
        min = Min(min, p);
        max = Max(max, p);
    }
    void Encapsulate(const MinMaxAABB& other)
    {
        min = Min(min, other.min);
        max = Max(max, other.max);
    }
    bool IsValid() const { return !(min.x > max.x || min.y > max.y || min.z > max.z); }
    AABB ToAABB() const { return AABB((min + max) * 0.5f, (max - min) * 0.5f); }
    bool ContainsPoint(const Vector3f& p) const;
    // Face order: the four corners at min.z (min, +x, +x+y, +y), then the same at max.z.
    void GetCorners(Vector3f* outCorners) const;
};

struct BoundsInt
{
    int32_t position[3] = {};
    int32_t size[3] = {};

    bool ContainsPoint(const int32_t* p) const;
    bool IsInside(const BoundsInt& other) const;
    // Corner k takes the size on the axes of bits 0, 1, 2.
    void GetCorners(int32_t (*outCorners)[3]) const;
};

AABB TransformAABB(const AABB& box, const Matrix4x4f& m);
AABB TransformAABBByCorners(const AABB& box, const Matrix4x4f& m);
MinMaxAABB TransformMinMaxAABB(const MinMaxAABB& box, const Matrix4x4f& m);
AABB RotateAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
AABB InverseRotateAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
// No points: centre zero and infinite extent (an unbounded box).
AABB CalculateBoundsOfPoints(const Matrix4x4f& m, const Vector3f* points, int count);

bool IntersectAABBAABB(const AABB& a, const AABB& b);
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
bool IntersectMinMaxAABBs(const MinMaxAABB& a, const MinMaxAABB& b);
// On overlap writes the overlap box; out is untouched otherwise.
bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out);
