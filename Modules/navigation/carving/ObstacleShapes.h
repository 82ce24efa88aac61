#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

// Geometry of obstacle shapes: capsules and oriented boxes given by a centre, half
// extents along their own axes and, where needed, their three unit axes (Y a capsule's
// up axis). A capsule's extents hold its radius in x and z (the larger is used) and its
// half height, caps included, in y. Ground points are (x, z) pairs; heights are y. Pure
// functions on the caller's coordinates; any thread.

// Radius and half length of the straight part.
void GetCapsuleDimensions(const Vector3f& extents, float& radius, float& halfLength);
// Half sizes of the world axis-aligned box around the shape.
Vector3f CalculateCapsuleBoundsExtents(const Vector3f& extents, const Vector3f& axisY);
Vector3f CalculateBoxBoundsExtents(const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ);
// Corner i is centre ± X·e.x (bit 0) ± Y·e.y (bit 1) ± Z·e.z (bit 2).
void CalculateBoxCorners(Vector3f corners[8], const Vector3f& center, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ);
// The ground points of the box's part strictly between the two heights: corners inside
// the band, then the edges' crossings of the upper and lower height, edge by edge.
void CollectBoxSlicePoints(const Vector3f corners[8], float lower, float upper, dynamic_array<Vector2f>& out);
// Clockwise hull from the smallest point, without collinear or repeated points; sorts
// the input in place.
void ComputeConvexHull2D(dynamic_array<Vector2f>& points, dynamic_array<Vector2f>& hull);
// The slice hull's edges pushed out by offset: segment k (four floats: start x, z, end
// x, z) starts at hull vertex k (two floats). The arrays hold 12 entries; returns the
// count, 0 for a slice of fewer than 3 hull points.
int BuildBoxSliceSegments(const Vector3f corners[8], float lower, float upper, float offset, float* segments, float* vertices);

// Contact of an agent's upright cylinder (ground point, radius, height band) with an
// obstacle, on the ground. Each depth is 0 unless there is contact.
bool CircleConvexPolygonPenetration(const dynamic_array<Vector2f>& clockwisePolygon, const Vector2f& point, float radius, float& depth);
bool BoxSlicePenetration(const Vector3f corners[8], const Vector3f& agent, float radius, float lower, float upper, float& depth);
// The capsule's part within the band: 0 nothing, 1 a circle (first point, radius), 2 a
// segment (first to second point, radius).
int CapsuleSliceToSegment(const Vector3f& center, const Vector3f& extents, const Vector3f& up, float lower, float upper, Vector2f& first, Vector2f& second,
    float& radius);
bool CapsuleSlicePenetration(const Vector3f& center, const Vector3f& extents, const Vector3f& up, const Vector3f& agent, float agentRadius, float lower,
    float upper, float& depth);
