#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Frusta as eight corner points, as the shadow and light code uses them. Corner k is
// the image of the normalised-device-coordinate cube corner of index k:
//   0 (-1,-1,-1)  1 (+1,-1,-1)  2 (+1,+1,-1)  3 (-1,+1,-1)   (near face)
//   4 (-1,-1,+1)  5 (+1,-1,+1)  6 (+1,+1,+1)  7 (-1,+1,+1)   (far face)
// so corners k and k + 4 share a near-to-far edge; the order of MinMaxAABB::GetCorners.
// Pure functions on caller-owned data, callable from any job; only
// ClipFrustumToBoxAndExtrude appends to a growable array.

constexpr int kFrustumCornerCount = 8;

// Corner k = (M (x, y, z, 1)).xyz / w; a corner whose |w| <= 1e-7 is (0, 0, 0).
void CalculateFrustumCorners(const Matrix4x4f& inverseViewProjection, Vector3f outCorners[8]);
// The slice between the depth fractions t0 and t1 of every near-to-far edge.
void LerpFrustumCorners(const Vector3f corners[8], float t0, float t1, Vector3f outCorners[8]);
// A bounding sphere of a slice from corners 0, 3, 5 and 7; returns the radius.
float CalculateFrustumSliceSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
// The sphere through four points; coplanar points give non-finite results.
float CalculateTetrahedronCircumsphere(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3, Vector3f& outCenter,
    float& outRadius);
// Apex, then the four base corners of a spot light's pyramid of range r; cotangent is
// the cotangent of half the spot angle.
void CalculateSpotPyramidPoints(const Matrix4x4f& lightToWorld, float range, float cotangent, Vector3f outPoints[5]);
// The sphere through the apex and the base circle of a spot light's cone.
Sphere CalculateSpotConeSphere(const Matrix4x4f& lightToWorld, float range, float cotangent);

// Point where segment a-b crosses the plane; false when parallel (|q| <= 1e-6) or the
// crossing lies outside the segment (t exactly 0 or 1 counts).
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint);

// Collects the intersection points of one or more clipping calls.
struct PolygonClipCollector
{
    Vector3f* points;
    uint8_t count;
};

// One Sutherland-Hodgman pass: keeps the part of the polygon with n.v + d >= 0. The
// output starts at the input's second vertex. Every intersection point is also
// appended to the collector. Returns whether any vertex is left.
bool ClipPolygonByPlane(const Vector3f* polygon, int vertexCount, const Plane& plane, Vector3f* outPolygon, int& outVertexCount,
    PolygonClipCollector& collector);

// Widens the running box (normalised device coordinates) by the polygons under the
// world-to-clip matrix, clipped against w >= 0 and z + w >= 0, then clamps it to
// [-1, 1]. At most 8 polygons and 64 vertices in all.
void CalculateClipSpaceBounds(const Vector3f* vertices, const uint8_t* vertexCounts, uint8_t polygonCount, const Matrix4x4f& worldToClip,
    MinMaxAABB& inOutBounds);

// The shadow-caster volume: the frustum clipped to the box, every vertex followed by
// where its ray towards the light (v - t D, t >= 0) leaves the box. Returns 0 and
// appends nothing when no part of the frustum is in the box, else the number of
// polygons left after clipping.
int ClipFrustumToBoxAndExtrude(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box, dynamic_array<Vector3f>& outPoints);
