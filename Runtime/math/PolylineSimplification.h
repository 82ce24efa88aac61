#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Reduces a polyline to the points that matter within a tolerance (Ramer-Douglas-
// Peucker with an explicit stack, so long lines cannot exhaust the call stack).
// Appends the indices to keep, ascending, to keep (which callers pass empty): always 0
// and count - 1, plus every point farther than the tolerance from the line through its
// segment (a distance equal to the tolerance does not split). The tolerance comes as
// a four-wide vector holding the same value four times. Distances use the processor's
// reciprocal estimates, which differ slightly between vendors.
void SimplifyPolyline2D(const Vector2f* points, int count, const Vector4f& tolerance, dynamic_array<int32_t>& keep);
void SimplifyPolyline3D(const Vector3f* points, int count, const Vector4f& tolerance, dynamic_array<int32_t>& keep);
