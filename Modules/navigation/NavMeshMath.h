#pragma once

#include "Runtime/math/Vector3.h"

// Geometry helpers of the nav-mesh queries; x-z variants ignore heights.

// Squared x-z distance from p to segment a-b, t the clamped parameter of the nearest
// point. t is 0 and the answer the distance to a only when the segment's squared x-z
// length is exactly 0; a NaN length (a NaN end point) gives a NaN t and answer, so a
// corrupt segment is never taken for a point at a.
float SqrDistancePointSegmentXZ(float& t, const Vector3f& p, const Vector3f& a, const Vector3f& b);
// The same in three dimensions.
float SqrDistancePointSegment(float& t, const Vector3f& p, const Vector3f& a, const Vector3f& b);
// True when p's x-z projection lies in the triangle (barycentrics >= -1e-4, sum <= 1.0001),
// with height the triangle's y under p; height is left alone otherwise.
bool TriangleHeightAt(float& height, const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c);
// Whether p's x-z projection lies inside the polygon (edge-crossing count).
bool PointInPolygonXZ(const Vector3f& p, const Vector3f* verts, int count);
// Clips the segment against the convex polygon in x and z, edge by edge from the one
// that ends at vertex 0 (an edge is numbered by its first vertex). tmin, tmax and the
// entering and leaving edges (-1 for none) are written also on false, as far as they got.
bool ClipSegmentByConvexPolygonXZ(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0, const Vector3f& p1, const Vector3f* verts, int count);
