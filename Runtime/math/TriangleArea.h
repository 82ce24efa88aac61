#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

// Triangle areas in single precision; pure functions.

// Signed area by the trapezoid sum: clockwise triangles (y up) are positive,
// counter-clockwise ones negative (the opposite of the cross-product convention).
float TriangleArea2D(const Vector2f& p0, const Vector2f& p1, const Vector2f& p2);
// The same on three consecutive points, from x and y only.
float TriangleArea2D(const Vector3f triangle[3]);
// Unsigned area: half the length of (p1 - p0) x (p2 - p0).
float TriangleArea3D(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2);
